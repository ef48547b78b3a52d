/*
 * Checks how TZelTheme reads and stores the colour scheme in the user's registry hive and how it
 * derives the form colour from a skin. The registry tests work within a ztest::TemporaryRegistry:
 * values are written directly or through SaveColorScheme and then read through the getters. The
 * last test switches the process-wide look and feel between no skin, a painter without skin data
 * and a real skin. It therefore has to unregister what it registered and switch skins off again at
 * its end.
 */
#include <gtest/gtest.h>

#include "controls/LookAndFeel.h"
#include "controls/TamvikSkin.h"
#include "testing/registry/TemporaryRegistry.h"
#include "controls/ZelTheme.h"
#include "foundation/untRegistryUtils.h"

namespace {

const QString kCommonKey = QStringLiteral("\\Software\\Zelcora\\Common");

// Opens the common key for writing in the user's hive.
void WithCommonKey(const std::function<void(TRegistryEx &)> &AWrite)
{
    // OpenKey is told to create the key, since a fresh hive does not have it. A failed assertion
    // leaves this helper alone and not the calling test, so AWrite is then skipped and the test
    // goes on to its own checks.
    TRegistryEx reg;
    reg.SetRootKey(HKEY_CURRENT_USER);
    ASSERT_TRUE(reg.OpenKey(kCommonKey, true));
    AWrite(reg);
}

} // namespace

TEST(ZelTheme, ReadsTheStoredScheme)
{
    const struct {
        const char *Name;
        std::function<void(TRegistryEx &)> Store;
        // The two names differ on purpose. GetColorSchemeName falls back to "Light" for a name it
        // does not know, while GetColorScheme hands the stored name on: "Blue" gives "Light" here
        // and "Blue" in the scheme. A known name is recognised in any case and keeps its stored
        // spelling.
        const char *SchemeName;
        const char *ColorSchemeName;
        // An accent counts if it is stored as an integer and lies in range. The text "4", 7, 258
        // and -1 all end as green, and 258 is not cut down to its low byte, 2. A rejected accent
        // does not stop the name from being read.
        TdxRibbonColorSchemeAccent Accent;
    } rows[] = {
        {"no key", nullptr, "Light", "Light", rcsaGreen},
        {"DARK", [](TRegistryEx &r) { r.WriteString(QStringLiteral("Name"), QStringLiteral("DARK")); }, "DARK", "DARK", rcsaGreen},
        {"Blue", [](TRegistryEx &r) { r.WriteString(QStringLiteral("Name"), QStringLiteral("Blue")); }, "Light", "Blue", rcsaGreen},
        {"integer name", [](TRegistryEx &r) { r.WriteInteger(QStringLiteral("Name"), 1); }, "Light", "Light", rcsaGreen},
        {"expandable Dark", [](TRegistryEx &r) { r.WriteExpandString(QStringLiteral("Name"), QStringLiteral("Dark")); },
         "Dark", "Dark", rcsaGreen},
        {"accent as text",
         [](TRegistryEx &r) {
             r.WriteString(QStringLiteral("Accent"), QStringLiteral("4"));
             r.WriteString(QStringLiteral("Name"), QStringLiteral("Dark"));
         },
         "Dark", "Dark", rcsaGreen},
        {"accent 4", [](TRegistryEx &r) { r.WriteInteger(QStringLiteral("Accent"), 4); }, "Light", "Light", rcsaPurple},
        {"accent 7", [](TRegistryEx &r) { r.WriteInteger(QStringLiteral("Accent"), 7); }, "Light", "Light", rcsaGreen},
        {"accent 258", [](TRegistryEx &r) { r.WriteInteger(QStringLiteral("Accent"), 258); }, "Light", "Light", rcsaGreen},
        {"accent -1", [](TRegistryEx &r) { r.WriteInteger(QStringLiteral("Accent"), -1); }, "Light", "Light", rcsaGreen},
    };
    for (const auto &row : rows) {
        // Made anew for each row, so nothing stored by an earlier row remains. The row "accent 4"
        // expects "Light" although the row before it stored "Dark".
        ztest::TemporaryRegistry hives;
        // The row "no key" has an empty function, and calling it would throw.
        if (row.Store)
            WithCommonKey(row.Store);
        EXPECT_EQ(TZelTheme::GetColorSchemeName(), QString::fromLatin1(row.SchemeName)) << row.Name;
        const TZelColorScheme scheme = TZelTheme::GetColorScheme();
        EXPECT_EQ(scheme.FName, QString::fromLatin1(row.ColorSchemeName)) << row.Name;
        EXPECT_EQ(scheme.FAccent, row.Accent) << row.Name;
        EXPECT_EQ(TZelTheme::GetSkinPalette(), QStringLiteral("Forest")) << row.Name;
    }
}

