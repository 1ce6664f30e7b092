// SPDX-License-Identifier: MIT
#include "ScanTrace.h"

#include "DsfscanMessages.h"
#include "ScanOutput.h"

#include <QStringList>

namespace {

QString number(double value, int decimals)
{
    return QString::number(value, 'f', decimals);
}

QString symbolText(const QByteArray &code)
{
    return TypedSymbols({code});
}

// What the symbol tracker made of the step: a symbol counted, a run refused, a step that did not
// continue its run.
QString trackerText(const TTrackerVerdict &verdict)
{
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
    const QString refusal = QString::fromLatin1(StepRefusalName(reading.Refusal));
    if (reading.Hint)
        return QStringLiteral("Hint(%1)").arg(refusal);
    if (reading.Refusal != TStepRefusal::None)
        return refusal;
    if (reading.Lenient)
        return QStringLiteral("Lenient(%1)")
            .arg(QString::fromLatin1(StepRefusalName(reading.StrictRefusal)));
    return QStringLiteral("Strict");
}

QByteArray StepTraceLine(const TDetectorSetup &setup, std::int64_t step, int signal,
                         const TFrameReading &reading, const TTrackerVerdict &verdict)
{
    const QString none = QStringLiteral("-");
    const bool hasPair = reading.LowHz > 0.0;
    // Levels, fill and share are measured only for a pair that passed the first looks.
    const bool measured = hasPair && !reading.Hint && reading.Refusal != TStepRefusal::NoKeyNear;
    const bool measuredLevels = measured || reading.Refusal == TStepRefusal::TooWeak ||
                                reading.Refusal == TStepRefusal::Twist ||
                                reading.Refusal == TStepRefusal::PartFill;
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
    return columns.join(u'\t').toUtf8() + '\n';
}

QByteArray DetectionStepsLine(const TDetection &detection)
{
    QStringList spans;
    for (qsizetype i = 0; i < detection.Symbols.size() && i < detection.Steps.size(); ++i)
        spans.append(QStringLiteral("%1 %2-%3")
                         .arg(symbolText(detection.Symbols[i]))
                         .arg(detection.Steps[i].First)
                         .arg(detection.Steps[i].Last));
    return Msg::StepsDetection(spans.join(QStringLiteral(", "))).toUtf8() + '\n';
}
