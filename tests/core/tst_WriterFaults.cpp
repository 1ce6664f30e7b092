// SPDX-License-Identifier: MIT
// The writer under injected failures: a file size limit that stops the write after every
// possible byte count, and the kinds of paths a user can pick that are not plain files.

#include "FileFixtures.h"
#include "Preparation.h"
#include "ScriptFormat.h"
#include "UnusableTargets.h"

#include <QtTest>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

// Two samples and both timing lines, prepared the way the window does it.
TScriptState preparedState(TPhase phase = TPhase::AntiPhase)
{
    TGridRows rows{};
    rows[0] = {"\xD1\xE8\xE3\xED\xE0\xEB", "#d0*"}; // "Сигнал"
    rows[3] = {"Stop", "9, 9"};
    TScriptState state;
    FillToneKeyTable(state.Keys);
    state.Delta = 45;
    state.Phase = phase;
    if (!PrepareScript(rows, 60, 20, state))
        qFatal("the fixture rows must prepare");
    return state;
}

// With the permission bits: replacing a file must not change them either.
QMap<QString, QByteArray> snapshot(const QString &root)
{
    return folderSnapshot(root, SnapshotDetail::ContentsAndMode);
}

struct ChildOutcome {
    bool exitedNormally = false;
    TWriteResult result;
};

// Runs the writer in a child process whose files may not grow beyond `limit` bytes, the way a
// full disk stops a write part way.
ChildOutcome writeWithSizeLimit(const TScriptState &state, const QString &path, rlim_t limit)
{
    const ChildReport child = reportFromChild(limit, [&] {
        const TWriteResult result = WriteScriptFile(state, path);
        return QByteArray::number(int(result.Outcome)) + '\n' + result.ErrorText.toUtf8();
    });
    ChildOutcome outcome;
    if (!child.exitedCleanly)
        return outcome;
    outcome.exitedNormally = true;
    const qsizetype newline = child.report.indexOf('\n');
    outcome.result.Outcome = TWriteOutcome(child.report.left(newline).toInt());
    outcome.result.ErrorText = QString::fromUtf8(child.report.mid(newline + 1));
    return outcome;
}

QString fileTooLargeText()
{
    return QString::fromLocal8Bit(std::strerror(EFBIG));
}

} // namespace

class tst_WriterFaults : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void failureAfterEveryByteCount_data();
    void failureAfterEveryByteCount();
    void symbolicLinkStaysALink_data();
    void symbolicLinkStaysALink();
    void replacedFileKeepsItsMode_data();
    void replacedFileKeepsItsMode();
    void longestNamesTheSystemAllows_data();
    void longestNamesTheSystemAllows();
    void relativeNames_data();
    void relativeNames();
    void characterDeviceIsWrittenNotReplaced();
    void placesWhereNoFileCanBe_data();
    void placesWhereNoFileCanBe();
    void replacedFileKeepsItsAttributes_data();
    void replacedFileKeepsItsAttributes();
    void linksInSharedFolders_data();
    void linksInSharedFolders();
    void openFilesAreWrittenInto_data();
    void openFilesAreWrittenInto();
    void targetChangedDuringTheWrite_data();
    void targetChangedDuringTheWrite();
    void outOfMemoryDuringTheWrite();
    void interruptDuringTheWrite_data();
    void interruptDuringTheWrite();
    void newFileMode_data();
    void newFileMode();
    void staleTemporaryFiles_data();
    void staleTemporaryFiles();
};

void tst_WriterFaults::failureAfterEveryByteCount_data()
{
    QTest::addColumn<QByteArray>("earlier");
    QTest::newRow("no earlier file") << QByteArray();
    // Longer than the new script, so a file cut short could not pass for the earlier one.
    QTest::newRow("earlier file") << QByteArray("[Detector Script]\r\n").repeated(20);
    QTest::newRow("empty earlier file") << QByteArray("");
}

