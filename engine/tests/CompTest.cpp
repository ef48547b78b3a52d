/*
 * Checks the item record and its helpers: what a new item holds, how types and transfer modes turn
 * into text and back, and how the comparer orders items by name. The tests share no state, so each
 * can run alone. Most of them walk a table of rows, where a new case is one more row. System types
 * have a display text and a stored text, and both have to be read back.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include <QStringList>

#include "engine/untComp.h"

namespace {

TEST(Comp, NewItemDefaults)
{
    const TComp c;
    EXPECT_TRUE(c.Name.isEmpty());
    EXPECT_FALSE(c.Selected);
    EXPECT_EQ(c.SystemType, sysUnknown);
    EXPECT_EQ(c.TransferType, tmBinary);
}

TEST(Comp, StrToSystemType)
{
    // Matching is exact, case and blanks included. The stored word for a readme is "sysReadme", so
    // "sysReadMe", spelled like the enumerator, is unknown text.
    struct Row { QString text; TSystemType expected; } rows[] = {
        {"sysManual", sysManual}, {"Manual", sysManual},
        {"sysReadme", sysReadMe}, {"Readme", sysReadMe}, {"sysReadMe", sysUnknown},
        {"sysPC", sysPC}, {"PC Setup File", sysPC},
        {"sysiSeries", sysiSeries}, {"IBM i File", sysiSeries}, {"Power/System i Save File", sysiSeries},
        {"iSeries Save File", sysiSeries}, {"Power/System i File", sysiSeries},
        {"sysSuite", sysSuite}, {"Suite", sysSuite},
        {"manual", sysUnknown}, {"SYSPC", sysUnknown}, {"ibm i file", sysUnknown},
        {"sysUnknown", sysUnknown}, {"(Unknown)", sysUnknown}, {"", sysUnknown}, {" Manual", sysUnknown},
    };
    for (const auto &r : rows)
        EXPECT_EQ(StrToSystemType(r.text), r.expected) << r.text.toStdString();
}

TEST(Comp, SystemTypeToStrRoundTrips)
{
    struct Row { TSystemType type; QString display, stored; } rows[] = {
        {sysiSeries, "IBM i File", "sysiSeries"}, {sysPC, "PC Setup File", "sysPC"},
        {sysManual, "Manual", "sysManual"}, {sysReadMe, "Readme", "sysReadme"},
        {sysSuite, "Suite", "sysSuite"}, {sysUnknown, "(Unknown)", "sysUnknown"},
    };
    for (const auto &r : rows) {
        EXPECT_EQ(SystemTypeToStr(r.type, true), r.display);
        EXPECT_EQ(SystemTypeToStr(r.type, false), r.stored);
        // Both texts must lead back to the same type, so a changed display text also needs its
        // entry in StrToSystemType.
        EXPECT_EQ(StrToSystemType(SystemTypeToStr(r.type, true)), r.type);
        EXPECT_EQ(StrToSystemType(SystemTypeToStr(r.type, false)), r.type);
    }
}

TEST(Comp, TransferModeTexts)
{
    EXPECT_EQ(TransferModeToStr(tmASCII, true), "ASCII");
    EXPECT_EQ(TransferModeToStr(tmBinary, true), "Binary");
    // tmDefault does not survive a round trip: it is written as "tmBinary" and read back as
    // tmBinary.
    EXPECT_EQ(TransferModeToStr(tmDefault, true), "Binary");
    EXPECT_EQ(TransferModeToStr(tmASCII, false), "tmASCII");
    EXPECT_EQ(TransferModeToStr(tmDefault, false), "tmBinary");

    struct Row { QString text; TipwTFTPTransferModes expected; } rows[] = {
        {"tmASCII", tmASCII}, {"ASCII", tmASCII}, {"ftASCII", tmASCII},
        {"ascii", tmBinary}, {"TMASCII", tmBinary}, {"tmBinary", tmBinary}, {"", tmBinary}, {"tmDefault", tmBinary},
    };
    for (const auto &r : rows)
        EXPECT_EQ(StrToTransferMode(r.text), r.expected) << r.text.toStdString();
}

TEST(Comp, ComparerFoldsAsciiCaseOnly)
{
    struct Row { QString left, right; int sign; } rows[] = {
        {"Fleet View", "FLEET view", 0},
        {"apple", "Banana", -1},
        {"Banana", "apple", 1},
        {QString::fromUtf8("\u00e9clair"), QString::fromUtf8("\u00c9clair"), 1},
        {"abc", "abcd", -1},
        {"", "", 0},
        {"a_b", "A[B", 1},  // "_" (0x5F) against "[" (0x5B): no folding of other characters
    };
    for (const auto &r : rows) {
        TComp a, b;
        a.Name = r.left;
        b.Name = r.right;
        const int c = TCompComparer::Compare(&a, &b);
        // Only the sign counts: a result of 32 becomes 1 - 0 = 1 and -32 becomes 0 - 1 = -1, so
        // the comparer may return a difference of any size.
        EXPECT_EQ((c > 0) - (c < 0), r.sign) << r.left.toStdString() << " vs " << r.right.toStdString();
    }
}

TEST(Comp, ComparerSortsACatalogue)
{
    std::vector<TComp> items(4);
    const char *names[] = {"zeta", "Beta", "alpha", "ALPHA 2"};
    for (int i = 0; i < 4; ++i)
        items[i].Name = names[i];
    std::vector<const TComp *> order;
    for (const auto &c : items)
        order.push_back(&c);
    // Pointers are sorted, so items must not grow after they are taken. With case folded, "alpha"
    // is a prefix of "ALPHA 2" and goes first; by plain character codes the order would be "ALPHA
    // 2", "Beta", "alpha", "zeta".
    std::stable_sort(order.begin(), order.end(),
                     [](const TComp *a, const TComp *b) { return TCompComparer::Compare(a, b) < 0; });
    QStringList sorted;
    for (const TComp *c : order)
        sorted << c->Name;
    EXPECT_EQ(sorted, QStringList({"alpha", "ALPHA 2", "Beta", "zeta"}));
}

} // namespace
