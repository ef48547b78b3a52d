#include "engine/IniFile.h"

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

enum class TEncoding { Ansi, Utf8, Utf16LE, Utf16BE };

// Strict UTF-8 check of a byte stream, fed in chunks.
class Utf8Validator {
public:
    void Feed(const QByteArray &ABytes)
    {
        for (const char ch : ABytes) {
            if (!FValid)
                return;
            const auto b = static_cast<unsigned char>(ch);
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
    QString line;
    while (!file.atEnd()) {
        const QByteArray bytes = file.read(kChunk);
        if (bytes.isEmpty())
            break;
        const QString text = encoding == TEncoding::Ansi ? AnsiToString(bytes) : QString(decoder.decode(bytes));
        for (const QChar c : text) {
            if (c == QLatin1Char('\n') || c == QLatin1Char('\r')) {
                AddLine(line);
                line.clear();
            } else if (line.size() < kMaxLine) {
                line.append(c);
            }
        }
    }
    AddLine(line);
}

void TIniFile::AddLine(const QString &ALine)
{
    QString name, value;
    if (ProfileRules::ParseSection(ALine, name)) {
        name = ProfileRules::FoldName(name);
        // A repeated section is not read: the first one wins. A section of which nothing is
        // kept leaves no trace.
        FCurrentName = name;
        FCurrent = FSections.contains(name) || (FKeep && !FKeep(name, QString())) ? nullptr : &FSections[name];
        return;
    }
    if (!FCurrent || !ProfileRules::ParseKey(ALine, name, value))
        return;
    const QString key = ProfileRules::FoldName(name);
    if (FCurrent->contains(key) || (FKeep && !FKeep(FCurrentName, key)))
        return;
    FCurrent->insert(key, value.left(MaxValueLength));
}

QString TIniFile::ReadString(const QString &ASection, const QString &AKey, const QString &ADefault) const
{
    const auto section = FSections.constFind(ProfileRules::FoldName(ASection));
    if (section == FSections.cend())
        return ADefault;
    const auto value = section->constFind(ProfileRules::FoldName(AKey));
    return value == section->cend() ? ADefault : *value;
}

int TIniFile::ReadInteger(const QString &ASection, const QString &AKey, int ADefault) const
{
    return StrToIntDef(ReadString(ASection, AKey, QString()), ADefault);
}

bool TIniFile::ReadBool(const QString &ASection, const QString &AKey, bool ADefault) const
{
    return ReadInteger(ASection, AKey, ADefault ? 1 : 0) != 0;
}
