/*
 * Checks that the file-backed and the in-memory ini classes read alike, and what a write does to
 * the bytes of a file. The reading test feeds one text to both classes through their common base.
 * The writing tests put exact bytes on disk, write through TProfileIniFile and compare the whole
 * file afterwards, so line ends, blank lines, comments and encoding are covered along with the
 * value. The last test collects the writes that must raise.
 */
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "foundation/IniFiles.h"

namespace {

QByteArray ReadAll(const QString &APath)
{
    QFile file(APath);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void WriteAll(const QString &APath, const QByteArray &ABytes)
{
    QFile file(APath);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(ABytes);
}

} // namespace

TEST(IniFiles, BothKindsReadByTheProfileRules)
{
    // Width stands here twice in different case. Names are compared without regard to case and the
    // first match wins, so the result is 120 and not 999. Blanks around a name or value are
    // dropped, and so is one pair of single or double quotes, while blanks within the quotes stay.
    // For the same reason [layout] counts as a repeat of [Layout], and its key Other is not found.
    const QByteArray text = "; comment\r\n"
                            "[Layout]\r\n"
                            "  Width = 120  \r\n"
                            "Name=\"  quoted  \"\r\n"
                            "Single='x'\r\n"
                            "Hex=0x1F\r\n"
                            "Word=True\r\n"
                            "width=999\r\n"
                            "[layout]\r\n"
                            "Other=1\r\n";
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.ini"));
    WriteAll(path, text);
    TProfileIniFile file(path);
    TMemIniFile memory;
    memory.SetText(QString::fromUtf8(text));
    // The casts give both list elements one type; without them the braced list would mix two
    // pointer types and not compile.
    for (const TCustomIniFile *ini : {static_cast<const TCustomIniFile *>(&file), static_cast<const TCustomIniFile *>(&memory)}) {
        EXPECT_EQ(ini->ReadInteger(QStringLiteral("LAYOUT"), QStringLiteral("width"), 0), 120) << "first key wins";
        EXPECT_EQ(ini->ReadString(QStringLiteral("Layout"), QStringLiteral("Name"), QString()), QStringLiteral("  quoted  "));
        EXPECT_EQ(ini->ReadString(QStringLiteral("Layout"), QStringLiteral("Single"), QString()), QStringLiteral("x"));
        EXPECT_EQ(ini->ReadInteger(QStringLiteral("Layout"), QStringLiteral("Hex"), 0), 31);
        // The value True is asked for with opposite defaults, because a single call could not tell
        // a parsed value from a returned default.
        EXPECT_TRUE(ini->ReadBool(QStringLiteral("Layout"), QStringLiteral("Word"), true)) << "not a number: the default";
        EXPECT_FALSE(ini->ReadBool(QStringLiteral("Layout"), QStringLiteral("Word"), false));
        EXPECT_EQ(ini->ReadString(QStringLiteral("Layout"), QStringLiteral("Other"), QStringLiteral("none")), QStringLiteral("none"))
            << "a repeated section is not read";
        EXPECT_EQ(ini->ReadString(QStringLiteral("Missing"), QStringLiteral("Width"), QStringLiteral("d")), QStringLiteral("d"));
    }
}

TEST(IniFiles, AFileWriteReplacesOrAddsTheKeyAndKeepsEveryOtherLine)
{
    // A replaced line takes the caller's spelling of the key, so A=1 becomes a=9. Added lines
    // follow the line ends already in the file, LF or CRLF, and a new file gets CRLF. A new
    // section is set off by a blank line unless it starts the file.
    const struct {
        const char *Name;
        QByteArray Before;
        const char *Section;
        const char *Key;
        const char *Value;
        QByteArray After;
    } rows[] = {
        {"replace in place", "; keep\r\n[S]\r\nA=1\r\nB=2\r\n", "s", "a", "9", "; keep\r\n[S]\r\na=9\r\nB=2\r\n"},
        {"add at the section's end, before its blank lines", "[S]\nA=1\n\n[T]\nX=1\n", "S", "B", "2",
         "[S]\nA=1\nB=2\n\n[T]\nX=1\n"},
        {"add a section", "[S]\r\nA=1\r\n", "New", "K", "v", "[S]\r\nA=1\r\n\r\n[New]\r\nK=v\r\n"},
        {"new file", "", "S", "K", "v", "[S]\r\nK=v\r\n"},
        {"a value that reading would change is quoted", "", "S", "K", " padded ", "[S]\r\nK=\" padded \"\r\n"},
        {"only the first of duplicates", "[S]\nK=1\nK=2\n", "S", "K", "3", "[S]\nK=3\nK=2\n"},
    };
    QTemporaryDir dir;
    for (const auto &row : rows) {
        const QString path = dir.filePath(QStringLiteral("w.ini"));
        // The rows share one file name, so the previous result must go first. With an empty Before
        // no file is made, which lets the "new file" row start from a missing file.
        QFile::remove(path);
        if (!row.Before.isEmpty())
            WriteAll(path, row.Before);
        TProfileIniFile ini(path);
        ini.WriteString(QString::fromLatin1(row.Section), QString::fromLatin1(row.Key), QString::fromLatin1(row.Value));
        EXPECT_EQ(ReadAll(path), row.After) << row.Name;
        // Reading back shows that the quotes added around " padded " are taken off again.
        EXPECT_EQ(ini.ReadString(QString::fromLatin1(row.Section), QString::fromLatin1(row.Key), QString()),
                  QString::fromLatin1(row.Value))
            << row.Name;
    }
}

TEST(IniFiles, EncodingsSurviveAWrite)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("e.ini"));
    // Windows-1252 bytes come back as UTF-8, nothing lost.
    WriteAll(path, "[S]\r\nName=Caf\xE9\r\n");
    TProfileIniFile ini(path);
    ini.WriteString(QStringLiteral("S"), QStringLiteral("K"), QString::fromUtf8("\xE2\x82\xAC"));
    // The single byte E9 is an accented e in Windows-1252 and becomes the pair C3 A9 once the
    // whole file is rewritten as UTF-8.
    EXPECT_EQ(ReadAll(path), QByteArray("[S]\r\nName=Caf\xC3\xA9\r\nK=\xE2\x82\xAC\r\n"));
    EXPECT_EQ(ini.ReadString(QStringLiteral("S"), QStringLiteral("Name"), QString()), QString::fromUtf8("Caf\xC3\xA9"));

    // UTF-16 stays UTF-16 with its mark.
    const QString text = QStringLiteral("[S]\r\nA=1\r\n");
    QByteArray utf16("\xFF\xFE", 2);
    // size() counts 16-bit units, so it is doubled to give the length in bytes.
    utf16.append(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
    WriteAll(path, utf16);
    // The file was replaced behind the same ini object. The checks below hold only if the write
    // starts from the present contents, not from a copy or an encoding kept from before.
    ini.WriteString(QStringLiteral("S"), QStringLiteral("B"), QStringLiteral("2"));
    const QByteArray written = ReadAll(path);
    EXPECT_TRUE(written.startsWith("\xFF\xFE"));
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("S"), QStringLiteral("B"), 0), 2);
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("S"), QStringLiteral("A"), 0), 1);
}

