/*
 * Checks that a header label built with no parent starts from its expected defaults: a 65 x 17
 * size, left text, no docking, automatic bounds, a gray bound colour, margin and spacing 5, one
 * glyph image, a 64-band gray-to-silver gradient from the left, an 8-point sub-caption without
 * dots, and a bold 10-point caption.
 */
#include "KVHeadLabel.h"

#include <QtTest>

class TstKVHeadLabel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void constructionDefaults();
};

void TstKVHeadLabel::constructionDefaults()
{
    TKVHeadLabel label;
    QCOMPARE(label.size(), QSize(65, 17));
    QCOMPARE(label.Alignment(), TKVHeadLabel::taLeft);
    QCOMPARE(label.Align(), TKVHeadLabel::alNone);
    QVERIFY(label.AutoBounds());
    QCOMPARE(label.BoundColor(), clGray);
    QCOMPARE(label.Margin(), 5);
    QCOMPARE(label.Spacing(), 5);
    QCOMPARE(label.NumGlyphs(), 1);
    QCOMPARE(label.Gradient()->ColorSteps(), 64);
    QCOMPARE(label.Gradient()->EndColor(), clSilver);
    QCOMPARE(label.Gradient()->StartColor(), clGray);
    QCOMPARE(label.Gradient()->Style(), TKVHeadLabel::gsLeft);
    QCOMPARE(label.SubCaption()->Margin(), 8);
    QCOMPARE(label.SubCaption()->Size(), 8);
    QCOMPARE(label.SubCaption()->Color(), clWindowText);
    QVERIFY(!label.SubCaption()->Ellipsis());
    QVERIFY(label.CaptionFont().bold());
    QCOMPARE(label.CaptionFont().pointSize(), 10);
}

QTEST_MAIN(TstKVHeadLabel)
#include "tst_KVHeadLabel.moc"
