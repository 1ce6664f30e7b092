// SPDX-License-Identifier: MIT
#pragma once

// A PulseAudio server of the test's own, in a private runtime folder, with a null sink to play
// into and its monitor source to listen to; and a player that tells when each frame it plays is
// heard. The server is started and stopped by its process id only.

#include "ProcessRun.h"

#include <QDir>
#include <QElapsedTimer>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

#include <pulse/channelmap.h>
#include <pulse/error.h>
#include <pulse/simple.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cmath>
#include <csignal>
#include <ctime>
#include <deque>
#include <fcntl.h>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

class TSoundServer
{
public:
    // `sink`: the null sink's name; its monitor source is `sink`.monitor.
    explicit TSoundServer(QString sink, int rate = 48000) : m_sink(std::move(sink)), m_rate(rate) {}
    ~TSoundServer() { Stop(); }
    TSoundServer(const TSoundServer &) = delete;
    TSoundServer &operator=(const TSoundServer &) = delete;

    static bool Installed()
    {
        return !QStandardPaths::findExecutable(QStringLiteral("pulseaudio")).isEmpty();
    }

    // Starts the server (again, after Stop) and waits until it takes connections.
    bool Start()
    {
        if (!m_folder.isValid())
            return false;
        m_server = std::make_unique<TBackgroundProgram>();
        const QStringList arguments{
            QStringLiteral("-n"),
            QStringLiteral("--daemonize=no"),
            QStringLiteral("--exit-idle-time=-1"),
            QStringLiteral("--use-pid-file=no"),
            QStringLiteral("-L"),
            // Without rewinds: a sink that rewinds renders some audio again, which its monitor
            // then hears twice.
            QStringLiteral("module-null-sink sink_name=%1 rate=%2 norewinds=1")
                .arg(m_sink)
                .arg(m_rate),
            QStringLiteral("-L"),
            QStringLiteral("module-native-protocol-unix auth-anonymous=1"),
        };
        if (!m_server->Start(QStandardPaths::findExecutable(QStringLiteral("pulseaudio")),
                             arguments, Environment(), QStringLiteral("/dev/null"),
                             m_folder.filePath(QStringLiteral("server.log"))))
            return false;
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 20000) {
            if (accepts())
                return true;
            QThread::msleep(50);
        }
        return false;
    }

    // Ends the server at once, as a crash would: SIGKILL to its process id.
    void Stop()
    {
        if (!m_server)
            return;
        ::kill(m_server->Pid(), SIGKILL);
        m_server->Wait();
        m_server.reset();
        QFile::remove(SocketPath());
    }

    // What a client of this server needs in its environment (and nothing that would lead it
    // to the desktop's own server).
    QStringList Environment() const
    {
        return {QStringLiteral("XDG_RUNTIME_DIR=") + m_folder.path(),
                QStringLiteral("HOME=") + m_folder.path(),
                QStringLiteral("PULSE_SERVER"),
                QStringLiteral("PULSE_RUNTIME_PATH"),
                QStringLiteral("DISPLAY"),
                QStringLiteral("DBUS_SESSION_BUS_ADDRESS")};
    }

    // The server's process, for a test that stops (SIGSTOP) and continues it.
    pid_t Pid() const { return m_server ? m_server->Pid() : -1; }

    QString SocketPath() const { return m_folder.filePath(QStringLiteral("pulse/native")); }
    QString Address() const { return QStringLiteral("unix:") + SocketPath(); }
    QString Sink() const { return m_sink; }
    QString Monitor() const { return m_sink + QStringLiteral(".monitor"); }
    int Rate() const { return m_rate; }
    QString Log() const { return m_folder.filePath(QStringLiteral("server.log")); }

    // A file's path in the server's private folder (a pipe source's FIFO, say).
    QString FilePath(const QString &name) const { return m_folder.filePath(name); }

    // Runs pactl against the running server: whether it did what it was told.
    bool Pactl(const QStringList &arguments) const
    {
        QProcess pactl;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("PULSE_SERVER"), Address());
        pactl.setProcessEnvironment(environment);
        pactl.start(QStringLiteral("pactl"), arguments);
        return pactl.waitForFinished(10000) && pactl.exitStatus() == QProcess::NormalExit &&
               pactl.exitCode() == 0;
    }

    // Loads a module into the running server, as `pactl load-module` does.
    bool LoadModule(const QString &name, const QString &arguments) const
    {
        return Pactl({QStringLiteral("load-module"), name, arguments});
    }

    // The number of recording streams the server has, or -1 when it cannot be asked.
    int RecordingStreams() const
    {
        QProcess pactl;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("PULSE_SERVER"), Address());
        pactl.setProcessEnvironment(environment);
        pactl.start(QStringLiteral("pactl"), {QStringLiteral("list"), QStringLiteral("short"),
                                              QStringLiteral("source-outputs")});
        if (!pactl.waitForFinished(10000) || pactl.exitCode() != 0)
            return -1;
        return int(pactl.readAllStandardOutput().count('\n'));
    }

    // Waits until a client records from the server (a listener has connected).
    bool WaitForRecording(int timeoutMs) const
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < timeoutMs) {
            if (RecordingStreams() > 0)
                return true;
            QThread::msleep(100);
        }
        return false;
    }

