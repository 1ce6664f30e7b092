// SPDX-License-Identifier: MIT
#include "TestSignal.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// Builds the test signal for a script as a 16-bit stereo PCM WAV. Each slot that holds a sample
// gets a lead of silence, then one pulse per known key of its command, with a pause between
// pulses; each pulse is the key's low and high sine tones with raised-cosine edges, and a tail of
// silence closes the file. TestSignalFrameCount computes the frame total first, so the header's
// sizes can be written before any frame, and it walks commands through forEachSymbol just as
// writeSample does, so both count the same pulses. Frames pass through TFrameBlocks to the sink in
// fixed blocks, and Flush must end the writing or the last partial block is lost.
constexpr int Channels = 2;
constexpr int BytesPerSample = 2;
constexpr int FrameBytes = Channels * BytesPerSample;
constexpr int HeaderBytes = 44;
constexpr double FullScale = 32767.0;
constexpr double Pi = 3.14159265358979323846;

// Low byte first, the little-endian order of every WAV header field.
void putU16(char *at, std::uint16_t value)
{
    at[0] = static_cast<char>(value & 0xFF);
    at[1] = static_cast<char>(value >> 8);
}

void putU32(char *at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

// One frame is the left sample then the right; a negative sample goes out as its two's-complement
// bits through the unsigned cast.
void putFrame(char *at, std::int16_t left, std::int16_t right)
{
    putU16(at, static_cast<std::uint16_t>(left));
    putU16(at + BytesPerSample, static_cast<std::uint16_t>(right));
}

// The keys of one sample's command in order; the commas only separate them.
template <typename Visit>
void forEachSymbol(const TScriptState &state, const TSampleSlot &slot, Visit visit)
{
    for (char c : slot.Command.bytes()) {
        if (c == ',')
            continue;
        // A symbol with no key in the script is skipped, so it neither counts nor sounds: with no
        // key "X", the command "1,X" gives one pulse.
        const int key = FindToneKey(state.Keys, c);
        if (key >= 0)
            visit(state.Keys[static_cast<std::size_t>(key)]);
    }
}

// A sine tone, one sample after the other, by the recurrence
// sin((n+1)w) = 2 cos(w) sin(nw) - sin((n-1)w): a multiplication and a subtraction instead of
// a sine per sample. Over the longest pulse (200 ms at 192 kHz) its error stays below 1e-9 of
// the amplitude, far under the half step at which a 16-bit sample would round otherwise.
class TSineTone
{
public:
    // m_previous starts at sin(-w), so the first Next returns sin(0) = 0 and the second returns
    // sin(w).
    explicit TSineTone(double radiansPerSample)
        : m_twiceCos(2.0 * std::cos(radiansPerSample)), m_previous(-std::sin(radiansPerSample))
    {
    }
    double Next()
    {
        const double value = m_current;
        m_current = m_twiceCos * m_current - m_previous;
        m_previous = value;
        return value;
    }

private:
    double m_twiceCos;
    double m_previous;
    double m_current = 0.0; // sin(0)
};

// Fade of one pulse edge: 0 at the first frame of the pulse, 1 once the edge is over.
double edgeGain(std::int64_t frame, std::int64_t edgeFrames)
{
    // With edgeFrames 0 every frame passes here, so the division below never sees zero; with
    // edgeFrames 4, frame 2 gets 0.5 - 0.5 cos(pi/2) = 0.5.
    if (frame >= edgeFrames)
        return 1.0;
    return 0.5 - 0.5 * std::cos(Pi * static_cast<double>(frame) / static_cast<double>(edgeFrames));
}

} // namespace

std::int64_t TestSignalFrames(int ms, int sampleRate)
{
    // Rounds to the nearest frame: 23 ms at 44100 Hz is (1014300 + 500) / 1000 = 1014 frames.
    return (static_cast<std::int64_t>(ms) * sampleRate + 500) / 1000;
}

