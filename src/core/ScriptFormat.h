// SPDX-License-Identifier: MIT
#pragma once

#include "SafeFile.h"
#include "ScriptState.h"

#include <QByteArray>
#include <QString>

// The Detector Script File: Windows-1251 text, CR LF after every line, five sections.

// A tone's frequency window, centre +- spread: "667-727".
QByteArray FrequencyWindow(int centreHz, int spreadHz);

// A key line: "1= 667-727 + 1179-1239", the key's code and the windows of its two tones.
QByteArray KeyLine(const TToneKey &key, int spreadHz);

// The whole file for a prepared state.
QByteArray ScriptFileBytes(const TScriptState &state);

// Writes the file whole or not at all (see WriteFileSafely).
TWriteResult WriteScriptFile(const TScriptState &state, const QString &fileName);
