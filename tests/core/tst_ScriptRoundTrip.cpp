// SPDX-License-Identifier: MIT
// Reading a script back as grid rows and settings: the round trip for every file the programs
// write, and what the entries say about files they would not write.

#include "Preparation.h"
#include "ScriptCheck.h"
#include "ScriptEntries.h"
#include "ScriptFormat.h"
#include "ScriptReader.h"
#include "TextFilters.h"
#include "WorkedExamples.h"

#include <QRandomGenerator>
#include <QtTest>

namespace {

// What the window and dsfgen do with entries: prepare them and write the file.
std::optional<QByteArray> writtenFrom(const TGridRows &rows, TPhase phase, int spread, int pulse,
                                      int pause)
{
    TScriptState state;
    FillToneKeyTable(state.Keys);
    state.Delta = spread;
    state.Phase = phase;
    if (!PrepareScript(rows, pulse, pause, state))
        return std::nullopt;
    return ScriptFileBytes(state);
}

std::optional<QByteArray> writtenFrom(const TScriptEntries &entries)
{
    return writtenFrom(entries.Rows, entries.Phase, entries.Spread, entries.PulseMs,
                       entries.PauseMs);
}

TScriptEntries entriesOf(const QByteArray &bytes)
{
    const TScriptReadResult read = ParseScript(bytes);
    if (!read.Script)
        qFatal("not read: %s", qPrintable(ScriptReadErrorText(read)));
    return ScriptEntries(*read.Script);
}

QString problemsText(const QList<TEntriesProblem> &problems)
{
    QStringList lines;
    for (const TEntriesProblem &problem : problems)
        lines << QStringLiteral("%1:%2: %3")
                     .arg(int(problem.Part))
                     .arg(problem.Line)
                     .arg(problem.Reason);
    return lines.join(u'\n');
}

QString rowsText(const TGridRows &rows)
{
    QStringList lines;
    for (const TRowTexts &row : rows) {
        if (!row.Name.isEmpty() || !row.Command.isEmpty())
            lines << QString::fromLatin1(row.Name + '|' + row.Command);
    }
    return lines.join(u'/');
}

// Random grid texts of the kinds that matter to the round trip.
class TRowMaker
{
public:
    explicit TRowMaker(quint32 seed) : m_random(seed) {}

    TGridRows Rows()
    {
        TGridRows rows{};
        for (TRowTexts &row : rows) {
            switch (m_random.bounded(6)) {
            case 0: // free
                break;
            case 1: // a command without a name: dropped, but its keys are listed
                row.Command = Command();
                break;
            case 2: // a name without a command
                row.Name = Name();
                break;
            default:
                row.Name = Name();
                row.Command = Command();
            }
        }
        return rows;
    }

    int Bounded(int lowest, int highest) { return m_random.bounded(lowest, highest + 1); }

private:
    char Pick(QByteArrayView from) { return from[m_random.bounded(int(from.size()))]; }

    // Latin and Cyrillic letters, "=", "[", spaces, DEL, the undefined 0x98, the non-breaking
    // space, and in short names the control characters that the filters drop.
    QByteArray Name()
    {
        static const QByteArray printable = "aZ9=[] ;#.\x7F\x98\xA0\xA8\xB8\xB9\xC0\xC1\xD1\xDF"
                                            "\xE0\xEF\xF0\xFF";
        static const QByteArray withControls = printable + "\t\x01";
        QByteArray name;
        if (m_random.bounded(4) == 0) {
            // Beyond the 64-character cut, often with a space right at it, so that the stored
            // name ends with that space.
            const int length = Bounded(65, 72);
            for (int i = 0; i < length; ++i)
                name.append(Pick(printable));
            name[0] = 'a';
            if (m_random.bounded(2) == 0)
                name[63] = ' ';
        } else {
            const int length = m_random.bounded(2) == 0 ? Bounded(1, 8) : Bounded(1, 40);
            for (int i = 0; i < length; ++i)
                name.append(Pick(withControls));
        }
        // Blanks around it, which preparation trims.
        if (m_random.bounded(4) == 0)
            name = "  " + name + " \t";
        // A name that begins with ";" is written as a comment line: left out here, and shown
        // on its own in the entries' table test.
        if (Trim(name).startsWith(';'))
            name.prepend('x');
        return name;
    }

