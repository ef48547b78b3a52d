/*
 * Checks how ReadSetupIni turns the bytes of a "Setup.ini" into settings and a component list. A
 * table pairs file contents with a check; for each row the file is written to a fresh folder, read
 * by a new settings object and handed to the check. Two further tests cover paths that are not
 * regular files, which must raise an exception, and the memory needed for a file with millions of
 * sections. The defaults matter throughout: a missing text often reads as "ERROR", not as empty,
 * and the checks tell the two apart.
 */
#include <functional>

#include <QDir>
#include <QFile>
#include <QStringEncoder>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "foundation/AnsiCodePage.h"
#include "engine/CompThreadSettings.h"
#include "foundation/ZelUtils.h"

namespace {

// Encodes the text and puts the byte order mark in front by hand, because QStringEncoder writes
// none unless told to. ABom is read as a C string, which works because neither UTF-16 mark
// contains a zero byte.
QByteArray Utf16(const QString &AText, QStringConverter::Encoding AEncoding, const char *ABom)
{
    QStringEncoder encoder(AEncoding);
    return QByteArray(ABom) + QByteArray(encoder(AText));
}

// Joins the names in list order, so one comparison checks the count, the names and the sorting
// together.
QString Names(const TCompThreadSettings &ASettings)
{
    QStringList names;
    for (const auto &comp : ASettings.CompList())
        names << comp->Name;
    return names.join(QLatin1Char(','));
}

// Starts with its own section header, so a row puts [Setup] and its Components count in front. The
// types mix identifiers (sysPC) with display texts (Manual), and none is an IBM i type, so these
// four alone keep their file order: "fleet" stays ahead of "Alpha".
const QString kItems = QStringLiteral(
    "[Components]\n"
    "Cmp1=Readme\nTpe1=sysReadme\nFil1=readme.txt\n"
    "Cmp2=Manual\nTpe2=Manual\nFil2=guide.pdf\n"
    "Cmp3=fleet\nTpe3=PC Setup File\nFil3=setup.exe\n"
    "Cmp4=Alpha\nTpe4=sysPC\nFil4=alpha.exe\n");

// Has no section header: it must directly follow kItems, whose [Components] section it continues
// as item 5. Its type is the one that switches sorting on.
const QString kIBMiItem = QStringLiteral("Cmp5=Core\nTpe5=Power/System i Save File\nFil5=ZELCORE\nRef5=COMMON\n");

// One case of the table. A default-constructed QByteArray is null and means that no file is
// written; an empty literal would instead produce an empty file.
struct Row {
    const char *name;
    QByteArray file; // no file at all when null
    std::function<void(const TCompThreadSettings &)> check;
};

} // namespace

