// SPDX-License-Identifier: MIT
// Qt's QSaveFile is not used here, for what it did when measured: with Qt 6.4 its buffered
// commit lost the error of the final flush, so a file cut short by a size limit was reported
// as saved and put in place; its temporary name is longer than the target's, so a file whose
// name is near the system's limit could not be replaced at all; and it replaced /dev/null and
// a link pointing at itself with regular files. The sequence below is the short POSIX one,
// done through descriptors of the folders on the way, so that nothing named by a path can be
// swapped between the checks and the rename.

#include "SafeFile.h"

#include <QFile>
#include <QList>
#include <QRandomGenerator>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <utility>

#include <fcntl.h>
#include <linux/magic.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

TWriteResult failure(TWriteOutcome outcome, int error)
{
    TWriteResult result;
    result.Outcome = outcome;
    result.ErrorText = QString::fromLocal8Bit(std::strerror(error));
    return result;
}

// An open file descriptor that closes with its owner.
class TFd
{
public:
    TFd() = default;
    explicit TFd(int fd) : m_fd(fd) {}
    ~TFd() { reset(); }
    TFd(TFd &&other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    TFd &operator=(TFd &&other) noexcept
    {
        if (this != &other)
            reset(std::exchange(other.m_fd, -1));
        return *this;
    }
    TFd(const TFd &) = delete;
    TFd &operator=(const TFd &) = delete;

    int get() const { return m_fd; }
    bool isOpen() const { return m_fd >= 0; }
    void reset(int fd = -1)
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }
    // Closes now and says how that went: 0 or the system's error code.
    int closeNow()
    {
        const int fd = std::exchange(m_fd, -1);
        return fd >= 0 && ::close(fd) != 0 ? errno : 0;
    }

private:
    int m_fd = -1;
};

