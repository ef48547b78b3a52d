#pragma once

// Small stateless graphics and HTML helpers of the shared controls: an image of a skin element
// of the current look-and-feel, colour blending snapped to what the display shows, and a
// borderless full-width table around an HTML fragment.

#include <QPixmap>
#include <QString>

#include "controls/LookAndFeel.h"
#include "foundation/ZelUtils.h"

// Image AImageIndex of element AElementName in group AGroupName of the root look-and-feel's
// skin, drawn into ABitmap in AState. False, and ABitmap untouched, when a name is empty, the
// painter has no skin, or the group, element or image does not exist.
bool GetSkinElementBitmap(const QString &AGroupName, const QString &AElementName, QPixmap &ABitmap, int AImageIndex,
                          plat::SkinElementState AState = plat::esNormal);

// The nearest colour the screen can show.
TColor NearestDisplayColor(TColor AColor);

// MulDiv(b, 100 - p, 100) + MulDiv(a, p, 100), each rounded half away from zero, clamped to
// 0..255 (a percentage outside 0..100 would otherwise leave the channel's range).
int BlendChannel(std::uint8_t A, std::uint8_t B, int APercent);
// AColor1 weighted APercent per cent and AColor2 the rest, channel by channel, snapped to the
// display. System colours take their current RGB value.
TColor BlendColors(TColor AColor1, TColor AColor2, int APercent);

// AContent inside <table cellspacing="0" cellpadding="0" style="border:0px;" width="100%">, in
// one row and cell when ARow is set.
QString WrapInTable(const QString &AContent, bool ARow);
