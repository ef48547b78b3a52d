/*
 * Checks the integer text rules through TryStrToInt and StrToIntDef together, so both must accept
 * and refuse the same texts. Leading blanks, a sign and the hex prefixes 0x and $ are accepted,
 * trailing characters are not.
 */
#include <gtest/gtest.h>

#include "foundation/SysUtils.h"

TEST(StrToInt, DelphiIntegerText)
{
    // Hex may fill all 32 bits, so $FFFFFFFF gives -1, whereas decimal 2147483648 is out of range.
    struct Row {
        const char *text;
        bool ok;
        int value;
    } rows[] = {
        {"42", true, 42},
        {"-7", true, -7},
        {"+7", true, 7},
        {"  5", true, 5},
        {"0x10", true, 16},
        {"0X1f", true, 31},
        {"$7FFFFFFF", true, 2147483647},
        {"$FFFFFFFF", true, -1},
        {"-$10", true, -16},
        {"2147483647", true, 2147483647},
        {"-2147483648", true, -2147483647 - 1},
        {"2147483648", false, 0},
        {"$100000000", false, 0},
        {"", false, 0},
        {"-", false, 0},
        {"0x", false, 0},
        {"5 ", false, 0},
        {"12abc", false, 0},
        {"True", false, 0},
        {"1.5", false, 0},
    };
    for (const Row &row : rows) {
        int value = 12345;
        EXPECT_EQ(TryStrToInt(QString::fromLatin1(row.text), value), row.ok) << row.text;
        if (row.ok) {
            EXPECT_EQ(value, row.value) << row.text;
        }
        EXPECT_EQ(StrToIntDef(QString::fromLatin1(row.text), 99), row.ok ? row.value : 99) << row.text;
    }
}