TEST(ReadSetupIni, Table)
{
    // Produced by the class that also reads it, so the row that uses it checks a round trip and
    // does not depend on the form of the stored text.
    const QString webData = [] {
        TZelWebData data;
        data.SetURL(QStringLiteral("https://downloads.example.com"));
        data.SetFolderFile(QStringLiteral("files"));
        return data.AsString();
    }();

    const Row rows[] = {
        {"no file", QByteArray(),
         [](const TCompThreadSettings &s) {
             // Without a file nothing is raised and every setting keeps its default: "ERROR" for
             // Product and Install, empty for the other texts, zero or false for the rest.
             EXPECT_EQ(s.CompCount(), 0);
             EXPECT_EQ(s.Product(), QStringLiteral("ERROR"));
             EXPECT_EQ(s.Install(), QStringLiteral("ERROR"));
             EXPECT_EQ(s.Comments(), QString());
             EXPECT_EQ(s.Authority(), QString());
             EXPECT_EQ(s.Conclusion(), QString());
             EXPECT_FALSE(s.CDBrowser());
             EXPECT_FALSE(s.DownloadFiles());
             EXPECT_EQ(s.CDCreated(), 0);
             EXPECT_EQ(s.WebData().AsString(), QString());
         }},
        {"every key of Setup and Web, mixed-case names",
         ("[sETUP]\nPRODUCT = Zelcora Suite \ninstall=CALL ZELINST/INSTALL\nCdBrowser=2\n"
          "CDCreated=2024-03-05T14:07:09\nDownloadFiles=1\nAuthority=*SECOFR\nConclusion=<b>Done</b>\n"
          "[WEB]\ndata=" + webData + "\n").toUtf8(),
         [](const TCompThreadSettings &s) {
             // The blanks around the key and the value are dropped, and section and key names
             // match whatever their case.
             EXPECT_EQ(s.Product(), QStringLiteral("Zelcora Suite"));
             EXPECT_EQ(s.Install(), QStringLiteral("CALL ZELINST/INSTALL"));
             // The file says 2: any non-zero integer counts as true, not just 1.
             EXPECT_TRUE(s.CDBrowser());
             // Dates count days from 30 December 1899, which makes 5 March 2024 day 45356. The
             // time 14:07:09 is 14 * 3600 + 7 * 60 + 9 = 50829 seconds, hence 50829000
             // milliseconds over those of a day. The tolerance of 1e-9 day is below a tenth of a
             // millisecond.
             EXPECT_NEAR(s.CDCreated(), 45356 + 50829000 / MSecsPerDay, 1e-9);
             EXPECT_TRUE(s.DownloadFiles());
             EXPECT_EQ(s.Authority(), QStringLiteral("*SECOFR"));
             EXPECT_EQ(s.Conclusion(), QStringLiteral("<b>Done</b>"));
             EXPECT_EQ(s.WebData().URL(), QStringLiteral("https://downloads.example.com"));
             EXPECT_EQ(s.WebData().FolderFile(), QStringLiteral("files"));
         }},
        {"a boolean is an integer; no inline comments; first key and section win",
         "[Setup]\nCDBrowser=True\nDownloadFiles=0x10\nProduct=Zel ; note\nProduct=Second\nCDCreated=soon\n"
         "[Setup]\nInstall=from the second section\n",
         [](const TCompThreadSettings &s) {
             // "True" is not an integer, so the default false stands, whereas 0x10 below is 16 and
             // therefore true.
             EXPECT_FALSE(s.CDBrowser());
             EXPECT_TRUE(s.DownloadFiles());
             // A semicolon inside a value belongs to the value, and the later Product=Second does
             // not replace the first.
             EXPECT_EQ(s.Product(), QStringLiteral("Zel ; note"));
             // Install occurs only in the second [Setup] section. Sections of the same name are
             // not merged, so the default remains.
             EXPECT_EQ(s.Install(), QStringLiteral("ERROR"));
             // Text that is no date gives 0, the same as a missing key.
             EXPECT_EQ(s.CDCreated(), 0);
         }},
        {"count in hex", ("[Setup]\nComponents=0x2\n" + kItems).toUtf8(),
         [](const TCompThreadSettings &s) { EXPECT_EQ(Names(s), QStringLiteral("Readme,Manual")); }},
        {"count with $", ("[Setup]\nComponents=$3\n" + kItems).toUtf8(),
         [](const TCompThreadSettings &s) { EXPECT_EQ(Names(s), QStringLiteral("Readme,Manual,fleet")); }},
        {"negative count", ("[Setup]\nComponents=-4\n" + kItems).toUtf8(),
         [](const TCompThreadSettings &s) { EXPECT_EQ(s.CompCount(), 0); }},
        {"count not a number", ("[Setup]\nComponents=four\n" + kItems).toUtf8(),
         [](const TCompThreadSettings &s) { EXPECT_EQ(s.CompCount(), 0); }},
        {"count absent", kItems.toUtf8(), [](const TCompThreadSettings &s) { EXPECT_EQ(s.CompCount(), 0); }},
        {"quoted values",
         "[Setup]\nComponents=3\n[Components]\nCmp1=\"Quoted Name\"\nCmp2=' single '\nCmp3=\"half\n",
         [](const TCompThreadSettings &s) {
             // One matching pair of quotes, double or single, is removed and the blanks inside it
             // survive. The third value has an opening quote without a partner, so that quote
             // stays part of the text.
             EXPECT_EQ(Names(s), QStringLiteral("Quoted Name, single ,\"half"));
         }},
        {"3 items declared and 2 described",
         "[Setup]\nComponents=3\n[Components]\nCmp1=One\nTpe1=sysPC\nCmp2=Two\nTpe2=sysPC\n",
         [](const TCompThreadSettings &s) {
             // The announced count decides the length: the third item exists although no key
             // describes it, and it carries the defaults checked below.
             ASSERT_EQ(s.CompCount(), 3);
             const TComp &third = *s.CompList()[2];
             EXPECT_EQ(third.Name, QStringLiteral("ERROR"));
             EXPECT_EQ(third.Lib, QStringLiteral("ERROR"));
             EXPECT_EQ(third.FileName, QStringLiteral("ERROR"));
             EXPECT_EQ(third.Reference, QStringLiteral("ERROR"));
             // Folder is the exception among the texts: when missing it is empty, not "ERROR".
             EXPECT_EQ(third.Folder, QString());
             EXPECT_EQ(third.SystemType, sysUnknown);
             EXPECT_EQ(third.TransferType, tmBinary);
             EXPECT_FALSE(third.Selected);
         }},
        {"broken bars in Comments", StringToAnsi(QStringLiteral(u"[Setup]\nComments=one\u00A6two\u00A6three\n")),
         [](const TCompThreadSettings &s) { EXPECT_EQ(s.Comments(), QStringLiteral("one\r\ntwo\r\nthree")); }},
        {"only blanks and tabs are trimmed", QStringLiteral(u"[Setup]\n\tProduct \t=\t \u00A0Zel\u00A0 \t\n").toUtf8(),
         [](const TCompThreadSettings &s) { EXPECT_EQ(s.Product(), QStringLiteral(u"\u00A0Zel\u00A0")); }},
        {"a 3,000-character value is cut", ("[Setup]\nConclusion=" + QString(3000, QLatin1Char('c')) + "\n").toUtf8(),
         [](const TCompThreadSettings &s) { EXPECT_EQ(s.Conclusion(), QString(2047, QLatin1Char('c'))); }},
        {"items of each kind, with and without Ref",
         "[Setup]\nComponents=7\n[Components]\n"
         "Cmp1=Lib item\nTpe1=IBM i File\nLib1=ZELLIB\nFil1=ZELSAV\nRef1=ZEL\nFTT1=ftASCII\n"
         "Cmp2=PC item\nTpe2=sysPC\nFil2=setup.exe\nFld2=pc\nRef2=FLEETVIEW\n"
         "Cmp3=Manual no ref\nTpe3=sysManual\nFil3=m.pdf\n"
         "Cmp4=Manual empty ref\nTpe4=sysManual\nFil4=m2.pdf\nRef4=\n"
         "Cmp5=Readme item\nTpe5=Readme\nFil5=r.txt\nRef5=R\n"
         "Cmp6=Suite item\nTpe6=sysSuite\nFil6=ZEL,FLEET\n"
         "Cmp7=Wrong case\nTpe7=sysReadMe\n",
         [](const TCompThreadSettings &s) {
             // The indexes below refer to the sorted list, not to the numbers in the file: Cmp4
             // "Manual empty ref" comes before Cmp3 "Manual no ref" because E sorts before N.
             ASSERT_EQ(s.CompCount(), 7);
             // Sorted by name because an IBM i item is present.
             EXPECT_EQ(Names(s), QStringLiteral("Lib item,Manual empty ref,Manual no ref,PC item,Readme item,Suite item,Wrong case"));
             const TComp &lib = *s.CompList()[0];
             EXPECT_EQ(lib.SystemType, sysiSeries);
             EXPECT_EQ(lib.Lib, QStringLiteral("ZELLIB"));
             EXPECT_EQ(lib.FileName, QStringLiteral("ZELSAV"));
             EXPECT_EQ(lib.Reference, QStringLiteral("ZEL"));
             // The file spells the mode ftASCII; this is the only item here with an FTT key, and
             // the others fall back to binary.
             EXPECT_EQ(lib.TransferType, tmASCII);
             // "Ref4=" is present and empty, so the reference is empty; item 3 has no Ref key at
             // all and gets "ERROR". Code that tests for a reference has to keep these two cases
             // apart.
             EXPECT_EQ(s.CompList()[1]->Reference, QString());
             EXPECT_EQ(s.CompList()[2]->Reference, QStringLiteral("ERROR"));
             EXPECT_EQ(s.CompList()[3]->SystemType, sysPC);
             EXPECT_EQ(s.CompList()[3]->Folder, QStringLiteral("pc"));
             EXPECT_EQ(s.CompList()[3]->TransferType, tmBinary);
             EXPECT_EQ(s.CompList()[4]->SystemType, sysReadMe);
             EXPECT_EQ(s.CompList()[5]->SystemType, sysSuite);
             EXPECT_EQ(s.CompList()[5]->FileName, QStringLiteral("ZEL,FLEET"));
             // Type texts are matched with case: the file says "sysReadMe", like the enumerator,
             // but the accepted text is "sysReadme".
             EXPECT_EQ(s.CompList()[6]->SystemType, sysUnknown);
         }},
        {"PC, manual and readme items keep the file order", ("[Setup]\nComponents=4\n" + kItems).toUtf8(),
         [](const TCompThreadSettings &s) { EXPECT_EQ(Names(s), QStringLiteral("Readme,Manual,fleet,Alpha")); }},
        {"one IBM i item sorts all, ignoring ASCII case, equal names in file order",
         ("[Setup]\nComponents=6\n" + kItems + kIBMiItem + "Cmp6=alpha\nTpe6=sysManual\n").toUtf8(),
         [](const TCompThreadSettings &s) {
             // "Alpha" (item 4) and "alpha" (item 6) compare as equal, so the sort has to be
             // stable to keep them in file order. The system type checked next proves which of the
             // two came first.
             EXPECT_EQ(Names(s), QStringLiteral("Alpha,alpha,Core,fleet,Manual,Readme"));
             EXPECT_EQ(s.CompList()[0]->SystemType, sysPC);
         }},
        {"Windows-1252", StringToAnsi(QStringLiteral(u"[Setup]\nProduct=Caf\u00E9 \u20AC\u00A6x\nComments=a\u00A6b\n")),
         [](const TCompThreadSettings &s) {
             // The byte for the accented letter is followed by a blank, which is not valid UTF-8,
             // so the file is read in the ANSI code page. The broken bar stays as it is in
             // Product; it becomes a line break only in Comments.
             EXPECT_EQ(s.Product(), QStringLiteral(u"Caf\u00E9 \u20AC\u00A6x"));
             EXPECT_EQ(s.Comments(), QStringLiteral("a\r\nb"));
         }},
        {"UTF-8 without mark", QStringLiteral(u"[Setup]\nProduct=Caf\u00E9 \u20AC\nComments=a\u00A6b\n").toUtf8(),
         [](const TCompThreadSettings &s) {
             // With no mark at the start, the bytes themselves must show that the file is UTF-8;
             // read as Windows-1252, the accented letter would come out as two characters.
             EXPECT_EQ(s.Product(), QStringLiteral(u"Caf\u00E9 \u20AC"));
             EXPECT_EQ(s.Comments(), QStringLiteral("a\r\nb"));
         }},
        {"UTF-8 without mark, longer than one read, with characters across every even offset",
         // The lead bytes of the two-byte characters sit at odd offsets, so every read that ends
         // at an even offset splits one of them.
         ("[Setup]\nx" + QString(40000, QChar(0x00E9)) + QStringLiteral(u"\nProduct=Caf\u00E9\n")).toUtf8(),
         [](const TCompThreadSettings &s) { EXPECT_EQ(s.Product(), QStringLiteral(u"Caf\u00E9")); }},
        {"a key line split between two reads of the file, and a line longer than any value",
         [] {
             // The reader takes the file in pieces of 64 KiB: "Product=Zelcora" starts three
             // bytes before the end of the first piece.
             QByteArray file = "[Setup]\r\n;";
             // The file holds 10 bytes so far, so 65536 - 3 - 10 - 2 = 65521 filler bytes are
             // added, then two for the line end. That makes 65533, and the next line has just
             // "Pro" in the first piece. The leading semicolon makes the filler a comment line.
             file += QByteArray(65536 - 3 - file.size() - 2, 'x') + "\r\n";
             file += "Product=Zelcora\r\nComments=" + QByteArray(100000, 'c') + "\r\nInstall=After\r\n";
             return file;
         }(),
         [](const TCompThreadSettings &s) {
             // Found only if the piece "Pro" is carried over and joined with the start of the next
             // read.
             EXPECT_EQ(s.Product(), QStringLiteral("Zelcora"));
             // A value is cut at 2047 characters, and the rest of its line must be skipped whole:
             // Install on the following line is still found.
             EXPECT_EQ(s.Comments(), QString(2047, QLatin1Char('c')));
             EXPECT_EQ(s.Install(), QStringLiteral("After"));
         }},
        {"UTF-8 with mark", "\xEF\xBB\xBF" + QStringLiteral(u"[Setup]\r\nProduct=\u4E2D\r\n").toUtf8(),
         [](const TCompThreadSettings &s) { EXPECT_EQ(s.Product(), QStringLiteral(u"\u4E2D")); }},
        {"UTF-16 LE", Utf16(QStringLiteral(u"[Setup]\r\nProduct=\u4E2D\u00E9\r\nComments=a\u00A6b\r\n"), QStringConverter::Utf16LE, "\xFF\xFE"),
         [](const TCompThreadSettings &s) {
             EXPECT_EQ(s.Product(), QStringLiteral(u"\u4E2D\u00E9"));
             EXPECT_EQ(s.Comments(), QStringLiteral("a\r\nb"));
         }},
        {"UTF-16 BE", Utf16(QStringLiteral(u"[Setup]\r\nProduct=\u4E2D\u00E9\r\n"), QStringConverter::Utf16BE, "\xFE\xFF"),
         [](const TCompThreadSettings &s) { EXPECT_EQ(s.Product(), QStringLiteral(u"\u4E2D\u00E9")); }},
        {"every item described is read, however many",
         [] {
             // Built in a lambda because the row needs a loop. Each item has both a name and a
             // type, so none of the 10500 counts as undescribed.
             QByteArray file = "[Setup]\nComponents=10500\n[Components]\n";
             for (int n = 1; n <= 10500; ++n)
                 file += "Cmp" + QByteArray::number(n) + "=Item " + QByteArray::number(n) + "\nTpe" + QByteArray::number(n) + "=sysPC\n";
             return file;
         }(),
         [](const TCompThreadSettings &s) {
             ASSERT_EQ(s.CompCount(), 10500);
             EXPECT_EQ(s.CompList()[10499]->Name, QStringLiteral("Item 10500"));
             EXPECT_EQ(s.CompList()[10499]->SystemType, sysPC);
             // Announced and read counts agree when the file describes everything it declares.
             EXPECT_EQ(s.ItemsAnnounced(), 10500);
             EXPECT_EQ(s.ItemsRead(), 10500);
         }},
        {"a huge count that the file does not back makes no more than so many default items",
         "[Setup]\nComponents=0x7FFFFFFF\n[Components]\nCmp1=Only\nTpe1=sysPC\n",
         [](const TCompThreadSettings &s) {
             // The count is the largest 32-bit signed integer, yet only one item is described.
             // Reading stops after MaxUndescribedItems default items, so the list has that many
             // plus the real one, and a false count cannot exhaust memory.
             ASSERT_EQ(s.CompCount(), 1 + TCompThreadSettings::MaxUndescribedItems);
             EXPECT_EQ(s.CompList()[0]->Name, QStringLiteral("Only"));
             EXPECT_EQ(s.CompList().back()->Name, QStringLiteral("ERROR"));
             // The announced number is kept as the file gave it, so a caller can see from
             // ItemsRead that the list was cut short.
             EXPECT_EQ(s.ItemsAnnounced(), 0x7FFFFFFF);
             EXPECT_EQ(s.ItemsRead(), 1 + TCompThreadSettings::MaxUndescribedItems);
         }},
        {"an item beyond too many undescribed ones is not read",
         "[Setup]\nComponents=20000\n[Components]\nCmp1=First\nTpe1=sysPC\nCmp20000=Last\nTpe20000=sysPC\n",
         [](const TCompThreadSettings &s) {
             // Item 1 is described, then the run of undescribed items uses up the allowance before
             // number 20000 is reached. The last entry is thus a default item, not "Last".
             EXPECT_EQ(s.CompCount(), 1 + TCompThreadSettings::MaxUndescribedItems);
             EXPECT_EQ(s.CompList().back()->Name, QStringLiteral("ERROR"));
             EXPECT_EQ(s.ItemsAnnounced(), 20000);
             EXPECT_EQ(s.ItemsRead(), 1 + TCompThreadSettings::MaxUndescribedItems);
         }},
    };

    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // A new folder for each row, so that the row without a file cannot see the one written by
        // the row before.
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        // The inner scope matters: the QFile closes at its end and flushes what it has buffered.
        // Without that, ReadSetupIni could find an incomplete file.
        if (!row.file.isNull()) {
            QFile file(dir.filePath(QStringLiteral("Setup.ini")));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(row.file);
        }
        TCompThreadSettings settings;
        // The path is passed with its final slash, as the file name is joined to it directly.
        settings.ReadSetupIni(dir.path() + QLatin1Char('/'));
        row.check(settings);
    }
}

