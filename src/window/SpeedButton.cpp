// SPDX-License-Identifier: MIT
#include "SpeedButton.h"

#include <QStylePainter>
#include <qdrawutil.h>

TSpeedButton::TSpeedButton(QWidget *parent) : QToolButton(parent)
{
    setAutoRaise(true);
    setFocusPolicy(Qt::NoFocus);
}

// Glyph and caption are centred as one block. Example: width 100, a 16-pixel icon, a 40-pixel
// caption and spacing 4 give left (100 − 60) / 2 = 20; a height of 24 gives a top of 4.
QRect TSpeedButton::GlyphRect() const
{
    const int captionWidth = fontMetrics().horizontalAdvance(text());
    const QSize glyph = icon().isNull() ? QSize() : iconSize();
    const int spacing = glyph.isEmpty() || text().isEmpty() ? 0 : GlyphSpacing;
    const int left = (width() - (glyph.width() + spacing + captionWidth)) / 2;
    return QRect(QPoint(left, (height() - glyph.height()) / 2), glyph);
}

// Follows GlyphRect: with the numbers there, the caption starts at 20 + 15 + 1 + 4 = 40 and spans
// the button's full height.
QRect TSpeedButton::CaptionRect() const
{
    const QRect glyph = GlyphRect();
    const int spacing = glyph.isEmpty() || text().isEmpty() ? 0 : GlyphSpacing;
    const int left = glyph.isEmpty() ? glyph.left() : glyph.right() + 1 + spacing;
    return QRect(left, 0, fontMetrics().horizontalAdvance(text()), height());
}

void TSpeedButton::paintEvent(QPaintEvent *)
{
    QStylePainter painter(this);
    // The frame is drawn here, not by the style: the styles fill the whole button while the
    // pointer is over it or presses it, which would hide the backdrop.
    const bool down = isDown();
    // Only a press or an enabled button under the pointer gets a frame; a press draws it sunken.
    if (down || (isEnabled() && underMouse()))
        qDrawShadePanel(&painter, rect(), palette(), down, FrameWidth, nullptr);

    // A press moves glyph and caption one pixel down and right, which shows as sinking.
    const QPoint shift = down ? QPoint(1, 1) : QPoint();
    const QIcon::Mode mode = isEnabled() ? QIcon::Normal : QIcon::Disabled;
    const QRect glyph = GlyphRect().translated(shift);
    if (!glyph.isEmpty())
        painter.drawPixmap(glyph.topLeft(), icon().pixmap(iconSize(), mode));
    painter.drawItemText(CaptionRect().translated(shift), Qt::AlignLeft | Qt::AlignVCenter,
                         palette(), isEnabled(), text(), QPalette::ButtonText);
}
