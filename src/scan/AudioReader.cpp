// SPDX-License-Identifier: MIT
#include "AudioReader.h"

#include "InputFile.h"

#include <sndfile.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

// The library keeps the reason of a failed open in one place for the whole process, its
// decoders set themselves up on first use, and a failed open may close the descriptor it was
// given (see TAudioReader::Open): files are opened one at a time.
std::mutex &openMutex()
{
    static std::mutex mutex;
    return mutex;
}

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

std::uint32_t littleEndian32(const unsigned char *at)
{
    return std::uint32_t(at[0]) | std::uint32_t(at[1]) << 8 | std::uint32_t(at[2]) << 16 |
           std::uint32_t(at[3]) << 24;
}

// What the header of a RIFF/WAVE file says, looked for in its first 4 KiB.
struct TWavHeader {
    std::optional<std::int64_t> Rate;       // from the "fmt " chunk
    std::optional<std::int64_t> BlockAlign; // bytes a frame, from the "fmt " chunk
    std::optional<std::int64_t> DataBytes;  // the "data" chunk's size
};

TWavHeader wavHeader(int fd)
{
    TWavHeader header;
    unsigned char head[4096];
    const ssize_t n = ::pread(fd, head, sizeof head, 0);
    if (n < 12 || std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "WAVE", 4) != 0)
        return header;
    for (std::int64_t at = 12; at + 8 <= n;) {
        const std::uint32_t size = littleEndian32(head + at + 4);
        if (std::memcmp(head + at, "fmt ", 4) == 0 && !header.Rate) {
            if (size >= 8 && at + 16 <= n)
                header.Rate = littleEndian32(head + at + 12);
            if (size >= 14 && at + 22 <= n)
                header.BlockAlign = std::int64_t(head[at + 20]) | std::int64_t(head[at + 21]) << 8;
        } else if (std::memcmp(head + at, "data", 4) == 0) {
            header.DataBytes = size;
            break;
        }
        at += 8 + std::int64_t(size) + (size & 1);
    }
    return header;
}

// The frames a WAV header promises. Writers that cannot know the length (to a pipe) put 0 or
// all ones there, which promise nothing.
std::optional<std::int64_t> promisedFrames(const TWavHeader &header)
{
    constexpr std::int64_t LengthUnknown = 0xFFFFFFF0;
    if (!header.BlockAlign || *header.BlockAlign <= 0 || !header.DataBytes ||
        *header.DataBytes == 0 || *header.DataBytes >= LengthUnknown)
        return std::nullopt;
    return *header.DataBytes / *header.BlockAlign;
}

// A pipe read through the library's virtual I/O. Readers of some formats go back to the start
// of the file once they have recognised it (FLAC) or look for its end (Ogg); the head of the
// stream is kept for the first, the second is told the stream cannot seek that far. Past the
// head only forward skips are possible, and nothing more is kept.
class TStreamSource
{
public:
    // `readAlready`: bytes taken from the descriptor before, which come first.
    // `stop`: asked while the stream keeps the reader waiting; true ends it there.
    TStreamSource(int fd, QByteArray readAlready, std::function<bool()> stop)
        : m_fd(fd), m_readAlready(std::move(readAlready)), m_stop(std::move(stop))
    {
    }

    static SF_VIRTUAL_IO Calls()
    {
        SF_VIRTUAL_IO io{};
        io.get_filelen = [](void *) -> sf_count_t { return SF_COUNT_MAX; };
        io.seek = [](sf_count_t offset, int whence, void *self) {
            return static_cast<TStreamSource *>(self)->seek(offset, whence);
        };
        io.read = [](void *to, sf_count_t count, void *self) {
            return static_cast<TStreamSource *>(self)->read(static_cast<char *>(to), count);
        };
        io.write = [](const void *, sf_count_t, void *) -> sf_count_t { return 0; };
        io.tell = [](void *self) -> sf_count_t {
            return static_cast<TStreamSource *>(self)->m_position;
        };
        return io;
    }

    int Errno() const { return m_errno; }

private:
    static constexpr sf_count_t HeadBytes = 1 << 20;
    static constexpr sf_count_t MaxSkipBytes = 1 << 16;
    static constexpr int StopPollMs = 100;

