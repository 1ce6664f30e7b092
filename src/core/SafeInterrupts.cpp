// SPDX-License-Identifier: MIT
// SIGINT, SIGTERM and SIGHUP during a write remove the temporary files before the program ends.
// The handler can only read plain static storage, so this part holds process-wide state: one
// group of files at a time owns it.

#include "SafeFileParts.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>

#include <pthread.h>
#include <unistd.h>

namespace SafeFileParts {
namespace {

// What the signal handler reads: plain static storage, set while the signals are blocked.
constexpr int InterruptSignals[] = {SIGINT, SIGTERM, SIGHUP};
static_assert(InterruptSignalCount == int(sizeof InterruptSignals / sizeof InterruptSignals[0]));
struct TArmedFile {
    volatile sig_atomic_t Armed;
    volatile sig_atomic_t Folder;
    char Name[NAME_MAX + 1];
};
TArmedFile g_temporary[MaxTemporaryFiles];
struct sigaction g_previousAction[InterruptSignalCount];
// Set when a stop came through the handler: where the earlier action does not end the program,
// the writer learns of it from here and gives up.
volatile sig_atomic_t g_stopAsked = 0;

// Async-signal-safe: unlinkat, sigaction and raise only.
void removeTemporariesAndEnd(int signal)
{
    const int savedErrno = errno;
    g_stopAsked = 1;
    for (TArmedFile &file : g_temporary) {
        if (file.Armed) {
            file.Armed = 0;
            ::unlinkat(file.Folder, file.Name, 0);
        }
    }
    for (int i = 0; i < InterruptSignalCount; ++i) {
        if (InterruptSignals[i] == signal)
            ::sigaction(signal, &g_previousAction[i], nullptr);
    }
    // Blocked while this handler runs: taken as soon as it returns, as if we had not been here.
    ::raise(signal);
    errno = savedErrno;
}

sigset_t interruptSignalSet()
{
    sigset_t set;
    ::sigemptyset(&set);
    for (int signal : InterruptSignals)
        ::sigaddset(&set, signal);
    return set;
}

} // namespace

TInterruptsHeld::TInterruptsHeld()
{
    const sigset_t set = interruptSignalSet();
    ::pthread_sigmask(SIG_BLOCK, &set, &m_previous);
}

TInterruptsHeld::~TInterruptsHeld()
{
    ::pthread_sigmask(SIG_SETMASK, &m_previous, nullptr);
}

TInterruptCleanup::TInterruptCleanup() : m_lock(writeLock())
{
    g_stopAsked = 0;
    struct sigaction action = {};
    action.sa_handler = removeTemporariesAndEnd;
    action.sa_mask = interruptSignalSet();
    for (int i = 0; i < InterruptSignalCount; ++i) {
        // Installed and the earlier action read in one call; an ignored signal is ignored
        // again at once. Should it come in between, the handler puts SIG_IGN back and raises
        // it again, into nothing.
        m_installed[i] = ::sigaction(InterruptSignals[i], &action, &g_previousAction[i]) == 0;
        if (m_installed[i] && g_previousAction[i].sa_handler == SIG_IGN) {
            ::sigaction(InterruptSignals[i], &g_previousAction[i], nullptr);
            m_installed[i] = false;
        }
    }
}

TInterruptCleanup::~TInterruptCleanup()
{
    for (int slot = 0; slot < MaxTemporaryFiles; ++slot)
        Disarm(slot);
    for (int i = 0; i < InterruptSignalCount; ++i) {
        if (m_installed[i])
            ::sigaction(InterruptSignals[i], &g_previousAction[i], nullptr);
    }
}

void TInterruptCleanup::Arm(int slot, int folder, const QByteArray &name)
{
    TArmedFile &file = g_temporary[slot];
    std::memcpy(file.Name, name.constData(), size_t(name.size()) + 1);
    file.Folder = folder;
    file.Armed = 1;
}

void TInterruptCleanup::Disarm(int slot)
{
    g_temporary[slot].Armed = 0;
}

bool TInterruptCleanup::StopAsked() const
{
    if (g_stopAsked)
        return true;
    sigset_t pending;
    if (::sigpending(&pending) != 0)
        return false;
    for (int i = 0; i < InterruptSignalCount; ++i) {
        if (m_installed[i] && ::sigismember(&pending, InterruptSignals[i]) == 1)
            return true;
    }
    return false;
}

std::mutex &TInterruptCleanup::writeLock()
{
    static std::mutex lock;
    return lock;
}

} // namespace SafeFileParts
