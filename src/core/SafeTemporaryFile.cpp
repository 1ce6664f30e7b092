// SPDX-License-Identifier: MIT
// The temporary file a new or replaced file is written into: its bytes, and the attributes it
// takes over from the earlier file before it may take that file's name.

#include "SafeFileParts.h"

#include <QByteArray>
#include <QList>

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace SafeFileParts {

bool writeAll(int fd, QByteArrayView bytes, int &error)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, size_t(bytes.size() - done));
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

TWriteResult writeInto(int fd, const TByteProducer &produce)
{
    TDescriptorSink sink(fd);
    return produce(sink) ? TWriteResult{} : failure(TWriteOutcome::WriteFailed, sink.Error());
}

namespace {

// The mask a plain creat() applies, read without changing it: umask() itself would set it, for
// a moment, for every thread of the program.
mode_t creationMask()
{
    TFd status(::open("/proc/self/status", O_RDONLY | O_CLOEXEC));
    char buffer[4096];
    QByteArray text;
    for (ssize_t n; status.isOpen() && (n = ::read(status.get(), buffer, sizeof buffer)) > 0;)
        text.append(buffer, n);
    const qsizetype at = text.indexOf("\nUmask:");
    if (at >= 0) {
        bool ok = false;
        const mode_t mask =
            mode_t(text.mid(at + 7, text.indexOf('\n', at + 1) - at - 7).trimmed().toUInt(&ok, 8));
        if (ok)
            return mask & 0777;
    }
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return mask;
}

} // namespace

TTemporaryFile::~TTemporaryFile()
{
    if (m_exists)
        ::unlinkat(m_folder, m_name.constData(), 0);
    m_cleanup.Disarm(m_slot);
}

TFd TTemporaryFile::Create()
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        m_name = newTemporaryName();
        // An interrupt must find the file armed from the moment it exists.
        const TInterruptsHeld held;
        TFd fd(::openat(m_folder, m_name.constData(),
                        O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0600));
        if (!fd.isOpen() && errno != EEXIST)
            return fd;
        if (!fd.isOpen())
            continue;
        // The lock says "still being written" to every other writer's sweep, whichever process
        // namespace it runs in. A sweep that took the file for stale in the moment between
        // its creation and this lock holds the lock itself and removes the file: leave it.
        if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
            ::unlinkat(m_folder, m_name.constData(), 0);
            continue;
        }
        // Held by a descriptor of its own: the one returned is closed when the bytes are in.
        m_lock.reset(::fcntl(fd.get(), F_DUPFD_CLOEXEC, 0));
        if (!m_lock.isOpen()) {
            const int error = errno;
            ::unlinkat(m_folder, m_name.constData(), 0);
            errno = error;
            return TFd();
        }
        m_exists = true;
        m_cleanup.Arm(m_slot, m_folder, m_name);
        return fd;
    }
    errno = EEXIST;
    return TFd();
}

void TTemporaryFile::Gone()
{
    m_exists = false;
    m_cleanup.Disarm(m_slot);
}

namespace {

// The earlier file's extended attributes, read through its descriptor or, where its mode did
// not let us open it for reading, through its path in /proc.
class TAttributeSource
{
public:
    explicit TAttributeSource(const TTarget &target)
        : m_fd(target.File.get()), m_readable(target.FileReadable),
          m_path("/proc/self/fd/" + QByteArray::number(target.File.get()))
    {
    }
    ssize_t List(char *buffer, size_t size) const
    {
        return m_readable ? ::flistxattr(m_fd, buffer, size)
                          : ::listxattr(m_path.constData(), buffer, size);
    }
    ssize_t Get(const char *name, void *buffer, size_t size) const
    {
        return m_readable ? ::fgetxattr(m_fd, name, buffer, size)
                          : ::getxattr(m_path.constData(), name, buffer, size);
    }

private:
    int m_fd;
    bool m_readable;
    QByteArray m_path;
};

// Reads a list or a value whose size may change between asking and reading. Returns false with
// errno set.
template <typename Read> bool readSized(QByteArray &out, Read read)
{
    for (int attempt = 0; attempt < 8; ++attempt) {
        const ssize_t size = read(nullptr, 0);
        if (size < 0)
            return false;
        if (size == 0) {
            out.clear();
            return true;
        }
        out.resize(size);
        const ssize_t n = read(out.data(), size_t(out.size()));
        if (n >= 0) {
            out.truncate(n);
            return true;
        }
        if (errno != ERANGE)
            return false;
    }
    errno = ERANGE;
    return false;
}

constexpr char AccessAcl[] = "system.posix_acl_access";

// Gives `temporary` the earlier file's extended attributes, its ACL among them. Returns 0 or
// the system's error code.
int copyExtendedAttributes(const TTarget &target, int temporary)
{
    const TAttributeSource source(target);
    QByteArray names;
    if (!readSized(names, [&](char *b, size_t s) { return source.List(b, s); }))
        return errno == ENOTSUP ? 0 : errno;
    bool hadAccessAcl = false;
    for (const QByteArray &name : names.split('\0')) {
        if (name.isEmpty())
            continue;
        hadAccessAcl = hadAccessAcl || name == AccessAcl;
        QByteArray value;
        if (!readSized(value,
                       [&](char *b, size_t s) { return source.Get(name.constData(), b, s); }))
            return errno;
        // What the system gave the new file already (a security label) needs no permission.
        QByteArray present;
        if (readSized(present,
                      [&](char *b, size_t s) {
                          return ::fgetxattr(temporary, name.constData(), b, s);
                      }) &&
            present == value)
            continue;
        if (::fsetxattr(temporary, name.constData(), value.constData(), size_t(value.size()), 0) !=
            0)
            return errno;
    }
    // A default ACL of the folder may have given the new file an ACL the earlier one did not
    // have; without it the mode alone decides, as it did.
    // Asked first: removing an ACL that is not there is still a change for some file systems
    // (ext4 journals it), on every write.
    if (hadAccessAcl || ::fgetxattr(temporary, AccessAcl, nullptr, 0) < 0)
        return 0;
    if (::fremovexattr(temporary, AccessAcl) != 0 && errno != ENODATA && errno != ENOTSUP)
        return errno;
    return 0;
}

// The replacement is the same file to its users: owner, extended attributes and mode, in the
// order that keeps each: a change of owner clears set-user-ID, set-group-ID and file
// capabilities, and an ACL rewrites the group bits of the mode.
int takeOverAttributes(const TTarget &target, int temporary)
{
    const struct stat &earlier = target.Stat;
    // A file of our own in a folder of our group needs no change of owner, which would be one
    // more metadata change to journal on every write.
    struct stat now = {};
    const bool sameOwner = ::fstat(temporary, &now) == 0 && now.st_uid == earlier.st_uid &&
                           now.st_gid == earlier.st_gid;
    if (!sameOwner && ::fchown(temporary, earlier.st_uid, earlier.st_gid) != 0)
        (void)::fchown(temporary, uid_t(-1), earlier.st_gid); // not ours to give away
    if (const int error = copyExtendedAttributes(target, temporary))
        return error;
    return ::fchmod(temporary, earlier.st_mode & 07777) == 0 ? 0 : errno;
}

} // namespace

// A replacement takes the earlier file's attributes; a new file the mode creat() would have
// given it.
int finalAttributes(const TTarget &target, int temporary)
{
    if (target.Kind == TTargetKind::RegularFile)
        return takeOverAttributes(target, temporary);
    return ::fchmod(temporary, 0666 & ~creationMask()) == 0 ? 0 : errno;
}

} // namespace SafeFileParts