bool sameFile(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// --- Finding what the name stands for ------------------------------------------------------

enum class TTargetKind {
    NewFile,       // nothing of that name yet: a new file in Folder
    RegularFile,   // a regular file in Folder, to be replaced whole
    InPlace,       // a device or a FIFO, open in File for writing into
    OwnDescriptor, // an open file of this program, reached through /proc (/dev/stdout, /dev/fd/N)
};

struct TTarget {
    TTargetKind Kind = TTargetKind::NewFile;
    TFd Folder; // NewFile, RegularFile: the folder that holds Name
    QByteArray Name;
    // RegularFile: the earlier file, for its attributes; opened for reading where its mode lets
    // us, as a path otherwise. InPlace: open for writing.
    TFd File;
    bool FileReadable = false;
    struct stat Stat = {}; // RegularFile, InPlace: the file as it was examined
    int Descriptor = -1;   // OwnDescriptor
};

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

// Walks the name one part at a time, each opened relative to the folder before it, following
// links ourselves, so that links are followed by our rule and what was checked is what gets
// written. Returns 0 or the system's error code.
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

// --- Writing -------------------------------------------------------------------------------

// Writes all of `bytes`; a short write is continued, so that a failure surfaces with the
// system's reason instead of as a silently shorter file.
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

class TDescriptorSink : public TByteSink
{
public:
    explicit TDescriptorSink(int fd) : m_fd(fd) {}
    bool Write(QByteArrayView bytes) override
    {
        return m_error == 0 && writeAll(m_fd, bytes, m_error);
    }
    // The sink's failure, or EIO when the producer stopped without one.
    int Error() const { return m_error != 0 ? m_error : EIO; }

private:
    int m_fd;
    int m_error = 0;
};

// Devices, pipes and the program's own descriptors are written into: replacing "/dev/null"
// with a regular file would break the system, and there is no earlier content there to keep.
TWriteResult writeInto(int fd, const TByteProducer &produce)
{
    TDescriptorSink sink(fd);
    return produce(sink) ? TWriteResult{} : failure(TWriteOutcome::WriteFailed, sink.Error());
}

// --- Interrupts ----------------------------------------------------------------------------

// What the signal handler reads: plain static storage, set while the signals are blocked.
constexpr int InterruptSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int InterruptSignalCount = int(sizeof InterruptSignals / sizeof InterruptSignals[0]);
volatile sig_atomic_t g_armed = 0;
volatile sig_atomic_t g_temporaryFolder = -1;
char g_temporaryName[NAME_MAX + 1];
struct sigaction g_previousAction[InterruptSignalCount];

// Async-signal-safe: unlinkat, sigaction and raise only.
void removeTemporaryAndEnd(int signal)
{
    const int savedErrno = errno;
    if (g_armed) {
        g_armed = 0;
        ::unlinkat(g_temporaryFolder, g_temporaryName, 0);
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

// While it lives, the interrupt signals wait (in this thread).
class TInterruptsHeld
{
public:
    TInterruptsHeld()
    {
        const sigset_t set = interruptSignalSet();
        ::pthread_sigmask(SIG_BLOCK, &set, &m_previous);
    }
    ~TInterruptsHeld() { ::pthread_sigmask(SIG_SETMASK, &m_previous, nullptr); }
    TInterruptsHeld(const TInterruptsHeld &) = delete;
    TInterruptsHeld &operator=(const TInterruptsHeld &) = delete;

private:
    sigset_t m_previous;
};

// While it lives, SIGINT, SIGTERM and SIGHUP remove the armed temporary file before they end
// the program. A signal that was ignored stays ignored (nohup). One write at a time owns the
// handler's storage.
class TInterruptCleanup
{
public:
    TInterruptCleanup() : m_lock(writeLock())
    {
        struct sigaction action = {};
        action.sa_handler = removeTemporaryAndEnd;
        action.sa_mask = interruptSignalSet();
        for (int i = 0; i < InterruptSignalCount; ++i) {
            m_installed[i] = false;
            if (::sigaction(InterruptSignals[i], nullptr, &g_previousAction[i]) != 0 ||
                g_previousAction[i].sa_handler == SIG_IGN)
                continue;
            m_installed[i] = ::sigaction(InterruptSignals[i], &action, nullptr) == 0;
        }
    }
    ~TInterruptCleanup()
    {
        Disarm();
        for (int i = 0; i < InterruptSignalCount; ++i) {
            if (m_installed[i])
                ::sigaction(InterruptSignals[i], &g_previousAction[i], nullptr);
        }
    }
    TInterruptCleanup(const TInterruptCleanup &) = delete;
    TInterruptCleanup &operator=(const TInterruptCleanup &) = delete;

    // Call with the signals held, right after the file was created.
    void Arm(int folder, const QByteArray &name)
    {
        std::memcpy(g_temporaryName, name.constData(), size_t(name.size()) + 1);
        g_temporaryFolder = folder;
        g_armed = 1;
    }
    void Disarm() { g_armed = 0; }

private:
    static std::mutex &writeLock()
    {
        static std::mutex lock;
        return lock;
    }

    std::lock_guard<std::mutex> m_lock;
    bool m_installed[InterruptSignalCount] = {};
};

// --- Replacing a regular file --------------------------------------------------------------

// The temporary file, removed again unless it took the target's name.
class TTemporaryFile
{
public:
    TTemporaryFile(int folder, TInterruptCleanup &cleanup) : m_folder(folder), m_cleanup(cleanup) {}
    ~TTemporaryFile()
    {
        if (m_exists)
            ::unlinkat(m_folder, m_name.constData(), 0);
        m_cleanup.Disarm();
    }
    TTemporaryFile(const TTemporaryFile &) = delete;
    TTemporaryFile &operator=(const TTemporaryFile &) = delete;

    // A new file next to the target under a short name, so that it fits wherever the target's
    // name fits. Returns its descriptor, or an invalid one with errno set.
    TFd Create(mode_t mode)
    {
        constexpr char Letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
        for (int attempt = 0; attempt < 100; ++attempt) {
            m_name = QByteArrayLiteral(".dsf-");
            for (int i = 0; i < 8; ++i)
                m_name += Letters[QRandomGenerator::global()->bounded(int(sizeof Letters - 1))];
            // An interrupt must find the file armed from the moment it exists.
            const TInterruptsHeld held;
            TFd fd(::openat(m_folder, m_name.constData(),
                            O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, mode));
            if (fd.isOpen()) {
                m_exists = true;
                m_cleanup.Arm(m_folder, m_name);
                return fd;
            }
            if (errno != EEXIST)
                return fd;
        }
        errno = EEXIST;
        return TFd();
    }

    const QByteArray &Name() const { return m_name; }
    // It has taken the target's name; call with the signals held.
    void Committed()
    {
        m_exists = false;
        m_cleanup.Disarm();
    }

private:
    int m_folder;
    TInterruptCleanup &m_cleanup;
    QByteArray m_name;
    bool m_exists = false;
};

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
    if (!hadAccessAcl && ::fremovexattr(temporary, AccessAcl) != 0 && errno != ENODATA &&
        errno != ENOTSUP)
        return errno;
    return 0;
}

// The replacement is the same file to its users: owner, extended attributes and mode, in the
// order that keeps each: a change of owner clears set-user-ID, set-group-ID and file
// capabilities, and an ACL rewrites the group bits of the mode.
int takeOverAttributes(const TTarget &target, int temporary)
{
    const struct stat &earlier = target.Stat;
    if (::fchown(temporary, earlier.st_uid, earlier.st_gid) != 0)
        (void)::fchown(temporary, uid_t(-1), earlier.st_gid); // not ours to give away
    if (const int error = copyExtendedAttributes(target, temporary))
        return error;
    return ::fchmod(temporary, earlier.st_mode & 07777) == 0 ? 0 : errno;
}

// Gives the temporary file the target's name, unless the name no longer holds what was
// examined: then nothing is replaced (NotCreated).
TWriteResult commit(const TTarget &target, TTemporaryFile &temporary)
{
    const int folder = target.Folder.get();
    const char *name = target.Name.constData();
    const TInterruptsHeld held;
    struct stat now = {};
    const bool present = ::fstatat(folder, name, &now, AT_SYMLINK_NOFOLLOW) == 0;
    const bool unchanged = target.Kind == TTargetKind::RegularFile
                               ? present && sameFile(now, target.Stat)
                               : !present && errno == ENOENT;
    if (!unchanged)
        return failure(TWriteOutcome::NotCreated,
                       target.Kind == TTargetKind::NewFile && present ? EEXIST : EBUSY);
    int result = 0;
    if (target.Kind == TTargetKind::RegularFile) {
        result = ::renameat(folder, temporary.Name().constData(), folder, name);
    } else {
        // A file that appears after the check is not ours to replace.
        result = ::renameat2(folder, temporary.Name().constData(), folder, name, RENAME_NOREPLACE);
        if (result != 0 && (errno == EINVAL || errno == ENOSYS))
            result = ::renameat(folder, temporary.Name().constData(), folder, name);
        else if (result != 0 && errno == EEXIST)
            return failure(TWriteOutcome::NotCreated, EEXIST);
    }
    if (result != 0)
        return failure(TWriteOutcome::WriteFailed, errno);
    temporary.Committed();
    return {};
}

TWriteResult replaceFile(const TTarget &target, const TByteProducer &produce,
                         TWriteOutcome &failedAs)
{
    TInterruptCleanup cleanup;
    TTemporaryFile temporary(target.Folder.get(), cleanup);
    const bool replacing = target.Kind == TTargetKind::RegularFile;
    // A new file gets what the target itself would (0666 less the umask). A replacement stays
    // private while it is written and gets the earlier file's mode at the end, so that a
    // private file's new bytes are never readable by others on the way.
    TFd fd = temporary.Create(replacing ? 0600 : 0666);
    if (!fd.isOpen())
        return failure(TWriteOutcome::NotCreated, errno);
    failedAs = TWriteOutcome::WriteFailed;

    TDescriptorSink sink(fd.get());
    int error = produce(sink) ? 0 : sink.Error();
    if (error == 0 && replacing)
        error = takeOverAttributes(target, fd.get());
    // On disk before it takes the name, or a crash could leave an empty file in its place.
    if (error == 0 && ::fsync(fd.get()) != 0)
        error = errno;
    if (const int closeError = fd.closeNow(); error == 0)
        error = closeError;
    if (error != 0)
        return failure(TWriteOutcome::WriteFailed, error);

    const TWriteResult committed = commit(target, temporary);
    if (committed.Outcome != TWriteOutcome::Written)
        return committed;
    // The new name on disk too: after "written" a power cut must not bring the old file back.
    // A folder we may not read cannot be flushed (EBADF); some file systems have nothing to
    // flush (EINVAL).
    if (::fsync(target.Folder.get()) != 0 && errno != EBADF && errno != EINVAL)
        return failure(TWriteOutcome::WriteFailed, errno);
    return {};
}

TWriteResult writeFile(const QString &fileName, const TByteProducer &produce,
                       TWriteOutcome &failedAs)
{
    if (fileName.isEmpty())
        return failure(TWriteOutcome::NotCreated, ENOENT);
    TTarget target;
    if (const int error = findTarget(QFile::encodeName(fileName), target))
        return failure(TWriteOutcome::NotCreated, error);
    switch (target.Kind) {
    case TTargetKind::OwnDescriptor:
        failedAs = TWriteOutcome::WriteFailed;
        return writeInto(target.Descriptor, produce);
    case TTargetKind::InPlace: {
        failedAs = TWriteOutcome::WriteFailed;
        TWriteResult result = writeInto(target.File.get(), produce);
        const int closeError = target.File.closeNow();
        if (result.Outcome == TWriteOutcome::Written && closeError != 0)
            result = failure(TWriteOutcome::WriteFailed, closeError);
        return result;
    }
    case TTargetKind::NewFile:
    case TTargetKind::RegularFile:
        return replaceFile(target, produce, failedAs);
    }
    return failure(TWriteOutcome::NotCreated, EINVAL);
}

} // namespace

TWriteResult WriteFileSafely(const QString &fileName, const TByteProducer &produce)
{
    TWriteOutcome failedAs = TWriteOutcome::NotCreated;
    try {
        return writeFile(fileName, produce, failedAs);
    } catch (const std::bad_alloc &) {
        // Whatever was made on the way has been removed while the stack unwound.
        return failure(failedAs, ENOMEM);
    }
}

TWriteResult WriteFileSafely(const QByteArray &bytes, const QString &fileName)
{
    return WriteFileSafely(fileName, [&bytes](TByteSink &sink) { return sink.Write(bytes); });
}
