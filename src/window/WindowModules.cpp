// SPDX-License-Identifier: MIT
#include "WindowModules.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>

namespace {

QString moduleIn(const QString &folderFromProgram, const QString &fileName)
{
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + u'/' + folderFromProgram +
                           u'/' + fileName);
}

// Where the module `fileName` is for this program: in the installed layout's folder when it is
// there, else in the build tree's.
QString modulePath(const QString &fileName)
{
    // The installed layout first: it is what users run. A program of the build tree has no
    // such folder beside it; an installed one that lost its module is told of the installed
    // path, where the module belongs.
    const QString installed = moduleIn(QString::fromUtf8(DSF_MODULES_INSTALLED), fileName);
    if (QFileInfo::exists(installed))
        return installed;
    const QString built = moduleIn(QString::fromUtf8(BuiltModuleFolder()), fileName);
    return QFileInfo::exists(built) ? built : installed;
}

} // namespace

QFunctionPointer WindowModuleEntry(const QString &fileName, const char *symbol, QString &error)
{
    QLibrary module(modulePath(fileName));
    const QFunctionPointer entry = module.resolve(symbol);
    if (!entry)
        error = module.errorString();
    return entry;
}
