// SPDX-License-Identifier: MIT
#include "EventActions.h"

#include "ScanOutput.h"

#include <QJsonArray>
#include <QJsonValue>

#include <algorithm>

// Walks the table in order, and a variable takes the first of its keys that the event has with a
// non-null value: DSF_SOURCE comes from "source" before "file", DSF_POSITION from "position_s"
// before "time_s", DSF_START from "start" before "start_s".
QList<QPair<QByteArray, QString>> ActionEnvironment(const QJsonObject &event)
{
    static const QList<QPair<QByteArray, QString>> names{
        {"DSF_EVENT", QStringLiteral("event")},
        {"DSF_SAMPLE", QStringLiteral("sample")},
        {"DSF_SYMBOLS", QStringLiteral("symbols")},
        {"DSF_TIME", QStringLiteral("time")},
        {"DSF_SOURCE", QStringLiteral("source")},
        {"DSF_SOURCE", QStringLiteral("file")},
        {"DSF_POSITION", QStringLiteral("position_s")},
        {"DSF_POSITION", QStringLiteral("time_s")},
        {"DSF_METHODS", QStringLiteral("methods")},
        {"DSF_EXPECTED", QStringLiteral("expected")},
        {"DSF_HEARD", QStringLiteral("heard")},
        {"DSF_OFFSET", QStringLiteral("offset_s")},
        {"DSF_PLAN_LINE", QStringLiteral("plan_line")},
        {"DSF_START", QStringLiteral("start")},
        {"DSF_START", QStringLiteral("start_s")}};
    QList<QPair<QByteArray, QString>> environment;
    for (const auto &[variable, key] : names) {
        const QJsonValue value = event.value(key);
        if (value.isUndefined() || value.isNull())
            continue;
        // A variable already set by an earlier key of the table is not set again.
        if (std::any_of(environment.begin(), environment.end(),
                        [&](const auto &set) { return set.first == variable; }))
            continue;
        QString text;
        // An array becomes its elements joined by commas, ["a","b"] giving "a,b"; an element that
        // is no string adds empty text, as QJsonValue::toString gives.
        if (value.isArray()) {
            QStringList parts;
            for (const QJsonValue &part : value.toArray())
                parts.append(part.toString());
            text = parts.join(u',');
        } else if (value.isDouble()) {
            // Numbers keep 12 significant digits: 12.5 gives "12.5", 1234567890123 gives
            // "1.23456789012e+12".
            text = QString::number(value.toDouble(), 'g', 12);
        } else {
            // Strings pass as they are; booleans and objects give empty text here.
            text = value.toString();
        }
        environment.append({variable, text});
    }
    return environment;
}

TActionRequest ActionRequest(const QStringList &command, const TActionEvent &event)
{
    TActionRequest request;
    request.Command = command;
    // The variables and the standard input line come from the same Fields, so they agree.
    request.Environment = ActionEnvironment(event.Fields);
    request.Input = JsonLine(event.Fields);
    request.Label = event.Name;
    request.Sample = event.Sample;
    request.Source = event.Source;
    return request;
}
