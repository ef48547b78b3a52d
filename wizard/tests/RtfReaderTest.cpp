/*
 * Checks the conversion of RTF bytes into a QTextDocument: the text and formats it yields, the
 * errors it raises and the bounds on size and nesting. Most tests feed a byte array through an
 * in-memory device and compare the document's blocks as one string, or look up the format at a
 * word. The file tests go through LoadRichTextFile instead, whose messages put the file's name
 * before the reader's own reason. Where an error is expected, the document is filled beforehand,
 * so that finding it empty shows that the failed read cleared it.
 */
#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <gtest/gtest.h>

#include "controls/LookAndFeel.h"
#include "wizard/RtfReader.h"

namespace {

// Returns the address of the caller's own document, so nothing is handed over. An ERtfError from
// the reader passes through to the test.
QTextDocument *Read(const QByteArray &ARtf, QTextDocument &ADocument)
{
    QBuffer buffer;
    buffer.setData(ARtf);
    buffer.open(QIODevice::ReadOnly);
    ReadRichText(buffer, ADocument);
    return &ADocument;
}

// The text of every block, blocks joined by "|"; a line break inside a block shows as "/".
QString Blocks(const QTextDocument &ADocument)
{
    // A paragraph mark at the very end of the RTF opens one more, empty block, which shows here as
    // a trailing "|".
    QStringList blocks;
    for (QTextBlock block = ADocument.begin(); block.isValid(); block = block.next())
        blocks << block.text().replace(QChar::LineSeparator, QLatin1Char('/'));
    return blocks.join(QLatin1Char('|'));
}

// The character format at the first occurrence of AText.
QTextCharFormat FormatAt(QTextDocument &ADocument, const QString &AText)
{
    // The search ignores case by default and takes the first match, so a test must pick a word
    // that does not occur earlier in the text, not even inside another word.
    const QTextCursor found = ADocument.find(AText);
    EXPECT_FALSE(found.isNull()) << qPrintable(AText);
    QTextCursor at(&ADocument);
    // A cursor reports the format of the character before it, so it has to stand one past the
    // start of the match. At the start itself it could report the format of the preceding text.
    at.setPosition(found.selectionStart() + 1);
    return at.charFormat();
}

// The bytes that the calling thread has read so far, from files and pipes alike.
qint64 BytesReadByThisThread()
{
    // Linux keeps this counter for each thread. It counts what read calls return, even from the
    // page cache, and so includes the bytes of earlier calls of this function. The result is -1 if
    // the file cannot be opened or has no such line.
    QFile io(QStringLiteral("/proc/thread-self/io"));
    if (!io.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : io.readAll().split('\n'))
        if (line.startsWith("rchar:"))
            return line.mid(6).trimmed().toLongLong();
    return -1;
}

} // namespace

TEST(RtfReader, ReadsALicenceWithFormatsColoursAndCharacters)
{
    const QByteArray rtf =
        "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fswiss Tahoma;}{\\f1 Courier;}}\r\n"
        "{\\colortbl ;\\red255\\green0\\blue0;\\red0\\green0\\blue128;}\r\n"
        "{\\stylesheet{\\s0 Normal;}}{\\*\\generator Riched20 10.0;}{\\info{\\title Hidden}{\\author Nobody}}\r\n"
        "\\viewkind4\\uc1\\pard\\qc\\b\\fs28 Licence\\b0\\par\r\n"
        "\\pard\\fs20 Caf\\'e9 costs \\u8364? 5 \\endash{\\i  each}.\\par\r\n"
        "\\cf1 Red\\cf0  and {\\ul under}\\line next\\tab end\\par\r\n"
        "{\\pict\\wmetafile8\\picw10 0a0b0c}\\cf2\\plain plain\\par\r\n"
        "}";
    QTextDocument document;
    Read(rtf, document);
    // The fonts, styles, generator, title, author and picture leave no text, and neither do the
    // line ends of the source. The last "|" comes from the final \par.
    EXPECT_EQ(Blocks(document), QString::fromUtf8("Licence|Café costs € 5 – each.|Red and under/next\tend|plain|"));

    EXPECT_EQ(document.begin().blockFormat().alignment(), Qt::AlignHCenter);
    // The second paragraph does not inherit the centring of the first, because \pard resets the
    // paragraph format.
    EXPECT_EQ(document.begin().next().blockFormat().alignment(), Qt::AlignLeft);
    const QTextCharFormat title = FormatAt(document, QStringLiteral("Licence"));
    EXPECT_EQ(title.fontWeight(), QFont::Bold);
    // \fs counts half points: 28 gives 14 points, and the 20 of the next paragraph gives 10.
    EXPECT_EQ(title.fontPointSize(), 14.0);
    const QTextCharFormat body = FormatAt(document, QString::fromUtf8("Café"));
    EXPECT_EQ(body.fontWeight(), QFont::Normal);
    EXPECT_EQ(body.fontPointSize(), 10.0);
    EXPECT_TRUE(FormatAt(document, QStringLiteral("each")).fontItalic());
    EXPECT_FALSE(FormatAt(document, QStringLiteral("costs")).fontItalic());
    EXPECT_EQ(FormatAt(document, QStringLiteral("Red")).foreground().color(), QColor(255, 0, 0));
    // The property must be absent, not merely black: only then does the text take the colour of
    // the palette it is shown with.
    EXPECT_FALSE(FormatAt(document, QStringLiteral("and")).hasProperty(QTextFormat::ForegroundBrush));
    EXPECT_TRUE(FormatAt(document, QStringLiteral("under")).fontUnderline());
    // \plain resets the colour and the size: the document's own font.
    EXPECT_FALSE(FormatAt(document, QStringLiteral("plain")).hasProperty(QTextFormat::ForegroundBrush));
    EXPECT_FALSE(FormatAt(document, QStringLiteral("plain")).hasProperty(QTextFormat::FontPointSize));
}

