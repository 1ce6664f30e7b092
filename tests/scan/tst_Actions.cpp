// SPDX-License-Identifier: MIT
#include "Actions.h"
#include "FileFixtures.h"

#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace {

// Path of the recorder program, given at build time by ACTION_RECORDER_PATH. Most tests run it as
// the action, with its output file as the first argument, and read that file back through
// recorded().
const QString Recorder = QStringLiteral(ACTION_RECORDER_PATH);

// "NAME value" lines of the recorder's file by their first word.
QStringList recorded(const QString &file, const QString &what)
{
    QStringList found;
    // The text is split on line feeds, so the recorder's final line feed leaves an empty last
    // element. Its first section is empty, so it matches no word asked for.
    for (const QString &line : QString::fromUtf8(readFile(file)).split(u'\n')) {
        // section(u' ', 0, 0) is the text before the first blank, and section(u' ', 1) is
        // everything after it, blanks kept: "fds 0 1 2" gives "0 1 2" for "fds". Every matching
        // line is returned, in file order.
        if (line.section(u' ', 0, 0) == what)
            found.append(line.section(u' ', 1));
    }
    return found;
}

} // namespace

class tst_Actions : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void environmentInputAndNothingElse();
    void outcomes_data();
    void outcomes();
    void atMostSoManyAtOnce();
    void stopEndsTheRunning();
    void lockout_data();
    void lockout();

private:
    // Holds every recorder output file and the non-executable script. QTemporaryDir removes it,
    // with its contents, when the test object is destroyed.
    QTemporaryDir m_dir;
};

// The event's fields in the environment, control characters escaped; its line on standard
// input; no descriptor of ours but standard input, output and error.
void tst_Actions::environmentInputAndNothingElse()
{
    const int stray = ::open("/dev/null", O_RDONLY); // no O_CLOEXEC: an action must not get it
    // A number above 2 means the descriptor is none of the standard three. If it reached the
    // action, it would appear on the recorder's fds line.
    QVERIFY(stray > 2);
    const QString file = m_dir.filePath(u"environment"_s);
    TActionRunner runner({});
    TActionRequest request;
    // The recorder writes the argument of "say" and then a second line to standard error.
    // Expecting FirstErrorLine to be the argument alone shows that only the first line is kept.
    request.Command = {Recorder, file, u"say"_s, u"всё хорошо"_s};
    request.Environment = {{"DSF_EVENT", u"detection"_s},
                           {"DSF_SAMPLE", u"Реклама\n\x1b[2J"_s},
                           {"DSF_TIME", u"2026-12-17T08:00:01.012+01:00"_s}};
    // The recorder stores standard input after "stdin " and adds a line feed only when the input
    // lacks one. This input ends in one, so recorded() returns exactly the JSON text.
    request.Input = "{\"event\":\"detection\"}\n";
    request.Label = u"--on-detection"_s;
    // Read from the monotonic clock, the same clock the recorder stamps its start line with, so
    // the two can be subtracted for the delay printed at the end.
    timespec before{};
    ::clock_gettime(CLOCK_MONOTONIC, &before);
    runner.Start(request);
    // The stray descriptor is closed only after WaitAll, so it stays open while the child is
    // started.
    const QList<TActionOutcome> ended = runner.WaitAll();
    ::close(stray);
    QCOMPARE(ended.size(), 1);
    QVERIFY(ended[0].Started);
    QCOMPARE(ended[0].ExitStatus.value_or(-1), 0);
    QCOMPARE(ended[0].FirstErrorLine, u"всё хорошо"_s);
    QCOMPARE(ended[0].Label, u"--on-detection"_s);
    const QStringList environment = recorded(file, u"env"_s);
    QVERIFY2(environment.contains(u"DSF_SAMPLE=Реклама\\n\\x1b[2J"_s),
             qPrintable(environment.join(u'|')));
    QVERIFY(environment.contains(u"DSF_EVENT=detection"_s));
    QVERIFY(environment.contains(u"DSF_TIME=2026-12-17T08:00:01.012+01:00"_s));
    QCOMPARE(recorded(file, u"stdin"_s), QStringList{u"{\"event\":\"detection\"}"_s});
    // The recorder leaves out the descriptor its own directory listing uses, so exactly "0 1 2"
    // means nothing else was inherited.
    QCOMPARE(recorded(file, u"fds"_s), QStringList{u"0 1 2"_s});
    qInfo("the program ran %.1f ms after it was asked for",
          (recorded(file, u"start"_s).value(0).toDouble() - double(before.tv_sec) -
           double(before.tv_nsec) / 1e9) *
              1000.0);
}

