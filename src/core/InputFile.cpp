// SPDX-License-Identifier: MIT
#include "InputFile.h"

#include "FileNames.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

QString NoWriterText()
{
    return QStringLiteral("not a regular file");
}

TInputFile::~TInputFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool TInputFile::fail(int error)
{
    m_error = error;
    m_errorText = error != 0 ? QString::fromLocal8Bit(std::strerror(error)) : NoWriterText();
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    return false;
}

bool TInputFile::Open(const QString &fileName)
{
    m_fd =
        ::open(FileNameBytes(fileName).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (m_fd < 0)
        return fail(errno);
    struct stat st {
    };
    if (::fstat(m_fd, &st) != 0)
        return fail(errno);
    if (S_ISFIFO(st.st_mode)) {
        // Bytes waiting there mean there is something to read, from a writer or left by one.
        int waiting = 0;
        if (::ioctl(m_fd, FIONREAD, &waiting) == 0 && waiting > 0)
            return clearNonBlocking();
        // Without a writer a FIFO reads as ended at once; with one that has not written yet,
        // there is nothing to read yet.
        char first = 0;
        ssize_t n = 0;
        while ((n = ::read(m_fd, &first, 1)) < 0 && errno == EINTR) {
        }
        if (n == 0)
            return fail(0);
        if (n < 0 && errno != EAGAIN)
            return fail(errno);
        if (n == 1)
            m_pending = QByteArray(1, first);
    }
    return clearNonBlocking();
}

// The reading itself waits for what comes, as reading any pipe does.
bool TInputFile::clearNonBlocking()
{
    const int flags = ::fcntl(m_fd, F_GETFL);
    if (flags < 0 || ::fcntl(m_fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
        return fail(errno);
    return true;
}

int TInputFile::Release(QByteArray &readAlready)
{
    readAlready = std::exchange(m_pending, QByteArray());
    return std::exchange(m_fd, -1);
}

ssize_t TInputFile::Read(char *buffer, size_t size)
{
    if (!m_pending.isEmpty() && size > 0) {
        const size_t n = std::min(size, size_t(m_pending.size()));
        std::memcpy(buffer, m_pending.constData(), n);
        m_pending.remove(0, qsizetype(n));
        return ssize_t(n);
    }
    ssize_t n = 0;
    while ((n = ::read(m_fd, buffer, size)) < 0 && errno == EINTR) {
    }
    return n;
}
