// SPDX-License-Identifier: MIT
#include "ScanConsole.h"

#include "CommandLine.h"
#include "DsfscanMessages.h"
#include "ScanOutput.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <system_error>
#include <unistd.h>

namespace {

// How often the progress thread wakes to redraw, four times a second. It writes only when the text
// has changed since the last redraw.
constexpr auto ProgressInterval = std::chrono::milliseconds(250);

} // namespace

bool IsTerminal(std::FILE *stream)
{
    // isatty gives 1 only for a terminal, so any failure of fileno or isatty counts as not a
    // terminal.
    return ::isatty(::fileno(stream)) == 1;
}

TConsole::TConsole(std::FILE *out, std::FILE *err)
    : m_out(out), m_err(err), m_outIsTerminal(IsTerminal(out))
{
}

void TConsole::Out(const QByteArray &line)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    // On a terminal, standard output and the progress line on standard error share one screen, so
    // the progress line is wiped before a result line is written. When the output goes to a file
    // or pipe, the progress line is left as it is.
    if (m_outIsTerminal)
        clearProgress();
    // After the first failed write, every later line is dropped and the first reason is kept.
    if (!m_outError.isEmpty())
        return;
    // errno is cleared so that a failed write which set no errno can be told apart; such a failure
    // is reported as EIO.
    errno = 0;
    if (!write(m_out, line)) {
        const int error = errno ? errno : EIO;
        m_outError = QString::fromLocal8Bit(std::strerror(error));
        m_outPipeClosed = error == EPIPE;
        m_outInterrupted = error == EINTR;
    }
}

bool TConsole::OutInterrupted()
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_outInterrupted;
}

QString TConsole::OutError()
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_outError;
}

bool TConsole::OutPipeClosed()
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_outPipeClosed;
}

void TConsole::Err(const QString &line)
{
    ErrLine(line.toUtf8() + '\n');
}

void TConsole::ErrLine(const QByteArray &line)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    // The progress line lives on standard error, so it is cleared before any error line, whether
    // or not the output is a terminal.
    clearProgress();
    write(m_err, line);
}

void TConsole::Progress(const QString &text)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    // "\r" goes back to the start of the line, the text overwrites the old one, and "\x1b[K"
    // erases what a longer earlier text left beyond it.
    write(m_err, "\r" + text.toUtf8() + "\x1b[K");
    m_progressShown = true;
}

void TConsole::ClearProgress()
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    clearProgress();
}

bool TConsole::write(std::FILE *stream, const QByteArray &bytes)
{
    const std::size_t size = static_cast<std::size_t>(bytes.size());
    const bool written = std::fwrite(bytes.constData(), 1, size, stream) == size;
    // The stream is flushed even when fwrite fell short. The result is true only when every byte
    // was taken and the flush succeeded.
    return std::fflush(stream) == 0 && written;
}

// Expects m_mutex to be held already; every public caller takes it first.
void TConsole::clearProgress()
{
    if (m_progressShown)
        write(m_err, "\r\x1b[K");
    m_progressShown = false;
}

TOrderedOutput::TOrderedOutput(TConsole &console) : m_console(console) {}

void TOrderedOutput::Write(int file, const QByteArray &line)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    // m_head is the lowest file not yet done. Its lines go out at once, while a later file's lines
    // wait in arrival order, with output and error lines kept interleaved. Console calls are made
    // under this mutex, so the lock order is this object first, then TConsole.
    if (file == m_head)
        m_console.Out(line);
    else
        m_waiting[file].append({line, {}});
}

void TOrderedOutput::WriteError(int file, const QString &line)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    if (file == m_head)
        m_console.Err(line);
    else
        m_waiting[file].append({{}, line});
}

void TOrderedOutput::Done(int file)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_done.insert(file);
    // The head moves past every run of finished files in a row. Example with files 0, 1 and 2: 2
    // finishes, then 1, and the head stays at 0. When 0 finishes, the head goes to 1 and its
    // waiting lines are written; 1 is done, so the head goes to 2, flushes it, and ends at 3.
    while (m_done.count(m_head) > 0) {
        m_waiting.erase(m_head);
        ++m_head;
        const auto waiting = m_waiting.find(m_head);
        if (waiting != m_waiting.end()) {
            for (const TLine &line : std::as_const(waiting->second))
                write(line);
            // The entry is cleared rather than erased because the new head may still be running.
            // As head, its lines now go out directly, and the empty entry is erased once it
            // finishes.
            waiting->second.clear();
        }
    }
}

void TOrderedOutput::write(const TLine &line)
{
    if (line.Err.isEmpty())
        m_console.Out(line.Out);
    else
        m_console.Err(line.Err);
}

TProgressLine::TProgressLine(TConsole &console, int files, bool enabled)
    : m_console(console), m_positions(static_cast<std::size_t>(files)),
      m_done(static_cast<std::size_t>(files), false)
{
    // std::thread throws system_error when no thread can be started. In that case m_thread stays
    // unjoinable, and the destructor neither joins nor clears anything.
    try {
        if (enabled)
            m_thread = std::thread([this] { run(); });
    } catch (const std::system_error &) {
        // Without a thread to spare the scans run on without the line.
    }
}

TProgressLine::~TProgressLine()
{
    // m_stop is set under the mutex so that the wait_for predicate in run cannot miss it. The line
    // is wiped only after the thread has stopped, so no redraw can follow the wipe.
    if (m_thread.joinable()) {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        m_thread.join();
        m_console.ClearProgress();
    }
}

void TProgressLine::Update(int file, const TScanPosition &position)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    // `file` must lie in [0, files); it is used as an index without a check.
    m_positions[static_cast<std::size_t>(file)] = position;
}

void TProgressLine::Done(int file)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_done[static_cast<std::size_t>(file)] = true;
}

// Called from run with m_mutex held, so Update and Done cannot change the vectors halfway through
// a count.
QString TProgressLine::text() const
{
    double finished = 0.0;
    double heard = 0.0;
    int filesDone = 0;
    for (std::size_t i = 0; i < m_positions.size(); ++i) {
        const TScanPosition &position = m_positions[i];
        // heard adds up the seconds of audio scanned in every file, the finished ones included.
        if (position.SampleRate > 0)
            heard += double(position.Frames) / position.SampleRate;
        // A finished file counts 1, and a running file with a known total counts its share, capped
        // at 1; an unknown total counts 0. Example with 4 files, one done and one halfway:
        // finished is 1.5, and 37.5 is truncated to 37 percent.
        if (m_done[i]) {
            ++filesDone;
            finished += 1.0;
        } else if (position.Total && *position.Total > 0) {
            finished += std::min(1.0, double(position.Frames) / double(*position.Total));
        }
    }
    const int percent = static_cast<int>(100.0 * finished / double(m_positions.size()));
    return programLine(DsfscanProgram,
                       Msg::ScanProgress(percent, filesDone, static_cast<int>(m_positions.size()),
                                         ScanClockText(static_cast<std::int64_t>(heard))));
}

void TProgressLine::run()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    QString shown;
    // The first text is drawn at once. Inside a do-while, continue jumps to the condition, so an
    // unchanged text still waits a full interval. The lock is dropped while writing so that Update
    // and Done are not held up by a slow terminal.
    do {
        const QString now = text();
        if (now == shown)
            continue;
        shown = now;
        lock.unlock();
        m_console.Progress(now);
        lock.lock();
    } while (!m_wake.wait_for(lock, ProgressInterval, [this] { return m_stop; }));
}
