// SPDX-License-Identifier: MIT
#pragma once

#include "Preparation.h"
#include "ScriptEntries.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdio>
#include <optional>

class QCommandLineParser;

// dsfgen's side of starting from a script: reading it as entries, which of its problems still
// matter once the command line gives settings of its own, and the rows as text.

// The script's entries, read from the file or, for "-", from `in`; or the reason with the file
// name as messages show it (`shown`) and the line.
std::optional<TScriptEntries> ReadScriptEntries(const QString &fileName, std::FILE *in,
                                                const QString &shown, QString &error);

// What the command line gives itself instead of taking it from the script: the rows as ROWS,
// and the options.
struct TGivenSettings {
    bool Rows = false;
    bool Phase = false;
    bool Spread = false;
    bool Timing = false; // both the pulse and the pause
};

TGivenSettings GivenSettings(const QCommandLineParser &parser);

struct TScriptReport {
    QStringList Lines;     // "old.dsf: строка 7: reason", notes and problems
    bool Blocking = false; // a problem is left: writing would change what the detector reads
};

// `shown`: the file's name as messages show it.
TScriptReport ReportScript(const TScriptEntries &script, const TGivenSettings &given,
                           const QString &shown);

// The rows as dsfgen reads them: UTF-8, one row a line, NAME, a tab, COMMAND; up to the last
// row that holds anything, earlier empty rows as empty lines.
QByteArray GridRowsText(const TGridRows &rows);
