/*
 * Checks the text form of a record with three fields: a file folder, a manual folder and a URL.
 * Each field is enciphered, the three are joined in that order and the join is enciphered again.
 * The tests undo the outer layer to inspect the parts, then load texts with too few, enough and
 * too many parts into records that already hold values.
 */
#include <QStringList>

#include <gtest/gtest.h>

#include "foundation/ZelUtils.h"
#include "foundation/ZelWebData.h"

namespace {

const QString kSep = QStringLiteral(u"\u00AC\u00AC");

QString E(const QString &AText) { return CryptString(AText, true); }

} // namespace

TEST(ZelWebData, EachFieldIsEncipheredInsideTheEncipheredJoin)
{
    TZelWebData data;
    data.SetFolderFile(QStringLiteral("files/v7"));
    data.SetFolderManual(QStringLiteral("manuals"));
    data.SetURL(QStringLiteral("https://downloads.example.com/zelcora"));

    const QString text = data.AsString();
    // The separator belongs to the inner layer and must not be visible in the finished text.
    EXPECT_EQ(text.indexOf(kSep), -1);
    const QStringList parts = CryptString(text, false).split(kSep);
    // The parts are read by index below, so a wrong count has to end the test here.
    ASSERT_EQ(parts.size(), 3);
    EXPECT_EQ(parts[0], E(QStringLiteral("files/v7")));
    EXPECT_EQ(parts[1], E(QStringLiteral("manuals")));
    EXPECT_EQ(parts[2], E(QStringLiteral("https://downloads.example.com/zelcora")));

    TZelWebData copy;
    copy.SetAsString(text);
    EXPECT_EQ(copy.FolderFile(), QStringLiteral("files/v7"));
    EXPECT_EQ(copy.FolderManual(), QStringLiteral("manuals"));
    EXPECT_EQ(copy.URL(), QStringLiteral("https://downloads.example.com/zelcora"));
}

TEST(ZelWebData, OnlyUrlSetAndEmptyValues)
{
    TZelWebData data;
    EXPECT_EQ(data.AsString(), QString());
    data.SetURL(QStringLiteral("http://h"));
    data.SetFolderFile(QString());
    // Empty fields still keep their separators. Without both of them the URL would be read back as
    // the file folder.
    EXPECT_EQ(CryptString(data.AsString(), false), kSep + kSep + E(QStringLiteral("http://h")));

    TZelWebData copy;
    copy.SetFolderManual(QStringLiteral("stale"));
    copy.SetAsString(data.AsString());
    EXPECT_EQ(copy.FolderFile(), QString());
    EXPECT_EQ(copy.FolderManual(), QString());
    EXPECT_EQ(copy.URL(), QStringLiteral("http://h"));

    copy.SetAsString(QString());
    EXPECT_EQ(copy.URL(), QString());
    EXPECT_EQ(copy.AsString(), QString());
}

TEST(ZelWebData, SplitOfTheTextForm)
{
    const QString a = E(QStringLiteral("a")), b = E(QStringLiteral("b")), c = E(QStringLiteral("c")),
                  d = E(QStringLiteral("d"));
    // Parts are handed out from the left, so with one separator the URL stays empty. Plain text
    // passes through both deciphering steps unchanged, giving "plain" and "text".
    struct Row {
        const char *name;
        QString text;
        QString file, manual, url;
    } rows[] = {
        {"no separator", E(a), "a", "", ""},
        {"one separator", E(a + kSep + b), "a", "b", ""},
        {"two separators", E(a + kSep + b + kSep + c), "a", "b", "c"},
        // The rest stays in the URL field, which then cannot be deciphered and reads as stored.
        {"three separators", E(a + kSep + b + kSep + c + kSep + d), "a", "b", c + kSep + d},
        {"not enciphered at all", QStringLiteral(u"plain\u00AC\u00ACtext"), "plain", "text", ""},
        {"empty", QString(), "", "", ""},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        TZelWebData data;
        // Rows with fewer than three parts must clear this URL instead of leaving it.
        data.SetURL(QStringLiteral("previous"));
        data.SetAsString(row.text);
        EXPECT_EQ(data.FolderFile(), row.file);
        EXPECT_EQ(data.FolderManual(), row.manual);
        EXPECT_EQ(data.URL(), row.url);
    }
}
