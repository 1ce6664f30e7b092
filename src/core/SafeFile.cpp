// SPDX-License-Identifier: MIT
// Qt's QSaveFile is not used here, for what it did when measured: with Qt 6.4 its buffered
// commit lost the error of the final flush, so a file cut short by a size limit was reported
// as saved and put in place; its temporary name is longer than the target's, so a file whose
// name is near the system's limit could not be replaced at all; and it replaced /dev/null and
// a link pointing at itself with regular files. The sequence below is the short POSIX one,
// done through descriptors of the folders on the way, so that nothing named by a path can be
// swapped between the checks and the rename.

#include "SafeFile.h"

#include "FileNames.h"

#include <QList>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <optional>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <pthread.h>
#include <sys/file.h>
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

// The most temporary files one group holds at a time: a script and its test signal, and room
// to spare.
constexpr int MaxTemporaryFiles = 4;

// What the signal handler reads: plain static storage, set while the signals are blocked.
constexpr int InterruptSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int InterruptSignalCount = int(sizeof InterruptSignals / sizeof InterruptSignals[0]);
struct TArmedFile {
    volatile sig_atomic_t Armed;
    volatile sig_atomic_t Folder;
    char Name[NAME_MAX + 1];
};
TArmedFile g_temporary[MaxTemporaryFiles];
struct sigaction g_previousAction[InterruptSignalCount];

