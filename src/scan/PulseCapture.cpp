// SPDX-License-Identifier: MIT
#include "PulseCapture.h"

#include "ScanMessages.h"

#include <pulse/pulseaudio.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

namespace {

// How often a wait for the server looks whether it should give up.
constexpr int StopPollMs = 20;

// More than this much audio waiting here means the analysis cannot keep up: later blocks are
// dropped (and reported) rather than letting memory grow without bound.
constexpr int MaxQueuedSeconds = 5;

double wallClockNow()
{
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

QString russianServerReason(int code)
{
    switch (code) {
    case PA_ERR_ACCESS:
        return Msg::ServerAccessDenied();
    case PA_ERR_COMMAND:
        return Msg::ServerUnknownCommand();
    case PA_ERR_INVALID:
        return Msg::ServerInvalidArgument();
    case PA_ERR_EXIST:
        return Msg::ServerEntityExists();
    case PA_ERR_NOENTITY:
        return Msg::ServerNoSuchEntity();
    case PA_ERR_CONNECTIONREFUSED:
        return Msg::ServerConnectionRefused();
    case PA_ERR_PROTOCOL:
        return Msg::ServerProtocolError();
    case PA_ERR_TIMEOUT:
        return Msg::ServerTimeout();
    case PA_ERR_AUTHKEY:
        return Msg::ServerNoAuthKey();
    case PA_ERR_INTERNAL:
        return Msg::ServerInternalError();
    case PA_ERR_CONNECTIONTERMINATED:
        return Msg::ServerConnectionTerminated();
    case PA_ERR_KILLED:
        return Msg::ServerEntityKilled();
    case PA_ERR_INVALIDSERVER:
        return Msg::ServerInvalid();
    case PA_ERR_MODINITFAILED:
        return Msg::ServerModuleFailed();
    case PA_ERR_BADSTATE:
        return Msg::ServerBadState();
    case PA_ERR_NODATA:
        return Msg::ServerNoData();
    case PA_ERR_VERSION:
        return Msg::ServerVersion();
    case PA_ERR_TOOLARGE:
        return Msg::ServerTooLarge();
    case PA_ERR_NOTSUPPORTED:
        return Msg::ServerNotSupported();
    case PA_ERR_IO:
        return Msg::ServerIoError();
    case PA_ERR_BUSY:
        return Msg::ServerBusy();
    default:
        return Msg::ServerUnknownError();
    }
}

int serverErrorCode(pa_context *context)
{
    return context ? pa_context_errno(context) : PA_ERR_UNKNOWN;
}

QString serverError(pa_context *context)
{
    return SoundServerReason(serverErrorCode(context));
}

// One connection to the server, with its own thread that runs the client library's main loop.
// Every call into the library below holds the loop's lock.
} // namespace

QString SoundServerReason(int libraryError)
{
    return Msg::LibraryReason(russianServerReason(libraryError),
                              QString::fromUtf8(pa_strerror(libraryError)));
}

namespace {

class TServerConnection
{
public:
    TServerConnection() : m_loop(pa_threaded_mainloop_new()) {}

    ~TServerConnection()
    {
        if (!m_loop)
            return;
        if (m_context) {
            pa_threaded_mainloop_lock(m_loop);
            pa_context_set_state_callback(m_context, nullptr, nullptr);
            pa_context_disconnect(m_context);
            pa_context_unref(m_context);
            pa_threaded_mainloop_unlock(m_loop);
        }
        pa_threaded_mainloop_stop(m_loop);
        pa_threaded_mainloop_free(m_loop);
    }

    TServerConnection(const TServerConnection &) = delete;
    TServerConnection &operator=(const TServerConnection &) = delete;

    // Connects, never starting a server of its own: a listener waits for the user's server.
    // `stop`, asked while waiting, gives up the wait (a stopped server answers nothing).
    bool Connect(QString &error, const std::function<bool()> &stop = {})
    {
        if (!m_loop || pa_threaded_mainloop_start(m_loop) < 0) {
            error = SoundServerReason(PA_ERR_INTERNAL);
            return false;
        }
        const TLock lock(m_loop);
        m_context = pa_context_new(pa_threaded_mainloop_get_api(m_loop), "dsfscan");
        if (!m_context) {
            error = SoundServerReason(PA_ERR_INTERNAL);
            return false;
        }
        pa_context_set_state_callback(m_context, &TServerConnection::onContextState, this);
        if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
            error = serverError(m_context);
            return false;
        }
        for (;;) {
            const pa_context_state_t state = pa_context_get_state(m_context);
            if (state == PA_CONTEXT_READY)
                return true;
            if (!PA_CONTEXT_IS_GOOD(state)) {
                error = serverError(m_context);
                return false;
            }
            if (!WaitAWhile(stop)) {
                error = QString::fromUtf8(pa_strerror(PA_ERR_KILLED));
                return false;
            }
        }
    }

