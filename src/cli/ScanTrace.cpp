// SPDX-License-Identifier: MIT
#include "ScanTrace.h"

#include "DsfscanMessages.h"
#include "ScanOutput.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QStringList>

#include <cmath>

namespace {

QString number(double value, int decimals)
{
    // Fixed notation, always with exactly `decimals` digits: 12.0 with 1 gives "12.0".
    return QString::number(value, 'f', decimals);
}

QString symbolText(const QByteArray &code)
{
    // One code goes through TypedSymbols, so Z and N print as * and # here as well.
    return TypedSymbols({code});
}

// What the trace measured of a step, as both forms show it.
struct TMeasured {
    bool Pair = false;
    bool Levels = false;
    bool Share = false;
};

TMeasured measuredOf(const TFrameReading &reading)
{
    TMeasured measured;
    // A LowHz of 0 or below means no pair was found, so neither frequency is shown.
    measured.Pair = reading.LowHz > 0.0;
    // Levels, fill and share are measured only for a pair that passed the first looks.
    measured.Share = measured.Pair && !reading.Hint && reading.Refusal != TStepRefusal::NoKeyNear;
    // Levels and fill are also known for these refusals, which reject a pair after its levels were
    // read. For NoKeyNear, a hint, or no pair at all they are not known.
    measured.Levels =
        measured.Share || reading.Refusal == TStepRefusal::TooWeak ||
        reading.Refusal == TStepRefusal::Twist || reading.Refusal == TStepRefusal::PartFill ||
        reading.Refusal == TStepRefusal::Octave || reading.Refusal == TStepRefusal::Partials;
    return measured;
}

QJsonValue rounded(bool known, double value, int decimals)
{
    if (!known)
        return QJsonValue(QJsonValue::Null);
    // An unknown value becomes null rather than a number. With 1 decimal, 12.34 becomes 123.4, is
    // rounded to 123, and gives 12.3.
    const double scale = std::pow(10.0, decimals);
    return std::round(value * scale) / scale;
}

QJsonValue spanJson(const QByteArray &code, const TStepSpan &span)
{
    // Symbol codes are shown as typed; the first and last step numbers of the span become JSON
    // numbers.
    return QJsonObject{{QStringLiteral("symbol"), symbolText(code)},
                       {QStringLiteral("first"), double(span.First)},
                       {QStringLiteral("last"), double(span.Last)}};
}

// What the symbol tracker made of the step: a symbol counted, a run refused, a step that did not
// continue its run.
QString trackerText(const TTrackerVerdict &verdict)
{
    // The parts are joined with "; ", and a verdict with nothing to tell gives an empty column.
    QStringList parts;
    if (verdict.StepRefusal != TRunRefusal::None)
        parts.append(QString::fromLatin1(RunRefusalName(verdict.StepRefusal)));
    if (verdict.RunRefusal != TRunRefusal::None)
        parts.append(Msg::StepsRunRefused(symbolText(verdict.RunCode), verdict.Run.First,
                                          verdict.Run.Last,
                                          QString::fromLatin1(RunRefusalName(verdict.RunRefusal))));
    if (!verdict.SymbolCode.isEmpty())
        parts.append(Msg::StepsSymbol(symbolText(verdict.SymbolCode), verdict.Symbol.First,
                                      verdict.Symbol.Last));
    return parts.join(QStringLiteral("; "));
}

} // namespace

QString StepRuleText(const TFrameReading &reading)
{
    // The checks run in this order: a hint first, then any refusal, then held, then lenient. Held
    // and Lenient show StrictRefusal, the reason the strict rule did not pass.
    const QString refusal = QString::fromLatin1(StepRefusalName(reading.Refusal));
    if (reading.Hint)
        return QStringLiteral("Hint(%1)").arg(refusal);
    if (reading.Refusal != TStepRefusal::None)
        return refusal;
    if (reading.Held)
        return QStringLiteral("Held(%1)")
            .arg(QString::fromLatin1(StepRefusalName(reading.StrictRefusal)));
    if (reading.Lenient)
        return QStringLiteral("Lenient(%1)")
            .arg(QString::fromLatin1(StepRefusalName(reading.StrictRefusal)));
    return QStringLiteral("Strict");
}