void tst_WriterFaults::failureAfterEveryByteCount()
{
    QFETCH(QByteArray, earlier);
    const TScriptState state = preparedState();
    const QByteArray expected = ScriptFileBytes(state);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("detector.dsf"));
    if (!earlier.isNull())
        QVERIFY(writeFile(path, earlier));
    const QMap<QString, QByteArray> before = snapshot(dir.path());

    for (qsizetype k = 0; k < expected.size(); ++k) {
        const ChildOutcome outcome = writeWithSizeLimit(state, path, rlim_t(k));
        const QByteArray at = "failing after " + QByteArray::number(k) + " bytes";
        QVERIFY2(outcome.exitedNormally, at);
        QVERIFY2(outcome.result.Outcome == TWriteOutcome::WriteFailed, at);
        QVERIFY2(outcome.result.ErrorText == fileTooLargeText(),
                 at + ": " + outcome.result.ErrorText.toUtf8());
        // The earlier file, byte for byte, and nothing else: no partial or temporary file.
        QVERIFY2(snapshot(dir.path()) == before, at);
    }

    // A limit of exactly the script's length lets the whole of it through.
    const ChildOutcome outcome = writeWithSizeLimit(state, path, rlim_t(expected.size()));
    QVERIFY(outcome.exitedNormally);
    QCOMPARE(outcome.result.Outcome, TWriteOutcome::Written);
    QCOMPARE(readFile(path), expected);
    QCOMPARE(snapshot(dir.path()).keys(), QStringList{QStringLiteral("detector.dsf")});
}

void tst_WriterFaults::symbolicLinkStaysALink_data()
{
    // Links as "link=target" pairs, made in this order; the script is written through the
    // first link; `target` is where the bytes must land.
    QTest::addColumn<QStringList>("links");
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("targetExists");
    QTest::newRow("relative link")
        << QStringList{QStringLiteral("a.dsf=real.dsf")} << QStringLiteral("real.dsf") << true;
    QTest::newRow("link into another folder") << QStringList{QStringLiteral("a.dsf=other/real.dsf")}
                                              << QStringLiteral("other/real.dsf") << true;
    QTest::newRow("link to a link")
        << QStringList{QStringLiteral("a.dsf=b.dsf"), QStringLiteral("b.dsf=other/real.dsf")}
        << QStringLiteral("other/real.dsf") << true;
    QTest::newRow("link to a file not there yet")
        << QStringList{QStringLiteral("a.dsf=other/new.dsf")} << QStringLiteral("other/new.dsf")
        << false;
    QTest::newRow("absolute link") << QStringList{QStringLiteral("a.dsf=@/other/real.dsf")}
                                   << QStringLiteral("other/real.dsf") << true;
}

void tst_WriterFaults::symbolicLinkStaysALink()
{
    QFETCH(QStringList, links);
    QFETCH(QString, target);
    QFETCH(bool, targetExists);
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("other")));
    if (targetExists)
        QVERIFY(writeFile(dir.filePath(target), "earlier"));
    for (const QString &pair : links) {
        const QStringList parts = pair.split(u'=');
        QString pointsTo = parts.at(1);
        pointsTo.replace(QStringLiteral("@"), dir.path());
        QVERIFY(QFile::link(pointsTo, dir.filePath(parts.at(0))));
    }
    const QMap<QString, QByteArray> before = snapshot(dir.path());

    const TScriptState state = preparedState();
    const QString linkPath = dir.filePath(links.first().section(u'=', 0, 0));
    QCOMPARE(WriteScriptFile(state, linkPath).Outcome, TWriteOutcome::Written);

    QMap<QString, QByteArray> after = snapshot(dir.path());
    QCOMPARE(readFile(dir.filePath(target)), ScriptFileBytes(state));
    // Every link is still the same link; apart from the target nothing was added or changed.
    after.remove(target);
    QMap<QString, QByteArray> expected = before;
    expected.remove(target);
    QCOMPARE(after, expected);
}

void tst_WriterFaults::replacedFileKeepsItsMode_data()
{
    QTest::addColumn<int>("mode");
    QTest::newRow("private rw-------") << 0600;
    QTest::newRow("group rw-rw----") << 0660;
    QTest::newRow("executable rwxr-xr-x") << 0755;
    QTest::newRow("others read only rw----r--") << 0604;
    QTest::newRow("set-user-ID rwsr-xr-x") << 04755;
    QTest::newRow("set-group-ID rwxr-sr-x") << 02755;
    QTest::newRow("both and sticky rwsr-s--T") << 07750;
}

