#include <gtest/gtest.h>

#include "foundation/untXMLCommon.h"

TEST(XMLDateTime, TextToDateTime)
{
    // Days since 1899-12-30 and milliseconds of the day, computed apart from the code.
    struct Row {
        const char *text;
        double days;
        double msecs;
        bool error;
    } rows[] = {
        {"", 0, 0, false},
        {"0", 0, 0, false},
        {"no date", 0, 0, false},
        {"2024-03-05", 45356, 0, false},
        {"2024-03-05T14:07:09.250", 45356, 50829250, false},
        {"2024-03-05T14:07:09.5", 45356, 50829005, false},
        {"2024-03-05T14:07:09Z", 45356, 50829000, false},
        {"2024-03-05T14:07:09.250+02:00", 45356, 50829250, false},
        {"2024-03-05 14:07:09", 45356, 0, false},
        {"2024-03-05T14", 45356, 50400000, false},
        {"14:07", 0, 50820000, false},
        {"14:07:09.250", 0, 50829250, false},
        {"2024-02-29", 45351, 0, false},
        {"2000-02-29", 36585, 0, false},
        {"9999-12-31T23:59:59.999", 2958465, 86399999, false},
        {"1899-12-30", 0, 0, false},
        {"0001-01-01", -693593, 0, false},
        {"24:00:00", 0, 0, true},
        {"2024-02-30", 0, 0, true},
        {"1900-02-29", 0, 0, true},
        {"2024-13-01", 0, 0, true},
        {"0000-01-01", 0, 0, true},
        {"14:07:09-05:00", 0, 0, true},
        {"2024-03-05T14:60:00", 0, 0, true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.text);
        const QString text = QString::fromLatin1(row.text);
        EXPECT_NEAR(XMLToDateTime(text, false), row.days + row.msecs / MSecsPerDay, 1e-9);
        if (row.error)
            EXPECT_THROW(XMLToDateTime(text, true), EConvertError);
        else
            EXPECT_NEAR(XMLToDateTime(text, true), row.days + row.msecs / MSecsPerDay, 1e-9);
    }
}

TEST(XMLDateTime, ShapeOfADateTime)
{
    struct Row {
        const char *text;
        bool shape;
    } rows[] = {
        {"2024-03-05T14:07:09", true},
        {"2024-03-05T14:07:09.250+02:00", true},
        {"14:07:09", true},
        {"xx:xx:", true},
        {"2024-03-05", false},
        {"2024-03-05 14:07:09", false},
        {"2024-03-05T14", false},
        {"", false},
        {"14.07.09", false},
        {"14:07", false},
    };
    for (const Row &row : rows)
        EXPECT_EQ(IsXMLDateTime(QString::fromLatin1(row.text)), row.shape) << row.text;
}
