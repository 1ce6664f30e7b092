// SPDX-License-Identifier: MIT
// The safe writer's parts, one file each: the path walk (SafePathWalk.cpp), the interrupt
// cleanup (SafeInterrupts.cpp), the temporary names and the sweep (SafeTemporaryNames.cpp), the
// temporary file with its attributes (SafeTemporaryFile.cpp), the record of a group taking its
// names (SafeGroupRecord.cpp), and putting files in place with the undo (SafeFile.cpp). Only
// those files include this header.
#pragma once

#include "SafeFile.h"

#include <QByteArray>
#include <QByteArrayView>

#include <cerrno>
#include <climits>
#include <csignal>
#include <mutex>
#include <utility>
#include <vector>

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace SafeFileParts {

TWriteResult failure(TWriteOutcome outcome, int error);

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

inline bool sameFile(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// --- Finding what the name stands for (SafePathWalk.cpp) -----------------------------------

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

// Walks the name one part at a time, each opened relative to the folder before it, following
// links ourselves, so that links are followed by our rule and what was checked is what gets
// written. Returns 0 or the system's error code.
int findTarget(const QByteArray &path, TTarget &target);

// --- Interrupts (SafeInterrupts.cpp) -------------------------------------------------------

// The most temporary files one group holds at a time: a script and its test signal, and room
// to spare.
constexpr int MaxTemporaryFiles = 4;
constexpr int InterruptSignalCount = 3; // SIGINT, SIGTERM, SIGHUP

// While it lives, the interrupt signals wait (in this thread).
class TInterruptsHeld
{
public:
    TInterruptsHeld();
    ~TInterruptsHeld();
    TInterruptsHeld(const TInterruptsHeld &) = delete;
    TInterruptsHeld &operator=(const TInterruptsHeld &) = delete;

private:
    sigset_t m_previous;
};

// While it lives, SIGINT, SIGTERM and SIGHUP remove the armed temporary files before they end
// the program. A signal that was ignored stays ignored (nohup). One group of files at a time
// owns the handler's storage: the lock it holds is the whole process's, so a second group,
// in any thread, waits until the first one is gone.
class TInterruptCleanup
{
public:
    TInterruptCleanup();
    ~TInterruptCleanup();
    TInterruptCleanup(const TInterruptCleanup &) = delete;
    TInterruptCleanup &operator=(const TInterruptCleanup &) = delete;

    // Call with the signals held, right after the file was created.
    void Arm(int slot, int folder, const QByteArray &name);
    void Disarm(int slot);
    // A stop came, or waits while the signals are held: nothing may take its name any more.
    bool StopAsked() const;

private:
    static std::mutex &writeLock();

    std::lock_guard<std::mutex> m_lock;
    bool m_installed[InterruptSignalCount] = {};
};

// --- Temporary names and the sweep (SafeTemporaryNames.cpp) --------------------------------

// A fresh name for a temporary file of this process, as short as it can be while telling which
// process made it.
QByteArray newTemporaryName();

// Tidies the folder before a write into it: takes back (or finishes) the groups that were
// killed while their files took their names, then removes the temporary files of this user
// that nobody writes any more: those whose process does not run here and whose lock it can
// take. Skipped while another writer puts files in place there.
void removeStaleTemporaries(int folder);

// --- The record of a group taking its names (SafeGroupRecord.cpp) --------------------------

// One file of a group as the record keeps it.
struct TRecordedFile {
    int Folder = -1; // this writer's descriptor; not in the record
    QByteArray Name; // the target's name in its folder
    QByteArray Temporary;
    ino_t NewInode = 0;     // the new file, under Temporary until it takes Name
    ino_t EarlierInode = 0; // the file it replaces, 0 for none
};

// Kept in each folder of a group from just before its first file takes its name until the last
// one did, so that a group killed half way (SIGKILL, a power cut) is taken back by the next
// write into any of those folders instead of staying mixed.
class TGroupRecord
{
public:
    TGroupRecord() = default;
    ~TGroupRecord() { Remove(); }
    TGroupRecord(const TGroupRecord &) = delete;
    TGroupRecord &operator=(const TGroupRecord &) = delete;

    // Writes the record into every folder of the files and flushes it. Returns 0 or the
    // system's error code, with nothing left behind.
    int Write(const std::vector<TRecordedFile> &files);
    void Remove();

private:
    QByteArray m_name;
    std::vector<std::pair<int, TFd>> m_written; // the folder, the record there (locked)
};

// Whether a name in a folder is a group record.
bool isGroupRecordName(QByteArrayView name);

// Acts on the record `name` in `folder`, whose lock the caller holds: a group whose writer was
// killed is finished where all its files had taken their names and taken back otherwise, and
// the record goes. Returns the temporary names in this folder the record still needs when it
// could not be acted on yet.
std::vector<QByteArray> recoverGroup(int folder, const QByteArray &name);

// --- The temporary file and its attributes (SafeTemporaryFile.cpp) -------------------------

// Writes all of `bytes`; a short write is continued, so that a failure surfaces with the
// system's reason instead of as a silently shorter file.
bool writeAll(int fd, QByteArrayView bytes, int &error);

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
TWriteResult writeInto(int fd, const TByteProducer &produce);

// The temporary file, removed again unless it took the target's name.
class TTemporaryFile
{
public:
    TTemporaryFile(int folder, TInterruptCleanup &cleanup, int slot)
        : m_folder(folder), m_cleanup(cleanup), m_slot(slot)
    {
    }
    ~TTemporaryFile();
    TTemporaryFile(const TTemporaryFile &) = delete;
    TTemporaryFile &operator=(const TTemporaryFile &) = delete;

    // A new file next to the target, readable by its owner only, under a short name, so that it
    // fits wherever the target's name fits. Returns its descriptor, or an invalid one with
    // errno set.
    TFd Create();

    const QByteArray &Name() const { return m_name; }
    // The name no longer holds anything of ours; call with the signals held.
    void Gone();

private:
    int m_folder;
    TInterruptCleanup &m_cleanup;
    int m_slot;
    QByteArray m_name;
    bool m_exists = false;
    TFd m_lock; // closed after the destructor removed the name
};

// A replacement takes the earlier file's attributes; a new file the mode creat() would have
// given it.
int finalAttributes(const TTarget &target, int temporary);

} // namespace SafeFileParts