// Opening a FIFO for reading normally blocks until somebody opens it for writing, so a reader that
// did not check the kind of file first would hang this test and not fail it. The folder covers the
// other case, a path that exists but has no content to read.
TEST(ReadSetupIni, AnythingButARegularFileIsRefusedAtOnce)
{
    const struct {
        const char *Kind;
        std::function<bool(const QByteArray &)> Make;
    } rows[] = {
        {"a FIFO that nobody writes", [](const QByteArray &APath) { return ::mkfifo(APath.constData(), 0600) == 0; }},
        {"a folder", [](const QByteArray &APath) { return ::mkdir(APath.constData(), 0700) == 0; }},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.Kind);
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("Setup.ini"));
        // mkfifo and mkdir take bytes, so the name goes through Qt's file name encoding first.
        ASSERT_TRUE(row.Make(QFile::encodeName(file)));
        TCompThreadSettings settings;
        try {
            settings.ReadSetupIni(dir.path() + QLatin1Char('/'));
            // Reached only when nothing was thrown. ADD_FAILURE records the failure without
            // leaving the loop, so the next kind is still tried.
            ADD_FAILURE() << "read";
        } catch (const Exception &e) {
            EXPECT_EQ(e.Message(), QLatin1Char('"') + file + QStringLiteral("\" Is Not A Regular File"));
        }
    }
}