    // Waits for the loop's next signal, or gives up when `stop` says so. The client library
    // waits for a server that was stopped (SIGSTOP) until its own timeout of half a minute, so
    // the wait is cut into short ones that look at `stop` in between. The loop's lock must be
    // held; false when stopped.
    bool WaitAWhile(const std::function<bool()> &stop)
    {
        if (!stop) {
            pa_threaded_mainloop_wait(m_loop);
            return true;
        }
        if (stop())
            return false;
        pa_threaded_mainloop_unlock(m_loop);
        std::this_thread::sleep_for(std::chrono::milliseconds(StopPollMs));
        pa_threaded_mainloop_lock(m_loop);
        return !stop();
    }

    // Waits for `operation` to finish; the loop's lock must be held.
    void Await(pa_operation *operation)
    {
        if (!operation)
            return;
        while (pa_operation_get_state(operation) == PA_OPERATION_RUNNING)
            pa_threaded_mainloop_wait(m_loop);
        pa_operation_unref(operation);
    }

    pa_threaded_mainloop *Loop() const { return m_loop; }
    pa_context *Context() const { return m_context; }

    // Told when the connection breaks after it was made.
    std::function<void()> Broken;

    class TLock
    {
    public:
        explicit TLock(pa_threaded_mainloop *loop) : m_loop(loop)
        {
            pa_threaded_mainloop_lock(loop);
        }
        ~TLock() { pa_threaded_mainloop_unlock(m_loop); }
        TLock(const TLock &) = delete;
        TLock &operator=(const TLock &) = delete;

    private:
        pa_threaded_mainloop *m_loop;
    };

private:
    static void onContextState(pa_context *context, void *self)
    {
        auto *connection = static_cast<TServerConnection *>(self);
        if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context)) && connection->Broken)
            connection->Broken();
        pa_threaded_mainloop_signal(connection->m_loop, 0);
    }

    pa_threaded_mainloop *m_loop;
    pa_context *m_context = nullptr;
};

void onSourceEntry(pa_context *, const pa_source_info *info, int eol, void *list)
{
    auto *sources = static_cast<QList<TSourceEntry> *>(list);
    if (eol == 0 && info)
        sources->append({QString::fromUtf8(info->name),
                         QString::fromUtf8(info->description ? info->description : "")});
}

} // namespace

TSourceList ListSources()
{
    TSourceList result;
    TServerConnection connection;
    if (!connection.Connect(result.Error))
        return result;
    QList<TSourceEntry> sources;
    const TServerConnection::TLock lock(connection.Loop());
    struct TListing {
        QList<TSourceEntry> *Sources;
        pa_threaded_mainloop *Loop;
    } listing{&sources, connection.Loop()};
    pa_operation *operation = pa_context_get_source_info_list(
        connection.Context(),
        [](pa_context *context, const pa_source_info *info, int eol, void *data) {
            auto *listing = static_cast<TListing *>(data);
            onSourceEntry(context, info, eol, listing->Sources);
            pa_threaded_mainloop_signal(listing->Loop, 0);
        },
        &listing);
    if (!operation) {
        result.Error = serverError(connection.Context());
        return result;
    }
    connection.Await(operation);
    if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(connection.Context()))) {
        result.Error = serverError(connection.Context());
        return result;
    }
    result.Sources = sources;
    return result;
}

struct TPulseCapture::TImpl {
    TServerConnection Connection;
    pa_stream *Stream = nullptr;
    pa_sample_spec Format{};
    QString SourceName;

    // Filled by the loop's thread, emptied by Next().
    std::mutex QueueMutex;
    std::condition_variable QueueChanged;
    std::deque<TCaptureBlock> Queue;
    std::int64_t QueuedFrames = 0;
    TCaptureLoss PendingLoss = TCaptureLoss::None;
    bool PendingMove = false;
    bool Failed = false;
    QString Error;
    bool ForGood = false;
    bool TimingRefreshed = false;

    ~TImpl()
    {
        if (!Stream) {
            const TServerConnection::TLock lock(Connection.Loop());
            Connection.Broken = nullptr;
            return;
        }
        const TServerConnection::TLock lock(Connection.Loop());
        Connection.Broken = nullptr; // the queue it reports to goes away before the connection
        pa_stream_set_state_callback(Stream, nullptr, nullptr);
        pa_stream_set_read_callback(Stream, nullptr, nullptr);
        pa_stream_set_overflow_callback(Stream, nullptr, nullptr);
        pa_stream_set_moved_callback(Stream, nullptr, nullptr);
        pa_stream_disconnect(Stream);
        pa_stream_unref(Stream);
    }

