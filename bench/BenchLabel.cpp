#include "KVHeadLabel.h"

#ifdef DSF_BENCH_WINDOW
#include "Main.h"
#endif

#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

// The label behind the window's generate button: the window's own when the window has one,
// otherwise a label with the window's settings.
class TWindowLabel
{
public:
    TWindowLabel()
    {
#ifdef DSF_BENCH_WINDOW
        m_window = std::make_unique<TForm1>();
        m_label = m_window->findChild<TKVHeadLabel *>(QStringLiteral("KVHeadLabel1"));
#endif
        if (!m_label) {
            m_ownLabel = std::make_unique<TKVHeadLabel>();
            m_label = m_ownLabel.get();
            m_label->SetAutoBounds(false);
            m_label->resize(300, 30);
            m_label->SetBoundLines({});
            m_label->SetGradientEndColor(clWhite);
            m_label->SetGradientStyle(TKVHeadLabel::gsBottom);
            m_label->SetSubCaptionEllipsis(false);
            m_label->SetSubCaptionStyle({});
        }
    }

    TKVHeadLabel &Label() const
    {
        return *m_label;
    }
    bool InWindow() const
    {
        return !m_ownLabel;
    }
    QImage PaintTarget() const
    {
        return QImage(m_label->size(), QImage::Format_ARGB32_Premultiplied);
    }

private:
    std::unique_ptr<QWidget> m_window;
    std::unique_ptr<TKVHeadLabel> m_ownLabel;
    TKVHeadLabel *m_label = nullptr;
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
    state.SetLabel(window.InWindow() ? "the window's label" : "a label set up as the window's");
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
