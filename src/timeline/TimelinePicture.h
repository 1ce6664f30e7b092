// SPDX-License-Identifier: MIT
#pragma once

#include "ScanResults.h"

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QRect>
#include <QSize>
#include <QString>

#include <functional>
#include <optional>

class QPainter;

// The picture of a checked recording: a title (recording, script, threshold, date) and a
// legend; one lane per analysed signal with its tone level along time (the script's threshold
// dashed across it), a mark on each lane that heard a sample (green) or a burst of tones that is
// no sample (orange), labelled above the lane, a lane that heard nothing saying so; below them
// the programme's level (peak and RMS in dB) and the time. Drawn the same for the window and for
// dsfscan; it needs fonts but no display.

constexpr int TimelineDefaultWidth = 1200;
// Wider for longer recordings, so that an hour is no smear: this many pixels a second, up to
// the most a picture viewer opens without trouble.
constexpr int TimelinePixelsPerSecond = 8;
constexpr int TimelineMaxWidth = 24000;

// The width that follows the recording's length: at least the default width.
int TimelineWidthFor(const TTimeline &timeline);

// `width` 0: the width that follows the recording's length.
QSize TimelinePictureSize(const TTimeline &timeline, int width = 0);

enum class TLaneKind {
    Plan,     // the plan's expected windows and what became of each cue
    Signal,   // an analysed signal's tone level and marks
    Envelope, // the programme's level
};

struct TTimelineLane {
    TLaneKind Kind = TLaneKind::Signal;
    int Signal = -1; // for a signal's lane: the index into TTimeline::Signals
    QRect Rect;      // where the lane's data go; its labels or name in the band right above
};

// The lanes of a picture of `size`, top to bottom: the plan's when there is one, one per
// analysed signal, then the programme's level.
QList<TTimelineLane> TimelineLanes(const TTimeline &timeline, QSize size);

// The lowest level the lanes show; what is quieter lies on their floor.
constexpr double TimelineFloorDbfs = -60.0;

// One pixel column of the programme's level.
struct TEnvelopeColumn {
    int X = 0; // from the lane's left end
    float PeakDbfs = 0.0f;
    float RmsDbfs = 0.0f;
};

// The programme's level in a lane `width` pixels wide for a recording `seconds` long: per pixel
// the loudest peak and the RMS of the bins it covers; no column where nothing was read.
QList<TEnvelopeColumn> EnvelopeColumns(const TLevelEnvelope &envelope, double seconds, int width);

// The lanes of analysed signals that heard no mark, which say so in words.
QList<int> SilentLanes(const TTimeline &timeline);

// A label over a lane: the mark's text, and how many marks right after it had no room for their
// own label (drawn as " +N"). Labels of one lane never overlap.
struct TLaneLabel {
    int Lane = 0;
    qsizetype Mark = 0; // index into TTimeline::Marks
    int Left = 0;       // x of the label's left end (the mark's line)
    int Width = 0;      // of the whole text, count included
    QString Text;       // the label as drawn, count included
    int Hidden = 0;
};

// Where the labels of every lane go in a picture `width` wide, the widths of texts as
// `textWidth` measures them; the marks of each lane from left to right.
QList<TLaneLabel> LayOutLaneLabels(const TTimeline &timeline, int width,
                                   const std::function<int(const QString &)> &textWidth);

// The labels over the plan's lane (Lane -1, Mark an index into TTimeline::Plan), laid out as
// those of a signal's lane.
QList<TLaneLabel> LayOutPlanLabels(const TTimeline &timeline, int width,
                                   const std::function<int(const QString &)> &textWidth);

// "Реклама +2 с", "Новости: не прозвучал": a cue of the plan as its label reads.
QString PlanMarkLabel(const TTimelinePlanMark &mark);

// The colours that stand for what became of a cue, for marks, labels and table rows; each keeps
// a contrast of at least 4.5:1 against the picture's (white) background.
QColor CueStatusColour(TCueStatus status);
// A sample's mark (true) or that of a burst of tones that is no sample.
QColor TimelineMarkColour(bool sample);
QColor TimelineBackground();

// "эфир.wav · сценарий call.dsf · порог −40 дБ · 17.12.2026", the parts that are known.
QString TimelineTitleText(const TTimeline &timeline);

void PaintTimeline(QPainter &painter, const TTimeline &timeline, QSize size);

QImage TimelineImage(const TTimeline &timeline, int width = 0);

enum class TPictureFormat {
    Png,
    Svg,
};

// SVG for a name ending in ".svg" (any case), PNG for every other name.
TPictureFormat PictureFormatFor(const QString &fileName);

QByteArray TimelinePictureBytes(const TTimeline &timeline, TPictureFormat format);

// Writes the picture whole or not at all; the system's reason when it could not be written.
std::optional<QString> SaveTimelinePicture(const TTimeline &timeline, const QString &fileName);
