// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <utility>
#include <vector>

// What appending a line had to do besides, for the listener to tell its user.
enum class TLogEvent {
    Reopened,      // the name led to another file or to none (rotated): opened by name again
    TornLineEnded, // another writer had left a torn line at the end: it was ended first
};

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

    // Opens (creates) the log for appending. False with Error() when it cannot be used: also
    // when it is no regular file (a FIFO that nobody reads would swallow the lines, then block).
    // `repaired` tells whether a torn last line had to be ended.
    bool Open(const QString &fileName, bool &repaired);

    // Appends one line (ending in '\n') and flushes it to the disk. False with Error() when it
    // could not be written whole; nothing of it is then left in the log. The line goes to the
    // file the name leads to now: a log renamed away (rotated) is opened by its name again, and
    // one whose name leads nowhere any more (its folder removed) is an error, never a line
    // written into a file that nobody can find.
    bool Append(const QByteArray &line);

    // What the appends since the last call had to do besides.
    std::vector<TLogEvent> TakeEvents();

    // Asked when a signal cuts the wait for another writer's lock: true gives up the line (an
    // error, "Interrupted system call") rather than waiting on.
    void SetStop(std::function<bool()> stop) { m_stop = std::move(stop); }

    QString Error() const { return m_error; }

private:
    bool fail(int error);
    bool failNotRegular();
    bool openByName(bool &repaired);
    bool followName();

    QByteArray m_name;
    int m_fd = -1;
    QString m_error;
    std::vector<TLogEvent> m_events;
    std::function<bool()> m_stop;
};