    void Fail(const QString &reason, bool forGood = false)
    {
        const std::lock_guard<std::mutex> lock(QueueMutex);
        if (!Failed) {
            Failed = true;
            Error = reason;
            ForGood = forGood;
        }
        QueueChanged.notify_all();
    }

    void MarkLoss(TCaptureLoss loss)
    {
        const std::lock_guard<std::mutex> lock(QueueMutex);
        PendingLoss = loss;
    }

    // The wall-clock time of the frame at the stream's read position, from the latency the
    // server reported (interpolated to now): how long ago that frame was captured. For a
    // monitor source the latency is negative by the sink's buffer, the frame still to be played.
    std::optional<double> ReadPositionWallTime() const
    {
        pa_usec_t latency = 0;
        int negative = 0;
        if (pa_stream_get_latency(Stream, &latency, &negative) < 0)
            return std::nullopt;
        const double seconds = double(latency) / 1e6;
        return wallClockNow() - (negative ? -seconds : seconds);
    }

    void Queue_(const pa_sample_spec &format, const void *data, std::size_t bytes)
    {
        const int channels = format.channels;
        TCaptureBlock block;
        block.Frames = std::int64_t(bytes / (sizeof(std::int16_t) * std::size_t(channels)));
        block.WallTime = ReadPositionWallTime();
        block.Samples.resize(std::size_t(block.Frames) * std::size_t(channels));
        std::memcpy(block.Samples.data(), data, block.Samples.size() * sizeof(std::int16_t));
        const std::lock_guard<std::mutex> lock(QueueMutex);
        if (QueuedFrames + block.Frames > std::int64_t(MaxQueuedSeconds) * format.rate) {
            PendingLoss = TCaptureLoss::Behind;
            return;
        }
        block.Loss = PendingLoss;
        PendingLoss = TCaptureLoss::None;
        block.Moved = std::exchange(PendingMove, false);
        QueuedFrames += block.Frames;
        Queue.push_back(std::move(block));
        QueueChanged.notify_all();
    }

    static void onRead(pa_stream *stream, std::size_t, void *self)
    {
        auto *impl = static_cast<TImpl *>(self);
        // The timing the stream started with was taken before any audio flowed; the source
        // may have changed its latency since (a monitor's sink does when a recorder asks for
        // short blocks). Fresh timing at once keeps the first blocks' times from being off.
        if (!impl->TimingRefreshed) {
            impl->TimingRefreshed = true;
            if (pa_operation *update = pa_stream_update_timing_info(stream, nullptr, nullptr))
                pa_operation_unref(update);
        }
        // A source with audio at once (a pipe, a busy card) delivers before Connect() has
        // read the sample format: the stream's own is the one the audio is in.
        const pa_sample_spec *format = pa_stream_get_sample_spec(stream);
        const bool formatKnown = format && format->channels > 0 && format->rate > 0;
        while (pa_stream_readable_size(stream) > 0) {
            const void *data = nullptr;
            std::size_t bytes = 0;
            if (pa_stream_peek(stream, &data, &bytes) < 0) {
                impl->Fail(serverError(impl->Connection.Context()));
                return;
            }
            if (bytes == 0)
                return;
            if (data && formatKnown)
                impl->Queue_(*format, data, bytes);
            else
                impl->MarkLoss(TCaptureLoss::ServerOverrun); // a hole in the server's buffer
            pa_stream_drop(stream);
        }
    }

    // The default source changed and the stream followed it: the name and, once audio comes,
    // fresh timing of the new one.
    static void onMoved(pa_stream *stream, void *self)
    {
        auto *impl = static_cast<TImpl *>(self);
        const char *name = pa_stream_get_device_name(stream);
        impl->TimingRefreshed = false;
        const std::lock_guard<std::mutex> lock(impl->QueueMutex);
        if (name)
            impl->SourceName = QString::fromUtf8(name);
        impl->PendingMove = true;
    }

    static void onOverflow(pa_stream *, void *self)
    {
        static_cast<TImpl *>(self)->MarkLoss(TCaptureLoss::ServerOverrun);
    }

    static void onStreamState(pa_stream *stream, void *self)
    {
        auto *impl = static_cast<TImpl *>(self);
        if (!PA_STREAM_IS_GOOD(pa_stream_get_state(stream))) {
            const int code = serverErrorCode(impl->Connection.Context());
            impl->Fail(serverError(impl->Connection.Context()),
                       code == PA_ERR_INVALID || code == PA_ERR_NOTSUPPORTED);
        }
        pa_threaded_mainloop_signal(impl->Connection.Loop(), 0);
    }

