// SPDX-License-Identifier: MIT
#pragma once

#include "Detector.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>

// How dsfscan writes a detection: one line of the table or one JSON object. Symbols appear as
// the user types them: the script's codes Z and N are printed as * and #.

// "1:02:03": hours, minutes and seconds.
QString ScanClockText(std::int64_t seconds);

// "0:01:02.345": the start of detector step `step`, to the millisecond.
QString ScanTimeText(std::int64_t step);

// A text for one column of the table: tabs, line breaks and other control characters become
// spaces.
QString OneLineText(QString text);

// One line of dsfscan's table: the columns between tabs, each made one line (OneLineText), in
// UTF-8 with a line feed. Every table line of the scan, the listener and its log is made here,
// so that no text a user or a server chose can break the one line per event.
QByteArray TabLine(const QStringList &columns);

// One compact JSON object and a line feed: every JSON line of the scan, the listener and its log.
QByteArray JsonLine(const QJsonObject &object);

// "0:01:02.345": seconds into a recording, to the millisecond.
QString ScanPositionText(double seconds);

// Seconds rounded to the millisecond, as every `..._s` field of a JSON line carries them.
double JsonSeconds(double seconds);

// "1,*,#" for the symbols {"1", "Z", "N"}.
QString TypedSymbols(const QList<QByteArray> &symbols);

// "FILE<TAB>TIME<TAB>SAMPLE<TAB>SIGNALS\n" in UTF-8; a burst of no sample shows its symbols in
// brackets instead of a name. Control characters in the file or sample name become spaces.
// A `note` is a column after them, as DetectionTableLine has it.
QByteArray ScanTableLine(const QString &file, const TDetectorSetup &setup,
                         const TDetection &detection, const QString &note = QString());

// The same line with any text in the time column: live, the wall-clock time. A `note`, when
// given, is a fifth column (a repeat that ran no programs says so there).
QByteArray DetectionTableLine(const QString &source, const QString &time,
                              const TDetectorSetup &setup, const TDetection &detection,
                              const QString &note = QString());

// A detection's own fields, wherever it was heard: sample, symbols, methods and levels.
QJsonObject DetectionJsonFields(const TDetectorSetup &setup, const TDetection &detection);

// A detection in a recording as one JSON object: file, time_s, sample (null for a burst of no
// sample), symbols, methods and levels (per signal, low and high, to a tenth of a dB). The
// watchdog adds its own fields before the object becomes a line and an action's request.
QJsonObject ScanJsonObject(const QString &file, const TDetectorSetup &setup,
                           const TDetection &detection);

// That object as one compact JSON line.
QByteArray ScanJsonLine(const QString &file, const TDetectorSetup &setup,
                        const TDetection &detection);
