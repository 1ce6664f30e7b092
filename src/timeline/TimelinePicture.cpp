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

constexpr int LeftMargin = 72;
constexpr int RightMargin = 16;
constexpr int TitleBand = 20;  // the title's line
constexpr int LegendBand = 18; // the legend's line
constexpr int LabelBand = 15;  // the labels of a lane, right above it
constexpr int LaneHeight = 80;
constexpr int LaneGap = 6;
constexpr int LabelGap = 6;        // between neighbouring labels of a lane
constexpr int MaxLabelWidth = 160; // longer names are cut with an ellipsis
constexpr int AxisBand = 28;
constexpr int FontPixels = 11;
constexpr double TopDbfs = 0.0;
constexpr double BottomDbfs = -60.0;

const QColor Background(255, 255, 255);
const QColor LaneColour(240, 240, 240);
const QColor LevelColour(40, 90, 180);
const QColor ThresholdColour(200, 40, 40);
const QColor SampleColour(20, 130, 60);
const QColor BurstColour(220, 120, 0);
const QColor TextColour(0, 0, 0);

QRect laneRect(int lane, QSize size)
{
    return QRect(LeftMargin,
                 TitleBand + LegendBand + LabelBand + lane * (LabelBand + LaneHeight + LaneGap),
                 size.width() - LeftMargin - RightMargin, LaneHeight);
}

QString decibels(double dbfs)
{
    // The typographic minus, as Russian texts write it.
    return QString::number(dbfs, 'f', 0).replace(u'-', u'\u2212') + QStringLiteral(" дБ");
}

int levelY(const QRect &lane, double dbfs)
{
    const double share =
        (std::clamp(dbfs, BottomDbfs, TopDbfs) - BottomDbfs) / (TopDbfs - BottomDbfs);
    return lane.bottom() - static_cast<int>(std::lround(share * (lane.height() - 1)));
}

// Seconds between time ticks: a round step that gives at most `ticks` of them.
double tickStep(double seconds, double ticks)
{
    const double steps[] = {0.1, 0.2, 0.5, 1, 2, 5, 10, 15, 30, 60, 120, 300, 600, 900, 1800, 3600};
    for (const double step : steps) {
        if (seconds / step <= ticks)
            return step;
    }
    return 3600.0 * std::ceil(seconds / (3600.0 * ticks));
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
                     QString::number(BottomDbfs, 'f', 0).replace(u'-', u'\u2212') +
                         QStringLiteral("…0 дБ"));
}

int timeX(const TTimeline &timeline, double seconds, int width)
{
    if (timeline.Seconds <= 0)
        return LeftMargin;
    return LeftMargin +
           static_cast<int>(std::lround(std::clamp(seconds / timeline.Seconds, 0.0, 1.0) *
                                        (width - LeftMargin - RightMargin - 1)));
}

QColor markColour(const TTimelineMark &mark)
{
    return mark.Sample ? SampleColour : BurstColour;
}

// Each mark only on the lanes that heard it, with its label (or its share of a count) above.
void paintMarks(QPainter &painter, const TTimeline &timeline, QSize size)
{
    for (const TTimelineMark &mark : timeline.Marks) {
        const int x = timeX(timeline, mark.Seconds, size.width());
        painter.setPen(QPen(markColour(mark), 1));
        for (const int lane : mark.Lanes) {
            if (lane < 0 || lane >= timeline.Signals.size())
                continue;
            const QRect rect = laneRect(lane, size);
            painter.drawLine(x, rect.top() - LabelBand + 2, x, rect.bottom());
        }
    }
    const QFontMetrics metrics(painter.font());
    const QList<TLaneLabel> labels =
        LayOutLaneLabels(timeline, size.width(), [&metrics](const QString &text) {
            return metrics.horizontalAdvance(text);
        });
    for (const TLaneLabel &label : labels) {
        const QRect lane = laneRect(label.Lane, size);
        painter.setPen(markColour(timeline.Marks[label.Mark]));
        painter.drawText(QRect(label.Left + 3, lane.top() - LabelBand, label.Width, LabelBand),
                         Qt::AlignLeft | Qt::AlignVCenter,
                         metrics.horizontalAdvance(label.Text) <= label.Width
                             ? label.Text
                             : metrics.elidedText(label.Text, Qt::ElideRight, label.Width));
    }
}

void paintTitleAndLegend(QPainter &painter, const TTimeline &timeline, QSize size)
{
    const QFontMetrics metrics(painter.font());
    painter.setPen(TextColour);
    painter.drawText(
        QRect(4, 0, size.width() - 8, TitleBand), Qt::AlignLeft | Qt::AlignVCenter,
        metrics.elidedText(TimelineTitleText(timeline), Qt::ElideMiddle, size.width() - 8));
    int x = LeftMargin;
    const int middle = TitleBand + LegendBand / 2;
    const auto entry = [&](const QString &text, const std::function<void(int)> &sign) {
        sign(x);
        x += 16;
        painter.setPen(TextColour);
        painter.drawText(QPoint(x, middle - metrics.height() / 2 + metrics.ascent()), text);
        x += metrics.horizontalAdvance(text) + 16;
    };
    const auto square = [&](const QColor &colour) {
        return [&painter, colour, middle](int at) {
            painter.fillRect(QRect(at, middle - 4, 10, 9), colour);
        };
    };
    entry(QStringLiteral("образец"), square(SampleColour));
    entry(QStringLiteral("пачка тонов без образца"), square(BurstColour));
    entry(QStringLiteral("уровень тона"), square(LevelColour));
    entry(QStringLiteral("порог"), [&](int at) {
        painter.setPen(QPen(ThresholdColour, 1, Qt::DashLine));
        painter.drawLine(at, middle, at + 11, middle);
    });
}

