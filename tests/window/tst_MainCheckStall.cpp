// SPDX-License-Identifier: MIT
// Checking a recording that stops arriving: a FIFO whose writer stays open and sends no more.
// Cancel returns at once, the next check runs while the recording still stalls, and the scan
// cancelled never reaches the window, also when the recording ends after the window has gone.

#include "WindowFixture.h"

#include <QAction>
#include <QProgressDialog>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

QString S(const char *text)
{
    return QString::fromUtf8(text);
}

// The head of a 16-bit stereo WAV at 8 kHz that promises a minute of sound.
QByteArray wavHead()
{
    QByteArray head;
    const auto u32 = [&](quint32 v) {
        for (int i = 0; i < 4; ++i)
            head.append(char((v >> (8 * i)) & 0xFF));
    };
    const auto u16 = [&](quint16 v) {
        head.append(char(v & 0xFF));
        head.append(char(v >> 8));
    };
    const quint32 data = 8000 * 4 * 60;
    head.append("RIFF");
    u32(36 + data);
    head.append("WAVEfmt ");
    u32(16);
    u16(1); // PCM
    u16(2);
    u32(8000);
    u32(8000 * 4);
    u16(4);
    u16(16);
    head.append("data");
    u32(data);
    return head;
}

// Keeps a FIFO's writing end open, with what was written so far waiting in it, until it is
// released: by the test, or by the watchdog after a long time, which a check that waits for
// the recording would need to return at all.
class TStalledRecording
{
public:
    TStalledRecording(const QString &fifo, const QByteArray &sent)
    {
        const QByteArray path = QFile::encodeName(fifo);
        if (::mkfifo(path.constData(), 0600) != 0)
            return;
        // Read and write: the open does not wait for a reader, and the FIFO never ends.
        m_fd = ::open(path.constData(), O_RDWR | O_CLOEXEC);
        if (m_fd >= 0 && ::write(m_fd, sent.constData(), std::size_t(sent.size())) != sent.size())
            Release();
        m_watchdog = std::thread([this] {
            std::unique_lock<std::mutex> lock(m_mutex);
            if (!m_released.wait_for(lock, std::chrono::seconds(30), [this] { return m_fd < 0; })) {
                m_releasedByWatchdog = true;
                ::close(m_fd);
                m_fd = -1;
            }
        });
    }
    ~TStalledRecording()
    {
        Release();
        if (m_watchdog.joinable())
            m_watchdog.join();
    }

    bool Stalled() const
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_fd >= 0;
    }
    bool ReleasedByWatchdog() const { return m_releasedByWatchdog; }

    // The recording ends: the reader sees the end of the FIFO.
    void Release()
    {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            if (m_fd >= 0)
                ::close(m_fd);
            m_fd = -1;
        }
        m_released.notify_all();
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_released;
    int m_fd = -1;
    std::atomic<bool> m_releasedByWatchdog{false};
    std::thread m_watchdog;
};

} // namespace

class tst_MainCheckStall : public QObject, private TWindowFixture
{
    Q_OBJECT

private:
    void CheckRecording(const QString &file)
    {
        prompts->FileAnswers = {file};
        form->findChild<QAction *>(S("CheckRecordingAction"))->trigger();
    }

private Q_SLOTS:
    void init() { OpenWindow(); }

    void cleanup() { CloseWindow(); }

    void cancelReturnsAtOnce_data()
    {
        QTest::addColumn<QByteArray>("sent");
        QTest::addColumn<bool>("closeWindowFirst");
        const QByteArray head = wavHead();
        const QByteArray someSound = head + QByteArray(8000 * 4 / 2, '\0');
        QTest::newRow("stalls in the sound, then ends") << someSound << false;
        QTest::newRow("stalls in the sound, window closed") << someSound << true;
        QTest::newRow("stalls in the header, then ends") << head.left(20) << false;
        QTest::newRow("nothing sent, window closed") << QByteArray() << true;
    }

    void cancelReturnsAtOnce()
    {
        QFETCH(QByteArray, sent);
        QFETCH(bool, closeWindowFirst);
        TypeRow(1, S("Старт"), S("12*"));
        TStalledRecording recording(PathIn(S("stalled.wav")), sent);
        QVERIFY(recording.Stalled());

        // Cancel once the scan has taken what there was and waits for more.
        prompts->OnDialog = [](QDialog &dialog) {
            auto *progress = qobject_cast<QProgressDialog *>(&dialog);
            if (progress)
                QTimer::singleShot(500, progress, [progress] { progress->cancel(); });
            return progress ? dialog.exec() : int(QDialog::Rejected);
        };
        CheckRecording(PathIn(S("stalled.wav")));
        QVERIFY2(!recording.ReleasedByWatchdog(), "Cancel waited for the recording to end");
        QVERIFY(recording.Stalled());
        QCOMPARE(prompts->Dialogs, QStringList{S("ScanProgress")});
        QCOMPARE(prompts->Messages.size(), 0);

        if (closeWindowFirst) {
            CloseWindow();
            recording.Release();
            QTest::qWait(500); // the scan left behind ends now, with no window to report to
            return;
        }
        // The window checks again while the recording still stalls: the scan cancelled does
        // not keep this one waiting, also when it was cancelled while opening the recording.
        const QString wav = PathIn(S("signal.wav"));
        prompts->FileAnswers = {wav};
        form->findChild<QAction *>(S("SaveSignalAction"))->trigger();
        prompts->Messages.clear();
        prompts->Dialogs.clear();
        prompts->OnDialog = [](QDialog &dialog) {
            return qobject_cast<QProgressDialog *>(&dialog) ? dialog.exec()
                                                            : int(QDialog::Accepted);
        };
        CheckRecording(wav);
        QVERIFY2(!recording.ReleasedByWatchdog(), "the next check waited for the stalled one");
        QCOMPARE(prompts->Messages.size(), 0);
        QCOMPARE(prompts->Dialogs, (QStringList{S("ScanProgress"), S("CheckDialog")}));

        // When the recording ends at last, nothing more reaches the window.
        recording.Release();
        QTest::qWait(500);
        QCOMPARE(prompts->Dialogs, (QStringList{S("ScanProgress"), S("CheckDialog")}));
        QCOMPARE(prompts->Messages.size(), 0);
    }
};

QTEST_MAIN(tst_MainCheckStall)
#include "tst_MainCheckStall.moc"