void tst_WriterFaults::replacedFileKeepsItsMode()
{
    QFETCH(int, mode);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("detector.dsf"));
    QVERIFY(writeFile(path, "earlier"));
    const QByteArray native = QFile::encodeName(path);
    QCOMPARE(::chmod(native.constData(), mode_t(mode)), 0);

    QCOMPARE(WriteScriptFile(preparedState(), path).Outcome, TWriteOutcome::Written);
    struct stat st {
    };
    QCOMPARE(::lstat(native.constData(), &st), 0);
    QVERIFY(S_ISREG(st.st_mode));
    QCOMPARE(int(st.st_mode & 07777), mode);
}

void tst_WriterFaults::longestNamesTheSystemAllows_data()
{
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("earlierFile");
    const int nameMax = int(::pathconf("/tmp", _PC_NAME_MAX));
    // Names that leave no room for a suffix such as a temporary file might borrow.
    for (int length : {nameMax - 7, nameMax - 1, nameMax}) {
        QTest::addRow("%d characters, new", length) << length << false;
        QTest::addRow("%d characters, replacing", length) << length << true;
    }
}

void tst_WriterFaults::longestNamesTheSystemAllows()
{
    QFETCH(int, length);
    QFETCH(bool, earlierFile);
    QTemporaryDir dir;
    const QString path = dir.filePath(QString(length - 4, u'n') + QStringLiteral(".dsf"));
    if (earlierFile)
        QVERIFY(writeFile(path, QByteArray(1000, 'e')));

    const TScriptState state = preparedState();
    const TWriteResult result = WriteScriptFile(state, path);
    QVERIFY2(result.Outcome == TWriteOutcome::Written, qPrintable(result.ErrorText));
    QCOMPARE(readFile(path), ScriptFileBytes(state));
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList{QFileInfo(path).fileName()});
}

void tst_WriterFaults::relativeNames_data()
{
    // Names as `dsfgen -o` gets them, relative to the working folder.
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("written");
    QTest::newRow("bare name") << QStringLiteral("detector.dsf") << true;
    QTest::newRow("dot slash") << QStringLiteral("./detector.dsf") << true;
    QTest::newRow("longest bare name") << QString(255, u'n') << true;
    QTest::newRow("bare name one too long") << QString(256, u'n') << false;
}

void tst_WriterFaults::relativeNames()
{
    QFETCH(QString, name);
    QFETCH(bool, written);
    QTemporaryDir dir;
    const QString previous = QDir::currentPath();
    QVERIFY(QDir::setCurrent(dir.path()));
    const TWriteResult result = WriteScriptFile(preparedState(TPhase::InPhase), name);
    QVERIFY(QDir::setCurrent(previous));

    QCOMPARE(result.Outcome, written ? TWriteOutcome::Written : TWriteOutcome::NotCreated);
    const QStringList entries =
        QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    QCOMPARE(entries, written ? QStringList{QFileInfo(name).fileName()} : QStringList{});
    if (written)
        QCOMPARE(readFile(dir.filePath(name)), ScriptFileBytes(preparedState(TPhase::InPhase)));
}

void tst_WriterFaults::characterDeviceIsWrittenNotReplaced()
{
    // "-o /dev/null" must not turn the device into a regular file. A private null device in
    // the test's folder stands in for the real one.
    QTemporaryDir dir;
    const QByteArray node = QFile::encodeName(dir.filePath(QStringLiteral("null")));
    if (::mknod(node.constData(), S_IFCHR | 0666, makedev(1, 3)) != 0)
        QSKIP("cannot make a device node here");

    QCOMPARE(WriteScriptFile(preparedState(), QFile::decodeName(node)).Outcome,
             TWriteOutcome::Written);
    struct stat st {
    };
    QCOMPARE(::lstat(node.constData(), &st), 0);
    QVERIFY(S_ISCHR(st.st_mode));
    QCOMPARE(QDir(dir.path())
                 .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System),
             QStringList{QStringLiteral("null")});
}