TEST(RtfReader, CharactersAndSkippedContent)
{
    const struct {
        const char *Name;
        const char *Rtf;
        const char *Text; // UTF-8, blocks joined by "|"
    } rows[] = {
        {"unicode with a two-character fallback", "{\\rtf1\\uc2\\u8364XYz}", "€z"},
        {"fallback given as a hex character", "{\\rtf1 \\u233\\'e9!}", "é!"},
        {"fallback ends with its group", "{\\rtf1{\\uc3\\u8364 a}bc}", "€bc"},
        {"negative code", "{\\rtf1\\u-3913?}", "\xEF\x82\xB7"},
        {"surrogate pair", "{\\rtf1\\u55357?\\u56832?}", "\xF0\x9F\x98\x80"},
        {"lone surrogate", "{\\rtf1\\u55357?x}", "\xEF\xBF\xBDx"},
        {"code page bytes", "{\\rtf1 \\'80\\'93\\'ff}", "€“ÿ"},
        {"raw high byte is Windows-1252", "{\\rtf1 \x80}", "€"},
        {"escaped braces and backslash", "{\\rtf1 \\{a\\}\\\\}", "{a}\\"},
        {"non-breaking space and hyphen", "{\\rtf1 a\\~b\\_c\\-d}", "a\xC2\xA0" "b\xE2\x80\x91" "cd"},
        {"unknown star destination", "{\\rtf1 a{\\*\\shppict{\\pict 00}}b}", "ab"},
        {"field shows its result only", "{\\rtf1{\\field{\\*\\fldinst HYPERLINK x}{\\fldrslt site}}}", "site"},
        {"binary data holding braces", "{\\rtf1 A{\\pict\\bin4 }}{{}B}", "AB"},
        {"control characters dropped", "{\\rtf1 a\\'00\\'07b}", "ab"},
        {"text after the last group ignored", "{\\rtf1 a}tail{", "a"},
        {"backslash line end is a paragraph", "{\\rtf1 a\\\nb}", "a|b"},
        {"huge numbers are clamped", "{\\rtf1\\fs99999999999999\\cf99999999999 x\\uc99999999999}", "x"},
    };
    for (const auto &row : rows) {
        QTextDocument document;
        try {
            // The array is built from a C string and would stop at a zero byte; the row with
            // control characters therefore writes them as \'00 and \'07.
            Read(QByteArray(row.Rtf), document);
        } catch (const ERtfError &e) {
            // A row that throws is recorded as a failure and the loop goes on, so one bad row does
            // not hide the others.
            ADD_FAILURE() << row.Name << ": " << qPrintable(e.Message());
            continue;
        }
        EXPECT_EQ(Blocks(document), QString::fromUtf8(row.Text)) << row.Name;
    }
}