    QByteArray Command()
    {
        static const QByteArray symbols = "0123456789ABCDZN*#";
        static const QByteArray others = ",.-=+;/ abcxyz\xC0";
        int length = 0;
        switch (m_random.bounded(4)) {
        case 0:
            length = Bounded(31, 34); // around the cut
            break;
        case 1:
            length = Bounded(35, 60);
            break;
        default:
            length = Bounded(0, 12);
        }
        QByteArray command;
        for (int i = 0; i < length; ++i)
            command.append(m_random.bounded(5) == 0 ? Pick(others) : Pick(symbols));
        return command;
    }

    QRandomGenerator m_random;
};

} // namespace

class tst_ScriptRoundTrip : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void everyWrittenFileComesBack();
    void lengthsForTiming_data();
    void lengthsForTiming();
    void everyTimingComesBack();
    void entries_data();
    void entries();
    void problems_data();
    void problems();
};

// Random rows under every phase, every spread and random lengths: the file written, read back
// as entries and written again is the same file, byte for byte, and the entries are what the
// grid and the two fields can hold.
void tst_ScriptRoundTrip::everyWrittenFileComesBack()
{
    TRowMaker maker(20240611);
    int files = 0;
    // How often the entries needed what only a longer text or a row without a name gives.
    int cutNames = 0;
    int cutCommands = 0;
    int namelessRows = 0;
    for (int phaseIndex = 0; phaseIndex < 2; ++phaseIndex) {
        const TPhase phase = PhaseFromItemIndex(phaseIndex);
        for (int position = SpreadPositionMin; position <= SpreadPositionMax; ++position) {
            const int spread = DeltaForTrackPosition(position);
            for (int run = 0; run < 200; ++run) {
                const TGridRows rows = maker.Rows();
                const int pulse = maker.Bounded(LengthMinMs, LengthMaxMs);
                const int pause = maker.Bounded(LengthMinMs, LengthMaxMs);
                const std::optional<QByteArray> file =
                    writtenFrom(rows, phase, spread, pulse, pause);
                if (!file)
                    continue; // the programs write nothing without a sample
                ++files;
                const TScriptReadResult read = ParseScript(*file);
                QVERIFY2(read.Script, qPrintable(ScriptReadErrorText(read) + u'\n' +
                                                 QString::fromLatin1(*file)));
                const TScriptEntries entries = ScriptEntries(*read.Script);
                QVERIFY2(entries.Problems.isEmpty(), qPrintable(problemsText(entries.Problems)));
                QVERIFY(entries.Notes.isEmpty());
                for (const TRowTexts &row : entries.Rows) {
                    QCOMPARE(FilterNameEditorText(row.Name), row.Name);
                    QCOMPARE(FilterCommandEditorText(row.Command), row.Command);
                    cutNames += row.Name.size() > TSampleString::MaxLen;
                    cutCommands += row.Command.size() > TSampleString::MaxLen / 2;
                    namelessRows += row.Name.isEmpty() && !row.Command.isEmpty();
                }
                // Line by line, so that a failure shows the line that differs.
                QCOMPARE(writtenFrom(entries).value_or("<nothing written>").split('\n'),
                         file->split('\n'));
            }
        }
    }
    QVERIFY(files > 2000);
    QVERIFY(cutNames > 50);
    QVERIFY(cutCommands > 50);
    QVERIFY(namelessRows > 50);
}

void tst_ScriptRoundTrip::lengthsForTiming_data()
{
    QTest::addColumn<int>("relax");
    QTest::addColumn<int>("wait");
    QTest::addColumn<int>("pulse");
    QTest::addColumn<int>("pause");
    // What a person most likely typed: lengths the check accepts, round ones, near relax x 23.
    QTest::newRow("the defaults") << 2 << 5 << 40 << 40;
    QTest::newRow("50/50") << 2 << 6 << 50 << 50;
    QTest::newRow("a pause of 40 is all that fits") << 3 << 7 << 60 << 40;
    QTest::newRow("70/50") << 3 << 8 << 70 << 50;
    QTest::newRow("only fives fit") << 4 << 9 << 85 << 40;
    QTest::newRow("the longest") << 9 << 26 << 200 << 200;
    // No pair the check accepts gives these: the roundest that gives them.
    QTest::newRow("the shortest") << 1 << 3 << 20 << 20;
    QTest::newRow("short pulse") << 1 << 4 << 20 << 40;
    QTest::newRow("short pause") << 2 << 4 << 35 << 20;
}

