// SPDX-License-Identifier: MIT
#include "ListenLog.h"

#include "FileNames.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Holds the lock that orders the writers of one log: one line, and its check of the end,
// at a time. Appending alone would not let a writer take back a line it could not finish.
class TFileLock
{
public:
    explicit TFileLock(int fd) : m_fd(fd)
    {
        while (::flock(m_fd, LOCK_EX) != 0 && errno == EINTR) {
        }
    }
    ~TFileLock() { ::flock(m_fd, LOCK_UN); }
    TFileLock(const TFileLock &) = delete;
    TFileLock &operator=(const TFileLock &) = delete;

private:
    int m_fd;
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

bool TAsRunLog::Open(const QString &fileName, bool &repaired)
{
    repaired = false;
    m_fd = ::open(FileNameBytes(fileName).constData(),
                  O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0644);
    if (m_fd < 0)
        return fail(errno);
    struct stat status {
    };
    if (::fstat(m_fd, &status) != 0)
        return fail(errno);
    if (!S_ISREG(status.st_mode)) // a terminal or a pipe has no last line to look at
        return true;
    const TFileLock lock(m_fd);
    if (::fstat(m_fd, &status) != 0)
        return fail(errno);
    if (status.st_size == 0)
        return true;
    char last = '\n';
    if (::pread(m_fd, &last, 1, status.st_size - 1) != 1)
        return fail(errno ? errno : EIO);
    if (last == '\n')
        return true;
    if (!writeAll(m_fd, "\n", 1) || !syncData(m_fd))
        return fail(errno);
    repaired = true;
    return true;
}

bool TAsRunLog::Append(const QByteArray &line)
{
    struct stat status {
    };
    if (::fstat(m_fd, &status) != 0)
        return fail(errno);
    if (!S_ISREG(status.st_mode)) {
        if (!writeAll(m_fd, line.constData(), std::size_t(line.size())))
            return fail(errno);
        return true;
    }
    const TFileLock lock(m_fd);
    if (::fstat(m_fd, &status) != 0)
        return fail(errno);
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
