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
        QCOMPARE(barsIn(40, 64, width - 16), 0);
        QVERIFY(barsIn(40 + 86, width / 2, width / 2 + 40) > 0);
        QCOMPARE(barsIn(40 + 86, 70, width / 3), 0);

        const QByteArray svg = TimelinePictureBytes(timeline, TPictureFormat::Svg);
        QVERIFY(svg.startsWith("<?xml"));
        QVERIFY(svg.contains("<svg"));
        QVERIFY(svg.contains(QStringLiteral("Стоп").toUtf8()));
        QVERIFY(svg.contains("Dec"));
    }
};

QTEST_MAIN(tst_Timeline)
#include "tst_Timeline.moc"
