#include <gtest/gtest.h>

#include "foundation/untCustomConnection.h"
#include "testing/registry/TemporaryRegistry.h"
#include "wizard/SetupProgram.h"

TEST(StartUpUnits, TheConnectionClassesAreRegisteredForTheProgramsRun)
{
    TemporaryRegistry hives;
    InitializeUnits();
    QStringList names;
    for (const TConnectionClassEntry &entry : ConnectionClasses())
        names << entry.ProviderName;
    FinalizeUnits();
    EXPECT_EQ(names, QStringList({"PostgreSQL", "SQL Server"}));
    EXPECT_TRUE(ConnectionClasses().isEmpty());
}
