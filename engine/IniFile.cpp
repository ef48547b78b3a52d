#include "engine/IniFile.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include <QFile>
#include <QStringDecoder>

#include "foundation/AnsiCodePage.h"
#include "foundation/IniFiles.h"
#include "foundation/SysUtils.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr qint64 kChunk = 64 * 1024;
// Characters of one line kept; the rest of an overlong line is dropped unread.
constexpr qsizetype kMaxLine = 64 * 1024;
// Characters of one block of kept names and values.
constexpr qsizetype kBlock = 16 * 1024;

// The first line break at or after APos, or AEnd.
const char16_t *LineBreak(const char16_t *APos, const char16_t *AEnd)
{
    while (APos < AEnd && *APos != u'\n' && *APos != u'\r')
        ++APos;
    return APos;
}

enum class TEncoding { Ansi, Utf8, Utf16LE, Utf16BE };

// Strict UTF-8 check of a byte stream, fed in chunks.
class Utf8Validator {
public:
    void Feed(const QByteArray &ABytes)
    {
        const char *pos = ABytes.constData(), *end = pos + ABytes.size();
        while (pos < end) {
            if (!FValid)
                return;
            // Plain ASCII goes eight bytes at a time.
            if (FPending == 0 && end - pos >= 8) {
                std::uint64_t eight;
                std::memcpy(&eight, pos, 8);
                if ((eight & 0x8080808080808080ull) == 0) {
                    pos += 8;
                    continue;
                }
            }
            const auto b = static_cast<unsigned char>(*pos++);
            if (FPending == 0) {
                if (b < 0x80)
                    continue;
                if (b >= 0xC2 && b <= 0xDF)
                    Start(1, b & 0x1F, 0x80);
                else if (b >= 0xE0 && b <= 0xEF)
                    Start(2, b & 0x0F, 0x800);
                else if (b >= 0xF0 && b <= 0xF4)
                    Start(3, b & 0x07, 0x10000);
                else
                    FValid = false;
            } else if ((b & 0xC0) != 0x80) {
                FValid = false;
            } else {
                FCode = (FCode << 6) | (b & 0x3F);
                if (--FPending == 0 && (FCode < FMin || FCode > 0x10FFFF || (FCode >= 0xD800 && FCode <= 0xDFFF)))
                    FValid = false;
            }
        }
    }
    // False once a byte broke the rules; a sequence still open at the end of a chunk is not
    // broken yet, its next bytes come with the next chunk.
    bool Failed() const { return !FValid; }
    bool Valid() const { return FValid && FPending == 0; }

private:
    void Start(int APending, std::uint32_t ACode, std::uint32_t AMin)
    {
        FPending = APending;
        FCode = ACode;
        FMin = AMin;
    }

    bool FValid = true;
    int FPending = 0;
    std::uint32_t FCode = 0;
    std::uint32_t FMin = 0;
};

// The encoding by byte-order mark, or by a pass over the bytes; ABomSize is the mark's length.
TEncoding DetectEncoding(QFile &AFile, int &ABomSize)
{
    const QByteArray head = AFile.peek(3);
    ABomSize = 0;
    if (head.startsWith("\xFF\xFE")) {
        ABomSize = 2;
        return TEncoding::Utf16LE;
    }
    if (head.startsWith("\xFE\xFF")) {
        ABomSize = 2;
        return TEncoding::Utf16BE;
    }
    if (head.startsWith("\xEF\xBB\xBF")) {
        ABomSize = 3;
        return TEncoding::Utf8;
    }
    Utf8Validator validator;
    while (!AFile.atEnd()) {
        const QByteArray chunk = AFile.read(kChunk);
        if (chunk.isEmpty())
            break;
        validator.Feed(chunk);
        if (validator.Failed())
            break;
    }
    const bool utf8 = validator.Valid();
    AFile.seek(0);
    return utf8 ? TEncoding::Utf8 : TEncoding::Ansi;
}

} // namespace

bool operator==(TIniFile::TName ALeft, TIniFile::TName ARight)
{
    if (ALeft.Text.size() != ARight.Text.size())
        return false;
    const QChar *left = ALeft.Text.data(), *right = ARight.Text.data();
    for (qsizetype i = 0; i < ALeft.Text.size(); ++i) {
        const char16_t a = left[i].unicode(), b = right[i].unicode();
        if (a != b && ProfileRules::FoldAscii(a) != ProfileRules::FoldAscii(b))
            return false;
    }
    return true;
}

size_t qHash(TIniFile::TName AName, size_t ASeed)
{
    // FNV-1a over the folded characters.
    size_t hash = ASeed ^ size_t(14695981039346656037ull);
    for (const QChar c : AName.Text) {
        hash ^= ProfileRules::FoldAscii(c.unicode());
        hash *= size_t(1099511628211ull);
    }
    return hash;
}

