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

// Rows of two columns: "target", a path in which '@' stands for the test's folder (made ready
// by PrepareUnusableTargets), and "unprivileged", whether the case only holds for a user who
// is not root (run it as TUnprivilegedUser).
inline void AddUnusableTargetRows()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("unprivileged");
    QTest::newRow("missing folder") << QStringLiteral("@/missing/detector.dsf") << false;
    QTest::newRow("under a regular file") << QStringLiteral("@/plain/detector.dsf") << false;
    QTest::newRow("a folder of that name") << QStringLiteral("@/folder") << false;
    QTest::newRow("name one longer than the system allows")
        << QStringLiteral("@/") + QString(252, u'n') + QStringLiteral(".dsf") << false;
    QTest::newRow("name far too long")
        << QStringLiteral("@/") + QString(300, u'n') + QStringLiteral(".dsf") << false;
    QTest::newRow("folder name too long")
        << QStringLiteral("@/") + QString(300, u'd') + QStringLiteral("/x.dsf") << false;
    QTest::newRow("path longer than the system allows")
        << QStringLiteral("@/") + QStringLiteral("d/").repeated(2100) + QStringLiteral("x.dsf")
        << false;
    QTest::newRow("in /proc") << QStringLiteral("/proc/detector.dsf") << false;
    QTest::newRow("under a file in /proc") << QStringLiteral("/proc/version/detector.dsf") << false;
    QTest::newRow("link pointing at itself") << QStringLiteral("@/loop.dsf") << false;
    QTest::newRow("read-only file") << QStringLiteral("@/readonly.dsf") << true;
}

// Fills `folder` with what the rows refer to: a regular file "plain", a folder "folder", a
// link "loop.dsf" to itself and a read-only file "readonly.dsf". The folder is opened to all
// users, so that only the file's own permission can refuse the unprivileged user.
inline bool PrepareUnusableTargets(const QString &folder)
{
    const QDir dir(folder);
    const QString readOnly = dir.filePath(QStringLiteral("readonly.dsf"));
    return writeFile(dir.filePath(QStringLiteral("plain")), "keep") &&
           dir.mkdir(QStringLiteral("folder")) &&
           QFile::link(dir.filePath(QStringLiteral("loop.dsf")),
                       dir.filePath(QStringLiteral("loop.dsf"))) &&
           writeFile(readOnly, "keep") &&
           QFile::setPermissions(readOnly,
                                 QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther) &&
           OpenFolderToAll(folder);
}

inline QString UnusableTargetPath(QString target, const QString &folder)
{
    return target.replace(QStringLiteral("@"), folder);
}
