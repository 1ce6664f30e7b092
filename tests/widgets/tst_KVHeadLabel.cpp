// SPDX-License-Identifier: MIT
#include "KVHeadLabel.h"
#include "TextLine.h"

#include <QFontMetrics>
#include <QFrame>
#include <QLineEdit>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QToolTip>
#include <QtTest>

#include <functional>
#include <memory>

using LabelAction = std::function<void(TKVHeadLabel &)>;
// Registers the callable type with the meta-type system, so setters_data can put arrange and act
// steps into QTest data columns and setters can QFETCH them back.
Q_DECLARE_METATYPE(LabelAction)

namespace {

// Opaque fill for the canvas in Render; any pixel still at this value shows the control did not
// paint there. The full alpha byte lets it compare equal to pixels read back from an RGB32 image.
constexpr QRgb Unpainted = 0xFF123456;

// Everything the control paints, on a canvas prefilled with a colour it never uses.
QImage Render(TKVHeadLabel &label)
{
    // RGB32 makes pixel() return opaque values, so every test can compare them with qRgb results
    // directly.
    QImage image(label.size(), QImage::Format_RGB32);
    // A new QImage holds uninitialised data; prefilling makes unpainted pixels recognisable.
    image.fill(Unpainted);
    // Renders the label at the image origin. The empty region means the whole widget, and the
    // empty flags leave out the window background and the children, so only the label's own
    // painting reaches the canvas.
    label.render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
    return image;
}

// Opaque grey with three equal channels, the form in which every ramp expectation below is
// written.
QRgb Grey(int level)
{
    return qRgb(level, level, level);
}

// The window's backdrop: 300 x 30, white at the top to grey at the bottom, 64 bands.
void ConfigureAsWindowInstance(TKVHeadLabel &label)
{
    // Automatic sizing is turned off first so that the fixed 300 x 30 size set next stays as set.
    label.SetAutoBounds(false);
    label.resize(300, 30);
    // Only the end colour and the style change; the start colour stays the default gray and the
    // band count 64. With gsBottom the end colour comes first at the top, so the ramp in
    // windowInstanceBands starts at 255.
    label.Gradient()->SetEndColor(clWhite);
    label.Gradient()->SetStyle(TKVHeadLabel::gsBottom);
}

// A white plain background, so that anything drawn on it stands out.
void ConfigurePlain(TKVHeadLabel &label, int w, int h)
{
    // AutoBounds off so that the size given by the caller is kept whatever text is set later.
    label.SetAutoBounds(false);
    label.resize(w, h);
    // gsNone fills the whole control with the start colour, so the white set next gives the
    // uniform background that InkBounds and the picture tests compare against.
    label.Gradient()->SetStyle(TKVHeadLabel::gsNone);
    label.Gradient()->SetStartColor(clWhite);
}

// A strip of three 16 x 16 images: red, then blue, then blue. The first image carries the
// key colour (magenta) at its bottom-left corner and at (3, 3).
QImage GlyphStrip(int images = 3)
{
    // Filled blue first, then the first 16 columns are painted red, so only image 0 differs from
    // the others; red in a picture shows that the first image was drawn.
    QImage strip(16 * images, 16, QImage::Format_RGB32);
    strip.fill(qRgb(0, 0, 255));
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            strip.setPixel(x, y, qRgb(255, 0, 0));
    // glyphStripFirstImage expects both magenta pixels, the corner and (3, 3), to come out as the
    // white background.
    strip.setPixel(0, 15, qRgb(255, 0, 255));
    strip.setPixel(3, 3, qRgb(255, 0, 255));
    return strip;
}

// Smallest rectangle around every pixel that differs from the background. QRect's union grows it
// pixel by pixel; an image with no such pixel yields a null rect, which the tests read as nothing
// drawn.
QRect InkBounds(const QImage &image, QRgb background)
{
    QRect bounds;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != background)
                bounds |= QRect(x, y, 1, 1);
    return bounds;
}

// The reverse selection: bounds of the pixels exactly equal to one colour, used to find text drawn
// in a known colour.
QRect ColourBounds(const QImage &image, QRgb colour)
{
    QRect bounds;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) == colour)
                bounds |= QRect(x, y, 1, 1);
    return bounds;
}

// Counts paint events so that setters can tell whether a change scheduled a repaint; the base
// paintEvent still runs, so the picture is unchanged.
class CountingLabel : public TKVHeadLabel
{
public:
    // Set back to 0 by setters after the arrange step, so only paints caused by the action are
    // counted.
    int Paints = 0;

protected:
    void paintEvent(QPaintEvent *e) override
    {
        ++Paints;
        TKVHeadLabel::paintEvent(e);
    }
};

// Delivers a synthetic mouse event straight to the widget. Moves name no changing button; presses,
// releases and double-clicks name the left button; buttons is the state held after the event.
void SendMouse(QWidget &w, QEvent::Type type, QPoint local, QPoint global, Qt::MouseButtons buttons)
{
    QMouseEvent e(type, local, global, type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                  buttons, Qt::NoModifier);
    // sendEvent runs the handler synchronously, so a test can check signal counts right after each
    // call.
    QApplication::sendEvent(&w, &e);
}

} // namespace

// QTest runs each private slot as a test function; a slot ending in _data fills the rows for the
// slot of the same name without the suffix.
class tst_KVHeadLabel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void constructionDefaults();
    void colourValues();
    void mulDiv_data();
    void mulDiv();
    void windowInstanceRows_data();
    void windowInstanceRows();
    void windowInstanceBands_data();
    void windowInstanceBands();
    void plainFill();
    void linearDirections_data();
    void linearDirections();
    void manyAndSingleBands();
    void mirroredRamp_data();
    void mirroredRamp();
    void boundLines_data();
    void boundLines();
    void glyphStripFirstImage();
    void captionAfterGlyph_data();
    void captionAfterGlyph();
    void glyphShrink_data();
    void glyphShrink();
    void captionShortening_data();
    void captionShortening();
    void subCaptionThreshold_data();
    void subCaptionThreshold();
    void ampersand();
    void shownText_data();
    void shownText();
    void placeTextLine_data();
    void placeTextLine();
    void captionCentring_data();
    void captionCentring();
    void stateDoesNotChangePicture();
    void setters_data();
    void setters();
    void glyphShapes_data();
    void glyphShapes();
    void sizing_data();
    void sizing();
    void sizingIsTight_data();
    void sizingIsTight();
    void sizingHeightFitsTheTexts();
    void alignFollowsParent();
    void clicks_data();
    void clicks();
    void formMove_data();
    void formMove();
    void fonts();
    void focusControlAccelerator_data();
    void focusControlAccelerator();
    void focusControlFollowsChanges();
    void focusControlDestroyed();
    void showHint_data();
    void showHint();
    void mouseEventsAndContextMenu();
};

// Every setting of a label made without a parent, so that later tests need to state only what they
// change.
void tst_KVHeadLabel::constructionDefaults()
{
    TKVHeadLabel label;
    QCOMPARE(label.size(), QSize(65, 17));
    QCOMPARE(label.Alignment(), TKVHeadLabel::taLeft);
    QCOMPARE(label.Align(), TKVHeadLabel::alNone);
    QVERIFY(label.AutoBounds());
    QCOMPARE(label.BoundLines(), TKVHeadLabel::TBoundLines());
    QCOMPARE(label.BoundColor(), clGray);
    QVERIFY(!label.FormMove());
    QVERIFY(label.Glyph().isNull());
    QCOMPARE(label.GlyphMode(), TKVHeadLabel::gmNormal);
    QCOMPARE(label.Margin(), 5);
    QCOMPARE(label.Spacing(), 5);
    QCOMPARE(label.NumGlyphs(), 1);
    QCOMPARE(label.RoundBit(), 0);
    QVERIFY(label.Caption().isEmpty());
    QCOMPARE(label.Gradient()->ColorSteps(), 64);
    QCOMPARE(label.Gradient()->EndColor(), clSilver);
    QCOMPARE(label.Gradient()->StartColor(), clGray);
    QCOMPARE(label.Gradient()->Style(), TKVHeadLabel::gsLeft);
    // The gradient and sub-caption helper objects report back to the label that created them.
    QCOMPARE(&label.Gradient()->OwnerLabel(), &label);
    QCOMPARE(&label.SubCaption()->OwnerLabel(), &label);
    QVERIFY(label.SubCaption()->Caption().isEmpty());
    QCOMPARE(label.SubCaption()->Margin(), 8);
    QCOMPARE(label.SubCaption()->Size(), 8);
    QCOMPARE(label.SubCaption()->Color(), clWindowText);
    QVERIFY(!label.SubCaption()->Ellipsis());
    QCOMPARE(label.SubCaption()->Style(), TKVHeadLabel::TFontStyles());
    // The band table is all black before any banded gradient has been painted; windowInstanceBands
    // shows that a paint fills only the entries it uses.
    for (TColor c : label.BandColors())
        QCOMPARE(c, clBlack);
    // Without a parent there is nothing to inherit: the label keeps its own bold 10 points.
    QVERIFY(label.ParentFont());
    QVERIFY(label.CaptionFont().bold());
    QCOMPARE(label.CaptionFont().pointSize(), 10);
}

void tst_KVHeadLabel::colourValues()
{
    QPalette palette;
    palette.setColor(QPalette::WindowText, QColor(1, 2, 3));
    palette.setColor(QPalette::Button, QColor(10, 20, 30));
    // A system colour resolves through the given palette, and the integer packs red in the low
    // byte: WindowText (1, 2, 3) becomes 0x030201.
    QCOMPARE(ColorToRGB(clWindowText, palette), 0x030201);
    QCOMPARE(ColorToRGB(clBtnFace, palette), 0x1E140A);
    // A plain colour value passes through unchanged; ToQColor and FromQColor convert between this
    // low-byte-red order and QColor, so 0x336699 has red 0x99.
    QCOMPARE(ColorToRGB(0x336699, palette), 0x336699);
    QCOMPARE(ToQColor(0x336699, palette), QColor(0x99, 0x66, 0x33));
    QCOMPARE(FromQColor(QColor(0x99, 0x66, 0x33)), 0x336699);

    // A system colour in a setting is resolved through the control's palette when painted.
    TKVHeadLabel label;
    ConfigurePlain(label, 8, 8);
    label.setPalette(palette);
    label.Gradient()->SetStartColor(clBtnFace);
    // Pixel (4, 4) lies well inside the 8 x 8 control, which is filled with the palette's Button
    // colour.
    QCOMPARE(Render(label).pixel(4, 4), qRgb(10, 20, 30));
}