QByteArray StepTraceLine(const TDetectorSetup &setup, std::int64_t step, int signal,
                         const TFrameReading &reading, const TTrackerVerdict &verdict)
{
    const QString none = QStringLiteral("-");
    // Which columns print "-" is decided once, by measuredOf, rather than column by column.
    const TMeasured known = measuredOf(reading);
    const bool hasPair = known.Pair;
    const bool measured = known.Share;
    const bool measuredLevels = known.Levels;
    // The column order is time, step, signal, key, low Hz, low dBFS, high Hz, high dBFS, fill,
    // share, rule and tracker; it must match the header.
    const QStringList columns{ScanTimeText(step),
                              QString::number(step),
                              SignalName(setup.Signals[signal]),
                              reading.Key >= 0 ? symbolText(setup.Keys[reading.Key].Code) : none,
                              hasPair ? number(reading.LowHz, 1) : none,
                              measuredLevels ? number(reading.Levels.LowDbfs, 1) : none,
                              hasPair ? number(reading.HighHz, 1) : none,
                              measuredLevels ? number(reading.Levels.HighDbfs, 1) : none,
                              measuredLevels ? number(reading.Fill, 2) : none,
                              measured ? number(reading.Share, 2) : none,
                              StepRuleText(reading),
                              trackerText(verdict)};
    // The columns are joined here directly rather than through TabLine, so no control characters
    // are replaced.
    return columns.join(u'\t').toUtf8() + '\n';
}

QByteArray DetectionStepsLine(const TDetection &detection)
{
    QStringList spans;
    // The loop stops at the shorter of Symbols and Steps, so a symbol without a span is left out.
    for (qsizetype i = 0; i < detection.Symbols.size() && i < detection.Steps.size(); ++i)
        spans.append(QStringLiteral("%1 %2-%3")
                         .arg(symbolText(detection.Symbols[i]))
                         .arg(detection.Steps[i].First)
                         .arg(detection.Steps[i].Last));
    // The spans read like "1 10-14, * 20-25", one per symbol, inside the message.
    return Msg::StepsDetection(spans.join(QStringLiteral(", "))).toUtf8() + '\n';
}

QByteArray StepTraceJsonLine(const QString &file, const TDetectorSetup &setup, std::int64_t step,
                             int signal, const TFrameReading &reading,
                             const TTrackerVerdict &verdict)
{
    const TMeasured known = measuredOf(reading);
    const QJsonValue null(QJsonValue::Null);
    // Every key is present in every step object. run_refused and symbol start as null and are
    // replaced below only when the verdict has them.
    QJsonObject object{
        {QStringLiteral("event"), QStringLiteral("step")},
        {QStringLiteral("file"), file},
        {QStringLiteral("time_s"), double(step * DetectorStepMs) / 1000.0},
        {QStringLiteral("step"), double(step)},
        {QStringLiteral("signal"), SignalName(setup.Signals[signal])},
        {QStringLiteral("key"),
         reading.Key >= 0 ? QJsonValue(symbolText(setup.Keys[reading.Key].Code)) : null},
        {QStringLiteral("low_hz"), rounded(known.Pair, reading.LowHz, 1)},
        {QStringLiteral("low_dbfs"), rounded(known.Levels, reading.Levels.LowDbfs, 1)},
        {QStringLiteral("high_hz"), rounded(known.Pair, reading.HighHz, 1)},
        {QStringLiteral("high_dbfs"), rounded(known.Levels, reading.Levels.HighDbfs, 1)},
        {QStringLiteral("fill"), rounded(known.Levels, reading.Fill, 2)},
        {QStringLiteral("share"), rounded(reading.Share > 0.0, reading.Share, 2)},
        {QStringLiteral("whole_share"), rounded(reading.WholeShare > 0.0, reading.WholeShare, 2)},
        {QStringLiteral("rule"), StepRuleText(reading)},
        {QStringLiteral("step_refusal"),
         verdict.StepRefusal != TRunRefusal::None
             ? QJsonValue(QString::fromLatin1(RunRefusalName(verdict.StepRefusal)))
             : null},
        {QStringLiteral("run_refused"), null},
        {QStringLiteral("symbol"), null}};
    if (verdict.RunRefusal != TRunRefusal::None) {
        // spanJson gives a QJsonValue, so it is turned back into an object to take the refusal's
        // rule.
        QJsonObject run = spanJson(verdict.RunCode, verdict.Run).toObject();
        run.insert(QStringLiteral("rule"), QString::fromLatin1(RunRefusalName(verdict.RunRefusal)));
        object.insert(QStringLiteral("run_refused"), run);
    }
    if (!verdict.SymbolCode.isEmpty())
        object.insert(QStringLiteral("symbol"), spanJson(verdict.SymbolCode, verdict.Symbol));
    return JsonLine(object);
}

// The object is taken by value, and the copy is returned with "steps" added; it stops at the
// shorter list just as DetectionStepsLine does.
QJsonObject WithDetectionSteps(QJsonObject object, const TDetection &detection)
{
    QJsonArray spans;
    for (qsizetype i = 0; i < detection.Symbols.size() && i < detection.Steps.size(); ++i)
        spans.append(spanJson(detection.Symbols[i], detection.Steps[i]));
    object.insert(QStringLiteral("steps"), spans);
    return object;
}