TEST(IniFiles, WritesThatWouldBreakTheFileOrCannotHappenRaise)
{
    TMemIniFile memory;
    QTemporaryDir dir;
    TProfileIniFile file(dir.filePath(QStringLiteral("x.ini")));
    for (TCustomIniFile *ini : {static_cast<TCustomIniFile *>(&memory), static_cast<TCustomIniFile *>(&file)}) {
        // Written as it stands, this value would open a section [Other]. In the same way a bracket
        // would end the section header early, and the key K=1 would read back as key K.
        EXPECT_THROW(ini->WriteString(QStringLiteral("S"), QStringLiteral("K"), QStringLiteral("1\n[Other]\nX=2")),
                     EIniFileException);
        EXPECT_THROW(ini->WriteString(QStringLiteral("S]"), QStringLiteral("K"), QStringLiteral("1")), EIniFileException);
        EXPECT_THROW(ini->WriteString(QStringLiteral("S"), QStringLiteral("K=1"), QStringLiteral("1")), EIniFileException);
    }
    EXPECT_FALSE(QFile::exists(file.FileName()));

    // A missing folder is not created: the write raises, while a read treats the absent file as
    // empty and returns the default 7.
    TProfileIniFile nowhere(dir.filePath(QStringLiteral("missing/folder/y.ini")));
    EXPECT_THROW(nowhere.WriteInteger(QStringLiteral("S"), QStringLiteral("K"), 1), EIniFileException);
    EXPECT_EQ(nowhere.ReadInteger(QStringLiteral("S"), QStringLiteral("K"), 7), 7);
}
