/*
 * Checks the names given for message type codes, both as fixed text and through the replaceable
 * string table. The first test expects the two forms to agree while the table holds its original
 * texts, so the second must put back what it changes.
 */
#include <gtest/gtest.h>

#include "foundation/ResourceStrings.h"
#include "foundation/ZelStrings.h"
#include "foundation/untMessageTypeNames.h"

TEST(MessageTypeName, EveryCodeWithAndWithoutTheStringTable)
{
    struct Row {
        int Code;
        const char *Name;
    };
    // Codes 14 and 255 lie past the last named code, 13, and must give an empty name, not an
    // error.
    const Row rows[] = {
        {0, "Complete"},  {1, "Error"},    {2, "Alert"},    {3, "Idea"},     {4, "Information"},
        {5, "Disallowed"}, {6, "Question"}, {7, "Warning"},  {8, "Key"},      {9, "Padlock"},
        {10, "Send"},     {11, "Receive"}, {12, "Heartbeat"}, {13, "Debug"}, {14, ""},
        {255, ""},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.Code);
        EXPECT_EQ(MessageTypeName(TMessageType(row.Code), false), QString::fromUtf8(row.Name));
        EXPECT_EQ(MessageTypeName(TMessageType(row.Code), true), QString::fromUtf8(row.Name));
    }
}

TEST(MessageTypeName, ATranslatedTableChangesOnlyTheResourceForm)
{
    // The entry is restored before the expectations run, so a failed check cannot leave the German
    // word behind for other tests.
    const QString original = ResourceStrings::Load(rsZelWarning);
    ResourceStrings::Add(rsZelWarning, QStringLiteral("Warnung"));
    const QString translated = MessageTypeName(mtWarning, true);
    const QString fixed = MessageTypeName(mtWarning, false);
    ResourceStrings::Add(rsZelWarning, original);
    EXPECT_EQ(translated, QStringLiteral("Warnung"));
    EXPECT_EQ(fixed, QStringLiteral("Warning"));
}
