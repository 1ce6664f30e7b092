// SPDX-License-Identifier: MIT
// The names of the writer's temporary files, and the sweep that removes those left behind. The
// same names serve every file the writer makes: scripts, test signals and pictures alike.

#include "SafeFileParts.h"

#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace SafeFileParts {
namespace {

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

} // namespace

QByteArray newTemporaryName()
{
    QByteArray name = TemporaryPrefix + QByteArray::number(::getpid()) + '-';
    for (int i = 0; i < TemporaryRandomLength; ++i)
        name +=
            TemporaryLetters[QRandomGenerator::global()->bounded(int(sizeof TemporaryLetters - 1))];
    return name;
}

namespace {

// A temporary file of this user's that nobody writes: its lock can be taken. Returns the lock,
// held until the file is gone, or an invalid descriptor.
TFd lockOfAbandoned(int folder, const char *name)
{
    struct stat seen = {};
    if (::fstatat(folder, name, &seen, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(seen.st_mode) ||
        seen.st_uid != ::geteuid())
        return TFd();
    constexpr int Flags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    TFd fd(::openat(folder, name, O_RDONLY | Flags));
    if (!fd.isOpen() && errno == EACCES)
        fd.reset(::openat(folder, name, O_WRONLY | Flags)); // a mode without reading
    struct stat opened = {};
    if (!fd.isOpen() || ::fstat(fd.get(), &opened) != 0 || !sameFile(opened, seen) ||
        ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0)
        return TFd();
    return fd;
}

struct TFolderEntries {
    std::vector<QByteArray> Temporaries; // with the number of a process not running here
    std::vector<QByteArray> Records;
};

// Reads the folder through its own descriptor: one call for a small folder, as a read that
// left room for one more entry of the longest name is taken for the end (a file system that
// returns less meanwhile has the rest swept by a later write). Empty where the descriptor
// cannot be read.
TFolderEntries folderEntries(int folder)
{
    TFolderEntries found;
    if (::lseek(folder, 0, SEEK_SET) != 0)
        return found;
    alignas(dirent64) char buffer[8192];
    constexpr ssize_t LongestEntry = ssize_t(sizeof(dirent64)) + NAME_MAX + 1;
    ssize_t n = ssize_t(sizeof buffer);
    while (n + LongestEntry > ssize_t(sizeof buffer) &&
           (n = ::getdents64(folder, buffer, sizeof buffer)) > 0) {
        for (ssize_t at = 0; at < n;) {
            const auto *entry = reinterpret_cast<const dirent64 *>(buffer + at);
            at += entry->d_reclen;
            if (std::strncmp(entry->d_name, TemporaryPrefix, TemporaryPrefixLength) != 0)
                continue;
            if (isGroupRecordName(entry->d_name)) {
                found.Records.emplace_back(entry->d_name);
                continue;
            }
            const pid_t owner = temporaryFileOwner(entry->d_name);
            if (owner <= 0 || owner == ::getpid() || ::kill(owner, 0) == 0 || errno != ESRCH)
                continue;
            found.Temporaries.emplace_back(entry->d_name);
        }
    }
    return found;
}

} // namespace

// A process number alone says nothing across process namespaces (a container sharing the
// folder): a writer there has a number that runs nowhere here. The lock on the temporary is
// what both sides see; the number only spares a running writer of this namespace the open.
void removeStaleTemporaries(int folder)
{
    const TFolderEntries found = folderEntries(folder);
    if (found.Records.empty() && found.Temporaries.empty())
        return;
    // The folder's lock keeps the sweep out of another writer's renames, when the temporary
    // names hold the earlier files; what is acted on below is looked at again under it.
    if (::flock(folder, LOCK_EX | LOCK_NB) != 0)
        return;
    std::vector<QByteArray> needed;
    for (const QByteArray &record : found.Records) {
        const std::vector<QByteArray> names = recoverGroup(folder, record);
        needed.insert(needed.end(), names.begin(), names.end());
    }
    for (const QByteArray &name : found.Temporaries) {
        if (std::find(needed.begin(), needed.end(), name) != needed.end())
            continue;
        if (const TFd lock = lockOfAbandoned(folder, name.constData()); lock.isOpen())
            ::unlinkat(folder, name.constData(), 0);
    }
    ::flock(folder, LOCK_UN);
}

} // namespace SafeFileParts
