// SPDX-License-Identifier: MIT
#include "FileFixtures.h"
#include "Messages.h"
#include "ScriptReader.h"
#include "WorkedExamples.h"

#include <QTemporaryDir>
#include <QtTest>

namespace {

// The default example with one line replaced (1-based), to break it at a known place.
QByteArray defaultWithLine(int line, const QByteArray &text)
{
    QList<QByteArray> lines = defaultExampleFile().split('\n');
    lines[line - 1] = text + '\r';
    return lines.join('\n');
}

// Like crlfLines, but ends every line with LF alone.
QByteArray lfLines(std::initializer_list<const char *> texts)
{
    QByteArray out;
    for (const char *text : texts)
        out += QByteArray(text) + '\n';
    return out;
}

// Shows each key as CODE@LINE LOW+HIGH, for example "1@11 667-727+1179-1239", separated by spaces.
QString keysText(const QList<TScriptKey> &keys)
{
    QStringList parts;
    for (const TScriptKey &key : keys)
        parts << QStringLiteral("%1@%2 %3-%4+%5-%6")
                     .arg(QString::fromLatin1(key.Code))
                     .arg(key.Line)
                     .arg(key.Low.Min)
                     .arg(key.Low.Max)
                     .arg(key.High.Min)
                     .arg(key.High.Max);
    return parts.join(u' ');
}

// Shows each sample as LINE@[NAME|COMMAND]. Latin-1 gives one character per byte, so name bytes
// show unchanged.
QString samplesText(const QList<TScriptSample> &samples)
{
    QStringList parts;
    for (const TScriptSample &sample : samples)
        parts << QStringLiteral("%1@[%2|%3]")
                     .arg(sample.Line)
                     .arg(QString::fromLatin1(sample.Name), QString::fromLatin1(sample.Command));
    return parts.join(u' ');
}

// Everything read, in one line that a failing comparison shows whole.
QString summary(const TScriptFile &script)
{
    QStringList methods;
    for (const QByteArray &method : script.Methods)
        methods << QString::fromLatin1(method);
    // The first eight arg calls fill %1 to %8 in turn. The final call fills %9, %10 and %11 in one
    // pass.
    return QStringLiteral("methods %1@%2; relax %3@%4; wait %5@%6; spread %7@%8; keys %9; "
                          "samples %10; commented %11")
        .arg(methods.join(u','))
        .arg(script.MethodsLine)
        .arg(script.Relax)
        .arg(script.RelaxLine)
        .arg(script.Wait)
        .arg(script.WaitLine)
        .arg(script.Spread ? QString::number(*script.Spread) : QStringLiteral("none"))
        .arg(script.SpreadLine)
        .arg(keysText(script.Keys), samplesText(script.Samples),
             samplesText(script.CommentedSamples));
}

} // namespace

// Tests ParseScript on bytes in memory, ScriptReadErrorText for the messages, and ReadScriptFile
// on real files.
class tst_ScriptReader : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void reads_data();
    void reads();
    void refuses_data();
    void refuses();
    void readsFiles();
};

