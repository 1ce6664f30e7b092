// SPDX-License-Identifier: MIT
#pragma once

#include <QStringList>

#include <csignal>
#include <cstdio>

enum DsfscanExit {
    ScanExitScanned = 0,    // every recording was scanned, whatever was found
    ScanExitUnreadable = 1, // the script or a recording could not be read, or the output written
    ScanExitUsage = 2,      // bad options or arguments
    ScanExitIncomplete = 3, // all read, but a recording ended before its header said
    // The reader of the output went away: the program ends as by SIGPIPE, without a word.
    ScanExitPipeClosed = 128 + SIGPIPE,
};

// Runs the detector model over recordings: `arguments` as QCoreApplication::arguments() gives
// them (program name first). A script or recording "-" is read from `in` (a recording through
// its descriptor); detections go to `out`, messages and the progress line to `err`.
int RunDsfscan(const QStringList &arguments, std::FILE *in, std::FILE *out, std::FILE *err);
