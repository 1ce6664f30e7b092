// SPDX-License-Identifier: MIT
#include "GenerateBackdrop.h"

#include "KVHeadLabel.h"
#include "SpeedButton.h"

#include <QEvent>

#include <algorithm>
#include <cmath>

namespace {

double LinearChannel(int value)
{
    const double c = value / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// A channel of band i of n, as the label's ramp computes it: from `from` towards `to`, cut
// down to a whole value.
int RampChannel(int from, int to, int i, int n)
{
    return (from * (n - i) + to * i) / n;
}

QColor RampColor(const QColor &from, const QColor &to, int i, int n)
{
    return QColor(RampChannel(from.red(), to.red(), i, n),
                  RampChannel(from.green(), to.green(), i, n),
                  RampChannel(from.blue(), to.blue(), i, n));
}

// The weakest contrast of the caption to any band of the gradient from top to bottom.
double WeakestContrast(const QColor &caption, const QColor &top, const QColor &bottom, int n)
{
    double weakest = ContrastRatio(caption, top);
    for (int i = 1; i < n; ++i)
        weakest = std::min(weakest, ContrastRatio(caption, RampColor(top, bottom, i, n)));
    return weakest;
}

// `color` moved the fraction step / steps of the way towards `target`.
QColor Towards(const QColor &color, const QColor &target, int step, int steps)
{
    const auto channel = [&](int from, int to) { return from + (to - from) * step / steps; };
    return QColor(channel(color.red(), target.red()), channel(color.green(), target.green()),
                  channel(color.blue(), target.blue()));
}

constexpr int AdjustSteps = 64;

} // namespace

double RelativeLuminance(const QColor &color)
{
    const QColor rgb = color.toRgb();
    return 0.2126 * LinearChannel(rgb.red()) + 0.7152 * LinearChannel(rgb.green()) +
           0.0722 * LinearChannel(rgb.blue());
}

double ContrastRatio(const QColor &a, const QColor &b)
{
    const double la = RelativeLuminance(a);
    const double lb = RelativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

bool IsDarkPalette(const QPalette &palette)
{
    return palette.color(QPalette::Window).lightness() <
           palette.color(QPalette::WindowText).lightness();
}

TBackdropColours DarkBackdropColours(const QPalette &palette, int colorSteps)
{
    const int n = std::max(colorSteps, 1);
    const QColor top = palette.color(QPalette::Active, QPalette::Light).toRgb();
    const QColor bottom = palette.color(QPalette::Active, QPalette::Dark).toRgb();
    QColor caption = palette.color(QPalette::Active, QPalette::ButtonText).toRgb();

    // Away from the caption: a light caption wants a darker gradient, a dark one a lighter.
    const bool lightCaption =
        RelativeLuminance(caption) >= (RelativeLuminance(top) + RelativeLuminance(bottom)) / 2;
    const QColor away = lightCaption ? QColor(Qt::black) : QColor(Qt::white);
    QColor newTop = top;
    QColor newBottom = bottom;
    for (int step = 1;
         step <= AdjustSteps && WeakestContrast(caption, newTop, newBottom, n) < MinCaptionContrast;
         ++step) {
        newTop = Towards(top, away, step, AdjustSteps);
        newBottom = Towards(bottom, away, step, AdjustSteps);
    }
    // Black (or white) behind a caption of middling grey is not enough: move the caption too.
    const QColor captionTarget = lightCaption ? QColor(Qt::white) : QColor(Qt::black);
    const QColor givenCaption = caption;
    for (int step = 1;
         step <= AdjustSteps && WeakestContrast(caption, newTop, newBottom, n) < MinCaptionContrast;
         ++step)
        caption = Towards(givenCaption, captionTarget, step, AdjustSteps);

    TBackdropColours colours;
    colours.GradientEndColor = FromQColor(newTop);
    colours.GradientStartColor = FromQColor(newBottom);
    colours.Caption = caption;
    return colours;
}

TGenerateBackdrop::TGenerateBackdrop(TKVHeadLabel &label, TSpeedButton &button)
    : QObject(&label), m_label(label), m_button(button),
      m_lightEndColor(label.Gradient()->EndColor()),
      m_lightStartColor(label.Gradient()->StartColor())
{
    m_label.installEventFilter(this);
    FollowPalette();
}

bool TGenerateBackdrop::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == &m_label && event->type() == QEvent::PaletteChange)
        FollowPalette();
    return QObject::eventFilter(watched, event);
}

void TGenerateBackdrop::FollowPalette()
{
    const bool dark = IsDarkPalette(m_label.palette());
    if (dark) {
        const TBackdropColours colours =
            DarkBackdropColours(m_label.palette(), m_label.Gradient()->ColorSteps());
        m_label.Gradient()->SetEndColor(colours.GradientEndColor);
        m_label.Gradient()->SetStartColor(colours.GradientStartColor);
        // Only the caption's colour is the button's own; everything else still follows the
        // window.
        QPalette caption;
        for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive})
            caption.setColor(group, QPalette::ButtonText, colours.Caption);
        m_button.setPalette(caption);
        QFont crisp;
        crisp.setStyleStrategy(QFont::NoAntialias);
        m_button.setFont(crisp);
    } else if (m_dark) {
        m_label.Gradient()->SetEndColor(m_lightEndColor);
        m_label.Gradient()->SetStartColor(m_lightStartColor);
        m_button.setPalette(QPalette());
        m_button.setFont(QFont());
    }
    m_dark = dark;
}
