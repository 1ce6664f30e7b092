// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

// The toolkit's own texts (the file dialog and its questions, standard buttons, the editors'
// context menus, the command line's help headings) in Russian, like everything else the
// programs say. The translation comes from Debian's qt6-translations-l10n; without it the
// programs simply keep the toolkit's English.

// Installs the toolkit's Russian translation from the toolkit's own translation folder into
// the running application. Returns whether it was installed: false, with nothing changed, when
// there is no application object yet or the file cannot be loaded.
bool InstallToolkitTranslation();

// The same from another folder.
bool InstallToolkitTranslation(const QString &folder);
