// SPDX-License-Identifier: MIT
#include "TextFilters.h"

#include <QtTest>

#include <functional>

namespace {

using Operation = std::function<QByteArray(QByteArrayView)>;

// Maps a row's operation column to the filter function. An unknown name gives an empty
// std::function, which operations() rejects before calling it.
Operation operationNamed(const QByteArray &name)
{
    if (name == "name")
        return CheckNameCMD;
    if (name == "command")
        return CheckImpulseCMD;
    if (name == "ltrim")
        return LeftTrim;
    if (name == "trim")
        return Trim;
    if (name == "upper")
        return UpperCase;
    if (name == "nameEditor")
        return FilterNameEditorText;
    if (name == "commandEditor")
        return FilterCommandEditorText;
    return {};
}

// Each byte value 0..255 appears once in ascending order, so index i holds byte i.
QByteArray allCodes()
{
    QByteArray all(256, '\0');
    for (int i = 0; i < 256; ++i)
        all[i] = static_cast<char>(i);
    return all;
}

} // namespace

class tst_TextFilters : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void operations_data();
    void operations();
    void filtersAreIdempotentOverEveryCode_data();
    void filtersAreIdempotentOverEveryCode();
    void commandSetIsExactlyTheTwentySixCodes();
};

void tst_TextFilters::operations_data()
{
    QTest::addColumn<QByteArray>("operation");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("expected");

    // Every basic operation must map empty input to empty output.
    for (const char *op : {"name", "command", "ltrim", "trim", "upper"})
        QTest::addRow("%s: empty", op) << QByteArray(op) << QByteArray() << QByteArray();

    // Name filter: control codes go wherever they stand; everything from 32 up stays.
    QTest::newRow("name: controls only")
        << QByteArray("name") << QByteArray("\t\r\n\x01\x1f") << QByteArray();
    QTest::newRow("name: inner tab")
        << QByteArray("name") << QByteArray("A\tB") << QByteArray("AB");
    QTest::newRow("name: trailing CR LF")
        << QByteArray("name") << QByteArray("Name\r\n") << QByteArray("Name");
    QTest::newRow("name: NUL inside")
        << QByteArray("name") << QByteArray("A\0B", 3) << QByteArray("AB");
    // "Тест №1", Ё, ё, DEL and the non-breaking space pass unchanged.
    QTest::newRow("name: cyrillic and high codes")
        << QByteArray("name") << QByteArray("\xD2\xE5\xF1\xF2 \xB9\x31\xA8\xB8\x7F\xA0")
        << QByteArray("\xD2\xE5\xF1\xF2 \xB9\x31\xA8\xB8\x7F\xA0");

    // Command filter: exact codes of the 26-character set.
    QTest::newRow("command: letters outside")
        << QByteArray("command") << QByteArray("xyz") << QByteArray();
    // The command filter does not change case, so lower-case letters are dropped; only the editor
    // filter upper-cases first.
    QTest::newRow("command: lower case dropped")
        << QByteArray("command") << QByteArray("1a2b") << QByteArray("12");
    QTest::newRow("command: separators stay")
        << QByteArray("command") << QByteArray("1, 2; 3") << QByteArray("1, 2; 3");
    QTest::newRow("command: dots and dashes")
        << QByteArray("command") << QByteArray("12.34-56") << QByteArray("12.34-56");
    QTest::newRow("command: keypad signs")
        << QByteArray("command") << QByteArray("*0#ZN=+/") << QByteArray("*0#ZN=+/");
    // Cyrillic А, В, С look like Latin capitals but are other codes.
    QTest::newRow("command: cyrillic look-alikes") << QByteArray("command")
                                                   << QByteArray("\xC0\xC2\xD1"
                                                                 "A")
                                                   << QByteArray("A");
    // E is not in the set even though A to D are, and the tab is removed along with it.
    QTest::newRow("command: tab and E")
        << QByteArray("command") << QByteArray("1\tE2") << QByteArray("12");

    // Only the leading run of spaces, tabs and control bytes goes; inner and trailing blanks stay.
    QTest::newRow("ltrim: leading run only")
        << QByteArray("ltrim") << QByteArray("  \t\x01Name  \tX ") << QByteArray("Name  \tX ");
    QTest::newRow("ltrim: only blanks")
        << QByteArray("ltrim") << QByteArray(" \t ") << QByteArray();
    QTest::newRow("trim: both ends")
        << QByteArray("trim") << QByteArray("  \xC8\xEC\xFF  ") // "  Имя  "
        << QByteArray("\xC8\xEC\xFF");
    QTest::newRow("trim: spaces and tabs only")
        << QByteArray("trim") << QByteArray(" \t\t ") << QByteArray();
    // Byte 0xA0 survives at both ends while the trailing space is removed.
    QTest::newRow("trim: nbsp is not blank")
        << QByteArray("trim") << QByteArray("\xA0x\xA0 ") << QByteArray("\xA0x\xA0");
    // Only a to z change; the neighbouring '{' and '`' and every high byte stay as they are.
    QTest::newRow("upper: latin only")
        << QByteArray("upper") << QByteArray("az{`AZ\xE0\xFF*#") << QByteArray("AZ{`AZ\xE0\xFF*#");

    // What the editors do on every change.
    QTest::newRow("nameEditor: blanks then name")
        << QByteArray("nameEditor") << QByteArray("  \t\xC8\xEC\xFF") << QByteArray("\xC8\xEC\xFF");
    QTest::newRow("nameEditor: spaces only")
        << QByteArray("nameEditor") << QByteArray("   ") << QByteArray();
    QTest::newRow("nameEditor: trailing spaces stay")
        << QByteArray("nameEditor") << QByteArray("A B  ") << QByteArray("A B  ");
    // The tab is removed as a control code, but the space before it is kept, so nothing is
    // collapsed.
    QTest::newRow("nameEditor: space then tab inside")
        << QByteArray("nameEditor") << QByteArray("A \tB") << QByteArray("A B");
    QTest::newRow("commandEditor: upper first")
        << QByteArray("commandEditor") << QByteArray("1a2b") << QByteArray("1A2B");
    // Upper-casing happens first, so e becomes E and is then dropped, while z and n become Z and N
    // and stay. High bytes are not upper-cased, so the bytes before 'c' in the next row are
    // dropped.
    QTest::newRow("commandEditor: e goes, z and n stay")
        << QByteArray("commandEditor") << QByteArray("ezn*#") << QByteArray("ZN*#");
    QTest::newRow("commandEditor: cyrillic lower case") << QByteArray("commandEditor")
                                                        << QByteArray("\xE0\xE2\xF1"
                                                                      "c")
                                                        << QByteArray("C");
}

