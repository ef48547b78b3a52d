/*
 * Pins down the wizard's text and path rules by feeding them fixed inputs and comparing the
 * results with spelled-out strings. The rules are called directly; only the last checks build a
 * widget, to see the converted markup arrive in its label. Tables hold one case per row, and the
 * loops stream the row's name or root into most failure messages, so a failing row can be told
 * from its neighbours.
 */
#include <QLabel>
#include <QLocale>

#include <gtest/gtest.h>

#include "wizard/HtmlPanel.h"
#include "wizard/WizardRules.h"

TEST(WizardRules, Folders)
{
    EXPECT_EQ(FolderOfFile(QStringLiteral("/media/disc/Setup")), QStringLiteral("/media/disc/"));
    EXPECT_EQ(FolderOfFile(QStringLiteral("/Setup")), QStringLiteral("/"));
    // A bare file name yields the current folder with its slash, so a name can be appended to any
    // of these results directly.
    EXPECT_EQ(FolderOfFile(QStringLiteral("Setup")), QStringLiteral("./"));

    // A root gives the same paths with or without its final slash, and "/" must not double it:
    // "/ISERIES", not "//ISERIES".
    const struct {
        const char *Root;
        const char *ISeries;
        const char *Readme;
    } discs[] = {
        {"/", "/ISERIES", "/README"},
        {"/media/user/ZELCORA", "/media/user/ZELCORA/ISERIES", "/media/user/ZELCORA/README"},
        {"/media/user/ZELCORA/", "/media/user/ZELCORA/ISERIES", "/media/user/ZELCORA/README"},
    };
    for (const auto &disc : discs) {
        const TDiscFolders folders = DiscBrowserFolders(QString::fromUtf8(disc.Root));
        EXPECT_EQ(folders.ISeries, QString::fromUtf8(disc.ISeries)) << disc.Root;
        EXPECT_EQ(folders.PC, WithTrailingSeparator(QString::fromUtf8(disc.Root)) + QStringLiteral("PC"));
        EXPECT_EQ(folders.Manuals, WithTrailingSeparator(QString::fromUtf8(disc.Root)) + QStringLiteral("MANUALS"));
        EXPECT_EQ(folders.Readme, QString::fromUtf8(disc.Readme)) << disc.Root;
    }
    EXPECT_EQ(DefaultDownloadFolder(QStringLiteral("/home/ann")), QStringLiteral("/home/ann/Zelcora"));
    // Relies on /proc being a mount of its own, as on a usual Linux system.
    EXPECT_EQ(MountRootOf(QStringLiteral("/proc/self/status")), QStringLiteral("/proc"));
}

TEST(WizardRules, DiscCreationText)
{
    // The 59 seconds show that the minute is cut, not rounded: the text ends in 09:05.
    const TDateTime created = EncodeDate(2026, 12, 1) + EncodeTime(9, 5, 59, 0);
    // Values 0 and 0.5 both have day number zero, so they give an empty text; year 5 is padded to
    // 0005.
    const struct {
        const char *Name;
        TDateTime Value;
        char DateSeparator;
        char TimeSeparator;
        const char *Text;
    } rows[] = {
        {"slash and colon", created, '/', ':', "CD Created On 01/12/2026 At 09:05"},
        {"other separators", created, '.', '.', "CD Created On 01.12.2026 At 09.05"},
        {"no date given", 0, '/', ':', ""},
        {"a time without a date", 0.5, '/', ':', ""},
        {"an early year", EncodeDate(5, 3, 4), '/', ':', "CD Created On 04/03/0005 At 00:00"},
    };
    for (const auto &row : rows)
        EXPECT_EQ(CDCreatedText(row.Value, QLatin1Char(row.DateSeparator), QLatin1Char(row.TimeSeparator)),
                  QString::fromUtf8(row.Text))
            << row.Name;

    // Locales are named explicitly, so the machine's own regional settings do not matter.
    EXPECT_EQ(DateSeparatorOf(QLocale(QStringLiteral("de_DE"))), QLatin1Char('.'));
    EXPECT_EQ(DateSeparatorOf(QLocale(QStringLiteral("en_US"))), QLatin1Char('/'));
    EXPECT_EQ(TimeSeparatorOf(QLocale(QStringLiteral("en_US"))), QLatin1Char(':'));
}

TEST(WizardRules, ConclusionHtml)
{
    const struct {
        const char *Name;
        const char *Html;
        const char *Rich;
    } rows[] = {
        {"bold and breaks", "<B>To complete:</B><BR><BR>Sign on", "<b>To complete:</b><br/><br/>Sign on"},
        {"font size in points", "<FONT size=\"10\">CALL X</FONT>", "<span style=\"font-size:10pt\">CALL X</span>"},
        {"unquoted size", "<font size=12>x</font>", "<span style=\"font-size:12pt\">x</span>"},
        {"font without a usable size", "<FONT color=\"red\" size=\"huge\">x</FONT>", "<span>x</span>"},
        {"italic and underline", "<I>a</I><U>b</U>", "<i>a</i><u>b</u>"},
        {"image dropped", "a<IMG src=\"file:///etc/passwd\">b", "ab"},
        {"link text kept, link dropped", "<A href=\"https://example.com\">site</A>", "site"},
        {"unclosed tags closed", "<B><I>x", "<b><i>x</i></b>"},
        {"stray closing tag dropped", "x</B>y", "xy"},
        {"closing an outer tag closes the inner", "<B><I>x</B>y", "<b><i>x</i></b>y"},
        {"plain ampersands escaped", "&HN & &ZZ", "&amp;HN &amp; &amp;ZZ"},
        {"entities kept", "&amp; &lt;B&gt; &#169;", "&amp; &lt;B&gt; &#169;"},
        {"a lone angle bracket", "a < b > c", "a &lt; b &gt; c"},
        {"an unfinished tag", "a <B", "a &lt;B"},
    };
    for (const auto &row : rows)
        EXPECT_EQ(SimpleHtmlToRichText(QString::fromUtf8(row.Html)), QString::fromUtf8(row.Rich)) << row.Name;

    HtmlPanel panel;
    panel.SetText(QStringLiteral("<B>Done</B>"));
    // The panel returns its source text as given; only the label holds the converted form.
    EXPECT_EQ(panel.Text(), QStringLiteral("<B>Done</B>"));
    EXPECT_EQ(panel.Label()->text(), QStringLiteral("<b>Done</b>"));
    EXPECT_FALSE(panel.Label()->openExternalLinks());
}
