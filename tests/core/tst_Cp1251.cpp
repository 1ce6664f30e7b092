// SPDX-License-Identifier: MIT
#include "Cp1251.h"

#include <QStringDecoder>
#include <QtTest>

// Qt Test class for the Windows-1251 conversions in Cp1251.h. Each private slot runs as one test
// case, and each slot ending in _data supplies the rows for the slot of the same name.
class tst_Cp1251 : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void everyCodeSurvivesTheRoundTrip();
    void agreesWithTheSystemConverter();
    void knownCharacters_data();
    void knownCharacters();
    void charactersWithoutACodeAreDropped();
    void utf8Input_data();
    void utf8Input();
};

// Decodes all 256 byte values in order and encodes the text again. Decoding must give exactly one
// character per byte, and encoding must give back the same 256 bytes, so no code is lost.
void tst_Cp1251::everyCodeSurvivesTheRoundTrip()
{
    QByteArray all(256, '\0');
    for (int b = 0; b < 256; ++b)
        all[b] = char(b);
    const QString text = FromCp1251(all);
    QCOMPARE(text.size(), 256);
    QCOMPARE(ToCp1251(text), all);
    // Two codes never share a character.
    QCOMPARE(QSet<QChar>(text.begin(), text.end()).size(), 256);
}

void tst_Cp1251::agreesWithTheSystemConverter()
{
    // The decoder is stateless, so each single-byte call is judged on its own. If this Qt build
    // has no Windows-1251 converter, the test is skipped rather than failed.
    QStringDecoder system("windows-1251", QStringDecoder::Flag::Stateless);
    if (!system.isValid())
        QSKIP("this Qt has no Windows-1251 converter to compare with");
    for (int b = 0; b < 256; ++b) {
        // Decodes one byte at a time, so each code is compared with what Cp1251Character returns
        // for that same code.
        const QString expected = system.decode(QByteArray(1, char(b)));
        const QChar ours(Cp1251Character(static_cast<unsigned char>(b)));
        // 0x98 has no character in the code page; converters differ on what to show for it.
        if (b == 0x98)
            continue;
        // On a mismatch the message shows the code in hex and both code points as four hex digits.
        // An empty result from the system converter shows as 0000.
        QVERIFY2(expected == QString(ours),
                 qPrintable(QStringLiteral("code %1: U+%2, the system says U+%3")
                                .arg(b, 2, 16)
                                .arg(ours.unicode(), 4, 16, QLatin1Char('0'))
                                .arg(expected.isEmpty() ? 0 : expected.at(0).unicode(), 4, 16,
                                     QLatin1Char('0'))));
    }
}

// Each row pairs a code-page byte with the Unicode value it must map to. The undefined byte 0x98
// is expected to map to U+0098 and back, so it has a character of its own.
void tst_Cp1251::knownCharacters_data()
{
    // Hand-written from the code page's chart, independent of any converter.
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("unicode");
    QTest::newRow("A") << 0x41 << 0x41;
    QTest::newRow("DEL") << 0x7F << 0x7F;
    QTest::newRow("Ђ") << 0x80 << 0x0402;
    QTest::newRow("euro") << 0x88 << 0x20AC;
    QTest::newRow("undefined 0x98") << 0x98 << 0x98;
    QTest::newRow("no-break space") << 0xA0 << 0xA0;
    QTest::newRow("Ё") << 0xA8 << 0x0401;
    QTest::newRow("ё") << 0xB8 << 0x0451;
    QTest::newRow("№") << 0xB9 << 0x2116;
    QTest::newRow("А") << 0xC0 << 0x0410;
    QTest::newRow("С") << 0xD1 << 0x0421;
    QTest::newRow("я") << 0xFF << 0x044F;
}

// Checks both directions: Cp1251Character must give the expected code point, and ToCp1251 of that
// single character must give back exactly the one byte.
void tst_Cp1251::knownCharacters()
{
    QFETCH(int, code);
    QFETCH(int, unicode);
    QCOMPARE(int(Cp1251Character(static_cast<unsigned char>(code))), unicode);
    QCOMPARE(ToCp1251(QString(QChar(char16_t(unicode)))), QByteArray(1, char(code)));
}

void tst_Cp1251::charactersWithoutACodeAreDropped()
{
    // Not replaced by '?' and not passed on as their low byte.
    QCOMPARE(ToCp1251(u"a\u00E9b\u4E2Dc\U0001F600d\uFFFDe"), QByteArray("abcde"));
    // A string made only of characters with no code gives an empty array, not an error or
    // placeholders.
    QCOMPARE(ToCp1251(u"\u0141\u0104"), QByteArray()); // Polish letters, not Cyrillic
}

// UTF-8 input paired with the Windows-1251 bytes that Utf8ToCp1251 must return. A leading byte
// order mark is dropped, and invalid UTF-8 bytes are dropped without a trace, so "o\xFF\xC3k"
// becomes "ok".
void tst_Cp1251::utf8Input_data()
{
    QTest::addColumn<QByteArray>("utf8");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("Сигнал") << QStringLiteral("Сигнал").toUtf8()
                            << QByteArray("\xD1\xE8\xE3\xED\xE0\xEB");
    QTest::newRow("byte order mark") << QByteArray("\xEF\xBB\xBFok") << QByteArray("ok");
    QTest::newRow("invalid bytes") << QByteArray("o\xFF\xC3k") << QByteArray("ok");
}

void tst_Cp1251::utf8Input()
{
    QFETCH(QByteArray, utf8);
    QFETCH(QByteArray, expected);
    // Compares the result with the expected bytes, byte for byte.
    QCOMPARE(Utf8ToCp1251(utf8), expected);
}

// Runs the tests without creating any application object, since these conversions need none.
QTEST_APPLESS_MAIN(tst_Cp1251)
#include "tst_Cp1251.moc"
