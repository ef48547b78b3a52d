/*
 * Checks how a user name and password become one text and come back from it. Each value is
 * enciphered on its own, the two are joined by a separator, and the join is enciphered once more.
 * The tests rebuild these stages with CryptString to compare them with AsString, then feed whole,
 * partial and plain texts to SetAsString. Copying through Assign is tried with a matching class
 * and with a foreign one.
 */
#include <gtest/gtest.h>

#include "foundation/SysUtils.h"
#include "foundation/ZelUser.h"
#include "foundation/ZelUtils.h"

namespace {

const QString kSep = QStringLiteral(u"\u00AC\u00AC");

// Expected values come from the cipher itself, so the comparisons rely on CryptString giving the
// same output for the same input.
QString E(const QString &AText) { return CryptString(AText, true); }

class TNotAUser : public TPersistent {
public:
    // The refusal message of Assign is expected to contain this text as the source class.
    QString ClassName() const override { return QStringLiteral("TNotAUser"); }
    void Assign(const TPersistent &) override {}
};

} // namespace

TEST(ZelUser, TextFormCarriesNameAndPasswordThroughTheCipher)
{
    struct Row {
        const char *name;
        QString user, password;
    } rows[] = {
        {"both", "QSECOFR", QStringLiteral(u"pä;ss\"wörd¬¬")},
        {"only the name", "reader", ""},
        {"only the password", "", "s3cret"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        TZelUser user;
        user.SetName(row.user);
        user.SetPassword(row.password);
        EXPECT_FALSE(user.Empty());

        const QString text = user.AsString();
        EXPECT_EQ(text, user.ToString());
        if (!row.password.isEmpty()) {
            EXPECT_FALSE(text.contains(row.password));
        }
        // The join holds each value enciphered on its own.
        const QString join = CryptString(text, false);
        // An empty value adds nothing, yet the separator stays: only a name gives E(reader) and
        // the separator, only a password gives the separator and E(s3cret). The first row's
        // password contains the separator itself and survives because it is enciphered before the
        // join.
        EXPECT_EQ(join, (row.user.isEmpty() ? QString() : E(row.user)) + kSep +
                            (row.password.isEmpty() ? QString() : E(row.password)));

        TZelUser copy;
        copy.SetName(QStringLiteral("stale"));
        copy.SetAsString(text);
        EXPECT_EQ(copy.Name(), row.user);
        EXPECT_EQ(copy.Password(), row.password);
    }
}

TEST(ZelUser, NewAndClearedRecordsAreEmpty)
{
    TZelUser user;
    EXPECT_TRUE(user.Empty());
    EXPECT_EQ(user.AsString(), QString());

    user.SetName(QStringLiteral("n"));
    user.SetPassword(QStringLiteral("p"));
    user.SetAsString(QString());
    EXPECT_TRUE(user.Empty());
    EXPECT_EQ(user.Name(), QString());
    EXPECT_EQ(user.Password(), QString());
    EXPECT_EQ(user.AsString(), QString());
}

TEST(ZelUser, SplitOfTheTextForm)
{
    const QString a = E(QStringLiteral("a")), b = E(QStringLiteral("b")), c = E(QStringLiteral("c"));
    struct Row {
        const char *name;
        QString text;
        QString user, password;
    } rows[] = {
        {"no separator: all of it is the password", E(b), "", "b"},
        {"one separator", E(a + kSep + b), "a", "b"},
        // The further separator stays in the password field, which then reads as stored.
        {"two separators", E(a + kSep + b + kSep + c), "a", b + kSep + c},
        {"not enciphered at all", QStringLiteral(u"plain\u00AC\u00ACtext"), "plain", "text"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        TZelUser user;
        // A leftover name would show in the first row, where a text without a separator has to
        // leave the name empty.
        user.SetName(QStringLiteral("previous"));
        user.SetAsString(row.text);
        EXPECT_EQ(user.Name(), row.user);
        EXPECT_EQ(user.Password(), row.password);
    }
}

TEST(ZelUser, AssignCopiesAnotherUserAndRefusesAnyOtherClass)
{
    TZelUser source;
    source.SetName(QStringLiteral("alice"));
    source.SetPassword(QStringLiteral("wonderland"));
    TZelUser target;
    target.Assign(source);
    EXPECT_EQ(target.Name(), QStringLiteral("alice"));
    EXPECT_EQ(target.Password(), QStringLiteral("wonderland"));

    try {
        target.Assign(TNotAUser());
        FAIL() << "no exception";
    } catch (const Exception &e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Unable To Assign TNotAUser To TZelUser"));
    }
    // The refused Assign must not have touched the values copied before it.
    EXPECT_EQ(target.Name(), QStringLiteral("alice"));
    EXPECT_EQ(target.Password(), QStringLiteral("wonderland"));
}
