// The writer under injected failures: a file size limit that stops the write after every
// possible byte count, and the kinds of paths a user can pick that are not plain files.

#include "FileFixtures.h"
#include "Preparation.h"
#include "ScriptFormat.h"
#include "UnusableTargets.h"

#include <QtTest>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

// Two samples and both timing lines, prepared the way the window does it.
TScriptState preparedState()
{
    TGridRows rows{};
    rows[0] = {"\xD1\xE8\xE3\xED\xE0\xEB", "#d0*"}; // "Сигнал"
    rows[3] = {"Stop", "9, 9"};
    TScriptState state;
    FillToneKeyTable(state.Keys);
    state.Delta = 45;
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
        const TWriteResult result = WriteScriptFile(state, TPhase::AntiPhase, path);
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
    const QByteArray expected = ScriptFileBytes(state, TPhase::AntiPhase);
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
    QCOMPARE(WriteScriptFile(state, TPhase::AntiPhase, linkPath).Outcome, TWriteOutcome::Written);

    QMap<QString, QByteArray> after = snapshot(dir.path());
    QCOMPARE(readFile(dir.filePath(target)), ScriptFileBytes(state, TPhase::AntiPhase));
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
}

void tst_WriterFaults::replacedFileKeepsItsMode()
{
    QFETCH(int, mode);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("detector.dsf"));
    QVERIFY(writeFile(path, "earlier"));
    const QByteArray native = QFile::encodeName(path);
    QCOMPARE(::chmod(native.constData(), mode_t(mode)), 0);

    QCOMPARE(WriteScriptFile(preparedState(), TPhase::AntiPhase, path).Outcome,
             TWriteOutcome::Written);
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
    const TWriteResult result = WriteScriptFile(state, TPhase::AntiPhase, path);
    QVERIFY2(result.Outcome == TWriteOutcome::Written, qPrintable(result.ErrorText));
    QCOMPARE(readFile(path), ScriptFileBytes(state, TPhase::AntiPhase));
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
    const TWriteResult result = WriteScriptFile(preparedState(), TPhase::InPhase, name);
    QVERIFY(QDir::setCurrent(previous));

    QCOMPARE(result.Outcome, written ? TWriteOutcome::Written : TWriteOutcome::NotCreated);
    const QStringList entries =
        QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    QCOMPARE(entries, written ? QStringList{QFileInfo(name).fileName()} : QStringList{});
    if (written)
        QCOMPARE(readFile(dir.filePath(name)), ScriptFileBytes(preparedState(), TPhase::InPhase));
}

void tst_WriterFaults::characterDeviceIsWrittenNotReplaced()
{
    // "-o /dev/null" must not turn the device into a regular file. A private null device in
    // the test's folder stands in for the real one.
    QTemporaryDir dir;
    const QByteArray node = QFile::encodeName(dir.filePath(QStringLiteral("null")));
    if (::mknod(node.constData(), S_IFCHR | 0666, makedev(1, 3)) != 0)
        QSKIP("cannot make a device node here");

    QCOMPARE(WriteScriptFile(preparedState(), TPhase::AntiPhase, QFile::decodeName(node)).Outcome,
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
    QTest::newRow("empty name") << QString() << false;
}

void tst_WriterFaults::placesWhereNoFileCanBe()
{
    QFETCH(QString, target);
    QFETCH(bool, unprivileged);
    QTemporaryDir dir;
    QVERIFY(PrepareUnusableTargets(dir.path()));
    target = UnusableTargetPath(target, dir.path());
    const QMap<QString, QByteArray> before = snapshot(dir.path());

    const ChildReport child = reportFromChild(
        RLIM_INFINITY,
        [&] {
            const TWriteResult result = WriteScriptFile(preparedState(), TPhase::InPhase, target);
            return QByteArray::number(int(result.Outcome));
        },
        unprivileged);
    QVERIFY(child.exitedCleanly);
    QCOMPARE(child.report, QByteArray::number(int(TWriteOutcome::NotCreated)));
    QCOMPARE(snapshot(dir.path()), before);
}

QTEST_GUILESS_MAIN(tst_WriterFaults)
#include "tst_WriterFaults.moc"