// Fails the row before calling when the operation name is unknown.
void tst_TextFilters::operations()
{
    QFETCH(QByteArray, operation);
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, expected);
    const Operation op = operationNamed(operation);
    QVERIFY(op);
    QCOMPARE(op(input), expected);
}

void tst_TextFilters::filtersAreIdempotentOverEveryCode_data()
{
    QTest::addColumn<QByteArray>("operation");
    for (const char *op :
         {"name", "command", "ltrim", "trim", "upper", "nameEditor", "commandEditor"})
        QTest::newRow(op) << QByteArray(op);
}

// Filtering twice must give the same result as filtering once.
void tst_TextFilters::filtersAreIdempotentOverEveryCode()
{
    QFETCH(QByteArray, operation);
    const Operation op = operationNamed(operation);
    // Every code in both orders, with blanks at the ends, so each removal rule is exercised.
    QByteArray forward = "  " + allCodes() + "  ";
    // The reversed copy puts high bytes first and control codes last, so the leading-run and
    // trailing-run rules each meet both kinds of byte.
    QByteArray backward = forward;
    std::reverse(backward.begin(), backward.end());
    for (const QByteArray &input : {forward, backward}) {
        const QByteArray once = op(input);
        QCOMPARE(op(once), once);
    }
}

void tst_TextFilters::commandSetIsExactlyTheTwentySixCodes()
{
    // Because the input is ascending, the 26 kept bytes come out in code order: 8 signs, 10
    // digits, ';' and '=', then ABCDNZ.
    QCOMPARE(CheckImpulseCMD(allCodes()), QByteArray(" #*+,-./0123456789;=ABCDNZ"));
    // The name filter keeps exactly bytes 32..255, the last 224 bytes of the input.
    QCOMPARE(CheckNameCMD(allCodes()), allCodes().mid(32));
}

QTEST_APPLESS_MAIN(tst_TextFilters)
#include "tst_TextFilters.moc"
