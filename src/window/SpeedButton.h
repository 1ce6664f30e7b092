#pragma once

#include <QRect>
#include <QToolButton>

// A flat button that shows its glyph and caption centred together, a few pixels apart, and
// draws its raised frame only while the pointer is over it.
class TSpeedButton : public QToolButton
{
    Q_OBJECT
public:
    explicit TSpeedButton(QWidget *parent = nullptr);

    static constexpr int GlyphSpacing = 4;

    // Where the glyph and the caption go, for a button that is not pressed.
    QRect GlyphRect() const;
    QRect CaptionRect() const;

protected:
    void paintEvent(QPaintEvent *event) override;
};
