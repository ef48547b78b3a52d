#pragma once

// The suite's two skins, "Light" and "Dark", and their registration with the look-and-feel
// layer.

#include <memory>

#include <QString>

#include "controls/LookAndFeel.h"

// The program's own skin data by resource name ("LIGHT", "DARK"); null for another name.
std::shared_ptr<plat::Skin> LoadSkinResource(const QString &AResourceName);

class TdxSkinLightPainter : public plat::SkinLookAndFeelPainter {
public:
    explicit TdxSkinLightPainter(const QString &ASkinName);
    QString LookAndFeelName() const override;
};

class TdxSkinDarkPainter : public plat::SkinLookAndFeelPainter {
public:
    explicit TdxSkinDarkPainter(const QString &ASkinName);
    QString LookAndFeelName() const override;
};

// Registers "Light" and "Dark" with the painters manager when the graphics library is loaded.
void RegisterPainters();
void UnregisterPainters();

// The unit's start and end: enrols with the skins' units loader, and leaves it again.
void TamvikSkinInitialization();
void TamvikSkinFinalization();