    bool Connect(const QString &source, int rate, int blockMs, const std::function<bool()> &stop)
    {
        Connection.Broken = [this] { Fail(serverError(Connection.Context())); };
        QString error;
        if (!Connection.Connect(error, stop)) {
            Fail(error);
            return false;
        }
        const TServerConnection::TLock lock(Connection.Loop());
        // The rate asked for, else a placeholder that the source's own replaces (FIX_RATE).
        const pa_sample_spec asked{PA_SAMPLE_S16NE, std::uint32_t(rate > 0 ? rate : 48000), 2};
        Stream = pa_stream_new(Connection.Context(), "dsfscan", &asked, nullptr);
        if (!Stream) {
            Fail(serverError(Connection.Context()), true);
            return false;
        }
        pa_stream_set_state_callback(Stream, &TImpl::onStreamState, this);
        pa_stream_set_read_callback(Stream, &TImpl::onRead, this);
        pa_stream_set_overflow_callback(Stream, &TImpl::onOverflow, this);
        pa_stream_set_moved_callback(Stream, &TImpl::onMoved, this);
        pa_buffer_attr attributes;
        attributes.maxlength = std::uint32_t(-1);
        attributes.tlength = std::uint32_t(-1);
        attributes.prebuf = std::uint32_t(-1);
        attributes.minreq = std::uint32_t(-1);
        attributes.fragsize = std::uint32_t(pa_usec_to_bytes(pa_usec_t(blockMs) * 1000, &asked));
        int flags = PA_STREAM_ADJUST_LATENCY | PA_STREAM_INTERPOLATE_TIMING |
                    PA_STREAM_AUTO_TIMING_UPDATE | PA_STREAM_FIX_CHANNELS;
        if (rate <= 0)
            flags |= PA_STREAM_FIX_RATE;
        if (!source.isEmpty())
            flags |= PA_STREAM_DONT_MOVE;
        const QByteArray device = source.toUtf8();
        if (pa_stream_connect_record(Stream, source.isEmpty() ? nullptr : device.constData(),
                                     &attributes, pa_stream_flags_t(flags)) < 0) {
            Fail(serverError(Connection.Context()));
            return false;
        }
        for (;;) {
            const pa_stream_state_t state = pa_stream_get_state(Stream);
            if (state == PA_STREAM_READY)
                break;
            if (!PA_STREAM_IS_GOOD(state))
                return false; // onStreamState has failed it with the reason
            if (!Connection.WaitAWhile(stop)) {
                Fail(QString::fromUtf8(pa_strerror(PA_ERR_KILLED)));
                return false;
            }
        }
        Format = *pa_stream_get_sample_spec(Stream);
        const char *name = pa_stream_get_device_name(Stream);
        const std::lock_guard<std::mutex> queueLock(QueueMutex);
        SourceName = name ? QString::fromUtf8(name) : source;
        return true;
    }
};

TPulseCapture::TPulseCapture() : m_impl(std::make_unique<TImpl>()) {}

TPulseCapture::~TPulseCapture() = default;

bool TPulseCapture::Start(const QString &source, int rate, int blockMs,
                          const std::function<bool()> &stop)
{
    return m_impl->Connect(source, rate, blockMs, stop);
}

int TPulseCapture::Rate() const
{
    return int(m_impl->Format.rate);
}

int TPulseCapture::Channels() const
{
    return int(m_impl->Format.channels);
}

QString TPulseCapture::SourceName() const
{
    const std::lock_guard<std::mutex> lock(m_impl->QueueMutex);
    return m_impl->SourceName;
}

TCaptureWait TPulseCapture::Next(TCaptureBlock &block, int timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_impl->QueueMutex);
    m_impl->QueueChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                  [this] { return !m_impl->Queue.empty() || m_impl->Failed; });
    // What arrived before a failure is still analysed.
    if (!m_impl->Queue.empty()) {
        block = std::move(m_impl->Queue.front());
        m_impl->Queue.pop_front();
        m_impl->QueuedFrames -= block.Frames;
        return TCaptureWait::Block;
    }
    return m_impl->Failed ? TCaptureWait::Failed : TCaptureWait::Nothing;
}

QString TPulseCapture::Error() const
{
    const std::lock_guard<std::mutex> lock(m_impl->QueueMutex);
    return m_impl->Error;
}

bool TPulseCapture::FailedForGood() const
{
    const std::lock_guard<std::mutex> lock(m_impl->QueueMutex);
    return m_impl->ForGood;
}
