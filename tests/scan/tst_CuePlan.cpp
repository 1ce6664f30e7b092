// SPDX-License-Identifier: MIT
#include "CuePlan.h"
#include "RecordingStart.h"

#include <QDateTime>
#include <QtTest>

#include <ctime>
#include <limits>

using namespace Qt::Literals::StringLiterals;

namespace {

// Names the parser accepts as samples. A cue's SampleIndex is its position here. The list includes
// a name with a blank and one with '#' for the parser's edge cases.
const QStringList Samples{QStringLiteral("Реклама"),     QStringLiteral("Новости"),
                          QStringLiteral("Заставка"),    QStringLiteral("Полночь"),
                          QStringLiteral("Утро"),        QStringLiteral("Ночь"),
                          QStringLiteral("Новости дня"), QStringLiteral("Канал#2")};

void useTimeZone(const QByteArray &zone)
{
    // tzset makes the C library read the new TZ at once. cleanupTestCase unsets it again after the
    // last slot.
    qputenv("TZ", zone);
    ::tzset();
}

double localMoment(const QString &text)
{
    // The format has no zone, so the text is taken as local time in the zone last set.
    // toSecsSinceEpoch gives whole seconds.
    const QDateTime time = QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    // Q_ASSERT is compiled out in release builds, where a bad text would give an invalid time
    // instead of stopping.
    Q_ASSERT(time.isValid());
    return double(time.toSecsSinceEpoch());
}

QString localText(double moment)
{
    // Truncates the moment to whole seconds and prints it in local time, in the same form
    // localMoment reads.
    return QDateTime::fromSecsSinceEpoch(qint64(moment))
        .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// "found 1 2026-12-17 08:00:00 2026-12-17 08:00:12": status, plan line, expected, heard.
QString eventText(const TCuePlan &plan, const TCueEvent &event)
{
    QString text = CueStatusName(event.Status);
    // An extra detection belongs to no cue, so it names the sample heard. Any other event names
    // its cue's plan line and expected time. The heard time follows only when there was one, so
    // missing and skipped events have three fields.
    if (event.Status == TCueStatus::Extra)
        text += u' ' + Samples[event.SampleIndex];
    else
        text += u' ' + QString::number(plan.Cues[event.Expected.Cue].Line) + u' ' +
                localText(event.Expected.Time);
    if (event.Heard)
        text += u' ' + localText(*event.Heard);
    return text;
}

} // namespace

class tst_CuePlan : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cleanupTestCase() { qunsetenv("TZ"); }
    void goodLines_data();
    void goodLines();
    void badPlans_data();
    void badPlans();
    void reconciliation_data();
    void reconciliation();
    void recordingStarts_data();
    void recordingStarts();
};

void tst_CuePlan::goodLines_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("sample");
    QTest::addColumn<QString>("date"); // empty: every day
    QTest::addColumn<int>("second");
    QTest::addColumn<int>("offset"); // seconds east of UTC; -1: local time
    QTest::addColumn<double>("tolerance");
    QTest::addColumn<bool>("optional");
    // With nothing but a name and a time, the cue applies every day, has no offset (-1), has a
    // tolerance of 30 s and is not optional.
    QTest::newRow("daily, defaults") << QByteArray("Реклама 08:00:00") << QStringLiteral("Реклама")
                                     << QString() << 8 * 3600 << -1 << 30.0 << false;
    // Leading blanks and runs of blanks are skipped, while the blank inside the two-word name is
    // kept. 9 h 0 min 5 s gives second 32405.
    QTest::newRow("name with a blank, date, optional")
        << QByteArray("  Новости дня   2026-12-17 09:00:05 ±60 optional")
        << QStringLiteral("Новости дня") << QStringLiteral("2026-12-17") << 9 * 3600 + 5 << -1
        << 60.0 << true;
    // +01:00 gives 3600 seconds east. The second of day, 34200, stays 9:30 on that offset's clock.
    // "+-" stands for "±", "2,5" uses a decimal comma, and "# repeat at 10" after a blank is a
    // comment.
    QTest::newRow("ISO time with offset, ASCII tolerance, comment")
        << QByteArray("Заставка 2026-12-17T09:30:00+01:00 +-2,5 # repeat at 10")
        << QStringLiteral("Заставка") << QStringLiteral("2026-12-17") << 9 * 3600 + 1800 << 3600
        << 2.5 << false;
    // A '#' with no blank before it belongs to the name, and a tab separates fields like a blank.
    // 23:59:59 is second 86399, the last of the day.
    QTest::newRow("# inside a name")
        << QByteArray("Канал#2\t23:59:59 optional") << QStringLiteral("Канал#2") << QString()
        << 86399 << -1 << 30.0 << true;
}