void tst_Actions::outcomes_data()
{
    QTest::addColumn<QStringList>("arguments"); // after the recorder and its file; or a program
    QTest::addColumn<double>("timeout");
    QTest::addColumn<bool>("started");
    QTest::addColumn<int>("shellStatus");
    QTest::addColumn<bool>("timedOut");
    QTest::addColumn<QString>("firstLine");
    QTest::newRow("exit status and the first error line")
        << QStringList{u"say"_s, u"реле не ответило"_s, u"exit"_s, u"3"_s} << 30.0 << true << 3
        << false << u"реле не ответило"_s;
    // PROGRAM rows make the command one program with no arguments. The statuses follow shell
    // conventions: 127 for a program not found, 126 for one that cannot be executed. In both cases
    // the action never starts.
    QTest::newRow("not found") << QStringList{u"PROGRAM"_s, u"/nonexistent/relay"_s} << 30.0
                               << false << 127 << false << QString();
    QTest::newRow("not executable") << QStringList{u"PROGRAM"_s, u"NOT_EXECUTABLE"_s} << 30.0
                                    << false << 126 << false << QString();
    // 0.3 s is far shorter than the 20 s sleep, so the runner must end the action. The status is
    // 128 plus the signal number: 143 for SIGTERM, which is 15.
    QTest::newRow("over its time: SIGTERM")
        << QStringList{u"sleep"_s, u"20"_s} << 0.3 << true << 128 + SIGTERM << true << QString();
    // "stubborn" makes the recorder ignore SIGTERM, so only the later SIGKILL ends it, giving 128
    // + 9 = 137.
    QTest::newRow("ignores SIGTERM: SIGKILL after the grace time")
        << QStringList{u"stubborn"_s, u"sleep"_s, u"20"_s} << 0.3 << true << 128 + SIGKILL << true
        << QString();
}

void tst_Actions::outcomes()
{
    QFETCH(QStringList, arguments);
    QFETCH(double, timeout);
    QFETCH(bool, started);
    QFETCH(int, shellStatus);
    QFETCH(bool, timedOut);
    QFETCH(QString, firstLine);
    const QString notExecutable = m_dir.filePath(u"relay.sh"_s);
    QVERIFY(writeFile(notExecutable, "#!/bin/sh\nexit 0\n"));
    // Read and write for the owner only, with no execute bit, so running it must give 126.
    QVERIFY(QFile::setPermissions(notExecutable, QFile::ReadOwner | QFile::WriteOwner));
    TActionSettings settings;
    settings.TimeoutSeconds = timeout;
    TActionRunner runner(settings);
    TActionRequest request;
    if (arguments.value(0) == u"PROGRAM"_s)
        request.Command = {arguments[1] == u"NOT_EXECUTABLE"_s ? notExecutable : arguments[1]};
    else
        request.Command = QStringList{Recorder, m_dir.filePath(u"outcome"_s)} + arguments;
    runner.Start(request);
    const QList<TActionOutcome> ended = runner.WaitAll();
    QCOMPARE(ended.size(), 1);
    QCOMPARE(ended[0].Started, started);
    QCOMPARE(ended[0].ShellStatus(), shellStatus);
    QCOMPARE(ended[0].TimedOut, timedOut);
    QCOMPARE(ended[0].FirstErrorLine, firstLine);
    if (!started)
        QVERIFY(!ended[0].NotStartedReason.isEmpty());
}

