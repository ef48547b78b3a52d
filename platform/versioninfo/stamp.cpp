// Build tool: writes a program's version record from the build's settings.
// zelversionstamp FILE FILEVERSION PRODUCTVERSION LANGUAGE CODEPAGE [NAME=VALUE]...
// Versions are "major.minor.release.build"; LANGUAGE and CODEPAGE are numbers.

#include <cstdio>

#include <QCoreApplication>
#include <QStringList>

#include "platform/versioninfo/versioninfo.h"

namespace {

// Packs four parts of 16 bits each into two words: "4.2.2025.188" gives AMS 0x00040002 and ALS
// 0x07E900BC. The outputs are written only when the whole text is good.
bool ParseVersion(const QString &AText, std::uint32_t &AMS, std::uint32_t &ALS)
{
    const QStringList parts = AText.split(QLatin1Char('.'));
    if (parts.size() != 4)
        return false;
    std::uint32_t v[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        const uint n = parts[i].toUInt(&ok);
        // A larger part would spill into its neighbour when shifted below.
        if (!ok || n > 0xFFFF)
            return false;
        v[i] = n;
    }
    AMS = v[0] << 16 | v[1];
    ALS = v[2] << 16 | v[3];
    return true;
}

} // namespace

// Exits with 2 for bad arguments and 1 when the record cannot be attached. The file is not touched
// before all arguments have been parsed.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 6) {
        std::fprintf(stderr, "usage: zelversionstamp FILE FILEVERSION PRODUCTVERSION LANGUAGE CODEPAGE [NAME=VALUE]...\n");
        return 2;
    }
    plat::VersionRecordContent content;
    bool langOk = false, cpOk = false;
    // Base 0 lets the prefix choose the notation: 1033 and 0x409 are the same language, but a
    // leading 0 means octal, so 0409 is refused.
    const uint language = args[4].toUInt(&langOk, 0);
    const uint codePage = args[5].toUInt(&cpOk, 0);
    if (!ParseVersion(args[2], content.Fixed.FileVersionMS, content.Fixed.FileVersionLS)
        || !ParseVersion(args[3], content.Fixed.ProductVersionMS, content.Fixed.ProductVersionLS) || !langOk
        || !cpOk || language > 0xFFFF || codePage > 0xFFFF) {
        std::fprintf(stderr, "zelversionstamp: bad version, language or code page\n");
        return 2;
    }
    content.Translations << qMakePair(std::uint16_t(language), std::uint16_t(codePage));
    plat::VersionRecordContent::StringTable table;
    // Language 0x0409 with code page 1252 gives "040904E4", the name under which readers look up
    // the table.
    table.Key = QStringLiteral("%1%2").arg(language, 4, 16, QLatin1Char('0')).arg(codePage, 4, 16, QLatin1Char('0')).toUpper();
    for (int i = 6; i < args.size(); ++i) {
        const qsizetype eq = args[i].indexOf(QLatin1Char('='));
        // The first "=" separates, so a value may contain more of them, and may be empty; an empty
        // name is refused.
        if (eq <= 0) {
            std::fprintf(stderr, "zelversionstamp: expected NAME=VALUE, got %s\n", qPrintable(args[i]));
            return 2;
        }
        table.Values << qMakePair(args[i].left(eq), args[i].mid(eq + 1));
    }
    content.StringTables << table;
    if (!plat::AttachVersionRecord(args[1], plat::BuildVersionRecord(content))) {
        std::fprintf(stderr, "zelversionstamp: cannot write the record into %s\n", qPrintable(args[1]));
        return 1;
    }
    return 0;
}
