// SPDX-License-Identifier: MIT
#pragma once

#include "Actions.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

// What the watchdog's programs are told of an event, wherever it happened (a recording, a
// listening, --test-fire): the event's JSON object, the one its line is printed from, goes to
// the program as DSF_ variables and as that same line on its standard input.

// An event that runs programs.
struct TActionEvent {
    QString Name;       // "detection", "missing", "extra" or "silence": the --on-EVENT
    QJsonObject Fields; // the event's JSON object, as its line has it
    QString Sample;     // the event's sample, if any, for the line of the program's end
    QString Source;     // where it happened, for the same line
};

// The DSF_ variables of an action from its event's JSON object: DSF_EVENT, DSF_SAMPLE,
// DSF_SYMBOLS, DSF_TIME, DSF_SOURCE, DSF_POSITION, DSF_METHODS and, for the plan's events,
// DSF_EXPECTED, DSF_HEARD, DSF_OFFSET, DSF_PLAN_LINE, and DSF_START for a silence; those the
// event has.
QList<QPair<QByteArray, QString>> ActionEnvironment(const QJsonObject &event);

// The run of `command` (a program and its arguments) for `event`.
TActionRequest ActionRequest(const QStringList &command, const TActionEvent &event);
