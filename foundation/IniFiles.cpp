/*
 * Reads and writes ini settings through two stores that share the line rules in ProfileRules.
 * TMemIniFile parses text into ordered sections and keys; TProfileIniFile keeps only a file name
 * and streams the file through LineReader on each call. A disk write copies the old lines into a
 * replacement file, puts the new key line in on the way, and commits at the end. The typed methods
 * of TCustomIniFile convert to and from text and rest on the two virtual string methods. Parsed
 * names and values are views, so they must be copied before their line changes.
 */
#include "foundation/IniFiles.h"

#include <algorithm>

#include <QFile>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStringDecoder>
#include <QStringEncoder>

#include "foundation/AnsiCodePage.h"

namespace ProfileRules {

// The result points into AText and lives no longer than it. A text of blanks only gives an empty
// view.
QStringView TrimBlanks(QStringView AText)
{
    qsizetype first = 0, last = AText.size();
    auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (first < last && blank(AText[first]))
        ++first;
    while (last > first && blank(AText[last - 1]))
        --last;
    return AText.sliced(first, last - first);
}

bool IsAscii(QStringView AText)
{
    return std::all_of(AText.begin(), AText.end(), [](QChar c) { return c.unicode() < 0x80; });
}

// Both branches leave the whole folded name in ABuffer, and the returned view is good only until
// that buffer changes. AName must not itself be a view of ABuffer, which is resized before the
// name is copied.
QStringView FoldName(QStringView AName, QString &ABuffer)
{
    const QStringView name = TrimBlanks(AName);
    if (!IsAscii(name)) {
        // Outside ASCII, lower case may have a different length, so the text is converted as a
        // whole.
        ABuffer = name.toString().toLower();
        return ABuffer;
    }
    // ASCII folds letter by letter, as the full rules would.
    ABuffer.resize(name.size());
    QChar *out = ABuffer.data();
    for (const QChar c : name)
        *out++ = QChar(FoldAscii(c.unicode()));
    return ABuffer;
}

QString FoldName(QStringView AName)
{
    QString folded;
    FoldName(AName, folded);
    return folded;
}

bool ParseSection(QStringView ALine, QStringView &ASection)
{
    const QStringView line = TrimBlanks(ALine);
    if (!line.startsWith(QLatin1Char('[')))
        return false;
    const qsizetype close = line.indexOf(QLatin1Char(']'));
    // Whatever follows the first "]" is dropped: in "[View] x" the bracket is at 5, and the 4
    // characters from 1 give "View".
    ASection = TrimBlanks(close < 0 ? line.sliced(1) : line.sliced(1, close - 1));
    return true;
}

bool ParseKey(QStringView ALine, QStringView &AKey, QStringView &AValue)
{
    const QStringView line = TrimBlanks(ALine);
    // The first "=" divides the line, so a value may contain more of them: a = "b=c" gives the key
    // a and the value b=c.
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    if (line.isEmpty() || line.startsWith(QLatin1Char('[')) || eq < 0)
        return false;
    AKey = TrimBlanks(line.first(eq));
    AValue = TrimBlanks(line.sliced(eq + 1));
    // The size test keeps a value that is a single quote character from counting as its own
    // closing quote, which would make the length below negative.
    if (AValue.size() >= 2 && (AValue.front() == QLatin1Char('"') || AValue.front() == QLatin1Char('\''))
        && AValue.back() == AValue.front())
        AValue = AValue.sliced(1, AValue.size() - 2);
    return true;
}

} // namespace ProfileRules

using namespace ProfileRules;

