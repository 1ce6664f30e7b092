// SPDX-License-Identifier: MIT
#include "ToolkitTranslation.h"

#include <QFile>
#include <QLibraryInfo>
#include <QTemporaryDir>
#include <QtTest>

// The toolkit's Russian texts are a bonus: without the file the programs speak as they did.
class tst_ToolkitTranslation : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void missingFileChangesNothing();
    void installedFileTranslatesTheToolkit();
};

void tst_ToolkitTranslation::missingFileChangesNothing()
{
    // An empty temporary folder gives the loader a place with no translation file in it.
    const QTemporaryDir empty;
    QVERIFY(empty.isValid());
    QVERIFY(!InstallToolkitTranslation(empty.path()));
    // A folder that does not exist must also make it return false.
    QVERIFY(!InstallToolkitTranslation(empty.filePath(QStringLiteral("no/such/folder"))));
    // Nothing is installed after both calls, so the toolkit's own English text comes back
    // unchanged.
    QCOMPARE(QCoreApplication::translate("QCommandLineParser", "Options:"),
             QStringLiteral("Options:"));
}

void tst_ToolkitTranslation::installedFileTranslatesTheToolkit()
{
    // The toolkit's installed translations folder, where the Russian file is looked for.
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    if (!QFile::exists(folder + QStringLiteral("/qtbase_ru.qm")))
        QSKIP("The toolkit's Russian translation is not installed (Debian: "
              "qt6-translations-l10n)");
    // Whatever the locale (the tests run in C.UTF-8).
    QVERIFY(InstallToolkitTranslation());
    // Two toolkit contexts, command-line help and the file dialog, both show the Russian text once
    // the file is installed.
    QCOMPARE(QCoreApplication::translate("QCommandLineParser", "Options:"),
             QStringLiteral("Параметры:"));
    QCOMPARE(QCoreApplication::translate("QFileDialog", "Save As"),
             QStringLiteral("Сохранить как"));
}

// The test runs without a GUI; QCoreApplication alone serves the translations.
QTEST_GUILESS_MAIN(tst_ToolkitTranslation)
#include "tst_ToolkitTranslation.moc"
