#include <QApplication>
#include <QPalette>

#include <gtest/gtest.h>

#include "controls/LookAndFeel.h"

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

TEST(StartUpUnits, SystemColoursFollowTheSkinWhileTheProgramRuns)
{
    TemporaryRegistry hives;
    InitializeUnits();
    const TColor face = ColorToRGB(clBtnFace);
    const TColor palette = plat::QColorToColor(QApplication::palette().color(QPalette::Button));
    FinalizeUnits();
    EXPECT_EQ(face, palette);
    EXPECT_NE(face, TColor(0xF0F0F0));
    EXPECT_EQ(ColorToRGB(clBtnFace), TColor(0xF0F0F0));
}
