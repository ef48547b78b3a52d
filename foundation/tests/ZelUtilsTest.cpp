/*
 * Exercises the free helper functions: padding, splitting, token replacement, quoting, conversions
 * to and from text, and lookups of system folders, session kind and a chosen folder. Most tests
 * run a table of inputs and name the failing row in the message. The later ones depend on
 * process-wide state, namely the system root, environment variables, the remote session override
 * and the folder dialog hook. They set it first and put it back at their end, so that the tests
 * after them start from the usual state.
 */
#include <vector>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "foundation/ZelUtils.h"

namespace {

TEST(ZelUtils, PadText)
{
    // The last flag puts the fill on the left; text that is too long loses its right end either
    // way. Filling on the right first drops a trailing line break, so "abc\r\n" at width 5 gets
    // two blanks. Filling on the left drops leading blanks and tabs instead and counts the break:
    // "abc\n" has four characters and gets one blank.
    struct Row { const char *name; QString text; int width; bool left; QString expected; } rows[] = {
        {"short right", "abc", 5, false, "abc  "},
        {"short left", "abc", 5, true, "  abc"},
        {"long right cut", "abcdefg", 5, false, "abcde"},
        {"long left cut on right", "abcdefg", 5, true, "abcde"},
        {"trailing break removed", "abc\r\n", 5, false, "abc  "},
        {"trailing break kept left", "abc\n", 5, true, " abc\n"},
        {"leading blanks removed left", "  \tab", 4, true, "  ab"},
        {"zero width", "abc", 0, false, ""},
        {"negative width", "abc", -3, true, ""},
        {"log kind width", "Information", 16, false, "Information     "},
    };
    for (const auto &r : rows)
        EXPECT_EQ(PadText(r.text, r.width, QLatin1Char(' '), r.left), r.expected) << r.name;
    EXPECT_EQ(PadText("7", 3, QLatin1Char('0'), true), "007");
}

TEST(ZelUtils, CapitaliseWords)
{
    // The flag keeps capitals inside a word; without it they are lowered, so "IBM" becomes "Ibm".
    // A new word starts after a blank or one of the listed signs, but not after an apostrophe or a
    // tab. Accented letters pass unchanged in both directions.
    struct Row { const char *name; QString text; bool keep; QString expected; } rows[] = {
        {"words", "hello wORLD", false, "Hello World"},
        {"after parenthesis hyphen slash", "a(b)c-d/e[f]g\\h+i", false, "A(B)C-D/E[F]G\\H+I"},
        {"not after apostrophe or tab", "o'neil\tx", false, "O'neil\tx"},
        {"capitals kept with flag", "IBM i SETUP", true, "IBM I SETUP"},
        {"capitals lowered without flag", "IBM", false, "Ibm"},
        {"accented letters never change", QString::fromUtf8("\u00e9t\u00c9 \u00e9"), false,
         QString::fromUtf8("\u00e9t\u00c9 \u00e9")},
        {"after a character above 255", QString::fromUtf8("\u20acabc"), false, QString::fromUtf8("\u20acabc")},
        {"empty", "", false, ""},
    };
    for (const auto &r : rows)
        EXPECT_EQ(CapitaliseWords(r.text, r.keep), r.expected) << r.name;
}

TEST(ZelUtils, RemoveControlChars)
{
    // With the flag set, a CR directly followed by LF counts as one break and gives one blank,
    // while LF followed by CR gives two. Without it, breaks vanish. Other control characters, such
    // as the bell, are left alone.
    struct Row { const char *name; QString text; bool blanks; QString expected; } rows[] = {
        {"tab", "a\tb", true, "a b"},
        {"crlf as blank", "a\r\nb", true, "a b"},
        {"crlf dropped", "a\r\nb", false, "ab"},
        {"lfcr two blanks", "a\n\rb", true, "a  b"},
        {"bell kept", "a\ab", true, "a\ab"},
        {"lone cr dropped", "a\rb", false, "ab"},
    };
    for (const auto &r : rows)
        EXPECT_EQ(RemoveControlChars(r.text, r.blanks), r.expected) << r.name;
}

TEST(ZelUtils, SplitAtSeparator)
{
    // The remove flag cuts the part and its separator from the source. The keep flag decides what
    // happens when no separator is found: set, the source stays whole and the result is empty;
    // clear, the whole text moves to the result.
    struct Row { const char *name; QString source; QString sep; bool remove, keep; QString result, rest; } rows[] = {
        {"three parts", QString::fromUtf8("a\u00ac\u00acb\u00ac\u00acc"), QString::fromUtf8("\u00ac\u00ac"), true, false,
         "a", QString::fromUtf8("b\u00ac\u00acc")},
        {"no separator takes all", "abc", QString::fromUtf8("\u00ac\u00ac"), true, false, "abc", ""},
        {"no separator kept", "abc", ",", true, true, "", "abc"},
        {"without remove", "a,b", ",", false, false, "a", "a,b"},
        {"case-sensitive", "aXb", "x", true, false, "aXb", ""},
        {"separator first", ",b", ",", true, false, "", "b"},
    };
    for (const auto &r : rows) {
        // SplitAtSeparator shortens the variable it is given, so each row works on its own copy.
        QString source = r.source;
        EXPECT_EQ(SplitAtSeparator(source, r.sep, r.remove, r.keep), r.result) << r.name;
        EXPECT_EQ(source, r.rest) << r.name;
    }
}

TEST(ZelUtils, SplitAtFirstOf)
{
    // The separators are tried in list order, not by their position in the text: "a;b,c" is cut at
    // the comma, giving "a;b" and "c", although the semicolon comes earlier.
    struct Row { const char *name; QString source; bool remove, takeAll; QString result, rest; } rows[] = {
        {"list order wins over text order", "a;b,c", true, true, "a;b", "c"},
        {"second separator used", "a;b", true, true, "a", "b"},
        {"none, take all", "abc", true, true, "abc", ""},
        {"none, no take all", "abc", true, false, "", "abc"},
        {"found without remove", "a,b", false, true, "a", "a,b"},
    };
    for (const auto &r : rows) {
        QString source = r.source;
        EXPECT_EQ(SplitAtFirstOf(source, {",", ";"}, r.remove, r.takeAll), r.result) << r.name;
        EXPECT_EQ(source, r.rest) << r.name;
    }
}

void AnswerToken(QString &AToken, std::intptr_t AData)
{
    // The integer carries the address of the caller's list, so it has to be valid whenever a token
    // is found. The answer goes back by overwriting AToken; clearing it makes the token disappear
    // from the result.
    auto *seen = reinterpret_cast<QStringList *>(AData);
    seen->append(AToken);
    if (AToken == QLatin1String("name"))
        AToken = QStringLiteral("Zelcora");
    else if (AToken == QLatin1String("drop"))
        AToken.clear();
    else
        AToken = QLatin1Char('<') + AToken + QLatin1Char('>');
}

TEST(ZelUtils, ReplaceMarkedTokens)
{
    // A token runs from a start marker to the first end marker after it. In "#!a#!b!#c!#" that is
    // "a#!b", and the remaining "c!#" is plain text. Scanning goes on behind the replacement, so a
    // marker formed by an answer and the text after it is not seen. A NUL ends the search, but the
    // text behind it is still copied.
    struct Row { const char *name; QString text; QString expected; QStringList tokens; } rows[] = {
        {"replaced", "Hello #!name!#.", "Hello Zelcora.", {"name"}},
        {"empty answer drops", "a#!drop!#b", "ab", {"drop"}},
        {"unmatched start", "a#!name", "a#!name", {}},
        {"no nesting", "#!a#!b!#c!#", "<a#!b>c!#", {"a#!b"}},
        {"empty token handed over", "x#!!#y", "x<>y", {""}},
        {"two tokens", "#!name!# #!name!#", "Zelcora Zelcora", {"name", "name"}},
        {"replacement not rescanned", "#!x!#!#", "<x>!#", {"x"}},
        {"no start marker", "plain", "plain", {}},
        {"stops at NUL", QString("#!name!#") + QChar(0) + QString("#!name!#"),
         QString("Zelcora") + QChar(0) + QString("#!name!#"), {"name"}},
    };
    for (const auto &r : rows) {
        QStringList seen;
        EXPECT_EQ(ReplaceMarkedTokens(r.text, "#!", "!#", AnswerToken, reinterpret_cast<std::intptr_t>(&seen)),
                  r.expected) << r.name;
        EXPECT_EQ(seen, r.tokens) << r.name;
    }
    // An empty start marker returns the text untouched without calling the callback, which is why
    // a zero data argument does no harm here.
    EXPECT_EQ(ReplaceMarkedTokens("a#!b!#", "", "!#", AnswerToken, 0), "a#!b!#");
}

TEST(ZelUtils, QuoteText)
{
    EXPECT_EQ(QuoteText("say \"hi\"", QLatin1Char('"')), "\"say \"\"hi\"\"\"");
    EXPECT_EQ(QuoteText("", QLatin1Char('\'')), "''");
    EXPECT_EQ(QuoteText("it's", QLatin1Char('\'')), "'it''s'");
}

TEST(ZelUtils, AlignmentAndFontStyleTexts)
{
    // The flag selects the short word over the identifier with its prefix. A value outside the
    // enumeration reads as centre.
    EXPECT_EQ(AlignmentToText(taLeftJustify, true), "Left");
    EXPECT_EQ(AlignmentToText(taRightJustify, false), "taRightJustify");
    EXPECT_EQ(AlignmentToText(taCenter, false), "taCenter");
    EXPECT_EQ(AlignmentToText(TAlignment(7), true), "Center");

    // Case is ignored and the prefix is optional. Empty or unknown words fall back to centre.
    struct Row { QString text; TAlignment expected; } rows[] = {
        {"RIGHT", taRightJustify}, {"taleftjustify", taLeftJustify}, {"Left", taLeftJustify},
        {"", taCenter}, {"middle", taCenter}, {"taCenter", taCenter},
    };
    for (const auto &r : rows)
        EXPECT_EQ(TextToAlignment(r.text), r.expected) << r.text.toStdString();

    EXPECT_EQ(FontStyleToText({fsBold, fsItalic, fsUnderline}), "BUI");
    // The letters come out in the fixed order B, U, I, S, whatever order the set was written in.
    EXPECT_EQ(FontStyleToText({fsStrikeOut, fsBold, fsItalic, fsUnderline}), "BUIS");
    EXPECT_EQ(FontStyleToText({}), "");
    // Unknown letters are skipped and only capitals count, so lower case gives an empty set.
    EXPECT_EQ(TextToFontStyle("xSxB"), (TFontStyles{fsBold, fsStrikeOut}));
    EXPECT_EQ(TextToFontStyle("buis"), TFontStyles{});
}

TEST(ZelUtils, ColorToHtml)
{
    // A colour number holds red in its lowest byte and HTML writes red first, so the bytes swap
    // ends: 0x0A0B0C becomes 0C, 0B, 0A. System colours such as clHighlight are resolved to fixed
    // values.
    EXPECT_EQ(ColorToHtml(0x0000FF), "#FF0000");
    EXPECT_EQ(ColorToHtml(0xFF0000), "#0000FF");
    EXPECT_EQ(ColorToHtml(0x0A0B0C), "#0C0B0A");
    EXPECT_EQ(ColorToHtml(clHighlight), "#0078D7");
    EXPECT_EQ(ColorToHtml(clWindow), "#FFFFFF");
}

TEST(ZelUtils, IfThen)
{
    EXPECT_EQ(IfThen(true, QChar('a'), QChar('b')), QChar('a'));
    EXPECT_EQ(IfThen(false, QString("a"), QString("b")), "b");
    EXPECT_EQ(IfThen(false, 1, 2), 2);
}

TEST(ZelUtils, FoldersUnderTheSystemRoot)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    // From here the lookups work below the temporary folder, so creating var/lib does not touch
    // the real system.
    SetSystemRoot(root.path());
    EXPECT_EQ(GetCommonAppDataPath(false), "") << "missing and not created";
    const QString created = GetCommonAppDataPath(true);
    EXPECT_EQ(created, QDir(root.path()).filePath("var/lib"));
    EXPECT_TRUE(QDir(created).exists());
    EXPECT_EQ(GetCommonAppDataPath(false), created);
    // A missing system folder raises an error, unlike the application data folder, which answers
    // with an empty path.
    EXPECT_THROW(GetSystemDir(), EOSError);
    QDir(root.path()).mkpath("usr/lib");
    EXPECT_EQ(GetSystemDir(), QDir(root.path()).filePath("usr/lib"));
    EXPECT_EQ(GetSpecialFolderPath(999, true), "");
    // The temporary folder is deleted when the test returns, so the root must not keep pointing to
    // it.
    SetSystemRoot(QString());
}