namespace {

// The process's peak of resident memory since the last reset, in bytes; -1 when unknown.
qint64 PeakResidentBytes()
{
    // The line wanted looks like "VmHWM:   2048 kB". Cutting the 6 characters of the label,
    // trimming and taking the first word leaves 2048, and times 1024 that is 2097152 bytes.
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
    return -1;
}

// On Linux, writing 5 to clear_refs sets the peak back to the memory resident now. False means the
// system does not offer this, and the caller then skips its test.
bool ResetPeakResident()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    return refs.open(QIODevice::WriteOnly) && refs.write("5") == 1;
}

} // namespace

// 2.5 million tiny sections in 41 MB, besides the ones the program reads: reading keeps only
// what it reads, so memory stays a fraction of the file's size.
TEST(ReadSetupIni, MillionsOfTinySectionsCostLessMemoryThanTheFile)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's own bookkeeping makes the peak meaningless";
#endif
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile file(dir.filePath(QStringLiteral("Setup.ini")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // [Setup] is at the start and [Components] at the very end, so the reader has to get past
    // every tiny section before it finds the item.
    file.write("[Setup]\r\nProduct=Zelcora\r\nComponents=1\r\n");
    QByteArray block;
    for (int i = 0; i < 2500000; ++i) {
        block += "[S" + QByteArray::number(i) + "]\r\nK=1\r\n";
        // Written out each time a little over 1 MiB has gathered, so that the test itself never
        // holds the whole file.
        if (block.size() > (1 << 20)) {
            file.write(block);
            block.clear();
        }
    }
    file.write(block + "[Components]\r\nCmp1=Last\r\nTpe1=sysPC\r\n");
    const qint64 size = file.size();
    // Closed before reading, so all of the content is on file.
    file.close();
    // Guards the premise of the test. A section with a seven-digit number takes 17 bytes, and 1.5
    // million of them make 25.5 million; the 900,000 with six digits add 16 each, or 14.4 million,
    // and the shorter ones bring the total to about 41 million.
    ASSERT_GT(size, 40'000'000);

    // Has to come before the first measurement: building the file may have raised the peak, and
    // growth below an old peak would not show.
    if (!ResetPeakResident())
        GTEST_SKIP() << "the peak of resident memory cannot be reset here";
    const qint64 before = PeakResidentBytes();
    TCompThreadSettings settings;
    settings.ReadSetupIni(dir.path() + QLatin1Char('/'));
    const qint64 growth = PeakResidentBytes() - before;

    EXPECT_EQ(settings.Product(), QStringLiteral("Zelcora"));
    ASSERT_EQ(settings.CompCount(), 1);
    EXPECT_EQ(settings.CompList()[0]->Name, QStringLiteral("Last"));
    // Holding the file's bytes in memory, or a record for each section, would push the growth past
    // this limit.
    EXPECT_LT(growth, size) << "the peak grew by " << growth << " bytes for a file of " << size;
}
