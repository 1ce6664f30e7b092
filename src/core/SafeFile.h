// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <functional>
#include <memory>

enum class TWriteOutcome {
    Written,     // the file is complete, flushed and in place
    NotCreated,  // it could not be created or opened: nothing was written or changed
    WriteFailed, // writing or committing failed: the earlier file, if any, is untouched
};

struct TWriteResult {
    TWriteOutcome Outcome = TWriteOutcome::Written;
    QString ErrorText; // the operating system's text, for NotCreated and WriteFailed
};

// Where a file's bytes go, piece by piece.
class TByteSink
{
public:
    virtual ~TByteSink() = default;
    // False when the bytes could not be written; whoever produces them must then stop.
    virtual bool Write(QByteArrayView bytes) = 0;
};

// Hands a file's bytes to the sink in order; false when it stopped because the sink failed.
using TByteProducer = std::function<bool(TByteSink &)>;

// Writes a file so that it is either replaced whole or not at all: the bytes go to a temporary
// file in the same folder, which takes the name only when everything was written and flushed,
// and the folder is flushed after that, so the new name survives a power cut too.
//
// - A symbolic link keeps being a link and its target gets the bytes, except a link in a
//   shared sticky folder (such as /tmp) that belongs neither to this user nor to the folder's
//   owner: that one is not followed, whatever the system's own setting, and the outcome is
//   NotCreated.
// - A replaced file keeps its owner where allowed, its mode (set-user-ID and set-group-ID
//   included), its ACL and its other extended attributes.
// - What is not a regular file is written into, never replaced: a device, a FIFO (one without
//   a reader fails at once as NotCreated) and the program's own open files such as
//   /dev/stdout or /dev/fd/N, which get the bytes the way standard output does.
// - A new file is private while it is written and ends with the mode a plain creat() gives
//   (0666 less the umask).
// - SIGINT, SIGTERM or SIGHUP during the write remove the temporary file before the program
//   ends as the signal says. Running out of memory is a failure with the system's reason.
// - The temporary file is locked (flock) by its writer while it lives: one left behind by a
//   process that was killed (SIGKILL, a power cut) is removed by the next write into that
//   folder, one that another process writes, in any process namespace, is not. These
//   ".dsf-" temporaries serve every file written here, scripts, test signals (WAV) and
//   pictures alike, so the sweep of one write removes what a killed write of another left.
// - One write at a time per process: WriteFileSafely and an open TFileGroup hold a lock of the
//   whole process from start to end (the interrupt handler's storage is process-wide), so a
//   write from another thread waits until they are done; never open a second group in a
//   thread that holds one.
TWriteResult WriteFileSafely(const QString &fileName, const TByteProducer &produce);
TWriteResult WriteFileSafely(const QByteArray &bytes, const QString &fileName);

// Files that belong together, such as a script and its test signal: each is written as
// WriteFileSafely writes it, but none takes its name before all of them are complete, and then
// all of them do or none. A failure on the way leaves every earlier file as it was. Another
// process committing files of the same folders waits, so two writers of one pair never end
// with half of each. A group killed while its files take their names is taken back (or, where
// all had taken them, finished) by the next write into any of its folders. From construction to
// destruction a group holds the process's write lock: WriteFileSafely and other groups, in any
// thread, wait for it.
class TFileGroup
{
public:
    TFileGroup();
    ~TFileGroup(); // removes whatever was written and not committed
    TFileGroup(const TFileGroup &) = delete;
    TFileGroup &operator=(const TFileGroup &) = delete;

    // Writes the next file of the group: into a temporary file next to it, or, for a device,
    // a FIFO or the program's own descriptors, straight into it (nothing to replace there).
    // Written means complete and waiting for Commit.
    TWriteResult Write(const QString &fileName, const TByteProducer &produce);
    // Puts the written files in place, the last written first, so that the first one takes its
    // name last. `failed` is set to the index, in the order written, of the file a failure
    // concerns.
    TWriteResult Commit(int *failed = nullptr);

private:
    struct TPrivate;
    std::unique_ptr<TPrivate> d;
};