// MulDiv(a, b, c) is expected to round a * b / c to the nearest integer, with halves going away
// from zero, a product wider than int, and -1 for a zero divisor.
void tst_KVHeadLabel::mulDiv_data()
{
    QTest::addColumn<int>("a");
    QTest::addColumn<int>("b");
    QTest::addColumn<int>("c");
    QTest::addColumn<int>("result");
    QTest::newRow("exact") << 6 << 30 << 64 << 3; // 2.8125 -> 3
    QTest::newRow("half up") << 1 << 1 << 2 << 1;
    // 5 / 2 = 2.5 rounds up to 3, not to the even 2.
    QTest::newRow("half up, even below") << 5 << 1 << 2 << 3;
    // -0.5 rounds away from zero, to -1.
    QTest::newRow("negative half away from zero") << -1 << 1 << 2 << -1;
    // 3 / -2 = -1.5; the divisor's sign counts as well, so the result is -2.
    QTest::newRow("negative divisor") << 3 << 1 << -2 << -2;
    // 30 / 64 = 0.47 stays below a half and gives 0; this is where the second band ends in
    // windowInstanceBands.
    QTest::newRow("below half") << 1 << 30 << 64 << 0;
    // 0x40000000 * 8 does not fit in 32 bits, so the product must be held wider before the
    // division by 16.
    QTest::newRow("no overflow") << 0x40000000 << 8 << 16 << 0x20000000;
    // A zero divisor gives -1 rather than a crash.
    QTest::newRow("zero divisor") << 5 << 5 << 0 << -1;
}

void tst_KVHeadLabel::mulDiv()
{
    QFETCH(int, a);
    QFETCH(int, b);
    QFETCH(int, c);
    QFETCH(int, result);
    QCOMPARE(MulDiv(a, b, c), result);
}

// Single rows of the 300 x 30 backdrop and the band that shows there. Band k has grey 255 - 2(k -
// 1): band 2 is 253 and band 63 is 131. Row 1 falls in band 4, since MulDiv(3, 30, 64) = 1 and
// MulDiv(4, 30, 64) = 2.
void tst_KVHeadLabel::windowInstanceRows_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("grey");
    QTest::newRow("row 0, band 2") << 0 << 253;
    QTest::newRow("row 1, band 4") << 1 << 249;
    QTest::newRow("row 8, band 19") << 8 << 219;
    QTest::newRow("row 29, band 63") << 29 << 131;
}

void tst_KVHeadLabel::windowInstanceRows()
{
    QFETCH(int, row);
    QFETCH(int, grey);
    TKVHeadLabel label;
    ConfigureAsWindowInstance(label);
    const QImage image = Render(label);
    // Every column of the row must match, so under gsBottom each band is a full-width horizontal
    // stripe.
    for (int x = 0; x < 300; ++x)
        QCOMPARE(image.pixel(x, row), Grey(grey));
}

void tst_KVHeadLabel::windowInstanceBands_data()
{
    // roundBit n clears the n low bits of each channel of every band colour.
    QTest::addColumn<int>("roundBit");
    QTest::addColumn<QList<int>>("ramp");
    QTest::addColumn<QList<int>>("rows");
    // White down to grey 128 in 64 steps of -1.984375: every step truncates to two levels less,
    // and the last entry stops at 129.
    // Band i + 1 covers rows MulDiv(i, 30, 64) up to MulDiv(i + 1, 30, 64): the 30 rows show
    // the even bands 2 to 16, then 19 to 31 odd, 34 to 48 even, 51 to 63 odd; the other 34
    // bands (1 and 64 among them) have no thickness.
    QTest::newRow("exact levels")
        << 0 << QList<int>{255, 253, 251, 249, 247, 245, 243, 241, 239, 237, 235, 233, 231,
                           229, 227, 225, 223, 221, 219, 217, 215, 213, 211, 209, 207, 205,
                           203, 201, 199, 197, 195, 193, 191, 189, 187, 185, 183, 181, 179,
                           177, 175, 173, 171, 169, 167, 165, 163, 161, 159, 157, 155, 153,
                           151, 149, 147, 145, 143, 141, 139, 137, 135, 133, 131, 129}
        << QList<int>{253, 249, 245, 241, 237, 233, 229, 225, 219, 215, 211, 207, 203, 199, 195,
                      189, 185, 181, 177, 173, 169, 165, 161, 155, 151, 147, 143, 139, 135, 131};
    // The same ramp with the low three bits of every channel cleared.
    QTest::newRow("round bit 3")
        << 3 << QList<int>{248, 248, 248, 248, 240, 240, 240, 240, 232, 232, 232, 232, 224,
                           224, 224, 224, 216, 216, 216, 216, 208, 208, 208, 208, 200, 200,
                           200, 200, 192, 192, 192, 192, 184, 184, 184, 184, 176, 176, 176,
                           176, 168, 168, 168, 168, 160, 160, 160, 160, 152, 152, 152, 152,
                           144, 144, 144, 144, 136, 136, 136, 136, 128, 128, 128, 128}
        << QList<int>{248, 248, 240, 240, 232, 232, 224, 224, 216, 208, 208, 200, 200, 192, 192,
                      184, 184, 176, 176, 168, 168, 160, 160, 152, 144, 144, 136, 136, 128, 128};
}

void tst_KVHeadLabel::windowInstanceBands()
{
    QFETCH(int, roundBit);
    QFETCH(QList<int>, ramp);
    QFETCH(QList<int>, rows);

    TKVHeadLabel label;
    ConfigureAsWindowInstance(label);
    label.SetRoundBit(roundBit);
    const QImage image = Render(label);
    // Straight after one paint, the first ColorSteps entries of the band table hold the ramp.
    for (int k = 0; k < 64; ++k)
        QCOMPARE(label.BandColors()[k], RgbColor(ramp[k], ramp[k], ramp[k]));
    for (int k = 64; k < TKVHeadLabel::ColorStepsMax; ++k)
        QCOMPARE(label.BandColors()[k], clBlack); // not part of this ramp
    // The rows list is the band-per-row mapping from the data comment applied to the ramp, checked
    // at every pixel.
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 300; ++x)
            QCOMPARE(image.pixel(x, y), Grey(rows[y]));
}

// A plain fill takes the start colour as it is, ignores RoundBit and leaves the band table from
// the earlier banded paint untouched.
void tst_KVHeadLabel::plainFill()
{
    TKVHeadLabel label;
    ConfigureAsWindowInstance(label);
    // The first paint fills the band table with the white-to-gray ramp, so the check at the end
    // has something to keep.
    Render(label);
    const auto before = label.BandColors();

    label.Gradient()->SetStyle(TKVHeadLabel::gsNone);
    // 0x336699 is drawn as qRgb(0x99, 0x66, 0x33), since its low byte is red, as colourValues
    // shows.
    label.Gradient()->SetStartColor(0x336699);
    label.SetRoundBit(3); // applies to bands only
    const QImage image = Render(label);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 300; ++x)
            QCOMPARE(image.pixel(x, y), qRgb(0x99, 0x66, 0x33));
    QVERIFY(label.BandColors() == before);
}

void tst_KVHeadLabel::linearDirections_data()
{
    QTest::addColumn<TKVHeadLabel::TGradientStyle>("style");
    QTest::addColumn<bool>("columns");
    QTest::addColumn<QList<int>>("greys");
    // Start black, end white, four bands of 4 x 4 pixels each one pixel thick.
    QTest::newRow("left") << TKVHeadLabel::gsLeft << true << QList<int>{0, 63, 127, 191};
    // Right and bottom start from the end colour, white, and step down: 255 - 63.75k truncates to
    // 255, 191, 127, 63.
    QTest::newRow("right") << TKVHeadLabel::gsRight << true << QList<int>{255, 191, 127, 63};
    QTest::newRow("top") << TKVHeadLabel::gsTop << false << QList<int>{0, 63, 127, 191};
    QTest::newRow("bottom") << TKVHeadLabel::gsBottom << false << QList<int>{255, 191, 127, 63};
}

// columns chooses whether greys[i] is the colour of column i (left, right) or of row i (top,
// bottom); the other index must not matter.
void tst_KVHeadLabel::linearDirections()
{
    QFETCH(TKVHeadLabel::TGradientStyle, style);
    QFETCH(bool, columns);
    QFETCH(QList<int>, greys);
    TKVHeadLabel label;
    label.SetAutoBounds(false);
    label.resize(4, 4);
    label.Gradient()->SetColorSteps(4);
    label.Gradient()->SetStartColor(clBlack);
    label.Gradient()->SetEndColor(clWhite);
    label.Gradient()->SetStyle(style);
    const QImage image = Render(label);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            QCOMPARE(columns ? image.pixel(i, j) : image.pixel(j, i), Grey(greys[i]));
}

