// `dsfgen` as a user runs it, under failures it cannot prevent: a file size limit that stops
// the write after every possible byte count, unusable targets, and rows of hostile size.

#include "FileFixtures.h"
#include "ProcessRun.h"
#include "ScriptFormat.h"
#include "UnusableTargets.h"

#include <QtTest>

#include <cerrno>
#include <cstring>
#include <sys/resource.h>

namespace {

QByteArray systemText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error)).toUtf8();
}

// What dsfgen says when it cannot write a file: its name, the file and the system's reason.
QByteArray notWrittenText(const QString &path, int error)
{
    return QStringLiteral("dsfgen: Невозможно произвести запись в файл %1: ").arg(path).toUtf8() +
           systemText(error) + '\n';
}

const QByteArray Rows = QStringLiteral("Сигнал\t#d0*\n\nStop\t9, 9\n").toUtf8();
const QStringList Settings{QStringLiteral("--phase"),  QStringLiteral("anti"),
                           QStringLiteral("--spread"), QStringLiteral("45"),
                           QStringLiteral("--pulse"),  QStringLiteral("60"),
                           QStringLiteral("--pause"),  QStringLiteral("20")};

} // namespace

class tst_DsfgenFaults : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void failureAfterEveryByteCount();
    void failingStandardOutput_data();
    void failingStandardOutput();
    void unusableTargets_data();
    void unusableTargets();
    void writesThroughASymbolicLink();
    void megabyteNameAndCommand();
    void timeGrowsLinearlyWithTheInput();
};

void tst_DsfgenFaults::failureAfterEveryByteCount()
{
    const ProcessRun reference = runDsfgen(Settings, Rows);
    QCOMPARE(reference.exitCode, 0);
    const QByteArray expected = reference.out;
    QVERIFY(expected.size() > 200);

    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("detector.dsf"));
    QVERIFY(writeFile(target, QByteArray("earlier script\r\n").repeated(30)));
    const QMap<QString, QByteArray> before = folderSnapshot(dir.path());
    const QStringList arguments = Settings + QStringList{QStringLiteral("-o"), target};

    for (qsizetype k = 0; k < expected.size(); ++k) {
        const ProcessRun run = runDsfgen(arguments, Rows, ProcessOptions::FileSizeLimit(k));
        const QByteArray at = "failing after " + QByteArray::number(k) + " bytes";
        QVERIFY2(!run.crashed, at + " (killed)");
        QVERIFY2(run.exitCode == 1, at);
        QVERIFY2(run.err == notWrittenText(target, EFBIG), at + ": " + run.err);
        QVERIFY2(run.out.isEmpty(), at);
        QVERIFY2(folderSnapshot(dir.path()) == before, at);
    }

    const ProcessRun whole =
        runDsfgen(arguments, Rows, ProcessOptions::FileSizeLimit(expected.size()));
    QCOMPARE(whole.exitCode, 0);
    QCOMPARE(whole.err, QByteArray());
    QCOMPARE(readFile(target), expected);
    QCOMPARE(folderSnapshot(dir.path()).keys(), QStringList{QStringLiteral("detector.dsf")});
}

void tst_DsfgenFaults::failingStandardOutput_data()
{
    QTest::addColumn<int>("limit");
    QTest::newRow("nothing fits") << 0;
    QTest::newRow("cut in the middle") << 100;
}

void tst_DsfgenFaults::failingStandardOutput()
{
    // Standard output redirected to a file that cannot grow: the script did not arrive, and
    // the exit status must say so.
    QFETCH(int, limit);
    QTemporaryDir dir;
    const QString redirect = dir.filePath(QStringLiteral("redirected.dsf"));
    ProcessOptions redirected = ProcessOptions::FileSizeLimit(limit);
    redirected.standardOutputFile = redirect;
    const ProcessRun run = runDsfgen(Settings, Rows, redirected);
    QVERIFY(!run.crashed);
    QCOMPARE(run.exitCode, 1);
    QCOMPARE(run.err,
             QStringLiteral("dsfgen: Невозможно произвести запись в стандартный вывод: ").toUtf8() +
                 systemText(EFBIG) + '\n');
}

void tst_DsfgenFaults::unusableTargets_data()
{
    AddUnusableTargetRows();
}