void tst_ScriptRoundTrip::lengthsForTiming()
{
    QFETCH(int, relax);
    QFETCH(int, wait);
    QFETCH(int, pulse);
    QFETCH(int, pause);
    const std::optional<TLengths> lengths = LengthsForTiming(relax, wait);
    QVERIFY(lengths);
    QCOMPARE(lengths->PulseMs, pulse);
    QCOMPARE(lengths->PauseMs, pause);

    // The script written from what is read back is the file again, and the check finds
    // nothing about its lengths where lengths it accepts give these counts.
    TGridRows rows{};
    rows[0] = {"Call", "12"};
    const std::optional<QByteArray> file =
        writtenFrom(rows, TPhase::InPhase, SpreadDefaultHz, pulse, pause);
    QVERIFY(file);
    const TScriptEntries entries = entriesOf(*file);
    QCOMPARE(entries.PulseMs, pulse);
    QCOMPARE(entries.PauseMs, pause);
    QCOMPARE(writtenFrom(entries), file);
    TScriptState state;
    FillToneKeyTable(state.Keys);
    state.Delta = SpreadDefaultHz;
    QVERIFY(PrepareScript(entries.Rows, entries.PulseMs, entries.PauseMs, state));
    const bool accepted = pulse >= CheckMinLengthMs && pause >= CheckMinLengthMs;
    QCOMPARE(CheckScript(state, entries.PulseMs, entries.PauseMs).isEmpty(), accepted);
}

void tst_ScriptRoundTrip::everyTimingComesBack()
{
    // Every pair of counts that lengths of 20 to 200 ms give comes back as lengths that give it,
    // and as lengths the check accepts wherever such lengths give it.
    QSet<std::pair<int, int>> reachable;
    QSet<std::pair<int, int>> acceptable;
    for (int pulse = LengthMinMs; pulse <= LengthMaxMs; ++pulse) {
        for (int pause = LengthMinMs; pause <= LengthMaxMs; ++pause) {
            const TTiming timing = ConvertTiming(pulse, pause);
            reachable.insert({timing.Relax, timing.Wait});
            if (pulse >= CheckMinLengthMs && pause >= CheckMinLengthMs)
                acceptable.insert({timing.Relax, timing.Wait});
        }
    }
    for (int relax = -1; relax <= 12; ++relax) {
        for (int wait = -1; wait <= 30; ++wait) {
            const std::optional<TLengths> lengths = LengthsForTiming(relax, wait);
            QCOMPARE(lengths.has_value(), reachable.contains({relax, wait}));
            if (!lengths)
                continue;
            const TTiming timing = ConvertTiming(lengths->PulseMs, lengths->PauseMs);
            QCOMPARE(timing.Relax, relax);
            QCOMPARE(timing.Wait, wait);
            QCOMPARE(lengths->PulseMs >= CheckMinLengthMs && lengths->PauseMs >= CheckMinLengthMs,
                     acceptable.contains({relax, wait}));
        }
    }
}