void tst_CuePlan::goodLines()
{
    QFETCH(QByteArray, line);
    QFETCH(QString, sample);
    QFETCH(QString, date);
    QFETCH(int, second);
    QFETCH(int, offset);
    QFETCH(double, tolerance);
    QFETCH(bool, optional);
    const TPlanReadResult read =
        ParsePlan(QStringLiteral("plan.txt"), "# the day\r\n\r\n" + line + "\r\n", Samples);
    QVERIFY2(read.Plan, qPrintable(read.Error));
    QCOMPARE(read.Plan->Cues.size(), 1);
    const TPlanCue &cue = read.Plan->Cues.first();
    QCOMPARE(cue.Line, 3);
    QCOMPARE(cue.Sample, sample);
    QCOMPARE(cue.SampleIndex, int(Samples.indexOf(sample)));
    QCOMPARE(cue.Date ? cue.Date->toString(Qt::ISODate) : QString(), date);
    QCOMPARE(cue.SecondOfDay, second);
    // A cue without an offset compares as -1, matching the column's convention.
    QCOMPARE(cue.UtcOffset.value_or(-1), offset);
    QCOMPARE(cue.Tolerance, tolerance);
    QCOMPARE(cue.Optional, optional);
}

void tst_CuePlan::badPlans_data()
{
    QTest::addColumn<QByteArray>("plan");
    QTest::addColumn<QString>("error");
    QTest::newRow("unknown sample")
        << QByteArray("Реклама 08:00:00\nПогода 08:00:00\n")
        << QStringLiteral("plan.txt:2: образца \"Погода\" в сценарии нет");
    // A one-digit hour is refused; times take two digits per field.
    QTest::newRow("short time") << QByteArray("Реклама 8:00")
                                << QStringLiteral("plan.txt:1: время не разобрано: \"8:00\" "
                                                  "(нужно ЧЧ:ММ:СС или ГГГГ-ММ-ДД ЧЧ:ММ:СС)");
    // 24 is no hour. The line counts as 2 because the comment line before it is counted.
    QTest::newRow("no such hour") << QByteArray("# x\nРеклама 24:00:00")
                                  << QStringLiteral("plan.txt:2: время не разобрано: \"24:00:00\" "
                                                    "(нужно ЧЧ:ММ:СС или ГГГГ-ММ-ДД ЧЧ:ММ:СС)");
    // A day the month does not have is refused, not rolled over, and the whole date and time are
    // quoted.
    QTest::newRow("no such date") << QByteArray("Реклама 2026-02-30 08:00:00")
                                  << QStringLiteral(
                                         "plan.txt:1: время не разобрано: \"2026-02-30 08:00:00\" "
                                         "(нужно ЧЧ:ММ:СС или ГГГГ-ММ-ДД ЧЧ:ММ:СС)");
    // With a single word, that word is what is reported as the unparsed time.
    QTest::newRow("no time at all") << QByteArray("Реклама")
                                    << QStringLiteral("plan.txt:1: время не разобрано: \"Реклама\" "
                                                      "(нужно ЧЧ:ММ:СС или ГГГГ-ММ-ДД ЧЧ:ММ:СС)");
    // A valid time with nothing before it counts as a missing name, not a bad time.
    QTest::newRow("no sample") << QByteArray("08:00:00 ±5")
                               << QStringLiteral("plan.txt:1: нет имени образца перед временем");
    // 43200 s is 12 h, the largest tolerance; one second more is refused.
    QTest::newRow("tolerance over 12 h")
        << QByteArray("Реклама 08:00:00 ±43201")
        << QStringLiteral("plan.txt:1: допуск не разобран: \"±43201\" (нужно ±СЕК, больше 0 и не "
                          "больше 43200 с)");
    QTest::newRow("tolerance nought")
        << QByteArray("Реклама 08:00:00 ±0")
        << QStringLiteral("plan.txt:1: допуск не разобран: \"±0\" (нужно ±СЕК, больше 0 и не "
                          "больше 43200 с)");
    // Only "optional" may follow the tolerance; the whole remainder is quoted.
    QTest::newRow("words after the tolerance")
        << QByteArray("Реклама 08:00:00 ±30 later on")
        << QStringLiteral("plan.txt:1: лишнее в строке: \"later on\" (после допуска может стоять "
                          "только optional)");
    QTest::newRow("same sample and time twice")
        << QByteArray("Реклама 08:00:00\nНовости 08:00:00\nРеклама 08:00:00 ±5\n")
        << QStringLiteral("plan.txt:3: тот же образец на то же время уже есть в строке 1");
    QTest::newRow("not UTF-8") << QByteArray("Реклама 08:00:00\n\xcf\xeb\xe0\xed 08:00:00\n")
                               << QStringLiteral("plan.txt:2: строка не в UTF-8");
}