TEST(RtfReader, GroupsNestUpToTheLimit)
{
    // With a limit of 100, the outer group and 99 more braces make exactly 100 open groups, closed
    // by 100 braces. The next test opens one more.
    const int depth = RtfMaxGroupDepth;
    QTextDocument document;
    // The outer group is the first level.
    Read("{\\rtf1" + QByteArray(depth - 1, '{') + "deep" + QByteArray(depth, '}'), document);
    EXPECT_EQ(document.toPlainText(), QStringLiteral("deep"));
}

TEST(RtfReader, BrokenFilesGiveAClearErrorAndAnEmptyDocument)
{
    const int depth = RtfMaxGroupDepth;
    // The signature has to stand at the very start, so HTML with {\rtf1} further on is refused.
    // \bin100 claims 100 bytes where five remain, and the closing braces among them count as data.
    // The nesting row opens 1 + 100 groups and closes all 101, so depth is its only fault. The
    // size row has 7 bytes before the letters and 1 after: 7 + (RtfMaxSize - 7) + 1 is one byte
    // over the bound.
    const struct {
        const char *Name;
        QByteArray Rtf;
        const char *Message;
    } rows[] = {
        {"plain text", "Hello, this is no rich text.", "The file is not in rich text format."},
        {"empty file", "", "The file is not in rich text format."},
        {"another control word first", "{\\pard hello}", "The file is not in rich text format."},
        {"HTML", "<html><body>{\\rtf1}</body></html>", "The file is not in rich text format."},
        {"cut inside the text", "{\\rtf1\\ansi Some licence text", "The file ends before its last group is closed."},
        {"cut inside a group", "{\\rtf1 a{\\b b}{\\i c", "The file ends before its last group is closed."},
        {"cut after a backslash", "{\\rtf1 a\\", "The file ends before its last group is closed."},
        {"cut inside binary data", "{\\rtf1{\\pict\\bin100 abc}}", "The file ends before its last group is closed."},
        {"nested past the limit", "{\\rtf1" + QByteArray(depth, '{') + "x" + QByteArray(depth + 1, '}'),
         "The file nests its groups more than 100 levels deep."},
        {"larger than the bound", "{\\rtf1 " + QByteArray(RtfMaxSize - 7, 'a') + "}",
         "The file is larger than 2 MB, too large to show."},
    };
    for (const auto &row : rows) {
        QTextDocument document;
        // Without earlier content, the check for an empty document below would pass even if the
        // reader left the document untouched.
        document.setPlainText(QStringLiteral("earlier text"));
        try {
            Read(row.Rtf, document);
            ADD_FAILURE() << row.Name << ": no error";
        } catch (const ERtfError &e) {
            EXPECT_EQ(e.Message(), QString::fromUtf8(row.Message)) << row.Name;
        }
        EXPECT_TRUE(document.isEmpty()) << row.Name;
    }
}

TEST(RtfReader, FileErrorsNameTheFile)
{
    QTemporaryDir dir;
    QTextDocument document;
    // The message of the error that loading the file raises.
    const auto error = [&](const QString &AFile) {
        // The document is shared by all calls of this lambda, so each call fills it anew before
        // loading.
        document.setPlainText(QStringLiteral("earlier text"));
        try {
            LoadRichTextFile(AFile, document);
        } catch (const ERtfError &e) {
            EXPECT_TRUE(document.isEmpty()) << qPrintable(AFile);
            return e.Message();
        }
        // A load that succeeds gives this text instead of a message, which makes the caller's
        // comparison fail with a readable value.
        return QStringLiteral("no error");
    };
    const QString missing = dir.filePath(QStringLiteral("LicensUS.rtf"));
    const QString opened = error(missing);
    // Only the start of the message is compared; what follows the file name is left open.
    EXPECT_TRUE(opened.startsWith(QStringLiteral("Cannot open file \"%1\". ").arg(missing))) << qPrintable(opened);

    const QString cut = dir.filePath(QStringLiteral("cut.rtf"));
    QFile file(cut);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("{\\rtf1 cut");
    // Closing writes out the buffered bytes; before that the reader could find the file empty.
    file.close();
    EXPECT_EQ(error(cut), QStringLiteral("Cannot read file \"%1\". The file ends before its last group is closed.").arg(cut));

    // A file larger than the bound is refused before it is read: not a piece of it is read.
    const QString large = dir.filePath(QStringLiteral("large.rtf"));
    QFile big(large);
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    big.write("{\\rtf1 ");
    // Growing the file sets its size without writing the data, and one byte over the bound is the
    // smallest size that must be refused.
    ASSERT_TRUE(big.resize(RtfMaxSize + 1));
    big.close();
    const qint64 before = BytesReadByThisThread();
    // A counter of -1 would make the difference below meaningless, so the test stops here.
    ASSERT_GE(before, 0) << "/proc/thread-self/io cannot be read";
    EXPECT_EQ(error(large),
              QStringLiteral("Cannot read file \"%1\". The file is larger than 2 MB, too large to show.").arg(large));
    // The difference cannot be zero, because reading the counter file is itself counted. 4096
    // leaves room for that and is far below the 2 MB of the file.
    EXPECT_LT(BytesReadByThisThread() - before, 4096) << "bytes read to refuse a file larger than the bound";
}