void tst_WriterFaults::placesWhereNoFileCanBe_data()
{
    AddUnusableTargetRows();
    // No front passes an empty name on, but the writer must still refuse it.
    QTest::newRow("empty name") << QString() << false << ENOENT;
}

void tst_WriterFaults::placesWhereNoFileCanBe()
{
    QFETCH(QString, target);
    QFETCH(bool, unprivileged);
    QFETCH(int, error);
    QTemporaryDir dir;
    QVERIFY(PrepareUnusableTargets(dir.path()));
    target = UnusableTargetPath(target, dir.path());
    const QMap<QString, QByteArray> before = snapshot(dir.path());

    const ChildReport child = reportFromChild(
        RLIM_INFINITY,
        [&] {
            const TWriteResult result = WriteScriptFile(preparedState(TPhase::InPhase), target);
            return QByteArray::number(int(result.Outcome)) + ' ' + result.ErrorText.toUtf8();
        },
        unprivileged);
    QVERIFY(child.exitedCleanly);
    QCOMPARE(child.report, QByteArray::number(int(TWriteOutcome::NotCreated)) + ' ' +
                               QByteArray(std::strerror(error)));
    QCOMPARE(snapshot(dir.path()), before);
}

namespace {

// Runs a tool of the acl and attr packages; its standard output, or null when it failed.
QByteArray runTool(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(10000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0)
        return QByteArray();
    return process.readAllStandardOutput() + ' ';
}

// All a file is to its users apart from its bytes: owner, mode, ACL and every extended
// attribute, as the system's own tools print them.
QByteArray attributesOf(const QString &path)
{
    struct stat st {
    };
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return "<missing>";
    return QByteArray::number(st.st_uid) + ':' + QByteArray::number(st.st_gid) + " mode " +
           QByteArray::number(st.st_mode, 8) + '\n' +
           runTool(QStringLiteral("getfacl"), {QStringLiteral("-cp"), path}) +
           runTool(QStringLiteral("getfattr"),
                   {QStringLiteral("-d"), QStringLiteral("-m"), QStringLiteral("-"),
                    QStringLiteral("-e"), QStringLiteral("hex"), QStringLiteral("--absolute-names"),
                    path});
}

} // namespace

void tst_WriterFaults::replacedFileKeepsItsAttributes_data()
{
    // Commands of the acl and attr tools and chown/chmod; '@' is the file, '%' its folder.
    QTest::addColumn<QStringList>("setup");
    QTest::newRow("ACL") << QStringList{QStringLiteral("setfacl -m u:nobody:rw-,g:nogroup:r-- @")};
    QTest::newRow("user attributes")
        << QStringList{QStringLiteral("setfattr -n user.origin -v cantoria @"),
                       QStringLiteral("setfattr -n user.empty @")};
    QTest::newRow("trusted attribute")
        << QStringList{QStringLiteral("setfattr -n trusted.mark -v 1 @")};
    QTest::newRow("another owner, set-user-ID")
        << QStringList{QStringLiteral("chown nobody:nogroup @"), QStringLiteral("chmod 4750 @")};
    QTest::newRow("another group, set-group-ID")
        << QStringList{QStringLiteral("chgrp nogroup @"), QStringLiteral("chmod 2770 @")};
    // The new file would inherit the folder's default ACL; the earlier one has none.
    QTest::newRow("no ACL in a folder with a default ACL")
        << QStringList{QStringLiteral("setfacl -d -m u:nobody:rwx %")};
    QTest::newRow("everything at once") << QStringList{
        QStringLiteral("chown nobody:nogroup @"), QStringLiteral("setfacl -m u:root:r--,m::rw- @"),
        QStringLiteral("setfattr -n user.origin -v cantoria @"), QStringLiteral("chmod 6660 @"),
        QStringLiteral("setfacl -d -m g:nogroup:r-- %")};
}

