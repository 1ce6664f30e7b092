// SPDX-License-Identifier: MIT
#pragma once

#include <QRect>
#include <QSize>
#include <QString>
#include <Qt>

// The characters that one line of text shows when ampersands mark accelerators: a lone
// ampersand is not shown (it underlines the character after it, and a last one is dropped),
// two in a row show one, and line breaks show as spaces.
QString ShownText(const QString &text);

// Where one line of text of the given extent goes in an area: centred vertically, and at the
// left edge, centred or at the right edge as horizontal (Qt::AlignLeft, Qt::AlignHCenter,
// Qt::AlignRight) asks. Everything is whole pixels; centring truncates half of an odd spare
// toward zero, so such a line sits half a pixel high and to the left rather than low and right.
QRect PlaceTextLine(const QRect &area, const QSize &extent, Qt::Alignment horizontal);
