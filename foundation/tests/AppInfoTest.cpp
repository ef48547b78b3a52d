/*
 * Checks how TAppInfo reads names and versions from a version record and builds titles, keys and
 * paths from them. Fixture writes a small file, with or without a record, and Texts gathers the
 * eight strings for comparison in one step. The test class points the system root into a temporary
 * folder, so the paths under test lie there.
 */
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "foundation/AppInfo.h"
#include "foundation/ZelUtils.h"
#include "platform/versioninfo/versioninfo.h"

namespace {

using Strings = QList<QPair<QString, QString>>;

// A program-like file carrying a version record with these strings (none: no record at all).
QString Fixture(const QTemporaryDir &ADir, const QString &AName, const std::optional<Strings> &AStrings,
                bool ATranslation = true, plat::FixedFileInfo AFixed = {0x00040002, 0x07E900BC, 0x00050001, 0x00020003})
{
    const QString path = ADir.filePath(AName);
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    // The literal is split because E is a hex digit and would otherwise be read as part of the
    // \x7f escape.
    f.write("\x7f" "ELF program bytes");
    // Closed before the record is attached, so that the buffered bytes are in the file when it is
    // changed by path.
    f.close();
    if (AStrings) {
        plat::VersionRecordContent content;
        content.Fixed = AFixed;
        if (ATranslation)
            content.Translations << qMakePair(std::uint16_t(0x0409), std::uint16_t(1252));
        // The table name joins language and code page in hex: 0409, and 1252 as 04E4. It has to
        // match the translation entry above.
        content.StringTables << plat::VersionRecordContent::StringTable{QStringLiteral("040904E4"), *AStrings};
        plat::AttachVersionRecord(path, plat::BuildVersionRecord(content));
    }
    return path;
}

const Strings kFull = {
    {QStringLiteral("CompanyName"), QStringLiteral("Acme")},
    {QStringLiteral("FileDescription"), QStringLiteral("Acme Tool")},
    {QStringLiteral("InternalName"), QStringLiteral("tool")},
    {QStringLiteral("LegalCopyright"), QStringLiteral("Copyright © Acme")},
    {QStringLiteral("LegalTradeMarks"), QStringLiteral("Acme™")},
    {QStringLiteral("OriginalFilename"), QStringLiteral("tool.exe")},
    {QStringLiteral("ProductName"), QStringLiteral("Tool")},
    {QStringLiteral("Comments"), QStringLiteral("Nothing to say")},
};

// The order here is the order of the expected lists in the tests, so both must change together.
QStringList Texts(const TAppInfo &AInfo)
{
    return {AInfo.CompanyName(),      AInfo.FileDescription(), AInfo.InternalName(),
            AInfo.LegalCopyright(),   AInfo.LegalTradeMarks(), AInfo.OriginalFilename(),
            AInfo.ProductName(),      AInfo.Comments()};
}

class AppInfoTest : public ::testing::Test {
protected:
    void SetUp() override { SetSystemRoot(FDir.filePath(QStringLiteral("root"))); }
    // The root is shared by the whole process, so it is reset before the temporary folder goes
    // away.
    void TearDown() override { SetSystemRoot(QString()); }
    QTemporaryDir FDir;
};

} // namespace

TEST_F(AppInfoTest, ReadsTheRecordOfTheNamedFile)
{
    const TAppInfo info(Fixture(FDir, QStringLiteral("full"), kFull));
    EXPECT_EQ(Texts(info), (QStringList{"Acme", "Acme Tool", "tool", "Copyright © Acme", "Acme™", "tool.exe", "Tool",
                                        "Nothing to say"}));
    EXPECT_EQ(info.FileVersion().ToString(), QStringLiteral("4.2.2025.188"));
    EXPECT_EQ(info.FileVersion().FMajor, 4);
    EXPECT_EQ(info.FileVersion().FMinor, 2);
    EXPECT_EQ(info.FileVersion().FRelease, 2025);
    EXPECT_EQ(info.FileVersion().FBuild, 188);
    EXPECT_EQ(info.ProductVersion().ToString(), QStringLiteral("5.1.2.3"));
    EXPECT_EQ(info.Title(), QStringLiteral("Acme Tool"));
    EXPECT_EQ(info.Key(), QStringLiteral("\\Software\\Acme\\Tool"));
    const QString appPath = QDir::cleanPath(FDir.filePath(QStringLiteral("root/var/lib"))) + QStringLiteral("/Acme/Tool");
    EXPECT_EQ(info.AppPath(), appPath);
    EXPECT_EQ(info.LogPath(), appPath + QStringLiteral("/Logs"));
}

