// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <QtGlobal>

// The window's parts that load when first used (the sound output, the scan of a recording) are
// modules in a folder found relative to the program's own: an installed program's in the
// package's private library folder, a program of the build tree the build's own. No path of
// the build is compiled in, so that the program is the same wherever it was built.

// The entry `symbol` of the module `fileName` (in the installed layout's folder when it is
// there, else in the build tree's), which is opened now if it is not yet and never closed: the
// code of what it makes must outlive every object it made. Null with the reason in `error` when
// the module cannot be opened or lacks the entry.
QFunctionPointer WindowModuleEntry(const QString &fileName, const char *symbol, QString &error);

// The build tree's folder of modules relative to the folder of this program: every program,
// test and benchmark that links the window compiles ModuleFolder.cpp with its own
// (dsf_window_program in src/window/CMakeLists.txt).
const char *BuiltModuleFolder();