// One line naming the file, the line and what is wrong; no plan.
void tst_CuePlan::badPlans()
{
    QFETCH(QByteArray, plan);
    QFETCH(QString, error);
    const TPlanReadResult read = ParsePlan(QStringLiteral("plan.txt"), plan, Samples);
    // On any error there is no plan at all, not one made of the good lines.
    QVERIFY(!read.Plan);
    QCOMPARE(read.Error, error);
}

void tst_CuePlan::reconciliation_data()
{
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<QByteArray>("plan");
    QTest::addColumn<QString>("from"); // the expected cues watched, local time
    QTest::addColumn<QString>("to");
    // u"SAMPLE@TIME"_s: a detection; u"now@TIME"_s: the time has come.
    QTest::addColumn<QStringList>("input");
    QTest::addColumn<QStringList>("events");

    // Each tolerance is 10 s. 07:59:45 is 15 s before 08:00 and 09:00:15 is 15 s after 09:00, so
    // they are told early and late. The second Новости finds its cue taken, and Заставка 30 s
    // early is too far, so both are extra. The 10:00 cue is still open at 10:00:20 and is told
    // missing at 10:00:21.
    QTest::newRow("found, early, late, extra, missing when its window closes")
        << QByteArray("UTC")
        << QByteArray("Реклама 08:00:00 ±10\nНовости 09:00:00 ±10\nЗаставка 10:00:00 ±10\n")
        << u"2026-12-17 00:00:00"_s << u"2026-12-18 00:00:00"_s
        << QStringList{u"Реклама@2026-12-17 07:59:45"_s, u"Новости@2026-12-17 09:00:15"_s,
                       u"Новости@2026-12-17 09:00:16"_s, u"Заставка@2026-12-17 09:59:30"_s,
                       u"now@2026-12-17 10:00:20"_s,     u"now@2026-12-17 10:00:21"_s,
                       u"Реклама@2026-12-17 10:05:00"_s}
        << QStringList{u"early 1 2026-12-17 08:00:00 2026-12-17 07:59:45"_s,
                       u"late 2 2026-12-17 09:00:00 2026-12-17 09:00:15"_s,
                       u"extra Новости 2026-12-17 09:00:16"_s,
                       u"extra Заставка 2026-12-17 09:59:30"_s,
                       u"now@2026-12-17 10:00:20"_s,
                       u"now@2026-12-17 10:00:21"_s,
                       u"missing 3 2026-12-17 10:00:00"_s,
                       u"extra Реклама 2026-12-17 10:05:00"_s};
    // 08:00:35 is 35 s after cue 1, outside its ±30, and 5 s before cue 2, inside. It goes to cue
    // 2, and cue 1, never heard, is told missing when the clock reaches 09:00.
    QTest::newRow("within the tolerance beats nearer by the catch window")
        << QByteArray("UTC") << QByteArray("Реклама 08:00:00 ±30\nРеклама 08:00:40 ±30")
        << u"2026-12-17 00:00:00"_s << u"2026-12-18 00:00:00"_s
        << QStringList{u"Реклама@2026-12-17 08:00:35"_s, u"now@2026-12-17 09:00:00"_s}
        << QStringList{u"found 2 2026-12-17 08:00:40 2026-12-17 08:00:35"_s,
                       u"now@2026-12-17 09:00:00"_s, u"missing 1 2026-12-17 08:00:00"_s};
    // 00:00:05 is 15 s after 23:59:50 of the evening before, within ±20, so the found cue carries
    // the earlier day. The optional 06:00 cue lies inside the watched range and goes unheard, so
    // it ends as skipped, not missing.
    QTest::newRow("across midnight, optional skipped")
        << QByteArray("Europe/Moscow") << QByteArray("Полночь 23:59:50 ±20\nУтро 06:00:00 optional")
        << u"2026-12-17 12:00:00"_s << u"2026-12-18 12:00:00"_s
        << QStringList{u"Полночь@2026-12-18 00:00:05"_s, u"now@2026-12-19 00:00:00"_s}
        << QStringList{u"found 1 2026-12-17 23:59:50 2026-12-18 00:00:05"_s,
                       u"now@2026-12-19 00:00:00"_s, u"skipped 2 2026-12-18 06:00:00"_s};
    // The clocks go forward in the night between the two days. On the first day 02:30 exists and
    // passes unheard; it is told missing along with the next detection. On the second day 02:30
    // does not exist, so the cue is expected at 03:30, where 03:30:10 finds it.
    QTest::newRow("summer time begins in Berlin")
        << QByteArray("Europe/Berlin") << QByteArray("Утро 08:00:00 ±5\nНочь 02:30:00 ±60\n")
        << u"2026-03-28 00:00:00"_s << u"2026-03-30 00:00:00"_s
        << QStringList{u"Утро@2026-03-28 08:00:03"_s, u"Ночь@2026-03-29 03:30:10"_s,
                       u"Утро@2026-03-29 08:00:03"_s, u"now@2026-03-31 00:00:00"_s}
        << QStringList{u"missing 2 2026-03-28 02:30:00"_s,
                       u"found 1 2026-03-28 08:00:00 2026-03-28 08:00:03"_s,
                       u"found 2 2026-03-29 03:30:00 2026-03-29 03:30:10"_s,
                       u"found 1 2026-03-29 08:00:00 2026-03-29 08:00:03"_s,
                       u"now@2026-03-31 00:00:00"_s};
    // The clocks go back this night, so 02:30 occurs twice in local time. The plan still expects
    // it once, and it is told missing once.
    QTest::newRow("summer time ends in Berlin: a repeated hour, one cue")
        << QByteArray("Europe/Berlin") << QByteArray("Ночь 02:30:00 ±60\nУтро 08:00:00 ±5")
        << u"2026-10-25 00:00:00"_s << u"2026-10-26 00:00:00"_s
        << QStringList{u"Утро@2026-10-25 08:00:04"_s, u"now@2026-10-27 00:00:00"_s}
        << QStringList{u"missing 1 2026-10-25 02:30:00"_s,
                       u"found 2 2026-10-25 08:00:00 2026-10-25 08:00:04"_s,
                       u"now@2026-10-27 00:00:00"_s};
    // Moscow is 3 h east of UTC, so 09:30 at +01:00 is 11:30 there. The second cue falls on the
    // next day, past the end of the watched range, so it is never expected.
    QTest::newRow("a date with its own offset")
        << QByteArray("Europe/Moscow")
        << QByteArray("Заставка 2026-12-17T09:30:00+01:00 ±5\nЗаставка 2026-12-18 09:30:00")
        << u"2026-12-17 00:00:00"_s << u"2026-12-18 00:00:00"_s
        << QStringList{u"Заставка@2026-12-17 11:30:04"_s, u"now@2026-12-19 00:00:00"_s}
        << QStringList{u"found 1 2026-12-17 11:30:00 2026-12-17 11:30:04"_s,
                       u"now@2026-12-19 00:00:00"_s};
}

