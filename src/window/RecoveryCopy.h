// SPDX-License-Identifier: MIT
#pragma once

// The recovery copy: the window's entries kept in the user's state folder a moment after each
// change, so that a crash, a kill or a power cut loses none of the typed rows. Each running
// window has a copy of its own; a copy whose window no longer runs is offered back at the next
// start.
//
// A window holds a lock on a file beside its copy (flock) for as long as it runs; the system
// drops the lock with the process however it ends. So "still running" is asked of the lock,
// which no reused process id, other PID namespace or reboot can fool.

#include "ScriptEntries.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <optional>

// What a copy holds: the entries as the controls show them (rows as typed, Windows-1251) and
// the name of the file they were opened from or last written to.
struct TRecoveredEntries {
    TScriptEntries Entries;
    QString FileName;
};

bool operator==(const TRecoveredEntries &a, const TRecoveredEntries &b);

// The copy's bytes: a small JSON object, UTF-8.
QByteArray RecoveryCopyBytes(const TRecoveredEntries &recovered);
// The entries of a copy; nothing when it is not one, or anything in it is out of place.
std::optional<TRecoveredEntries> ReadRecoveryCopy(const QByteArray &bytes);

// $XDG_STATE_HOME/dsf-generator, or ~/.local/state/dsf-generator when that is not set or not
// an absolute path. Empty when neither can be had.
QString RecoveryFolder();

// The name that sets this process's copy apart: its process id and its start time, which a
// later process with the same id does not share.
QString RecoveryCopyStem();

// A copy of a window that no longer runs, locked by this process while it is held, so that
// two windows started at once never both offer it. Removed or left for later start by the
// owner of this object; destroying it only lets the lock go.
class TOrphanCopy
{
public:
    TOrphanCopy(QString copyFile, int lockFd, TRecoveredEntries entries);
    ~TOrphanCopy();
    TOrphanCopy(const TOrphanCopy &) = delete;
    TOrphanCopy &operator=(const TOrphanCopy &) = delete;

    const TRecoveredEntries &Entries() const { return m_entries; }
    QString FileName() const { return m_copyFile; }
    // The copy and its lock file go.
    void Remove();

private:
    QString m_copyFile;
    int m_lockFd;
    TRecoveredEntries m_entries;
};

// The newest readable copy in `folder` whose window no longer runs (`ownStem` is this
// window's, never taken), or nothing. Copies that cannot be read are left as they are.
std::unique_ptr<TOrphanCopy> TakeOrphanCopy(const QString &folder, const QString &ownStem);

// Keeps this window's copy: written a moment after a change when the entries differ from the
// ones last written or opened, removed when they are the same again and when the keeper goes.
class TRecoveryKeeper : public QObject
{
    Q_OBJECT
public:
    static constexpr int DelayMs = 500;

    // `unsaved`: the entries when they are not what was last written or opened, else nothing.
    TRecoveryKeeper(QString folder, std::function<std::optional<TRecoveredEntries>()> unsaved,
                    QObject *parent = nullptr);
    ~TRecoveryKeeper() override;

    // The entries changed: the copy follows a moment later.
    void Changed();
    // The copy follows now (after the entries were written or restored, before a copy they
    // came from goes).
    void KeepNow();

    QString Folder() const { return m_folder; }
    QString Stem() const { return m_stem; }
    QString CopyFile() const;

private:
    bool Lock();
    void Write(const TRecoveredEntries &entries);
    void RemoveCopy();

    QString m_folder;
    QString m_stem;
    std::function<std::optional<TRecoveredEntries>()> m_unsaved;
    QTimer m_timer;
    int m_lockFd = -1;
    bool m_copied = false;
    bool m_warned = false;
};