namespace {

constexpr qint64 kChunk = 64 * 1024;

bool SameName(QStringView A, QStringView B) { return FoldName(A) == FoldName(B); }

// A value that the reading rules would change (outer blanks, enclosing quotes) is written in
// quotes, which reading removes again.
QString ValueText(const QString &AValue)
{
    // A value that already has quotes gets a second pair: "a" is written as ""a"", and reading
    // takes off only the outer one.
    const bool quoted = AValue.size() >= 2 && (AValue.front() == QLatin1Char('"') || AValue.front() == QLatin1Char('\''))
                        && AValue.back() == AValue.front();
    return quoted || TrimBlanks(AValue) != AValue ? QLatin1Char('"') + AValue + QLatin1Char('"') : AValue;
}

// A line break would end the line early and start another key or section with the rest.
void CheckName(const QString &ASection, const QString &AIdent, const QString &AValue)
{
    auto breaks = [](const QString &AText) { return AText.contains(QLatin1Char('\n')) || AText.contains(QLatin1Char('\r')); };
    // A "]" would end the section name early and a "=" would end the key early, so neither entry
    // could be found again under its name.
    if (breaks(ASection) || breaks(AIdent) || breaks(AValue) || ASection.contains(QLatin1Char(']'))
        || AIdent.contains(QLatin1Char('=')) || TrimBlanks(AIdent).isEmpty())
        throw EIniFileException(QStringLiteral("Invalid ini entry [%1] %2").arg(ASection, AIdent));
}

QString KeyLine(const QString &AIdent, const QString &AValue) { return AIdent + QLatin1Char('=') + ValueText(AValue); }

enum class TEncoding { Ansi, Utf8, Utf16LE, Utf16BE };

// Reads a file line by line in chunks, after finding its encoding.
class LineReader {
public:
    explicit LineReader(const QString &AFileName) : FFile(AFileName)
    {
        if (!FFile.open(QIODevice::ReadOnly))
            return;
        // Peeking leaves the position at the start, so the probe below sees the whole file.
        const QByteArray head = FFile.peek(3);
        if (head.startsWith("\xFF\xFE")) {
            FEncoding = TEncoding::Utf16LE;
            FBom = 2;
        } else if (head.startsWith("\xFE\xFF")) {
            FEncoding = TEncoding::Utf16BE;
            FBom = 2;
        } else if (head.startsWith("\xEF\xBB\xBF")) {
            FEncoding = TEncoding::Utf8;
            FBom = 3;
        } else {
            // One decoder runs over all chunks, so a character split between two of them does not
            // count as an error. The scan stops at the first invalid sequence; a file of plain
            // ASCII passes as UTF-8.
            QStringDecoder probe(QStringConverter::Utf8);
            while (!FFile.atEnd() && !probe.hasError())
                (void)QString(probe.decode(FFile.read(kChunk)));
            FEncoding = probe.hasError() ? TEncoding::Ansi : TEncoding::Utf8;
        }
        // Goes back after the probe, or past the byte-order mark, so that the mark does not become
        // part of the first line.
        FFile.seek(FBom);
        // An Ansi file gets the UTF-8 decoder here but does not use it, since ForEachLine converts
        // such bytes with AnsiToString.
        FDecoder = QStringDecoder(FEncoding == TEncoding::Utf16LE   ? QStringConverter::Utf16LE
                                  : FEncoding == TEncoding::Utf16BE ? QStringConverter::Utf16BE
                                                                    : QStringConverter::Utf8);
    }

    bool IsOpen() const { return FFile.isOpen(); }
    TEncoding Encoding() const { return FEncoding; }
    bool HasBom() const { return FBom > 0; }
    // The line break of the file: that of its first line, "\r\n" when it has none.
    QString LineBreak() const { return FLineBreak.isEmpty() ? QStringLiteral("\r\n") : FLineBreak; }

    // Calls ALine for every line; stops when it returns false.
    template <typename F>
    void ForEachLine(F ALine)
    {
        if (!IsOpen())
            return;
        // The partial line and the CR flag outlive a chunk, so a line or a "\r\n" cut at a chunk
        // boundary is still taken as one.
        QString line;
        bool afterCR = false;
        while (!FFile.atEnd()) {
            const QByteArray bytes = FFile.read(kChunk);
            // A failing read also returns nothing, and without this exit the loop might not end.
            if (bytes.isEmpty())
                break;
            const QString text = FEncoding == TEncoding::Ansi ? AnsiToString(bytes) : QString(FDecoder.decode(bytes));
            for (const QChar c : text) {
                // The line was already handed over at the CR, so this LF only completes the break.
                // During that first call LineBreak still answers with its default, which is the
                // same "\r\n".
                if (c == QLatin1Char('\n') && afterCR) {
                    afterCR = false;
                    if (FLineBreak.isEmpty())
                        FLineBreak = QStringLiteral("\r\n");
                    continue;
                }
                afterCR = c == QLatin1Char('\r');
                if (c == QLatin1Char('\n') || c == QLatin1Char('\r')) {
                    if (FLineBreak.isEmpty() && c == QLatin1Char('\n'))
                        FLineBreak = QStringLiteral("\n");
                    if (!ALine(line))
                        return;
                    line.clear();
                } else {
                    line.append(c);
                }
            }
        }
        // A last line without a line break still counts; a final break does not add an empty line.
        if (!line.isEmpty())
            ALine(line);
    }

private:
    QFile FFile;
    TEncoding FEncoding = TEncoding::Utf8;
    int FBom = 0;
    // Keeps the bytes of an incomplete character from one chunk to the next.
    QStringDecoder FDecoder;
    QString FLineBreak;
};

} // namespace

