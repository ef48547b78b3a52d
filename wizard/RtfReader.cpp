/*
 * Parses rich text byte by byte into a QTextDocument. ByteSource delivers the bytes and enforces
 * the size limit; RtfParser keeps a stack with one state per open group, so that formatting and
 * destination fall back when a group closes. Characters pass from Character through Unit, which
 * drops what is not document text and joins surrogate pairs, to Append, which gathers text of
 * equal format into a run. Flush inserts the run, and EndParagraph flushes before it sets the
 * alignment. Any failure is an exception, on which the document is emptied.
 */
#include "wizard/RtfReader.h"

#include <algorithm>
#include <vector>

#include <QColor>
#include <QFile>
#include <QIODevice>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>

#include "controls/LookAndFeel.h"
#include "foundation/AnsiCodePage.h"

namespace {

const QString kNotRichText = QStringLiteral("The file is not in rich text format.");
const QString kTruncated = QStringLiteral("The file ends before its last group is closed.");

QString TooLarge()
{
    return QStringLiteral("The file is larger than %1 MB, too large to show.").arg(RtfMaxSize / (1024 * 1024));
}

// Reads the device in pieces, with one byte of look-back.
class ByteSource {
public:
    explicit ByteSource(QIODevice &ADevice) : FDevice(ADevice) {}

    // The next byte, or -1 at the end.
    int Get()
    {
        if (FPos >= FBuffer.size() && !Fill())
            return -1;
        // Unget may follow only a Get that returned a byte, and only once: a refill drops the
        // previous piece, and at the end the position is 0 with nothing to step back to.
        return static_cast<unsigned char>(FBuffer[FPos++]);
    }
    // Gives back the byte that the last Get returned.
    void Unget() { --FPos; }

private:
    bool Fill()
    {
        FBuffer = FDevice.read(64 * 1024);
        FPos = 0;
        FTotal += FBuffer.size();
        // Counts what was really read, so the limit also holds for a device that cannot tell its
        // size. Exactly 2 MB passes; one byte more is refused.
        if (FTotal > RtfMaxSize)
            throw ERtfError(TooLarge());
        if (!FBuffer.isEmpty())
            return true;
        // An empty read is the normal end only when the device says so; otherwise it is a read
        // error, which must not pass for a truncated file.
        if (!FDevice.atEnd())
            throw ERtfError(QStringLiteral("The file cannot be read: %1.").arg(FDevice.errorString()));
        return false;
    }

    QIODevice &FDevice;
    QByteArray FBuffer;
    qsizetype FPos = 0;
    qint64 FTotal = 0;
};

// Where the characters of a group go: into the document, nowhere, or into the colour table, where
// only ";" matters.
enum class Destination { Text, Skip, ColorTable };

struct CharProps {
    bool Bold = false;
    bool Italic = false;
    bool Underline = false;
    int HalfPoints = 0; // 0: the document's own font size
    int Color = 0;      // index into the colour table; 0 is the automatic colour

    bool operator==(const CharProps &) const = default;
};

// What a group inherits from the one around it and gives up when it closes. Changes made inside
// never reach the outer group.
struct GroupState {
    CharProps Char;
    Qt::Alignment Align = Qt::AlignLeft;
    int UnicodeSkip = 1;
    Destination Dest = Destination::Text;
};

struct ControlWord {
    QByteArray Word;
    bool HasParam = false;
    int Param = 0;