TIniFile::TIniFile(const QString &AFileName, TKeep AKeep) : FKeep(std::move(AKeep))
{
    // Opened without waiting, so that a FIFO cannot block; only a regular file is read.
    const int fd = ::open(QFile::encodeName(AFileName).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        throw Exception(Format(QStringLiteral("\"%s\" Is Not A Regular File"), {AFileName}));
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return;
    }
    int bomSize = 0;
    const TEncoding encoding = DetectEncoding(file, bomSize);
    file.seek(bomSize);

    QStringDecoder decoder(encoding == TEncoding::Utf16LE   ? QStringConverter::Utf16LE
                           : encoding == TEncoding::Utf16BE ? QStringConverter::Utf16BE
                                                            : QStringConverter::Utf8);
    // The start of a line that the next read goes on with.
    QString pending;
    while (!file.atEnd()) {
        const QByteArray bytes = file.read(kChunk);
        if (bytes.isEmpty())
            break;
        const QString text = encoding == TEncoding::Ansi ? AnsiToString(bytes) : QString(decoder.decode(bytes));
        const auto *pos = reinterpret_cast<const char16_t *>(text.constData()), *end = pos + text.size();
        while (pos < end) {
            const char16_t *lineEnd = LineBreak(pos, end);
            const QStringView part(pos, std::min<qsizetype>(lineEnd - pos, kMaxLine - pending.size()));
            if (lineEnd == end) {
                pending.append(part);
                break;
            }
            if (pending.isEmpty()) {
                AddLine(part);
            } else {
                pending.append(part);
                AddLine(pending);
                pending.clear();
            }
            // The empty line between the CR and the LF of a line break says nothing.
            pos = lineEnd + (*lineEnd == u'\r' && lineEnd + 1 < end && lineEnd[1] == u'\n' ? 2 : 1);
        }
    }
    AddLine(pending);
}

QStringView TIniFile::Keep(QStringView AText)
{
    // An empty value stays an empty text, not a null one.
    if (AText.isEmpty())
        return QStringView(u"");
    if (FBlockEnd - FBlockNext < AText.size()) {
        const qsizetype size = std::max(kBlock, AText.size());
        FBlocks.push_back(std::make_unique<char16_t[]>(size));
        FBlockNext = FBlocks.back().get();
        FBlockEnd = FBlockNext + size;
    }
    const char16_t *kept = FBlockNext;
    FBlockNext = std::copy_n(reinterpret_cast<const char16_t *>(AText.data()), AText.size(), FBlockNext);
    return QStringView(kept, AText.size());
}

void TIniFile::AddLine(QStringView ALine)
{
    QStringView name, value;
    if (ProfileRules::ParseSection(ALine, name)) {
        const QStringView folded = ProfileRules::FoldName(name, FFolded);
        // A repeated section is not read: the first one wins. A section of which nothing is
        // kept leaves no trace.
        FCurrent = nullptr;
        if (FSections.contains(TName{folded}) || (FKeep && !FKeep(folded, QStringView())))
            return;
        FCurrentName = Keep(folded);
        FCurrent = &FSections[TName{FCurrentName}];
        return;
    }
    if (!FCurrent || !ProfileRules::ParseKey(ALine, name, value))
        return;
    const QStringView key = ProfileRules::FoldName(name, FFolded);
    if (FCurrent->contains(TName{key}) || (FKeep && !FKeep(FCurrentName, key)))
        return;
    const QStringView keptKey = Keep(key);
    FCurrent->insert(TName{keptKey}, Keep(value.first(std::min<qsizetype>(value.size(), MaxValueLength))));
}

const TIniFile::TKeys *TIniFile::Section(QStringView AName) const
{
    if (FLastSection && TName{AName} == TName{FLastSectionName})
        return FLastSection;
    const auto section = FSections.constFind(TName{AName});
    if (section == FSections.cend())
        return nullptr;
    FLastSectionName = section.key().Text;
    FLastSection = &*section;
    return FLastSection;
}

const QStringView *TIniFile::Find(QStringView ASection, QStringView AKey) const
{
    auto find = [this](QStringView ASectionName, QStringView AKeyName) -> const QStringView * {
        const TKeys *keys = Section(ASectionName);
        if (!keys)
            return nullptr;
        const auto value = keys->constFind(TName{AKeyName});
        return value == keys->cend() ? nullptr : &*value;
    };
    // The tables find ASCII names whatever their case; any other name is folded first.
    const QStringView section = ProfileRules::TrimBlanks(ASection), key = ProfileRules::TrimBlanks(AKey);
    if (ProfileRules::IsAscii(section) && ProfileRules::IsAscii(key))
        return find(section, key);
    return find(ProfileRules::FoldName(section), ProfileRules::FoldName(key));
}

std::optional<QString> TIniFile::Value(QStringView ASection, QStringView AKey) const
{
    const QStringView *value = Find(ASection, AKey);
    return value ? std::optional<QString>(value->toString()) : std::nullopt;
}

QString TIniFile::ReadString(QStringView ASection, QStringView AKey, const QString &ADefault) const
{
    const QStringView *value = Find(ASection, AKey);
    return value ? value->toString() : ADefault;
}

int TIniFile::ReadInteger(QStringView ASection, QStringView AKey, int ADefault) const
{
    return StrToIntDef(ReadString(ASection, AKey, QString()), ADefault);
}

bool TIniFile::ReadBool(QStringView ASection, QStringView AKey, bool ADefault) const
{
    return ReadInteger(ASection, AKey, ADefault ? 1 : 0) != 0;
}
