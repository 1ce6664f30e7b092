// SPDX-License-Identifier: MIT
#pragma once

// Qt's own file dialog keeps its history (recent folders, the last view) in a settings file of
// the user. The program promises to keep nothing between runs, so the user settings of the
// whole process are pointed at a place where nothing can ever be created: no file is written,
// and no folder is made that an interrupted run could leave behind. Call once, before any
// window exists.
void KeepToolkitSettingsAway();
