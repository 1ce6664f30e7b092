#pragma once

#include <QByteArray>
#include <QString>

enum class TWriteOutcome {
    Written,     // the file is complete, flushed and in place
    NotCreated,  // it could not be created or opened: nothing was written or changed
    WriteFailed, // writing or committing failed: the earlier file, if any, is untouched
};

struct TWriteResult {
    TWriteOutcome Outcome = TWriteOutcome::Written;
    QString ErrorText; // the operating system's text, for NotCreated and WriteFailed
};

// Writes `bytes` to `fileName` so that the file is either replaced whole or not at all: the
// bytes go to a temporary file in the same folder, which takes the name only when everything
// was written and flushed. A symbolic link keeps being a link; its target gets the bytes.
// Devices are written into, never replaced.
TWriteResult WriteFileSafely(const QByteArray &bytes, const QString &fileName);