    // Reads from the pipe, retrying when interrupted; 0 at its end or on an error.
    sf_count_t readPipe(char *to, sf_count_t count)
    {
        if (!m_readAlready.isEmpty() && count > 0) {
            const qsizetype n = std::min<qsizetype>(m_readAlready.size(), qsizetype(count));
            std::memcpy(to, m_readAlready.constData(), std::size_t(n));
            m_readAlready.remove(0, n);
            return n;
        }
        for (;;) {
            if (!waitForData())
                return 0;
            const ssize_t n = ::read(m_fd, to, static_cast<size_t>(count));
            if (n >= 0)
                return n;
            if (errno != EINTR) {
                m_errno = errno;
                return 0;
            }
        }
    }

    // A writer that stops sending keeps a read waiting for as long as it stays: with a stop to
    // ask, the wait is in slices. True when a read will not wait (bytes, the end, an error).
    bool waitForData()
    {
        if (!m_stop)
            return true;
        pollfd ready{m_fd, POLLIN, 0};
        for (;;) {
            if (m_stop())
                return false;
            const int n = ::poll(&ready, 1, StopPollMs);
            if (n > 0 || (n < 0 && errno != EINTR))
                return true;
        }
    }

    // Makes the head hold at least `end` bytes where the stream has them.
    void fillHead(sf_count_t end)
    {
        end = std::min(end, HeadBytes);
        if (static_cast<sf_count_t>(m_head.size()) >= end || m_headComplete)
            return;
        const std::size_t had = m_head.size();
        m_head.resize(static_cast<std::size_t>(end));
        std::size_t filled = had;
        while (filled < m_head.size()) {
            const sf_count_t n =
                readPipe(m_head.data() + filled, static_cast<sf_count_t>(m_head.size() - filled));
            if (n == 0) {
                m_headComplete = true;
                break;
            }
            filled += static_cast<std::size_t>(n);
        }
        m_head.resize(filled);
    }

    sf_count_t read(char *to, sf_count_t count)
    {
        sf_count_t done = 0;
        if (m_position < HeadBytes) {
            fillHead(m_position + count);
            const sf_count_t available = static_cast<sf_count_t>(m_head.size()) - m_position;
            const sf_count_t n = std::clamp<sf_count_t>(available, 0, count);
            std::memcpy(to, m_head.data() + m_position, static_cast<std::size_t>(n));
            m_position += n;
            done = n;
            if (m_position < HeadBytes)
                return done; // the stream ended inside the head
        }
        while (done < count) {
            const sf_count_t n = readPipe(to + done, count - done);
            if (n == 0)
                break;
            m_position += n;
            done += n;
        }
        return done;
    }

    sf_count_t seek(sf_count_t offset, int whence)
    {
        sf_count_t target = -1;
        if (whence == SEEK_SET)
            target = offset;
        else if (whence == SEEK_CUR)
            target = m_position + offset;
        if (target < 0)
            return -1;
        if (target <= HeadBytes && m_position <= HeadBytes) {
            fillHead(target);
            if (target > static_cast<sf_count_t>(m_head.size()))
                return -1;
            m_position = target;
            return target;
        }
        if (target < m_position || target - m_position > MaxSkipBytes)
            return -1;
        char scratch[4096];
        while (m_position < target) {
            const sf_count_t n =
                read(scratch, std::min<sf_count_t>(target - m_position, sizeof scratch));
            if (n == 0)
                return -1;
        }
        return m_position;
    }

    int m_fd;
    QByteArray m_readAlready;
    std::function<bool()> m_stop;
    std::vector<char> m_head;
    bool m_headComplete = false;
    sf_count_t m_position = 0;
    int m_errno = 0;
};

} // namespace

struct TAudioReader::TImpl {
    ~TImpl()
    {
        if (file)
            sf_close(file);
        if (ownsFd && fd >= 0)
            ::close(fd);
    }

    SNDFILE *file = nullptr;
    SF_INFO info{};
    int fd = -1;
    bool ownsFd = false;
    std::unique_ptr<TStreamSource> stream;
    SF_VIRTUAL_IO streamCalls{};
    QString error;
    std::optional<std::int64_t> declaredRate;
    std::optional<std::int64_t> promisedFrames;

    std::int64_t Finish(sf_count_t n);
};

TAudioReader::TAudioReader() : m_impl(std::make_unique<TImpl>()) {}

TAudioReader::~TAudioReader() = default;

