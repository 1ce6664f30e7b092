// SPDX-License-Identifier: MIT
#include "Detector.h"
#include "DsfscanListen.h"
#include "Preparation.h"
#include "RecordingScan.h"
#include "ScriptFormat.h"
#include "ScriptReader.h"
#include "TestSignal.h"

#include <QDir>
#include <QFile>

#include <benchmark/benchmark.h>
#include <sndfile.h>

#include <cmath>
#include <optional>
#include <vector>

namespace {

// A minute by default, for the quick run of the test script; scripts/bench.sh sets
// DSF_BENCH_SCAN_SECONDS to an hour.
constexpr int DefaultScanSeconds = 60;
constexpr int ScanRate = 44100;
constexpr int BlockSeconds = 10; // the recording repeats a block of this length
constexpr std::int64_t ReadFrames = 8192;

int scanSeconds()
{
    bool ok = false;
    const int seconds = qEnvironmentVariableIntValue("DSF_BENCH_SCAN_SECONDS", &ok);
    return ok && seconds >= BlockSeconds ? seconds - seconds % BlockSeconds : DefaultScanSeconds;
}

// The default script: one sample "Test" of "12*", pulse and pause 40 ms, in phase.
TScriptState benchState()
{
    TGridRows rows{};
    rows[0] = {"Test", "12*"};
    TScriptState state;
    FillToneKeyTable(state.Keys);
    state.Delta = SpreadDefaultHz;
    PrepareScript(rows, LengthDefaultMs, LengthDefaultMs, state);
    return state;
}

// Programme audio: a chord that glides (different on the two channels) over noise, about
// -20 dBFS, loud enough that every step is analysed in full; and once per block the sample's
// sound as the test signal has it, 1 s after the block starts (where the test signal's lead
// silence ends), over it.
std::vector<short> programmeBlock(const TScriptState &state, int rate = ScanRate)
{
    constexpr double Pi = 3.14159265358979323846;
    const std::int64_t frames = std::int64_t(BlockSeconds) * rate;
    std::vector<short> block(static_cast<std::size_t>(frames * 2));
    TTestSignalSettings settings;
    settings.SampleRate = rate;
    const QByteArray pcm = TestSignalSamplePcm(state, 0, settings);
    const auto *tones = reinterpret_cast<const unsigned char *>(pcm.constData());
    const std::int64_t toneStart = TestSignalFrames(TestSignalLeadMs, rate);
    const std::int64_t toneFrames = pcm.size() / 4;
    std::uint32_t noise = 12345;
    for (std::int64_t i = 0; i < frames; ++i) {
        const double t = double(i) / rate;
        const double glide = 1.0 + 0.05 * std::sin(2 * Pi * 0.1 * t);
        noise = noise * 1664525u + 1013904223u;
        const double hiss = (double(noise >> 8) / double(1 << 24) - 0.5) * 0.03;
        for (int channel = 0; channel < 2; ++channel) {
            const double root = (channel == 0 ? 220.0 : 246.9) * glide;
            double value = hiss;
            for (const double ratio : {1.0, 1.25, 1.5, 2.0})
                value += 0.03 * std::sin(2 * Pi * root * ratio * t);
            if (i >= toneStart && i < toneStart + toneFrames) {
                const unsigned char *at = tones + 4 * (i - toneStart) + 2 * channel;
                value += static_cast<short>(at[0] | (at[1] << 8)) / 32768.0;
            }
            block[static_cast<std::size_t>(2 * i + channel)] =
                static_cast<short>(std::lround(std::clamp(value, -1.0, 1.0) * 32767.0));
        }
    }
    return block;
}

bool holdsFrames(const QString &path, std::int64_t frames)
{
    SF_INFO info{};
    SNDFILE *file = sf_open(QFile::encodeName(path).constData(), SFM_READ, &info);
    if (!file)
        return false;
    sf_close(file);
    return info.frames == frames && info.samplerate == ScanRate && info.channels == 2;
}

// The recording, 44.1 kHz stereo 16-bit WAV, made once in the build folder and kept.
std::optional<QString> benchRecording(int seconds)
{
    const QString path = QDir(QStringLiteral(DSF_BENCH_DATA_DIR))
                             .filePath(QStringLiteral("scan-%1s.wav").arg(seconds));
    const std::int64_t frames = std::int64_t(seconds) * ScanRate;
    if (holdsFrames(path, frames))
        return path;
    const QString partial = path + QStringLiteral(".partial");
    SF_INFO info{};
    info.samplerate = ScanRate;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE *file = sf_open(QFile::encodeName(partial).constData(), SFM_WRITE, &info);
    if (!file)
        return std::nullopt;
    const std::vector<short> block = programmeBlock(benchState());
    bool written = true;
    for (int s = 0; s < seconds && written; s += BlockSeconds)
        written = sf_writef_short(file, block.data(), sf_count_t(block.size() / 2)) ==
                  sf_count_t(block.size() / 2);
    written = sf_close(file) == 0 && written;
    if (!written || !QFile::rename(partial, path))
        return std::nullopt;
    return path;
}

// The detector of the default script.
std::optional<TDetectorSetup> benchSetup()
{
    const TScriptReadResult read = ParseScript(ScriptFileBytes(benchState()));
    return read.Script ? MakeDetectorSetup(*read.Script, DetectorDefaultThresholdDbfs).Setup
                       : std::nullopt;
}

// What the scan and the window's check of a recording start from: the recording, the default
// script's detector, and the transform planned, as it is once a process before the first
// recording, not in a scan.
struct TRecordingBench {
    int Seconds = 0;
    QString Recording;
    TDetectorSetup Setup;
};

std::optional<TRecordingBench> recordingBench(benchmark::State &state)
{
    const int seconds = scanSeconds();
    const std::optional<QString> recording = benchRecording(seconds);
    const std::optional<TDetectorSetup> setup = benchSetup();
    if (!recording || !setup) {
        state.SkipWithError("no recording or no script");
        return std::nullopt;
    }
    {
        const TDetector planned(*setup, ScanRate);
    }
    return TRecordingBench{seconds, *recording, *setup};
}

// The scan of dsfscan on one core: reading, decoding and the detector on Left, Right and Add.
void BM_Scan(benchmark::State &state)
{
    const std::optional<TRecordingBench> bench = recordingBench(state);
    if (!bench)
        return;
    const int seconds = bench->Seconds;
    for (auto _ : state) {
        int found = 0;
        TScanCallbacks callbacks;
        callbacks.Found = [&](const TDetection &detection) { found += detection.Sample == 0; };
        if (ScanRecording(bench->Setup, bench->Recording, callbacks) ||
            found != seconds / BlockSeconds) {
            state.SkipWithError("the scan did not find every sample");
            break;
        }
    }
    state.counters["audio_s"] =
        benchmark::Counter(seconds, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_Scan)->Unit(benchmark::kMillisecond);

// The window's check of the same recording: the scan with its timeline recorded on the way,
// the tone levels per step and the programme's level of every sample. Compared with BM_Scan
// per second of audio (ratios.py).
void BM_Check(benchmark::State &state)
{
    const std::optional<TRecordingBench> bench = recordingBench(state);
    if (!bench)
        return;
    for (auto _ : state) {
        const TRecordingCheck check = CheckRecording(bench->Setup, bench->Recording);
        if (check.Error || check.Timeline.Envelope.Bins.isEmpty()) {
            state.SkipWithError("the check failed");
            break;
        }
        benchmark::DoNotOptimize(check.Timeline.Envelope.Bins.constData());
    }
    state.counters["audio_s"] =
        benchmark::Counter(bench->Seconds, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_Check)->Unit(benchmark::kMillisecond);

// Reading and decoding the same file with the audio library, in the same blocks.
void BM_Scan_Floor(benchmark::State &state)
{
    const int seconds = scanSeconds();
    const std::optional<QString> recording = benchRecording(seconds);
    if (!recording) {
        state.SkipWithError("no recording");
        return;
    }
    std::vector<float> block(ReadFrames * 2);
    for (auto _ : state) {
        SF_INFO info{};
        SNDFILE *file = sf_open(QFile::encodeName(*recording).constData(), SFM_READ, &info);
        if (!file) {
            state.SkipWithError("the recording cannot be opened");
            break;
        }
        std::int64_t frames = 0;
        for (sf_count_t n; (n = sf_readf_float(file, block.data(), ReadFrames)) > 0;)
            frames += n;
        benchmark::DoNotOptimize(block.data());
        sf_close(file);
        if (frames != std::int64_t(seconds) * ScanRate) {
            state.SkipWithError("the recording was not read whole");
            break;
        }
    }
    state.counters["audio_s"] =
        benchmark::Counter(seconds, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_Scan_Floor)->Unit(benchmark::kMillisecond);

// 48 kHz, or DSF_BENCH_LISTEN_RATE: at 44100 the pair compares the listening's own cost with
// the scan's at the same rate, the detector's transform being of the same length.
int listenRate()
{
    bool ok = false;
    const int rate = qEnvironmentVariableIntValue("DSF_BENCH_LISTEN_RATE", &ok);
    return ok && rate >= ScanMinRate && rate <= ScanMaxRate ? rate : 48000;
}

// dsfscan --listen's analysis of a minute of 48 kHz stereo as it arrives: 16-bit samples in the
// server's blocks of 20 ms, each through the detector and the level meter, with the clock's
// estimate from every block. Compared with BM_Scan per minute of audio (ratios.py).
void BM_Listen(benchmark::State &state)
{
    const int Rate = listenRate();
    constexpr int Seconds = 60;
    const std::optional<TDetectorSetup> setup = benchSetup();
    if (!setup) {
        state.SkipWithError("no script");
        return;
    }
    const std::vector<short> block = programmeBlock(benchState(), Rate);
    std::vector<std::int16_t> minute;
    minute.reserve(block.size() * (Seconds / BlockSeconds));
    for (int s = 0; s < Seconds; s += BlockSeconds)
        minute.insert(minute.end(), block.begin(), block.end());
    {
        const TDetector planned(*setup, Rate);
    }
    const std::int64_t blockFrames = Rate * ListenBlockMs / 1000;
    const std::int64_t frames = std::int64_t(minute.size() / 2);
    for (auto _ : state) {
        TListenAnalysis analysis(*setup, Rate, 2);
        int found = 0;
        for (std::int64_t at = 0; at < frames; at += blockFrames) {
            analysis.Feed(minute.data() + 2 * at, std::min(blockFrames, frames - at),
                          1.8e9 + double(at) / Rate);
            for (const TTimedDetection &timed : analysis.TakeDetections())
                found += timed.Detection.Sample == 0;
        }
        analysis.Finish();
        for (const TTimedDetection &timed : analysis.TakeDetections())
            found += timed.Detection.Sample == 0;
        benchmark::DoNotOptimize(analysis.PeaksDbfs());
        if (found != Seconds / BlockSeconds) {
            state.SkipWithError("the analysis did not find every sample");
            break;
        }
    }
    state.counters["audio_s"] =
        benchmark::Counter(Seconds, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_Listen)->Unit(benchmark::kMillisecond);

} // namespace
