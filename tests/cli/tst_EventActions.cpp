// SPDX-License-Identifier: MIT
#include "Cp1251.h"
#include "CueOutput.h"
#include "DsfscanListen.h"
#include "EventActions.h"
#include "ScanOutput.h"

#include <QtTest>

#include <ctime>

using namespace Qt::Literals::StringLiterals;

namespace {

// Fixed instant used for every wall-clock field, so the expected DSF_TIME, DSF_EXPECTED and
// DSF_START texts are known in advance. They are rendered in the zone that initTestCase sets.
const double Epoch = 1797418987.412; // 2026-12-16 14:03:07.412 +03:00

TDetectorSetup setupOfOneSample()
{
    TDetectorSetup setup;
    // The setup lists Left before Dec, while the detection below names Dec first. DSF_METHODS is
    // still expected as "Dec,Left", so the detection's own order is the one reported.
    setup.Signals = {TSignalKind::Left, TSignalKind::Dec};
    // Sample names are stored as Windows-1251 bytes, yet the expected DSF_SAMPLE is plain text.
    // The request is therefore expected to carry the decoded name.
    setup.Samples = {{ToCp1251(QStringLiteral("Реклама")), {"1", "Z"}}};
    return setup;
}

TDetection detectionOfTheSample()
{
    TDetection detection;
    detection.StartStep = 500;
    detection.Sample = 0;
    // Symbol "Z" is expected to come out as "*" in DSF_SYMBOLS ("1,*").
    detection.Symbols = {"1", "Z"};
    detection.Signals = {TSignalKind::Dec, TSignalKind::Left};
    detection.Levels = {{-12.34, -20.06}, {-15.0, -18.0}};
    return detection;
}

TCuePlan planOfOneCue()
{
    TPlanCue cue;
    cue.Line = 3;
    cue.Text = QStringLiteral("14:03:07 Реклама");
    cue.Sample = QStringLiteral("Реклама");
    cue.SampleIndex = 0;
    cue.SecondOfDay = 14 * 3600 + 3 * 60 + 7;
    TCuePlan plan;
    plan.File = QStringLiteral("plan.txt");
    plan.Cues = {cue};
    return plan;
}

} // namespace

// Needed so QTest::addColumn and QFETCH can hold TActionEvent as a column type.
Q_DECLARE_METATYPE(TActionEvent)

class tst_EventActions : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // A fixed zone makes the local-time texts with their "+03:00" offset reproducible; tzset
        // makes the C library re-read TZ at once.
        qputenv("TZ", "Europe/Moscow");
        ::tzset();
    }
    void cleanupTestCase() { qunsetenv("TZ"); }
    void requestOfEachEvent_data();
    void requestOfEachEvent();
};

