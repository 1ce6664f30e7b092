// SPDX-License-Identifier: MIT
// The timeline of a checked recording: levels kept in bounded memory, and its picture.

#include "TimelinePicture.h"

#include <QImage>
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