std::int64_t TestSignalFrameCount(const TScriptState &state, const TTestSignalSettings &settings)
{
    const std::int64_t lead = TestSignalFrames(TestSignalLeadMs, settings.SampleRate);
    const std::int64_t pulse = TestSignalFrames(settings.PulseMs, settings.SampleRate);
    const std::int64_t pause = TestSignalFrames(settings.PauseMs, settings.SampleRate);
    std::int64_t frames = TestSignalFrames(TestSignalTailMs, settings.SampleRate);
    for (const TSampleSlot &slot : state.Samples) {
        if (!HoldsSample(slot))
            continue;
        std::int64_t symbols = 0;
        forEachSymbol(state, slot, [&](const TToneKey &) { ++symbols; });
        // A command of 3 known keys adds lead + 3 pulses + 2 pauses; one with none adds nothing,
        // as writeSample writes nothing for it.
        if (symbols > 0)
            frames += lead + symbols * pulse + (symbols - 1) * pause;
    }
    return frames;
}

namespace {

// Collects frames into blocks of a fixed size for the sink, so that memory stays the same
// whatever the length of the signal.
class TFrameBlocks
{
public:
    explicit TFrameBlocks(TByteSink &sink) : m_sink(sink), m_block(BlockBytes, '\0') {}

    bool Put(const char *bytes, qsizetype size)
    {
        while (size > 0) {
            // A write that crosses the block's end fills the block, flushes it and continues at
            // the start of the next.
            const qsizetype n = std::min(size, BlockBytes - m_used);
            std::copy_n(bytes, n, m_block.data() + m_used);
            m_used += n;
            bytes += n;
            size -= n;
            if (m_used == BlockBytes && !Flush())
                return false;
        }
        return true;
    }

    bool Frame(std::int16_t left, std::int16_t right)
    {
        char frame[FrameBytes];
        putFrame(frame, left, right);
        return Put(frame, FrameBytes);
    }

    bool Silence(std::int64_t frames)
    {
        // Zeros are filled straight into the block, so a long silence needs no frame buffer.
        for (std::int64_t bytes = frames * FrameBytes; bytes > 0;) {
            const qsizetype n = qsizetype(std::min<std::int64_t>(bytes, BlockBytes - m_used));
            std::fill_n(m_block.data() + m_used, n, '\0');
            m_used += n;
            bytes -= n;
            if (m_used == BlockBytes && !Flush())
                return false;
        }
        return true;
    }

    bool Flush()
    {
        // m_used is reset even when the sink's write fails.
        const qsizetype used = std::exchange(m_used, 0);
        return used == 0 || m_sink.Write(QByteArrayView(m_block.constData(), used));
    }

private:
    static constexpr qsizetype BlockBytes = 256 * 1024;
    TByteSink &m_sink;
    QByteArray m_block;
    qsizetype m_used = 0;
};

class TAppendingSink : public TByteSink
{
public:
    explicit TAppendingSink(QByteArray &out) : m_out(out) {}
    bool Write(QByteArrayView bytes) override
    {
        m_out.append(bytes);
        return true;
    }

private:
    QByteArray &m_out;
};

// How every pulse and pause of the signal is drawn, from the user's settings.
struct TSampleShape {
    int Rate = TestSignalDefaultRate;
    double Amplitude = 0;
    std::int64_t Pulse = 0;
    std::int64_t Pause = 0;
    std::int64_t Edge = 0;
    bool AntiPhase = false;
};

TSampleShape sampleShape(const TScriptState &state, const TTestSignalSettings &settings)
{
    TSampleShape shape;
    shape.Rate = settings.SampleRate;
    const double level =
        std::isfinite(settings.LevelDbfs)
            ? std::clamp(settings.LevelDbfs, TestSignalMinLevel, TestSignalMaxLevel)
            : TestSignalDefaultLevel;
    // Decibels to a linear peak: -6 dBFS gives 32767 * 0.501, about 16422.
    shape.Amplitude = FullScale * std::pow(10.0, level / 20.0);
    shape.Pulse = TestSignalFrames(settings.PulseMs, shape.Rate);
    shape.Pause = TestSignalFrames(settings.PauseMs, shape.Rate);
    // A short pulse at a low rate still gets a plateau between its two edges.
    shape.Edge = std::min(TestSignalFrames(TestSignalEdgeMs, shape.Rate), shape.Pulse / 2);
    shape.AntiPhase = state.Phase == TPhase::AntiPhase;
    return shape;
}

// One sample: `before` frames of silence, then its pulses with a pause between neighbours.
bool writeSample(const TScriptState &state, const TSampleSlot &slot, const TSampleShape &shape,
                 std::int64_t before, TFrameBlocks &out)
{
    bool ok = true;
    bool first = true;
    forEachSymbol(state, slot, [&](const TToneKey &key) {
        // The first pulse follows `before` frames, the lead or 0; each later one follows a pause.
        // Once ok is false, the remaining silences and frames are skipped.
        ok = ok && out.Silence(first ? before : shape.Pause);
        first = false;
        TSineTone low(2.0 * Pi * key.LowFreq / shape.Rate);
        TSineTone high(2.0 * Pi * key.HighFreq / shape.Rate);
        for (std::int64_t i = 0; ok && i < shape.Pulse; ++i) {
            // The distance to the nearer end of the pulse shapes both edges alike, so the last
            // frame gets gain 0 just as the first does.
            const double gain = edgeGain(std::min(i, shape.Pulse - 1 - i), shape.Edge);
            const double value = shape.Amplitude * gain * (low.Next() + high.Next());
            const auto left = static_cast<std::int16_t>(std::lround(value));
            // In anti-phase the right channel is the negated left, so the tones cancel in Left +
            // Right and show in the difference.
            const auto right = shape.AntiPhase ? static_cast<std::int16_t>(-left) : left;
            ok = out.Frame(left, right);
        }
    });
    return ok;
}

} // namespace