// More events than may run at once wait their turn; none is lost, none waits for Start().
void tst_Actions::atMostSoManyAtOnce()
{
    TActionSettings settings;
    settings.MaxRunning = 2;
    TActionRunner runner(settings);
    constexpr int Runs = 5;
    for (int i = 0; i < Runs; ++i) {
        TActionRequest request;
        request.Command = {Recorder, m_dir.filePath(u"run%1"_s.arg(i)), u"sleep"_s, u"0.3"_s};
        runner.Start(request);
    }
    // Checked right after the five calls to Start, before any 0.3 s sleep can end. Two running and
    // three waiting shows that Start did not block.
    QCOMPARE(runner.Running(), 2);
    QCOMPARE(runner.Waiting(), Runs - 2);
    const QList<TActionOutcome> ended = runner.WaitAll();
    QCOMPARE(ended.size(), Runs);
    QList<QPair<double, int>> changes; // +1 at a start, -1 at an end
    for (int i = 0; i < Runs; ++i) {
        const QString file = m_dir.filePath(u"run%1"_s.arg(i));
        QCOMPARE(recorded(file, u"start"_s).size(), 1);
        changes.append({recorded(file, u"start"_s)[0].toDouble(), +1});
        changes.append({recorded(file, u"end"_s)[0].toDouble(), -1});
    }
    // Pairs sort by time, then by the int. At an equal time -1 comes before +1, so an end and a
    // start at the same recorded moment are not counted as overlapping.
    std::sort(changes.begin(), changes.end());
    int running = 0;
    int most = 0;
    // Running sum of the changes, keeping its highest value. With five 0.3 s runs two at a time,
    // it reaches 2 at the second start; it could exceed 2 only if a third run overlapped them.
    for (const auto &change : changes)
        most = std::max(most, running += change.second);
    QCOMPARE(most, 2);
}

// At our own end the running actions are ended and reported; the waiting ones never start.
void tst_Actions::stopEndsTheRunning()
{
    TActionSettings settings;
    settings.MaxRunning = 1;
    TActionRunner runner(settings);
    for (int i = 0; i < 2; ++i) {
        TActionRequest request;
        request.Command = {Recorder, m_dir.filePath(u"stopped%1"_s.arg(i)), u"sleep"_s, u"20"_s};
        runner.Start(request);
    }
    // Stop reports only the action that was running; the waiting one gives no outcome.
    const QList<TActionOutcome> ended = runner.Stop();
    QCOMPARE(ended.size(), 1);
    QCOMPARE(ended[0].Signal.value_or(0), SIGTERM);
    QCOMPARE(runner.Running() + runner.Waiting(), 0);
    // The recorder writes its file only at its end, so the second one, never started, leaves no
    // file.
    QVERIFY(!QFile::exists(m_dir.filePath(u"stopped1"_s)));
}

void tst_Actions::lockout_data()
{
    QTest::addColumn<double>("seconds");
    QTest::addColumn<QStringList>("events"); // SAMPLE@SECONDS
    QTest::addColumn<QList<bool>>("repeats");
    // With zero seconds there is no lock-out, so the same sample half a second later is not a
    // repeat.
    QTest::newRow("none") << 0.0 << QStringList{u"A@0"_s, u"A@0.5"_s} << QList<bool>{false, false};
    QTest::newRow("same sample within, then after")
        << 10.0 << QStringList{u"A@0"_s, u"A@9.9"_s, u"A@10"_s, u"A@15"_s}
        << QList<bool>{false, true, false, true};
    // The lock-out is counted from A@0, not from the repeat at A@6. So A@12 is new, where counting
    // from A@6 would have kept it a repeat until 16.
    QTest::newRow("a repeat does not extend the lock-out")
        << 10.0 << QStringList{u"A@0"_s, u"A@6"_s, u"A@12"_s} << QList<bool>{false, true, false};
    // Each sample has its own lock-out: B@1 is new despite A@0, and A@2 and B@3 each repeat their
    // own sample.
    QTest::newRow("other samples are their own")
        << 10.0 << QStringList{u"A@0"_s, u"B@1"_s, u"A@2"_s, u"B@3"_s}
        << QList<bool>{false, false, true, true};
}

void tst_Actions::lockout()
{
    QFETCH(double, seconds);
    QFETCH(QStringList, events);
    QFETCH(QList<bool>, repeats);
    TActionLockout lockout(seconds);
    QList<bool> told;
    for (const QString &event : events)
        told.append(lockout.IsRepeat(event.section(u'@', 0, 0), event.section(u'@', 1).toDouble()));
    QCOMPARE(told, repeats);
}

QTEST_GUILESS_MAIN(tst_Actions)
#include "tst_Actions.moc"
