// SPDX-License-Identifier: MIT
#include "Preparation.h"

#include <QtTest>

namespace {

// The state each test starts from: the tone key table filled by FillToneKeyTable and a spread
// (Delta) of 30, as in the default example file.
TScriptState freshState()
{
    TScriptState state;
    FillToneKeyTable(state.Keys);
    state.Delta = 30;
    return state;
}

// Joins the codes of the keys marked Used, in the order of state.Keys. A test can then compare all
// marks as one string, such as "123D".
QByteArray usedCodes(const TScriptState &state)
{
    QByteArray codes;
    for (const TToneKey &key : state.Keys) {
        if (key.Used)
            codes += key.Code.bytes();
    }
    return codes;
}

// Makes count symbols by cycling through the sixteen grid characters. For example, symbols(18) is
// "1234567890ABCD*#12".
QByteArray symbols(int count)
{
    QByteArray text;
    const QByteArray cycle = "1234567890ABCD*#";
    for (int i = 0; i < count; ++i)
        text += cycle.at(i % cycle.size());
    return text;
}

// Gives the same cycle in the form preparation stores it: * as Z, # as N, and commas between
// codes. For example, joinedSymbols(3) is "1,2,3", and joinedSymbols(32) has 32 codes and 31
// commas, 63 bytes in all.
QByteArray joinedSymbols(int count)
{
    QByteArray text;
    const QByteArray cycle = "1234567890ABCDZN";
    for (int i = 0; i < count; ++i) {
        if (i)
            text += ',';
        text += cycle.at(i % cycle.size());
    }
    return text;
}

} // namespace

// Tests PrepareSamples and PrepareScript turning grid rows into sample slots and key marks,
// ConvertTiming turning milliseconds into Relax and Wait, and ReadSpinEditText reading spin-box
// text.
class tst_Preparation : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void row_data();
    void row();
    void slotsFollowGridRows();
    void droppedRowsKeepTheirKeyMarks();
    void allEmptyFailsAndLeavesTiming();
    void marksAreClearedOnEveryRun();
    void timing_data();
    void timing();
    void relaxTable();
    void spinReading_data();
    void spinReading();
};

// Each row is one grid row's name and command, whether PrepareSamples accepts it, what slot 0 must
// hold, and which keys end up marked. A row with lower-case letters, only separators, a blank name
// or no command is refused and leaves the slot empty. A command without a name still marks its
// keys.
void tst_Preparation::row_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("command");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QByteArray>("storedName");
    QTest::addColumn<QByteArray>("storedCommand");
    QTest::addColumn<QByteArray>("used"); // codes of marked keys, in index order

    // "  Вызов "
    QTest::newRow("trimmed name and spaced digits")
        << QByteArray("  \xC2\xFB\xE7\xEE\xE2 ") << QByteArray(" 1 2 3 ") << true
        << QByteArray("\xC2\xFB\xE7\xEE\xE2") << QByteArray("1,2,3") << QByteArray("123");
    QTest::newRow("star and hash") << QByteArray("n") << QByteArray("*0#") << true
                                   << QByteArray("n") << QByteArray("Z,0,N") << QByteArray("Z0N");
    QTest::newRow("separators removed")
        << QByteArray("n") << QByteArray("12.34-56") << true << QByteArray("n")
        << QByteArray("1,2,3,4,5,6") << QByteArray("123456");
    QTest::newRow("all separators")
        << QByteArray("n") << QByteArray("1,2.3-4=5+6;7/8 9") << true << QByteArray("n")
        << QByteArray("1,2,3,4,5,6,7,8,9") << QByteArray("123456789");
    QTest::newRow("lower case is not upper-cased") << QByteArray("n") << QByteArray("abc") << false
                                                   << QByteArray() << QByteArray() << QByteArray();
    QTest::newRow("separators only drop the name too")
        << QByteArray("Name") << QByteArray(", ; .") << false << QByteArray() << QByteArray()
        << QByteArray();
    QTest::newRow("command without name marks keys")
        << QByteArray("  ") << QByteArray("123") << false << QByteArray() << QByteArray()
        << QByteArray("123");
    QTest::newRow("name without command") << QByteArray("Only") << QByteArray() << false
                                          << QByteArray() << QByteArray() << QByteArray();
    QTest::newRow("control characters in the name")
        << QByteArray("\tA\x01"
                      "B\r\n")
        << QByteArray("D") << true << QByteArray("AB") << QByteArray("D") << QByteArray("D");
    // A name of 63 x's, two spaces and "tail" is cut to 64 bytes. The cut keeps the space it ends
    // on instead of trimming it.
    QTest::newRow("name kept to 64, ending in a space")
        << QByteArray(63, 'x') + "  tail" << QByteArray("1") << true << QByteArray(63, 'x') + ' '
        << QByteArray("1") << QByteArray("1");
    // 32 symbols are stored as 63 bytes. The marks list each key once, in table order rather than
    // command order, so the cycle's 16 keys read "123A456B789CZ0ND".
    QTest::newRow("32 symbols fit in 63")
        << QByteArray("n") << symbols(32) << true << QByteArray("n") << joinedSymbols(32)
        << QByteArray("123A456B789CZ0ND");
    // A 33rd symbol makes the stored command 64 bytes, ending in the comma after the 32nd code.
    // The D past the limit is not stored; it is already marked from the cycle.
    QTest::newRow("33 symbols cut to 64 with a comma")
        << QByteArray("n") << symbols(32) + "D" << true << QByteArray("n")
        << joinedSymbols(32) + ',' << QByteArray("123A456B789CZ0ND");
    // Of 41 symbols only 32 "1," pairs are stored, yet the 9 past the limit is still marked.
    // Marking reads the whole command, not just the stored part.
    QTest::newRow("symbols beyond the limit still mark")
        << QByteArray("n") << QByteArray(40, '1') + "9" << true << QByteArray("n")
        << QByteArray("1,").repeated(32) << QByteArray("19");
}