bool WriteTestSignal(const TScriptState &state, const TTestSignalSettings &settings,
                     TByteSink &sink)
{
    const int rate = settings.SampleRate;
    const std::int64_t frames = TestSignalFrameCount(state, settings);
    const std::uint32_t dataBytes = static_cast<std::uint32_t>(frames * FrameBytes);

    char h[HeaderBytes];
    std::copy_n("RIFF", 4, h);
    // The RIFF size counts everything after its own field: the 44 header bytes minus 8, plus the
    // data.
    putU32(h + 4, 36 + dataBytes);
    std::copy_n("WAVE", 4, h + 8);
    std::copy_n("fmt ", 4, h + 12);
    putU32(h + 16, 16);
    putU16(h + 20, 1); // PCM
    putU16(h + 22, Channels);
    putU32(h + 24, static_cast<std::uint32_t>(rate));
    // Bytes per second, rate times 4 bytes a frame: 48000 Hz gives 192000.
    putU32(h + 28, static_cast<std::uint32_t>(rate) * FrameBytes);
    putU16(h + 32, FrameBytes);
    putU16(h + 34, 8 * BytesPerSample);
    std::copy_n("data", 4, h + 36);
    putU32(h + 40, dataBytes);
    TFrameBlocks out(sink);
    if (!out.Put(h, HeaderBytes))
        return false;

    const TSampleShape shape = sampleShape(state, settings);
    const std::int64_t lead = TestSignalFrames(TestSignalLeadMs, rate);
    for (const TSampleSlot &slot : state.Samples) {
        // A failed sink write stops the signal at once.
        if (HoldsSample(slot) && !writeSample(state, slot, shape, lead, out))
            return false;
    }
    return out.Silence(TestSignalFrames(TestSignalTailMs, rate)) && out.Flush();
}

QByteArray TestSignalSamplePcm(const TScriptState &state, int slot,
                               const TTestSignalSettings &settings)
{
    QByteArray pcm;
    // An out-of-range or empty slot gives an empty array, as does a failed write below; the PCM
    // has no header and no lead.
    if (slot < 0 || slot >= SlotCount || !HoldsSample(state.Samples[std::size_t(slot)]))
        return pcm;
    TAppendingSink sink(pcm);
    TFrameBlocks out(sink);
    if (!writeSample(state, state.Samples[std::size_t(slot)], sampleShape(state, settings), 0,
                     out) ||
        !out.Flush())
        return {};
    return pcm;
}

QByteArray TestSignalWavBytes(const TScriptState &state, const TTestSignalSettings &settings)
{
    QByteArray wav;
    // The size is known in advance, so appending never reallocates; the appending sink always
    // succeeds, so WriteTestSignal's result is not needed.
    wav.reserve(HeaderBytes + TestSignalFrameCount(state, settings) * FrameBytes);
    TAppendingSink sink(wav);
    WriteTestSignal(state, settings, sink);
    return wav;
}

TWriteResult WriteTestSignalFile(const TScriptState &state, const TTestSignalSettings &settings,
                                 const QString &fileName)
{
    // The whole WAV is produced through the sink that WriteFileSafely hands to the callback.
    return WriteFileSafely(fileName,
                           [&](TByteSink &sink) { return WriteTestSignal(state, settings, sink); });
}
