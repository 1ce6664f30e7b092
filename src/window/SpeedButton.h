// SPDX-License-Identifier: MIT
#pragma once

#include <QRect>
#include <QToolButton>

// A flat, transparent button that shows its glyph and caption centred together, a few pixels
// apart. Whatever lies behind it shows through in every state: the pointer over it raises a
// one-pixel frame, a press sinks it, and nothing else is drawn.
class TSpeedButton : public QToolButton
{
    Q_OBJECT
public:
    explicit TSpeedButton(QWidget *parent = nullptr);

    static constexpr int GlyphSpacing = 4;
    static constexpr int FrameWidth = 1;

    // Where the glyph and the caption go, for a button that is not pressed.
    QRect GlyphRect() const;
    QRect CaptionRect() const;

protected:
    void paintEvent(QPaintEvent *event) override;
};
