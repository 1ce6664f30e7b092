// SPDX-License-Identifier: MIT
#pragma once

#include "RecordingScan.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

// dsfscan's standard output and standard error, shared by the scans that run at once.

// Whether `stream` is a terminal.
bool IsTerminal(std::FILE *stream);

// Whole lines only, and the progress line on the terminal kept out of the way of everything
// else. Once the output cannot be written the rest of it is dropped, and the reason kept.
class TConsole
{
public:
    TConsole(std::FILE *out, std::FILE *err);

    void Out(const QByteArray &line);

    // Why the output could not be written, once that happened (a full disk, a closed pipe).
    QString OutError();

    // The output's reader has gone away (a closed pipe), as `| head` does.
    bool OutPipeClosed();

    // A write of the output was cut by a signal: a stop asked for while a reader that does not
    // read held the write up.
    bool OutInterrupted();

    void Err(const QString &line);
    // A line made whole already, its line feed included (an action's end, as the log has it).
    void ErrLine(const QByteArray &line);
    void Progress(const QString &text);
    void ClearProgress();

private:
    static bool write(std::FILE *stream, const QByteArray &bytes);
    void clearProgress();

    std::mutex m_mutex;
    std::FILE *m_out;
    std::FILE *m_err;
    bool m_outIsTerminal;
    bool m_progressShown = false;
    QString m_outError;
    bool m_outPipeClosed = false;
    bool m_outInterrupted = false;
};

// Lines in the order of the recordings on the command line, however the scans finish: the
// first unfinished recording writes at once, the later ones wait their turn. A recording's
// error lines on standard error keep that order too.
class TOrderedOutput
{
public:
    explicit TOrderedOutput(TConsole &console);

    void Write(int file, const QByteArray &line);
    void WriteError(int file, const QString &line);
    void Done(int file);

private:
    struct TLine {
        QByteArray Out;
        QString Err; // when not empty, a line for standard error instead
    };
    void write(const TLine &line);

    TConsole &m_console;
    std::mutex m_mutex;
    int m_head = 0;
    std::map<int, QList<TLine>> m_waiting;
    std::set<int> m_done;
};

// A line on standard error, redrawn a few times a second while the scans run.
class TProgressLine
{
public:
    TProgressLine(TConsole &console, int files, bool enabled);
    ~TProgressLine();
    TProgressLine(const TProgressLine &) = delete;
    TProgressLine &operator=(const TProgressLine &) = delete;

    void Update(int file, const TScanPosition &position);
    void Done(int file);

private:
    QString text() const;
    void run();

    TConsole &m_console;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::vector<TScanPosition> m_positions;
    std::vector<bool> m_done;
    bool m_stop = false;
    std::thread m_thread;
};