// Files that must be read, each with the summary it must give; line numbers count from 1.
void tst_ScriptReader::reads_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("expected");

    const QString defaults = QStringLiteral(
        "methods Left,Right,Add@3; relax 2@0; wait 5@7; spread 30@10; keys 1@11 667-727+1179-1239 "
        "2@12 667-727+1306-1366 Z@13 911-971+1179-1239; samples 16@[Test|1,2,Z]; commented ");
    QTest::newRow("default example") << defaultExampleFile() << defaults;
    QTest::newRow("anti-phase example")
        << antiPhaseExampleFile()
        << QStringLiteral("methods Left,Right,Dec@3; relax 3@7; wait 6@0; spread 50@10; keys 9@11 "
                          "802-902+1427-1527 0@12 891-991+1286-1386 N@13 891-991+1427-1527 D@14 "
                          "891-991+1583-1683; samples 17@[\u00D1\u00E8\u00E3\u00ED\u00E0\u00EB|N,"
                          "D,0] 18@[\u00D1\u00F2\u00EE\u00EF|9,9]; commented ");
    // Lines may end in LF alone, and the last line may have no ending; both read the same as the
    // default.
    QTest::newRow("LF line ends") << QByteArray(defaultExampleFile()).replace("\r\n", "\n")
                                  << defaults;
    QTest::newRow("no line end after the last line") << defaultExampleFile().chopped(2) << defaults;
    QTest::newRow("minimal file")
        << crlfLines({"[Detector Script]", "", "[Methods]", "Method=Left", "Method=Right",
                      "Method=Add", "", "[Command]", "; Delta=30 Hz", "", "[Samples]", "",
                      "[End Of Script]"})
        << QStringLiteral("methods Left,Right,Add@3; relax 2@0; wait 6@0; spread 30@9; keys ; "
                          "samples ; commented ");

    // What a person editing the file by hand plainly means.
    QTest::newRow("hand-edited")
        << lfLines({"; made by hand",
                    "",
                    "  [detector script]  ",
                    "[ METHODS ]",
                    "method = left",
                    "\tMethod=Right\t",
                    "Method =Add",
                    "relax= 3 ",
                    "WAIT =7",
                    "",
                    "[Command]",
                    ";delta = 25hz",
                    "1 =667 - 727+1179 -1239  ",
                    "; a comment",
                    "[samples]",
                    "  A = B =1, 2 ,Z  ",
                    "Cut=1,2,",
                    ";Old=3",
                    "; not a sample",
                    "[End of Script]",
                    "",
                    "; done"})
        << QStringLiteral("methods left,Right,Add@4; relax 3@8; wait 7@9; spread 25@12; keys 1@13 "
                          "667-727+1179-1239; samples 16@[A = B |1, 2 ,Z] 17@[Cut|1,2,]; "
                          "commented 18@[;Old|3]");
    // The writer puts a name that begins with ";" on a line like any other; a reader of INI
    // files, the detector too, skips such a line as a comment.
    QTest::newRow("name beginning with a semicolon")
        << crlfLines({"[Detector Script]", "", "[Methods]", "Method=Left", "Method=Right",
                      "Method=Add", "", "[Command]", "; Delta=30 Hz", "1= 667-727 + 1179-1239", "",
                      "[Samples]", ";x=y=1", ";=1", "", "[End Of Script]"})
        << QStringLiteral("methods Left,Right,Add@3; relax 2@0; wait 6@0; spread 30@9; keys 1@10 "
                          "667-727+1179-1239; samples ; commented 13@[;x=y|1] 14@[;|1]");
    QTest::newRow("spread from windows that agree")
        << crlfLines({"[Detector Script]", "[Methods]", "[Command]", "4= 750-790 + 1189-1229",
                      "D= 921-961 + 1613-1653", "[Samples]", "x=", "[End Of Script]"})
        << QStringLiteral("methods @2; relax 2@0; wait 6@0; spread 20@0; keys 4@4 "
                          "750-790+1189-1229 D@5 921-961+1613-1653; samples 7@[x|]; commented ");
    // D's low window is 30 Hz wide on each side while the others are 20, so the windows disagree
    // and no spread is given.
    QTest::newRow("windows that disagree give no spread")
        << crlfLines({"[Detector Script]", "[Methods]", "[Command]", "4= 750-790 + 1189-1229",
                      "D= 911-971 + 1613-1653", "[Samples]", "[End Of Script]"})
        << QStringLiteral("methods @2; relax 2@0; wait 6@0; spread none@0; keys 4@4 "
                          "750-790+1189-1229 D@5 911-971+1613-1653; samples ; commented ");
    // 668-728 is centred on 698, not on the key's 697 Hz, so no spread can be derived from it.
    QTest::newRow("off-centre windows give no spread")
        << crlfLines({"[Detector Script]", "[Methods]", "[Command]", "1= 668-728 + 1180-1240",
                      "[Samples]", "[End Of Script]"})
        << QStringLiteral("methods @2; relax 2@0; wait 6@0; spread none@0; keys 1@4 "
                          "668-728+1180-1240; samples ; commented ");
    // Bytes 0x98 and 0x7F are text, and so is every other code from 32 up.
    QTest::newRow("every text byte in a name")
        << crlfLines({"[Detector Script]", "[Methods]", "[Command]", "[Samples]",
                      "\x7F\x98\xA0\xFF\x80 =\t=1", "[End Of Script]"})
        << QStringLiteral("methods @2; relax 2@0; wait 6@0; spread none@0; keys ; samples "
                          "5@[\u007F\u0098\u00A0\u00FF\u0080 =\t|1]; commented ");
}

// Every row must parse; a failure shows the error text. A successful read leaves Error empty and
// ErrorLine 0.
void tst_ScriptReader::reads()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, expected);
    const TScriptReadResult result = ParseScript(bytes);
    QVERIFY2(result.Script, qPrintable(ScriptReadErrorText(result)));
    QCOMPARE(result.Error, QString());
    QCOMPARE(result.ErrorLine, 0);
    // Latin-1 shows the Windows-1251 bytes one to one.
    QCOMPARE(summary(*result.Script), expected);
}

