// SPDX-License-Identifier: MIT
#pragma once

#include "WinColor.h"

#include <QColor>
#include <QObject>
#include <QPalette>

class TKVHeadLabel;
class TSpeedButton;

// Relative luminance of a colour as the web's accessibility guidelines define it (0 black,
// 1 white), and the contrast ratio of two colours built on it (1 to 21).
double RelativeLuminance(const QColor &color);
double ContrastRatio(const QColor &a, const QColor &b);

// A dark palette, as a dark desktop theme gives: its window colour is darker than its text.
bool IsDarkPalette(const QPalette &palette);

// Text that people with low vision can still read stands out this much from what is behind it.
constexpr double MinCaptionContrast = 4.5;

struct TBackdropColours {
    TColor GradientEndColor = clWhite;  // the top of the generate button's gradient
    TColor GradientStartColor = clGray; // its bottom
    QColor Caption;
};

// The generate button's gradient and caption under a dark palette. Like the white-to-grey
// gradient under a light palette the gradient runs from the palette's light shade at the top to
// its dark shade at the bottom, and the caption takes the palette's button text. Where that
// leaves any band of the gradient (of `colorSteps` bands) with less than MinCaptionContrast to
// the caption, the gradient is moved towards black (towards white for a caption darker than
// it) just as far as needed; only if that is not enough, the caption is moved the other way.
TBackdropColours DarkBackdropColours(const QPalette &palette, int colorSteps);

// Keeps the generate button readable whatever the palette. Under a light palette the label and
// the button keep the colours of the form, pixel for pixel; under a dark one they take
// DarkBackdropColours, and the caption is drawn without smoothed edges, so that every pixel of
// it stands out from the band behind it. Follows every change of the palette. A child of the
// label, which it watches.
class TGenerateBackdrop : public QObject
{
    Q_OBJECT
public:
    TGenerateBackdrop(TKVHeadLabel &label, TSpeedButton &button);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void FollowPalette();

    TKVHeadLabel &m_label;
    TSpeedButton &m_button;
    TColor m_lightEndColor;
    TColor m_lightStartColor;
    bool m_dark = false;
};
