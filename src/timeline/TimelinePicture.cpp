// SPDX-License-Identifier: MIT
#include "TimelinePicture.h"

#include "SafeFile.h"

#include <QBuffer>
#include <QFileInfo>
#include <QFontMetrics>
#include <QPainter>
#include <QSvgGenerator>

#include <algorithm>
#include <cmath>

namespace {

constexpr int LeftMargin = 64;
constexpr int RightMargin = 16;
constexpr int MarkBand = 40; // two rows of labels above the lanes
constexpr int LaneHeight = 80;
constexpr int LaneGap = 6;
constexpr int AxisBand = 28;
constexpr int FontPixels = 11;
constexpr double TopDbfs = 0.0;
constexpr double BottomDbfs = -60.0;

const QColor Background(255, 255, 255);
const QColor LaneColour(240, 240, 240);
const QColor LevelColour(40, 90, 180);
const QColor ThresholdColour(200, 40, 40);
const QColor MarkColour(20, 130, 60);
const QColor TextColour(0, 0, 0);

QRect laneRect(int lane, QSize size)
{
    return QRect(LeftMargin, MarkBand + lane * (LaneHeight + LaneGap),
                 size.width() - LeftMargin - RightMargin, LaneHeight);
}

int levelY(const QRect &lane, double dbfs)
{
    const double share =
        (std::clamp(dbfs, BottomDbfs, TopDbfs) - BottomDbfs) / (TopDbfs - BottomDbfs);
    return lane.bottom() - static_cast<int>(std::lround(share * (lane.height() - 1)));
}

// Seconds between time ticks: a round step that gives at most about ten of them.
double tickStep(double seconds)
{
    const double steps[] = {0.1, 0.2, 0.5, 1, 2, 5, 10, 15, 30, 60, 120, 300, 600, 900, 1800, 3600};
    for (const double step : steps) {
        if (seconds / step <= 10.0)
            return step;
    }
    return 3600.0 * std::ceil(seconds / 36000.0);
}

QString clockText(double seconds, double step)
{
    const long long whole = static_cast<long long>(std::floor(seconds + 1e-9));
    QString text = QString::asprintf("%lld:%02lld", whole / 60, whole % 60);
    if (step < 1.0)
        text +=
            QString::asprintf(".%d", static_cast<int>(std::lround((seconds - whole) * 10)) % 10);
    return text;
}

void paintLane(QPainter &painter, const TTimeline &timeline, int signal, const QRect &lane)
{
    painter.fillRect(lane, LaneColour);
    const QList<std::optional<float>> &columns = timeline.Levels[signal];
    const double totalSteps = timeline.Seconds * 1000.0 / DetectorStepMs;
    if (totalSteps > 0 && !columns.isEmpty()) {
        painter.setPen(LevelColour);
        for (int x = 0; x < lane.width(); ++x) {
            // The columns this pixel covers; the loudest of them is drawn.
            const double fromStep = totalSteps * x / lane.width();
            const double toStep = totalSteps * (x + 1) / lane.width();
            const qsizetype first = static_cast<qsizetype>(fromStep / timeline.StepsPerColumn);
            const qsizetype last = std::max(
                first, static_cast<qsizetype>(std::ceil(toStep / timeline.StepsPerColumn)) - 1);
            std::optional<float> loudest;
            for (qsizetype c = first; c <= last && c < columns.size(); ++c) {
                if (columns[c] && (!loudest || *columns[c] > *loudest))
                    loudest = columns[c];
            }
            if (loudest)
                painter.drawLine(lane.left() + x, lane.bottom(), lane.left() + x,
                                 levelY(lane, *loudest));
        }
    }
    QPen threshold(ThresholdColour, 1, Qt::DashLine);
    painter.setPen(threshold);
    const int y = levelY(lane, timeline.ThresholdDbfs);
    painter.drawLine(lane.left(), y, lane.right(), y);

    painter.setPen(TextColour);
    painter.drawText(QRect(4, lane.top(), LeftMargin - 8, lane.height() / 2),
                     Qt::AlignLeft | Qt::AlignVCenter, SignalName(timeline.Signals[signal]));
    painter.drawText(QRect(4, lane.top() + lane.height() / 2, LeftMargin - 8, lane.height() / 2),
                     Qt::AlignLeft | Qt::AlignVCenter,
                     QString::number(BottomDbfs, 'f', 0) + QStringLiteral("…0 dB"));
}

int timeX(const TTimeline &timeline, double seconds, int width)
{
    if (timeline.Seconds <= 0)
        return LeftMargin;
    return LeftMargin +
           static_cast<int>(std::lround(std::clamp(seconds / timeline.Seconds, 0.0, 1.0) *
                                        (width - LeftMargin - RightMargin - 1)));
}

void paintMarks(QPainter &painter, const TTimeline &timeline, QSize size, int lanesBottom)
{
    const QFontMetrics metrics(painter.font());
    for (qsizetype i = 0; i < timeline.Marks.size(); ++i) {
        const TTimelineMark &mark = timeline.Marks[i];
        const int x = timeX(timeline, mark.Seconds, size.width());
        painter.setPen(QPen(MarkColour, 1));
        painter.drawLine(x, MarkBand - 4, x, lanesBottom);
        // Neighbours take turns between the two rows, so that close marks stay readable.
        const int row = static_cast<int>(i % 2);
        const QString label = metrics.elidedText(mark.Label, Qt::ElideRight, 160);
        painter.setPen(TextColour);
        painter.drawText(QPoint(x + 3, 4 + metrics.ascent() + row * (metrics.height() + 2)), label);
    }
}

void paintAxis(QPainter &painter, const TTimeline &timeline, QSize size, int lanesBottom)
{
    painter.setPen(TextColour);
    painter.drawLine(LeftMargin, lanesBottom + 2, size.width() - RightMargin - 1, lanesBottom + 2);
    const double step = tickStep(std::max(timeline.Seconds, 0.1));
    const QFontMetrics metrics(painter.font());
    for (int n = 0; n * step <= timeline.Seconds + 1e-9; ++n) {
        const double seconds = n * step;
        const int x = timeX(timeline, seconds, size.width());
        painter.drawLine(x, lanesBottom + 2, x, lanesBottom + 6);
        const QString text = clockText(seconds, step);
        painter.drawText(
            QPoint(x - metrics.horizontalAdvance(text) / 2, lanesBottom + 8 + metrics.ascent()),
            text);
    }
}

} // namespace

