// SPDX-License-Identifier: MIT
#include "Actions.h"

#include "FileNames.h"

#include <QSet>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// This is the process environment. It is merged into every child's environment in launch.
extern char **environ;

namespace {

// The first line of an action's error output is kept to this length.
constexpr int FirstLineLimit = 400;
// This is the 5 ms pause between polls in WaitAll and Stop.
constexpr long PollPauseNs = 5'000'000;

// Setting fd to -1 makes a second call do nothing. reap relies on this when readErrors has already
// closed the pipe.
void closeQuietly(int &fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

// The event's line for the program's standard input. The pipe holds far more than a line, so
// this never waits; a program that has already gone (EPIPE) does not end us by SIGPIPE.
void writeInput(int fd, const QByteArray &input)
{
    sigset_t pipeSignal;
    sigset_t previous;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    ::pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    for (qsizetype at = 0; at < input.size();) {
        const ssize_t n = ::write(fd, input.constData() + at, std::size_t(input.size() - at));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        at += n;
    }
    const timespec none{0, 0};
    // A SIGPIPE raised while it was blocked is collected here with a zero timeout before the old
    // mask returns, so it is never delivered.
    while (::sigtimedwait(&pipeSignal, nullptr, &none) == SIGPIPE) {
    }
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

double secondsBetween(std::chrono::steady_clock::time_point from,
                      std::chrono::steady_clock::time_point to)
{
    return std::chrono::duration<double>(to - from).count();
}

} // namespace

int TActionOutcome::ShellStatus() const
{
    // A program that cannot be started gives 127 when the reason is the ENOENT text and 126
    // otherwise. The check compares strerror texts.
    if (!Started)
        return NotStartedReason == QString::fromLocal8Bit(std::strerror(ENOENT)) ? 127 : 126;
    // A program ended by a signal gives 128 plus its number, so SIGTERM (15) gives 143.
    if (Signal)
        return 128 + *Signal;
    return ExitStatus.value_or(1);
}

QString ActionEnvironmentValue(const QString &text)
{
    return ShownFileName(text);
}

TActionRunner::TActionRunner(const TActionSettings &settings) : m_settings(settings)
{
    // A MaxRunning of zero or less becomes 1, so step can always launch something.
    m_settings.MaxRunning = std::max(1, m_settings.MaxRunning);
}

TActionRunner::~TActionRunner()
{
    // Stop can block until the children are gone, which may take up to the kill grace time.
    Stop();
}

void TActionRunner::Start(const TActionRequest &request)
{
    // The start time is kept for QueuedSeconds. step launches the request at once if a running
    // slot is free.
    m_waiting.push_back({request, TClock::now()});
    step();
}

void TActionRunner::launch(const TWaiting &waiting)
{
    const TActionRequest &request = waiting.Request;
    TRun run;
    run.Outcome.Label = request.Label;
    run.Outcome.Sample = request.Sample;
    run.Outcome.Source = request.Source;
    run.Outcome.Program = request.Command.value(0);
    run.Outcome.QueuedSeconds = secondsBetween(waiting.QueuedAt, TClock::now());

    // argumentBytes owns the bytes, and argv points into them. So argumentBytes must outlive
    // posix_spawnp, and the same holds for environmentBytes and envp.
    std::vector<QByteArray> argumentBytes;
    for (const QString &argument : request.Command)
        argumentBytes.push_back(FileNameBytes(argument));
    std::vector<char *> argv;
    for (QByteArray &argument : argumentBytes)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    // Request variables replace inherited ones with the same name. An inherited entry's name is
    // the text before its first '='.
    QSet<QByteArray> replaced;
    std::vector<QByteArray> environmentBytes;
    for (const auto &[name, value] : request.Environment) {
        replaced.insert(name);
        environmentBytes.push_back(name + '=' + ActionEnvironmentValue(value).toUtf8());
    }
    for (char **entry = environ; entry && *entry; ++entry) {
        const QByteArray variable(*entry);
        if (!replaced.contains(variable.left(variable.indexOf('='))))
            environmentBytes.push_back(variable);
    }
    std::vector<char *> envp;
    for (QByteArray &variable : environmentBytes)
        envp.push_back(variable.data());
    envp.push_back(nullptr);

    int input[2] = {-1, -1};
    int errors[2] = {-1, -1};
    // If creating a pipe fails, the outcome is recorded as not started and comes out of the next
    // Poll.
    if (::pipe2(input, O_CLOEXEC) != 0 || ::pipe2(errors, O_CLOEXEC) != 0) {
        run.Outcome.NotStartedReason = QString::fromLocal8Bit(std::strerror(errno));
        closeQuietly(input[0]);
        closeQuietly(input[1]);
        m_ended.append(run.Outcome);
        return;
    }
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    // The child reads its standard input from the pipe and writes its standard output to our
    // standard error. Its standard error goes into the error pipe, and every other descriptor from
    // 3 up is closed. Duplicating 2 onto 1 before errors[1] onto 2 makes output reach our error
    // stream rather than the pipe.
    posix_spawn_file_actions_adddup2(&files, input[0], 0);
    // Its output would mix with ours, which programs read: it goes where our messages go.
    posix_spawn_file_actions_adddup2(&files, 2, 1);
    posix_spawn_file_actions_adddup2(&files, errors[1], 2);
    posix_spawn_file_actions_addclosefrom_np(&files, 3);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    sigset_t defaults;
    sigemptyset(&defaults);
    // In the child these signals go back to their default handling and its mask is cleared, so it
    // inherits no ignored or blocked signals.
    for (const int signal : {SIGPIPE, SIGXFSZ, SIGINT, SIGTERM, SIGHUP, SIGQUIT})
        sigaddset(&defaults, signal);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    // Its own process group: a time-out ends what it started too (sh -c '...'), and a Ctrl-C
    // at the terminal reaches us, who end it in order.
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF |
                                              POSIX_SPAWN_SETPGROUP);
    pid_t pid = -1;
    const int spawned =
        ::posix_spawnp(&pid, argv[0], &files, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&files);
    posix_spawnattr_destroy(&attributes);
    ::close(input[0]);
    ::close(errors[1]);
    // posix_spawnp returns its error number instead of setting errno.
    if (spawned != 0) {
        run.Outcome.NotStartedReason = QString::fromLocal8Bit(std::strerror(spawned));
        ::close(input[1]);
        ::close(errors[0]);
        m_ended.append(run.Outcome);
        return;
    }
    // Our read end is already closed. Closing the write end after this gives the child end of
    // file.
    writeInput(input[1], request.Input);
    ::close(input[1]);
    ::fcntl(errors[0], F_SETFL, ::fcntl(errors[0], F_GETFL) | O_NONBLOCK);
    run.Pid = pid;
    // The error pipe is non-blocking so readErrors can stop when no data is waiting.
    run.ErrorPipe = errors[0];
    run.StartedAt = TClock::now();
    run.Outcome.Started = true;
    m_running.push_back(std::move(run));
}

void TActionRunner::readErrors(TRun &run)
{
    char buffer[4096];
    // Reading goes on until no data is waiting (the read fails) or end of file, which closes the
    // pipe.
    while (run.ErrorPipe >= 0) {
        const ssize_t n = ::read(run.ErrorPipe, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0) {
            closeQuietly(run.ErrorPipe);
            break;
        }
        if (n < 0)
            break;
        // Only the first line is kept; the rest is read so that the program never blocks.
        if (!run.FirstLineDone) {
            run.ErrorBytes.append(buffer, n);
            const qsizetype end = run.ErrorBytes.indexOf('\n');
            // With no newline, 500 bytes are cut to 400. With a newline at offset 10, the first 10
            // bytes are kept.
            if (end >= 0 || run.ErrorBytes.size() >= FirstLineLimit) {
                run.ErrorBytes.truncate(end >= 0 ? std::min<qsizetype>(end, FirstLineLimit)
                                                 : FirstLineLimit);
                run.FirstLineDone = true;
            }
        }
    }
}

bool TActionRunner::reap(TRun &run)
{
    int status = 0;
    // WNOHANG keeps step from blocking. A result of 0 means the child is still running.
    pid_t done = ::waitpid(run.Pid, &status, WNOHANG);
    while (done < 0 && errno == EINTR)
        done = ::waitpid(run.Pid, &status, WNOHANG);
    if (done != run.Pid)
        return false;
    // Output written just before exit is read here, and then the pipe is closed.
    readErrors(run);
    closeQuietly(run.ErrorPipe);
    if (WIFEXITED(status))
        run.Outcome.ExitStatus = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        run.Outcome.Signal = WTERMSIG(status);
    QByteArray line = run.ErrorBytes;
    if (line.endsWith('\r'))
        line.chop(1);
    run.Outcome.FirstErrorLine = QString::fromUtf8(line).trimmed();
    m_ended.append(run.Outcome);
    return true;
}

QList<TActionOutcome> TActionRunner::Poll()
{
    step();
    QList<TActionOutcome> ended;
    // The swap hands out the ended outcomes and leaves the list empty for the next ones.
    ended.swap(m_ended);
    return ended;
}

void TActionRunner::step()
{
    const auto now = TClock::now();
    for (auto it = m_running.begin(); it != m_running.end();) {
        readErrors(*it);
        if (reap(*it)) {
            it = m_running.erase(it);
            continue;
        }
        // SIGTERM goes to the child's process group (negative pid) once. After
        // ActionKillGraceSeconds, SIGKILL is sent on each step until reap sees the exit.
        if (!it->TermSentAt && secondsBetween(it->StartedAt, now) > m_settings.TimeoutSeconds) {
            it->Outcome.TimedOut = true;
            it->TermSentAt = now;
            ::kill(-it->Pid, SIGTERM);
        } else if (it->TermSentAt &&
                   secondsBetween(*it->TermSentAt, now) > ActionKillGraceSeconds) {
            ::kill(-it->Pid, SIGKILL);
        }
        ++it;
    }
    // Launching runs after reaping, so slots freed in this step are filled at once.
    while (!m_waiting.empty() && int(m_running.size()) < m_settings.MaxRunning) {
        const TWaiting next = m_waiting.front();
        m_waiting.pop_front();
        launch(next);
    }
}

QList<TActionOutcome> TActionRunner::WaitAll()
{
    QList<TActionOutcome> ended = Poll();
    // Waiting requests keep the loop going because Poll is what launches them.
    while (!m_running.empty() || !m_waiting.empty()) {
        const timespec pause{0, PollPauseNs};
        ::nanosleep(&pause, nullptr);
        ended += Poll();
    }
    return ended;
}

QList<TActionOutcome> TActionRunner::Stop()
{
    // Waiting requests are dropped and never reported.
    m_waiting.clear();
    const auto now = TClock::now();
    for (TRun &run : m_running) {
        if (!run.TermSentAt) {
            // Runs ended by Stop are marked TimedOut as well.
            run.Outcome.TimedOut = true;
            run.TermSentAt = now;
            ::kill(-run.Pid, SIGTERM);
        }
    }
    QList<TActionOutcome> ended = Poll();
    while (!m_running.empty()) {
        const timespec pause{0, PollPauseNs};
        ::nanosleep(&pause, nullptr);
        ended += Poll(); // SIGKILL after the grace time
    }
    return ended;
}

bool TActionLockout::IsRepeat(const QString &sample, double time)
{
    // A lockout of zero or less treats nothing as a repeat.
    if (m_seconds <= 0.0)
        return false;
    const auto last = m_lastRun.constFind(sample);
    // A repeat does not move the stored time, so the window counts from the last accepted run.
    // With 10 seconds, runs at 0, 5 and 12 are accepted, a repeat and accepted. An earlier time
    // than the stored one is not a repeat.
    if (last != m_lastRun.constEnd() && time - *last < m_seconds && time >= *last)
        return true;
    m_lastRun.insert(sample, time);
    return false;
}