void tst_KVHeadLabel::manyAndSingleBands()
{
    // 200 bands over 100 columns, black to grey 200 (one level a band): band 2x + 1 covers
    // column x, with the half-way edges rounded away from zero; the even bands vanish.
    TKVHeadLabel label;
    label.SetAutoBounds(false);
    label.resize(100, 3);
    label.Gradient()->SetColorSteps(200);
    label.Gradient()->SetStartColor(clBlack);
    label.Gradient()->SetEndColor(0xC8C8C8);
    QImage image = Render(label);
    // Band k has grey k - 1 and column x lies in band 2x + 1, so the grey of column x is 2x.
    for (int x = 0; x < 100; ++x)
        for (int y = 0; y < 3; ++y)
            QCOMPARE(image.pixel(x, y), Grey(2 * x));

    // A single band fills the control with the from colour.
    label.Gradient()->SetColorSteps(1);
    label.Gradient()->SetStyle(TKVHeadLabel::gsBottom); // from is the end colour
    image = Render(label);
    for (int x = 0; x < 100; ++x)
        for (int y = 0; y < 3; ++y)
            QCOMPARE(image.pixel(x, y), Grey(200));

    // Out-of-range counts are kept to the band range instead of dividing by zero.
    label.Gradient()->SetColorSteps(0);
    // The band count is kept within 1 to 255: 0 is raised to 1 and 300 is lowered to 255.
    QCOMPARE(label.Gradient()->ColorSteps(), 1);
    label.Gradient()->SetColorSteps(300);
    QCOMPARE(label.Gradient()->ColorSteps(), 255);
}

void tst_KVHeadLabel::mirroredRamp_data()
{
    QTest::addColumn<int>("steps");
    QTest::addColumn<QList<int>>("rows");
    // White at the top edge to grey in the middle and back; the bands past the mirror keep
    // the edge colour rather than whatever an earlier paint left.
    QTest::newRow("8 bands") << 8 << QList<int>{255, 223, 191, 159, 191, 223, 255, 255};
    // 9 / 2 is 4 bands again, so the steps match those for 8, and the two bands past the mirror
    // stay white.
    QTest::newRow("9 bands") << 9 << QList<int>{255, 223, 191, 159, 191, 223, 255, 255, 255};
    // A single band is just the edge colour.
    QTest::newRow("1 band") << 1 << QList<int>{255};
}

void tst_KVHeadLabel::mirroredRamp()
{
    QFETCH(int, steps);
    QFETCH(QList<int>, rows);
    TKVHeadLabel label;
    label.SetAutoBounds(false);
    // The height equals the band count, so each band is one pixel row.
    label.resize(5, steps);
    // Leave dark colours in the band table first.
    label.Gradient()->SetColorSteps(steps);
    label.Gradient()->SetStartColor(clBlack);
    label.Gradient()->SetEndColor(0x101010);
    label.Gradient()->SetStyle(TKVHeadLabel::gsTop);
    // This paint leaves dark entries in the band table, which the mirrored ramp must not show
    // through.
    Render(label);

    label.Gradient()->SetStartColor(clGray);
    label.Gradient()->SetEndColor(clWhite);
    label.Gradient()->SetStyle(TKVHeadLabel::dsBound);
    const QImage image = Render(label);
    for (int y = 0; y < steps; ++y)
        for (int x = 0; x < 5; ++x)
            QCOMPARE(image.pixel(x, y), Grey(rows[y]));
}

void tst_KVHeadLabel::boundLines_data()
{
    QTest::addColumn<TKVHeadLabel::TBoundLines>("lines");
    QTest::addColumn<QByteArrayList>("picture"); // '#' the bound colour, '.' the background
    using L = TKVHeadLabel;
    // Each line stops one pixel before its end point, so the bottom-right corner stays bare.
    QTest::newRow("all four") << (L::blLeft | L::blTop | L::blRight | L::blBottom)
                              << QByteArrayList{"##########", "#........#", "#........#",
                                                "#........#", "#........#", "#........#",
                                                "#........#", "#........#", "#........#",
                                                "#########."};
    QTest::newRow("left") << L::TBoundLines(L::blLeft)
                          << QByteArrayList{"#.........", "#.........", "#.........", "#.........",
                                            "#.........", "#.........", "#.........", "#.........",
                                            "#.........", ".........."};
    QTest::newRow("top") << L::TBoundLines(L::blTop)
                         << QByteArrayList{"#########.", "..........", "..........", "..........",
                                           "..........", "..........", "..........", "..........",
                                           "..........", ".........."};
    QTest::newRow("right") << L::TBoundLines(L::blRight)
                           << QByteArrayList{".........#", ".........#", ".........#", ".........#",
                                             ".........#", ".........#", ".........#", ".........#",
                                             ".........#", ".........."};
    QTest::newRow("bottom") << L::TBoundLines(L::blBottom)
                            << QByteArrayList{"..........", "..........", "..........",
                                              "..........", "..........", "..........",
                                              "..........", "..........", "..........",
                                              "#########."};
    QTest::newRow("none") << L::TBoundLines()
                          << QByteArrayList{"..........", "..........", "..........", "..........",
                                            "..........", "..........", "..........", "..........",
                                            "..........", ".........."};
}

void tst_KVHeadLabel::boundLines()
{
    QFETCH(TKVHeadLabel::TBoundLines, lines);
    QFETCH(QByteArrayList, picture);
    TKVHeadLabel label;
    // The white plain background makes every pixel either the bound colour or white.
    ConfigurePlain(label, 10, 10);
    label.SetBoundColor(0x0000FF); // red
    label.SetBoundLines(lines);
    const QImage image = Render(label);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x)
            QCOMPARE(image.pixel(x, y),
                     picture[y][x] == '#' ? qRgb(255, 0, 0) : qRgb(255, 255, 255));
}

void tst_KVHeadLabel::glyphStripFirstImage()
{
    TKVHeadLabel label;
    ConfigurePlain(label, 200, 30);
    // The 48 x 16 strip is accepted and counted as three 16 x 16 images.
    QVERIFY(label.SetGlyph(GlyphStrip()));
    QCOMPARE(label.NumGlyphs(), 3);
    const QImage image = Render(label);
    // Only the first image is drawn: at the margin 5 and centred vertically, (30 - 16) / 2 = 7.
    const QRect drawn(5, 7, 16, 16);
    for (int y = 0; y < 30; ++y) {
        for (int x = 0; x < 200; ++x) {
            QRgb expected = qRgb(255, 255, 255);
            if (drawn.contains(x, y)) {
                const QPoint p = QPoint(x, y) - drawn.topLeft();
                // Both magenta pixels count as transparent and show the white background.
                const bool key = p == QPoint(0, 15) || p == QPoint(3, 3);
                expected = key ? qRgb(255, 255, 255) : qRgb(255, 0, 0);
            }
            QCOMPARE(image.pixel(x, y), expected);
        }
    }
}

void tst_KVHeadLabel::captionAfterGlyph_data()
{
    QTest::addColumn<TKVHeadLabel::TGlyphMode>("mode");
    QTest::addColumn<int>("textX");
    // Normal mode puts the caption after the glyph: margin 5 + width 16 + spacing 5 = 26.
    QTest::newRow("normal") << TKVHeadLabel::gmNormal << 26;
    // Overlayed mode draws the caption at the margin, over the glyph, as if the glyph took no
    // room.
    QTest::newRow("overlayed") << TKVHeadLabel::gmOverlayed << 5;
}

void tst_KVHeadLabel::captionAfterGlyph()
{
    // The caption is compared, right of the glyph, with the same caption on a control without
    // a glyph whose margin is the expected text position.
    QFETCH(TKVHeadLabel::TGlyphMode, mode);
    QFETCH(int, textX);
    const QString caption = QStringLiteral("Wide Header");

    TKVHeadLabel label;
    ConfigurePlain(label, 200, 30);
    label.SetCaption(caption);
    label.SetGlyph(GlyphStrip());
    label.SetGlyphMode(mode);
    const QImage withGlyph = Render(label);

    TKVHeadLabel reference;
    ConfigurePlain(reference, 200, 30);
    reference.SetCaption(caption);
    reference.SetMargin(textX);
    const QImage expected = Render(reference);
    // Guards against a caption too short to reach past the glyph column, which would leave nothing
    // to compare.
    QVERIFY(InkBounds(expected, qRgb(255, 255, 255)).right() > 30);

    // Columns from 21 (5 + 16) on lie right of the glyph, and both pictures must agree there pixel
    // for pixel.
    const QRect rightOfGlyph(21, 0, 179, 30);
    QCOMPARE(withGlyph.copy(rightOfGlyph), expected.copy(rightOfGlyph));
}

void tst_KVHeadLabel::glyphShrink_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QRect>("drawn");
    // A 14-pixel-high control cannot hold 16 rows; the glyph is expected drawn smaller, 15 x 12 at
    // (5, 1).
    QTest::newRow("too low") << QSize(100, 14) << QRect(5, 1, 15, 12);
    // With 10 columns left after the margin, the glyph is expected to shrink to 10 x 4 and sit at
    // y 13, (30 - 4) / 2.
    QTest::newRow("too narrow, still drawable") << QSize(15, 30) << QRect(5, 13, 10, 4);
    // At width 10 no pixel is expected to differ from the background.
    QTest::newRow("squeezed to nothing") << QSize(10, 30) << QRect();
}

void tst_KVHeadLabel::glyphShrink()
{
    QFETCH(QSize, size);
    QFETCH(QRect, drawn);
    QImage glyph(16, 16, QImage::Format_RGB32);
    glyph.fill(qRgb(255, 0, 0));
    glyph.setPixel(0, 15, qRgb(0, 255, 0)); // key colour, only at the corner

    TKVHeadLabel label;
    ConfigurePlain(label, size.width(), size.height());
    label.SetGlyph(glyph);
    const QImage image = Render(label);
    QCOMPARE(InkBounds(image, qRgb(255, 255, 255)), drawn);
    // One pixel in from the drawn corner must be the glyph's own red.
    if (!drawn.isEmpty())
        QCOMPARE(image.pixel(drawn.topLeft() + QPoint(1, 1)), qRgb(255, 0, 0));
}

