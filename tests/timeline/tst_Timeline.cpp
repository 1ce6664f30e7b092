// SPDX-License-Identifier: MIT
// The timeline of a checked recording: levels kept in bounded memory, and its picture.

#include "AudioFiles.h"
#include "RecordingScan.h"
#include "TimelinePicture.h"
#include "ToneSynthesis.h"

#include <QImage>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

namespace {

// One column a word: its level, or "." where no key was heard.
QString columnsText(const QList<std::optional<float>> &columns)
{
    QStringList texts;
    for (const std::optional<float> &level : columns)
        texts << (level ? QString::number(*level) : QStringLiteral("."));
    return texts.join(u' ');
}

} // namespace

class tst_Timeline : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Each step a level (or none); full columns join in pairs, keeping the louder.
    void keepsTheLoudestPerColumn_data()
    {
        QTest::addColumn<int>("maxColumns");
        QTest::addColumn<QList<int>>("levels"); // 0: no key heard in that step
        QTest::addColumn<QString>("columns");
        QTest::addColumn<int>("stepsPerColumn");

        QTest::newRow("fits") << 4 << QList<int>{-20, 0, -30} << QStringLiteral("-20 . -30") << 1;
        QTest::newRow("joined once")
            << 4 << QList<int>{-20, -10, 0, 0, -30} << QStringLiteral("-10 . -30") << 2;
        QTest::newRow("joined twice")
            << 2 << QList<int>{0, -40, -10, -50, -45} << QStringLiteral("-10 -45") << 4;
        QTest::newRow("nothing heard") << 3 << QList<int>{0, 0, 0, 0} << QStringLiteral(". .") << 2;
    }

    void keepsTheLoudestPerColumn()
    {
        QFETCH(int, maxColumns);
        QFETCH(QList<int>, levels);
        QFETCH(QString, columns);
        QFETCH(int, stepsPerColumn);

        TTimelineRecorder recorder({TSignalKind::Left}, -35.0, maxColumns);
        for (int step = 0; step < levels.size(); ++step) {
            std::optional<TToneLevels> heard;
            if (levels[step] != 0)
                heard = TToneLevels{levels[step] - 3.0, double(levels[step])};
            recorder.Step(step, 0, heard);
        }
        const TTimeline timeline = recorder.Result();
        QCOMPARE(timeline.StepsPerColumn, stepsPerColumn);
        // The stored level is the weaker tone's, 3 dB below the level of the row.
        QStringList shifted;
        for (const QString &column : columns.split(u' '))
            shifted << (column == QStringLiteral(".") ? column
                                                      : QString::number(column.toInt() - 3));
        QCOMPARE(columnsText(timeline.Levels[0]), shifted.join(u' '));
    }

    void pictureFormats_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("svg");
        QTest::newRow("png") << QStringLiteral("a.png") << false;
        QTest::newRow("svg") << QStringLiteral("a.svg") << true;
        QTest::newRow("upper-case svg") << QStringLiteral("dir.x/A.SVG") << true;
        QTest::newRow("anything else") << QStringLiteral("a.svg.bak") << false;
        QTest::newRow("no suffix") << QStringLiteral("picture") << false;
    }

    void pictureFormats()
    {
        QFETCH(QString, name);
        QFETCH(bool, svg);
        QCOMPARE(PictureFormatFor(name) == TPictureFormat::Svg, svg);
    }

    // The lanes carry the levels where a key was heard, the marks their labels; both formats
    // are valid files.
    void drawsLanesAndMarks()
    {
        TTimelineRecorder recorder({TSignalKind::Left, TSignalKind::Dec}, -35.0);
        for (int step = 0; step < 200; ++step) {
            const bool heard = step >= 100 && step < 110;
            recorder.Step(step, 1, heard ? std::optional(TToneLevels{-12.0, -12.0}) : std::nullopt);
            recorder.Step(step, 0, std::nullopt);
        }
        recorder.Position({200 * 1012, 200 * 1012, 44000}); // 200 steps of 23 ms
        recorder.Mark(StepSeconds(100), QStringLiteral("Стоп"));
        const TTimeline timeline = recorder.Result();
        QVERIFY(std::abs(timeline.Seconds - 4.6) < 0.01);

        const QImage picture =
            QImage::fromData(TimelinePictureBytes(timeline, TPictureFormat::Png));
        QCOMPARE(picture.size(), TimelinePictureSize(timeline));
        const QImage drawn = TimelineImage(timeline);
        QCOMPARE(picture.convertToFormat(QImage::Format_RGB32), drawn);
        // Dec's lane has level bars in the middle of the time and none at its ends; Left none.
        const auto barsIn = [&](int laneTop, int fromX, int toX) {
            int bars = 0;
            const int y = laneTop + 70; // near the lane's floor
            for (int x = fromX; x < toX; ++x)
                bars += drawn.pixelColor(x, y) == QColor(40, 90, 180) ? 1 : 0;
            return bars;
        };
        const int width = drawn.width();
        // Below the title, the legend and the first lane's labels; the second lane after the
        // first, its labels and the gap.
        const int firstLane = 20 + 18 + 15;
        const int secondLane = firstLane + 80 + 6 + 15;
        QCOMPARE(barsIn(firstLane, 72, width - 16), 0);
        QVERIFY(barsIn(secondLane, width / 2, width / 2 + 40) > 0);
        QCOMPARE(barsIn(secondLane, 78, width / 3), 0);

        const QByteArray svg = TimelinePictureBytes(timeline, TPictureFormat::Svg);
        QVERIFY(svg.startsWith("<?xml"));
        QVERIFY(svg.contains("<svg"));
        QVERIFY(svg.contains(QStringLiteral("Стоп").toUtf8()));
        QVERIFY(svg.contains("Dec"));
        // The legend names both kinds of mark, the units are Russian.
        QVERIFY(svg.contains(QStringLiteral("пачка тонов без образца").toUtf8()));
        QVERIFY(svg.contains(QStringLiteral("дБ").toUtf8()));
        QVERIFY(!svg.contains(" dB"));
    }

    // Crowded cues: on every lane the labels stand left to right without overlapping, each
    // mark of the lane is labelled or counted in the label before it, and a mark shows only on
    // the lanes that heard it.
    void labelsNeverOverlap_data()
    {
        QTest::addColumn<double>("spacing"); // seconds between marks
        QTest::addColumn<int>("expectedHidden");
        QTest::newRow("far apart") << 10.0 << 0;
        QTest::newRow("crowded") << 0.4 << -1; // some, how many depends on the widths
        QTest::newRow("on top of each other") << 0.0 << 3 * 19; // one label a lane
    }

    void labelsNeverOverlap()
    {
        QFETCH(double, spacing);
        QFETCH(int, expectedHidden);
        TTimeline timeline;
        timeline.Seconds = 600;
        timeline.Signals = {TSignalKind::Left, TSignalKind::Right, TSignalKind::Add};
        timeline.Levels.resize(3);
        // Forty marks: samples heard on Left and Add, bursts on Right alone.
        for (int i = 0; i < 40; ++i) {
            const bool sample = i % 2 == 0;
            timeline.Marks.append({5.0 + i * spacing, QStringLiteral("Метка %1").arg(i), sample,
                                   sample ? QList<int>{0, 2} : QList<int>{1}});
        }
        const auto textWidth = [](const QString &text) { return int(text.size()) * 7; };
        const int width = TimelineWidthFor(timeline);
        const QList<TLaneLabel> labels = LayOutLaneLabels(timeline, width, textWidth);

        int hidden = 0;
        for (int lane = 0; lane < 3; ++lane) {
            QList<TLaneLabel> ofLane;
            for (const TLaneLabel &label : labels) {
                if (label.Lane == lane)
                    ofLane.append(label);
            }
            int accounted = 0;
            for (qsizetype i = 0; i < ofLane.size(); ++i) {
                const TLaneLabel &label = ofLane[i];
                QVERIFY(timeline.Marks[label.Mark].Lanes.contains(lane));
                QVERIFY(label.Left + label.Width <= width);
                if (i > 0)
                    QVERIFY2(ofLane[i - 1].Left + ofLane[i - 1].Width < label.Left,
                             qPrintable(ofLane[i - 1].Text + u'/' + label.Text));
                if (label.Hidden > 0)
                    QVERIFY(label.Text.endsWith(QStringLiteral(" +%1").arg(label.Hidden)));
                accounted += 1 + label.Hidden;
                hidden += label.Hidden;
            }
            QCOMPARE(accounted, 20); // every lane heard half of the marks
        }
        if (expectedHidden >= 0)
            QCOMPARE(hidden, expectedHidden);
        else
            QVERIFY(hidden > 0);
    }

    // The picture grows with the recording, within bounds.
    void widthFollowsTheLength_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<int>("width");
        QTest::newRow("a short test signal") << 8.0 << TimelineDefaultWidth;
        QTest::newRow("ten minutes") << 600.0 << 72 + 16 + 600 * TimelinePixelsPerSecond;
        QTest::newRow("an hour") << 3600.0 << TimelineMaxWidth;
    }

    void widthFollowsTheLength()
    {
        QFETCH(double, seconds);
        QFETCH(int, width);
        TTimeline timeline;
        timeline.Seconds = seconds;
        timeline.Signals = {TSignalKind::Left};
        timeline.Levels.resize(1);
        QCOMPARE(TimelineWidthFor(timeline), width);
        QCOMPARE(TimelinePictureSize(timeline).width(), width);
    }

    // The programme's level metered while the recording is scanned: a loud, a quiet and a
    // silent passage each read as what they are, from 16-bit and from float samples alike.
    void metersTheProgrammeLevel_data()
    {
        QTest::addColumn<int>("format");
        QTest::newRow("16-bit") << int(SF_FORMAT_WAV | SF_FORMAT_PCM_16);
        QTest::newRow("float") << int(SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    }

    void metersTheProgrammeLevel()
    {
        QFETCH(int, format);
        TStereoSignal signal;
        signal.Rate = 8000;
        signal.Append({1000.0, 0.0, 2000, -6.0, -200.0});  // loud: a sine peaking at -6 dB
        signal.Append({1000.0, 0.0, 2000, -40.0, -200.0}); // quiet
        signal.AppendSilence(2000);
        QTemporaryDir dir;
        const QString wav = dir.filePath(QStringLiteral("programme.wav"));
        QVERIFY(WriteAudio(wav, format, {signal.Rate, 2, signal.Samples}));

        const TDetectorSetupResult made =
            MakeDetectorSetup(KeypadScript({"Left", "Right"}, 20, 2, 5, {}), -35.0);
        QVERIFY(made.Setup);
        const TRecordingCheck check = CheckRecording(*made.Setup, wav);
        QVERIFY(!check.Error);
        const TTimeline &timeline = check.Timeline;
        QVERIFY(std::abs(timeline.Envelope.BinSeconds * timeline.Envelope.Bins.size() - 6.0) < 0.1);

        constexpr int Width = 600;
        const QList<TEnvelopeColumn> columns =
            EnvelopeColumns(timeline.Envelope, timeline.Seconds, Width);
        QCOMPARE(columns.size(), Width);
        // Away from the edges of each passage: a sine's RMS is 3 dB under its peak.
        const struct {
            int x;
            double peak;
            double rms;
        } passages[] = {{Width / 6, -6.0, -9.03}, {Width / 2, -40.0, -43.03}};
        for (const auto &passage : passages) {
            for (int x = passage.x - 40; x <= passage.x + 40; ++x) {
                QCOMPARE(columns[x].X, x);
                QVERIFY2(std::abs(columns[x].PeakDbfs - passage.peak) < 0.5,
                         qPrintable(QString::number(columns[x].PeakDbfs)));
                QVERIFY2(std::abs(columns[x].RmsDbfs - passage.rms) < 0.5,
                         qPrintable(QString::number(columns[x].RmsDbfs)));
            }
        }
        for (int x = 5 * Width / 6 - 40; x <= 5 * Width / 6 + 40; ++x) {
            QCOMPARE(columns[x].PeakDbfs, float(EnvelopeSilenceDbfs));
            QCOMPARE(columns[x].RmsDbfs, float(EnvelopeSilenceDbfs));
        }
    }

    // A long recording keeps the same memory: bins join in pairs, the louder peak kept and the
    // power averaged.
    void envelopeBinsJoin()
    {
        TEnvelopeMeter meter(4);
        meter.Start(1000); // a bin of 23 frames at first
        std::vector<float> samples(23 * 8);
        for (std::size_t i = 0; i < samples.size(); ++i)
            samples[i] = i < 23 * 4 ? 0.5f : (i % 2 ? 0.1f : -0.1f);
        meter.Feed(samples.data(), std::int64_t(samples.size()), 1);
        const TLevelEnvelope envelope = meter.Result();
        QCOMPARE(envelope.Bins.size(), 4);
        QVERIFY(std::abs(envelope.BinSeconds - 0.046) < 1e-9);
        const double half = 20.0 * std::log10(0.5);
        const double tenth = -20.0;
        for (int b = 0; b < 4; ++b) {
            const double expected = b < 2 ? half : tenth;
            QVERIFY(std::abs(envelope.Bins[b].PeakDbfs - expected) < 0.01);
            QVERIFY(std::abs(envelope.Bins[b].RmsDbfs - expected) < 0.01);
        }
    }

    // The lanes stack top to bottom without overlapping, each with its band for labels above,
    // the programme's level last, all within the picture and above the time axis.
    void lanesStackWithinThePicture_data()
    {
        QTest::addColumn<int>("signalCount");
        QTest::addColumn<bool>("planned");
        QTest::newRow("one signal") << 1 << false;
        QTest::newRow("four signals") << 4 << false;
        QTest::newRow("one signal and a plan") << 1 << true;
        QTest::newRow("four signals and a plan") << 4 << true;
    }

    void lanesStackWithinThePicture()
    {
        QFETCH(int, signalCount);
        QFETCH(bool, planned);
        TTimeline timeline;
        timeline.Planned = planned;
        timeline.Seconds = 60;
        const QList<TSignalKind> kinds{TSignalKind::Left, TSignalKind::Right, TSignalKind::Add,
                                       TSignalKind::Dec};
        timeline.Signals = kinds.mid(0, signalCount);
        timeline.Levels.resize(signalCount);
        const QSize size = TimelinePictureSize(timeline);
        const QList<TTimelineLane> lanes = TimelineLanes(timeline, size);
        const int first = planned ? 1 : 0;
        QCOMPARE(lanes.size(), first + signalCount + 1);
        int bottom = 20 + (planned ? 2 : 1) * 18; // the title and the legend's lines
        for (int i = 0; i < lanes.size(); ++i) {
            const TTimelineLane &lane = lanes[i];
            const TLaneKind kind = i < first                 ? TLaneKind::Plan
                                   : i < first + signalCount ? TLaneKind::Signal
                                                             : TLaneKind::Envelope;
            QCOMPARE(lane.Kind, kind);
            QCOMPARE(lane.Signal, kind == TLaneKind::Signal ? i - first : -1);
            QVERIFY(lane.Rect.top() - 15 >= bottom); // its labels' band clears the lane above
            QCOMPARE(lane.Rect.left(), 72);
            QCOMPARE(lane.Rect.right(), size.width() - 16 - 1);
            QVERIFY(lane.Rect.height() >= (kind == TLaneKind::Plan ? 30 : 60));
            bottom = lane.Rect.bottom();
        }
        QVERIFY(bottom + 28 <= size.height()); // the time axis below
    }

    // A lane with no mark says so in words; the programme's lane has its scale in dB and says
    // when the recording was silent throughout or its level is not known.
    void lanesSayWhatTheyHeard_data()
    {
        QTest::addColumn<QList<int>>("markedLanes");
        QTest::addColumn<QList<int>>("silent");
        QTest::addColumn<bool>("metered");
        QTest::newRow("both heard") << QList<int>{0, 1} << QList<int>{} << true;
        QTest::newRow("one heard") << QList<int>{1} << QList<int>{0} << true;
        QTest::newRow("nothing heard") << QList<int>{} << QList<int>{0, 1} << false;
    }

    void lanesSayWhatTheyHeard()
    {
        QFETCH(QList<int>, markedLanes);
        QFETCH(QList<int>, silent);
        QFETCH(bool, metered);
        TTimeline timeline;
        timeline.Seconds = 10;
        timeline.Signals = {TSignalKind::Left, TSignalKind::Dec};
        timeline.Levels.resize(2);
        if (!markedLanes.isEmpty())
            timeline.Marks.append({2.0, QStringLiteral("Старт"), true, markedLanes});
        if (metered)
            timeline.Envelope = {0.5, QList<TLevelBin>(20)}; // all silence
        QCOMPARE(SilentLanes(timeline), silent);
        const QString svg = QString::fromUtf8(TimelinePictureBytes(timeline, TPictureFormat::Svg));
        QCOMPARE(svg.count(QStringLiteral("ничего не распознано")), silent.size());
        QVERIFY(svg.contains(QStringLiteral("уровень программы")));
        QVERIFY(svg.contains(QStringLiteral("\u221260 дБ")));
        QCOMPARE(svg.contains(QStringLiteral(">тишина<")), metered);
        QCOMPARE(svg.contains(QStringLiteral("уровень не измерен")), !metered);
    }

    // Every colour that marks, labels or a status is drawn in reads on the background: a
    // contrast ratio of at least 4.5:1 (relative luminance as the accessibility guidelines
    // define it).
    void coloursKeepTheirContrast_data()
    {
        QTest::addColumn<QColor>("colour");
        QTest::newRow("sample") << TimelineMarkColour(true);
        QTest::newRow("burst") << TimelineMarkColour(false);
        const struct {
            const char *name;
            TCueStatus status;
        } statuses[] = {{"found", TCueStatus::Found},     {"early", TCueStatus::Early},
                        {"late", TCueStatus::Late},       {"missing", TCueStatus::Missing},
                        {"skipped", TCueStatus::Skipped}, {"extra", TCueStatus::Extra}};
        for (const auto &status : statuses)
            QTest::newRow(status.name) << CueStatusColour(status.status);
    }

    void coloursKeepTheirContrast()
    {
        QFETCH(QColor, colour);
        const auto luminance = [](const QColor &c) {
            const auto linear = [](double v) {
                return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
            };
            return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) +
                   0.0722 * linear(c.blueF());
        };
        const double a = luminance(colour);
        const double b = luminance(TimelineBackground());
        const double ratio = (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
        QVERIFY2(ratio >= 4.5, qPrintable(QString::number(ratio)));
    }

    // The plan's events of one recording, in seconds into it: windows where cues were expected,
    // marks where they were heard, labels with the offset or what became of them.
    void placesThePlan()
    {
        const double start = 1'800'000'000.0;
        const auto expected = [&](double at, double tolerance) {
            TExpectedCue cue;
            cue.Time = start + at;
            cue.Tolerance = tolerance;
            return cue;
        };
        const auto event = [&](TCueStatus status, int sample, const TExpectedCue &cue,
                               std::optional<double> heard, int recording) {
            TPlacedCueEvent placed;
            placed.Event.Status = status;
            placed.Event.SampleIndex = sample;
            placed.Event.Expected = cue;
            if (heard)
                placed.Event.Heard = start + *heard;
            placed.Recording = recording;
            return placed;
        };
        const QList<TPlacedCueEvent> events{
            event(TCueStatus::Found, 0, expected(60, 30), 62.0, 0),
            event(TCueStatus::Late, 1, expected(300, 30), 345.5, 0),
            event(TCueStatus::Missing, 0, expected(500, 10), std::nullopt, 0),
            event(TCueStatus::Extra, 1, {}, 550.0, 0),
            event(TCueStatus::Found, 1, expected(9000, 30), 9001.0, 1), // another recording
        };
        TTimeline timeline;
        timeline.Seconds = 600;
        timeline.Signals = {TSignalKind::Left};
        timeline.Levels.resize(1);
        timeline.Planned = true;
        timeline.Plan = TimelinePlanMarks(
            events, {QStringLiteral("Реклама"), QStringLiteral("Новости")}, 0, start);
        QCOMPARE(timeline.Plan.size(), 4);
        QCOMPARE(timeline.Plan[1].Expected, std::optional<double>(300.0));
        QCOMPARE(timeline.Plan[1].Heard, std::optional<double>(345.5));
        QCOMPARE(timeline.Plan[2].Heard, std::nullopt);
        QCOMPARE(timeline.Plan[3].Expected, std::nullopt);

        const auto textWidth = [](const QString &text) { return int(text.size()) * 7; };
        QStringList texts;
        for (const TLaneLabel &label :
             LayOutPlanLabels(timeline, TimelineWidthFor(timeline), textWidth))
            texts << label.Text;
        QCOMPARE(texts,
                 QStringList({QStringLiteral("Реклама +2 с"), QStringLiteral("Новости +45,5 с"),
                              QStringLiteral("Реклама: не прозвучал"),
                              QStringLiteral("Новости: вне плана")}));
        const QString svg = QString::fromUtf8(TimelinePictureBytes(timeline, TPictureFormat::Svg));
        for (const QString &text :
             texts + QStringList{QStringLiteral("допуск"), QStringLiteral("окно ожидания"),
                                 QStringLiteral("позже")})
            QVERIFY2(svg.contains(text), qPrintable(text));
    }

    void title()
    {
        TTimeline timeline;
        timeline.ThresholdDbfs = -40;
        QCOMPARE(TimelineTitleText(timeline), QStringLiteral("порог \u221240 дБ"));
        timeline.Title = {QStringLiteral("эфир.wav"), QStringLiteral("call.dsf"),
                          QStringLiteral("17.12.2026")};
        QCOMPARE(TimelineTitleText(timeline),
                 QStringLiteral("эфир.wav · сценарий call.dsf · порог \u221240 дБ · 17.12.2026"));
        QCOMPARE(TimelineTitle(QStringLiteral("/srv/эфир.wav"), QStringLiteral("-")).Script,
                 QString());
    }
};

QTEST_MAIN(tst_Timeline)
#include "tst_Timeline.moc"
