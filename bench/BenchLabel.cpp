// SPDX-License-Identifier: MIT
#include "KVHeadLabel.h"
#include "Main.h"

#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <vector>

namespace {

// The label behind the window's generate button, in its window.
class TWindowLabel
{
public:
    TWindowLabel() : m_label(m_window.findChild<TKVHeadLabel *>(QStringLiteral("KVHeadLabel1")))
    {
        if (!m_label)
            qFatal("the window has no KVHeadLabel1");
    }

    TKVHeadLabel &Label() const { return *m_label; }
    QImage PaintTarget() const
    {
        return QImage(m_label->size(), QImage::Format_ARGB32_Premultiplied);
    }

private:
    TForm1 m_window;
    TKVHeadLabel *m_label;
};

// One paint as the toolkit asks for it: a painter begun on the surface, the label's paint.
void BM_LabelPaint(benchmark::State &state)
{
    const TWindowLabel window;
    TKVHeadLabel &label = window.Label();
    QImage image = window.PaintTarget();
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
    const TWindowLabel window;
    QImage image = window.PaintTarget();
    {
        QPainter painter(&image);
        window.Label().Paint(painter);
    }
    const int width = image.width();
    std::vector<QColor> rowColors;
    for (int y = 0; y < image.height(); ++y)
        rowColors.push_back(image.pixelColor(0, y));
    for (auto _ : state) {
        QPainter painter(&image);
        for (int y = 0; y < int(rowColors.size()); ++y)
            painter.fillRect(QRect(0, y, width, 1), rowColors[y]);
    }
    benchmark::DoNotOptimize(image.constBits());
}
BENCHMARK(BM_LabelPaint_Floor);

} // namespace