void tst_KVHeadLabel::captionShortening_data()
{
    // The control is made as wide as the caption position (5), the width of "fits", the
    // sub-caption margin (8), the "... " reserve and the sub-caption as shown, all measured in
    // the caption font, plus extra pixels; then exactly "fits" has room.
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("sub");
    QTest::addColumn<bool>("ellipsis");
    QTest::addColumn<int>("subSize");
    QTest::addColumn<QString>("subShown");
    QTest::addColumn<QString>("fits");
    QTest::addColumn<int>("extra");
    QTest::addColumn<QString>("expected");
    const QString caption = QStringLiteral("ABCDEF");
    const QString none;
    QTest::newRow("room to spare")
        << caption << none << false << 8 << none << caption << 40 << caption;
    QTest::newRow("exactly room") << caption << none << false << 8 << none << caption << 0
                                  << caption;
    // One pixel less than the whole caption needs: letters are dropped from the end and the dots
    // go into the "... " reserve, giving ABCDE....
    QTest::newRow("one pixel short")
        << caption << none << false << 8 << none << caption << -1 << QStringLiteral("ABCDE...");
    QTest::newRow("room for three") << caption << none << false << 8 << none
                                    << QStringLiteral("ABC") << 0 << QStringLiteral("ABC...");
    // One pixel below the room for ABC drops one more letter: AB....
    QTest::newRow("one pixel short of three")
        << caption << none << false << 8 << none << QStringLiteral("ABC") << -1
        << QStringLiteral("AB...");
    // The sub-caption takes its width plus its margin 8 from the right, and the caption shortens
    // to what is left.
    QTest::newRow("before the sub-caption")
        << caption << QStringLiteral("Sub") << false << 8 << QStringLiteral("Sub")
        << QStringLiteral("ABC") << 0 << QStringLiteral("ABC...");
    // With Ellipsis on, the sub-caption shows as "Sub...", and the caption must leave room for
    // that longer text.
    QTest::newRow("the sub-caption's dots count")
        << caption << QStringLiteral("Sub") << true << 8 << QStringLiteral("Sub...")
        << QStringLiteral("ABC") << 0 << QStringLiteral("ABC...");
    // A sub-caption size of 30 leaves the result unchanged: the room kept for it is measured in
    // the caption font.
    QTest::newRow("sub-caption measured in the caption font")
        << caption << QStringLiteral("Sub") << false << 30 << QStringLiteral("Sub")
        << QStringLiteral("ABC") << 0 << QStringLiteral("ABC...");
    // When not even A fits, GetShortCaption returns an empty string, not bare dots.
    QTest::newRow("not one letter")
        << caption << none << false << 8 << none << QStringLiteral("A") << -1 << QString();
}

void tst_KVHeadLabel::captionShortening()
{
    QFETCH(QString, caption);
    QFETCH(QString, sub);
    QFETCH(bool, ellipsis);
    QFETCH(int, subSize);
    QFETCH(QString, subShown);
    QFETCH(QString, fits);
    QFETCH(int, extra);
    QFETCH(QString, expected);
    TKVHeadLabel label;
    // Measured in the label's own caption font, so the sums below use the font the label is built
    // with.
    const QFontMetrics fm(label.CaptionFont(), &label);
    const int width = 5 + fm.horizontalAdvance(fits) + extra + 8 +
                      fm.horizontalAdvance(QStringLiteral("... ")) + fm.horizontalAdvance(subShown);
    ConfigurePlain(label, width, 20);
    label.SetCaption(caption);
    label.SubCaption()->SetCaption(sub);
    label.SubCaption()->SetEllipsis(ellipsis);
    label.SubCaption()->SetSize(subSize);
    // 5 is the caption's x position, the default margin.
    QCOMPARE(label.GetShortCaption(5), expected);

    if (expected.isEmpty()) { // nothing is drawn, not even the dots
        TKVHeadLabel blank;
        ConfigurePlain(blank, width, 20);
        QCOMPARE(Render(label), Render(blank));
    }
}

void tst_KVHeadLabel::subCaptionThreshold_data()
{
    QTest::addColumn<bool>("ellipsis");
    QTest::addColumn<int>("extra");
    QTest::addColumn<bool>("drawn");
    // A control exactly text width + margin 8 wide: the sub-caption is not drawn at all.
    QTest::newRow("width + 8 = W") << false << 8 << false;
    // One pixel more and it is drawn whole.
    QTest::newRow("width + 8 < W") << false << 9 << true;
    QTest::newRow("with dots, width + 8 = W") << true << 8 << false;
    QTest::newRow("with dots, width + 8 < W") << true << 9 << true;
}

void tst_KVHeadLabel::subCaptionThreshold()
{
    QFETCH(bool, ellipsis);
    QFETCH(int, extra);
    QFETCH(bool, drawn);
    TKVHeadLabel label;
    label.SubCaption()->SetCaption(QStringLiteral("Sub"));
    label.SubCaption()->SetEllipsis(ellipsis);
    // Width of the text as shown, dots included when Ellipsis is on, in the sub-caption's own
    // font.
    const int textWidth =
        QFontMetrics(label.SubCaptionFont(), &label).horizontalAdvance(label.GetSubCaptionText());
    ConfigurePlain(label, textWidth + extra, 20);
    const QRect ink = InkBounds(Render(label), qRgb(255, 255, 255));
    QCOMPARE(!ink.isEmpty(), drawn);
    if (drawn) // right-aligned against the sub-caption margin, whole
        QVERIFY(ink.right() < label.width() - 8 && ink.left() >= 0);
}

void tst_KVHeadLabel::ampersand()
{
    auto render = [](const QString &caption) {
        TKVHeadLabel label;
        ConfigurePlain(label, 100, 24);
        label.SetCaption(caption);
        return Render(label);
    };
    const QRgb white = qRgb(255, 255, 255);
    const QImage plain = render(QStringLiteral("AB"));
    const QImage marked = render(QStringLiteral("A&B"));
    const QImage doubled = render(QStringLiteral("A&&B"));
    const QRect plainInk = InkBounds(plain, white);
    const QRect aInk = InkBounds(render(QStringLiteral("A")), white);
    // Makes sure the B ends well right of the A, so the start of the underline can be told apart
    // from the B.
    QVERIFY(!aInk.isEmpty());
    QVERIFY(plainInk.right() > aInk.right() + 2);

    // "A&B": the letters as in "AB", plus an underline below them that starts after the A
    // and reaches to the end of the B.
    QRect underline;
    for (int y = 0; y < plain.height(); ++y)
        for (int x = 0; x < plain.width(); ++x)
            if (plain.pixel(x, y) != marked.pixel(x, y)) {
                // Every pixel that changes with the mark was white in "AB": the letters are drawn
                // the same, and only new ink is added.
                QCOMPARE(plain.pixel(x, y), white);
                underline |= QRect(x, y, 1, 1);
            }
    QVERIFY(!underline.isEmpty());
    QVERIFY(underline.top() > plainInk.bottom());
    QVERIFY(underline.left() >= aInk.right() - 1);
    QVERIFY(underline.right() >= plainInk.right() - 1);

    // "A&&B": one ampersand shown between the letters, nothing underlined.
    const QRect doubledInk = InkBounds(doubled, white);
    QVERIFY(doubledInk.width() > plainInk.width());
    // Nothing lies more than one pixel below the plain letters, so no underline was added.
    QVERIFY(doubledInk.bottom() <= plainInk.bottom() + 1);
}

void tst_KVHeadLabel::shownText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    QTest::newRow("plain") << QStringLiteral("Header") << QStringLiteral("Header");
    // A single & marks the next letter and is itself dropped.
    QTest::newRow("mark") << QStringLiteral("A&B") << QStringLiteral("AB");
    QTest::newRow("doubled") << QStringLiteral("A&&B") << QStringLiteral("A&B");
    // && first yields a literal &, then &N marks N, so "&N" is shown.
    QTest::newRow("doubled, then a mark") << QStringLiteral("&&&N") << QStringLiteral("&N");
    // A trailing & has no letter to mark and vanishes.
    QTest::newRow("last ampersand") << QStringLiteral("AB&") << QStringLiteral("AB");
    // \n and \r both become spaces, so the text stays on one line.
    QTest::newRow("line breaks") << QStringLiteral("A\nB\rC") << QStringLiteral("A B C");
    QTest::newRow("empty") << QString() << QString();
}

void tst_KVHeadLabel::shownText()
{
    QFETCH(QString, text);
    QFETCH(QString, shown);
    QCOMPARE(ShownText(text), shown);
}

void tst_KVHeadLabel::placeTextLine_data()
{
    QTest::addColumn<QRect>("area");
    QTest::addColumn<QSize>("extent");
    QTest::addColumn<int>("horizontal");
    QTest::addColumn<QRect>("placed");
    // The area spans x 10 to 99 and y 0 to 19. The extent is placed by the horizontal alignment
    // and always centred vertically, with half the spare truncated toward zero.
    const QRect area(10, 0, 90, 20);
    // Spare height 20 - 12 = 8 gives y 4.
    QTest::newRow("left, even spare")
        << area << QSize(30, 12) << int(Qt::AlignLeft) << QRect(10, 4, 30, 12);
    QTest::newRow("left, odd spare")
        << area << QSize(30, 13) << int(Qt::AlignLeft) << QRect(10, 3, 30, 13); // 3.5 gives 3
    // Spare width 90 - 30 = 60, half 30: x 10 + 30 = 40.
    QTest::newRow("centre, even spare")
        << area << QSize(30, 13) << int(Qt::AlignHCenter) << QRect(40, 3, 30, 13);
    QTest::newRow("centre, odd spare")
        << area << QSize(31, 13) << int(Qt::AlignHCenter) << QRect(39, 3, 31, 13); // 29.5 gives 29
    // Right: x = 10 + 90 - 31 = 69.
    QTest::newRow("right") << area << QSize(31, 13) << int(Qt::AlignRight) << QRect(69, 3, 31, 13);
    QTest::newRow("no spare") << area << QSize(90, 20) << int(Qt::AlignHCenter)
                              << QRect(10, 0, 90, 20);
    QTest::newRow("taller than the area")
        << area << QSize(30, 25) << int(Qt::AlignLeft) << QRect(10, -2, 30, 25); // -2.5 gives -2
    // Negative spare: (90 - 95) / 2 = -2.5 truncates to -2, so x is 8 and the line sticks out of
    // the area.
    QTest::newRow("wider than the area")
        << area << QSize(95, 13) << int(Qt::AlignHCenter) << QRect(8, 3, 95, 13); // -2.5 gives -2
    // An area lower down: y 7 + (10 - 7) / 2 = 8, x 0 + 50 - 20 = 30.
    QTest::newRow("lower area") << QRect(0, 7, 50, 10) << QSize(20, 7) << int(Qt::AlignRight)
                                << QRect(30, 8, 20, 7);
}

