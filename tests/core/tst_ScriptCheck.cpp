#include "Cp1251.h"
#include "Preparation.h"
#include "ScriptCheck.h"

#include <QtTest>

class tst_ScriptCheck : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void findings_data();
    void findings();
};

void tst_ScriptCheck::findings_data()
{
    QTest::addColumn<QStringList>("commands"); // one grid row each, every row named
    QTest::addColumn<int>("spread");
    QTest::addColumn<int>("pulse");
    QTest::addColumn<int>("pause");
    QTest::addColumn<QStringList>("expected");

    const QStringList none;
    QTest::newRow("defaults are sound")
        << QStringList{QStringLiteral("12*")} << 30 << 40 << 40 << none;
    QTest::newRow("every key at 25 Hz is wide enough")
        << QStringList{QStringLiteral("123A456B789C*0#D")} << 25 << 40 << 40 << none;
    QTest::newRow("20 Hz: 1209 Hz is still wide enough")
        << QStringList{QStringLiteral("1"), QStringLiteral("*")} << 20 << 40 << 40 << none;
    QTest::newRow("20 Hz: the three upper high tones are too narrow")
        << QStringList{QStringLiteral("123A456B789C*0#D")} << 20 << 40 << 40
        << QStringList{
               QStringLiteral("Тон 1336 Гц: окно 1316-1356 Гц уже допуска ±1,5% (±20,04 Гц)"),
               QStringLiteral("Тон 1477 Гц: окно 1457-1497 Гц уже допуска ±1,5% (±22,155 Гц)"),
               QStringLiteral("Тон 1633 Гц: окно 1613-1653 Гц уже допуска ±1,5% (±24,495 Гц)")};
    QTest::newRow("only used tones are judged")
        << QStringList{QStringLiteral("5")} << 20 << 40 << 40
        << QStringList{
               QStringLiteral("Тон 1336 Гц: окно 1316-1356 Гц уже допуска ±1,5% (±20,04 Гц)")};
    QTest::newRow("35 Hz: 697 and 770 Hz just apart (732 < 735)")
        << QStringList{QStringLiteral("14")} << 35 << 40 << 40 << none;
    QTest::newRow("40 Hz: 697 and 770 Hz overlap (737 >= 730)")
        << QStringList{QStringLiteral("14")} << 40 << 40 << 40
        << QStringList{
               QStringLiteral("Тоны 697 Гц и 770 Гц: окна 657-737 Гц и 730-810 Гц перекрываются")};
    QTest::newRow("40 Hz: tones that are not neighbours never clash")
        << QStringList{QStringLiteral("17*")} << 40 << 40 << 40 << none;
    QTest::newRow("45 Hz: all three low pairs, the high group stays apart")
        << QStringList{QStringLiteral("1"), QStringLiteral("4"), QStringLiteral("7"),
                       QStringLiteral("0#D")}
        << 45 << 40 << 40
        << QStringList{
               QStringLiteral("Тоны 697 Гц и 770 Гц: окна 652-742 Гц и 725-815 Гц перекрываются"),
               QStringLiteral("Тоны 770 Гц и 852 Гц: окна 725-815 Гц и 807-897 Гц перекрываются"),
               QStringLiteral("Тоны 852 Гц и 941 Гц: окна 807-897 Гц и 896-986 Гц перекрываются")};
    QTest::newRow("a row dropped for its missing name still lists its keys")
        << QStringList{QStringLiteral("1"), QStringLiteral("\t4")} << 40 << 40 << 40
        << QStringList{
               QStringLiteral("Тоны 697 Гц и 770 Гц: окна 657-737 Гц и 730-810 Гц перекрываются")};
    QTest::newRow("pulse of 39 ms")
        << QStringList{QStringLiteral("1")} << 30 << 39 << 40
        << QStringList{
               QStringLiteral("Импульс 39 мс короче 40 мс: приёмник может не заметить тон")};
    QTest::newRow("pause of 39 ms")
        << QStringList{QStringLiteral("1")} << 30 << 40 << 39
        << QStringList{QStringLiteral(
               "Пауза 39 мс короче 40 мс: приёмник может слить соседние символы в один")};
    QTest::newRow("overlap, pulse and pause, in that order")
        << QStringList{QStringLiteral("14"), QStringLiteral("2")} << 50 << 20 << 20
        << QStringList{
               QStringLiteral("Тоны 697 Гц и 770 Гц: окна 647-747 Гц и 720-820 Гц перекрываются"),
               QStringLiteral("Импульс 20 мс короче 40 мс: приёмник может не заметить тон"),
               QStringLiteral(
                   "Пауза 20 мс короче 40 мс: приёмник может слить соседние символы в один")};
}

void tst_ScriptCheck::findings()
{
    QFETCH(QStringList, commands);
    QFETCH(int, spread);
    QFETCH(int, pulse);
    QFETCH(int, pause);
    QFETCH(QStringList, expected);

    // Each entry is the command of a named row; one starting with a tab has no name.
    TGridRows rows{};
    for (int r = 0; r < commands.size(); ++r) {
        const bool unnamed = commands[r].startsWith(u'\t');
        rows[r].Name = unnamed ? QByteArray() : QByteArray("row");
        rows[r].Command = ToCp1251(commands[r].mid(unnamed ? 1 : 0));
    }
    TScriptState state;
    FillToneKeyTable(state.Keys);
    state.Delta = spread;
    QVERIFY(PrepareScript(rows, pulse, pause, state));

    QCOMPARE(CheckScript(state, pulse, pause), expected);
}

QTEST_GUILESS_MAIN(tst_ScriptCheck)
#include "tst_ScriptCheck.moc"
