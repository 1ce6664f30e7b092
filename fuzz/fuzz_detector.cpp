// SPDX-License-Identifier: MIT
// The detector model on any setup and any signal: tone pairs near and off the keys' windows,
// at any level and length, over noise, fed in pieces of any size. It must not fail, and what
// it reports must hang together.

#include "FuzzCheck.h"

#include "Detector.h"

#include <QByteArray>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace {

constexpr double Pi = 3.14159265358979323846;
constexpr int Rates[] = {4000, 8000, 11025, 22050, 44100, 48000, 96000};
const int Lows[] = {697, 770, 852, 941};
const int Highs[] = {1209, 1336, 1477, 1633};
const char Codes[] = "123A456B789CZ0ND";

// Reads the input from the front, a byte at a time; zeros once it is used up.
class TBytes
{
public:
    TBytes(const std::uint8_t *data, std::size_t size) : m_data(data), m_size(size) {}
    int Next() { return m_at < m_size ? m_data[m_at++] : 0; }
    bool Done() const { return m_at >= m_size; }

private:
    const std::uint8_t *m_data;
    std::size_t m_size;
    std::size_t m_at = 0;
};

TDetectorSetup setupFrom(TBytes &bytes)
{
    TDetectorSetup setup;
    const int methods = bytes.Next();
    for (int i = 0; i < 4; ++i) {
        if (methods & (1 << i))
            setup.Signals.append(static_cast<TSignalKind>(i));
    }
    if (setup.Signals.isEmpty())
        setup.Signals.append(TSignalKind::Left);
    setup.Relax = bytes.Next() % 12;
    setup.Wait = bytes.Next() % 30;
    setup.ThresholdDbfs = -double(bytes.Next() % 121);
    // Keys with their windows as a script may write them, hand-edited ones too: off centre,
    // narrow, wide, overlapping.
    const int keys = 1 + bytes.Next() % 16;
    for (int k = 0; k < keys; ++k) {
        const int key = bytes.Next() % 16;
        const int spread = bytes.Next() % 120;
        const int shift = bytes.Next() % 61 - 30;
        const int low = Lows[key / 4] + shift;
        const int high = Highs[key % 4] - shift;
        setup.Keys.append({QByteArray(1, Codes[key]),
                           {low - spread, low + spread},
                           {high - spread / 2, high + spread}});
    }
    for (int s = bytes.Next() % 4; s > 0; --s) {
        TDetectorSample sample{"S" + QByteArray::number(s), {}};
        for (int n = 1 + bytes.Next() % 3; n > 0; --n)
            sample.Symbols.append(setup.Keys[bytes.Next() % setup.Keys.size()].Code);
        setup.Samples.append(sample);
    }
    return setup;
}

// Pieces of tone pairs and silence, each from four bytes: the key (or silence), the length,
// the level and how far off the key's frequencies.
std::vector<float> signalFrom(TBytes &bytes, int rate, int channels)
{
    std::vector<float> samples;
    std::uint32_t noise = 1;
    const double noiseLevel = std::pow(10.0, -double(20 + bytes.Next() % 100) / 20.0);
    const bool antiPhase = bytes.Next() & 1;
    while (!bytes.Done() && samples.size() < std::size_t(rate) * channels * 2) {
        const int key = bytes.Next() % 20;
        const std::int64_t frames = std::int64_t(bytes.Next() + 1) * rate / 1000;
        const double amplitude = std::pow(10.0, -double(bytes.Next() % 64) / 20.0);
        const double off = bytes.Next() % 81 - 40;
        for (std::int64_t i = 0; i < frames; ++i) {
            const double t = double(samples.size() / channels) / rate;
            double value = 0.0;
            if (key < 16)
                value = 0.5 * amplitude *
                        (std::sin(2 * Pi * (Lows[key / 4] + off) * t) +
                         std::sin(2 * Pi * (Highs[key % 4] - off) * t));
            noise = noise * 1664525u + 1013904223u;
            value += noiseLevel * (double(noise >> 8) / double(1 << 24) - 0.5);
            for (int c = 0; c < channels; ++c)
                samples.push_back(static_cast<float>(c == 1 && antiPhase ? -value : value));
        }
    }
    return samples;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    TBytes bytes(data, size);
    const int rate = Rates[bytes.Next() % std::size(Rates)];
    const int channels = 1 + bytes.Next() % 3;
    const std::int64_t chunk = 1 + bytes.Next() * 37;
    const TDetectorSetup setup = setupFrom(bytes);
    const std::vector<float> samples = signalFrom(bytes, rate, channels);

    TDetector detector(setup, rate);
    QList<TDetection> found;
    const std::int64_t frames = std::int64_t(samples.size()) / channels;
    for (std::int64_t at = 0; at < frames; at += chunk) {
        detector.Feed(samples.data() + at * channels, std::min(chunk, frames - at), channels);
        found += detector.TakeDetections();
    }
    detector.Finish();
    found += detector.TakeDetections();

    // Every sample of the recording in a step, the last partial one too.
    const auto stepStart = [rate](std::int64_t step) {
        return (step * DetectorStepMs * rate + 500) / 1000;
    };
    FUZZ_CHECK(stepStart(detector.Steps()) + stepStart(1) >= frames);
    std::int64_t previous = 0;
    for (const TDetection &d : found) {
        FUZZ_CHECK(d.StartStep >= previous && d.StartStep < detector.Steps());
        previous = d.StartStep;
        FUZZ_CHECK(!d.Symbols.isEmpty());
        FUZZ_CHECK(!d.Signals.isEmpty() && d.Signals.size() == d.Levels.size());
        qsizetype lastSignal = -1;
        for (const TSignalKind kind : d.Signals) {
            const qsizetype at = setup.Signals.indexOf(kind);
            FUZZ_CHECK(at > lastSignal);
            lastSignal = at;
        }
        for (const TToneLevels &levels : d.Levels)
            FUZZ_CHECK(levels.LowDbfs >= setup.ThresholdDbfs &&
                       levels.HighDbfs >= setup.ThresholdDbfs);
        FUZZ_CHECK(d.Sample >= -1 && d.Sample < setup.Samples.size());
        if (d.Sample >= 0)
            FUZZ_CHECK(setup.Samples[d.Sample].Symbols == d.Symbols);
        for (const QByteArray &symbol : d.Symbols) {
            FUZZ_CHECK(std::any_of(setup.Keys.cbegin(), setup.Keys.cend(),
                                   [&](const TDetectorKey &key) { return key.Code == symbol; }));
        }
    }
    return 0;
}
