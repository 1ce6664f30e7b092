// SPDX-License-Identifier: MIT
#include "BenchSupport.h"

#include "ScriptEntries.h"
#include "ScriptFormat.h"
#include "ScriptReader.h"

#include <benchmark/benchmark.h>

#include <cstring>

namespace {

// The largest script the programs write: ten full rows, every key listed.
QByteArray FullScript()
{
    TScriptState state;
    PrepareFullGrid(state);
    return ScriptFileBytes(state);
}

// Reading a script back for --from and the window: the reader and the entries made from it.
void BM_ScriptRead(benchmark::State &state)
{
    const QByteArray bytes = FullScript();
    for (auto _ : state) {
        const TScriptReadResult read = ParseScript(bytes);
        if (!read.Script) {
            state.SkipWithError("the script was not read");
            break;
        }
        const TScriptEntries entries = ScriptEntries(*read.Script);
        benchmark::DoNotOptimize(entries.Rows[0].Name.constData());
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
}
BENCHMARK(BM_ScriptRead);

// The least any reader does: find every line of the same bytes and copy each one out.
void BM_ScriptRead_Floor(benchmark::State &state)
{
    const QByteArray bytes = FullScript();
    for (auto _ : state) {
        QList<QByteArray> lines;
        const char *at = bytes.constData();
        const char *end = at + bytes.size();
        while (at < end) {
            const void *found = std::memchr(at, '\n', size_t(end - at));
            const char *lineEnd = found ? static_cast<const char *>(found) : end;
            lines.append(QByteArray(at, lineEnd - at));
            at = lineEnd + 1;
        }
        benchmark::DoNotOptimize(lines.constData());
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
}
BENCHMARK(BM_ScriptRead_Floor);

// The most the reader looks at: 1 MiB of comment lines, read in one pass to the missing end.
void BM_ScriptReadLargest(benchmark::State &state)
{
    QByteArray bytes = "[Detector Script]\r\n";
    const QByteArray comment = "; " + QByteArray(60, 'x') + "\r\n";
    while (bytes.size() + comment.size() <= ScriptFileMaxBytes)
        bytes += comment;
    for (auto _ : state) {
        const TScriptReadResult read = ParseScript(bytes);
        if (read.Script) {
            state.SkipWithError("a file without its sections was read");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
}
BENCHMARK(BM_ScriptReadLargest);

} // namespace
