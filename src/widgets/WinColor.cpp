// SPDX-License-Identifier: MIT
#include "WinColor.h"

#include <iterator>

namespace {

// Windows system colour indices, mapped to the palette role that plays the same part.
QColor SystemColor(int index, const QPalette &palette)
{
    using R = QPalette::ColorRole;
    struct TEntry {
        QPalette::ColorGroup Group;
        R Role;
    };
    static const TEntry Table[] = {
        {QPalette::Active, R::Button},            // 0 scroll bar
        {QPalette::Active, R::Window},            // 1 desktop
        {QPalette::Active, R::Highlight},         // 2 active caption
        {QPalette::Inactive, R::Highlight},       // 3 inactive caption
        {QPalette::Active, R::Base},              // 4 menu
        {QPalette::Active, R::Base},              // 5 window
        {QPalette::Active, R::Shadow},            // 6 window frame
        {QPalette::Active, R::WindowText},        // 7 menu text
        {QPalette::Active, R::WindowText},        // 8 window text
        {QPalette::Active, R::HighlightedText},   // 9 caption text
        {QPalette::Active, R::Window},            // 10 active border
        {QPalette::Inactive, R::Window},          // 11 inactive border
        {QPalette::Active, R::Mid},               // 12 application workspace
        {QPalette::Active, R::Highlight},         // 13 highlight
        {QPalette::Active, R::HighlightedText},   // 14 highlight text
        {QPalette::Active, R::Button},            // 15 button face
        {QPalette::Active, R::Dark},              // 16 button shadow
        {QPalette::Disabled, R::Text},            // 17 grey text
        {QPalette::Active, R::ButtonText},        // 18 button text
        {QPalette::Inactive, R::HighlightedText}, // 19 inactive caption text
        {QPalette::Active, R::Light},             // 20 button highlight
        {QPalette::Active, R::Shadow},            // 21 3D dark shadow
        {QPalette::Active, R::Midlight},          // 22 3D light
        {QPalette::Active, R::ToolTipText},       // 23 info text
        {QPalette::Active, R::ToolTipBase},       // 24 info background
        {QPalette::Active, R::NoRole},            // 25 unused
        {QPalette::Active, R::Link},              // 26 hot light
        {QPalette::Active, R::Highlight},         // 27 active caption gradient
        {QPalette::Inactive, R::Highlight},       // 28 inactive caption gradient
        {QPalette::Active, R::Highlight},         // 29 menu highlight
        {QPalette::Active, R::Window},            // 30 menu bar
    };
    if (index < 0 || index >= int(std::size(Table)) || Table[index].Role == R::NoRole)
        return QColor(Qt::black); // what the system reports for an unknown index
    return palette.color(Table[index].Group, Table[index].Role);
}

} // namespace

TColor ColorToRGB(TColor color, const QPalette &palette)
{
    if ((quint32(color) & 0xFF000000u) == 0xFF000000u)
        return FromQColor(SystemColor(color & 0xFF, palette));
    return color & 0xFFFFFF;
}

QColor ToQColor(TColor color, const QPalette &palette)
{
    const TColor rgb = ColorToRGB(color, palette);
    return QColor(ColorRed(rgb), ColorGreen(rgb), ColorBlue(rgb));
}

TColor FromQColor(const QColor &color)
{
    const QColor c = color.toRgb();
    return RgbColor(c.red(), c.green(), c.blue());
}