// Files that must be refused, with the exact message. Most change one line of the default example
// through defaultWithLine, so the line in the message is known.
void tst_ScriptReader::refuses_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("expected");

    QTest::newRow("window without its upper bound")
        << defaultWithLine(12, "2= 667-727 + 1306-")
        << QStringLiteral("строка 12: окно без верхней границы");
    // A bound with no dash is reported the same way as a missing upper bound.
    QTest::newRow("window without a dash") << defaultWithLine(11, "1= 667 + 1179-1239")
                                           << QStringLiteral("строка 11: окно без верхней границы");
    QTest::newRow("window without its lower bound")
        << defaultWithLine(11, "1= -727 + 1179-1239")
        << QStringLiteral("строка 11: окно без нижней границы");
    // Followed by another dash, a leading minus belongs to the number and is refused as negative.
    // Alone, as in the row above, it reads as a window with no lower bound.
    QTest::newRow("negative lower bound")
        << defaultWithLine(11, "1= -667-727 + 1179-1239")
        << QStringLiteral("строка 11: частота -667 меньше нуля");
    QTest::newRow("negative upper bound")
        << defaultWithLine(11, "1= 667-727 + 1179 - -1239")
        << QStringLiteral("строка 11: частота -1239 меньше нуля");
    QTest::newRow("decimal lower bound")
        << defaultWithLine(11, "1= 667.5-727 + 1179-1239")
        << QStringLiteral("строка 11: частота 667.5 не целая: границы окон - целые герцы");
    // A decimal comma is refused the same way as a decimal point, and the message quotes the text
    // as written.
    QTest::newRow("decimal upper bound with a comma")
        << defaultWithLine(11, "1= 667-727,5 + 1179-1239")
        << QStringLiteral("строка 11: частота 727,5 не целая: границы окон - целые герцы");
    QTest::newRow("one window only")
        << defaultWithLine(11, "1= 667-727")
        << QStringLiteral("строка 11: нет окна второго тона (\" + НИЗ-ВЕРХ\")");
    QTest::newRow("text after the windows")
        << defaultWithLine(11, "1= 667-727 + 1179-1239 Hz")
        << QStringLiteral("строка 11: лишний текст после окон: \"Hz\"");
    QTest::newRow("upside-down window")
        << defaultWithLine(11, "1= 727-667 + 1179-1239")
        << QStringLiteral("строка 11: окно 727-667: нижняя граница больше верхней");
    // A number too long for any integer is still quoted whole against the 65535 limit.
    QTest::newRow("frequency beyond 16 bits")
        << defaultWithLine(11, "1= 667-727 + 1179-99999999999999999999")
        << QStringLiteral("строка 11: частота 99999999999999999999 больше 65535 Гц");
    QTest::newRow("unknown key code") << defaultWithLine(11, "E= 667-727 + 1179-1239")
                                      << QStringLiteral("строка 11: неизвестный код \"E\"");
    // Key lines take Z for the star key; * is unknown there.
    QTest::newRow("star instead of Z") << defaultWithLine(13, "*= 911-971 + 1179-1239")
                                       << QStringLiteral("строка 13: неизвестный код \"*\"");
    // A repeated code is refused on its second line, and the message names the first.
    QTest::newRow("code given twice") << defaultWithLine(12, "1= 667-727 + 1179-1239")
                                      << QStringLiteral("строка 12: код 1 уже задан в строке 11");
    QTest::newRow("key line without =")
        << defaultWithLine(11, "1 667-727 + 1179-1239")
        << QStringLiteral("строка 11: ожидается строка кода: КОД= НИЗ-ВЕРХ + НИЗ-ВЕРХ");
    QTest::newRow("sample in [Command]")
        << defaultWithLine(12, "Test=1,2,Z")
        << QStringLiteral("строка 12: образец до раздела [Samples]");
    QTest::newRow("sample in [Methods]")
        << defaultWithLine(5, "Вызов=1")
        << QStringLiteral("строка 5: образец до раздела [Samples]");
    QTest::newRow("unknown code in a command")
        << defaultWithLine(16, "Test=1,2,*")
        << QStringLiteral("строка 16: неизвестный код \"*\" в команде");
    // Codes must be separated by commas; "12" is read as one unknown code.
    QTest::newRow("codes without commas")
        << defaultWithLine(16, "Test=12")
        << QStringLiteral("строка 16: неизвестный код \"12\" в команде");
    QTest::newRow("empty code between commas")
        << defaultWithLine(16, "Test=1,,2")
        << QStringLiteral("строка 16: пустой код между запятыми в команде");
    // A trailing comma is accepted, as "Cut=1,2," in the hand-edited row shows, but a comma with
    // nothing before it is an empty code.
    QTest::newRow("a comma alone")
        << defaultWithLine(16, "Test=,")
        << QStringLiteral("строка 16: пустой код между запятыми в команде");
    // A name of spaces only is no name.
    QTest::newRow("sample without a name")
        << defaultWithLine(16, " =1,2,Z") << QStringLiteral("строка 16: образец без названия");
    QTest::newRow("sample without =")
        << defaultWithLine(16, "Test") << QStringLiteral("строка 16: ожидается НАЗВАНИЕ=КОМАНДА");
    // Timing parameters are allowed only in [Methods]. The message keeps the spelling from the
    // file.
    QTest::newRow("timing in [Command]")
        << defaultWithLine(11, "wait = 5")
        << QStringLiteral("строка 11: wait - параметр раздела [Methods]");
    QTest::newRow("unknown parameter")
        << defaultWithLine(7, "Pause=long")
        << QStringLiteral("строка 7: неизвестный параметр \"Pause\"");
    QTest::newRow("parameter without =")
        << defaultWithLine(7, "Wait 5") << QStringLiteral("строка 7: ожидается ИМЯ=ЗНАЧЕНИЕ");
    QTest::newRow("method without a name")
        << defaultWithLine(6, "Method=") << QStringLiteral("строка 6: метод без названия");
    QTest::newRow("timing not a whole number")
        << defaultWithLine(7, "Wait=5.5")
        << QStringLiteral("строка 7: Wait: ожидается целое число, получено \"5.5\"");
    // A sign is not accepted, so a negative value is refused as not a whole number.
    QTest::newRow("negative timing")
        << defaultWithLine(7, "Wait=-5")
        << QStringLiteral("строка 7: Wait: ожидается целое число, получено \"-5\"");
    QTest::newRow("timing beyond reason")
        << defaultWithLine(7, "Wait=123456789012345678901234567890")
        << QStringLiteral("строка 7: Wait: 123456789012345678901234567890 больше 65535");
    QTest::newRow("timing given twice")
        << defaultWithLine(8, "wait=5") << QStringLiteral("строка 8: Wait уже задан в строке 7");
    QTest::newRow("spread not a number")
        << defaultWithLine(10, "; Delta=thirty Hz")
        << QStringLiteral("строка 10: Delta: ожидается целое число Гц, получено \"thirty Hz\"");
    // A second Delta comment clashes with the first even without the Hz.
    QTest::newRow("spread given twice") << defaultWithLine(11, "; Delta = 30")
                                        << QStringLiteral("строка 11: Delta уже задан в строке 10");
    QTest::newRow("line in [Detector Script]")
        << defaultWithLine(2, "Version=2.0")
        << QStringLiteral("строка 2: непонятная строка в разделе [Detector Script]");
    QTest::newRow("unknown section") << defaultWithLine(9, "[Commands]")
                                     << QStringLiteral("строка 9: неизвестный раздел [Commands]");
    // Sections must come in a fixed order, and the message names the section expected next. A
    // repeated section is reported the same way.
    QTest::newRow("sections out of order")
        << defaultWithLine(9, "[Samples]")
        << QStringLiteral("строка 9: раздел [Samples] не на своём месте: ожидается [Command]");
    QTest::newRow("section twice")
        << defaultWithLine(14, "[Methods]")
        << QStringLiteral("строка 14: раздел [Methods] не на своём месте: ожидается [Samples]");
    // Anything but blank lines and comments before the header means the file is not a script.
    QTest::newRow("text before the header")
        << QByteArray("Hello\r\n") + defaultExampleFile()
        << QStringLiteral("строка 1: ожидается [Detector Script]: это не сценарий");
    QTest::newRow("another section first")
        << defaultWithLine(1, "[Methods]")
        << QStringLiteral("строка 1: ожидается [Detector Script]: это не сценарий");
    // The message points at the first line after [End Of Script]. Blank lines and comments after
    // it are allowed, as the hand-edited row shows.
    QTest::newRow("text after the end") << defaultExampleFile() + "Test=1\r\n"
                                        << QStringLiteral("строка 19: текст после [End Of Script]");
    QTest::newRow("a section after the end")
        << defaultExampleFile() + "[Samples]\r\n"
        << QStringLiteral("строка 19: текст после [End Of Script]");
    // chopped(17) removes "[End Of Script]" and its CRLF. An error found at the end of the file
    // carries no line.
    QTest::newRow("no [End Of Script]")
        << defaultExampleFile().chopped(17) << QStringLiteral("файл кончается без [End Of Script]");
    QTest::newRow("no [Samples]") << defaultExampleFile().first(
                                         defaultExampleFile().indexOf("[Samples]"))
                                  << QStringLiteral("файл кончается без [Samples]");
    QTest::newRow("empty file") << QByteArray()
                                << QStringLiteral("файл кончается без [Detector Script]");
    // Bytes below 32 other than tab are refused by their hex value; tab counts as text, as the
    // hand-edited row shows.
    QTest::newRow("NUL byte")
        << defaultWithLine(16, QByteArray("Te\0st=1", 7))
        << QStringLiteral("строка 16: байт 0x00 - не текст: сценарий - текст в Windows-1251");
    QTest::newRow("escape byte")
        << defaultWithLine(4, "Method=Left\x1B")
        << QStringLiteral("строка 4: байт 0x1B - не текст: сценарий - текст в Windows-1251");
    // A CR is accepted only directly before LF. A lone CR is a control byte on its own line.
    QTest::newRow("lone CR")
        << QByteArray(defaultExampleFile()).replace("Wait=5\r\n", "Wait=5\r")
        << QStringLiteral("строка 7: байт 0x0D - не текст: сценарий - текст в Windows-1251");
    QTest::newRow("CR at the very end")
        << defaultExampleFile().chopped(1)
        << QStringLiteral("строка 18: байт 0x0D - не текст: сценарий - текст в Windows-1251");
    QTest::newRow("UTF-8 byte order mark")
        << QByteArray("\xEF\xBB\xBF") + defaultExampleFile()
        << QStringLiteral("строка 1: файл в UTF-8 (с меткой порядка байтов), а сценарий пишется в "
                          "Windows-1251");
    // A file over ScriptFileMaxBytes is refused as a whole, with no line.
    QTest::newRow("over 1 MiB") << defaultExampleFile() + QByteArray(ScriptFileMaxBytes, '\n')
                                << QStringLiteral("файл больше 1 МиБ: это не сценарий");
    // The limit itself is allowed: the same file cut to exactly 1 MiB fails only at its end.
    QTest::newRow("exactly 1 MiB")
        << (defaultExampleFile().chopped(17) + QByteArray(ScriptFileMaxBytes, '\n'))
               .first(ScriptFileMaxBytes)
        << QStringLiteral("файл кончается без [End Of Script]");
}

