// SPDX-License-Identifier: MIT
#pragma once

// The tests run as root on the build machines, and root may write any file. Where a test is
// about permissions, the part under test runs as the unprivileged user instead.

#include <QByteArray>
#include <QFile>
#include <QString>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

// The user "nobody" and the group "nogroup", or nothing when the system has neither.
inline bool UnprivilegedIds(uid_t &uid, gid_t &gid)
{
    const passwd *user = ::getpwnam("nobody");
    if (!user)
        return false;
    uid = user->pw_uid;
    gid = user->pw_gid;
    return true;
}

// Who a child becomes, looked up before the fork: after it only plain system calls are safe.
struct TUnprivilegedUser {
    bool Known = false;
    uid_t Uid = 0;
    gid_t Gid = 0;

    static TUnprivilegedUser Find()
    {
        TUnprivilegedUser user;
        user.Known = UnprivilegedIds(user.Uid, user.Gid);
        return user;
    }

    // Becomes that user for good; for a child process only. Without root there is nothing to
    // drop.
    bool Become() const
    {
        if (::geteuid() != 0)
            return true;
        return Known && ::setgroups(0, nullptr) == 0 && ::setgid(Gid) == 0 && ::setuid(Uid) == 0 &&
               ::geteuid() == Uid;
    }
};

// Lets anybody into and through a folder of the test, so that the unprivileged user reaches it.
inline bool OpenFolderToAll(const QString &path)
{
    return ::chmod(QFile::encodeName(path).constData(), 0777) == 0;
}
