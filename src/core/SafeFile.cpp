// SPDX-License-Identifier: MIT
// Qt's QSaveFile is not used here, for what it did when measured: with Qt 6.4 its buffered
// commit lost the error of the final flush, so a file cut short by a size limit was reported
// as saved and put in place; its temporary name is longer than the target's, so a file whose
// name is near the system's limit could not be replaced at all; and it replaced /dev/null and
// a link pointing at itself with regular files. The sequence below is the short POSIX one,
// done through descriptors of the folders on the way, so that nothing named by a path can be
// swapped between the checks and the rename.
//
// This file puts the written files in place, and takes them back when a later one fails; the
// other parts are listed in SafeFileParts.h.

#include "SafeFile.h"

#include "FileNames.h"
#include "SafeFileParts.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <optional>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace SafeFileParts {

TWriteResult failure(TWriteOutcome outcome, int error)
{
    TWriteResult result;
    result.Outcome = outcome;
    result.ErrorText = QString::fromLocal8Bit(std::strerror(error));
    return result;
}

namespace {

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

// What the group's record says of its files, as they wait to take their names.
std::vector<TRecordedFile> recordedFiles(const std::vector<std::unique_ptr<TPendingFile>> &files)
{
    std::vector<TRecordedFile> recorded;
    for (const auto &file : files) {
        TRecordedFile entry;
        entry.Folder = file->Target.Folder.get();
        entry.Name = file->Target.Name;
        entry.Temporary = file->Temporary->Name();
        struct stat st = {};
        if (::fstatat(entry.Folder, entry.Temporary.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0)
            entry.NewInode = st.st_ino;
        if (file->Target.Kind == TTargetKind::RegularFile)
            entry.EarlierInode = file->Target.Stat.st_ino;
        recorded.push_back(entry);
    }
    return recorded;
}

// While it lives, the folders of a group are locked against other writers' commits, always in
// the same order, so that two writers of one pair put their files in place one after the other.
// A folder we may not read goes unlocked. The wait for another writer is made with the
// interrupts open: a stop ends it (and, as a rule, the program) with every earlier file as it
// was.
class TFolderLocks
{
public:
    TFolderLocks(const std::vector<std::unique_ptr<TPendingFile>> &files,
                 const TInterruptCleanup &cleanup)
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
                if (cleanup.StopAsked()) {
                    m_stopped = true;
                    return;
                }
            }
            if (result == 0)
                m_locked.push_back(folders[i].second);
        }
    }
    bool Stopped() const { return m_stopped; }
    ~TFolderLocks()
    {
        for (int fd : m_locked)
            ::flock(fd, LOCK_UN);
    }
    TFolderLocks(const TFolderLocks &) = delete;
    TFolderLocks &operator=(const TFolderLocks &) = delete;

private:
    std::vector<int> m_locked;
    bool m_stopped = false;
};

} // namespace
} // namespace SafeFileParts

struct TFileGroup::TPrivate {
    SafeFileParts::TInterruptCleanup Cleanup;
    std::vector<std::unique_ptr<SafeFileParts::TPendingFile>> Files;
    int Written = 0;           // calls of Write so far
    TWriteResult FirstFailure; // of Write; a group with a failed file commits nothing
    int FailedOrder = -1;

    TWriteResult Write(const QString &fileName, const TByteProducer &produce,
                       TWriteOutcome &failedAs);
    TWriteResult Commit(int &failed);
};

namespace SafeFileParts {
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
    // The earlier file was open only for its attributes. Kept open, it would outlive its last
    // name once the group is in place, and the file system would first put it on its list of
    // orphans and free it only at the close: two more journalled changes on every write.
    file.Target.File.reset();
    if (error == 0 && ::fsync(fd) != 0)
        error = errno;
    return error;
}

} // namespace
} // namespace SafeFileParts

TWriteResult TFileGroup::TPrivate::Write(const QString &fileName, const TByteProducer &produce,
                                         TWriteOutcome &failedAs)
{
    using namespace SafeFileParts;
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
    using namespace SafeFileParts;
    if (FailedOrder >= 0) {
        failed = FailedOrder;
        return FirstFailure;
    }
    {
        const TFolderLocks locks(Files, Cleanup);
        // From here to the last name nothing stops half way; a stop asked for before the first
        // name is taken leaves every earlier file (and, once the signals are let through
        // again, ends the program as before).
        const TInterruptsHeld held;
        if (locks.Stopped() || Cleanup.StopAsked()) {
            failed = Files.empty() ? -1 : Files.front()->Order;
            return failure(TWriteOutcome::WriteFailed, EINTR);
        }
        for (const auto &file : Files) {
            if (const int error = changedSinceExamined(*file)) {
                failed = file->Order;
                return failure(TWriteOutcome::NotCreated, error);
            }
        }
        TGroupRecord record;
        if (Files.size() > 1) {
            if (const int error = record.Write(recordedFiles(Files))) {
                failed = Files.front()->Order;
                return failure(TWriteOutcome::WriteFailed, error);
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
        // The record goes while the folders are still locked: no sweep may find it with the
        // group already settled.
        record.Remove();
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
    using namespace SafeFileParts;
    d->Files.reserve(MaxTemporaryFiles);
}

TFileGroup::~TFileGroup() = default;

TWriteResult TFileGroup::Write(const QString &fileName, const TByteProducer &produce)
{
    using namespace SafeFileParts;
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
    using namespace SafeFileParts;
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
