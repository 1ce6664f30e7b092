// SPDX-License-Identifier: MIT
// What a name given to the writer stands for, found one folder at a time through descriptors,
// so that nothing named by a path can be swapped between the checks and the rename.

#include "SafeFileParts.h"

#include <QList>

#include <cerrno>
#include <climits>

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

namespace SafeFileParts {
namespace {

constexpr int MaxLinks = 40; // the kernel's own limit before ELOOP

// The kernel's protection of shared sticky folders (fs.protected_symlinks), applied whatever the
// system's setting: in a folder anybody may write to, such as /tmp, another user could plant a
// link that turns our write against one of our own files. A link there is followed only when
// it belongs to this user or to the folder's owner.
bool mayFollow(const struct stat &link, int folder)
{
    struct stat st = {};
    if (::fstat(folder, &st) != 0)
        return false;
    const bool shared = (st.st_mode & S_ISVTX) && (st.st_mode & S_IWOTH);
    return !shared || link.st_uid == ::geteuid() || link.st_uid == st.st_uid;
}

// The links in /proc are the kernel's own: their text ("pipe:[1234]", a deleted file's old
// name) is no path to follow, only the kernel can open what they stand for.
bool isProcFolder(int folder)
{
    struct statfs fs = {};
    return ::fstatfs(folder, &fs) == 0 && fs.f_type == PROC_SUPER_MAGIC;
}

// A link in a descriptor folder of /proc that stands for one of this program's open files, as
// /dev/stdout and /dev/fd/N come to: that descriptor, or -1.
int ownDescriptor(int folder, const QByteArray &name)
{
    if (name.isEmpty() || name.size() > 9)
        return -1;
    for (char c : name) {
        if (c < '0' || c > '9')
            return -1;
    }
    const int fd = name.toInt();
    struct stat named = {};
    struct stat open = {};
    if (::fstatat(folder, name.constData(), &named, 0) != 0 || ::fstat(fd, &open) != 0)
        return -1;
    return sameFile(named, open) ? fd : -1;
}

// Opens a device or FIFO for writing into it. Non-blocking, so that a FIFO nobody reads fails
// at once (ENXIO) instead of waiting for a reader; blocking again for the writes themselves.
// `examined` is what the name held when looked at, or null for a link of /proc that only the
// kernel can follow.
int openForWritingInto(int folder, const QByteArray &name, const struct stat *examined,
                       TTarget &target)
{
    const int noFollow = examined ? O_NOFOLLOW : 0;
    TFd fd(::openat(folder, name.constData(),
                    O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | noFollow));
    if (!fd.isOpen())
        return errno;
    struct stat opened = {};
    if (::fstat(fd.get(), &opened) != 0)
        return errno;
    if (examined && !sameFile(opened, *examined))
        return EBUSY; // swapped since it was looked at
    // A regular file known only through /proc cannot be replaced whole, and is not written
    // over in place either.
    if (S_ISREG(opened.st_mode))
        return examined ? EBUSY : EOPNOTSUPP;
    const int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0)
        return errno;
    target.Kind = TTargetKind::InPlace;
    target.Stat = opened;
    target.File = std::move(fd);
    return 0;
}

// The last link of the name lies in /proc.
int examineProcLink(int folder, const QByteArray &name, TTarget &target)
{
    const int own = ownDescriptor(folder, name);
    if (own >= 0) {
        target.Kind = TTargetKind::OwnDescriptor;
        target.Descriptor = own;
        return 0;
    }
    // Another program's open file: a device or a pipe is written into; a regular file known
    // only through /proc cannot be replaced whole.
    return openForWritingInto(folder, name, nullptr, target);
}

// A folder descriptor that fsync() takes; a folder we may not read keeps its path descriptor
// and goes unflushed.
TFd flushableFolder(TFd folder)
{
    TFd readable(::openat(folder.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return readable.isOpen() ? std::move(readable) : std::move(folder);
}

int examineRegularFile(TFd folder, const QByteArray &name, TTarget &target)
{
    // A read-only file stays as it is, although the folder would let us replace it.
    if (::faccessat(folder.get(), name.constData(), W_OK, AT_EACCESS) != 0)
        return errno;
    TFd file(::openat(folder.get(), name.constData(),
                      O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    target.FileReadable = file.isOpen();
    if (!file.isOpen())
        file.reset(::openat(folder.get(), name.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (!file.isOpen())
        return errno;
    if (::fstat(file.get(), &target.Stat) != 0)
        return errno;
    if (!S_ISREG(target.Stat.st_mode))
        return EBUSY; // swapped since it was looked at
    target.Kind = TTargetKind::RegularFile;
    target.File = std::move(file);
    target.Folder = flushableFolder(std::move(folder));
    return 0;
}

} // namespace

int findTarget(const QByteArray &path, TTarget &target)
{
    if (path.size() >= PATH_MAX)
        return ENAMETOOLONG; // as the kernel would say for the whole name
    TFd folder(::open(path.startsWith('/') ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!folder.isOpen())
        return errno;
    QList<QByteArray> rest = path.split('/');
    int links = 0;
    while (!rest.isEmpty()) {
        const QByteArray part = rest.takeFirst();
        const bool last = rest.isEmpty();
        if (part.isEmpty() || part == "." || part == "..") {
            if (last)
                return EISDIR; // the name ends in a folder
            if (part == "..") {
                TFd up(::openat(folder.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
                if (!up.isOpen())
                    return errno;
                folder = std::move(up);
            }
            continue;
        }
        if (!last) {
            // A folder on the way is opened at once; a link (or anything else) is looked at
            // below. One call less for each folder on every write.
            TFd next(::openat(folder.get(), part.constData(),
                              O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (next.isOpen()) {
                folder = std::move(next);
                continue;
            }
            if (errno != ENOTDIR && errno != ELOOP)
                return errno;
        }
        struct stat st = {};
        if (::fstatat(folder.get(), part.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (!last || errno != ENOENT)
                return errno;
            target.Kind = TTargetKind::NewFile;
            target.Name = part;
            target.Folder = flushableFolder(std::move(folder));
            return 0;
        }
        if (S_ISLNK(st.st_mode)) {
            if (++links > MaxLinks)
                return ELOOP;
            if (!mayFollow(st, folder.get()))
                return EACCES;
            if (isProcFolder(folder.get())) {
                if (last)
                    return examineProcLink(folder.get(), part, target);
                TFd next(
                    ::openat(folder.get(), part.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
                if (!next.isOpen())
                    return errno;
                folder = std::move(next);
                continue;
            }
            QByteArray link(PATH_MAX, '\0');
            const ssize_t n =
                ::readlinkat(folder.get(), part.constData(), link.data(), size_t(link.size()));
            if (n < 0)
                return errno;
            if (n >= link.size())
                return ENAMETOOLONG;
            link.truncate(n);
            if (link.isEmpty())
                return ENOENT;
            if (link.startsWith('/')) {
                TFd root(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
                if (!root.isOpen())
                    return errno;
                folder = std::move(root);
            }
            rest = link.split('/') + rest;
            continue;
        }
        if (!last) {
            if (!S_ISDIR(st.st_mode))
                return ENOTDIR;
            TFd next(::openat(folder.get(), part.constData(),
                              O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (!next.isOpen())
                return errno;
            folder = std::move(next);
            continue;
        }
        target.Name = part;
        if (S_ISDIR(st.st_mode))
            return EISDIR;
        if (S_ISREG(st.st_mode))
            return examineRegularFile(std::move(folder), part, target);
        return openForWritingInto(folder.get(), part, &st, target);
    }
    return EISDIR;
}

} // namespace SafeFileParts