// ---- TCustomIniFile

int TCustomIniFile::ReadInteger(const QString &ASection, const QString &AIdent, int ADefault) const
{
    // A missing key reads as empty text, which is not a number, so it gives ADefault just as
    // malformed text does.
    return StrToIntDef(ReadString(ASection, AIdent, QString()), ADefault);
}

void TCustomIniFile::WriteInteger(const QString &ASection, const QString &AIdent, int AValue)
{
    WriteString(ASection, AIdent, QString::number(AValue));
}

bool TCustomIniFile::ReadBool(const QString &ASection, const QString &AIdent, bool ADefault) const
{
    // The default travels as 1 or 0. A text such as "true" is not an integer and therefore gives
    // the default too.
    return ReadInteger(ASection, AIdent, ADefault ? 1 : 0) != 0;
}

void TCustomIniFile::WriteBool(const QString &ASection, const QString &AIdent, bool AValue)
{
    WriteString(ASection, AIdent, AValue ? QStringLiteral("1") : QStringLiteral("0"));
}

// ---- TMemIniFile

const TMemIniFile::Section *TMemIniFile::FindSection(QStringView AName) const
{
    for (const Section &section : FSections)
        if (SameName(section.Name, AName))
            return &section;
    return nullptr;
}

QString TMemIniFile::ReadString(const QString &ASection, const QString &AIdent, const QString &ADefault) const
{
    if (const Section *section = FindSection(ASection))
        for (const auto &[key, value] : section->Keys)
            if (SameName(key, AIdent))
                return value;
    return ADefault;
}

void TMemIniFile::WriteString(const QString &ASection, const QString &AIdent, const QString &AValue)
{
    CheckName(ASection, AIdent, AValue);
    // The cast is sound because this method is not const and so owns a modifiable FSections.
    auto *section = const_cast<Section *>(FindSection(ASection));
    if (!section) {
        FSections.push_back({TrimBlanks(ASection).toString(), {}});
        section = &FSections.back();
    }
    for (auto &[key, value] : section->Keys)
        if (SameName(key, AIdent)) {
            // The key keeps its place and its first spelling. The value is stored as given; quotes
            // are added only when text is made.
            value = AValue;
            return;
        }
    section->Keys.emplace_back(TrimBlanks(AIdent).toString(), AValue);
}

QString TMemIniFile::GetText() const
{
    QString text;
    for (const Section &section : FSections) {
        text += QLatin1Char('[') + section.Name + QStringLiteral("]\n");
        // KeyLine quotes where needed, so SetText gets back the same values from this text.
        for (const auto &[key, value] : section.Keys)
            text += KeyLine(key, value) + QLatin1Char('\n');
    }
    return text;
}

void TMemIniFile::SetText(const QString &AText)
{
    FSections.clear();
    // Null means that keys are skipped: those before the first section and those under a repeated
    // one.
    Section *current = nullptr;
    // "\r\n" comes first in the pattern; otherwise each such break would match as two.
    for (const QString &line : AText.split(QRegularExpression(QStringLiteral("\r\n|\r|\n")))) {
        QStringView name, key, value;
        if (ParseSection(line, name)) {
            // A repeated section is not read: the first one wins.
            if (FindSection(name)) {
                current = nullptr;
            } else {
                FSections.push_back({name.toString(), {}});
                // Taken anew after each push_back, which may move the sections in memory.
                current = &FSections.back();
            }
        } else if (current && ParseKey(line, key, value)) {
            const bool known = std::any_of(current->Keys.cbegin(), current->Keys.cend(),
                                           [&](const auto &AEntry) { return SameName(AEntry.first, key); });
            if (!known)
                current->Keys.emplace_back(key.toString(), value.toString());
        }
    }
}

// ---- TProfileIniFile

