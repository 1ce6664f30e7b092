// SPDX-License-Identifier: MIT
#include "ScriptState.h"

#include <QtTest>

class tst_ToneKeys : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void table_data();
    void table();
    void fillLeavesUsedMarks();
    void findKey_data();
    void findKey();
    void typedAndScriptSymbols_data();
    void typedAndScriptSymbols();
    void spreadForTrackPosition_data();
    void spreadForTrackPosition();
    void boundedStringsCutOnAssignment();
    void stateStartsZeroed();
};

// Index i maps to row i / 4 and column i % 4; for example index 12 (Z) gives 941 and 1209 Hz, and
// index 14 (N) gives 941 and 1477 Hz.
void tst_ToneKeys::table_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QByteArray>("code");
    QTest::addColumn<int>("low");
    QTest::addColumn<int>("high");
    const char *codes[] = {"1", "2", "3", "A", "4", "5", "6", "B",
                           "7", "8", "9", "C", "Z", "0", "N", "D"};
    const int lows[] = {697, 770, 852, 941};
    const int highs[] = {1209, 1336, 1477, 1633};
    for (int i = 0; i < KeyCount; ++i)
        QTest::addRow("%d", i) << i << QByteArray(codes[i]) << lows[i / 4] << highs[i % 4];
}

void tst_ToneKeys::table()
{
    QFETCH(int, index);
    QFETCH(QByteArray, code);
    QFETCH(int, low);
    QFETCH(int, high);
    // The keys are value-initialised; the table fill sets codes and frequencies but no Used mark.
    TToneKeys keys{};
    FillToneKeyTable(keys);
    QCOMPARE(keys[index].Code.bytes(), code);
    QCOMPARE(int(keys[index].LowFreq), low);
    QCOMPARE(int(keys[index].HighFreq), high);
    QVERIFY(!keys[index].Used);
}

void tst_ToneKeys::fillLeavesUsedMarks()
{
    TToneKeys keys{};
    keys[5].Used = true;
    keys[5].Code = "x";
    // Filling rewrites the code of an existing entry but keeps its Used mark.
    FillToneKeyTable(keys);
    QVERIFY(keys[5].Used);
    QCOMPARE(keys[5].Code.bytes(), QByteArray("5"));
}

// Returns the table index, or -1 when no key matches. Only the script forms Z and N match, and the
// match is case-sensitive.
void tst_ToneKeys::findKey_data()
{
    QTest::addColumn<char>("code");
    QTest::addColumn<int>("index");
    QTest::newRow("Z is star") << 'Z' << 12;
    QTest::newRow("N is hash") << 'N' << 14;
    QTest::newRow("A before 4") << 'A' << 3;
    QTest::newRow("0 after 9") << '0' << 13;
    QTest::newRow("D last") << 'D' << 15;
    QTest::newRow("star itself") << '*' << -1;
    QTest::newRow("hash itself") << '#' << -1;
    QTest::newRow("lower case") << 'a' << -1;
    QTest::newRow("lower z") << 'z' << -1;
    QTest::newRow("E") << 'E' << -1;
}

void tst_ToneKeys::findKey()
{
    QFETCH(char, code);
    QFETCH(int, index);
    TToneKeys keys{};
    FillToneKeyTable(keys);
    QCOMPARE(FindToneKey(keys, code), index);
}

void tst_ToneKeys::typedAndScriptSymbols_data()
{
    QTest::addColumn<char>("typed");
    QTest::addColumn<char>("script");
    QTest::addColumn<bool>("isKey"); // the script's form names a key of the table
    QTest::newRow("star") << '*' << 'Z' << true;
    QTest::newRow("hash") << '#' << 'N' << true;
    QTest::newRow("digit") << '7' << '7' << true;
    QTest::newRow("letter key") << 'D' << 'D' << true;
    // Only the two keypad signs travel as letters; anything else passes as it is.
    QTest::newRow("comma") << ',' << ',' << false;
    QTest::newRow("Cyrillic byte") << '\xC0' << '\xC0' << false;
}

void tst_ToneKeys::typedAndScriptSymbols()
{
    QFETCH(char, typed);
    QFETCH(char, script);
    QFETCH(bool, isKey);
    QCOMPARE(ScriptSymbol(typed), script);
    QCOMPARE(TypedSymbol(script), typed);
    // Only the script form is looked up in the table; the typed and script forms convert into each
    // other.
    QCOMPARE(FindToneKey(DtmfKeys(), script) >= 0, isKey);
}

void tst_ToneKeys::spreadForTrackPosition_data()
{
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("delta");
    QTest::addColumn<QString>("caption");
    QTest::newRow("0") << 0 << 20 << QStringLiteral("20 Hz");
    // The initial position yields 30 Hz, the Delta used throughout the other tests.
    QTest::newRow("initial") << SpreadPositionInitial << 30 << QStringLiteral("30 Hz");
    QTest::newRow("3") << 3 << 35 << QStringLiteral("35 Hz");
    QTest::newRow("6") << 6 << 50 << QStringLiteral("50 Hz");
}

void tst_ToneKeys::spreadForTrackPosition()
{
    QFETCH(int, position);
    QFETCH(int, delta);
    QFETCH(QString, caption);
    QCOMPARE(DeltaForTrackPosition(position), delta);
    QCOMPARE(DeltaCaption(delta), caption);
}

// The bounds apply on assignment and count bytes: names up to 64, commands up to 64, codes up to
// 4.
void tst_ToneKeys::boundedStringsCutOnAssignment()
{
    TSampleSlot slot;
    slot.Name = QByteArray(70, 'n');
    QCOMPARE(slot.Name.size(), 64);
    slot.Command = QByteArray(64, 'c');
    QCOMPARE(slot.Command.bytes(), QByteArray(64, 'c'));
    TCodeString code = "ABCDEF";
    QCOMPARE(code.bytes(), QByteArray("ABCD"));
    // Cyrillic bytes count one character each.
    slot.Name = QByteArray(65, '\xC0');
    // A single-byte Cyrillic character takes one byte, so 65 of them are cut to 64.
    QCOMPARE(slot.Name.bytes(), QByteArray(64, '\xC0'));
}

// A default state has zero numbers, empty codes and no Used marks. This is why the other tests
// call FillToneKeyTable before use.
void tst_ToneKeys::stateStartsZeroed()
{
    const TScriptState state;
    QCOMPARE(state.Delta, 0);
    QCOMPARE(state.Relax, 0);
    QCOMPARE(state.Wait, 0);
    for (const TToneKey &key : state.Keys) {
        QVERIFY(!key.Used);
        QVERIFY(key.Code.isEmpty());
        QCOMPARE(key.LowFreq, 0);
    }
    for (const TSampleSlot &slot : state.Samples)
        QVERIFY(slot.Name.isEmpty() && slot.Command.isEmpty());
}

QTEST_APPLESS_MAIN(tst_ToneKeys)
#include "tst_ToneKeys.moc"