void tst_WriterFaults::replacedFileKeepsItsAttributes()
{
    QFETCH(QStringList, setup);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("detector.dsf"));
    QVERIFY(writeFile(path, "earlier"));
    for (QString command : setup) {
        command.replace(u'@', path).replace(u'%', dir.path());
        const QStringList words = command.split(u' ');
        if (runTool(words.first(), words.mid(1)).isNull())
            QSKIP(qPrintable(command + QStringLiteral(": not possible here")));
    }
    const QByteArray before = attributesOf(path);

    const TScriptState state = preparedState();
    const TWriteResult result = WriteScriptFile(state, path);
    QVERIFY2(result.Outcome == TWriteOutcome::Written, qPrintable(result.ErrorText));
    QCOMPARE(readFile(path), ScriptFileBytes(state));
    QCOMPARE(attributesOf(path), before);
}

void tst_WriterFaults::linksInSharedFolders_data()
{
    // A folder "shared" with `mode`, owned by us or by the unprivileged user; in it a link of
    // ours or the unprivileged user's to our file (or, `throughFolder`, to our folder, written
    // through). The rule: in a sticky folder anybody may write to, a link is followed only when
    // it belongs to us or to the folder's owner.
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("folderIsTheirs");
    QTest::addColumn<bool>("linkIsTheirs");
    QTest::addColumn<bool>("throughFolder");
    QTest::addColumn<bool>("followed");
    QTest::newRow("their link, sticky shared folder") << 01777 << false << true << false << false;
    QTest::newRow("their link to a folder, sticky shared folder")
        << 01777 << false << true << true << false;
    QTest::newRow("our link, sticky shared folder") << 01777 << false << false << false << true;
    QTest::newRow("their link in their own sticky folder")
        << 01777 << true << true << false << true;
    QTest::newRow("their link, shared folder not sticky") << 0777 << false << true << false << true;
    QTest::newRow("their link, sticky folder not open to all")
        << 01775 << false << true << false << true;
}

void tst_WriterFaults::linksInSharedFolders()
{
    QFETCH(int, mode);
    QFETCH(bool, folderIsTheirs);
    QFETCH(bool, linkIsTheirs);
    QFETCH(bool, throughFolder);
    QFETCH(bool, followed);
    uid_t uid = 0;
    gid_t gid = 0;
    QVERIFY(UnprivilegedIds(uid, gid));
    QTemporaryDir dir;
    const QDir root(dir.path());
    QVERIFY(root.mkdir(QStringLiteral("mine")));
    QVERIFY(writeFile(root.filePath(QStringLiteral("mine/script.dsf")), "ours"));
    const QByteArray shared = QFile::encodeName(root.filePath(QStringLiteral("shared")));
    QCOMPARE(::mkdir(shared.constData(), 0700), 0);
    QCOMPARE(::chmod(shared.constData(), mode_t(mode)), 0);
    if (folderIsTheirs)
        QCOMPARE(::chown(shared.constData(), uid, gid), 0);
    const QByteArray link = shared + (throughFolder ? "/to" : "/out.dsf");
    QCOMPARE(::symlink(throughFolder ? "../mine" : "../mine/script.dsf", link.constData()), 0);
    if (linkIsTheirs)
        QCOMPARE(::lchown(link.constData(), uid, gid), 0);
    const QMap<QString, QByteArray> before = snapshot(dir.path());

    const QString target =
        QFile::decodeName(shared) +
        (throughFolder ? QStringLiteral("/to/script.dsf") : QStringLiteral("/out.dsf"));
    const TScriptState state = preparedState();
    const TWriteResult result = WriteScriptFile(state, target);
    if (followed) {
        QVERIFY2(result.Outcome == TWriteOutcome::Written, qPrintable(result.ErrorText));
        QCOMPARE(readFile(root.filePath(QStringLiteral("mine/script.dsf"))),
                 ScriptFileBytes(state));
        QVERIFY(QFileInfo(QFile::decodeName(link)).isSymLink());
    } else {
        QCOMPARE(result.Outcome, TWriteOutcome::NotCreated);
        QCOMPARE(result.ErrorText, QString::fromLocal8Bit(std::strerror(EACCES)));
        QCOMPARE(snapshot(dir.path()), before);
    }
}

