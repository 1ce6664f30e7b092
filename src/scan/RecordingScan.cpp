// SPDX-License-Identifier: MIT
#include "RecordingScan.h"

#include "AudioReader.h"
#include "ListenAnalysis.h"
#include "ScanMessages.h"

#include <algorithm>
#include <vector>

namespace {

// A block of 8192 frames, fewer for files of many channels: its samples stay within 64 Ki, so
// that the memory a scan takes does not grow with the channels (a file may have 1024) times
// the scans that run at once.
constexpr std::int64_t BlockFrames = 8192;
constexpr std::int64_t BlockSamples = 65536;

// The blocks' levels are told in parts this long, so that the silence watch sees a silence
// begin and end to the hundredth of a second, not to the block (a second at 8 kHz).
constexpr int LevelPartsPerSecond = 100;

std::int64_t blockFrames(int channels)
{
    return std::clamp<std::int64_t>(BlockSamples / std::max(1, channels), 1, BlockFrames);
}

// Feeds the whole recording to the detector block by block, as `TSample` (the recording's own
// 16-bit samples where it has them), reporting as it goes; the reason when reading failed.
template <typename TSample, typename TReport>
std::optional<QString> feedAll(TAudioReader &reader, TDetector &detector,
                               const QList<TSignalKind> &signalKinds,
                               const TScanCallbacks &callbacks, const TReport &report,
                               TScanPosition &position, bool &stopped)
{
    const int channels = reader.Channels();
    const std::int64_t frameCount = blockFrames(channels);
    std::vector<TSample> block(static_cast<std::size_t>(frameCount * channels));
    for (;;) {
        const std::int64_t frames = reader.Read(block.data(), frameCount);
        if (frames < 0)
            return reader.Error();
        stopped = frames > 0 && callbacks.Stop && callbacks.Stop();
        if (frames == 0 || stopped)
            return std::nullopt;
        detector.Feed(block.data(), frames, channels);
        report();
        if (callbacks.BlockPeaks) {
            const double rate = position.SampleRate;
            const std::int64_t part = std::max(1, position.SampleRate / LevelPartsPerSecond);
            // On the recording's own grid of parts, whatever the blocks' length.
            for (std::int64_t at = 0, length = 0; at < frames; at += length) {
                const std::int64_t from = position.Frames + at;
                length = std::min((from / part + 1) * part - from, frames - at);
                callbacks.BlockPeaks(double(position.Frames + at) / rate,
                                     double(position.Frames + at + length) / rate,
                                     TLevelMeter::BlockPeaksDbfs(signalKinds,
                                                                 block.data() + at * channels,
                                                                 length, channels));
            }
        }
        position.Frames += frames;
        if (callbacks.Progress)
            callbacks.Progress(position);
    }
}

} // namespace

std::optional<QString> ScanRecording(const TDetectorSetup &setup, const QString &fileName,
                                     const TScanCallbacks &callbacks, int standardInput)
{
    TAudioReader reader;
    if (!reader.Open(fileName, standardInput, callbacks.Stop)) {
        // The library's own words for such a header are of no help: "SF_INFO struct incomplete".
        const std::optional<std::int64_t> declared = reader.DeclaredRate();
        if (declared && (*declared < ScanMinRate || *declared > ScanMaxRate))
            return Msg::ScanRateUnsupported(*declared, ScanMinRate, ScanMaxRate);
        return reader.Error();
    }
    const int rate = reader.SampleRate();
    if (rate < ScanMinRate || rate > ScanMaxRate)
        return Msg::ScanRateUnsupported(rate, ScanMinRate, ScanMaxRate);

    TDetector detector(setup, rate);
    if (callbacks.StepReading)
        detector.SetStepObserver(callbacks.StepReading);
    if (callbacks.StepTrace)
        detector.SetStepTracer(callbacks.StepTrace);
    const auto report = [&] {
        for (const TDetection &detection : detector.TakeDetections()) {
            if (callbacks.Found)
                callbacks.Found(detection);
        }
    };
    TScanPosition position{0, reader.Frames(), rate};
    bool stopped = false;
    const std::optional<QString> error =
        reader.HoldsShortSamples()
            ? feedAll<std::int16_t>(reader, detector, setup.Signals, callbacks, report, position,
                                    stopped)
            : feedAll<float>(reader, detector, setup.Signals, callbacks, report, position, stopped);
    detector.Finish();
    report();
    if (error)
        return error;
    const std::optional<std::int64_t> promised = reader.PromisedFrames();
    if (!stopped && promised && position.Frames < *promised && callbacks.Incomplete)
        callbacks.Incomplete(position, *promised);
    return std::nullopt;
}

TRecordingCheck CheckRecording(const TDetectorSetup &setup, const QString &fileName,
                               const TCheckCallbacks &callbacks)
{
    TRecordingCheck check;
    TTimelineRecorder recorder(setup.Signals, setup.ThresholdDbfs);
    TScanCallbacks scan;
    scan.Found = [&](const TDetection &detection) { check.Detections.append(detection); };
    scan.Progress = [&](const TScanPosition &position) {
        if (callbacks.Progress && position.Total && *position.Total > 0)
            callbacks.Progress(std::min(1.0, double(position.Frames) / double(*position.Total)));
    };
    scan.Stop = callbacks.Stop;
    recorder.Attach(setup, scan);
    check.Error = ScanRecording(setup, fileName, scan);
    check.Timeline = recorder.Result();
    return check;
}