// Every expected cue ends as exactly one event, every detection as one, in the order of time;
// a missing cue is told as soon as its window has closed.
void tst_CuePlan::reconciliation()
{
    QFETCH(QByteArray, zone);
    QFETCH(QByteArray, plan);
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(QStringList, input);
    QFETCH(QStringList, events);
    useTimeZone(zone);
    const TPlanReadResult read = ParsePlan(QStringLiteral("plan.txt"), plan, Samples);
    QVERIFY2(read.Plan, qPrintable(read.Error));
    TCueWatch watch;
    // ExpectedCues turns the plan's cues into moments between from and to, and Expect hands them
    // all to the watch before any input.
    watch.Expect(ExpectedCues(*read.Plan, localMoment(from), localMoment(to)));
    QStringList told;
    // Each detection gets the next number in turn: 0, 1, 2, and so on.
    int detection = 0;
    for (const QString &step : input) {
        const QString what = step.section(u'@', 0, 0);
        const double at = localMoment(step.section(u'@', 1));
        const QList<TCueEvent> stepEvents =
            what == QStringLiteral("now")
                ? watch.Advance(at)
                : watch.Heard(int(Samples.indexOf(what)), at, detection++);
        // The "now" step is recorded before the events it caused, so the expected list shows which
        // clock advance told each missing or skipped cue.
        if (what == QStringLiteral("now"))
            told.append(step);
        for (const TCueEvent &event : stepEvents)
            told.append(eventText(*read.Plan, event));
    }
    QCOMPARE(told, events);
    // Open() being 0 shows that every expected cue was settled by the end of the input.
    QCOMPARE(watch.Open(), 0);
}

