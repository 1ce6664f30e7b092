// SPDX-License-Identifier: MIT
// Compiled into each program that links the window, with the relative path from that
// program's folder in the build tree to the build's modules (see WindowModules.h).
#include "WindowModules.h"

const char *BuiltModuleFolder()
{
    return DSF_MODULES_BUILT;
}
