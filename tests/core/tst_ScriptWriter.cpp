// SPDX-License-Identifier: MIT
#include "FileFixtures.h"
#include "ScriptFormat.h"
#include "WorkedExamples.h"

#include <QtTest>

namespace {

// Builds the state that bytes_data compares against defaultExampleFile(): Delta 30, Relax 2, Wait
// 5, three keys marked used and only sample slot 0 filled.
TScriptState defaultExample()
{
    TScriptState state;
    FillToneKeyTable(state.Keys);
    state.Delta = 30;
    state.Relax = 2;
    state.Wait = 5;
    // Indices 0, 1 and 12 hold the codes 1, 2 and Z (see the table in tst_ToneKeys), which are
    // exactly the keys the sample command "1,2,Z" names.
    state.Keys[0].Used = state.Keys[1].Used = state.Keys[12].Used = true;
    state.Samples[0] = {"Test", "1,2,Z"};
    return state;
}

// Marks keys 10, 13, 14 and 15, whose codes are 9, 0, N and D, the keys named by the two sample
// commands; slot 1 is left empty between the filled slots 0 and 2.
TScriptState antiPhaseExample()
{
    TScriptState state;
    FillToneKeyTable(state.Keys);
    state.Delta = 50;
    state.Phase = TPhase::AntiPhase;
    state.Relax = 3;
    state.Wait = 6;
    for (int k : {10, 13, 14, 15})
        state.Keys[k].Used = true;
    state.Samples[0] = {"\xD1\xE8\xE3\xED\xE0\xEB", "N,D,0"}; // "Сигнал"
    state.Samples[2] = {"\xD1\xF2\xEE\xEF", "9,9"};           // "Стоп"
    return state;
}

// Takes the state by value, so the example passed in is copied and only Phase differs in the
// result.
TScriptState withPhase(TScriptState state, TPhase phase)
{
    state.Phase = phase;
    return state;
}

} // namespace

class tst_ScriptWriter : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void bytes_data();
    void bytes();
    void keyLinesAreTwentyTwoCharacters();
    void writesAndReplacesWholeFiles();
    void failedWriteKeepsTheEarlierFile();
};

// Each row pairs the writer's output with the bytes it must equal. The size checks on the fixtures
// make a changed fixture fail here rather than match changed writer output.
void tst_ScriptWriter::bytes_data()
{
    QTest::addColumn<QByteArray>("actual");
    QTest::addColumn<QByteArray>("expected");

    const QByteArray defaults = defaultExampleFile();
    QCOMPARE(defaults.size(), 223);
    QTest::newRow("default settings") << ScriptFileBytes(defaultExample()) << defaults;

    const QByteArray anti = antiPhaseExampleFile();
    QCOMPARE(anti.size(), 260);
    QTest::newRow("anti-phase") << ScriptFileBytes(antiPhaseExample()) << anti;

    // Radio group indices other than 1 are in-phase.
    QTest::newRow("item 7 is in-phase")
        << ScriptFileBytes(withPhase(defaultExample(), PhaseFromItemIndex(7))) << defaults;
    // Both rows compare against the same fixtures as the rows above, so a phase derived from a
    // radio item index must render byte for byte like the enum set directly.
    QTest::newRow("item 1 is anti-phase")
        << ScriptFileBytes(withPhase(antiPhaseExample(), PhaseFromItemIndex(1))) << anti;

    // No key used and no sample filled. The expected bytes show that Relax 2 with Wait 6 produce
    // no timing lines, while Relax 1 and Wait 3 in the next row do.
    TScriptState empty;
    FillToneKeyTable(empty.Keys);
    empty.Delta = 30;
    empty.Relax = 2;
    empty.Wait = 6;
    const QByteArray minimal = crlfLines({"[Detector Script]", "", "[Methods]", "Method=Left",
                                          "Method=Right", "Method=Add", "", "[Command]",
                                          "; Delta=30 Hz", "", "[Samples]", "", "[End Of Script]"});
    // The 13 lines hold 105 characters; adding a CR LF to each gives 131, so the last line ends
    // with CR LF too.
    QCOMPARE(minimal.size(), 131);
    QTest::newRow("nothing used, default timing") << ScriptFileBytes(empty) << minimal;

    // The name decides alone; names are written as they are, duplicates included. A key
    // marked used is listed though no sample uses it.
    TScriptState odd = empty;
    odd.Relax = 1;
    odd.Wait = 3;
    // Index 3 is key A (697 and 1633 Hz). With Delta 30 its line reads "A= 667-727 + 1603-1663":
    // each frequency minus and plus Delta, 22 characters in all.
    odd.Keys[3].Used = true;
    // A sample is written as name, '=', command, so "A=B" with "1" gives "A=B=1" and an empty
    // command gives "name only=". Slots 1, 5 and 7 come out in slot order.
    odd.Samples[1] = {"A=B", "1"};
    odd.Samples[5] = {"A=B", "2"};
    odd.Samples[7] = {"name only", ""};
    QTest::newRow("odd names") << ScriptFileBytes(odd)
                               << crlfLines({"[Detector Script]", "", "[Methods]", "Method=Left",
                                             "Method=Right", "Method=Add", "Relax=1", "Wait=3", "",
                                             "[Command]", "; Delta=30 Hz", "A= 667-727 + 1603-1663",
                                             "", "[Samples]", "A=B=1", "A=B=2", "name only=", "",
                                             "[End Of Script]"});
}