void tst_ScriptRoundTrip::entries_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("rows");
    QTest::addColumn<int>("phase");
    QTest::addColumn<int>("spread");
    QTest::addColumn<int>("pulse");
    QTest::addColumn<int>("pause");
    QTest::addColumn<QString>("notes");

    QTest::newRow("default example")
        << defaultExampleFile() << QStringLiteral("Test|12*") << 0 << 30 << 40 << 40 << QString();
    // No pair the check accepts gives these counts; the roundest is the one it was made with.
    QTest::newRow("anti-phase example")
        << antiPhaseExampleFile()
        << QStringLiteral("\u00D1\u00E8\u00E3\u00ED\u00E0\u00EB|#D0/\u00D1\u00F2\u00EE\u00EF|99")
        << 1 << 50 << 60 << 20 << QString();

    const auto file = [](std::initializer_list<const char *> keysAndSamples, const char *timing) {
        QList<QByteArray> lines{"[Detector Script]", "",          "[Methods]", "Method=Left",
                                "Method=Right",      "Method=Add"};
        if (*timing)
            lines << timing;
        lines << ""
              << "[Command]"
              << "; Delta=30 Hz";
        bool samples = false;
        for (const char *line : keysAndSamples) {
            if (!samples && !QByteArray(line).contains("+")) {
                lines << ""
                      << "[Samples]";
                samples = true;
            }
            lines << line;
        }
        if (!samples)
            lines << ""
                  << "[Samples]";
        lines << ""
              << "[End Of Script]";
        return lines.join("\r\n") + "\r\n";
    };
    // Keys that no sample uses, as a row without a name marked them.
    QTest::newRow("key of a dropped row")
        << file({"1= 667-727 + 1179-1239", "A= 667-727 + 1603-1663", "N= 911-971 + 1447-1507",
                 "x=1"},
                "")
        << QStringLiteral("x|1/|A#") << 0 << 30 << 50 << 50 << QString();
    // ... and as symbols past a command's cut: there they stay, the command unchanged.
    const QByteArray cut = QByteArray("c=") + QByteArray("1,").repeated(32);
    QTest::newRow("key past a cut")
        << file({"1= 667-727 + 1179-1239", "A= 667-727 + 1603-1663", cut.constData()}, "")
        << QStringLiteral("c|%1A").arg(QString(32, u'1')) << 0 << 30 << 50 << 50 << QString();
    QTest::newRow("cut without other keys")
        << file({"1= 667-727 + 1179-1239", cut.constData()}, "")
        << QStringLiteral("c|%1").arg(QString(33, u'1')) << 0 << 30 << 50 << 50 << QString();
    // The writer cut the name right behind a space; only a longer name gives that space back.
    const QByteArray cutName = QByteArray(63, 'n') + " =1";
    QTest::newRow("name cut behind a space")
        << file({"1= 667-727 + 1179-1239", cutName.constData()}, "")
        << QString(63, u'n') + QStringLiteral(" \u0085|1") << 0 << 30 << 50 << 50 << QString();
    QTest::newRow("lengths at the ends")
        << file({"1= 667-727 + 1179-1239", "x=1"}, "Relax=9\r\nWait=26") << QStringLiteral("x|1")
        << 0 << 30 << 200 << 200 << QString();
    QTest::newRow("shortest lengths")
        << file({"1= 667-727 + 1179-1239", "x=1"}, "Relax=1\r\nWait=3") << QStringLiteral("x|1")
        << 0 << 30 << 20 << 20 << QString();
    QTest::newRow("commented sample")
        << file({"1= 667-727 + 1179-1239", "x=1", ";old=1"}, "") << QStringLiteral("x|1") << 0 << 30
        << 50 << 50
        << QStringLiteral("0:14: строка начинается с \";\": это комментарий, а не образец");
    // Hand-written forms with the same meaning.
    QTest::newRow("hand-written")
        << QByteArray("[detector script]\n[methods]\nmethod = left\nmethod = right\nmethod = dec\n"
                      "[command]\nZ= 921-961 + 1189-1229\n[samples]\nStop here = Z, Z\n"
                      "[end of script]")
        << QStringLiteral("Stop here|**") << 1 << 20 << 50 << 50 << QString();
}

void tst_ScriptRoundTrip::entries()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, rows);
    QFETCH(int, phase);
    QFETCH(int, spread);
    QFETCH(int, pulse);
    QFETCH(int, pause);
    QFETCH(QString, notes);

    const TScriptEntries entries = entriesOf(file);
    QCOMPARE(problemsText(entries.Problems), QString());
    QCOMPARE(problemsText(entries.Notes), notes);
    QCOMPARE(rowsText(entries.Rows), rows);
    QCOMPARE(int(entries.Phase), phase);
    QCOMPARE(entries.Spread, spread);
    QCOMPARE(entries.PulseMs, pulse);
    QCOMPARE(entries.PauseMs, pause);
    // Files as the programs write them come back whole.
    if (file.endsWith("[End Of Script]\r\n") && notes.isEmpty())
        QCOMPARE(writtenFrom(entries).value_or("<nothing>"), file);
}

