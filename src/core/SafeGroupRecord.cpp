// SPDX-License-Identifier: MIT
// The record a group of files keeps while its files take their names one after the other, and
// what the next writer does with the record of a group whose writer was killed in between.
//
// The record names every file of the group with its folder (device, inode and the path to find
// it again), the target's name, the temporary name, and the inodes of the new and the earlier
// file. The inodes tell, whatever happened since, which name holds what: a name is acted on
// only while it still holds the file the record says, so a file a user put there meanwhile is
// never touched.

#include "SafeFileParts.h"

#include <QList>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace SafeFileParts {
namespace {

constexpr char RecordPrefix[] = ".dsf-group-";
constexpr char RecordHeader[] = "dsf-group 1";
constexpr char RecordEnd[] = "end";
constexpr qsizetype RecordMaxBytes = 64 * 1024;

struct TFolderId {
    dev_t Device = 0;
    ino_t Inode = 0;
    bool operator==(const TFolderId &other) const
    {
        return Device == other.Device && Inode == other.Inode;
    }
};

struct TRecordLine {
    TFolderId Folder;
    QByteArray FolderPath;
    TRecordedFile File;
};

bool folderId(int folder, TFolderId &id)
{
    struct stat st = {};
    if (::fstat(folder, &st) != 0)
        return false;
    id = {st.st_dev, st.st_ino};
    return true;
}

// Where the folder is now, for a writer that starts from another folder.
QByteArray folderPath(int folder)
{
    QByteArray path(PATH_MAX, '\0');
    const QByteArray link = "/proc/self/fd/" + QByteArray::number(folder);
    const ssize_t n = ::readlink(link.constData(), path.data(), size_t(path.size()));
    return n > 0 && n < path.size() ? path.left(n) : QByteArray();
}

QByteArray recordText(const std::vector<TRecordLine> &lines)
{
    QByteArray text = QByteArray(RecordHeader) + '\n';
    for (const TRecordLine &line : lines) {
        text += QByteArray::number(qulonglong(line.Folder.Device)) + ' ' +
                QByteArray::number(qulonglong(line.Folder.Inode)) + ' ' + line.FolderPath.toHex() +
                ' ' + line.File.Name.toHex() + ' ' + line.File.Temporary.toHex() + ' ' +
                QByteArray::number(qulonglong(line.File.NewInode)) + ' ' +
                QByteArray::number(qulonglong(line.File.EarlierInode)) + '\n';
    }
    return text + RecordEnd + '\n';
}

// A record cut short (its writer killed while writing it, before any name was taken) reads as
// nothing.
bool parseRecord(const QByteArray &text, std::vector<TRecordLine> &lines)
{
    QList<QByteArray> rows = text.split('\n');
    if (rows.size() < 4 || rows.first() != RecordHeader || !rows.last().isEmpty() ||
        rows.at(rows.size() - 2) != RecordEnd)
        return false;
    for (qsizetype i = 1; i + 2 < rows.size(); ++i) {
        const QList<QByteArray> fields = rows.at(i).split(' ');
        if (fields.size() != 7)
            return false;
        bool ok[4] = {};
        TRecordLine line;
        line.Folder.Device = dev_t(fields[0].toULongLong(&ok[0]));
        line.Folder.Inode = ino_t(fields[1].toULongLong(&ok[1]));
        line.FolderPath = QByteArray::fromHex(fields[2]);
        line.File.Name = QByteArray::fromHex(fields[3]);
        line.File.Temporary = QByteArray::fromHex(fields[4]);
        line.File.NewInode = ino_t(fields[5].toULongLong(&ok[2]));
        line.File.EarlierInode = ino_t(fields[6].toULongLong(&ok[3]));
        if (!ok[0] || !ok[1] || !ok[2] || !ok[3] || line.File.Name.isEmpty() ||
            line.File.Temporary.isEmpty() || line.File.Name.contains('/') ||
            line.File.Temporary.contains('/'))
            return false;
        lines.push_back(line);
    }
    return true;
}

bool readAll(int fd, QByteArray &text)
{
    char buffer[4096];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 || text.size() + n > RecordMaxBytes)
            return false;
        text.append(buffer, n);
    }
    return true;
}