TEST(ZelTheme, SavingCreatesTheKeyAndReadsBack)
{
    ztest::TemporaryRegistry hives;
    TZelTheme::SaveColorScheme(TZelColorScheme{rcsaPurple, QStringLiteral("Dark")});
    TZelColorScheme scheme = TZelTheme::GetColorScheme();
    EXPECT_EQ(scheme.FAccent, rcsaPurple);
    EXPECT_EQ(scheme.FName, QStringLiteral("Dark"));

    // The overload that takes just a name must leave the stored accent alone, so purple is still
    // expected below.
    TZelTheme::SaveColorScheme(QStringLiteral("Light"));
    scheme = TZelTheme::GetColorScheme();
    EXPECT_EQ(scheme.FAccent, rcsaPurple);
    EXPECT_EQ(scheme.FName, QStringLiteral("Light"));
    TRegistryEx reg;
    reg.SetRootKey(HKEY_CURRENT_USER);
    ASSERT_TRUE(reg.OpenKeyReadOnly(kCommonKey));
    // The value types matter as much as the values, because reading ignores an accent stored as
    // text and a name stored as an integer.
    EXPECT_EQ(reg.GetDataType(QStringLiteral("Accent")), plat::rdInteger);
    EXPECT_EQ(reg.GetDataType(QStringLiteral("Name")), plat::rdString);
}

TEST(ZelTheme, FormColourComesFromTheCurrentSkin)
{
    EXPECT_EQ(TZelTheme::GetFormColor(nullptr), clBtnFace);
    const auto light = LoadSkinResource(QStringLiteral("LIGHT"));
    const auto dark = LoadSkinResource(QStringLiteral("Dark"));
    ASSERT_TRUE(light && dark);
    // Limits on lightness, not exact colours, so the skins may be retuned without breaking the
    // test.
    EXPECT_GT(plat::ColorToQColor(TZelTheme::GetFormColor(light.get())).lightnessF(), 0.9);
    EXPECT_LT(plat::ColorToQColor(TZelTheme::GetFormColor(dark.get())).lightnessF(), 0.2);

    plat::LookAndFeel &root = plat::RootLookAndFeel();
    root.SetUseSkins(false);
    EXPECT_EQ(TZelTheme::GetFormColor(), clBtnFace);

    // A registered painter without skin data is no skin.
    struct PlainPainter : plat::LookAndFeelPainter {
        QString LookAndFeelName() const override { return QStringLiteral("Plain"); }
    };
    plat::PaintersManager()->Register(std::make_unique<PlainPainter>());
    root.SetSkinName(QStringLiteral("Plain"));
    root.SetUseSkins(true);
    // Shows that the plain painter is really the current one. Otherwise the button face colour
    // below could simply come from having no painter at all.
    ASSERT_NE(root.Painter(), nullptr);
    EXPECT_EQ(TZelTheme::GetFormColor(), clBtnFace);
    plat::PaintersManager()->Unregister(QStringLiteral("Plain"));

    RegisterPainters();
    root.SetSkinName(QStringLiteral("Dark"));
    EXPECT_EQ(TZelTheme::GetFormColor(), TZelTheme::GetFormColor(dark.get()));
    UnregisterPainters();
    // The look and feel is shared by the whole process, so the name and the switch are reset for
    // the tests that run after this one.
    root.SetSkinName(QString());
    root.SetUseSkins(false);
}