void paintAxis(QPainter &painter, const TTimeline &timeline, QSize size, int lanesBottom)
{
    painter.setPen(TextColour);
    painter.drawLine(LeftMargin, lanesBottom + 2, size.width() - RightMargin - 1, lanesBottom + 2);
    // A tick about every 110 pixels, so that a wider picture reads finer.
    const double ticks = std::max(10.0, (size.width() - LeftMargin - RightMargin) / 110.0);
    const double step = tickStep(std::max(timeline.Seconds, 0.1), ticks);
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

int TimelineWidthFor(const TTimeline &timeline)
{
    const double wanted = LeftMargin + RightMargin +
                          std::ceil(std::max(timeline.Seconds, 0.0) * TimelinePixelsPerSecond);
    return static_cast<int>(
        std::clamp(wanted, double(TimelineDefaultWidth), double(TimelineMaxWidth)));
}

QSize TimelinePictureSize(const TTimeline &timeline, int width)
{
    if (width <= 0)
        width = TimelineWidthFor(timeline);
    const int lanes = static_cast<int>(std::max<qsizetype>(timeline.Signals.size(), 1));
    return QSize(std::max(width, LeftMargin + RightMargin + 100),
                 TitleBand + LegendBand + lanes * (LabelBand + LaneHeight) + (lanes - 1) * LaneGap +
                     AxisBand);
}

QList<TLaneLabel> LayOutLaneLabels(const TTimeline &timeline, int width,
                                   const std::function<int(const QString &)> &textWidth)
{
    const auto widthOf = [&](const QString &text) {
        return std::min(textWidth(text), MaxLabelWidth);
    };
    QList<TLaneLabel> labels;
    for (int lane = 0; lane < timeline.Signals.size(); ++lane) {
        QList<qsizetype> heard;
        for (qsizetype m = 0; m < timeline.Marks.size(); ++m) {
            if (timeline.Marks[m].Lanes.contains(lane))
                heard.append(m);
        }
        std::stable_sort(heard.begin(), heard.end(), [&](qsizetype a, qsizetype b) {
            return timeline.Marks[a].Seconds < timeline.Marks[b].Seconds;
        });
        // Left to right, each label where the previous one ends; a mark with no room adds one
        // to the count after the previous label, which then ends further right.
        TLaneLabel *last = nullptr;
        const qsizetype firstOfLane = labels.size();
        for (const qsizetype m : heard) {
            const TTimelineMark &mark = timeline.Marks[m];
            const int x = timeX(timeline, mark.Seconds, width);
            if (last && x < last->Left + 3 + last->Width + LabelGap) {
                ++last->Hidden;
                const QString count = QStringLiteral(" +%1").arg(last->Hidden);
                const QString shown = timeline.Marks[last->Mark].Label;
                last->Width = widthOf(shown) + textWidth(count);
                last->Text = shown + count;
                continue;
            }
            labels.append({lane, m, x, widthOf(mark.Label), mark.Label, 0});
            last = &labels.back();
        }
        // A count that grew may reach past the picture's right end: it is cut there.
        for (qsizetype i = firstOfLane; i < labels.size(); ++i)
            labels[i].Width =
                std::max(0, std::min(labels[i].Width, width - RightMargin - labels[i].Left - 3));
    }
    return labels;
}

QString TimelineTitleText(const TTimeline &timeline)
{
    QStringList parts;
    if (!timeline.Title.Recording.isEmpty())
        parts.append(timeline.Title.Recording);
    if (!timeline.Title.Script.isEmpty())
        parts.append(QStringLiteral("сценарий ") + timeline.Title.Script);
    parts.append(QStringLiteral("порог ") + decibels(timeline.ThresholdDbfs));
    if (!timeline.Title.Date.isEmpty())
        parts.append(timeline.Title.Date);
    return parts.join(QStringLiteral(" · "));
}

void PaintTimeline(QPainter &painter, const TTimeline &timeline, QSize size)
{
    QFont font = painter.font();
    font.setPixelSize(FontPixels);
    painter.setFont(font);
    painter.fillRect(QRect(QPoint(0, 0), size), Background);
    paintTitleAndLegend(painter, timeline, size);
    int lanesBottom = laneRect(0, size).top();
    for (int signal = 0; signal < timeline.Signals.size() && signal < timeline.Levels.size();
         ++signal) {
        const QRect lane = laneRect(signal, size);
        paintLane(painter, timeline, signal, lane);
        lanesBottom = lane.bottom();
    }
    paintMarks(painter, timeline, size);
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
    svg.setTitle(TimelineTitleText(timeline));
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