void tst_WriterFaults::openFilesAreWrittenInto_data()
{
    // What the name stands for: a FIFO someone reads, or one of our own open files reached
    // through /dev/fd or /proc, as "/dev/stdout" is. `%1` in the name is the descriptor.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("name");
    QTest::newRow("FIFO with a reader") << QStringLiteral("fifo") << QStringLiteral("@/fifo");
    QTest::newRow("our pipe as /dev/fd/N")
        << QStringLiteral("pipe") << QStringLiteral("/dev/fd/%1");
    QTest::newRow("our pipe as /proc/self/fd/N")
        << QStringLiteral("pipe") << QStringLiteral("/proc/self/fd/%1");
    QTest::newRow("our file opened for appending, as /dev/fd/N")
        << QStringLiteral("appending") << QStringLiteral("/dev/fd/%1");
}

void tst_WriterFaults::openFilesAreWrittenInto()
{
    QFETCH(QString, kind);
    QFETCH(QString, name);
    QTemporaryDir dir;
    const QByteArray fifo = QFile::encodeName(dir.filePath(QStringLiteral("fifo")));
    const QByteArray log = QFile::encodeName(dir.filePath(QStringLiteral("log")));
    int readEnd = -1;
    int writeEnd = -1;
    if (kind == QStringLiteral("fifo")) {
        QCOMPARE(::mkfifo(fifo.constData(), 0600), 0);
        readEnd = ::open(fifo.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    } else if (kind == QStringLiteral("pipe")) {
        int ends[2];
        QCOMPARE(::pipe2(ends, O_CLOEXEC | O_NONBLOCK), 0);
        readEnd = ends[0];
        writeEnd = ends[1];
    } else {
        QVERIFY(writeFile(QFile::decodeName(log), "earlier\n"));
        writeEnd = ::open(log.constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
    }
    QVERIFY(readEnd >= 0 || writeEnd >= 0);
    name.replace(u'@', dir.path());
    name = name.arg(writeEnd);

    const TScriptState state = preparedState();
    const QByteArray expected = ScriptFileBytes(state);
    const TWriteResult result = WriteScriptFile(state, name);
    QByteArray received(4096, '\0');
    const ssize_t n = readEnd >= 0 ? ::read(readEnd, received.data(), size_t(received.size())) : 0;
    received.truncate(qMax<ssize_t>(n, 0));
    for (int fd : {readEnd, writeEnd}) {
        if (fd >= 0)
            ::close(fd);
    }
    QVERIFY2(result.Outcome == TWriteOutcome::Written, qPrintable(result.ErrorText));
    if (kind == QStringLiteral("appending"))
        QCOMPARE(readFile(QFile::decodeName(log)), "earlier\n" + expected);
    else
        QCOMPARE(received, expected);
    // Nothing was replaced or added: the FIFO is still a FIFO and no temporary file is left.
    QStringList made;
    if (kind == QStringLiteral("fifo"))
        made = {QStringLiteral("fifo")};
    else if (kind == QStringLiteral("appending"))
        made = {QStringLiteral("log")};
    QCOMPARE(QDir(dir.path())
                 .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System),
             made);
    if (kind == QStringLiteral("fifo")) {
        struct stat st {
        };
        QCOMPARE(::lstat(fifo.constData(), &st), 0);
        QVERIFY(S_ISFIFO(st.st_mode));
    }
}

void tst_WriterFaults::targetChangedDuringTheWrite_data()
{
    // What someone does to the name while the bytes are being written: the name no longer
    // holds what was examined, so nothing is replaced.
    QTest::addColumn<bool>("earlierFile");
    QTest::addColumn<QString>("change");
    QTest::addColumn<int>("error");
    QTest::newRow("replaced by a link to another file") << true << QStringLiteral("link") << EBUSY;
    QTest::newRow("replaced by another file") << true << QStringLiteral("file") << EBUSY;
    QTest::newRow("removed") << true << QStringLiteral("remove") << EBUSY;
    QTest::newRow("a link appears where there was nothing")
        << false << QStringLiteral("link") << EEXIST;
    QTest::newRow("a file appears where there was nothing")
        << false << QStringLiteral("file") << EEXIST;
}

void tst_WriterFaults::targetChangedDuringTheWrite()
{
    QFETCH(bool, earlierFile);
    QFETCH(QString, change);
    QFETCH(int, error);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("detector.dsf"));
    const QString other = dir.filePath(QStringLiteral("other.dsf"));
    QVERIFY(writeFile(other, "someone else's"));
    if (earlierFile)
        QVERIFY(writeFile(path, "earlier"));

    QMap<QString, QByteArray> afterChange;
    const TWriteResult result = WriteFileSafely(path, [&](TByteSink &sink) {
        if (!sink.Write("half of it"))
            return false;
        QFile::remove(path);
        if (change == QStringLiteral("link"))
            QFile::link(QStringLiteral("other.dsf"), path);
        else if (change == QStringLiteral("file"))
            writeFile(path, "another");
        afterChange = snapshot(dir.path());
        return sink.Write(" and the rest");
    });
    QCOMPARE(result.Outcome, TWriteOutcome::NotCreated);
    QCOMPARE(result.ErrorText, QString::fromLocal8Bit(std::strerror(error)));
    // The temporary file is gone again: the folder is as the change left it.
    for (auto it = afterChange.begin(); it != afterChange.end();) {
        it = it.key().startsWith(u'.') ? afterChange.erase(it) : std::next(it);
    }
    QCOMPARE(snapshot(dir.path()), afterChange);
}