TEST(RtfReader, ATextOfTheBoundsSizeIsRead)
{
    // The counterpart of the oversized row above: 7 + (RtfMaxSize - 8) + 1 is exactly the bound,
    // which is still allowed.
    const QByteArray rtf = "{\\rtf1 " + QByteArray(RtfMaxSize - 8, 'a') + "}";
    ASSERT_EQ(rtf.size(), RtfMaxSize);
    QTextDocument document;
    Read(rtf, document);
    // characterCount includes the separator that ends the last block, hence the 1 taken off.
    EXPECT_EQ(document.characterCount() - 1, RtfMaxSize - 8);
}

// On a background, the colours of the text become readable there, their hue kept; colours that
// can be read already, and the automatic colour, stay.
TEST(RtfReader, ColoursAreMadeReadableOnTheBackground)
{
    const QByteArray rtf = "{\\rtf1{\\colortbl ;\\red0\\green0\\blue255;\\red255\\green255\\blue255;"
                           "\\red0\\green0\\blue0;}\\cf1 blue \\cf2 white \\cf3 black \\cf0 auto}";
    const struct {
        const char *Background;
        const char *Word;
        // True if the colour can already be read on this background and must come back unchanged.
        bool Kept;
    } rows[] = {
        {"#272f29", "blue", false}, {"#272f29", "white", true}, {"#272f29", "black", false},
        {"#f5f5f5", "blue", true},  {"#f5f5f5", "white", false}, {"#f5f5f5", "black", true},
    };
    for (const auto &row : rows) {
        const QColor background(QString::fromLatin1(row.Background));
        QBuffer buffer;
        buffer.setData(rtf);
        buffer.open(QIODevice::ReadOnly);
        QTextDocument document;
        ReadRichText(buffer, document, background);
        // The same text read without a background gives the colours as the file states them, to
        // compare with.
        QTextDocument plain;
        Read(rtf, plain);
        const QString word = QString::fromLatin1(row.Word);
        const QColor read = FormatAt(document, word).foreground().color();
        const QColor given = FormatAt(plain, word).foreground().color();
        if (row.Kept) {
            EXPECT_EQ(read, given) << row.Background << " " << row.Word;
        } else {
            EXPECT_GE(plat::ContrastRatio(read, background), 4.5) << row.Background << " " << row.Word;
            // The tolerance of 1 allows for rounding when the lightness changes. White and black
            // have no hue and report -1, so the check also keeps them from turning into a distinct
            // colour such as blue.
            EXPECT_NEAR(read.hslHue(), given.hslHue(), 1) << row.Background << " " << row.Word;
        }
        EXPECT_FALSE(FormatAt(document, QStringLiteral("auto")).hasProperty(QTextFormat::ForegroundBrush));
    }
}

TEST(RtfReader, ALargeFileIsReadInPieces)
{
    // More than one read of the device, with a character split across two reads.
    QByteArray rtf = "{\\rtf1 ";
    // The text so far is 7 bytes, so 65527 letters bring it to 65534. The backslash and quote of
    // the next escape then fill the first 64 KB, and its digits e9 begin the following piece.
    rtf += QByteArray(64 * 1024 - rtf.size() - 2, 'a');
    rtf += "\\'e9";
    for (int i = 0; i < 20000; ++i)
        rtf += "line of text\\par\n";
    rtf += "}";
    QTextDocument document;
    Read(rtf, document);
    // Each of the 20000 \par marks ends a block, and the last one opens the empty block that makes
    // 20001.
    EXPECT_EQ(document.blockCount(), 20001);
    EXPECT_TRUE(document.begin().text().endsWith(QString::fromUtf8("aéline of text")));
}