TEST_F(AppInfoTest, FilesWithoutUsableInformation)
{
    // The rows separate three cases: no record leaves texts and versions empty, a record without a
    // translation still gives its version but no texts, and an empty company name differs from a
    // missing one, as only the empty one is replaced by a default.
    const struct {
        const char *Name;
        QString File;
        QStringList Texts;
        QString Version;
    } rows[] = {
        {"missing file", FDir.filePath(QStringLiteral("none")), QStringList(8, QString()), "0.0.0.0"},
        {"no record", Fixture(FDir, QStringLiteral("plain"), std::nullopt), QStringList(8, QString()), "0.0.0.0"},
        {"empty company", Fixture(FDir, QStringLiteral("empty"), Strings{{QStringLiteral("CompanyName"), QString()}}),
         {"Zelcora", "", "", "", "", "", "", ""}, "4.2.2025.188"},
        {"no company", Fixture(FDir, QStringLiteral("nocompany"), Strings{{QStringLiteral("ProductName"), QStringLiteral("P")}}),
         {"", "", "", "", "", "", "P", ""}, "4.2.2025.188"},
        {"no translation", Fixture(FDir, QStringLiteral("notrans"), kFull, false), QStringList(8, QString()),
         "4.2.2025.188"},
    };
    for (const auto &row : rows) {
        const TAppInfo info(row.File);
        EXPECT_EQ(Texts(info), row.Texts) << row.Name;
        EXPECT_EQ(info.FileVersion().ToString(), row.Version) << row.Name;
    }
    const TAppInfo none(FDir.filePath(QStringLiteral("none")));
    // With company and product empty, just the fixed parts remain: the blank in the title and the
    // backslashes in the key.
    EXPECT_EQ(none.Title(), QStringLiteral(" "));
    EXPECT_EQ(none.Key(), QStringLiteral("\\Software\\\\"));
}

TEST_F(AppInfoTest, ASecondRefreshKeepsWhatTheSecondFileLacks)
{
    TAppInfo info(Fixture(FDir, QStringLiteral("full"), kFull));
    // The second record has an empty Comments and no company. The empty text overwrites the old
    // one, while the strings that are absent keep their values from the first file.
    info.Refresh(Fixture(FDir, QStringLiteral("partial"),
                         Strings{{QStringLiteral("ProductName"), QStringLiteral("Other")},
                                 {QStringLiteral("Comments"), QString()}},
                         true, {0x00010000, 0x00000000, 0x00010000, 0x00000001}));
    EXPECT_EQ(Texts(info), (QStringList{"Acme", "Acme Tool", "tool", "Copyright © Acme", "Acme™", "tool.exe", "Other", ""}));
    EXPECT_EQ(info.FileVersion().ToString(), QStringLiteral("1.0.0.0"));
    EXPECT_EQ(info.ProductVersion().ToString(), QStringLiteral("1.0.0.1"));

    // A file without a record leaves the earlier product name in place; Clear is what resets texts
    // and versions.
    info.Refresh(Fixture(FDir, QStringLiteral("plain"), std::nullopt));
    EXPECT_EQ(info.ProductName(), QStringLiteral("Other"));
    info.Clear();
    EXPECT_EQ(Texts(info), QStringList(8, QString()));
    EXPECT_EQ(info.ProductVersion().ToString(), QStringLiteral("0.0.0.0"));
}

TEST_F(AppInfoTest, TheRunningProgramHasNoRecordSoItsLogNameHasEmptyParts)
{
    // The test program carries no version record.
    EXPECT_EQ(TAppInfo::GetApplicationTitle(), QStringLiteral(" "));
    const QString root = QDir::cleanPath(FDir.filePath(QStringLiteral("root/var/lib")));
    // The three slashes surround an empty company and an empty product.
    EXPECT_EQ(TAppInfo::ExpandLogName(QStringLiteral("setup")), root + QStringLiteral("///Logs/setup.zgl"));
    // SetUp only names this folder and the test does not create it, so its existence shows that
    // the calls above did.
    EXPECT_TRUE(QDir(root).exists());
}
