// SPDX-License-Identifier: MIT
#pragma once

// Manners every command-line program of the project shares.

#include <QString>
#include <QStringList>

#include <cstdio>
#include <optional>

class QCommandLineParser;

// The programs' names, as their messages start with them.
inline constexpr char DsfgenProgram[] = "dsfgen";
inline constexpr char DsfscanProgram[] = "dsfscan";
inline constexpr char WindowProgram[] = "dsf-generator";

// "PROGRAM: TEXT": how a command-line tool starts a line it says about itself.
QString programLine(const char *program, const QString &text);

// Writes `text` and a line break in UTF-8 and flushes; false with errno set when the line did
// not arrive.
bool printLine(std::FILE *stream, const QString &text);

// A level in dB as the help and the messages show it: "-6", "-6.5".
QString levelText(double dbfs);

// A number as the user typed it (a level in dB, a threshold, seconds), a decimal comma as good
// as a point (Russian users write "-6,5"); nothing when it is no finite number.
std::optional<double> decimalValue(const QString &text);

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