void tst_KVHeadLabel::placeTextLine()
{
    QFETCH(QRect, area);
    QFETCH(QSize, extent);
    QFETCH(int, horizontal);
    QFETCH(QRect, placed);
    QCOMPARE(PlaceTextLine(area, extent, Qt::Alignment(horizontal)), placed);
}

void tst_KVHeadLabel::captionCentring_data()
{
    // The text is moved by spare pixels beyond where it stands with no spare at all (vertical)
    // or at the left (horizontal); half of an odd spare is truncated.
    QTest::addColumn<bool>("vertical");
    QTest::addColumn<bool>("subCaption");
    QTest::addColumn<TKVHeadLabel::TTextAlignmt>("alignment");
    QTest::addColumn<int>("spare");
    QTest::addColumn<int>("shift");
    using L = TKVHeadLabel;
    QTest::newRow("vertical, spare 1") << true << false << L::taLeft << 1 << 0;
    // Half of spare 2 is 1.
    QTest::newRow("vertical, spare 2") << true << false << L::taLeft << 2 << 1;
    QTest::newRow("vertical, spare 7") << true << false << L::taLeft << 7 << 3;
    QTest::newRow("vertical, spare 8") << true << false << L::taLeft << 8 << 4;
    QTest::newRow("vertical, spare 9") << true << false << L::taLeft << 9 << 4;
    // -3 / 2 = -1.5 truncates to -1: the text moves up by one in a control three pixels too low.
    QTest::newRow("vertical, 3 too few") << true << false << L::taLeft << -3 << -1;
    QTest::newRow("vertical, sub-caption, spare 7") << true << true << L::taLeft << 7 << 3;
    QTest::newRow("vertical, sub-caption, spare 8") << true << true << L::taLeft << 8 << 4;
    // taCenter moves by half the spare: 41 / 2 = 20.
    QTest::newRow("taCenter, spare 41") << false << false << L::taCenter << 41 << 20;
    QTest::newRow("taCenter, spare 42") << false << false << L::taCenter << 42 << 21;
    QTest::newRow("taCenter, spare 43") << false << false << L::taCenter << 43 << 21;
    // taRight moves by the whole spare.
    QTest::newRow("taRight, spare 41") << false << false << L::taRight << 41 << 41;
}

void tst_KVHeadLabel::captionCentring()
{
    QFETCH(bool, vertical);
    QFETCH(bool, subCaption);
    QFETCH(TKVHeadLabel::TTextAlignmt, alignment);
    QFETCH(int, spare);
    QFETCH(int, shift);
    const QString text = QStringLiteral("Header");
    const QRgb white = qRgb(255, 255, 255);

    // The caption at the control's left margin 5, or the sub-caption right-aligned at its
    // margin 0 (it is never centred horizontally).
    auto render = [&](int w, int h, TKVHeadLabel::TTextAlignmt align) {
        TKVHeadLabel label;
        ConfigurePlain(label, w, h);
        // Margin 0 lets the right-aligned sub-caption end at the control's edge.
        label.SubCaption()->SetMargin(0);
        if (subCaption)
            label.SubCaption()->SetCaption(text);
        else
            label.SetCaption(text);
        label.SetAlignment(align);
        return InkBounds(Render(label), white);
    };

    TKVHeadLabel probe;
    const QFont font = subCaption ? probe.SubCaptionFont() : probe.CaptionFont();
    const QFontMetrics fm(font, &probe);
    if (vertical) {
        // The bottom of the letters (the base line: "Header" has no descender) moves with the
        // text, and stays inside the control even when the control is lower than the text.
        const int w = 300;
        // One line of the font: the reference leaves no vertical spare.
        const int h = fm.height();
        const QRect reference = render(w, h, alignment);
        const QRect moved = render(w, h + spare, alignment);
        QCOMPARE(moved.bottom() - reference.bottom(), shift);
        QCOMPARE(moved.left(), reference.left());
    } else {
        // Room for the caption at margin 5 exactly, plus the spare.
        const int w = 5 + fm.horizontalAdvance(text) + spare;
        const int h = 30;
        const QRect reference = render(w, h, TKVHeadLabel::taLeft);
        const QRect moved = render(w, h, alignment);
        QCOMPARE(moved.left() - reference.left(), shift);
        QCOMPARE(moved.top(), reference.top());
        QCOMPARE(moved.size(), reference.size());
    }
}

void tst_KVHeadLabel::stateDoesNotChangePicture()
{
    auto configure = [](TKVHeadLabel &label) {
        ConfigureAsWindowInstance(label);
        label.SetCaption(QStringLiteral("Header"));
        label.SubCaption()->SetCaption(QStringLiteral("Sub"));
        label.SetGlyph(GlyphStrip());
    };
    TKVHeadLabel normal;
    configure(normal);
    const QImage expected = Render(normal);

    TKVHeadLabel disabled;
    configure(disabled);
    disabled.setEnabled(false);
    QCOMPARE(Render(disabled), expected);

    TKVHeadLabel rightToLeft;
    configure(rightToLeft);
    rightToLeft.setLayoutDirection(Qt::RightToLeft);
    QCOMPARE(Render(rightToLeft), expected);
}

void tst_KVHeadLabel::setters_data()
{
    QTest::addColumn<LabelAction>("arrange");
    QTest::addColumn<LabelAction>("act");
    QTest::addColumn<QByteArray>("property");
    QTest::addColumn<int>("expected");
    QTest::addColumn<int>("repaint"); // 1 yes, 0 no, -1 not checked

    const LabelAction nothing = [](TKVHeadLabel &) {};
    const LabelAction withSub = [](TKVHeadLabel &l) {
        l.SubCaption()->SetCaption(QStringLiteral("Sub"));
    };
    const LabelAction alClient = [](TKVHeadLabel &l) { l.SetAlign(TKVHeadLabel::alClient); };
    using L = TKVHeadLabel;

    // Docking to fill the parent turns off automatic sizing; -1 leaves paints unchecked.
    QTest::newRow("alClient switches AutoBounds off")
        << nothing << alClient << QByteArray("AutoBounds") << 0 << -1;
    // While alClient is set, SetAutoBounds(true) is ignored.
    QTest::newRow("AutoBounds refused under alClient")
        << alClient << LabelAction([](L &l) { l.SetAutoBounds(true); }) << QByteArray("AutoBounds")
        << 0 << -1;
    // Leaving alClient does not bring AutoBounds back.
    QTest::newRow("alNone after alClient keeps AutoBounds off")
        << alClient << LabelAction([](L &l) { l.SetAlign(L::alNone); }) << QByteArray("AutoBounds")
        << 0 << -1;
    QTest::newRow("taCenter without sub-caption")
        << nothing << LabelAction([](L &l) { l.SetAlignment(L::taCenter); })
        << QByteArray("Alignment") << int(L::taCenter) << 1;
    // With a sub-caption only taLeft is kept: taRight is refused and nothing is repainted.
    QTest::newRow("taRight refused with sub-caption")
        << withSub << LabelAction([](L &l) { l.SetAlignment(L::taRight); })
        << QByteArray("Alignment") << int(L::taLeft) << 0;
    // Setting the same value again still schedules a repaint, unlike the gradient end colour.
    QTest::newRow("same alignment still repaints")
        << nothing << LabelAction([](L &l) { l.SetAlignment(L::taLeft); })
        << QByteArray("Alignment") << int(L::taLeft) << 1;
    // Giving the sub-caption a text puts a right alignment back to taLeft.
    QTest::newRow("sub-caption text puts alignment to taLeft")
        << LabelAction([](L &l) { l.SetAlignment(L::taRight); }) << withSub
        << QByteArray("Alignment") << int(L::taLeft) << 1;
    // Ellipsis needs a sub-caption text; without one the value stays false and nothing is painted.
    QTest::newRow("Ellipsis refused without sub-caption")
        << nothing << LabelAction([](L &l) { l.SubCaption()->SetEllipsis(true); })
        << QByteArray("SubCaptionEllipsis") << 0 << 0;
    QTest::newRow("Ellipsis with sub-caption")
        << withSub << LabelAction([](L &l) { l.SubCaption()->SetEllipsis(true); })
        << QByteArray("SubCaptionEllipsis") << 1 << 1;
    // Clearing the text later leaves Ellipsis on.
    QTest::newRow("Ellipsis stays when the sub-caption is cleared") << LabelAction([](L &l) {
        l.SubCaption()->SetCaption(QStringLiteral("Sub"));
        l.SubCaption()->SetEllipsis(true);
    }) << LabelAction([](L &l) {
        l.SubCaption()->SetCaption(QString());
    }) << QByteArray("SubCaptionEllipsis") << 1 << -1;
    // RoundBit is kept within 0 to 7: 9 stores 7, and -3 stores 0.
    QTest::newRow("RoundBit 9 stores 7") << nothing << LabelAction([](L &l) { l.SetRoundBit(9); })
                                         << QByteArray("RoundBit") << 7 << 1;
    QTest::newRow("RoundBit -3 stores 0")
        << LabelAction([](L &l) { l.SetRoundBit(4); })
        << LabelAction([](L &l) { l.SetRoundBit(-3); }) << QByteArray("RoundBit") << 0 << 1;
    QTest::newRow("same RoundBit still repaints")
        << nothing << LabelAction([](L &l) { l.SetRoundBit(0); }) << QByteArray("RoundBit") << 0
        << 1;
    QTest::newRow("same NumGlyphs still repaints")
        << nothing << LabelAction([](L &l) { l.SetNumGlyphs(1); }) << QByteArray("NumGlyphs") << 1
        << 1;
    // Setting the current end colour again causes no paint.
    QTest::newRow("same end colour does not repaint")
        << nothing << LabelAction([](L &l) { l.Gradient()->SetEndColor(clSilver); })
        << QByteArray("GradientEndColor") << clSilver << 0;
    QTest::newRow("new end colour repaints")
        << nothing << LabelAction([](L &l) { l.Gradient()->SetEndColor(clWhite); })
        << QByteArray("GradientEndColor") << clWhite << 1;
    QTest::newRow("gradient style repaints")
        << nothing << LabelAction([](L &l) { l.Gradient()->SetStyle(L::gsBottom); })
        << QByteArray("GradientStyle") << int(L::gsBottom) << 1;
    QTest::newRow("bound lines repaint")
        << nothing << LabelAction([](L &l) { l.SetBoundLines(L::blTop); })
        << QByteArray("BoundLines") << int(L::blTop) << 1;
    QTest::newRow("sub-caption size repaints")
        << nothing << LabelAction([](L &l) { l.SubCaption()->SetSize(12); })
        << QByteArray("SubCaptionSize") << 12 << 1;
    QTest::newRow("glyph mode repaints")
        << nothing << LabelAction([](L &l) { l.SetGlyphMode(L::gmOverlayed); })
        << QByteArray("GlyphMode") << int(L::gmOverlayed) << 1;
    // setProperty under this name also applies the value and repaints.
    QTest::newRow("settable as a property")
        << nothing
        << LabelAction([](L &l) { l.setProperty("GradientStartColor", QVariant(clWhite)); })
        << QByteArray("GradientStartColor") << clWhite << 1;
}

