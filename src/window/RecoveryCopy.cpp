// SPDX-License-Identifier: MIT
#include "RecoveryCopy.h"

#include "Cp1251.h"
#include "FileNames.h"
#include "SafeFile.h"
#include "WindowMessages.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString Format = QStringLiteral("dsf-generator recovery copy");
constexpr int Version = 1;
const QString CopySuffix = QStringLiteral(".json");
const QString LockSuffix = QStringLiteral(".lock");
// Ten rows of any length the editors take fit many times over; anything larger is no copy of
// ours and is not read into memory.
constexpr qint64 MaxCopyBytes = 1 << 20;

const QString InPhaseName = QStringLiteral("in-phase");
const QString AntiPhaseName = QStringLiteral("anti-phase");

// A whole number in the JSON value, within the bounds; nothing otherwise.
std::optional<int> wholeNumber(const QJsonValue &value, int low, int high)
{
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    if (number < low || number > high || number != double(int(number)))
        return std::nullopt;
    return int(number);
}

std::optional<TGridRows> readRows(const QJsonValue &value)
{
    if (!value.isArray() || value.toArray().size() != SlotCount)
        return std::nullopt;
    const QJsonArray rows = value.toArray();
    TGridRows grid{};
    for (int s = 0; s < SlotCount; ++s) {
        const QJsonObject row = rows.at(s).toObject();
        const QJsonValue name = row.value(QStringLiteral("name"));
        const QJsonValue command = row.value(QStringLiteral("command"));
        if (!rows.at(s).isObject() || !name.isString() || !command.isString())
            return std::nullopt;
        grid[s].Name = ToCp1251(name.toString());
        grid[s].Command = ToCp1251(command.toString());
    }
    return grid;
}

std::optional<QByteArray> readSmallFile(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.read(MaxCopyBytes + 1);
    if (bytes.size() > MaxCopyBytes)
        return std::nullopt;
    return bytes;
}

// The start time of this process in clock ticks since boot (field 22 of /proc/self/stat),
// or, without /proc, the wall clock now.
QString processStartTime()
{
    QFile stat(QStringLiteral("/proc/self/stat"));
    if (stat.open(QIODevice::ReadOnly)) {
        const QByteArray line = stat.readAll();
        // The command's name stands in parentheses and may hold spaces: count after it.
        const qsizetype close = line.lastIndexOf(')');
        const QList<QByteArray> fields = line.mid(close + 2).split(' ');
        constexpr int StartTimeAfterName = 22 - 3;
        if (close > 0 && fields.size() > StartTimeAfterName)
            return QString::fromLatin1(fields.at(StartTimeAfterName));
    }
    return QString::number(QDateTime::currentMSecsSinceEpoch());
}

QByteArray encoded(const QString &fileName)
{
    return QFile::encodeName(fileName);
}

