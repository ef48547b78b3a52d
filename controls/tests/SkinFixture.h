#pragma once

// Test fixtures for the skins: registering the suite's skins and setting the root look-and-feel
// to one of them, each undone at the end of its scope.

#include <QString>

#include "controls/LookAndFeel.h"
#include "controls/TamvikSkin.h"

struct RootSkin {
    explicit RootSkin(const QString &ASkin)
    {
        plat::LookAndFeel &root = plat::RootLookAndFeel();
        root.BeginUpdate();
        root.SetSkinName(ASkin);
        root.SetSkinPaletteName(QStringLiteral("Forest"));
        root.SetUseSkins(true);
        root.EndUpdate();
    }
    ~RootSkin()
    {
        plat::LookAndFeel &root = plat::RootLookAndFeel();
        root.SetSkinName(QString());
        root.SetUseSkins(false);
    }
};

struct SkinsRegistered {
    SkinsRegistered() { TamvikSkinInitialization(); }
    ~SkinsRegistered() { TamvikSkinFinalization(); }
};