    int ParamOr(int ADefault) const { return HasParam ? Param : ADefault; }
};

bool IsLetter(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(int c) { return c >= '0' && c <= '9'; }

// The digit's value, or -1 for any other byte and for the end of the file.
int HexValue(int c)
{
    if (IsDigit(c))
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Destinations whose content is no text of the document.
bool IsSkippedDestination(const QByteArray &AWord)
{
    // The destination is part of the group's state, so groups nested inside are skipped too, and
    // text shows again after the closing brace.
    static const char *const skipped[] = {
        "fonttbl", "stylesheet", "info",    "pict",    "listtable", "listoverridetable", "revtbl",
        "rsidtbl", "filetbl",    "header",  "headerl", "headerr",   "headerf",           "footer",
        "footerl", "footerr",    "footerf", "object",  "fldinst",   "xmlnstbl",
    };
    return std::any_of(std::begin(skipped), std::end(skipped), [&](const char *s) { return AWord == s; });
}

// Control words that stand for one character.
char16_t SymbolOf(const QByteArray &AWord)
{
    // Cells become tabs and "row" ends the paragraph, so a table row reads as one tabbed line.
    // U+2028 breaks the line without starting a new paragraph.
    static const struct {
        const char *Word;
        char16_t Char;
    } symbols[] = {
        {"tab", u'\t'},        {"cell", u'\t'},       {"line", u'\u2028'},   {"emdash", u'\u2014'},
        {"endash", u'\u2013'}, {"bullet", u'\u2022'}, {"lquote", u'\u2018'}, {"rquote", u'\u2019'},
        {"ldblquote", u'\u201C'}, {"rdblquote", u'\u201D'}, {"emspace", u'\u2003'}, {"enspace", u'\u2002'},
        {"qmspace", u'\u2005'},
    };
    for (const auto &s : symbols)
        if (AWord == s.Word)
            return s.Char;
    return 0;
}

class RtfParser {
public:
    RtfParser(QIODevice &ADevice, QTextDocument &ADocument, const QColor &ABackground)
        : FSource(ADevice), FCursor(&ADocument), FBackground(ABackground)
    {
    }

    void Run()
    {
        int c = FSource.Get();
        while (c == ' ' || c == '\t' || c == '\r' || c == '\n')
            c = FSource.Get();
        // The file must begin with "{\rtf" after optional white space. The version number after it
        // is read as the word's parameter and not checked.
        if (c != '{' || FSource.Get() != '\\')
            throw ERtfError(kNotRichText);
        if (ReadControlWord().Word != "rtf")
            throw ERtfError(kNotRichText);
        FStack.emplace_back();
        FCursor.beginEditBlock();
        while (!FStack.empty()) {
            c = FSource.Get();
            switch (c) {
            case -1:
                throw ERtfError(kTruncated);
            case '{':
                // The outermost group counts as well: 100 may be open at once, and the brace that
                // would open the next one raises.
                if (int(FStack.size()) >= RtfMaxGroupDepth)
                    throw ERtfError(QStringLiteral("The file nests its groups more than %1 levels deep.").arg(RtfMaxGroupDepth));
                FStack.push_back(FStack.back());
                FFallback = 0;
                break;
            case '}':
                // Must come before the pop, since EndParagraph takes the alignment from the top of
                // the stack. Anything after this brace is not parsed.
                if (FStack.size() == 1)
                    EndParagraph(false);
                FStack.pop_back();
                FFallback = 0;
                break;
            case '\\':
                ReadControl();
                break;
            // Line breaks in the file only wrap the source; paragraphs come from control words.
            case '\r':
            case '\n':
                break;
            default:
                Character(AnsiToString(QByteArray(1, char(c))).at(0).unicode());
                break;
            }
        }
        FCursor.endEditBlock();
    }

private:
    GroupState &State() { return FStack.back(); }

    // After a backslash.
    void ReadControl()
    {
        const int c = FSource.Get();
        if (c < 0)
            throw ERtfError(kTruncated);
        if (IsLetter(c)) {
            FSource.Unget();
            ControlWordToken(ReadControlWord());
            return;
        }
        if (c == '\'') {
            // Both bytes are consumed even when they are no hex digits, and then nothing is shown.
            // "\'e9" gives 14 * 16 + 9 = 233, which is "é" in Windows-1252.
            const int high = HexValue(FSource.Get());
            const int low = HexValue(FSource.Get());
            if (high >= 0 && low >= 0)
                Character(AnsiToString(QByteArray(1, char(high * 16 + low))).at(0).unicode());
            return;
        }
        switch (c) {
        case '\\':
        case '{':
        case '}':
            Character(char16_t(c));
            break;
        case '~':
            Character(u'\u00A0');
            break;
        case '_':
            Character(u'\u2011');
            break;
        case '*':
            State().Dest = Destination::Skip;
            break;
        case '\r':
        // A backslash at the end of a line means the same as "\par".
        case '\n':
            if (!TakeFallback())
                Paragraph();
            break;
        default: // "\-" (optional hyphen), "\:", "\|" and unknown symbols show nothing
            TakeFallback();
            break;
        }
    }

    ControlWord ReadControlWord()
    {
        ControlWord word;
        int c = FSource.Get();
        while (IsLetter(c)) {
            // Letters beyond 32 are read but not kept, so a long name cannot make the buffer grow.
            if (word.Word.size() < 32)
                word.Word.append(char(c));
            c = FSource.Get();
        }
        bool negative = false;
        if (c == '-') {
            negative = true;
            c = FSource.Get();
        }
        long long value = 0;
        while (IsDigit(c)) {
            word.HasParam = true;
            // Capped at every digit, so the multiplication cannot overflow however many digits
            // follow. "99999999999" ends as 2147483647 after the clamp below.
            value = std::min(value * 10 + (c - '0'), 1LL << 31);
            c = FSource.Get();
        }
        if (word.HasParam)
            word.Param = int(std::clamp(negative ? -value : value, -(1LL << 31) + 1, (1LL << 31) - 1));
        // One space belongs to the word and is swallowed; any other byte is content and goes back,
        // such as the "}" in "\b0}". At the end there is no byte to give back.
        if (c >= 0 && c != ' ')
            FSource.Unget();
        return word;
    }

    void ControlWordToken(const ControlWord &AWord)
    {
        const QByteArray &w = AWord.Word;
        // "bin" and "u" come before the general fallback check: binary data must be passed over
        // even as a fallback, or its bytes would be parsed as braces and words, and
        // UnicodeCharacter makes the check itself.
        if (w == "bin") {
            SkipBinary(AWord.ParamOr(0));
            TakeFallback();
            return;
        }
        if (w == "u") {
            UnicodeCharacter(AWord.ParamOr(0));
            return;
        }
        // A whole control word counts as one fallback character and then has no effect.
        if (TakeFallback())
            return;
        GroupState &state = State();
        if (w == "colortbl") {
            state.Dest = Destination::ColorTable;
            FRed = FGreen = FBlue = -1;
        } else if (IsSkippedDestination(w)) {
            // Later words still change the state of a skipped group, but that state goes when the
            // group closes.
            state.Dest = Destination::Skip;
        } else if (state.Dest == Destination::ColorTable) {
            // Inside the colour table, words not handled above reach only this branch, so
            // formatting words have no effect there.
            ColorComponent(AWord);
        } else if (w == "par" || w == "sect" || w == "page" || w == "row") {
            Paragraph();
        } else if (const char16_t symbol = SymbolOf(w)) {
            Character(symbol);
        } else if (w == "b") {
            // A switch without a number turns on, and 0 turns off: "\b" and "\b0".
            state.Char.Bold = AWord.ParamOr(1) != 0;
        } else if (w == "i") {
            state.Char.Italic = AWord.ParamOr(1) != 0;
        } else if (w == "ul" || w == "uld" || w == "uldb" || w == "ulw") {
            state.Char.Underline = AWord.ParamOr(1) != 0;
        } else if (w == "ulnone") {
            state.Char.Underline = false;
        } else if (w == "fs") {
            // Sizes are half points: the default 24 is 12 pt, and the limits 2 and 400 are 1 and
            // 200 pt.
            state.Char.HalfPoints = std::clamp(AWord.ParamOr(24), 2, 400);
        } else if (w == "cf") {
            state.Char.Color = std::max(AWord.ParamOr(0), 0);
        } else if (w == "plain") {
            state.Char = CharProps();
        } else if (w == "pard") {
            // Alignment is the only paragraph property kept, so it is all there is to reset;
            // character formatting stays.
            state.Align = Qt::AlignLeft;
        } else if (w == "ql") {
            state.Align = Qt::AlignLeft;
        } else if (w == "qc") {
            state.Align = Qt::AlignHCenter;
        } else if (w == "qr") {
            state.Align = Qt::AlignRight;
        } else if (w == "qj") {
            state.Align = Qt::AlignJustify;
        } else if (w == "uc") {
            state.UnicodeSkip = std::clamp(AWord.ParamOr(1), 0, 255);
        }
    }

    // Bytes of "\binN" are data, whatever they hold.
    void SkipBinary(int ACount)
    {
        // A negative count skips nothing.
        for (int i = 0; i < ACount; ++i)
            if (FSource.Get() < 0)
                throw ERtfError(kTruncated);
    }

    // The characters that follow "\uN" for readers that do not know it are passed over.
    bool TakeFallback()
    {
        if (FFallback <= 0)
            return false;
        --FFallback;
        return true;
    }

    void ColorComponent(const ControlWord &AWord)
    {
        const int value = std::clamp(AWord.ParamOr(0), 0, 255);
        if (AWord.Word == "red")
            FRed = value;
        else if (AWord.Word == "green")
            FGreen = value;
        else if (AWord.Word == "blue")
            FBlue = value;
    }

    void UnicodeCharacter(int AValue)
    {
        if (TakeFallback())
            return;
        if (AValue < 0)
            AValue += 65536;
        Unit(AValue >= 0 && AValue <= 0xFFFF ? char16_t(AValue) : u'\uFFFD');
        FFallback = State().UnicodeSkip;
    }

    void Character(char16_t AChar)
    {
        if (TakeFallback())
            return;
        // A ";" closes one entry. In "{\colortbl;\red255\green0\blue0;}" entry 0 has no components
        // and becomes an invalid colour, the automatic one, and entry 1 is red. Components left
        // out of an entry that has others count as 0.
        if (State().Dest == Destination::ColorTable && AChar == u';') {
            FColors.push_back(FRed < 0 && FGreen < 0 && FBlue < 0
                                  ? QColor()
                                  : plat::ReadableColor(QColor(std::max(FRed, 0), std::max(FGreen, 0), std::max(FBlue, 0)),
                                                        FBackground));
            FRed = FGreen = FBlue = -1;
            return;
        }
        Unit(AChar);
    }

    // One UTF-16 unit of text; halves of a surrogate pair that stand alone become U+FFFD.
    void Unit(char16_t AUnit)
    {
        if (State().Dest != Destination::Text)
            return;
        // A high surrogate is held until the next unit, so both halves are appended under the same
        // format and a change of run cannot separate them. If no low half follows, U+FFFD takes
        // its place and the new unit is still handled below.
        if (FHighSurrogate) {
            const char16_t high = FHighSurrogate;
            FHighSurrogate = 0;
            if (QChar::isLowSurrogate(AUnit)) {
                Append(high);
                Append(AUnit);
                return;
            }
            Append(u'\uFFFD');
        }
        if (QChar::isHighSurrogate(AUnit))
            FHighSurrogate = AUnit;
        else if (QChar::isLowSurrogate(AUnit))
            Append(u'\uFFFD');
        else if (AUnit >= 0x20 || AUnit == u'\t')
            Append(AUnit);
    }

    void Append(char16_t AUnit)
    {
        const CharProps &props = State().Char;
        // A run ends only when the format really differs, so braces that change nothing do not
        // split the text.
        if (!FRun.isEmpty() && !(props == FRunProps))
            Flush();
        FRunProps = props;
        FRun.append(QChar(AUnit));
    }

    void Flush()
    {
        if (FRun.isEmpty())
            return;
        QTextCharFormat format;
        format.setFontWeight(FRunProps.Bold ? QFont::Bold : QFont::Normal);
        format.setFontItalic(FRunProps.Italic);
        format.setFontUnderline(FRunProps.Underline);
        // Size and colour are set only when known. Otherwise, as with a colour index beyond the
        // table, the text keeps the document's own font size or colour.
        if (FRunProps.HalfPoints > 0)
            format.setFontPointSize(FRunProps.HalfPoints / 2.0);
        if (FRunProps.Color > 0 && FRunProps.Color < int(FColors.size()) && FColors[FRunProps.Color].isValid())
            format.setForeground(FColors[FRunProps.Color]);
        FCursor.insertText(FRun, format);
        FRun.clear();
    }

    void Paragraph()
    {
        // Paragraph marks inside skipped groups or the colour table must not add empty paragraphs.
        if (State().Dest == Destination::Text)
            EndParagraph(true);
    }

    // The paragraph takes the alignment in force at its end.
    void EndParagraph(bool ANext)
    {
        // A high half still waiting at the paragraph's end can no longer be completed.
        if (FHighSurrogate) {
            FHighSurrogate = 0;
            Append(u'\uFFFD');
        }
        // The run must be in the document before a new block is inserted, or its text would land
        // in the next paragraph.
        Flush();
        QTextBlockFormat block = FCursor.blockFormat();
        block.setAlignment(State().Align);
        FCursor.setBlockFormat(block);
        if (ANext)
            FCursor.insertBlock();
    }

    // Keeps only a reference to the device, which must outlive the parser.
    ByteSource FSource;
    QTextCursor FCursor;
    QColor FBackground;
    // Never empty between the start of the main loop and the last closing brace; State relies on
    // that.
    std::vector<GroupState> FStack;
    std::vector<QColor> FColors;
    int FRed = -1;
    int FGreen = -1;
    int FBlue = -1;
    int FFallback = 0;
    char16_t FHighSurrogate = 0;
    QString FRun;
    CharProps FRunProps;
};

} // namespace

void ReadRichText(QIODevice &ADevice, QTextDocument &ADocument, const QColor &ABackground)
{
    ADocument.clear();
    try {
        RtfParser(ADevice, ADocument, ABackground).Run();
    } catch (...) {
        // Removes what was inserted before the failure, so a caller never sees half a text.
        ADocument.clear();
        throw;
    }
}

void LoadRichTextFile(const QString &AFileName, QTextDocument &ADocument, const QColor &ABackground)
{
    QFile file(AFileName);
    if (!file.open(QIODevice::ReadOnly)) {
        ADocument.clear();
        throw ERtfError(QStringLiteral("Cannot open file \"%1\". %2").arg(AFileName, file.errorString()));
    }
    try {
        // A sequential file has no usable size; for it the count in ByteSource sets the limit.
        if (!file.isSequential() && file.size() > RtfMaxSize) {
            ADocument.clear();
            throw ERtfError(TooLarge());
        }
        ReadRichText(file, ADocument, ABackground);
    } catch (const ERtfError &e) {
        // Adds the file name to errors from the size check and from the reader alike. The failed
        // open above is outside this block and names the file itself.
        throw ERtfError(QStringLiteral("Cannot read file \"%1\". %2").arg(AFileName, e.Message()));
    }
}