void tst_KVHeadLabel::setters()
{
    QFETCH(LabelAction, arrange);
    QFETCH(LabelAction, act);
    QFETCH(QByteArray, property);
    QFETCH(int, expected);
    QFETCH(int, repaint);

    // A shown parent is needed for paint events to be delivered at all.
    QWidget host;
    host.resize(200, 60);
    auto *label = new CountingLabel;
    label->setParent(&host);
    label->SetAutoBounds(false);
    label->setGeometry(10, 10, 100, 30);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    arrange(*label);
    // Lets paints caused by showing and by arrange pass before the counter is reset.
    QTest::qWait(20);
    label->Paints = 0;

    act(*label);
    // Read by name through the meta-object, so each row also checks that the property exists.
    const QVariant value = label->property(property.constData());
    QVERIFY(value.isValid());
    QCOMPARE(value.toInt(), expected);
    if (repaint == 1) {
        // Repaints arrive through the event loop, so the count is polled for up to a second.
        QTRY_VERIFY_WITH_TIMEOUT(label->Paints > 0, 1000);
    } else if (repaint == 0) {
        // Waits 50 ms, time for a stray update to arrive, before stating that none came.
        QTest::qWait(50);
        QCOMPARE(label->Paints, 0);
    }
}

void tst_KVHeadLabel::glyphShapes_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<int>("numGlyphs");
    QTest::newRow("48 x 16") << QSize(48, 16) << true << 3;
    QTest::newRow("16 x 16") << QSize(16, 16) << true << 1;
    // 40 x 16 is not a whole number of 16-pixel images, yet it is accepted as one image.
    QTest::newRow("40 x 16") << QSize(40, 16) << true << 1;
    // A picture narrower than it is high counts as one image.
    QTest::newRow("narrower than high") << QSize(8, 16) << true << 1;
    // A null image is accepted and puts the count back to 1.
    QTest::newRow("empty") << QSize() << true << 1;
    // Five images are refused: SetGlyph returns false, the earlier count of 2 stays, and
    // GlyphRangeError reports 5.
    QTest::newRow("80 x 16, five images") << QSize(80, 16) << false << 2;
}

void tst_KVHeadLabel::glyphShapes()
{
    QFETCH(QSize, size);
    QFETCH(bool, accepted);
    QFETCH(int, numGlyphs);
    TKVHeadLabel label;
    // A two-image strip is set first, so a refused picture can be seen to leave the count in
    // place.
    label.SetGlyph(QImage(32, 16, QImage::Format_RGB32)); // two images before
    QCOMPARE(label.NumGlyphs(), 2);
    QSignalSpy rangeErrors(&label, &TKVHeadLabel::GlyphRangeError);

    QImage picture;
    if (size.isValid()) {
        picture = QImage(size, QImage::Format_RGB32);
        picture.fill(Qt::red);
    }
    QCOMPARE(label.SetGlyph(picture), accepted);
    QCOMPARE(label.NumGlyphs(), numGlyphs);
    QCOMPARE(label.Glyph(), picture); // kept even when out of range
    QCOMPARE(rangeErrors.count(), accepted ? 0 : 1);
    if (!accepted) {
        QCOMPARE(rangeErrors.at(0).at(0).toInt(), 5);
        Render(label); // and still paints
    }
}

namespace {

// The size an automatically sized label takes for the caption "Header" alone in a 300 x 200
// parent; the other sizes are told as what they add to it.
QSize PlainContentSize()
{
    // The label is made inside a sized parent and sized by SetCaption; the parent deletes it on
    // return.
    QWidget parent;
    parent.resize(300, 200);
    auto *label = new TKVHeadLabel(&parent);
    label->SetCaption(QStringLiteral("Header"));
    return label->size();
}

} // namespace

void tst_KVHeadLabel::sizing_data()
{
    QTest::addColumn<TKVHeadLabel::TAlign>("align");
    QTest::addColumn<TKVHeadLabel::TBoundLines>("lines");
    QTest::addColumn<QSize>("glyph");
    QTest::addColumn<QRect>("expected");
    using L = TKVHeadLabel;
    const L::TBoundLines none;
    const L::TBoundLines all = L::blLeft | L::blTop | L::blRight | L::blBottom;
    const QSize content = PlainContentSize();
    const int w = content.width();
    const int h = content.height();
    // Keeps the 40-pixel glyph row meaningful: the glyph must be taller than the text to set the
    // height.
    QVERIFY(h < 40);

    QTest::newRow("alNone keeps its place") << L::alNone << none << QSize() << QRect(10, 10, w, h);
    // Each bound line adds one pixel on its side: all four give w + 2 by h + 2.
    QTest::newRow("alNone, all lines")
        << L::alNone << all << QSize() << QRect(10, 10, w + 2, h + 2);
    // The whole strip counts, not its first image, and a glyph higher than the text sets the
    // height.
    QTest::newRow("alNone, strip of three 40 x 40 images")
        << L::alNone << none << QSize(120, 40) << QRect(10, 10, w + 120, 40);
    // alTop spans the parent's width 300 at the top; only the height is automatic, h + 2 for two
    // lines.
    QTest::newRow("alTop, top and bottom lines")
        << L::alTop << L::TBoundLines(L::blTop | L::blBottom) << QSize() << QRect(0, 0, 300, h + 2);
    // alBottom sits at y = 200 - h.
    QTest::newRow("alBottom") << L::alBottom << none << QSize() << QRect(0, 200 - h, 300, h);
    // alLeft takes the full parent height and w + 1 for its left line.
    QTest::newRow("alLeft") << L::alLeft << L::TBoundLines(L::blLeft) << QSize()
                            << QRect(0, 0, w + 1, 200);
    QTest::newRow("alRight") << L::alRight << none << QSize() << QRect(300 - w, 0, w, 200);
    // alClient fills the parent and turns AutoBounds off.
    QTest::newRow("alClient") << L::alClient << none << QSize() << QRect(0, 0, 300, 200);
    // alCustom keeps the geometry set before, 50 x 50 at (10, 10), whatever the content.
    QTest::newRow("alCustom") << L::alCustom << all << QSize(120, 40) << QRect(10, 10, 50, 50);
}

void tst_KVHeadLabel::sizing()
{
    QFETCH(TKVHeadLabel::TAlign, align);
    QFETCH(TKVHeadLabel::TBoundLines, lines);
    QFETCH(QSize, glyph);
    QFETCH(QRect, expected);

    QWidget parent;
    parent.resize(300, 200);
    auto *label = new TKVHeadLabel(&parent);
    // The starting geometry, whose position alNone and alCustom keep.
    label->setGeometry(10, 10, 50, 50);
    label->SetAlign(align);
    label->SetBoundLines(lines);
    if (glyph.isValid()) {
        QImage picture(glyph, QImage::Format_RGB32);
        picture.fill(Qt::red);
        label->SetGlyph(picture);
    }
    // The caption is set last, so its sizing sees the alignment, the lines and the glyph already
    // in place.
    label->SetCaption(QStringLiteral("Header"));
    QCOMPARE(label->geometry(), expected);
    QCOMPARE(label->AutoBounds(), align != TKVHeadLabel::alClient);
}

void tst_KVHeadLabel::sizingIsTight_data()
{
    // After sizing the caption, drawn at captionX, has just room: one pixel less and it is cut.
    QTest::addColumn<bool>("glyph"); // one 16 x 16 image
    QTest::addColumn<QString>("sub");
    QTest::addColumn<bool>("ellipsis");
    QTest::addColumn<int>("margin");
    QTest::addColumn<int>("spacing");
    QTest::addColumn<int>("subMargin");
    QTest::addColumn<int>("captionX");
    // captionX 10 = margin 5 + spacing 5, even without a glyph.
    QTest::newRow("caption alone (spacing counted all the same)")
        << false << QString() << false << 5 << 5 << 8 << 10;
    // After a glyph: 5 + 16 + 5 = 26.
    QTest::newRow("after a glyph") << true << QString() << false << 5 << 5 << 8 << 26;
    QTest::newRow("with a sub-caption")
        << false << QStringLiteral("Sub") << false << 5 << 5 << 8 << 10;
    QTest::newRow("with a sub-caption and its dots")
        << false << QStringLiteral("Sub") << true << 5 << 5 << 8 << 10;
    // Margin 9 + glyph 16 + spacing 3 = 28; the sub-caption margin is 12.
    QTest::newRow("other margins") << true << QStringLiteral("Sub") << false << 9 << 3 << 12 << 28;
}

