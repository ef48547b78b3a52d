#include <gtest/gtest.h>

#include "untCompThread.h"

namespace {

TEST(CompThreadDownload, StripSlashesAndEncodeSpaces)
{
    struct Row {
        const char *Input;
        const char *Stripped;
        const char *Encoded;
    };
    const Row rows[] = {
        {"", "", ""},
        {"/", "", "/"},
        {"//", "", "//"},
        {"/files/", "files", "/files/"},
        {"//files//", "/files/", "//files//"},
        {"a/b", "a/b", "a/b"},
        {"/My Setup.exe", "My Setup.exe", "/My%20Setup.exe"},
        {"  two  blanks ", "  two  blanks ", "%20%20two%20%20blanks%20"},
        {"a%20b #?\xc3\xa9", "a%20b #?\xc3\xa9", "a%20b%20#?\xc3\xa9"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.Input);
        const QString input = QString::fromUtf8(row.Input);
        EXPECT_EQ(StripSlashes(input), QString::fromUtf8(row.Stripped));
        EXPECT_EQ(EncodeSpaces(input), QString::fromUtf8(row.Encoded));
    }
}

} // namespace