void tst_DsfgenFaults::unusableTargets()
{
    QFETCH(QString, target);
    QFETCH(bool, unprivileged);
    QFETCH(int, error);
    QTemporaryDir dir;
    QVERIFY(PrepareUnusableTargets(dir.path()));
    target = UnusableTargetPath(target, dir.path());
    const QMap<QString, QByteArray> before = folderSnapshot(dir.path());

    ProcessOptions options;
    options.unprivileged = unprivileged;
    const ProcessRun run =
        runDsfgen(Settings + QStringList{QStringLiteral("-o"), target}, Rows, options);
    QVERIFY(!run.crashed);
    QCOMPARE(run.exitCode, 1);
    QCOMPARE(run.err, notWrittenText(target, error));
    QCOMPARE(run.out, QByteArray());
    QCOMPARE(folderSnapshot(dir.path()), before);
}

void tst_DsfgenFaults::writesThroughASymbolicLink()
{
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("scripts")));
    const QString real = dir.filePath(QStringLiteral("scripts/real.dsf"));
    const QString link = dir.filePath(QStringLiteral("current.dsf"));
    QVERIFY(writeFile(real, "earlier"));
    QVERIFY(QFile::link(QStringLiteral("scripts/real.dsf"), link));

    const ProcessRun run = runDsfgen(Settings + QStringList{QStringLiteral("-o"), link}, Rows);
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(readFile(real), runDsfgen(Settings, Rows).out);
    QVERIFY(QFileInfo(link).isSymLink());
    QCOMPARE(QFileInfo(link).symLinkTarget(), real);
    QCOMPARE(folderSnapshot(dir.path()).keys(),
             (QStringList{QStringLiteral("current.dsf"), QStringLiteral("scripts"),
                          QStringLiteral("scripts/real.dsf")}));
}

namespace {

// A row whose name and command are each `size` bytes of UTF-8: Cyrillic, spaces and control
// characters in the name; symbols, separators and letters to drop in the command, with one
// last symbol after everything else.
QByteArray hugeRow(qsizetype size)
{
    const QByteArray nameUnit = QStringLiteral("Сигнал \x01").toUtf8(); // 14 bytes
    const QByteArray commandUnit = "1*2# x,e;";
    QByteArray row = "   " + nameUnit.repeated(size / nameUnit.size()) + '\t';
    row += commandUnit.repeated(size / commandUnit.size()) + "D\n";
    return row;
}

} // namespace

void tst_DsfgenFaults::megabyteNameAndCommand()
{
    const ProcessRun run = runDsfgen({QStringLiteral("-o"), QStringLiteral("-")}, hugeRow(1 << 20));
    QVERIFY(!run.crashed);
    QCOMPARE(run.exitCode, 0);

    // What is left after cleaning, cut to 64 characters each; the "D" far beyond the cut
    // still marks its key.
    TScriptState state;
    FillToneKeyTable(state.Keys);
    state.Delta = 30;
    state.Relax = 2;
    state.Wait = 5;
    for (char code : {'1', '2', 'Z', 'N', 'D'})
        state.Keys[FindToneKey(state.Keys, code)].Used = true;
    const QByteArray nameUnit = "\xD1\xE8\xE3\xED\xE0\xEB "; // "Сигнал ", 7 characters
    state.Samples[0].Name = nameUnit.repeated(10).left(64);
    state.Samples[0].Command = QByteArray("1,Z,2,N,").repeated(8);
    QCOMPARE(state.Samples[0].Command.size(), 64);
    QCOMPARE(run.out, ScriptFileBytes(state, TPhase::InPhase));
}

void tst_DsfgenFaults::timeGrowsLinearlyWithTheInput()
{
    // Taking the best of a few runs keeps a busy machine from deciding the comparison.
    const auto bestTime = [](qsizetype size) {
        const QByteArray input = hugeRow(size);
        qint64 best = std::numeric_limits<qint64>::max();
        for (int attempt = 0; attempt < 3; ++attempt) {
            const ProcessRun run = runDsfgen({QStringLiteral("-o"), QStringLiteral("-")}, input);
            if (run.exitCode != 0)
                return qint64(-1);
            best = std::min(best, run.milliseconds);
        }
        return best;
    };
    const qint64 small = bestTime(1 << 20);
    const qint64 large = bestTime(4 << 20);
    QVERIFY(small >= 0 && large >= 0);
    qInfo("1 MiB: %lld ms, 4 MiB: %lld ms", small, large);
    // Four times the input: about four times the time beyond the start-up. Anything that
    // grows with the square of the size would take sixteen times as long.
    QVERIFY2(large <= 8 * small + 300,
             qPrintable(QStringLiteral("%1 ms, %2 ms").arg(small).arg(large)));
}

QTEST_GUILESS_MAIN(tst_DsfgenFaults)
#include "tst_DsfgenFaults.moc"
