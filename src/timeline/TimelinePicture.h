// SPDX-License-Identifier: MIT
#pragma once

#include "RecordingScan.h"

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

#include <optional>

class QPainter;

// The picture of a checked recording: one lane per analysed signal with its tone level along
// time (the script's threshold dashed across it), a mark with the sample's name where each
// sample was recognised, and the time below. Drawn the same for the window and for dsfscan;
// it needs fonts but no display.

constexpr int TimelineDefaultWidth = 1200;

QSize TimelinePictureSize(const TTimeline &timeline, int width = TimelineDefaultWidth);

void PaintTimeline(QPainter &painter, const TTimeline &timeline, QSize size);

QImage TimelineImage(const TTimeline &timeline, int width = TimelineDefaultWidth);

enum class TPictureFormat {
    Png,
    Svg,
};

// SVG for a name ending in ".svg" (any case), PNG for every other name.
TPictureFormat PictureFormatFor(const QString &fileName);

QByteArray TimelinePictureBytes(const TTimeline &timeline, TPictureFormat format);

// Writes the picture whole or not at all; the system's reason when it could not be written.
std::optional<QString> SaveTimelinePicture(const TTimeline &timeline, const QString &fileName);
