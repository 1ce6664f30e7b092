// SPDX-License-Identifier: MIT
#pragma once

#include "Preparation.h"

#include <QByteArray>
#include <QString>

#include <string>
#include <vector>

// Ten rows filled to the brim: 64-character names (Cyrillic and Latin) and 40-symbol
// commands, as the grid holds them (Windows-1251).
TGridRows FullGridRows();

// A script state as the window starts it: the key table filled, the spread at its initial step.
TScriptState FreshState();

// FreshState with the full rows prepared at the default lengths; false when they prepared to
// nothing.
bool PrepareFullGrid(TScriptState &script);

// The same rows as dsfgen reads them: UTF-8, NAME, a tab, COMMAND, one row a line.
QByteArray FullGridRowsUtf8();

// Starts `program` with `arguments`, standard input from /dev/null and both outputs to
// /dev/null, and waits for it. Returns its exit status, or -1 when it could not be started or
// did not exit normally.
int RunProgram(const std::string &program, const std::vector<std::string> &arguments);