void tst_ScriptRoundTrip::problems_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("problems");
    QTest::addColumn<int>("nearest"); // the spread windows tuned by hand move to, or 0

    const auto withLine = [](int line, const QByteArray &text) {
        QList<QByteArray> lines = defaultExampleFile().split('\n');
        lines[line - 1] = text + '\r';
        return lines.join('\n');
    };
    const auto withSamples = [](const QList<QByteArray> &samples) {
        QList<QByteArray> lines = defaultExampleFile().split('\n');
        lines.removeAt(15);
        for (qsizetype i = samples.size() - 1; i >= 0; --i)
            lines.insert(15, samples[i] + '\r');
        return lines.join('\n');
    };
    // Parts: 0 rows, 1 phase, 2 spread, 3 timing.
    QTest::newRow("methods")
        << withLine(6, "Method=Mono")
        << QStringLiteral(
               "1:3: методы \"Left, Right, Mono\": программа пишет Left, Right и Add или Dec")
        << 0;
    QTest::newRow("methods in another order")
        << withLine(4, "Method=Right")
        << QStringLiteral(
               "1:3: методы \"Right, Right, Add\": программа пишет Left, Right и Add или Dec")
        << 0;
    QTest::newRow("timing out of reach")
        << withLine(7, "Wait=1")
        << QStringLiteral("3:7: Relax=2 и Wait=1 не получить из длин импульса и паузы 20..200 мс")
        << 0;
    QTest::newRow("spread off the steps")
        << QByteArray(defaultExampleFile()).replace("Delta=30", "Delta=33")
        << QStringLiteral("2:10: разброс 33 Гц: программа пишет один из 20 25 30 35 40 45 50")
        << 30;
    QTest::newRow("window off the spread")
        << withLine(12, "2= 667-727 + 1306-1367")
        << QStringLiteral("2:12: окна кода 2 не те, что программа пишет при разбросе 30 Гц") << 30;
    QTest::newRow("no spread to be had")
        << QByteArray(defaultExampleFile())
               .replace("; Delta=30 Hz", "")
               .replace("1179-1239\r\n2= 667-727", "1179-1239\r\n2= 677-717")
        << QStringLiteral(
               "2:11: нет строки \"; Delta=\", а окна кодов не складываются в один разброс")
        << 30;
    // Tuned by hand: each window moves to the step nearest to all of them.
    QTest::newRow("windows of 45 Hz, one bound 3 Hz off")
        << QByteArray(defaultExampleFile())
               .replace("; Delta=30 Hz", "")
               .replace("1= 667-727 + 1179-1239", "1= 652-742 + 1164-1257")
               .replace("2= 667-727 + 1306-1366", "2= 652-742 + 1291-1381")
               .replace("Z= 911-971 + 1179-1239", "Z= 896-986 + 1164-1254")
        << QStringLiteral(
               "2:11: нет строки \"; Delta=\", а окна кодов не складываются в один разброс")
        << 45;
    QTest::newRow("code without windows")
        << withLine(12, "") << QStringLiteral("2:16: у кода 2 нет окон в разделе [Command]") << 0;
    QTest::newRow("sample without command")
        << withSamples({"Test=1,2,Z", "Empty="})
        << QStringLiteral("0:17: образец без команды: программа таких не пишет") << 0;
    QTest::newRow("name with a tab")
        << withSamples({"Te\tst=1,2,Z"})
        << QStringLiteral("0:16: в названии табуляция: программа её не пишет") << 0;
    QTest::newRow("name too long") << withSamples({QByteArray(65, 'n') + "=1,2,Z"})
                                   << QStringLiteral("0:16: название длиннее 64 знаков") << 0;
    QTest::newRow("command too long")
        << withSamples({"Test=1,2,Z", "Long=" + QByteArray("1,").repeated(32) + "2"})
        << QStringLiteral("0:17: команда длиннее 64 знаков") << 0;
    QTest::newRow("comma at the end of a short command")
        << withSamples({"Test=1,2,Z,"})
        << QStringLiteral("0:16: команда кончается запятой, а программа ставит её в конце только "
                          "при обрезке до 64 знаков")
        << 0;
    QList<QByteArray> eleven;
    for (int i = 0; i < 11; ++i)
        eleven << "S" + QByteArray::number(i) + "=1,2,Z";
    QTest::newRow("eleven samples")
        << withSamples(eleven)
        << QStringLiteral("0:26: образцов больше, чем строк в таблице (10): отсюда они не войдут")
        << 0;
    QList<QByteArray> ten;
    for (int i = 0; i < 10; ++i)
        ten << "S" + QByteArray::number(i) + "=1,2";
    QTest::newRow("unused key and no free row")
        << withSamples(ten)
        << QStringLiteral(
               "0:13: код * не нужен ни одному образцу, а свободной строки таблицы для него нет")
        << 0;
}

void tst_ScriptRoundTrip::problems()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, problems);
    QFETCH(int, nearest);
    const TScriptEntries entries = entriesOf(file);
    QCOMPARE(problemsText(entries.Problems), problems);
    QCOMPARE(entries.NearestSpread.value_or(0), nearest);
    if (nearest != 0)
        QCOMPARE(entries.Spread, nearest);
}

QTEST_GUILESS_MAIN(tst_ScriptRoundTrip)
#include "tst_ScriptRoundTrip.moc"
