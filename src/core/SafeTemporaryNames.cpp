// SPDX-License-Identifier: MIT
// The names of the writer's temporary files, and the sweep that removes those left behind. The
// same names serve every file the writer makes: scripts, test signals and pictures alike.

#include "SafeFileParts.h"

#include <QRandomGenerator>

#include <cerrno>
#include <csignal>

#include <dirent.h>
#include <fcntl.h>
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

} // namespace SafeFileParts
