// SPDX-License-Identifier: MIT
#pragma once

// Manners every command-line program of the project shares.

#include <QString>
#include <QStringList>

#include <cstdio>

class QCommandLineParser;

// The parser's one-line reason for refusing `arguments` (program name first). Unknown options
// are named as the user typed them, "--bogus" or "-x", where the toolkit drops the dashes.
QString UsageErrorText(const QCommandLineParser &parser, const QStringList &arguments);

// Ends the program as a closed pipe does when nobody ignores SIGPIPE, like any filter that
// loses its reader: silently, with the status of that signal. For programs whose parent left
// the signal ignored, so that their writes failed with EPIPE instead.
[[noreturn]] void EndAsByBrokenPipe();

// Ends the program as EndAsByBrokenPipe does as soon as the reader of `fd` (a pipe or a
// socket) goes away, even while the program writes nothing or waits for its input, as
// `dsfscan big.wav | head -1` would otherwise scan on to the end. Other kinds of output are
// not watched.
void EndWhenReaderGoes(int fd);

// "PROGRAM: <out of memory>: <the system's reason>" on `err`, without needing any memory.
void ReportOutOfMemory(std::FILE *err, const char *program);