TEST(ZelUtils, DocumentsFolderFollowsXdg)
{
    QTemporaryDir config;
    QTemporaryDir docs;
    QFile dirs(config.filePath("user-dirs.dirs"));
    ASSERT_TRUE(dirs.open(QIODevice::WriteOnly));
    dirs.write("XDG_DOCUMENTS_DIR=\"" + docs.path().toUtf8() + "\"\n");
    // Closing writes out the buffered line before the lookup reads it.
    dirs.close();
    const QByteArray old = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    EXPECT_EQ(GetMyDocumentsPath(), docs.path());
    // qgetenv returns an empty array for an unset variable, so empty is taken as unset when
    // restoring.
    if (old.isEmpty())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", old);
}

TEST(ZelUtils, RemoteSession)
{
    SetRemoteSessionOverride(true);
    EXPECT_TRUE(IsRemoteSession());
    SetRemoteSessionOverride(false);
    EXPECT_FALSE(IsRemoteSession());
    // Without an override the answer comes from the environment again, which the next checks need.
    SetRemoteSessionOverride(std::nullopt);

    const QByteArray ssh = qgetenv("SSH_CONNECTION");
    qputenv("SSH_CONNECTION", "10.0.0.1 5000 10.0.0.2 22");
    EXPECT_TRUE(IsRemoteSession());
    if (ssh.isEmpty())
        qunsetenv("SSH_CONNECTION");
    else
        qputenv("SSH_CONNECTION", ssh);
}

