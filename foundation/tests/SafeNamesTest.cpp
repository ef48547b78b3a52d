/*
 * Runs one table of names through three independent checks: a single file name, a relative folder
 * and an IBM i object name. Every row states all three answers, so a change to one rule also shows
 * where it differs from the others.
 */
#include <gtest/gtest.h>

#include "foundation/SafeNames.h"

TEST(SafeNames, FileFolderAndObjectNames)
{
    // An empty name and "." are valid folders but not file names. A ".." part is refused anywhere
    // in a path, even in "x/..", while "..x" is an ordinary name. Object names end at ten
    // characters: ABCDEFGHIJ passes and ABCDEFGHIJK does not.
    struct Row {
        QString name;
        bool file, folder, object;
    } rows[] = {
        {"SETUP.exe", true, true, true},
        {"SetupZelcora.exe", true, true, false},
        {"ZELCORA", true, true, true},
        {"Manual v1.pdf", true, true, false},
        {"", false, true, false},
        {".", false, true, false},
        {"..", false, false, false},
        {"..\\x", false, false, false},
        {"../x", false, false, false},
        {"a/../../x", false, false, false},
        {"x/..", false, false, false},
        {"..x", true, true, false},
        {"/abs", false, false, false},
        {"\\\\server\\share", false, false, false},
        {"C:\\x", false, false, false},
        {"c:x", false, false, false},
        {"a/b", false, true, false},
        {"docs\\en", false, true, false},
        {QStringLiteral(u"tab\there"), false, false, false},
        {QStringLiteral(u"nul\u0000"), false, false, false},
        {"$ZEL#@_.1", true, true, true},
        {"ABCDEFGHIJ", true, true, true},
        {"ABCDEFGHIJK", true, true, false},
        {"1LIB", true, true, false},
        {"_LIB", true, true, false},
        {".LIB", true, true, false},
        {"ZEL-LIB", true, true, false},
        {"ZEL LIB", true, true, false},
        {QStringLiteral(u"Z\u00C9L"), true, true, false},
        {QStringLiteral(u"ZEL\n"), false, false, false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name.toStdString());
        EXPECT_EQ(IsSafeFileName(row.name), row.file);
        EXPECT_EQ(IsSafeFolder(row.name), row.folder);
        EXPECT_EQ(IsIBMiObjectName(row.name), row.object);
    }
}