// Opens (creating) a lock file and takes its lock without waiting; -1 when it is held.
int takeLock(const QString &fileName, bool *created = nullptr)
{
    const QByteArray path = encoded(fileName);
    int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (created)
        *created = fd >= 0;
    if (fd < 0 && errno == EEXIST)
        fd = ::open(path.constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return -1;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

bool operator==(const TRecoveredEntries &a, const TRecoveredEntries &b)
{
    for (int s = 0; s < SlotCount; ++s) {
        if (a.Entries.Rows[s].Name != b.Entries.Rows[s].Name ||
            a.Entries.Rows[s].Command != b.Entries.Rows[s].Command)
            return false;
    }
    return a.Entries.Phase == b.Entries.Phase && a.Entries.Spread == b.Entries.Spread &&
           a.Entries.PulseMs == b.Entries.PulseMs && a.Entries.PauseMs == b.Entries.PauseMs &&
           a.FileName == b.FileName;
}

QByteArray RecoveryCopyBytes(const TRecoveredEntries &recovered)
{
    const TScriptEntries &entries = recovered.Entries;
    QJsonArray rows;
    for (const TRowTexts &row : entries.Rows) {
        rows.append(QJsonObject{{QStringLiteral("name"), FromCp1251(row.Name)},
                                {QStringLiteral("command"), FromCp1251(row.Command)}});
    }
    const QJsonObject copy{
        {QStringLiteral("format"), Format},
        {QStringLiteral("version"), Version},
        {QStringLiteral("file"), recovered.FileName},
        {QStringLiteral("phase"), entries.Phase == TPhase::AntiPhase ? AntiPhaseName : InPhaseName},
        {QStringLiteral("spread"), int(entries.Spread)},
        {QStringLiteral("pulse"), entries.PulseMs},
        {QStringLiteral("pause"), entries.PauseMs},
        {QStringLiteral("rows"), rows},
    };
    return QJsonDocument(copy).toJson(QJsonDocument::Indented);
}

std::optional<TRecoveredEntries> ReadRecoveryCopy(const QByteArray &bytes)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject copy = document.object();
    if (copy.value(QStringLiteral("format")).toString() != Format ||
        wholeNumber(copy.value(QStringLiteral("version")), Version, Version) != Version)
        return std::nullopt;

    TRecoveredEntries recovered;
    const QJsonValue file = copy.value(QStringLiteral("file"));
    const QString phase = copy.value(QStringLiteral("phase")).toString();
    const std::optional<int> spread =
        wholeNumber(copy.value(QStringLiteral("spread")), SpreadMinHz, SpreadMaxHz);
    const std::optional<int> pulse =
        wholeNumber(copy.value(QStringLiteral("pulse")), LengthMinMs, LengthMaxMs);
    const std::optional<int> pause =
        wholeNumber(copy.value(QStringLiteral("pause")), LengthMinMs, LengthMaxMs);
    const std::optional<TGridRows> rows = readRows(copy.value(QStringLiteral("rows")));
    if (!file.isString() || (phase != InPhaseName && phase != AntiPhaseName) || !spread ||
        !IsSpreadStep(*spread) || !pulse || !pause || !rows)
        return std::nullopt;
    recovered.FileName = file.toString();
    recovered.Entries.Phase = phase == AntiPhaseName ? TPhase::AntiPhase : TPhase::InPhase;
    recovered.Entries.Spread = *spread;
    recovered.Entries.PulseMs = *pulse;
    recovered.Entries.PauseMs = *pause;
    recovered.Entries.Rows = *rows;
    return recovered;
}

QString RecoveryFolder()
{
    // Relative paths are invalid there and are ignored, as the base directory rules say.
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    if (!QDir::isAbsolutePath(state)) {
        // Not QDir::homePath(), which gives the root folder when HOME is not set.
        const QString home = qEnvironmentVariable("HOME");
        if (!QDir::isAbsolutePath(home))
            return {};
        state = home + QStringLiteral("/.local/state");
    }
    return QDir::cleanPath(state + QStringLiteral("/dsf-generator"));
}

QString RecoveryCopyStem()
{
    return QString::number(QCoreApplication::applicationPid()) + u'-' + processStartTime();
}

TOrphanCopy::TOrphanCopy(QString copyFile, int lockFd, TRecoveredEntries entries)
    : m_copyFile(std::move(copyFile)), m_lockFd(lockFd), m_entries(std::move(entries))
{
}

TOrphanCopy::~TOrphanCopy()
{
    if (m_lockFd >= 0)
        ::close(m_lockFd);
}

void TOrphanCopy::Remove()
{
    // The copy first: a window that takes the lock after this finds no copy to offer.
    QFile::remove(m_copyFile);
    const QString stem = m_copyFile.chopped(CopySuffix.size());
    ::unlink(encoded(stem + LockSuffix).constData());
    if (m_lockFd >= 0)
        ::close(m_lockFd);
    m_lockFd = -1;
}

std::unique_ptr<TOrphanCopy> TakeOrphanCopy(const QString &folder, const QString &ownStem)
{
    if (folder.isEmpty())
        return nullptr;
    const QDir dir(folder);
    const QFileInfoList copies =
        dir.entryInfoList({QStringLiteral("*") + CopySuffix}, QDir::Files, QDir::Time);
    for (const QFileInfo &copy : copies) {
        const QString stem = copy.fileName().chopped(CopySuffix.size());
        if (stem == ownStem)
            continue;
        bool created = false;
        const QString lockFile = dir.filePath(stem + LockSuffix);
        const int lock = takeLock(lockFile, &created);
        if (lock < 0)
            continue; // its window runs
        // Read once the lock is held: another window may have taken and removed it meanwhile.
        const std::optional<QByteArray> bytes = readSmallFile(copy.filePath());
        std::optional<TRecoveredEntries> entries = bytes ? ReadRecoveryCopy(*bytes) : std::nullopt;
        if (!entries) {
            if (created)
                ::unlink(encoded(lockFile).constData());
            ::close(lock);
            continue;
        }
        return std::make_unique<TOrphanCopy>(copy.filePath(), lock, std::move(*entries));
    }
    return nullptr;
}

TRecoveryKeeper::TRecoveryKeeper(QString folder,
                                 std::function<std::optional<TRecoveredEntries>()> unsaved,
                                 QObject *parent)
    : QObject(parent), m_folder(std::move(folder)), m_stem(RecoveryCopyStem()),
      m_unsaved(std::move(unsaved))
{
    m_timer.setSingleShot(true);
    m_timer.setInterval(DelayMs);
    connect(&m_timer, &QTimer::timeout, this, [this] { KeepNow(); });
}

TRecoveryKeeper::~TRecoveryKeeper()
{
    m_timer.stop();
    RemoveCopy();
    if (m_lockFd >= 0) {
        ::unlink(encoded(QDir(m_folder).filePath(m_stem + LockSuffix)).constData());
        ::close(m_lockFd);
    }
}

QString TRecoveryKeeper::CopyFile() const
{
    return m_folder.isEmpty() ? QString() : QDir(m_folder).filePath(m_stem + CopySuffix);
}

void TRecoveryKeeper::Changed()
{
    // The first change of a burst sets the time, so that steady typing is kept all the same.
    if (!m_folder.isEmpty() && !m_timer.isActive())
        m_timer.start();
}

void TRecoveryKeeper::KeepNow()
{
    m_timer.stop();
    if (m_folder.isEmpty())
        return;
    if (const std::optional<TRecoveredEntries> entries = m_unsaved())
        Write(*entries);
    else
        RemoveCopy();
}

// The lock goes before the first copy, so that no copy of a running window is ever unlocked.
bool TRecoveryKeeper::Lock()
{
    if (m_lockFd >= 0)
        return true;
    const QFileInfo folder(m_folder);
    if (!folder.isDir()) {
        QDir().mkpath(folder.absolutePath());
        // Only its owner reads what was typed.
        ::mkdir(encoded(m_folder).constData(), 0700);
    }
    m_lockFd = takeLock(QDir(m_folder).filePath(m_stem + LockSuffix));
    return m_lockFd >= 0;
}

void TRecoveryKeeper::Write(const TRecoveredEntries &entries)
{
    const QString copy = CopyFile();
    QString reason;
    if (!Lock()) {
        reason = QString::fromLocal8Bit(std::strerror(errno));
    } else {
        const TWriteResult result = WriteFileSafely(RecoveryCopyBytes(entries), copy);
        if (result.Outcome == TWriteOutcome::Written) {
            m_copied = true;
            m_warned = false;
            return;
        }
        reason = result.ErrorText;
    }
    // Said once, on the error output: a box would stop the typing it is meant to keep.
    if (!m_warned)
        qWarning("%s", qPrintable(Msg::RecoveryCopyNotWritten(ShownFileName(copy), reason)));
    m_warned = true;
}

void TRecoveryKeeper::RemoveCopy()
{
    if (!m_copied)
        return;
    QFile::remove(CopyFile());
    m_copied = false;
}
