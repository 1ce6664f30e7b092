// SPDX-License-Identifier: MIT
#include "ScanOutput.h"

#include "Cp1251.h"
#include "ToneKeys.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace {

// Tabs and line breaks would break the table's one line per detection.
QString oneLine(QString text)
{
    // Only C0 control characters and DEL are replaced; every character from U+0080 up is kept.
    for (QChar &c : text) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            c = u' ';
    }
    return text;
}

QString typedSymbol(const QByteArray &code)
{
    // A one-byte code first goes through TypedSymbol, which prints Z and N as * and #, then is
    // decoded from Windows-1251. Longer codes are decoded as they are.
    return code.size() == 1 ? FromCp1251(QByteArray(1, TypedSymbol(code[0]))) : FromCp1251(code);
}

QString methodsText(const TDetection &detection)
{
    QStringList names;
    for (const TSignalKind kind : detection.Signals)
        names.append(SignalName(kind));
    return names.join(u',');
}

QString sampleText(const TDetectorSetup &setup, const TDetection &detection)
{
    // A negative Sample marks a burst of no sample, shown as its symbols, e.g. "[1,*,#]".
    if (detection.Sample >= 0)
        return FromCp1251(setup.Samples[detection.Sample].Name);
    return u'[' + TypedSymbols(detection.Symbols) + u']';
}

double tenths(double value)
{
    // 12.345 becomes 123.45, is rounded to 123, and gives 12.3.
    return std::round(value * 10.0) / 10.0;
}

} // namespace

double JsonSeconds(double seconds)
{
    // 1.23456 becomes 1234.56, is rounded to 1235, and gives 1.235.
    return std::round(seconds * 1000.0) / 1000.0;
}

QString ScanClockText(std::int64_t seconds)
{
    // 3723 seconds gives "1:02:03". Hours are neither padded nor wrapped, so 100 hours shows as
    // "100:00:00".
    return QString::asprintf("%lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                             static_cast<long long>(seconds / 60 % 60),
                             static_cast<long long>(seconds % 60));
}

QString ScanTimeText(std::int64_t step)
{
    // The step is turned into milliseconds first, so the fraction comes from the exact product
    // rather than from rounding.
    const std::int64_t ms = step * DetectorStepMs;
    return ScanClockText(ms / 1000) +
           QString::asprintf(".%03lld", static_cast<long long>(ms % 1000));
}

QString OneLineText(QString text)
{
    return oneLine(std::move(text));
}

QByteArray TabLine(const QStringList &columns)
{
    QStringList oneLineColumns;
    oneLineColumns.reserve(columns.size());
    for (const QString &column : columns)
        oneLineColumns.append(oneLine(column));
    // Columns are cleaned before the join, so a tab inside a column cannot add a column.
    return oneLineColumns.join(u'\t').toUtf8() + '\n';
}

QByteArray JsonLine(const QJsonObject &object)
{
    // The Compact form has no line breaks, so the object stays on one line before the added line
    // feed.
    return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

QString ScanPositionText(double seconds)
{
    // Negative seconds clamp to 0, and llround rounds to the nearest millisecond: 62.3456 gives
    // 62346 ms, shown as "0:01:02.346".
    const auto ms = static_cast<std::int64_t>(std::llround(std::max(0.0, seconds) * 1000.0));
    return ScanClockText(ms / 1000) +
           QString::asprintf(".%03lld", static_cast<long long>(ms % 1000));
}

QString TypedSymbols(const QList<QByteArray> &symbols)
{
    QStringList typed;
    for (const QByteArray &symbol : symbols)
        typed.append(typedSymbol(symbol));
    return typed.join(u',');
}

QByteArray DetectionTableLine(const QString &source, const QString &time,
                              const TDetectorSetup &setup, const TDetection &detection,
                              const QString &note)
{
    QStringList columns{source, time, sampleText(setup, detection), methodsText(detection)};
    // With no note the line has four columns; with a note it has five.
    if (!note.isEmpty())
        columns.append(note);
    return TabLine(columns);
}

QByteArray ScanTableLine(const QString &file, const TDetectorSetup &setup,
                         const TDetection &detection, const QString &note)
{
    return DetectionTableLine(file, ScanTimeText(detection.StartStep), setup, detection, note);
}

QJsonObject DetectionJsonFields(const TDetectorSetup &setup, const TDetection &detection)
{
    QJsonObject object;
    object.insert(QStringLiteral("sample"),
                  detection.Sample >= 0
                      ? QJsonValue(FromCp1251(setup.Samples[detection.Sample].Name))
                      : QJsonValue(QJsonValue::Null));
    object.insert(QStringLiteral("symbols"), TypedSymbols(detection.Symbols));
    QJsonArray methods;
    QJsonObject levels;
    // Signals and Levels are read at the same index, so each level pair belongs to its signal.
    // Levels are keyed by signal name, so a name met twice keeps the later pair.
    for (qsizetype i = 0; i < detection.Signals.size(); ++i) {
        const QString name = SignalName(detection.Signals[i]);
        methods.append(name);
        levels.insert(name,
                      QJsonObject{{QStringLiteral("low"), tenths(detection.Levels[i].LowDbfs)},
                                  {QStringLiteral("high"), tenths(detection.Levels[i].HighDbfs)}});
    }
    object.insert(QStringLiteral("methods"), methods);
    object.insert(QStringLiteral("levels"), levels);
    return object;
}

QJsonObject ScanJsonObject(const QString &file, const TDetectorSetup &setup,
                           const TDetection &detection)
{
    QJsonObject object = DetectionJsonFields(setup, detection);
    object.insert(QStringLiteral("file"), file);
    // time_s is computed from the step directly, without JsonSeconds.
    object.insert(QStringLiteral("time_s"), double(detection.StartStep * DetectorStepMs) / 1000.0);
    return object;
}

QByteArray ScanJsonLine(const QString &file, const TDetectorSetup &setup,
                        const TDetection &detection)
{
    return JsonLine(ScanJsonObject(file, setup, detection));
}
