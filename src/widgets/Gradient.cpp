// SPDX-License-Identifier: MIT
#include "Gradient.h"

#include <algorithm>

// Clamping comes before the comparison, so a value beyond the range that clamps to the current
// count triggers no repaint.
void TGradient::SetColorSteps(int value)
{
    value = std::clamp(value, TKVHeadLabel::ColorStepsMin, TKVHeadLabel::ColorStepsMax);
    if (value == m_colorSteps)
        return;
    m_colorSteps = value;
    m_ownerLabel.update();
}

// Each setter returns early on an unchanged value; otherwise it stores it and asks the owning
// label to repaint.
void TGradient::SetEndColor(TColor value)
{
    if (value == m_endColor)
        return;
    m_endColor = value;
    m_ownerLabel.update();
}

void TGradient::SetStartColor(TColor value)
{
    if (value == m_startColor)
        return;
    m_startColor = value;
    m_ownerLabel.update();
}

void TGradient::SetStyle(TKVHeadLabel::TGradientStyle value)
{
    if (value == m_style)
        return;
    m_style = value;
    m_ownerLabel.update();
}
