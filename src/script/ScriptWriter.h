#pragma once

#include "ToneKeys.h"

#include <QByteArray>
#include <QString>

constexpr int PhaseInPhase = 0;
constexpr int PhaseAntiPhase = 1;

// The whole Detector Script File for a prepared state: Windows-1251 bytes, CR LF after every
// line. Phase index 1 is anti-phase, anything else in-phase.
QByteArray ScriptFileBytes(const TScriptState &state, int phaseIndex);

// What the user is told when the file cannot be created, followed by its name (Windows-1251):
// "Невозможно произвести запись в файл "
inline constexpr char NotCreatedMessage[] =
    "\xCD\xE5\xE2\xEE\xE7\xEC\xEE\xE6\xED\xEE \xEF\xF0\xEE\xE8\xE7\xE2\xE5\xF1\xF2\xE8 "
    "\xE7\xE0\xEF\xE8\xF1\xFC \xE2 \xF4\xE0\xE9\xEB ";

enum class TWriteOutcome {
    Written,     // the file is complete, flushed and in place
    NotCreated,  // it could not be created or opened: nothing was written or changed
    WriteFailed, // writing or committing failed: the earlier file, if any, is untouched
};

struct TWriteResult {
    TWriteOutcome Outcome = TWriteOutcome::Written;
    QString ErrorText; // the operating system's text for WriteFailed
};

// Writes `bytes` to `fileName` so that the file is either replaced whole or not at all: the
// bytes go to a temporary file in the same folder, which takes the name only when everything
// was written and flushed. A symbolic link keeps being a link; its target gets the bytes.
TWriteResult WriteFileSafely(const QByteArray &bytes, const QString &fileName);

TWriteResult WriteScriptFile(const TScriptState &state, int phaseIndex, const QString &fileName);
