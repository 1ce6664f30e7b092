// SPDX-License-Identifier: MIT
#include "Cp1251.h"
#include "Preparation.h"
#include "ScriptCheck.h"

#include <QtTest>

// Tests CheckScript, which reports problems with the tone windows and timing of a prepared script,
// and CheckCuts, which reports names and commands that were cut to the file's limits.
class tst_ScriptCheck : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void findings_data();
    void findings();
    void cuts_data();
    void cuts();
};

// Each row gives commands for consecutive grid rows, the spread, pulse and pause, and the exact,
// ordered list CheckScript must return. A window is a tone plus or minus the spread. It is too
// narrow when the spread is below 1.5% of the tone: for 1336 Hz that is 20.04, more than 20.
// Neighbouring windows overlap when the lower window's top reaches the upper window's bottom: at
// 40 Hz, 737 >= 730. Pulse and pause under 40 ms are reported too.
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
    // At 25 Hz no tone is reported, even 1633 Hz, whose 1.5% is 24.495.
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
    // At 45 Hz the high tones of 0, # and D stay apart: 1336 + 45 = 1381 is below 1477 - 45 =
    // 1432.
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

// Builds a grid from the row's commands, converts them to Windows-1251, prepares the script with
// the given spread and timing, then compares CheckScript's list with the expected one.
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
    // Every data set has at least one named row with a valid command, so preparation must succeed
    // before the check runs.
    QVERIFY(PrepareScript(rows, pulse, pause, state));

    // Pulse and pause go to CheckScript again in milliseconds; the pulse and pause messages quote
    // these numbers.
    QCOMPARE(CheckScript(state, pulse, pause), expected);
}

// Each row is a name, a tab and a command, for consecutive grid rows; a row with no tab has no
// command. Messages come in grid order, and within a row the name cut comes before the command
// cut.
void tst_ScriptCheck::cuts_data()
{
    QTest::addColumn<QStringList>("rows"); // NAME TAB COMMAND, one grid row each
    QTest::addColumn<QStringList>("expected");

    // Message for a name over 64 characters: the grid row counted from 1, the name's length after
    // trimming, and the 64 characters kept.
    const auto nameCut = [](int row, int length, const QString &kept) {
        return QStringLiteral("Строка %1: название из %2 символов длиннее 64, в файл вошли первые "
                              "64: \"%3\"")
            .arg(row)
            .arg(length)
            .arg(kept);
    };
    // Message for a command over 32 codes: the row, the name as kept, the number of codes not
    // counting separators, and the 32 stored codes with their commas. A single multi-argument arg
    // call fills all placeholders in one pass, so a "%1" inside the name is not replaced.
    const auto commandCut = [](int row, const QString &name, int symbols, const QString &kept) {
        return QStringLiteral("Строка %1 (\"%2\"): команда из %3 кодов длиннее 32, в файл вошли "
                              "первые 32: \"%4\"")
            .arg(QString::number(row), name, QString::number(symbols), kept);
    };
    // 64 characters and 32 codes are the largest that fit whole.
    const QString x64 = QStringLiteral("x").repeated(64);
    const QString ones32 = QStringLiteral("1").repeated(32);

    QTest::newRow("64 characters and 32 symbols fit whole")
        << QStringList{x64 + u'\t' + ones32} << QStringList();
    // Blanks around the name are trimmed before the length is counted, so this name of 64
    // characters is not cut.
    QTest::newRow("blanks around the name are not counted")
        << QStringList{QStringLiteral("  ") + x64 + QStringLiteral(" \t1")} << QStringList();
    // "1, " repeated 32 times is 96 characters, but only 32 codes, so nothing is cut.
    QTest::newRow("separators are not counted")
        << QStringList{QStringLiteral("N\t") + QStringLiteral("1, ").repeated(32)} << QStringList();
    QTest::newRow("65 characters: the 64 first are kept")
        << QStringList{x64 + QStringLiteral("y\t1")} << QStringList{nameCut(1, 65, x64)};
    QTest::newRow("kept name ends in a space")
        << QStringList{QStringLiteral("a").repeated(63) + QStringLiteral(" tail\t1")}
        << QStringList{nameCut(1, 68, QStringLiteral("a").repeated(63) + u' ')};
    // 33 codes: 32 ones are kept with their commas, 64 bytes, and the # past the limit is lost.
    QTest::newRow("33 symbols: 32 kept, each with its comma")
        << QStringList{QStringLiteral("N\t") + ones32 + u'#'}
        << QStringList{commandCut(1, QStringLiteral("N"), 33, QStringLiteral("1,").repeated(32))};
    // 12 times 9 characters less the trailing space; a "%1" in a name stays as it is.
    const QString kept = QStringLiteral("Вызов %1 ").repeated(7) + QStringLiteral("В");
    // Row 2 is empty and dropped. Row 3's name is 12 times 9 characters less the trailing space,
    // 107, and its * is stored as Z. Row 4 has 100 D's.
    QTest::newRow("both cut, name first; rows in grid order")
        << QStringList{QStringLiteral("A\t1"), QString(),
                       QStringLiteral("Вызов %1 ").repeated(12) + QStringLiteral("\t") +
                           QStringLiteral("*").repeated(40),
                       QStringLiteral("B\t") + QStringLiteral("D").repeated(100)}
        << QStringList{nameCut(3, 107, kept),
                       commandCut(3, kept, 40, QStringLiteral("Z,").repeated(32)),
                       commandCut(4, QStringLiteral("B"), 100, QStringLiteral("D,").repeated(32))};
    // Row 2 has no name, so its 40 codes are not reported. Row 3's command holds no valid code, so
    // that row is dropped and its long name is not reported.
    QTest::newRow("a dropped row is no sample")
        << QStringList{QStringLiteral("A\t1"),
                       QStringLiteral("\t") + QStringLiteral("2").repeated(40),
                       x64 + QStringLiteral("zz\tабв")}
        << QStringList();
}

// The limits cut without a word in the file; the check says which sample lost what.
void tst_ScriptCheck::cuts()
{
    QFETCH(QStringList, rows);
    QFETCH(QStringList, expected);

    TGridRows grid{};
    for (int r = 0; r < rows.size(); ++r) {
        // Splits each row at the first tab. With no tab, indexOf gives -1 and left(-1) returns the
        // whole string as the name, so the command stays empty.
        const qsizetype tab = rows[r].indexOf(u'\t');
        grid[r].Name = ToCp1251(rows[r].left(tab));
        grid[r].Command = ToCp1251(tab < 0 ? QString() : rows[r].mid(tab + 1));
    }
    TScriptState state;
    FillToneKeyTable(state.Keys);
    state.Delta = 30;
    QVERIFY(PrepareScript(grid, 40, 40, state));

    // CheckCuts gets both the grid as entered and the state PrepareScript made from it.
    QCOMPARE(CheckCuts(grid, state), expected);
}

// Creates a QCoreApplication with no GUI before running the tests.
QTEST_GUILESS_MAIN(tst_ScriptCheck)
#include "tst_ScriptCheck.moc"
