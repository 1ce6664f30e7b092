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

#include <pulse/error.h>
#include <pulse/simple.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <csignal>
#include <ctime>
#include <limits>
#include <memory>
#include <optional>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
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

    QString SocketPath() const { return m_folder.filePath(QStringLiteral("pulse/native")); }
    QString Address() const { return QStringLiteral("unix:") + SocketPath(); }
    QString Sink() const { return m_sink; }
    QString Monitor() const { return m_sink + QStringLiteral(".monitor"); }
    int Rate() const { return m_rate; }
    QString Log() const { return m_folder.filePath(QStringLiteral("server.log")); }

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

// Plays 16-bit stereo frames into a sink, to the end.
inline bool PlayIntoSink(const QString &address, const QString &sink, int rate,
                         const QByteArray &frames16Stereo)
{
    const pa_sample_spec spec{PA_SAMPLE_S16LE, std::uint32_t(rate), 2};
    int error = 0;
    const QByteArray server = address.toUtf8();
    const QByteArray device = sink.toUtf8();
    pa_simple *player =
        pa_simple_new(server.constData(), "test player", PA_STREAM_PLAYBACK, device.constData(),
                      "test signal", &spec, nullptr, nullptr, &error);
    if (!player)
        return false;
    const bool played = pa_simple_write(player, frames16Stereo.constData(),
                                        std::size_t(frames16Stereo.size()), &error) == 0 &&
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