void tst_ScriptWriter::bytes()
{
    QFETCH(QByteArray, actual);
    QFETCH(QByteArray, expected);
    // A whole-array comparison, so line endings, section order and trailing bytes all count.
    QCOMPARE(actual, expected);
}

// For every track position 0..6 with all 16 keys used, each key line must be 22 characters long.
// Low tones minus or plus up to 50 Hz stay three digits (647..991) and high tones stay four
// (1159..1683), so the width never changes.
void tst_ScriptWriter::keyLinesAreTwentyTwoCharacters()
{
    for (int position = 0; position <= 6; ++position) {
        TScriptState state;
        FillToneKeyTable(state.Keys);
        state.Delta = DeltaForTrackPosition(position);
        for (TToneKey &key : state.Keys)
            key.Used = true;
        const QList<QByteArray> fileLines = ScriptFileBytes(state).split('\n');
        // Skips the "[Command]" line and the "; Delta" comment line that follows it. Splitting on
        // '\n' leaves the CR at the end of each line.
        const qsizetype first = fileLines.indexOf("[Command]\r") + 2;
        for (int k = 0; k < KeyCount; ++k) {
            const QByteArray &line = fileLines.at(first + k);
            QCOMPARE(line.size(), 23); // 22 characters and the CR
            // The first byte of line k is key k's code, so the key lines follow table order.
            QCOMPARE(line.at(0), state.Keys[k].Code.bytes().at(0));
        }
    }
}

void tst_ScriptWriter::writesAndReplacesWholeFiles()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("out.dsf"));
    // A 4096-byte file that is longer than the script, so any tail left behind by the old contents
    // would show up in the comparison below.
    QVERIFY(writeFile(path, QByteArray(4096, 'x')));
    QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                            QFileDevice::ReadGroup));
    const TWriteResult result = WriteScriptFile(defaultExample(), path);
    QCOMPARE(result.Outcome, TWriteOutcome::Written);
    QCOMPARE(readFile(path), ScriptFileBytes(defaultExample()));
    // rw-r----- as before: replacing the file does not widen who may read it.
    QCOMPARE(int(QFile::permissions(path) & 0x0777), 0x0640);
    // Hidden entries are listed as well, so a dot-named temporary file left next to the target
    // would make this comparison fail.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
             QStringList{QStringLiteral("out.dsf")});
}

void tst_ScriptWriter::failedWriteKeepsTheEarlierFile()
{
    // A file size limit in a child process makes the write fail part way, as a full disk
    // would; the child reports the outcome.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("keep.dsf"));
    const QByteArray earlier = "earlier contents that must survive\r\n";
    QVERIFY(writeFile(path, earlier));

    // The lambda runs in the child; the QByteArray it returns comes back as child.report.
    const ChildReport child = reportFromChild(100, [&] {
        const TWriteResult result = WriteScriptFile(defaultExample(), path);
        // Requires both the WriteFailed outcome and a non-empty error text; either one alone
        // yields the failure report.
        const bool failedWithText =
            result.Outcome == TWriteOutcome::WriteFailed && !result.ErrorText.isEmpty();
        return QByteArray(failedWithText ? "failed with a text" : "not failed as expected");
    });
    QVERIFY(child.exitedCleanly);
    QCOMPARE(child.report, QByteArray("failed with a text"));
    // The earlier contents survive byte for byte, and the listing below shows no leftover file
    // beside them.
    QCOMPARE(readFile(path), earlier);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
             QStringList{QStringLiteral("keep.dsf")});
}

QTEST_GUILESS_MAIN(tst_ScriptWriter)
#include "tst_ScriptWriter.moc"