void tst_KVHeadLabel::sizingIsTight()
{
    QFETCH(bool, glyph);
    QFETCH(QString, sub);
    QFETCH(bool, ellipsis);
    QFETCH(int, margin);
    QFETCH(int, spacing);
    QFETCH(int, subMargin);
    QFETCH(int, captionX);

    QWidget parent;
    auto *label = new TKVHeadLabel(&parent);
    label->SetMargin(margin);
    label->SetSpacing(spacing);
    label->SubCaption()->SetMargin(subMargin);
    label->SubCaption()->SetCaption(sub);
    label->SubCaption()->SetEllipsis(ellipsis);
    if (glyph)
        label->SetGlyph(QImage(16, 16, QImage::Format_RGB32));
    label->SetCaption(QStringLiteral("Header"));
    QCOMPARE(label->GetShortCaption(captionX), QStringLiteral("Header"));
    // One pixel narrower must cut the caption: the automatic width had no slack.
    label->resize(label->width() - 1, label->height());
    QCOMPARE(label->GetShortCaption(captionX), QStringLiteral("Heade..."));
}

void tst_KVHeadLabel::sizingHeightFitsTheTexts()
{
    QWidget parent;
    auto *label = new TKVHeadLabel(&parent);
    label->SetCaption(QStringLiteral("Header"));
    const int captionHeight = label->height();
    QCOMPARE(captionHeight, QFontMetrics(label->CaptionFont(), label).height()); // one line
    label->SubCaption()->SetSize(30);
    label->SubCaption()->SetCaption(QStringLiteral("Sub"));
    // A 30-point sub-caption raises the automatic height.
    QVERIFY(label->height() > captionHeight);

    // Painted in that height, the large sub-caption is whole: its ink touches no edge.
    label->Gradient()->SetStyle(TKVHeadLabel::gsNone);
    label->SubCaption()->SetColor(0x0000FF); // red
    const QRect ink = ColourBounds(Render(*label), qRgb(255, 0, 0));
    QVERIFY(!ink.isEmpty());
    // Ink clear of the top and bottom rows shows the sub-caption is not clipped.
    QVERIFY(ink.top() > 0);
    QVERIFY(ink.bottom() < label->height() - 1);
}

void tst_KVHeadLabel::alignFollowsParent()
{
    QFrame panel;
    panel.setFrameStyle(QFrame::Panel | QFrame::Sunken);
    panel.setLineWidth(1);
    panel.resize(302, 32);
    panel.show(); // a hidden widget learns of its size only when shown
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    auto *client = new TKVHeadLabel(&panel);
    client->SetAlign(TKVHeadLabel::alClient);
    // The frame's one-pixel line is left out: alClient fills the inner area, 300 x 30 at (1, 1).
    QCOMPARE(client->geometry(), QRect(1, 1, 300, 30));

    auto *bottom = new TKVHeadLabel(&panel);
    bottom->SetAutoBounds(false);
    bottom->resize(40, 10);
    bottom->SetAlign(TKVHeadLabel::alBottom);
    // alBottom keeps its own height 10 and sits at 31 - 10 = 21.
    QCOMPARE(bottom->geometry(), QRect(1, 21, 300, 10));

    // Resizing the parent lays out the docked labels again without any call on them.
    panel.resize(402, 52);
    QCOMPARE(client->geometry(), QRect(1, 1, 400, 50));
    QCOMPARE(bottom->geometry(), QRect(1, 41, 400, 10));
}

void tst_KVHeadLabel::clicks_data()
{
    QTest::addColumn<bool>("glyph");
    QTest::addColumn<bool>("glyphHandlers");
    QTest::addColumn<int>("x");
    QTest::addColumn<bool>("onGlyph");
    // Margin 5 and a 48 pixels wide strip: the column is 5 to 53, both ends included.
    QTest::newRow("right end of the column") << true << true << 53 << true;
    QTest::newRow("one pixel further") << true << true << 54 << false;
    QTest::newRow("left end of the column") << true << true << 5 << true;
    QTest::newRow("left of the column") << true << true << 4 << false;
    // With nothing connected to the glyph signals, a press on the glyph counts as an ordinary
    // click.
    QTest::newRow("column without glyph handlers") << true << false << 10 << false;
    // Without a glyph the column is not special.
    QTest::newRow("no glyph") << false << true << 10 << false;
}

void tst_KVHeadLabel::clicks()
{
    QFETCH(bool, glyph);
    QFETCH(bool, glyphHandlers);
    QFETCH(int, x);
    QFETCH(bool, onGlyph);
    TKVHeadLabel label;
    ConfigurePlain(label, 200, 30);
    if (glyph)
        label.SetGlyph(GlyphStrip());
    QSignalSpy clicks(&label, &TKVHeadLabel::OnClick);
    QSignalSpy dblClicks(&label, &TKVHeadLabel::OnDblClick);
    std::unique_ptr<QSignalSpy> glyphClicks, glyphDblClicks;
    // Whether anything is connected to the glyph signals decides where a glyph click goes, so the
    // spies are made only in rows that want them.
    if (glyphHandlers) {
        glyphClicks = std::make_unique<QSignalSpy>(&label, &TKVHeadLabel::OnGlyphClick);
        glyphDblClicks = std::make_unique<QSignalSpy>(&label, &TKVHeadLabel::OnGlyphDblClick);
    }

    // A double-click: press, release, second press as double-click, release.
    const QPoint at(x, 25);
    const QPoint global = label.mapToGlobal(at);
    SendMouse(label, QEvent::MouseButtonPress, at, global, Qt::LeftButton);
    // The click signal fires on the press, not on the release.
    QCOMPARE((onGlyph ? glyphClicks->count() : clicks.count()), 1); // on the press
    SendMouse(label, QEvent::MouseButtonRelease, at, global, Qt::NoButton);
    // The double-click event gives one double-click signal and no second click.
    SendMouse(label, QEvent::MouseButtonDblClick, at, global, Qt::LeftButton);
    SendMouse(label, QEvent::MouseButtonRelease, at, global, Qt::NoButton);

    QCOMPARE(clicks.count(), onGlyph ? 0 : 1);
    QCOMPARE(dblClicks.count(), onGlyph ? 0 : 1);
    if (glyphHandlers) {
        QCOMPARE(glyphClicks->count(), onGlyph ? 1 : 0);
        QCOMPARE(glyphDblClicks->count(), onGlyph ? 1 : 0);
        if (onGlyph)
            QCOMPARE(glyphClicks->at(0).at(0).value<TKVHeadLabel *>(), &label);
    }
}

void tst_KVHeadLabel::formMove_data()
{
    QTest::addColumn<bool>("formMove");
    QTest::addColumn<bool>("systemMove"); // whether the window system takes the move
    QTest::newRow("no FormMove") << false << true;
    QTest::newRow("system move") << true << true;
    // The starter refuses, so the label moves the window itself by following the mouse.
    QTest::newRow("move by the control itself") << true << false;
}

void tst_KVHeadLabel::formMove()
{
    QFETCH(bool, formMove);
    QFETCH(bool, systemMove);
    QWidget form;
    form.resize(200, 100);
    form.move(100, 100);
    auto *label = new TKVHeadLabel(&form);
    ConfigurePlain(*label, 200, 30);
    label->SetFormMove(formMove);
    int starts = 0;
    // Called on a press when FormMove is on; it counts calls and reports success only for the
    // form's own window when systemMove is set.
    label->SetSystemMoveStarter([&](QWindow *window) {
        ++starts;
        return window == form.windowHandle() && systemMove;
    });
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    const QPoint formPos = form.pos();
    QSignalSpy clicks(label, &TKVHeadLabel::OnClick);

    const QPoint at(10, 10);
    const QPoint global = label->mapToGlobal(at);
    SendMouse(*label, QEvent::MouseButtonPress, at, global, Qt::LeftButton);
    QCOMPARE(starts, formMove ? 1 : 0);
    QCOMPARE(clicks.count(), formMove ? 0 : 1); // with a move, only once the button is up
    // A move 30 right and 15 down with the button held.
    SendMouse(*label, QEvent::MouseMove, at + QPoint(30, 15), global + QPoint(30, 15),
              Qt::LeftButton);
    if (formMove && !systemMove)
        QCOMPARE(form.pos(), formPos + QPoint(30, 15));
    else
        QCOMPARE(form.pos(), formPos);
    if (formMove && systemMove) // the move ends unseen; the next mouse event tells
        QCOMPARE(clicks.count(), 1);
    SendMouse(*label, QEvent::MouseButtonRelease, at, global, Qt::NoButton);
    // The release completes the single click in every row.
    QCOMPARE(clicks.count(), 1);
}

void tst_KVHeadLabel::fonts()
{
    QWidget parent;
    QFont parentFont(QStringLiteral("DejaVu Sans"));
    parentFont.setPointSize(7);
    parent.setFont(parentFont);

    auto *label = new TKVHeadLabel(&parent);
    // A new child follows the parent's font: 7 points and not bold.
    QVERIFY(label->ParentFont());
    QCOMPARE(label->CaptionFont().pointSize(), 7);
    QVERIFY(!label->CaptionFont().bold());

    // A font of its own ends the following, and becomes the caption font; it does not size.
    label->SetCaption(QStringLiteral("Header"));
    const QSize sized = label->size();
    QFont own = label->font();
    own.setPointSize(14);
    label->setFont(own);
    QVERIFY(!label->ParentFont());
    QCOMPARE(label->CaptionFont().pointSize(), 14);
    // The font change does not resize, although AutoBounds is on.
    QCOMPARE(label->size(), sized);
    parentFont.setPointSize(9);
    parent.setFont(parentFont);
    // Changes to the parent no longer reach the label.
    QCOMPARE(label->CaptionFont().pointSize(), 14);

    label->SetParentFont(true);
    // Turning ParentFont back on picks up the parent's current 9 points at once.
    QCOMPARE(label->CaptionFont().pointSize(), 9);

    // The sub-caption keeps the caption's face with its own size and style.
    label->SubCaption()->SetSize(11);
    // Styles combine as flags.
    label->SubCaption()->SetStyle(TKVHeadLabel::fsItalic | TKVHeadLabel::fsUnderline);
    const QFont sub = label->SubCaptionFont();
    QCOMPARE(sub.family(), label->CaptionFont().family());
    QCOMPARE(sub.pointSize(), 11);
    QVERIFY(sub.italic() && sub.underline() && !sub.bold());
}

