// SPDX-License-Identifier: MIT
#include "ListenLog.h"

#include "FileNames.h"
#include "InputFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

// Holds the lock that orders the writers of one log: one line, and its check of the end,
// at a time. Appending alone would not let a writer take back a line it could not finish.
// Another process may hold it for as long as it likes (one that is stopped, say): a signal
// that cuts the wait ends it when `stop` says so.
class TFileLock
{
public:
    TFileLock(int fd, const std::function<bool()> &stop) : m_fd(fd)
    {
        while (::flock(m_fd, LOCK_EX) != 0) {
            if (errno != EINTR || (stop && stop()))
                return;
        }
        m_locked = true;
    }
    ~TFileLock()
    {
        if (m_locked)
            ::flock(m_fd, LOCK_UN);
    }
    bool Locked() const { return m_locked; }
    TFileLock(const TFileLock &) = delete;
    TFileLock &operator=(const TFileLock &) = delete;

private:
    int m_fd;
    bool m_locked = false;
};

bool writeAll(int fd, const char *bytes, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, bytes, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = EIO;
            return false;
        }
        bytes += n;
        size -= std::size_t(n);
    }
    return true;
}

// Ends a torn last line of the log (its size `size`) with a line break; the lock is held.
// `ended` tells whether one was torn.
bool endTornLine(int fd, off_t size, bool &ended)
{
    ended = false;
    if (size == 0)
        return true;
    char last = '\n';
    if (::pread(fd, &last, 1, size - 1) != 1) {
        if (errno == 0)
            errno = EIO;
        return false;
    }
    if (last == '\n')
        return true;
    if (!writeAll(fd, "\n", 1))
        return false;
    ended = true;
    return true;
}

bool syncData(int fd)
{
    while (::fdatasync(fd) != 0) {
        if (errno != EINTR)
            return false;
    }
    return true;
}

} // namespace

TAsRunLog::~TAsRunLog()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool TAsRunLog::fail(int error)
{
    m_error = QString::fromLocal8Bit(std::strerror(error));
    return false;
}

bool TAsRunLog::failNotRegular()
{
    m_error = NoWriterText();
    return false;
}

bool TAsRunLog::Open(const QString &fileName, bool &repaired)
{
    m_name = FileNameBytes(fileName);
    return openByName(repaired);
}

bool TAsRunLog::openByName(bool &repaired)
{
    repaired = false;
    if (m_fd >= 0)
        ::close(m_fd);
    // Without waiting, and without taking a terminal: what is no regular file is refused.
    m_fd = ::open(m_name.constData(),
                  O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0644);
    if (m_fd < 0)
        return fail(errno);
    struct stat status {
    };
    if (::fstat(m_fd, &status) != 0)
        return fail(errno);
    if (!S_ISREG(status.st_mode))
        return failNotRegular();
    const TFileLock lock(m_fd, m_stop);
    if (!lock.Locked())
        return fail(errno);
    if (::fstat(m_fd, &status) != 0)
        return fail(errno);
    if (!endTornLine(m_fd, status.st_size, repaired) || (repaired && !syncData(m_fd)))
        return fail(errno);
    return true;
}

// Whether the name still leads to the open file; when it leads to another one (a rotation put
// a new file there) or to none, the log is opened by the name again, which fails when the name
// cannot be created any more (the folder is gone).
bool TAsRunLog::followName()
{
    struct stat named {
    };
    struct stat open {
    };
    if (::fstat(m_fd, &open) != 0)
        return fail(errno);
    if (::stat(m_name.constData(), &named) == 0 && named.st_dev == open.st_dev &&
        named.st_ino == open.st_ino)
        return true;
    bool repaired = false;
    if (!openByName(repaired))
        return false;
    m_events.push_back(TLogEvent::Reopened);
    if (repaired)
        m_events.push_back(TLogEvent::TornLineEnded);
    return true;
}

std::vector<TLogEvent> TAsRunLog::TakeEvents()
{
    return std::exchange(m_events, {});
}

bool TAsRunLog::Append(const QByteArray &line)
{
    if (!followName())
        return false;
    const TFileLock lock(m_fd, m_stop);
    if (!lock.Locked())
        return fail(errno);
    struct stat status {
    };
    if (::fstat(m_fd, &status) != 0)
        return fail(errno);
    // A line another writer left torn (it was killed half way) is ended before this one.
    bool ended = false;
    if (!endTornLine(m_fd, status.st_size, ended))
        return fail(errno);
    if (ended) {
        m_events.push_back(TLogEvent::TornLineEnded);
        status.st_size += 1;
    }
    // One write(2) on a descriptor opened for appending: the line lands whole at the end.
    if (!writeAll(m_fd, line.constData(), std::size_t(line.size()))) {
        const int error = errno;
        // A disk that filled up half way: the part written goes again, so the log still ends
        // with a whole line.
        while (::ftruncate(m_fd, status.st_size) != 0 && errno == EINTR) {
        }
        return fail(error);
    }
    if (!syncData(m_fd))
        return fail(errno);
    return true;
}
