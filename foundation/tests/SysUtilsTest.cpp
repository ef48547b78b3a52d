/*
 * Covers three separate parts of the system helpers: Delphi-style Format, date and time serial
 * numbers, and the message carried by exceptions. Tables hold the regular cases, while mismatched
 * arguments and impossible dates are expected to raise EConvertError.
 */
#include <gtest/gtest.h>

#include "foundation/SysUtils.h"

namespace {

struct FormatCase {
    const char *name;
    QString format;
    // The list only refers to its elements. They stay alive because the rows are initialised in
    // place inside the array; a FormatCase returned from a function would point at dead ones.
    std::initializer_list<FormatArg> args;
    QString expected;
};

TEST(Format, Table)
{
    // An explicit index also moves the position for what follows: in "%1:s-%0:s-%s" the last item
    // comes after index 0 and so takes argument 1, giving b-a-b.
    const FormatCase cases[] = {
        {"text", "Setup For %s Launched OK", {QString("Fleet")}, "Setup For Fleet Launched OK"},
        {"decimals", "Installing PC Component %d of %d", {1, 3}, "Installing PC Component 1 of 3"},
        {"negative", "%d", {-42}, "-42"},
        {"hex upper case", "#%.2x%.2x%.2x", {255, 10, 0}, "#FF0A00"},
        {"hex negative 32-bit", "%x", {-1}, "FFFFFFFF"},
        {"indexed", "%1:s-%0:s-%s", {QString("a"), QString("b")}, "b-a-b"},
        {"width right", "[%5d]", {42}, "[   42]"},
        {"width left", "[%-5s]", {QString("ab")}, "[ab   ]"},
        {"decimal precision", "%.3d", {7}, "007"},
        {"text precision cuts", "%.2s", {QString("abcdef")}, "ab"},
        {"percent", "100%%", {}, "100%"},
        {"fixed", "%.2f", {2.5}, "2.50"},
        {"unicode text", "\u00ae%s", {QString::fromUtf8("\u00e9")}, QString::fromUtf8("\u00ae\u00e9")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Format(c.format, c.args), c.expected) << c.name;
}

TEST(Format, MismatchRaises)
{
    EXPECT_THROW(Format("%d", {QString("x")}), EConvertError);
    EXPECT_THROW(Format("%s", {1}), EConvertError);
    EXPECT_THROW(Format("%s %s", {QString("x")}), EConvertError);
    EXPECT_THROW(Format("%q", {1}), EConvertError);
    EXPECT_THROW(Format("50%", {}), EConvertError);
}

TEST(DateTime, EncodeDecodeTable)
{
    // Day 0 is 1899-12-30, so 1900-01-01 is 2 and earlier dates are negative.
    struct Row { int y, m, d; double serial; } rows[] = {
        {1899, 12, 30, 0}, {1900, 1, 1, 2}, {2000, 2, 29, 36585}, {2024, 3, 5, 45356}, {1, 1, 1, -693593},
        {9999, 12, 31, 2958465},
    };
    for (const auto &r : rows) {
        EXPECT_DOUBLE_EQ(EncodeDate(r.y, r.m, r.d), r.serial) << r.y << "-" << r.m << "-" << r.d;
        int y, m, d;
        DecodeDate(r.serial, y, m, d);
        EXPECT_EQ(y * 10000 + m * 100 + d, r.y * 10000 + r.m * 100 + r.d);
    }
    EXPECT_THROW(EncodeDate(2023, 2, 29), EConvertError);
    EXPECT_THROW(EncodeDate(2023, 13, 1), EConvertError);
    EXPECT_THROW(EncodeTime(24, 0, 0, 0), EConvertError);

    int h, n, s, ms;
    // The parts are packed into one number, here 134559999, to compare them at once. The 999
    // milliseconds must survive the floating-point sum without rolling into the next second.
    DecodeTime(EncodeDate(2024, 3, 5) + EncodeTime(13, 45, 59, 999), h, n, s, ms);
    EXPECT_EQ(h * 10000000 + n * 100000 + s * 1000 + ms, 13 * 10000000 + 45 * 100000 + 59 * 1000 + 999);

    // Before day 0 the time of day counts away from it; the day is still the whole part.
    const TDateTime early = EncodeDate(1013, 12, 1) - EncodeTime(9, 30, 0, 0);
    int y, m, d;
    DecodeDate(early, y, m, d);
    DecodeTime(early, h, n, s, ms);
    EXPECT_EQ(y * 10000 + m * 100 + d, 10131201);
    EXPECT_EQ(h * 100 + n, 930);
}

TEST(Exception, CarriesMessage)
{
    try {
        throw EConvertError(QString::fromUtf8("caf\u00e9"));
    } catch (const Exception &e) {
        EXPECT_EQ(e.Message(), QString::fromUtf8("caf\u00e9"));
        EXPECT_STREQ(e.what(), "caf\u00e9");
    }
}

} // namespace
