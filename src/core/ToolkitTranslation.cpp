// SPDX-License-Identifier: MIT
#include "ToolkitTranslation.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include <memory>

bool InstallToolkitTranslation()
{
    return InstallToolkitTranslation(QLibraryInfo::path(QLibraryInfo::TranslationsPath));
}

bool InstallToolkitTranslation(const QString &folder)
{
    QCoreApplication *application = QCoreApplication::instance();
    if (!application)
        return false;
    // The program's own texts are Russian whatever the locale, so the toolkit's are too: the
    // file is named outright instead of being picked by the system's language.
    auto translator = std::make_unique<QTranslator>();
    if (!translator->load(QStringLiteral("qtbase_ru"), folder))
        return false;
    if (!QCoreApplication::installTranslator(translator.get()))
        return false;
    // The application owns it from here and removes it when it goes.
    translator.release()->setParent(application);
    return true;
}
