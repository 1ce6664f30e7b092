// SPDX-License-Identifier: MIT
#include "BenchSupport.h"

#include "Preparation.h"
#include "ScriptFormat.h"
#include "TestSignal.h"

#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <fcntl.h>
#include <unistd.h>

namespace {

// The generate command without its dialogs: ten full rows prepared and the script written
// safely over the file of the previous iteration.
void BM_Generate(benchmark::State &state)
{
    QTemporaryDir folder;
    if (!folder.isValid()) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const QString target = folder.filePath(QStringLiteral("bench.dsf"));
    const TGridRows rows = FullGridRows();
    TScriptState script = FreshState();
    for (auto _ : state) {
        if (!PrepareScript(rows, LengthDefaultMs, LengthDefaultMs, script)) {
            state.SkipWithError("the rows prepared to nothing");
            break;
        }
        if (WriteScriptFile(script, target).Outcome != TWriteOutcome::Written) {
            state.SkipWithError("the script was not written");
            break;
        }
    }
}
BENCHMARK(BM_Generate)->UseRealTime();

// Open, write, fsync, close and rename of the script's bytes; with `syncFolder` the folder is
// flushed too, so that the new name survives a power cut as well as the bytes.
void PlainReplace(benchmark::State &state, bool syncFolder)
{
    QTemporaryDir folder;
    TScriptState script;
    if (!folder.isValid() || !PrepareFullGrid(script)) {
        state.SkipWithError("no temporary folder or nothing to write");
        return;
    }
    const QByteArray bytes = ScriptFileBytes(script);
    const QByteArray folderPath = QFile::encodeName(folder.path());
    const QByteArray target = folderPath + "/bench.dsf";
    const QByteArray temporary = target + ".new";
    for (auto _ : state) {
        const int fd =
            ::open(temporary.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        const bool ok = fd >= 0 && ::write(fd, bytes.constData(), size_t(bytes.size())) ==
                                       ssize_t(bytes.size());
        const bool synced = ok && ::fsync(fd) == 0;
        if (fd >= 0)
            ::close(fd);
        if (!synced || ::rename(temporary.constData(), target.constData()) != 0) {
            state.SkipWithError("the plain write failed");
            break;
        }
        if (syncFolder) {
            const int folderFd = ::open(folderPath.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (folderFd < 0 || ::fsync(folderFd) != 0) {
                state.SkipWithError("the folder could not be flushed");
                break;
            }
            ::close(folderFd);
        }
    }
}

// The least a durable replacement of the same bytes costs: write a new file, flush it to
// disk, rename it over the old one and flush the folder, so that the new name survives a power
// cut as well as the bytes, as the writer's does.
void BM_Generate_Floor(benchmark::State &state)
{
    PlainReplace(state, true);
}
BENCHMARK(BM_Generate_Floor)->UseRealTime();

// The replacement without the folder flush: what that flush costs.
void BM_GenerateFloorWithoutFolderSync(benchmark::State &state)
{
    PlainReplace(state, false);
}
BENCHMARK(BM_GenerateFloorWithoutFolderSync)->UseRealTime();

TTestSignalSettings WavSettings()
{
    TTestSignalSettings settings;
    settings.PulseMs = LengthDefaultMs;
    settings.PauseMs = LengthDefaultMs;
    return settings;
}

// Runs `write` over a file in a temporary folder on every iteration, the bytes of the test
// signal of ten full rows at the default settings counted as processed.
template <typename Write> void WriteWavEachIteration(benchmark::State &state, Write write)
{
    QTemporaryDir folder;
    TScriptState script;
    if (!folder.isValid() || !PrepareFullGrid(script)) {
        state.SkipWithError("no temporary folder or nothing to write");
        return;
    }
    const QString target = folder.filePath(QStringLiteral("bench.wav"));
    const std::int64_t bytes = 44 + 4 * TestSignalFrameCount(script, WavSettings());
    for (auto _ : state) {
        if (write(script, bytes, target).Outcome != TWriteOutcome::Written) {
            state.SkipWithError("the file was not written");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * bytes);
}

// The test signal of ten full rows (40 ms pulses and pauses, 44.1 kHz: 36 s, 6.4 MB) rendered
// and streamed into its file through the safe writer.
void BM_WavWrite(benchmark::State &state)
{
    WriteWavEachIteration(state,
                          [](const TScriptState &script, std::int64_t, const QString &target) {
                              return WriteTestSignalFile(script, WavSettings(), target);
                          });
}
BENCHMARK(BM_WavWrite)->UseRealTime();

// The same number of zero bytes, in blocks of the same size, through the same safe writer.
void BM_WavWrite_Floor(benchmark::State &state)
{
    WriteWavEachIteration(
        state, [](const TScriptState &, std::int64_t bytes, const QString &target) {
            static const QByteArray zeros(256 * 1024, '\0');
            return WriteFileSafely(target, [bytes](TByteSink &sink) {
                for (std::int64_t left = bytes; left > 0; left -= zeros.size()) {
                    if (!sink.Write(QByteArrayView(zeros).first(
                            qsizetype(std::min<std::int64_t>(left, zeros.size())))))
                        return false;
                }
                return true;
            });
        });
}
BENCHMARK(BM_WavWrite_Floor)->UseRealTime();

// Writes the rows dsfgen reads into `folder`; empty when that failed.
std::string WriteRowsFile(const QTemporaryDir &folder)
{
    QFile rowsFile(folder.filePath(QStringLiteral("rows.txt")));
    if (!folder.isValid() || !rowsFile.open(QIODevice::WriteOnly) ||
        rowsFile.write(FullGridRowsUtf8()) < 0 || !rowsFile.flush())
        return {};
    return QFile::encodeName(rowsFile.fileName()).toStdString();
}

void RunDsfgenEachIteration(benchmark::State &state, const std::vector<std::string> &arguments)
{
    for (auto _ : state) {
        if (RunProgram(DSF_BENCH_DSFGEN, arguments) != 0) {
            state.SkipWithError("dsfgen did not write the script");
            break;
        }
    }
}

// dsfgen on ten full rows from a file, with the script going to standard output or, when
// `toFile`, to a file in the same folder.
void RunDsfgenOnRows(benchmark::State &state, bool toFile)
{
    QTemporaryDir folder;
    const std::string rows = WriteRowsFile(folder);
    if (rows.empty()) {
        state.SkipWithError("the rows file could not be written");
        return;
    }
    const std::string script =
        toFile ? QFile::encodeName(folder.filePath(QStringLiteral("bench.dsf"))).toStdString()
               : std::string("-");
    RunDsfgenEachIteration(state, {rows, "-o", script});
}

// Start-up, options, reading, preparation and formatting, the script to standard output.
// Flushing a file to disk is Generate's to measure; it would bury this pair's difference under
// the disk's latency.
void BM_CliRun(benchmark::State &state)
{
    RunDsfgenOnRows(state, false);
}
BENCHMARK(BM_CliRun)->UseRealTime();

// The same run writing the script file, for comparison with CliRun plus Generate.
void BM_CliRunToFile(benchmark::State &state)
{
    RunDsfgenOnRows(state, true);
}
BENCHMARK(BM_CliRunToFile)->UseRealTime();

// How dsfgen's time grows with the size of one row: a name and a command of 1 and 4 MiB each,
// and the fitted order; the start-up stays the same, so the rest should grow four times.
void BM_CliRunGrowth(benchmark::State &state)
{
    QTemporaryDir folder;
    QFile rowsFile(folder.filePath(QStringLiteral("huge.txt")));
    const qsizetype size = qsizetype(state.range(0));
    const QByteArray nameUnit = QStringLiteral("Сигнал \x01").toUtf8();
    const QByteArray commandUnit = "1*2# x,e;";
    const QByteArray row = "   " + nameUnit.repeated(size / nameUnit.size()) + '\t' +
                           commandUnit.repeated(size / commandUnit.size()) + "D\n";
    if (!folder.isValid() || !rowsFile.open(QIODevice::WriteOnly) || rowsFile.write(row) < 0 ||
        !rowsFile.flush()) {
        state.SkipWithError("the rows file could not be written");
        return;
    }
    RunDsfgenEachIteration(state,
                           {QFile::encodeName(rowsFile.fileName()).toStdString(), "-o", "-"});
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_CliRunGrowth)
    ->Arg(1 << 20)
    ->Arg(4 << 20)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Starting a process with dsfgen's libraries and tearing it down: what every run pays before
// dsfgen reads its first option.
void BM_CliRun_Floor(benchmark::State &state)
{
    for (auto _ : state) {
        if (RunProgram(DSF_BENCH_EXIT, {}) != 0) {
            state.SkipWithError("the empty program failed");
            break;
        }
    }
}
BENCHMARK(BM_CliRun_Floor)->UseRealTime();

} // namespace
