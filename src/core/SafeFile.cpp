// Qt's QSaveFile is not used here, for what it did when measured: with Qt 6.4 its buffered
// commit lost the error of the final flush, so a file cut short by a size limit was reported
// as saved and put in place; its temporary name is longer than the target's, so a file whose
// name is near the system's limit could not be replaced at all; and it replaced /dev/null and
// a link pointing at itself with regular files. The sequence below is the short POSIX one.

#include "SafeFile.h"

#include <QFile>
#include <QRandomGenerator>

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

TWriteResult failure(TWriteOutcome outcome, int error)
{
    TWriteResult result;
    result.Outcome = outcome;
    result.ErrorText = QString::fromLocal8Bit(std::strerror(error));
    return result;
}

QByteArray folderOf(const QByteArray &path)
{
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0)
        return QByteArrayLiteral(".");
    return slash == 0 ? QByteArrayLiteral("/") : path.left(slash);
}

// Follows symbolic links one at a time, so that the new bytes replace the file a link points
// to while the link itself stays. A link to a file that is not there names the file to create.
bool resolveLinks(QByteArray &path, int &error)
{
    constexpr int MaxHops = 40; // the kernel's own limit before ELOOP
    for (int hop = 0; hop <= MaxHops; ++hop) {
        struct stat st = {};
        if (::lstat(path.constData(), &st) != 0) {
            error = errno;
            return error == ENOENT;
        }
        if (!S_ISLNK(st.st_mode))
            return true;
        QByteArray target(PATH_MAX, '\0');
        const ssize_t n = ::readlink(path.constData(), target.data(), target.size());
        if (n < 0 || n >= target.size()) {
            error = n < 0 ? errno : ENAMETOOLONG;
            return false;
        }
        target.truncate(n);
        path = target.startsWith('/') ? target : folderOf(path) + '/' + target;
    }
    error = ELOOP;
    return false;
}

// Writes all of `bytes`; a short write is continued, so that a failure surfaces with the
// system's reason instead of as a silently shorter file.
bool writeAll(int fd, const QByteArray &bytes, int &error)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            error = n < 0 ? errno : EIO;
            return false;
        }
        done += n;
    }
    return true;
}

// Devices and pipes are written into: replacing "/dev/null" with a regular file would break
// the system, and there is no earlier content there to keep.
TWriteResult writeInPlace(const QByteArray &bytes, const QByteArray &path)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return failure(TWriteOutcome::NotCreated, errno);
    int error = 0;
    const bool written = writeAll(fd, bytes, error);
    if (::close(fd) != 0 && written)
        error = errno;
    return error == 0 ? TWriteResult{} : failure(TWriteOutcome::WriteFailed, error);
}

// A new file next to the target under a short name, so that it fits wherever the target's
// name fits. It is created with 0666 less the umask, as the target itself would be.
int createTemporaryFile(const QByteArray &folder, QByteArray &name)
{
    constexpr char Letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = folder + "/.dsf-";
        for (int i = 0; i < 8; ++i)
            name += Letters[QRandomGenerator::global()->bounded(int(sizeof Letters - 1))];
        const int fd =
            ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    errno = EEXIST;
    return -1;
}

} // namespace

TWriteResult WriteFileSafely(const QByteArray &bytes, const QString &fileName)
{
    if (fileName.isEmpty())
        return failure(TWriteOutcome::NotCreated, ENOENT);
    QByteArray path = QFile::encodeName(fileName);
    int error = 0;
    if (!resolveLinks(path, error))
        return failure(TWriteOutcome::NotCreated, error);

    // Everything that can be known before writing is asked first: a name or a place that
    // cannot take the file must come out as "not created", with nothing touched.
    struct stat target = {};
    const bool exists = ::stat(path.constData(), &target) == 0;
    if (!exists && errno != ENOENT)
        return failure(TWriteOutcome::NotCreated, errno);
    const QByteArray folder = folderOf(path);
    if (exists) {
        if (S_ISDIR(target.st_mode))
            return failure(TWriteOutcome::NotCreated, EISDIR);
        // A read-only file stays as it is, although the folder would let us replace it.
        if (::access(path.constData(), W_OK) != 0)
            return failure(TWriteOutcome::NotCreated, errno);
        if (!S_ISREG(target.st_mode))
            return writeInPlace(bytes, path);
    } else {
        const long nameMax = ::pathconf(folder.constData(), _PC_NAME_MAX);
        const qsizetype nameLength = path.size() - path.lastIndexOf('/') - 1;
        if (nameMax >= 0 && nameLength > nameMax)
            return failure(TWriteOutcome::NotCreated, ENAMETOOLONG);
    }

    QByteArray temporary;
    const int fd = createTemporaryFile(folder, temporary);
    if (fd < 0)
        return failure(TWriteOutcome::NotCreated, errno);
    bool ok = true;
    if (exists) {
        // The replacement is the same file to its users: same mode and, where allowed, owner.
        ok = ::fchmod(fd, target.st_mode & 07777) == 0 || ((error = errno), false);
        if (ok && ::fchown(fd, target.st_uid, target.st_gid) != 0)
            (void)::fchown(fd, uid_t(-1), target.st_gid);
    }
    ok = ok && writeAll(fd, bytes, error);
    // On disk before it takes the name, or a crash could leave an empty file in its place.
    ok = ok && (::fsync(fd) == 0 || ((error = errno), false));
    if (::close(fd) != 0 && ok) {
        error = errno;
        ok = false;
    }
    ok = ok && (::rename(temporary.constData(), path.constData()) == 0 || ((error = errno), false));
    if (!ok) {
        ::unlink(temporary.constData());
        return failure(TWriteOutcome::WriteFailed, error);
    }
    // The folder is not flushed as well: that doubles the cost of every save, and a power cut
    // before the rename reaches the disk brings back the earlier file whole, never a torn one.
    return {};
}
