// SPDX-License-Identifier: MIT
#include "TimelinePicture.h"

#include "SafeFile.h"
#include "ScanMessages.h"

#include <QBuffer>
#include <QFileInfo>
#include <QFontMetrics>
#include <QPainter>
#include <QSvgGenerator>

#include <algorithm>
#include <cmath>

namespace {

// Every lane starts this far from the left edge; the space to its left holds the lane names and
// the scale labels.
constexpr int LeftMargin = 72;
constexpr int RightMargin = 16;
constexpr int TitleBand = 20;  // the title's line
constexpr int LegendBand = 18; // the legend's line
constexpr int LabelBand = 15;  // the labels of a lane, right above it
constexpr int LaneHeight = 80;
constexpr int EnvelopeHeight = 64;
constexpr int PlanHeight = 36;
constexpr int LaneGap = 6;
constexpr int LabelGap = 6;        // between neighbouring labels of a lane
constexpr int MaxLabelWidth = 160; // longer names are cut with an ellipsis
constexpr int AxisBand = 28;
constexpr int FontPixels = 11;
// Levels are drawn between 0 dBFS at the top of a lane and TimelineFloorDbfs at its bottom; levelY
// clamps anything outside that range.
constexpr double TopDbfs = 0.0;
constexpr double BottomDbfs = TimelineFloorDbfs;

const QColor Background(255, 255, 255);
const QColor LaneColour(240, 240, 240);
const QColor LevelColour(40, 90, 180);
const QColor ThresholdColour(200, 40, 40);
const QColor SampleColour(20, 130, 60);
// Dark enough to read as text on white (4.5:1), as the labels are in the marks' colours.
const QColor BurstColour(175, 85, 0);
const QColor TextColour(0, 0, 0);
const QColor NoteColour(90, 90, 90);
const QColor PeakColour(170, 185, 210);
const QColor RmsColour(60, 75, 110);
const QColor CatchColour(228, 232, 246);     // a cue's catch window
const QColor ToleranceColour(196, 208, 236); // its tolerance
const QColor FoundColour(20, 120, 50);
const QColor EarlyColour(0, 115, 120); // apart from the tones' blue
const QColor LateColour(150, 40, 150);
const QColor MissingColour(200, 0, 0);
const QColor SkippedColour(100, 100, 100);
// Extra cues share the burst colour, matching marks that no sample explains.
const QColor ExtraColour(175, 85, 0);

int legendHeight(const TTimeline &timeline)
{
    // A second legend row, for the plan's statuses and shades, is reserved only when a plan was
    // reconciled.
    return timeline.Planned ? 2 * LegendBand : LegendBand;
}

const QRect &laneOf(const QList<TTimelineLane> &lanes, int signal)
{
    for (const TTimelineLane &lane : lanes) {
        if (lane.Kind == TLaneKind::Signal && lane.Signal == signal)
            return lane.Rect;
    }
    // Falls back to the last lane, which TimelineLanes always makes the envelope; lanes must not
    // be empty.
    return lanes.back().Rect;
}

QString decibels(double dbfs)
{
    // The typographic minus, as Russian texts write it.
    return QString::number(dbfs, 'f', 0).replace(u'-', u'\u2212') + QStringLiteral(" дБ");
}

int levelY(const QRect &lane, double dbfs)
{
    // The floor maps to the bottom row and 0 dBFS to bottom − (height − 1), the top row; in an
    // 80-pixel lane a level halfway up the scale lands about 40 pixels above the bottom.
    const double share =
        (std::clamp(dbfs, BottomDbfs, TopDbfs) - BottomDbfs) / (TopDbfs - BottomDbfs);
    return lane.bottom() - static_cast<int>(std::lround(share * (lane.height() - 1)));
}

// Seconds between time ticks: a round step that gives at most `ticks` of them.
double tickStep(double seconds, double ticks)
{
    // Takes the first step for which seconds / step fits into the tick count: 600 s with 10 ticks
    // gives 60, ten ticks one minute apart.
    const double steps[] = {0.1, 0.2, 0.5, 1, 2, 5, 10, 15, 30, 60, 120, 300, 600, 900, 1800, 3600};
    for (const double step : steps) {
        if (seconds / step <= ticks)
            return step;
    }
    // Longer than 3600 * ticks: whole hours, rounded up, so 360000 s with 10 ticks gives a step of
    // 36000 s.
    return 3600.0 * std::ceil(seconds / (3600.0 * ticks));
}

QString clockText(double seconds, double step)
{
    // The small epsilon keeps 59.9999999 computed from n * step from showing as 0:59. Minutes are
    // never folded into hours, so 3725 s reads "62:05".
    const long long whole = static_cast<long long>(std::floor(seconds + 1e-9));
    QString text = QString::asprintf("%lld:%02lld", whole / 60, whole % 60);
    // Steps below one second add tenths: 12.3 s reads "0:12.3".
    if (step < 1.0)
        text +=
            QString::asprintf(".%d", static_cast<int>(std::lround((seconds - whole) * 10)) % 10);
    return text;
}

void paintLane(QPainter &painter, const TTimeline &timeline, int signal, const QRect &lane,
               bool heardNothing)
{
    painter.fillRect(lane, LaneColour);
    const QList<std::optional<float>> &columns = timeline.Levels[signal];
    // totalSteps is the scan length in detector steps; pixel x covers the steps from totalSteps *
    // x / width up to totalSteps * (x + 1) / width.
    const double totalSteps = timeline.Seconds * 1000.0 / DetectorStepMs;
    if (totalSteps > 0 && !columns.isEmpty()) {
        painter.setPen(LevelColour);
        for (int x = 0; x < lane.width(); ++x) {
            // The columns this pixel covers; the loudest of them is drawn.
            const double fromStep = totalSteps * x / lane.width();
            const double toStep = totalSteps * (x + 1) / lane.width();
            const qsizetype first = static_cast<qsizetype>(fromStep / timeline.StepsPerColumn);
            // With 8000 steps over 800 pixels and 4 steps per column, pixel 0 covers steps 0–10,
            // so columns 0 to ceil(10 / 4) − 1 = 2. last is never below first, so a pixel narrower
            // than one column still reads that column.
            const qsizetype last = std::max(
                first, static_cast<qsizetype>(std::ceil(toStep / timeline.StepsPerColumn)) - 1);
            std::optional<float> loudest;
            // Columns past the end of the recorded list are treated as having nothing.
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
    // The signal's name fills the upper half of the left margin and its scale range the lower
    // half.
    painter.drawText(QRect(4, lane.top(), LeftMargin - 8, lane.height() / 2),
                     Qt::AlignLeft | Qt::AlignVCenter, SignalName(timeline.Signals[signal]));
    painter.drawText(QRect(4, lane.top() + lane.height() / 2, LeftMargin - 8, lane.height() / 2),
                     Qt::AlignLeft | Qt::AlignVCenter,
                     QString::number(BottomDbfs, 'f', 0).replace(u'-', u'\u2212') +
                         QStringLiteral("…0 дБ"));
    // An empty lane is no broken picture: it says so where its labels would stand.
    if (heardNothing) {
        painter.setPen(NoteColour);
        painter.drawText(QRect(lane.left() + 3, lane.top() - LabelBand, lane.width(), LabelBand),
                         Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("ничего не распознано"));
    }
}

// The programme's level: the peaks pale, the RMS dark over them, on a scale in dB; a recording
// that is silent throughout says so.
void paintEnvelope(QPainter &painter, const TTimeline &timeline, const QRect &lane)
{
    painter.fillRect(lane, LaneColour);
    const QList<TEnvelopeColumn> columns =
        EnvelopeColumns(timeline.Envelope, timeline.Seconds, lane.width());
    bool heard = false;
    for (const TEnvelopeColumn &column : columns) {
        const int x = lane.left() + column.X;
        // Only a peak above the floor counts as heard, so a recording whose peaks all sit at the
        // floor reads as silence.
        if (column.PeakDbfs > BottomDbfs) {
            painter.setPen(PeakColour);
            painter.drawLine(x, lane.bottom(), x, levelY(lane, column.PeakDbfs));
            heard = true;
        }
        if (column.RmsDbfs > BottomDbfs) {
            painter.setPen(RmsColour);
            painter.drawLine(x, lane.bottom(), x, levelY(lane, column.RmsDbfs));
        }
    }
    const QFontMetrics metrics(painter.font());
    painter.setPen(TextColour);
    painter.drawText(QRect(lane.left() + 3, lane.top() - LabelBand, lane.width(), LabelBand),
                     Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("уровень программы"));
    // The scale: a tick and its level every 20 dB, the unit at the floor.
    for (double dbfs = TopDbfs; dbfs >= BottomDbfs - 1e-9; dbfs -= 20.0) {
        const int y = levelY(lane, dbfs);
        painter.setPen(NoteColour);
        painter.drawLine(lane.left() - 4, y, lane.left() - 1, y);
        const QString text = dbfs <= BottomDbfs
                                 ? decibels(dbfs)
                                 : QString::number(dbfs, 'f', 0).replace(u'-', u'\u2212');
        painter.setPen(TextColour);
        painter.drawText(QRect(4, y - metrics.height() / 2, LeftMargin - 12, metrics.height()),
                         Qt::AlignRight | Qt::AlignVCenter, text);
    }
    // No columns means the level was never metered, while columns that never rose above the floor
    // mean silence.
    if (columns.isEmpty() || !heard) {
        painter.setPen(NoteColour);
        painter.drawText(lane, Qt::AlignCenter,
                         columns.isEmpty() ? QStringLiteral("уровень не измерен")
                                           : QStringLiteral("тишина"));
    }
}

int timeX(const TTimeline &timeline, double seconds, int width)
{
    if (timeline.Seconds <= 0)
        return LeftMargin;
    // Maps 0 … Seconds onto LeftMargin … width − RightMargin − 1: with width 1000, 30 s of 60
    // lands at 72 + round(0.5 × 911) = 528. Times outside the length are clamped to its ends.
    return LeftMargin +
           static_cast<int>(std::lround(std::clamp(seconds / timeline.Seconds, 0.0, 1.0) *
                                        (width - LeftMargin - RightMargin - 1)));
}

QColor markColour(const TTimelineMark &mark)
{
    return mark.Sample ? SampleColour : BurstColour;
}

// Where a cue of the plan stands: where it was heard, else where it was expected.
double planMarkSeconds(const TTimelinePlanMark &mark)
{
    // A mark that has neither a heard time nor an expected one stands at zero.
    return mark.Heard.value_or(mark.Expected.value_or(0.0));
}

// The plan: each cue's catch window and tolerance shaded around its expected time (dotted), a
// line where it was heard, a cross where it was not, in the colour of what became of it.
void paintPlan(QPainter &painter, const TTimeline &timeline, QSize size, const QRect &lane)
{
    painter.fillRect(lane, LaneColour);
    const int width = size.width();
    // A span is at least one pixel wide, so a zero tolerance still shows.
    const auto span = [&](double from, double to) {
        const int left = timeX(timeline, from, width);
        return QRect(left, lane.top(), std::max(1, timeX(timeline, to, width) - left + 1),
                     lane.height());
    };
    // All shading is painted in this first pass, so that no cue's window is painted over another
    // cue's line, which the second pass draws.
    for (const TTimelinePlanMark &mark : timeline.Plan) {
        if (!mark.Expected)
            continue;
        const double at = *mark.Expected;
        // With an expectation at 10 s and a tolerance of 0.5 s, the catch window covers 9–11 s and
        // the tolerance 9.5–10.5 s.
        painter.fillRect(span(at - 2 * mark.Tolerance, at + 2 * mark.Tolerance), CatchColour);
        painter.fillRect(span(at - mark.Tolerance, at + mark.Tolerance), ToleranceColour);
    }
    for (const TTimelinePlanMark &mark : timeline.Plan) {
        if (mark.Expected) {
            const int x = timeX(timeline, *mark.Expected, width);
            painter.setPen(QPen(NoteColour, 1, Qt::DotLine));
            painter.drawLine(x, lane.top(), x, lane.bottom());
        }
        const QColor colour = CueStatusColour(mark.Status);
        const int x = timeX(timeline, planMarkSeconds(mark), width);
        painter.setPen(QPen(colour, 2));
        // A heard cue gets a line that rises into the label band; an unheard one gets a 10-pixel
        // cross at the middle of the lane, at its expected time.
        if (mark.Heard) {
            painter.drawLine(x, lane.top() - LabelBand + 2, x, lane.bottom());
        } else {
            const int y = lane.center().y();
            painter.drawLine(x - 5, y - 5, x + 5, y + 5);
            painter.drawLine(x - 5, y + 5, x + 5, y - 5);
        }
    }
    painter.setPen(TextColour);
    painter.drawText(QRect(4, lane.top(), LeftMargin - 8, lane.height()),
                     Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("план"));
    // Planned with no cues for this recording: the plan lane is still drawn, with a note in place
    // of labels.
    if (timeline.Plan.isEmpty()) {
        painter.setPen(NoteColour);
        painter.drawText(QRect(lane.left() + 3, lane.top() - LabelBand, lane.width(), LabelBand),
                         Qt::AlignLeft | Qt::AlignVCenter,
                         QStringLiteral("по плану здесь ничего не ожидалось"));
    }
    const QFontMetrics metrics(painter.font());
    for (const TLaneLabel &label :
         LayOutPlanLabels(timeline, width, [&metrics](const QString &text) {
             return metrics.horizontalAdvance(text);
         })) {
        // label.Mark indexes timeline.Plan, because LayOutPlanLabels numbers the cues in plan
        // order.
        painter.setPen(CueStatusColour(timeline.Plan[label.Mark].Status));
        painter.drawText(QRect(label.Left + 3, lane.top() - LabelBand, label.Width, LabelBand),
                         Qt::AlignLeft | Qt::AlignVCenter,
                         metrics.horizontalAdvance(label.Text) <= label.Width
                             ? label.Text
                             : metrics.elidedText(label.Text, Qt::ElideRight, label.Width));
    }
}

// One mark or cue to be labelled: its index in Marks or Plan, its time and its text.
struct TLabelItem {
    qsizetype Mark = 0;
    double Seconds = 0.0;
    QString Text;
};

// The labels of one lane's marks: left to right, each label where the previous one ends; a mark
// with no room adds one to the count after the previous label, which then ends further right.
QList<TLaneLabel> layOutRow(const TTimeline &timeline, int lane, QList<TLabelItem> items, int width,
                            const std::function<int(const QString &)> &textWidth)
{
    // Names are capped at MaxLabelWidth; the " +n" count that follows them is not.
    const auto widthOf = [&](const QString &text) {
        return std::min(textWidth(text), MaxLabelWidth);
    };
    // Stable, so marks at equal times keep their order in Marks or Plan.
    std::stable_sort(items.begin(), items.end(), [](const TLabelItem &a, const TLabelItem &b) {
        return a.Seconds < b.Seconds;
    });
    QList<TLaneLabel> labels;
    QString lastText;
    for (const TLabelItem &item : items) {
        const int x = timeX(timeline, item.Seconds, width);
        if (!labels.isEmpty()) {
            TLaneLabel &last = labels.back();
            // A label occupies Left + 3 … Left + 3 + Width, followed by LabelGap; with Left 100
            // and Width 50, any mark before x = 159 is hidden. The label becomes "name +1", and
            // its width is recomputed from its own text plus the count, so later marks are tested
            // against the widened label.
            if (x < last.Left + 3 + last.Width + LabelGap) {
                ++last.Hidden;
                const QString count = QStringLiteral(" +%1").arg(last.Hidden);
                last.Width = widthOf(lastText) + textWidth(count);
                last.Text = lastText + count;
                continue;
            }
        }
        labels.append({lane, item.Mark, x, widthOf(item.Text), item.Text, 0});
        lastText = item.Text;
    }
    // A count that grew may reach past the picture's right end: it is cut there.
    for (TLaneLabel &label : labels)
        label.Width = std::max(0, std::min(label.Width, width - RightMargin - label.Left - 3));
    return labels;
}

// Each mark only on the lanes that heard it, with its label (or its share of a count) above.
void paintMarks(QPainter &painter, const TTimeline &timeline, QSize size,
                const QList<TTimelineLane> &lanes)
{
    // Mark lines are drawn only on the lanes listed in the mark; indices outside the signals are
    // skipped.
    for (const TTimelineMark &mark : timeline.Marks) {
        const int x = timeX(timeline, mark.Seconds, size.width());
        painter.setPen(QPen(markColour(mark), 1));
        for (const int lane : mark.Lanes) {
            if (lane < 0 || lane >= timeline.Signals.size())
                continue;
            const QRect &rect = laneOf(lanes, lane);
            painter.drawLine(x, rect.top() - LabelBand + 2, x, rect.bottom());
        }
    }
    const QFontMetrics metrics(painter.font());
    // Labels are laid out lane by lane with the painter's metrics, so they match the font set by
    // PaintTimeline.
    const QList<TLaneLabel> labels =
        LayOutLaneLabels(timeline, size.width(), [&metrics](const QString &text) {
            return metrics.horizontalAdvance(text);
        });
    for (const TLaneLabel &label : labels) {
        const QRect &lane = laneOf(lanes, label.Lane);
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
    // Each legend entry is its sign, a 16-pixel step, its text and another 16 pixels, left to
    // right from the lanes' left edge.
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
        // The colour is captured by value because the returned lambda runs after square has
        // returned.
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
    entry(QStringLiteral("пик"), square(PeakColour));
    entry(QStringLiteral("СКЗ"), square(RmsColour));
    // The second row, for statuses and shades, is drawn only beside a plan lane.
    if (!timeline.Planned)
        return;
    x = LeftMargin;
    const int second = middle + LegendBand;
    const auto line = [&](const QColor &colour) {
        return [&painter, colour, second](int at) {
            painter.fillRect(QRect(at, second - 4, 10, 9), colour);
        };
    };
    const auto band = [&](const QString &text, const QColor &colour) {
        painter.fillRect(QRect(x, second - 4, 10, 9), colour);
        x += 16;
        painter.setPen(TextColour);
        painter.drawText(QPoint(x, second - metrics.height() / 2 + metrics.ascent()), text);
        x += metrics.horizontalAdvance(text) + 16;
    };
    // The statuses appear in a fixed order, each text in its own colour.
    for (const TCueStatus status : {TCueStatus::Found, TCueStatus::Early, TCueStatus::Late,
                                    TCueStatus::Missing, TCueStatus::Skipped, TCueStatus::Extra}) {
        const auto sign = line(CueStatusColour(status));
        sign(x);
        x += 16;
        painter.setPen(CueStatusColour(status));
        painter.drawText(QPoint(x, second - metrics.height() / 2 + metrics.ascent()),
                         Msg::CueStatusText(status));
        x += metrics.horizontalAdvance(Msg::CueStatusText(status)) + 16;
    }
    band(QStringLiteral("допуск"), ToleranceColour);
    band(QStringLiteral("окно ожидания"), CatchColour);
}

void paintAxis(QPainter &painter, const TTimeline &timeline, QSize size, int lanesBottom)
{
    painter.setPen(TextColour);
    painter.drawLine(LeftMargin, lanesBottom + 2, size.width() - RightMargin - 1, lanesBottom + 2);
    // A tick about every 110 pixels, so that a wider picture reads finer.
    const double ticks = std::max(10.0, (size.width() - LeftMargin - RightMargin) / 110.0);
    // A zero-length timeline still gets a 0.1 s step and a single tick at 0:00.
    const double step = tickStep(std::max(timeline.Seconds, 0.1), ticks);
    const QFontMetrics metrics(painter.font());
    // The epsilon keeps a tick that falls exactly on the end despite rounding in n * step.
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
    // The length is turned into pixels at TimelinePixelsPerSecond and added to the margins, then
    // clamped between the default width and the maximum width.
    const double wanted = LeftMargin + RightMargin +
                          std::ceil(std::max(timeline.Seconds, 0.0) * TimelinePixelsPerSecond);
    return static_cast<int>(
        std::clamp(wanted, double(TimelineDefaultWidth), double(TimelineMaxWidth)));
}

QSize TimelinePictureSize(const TTimeline &timeline, int width)
{
    if (width <= 0)
        width = TimelineWidthFor(timeline);
    // Room for one signal lane is reserved even when there are no signals.
    const int lanes = static_cast<int>(std::max<qsizetype>(timeline.Signals.size(), 1));
    // Never narrower than the margins plus 100 pixels, that is 188. The height adds up the same
    // bands, in the same order, that TimelineLanes lays out.
    return QSize(std::max(width, LeftMargin + RightMargin + 100),
                 TitleBand + legendHeight(timeline) +
                     (timeline.Planned ? LabelBand + PlanHeight + LaneGap : 0) +
                     lanes * (LabelBand + LaneHeight + LaneGap) + LabelBand + EnvelopeHeight +
                     AxisBand);
}

QList<TTimelineLane> TimelineLanes(const TTimeline &timeline, QSize size)
{
    QList<TTimelineLane> lanes;
    const int width = size.width() - LeftMargin - RightMargin;
    int top = TitleBand + legendHeight(timeline);
    if (timeline.Planned) {
        // The plan lane comes first, with no signal index.
        lanes.append({TLaneKind::Plan, -1, QRect(LeftMargin, top + LabelBand, width, PlanHeight)});
        top += LabelBand + PlanHeight + LaneGap;
    }
    for (int signal = 0; signal < timeline.Signals.size(); ++signal) {
        lanes.append(
            {TLaneKind::Signal, signal, QRect(LeftMargin, top + LabelBand, width, LaneHeight)});
        top += LabelBand + LaneHeight + LaneGap;
    }
    // The envelope lane is always appended last, which laneOf and the axis both rely on.
    lanes.append(
        {TLaneKind::Envelope, -1, QRect(LeftMargin, top + LabelBand, width, EnvelopeHeight)});
    return lanes;
}

QList<TEnvelopeColumn> EnvelopeColumns(const TLevelEnvelope &envelope, double seconds, int width)
{
    QList<TEnvelopeColumn> columns;
    // Empty for an envelope without bins, an unknown length or a zero width; paintEnvelope reads
    // that as "not metered".
    if (envelope.BinSeconds <= 0.0 || envelope.Bins.isEmpty() || seconds <= 0.0 || width <= 0)
        return columns;
    const qsizetype bins = envelope.Bins.size();
    for (int x = 0; x < width; ++x) {
        // The bins this pixel's time covers; the one it lies in where bins are wider.
        const double from = seconds * x / width;
        const double to = seconds * (x + 1) / width;
        const qsizetype first = static_cast<qsizetype>(from / envelope.BinSeconds);
        // Pixels past the last bin end the loop, so the result can hold fewer columns than the
        // width.
        if (first >= bins)
            break;
        const qsizetype last = std::clamp<qsizetype>(
            static_cast<qsizetype>(std::ceil(to / envelope.BinSeconds)) - 1, first, bins - 1);
        float peak = float(EnvelopeSilenceDbfs);
        double power = 0.0;
        for (qsizetype b = first; b <= last; ++b) {
            peak = std::max(peak, envelope.Bins[b].PeakDbfs);
            // Peaks are maximised, while RMS is averaged as power: −10 and −20 dB give powers 0.1
            // and 0.01, a mean of 0.055 and about −12.6 dB.
            power += std::pow(10.0, envelope.Bins[b].RmsDbfs / 10.0);
        }
        // The tiny lower bound keeps log10 away from zero, and the result is raised to the silence
        // level.
        const double rms = 10.0 * std::log10(std::max(power / double(last - first + 1), 1e-30));
        columns.append({x, peak, float(std::max(rms, EnvelopeSilenceDbfs))});
    }
    return columns;
}

QList<int> SilentLanes(const TTimeline &timeline)
{
    QList<int> silent;
    for (int lane = 0; lane < timeline.Signals.size(); ++lane) {
        // A signal lane is silent when no mark lists it.
        if (std::none_of(timeline.Marks.begin(), timeline.Marks.end(),
                         [lane](const TTimelineMark &mark) { return mark.Lanes.contains(lane); }))
            silent.append(lane);
    }
    return silent;
}

QList<TLaneLabel> LayOutLaneLabels(const TTimeline &timeline, int width,
                                   const std::function<int(const QString &)> &textWidth)
{
    QList<TLaneLabel> labels;
    for (int lane = 0; lane < timeline.Signals.size(); ++lane) {
        QList<TLabelItem> heard;
        for (qsizetype m = 0; m < timeline.Marks.size(); ++m) {
            if (timeline.Marks[m].Lanes.contains(lane))
                heard.append({m, timeline.Marks[m].Seconds, timeline.Marks[m].Label});
        }
        // The labels of all lanes go into one list; each label's Lane field tells which lane it
        // belongs to.
        labels += layOutRow(timeline, lane, heard, width, textWidth);
    }
    return labels;
}

QList<TLaneLabel> LayOutPlanLabels(const TTimeline &timeline, int width,
                                   const std::function<int(const QString &)> &textWidth)
{
    QList<TLabelItem> cues;
    for (qsizetype m = 0; m < timeline.Plan.size(); ++m)
        cues.append({m, planMarkSeconds(timeline.Plan[m]), PlanMarkLabel(timeline.Plan[m])});
    // The plan's labels form one row, tagged with lane −1.
    return layOutRow(timeline, -1, cues, width, textWidth);
}

QString PlanMarkLabel(const TTimelinePlanMark &mark)
{
    switch (mark.Status) {
    case TCueStatus::Found:
    case TCueStatus::Early:
    case TCueStatus::Late:
        // Statuses with a heard time show the sample and its offset; the others show the sample
        // and what became of the cue.
        return mark.Sample + u' ' + Msg::CueOffsetText(mark.Offset);
    default:
        return mark.Sample + QStringLiteral(": ") + Msg::CueStatusText(mark.Status);
    }
}

QColor CueStatusColour(TCueStatus status)
{
    switch (status) {
    case TCueStatus::Found:
        return FoundColour;
    case TCueStatus::Early:
        return EarlyColour;
    case TCueStatus::Late:
        return LateColour;
    case TCueStatus::Missing:
        return MissingColour;
    case TCueStatus::Skipped:
        return SkippedColour;
    case TCueStatus::Extra:
        return ExtraColour;
    }
    // Reached only by a value outside the enumerators.
    return TextColour;
}

QColor TimelineMarkColour(bool sample)
{
    return sample ? SampleColour : BurstColour;
}

QColor TimelineBackground()
{
    return Background;
}

QString TimelineTitleText(const TTimeline &timeline)
{
    QStringList parts;
    // Empty title parts are left out; the threshold is always shown.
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
    // The pixel size is set before any measuring, because layout and eliding use the painter's
    // font metrics.
    QFont font = painter.font();
    font.setPixelSize(FontPixels);
    painter.setFont(font);
    painter.fillRect(QRect(QPoint(0, 0), size), Background);
    paintTitleAndLegend(painter, timeline, size);
    const QList<TTimelineLane> lanes = TimelineLanes(timeline, size);
    const QList<int> silent = SilentLanes(timeline);
    for (const TTimelineLane &lane : lanes) {
        if (lane.Kind == TLaneKind::Plan)
            paintPlan(painter, timeline, size, lane.Rect);
        else if (lane.Kind == TLaneKind::Envelope)
            paintEnvelope(painter, timeline, lane.Rect);
        else if (lane.Signal < timeline.Levels.size())
            paintLane(painter, timeline, lane.Signal, lane.Rect, silent.contains(lane.Signal));
    }
    // Marks are painted after all lanes, so their lines lie on top of the levels and shading.
    paintMarks(painter, timeline, size, lanes);
    // The axis hangs under the last lane, the envelope.
    paintAxis(painter, timeline, size, lanes.back().Rect.bottom());
}

QImage TimelineImage(const TTimeline &timeline, int width)
{
    const QSize size = TimelinePictureSize(timeline, width);
    // No alpha channel: PaintTimeline fills the whole image with the background first.
    QImage image(size, QImage::Format_RGB32);
    QPainter painter(&image);
    PaintTimeline(painter, timeline, size);
    return image;
}

TPictureFormat PictureFormatFor(const QString &fileName)
{
    // A suffix of svg, in any case, selects SVG; every other name, including one without a suffix,
    // gets PNG.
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
    // The generator's resolution is set to 96 dpi for the SVG.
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
    // A file rejected before opening carries no error text, so the caller then gets an empty
    // string, which still differs from the nullopt of success.
    return result.ErrorText;
}
