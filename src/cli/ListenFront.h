// SPDX-License-Identifier: MIT
#pragma once

#include "Detector.h"

#include <QByteArray>
#include <QString>

#include <functional>

// What dsfscan's command line hands to the listener, which lives in a library of its own: only
// the dsfscan program links the sound server's client library, not the other programs.

struct TListenSettings {
    bool ListSources = false; // print the server's sources and exit
    QString Source;           // empty: the server's default source
    QString Log;              // the as-run log; empty: none
    int Rate = 0;             // 0: the source's own
    bool Json = false;
    bool All = false;
    bool Status = false; // the status line on standard error
};

// Where the listener's lines go.
struct TListenConsole {
    std::function<void(const QByteArray &)> Out; // a result line, to standard output
    std::function<QString()> OutError;           // why results could no longer be written
    std::function<void(const QString &)> Err;    // a message line, to standard error
    std::function<void(const QString &)> Status; // the status line, redrawn in place
    // A detection as dsfscan prints it for a recording named `name`, table or JSON as asked.
    std::function<QByteArray(const QString &name, const TDetection &)> RecordingLine;
};

// Runs --list-sources (then `setup` is null) or --listen; returns the exit status.
using TListenRunner = int (*)(const TListenSettings &, const TDetectorSetup *setup,
                              const TListenConsole &);
