// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QString>

// The as-run log of a listener: lines appended to a file, each one on the disk before the
// listener goes on. A crash, SIGKILL or power cut loses at most the line being written; a line
// left torn by one is ended when the log is next opened, so that no later line is glued to it.
// Several listeners may append to one log: their lines never mix.
class TAsRunLog
{
public:
    TAsRunLog() = default;
    ~TAsRunLog();
    TAsRunLog(const TAsRunLog &) = delete;
    TAsRunLog &operator=(const TAsRunLog &) = delete;

    // Opens (creates) the log for appending. False with Error() when it cannot be used.
    // `repaired` tells whether a torn last line had to be ended.
    bool Open(const QString &fileName, bool &repaired);

    // Appends one line (ending in '\n') and flushes it to the disk. False with Error() when it
    // could not be written whole; nothing of it is then left in the log.
    bool Append(const QByteArray &line);

    QString Error() const { return m_error; }

private:
    bool fail(int error);

    int m_fd = -1;
    QString m_error;
};
