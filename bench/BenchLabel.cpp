#include "KVHeadLabel.h"

#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <array>

namespace {

constexpr int LabelWidth = 300;
constexpr int LabelHeight = 30;

// The label behind the window's generate button, with the window's settings.
void SetUpWindowLabel(TKVHeadLabel &label)
{
    label.SetAutoBounds(false);
    label.resize(LabelWidth, LabelHeight);
    label.SetBoundLines({});
    label.SetGradientEndColor(clWhite);
    label.SetGradientStyle(TKVHeadLabel::gsBottom);
    label.SetSubCaptionEllipsis(false);
    label.SetSubCaptionStyle({});
}

QImage PaintTarget()
{
    return QImage(LabelWidth, LabelHeight, QImage::Format_ARGB32_Premultiplied);
}

// One paint as the toolkit asks for it: a painter begun on the surface, the label's paint.
void BM_LabelPaint(benchmark::State &state)
{
    TKVHeadLabel label;
    SetUpWindowLabel(label);
    QImage image = PaintTarget();
    {
        // The first paint of the run loads the font database; the window has done that long
        // before its label is painted.
        QPainter painter(&image);
        label.Paint(painter);
    }
    for (auto _ : state) {
        QPainter painter(&image);
        label.Paint(painter);
    }
    benchmark::DoNotOptimize(image.constBits());
}
BENCHMARK(BM_LabelPaint);

// The same picture the cheapest way: one fill per pixel row in the colour it ends up with.
void BM_LabelPaint_Floor(benchmark::State &state)
{
    TKVHeadLabel label;
    SetUpWindowLabel(label);
    QImage image = PaintTarget();
    {
        QPainter painter(&image);
        label.Paint(painter);
    }
    std::array<QColor, LabelHeight> rowColors;
    for (int y = 0; y < LabelHeight; ++y)
        rowColors[y] = image.pixelColor(0, y);
    for (auto _ : state) {
        QPainter painter(&image);
        for (int y = 0; y < LabelHeight; ++y)
            painter.fillRect(QRect(0, y, LabelWidth, 1), rowColors[y]);
    }
    benchmark::DoNotOptimize(image.constBits());
}
BENCHMARK(BM_LabelPaint_Floor);

} // namespace
