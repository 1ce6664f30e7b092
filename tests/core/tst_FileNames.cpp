// SPDX-License-Identifier: MIT
// File names from the system's bytes and back, and as messages show them.

#include "FileNames.h"

#include <QtTest>

// Tests the round trip of file names from system bytes to QString and back, the one-line form
// ShownFileName makes for messages, and ArgumentsFromBytes for command-line arguments.
class tst_FileNames : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void bytesComeBackAndShowOnOneLine_data();
    void bytesComeBackAndShowOnOneLine();
    void namesThatReadAlikeStayApart();
};

// Each row holds raw name bytes and how ShownFileName must show them. Valid UTF-8, including
// characters beyond the first plane, shows as text. Bytes that are not valid UTF-8 show as \x and
// two lower-case hex digits; these include lone continuation bytes, sequences cut short, overlong
// forms, encoded surrogates and values above U+10FFFF. Control characters, DEL and a C1 code are
// escaped too, so a name stays on one line.
void tst_FileNames::bytesComeBackAndShowOnOneLine_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("shown");
    QTest::newRow("plain") << QByteArray("out.dsf") << QStringLiteral("out.dsf");
    QTest::newRow("Cyrillic") << QStringLiteral("Сигнал.dsf").toUtf8()
                              << QStringLiteral("Сигнал.dsf");
    QTest::newRow("beyond the first plane")
        << QByteArray("a\xF0\x9F\x98\x80.dsf") << QStringLiteral("a\U0001F600.dsf");
    QTest::newRow("a lone continuation byte")
        << QByteArray("v\x80.dsf") << QStringLiteral("v\\x80.dsf");
    QTest::newRow("0xff") << QByteArray("\xFF") << QStringLiteral("\\xff");
    QTest::newRow("Windows-1251") << QByteArray("\xD1\xE8\xE3\xED\xE0\xEB")
                                  << QStringLiteral("\\xd1\\xe8\\xe3\\xed\\xe0\\xeb");
    QTest::newRow("cut short at the end") << QByteArray("a\xD0") << QStringLiteral("a\\xd0");
    QTest::newRow("overlong slash") << QByteArray("\xC0\xAF") << QStringLiteral("\\xc0\\xaf");
    QTest::newRow("a surrogate written as UTF-8")
        << QByteArray("\xED\xB2\x80") << QStringLiteral("\\xed\\xb2\\x80");
    QTest::newRow("beyond U+10FFFF")
        << QByteArray("\xF4\x90\x80\x80") << QStringLiteral("\\xf4\\x90\\x80\\x80");
    QTest::newRow("newline") << QByteArray("a\nb.dsf") << QStringLiteral("a\\nb.dsf");
    QTest::newRow("tab and carriage return") << QByteArray("a\tb\r") << QStringLiteral("a\\tb\\r");
    QTest::newRow("escape sequence") << QByteArray("\x1b[2J.dsf") << QStringLiteral("\\x1b[2J.dsf");
    QTest::newRow("delete") << QByteArray("a\x7f") << QStringLiteral("a\\x7f");
    QTest::newRow("C1 control sequence introducer") << QByteArray("a\xC2\x9B"
                                                                  "2J")
                                                    << QStringLiteral("a\\xc2\\x9b2J");
}

// Every row must come back to the same bytes through FileNameBytes. ArgumentsFromBytes must turn
// the same bytes, given at argv position 2, into the same QString that FileNameFromBytes made.
void tst_FileNames::bytesComeBackAndShowOnOneLine()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, shown);
    const QString name = FileNameFromBytes(bytes);
    QCOMPARE(FileNameBytes(name), bytes);
    QCOMPARE(ShownFileName(name), shown);
    const char *argv[] = {"dsfgen", "-o", bytes.constData()};
    QCOMPARE(ArgumentsFromBytes(3, argv).at(2), name);
}

// A byte that is not valid UTF-8 and a genuine U+FFFD must become different strings. The genuine
// character must return as its own three bytes.
void tst_FileNames::namesThatReadAlikeStayApart()
{
    // The byte 0x80, and U+FFFD that Qt's own conversion would have made of it.
    const QString invalid = FileNameFromBytes("v\x80.dsf");
    const QString replacement = FileNameFromBytes("v\xEF\xBF\xBD.dsf");
    QVERIFY(invalid != replacement);
    QCOMPARE(FileNameBytes(replacement), QByteArray("v\xEF\xBF\xBD.dsf"));
}

// Creates a QCoreApplication with no GUI before running the tests.
QTEST_GUILESS_MAIN(tst_FileNames)
#include "tst_FileNames.moc"