void tst_CuePlan::recordingStarts_data()
{
    QTest::addColumn<QString>("format"); // empty: --start's own form
    QTest::addColumn<QString>("given");
    QTest::addColumn<QString>("start"); // UTC; empty: none
    const QString form = u"%Y-%m-%d_%H-%M-%S"_s;
    // Berlin is UTC+1 in winter, so 08:00 local from the file name is 07:00 UTC.
    QTest::newRow("name, local") << form << u"/logs/2026-12-17_08-00-00.mp3"_s
                                 << u"2026-12-17T07:00:00Z"_s;
    // The +0300 matched by %z replaces local time, giving 05:00 UTC. %y takes a two-digit year,
    // and the "_part2.flac" after the pattern is allowed.
    QTest::newRow("name, offset, part number")
        << u"rec%y%m%d-%H%M%z"_s << u"rec261217-0800+0300_part2.flac"_s
        << u"2026-12-17T05:00:00Z"_s;
    // %% matches one literal '%' in the name.
    QTest::newRow("name, literal percent")
        << u"%%%Y%m%d%H%M"_s << u"%202612170800.wav"_s << u"2026-12-17T07:00:00Z"_s;
    // A blank where the format has '_' does not fit.
    QTest::newRow("name that does not fit") << form << u"2026-12-17 08-00-00.mp3"_s << QString();
    // The name ends before the seconds the format asks for.
    QTest::newRow("name too short") << form << u"2026-12-17_08-00"_s << QString();
    QTest::newRow("name with no such day") << form << u"2026-02-30_08-00-00.mp3"_s << QString();
    // That night Berlin's clocks jump from 02:00 to 03:00, so 02:30 names no moment and gives no
    // start. The plan, by contrast, moves such a cue an hour on.
    QTest::newRow("name in the hour summer time skips")
        << form << u"2026-03-29_02-30-00.mp3"_s << QString();
    // An empty format means the --start form, read as local time unless an offset is given.
    QTest::newRow("start, local") << QString() << u"2026-12-17 08:00:00"_s
                                  << u"2026-12-17T07:00:00Z"_s;
    // The offset wins over Berlin and the fraction is kept: 08:00:00.250 at +03:00 is 05:00:00.250
    // UTC.
    QTest::newRow("start, ISO with offset and fraction")
        << QString() << u"2026-12-17T08:00:00.250+03:00"_s << u"2026-12-17T05:00:00.250Z"_s;
    // Berlin is UTC+2 in summer, so 08:00 is 06:00 UTC.
    QTest::newRow("start in summer")
        << QString() << u"2026-07-01 08:00:00"_s << u"2026-07-01T06:00:00Z"_s;
    // The --start form needs seconds.
    QTest::newRow("start without seconds") << QString() << u"2026-12-17 08:00"_s << QString();
}

// Times without an offset are local (here Berlin's).
void tst_CuePlan::recordingStarts()
{
    QFETCH(QString, format);
    QFETCH(QString, given);
    QFETCH(QString, start);
    useTimeZone("Europe/Berlin");
    const std::optional<double> moment =
        format.isEmpty() ? ParseStartTime(given) : StartFromName(format, given);
    QCOMPARE(moment.has_value(), !start.isEmpty());
    if (moment)
        QCOMPARE(QDateTime::fromMSecsSinceEpoch(qint64(*moment * 1000.0), Qt::UTC)
                     .toString(Qt::ISODateWithMs),
                 QDateTime::fromString(start, Qt::ISODateWithMs).toString(Qt::ISODateWithMs));
}

// Runs all slots under a QCoreApplication, without a GUI.
QTEST_GUILESS_MAIN(tst_CuePlan)
#include "tst_CuePlan.moc"