// Puts the row into grid row 0 of an otherwise empty grid, then checks the return value, slot 0's
// name and command, and the key marks.
void tst_Preparation::row()
{
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, command);
    QFETCH(bool, valid);
    QFETCH(QByteArray, storedName);
    QFETCH(QByteArray, storedCommand);
    QFETCH(QByteArray, used);

    TScriptState state = freshState();
    TGridRows rows{};
    rows[0] = {name, command};
    QCOMPARE(PrepareSamples(rows, state), valid);
    QCOMPARE(state.Samples[0].Name.bytes(), storedName);
    QCOMPARE(state.Samples[0].Command.bytes(), storedCommand);
    QCOMPARE(usedCodes(state), used);
}

// Only rows 4 and 9 are filled, and only slots 4 and 9 get names. Slot index follows grid row
// index, so empty rows leave gaps instead of moving later rows up. The # in row 9 is stored as N.
void tst_Preparation::slotsFollowGridRows()
{
    TScriptState state = freshState();
    TGridRows rows{};
    rows[4] = {"Fifth", "5"};
    rows[9] = {"Last", "#"};
    QVERIFY(PrepareScript(rows, 40, 40, state));
    for (int s = 0; s < SlotCount; ++s) {
        const bool filled = s == 4 || s == 9;
        QCOMPARE(!state.Samples[s].Name.isEmpty(), filled);
    }
    QCOMPARE(state.Samples[4].Command.bytes(), QByteArray("5"));
    QCOMPARE(state.Samples[9].Name.bytes(), QByteArray("Last"));
    QCOMPARE(state.Samples[9].Command.bytes(), QByteArray("N"));
}

// Row 0 has a command but no name. It is dropped from the slots, yet its keys 1, 2 and 3 stay
// marked beside D from row 1. PrepareScript still succeeds because one row is valid.
void tst_Preparation::droppedRowsKeepTheirKeyMarks()
{
    TScriptState state = freshState();
    TGridRows rows{};
    rows[0] = {"", "123"};
    rows[1] = {"ok", "D"};
    QVERIFY(PrepareScript(rows, 40, 40, state));
    QCOMPARE(usedCodes(state), QByteArray("123D"));
    QVERIFY(state.Samples[0].Name.isEmpty());
}

// With no valid row, PrepareScript fails. Relax and Wait keep their earlier values 7 and 11, but
// the stale slot 3 and every key mark are cleared.
void tst_Preparation::allEmptyFailsAndLeavesTiming()
{
    TScriptState state = freshState();
    state.Relax = 7;
    state.Wait = 11;
    state.Samples[3].Name = "stale";
    state.Samples[3].Command = "1";
    const TGridRows rows{};
    QVERIFY(!PrepareScript(rows, 40, 40, state));
    QCOMPARE(state.Relax, 7);
    QCOMPARE(state.Wait, 11);
    for (const TSampleSlot &slot : state.Samples)
        QVERIFY(slot.Name.isEmpty() && slot.Command.isEmpty());
    QCOMPARE(usedCodes(state), QByteArray());
}

// Preparing again after row 0 changes leaves only the new command's key marked, so marks from an
// earlier run do not carry over.
void tst_Preparation::marksAreClearedOnEveryRun()
{
    TScriptState state = freshState();
    TGridRows rows{};
    rows[0] = {"a", "1234"};
    QVERIFY(PrepareScript(rows, 40, 40, state));
    rows[0] = {"a", "9"};
    QVERIFY(PrepareScript(rows, 40, 40, state));
    QCOMPARE(usedCodes(state), QByteArray("9"));
}

