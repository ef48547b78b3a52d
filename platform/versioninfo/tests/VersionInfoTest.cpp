/*
 * Tests the version record from its construction to its lookup, in memory and at the end of real
 * files in a temporary directory. All cases start from the record built from Sample, whose exact
 * layout the malformed cases rely on: they patch bytes at fixed offsets. WriteFile and Trailer put
 * files together by hand, so that broken trailers can be made which AttachVersionRecord would not
 * write.
 */
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "platform/versioninfo/versioninfo.h"

using namespace plat;

namespace {

// Changing this content moves the offsets that AMalformedRecordIsNoRecord patches. "Comments" is
// empty on purpose, to tell an empty value from a missing one.
VersionRecordContent Sample()
{
    VersionRecordContent content;
    content.Fixed = {0x00040002, 0x07E900BC, 0x00050000, 0x00000001};
    content.Translations << qMakePair(std::uint16_t(0x0409), std::uint16_t(0x04E4));
    content.StringTables << VersionRecordContent::StringTable{
        QStringLiteral("040904E4"),
        {{QStringLiteral("CompanyName"), QStringLiteral("Zelcora")}, {QStringLiteral("Comments"), QString()}}};
    return content;
}

// Truncates, so one name can serve for several rows. The file is closed, and its data written out,
// when f goes out of scope.
QString WriteFile(const QTemporaryDir &ADir, const QString &AName, const QByteArray &AData)
{
    const QString path = ADir.filePath(AName);
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(AData);
    return path;
}

// Writes the size byte by byte, lowest first, so the expected format does not depend on the code
// under test or on the machine's byte order.
QByteArray Trailer(quint32 ASize)
{
    QByteArray t;
    for (int i = 0; i < 4; ++i)
        t.append(char((ASize >> (8 * i)) & 0xFF));
    return t + "ZELVINFO";
}

} // namespace

TEST(VersionInfo, LooksUpBlocksByPath)
{
    const QByteArray record = BuildVersionRecord(Sample());
    const struct {
        const char *Path;
        bool Found;
        // The expected values carry explicit lengths because they contain zero bytes, at which a
        // plain C string would end: seven UTF-16 characters make 14 bytes.
        QByteArray Value;
    } rows[] = {
        {"\\StringFileInfo\\040904E4\\CompanyName", true, QByteArray("Z\0e\0l\0c\0o\0r\0a\0", 14)},
        {"\\\\StringFileInfo\\\\040904e4\\\\companyname", true, QByteArray("Z\0e\0l\0c\0o\0r\0a\0", 14)},
        {"\\StringFileInfo\\040904E4\\Comments", true, QByteArray()},
        {"\\StringFileInfo\\040904E4\\ProductName", false, {}},
        {"\\StringFileInfo\\040904E5\\CompanyName", false, {}},
        {"\\\\VarFileInfo\\\\Translation", true, QByteArray("\x09\x04\xE4\x04", 4)},
        {"\\", true, QByteArray("\x02\x00\x04\x00\xBC\x00\xE9\x07\x00\x00\x05\x00\x01\x00\x00\x00", 16)},
        {"\\Company", false, {}},
    };
    for (const auto &row : rows) {
        // Starts out non-empty, so that the row for "Comments" passes only if the lookup really
        // sets the value to empty.
        QByteArray value("untouched");
        EXPECT_EQ(VerQueryValue(record, QString::fromLatin1(row.Path), value), row.Found) << row.Path;
        if (row.Found) {
            EXPECT_EQ(value, row.Value) << row.Path;
        }
    }
}

TEST(VersionInfo, ReadsTheRecordAtTheEndOfAFile)
{
    QTemporaryDir dir;
    const QString path = WriteFile(dir, QStringLiteral("program"), QByteArray(1000, 'x'));
    ASSERT_TRUE(AttachVersionRecord(path, BuildVersionRecord(Sample())));
    // A second stamp replaces the first.
    VersionRecordContent other = Sample();
    // Shorter than the first value, so the old record has to be located by its own size and cut
    // off, not merely overwritten.
    other.StringTables[0].Values[0].second = QStringLiteral("Other");
    ASSERT_TRUE(AttachVersionRecord(path, BuildVersionRecord(other)));

    const int size = GetFileVersionInfoSize(path);
    // 12 is the trailer: a 4-byte size and the 8-byte marker. The sum holds only if the first
    // record is gone and the program's 1000 bytes are still there.
    ASSERT_EQ(QFile(path).size(), 1000 + size + 12);
    QByteArray block, value;
    ASSERT_TRUE(GetFileVersionInfo(path, size, block));
    ASSERT_TRUE(VerQueryValue(block, QStringLiteral("\\StringFileInfo\\040904E4\\CompanyName"), value));
    EXPECT_EQ(VersionText(value), QStringLiteral("Other"));
    EXPECT_FALSE(GetFileVersionInfo(path, size - 1, block));
}

TEST(VersionInfo, AMalformedRecordIsNoRecord)
{
    QTemporaryDir dir;
    const QByteArray record = BuildVersionRecord(Sample());
    QByteArray longRoot = record;
    // Offset 4 is the low byte of the root's length, right behind the magic. The root now claims
    // to end two bytes after the record.
    longRoot[4] = char(quint8(longRoot[4]) + 2);
    QByteArray longChild = record;
    // The first child's length (after the root's 8-byte header and empty key and 16-byte value).
    longChild[4 + 8 + 16] = char(quint8(longChild[4 + 8 + 16]) + 40);
    QByteArray oddText = record;
    // The low byte of the first child's value length: a text value of one byte cannot be UTF-16.
    oddText[4 + 8 + 16 + 2] = 1;
    const struct {
        const char *Name;
        QByteArray File;
    } rows[] = {
        {"empty file", QByteArray()},
        {"no record", QByteArray(100, 'x')},
        {"size beyond the file", record + Trailer(quint32(record.size() + 50))},
        {"size zero", record + Trailer(0)},
        {"huge size", QByteArray(200, 'x') + Trailer(0xFFFFFFF0u)},
        {"truncated record", record.mid(10) + Trailer(quint32(record.size() - 10))},
        {"wrong magic", QByteArray("XXXX") + record.mid(4) + Trailer(quint32(record.size()))},
        {"root longer than the record", longRoot + Trailer(quint32(record.size()))},
        {"child longer than its parent", longChild + Trailer(quint32(record.size()))},
        {"text of odd length", oddText + Trailer(quint32(record.size()))},
        {"marker only", QByteArray("ZELVINFO")},
    };
    for (const auto &row : rows) {
        const QString path = WriteFile(dir, QStringLiteral("bad"), row.File);
        EXPECT_EQ(GetFileVersionInfoSize(path), 0) << row.Name;
        QByteArray block;
        // The room offered exceeds the largest possible record, so a refusal here is due to the
        // record and not to its size.
        EXPECT_FALSE(GetFileVersionInfo(path, 1 << 20, block)) << row.Name;
    }
    QByteArray value;
    // Even the root's value is withheld, although the root's own header is intact, because the
    // whole tree is checked before any lookup.
    EXPECT_FALSE(VerQueryValue(longChild, QStringLiteral("\\"), value));
    EXPECT_EQ(GetFileVersionInfoSize(dir.filePath(QStringLiteral("missing"))), 0);
}