// Async-signal-safe: unlinkat, sigaction and raise only.
void removeTemporariesAndEnd(int signal)
{
    const int savedErrno = errno;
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

// While it lives, SIGINT, SIGTERM and SIGHUP remove the armed temporary files before they end
// the program. A signal that was ignored stays ignored (nohup). One group of files at a time
// owns the handler's storage.
class TInterruptCleanup
{
public:
    TInterruptCleanup() : m_lock(writeLock())
    {
        struct sigaction action = {};
        action.sa_handler = removeTemporariesAndEnd;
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
        for (int slot = 0; slot < MaxTemporaryFiles; ++slot)
            Disarm(slot);
        for (int i = 0; i < InterruptSignalCount; ++i) {
            if (m_installed[i])
                ::sigaction(InterruptSignals[i], &g_previousAction[i], nullptr);
        }
    }
    TInterruptCleanup(const TInterruptCleanup &) = delete;
    TInterruptCleanup &operator=(const TInterruptCleanup &) = delete;

    // Call with the signals held, right after the file was created.
    void Arm(int slot, int folder, const QByteArray &name)
    {
        TArmedFile &file = g_temporary[slot];
        std::memcpy(file.Name, name.constData(), size_t(name.size()) + 1);
        file.Folder = folder;
        file.Armed = 1;
    }
    void Disarm(int slot) { g_temporary[slot].Armed = 0; }

private:
    static std::mutex &writeLock()
    {
        static std::mutex lock;
        return lock;
    }

    std::lock_guard<std::mutex> m_lock;
    bool m_installed[InterruptSignalCount] = {};
};

// --- Temporary files -----------------------------------------------------------------------

// ".dsf-PID-RANDOM": the process that made it is in the name, so that a later write into the
// folder can tell a file left behind by a killed process from one still being written.
constexpr char TemporaryPrefix[] = ".dsf-";
constexpr int TemporaryPrefixLength = int(sizeof TemporaryPrefix - 1);
constexpr int TemporaryRandomLength = 8;
constexpr char TemporaryLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";

bool isTemporaryLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// The process that made a temporary file of ours, from its name; 0 for any other name.
pid_t temporaryFileOwner(QByteArrayView name)
{
    if (!name.startsWith(TemporaryPrefix))
        return 0;
    name = name.sliced(TemporaryPrefixLength);
    const qsizetype dash = name.indexOf('-');
    if (dash <= 0 || dash > 9 || name.size() != dash + 1 + TemporaryRandomLength)
        return 0;
    pid_t pid = 0;
    for (char c : name.first(dash)) {
        if (c < '0' || c > '9')
            return 0;
        pid = pid * 10 + (c - '0');
    }
    for (char c : name.sliced(dash + 1)) {
        if (!isTemporaryLetter(c))
            return 0;
    }
    return pid;
}

// Removes the temporary files that processes of this user left in the folder when they were
// killed before they could: those whose process no longer runs.
void removeStaleTemporaries(int folder)
{
    const int readable = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (readable < 0)
        return;
    DIR *entries = ::fdopendir(readable);
    if (!entries) {
        ::close(readable);
        return;
    }
    while (const dirent *entry = ::readdir(entries)) {
        const pid_t owner = temporaryFileOwner(entry->d_name);
        if (owner <= 0 || owner == ::getpid() || ::kill(owner, 0) == 0 || errno != ESRCH)
            continue;
        struct stat st = {};
        if (::fstatat(readable, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(st.st_mode) && st.st_uid == ::geteuid())
            ::unlinkat(readable, entry->d_name, 0);
    }
    ::closedir(entries);
}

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

// The temporary file, removed again unless it took the target's name.
class TTemporaryFile
{
public:
    TTemporaryFile(int folder, TInterruptCleanup &cleanup, int slot)
        : m_folder(folder), m_cleanup(cleanup), m_slot(slot)
    {
    }
    ~TTemporaryFile()
    {
        if (m_exists)
            ::unlinkat(m_folder, m_name.constData(), 0);
        m_cleanup.Disarm(m_slot);
    }
    TTemporaryFile(const TTemporaryFile &) = delete;
    TTemporaryFile &operator=(const TTemporaryFile &) = delete;

    // A new file next to the target, readable by its owner only, under a short name, so that it
    // fits wherever the target's name fits. Returns its descriptor, or an invalid one with
    // errno set.
    TFd Create()
    {
        const QByteArray prefix = TemporaryPrefix + QByteArray::number(::getpid()) + '-';
        for (int attempt = 0; attempt < 100; ++attempt) {
            m_name = prefix;
            for (int i = 0; i < TemporaryRandomLength; ++i)
                m_name += TemporaryLetters[QRandomGenerator::global()->bounded(
                    int(sizeof TemporaryLetters - 1))];
            // An interrupt must find the file armed from the moment it exists.
            const TInterruptsHeld held;
            TFd fd(::openat(m_folder, m_name.constData(),
                            O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0600));
            if (fd.isOpen()) {
                m_exists = true;
                m_cleanup.Arm(m_slot, m_folder, m_name);
                return fd;
            }
            if (errno != EEXIST)
                return fd;
        }
        errno = EEXIST;
        return TFd();
    }

    const QByteArray &Name() const { return m_name; }
    // The name no longer holds anything of ours; call with the signals held.
    void Gone()
    {
        m_exists = false;
        m_cleanup.Disarm(m_slot);
    }

private:
    int m_folder;
    TInterruptCleanup &m_cleanup;
    int m_slot;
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

// A replacement takes the earlier file's attributes; a new file the mode creat() would have
// given it.
int finalAttributes(const TTarget &target, int temporary)
{
    if (target.Kind == TTargetKind::RegularFile)
        return takeOverAttributes(target, temporary);
    return ::fchmod(temporary, 0666 & ~creationMask()) == 0 ? 0 : errno;
}

// --- Putting files in place ----------------------------------------------------------------

// A file of a group, complete in its temporary file and waiting to take its name.
struct TPendingFile {
    TTarget Target;
    std::optional<TTemporaryFile> Temporary; // after Target: it uses Target's folder
    int Order = 0;                           // which Write of the group it came from
    // Commit: the temporary took the name by swapping with the earlier file, which now holds
    // the temporary name; or it took the name of no file; or it replaced the earlier file for
    // good, where the file system cannot swap.
    enum { Waiting, Swapped, Placed, Replaced } State = Waiting;
};

// The name no longer holding what was examined: someone else took it meanwhile.
int changedSinceExamined(const TPendingFile &file)
{
    const TTarget &target = file.Target;
    struct stat now = {};
    const bool present =
        ::fstatat(target.Folder.get(), target.Name.constData(), &now, AT_SYMLINK_NOFOLLOW) == 0;
    if (target.Kind == TTargetKind::RegularFile)
        return present && sameFile(now, target.Stat) ? 0 : EBUSY;
    if (present)
        return EEXIST;
    return errno == ENOENT ? 0 : EBUSY;
}

// Gives the temporary file the target's name. Returns 0 or the system's error code.
int putInPlace(TPendingFile &file)
{
    const int folder = file.Target.Folder.get();
    const char *name = file.Target.Name.constData();
    const char *temporary = file.Temporary->Name().constData();
    const bool replacing = file.Target.Kind == TTargetKind::RegularFile;
    // Swapped, the earlier file stays whole under the temporary name until the whole group is
    // in place, and can be swapped back if a later file fails. A file that appears after the
    // check is not ours to replace.
    if (::renameat2(folder, temporary, folder, name,
                    replacing ? RENAME_EXCHANGE : RENAME_NOREPLACE) == 0) {
        file.State = replacing ? TPendingFile::Swapped : TPendingFile::Placed;
        return 0;
    }
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    if (::renameat(folder, temporary, folder, name) != 0)
        return errno;
    file.State = replacing ? TPendingFile::Replaced : TPendingFile::Placed;
    return 0;
}

// Undoes putInPlace, as far as the file system lets us.
void takeBack(TPendingFile &file)
{
    const int folder = file.Target.Folder.get();
    const char *name = file.Target.Name.constData();
    const char *temporary = file.Temporary->Name().constData();
    if (file.State == TPendingFile::Swapped)
        ::renameat2(folder, temporary, folder, name, RENAME_EXCHANGE);
    else if (file.State == TPendingFile::Placed)
        ::renameat(folder, name, folder, temporary);
    else if (file.State == TPendingFile::Replaced)
        file.Temporary->Gone(); // the earlier file is gone and the new one stays
    file.State = TPendingFile::Waiting;
}

// After the whole group took its names: what the temporary names still hold is the earlier
// files.
void settle(TPendingFile &file)
{
    if (file.State == TPendingFile::Swapped)
        ::unlinkat(file.Target.Folder.get(), file.Temporary->Name().constData(), 0);
    file.Temporary->Gone();
}

// While it lives, the folders of a group are locked against other writers' commits, always in
// the same order, so that two writers of one pair put their files in place one after the other.
// A folder we may not read goes unlocked.
class TFolderLocks
{
public:
    explicit TFolderLocks(const std::vector<std::unique_ptr<TPendingFile>> &files)
    {
        std::vector<std::pair<std::pair<dev_t, ino_t>, int>> folders;
        for (const auto &file : files) {
            struct stat st = {};
            if (::fstat(file->Target.Folder.get(), &st) == 0)
                folders.push_back({{st.st_dev, st.st_ino}, file->Target.Folder.get()});
        }
        std::sort(folders.begin(), folders.end());
        for (std::size_t i = 0; i < folders.size(); ++i) {
            if (i > 0 && folders[i].first == folders[i - 1].first)
                continue;
            int result = 0;
            while ((result = ::flock(folders[i].second, LOCK_EX)) != 0 && errno == EINTR) {
            }
            if (result == 0)
                m_locked.push_back(folders[i].second);
        }
    }
    ~TFolderLocks()
    {
        for (int fd : m_locked)
            ::flock(fd, LOCK_UN);
    }
    TFolderLocks(const TFolderLocks &) = delete;
    TFolderLocks &operator=(const TFolderLocks &) = delete;

private:
    std::vector<int> m_locked;
};

} // namespace

struct TFileGroup::TPrivate {
    TInterruptCleanup Cleanup;
    std::vector<std::unique_ptr<TPendingFile>> Files;
    int Written = 0;           // calls of Write so far
    TWriteResult FirstFailure; // of Write; a group with a failed file commits nothing
    int FailedOrder = -1;

    TWriteResult Write(const QString &fileName, const TByteProducer &produce,
                       TWriteOutcome &failedAs);
    TWriteResult Commit(int &failed);
};

namespace {

// Writes into a device, a FIFO or one of the program's own descriptors: there is nothing to
// replace, and nothing to commit later.
TWriteResult writeIntoTarget(TTarget &target, const TByteProducer &produce)
{
    if (target.Kind == TTargetKind::OwnDescriptor)
        return writeInto(target.Descriptor, produce);
    TWriteResult result = writeInto(target.File.get(), produce);
    const int closeError = target.File.closeNow();
    if (result.Outcome == TWriteOutcome::Written && closeError != 0)
        result = failure(TWriteOutcome::WriteFailed, closeError);
    return result;
}

// Writes the temporary file of a new or replaced file: the bytes, its final attributes, and
// all of it on disk before it may take the name, or a crash could leave an empty file there.
int writeTemporary(TPendingFile &file, int fd, const TByteProducer &produce)
{
    TDescriptorSink sink(fd);
    int error = produce(sink) ? 0 : sink.Error();
    if (error == 0)
        error = finalAttributes(file.Target, fd);
    if (error == 0 && ::fsync(fd) != 0)
        error = errno;
    return error;
}

} // namespace

TWriteResult TFileGroup::TPrivate::Write(const QString &fileName, const TByteProducer &produce,
                                         TWriteOutcome &failedAs)
{
    if (fileName.isEmpty())
        return failure(TWriteOutcome::NotCreated, ENOENT);
    auto file = std::make_unique<TPendingFile>();
    TTarget &target = file->Target;
    if (const int error = findTarget(FileNameBytes(fileName), target))
        return failure(TWriteOutcome::NotCreated, error);
    if (target.Kind == TTargetKind::OwnDescriptor || target.Kind == TTargetKind::InPlace) {
        failedAs = TWriteOutcome::WriteFailed;
        return writeIntoTarget(target, produce);
    }
    if (Files.size() >= std::size_t(MaxTemporaryFiles))
        return failure(TWriteOutcome::NotCreated, EMFILE);
    removeStaleTemporaries(target.Folder.get());
    file->Order = Written - 1;
    TTemporaryFile &temporary =
        file->Temporary.emplace(target.Folder.get(), Cleanup, int(Files.size()));
    TFd fd = temporary.Create();
    if (!fd.isOpen())
        return failure(TWriteOutcome::NotCreated, errno);
    failedAs = TWriteOutcome::WriteFailed;
    int error = writeTemporary(*file, fd.get(), produce);
    if (const int closeError = fd.closeNow(); error == 0)
        error = closeError;
    if (error != 0)
        return failure(TWriteOutcome::WriteFailed, error);
    Files.push_back(std::move(file));
    return {};
}

TWriteResult TFileGroup::TPrivate::Commit(int &failed)
{
    if (FailedOrder >= 0) {
        failed = FailedOrder;
        return FirstFailure;
    }
    {
        const TInterruptsHeld held;
        const TFolderLocks locks(Files);
        for (const auto &file : Files) {
            if (const int error = changedSinceExamined(*file)) {
                failed = file->Order;
                return failure(TWriteOutcome::NotCreated, error);
            }
        }
        for (std::size_t i = Files.size(); i-- > 0;) {
            if (const int error = putInPlace(*Files[i])) {
                for (std::size_t later = i + 1; later < Files.size(); ++later)
                    takeBack(*Files[later]);
                failed = Files[i]->Order;
                return failure(error == EEXIST ? TWriteOutcome::NotCreated
                                               : TWriteOutcome::WriteFailed,
                               error);
            }
        }
        for (const auto &file : Files)
            settle(*file);
    }
    // The new names on disk too: after "written" a power cut must not bring the old files
    // back. A folder we may not read cannot be flushed (EBADF); some file systems have nothing
    // to flush (EINVAL).
    for (const auto &file : Files) {
        if (::fsync(file->Target.Folder.get()) != 0 && errno != EBADF && errno != EINVAL) {
            failed = file->Order;
            return failure(TWriteOutcome::WriteFailed, errno);
        }
    }
    Files.clear();
    return {};
}

TFileGroup::TFileGroup() : d(std::make_unique<TPrivate>())
{
    d->Files.reserve(MaxTemporaryFiles);
}

TFileGroup::~TFileGroup() = default;

TWriteResult TFileGroup::Write(const QString &fileName, const TByteProducer &produce)
{
    TWriteOutcome failedAs = TWriteOutcome::NotCreated;
    ++d->Written;
    TWriteResult result;
    try {
        result = d->Write(fileName, produce, failedAs);
    } catch (const std::bad_alloc &) {
        // Whatever was made on the way has been removed while the stack unwound.
        result = failure(failedAs, ENOMEM);
    }
    if (result.Outcome != TWriteOutcome::Written && d->FailedOrder < 0) {
        d->FailedOrder = d->Written - 1;
        d->FirstFailure = result;
    }
    return result;
}

TWriteResult TFileGroup::Commit(int *failed)
{
    int failedOrder = -1;
    TWriteResult result;
    try {
        result = d->Commit(failedOrder);
    } catch (const std::bad_alloc &) {
        result = failure(TWriteOutcome::WriteFailed, ENOMEM);
    }
    if (failed)
        *failed = failedOrder;
    return result;
}

TWriteResult WriteFileSafely(const QString &fileName, const TByteProducer &produce)
{
    TFileGroup group;
    const TWriteResult written = group.Write(fileName, produce);
    return written.Outcome == TWriteOutcome::Written ? group.Commit() : written;
}

TWriteResult WriteFileSafely(const QByteArray &bytes, const QString &fileName)
{
    return WriteFileSafely(fileName, [&bytes](TByteSink &sink) { return sink.Write(bytes); });
}