// Pulse and pause in milliseconds, with the Relax and Wait that ConvertTiming must give. 20 and
// 200 are the ends of the allowed range, and the 34 and 35 rows sit on either side of the first
// Relax step.
void tst_Preparation::timing_data()
{
    QTest::addColumn<int>("pulse");
    QTest::addColumn<int>("pause");
    QTest::addColumn<int>("relax");
    QTest::addColumn<int>("wait");
    QTest::newRow("defaults") << 40 << 40 << 2 << 5;
    QTest::newRow("minimum") << 20 << 20 << 1 << 3;
    QTest::newRow("maximum") << 200 << 200 << 9 << 26;
    QTest::newRow("separate roundings") << 57 << 20 << 2 << 5;
    QTest::newRow("60/20") << 60 << 20 << 3 << 6;
    QTest::newRow("34") << 34 << 40 << 1 << 4;
    QTest::newRow("35") << 35 << 40 << 2 << 5;
}

void tst_Preparation::timing()
{
    QFETCH(int, pulse);
    QFETCH(int, pause);
    QFETCH(int, relax);
    QFETCH(int, wait);
    // Only the pulse and pause are passed in; the result carries both Relax and Wait.
    const TTiming timing = ConvertTiming(pulse, pause);
    QCOMPARE(timing.Relax, relax);
    QCOMPARE(timing.Wait, wait);
}

// For each Relax from 1 to 9, every pulse from the first value for it up to the next entry must
// give that Relax, with pause fixed at 20. The closing 201 only ends the range for 9, so each
// pulse from 20 to 200 is checked exactly once.
void tst_Preparation::relaxTable()
{
    // Pulse lengths where Relax steps up: 35, 58, 81, ... 196.
    const int firstOf[] = {20, 35, 58, 81, 104, 127, 150, 173, 196, 201};
    for (int relax = 1; relax <= 9; ++relax) {
        for (int ms = firstOf[relax - 1]; ms < firstOf[relax]; ++ms)
            QCOMPARE(ConvertTiming(ms, 20).Relax, relax);
    }
}

// Spin-box text and the value ReadSpinEditText must return. Whole numbers, with optional leading
// spaces, a sign, leading zeros or a $, 0x or x hex prefix, are clamped to 20..200. Text not read
// in full gives 20, the same as a value below the minimum. This covers trailing spaces, units,
// decimals, bare hex digits, non-ASCII digits, numbers past int32 and hex that wraps negative.
void tst_Preparation::spinReading_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("value");
    QTest::newRow("plain") << QStringLiteral("40") << 40;
    QTest::newRow("leading spaces") << QStringLiteral("   77") << 77;
    QTest::newRow("plus sign") << QStringLiteral("+150") << 150;
    QTest::newRow("above maximum") << QStringLiteral("500") << 200;
    QTest::newRow("below minimum") << QStringLiteral("5") << 20;
    QTest::newRow("negative") << QStringLiteral("-50") << 20;
    QTest::newRow("zero") << QStringLiteral("0") << 20;
    QTest::newRow("leading zeros") << QStringLiteral("0099") << 99;
    QTest::newRow("hex dollar") << QStringLiteral("$64") << 100;
    QTest::newRow("hex 0x") << QStringLiteral("0x3C") << 60;
    QTest::newRow("hex x") << QStringLiteral("x1E") << 30;
    QTest::newRow("hex above maximum") << QStringLiteral("$FFF") << 200;
    QTest::newRow("hex wraps negative") << QStringLiteral("$FFFFFFFF") << 20;
    QTest::newRow("int32 max") << QStringLiteral("2147483647") << 200;
    QTest::newRow("beyond int32") << QStringLiteral("2147483648") << 20;
    QTest::newRow("far beyond") << QStringLiteral("99999999999999999999999") << 20;
    QTest::newRow("single space") << QStringLiteral(" ") << 20;
    QTest::newRow("lone minus") << QStringLiteral("-") << 20;
    QTest::newRow("trailing space") << QStringLiteral("40 ") << 20;
    QTest::newRow("letters after") << QStringLiteral("40ms") << 20;
    QTest::newRow("decimal point") << QStringLiteral("40.5") << 20;
    QTest::newRow("hex digits without prefix") << QStringLiteral("3C") << 20;
    QTest::newRow("prefix only") << QStringLiteral("$") << 20;
    QTest::newRow("space after sign") << QStringLiteral("- 40") << 20;
    QTest::newRow("arabic-indic digits") << QString::fromUtf16(u"\u0664\u0660") << 20;
}

void tst_Preparation::spinReading()
{
    QFETCH(QString, text);
    QFETCH(int, value);
    // Compares the value read with the expected one.
    QCOMPARE(ReadSpinEditText(text), value);
}

// Runs the tests without creating any application object.
QTEST_APPLESS_MAIN(tst_Preparation)
#include "tst_Preparation.moc"