bool TAudioReader::Open(const QString &fileName, int standardInput, std::function<bool()> stop)
{
    m_impl = std::make_unique<TImpl>();
    TImpl &d = *m_impl;
    const std::lock_guard<std::mutex> lock(openMutex());
    const bool readsStandardInput = fileName == QStringLiteral("-");
    // Opened without waiting: a FIFO that nobody writes to is refused at once.
    QByteArray readAlready;
    int fd = standardInput;
    if (!readsStandardInput) {
        TInputFile input;
        if (!input.Open(fileName)) {
            d.error = input.ErrorText();
            return false;
        }
        fd = input.Release(readAlready);
    }
    struct stat status {
    };
    if (::fstat(fd, &status) != 0 || S_ISDIR(status.st_mode)) {
        d.error = systemError(S_ISDIR(status.st_mode) ? EISDIR : errno);
        if (!readsStandardInput)
            ::close(fd);
        return false;
    }
    if (S_ISREG(status.st_mode)) {
        const TWavHeader header = wavHeader(fd);
        d.declaredRate = header.Rate;
        d.promisedFrames = promisedFrames(header);
        // The library gets a descriptor of its own: a failed open closes it even when told not
        // to (libsndfile 1.2.0), and closing it again here could close a file that another
        // scan has opened in the meantime.
        const int handed = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
        const int dupError = errno;
        if (!readsStandardInput)
            ::close(fd);
        if (handed < 0) {
            d.error = systemError(dupError);
            return false;
        }
        d.file = sf_open_fd(handed, SFM_READ, &d.info, SF_TRUE);
        if (!d.file) {
            if (::fcntl(handed, F_GETFD) != -1)
                ::close(handed);
            d.error = QString::fromUtf8(sf_strerror(nullptr));
            return false;
        }
    } else {
        // A pipe, a FIFO, a terminal: read as a stream.
        d.fd = fd;
        d.ownsFd = !readsStandardInput;
        d.stream = std::make_unique<TStreamSource>(d.fd, std::move(readAlready), std::move(stop));
        d.streamCalls = TStreamSource::Calls();
        d.file = sf_open_virtual(&d.streamCalls, SFM_READ, &d.info, d.stream.get());
        if (!d.file) {
            d.error = d.stream->Errno() ? systemError(d.stream->Errno())
                                        : QString::fromUtf8(sf_strerror(nullptr));
            return false;
        }
    }
    if (d.info.channels < 1 || d.info.samplerate < 1) {
        d.error = QString::fromUtf8(sf_strerror(nullptr));
        return false;
    }
    return true;
}

int TAudioReader::SampleRate() const
{
    return m_impl->info.samplerate;
}

int TAudioReader::Channels() const
{
    return m_impl->info.channels;
}

std::optional<std::int64_t> TAudioReader::Frames() const
{
    const sf_count_t frames = m_impl->info.frames;
    if (frames <= 0 || frames == SF_COUNT_MAX)
        return std::nullopt;
    return frames;
}

std::int64_t TAudioReader::Read(float *interleaved, std::int64_t frames)
{
    TImpl &d = *m_impl;
    if (!d.file)
        return -1;
    return d.Finish(sf_readf_float(d.file, interleaved, frames));
}

bool TAudioReader::HoldsShortSamples() const
{
    return (m_impl->info.format & SF_FORMAT_SUBMASK) == SF_FORMAT_PCM_16;
}

std::int64_t TAudioReader::Read(std::int16_t *interleaved, std::int64_t frames)
{
    TImpl &d = *m_impl;
    if (!d.file)
        return -1;
    return d.Finish(sf_readf_short(d.file, interleaved, frames));
}

// The frames read, or -1 with the reason kept.
std::int64_t TAudioReader::TImpl::Finish(sf_count_t n)
{
    if (stream && stream->Errno()) {
        error = systemError(stream->Errno());
        return -1;
    }
    if (n <= 0 && sf_error(file) != SF_ERR_NO_ERROR) {
        error = QString::fromUtf8(sf_strerror(file));
        return -1;
    }
    return std::max<sf_count_t>(n, 0);
}

QString TAudioReader::Error() const
{
    return m_impl->error;
}

std::optional<std::int64_t> TAudioReader::DeclaredRate() const
{
    return m_impl->declaredRate;
}

std::optional<std::int64_t> TAudioReader::PromisedFrames() const
{
    return m_impl->promisedFrames;
}
