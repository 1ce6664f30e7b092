// SPDX-License-Identifier: MIT
// The audio libraries' reasons reach the user in Russian, their own words in parentheses.

#include "AudioReader.h"
#include "PulseCapture.h"

#include <QtTest>

#include <pulse/def.h>
#include <sndfile.h>

class tst_LibraryReasons : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void reasons_data();
    void reasons();
    void unrecognisedRecording();
};

void tst_LibraryReasons::reasons_data()
{
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QString>("expected");
    QTest::newRow("not a recording")
        << SoundFileReason(SF_ERR_UNRECOGNISED_FORMAT, QStringLiteral("Format not recognised."))
        << QStringLiteral("формат не распознан (Format not recognised)");
    QTest::newRow("broken recording")
        << SoundFileReason(SF_ERR_MALFORMED_FILE, QString()) << QStringLiteral("файл повреждён");
    QTest::newRow("server gone") << SoundServerReason(PA_ERR_CONNECTIONTERMINATED)
                                 << QStringLiteral("соединение прервано (Connection terminated)");
    QTest::newRow("no such source") << SoundServerReason(PA_ERR_NOENTITY)
                                    << QStringLiteral("нет такого объекта (No such entity)");
    QTest::newRow("source killed")
        << SoundServerReason(PA_ERR_KILLED) << QStringLiteral("объект уничтожен (Entity killed)");
    // The library has no words for a code it does not know.
    QTest::newRow("a code the library added later")
        << SoundServerReason(PA_ERR_MAX + 5) << QStringLiteral("ошибка звукового сервера");
}

void tst_LibraryReasons::reasons()
{
    QFETCH(QString, reason);
    QFETCH(QString, expected);
    QCOMPARE(reason, expected);
}

// What the reader says about a file that is no recording comes from the table above.
void tst_LibraryReasons::unrecognisedRecording()
{
    QTemporaryDir dir;
    const QString name = dir.filePath(QStringLiteral("notes.wav"));
    QFile file(name);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QByteArray("these are notes, not sound\n").repeated(40));
    file.close();
    TAudioReader reader;
    QVERIFY(!reader.Open(name));
    QVERIFY2(reader.Error().startsWith(QStringLiteral("формат не распознан (")),
             qPrintable(reader.Error()));
}

QTEST_GUILESS_MAIN(tst_LibraryReasons)
#include "tst_LibraryReasons.moc"