// Every row must give no script. ScriptReadErrorText must match exactly, with a line prefix only
// where the error has a line.
void tst_ScriptReader::refuses()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, expected);
    const TScriptReadResult result = ParseScript(bytes);
    QVERIFY(!result.Script);
    QCOMPARE(ScriptReadErrorText(result), expected);
}

// Reads real files: the anti-phase example gives 2 samples and 4 keys. A file four times the limit
// gets the same too-large message as ParseScript. A missing file and a directory each fail with a
// system reason and no line. /dev/zero, which never ends, is still stopped at the limit.
void tst_ScriptReader::readsFiles()
{
    // QTemporaryDir removes the folder and everything in it when the test ends.
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString script = folder.filePath(QStringLiteral("a.dsf"));
    QVERIFY(writeFile(script, antiPhaseExampleFile()));
    const TScriptReadResult read = ReadScriptFile(script);
    QVERIFY(read.Script);
    QCOMPARE(read.Script->Samples.size(), 2);
    QCOMPARE(read.Script->Keys.size(), 4);

    const QString large = folder.filePath(QStringLiteral("large.dsf"));
    QVERIFY(writeFile(large, defaultExampleFile() + QByteArray(4 * ScriptFileMaxBytes, ' ')));
    QCOMPARE(ScriptReadErrorText(ReadScriptFile(large)), Msg::ScriptTooLarge());

    // What cannot be opened or read carries the system's reason and no line.
    for (const QString &path : {folder.filePath(QStringLiteral("missing.dsf")), folder.path()}) {
        const TScriptReadResult failed = ReadScriptFile(path);
        QVERIFY(!failed.Script);
        QCOMPARE(failed.ErrorLine, 0);
        QVERIFY2(!failed.Error.isEmpty(), qPrintable(path));
    }
    // A device without end is read no further than the limit.
    QCOMPARE(ScriptReadErrorText(ReadScriptFile(QStringLiteral("/dev/zero"))),
             Msg::ScriptTooLarge());
}

// Creates a QCoreApplication with no GUI before running the tests.
QTEST_GUILESS_MAIN(tst_ScriptReader)
#include "tst_ScriptReader.moc"