namespace {

// A window with a first edit box that holds the focus, a second one for the label to point
// at, and the label between them.
struct TFocusWindow {
    QWidget Window;
    // Declared after Window, so Window exists when these children are created with it as parent;
    // its destructor deletes them.
    QLineEdit *First = new QLineEdit(&Window);
    TKVHeadLabel *Label = new TKVHeadLabel(&Window);
    QLineEdit *Second = new QLineEdit(&Window);

    TFocusWindow()
    {
        Window.resize(300, 100);
        First->setGeometry(5, 5, 100, 20);
        Label->move(5, 30);
        Second->setGeometry(5, 60, 100, 20);
    }

    bool Show()
    {
        Window.show();
        // The window must be active for Alt shortcuts to reach it.
        QApplication::setActiveWindow(&Window);
        if (!QTest::qWaitForWindowActive(&Window))
            return false;
        First->setFocus();
        // Reports whether the first box really holds the focus, so each test starts from a known
        // place.
        return First->hasFocus();
    }

    void PressAlt(int key) const
    {
        // With the character spelt out, since QTest knows only the Latin keys by themselves.
        QTest::sendKeyEvent(QTest::Click, QApplication::focusWidget(), Qt::Key(key),
                            QString(QChar(key)).toLower(), Qt::AltModifier);
    }
};

} // namespace

void tst_KVHeadLabel::focusControlAccelerator_data()
{
    QTest::addColumn<QString>("caption");
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("labelEnabled");
    QTest::addColumn<bool>("focused");
    QTest::newRow("underlined letter") << QStringLiteral("&Name") << int(Qt::Key_N) << true << true;
    QTest::newRow("inside the word") << QStringLiteral("Na&me") << int(Qt::Key_M) << true << true;
    // Case does not matter: "&name" answers to the N key.
    QTest::newRow("small letter") << QStringLiteral("&name") << int(Qt::Key_N) << true << true;
    // A non-Latin letter works as well, sent by its Unicode value.
    QTest::newRow("Cyrillic letter")
        << QStringLiteral("&Имя") << int(QChar(u'И').unicode()) << true << true;
    QTest::newRow("another letter") << QStringLiteral("&Name") << int(Qt::Key_A) << true << false;
    // After && the N is not marked.
    QTest::newRow("doubled ampersand marks nothing")
        << QStringLiteral("A&&Name") << int(Qt::Key_N) << true << false;
    QTest::newRow("no mark") << QStringLiteral("Name") << int(Qt::Key_N) << true << false;
    // A disabled label does not pass the focus on.
    QTest::newRow("disabled label") << QStringLiteral("&Name") << int(Qt::Key_N) << false << false;
}

void tst_KVHeadLabel::focusControlAccelerator()
{
    QFETCH(QString, caption);
    QFETCH(int, key);
    QFETCH(bool, labelEnabled);
    QFETCH(bool, focused);
    TFocusWindow w;
    w.Label->SetCaption(caption);
    // Set through the property system, which checks that FocusControl is exposed there.
    w.Label->setProperty("FocusControl", QVariant::fromValue<QWidget *>(w.Second));
    QCOMPARE(w.Label->FocusControl(), w.Second);
    w.Label->setEnabled(labelEnabled);
    QVERIFY(w.Show());

    w.PressAlt(key);
    QCOMPARE(w.Second->hasFocus(), focused);
    QCOMPARE(w.First->hasFocus(), !focused);
    // The label itself never takes the focus.
    QVERIFY(!w.Label->hasFocus());
}

void tst_KVHeadLabel::focusControlFollowsChanges()
{
    TFocusWindow w;
    w.Label->SetFocusControl(w.Second); // before the caption has a mark
    w.Label->SetCaption(QStringLiteral("&Name"));
    QVERIFY(w.Show());
    w.PressAlt(Qt::Key_N);
    QVERIFY(w.Second->hasFocus());

    // A new caption brings its own letter; the old one is free again.
    w.First->setFocus();
    w.Label->SetCaption(QStringLiteral("&Other"));
    // N is no longer bound, so the focus stays on First.
    w.PressAlt(Qt::Key_N);
    QVERIFY(w.First->hasFocus());
    w.PressAlt(Qt::Key_O);
    QVERIFY(w.Second->hasFocus());

    // Another control takes the letter over.
    w.Label->SetFocusControl(w.First);
    // Alt+O now focuses the new control, First, which already had the focus.
    w.PressAlt(Qt::Key_O);
    QVERIFY(w.First->hasFocus());

    // A control that cannot take the focus, or none, leaves the focus where it is.
    w.Label->SetFocusControl(w.Second);
    w.Second->setEnabled(false);
    w.PressAlt(Qt::Key_O);
    QVERIFY(w.First->hasFocus());
    w.Second->setEnabled(true);
    w.Label->SetFocusControl(nullptr);
    w.PressAlt(Qt::Key_O);
    QVERIFY(w.First->hasFocus());
}

void tst_KVHeadLabel::focusControlDestroyed()
{
    TFocusWindow w;
    auto *doomed = new QLineEdit(&w.Window);
    doomed->setGeometry(150, 5, 100, 20);
    w.Label->SetCaption(QStringLiteral("&Name"));
    w.Label->SetFocusControl(doomed);
    QVERIFY(w.Show());

    delete doomed;
    // Deleting the control clears the label's pointer at once, through the getter and the property
    // alike.
    QCOMPARE(w.Label->FocusControl(), nullptr);
    QVERIFY(!w.Label->property("FocusControl").value<QWidget *>());
    w.PressAlt(Qt::Key_N);
    QVERIFY(w.First->hasFocus());
    // Painting must still work with no control left.
    Render(*w.Label);

    // The label goes on working with a new control.
    w.Label->SetFocusControl(w.Second);
    w.PressAlt(Qt::Key_N);
    QVERIFY(w.Second->hasFocus());

    // A label that is gone first leaves its control free to go later, or with it.
    auto *other = new QLineEdit(&w.Window);
    w.Label->SetFocusControl(other);
    // Here the label goes first and its control is deleted afterwards.
    delete w.Label;
    w.Label = nullptr;
    delete other;
    auto *label = new TKVHeadLabel(&w.Window);
    // A control that is the label's own child is deleted along with the label.
    label->SetFocusControl(new QLineEdit(label));
    delete label;
    w.First->setFocus();
    // No label is left to answer Alt+N, so the focus stays put.
    w.PressAlt(Qt::Key_N);
    QVERIFY(w.First->hasFocus());
}

void tst_KVHeadLabel::showHint_data()
{
    QTest::addColumn<bool>("showHint");
    QTest::addColumn<QString>("tip");
    QTest::newRow("shown") << true << QStringLiteral("Label tip");
    // With ShowHint false the tooltip request goes on to the parent, which shows its own text.
    QTest::newRow("left to the parent") << false << QStringLiteral("Panel tip");
}

void tst_KVHeadLabel::showHint()
{
    QFETCH(bool, showHint);
    QFETCH(QString, tip);
    QWidget panel;
    panel.resize(200, 60);
    panel.setToolTip(QStringLiteral("Panel tip"));
    auto *label = new TKVHeadLabel(&panel);
    label->setGeometry(10, 10, 100, 30);
    label->setToolTip(QStringLiteral("Label tip"));
    // ShowHint defaults to true.
    QVERIFY(label->ShowHint());
    label->setProperty("ShowHint", showHint);
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));

    // A tooltip help event at (20, 20) inside the label.
    QHelpEvent help(QEvent::ToolTip, QPoint(20, 20), label->mapToGlobal(QPoint(20, 20)));
    QApplication::sendEvent(label, &help);
    // The tooltip appears through the event loop, so the text is polled.
    QTRY_COMPARE(QToolTip::text(), tip);
    // Hidden so that the next row starts with no tooltip showing.
    QToolTip::hideText();
}

void tst_KVHeadLabel::mouseEventsAndContextMenu()
{
    // The mouse reaches an event filter before the label acts: the press comes before the
    // click. A right press is no click and asks for the context menu.
    QWidget window;
    window.resize(200, 60);
    auto *label = new TKVHeadLabel(&window);
    ConfigurePlain(*label, 100, 30);
    label->move(10, 10);
    // CustomContextMenu makes Qt emit customContextMenuRequested for a right press instead of
    // calling contextMenuEvent.
    label->setContextMenuPolicy(Qt::CustomContextMenu);
    QStringList seen;
    struct TFilter : QObject {
        QStringList *Seen = nullptr;
        bool eventFilter(QObject *, QEvent *e) override
        {
            if (e->type() == QEvent::MouseButtonPress)
                Seen->append(QStringLiteral("down"));
            else if (e->type() == QEvent::MouseButtonRelease)
                Seen->append(QStringLiteral("up"));
            // Returning false lets every event go on to the label.
            return false;
        }
    } filter;
    filter.Seen = &seen;
    label->installEventFilter(&filter);
    connect(label, &TKVHeadLabel::OnClick, label, [&] { seen.append(QStringLiteral("click")); });
    QSignalSpy menus(label, &QWidget::customContextMenuRequested);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    const QPoint at(30, 20);
    // Sent through the window handle, so the press and release reach the label as real input
    // would, through the filter first.
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, label->mapTo(&window, at));
    QCOMPARE(seen,
             (QStringList{QStringLiteral("down"), QStringLiteral("click"), QStringLiteral("up")}));
    QCOMPARE(menus.count(), 0);

    seen.clear();
    QTest::mouseClick(window.windowHandle(), Qt::RightButton, {}, label->mapTo(&window, at));
    QCOMPARE(seen, (QStringList{QStringLiteral("down"), QStringLiteral("up")}));
    QCOMPARE(menus.count(), 1);
    // The menu position is in label coordinates, the point clicked.
    QCOMPARE(menus.at(0).at(0).toPoint(), at);
}

QTEST_MAIN(tst_KVHeadLabel)
#include "tst_KVHeadLabel.moc"
