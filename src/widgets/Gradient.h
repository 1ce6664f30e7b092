// SPDX-License-Identifier: MIT
#pragma once

#include "KVHeadLabel.h"

#include <QObject>

// The gradient settings of one label; every change repaints the label.
class TGradient : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int ColorSteps READ ColorSteps WRITE SetColorSteps)
    Q_PROPERTY(TColor EndColor READ EndColor WRITE SetEndColor)
    Q_PROPERTY(TColor StartColor READ StartColor WRITE SetStartColor)
    Q_PROPERTY(TKVHeadLabel::TGradientStyle Style READ Style WRITE SetStyle)

public:
    explicit TGradient(TKVHeadLabel &owner) : m_ownerLabel(owner) {}

    TKVHeadLabel &OwnerLabel() const { return m_ownerLabel; }
    int ColorSteps() const { return m_colorSteps; }
    // Kept within 1 to 255: a gradient needs at least one band.
    void SetColorSteps(int value);
    TColor EndColor() const { return m_endColor; }
    void SetEndColor(TColor value);
    TColor StartColor() const { return m_startColor; }
    void SetStartColor(TColor value);
    TKVHeadLabel::TGradientStyle Style() const { return m_style; }
    void SetStyle(TKVHeadLabel::TGradientStyle value);

private:
    TKVHeadLabel &m_ownerLabel;
    int m_colorSteps = 64;
    TColor m_endColor = clSilver;
    TColor m_startColor = clGray;
    TKVHeadLabel::TGradientStyle m_style = TKVHeadLabel::gsLeft;
};
