// SPDX-License-Identifier: MIT
#pragma once

// Manners every command-line program of the project shares.

#include <QString>
#include <QStringList>

class QCommandLineParser;

// The parser's one-line reason for refusing `arguments` (program name first). Unknown options
// are named as the user typed them, "--bogus" or "-x", where the toolkit drops the dashes.
QString UsageErrorText(const QCommandLineParser &parser, const QStringList &arguments);

// Ends the program as a closed pipe does when nobody ignores SIGPIPE, like any filter that
// loses its reader: silently, with the status of that signal. For programs whose parent left
// the signal ignored, so that their writes failed with EPIPE instead.
[[noreturn]] void EndAsByBrokenPipe();
