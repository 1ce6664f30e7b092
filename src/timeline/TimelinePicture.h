// SPDX-License-Identifier: MIT
#pragma once

#include "RecordingScan.h"

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

#include <functional>
#include <optional>

class QPainter;

// The picture of a checked recording: a title (recording, script, threshold, date) and a
// legend; one lane per analysed signal with its tone level along time (the script's threshold
// dashed across it), a mark on each lane that heard a sample (green) or a burst of tones that is
// no sample (orange), labelled above the lane, and the time below. Drawn the same for the window
// and for dsfscan; it needs fonts but no display.

constexpr int TimelineDefaultWidth = 1200;
// Wider for longer recordings, so that an hour is no smear: this many pixels a second, up to
// the most a picture viewer opens without trouble.
constexpr int TimelinePixelsPerSecond = 8;
constexpr int TimelineMaxWidth = 24000;

// The width that follows the recording's length: at least the default width.
int TimelineWidthFor(const TTimeline &timeline);

// `width` 0: the width that follows the recording's length.
QSize TimelinePictureSize(const TTimeline &timeline, int width = 0);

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