void tst_EventActions::requestOfEachEvent_data()
{
    QTest::addColumn<TActionEvent>("event");
    // The expected standard input is produced by the same line builder the output uses, so the
    // test checks that both are byte-identical.
    QTest::addColumn<QByteArray>("printed");      // the event's JSON line as the output has it
    // The comparison is order-sensitive, so the request's Environment must list its variables in
    // exactly this order.
    QTest::addColumn<QStringList>("environment"); // in the order the variables are set
    const TDetectorSetup setup = setupOfOneSample();
    const TDetection detection = detectionOfTheSample();
    const QString sample = QStringLiteral("Реклама");

    QTest::newRow("detection heard live")
        << TActionEvent{QStringLiteral("detection"),
                        ListenDetectionObject(QStringLiteral("mic"), setup, detection, Epoch, 2.5),
                        sample, QStringLiteral("mic")}
        << ListenDetectionLine(QStringLiteral("mic"), setup, detection, true, Epoch, 2.5)
        << QStringList{u"DSF_EVENT=detection"_s, u"DSF_SAMPLE=Реклама"_s,
                       u"DSF_SYMBOLS=1,*"_s,     u"DSF_TIME=2026-12-16T14:03:07.412+03:00"_s,
                       u"DSF_SOURCE=mic"_s,      u"DSF_POSITION=2.5"_s,
                       u"DSF_METHODS=Dec,Left"_s};
    // 500 steps of 23 ms into the file; the file is the source.
    QTest::newRow("detection in a recording")
        << TActionEvent{QStringLiteral("detection"),
                        ScanJsonObject(QStringLiteral("в эфире.wav"), setup, detection), sample,
                        QStringLiteral("в эфире.wav")}
        << ScanJsonLine(QStringLiteral("в эфире.wav"), setup, detection)
        << QStringList{u"DSF_SAMPLE=Реклама"_s, u"DSF_SYMBOLS=1,*"_s, u"DSF_SOURCE=в эфире.wav"_s,
                       u"DSF_POSITION=11.5"_s, u"DSF_METHODS=Dec,Left"_s};

    // Each cue row builds its event name, JSON object and printed line from this one plan and the
    // shared setup.
    const TCuePlan plan = planOfOneCue();
    TCueEvent missing;
    missing.Status = TCueStatus::Missing;
    // DSF_EXPECTED below renders Epoch, the only absolute time given in this event.
    missing.Expected = {0, 0, Epoch, 30.0, false};
    missing.SampleIndex = 0;
    TCuePlace live;
    live.Source = QStringLiteral("mic");
    live.Live = true;
    // Live, the position is the time since the start, so DSF_POSITION is expected to be "64". Note
    // that DSF_TIME is still Epoch.
    live.SinceStart = 64.0;
    const auto addCueRow = [&](const char *row, const TCueEvent &event, const TCuePlace &place,
                               const QStringList &environment) {
        QTest::newRow(row) << TActionEvent{CueStatusName(event.Status),
                                           CueEventObject(plan, setup, event, place), sample,
                                           place.Source}
                           << CueEventLine(plan, setup, event, place, true) << environment;
    };
    addCueRow("missing, live", missing, live,
              QStringList{u"DSF_EVENT=missing"_s, u"DSF_SAMPLE=Реклама"_s,
                          u"DSF_TIME=2026-12-16T14:03:07.412+03:00"_s, u"DSF_SOURCE=mic"_s,
                          u"DSF_POSITION=64"_s, u"DSF_EXPECTED=2026-12-16T14:03:07.412+03:00"_s,
                          u"DSF_PLAN_LINE=3"_s});

    // In a recording the position in it is told, not the time since a start.
    TCueEvent extra;
    extra.Status = TCueStatus::Extra;
    // Half a second past Epoch, so both DSF_TIME and DSF_HEARD are expected to read .912 instead
    // of .412.
    extra.Heard = Epoch + 0.5;
    extra.Detection = 0;
    extra.SampleIndex = 0;
    TCuePlace recording;
    recording.Source = QStringLiteral("a.wav");
    // A recording reports its position, here 61.25, as DSF_POSITION.
    recording.Position = 61.25;
    addCueRow("extra in a recording", extra, recording,
              QStringList{u"DSF_EVENT=extra"_s, u"DSF_SAMPLE=Реклама"_s,
                          u"DSF_TIME=2026-12-16T14:03:07.912+03:00"_s, u"DSF_SOURCE=a.wav"_s,
                          u"DSF_POSITION=61.25"_s, u"DSF_HEARD=2026-12-16T14:03:07.912+03:00"_s});

    // The expected variables include neither of the values 10.0 or -45.5 given here, even though
    // the printed JSON line contains them.
    const TSilenceWatch watch(10.0, -45.5);
    const TSilenceEvent silence{TSilenceEdge::Began, Epoch, Epoch + 10.0};
    TEventClock clock;
    clock.Live = true;
    // DSF_POSITION is expected as "17": the event time Epoch + 10 minus this listen start of Epoch
    // − 7 gives 17 seconds.
    clock.ListenStart = Epoch - 7.0;
    QTest::newRow("silence, live")
        << TActionEvent{QStringLiteral("silence"),
                        SilenceEventObject(silence, watch, QStringLiteral("mic"), clock), QString(),
                        QStringLiteral("mic")}
        << SilenceEventLine(silence, watch, QStringLiteral("mic"), clock, true)
        << QStringList{u"DSF_EVENT=silence"_s, u"DSF_TIME=2026-12-16T14:03:17.412+03:00"_s,
                       u"DSF_SOURCE=mic"_s, u"DSF_POSITION=17"_s,
                       u"DSF_START=2026-12-16T14:03:07.412+03:00"_s};
}

// A program is told of an event what its line says: the line itself on its standard input,
// byte for byte as printed, and the fields it knows as DSF_ variables, those the event has.
void tst_EventActions::requestOfEachEvent()
{
    QFETCH(TActionEvent, event);
    QFETCH(QByteArray, printed);
    QFETCH(QStringList, environment);
    // An arbitrary command with one argument; the request must pass it through unchanged.
    const QStringList command{QStringLiteral("notify-send"), QStringLiteral("--urgency=low")};
    const TActionRequest request = ActionRequest(command, event);
    QCOMPARE(request.Command, command);
    QCOMPARE(request.Input, printed);
    QStringList variables;
    // Each Environment entry is a pair of a byte name and a text value, joined here into
    // NAME=value for the comparison.
    for (const auto &[name, value] : request.Environment)
        variables.append(QString::fromLatin1(name) + u'=' + value);
    QCOMPARE(variables, environment);
    // The label is the event name, for example "missing" or "extra" from CueStatusName, not a
    // fixed word.
    QCOMPARE(request.Label, event.Name);
    QCOMPARE(request.Sample, event.Sample);
    QCOMPARE(request.Source, event.Source);
}

QTEST_GUILESS_MAIN(tst_EventActions)
#include "tst_EventActions.moc"
