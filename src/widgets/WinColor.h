// SPDX-License-Identifier: MIT
#pragma once

#include <QColor>
#include <QPalette>

// A colour as the form files store it: $00BBGGRR with red in the lowest byte. A value whose
// highest byte is $FF names a system colour by its lowest byte; it only becomes channels when
// resolved against a palette (ColorToRGB).
using TColor = qint32;

constexpr TColor clBlack = 0x000000;
constexpr TColor clGray = 0x808080;
constexpr TColor clSilver = 0xC0C0C0;
constexpr TColor clWhite = 0xFFFFFF;
constexpr TColor clWindowText = static_cast<TColor>(0xFF000008u);
constexpr TColor clBtnFace = static_cast<TColor>(0xFF00000Fu);

// System colours resolve through the palette's matching role; plain colours keep their low
// three bytes. The result is always a plain $00BBGGRR value.
TColor ColorToRGB(TColor color, const QPalette &palette);
QColor ToQColor(TColor color, const QPalette &palette);
TColor FromQColor(const QColor &color);

// The channels of a plain colour.
constexpr int ColorRed(TColor c)
{
    return c & 0xFF;
}
constexpr int ColorGreen(TColor c)
{
    return (c >> 8) & 0xFF;
}
constexpr int ColorBlue(TColor c)
{
    return (c >> 16) & 0xFF;
}
constexpr TColor RgbColor(int red, int green, int blue)
{
    return red + 256 * green + 65536 * blue;
}
