// SPDX-License-Identifier: MIT
#pragma once

#include <QList>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// Capture from a PulseAudio server (PipeWire serves the same protocol through pipewire-pulse):
// the sources it offers, and one recording stream as 16-bit samples (full scale 32768: enough
// for any tone the detector hears, and what most sources hold, so the server seldom converts),
// each block with the wall-clock time at which its first frame was heard, as the server's
// latency tells.

struct TSourceEntry {
    QString Name;
    QString Description;
};

// The server's sources, or the reason why the server could not be asked.
struct TSourceList {
    std::optional<QList<TSourceEntry>> Sources;
    QString Error;
};

TSourceList ListSources();

enum class TCaptureLoss {
    None,
    ServerOverrun, // the server's buffer for this stream overflowed: we read too late
    Behind,        // this process fell so far behind that blocks were dropped here
};

struct TCaptureBlock {
    std::vector<std::int16_t> Samples; // interleaved, Frames * channels
    std::int64_t Frames = 0;
    // Seconds since the epoch at which the first frame was captured (for a monitor: played),
    // when the server's timing was known already.
    std::optional<double> WallTime;
    // Audio was lost right before this block, and why.
    TCaptureLoss Loss = TCaptureLoss::None;
    // The stream was moved to another source (the default one changed) before this block:
    // SourceName() tells which, and the timing is that source's from here on.
    bool Moved = false;
};

enum class TCaptureWait {
    Block,   // a block was taken
    Nothing, // nothing arrived in time
    Failed,  // the stream ended: Error() tells why
};

class TPulseCapture
{
public:
    TPulseCapture();
    ~TPulseCapture();
    TPulseCapture(const TPulseCapture &) = delete;
    TPulseCapture &operator=(const TPulseCapture &) = delete;

    // Connects to the server and starts recording from `source` (empty: the server's default
    // source, followed when it changes) at `rate` Hz (0: the source's own rate), in blocks of
    // about `blockMs`. A named source is never swapped for another: when it goes away, the
    // stream fails. False with Error() when it could not start. `stop`, asked now and then while
    // waiting for the server, gives up at once when it says so.
    bool Start(const QString &source, int rate, int blockMs,
               const std::function<bool()> &stop = {});

    // What the server gives, once started.
    int Rate() const;
    int Channels() const;
    QString SourceName() const;

    // The next block, waiting at most `timeoutMs` for it.
    TCaptureWait Next(TCaptureBlock &block, int timeoutMs);

    QString Error() const;

    // Whether the failure will not pass by waiting: the server refused what was asked (a rate
    // it cannot give, say), rather than being away or missing the source.
    bool FailedForGood() const;

private:
    struct TImpl;
    std::unique_ptr<TImpl> m_impl;
};
