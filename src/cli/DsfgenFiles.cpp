// SPDX-License-Identifier: MIT
#include "DsfgenFiles.h"

#include "RowReader.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Reads in pieces as they come: from a terminal a line at a time, so that an eleventh row ends
// the program at once.
TRowsInput readBounded(int fd)
{
    TRowsInput input;
    TRowCounter rows;
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            input.Error = errno;
            return input;
        }
        if (n == 0)
            return input;
        rows.Feed(QByteArrayView(buffer, n));
        if (rows.TooManyRows()) {
            input.TooManyRows = true;
            return input;
        }
        if (input.Bytes.size() + n > RowsInputMaxBytes) {
            input.TooLarge = true;
            return input;
        }
        input.Bytes.append(buffer, n);
    }
}

struct TIdentity {
    bool Known = false;
    dev_t Device = 0;
    ino_t Inode = 0;
    QByteArray NewName; // a file not there yet: its name; Device and Inode are its folder's
    mode_t Type = 0;    // of an existing file: S_IFREG, S_IFCHR, ...
};

TIdentity identityOf(const QString &name, std::FILE *standard)
{
    TIdentity identity;
    struct stat st {
    };
    if (name == QStringLiteral("-")) {
        if (::fstat(::fileno(standard), &st) != 0)
            return identity;
    } else if (::stat(QFile::encodeName(name).constData(), &st) != 0) {
        if (errno != ENOENT)
            return identity;
        const QFileInfo info(name);
        if (::stat(QFile::encodeName(info.absolutePath()).constData(), &st) != 0)
            return identity;
        identity.NewName = QFile::encodeName(info.fileName());
    }
    identity.Known = true;
    identity.Device = st.st_dev;
    identity.Inode = st.st_ino;
    identity.Type = identity.NewName.isEmpty() ? mode_t(st.st_mode & S_IFMT) : mode_t(0);
    return identity;
}

bool same(const TIdentity &a, const TIdentity &b)
{
    return a.Known && b.Known && a.Device == b.Device && a.Inode == b.Inode &&
           a.NewName == b.NewName;
}

} // namespace

TRowsInput ReadRowsInput(const QString &rows, std::FILE *in)
{
    if (rows == QStringLiteral("-"))
        return readBounded(::fileno(in));
    const int fd = ::open(QFile::encodeName(rows).constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        TRowsInput input;
        input.Error = errno;
        return input;
    }
    TRowsInput input = readBounded(fd);
    ::close(fd);
    return input;
}

bool AreOneOutput(const QString &a, const QString &b, std::FILE *standard)
{
    const TIdentity first = identityOf(a, standard);
    return same(first, identityOf(b, standard)) && first.Type != S_IFCHR;
}

bool OutputIsTheInput(const QString &output, std::FILE *standardOutput, const QString &rows,
                      std::FILE *standardInput)
{
    const TIdentity input = identityOf(rows, standardInput);
    return same(identityOf(output, standardOutput), input) && input.Type == S_IFREG;
}

bool TStreamSink::Write(QByteArrayView bytes)
{
    if (m_error != 0)
        return false;
    errno = 0;
    if (std::fwrite(bytes.data(), 1, size_t(bytes.size()), m_stream) == size_t(bytes.size()))
        return true;
    m_error = errno != 0 ? errno : EIO;
    return false;
}

bool TStreamSink::Finish()
{
    errno = 0;
    if (m_error == 0 && std::fflush(m_stream) != 0)
        m_error = errno != 0 ? errno : EIO;
    return m_error == 0;
}