private:
    bool accepts() const
    {
        const QByteArray path = QFile::encodeName(SocketPath());
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (std::size_t(path.size()) >= sizeof address.sun_path)
            return false;
        std::copy(path.begin(), path.end(), address.sun_path);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const bool connected =
            ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
        ::close(fd);
        return connected;
    }

    QString m_sink;
    int m_rate;
    QTemporaryDir m_folder;
    std::unique_ptr<TBackgroundProgram> m_server;
};

inline double WallClockNow()
{
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// The channel map of WAVE files for `channels`, front left and right first: a sink made with
// this map takes frames in it without remixing them.
inline const char *WaveChannelMap(int channels)
{
    return channels == 6   ? "front-left,front-right,front-center,lfe,rear-left,rear-right"
           : channels == 1 ? "mono"
                           : "front-left,front-right";
}

// Plays 16-bit frames (stereo unless said) into a sink, to the end.
inline bool PlayIntoSink(const QString &address, const QString &sink, int rate,
                         const QByteArray &frames16, int channels = 2)
{
    const pa_sample_spec spec{PA_SAMPLE_S16LE, std::uint32_t(rate), std::uint8_t(channels)};
    pa_channel_map map{};
    if (!pa_channel_map_parse(&map, WaveChannelMap(channels)) || map.channels != channels)
        return false;
    int error = 0;
    const QByteArray server = address.toUtf8();
    const QByteArray device = sink.toUtf8();
    pa_simple *player =
        pa_simple_new(server.constData(), "test player", PA_STREAM_PLAYBACK, device.constData(),
                      "test signal", &spec, &map, nullptr, &error);
    if (!player)
        return false;
    const bool played =
        pa_simple_write(player, frames16.constData(), std::size_t(frames16.size()), &error) == 0 &&
        pa_simple_drain(player, &error) == 0;
    pa_simple_free(player);
    return played;
}

// Records a source beside the program under test and tells, by its own means, when the sound
// in it began: every block is stamped with the wall clock as it arrives, and a frame cannot
// arrive before it was heard, so around each onset the earliest arrival less the frames
// between places it (scheduling only ever delays). Only the blocks of the half second around
// an onset count, as a monitor's stream pauses when its sink shortens its latency. The
// server's latency figures are not used.
class TReferenceRecorder
{
public:
    TReferenceRecorder(const QString &address, const QString &source, int rate) : m_rate(rate)
    {
        const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, std::uint32_t(rate), 1};
        pa_buffer_attr attributes;
        attributes.maxlength = std::uint32_t(-1);
        attributes.fragsize = std::uint32_t(pa_usec_to_bytes(5000, &spec));
        attributes.tlength = attributes.prebuf = attributes.minreq = std::uint32_t(-1);
        int error = 0;
        m_recorder = pa_simple_new(address.toUtf8().constData(), "test reference", PA_STREAM_RECORD,
                                   source.toUtf8().constData(), "reference", &spec, nullptr,
                                   &attributes, &error);
        if (m_recorder)
            m_thread = std::thread([this] { record(); });
    }
    ~TReferenceRecorder() { Stop(); }
    TReferenceRecorder(const TReferenceRecorder &) = delete;
    TReferenceRecorder &operator=(const TReferenceRecorder &) = delete;

    bool Recording() const { return m_recorder != nullptr; }

    void Stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_recorder)
            pa_simple_free(m_recorder);
        m_recorder = nullptr;
    }

    // The wall-clock times at which sound began after at least `quietSeconds` of silence.
    QList<double> Onsets(double quietSeconds, float threshold = 0.01f) const
    {
        QList<double> onsets;
        std::int64_t quiet = std::int64_t(quietSeconds * m_rate);
        std::int64_t sinceSound = quiet;
        for (std::size_t i = 0; i < m_samples.size(); ++i) {
            if (std::fabs(m_samples[i]) < threshold) {
                ++sinceSound;
                continue;
            }
            if (sinceSound >= quiet)
                onsets.append(heardAt(std::int64_t(i)));
            sinceSound = 0;
        }
        return onsets;
    }