void tst_WriterFaults::outOfMemoryDuringTheWrite()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("detector.dsf"));
    QVERIFY(writeFile(path, "earlier"));
    const QMap<QString, QByteArray> before = snapshot(dir.path());
    const TWriteResult result = WriteFileSafely(path, [](TByteSink &sink) -> bool {
        sink.Write("the first block");
        throw std::bad_alloc();
    });
    QCOMPARE(result.Outcome, TWriteOutcome::WriteFailed);
    QCOMPARE(result.ErrorText, QString::fromLocal8Bit(std::strerror(ENOMEM)));
    QCOMPARE(snapshot(dir.path()), before);
}

void tst_WriterFaults::interruptDuringTheWrite_data()
{
    QTest::addColumn<int>("signal");
    QTest::addColumn<bool>("ignored"); // as under nohup: the write goes on
    QTest::newRow("SIGINT") << int(SIGINT) << false;
    QTest::newRow("SIGTERM") << int(SIGTERM) << false;
    QTest::newRow("SIGHUP") << int(SIGHUP) << false;
    QTest::newRow("SIGHUP ignored") << int(SIGHUP) << true;
}

void tst_WriterFaults::interruptDuringTheWrite()
{
    QFETCH(int, signal);
    QFETCH(bool, ignored);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("detector.dsf"));
    QVERIFY(writeFile(path, "earlier"));
    const QMap<QString, QByteArray> before = snapshot(dir.path());

    // In a child, which the signal ends; it arrives half way through the bytes.
    const pid_t child = ::fork();
    if (child == 0) {
        if (ignored)
            std::signal(signal, SIG_IGN);
        const TWriteResult result = WriteFileSafely(path, [signal](TByteSink &sink) {
            return sink.Write("half of it") && ::raise(signal) == 0 && sink.Write(", the rest");
        });
        ::_exit(result.Outcome == TWriteOutcome::Written ? 0 : 1);
    }
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    if (ignored) {
        QVERIFY(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        QCOMPARE(readFile(path), QByteArray("half of it, the rest"));
        return;
    }
    // Ended as the signal ends a program, with the earlier file and nothing else left.
    QVERIFY2(WIFSIGNALED(status), qPrintable(QString::number(status)));
    QCOMPARE(WTERMSIG(status), signal);
    QCOMPARE(snapshot(dir.path()), before);
}

void tst_WriterFaults::newFileMode_data()
{
    QTest::addColumn<int>("umask");
    QTest::newRow("umask 022") << 022;
    QTest::newRow("umask 002") << 002;
    QTest::newRow("umask 077") << 077;
    QTest::newRow("umask 027") << 027;
    QTest::newRow("umask 0") << 0;
}