QSize TimelinePictureSize(const TTimeline &timeline, int width)
{
    const int lanes = static_cast<int>(std::max<qsizetype>(timeline.Signals.size(), 1));
    return QSize(std::max(width, LeftMargin + RightMargin + 100),
                 MarkBand + lanes * LaneHeight + (lanes - 1) * LaneGap + AxisBand);
}

void PaintTimeline(QPainter &painter, const TTimeline &timeline, QSize size)
{
    QFont font = painter.font();
    font.setPixelSize(FontPixels);
    painter.setFont(font);
    painter.fillRect(QRect(QPoint(0, 0), size), Background);
    int lanesBottom = MarkBand;
    for (int signal = 0; signal < timeline.Signals.size() && signal < timeline.Levels.size();
         ++signal) {
        const QRect lane = laneRect(signal, size);
        paintLane(painter, timeline, signal, lane);
        lanesBottom = lane.bottom();
    }
    paintMarks(painter, timeline, size, lanesBottom);
    paintAxis(painter, timeline, size, lanesBottom);
}

QImage TimelineImage(const TTimeline &timeline, int width)
{
    const QSize size = TimelinePictureSize(timeline, width);
    QImage image(size, QImage::Format_RGB32);
    QPainter painter(&image);
    PaintTimeline(painter, timeline, size);
    return image;
}

TPictureFormat PictureFormatFor(const QString &fileName)
{
    return QFileInfo(fileName).suffix().compare(u"svg", Qt::CaseInsensitive) == 0
               ? TPictureFormat::Svg
               : TPictureFormat::Png;
}

QByteArray TimelinePictureBytes(const TTimeline &timeline, TPictureFormat format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (format == TPictureFormat::Png) {
        TimelineImage(timeline).save(&buffer, "PNG");
        return bytes;
    }
    const QSize size = TimelinePictureSize(timeline);
    QSvgGenerator svg;
    svg.setOutputDevice(&buffer);
    svg.setSize(size);
    svg.setViewBox(QRect(QPoint(0, 0), size));
    svg.setResolution(96);
    {
        QPainter painter(&svg);
        PaintTimeline(painter, timeline, size);
    }
    return bytes;
}

std::optional<QString> SaveTimelinePicture(const TTimeline &timeline, const QString &fileName)
{
    const TWriteResult result =
        WriteFileSafely(TimelinePictureBytes(timeline, PictureFormatFor(fileName)), fileName);
    if (result.Outcome == TWriteOutcome::Written)
        return std::nullopt;
    return result.ErrorText;
}
