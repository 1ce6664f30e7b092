// SPDX-License-Identifier: MIT
#include "SubCaption.h"

#include <algorithm>

void TSubCaption::SetCaption(const QString &value)
{
    if (value == m_caption)
        return;
    m_caption = value;
    m_ownerLabel.SetAlignment(TKVHeadLabel::taLeft);
    m_ownerLabel.ResizeIfAutoBounds();
}

void TSubCaption::SetColor(TColor value)
{
    if (value == m_color)
        return;
    m_color = value;
    m_ownerLabel.update();
}

void TSubCaption::SetEllipsis(bool value)
{
    if (value == m_ellipsis || (value && m_caption.isEmpty()))
        return;
    m_ellipsis = value;
    m_ownerLabel.update();
    m_ownerLabel.ResizeIfAutoBounds();
}

void TSubCaption::SetSize(int value)
{
    // Clamping before the equality test means an out-of-range value that clamps to the current
    // size, such as 300 when the size is already 255, changes nothing and repaints nothing.
    value = std::clamp(value, 1, 255);
    if (value == m_size)
        return;
    m_size = value;
    m_ownerLabel.update();
}

void TSubCaption::SetMargin(int value)
{
    // Unlike size, the margin may be zero: -3 becomes 0 and 400 becomes 255. A change also calls
    // ResizeIfAutoBounds as well as repainting, as SetEllipsis does.
    value = std::clamp(value, 0, 255);
    if (value == m_margin)
        return;
    m_margin = value;
    m_ownerLabel.update();
    m_ownerLabel.ResizeIfAutoBounds();
}

void TSubCaption::SetStyle(TKVHeadLabel::TFontStyles value)
{
    if (value == m_style)
        return;
    m_style = value;
    m_ownerLabel.update();
}