void tst_WriterFaults::newFileMode()
{
    // Private while it is written, whatever the umask; then what a plain creat() would give.
    QFETCH(int, umask);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("detector.dsf"));
    const mode_t previous = ::umask(mode_t(umask));
    QList<int> modesWhileWritten;
    const TWriteResult result = WriteFileSafely(path, [&](TByteSink &sink) {
        const QDir folder(dir.path());
        for (const QString &name : folder.entryList(QDir::Files | QDir::Hidden)) {
            struct stat st {
            };
            if (::stat(QFile::encodeName(folder.filePath(name)).constData(), &st) == 0)
                modesWhileWritten.append(int(st.st_mode & 07777));
        }
        return sink.Write("bytes");
    });
    ::umask(previous);
    QCOMPARE(result.Outcome, TWriteOutcome::Written);
    QCOMPARE(modesWhileWritten, QList<int>{0600});
    struct stat st {
    };
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
    QCOMPARE(int(st.st_mode & 07777), 0666 & ~umask);
}

namespace {

// A process number that no process has: that of a child which has ended.
pid_t endedProcess()
{
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
}

} // namespace

void tst_WriterFaults::staleTemporaryFiles_data()
{
    // What lies in the folder before a write into it, '%' standing for the number of a process
    // that has ended; whether the write removes it.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("kind"); // "file", "locked file", "file of another user", "folder"
    QTest::addColumn<bool>("removed");
    QTest::newRow("left by an ended process")
        << QStringLiteral(".dsf-%-k3x9q0za") << QStringLiteral("file") << true;
    // A writer in another process namespace (a container sharing the folder): its number runs
    // nowhere here, but it holds the lock of the file it writes.
    QTest::newRow("written by a process this namespace does not see")
        << QStringLiteral(".dsf-%-k3x9q0za") << QStringLiteral("locked file") << false;
    QTest::newRow("of a process that runs")
        << QStringLiteral(".dsf-1-k3x9q0za") << QStringLiteral("file") << false;
    QTest::newRow("another user's")
        << QStringLiteral(".dsf-%-k3x9q0za") << QStringLiteral("file of another user") << false;
    QTest::newRow("a folder of that name")
        << QStringLiteral(".dsf-%-k3x9q0za") << QStringLiteral("folder") << false;
    QTest::newRow("shorter than ours")
        << QStringLiteral(".dsf-%-k3x9") << QStringLiteral("file") << false;
    QTest::newRow("capitals are not ours")
        << QStringLiteral(".dsf-%-K3X9Q0ZA") << QStringLiteral("file") << false;
    QTest::newRow("no process number")
        << QStringLiteral(".dsf-k3x9q0za") << QStringLiteral("file") << false;
    QTest::newRow("a user's own file")
        << QStringLiteral("x.dsf-%-k3x9q0za") << QStringLiteral("file") << false;
}

void tst_WriterFaults::staleTemporaryFiles()
{
    QFETCH(QString, name);
    QFETCH(QString, kind);
    QFETCH(bool, removed);
    QTemporaryDir dir;
    const QString planted = dir.filePath(name.replace(u'%', QString::number(endedProcess())));
    const QByteArray native = QFile::encodeName(planted);
    int lock = -1;
    if (kind == QStringLiteral("folder")) {
        QVERIFY(QDir(dir.path()).mkdir(name));
    } else if (kind == QStringLiteral("locked file")) {
        QVERIFY(writeFile(planted, "being written"));
        lock = ::open(native.constData(), O_WRONLY | O_CLOEXEC);
        QVERIFY(lock >= 0 && ::flock(lock, LOCK_EX) == 0);
    } else {
        QVERIFY(writeFile(planted, "left behind"));
        uid_t uid = 0;
        gid_t gid = 0;
        if (kind == QStringLiteral("file of another user"))
            QVERIFY(UnprivilegedIds(uid, gid) && ::chown(native.constData(), uid, gid) == 0);
    }

    const TWriteOutcome outcome =
        WriteScriptFile(preparedState(), dir.filePath(QStringLiteral("detector.dsf"))).Outcome;
    if (lock >= 0)
        ::close(lock);
    QCOMPARE(outcome, TWriteOutcome::Written);
    QCOMPARE(QFileInfo::exists(planted), !removed);
}

QTEST_GUILESS_MAIN(tst_WriterFaults)
#include "tst_WriterFaults.moc"
