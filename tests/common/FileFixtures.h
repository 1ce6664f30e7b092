// SPDX-License-Identifier: MIT
#pragma once

// Files and folders as the tests set them up and look at them afterwards, and a file size
// limit that makes a write fail part way, the way a full disk does.

#include "Unprivileged.h"

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QString>

#include <cerrno>
#include <csignal>
#include <functional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// The whole file, or "<unreadable>" so that a missing file never passes for an empty one.
inline QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

inline bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

enum class SnapshotDetail { Contents, ContentsAndMode };

// Everything below `root`, links not followed: relative path -> what is there ("folder",
// "link to <target>", a FIFO's or device's type and mode, or the file's bytes, with its
// permission bits if asked).
inline QMap<QString, QByteArray> folderSnapshot(const QString &root,
                                                SnapshotDetail detail = SnapshotDetail::Contents)
{
    QMap<QString, QByteArray> entries;
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        QByteArray what;
        struct stat st {
        };
        ::lstat(QFile::encodeName(path).constData(), &st);
        if (info.isSymLink())
            what = "link to " + QFile::encodeName(info.symLinkTarget());
        else if (info.isDir())
            what = "folder";
        else if (!S_ISREG(st.st_mode)) // reading a FIFO would wait for a writer
            what = "special file, mode " + QByteArray::number(st.st_mode, 8);
        else if (detail == SnapshotDetail::ContentsAndMode)
            what = readFile(path) + " mode " + QByteArray::number(int(info.permissions()), 16);
        else
            what = readFile(path);
        entries.insert(QDir(root).relativeFilePath(path), what);
    }
    return entries;
}

// While it lives, files of this process cannot grow beyond `bytes`, as if the disk were full
// there; writes beyond fail with EFBIG instead of raising SIGXFSZ. Only the soft limit is
// lowered, so it can be raised again afterwards.
class TFileSizeLimit
{
public:
    explicit TFileSizeLimit(rlim_t bytes)
    {
        m_previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        m_active = ::getrlimit(RLIMIT_FSIZE, &m_previous) == 0;
        const rlimit limited{bytes, m_previous.rlim_max};
        m_active = m_active && ::setrlimit(RLIMIT_FSIZE, &limited) == 0;
    }
    ~TFileSizeLimit()
    {
        if (m_active)
            ::setrlimit(RLIMIT_FSIZE, &m_previous);
        std::signal(SIGXFSZ, m_previousHandler);
    }
    TFileSizeLimit(const TFileSizeLimit &) = delete;
    TFileSizeLimit &operator=(const TFileSizeLimit &) = delete;
    bool IsActive() const { return m_active; }

private:
    rlimit m_previous{};
    void (*m_previousHandler)(int) = nullptr;
    bool m_active = false;
};

struct ChildReport {
    bool exitedCleanly = false; // forked, limited, reported in full and exited with 0
    QByteArray report;
};

// Runs `work` in a forked child under a TFileSizeLimit of `bytes`, so a failed write cannot
// touch the test process; what `work` returns comes back through a pipe. An unprivileged child
// gives up root first.
inline ChildReport reportFromChild(rlim_t bytes, const std::function<QByteArray()> &work,
                                   bool unprivileged = false)
{
    ChildReport outcome;
    const TUnprivilegedUser user = TUnprivilegedUser::Find();
    int channel[2];
    if (::pipe(channel) != 0)
        return outcome;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(channel[0]);
        const TFileSizeLimit limit{bytes};
        if (!limit.IsActive() || (unprivileged && !user.Become()))
            ::_exit(2);
        const QByteArray report = work();
        const bool sent = ::write(channel[1], report.constData(), report.size()) == report.size();
        ::_exit(sent ? 0 : 3);
    }
    ::close(channel[1]);
    char buffer[4096];
    for (ssize_t n; (n = ::read(channel[0], buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            break;
        outcome.report.append(buffer, n);
    }
    ::close(channel[0]);
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child)
        return outcome;
    outcome.exitedCleanly = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return outcome;
}
