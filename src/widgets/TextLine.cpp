// SPDX-License-Identifier: MIT
#include "TextLine.h"

QString ShownText(const QString &text)
{
    QString shown;
    shown.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        QChar c = text.at(i);
        if (c == u'&') {
            // '&&' shows one '&', '&x' shows 'x', and a trailing '&' ends the loop without being
            // shown.
            if (++i == text.size())
                break;
            c = text.at(i);
        }
        shown.append(c == u'\n' || c == u'\r' ? QChar(u' ') : c);
    }
    return shown;
}

QRect PlaceTextLine(const QRect &area, const QSize &extent, Qt::Alignment horizontal)
{
    int left = area.left();
    if (horizontal & Qt::AlignHCenter)
        left += (area.width() - extent.width()) / 2;
    else if (horizontal & Qt::AlignRight)
        left += area.width() - extent.width();
    // Vertical centring truncates the same way: a 10-pixel line in a 15-pixel area starts 2 pixels
    // down and leaves 3 below.
    const int top = area.top() + (area.height() - extent.height()) / 2;
    return QRect(QPoint(left, top), extent);
}
