// SPDX-License-Identifier: MIT
#pragma once

// The places a user can name where no script can be written, shared by every front that
// writes one (the writer itself, dsfgen, the window). Each must end as "not created" with
// nothing touched.

#include "FileFixtures.h"
#include "Unprivileged.h"

#include <QDir>
#include <QFile>
#include <QString>
#include <QTest>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

// Rows of three columns: "target", a path in which '@' stands for the test's folder (made ready
// by PrepareUnusableTargets); "unprivileged", whether the case only holds for a user who is not
// root (run it as TUnprivilegedUser); "error", the system's error code that says why.
inline void AddUnusableTargetRows()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("unprivileged");
    QTest::addColumn<int>("error");
    QTest::newRow("missing folder") << QStringLiteral("@/missing/detector.dsf") << false << ENOENT;
    QTest::newRow("under a regular file")
        << QStringLiteral("@/plain/detector.dsf") << false << ENOTDIR;
    QTest::newRow("a folder of that name") << QStringLiteral("@/folder") << false << EISDIR;
    QTest::newRow("name one longer than the system allows")
        << QStringLiteral("@/") + QString(252, u'n') + QStringLiteral(".dsf") << false
        << ENAMETOOLONG;
    QTest::newRow("name far too long")
        << QStringLiteral("@/") + QString(300, u'n') + QStringLiteral(".dsf") << false
        << ENAMETOOLONG;
    QTest::newRow("folder name too long")
        << QStringLiteral("@/") + QString(300, u'd') + QStringLiteral("/x.dsf") << false
        << ENAMETOOLONG;
    QTest::newRow("path longer than the system allows")
        << QStringLiteral("@/") + QStringLiteral("d/").repeated(2100) + QStringLiteral("x.dsf")
        << false << ENAMETOOLONG;
    QTest::newRow("in /proc") << QStringLiteral("/proc/detector.dsf") << false << ENOENT;
    QTest::newRow("under a file in /proc")
        << QStringLiteral("/proc/version/detector.dsf") << false << ENOTDIR;
    QTest::newRow("link pointing at itself") << QStringLiteral("@/loop.dsf") << false << ELOOP;
    QTest::newRow("read-only file") << QStringLiteral("@/readonly.dsf") << true << EACCES;
    // Opening it would wait for a reader that never comes.
    QTest::newRow("FIFO without a reader") << QStringLiteral("@/fifo.dsf") << false << ENXIO;
    // Planted by another user in a folder anybody may write to, pointing at a file of ours: not
    // followed, as the kernel's fs.protected_symlinks would have it, whatever that is set to.
    QTest::newRow("another user's link in a shared sticky folder")
        << QStringLiteral("@/shared/detector.dsf") << false << EACCES;
}

// Fills `folder` with what the rows refer to: a regular file "plain", a folder "folder", a
// link "loop.dsf" to itself, a read-only file "readonly.dsf", a FIFO "fifo.dsf", and a sticky
// folder "shared" open to all, holding a link "detector.dsf" of the unprivileged user to our
// file "mine.dsf". The folder is opened to all users, so that only the file's own permission
// can refuse the unprivileged user.
inline bool PrepareUnusableTargets(const QString &folder)
{
    const QDir dir(folder);
    const QString readOnly = dir.filePath(QStringLiteral("readonly.dsf"));
    const QByteArray shared = QFile::encodeName(dir.filePath(QStringLiteral("shared")));
    const QByteArray plantedLink = shared + "/detector.dsf";
    uid_t uid = 0;
    gid_t gid = 0;
    return writeFile(dir.filePath(QStringLiteral("plain")), "keep") &&
           dir.mkdir(QStringLiteral("folder")) &&
           QFile::link(dir.filePath(QStringLiteral("loop.dsf")),
                       dir.filePath(QStringLiteral("loop.dsf"))) &&
           writeFile(readOnly, "keep") &&
           QFile::setPermissions(readOnly,
                                 QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther) &&
           ::mkfifo(QFile::encodeName(dir.filePath(QStringLiteral("fifo.dsf"))).constData(),
                    0666) == 0 &&
           writeFile(dir.filePath(QStringLiteral("mine.dsf")), "keep") &&
           ::mkdir(shared.constData(), 0777) == 0 && ::chmod(shared.constData(), 01777) == 0 &&
           ::symlink("../mine.dsf", plantedLink.constData()) == 0 && UnprivilegedIds(uid, gid) &&
           ::lchown(plantedLink.constData(), uid, gid) == 0 && OpenFolderToAll(folder);
}

inline QString UnusableTargetPath(QString target, const QString &folder)
{
    return target.replace(QStringLiteral("@"), folder);
}