QString TProfileIniFile::ReadString(const QString &ASection, const QString &AIdent, const QString &ADefault) const
{
    QString result = ADefault;
    bool inSection = false, seenSection = false;
    // A missing or unreadable file yields no lines, and the default stays.
    LineReader reader(FFileName);
    reader.ForEachLine([&](const QString &ALine) {
        QStringView name, key, value;
        if (ParseSection(ALine, name)) {
            // The next section header ends the search, so the rest of the file is not read.
            if (inSection)
                return false;
            inSection = !seenSection && SameName(name, ASection);
            seenSection |= inSection;
        } else if (inSection && ParseKey(ALine, key, value) && SameName(key, AIdent)) {
            // The view points into the reader's line, which is reused, so the value is copied.
            result = value.toString();
            return false;
        }
        return true;
    });
    return result;
}

void TProfileIniFile::WriteString(const QString &ASection, const QString &AIdent, const QString &AValue)
{
    CheckName(ASection, AIdent, AValue);
    LineReader reader(FFileName);
    // Without this test an existing but unreadable file would look empty and be replaced by the
    // new entry alone. A file that does not exist passes and starts with the reader's defaults:
    // UTF-8, no mark, "\r\n".
    if (!reader.IsOpen() && QFile::exists(FFileName))
        throw EIniFileException(QStringLiteral("Cannot read \"%1\"").arg(FFileName));

    const bool utf16 = reader.Encoding() == TEncoding::Utf16LE || reader.Encoding() == TEncoding::Utf16BE;
    // An Ansi file falls through to UTF-8 here. The encoder puts the byte-order mark before the
    // first text it encodes and not before later ones.
    QStringEncoder encoder(reader.Encoding() == TEncoding::Utf16LE   ? QStringConverter::Utf16LE
                           : reader.Encoding() == TEncoding::Utf16BE ? QStringConverter::Utf16BE
                                                                     : QStringConverter::Utf8,
                           utf16 || reader.HasBom() ? QStringConverter::Flag::WriteBom : QStringConverter::Flag::Default);
    // Output goes to a temporary file while the reader still reads the original. An exception
    // before commit leaves the original as it was.
    QSaveFile file(FFileName);
    if (!file.open(QIODevice::WriteOnly))
        throw EIniFileException(QStringLiteral("Cannot write \"%1\": %2").arg(FFileName, file.errorString()));

    bool any = false;
    auto write = [&](const QString &ALine) {
        file.write(encoder.encode(ALine + reader.LineBreak()));
        any = true;
    };
    bool inSection = false, seenSection = false, done = false;
    // Blank lines are held back until the next line, so that a key added at the end of its
    // section comes before the blank lines that end it.
    int blanks = 0;
    auto flushBlanks = [&] {
        for (; blanks > 0; --blanks)
            write(QString());
    };
    reader.ForEachLine([&](const QString &ALine) {
        if (TrimBlanks(ALine).isEmpty()) {
            ++blanks;
            return true;
        }
        QStringView name, key, value;
        if (ParseSection(ALine, name)) {
            // The section ends without the key, so the key goes in before the held blank lines are
            // flushed. Adding y=2 to "[A]", "x=1", "", "[B]" gives "[A]", "x=1", "y=2", "", "[B]".
            if (inSection && !done) {
                write(KeyLine(AIdent, AValue));
                done = true;
            }
            // Only the first section of that name is changed, since reading uses that one; repeats
            // are copied as they are.
            inSection = !seenSection && SameName(name, ASection);
            seenSection |= inSection;
        } else if (inSection && !done && ParseKey(ALine, key, value) && SameName(key, AIdent)) {
            flushBlanks();
            write(KeyLine(AIdent, AValue));
            done = true;
            return true;
        }
        flushBlanks();
        write(ALine);
        return true;
    });
    // The section ran to the end of the file, so no header triggered the insertion above.
    if (inSection && !done)
        write(KeyLine(AIdent, AValue));
    // Must be noted before the flush, which counts blanks down to 0.
    const bool endsBlank = blanks > 0;
    flushBlanks();
    if (!seenSection) {
        // Puts one blank line before the new section unless the file is empty or already ends with
        // one.
        if (any && !endsBlank)
            write(QString());
        write(QLatin1Char('[') + TrimBlanks(ASection).toString() + QLatin1Char(']'));
        write(KeyLine(AIdent, AValue));
    }
    // QSaveFile remembers a failed write and then refuses to commit, so the unchecked writes above
    // are caught here.
    if (!file.commit())
        throw EIniFileException(QStringLiteral("Cannot write \"%1\": %2").arg(FFileName, file.errorString()));
}
