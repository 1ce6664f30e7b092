// SPDX-License-Identifier: MIT
#include "ToolkitSettings.h"

#include <QSettings>
#include <QString>

void KeepToolkitSettingsAway()
{
    // Below a character device no folder can be created, so reading finds nothing and writing
    // fails quietly, whatever the user may do to the file system.
    const QString nowhere = QStringLiteral("/dev/null/dsf-generator");
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, nowhere);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, nowhere);
}
