// SPDX-License-Identifier: MIT
#include "DsfgenFiles.h"

#include "FileNames.h"
#include "InputFile.h"
#include "RowReader.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Reads in pieces as they come: from a terminal a line at a time, so that an eleventh row ends
// the program at once. `read` reads as read() does.
template <typename Read> TRowsInput readBounded(Read read)
{
    // Reading ends at the first of: end of input, a read error, an eleventh row or the byte bound.
    // Each stop returns what Bytes held so far with the matching field set, and an empty input
    // gives empty Bytes with no field set.
    TRowsInput input;
    TRowCounter rows;
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t n = read(buffer, sizeof buffer);
        // A read cut short by a signal is tried again, not reported as a failure.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            input.ErrorText = QString::fromLocal8Bit(std::strerror(errno));
            return input;
        }
        if (n == 0)
            return input;
        // Rows are counted before the size bound is checked, so a piece that both starts an
        // eleventh row and crosses the bound is reported as too many rows; either way that piece
        // is not kept.
        rows.Feed(QByteArrayView(buffer, n));
        if (rows.TooManyRows()) {
            input.TooManyRows = true;
            return input;
        }
        // Reaching the bound exactly is allowed; one byte more refuses the whole piece, so Bytes
        // never grows past RowsInputMaxBytes.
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

// Any failure other than a missing file leaves Known false, and same() never matches an unknown
// identity, so such names are never reported as one file.
TIdentity identityOf(const QString &name, std::FILE *standard)
{
    TIdentity identity;
    struct stat st {
    };
    const QByteArray path = FileNameBytes(name);
    if (name == QStringLiteral("-")) {
        if (::fstat(::fileno(standard), &st) != 0)
            return identity;
    } else if (::stat(path.constData(), &st) != 0) {
        if (errno != ENOENT)
            return identity;
        // Not there yet: its folder and its name in it, compared as bytes.
        const qsizetype slash = path.lastIndexOf('/');
        // For example, out/a.dsf gives folder out and name a.dsf, /a.dsf gives / and a.dsf, and
        // a.dsf gives . and a.dsf.
        const QByteArray folder = slash < 0    ? QByteArray(".")
                                  : slash == 0 ? QByteArray("/")
                                               : path.left(slash);
        if (::stat(folder.constData(), &st) != 0)
            return identity;
        identity.NewName = path.mid(slash + 1);
    }
    identity.Known = true;
    identity.Device = st.st_dev;
    identity.Inode = st.st_ino;
    // A name not there yet has Type 0, so it counts neither as a character device nor as a regular
    // file in the checks below.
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
    if (rows == QStringLiteral("-")) {
        const int fd = ::fileno(in);
        return readBounded([fd](char *buffer, size_t size) { return ::read(fd, buffer, size); });
    }
    TInputFile file;
    if (!file.Open(rows)) {
        TRowsInput input;
        input.ErrorText = file.ErrorText();
        return input;
    }
    return readBounded([&file](char *buffer, size_t size) { return file.Read(buffer, size); });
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
    // errno is cleared first so that a short write that sets no errno is kept as EIO; once an
    // error is kept, every later Write fails without writing and Finish skips the flush.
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
