// SPDX-License-Identifier: MIT
#pragma once

#include "ScriptEntries.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QMimeData;
class QWidget;

// A script the user opens in the window, named on the command line or dropped onto it.

// The script's entries, or the text of the error box: why the file cannot be read, or what in
// it the window would not write back with its meaning. Windows tuned by hand are no reason to
// refuse: the entries hold the nearest spread, and `warning` says the windows will move there.
std::optional<TScriptEntries> ReadWindowEntries(const QString &fileName, QString &error,
                                                QString &warning);

// The file a drag carries when it is exactly one local file named *.dsf, else empty.
QString DroppedScriptFile(const QMimeData *data);

// The name patterns of the recordings the window offers to check: "*.wav", "*.flac" ...
QStringList RecordingPatterns();

// The file a drag carries when it is exactly one local file whose name is a recording's,
// else empty.
QString DroppedRecordingFile(const QMimeData *data);

// Makes a window and every control in it that takes drops of its own (the edit boxes would
// take the file's path as text) take a dropped script or recording instead: the drag is
// accepted, and the drop calls `open` (a script) or `check` (a recording) once the drop has
// finished, so that a message box never runs inside it. Drags of anything else reach the
// controls as before.
class TScriptDropFilter : public QObject
{
    Q_OBJECT
public:
    TScriptDropFilter(QWidget *window, std::function<void(const QString &)> open,
                      std::function<void(const QString &)> check);

    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    std::function<void(const QString &)> m_open;
    std::function<void(const QString &)> m_check;
};
