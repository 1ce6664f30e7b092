// SPDX-License-Identifier: MIT
#pragma once

#include "ListenFront.h"

#include <QStringList>

#include <cstdio>

enum DsfscanExit {
    ScanExitScanned = 0,    // every recording was scanned, whatever was found
    ScanExitUnreadable = 1, // the script or a recording could not be read
    ScanExitUsage = 2,      // bad options or arguments
};

// Runs the detector model over recordings: `arguments` as QCoreApplication::arguments() gives
// them (program name first). Detections go to `out`, messages and the progress line to `err`;
// a script or recording "-" is read from standard input. `listen` runs --listen and
// --list-sources (the dsfscan program passes RunListen, which its own library holds).
int RunDsfscan(const QStringList &arguments, std::FILE *out, std::FILE *err,
               TListenRunner listen = nullptr);
