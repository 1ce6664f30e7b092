// SPDX-License-Identifier: MIT
#pragma once

#include "KVHeadLabel.h"

#include <QObject>
#include <QString>

// The right-aligned second text of one label.
class TSubCaption : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString Caption READ Caption WRITE SetCaption)
    Q_PROPERTY(TColor Color READ Color WRITE SetColor)
    Q_PROPERTY(bool Ellipsis READ Ellipsis WRITE SetEllipsis)
    Q_PROPERTY(int Size READ Size WRITE SetSize)
    Q_PROPERTY(int Margin READ Margin WRITE SetMargin)
    Q_PROPERTY(TKVHeadLabel::TFontStyles Style READ Style WRITE SetStyle)

public:
    explicit TSubCaption(TKVHeadLabel &owner) : m_ownerLabel(owner) {}

    TKVHeadLabel &OwnerLabel() const { return m_ownerLabel; }
    QString Caption() const { return m_caption; }
    // A new text puts the label's caption back to taLeft, which is the only alignment that
    // leaves the right end to the sub-caption.
    void SetCaption(const QString &value);
    TColor Color() const { return m_color; }
    void SetColor(TColor value);
    bool Ellipsis() const { return m_ellipsis; }
    // Switching on is refused while there is no text.
    void SetEllipsis(bool value);
    // Points, kept within 1 to 255.
    int Size() const { return m_size; }
    void SetSize(int value);
    int Margin() const { return m_margin; }
    void SetMargin(int value);
    TKVHeadLabel::TFontStyles Style() const { return m_style; }
    void SetStyle(TKVHeadLabel::TFontStyles value);

private:
    TKVHeadLabel &m_ownerLabel;
    QString m_caption;
    TColor m_color = clWindowText;
    bool m_ellipsis = false;
    int m_size = 8;
    int m_margin = 8;
    TKVHeadLabel::TFontStyles m_style;
};