private:
    double heardAt(std::int64_t frame) const
    {
        const std::int64_t around = m_rate / 4;
        double earliest = std::numeric_limits<double>::infinity();
        for (const auto &[end, arrival] : m_arrivals) {
            if (std::abs(end - frame) <= around)
                earliest = std::min(earliest, arrival - double(end - frame) / m_rate);
        }
        return earliest;
    }

    void record()
    {
        constexpr std::size_t Frames = 240; // 5 ms
        float block[Frames];
        int error = 0;
        while (!m_stop && pa_simple_read(m_recorder, block, sizeof block, &error) == 0) {
            m_samples.insert(m_samples.end(), block, block + Frames);
            m_arrivals.emplace_back(std::int64_t(m_samples.size()), WallClockNow());
        }
    }

    int m_rate;
    pa_simple *m_recorder = nullptr;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    std::vector<float> m_samples;
    std::vector<std::pair<std::int64_t, double>> m_arrivals; // frames received by then, when
};

// 16-bit stereo frames as `channels` channels: the left channel alone for one, left and right
// in the first two of more, the others silent.
inline QByteArray InChannels(const QByteArray &frames16Stereo, int channels)
{
    const auto *stereo = reinterpret_cast<const std::int16_t *>(frames16Stereo.constData());
    const qsizetype frames = frames16Stereo.size() / 4;
    std::vector<std::int16_t> out(std::size_t(frames) * std::size_t(channels), 0);
    for (qsizetype f = 0; f < frames; ++f) {
        out[std::size_t(f * channels)] = stereo[2 * f];
        if (channels > 1)
            out[std::size_t(f * channels + 1)] = stereo[2 * f + 1];
    }
    return QByteArray(reinterpret_cast<const char *>(out.data()),
                      qsizetype(out.size() * sizeof(std::int16_t)));
}

// Feeds a pipe source (module-pipe-source) from the test in paced blocks of 10 ms, silence
// between the frames it is given to play. The first frame of block k is written at
// Started() + k * 10 ms (sleeping to absolute times, so lateness never adds up), and a pipe
// source takes what is written at once: the wall time at which every frame reaches the server
// is known, a clock for the listeners that owns nothing to the server's latency figures.
class TPipeFeeder
{
public:
    TPipeFeeder(int rate, int channels) : m_rate(rate), m_channels(channels) {}
    ~TPipeFeeder() { Stop(); }
    TPipeFeeder(const TPipeFeeder &) = delete;
    TPipeFeeder &operator=(const TPipeFeeder &) = delete;

    // Starts feeding silence into `fifo`, which the pipe source has made and opened.
    bool Start(const QString &fifo)
    {
        m_fd = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (m_fd < 0)
            return false;
        ::fcntl(m_fd, F_SETFL, ::fcntl(m_fd, F_GETFL) & ~O_NONBLOCK);
        m_startSteady = std::chrono::steady_clock::now();
        m_started = WallClockNow();
        m_thread = std::thread([this] { feed(); });
        return true;
    }

    // Plays `frames` (interleaved, in the feeder's channels) from the next block on; the index,
    // counted from the start, of the frame they begin at.
    std::int64_t Play(const QByteArray &frames)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        const std::int64_t first = m_written + std::int64_t(m_pending.size()) / frameBytes();
        m_pending.insert(m_pending.end(), frames.begin(), frames.end());
        return first;
    }

    // The wall time at which `frame` was written.
    double FrameTime(std::int64_t frame) const { return m_started + double(frame) / m_rate; }

    void Stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

private:
    std::int64_t frameBytes() const { return 2 * std::int64_t(m_channels); }

    void feed()
    {
        const std::int64_t blockFrames = m_rate / 100;
        std::vector<char> block(std::size_t(blockFrames * frameBytes()));
        for (std::int64_t k = 0; !m_stop; ++k) {
            std::this_thread::sleep_until(m_startSteady + std::chrono::milliseconds(10 * k));
            std::fill(block.begin(), block.end(), 0);
            {
                const std::lock_guard<std::mutex> lock(m_mutex);
                const std::size_t taken = std::min(block.size(), m_pending.size());
                std::copy_n(m_pending.begin(), taken, block.begin());
                m_pending.erase(m_pending.begin(), m_pending.begin() + std::ptrdiff_t(taken));
                m_written += blockFrames;
            }
            // Whole frames in writes the pipe takes at once: the pipe source pushes what one
            // read gives, and the server aborts on a part of a frame (it did with 6 channels,
            // whose 10 ms are more than PIPE_BUF).
            const std::size_t most = std::size_t(PIPE_BUF / frameBytes() * frameBytes());
            for (std::size_t done = 0; done < block.size();) {
                const std::size_t piece = std::min(most, block.size() - done);
                if (::write(m_fd, block.data() + done, piece) != ssize_t(piece))
                    return;
                done += piece;
            }
        }
    }

    int m_rate;
    int m_channels;
    int m_fd = -1;
    double m_started = 0;
    std::chrono::steady_clock::time_point m_startSteady;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    std::mutex m_mutex;
    std::deque<char> m_pending;
    std::int64_t m_written = 0; // frames taken into blocks so far
};