// The dialog is shown only for an owner window, and gets that window, the title and the start
// folder; the start folder is kept for the dialog only once it is shown. The rows run in turn.
TEST(ZelUtils, BrowseForFolder)
{
    struct Request {
        TWindowHandle Owner;
        QString Title;
        QString StartFolder;
    };
    std::vector<Request> requests;
    QString answer;
    // The hook holds references to the local requests and answer. It therefore sees each row's new
    // answer, and it has to be removed before this function returns.
    SetBrowseForFolderHook([&](TWindowHandle AOwner, const QString &ATitle, const QString &AStartFolder) {
        requests.push_back({AOwner, ATitle, AStartFolder});
        return answer;
    });
    // Only the addresses of these variables matter; they serve as two distinct window handles.
    int window = 0, other = 0;
    const struct {
        const char *Name;
        TWindowHandle Owner;
        const char *StartFolder;
        const char *Answer;
        const char *Result;
        const char *KeptStartFolder;
    } rows[] = {
        {"a folder chosen", &window, "/home/user", "/home/user/Manuals", "/home/user/Manuals", "/home/user"},
        {"no owner: no dialog, the last start folder stays", nullptr, "/tmp", "/tmp/x", "", "/home/user"},
        {"cancelled, without start folder", &other, "", "", "", ""},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.Name);
        requests.clear();
        answer = QString::fromUtf8(row.Answer);
        EXPECT_EQ(BrowseForFolder(row.Owner, QStringLiteral("Select the folder"), QString::fromUtf8(row.StartFolder)),
                  QString::fromUtf8(row.Result));
        if (row.Owner) {
            // Stops the test before the element access below if the dialog was not asked exactly
            // once.
            ASSERT_EQ(requests.size(), 1u);
            EXPECT_EQ(requests[0].Owner, row.Owner);
            EXPECT_EQ(requests[0].Title, QStringLiteral("Select the folder"));
            EXPECT_EQ(requests[0].StartFolder, QString::fromUtf8(row.StartFolder));
        } else {
            EXPECT_TRUE(requests.empty());
        }
        EXPECT_EQ(BrowseStartFolder(), QString::fromUtf8(row.KeptStartFolder));
    }
    // Without a dialog installed nothing can be chosen.
    SetBrowseForFolderHook(nullptr);
    EXPECT_EQ(BrowseForFolder(&window, QStringLiteral("Select the folder"), QStringLiteral("/tmp")), QString());
}

} // namespace