// The inode a name in the folder holds now, 0 for none (or not a regular file).
ino_t inodeAt(int folder, const QByteArray &name)
{
    struct stat st = {};
    if (::fstatat(folder, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
        return 0;
    return st.st_ino;
}

// One file of a killed group, with its folder open.
struct TRecoveredFile {
    TRecordedFile File;
    int Folder = -1;
    bool Placed() const { return inodeAt(Folder, File.Name) == File.NewInode; }
    // The earlier file still lies under the temporary name, as the swap left it.
    bool EarlierKept() const
    {
        return File.EarlierInode == 0 || inodeAt(Folder, File.Temporary) == File.EarlierInode;
    }
};

// Takes a placed file back: the earlier file gets its name again, or a name that had no file
// has none again.
void takeBackPlaced(const TRecoveredFile &file)
{
    const char *name = file.File.Name.constData();
    const char *temporary = file.File.Temporary.constData();
    if (file.File.EarlierInode != 0)
        ::renameat2(file.Folder, temporary, file.Folder, name, RENAME_EXCHANGE);
    else
        ::renameat2(file.Folder, name, file.Folder, temporary, RENAME_NOREPLACE);
}

// Puts a waiting file in place, where the earlier file is gone and taking back is no longer
// possible: only over the file the record says, or where there was none.
void finishWaiting(const TRecoveredFile &file)
{
    const char *name = file.File.Name.constData();
    const char *temporary = file.File.Temporary.constData();
    if (inodeAt(file.Folder, file.File.Temporary) != file.File.NewInode)
        return;
    if (file.File.EarlierInode == 0)
        ::renameat2(file.Folder, temporary, file.Folder, name, RENAME_NOREPLACE);
    else if (inodeAt(file.Folder, file.File.Name) == file.File.EarlierInode)
        ::renameat(file.Folder, temporary, file.Folder, name);
}

// Removes what a temporary name holds once the group is settled either way: the new file of a
// group taken back, the earlier file of one finished.
void removeLeftover(const TRecoveredFile &file)
{
    const ino_t held = inodeAt(file.Folder, file.File.Temporary);
    if (held != 0 && (held == file.File.NewInode || held == file.File.EarlierInode))
        ::unlinkat(file.Folder, file.File.Temporary.constData(), 0);
}

// The group back as it was before its writer began to put it in place, or, where a file of it
// replaced its earlier one for good (a file system without swapping renames) or all of them
// had taken their names, the group as its writer meant it.
void settleKilledGroup(const std::vector<TRecoveredFile> &files)
{
    const bool allPlaced =
        std::all_of(files.begin(), files.end(), [](const auto &file) { return file.Placed(); });
    const bool undoable = std::all_of(files.begin(), files.end(), [](const auto &file) {
        return !file.Placed() || file.EarlierKept();
    });
    for (const TRecoveredFile &file : files) {
        if (allPlaced)
            continue;
        if (undoable && file.Placed())
            takeBackPlaced(file);
        else if (!undoable && !file.Placed())
            finishWaiting(file);
    }
    for (const TRecoveredFile &file : files)
        removeLeftover(file);
    for (const TRecoveredFile &file : files)
        ::fsync(file.Folder);
}

// The folders of a record, opened and locked; false when one of them cannot be reached or
// another writer is busy there, and the record must wait.
class TRecordFolders
{
public:
    bool Open(int folder, const TFolderId &id, const std::vector<TRecordLine> &lines)
    {
        for (const TRecordLine &line : lines) {
            if (line.Folder == id ||
                std::any_of(m_others.begin(), m_others.end(),
                            [&](const auto &other) { return other.first == line.Folder; }))
                continue;
            TFd other(::open(line.FolderPath.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            TFolderId otherId;
            if (!other.isOpen() || !folderId(other.get(), otherId) || !(otherId == line.Folder) ||
                ::flock(other.get(), LOCK_EX | LOCK_NB) != 0)
                return false;
            m_others.emplace_back(line.Folder, std::move(other));
        }
        m_folder = folder;
        m_id = id;
        return true;
    }
    ~TRecordFolders()
    {
        for (const auto &other : m_others)
            ::flock(other.second.get(), LOCK_UN);
    }
    int Descriptor(const TFolderId &id) const
    {
        if (id == m_id)
            return m_folder;
        for (const auto &other : m_others) {
            if (other.first == id)
                return other.second.get();
        }
        return -1;
    }
    std::vector<int> All() const
    {
        std::vector<int> all{m_folder};
        for (const auto &other : m_others)
            all.push_back(other.second.get());
        return all;
    }

private:
    int m_folder = -1;
    TFolderId m_id;
    std::vector<std::pair<TFolderId, TFd>> m_others;
};

std::vector<QByteArray> temporariesIn(const TFolderId &id, const std::vector<TRecordLine> &lines)
{
    std::vector<QByteArray> names;
    for (const TRecordLine &line : lines) {
        if (line.Folder == id)
            names.push_back(line.File.Temporary);
    }
    return names;
}

} // namespace

bool isGroupRecordName(QByteArrayView name)
{
    return name.startsWith(RecordPrefix);
}

int TGroupRecord::Write(const std::vector<TRecordedFile> &files)
{
    std::vector<TRecordLine> lines;
    for (const TRecordedFile &file : files) {
        if (file.NewInode == 0)
            return ENOENT; // the temporary file is gone: nothing to record
        TRecordLine line;
        line.File = file;
        if (!folderId(file.Folder, line.Folder))
            return errno;
        line.FolderPath = folderPath(file.Folder);
        lines.push_back(line);
    }
    const QByteArray text = recordText(lines);
    m_name = RecordPrefix;
    for (int i = 0; i < 8; ++i)
        m_name += "abcdefghijklmnopqrstuvwxyz0123456789"[QRandomGenerator::global()->bounded(36)];
    // One record in each folder, so that a write into any of them finds it.
    std::vector<TFolderId> done;
    for (const TRecordLine &line : lines) {
        if (std::find(done.begin(), done.end(), line.Folder) != done.end())
            continue;
        done.push_back(line.Folder);
        TFd fd(::openat(line.File.Folder, m_name.constData(),
                        O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!fd.isOpen())
            return errno;
        const int folder = line.File.Folder;
        // Locked before anything is in it: a sweep that opens it meanwhile leaves it alone.
        int error = ::flock(fd.get(), LOCK_EX | LOCK_NB) == 0 ? 0 : errno;
        if (error == 0)
            (void)writeAll(fd.get(), text, error);
        if (error == 0 && ::fsync(fd.get()) != 0)
            error = errno;
        m_written.emplace_back(folder, std::move(fd));
        if (error == 0 && ::fsync(folder) != 0 && errno != EBADF && errno != EINVAL)
            error = errno;
        if (error != 0) {
            Remove();
            return error;
        }
    }
    return 0;
}

void TGroupRecord::Remove()
{
    for (const auto &written : m_written)
        ::unlinkat(written.first, m_name.constData(), 0);
    m_written.clear();
}

std::vector<QByteArray> recoverGroup(int folder, const QByteArray &name)
{
    TFd fd(::openat(folder, name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st = {};
    if (!fd.isOpen() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
        st.st_uid != ::geteuid())
        return {}; // not ours to act on
    TFolderId id;
    if (!folderId(folder, id))
        return {};
    QByteArray text;
    std::vector<TRecordLine> lines;
    const bool read = readAll(fd.get(), text) && parseRecord(text, lines);
    // Its writer is alive (or removed it a moment ago): its names are its own.
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0 || ::fstat(fd.get(), &st) != 0 ||
        st.st_nlink == 0)
        return read ? temporariesIn(id, lines) : std::vector<QByteArray>{};
    if (!read) {
        ::unlinkat(folder, name.constData(), 0);
        return {};
    }
    TRecordFolders folders;
    if (!folders.Open(folder, id, lines))
        return temporariesIn(id, lines);
    std::vector<TRecoveredFile> files;
    for (const TRecordLine &line : lines)
        files.push_back({line.File, folders.Descriptor(line.Folder)});
    settleKilledGroup(files);
    for (const int each : folders.All())
        ::unlinkat(each, name.constData(), 0);
    return {};
}

} // namespace SafeFileParts
