// SPDX-License-Identifier: MIT
#include "AudioFiles.h"
#include "FileFixtures.h"
#include "HostileNames.h"
#include "ProcessLimits.h"
#include "ProcessRun.h"
#include "RandomScripts.h"
#include "ToneSynthesis.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QtTest>

#include <csignal>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <sndfile.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

constexpr double StepS = 0.023;

QStringList lines(const QByteArray &utf8)
{
    return QString::fromUtf8(utf8).split(u'\n', Qt::SkipEmptyParts);
}

// The table without its file column: "Test 0:00:01.012 Left,Right,Add".
QStringList detections(const QByteArray &out)
{
    QStringList found;
    for (const QString &line : lines(out))
        found.append(line.section(u'\t', 1).replace(u'\t', u' '));
    return found;
}

struct TJsonDetection {
    QString File;
    double Time = 0.0;
    QString Sample; // empty for a burst of no sample
    QString Symbols;
    QStringList Methods;
};

QList<TJsonDetection> jsonDetections(const QByteArray &out)
{
    QList<TJsonDetection> found;
    for (const QString &line : lines(out)) {
        const QJsonObject object = QJsonDocument::fromJson(line.toUtf8()).object();
        TJsonDetection d;
        d.File = object.value(QStringLiteral("file")).toString();
        d.Time = object.value(QStringLiteral("time_s")).toDouble(-1.0);
        d.Sample = object.value(QStringLiteral("sample")).toString();
        d.Symbols = object.value(QStringLiteral("symbols")).toString();
        for (const QJsonValue &method : object.value(QStringLiteral("methods")).toArray())
            d.Methods.append(method.toString());
        found.append(d);
    }
    return found;
}

// The script and test signal dsfgen writes for rows "NAME\tCOMMAND".
struct TMadeSignal {
    QString Script;
    QString Wav;
};

// The header of a mono 16-bit WAV of `frames` frames, for a stream on standard input.
QByteArray monoWavHeader(int rate, std::int64_t frames)
{
    QByteArray header(44, '\0');
    const auto put = [&](int at, std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            header[at + i] = char((value >> (8 * i)) & 0xFF);
    };
    const std::uint32_t data = std::uint32_t(frames * 2);
    header.replace(0, 4, "RIFF");
    put(4, 36 + data, 4);
    header.replace(8, 8, "WAVEfmt ");
    put(16, 16, 4);
    put(20, 1, 2);
    put(22, 1, 2);
    put(24, std::uint32_t(rate), 4);
    put(28, std::uint32_t(rate * 2), 4);
    put(32, 2, 2);
    put(34, 16, 2);
    header.replace(36, 4, "data");
    put(40, data, 4);
    return header;
}

struct TStreamedRun {
    bool Exited = false;
    int ExitCode = -1;
    long MaxRssKb = 0;
    QByteArray Out;
};

// Runs dsfscan on `arguments` with `blocks` copies of `block` (after `header`) written to its
// standard input as it reads, and measures the peak memory of that one process.
TStreamedRun streamThroughDsfscan(const QStringList &arguments, const QByteArray &header,
                                  const QByteArray &block, int blocks, const QString &outFile)
{
    TStreamedRun run;
    int input[2];
    if (::pipe2(input, O_CLOEXEC) != 0)
        return run;
    std::vector<QByteArray> argumentBytes{QByteArray(DSFSCAN_PATH)};
    for (const QString &argument : arguments)
        argumentBytes.push_back(QFile::encodeName(argument));
    std::vector<char *> argv;
    for (QByteArray &argument : argumentBytes)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    const QByteArray outPath = QFile::encodeName(outFile);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], 0);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.constData(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(input[0]);
    if (spawned != 0) {
        ::close(input[1]);
        return run;
    }
    const auto send = [&](const QByteArray &bytes) {
        for (qsizetype at = 0; at < bytes.size();) {
            const ssize_t n = ::write(input[1], bytes.constData() + at, size_t(bytes.size() - at));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            at += n;
        }
        return true;
    };
    bool sent = send(header);
    for (int i = 0; i < blocks && sent; ++i)
        sent = send(block);
    ::close(input[1]);
    int status = 0;
    rusage usage{};
    while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    run.Exited = sent && WIFEXITED(status);
    run.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.MaxRssKb = usage.ru_maxrss;
    run.Out = readFile(outFile);
    return run;
}

QByteArray pcm16(const std::vector<float> &samples)
{
    QByteArray bytes(qsizetype(samples.size() * 2), '\0');
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const auto value =
            static_cast<std::int16_t>(std::lround(std::clamp(samples[i], -1.0f, 1.0f) * 32767.0f));
        bytes[qsizetype(2 * i)] = char(value & 0xFF);
        bytes[qsizetype(2 * i + 1)] = char((value >> 8) & 0xFF);
    }
    return bytes;
}

} // namespace

class tst_Dsfscan : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void roundTrip_data();
    void roundTrip();
    void tableAndJson();
    void burstsOfNoSample();
    void phaseAndMono();
    void formats_data();
    void formats();
    void unreadableRecordings_data();
    void unreadableRecordings();
    void incompleteRecordings_data();
    void incompleteRecordings();
    void resultsThatCannotBeWritten();
    void readerGoesAway_data();
    void readerGoesAway();
    void scriptProblems_data();
    void scriptProblems();
    void usage_data();
    void usage();
    void jobsKeepTheOrder();
    void progressLine();
    void talkOff();
    void talkOffReal_data();
    void talkOffReal();
    void steps();
    void stepsAsJson();
    void memoryStaysFlat();
    void namesAreBytes_data();
    void namesAreBytes();
    void fifoWithoutAWriter_data();
    void fifoWithoutAWriter();
    void unknownSignalsToldOnce();
    void scriptFromAClosedInput();
    void outOfMemory();
    void threadsThatCannotStart();
    void moreJobsThanOpenFiles();
    void manyChannelsManyJobs();

private:
    QString path(const QString &name) const { return m_dir->filePath(name); }
    TMadeSignal makeSignal(const QByteArray &rows, const QStringList &options,
                           const QString &name = QStringLiteral("signal"));
    std::unique_ptr<QTemporaryDir> m_dir;
};

void tst_Dsfscan::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

TMadeSignal tst_Dsfscan::makeSignal(const QByteArray &rows, const QStringList &options,
                                    const QString &name)
{
    const TMadeSignal made{path(name + QStringLiteral(".dsf")),
                           path(name + QStringLiteral(".wav"))};
    const ProcessRun run = runDsfgen(
        QStringList{QStringLiteral("-o"), made.Script, QStringLiteral("--wav"), made.Wav} + options,
        rows);
    if (run.exitCode != 0)
        qWarning("dsfgen: %s", run.err.constData());
    return made;
}

void tst_Dsfscan::roundTrip_data()
{
    QTest::addColumn<int>("rate");
    QTest::newRow("8 kHz") << 8000;
    QTest::newRow("44.1 kHz") << 44100;
    QTest::newRow("48 kHz") << 48000;
}

// Random scripts through both programs: every sample found once, in order, within a step of
// its start, and nothing else.
void tst_Dsfscan::roundTrip()
{
    QFETCH(int, rate);
    TRandomScripts scripts(static_cast<unsigned>(rate) + 1);
    for (int round = 0; round < 3; ++round) {
        const TRandomScript random = scripts.Next(4);
        QByteArray rows;
        QStringList names;
        for (const QByteArray &command : random.Commands) {
            names.append(QStringLiteral("Образец %1").arg(names.size() + 1));
            rows += names.last().toUtf8() + '\t' + command + '\n';
        }
        const QString context = random.Described();
        const TMadeSignal made = makeSignal(
            rows, {QStringLiteral("--rate"), QString::number(rate), QStringLiteral("--pulse"),
                   QString::number(random.PulseMs), QStringLiteral("--pause"),
                   QString::number(random.PauseMs), QStringLiteral("--spread"),
                   QString::number(random.SpreadHz), QStringLiteral("--phase"),
                   random.AntiPhase ? QStringLiteral("anti") : QStringLiteral("in")});
        const ProcessRun run =
            runDsfscan({QStringLiteral("--json"), QStringLiteral("--all"), made.Script, made.Wav});
        QVERIFY2(run.exitCode == 0, run.err.constData());
        const QList<TJsonDetection> found = jsonDetections(run.out);
        QVERIFY2(found.size() == names.size(),
                 qPrintable(context + u'\n' + QString::fromUtf8(run.out)));

        const QList<double> starts = TestSignalStarts(random, rate);
        for (int s = 0; s < names.size(); ++s) {
            const QString expected = names[RecognisedSample(random, s)];
            QVERIFY2(found[s].Sample == expected,
                     qPrintable(context + u'\n' + QString::fromUtf8(run.out)));
            QVERIFY2(std::abs(found[s].Time - starts[s]) <= StepS,
                     qPrintable(QStringLiteral("%1: %2 at %3 s, not %4 s")
                                    .arg(context, expected)
                                    .arg(found[s].Time)
                                    .arg(starts[s])));
            const QStringList methods{QStringLiteral("Left"), QStringLiteral("Right"),
                                      random.AntiPhase ? QStringLiteral("Dec")
                                                       : QStringLiteral("Add")};
            QCOMPARE(found[s].Methods, methods);
        }
    }
}

// The default example and its output, column by column.
void tst_Dsfscan::tableAndJson()
{
    const TMadeSignal made = makeSignal("Test\t12*\nСигнал\t#D0\n\nСтоп\t9 9\n", {});
    const ProcessRun table = runDsfscan({made.Script, made.Wav});
    QCOMPARE(table.exitCode, 0);
    QCOMPARE(table.err, QByteArray());
    const QString file = made.Wav;
    QCOMPARE(lines(table.out),
             (QStringList{file + QStringLiteral("\t0:00:01.012\tTest\tLeft,Right,Add"),
                          file + QStringLiteral("\t0:00:02.208\tСигнал\tLeft,Right,Add"),
                          file + QStringLiteral("\t0:00:03.404\tСтоп\tLeft,Right,Add")}));

    const ProcessRun json = runDsfscan({QStringLiteral("--json"), made.Script, made.Wav});
    QCOMPARE(json.exitCode, 0);
    const QStringList objects = lines(json.out);
    QCOMPARE(objects.size(), 3);
    const QJsonObject first = QJsonDocument::fromJson(objects[1].toUtf8()).object();
    QCOMPARE(first.value(QStringLiteral("file")).toString(), file);
    QCOMPARE(first.value(QStringLiteral("time_s")).toDouble(), 2.208);
    QCOMPARE(first.value(QStringLiteral("sample")).toString(), QStringLiteral("Сигнал"));
    QCOMPARE(first.value(QStringLiteral("symbols")).toString(), QStringLiteral("#,D,0"));
    QCOMPARE(first.value(QStringLiteral("methods")).toArray().size(), 3);
    const QJsonObject levels = first.value(QStringLiteral("levels")).toObject();
    QCOMPARE(levels.keys(),
             (QStringList{QStringLiteral("Add"), QStringLiteral("Left"), QStringLiteral("Right")}));
    for (const QString &signal : levels.keys()) {
        for (const QString &tone : {QStringLiteral("low"), QStringLiteral("high")}) {
            const double level = levels.value(signal).toObject().value(tone).toDouble();
            QVERIFY2(level > -11.0 && level < -9.5, qPrintable(signal + u' ' + tone));
        }
    }
}

// A burst that is no sample is listed with its symbols only when asked, * and # as typed.
void tst_Dsfscan::burstsOfNoSample()
{
    const TMadeSignal script = makeSignal("Test\t12*\nOther\t5#\n", {}, QStringLiteral("script"));
    const TMadeSignal other = makeSignal("Unknown\t1#*\nTest\t12*\n", {}, QStringLiteral("other"));
    const ProcessRun plain = runDsfscan({script.Script, other.Wav});
    QCOMPARE(plain.exitCode, 0);
    QCOMPARE(detections(plain.out), QStringList{QStringLiteral("0:00:02.208 Test Left,Right,Add")});
    const ProcessRun all = runDsfscan({QStringLiteral("--all"), script.Script, other.Wav});
    QCOMPARE(detections(all.out), (QStringList{QStringLiteral("0:00:01.012 [1,#,*] Left,Right,Add"),
                                               QStringLiteral("0:00:02.208 Test Left,Right,Add")}));
    const ProcessRun json =
        runDsfscan({QStringLiteral("--all"), QStringLiteral("--json"), script.Script, other.Wav});
    const QJsonObject burst = QJsonDocument::fromJson(lines(json.out).value(0).toUtf8()).object();
    QVERIFY(burst.value(QStringLiteral("sample")).isNull());
    QCOMPARE(burst.value(QStringLiteral("symbols")).toString(), QStringLiteral("1,#,*"));
}

// Anti-phase tones show on Left, Right and Dec and cancel on Add; a mono mixdown of them is
// silent, while one of in-phase tones is heard.
void tst_Dsfscan::phaseAndMono()
{
    const QString script = path(QStringLiteral("all.dsf"));
    QVERIFY(writeFile(script, "[Detector Script]\r\n\r\n[Methods]\r\nMethod=Left\r\n"
                              "Method=Right\r\nMethod=Add\r\nMethod=Dec\r\nWait=5\r\n\r\n"
                              "[Command]\r\n; Delta=30 Hz\r\n1= 667-727 + 1179-1239\r\n"
                              "2= 667-727 + 1306-1366\r\nZ= 911-971 + 1179-1239\r\n\r\n"
                              "[Samples]\r\nTest=1,2,Z\r\n\r\n[End Of Script]\r\n"));
    for (const bool anti : {false, true}) {
        const QString name = anti ? QStringLiteral("anti") : QStringLiteral("in");
        const TMadeSignal made = makeSignal("Test\t12*\n", {QStringLiteral("--phase"), name}, name);
        const ProcessRun stereo = runDsfscan({script, made.Wav});
        QCOMPARE(detections(stereo.out),
                 QStringList{anti ? QStringLiteral("0:00:01.012 Test Left,Right,Dec")
                                  : QStringLiteral("0:00:01.012 Test Left,Right,Add")});

        const TAudioData wav = ReadAudio(made.Wav);
        TAudioData mono{wav.Rate, 1, {}};
        for (std::size_t i = 0; i + 1 < wav.Samples.size(); i += 2)
            mono.Samples.push_back(0.5f * (wav.Samples[i] + wav.Samples[i + 1]));
        const QString mixed = path(name + QStringLiteral("-mono.wav"));
        QVERIFY(WriteAudio(mixed, SF_FORMAT_WAV | SF_FORMAT_PCM_16, mono));
        const ProcessRun heard = runDsfscan({script, mixed});
        QCOMPARE(heard.exitCode, 0);
        QCOMPARE(detections(heard.out),
                 anti ? QStringList{}
                      : QStringList{QStringLiteral("0:00:01.012 Test Left,Right,Add")});
    }
}

void tst_Dsfscan::formats_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<QString>("extension");
    QTest::addColumn<int>("rate");
    QTest::newRow("FLAC") << int(SF_FORMAT_FLAC | SF_FORMAT_PCM_16) << "flac" << 44100;
    QTest::newRow("MP3") << int(SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III) << "mp3" << 44100;
    QTest::newRow("Ogg Vorbis") << int(SF_FORMAT_OGG | SF_FORMAT_VORBIS) << "ogg" << 44100;
    QTest::newRow("Ogg Opus") << int(SF_FORMAT_OGG | SF_FORMAT_OPUS) << "opus" << 48000;
    QTest::newRow("float WAV") << int(SF_FORMAT_WAV | SF_FORMAT_FLOAT) << "wav" << 44100;
}

// The same signal in another format gives the same detections, from a file and through a
// pipe on standard input.
void tst_Dsfscan::formats()
{
    QFETCH(int, format);
    QFETCH(QString, extension);
    QFETCH(int, rate);
    const TMadeSignal made = makeSignal("Test\t12*\nСигнал\t#D0\n\nСтоп\t9 9\n",
                                        {QStringLiteral("--rate"), QString::number(rate)});
    const ProcessRun fromWav = runDsfscan({made.Script, made.Wav});
    QCOMPARE(detections(fromWav.out).size(), 3);

    const QString encoded = path(QStringLiteral("encoded.") + extension);
    QVERIFY(WriteAudio(encoded, format, ReadAudio(made.Wav)));
    const ProcessRun fromFile = runDsfscan({made.Script, encoded});
    QCOMPARE(fromFile.exitCode, 0);
    QCOMPARE(detections(fromFile.out), detections(fromWav.out));

    const ProcessRun fromPipe = runDsfscan({made.Script, QStringLiteral("-")}, readFile(encoded));
    QVERIFY2(fromPipe.exitCode == 0, fromPipe.err.constData());
    QCOMPARE(detections(fromPipe.out), detections(fromWav.out));
}

void tst_Dsfscan::unreadableRecordings_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("contents"); // "<folder>": a folder; "<none>": no file
    QTest::addColumn<QString>("reason");      // how the message ends; empty: any reason
    QTest::newRow("missing") << "missing.wav" << QByteArray("<none>") << QString();
    QTest::newRow("a folder") << "folder.wav" << QByteArray("<folder>") << QString();
    QTest::newRow("empty") << "empty.wav" << QByteArray() << QString();
    QTest::newRow("not audio") << "text.wav" << QByteArray("RIFF but not really a wave file\n")
                               << QString();
    QTest::newRow("WAV without data")
        << "nodata.wav" << QByteArray("RIFF\x24\0\0\0WAVEfmt ", 16) << QString();
    QTest::newRow("sample rate too low") << "slow.wav" << QByteArray("<2000 Hz>") << QString();
    QTest::newRow("FLAC cut short") << "cut.flac" << QByteArray("<cut FLAC>") << QString();
    // The audio library's own words for these would be "SF_INFO struct incomplete".
    const QString unsupported = QStringLiteral(
        ": частота дискретизации %1 Гц не поддерживается (нужно от 4000 до 768000 Гц)");
    QTest::newRow("sample rate 0 in the header")
        << "rate0.wav" << QByteArray("<rate 0>") << unsupported.arg(0);
    QTest::newRow("sample rate 4294967295 in the header")
        << "rateMax.wav" << QByteArray("<rate 4294967295>") << unsupported.arg(4294967295LL);
}

// A recording that cannot be read is named with the reason and makes the exit code 1; the
// others are scanned all the same.
void tst_Dsfscan::unreadableRecordings()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, contents);
    QFETCH(QString, reason);
    const TMadeSignal made = makeSignal("Test\t12*\n", {});
    const QString broken = path(name);
    if (contents.startsWith("<rate ")) {
        // The signal's WAV with another rate in its header (offset 24, little-endian).
        const quint32 rate = contents.mid(6, contents.size() - 7).toUInt();
        QByteArray wav = readFile(made.Wav);
        for (int i = 0; i < 4; ++i)
            wav[24 + i] = char((rate >> (8 * i)) & 0xFF);
        QVERIFY(writeFile(broken, wav));
    } else if (contents == "<folder>") {
        QVERIFY(QDir().mkdir(broken));
    } else if (contents == "<2000 Hz>") {
        QVERIFY(WriteAudio(broken, SF_FORMAT_WAV | SF_FORMAT_PCM_16,
                           {2000, 1, std::vector<float>(2000, 0.0f)}));
    } else if (contents == "<cut FLAC>") {
        // Its header and the first blocks of the silence before the sample.
        QVERIFY(WriteAudio(broken, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, ReadAudio(made.Wav)));
        QVERIFY(writeFile(broken, readFile(broken).left(3000)));
    } else if (contents != "<none>") {
        QVERIFY(writeFile(broken, contents));
    }
    const ProcessRun run = runDsfscan({made.Script, broken, made.Wav});
    QCOMPARE(run.exitCode, 1);
    QCOMPARE(lines(run.out),
             QStringList{made.Wav + QStringLiteral("\t0:00:01.012\tTest\tLeft,Right,Add")});
    const QStringList errors = lines(run.err);
    QCOMPARE(errors.size(), 1);
    QVERIFY2(errors[0].startsWith(QStringLiteral("dsfscan: Невозможно прочитать файл ") + broken +
                                  QStringLiteral(": ")) &&
                 errors[0].size() > broken.size() + 40,
             qPrintable(errors[0]));
    if (!reason.isEmpty())
        QCOMPARE(errors[0],
                 QStringLiteral("dsfscan: Невозможно прочитать файл ") + broken + reason);
}

void tst_Dsfscan::incompleteRecordings_data()
{
    QTest::addColumn<bool>("json");
    QTest::addColumn<quint32>("dataSize"); // written into the cut file's header; 0: as it was
    QTest::addColumn<int>("exitCode");
    QTest::newRow("table") << false << 0u << 3;
    QTest::newRow("JSON") << true << 0u << 3;
    // A writer to a pipe cannot know the length: all ones promise nothing.
    QTest::newRow("length not known") << false << 0xFFFFFFFFu << 0;
}

// A WAV file cut short (its header promises more than it holds) is scanned as far as it goes,
// with a warning that says how much that was, in the order of the command line, and exit 3;
// the complete recording beside it is scanned as ever.
void tst_Dsfscan::incompleteRecordings()
{
    QFETCH(bool, json);
    QFETCH(quint32, dataSize);
    QFETCH(int, exitCode);
    const TMadeSignal made = makeSignal("Test\t12*\nСтоп\t9 9\n", {});
    QByteArray wav = readFile(made.Wav);
    QCOMPARE(wav.mid(36, 4), QByteArray("data"));
    const auto header32 = [&](int at) {
        return quint32(quint8(wav[at])) | quint32(quint8(wav[at + 1])) << 8 |
               quint32(quint8(wav[at + 2])) << 16 | quint32(quint8(wav[at + 3])) << 24;
    };
    const quint32 rate = header32(24);
    const quint32 frameBytes = header32(32) & 0xFFFF;
    const qint64 promised = header32(40) / frameBytes;
    const qint64 kept = qint64(rate) * 18 / 10; // 1.8 s: the first sample, not the second
    if (dataSize != 0) {
        for (int i = 0; i < 4; ++i)
            wav[40 + i] = char((dataSize >> (8 * i)) & 0xFF);
    }
    const QString cut = path(QStringLiteral("cut.wav"));
    QVERIFY(writeFile(cut, wav.left(44 + kept * frameBytes)));

    QStringList arguments{made.Script, cut, made.Wav};
    if (json)
        arguments.prepend(QStringLiteral("--json"));
    const ProcessRun run = runDsfscan(arguments);
    QCOMPARE(run.exitCode, exitCode);
    const QStringList out = lines(run.out);
    QCOMPARE(out.size(), 3);
    QVERIFY2(out[0].contains(QStringLiteral("Test")) && out[0].contains(cut), qPrintable(out[0]));
    QVERIFY(out[1].contains(made.Wav) && out[2].contains(made.Wav));
    if (exitCode == 0) {
        QCOMPARE(run.err, QByteArray());
        return;
    }
    QCOMPARE(lines(run.err),
             QStringList{QStringLiteral("dsfscan: %1: запись неполная: прочитано 1.800 с из %2 с "
                                        "по заголовку (кадров: %3 из %4)")
                             .arg(cut, QString::number(double(promised) / rate, 'f', 3))
                             .arg(kept)
                             .arg(promised)});
}

// Output that cannot be written is a failure too, named with the system's reason: the results
// and the help alike.
void tst_Dsfscan::resultsThatCannotBeWritten()
{
    const TMadeSignal made = makeSignal("Test\t12*\n", {});
    ProcessOptions options;
    options.standardOutputFile = QStringLiteral("/dev/full");
    for (const QStringList &arguments :
         {QStringList{made.Script, made.Wav, made.Wav}, QStringList{QStringLiteral("--help")}}) {
        const ProcessRun run = runDsfscan(arguments, {}, options);
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(run.err, QByteArray("dsfscan: Невозможно записать результаты: No space left on "
                                     "device\n"));
    }
}

// A reader that stops reading ends dsfscan quietly, as by SIGPIPE, like `seq | head -1`: the
// shell sees 141, and nothing is said. In bash, "$0" is dsfscan and "$@" the script and 400
// recordings.
void tst_Dsfscan::readerGoesAway_data()
{
    QTest::addColumn<QString>("pipeline");
    QTest::addColumn<bool>("firstLineRead");
    // The output is larger than a pipe holds, so dsfscan is still writing when `head` leaves.
    QTest::newRow("while writing")
        << QStringLiteral("\"$0\" \"$@\" | head -1; exit ${PIPESTATUS[0]}") << true;
    // Its input never comes, so it writes nothing more: only watching the output notices.
    QTest::newRow("while waiting for its input")
        << QStringLiteral("exec 3< <(exec sleep 100 2>/dev/null); sleeper=$!; "
                          "\"$0\" \"$1\" - <&3 | true; status=${PIPESTATUS[0]}; "
                          "kill $sleeper; exit $status")
        << false;
}

void tst_Dsfscan::readerGoesAway()
{
    QFETCH(QString, pipeline);
    QFETCH(bool, firstLineRead);
    const TMadeSignal made = makeSignal("Test\t12*\n", {});
    const QString longName = path(QString(200, u'x') + QStringLiteral(".wav"));
    QVERIFY(QFile::link(made.Wav, longName));
    QStringList arguments{made.Script, QStringLiteral("-j"), QStringLiteral("2")};
    for (int i = 0; i < 400; ++i)
        arguments.append(longName);
    const ProcessRun run = runProgram(
        QStringLiteral("bash"),
        QStringList{QStringLiteral("-c"), pipeline, QStringLiteral(DSFSCAN_PATH)} + arguments);
    QCOMPARE(run.exitCode, 128 + SIGPIPE);
    QCOMPARE(run.out, firstLineRead ? longName.toUtf8() + "\t0:00:01.012\tTest\tLeft,Right,Add\n"
                                    : QByteArray());
    QCOMPARE(run.err, QByteArray());
}

void tst_Dsfscan::scriptProblems_data()
{
    QTest::addColumn<QByteArray>("script"); // "<none>": no file
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("found");
    const QByteArray head = "[Detector Script]\r\n\r\n[Methods]\r\n";
    const QByteArray tail = "\r\n[Command]\r\n1= 667-727 + 1179-1239\r\n2= 667-727 + 1306-1366\r\n"
                            "Z= 911-971 + 1179-1239\r\n\r\n[Samples]\r\nTest=1,2,Z\r\n"
                            "Other=1,2,3\r\n\r\n[End Of Script]\r\n";
    QTest::newRow("missing") << QByteArray("<none>") << 1
                             << "Невозможно прочитать файл SCRIPT: " << 0;
    QTest::newRow("not a script") << QByteArray("hello\r\n") << 1
                                  << "Невозможно прочитать файл SCRIPT: строка 1: " << 0;
    QTest::newRow("no signal it knows")
        << head + "Method=Mono\r\n" + tail << 1
        << "Невозможно прочитать файл SCRIPT: в сценарии нет ни одного сигнала" << 0;
    QTest::newRow("an unknown signal and a sample without keys")
        << head + "Method=Left\r\nMethod=Centre\r\nWait=5\r\n" + tail << 0
        << "SCRIPT: Method=Centre: такого сигнала нет" << 1;
}

void tst_Dsfscan::scriptProblems()
{
    QFETCH(QByteArray, script);
    QFETCH(int, exitCode);
    QFETCH(QString, message);
    QFETCH(int, found);
    const TMadeSignal made = makeSignal("Test\t12*\n", {});
    const QString scriptPath = path(QStringLiteral("hand.dsf"));
    if (script != "<none>")
        QVERIFY(writeFile(scriptPath, script));
    const ProcessRun run = runDsfscan({scriptPath, made.Wav});
    QCOMPARE(run.exitCode, exitCode);
    QCOMPARE(lines(run.out).size(), found);
    const QString err = QString::fromUtf8(run.err);
    QVERIFY2(err.contains(QStringLiteral("dsfscan: ") +
                          QString(message).replace(QStringLiteral("SCRIPT"), scriptPath)),
             qPrintable(err));
}

void tst_Dsfscan::usage_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("reason");
    QTest::newRow("nothing") << QStringList{} << "нужны сценарий и хотя бы одна запись";
    QTest::newRow("no recording") << QStringList{QStringLiteral("s.dsf")}
                                  << "нужны сценарий и хотя бы одна запись";
    QTest::newRow("threshold not a number")
        << QStringList{QStringLiteral("--threshold"), QStringLiteral("loud"),
                       QStringLiteral("s.dsf"), QStringLiteral("a.wav")}
        << "--threshold: ожидается число от -120 до 0";
    QTest::newRow("threshold above full scale")
        << QStringList{QStringLiteral("--threshold"), QStringLiteral("3"), QStringLiteral("s.dsf"),
                       QStringLiteral("a.wav")}
        << "--threshold: ожидается число от -120 до 0";
    QTest::newRow("no jobs") << QStringList{QStringLiteral("-j"), QStringLiteral("0"),
                                            QStringLiteral("s.dsf"), QStringLiteral("a.wav")}
                             << "--jobs: ожидается целое число от 1 до 1024";
    QTest::newRow("standard input twice")
        << QStringList{QStringLiteral("-"), QStringLiteral("-")}
        << "стандартный ввод (\"-\") можно прочитать только один раз";
    QTest::newRow("progress both ways")
        << QStringList{QStringLiteral("--progress"), QStringLiteral("--no-progress"),
                       QStringLiteral("s.dsf"), QStringLiteral("a.wav")}
        << "--progress и --no-progress исключают друг друга";
    // The toolkit's own reason, in Russian where its translation is installed, naming the
    // option as it was typed.
    QTest::newRow("unknown option") << QStringList{QStringLiteral("--loud")} << "";
    QTest::newRow("unknown short option") << QStringList{QStringLiteral("-x")} << "";
}

void tst_Dsfscan::usage()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, reason);
    const ProcessRun run = runDsfscan(arguments);
    QCOMPARE(run.exitCode, 2);
    QCOMPARE(run.out, QByteArray());
    // The reason in one line, then where to read more.
    const QList<QByteArray> errLines = run.err.split('\n');
    QCOMPARE(errLines.size(), 3);
    QVERIFY2(errLines[0].startsWith(QByteArray("dsfscan: ") + reason.toUtf8()),
             run.err.constData());
    if (reason.isEmpty())
        QVERIFY2(errLines[0].contains(arguments.first().toUtf8()), run.err.constData());
    QCOMPARE(errLines[1], QByteArray("Подробнее: dsfscan --help"));
}

// However many files run at once, the output follows the order of the command line, and
// files that fail to open do not disturb those that open beside them.
void tst_Dsfscan::jobsKeepTheOrder()
{
    const TMadeSignal first = makeSignal("A\t1\nB\t2\n", {}, QStringLiteral("first"));
    const TMadeSignal second = makeSignal("B\t2\nA\t1\n", {}, QStringLiteral("second"));
    const QString broken = path(QStringLiteral("broken.wav"));
    QVERIFY(writeFile(broken, QByteArray("RIFF\x24\0\0\0WAVEfmt ", 16)));
    // The script of `first` knows both samples; the files differ in their order.
    QStringList arguments{first.Script};
    for (int i = 0; i < 8; ++i)
        arguments += QStringList{broken, i % 2 ? second.Wav : first.Wav};
    arguments.insert(3, path(QStringLiteral("missing.wav")));
    const ProcessRun one =
        runDsfscan(QStringList{QStringLiteral("-j"), QStringLiteral("1")} + arguments);
    QCOMPARE(one.exitCode, 1);
    QCOMPARE(lines(one.out).size(), 16);
    QCOMPARE(lines(one.out).value(2).section(u'\t', 0, 0), second.Wav);
    QCOMPARE(lines(one.err).size(), 9);
    for (int round = 0; round < 3; ++round) {
        const ProcessRun many =
            runDsfscan(QStringList{QStringLiteral("-j"), QStringLiteral("4")} + arguments);
        QCOMPARE(many.exitCode, 1);
        QCOMPARE(many.out, one.out);
        QCOMPARE(many.err, one.err);
    }
}

void tst_Dsfscan::progressLine()
{
    const TMadeSignal made = makeSignal("Test\t12*\n", {});
    const ProcessRun shown = runDsfscan({QStringLiteral("--progress"), made.Script, made.Wav});
    QCOMPARE(shown.exitCode, 0);
    QCOMPARE(lines(shown.out).size(), 1);
    QVERIFY2(shown.err.startsWith("\rdsfscan: ") && shown.err.contains("файлов") &&
                 shown.err.endsWith("\r\x1b[K"),
             shown.err.constData());
    // Not asked, and standard error is no terminal here: no progress line.
    for (const QStringList &options :
         {QStringList{QStringLiteral("--no-progress")}, QStringList{}}) {
        const ProcessRun quiet = runDsfscan(options + QStringList{made.Script, made.Wav});
        QCOMPARE(quiet.err, QByteArray());
        QCOMPARE(quiet.out, shown.out);
    }
}

// Minutes of synthetic speech, Russian and English, of synthetic music and of noise, against a
// script easily fooled: the widest windows, the shortest pulse and pause, and all sixteen keys in
// samples of three and four symbols, the way cue tones are sent. (A sample of one symbol is another
// matter: speech imitates single tone pairs now and then, which --all shows.)
void tst_Dsfscan::talkOff()
{
    const QString espeak = QStandardPaths::findExecutable(QStringLiteral("espeak-ng"));
    QVERIFY2(!espeak.isEmpty(), "espeak-ng is needed (scripts/setup.sh installs it)");
    QByteArray rows;
    for (const QByteArray command :
         {"123", "456", "789", "*0#", "ABC", "D14", "2580", "369#", "7A*", "BCD0"})
        rows += "Keys " + command + '\t' + command + '\n';
    const TMadeSignal made = makeSignal(rows, {QStringLiteral("--spread"), QStringLiteral("50"),
                                               QStringLiteral("--pulse"), QStringLiteral("20"),
                                               QStringLiteral("--pause"), QStringLiteral("20")});

    const QByteArray english =
        "The morning programme begins at six o'clock with the news, the weather and the traffic. "
        "After that we play music until nine, and then our guests talk about the books they have "
        "read this year. One of them wrote a novel about a lighthouse keeper who counts the ships "
        "that pass his island; another collected old songs from the villages along the river. "
        "We also take calls from listeners: tell us what you think about the new bridge, the "
        "concert in the park, or the price of bread. Press one for sales, two for support, star "
        "to repeat this menu and hash to speak to the operator. Zero, four, seven, nine.\n";
    const QByteArray russian =
        "Доброе утро! В эфире утренняя программа. Сначала новости, погода и дорожная обстановка. "
        "Потом музыка до девяти часов, а затем наши гости расскажут о книгах, прочитанных в этом "
        "году. Один из них написал роман о смотрителе маяка, который считает корабли у своего "
        "острова; другой собирал старые песни в деревнях вдоль реки. Звоните нам и расскажите, "
        "что вы думаете о новом мосте, о концерте в парке или о цене хлеба. Нажмите один, два, "
        "три, звёздочку или решётку. Ноль, четыре, семь, девять.\n";
    QVERIFY(writeFile(path(QStringLiteral("en.txt")), english));
    QVERIFY(writeFile(path(QStringLiteral("ru.txt")), russian));
    // Voices, pitches and speeds enough for ten minutes of speech: men's, women's and high
    // ones, whose harmonics stand far apart and pass for a tone pair more easily.
    const QStringList englishVoices{QStringLiteral("en"), QStringLiteral("en-us"),
                                    QStringLiteral("en-gb-scotland"), QStringLiteral("en-029")};
    const QStringList variants{QString(),
                               QStringLiteral("+f1"),
                               QStringLiteral("+f2"),
                               QStringLiteral("+f3"),
                               QStringLiteral("+f4"),
                               QStringLiteral("+f5"),
                               QStringLiteral("+m1"),
                               QStringLiteral("+m3"),
                               QStringLiteral("+m7"),
                               QStringLiteral("+klatt")};
    QList<QStringList> voices;
    for (int i = 0; i < 20; ++i) {
        const QString language = i % 2 ? QStringLiteral("ru") : englishVoices[(i / 2) % 4];
        voices.append({language + variants[(i * 3) % variants.size()],
                       QString::number(QList<int>{99, 10, 85, 50, 70, 30, 95}[i % 7]),
                       QString::number(140 + 10 * (i % 8))});
    }
    QStringList speeches;
    double spoken = 0.0;
    for (const QStringList &voice : voices) {
        const QString out = path(QStringLiteral("speech%1.wav").arg(speeches.size()));
        const QString text =
            path(voice[0].startsWith(u'e') ? QStringLiteral("en.txt") : QStringLiteral("ru.txt"));
        const ProcessRun said =
            runProgram(espeak, {QStringLiteral("-v"), voice[0], QStringLiteral("-p"), voice[1],
                                QStringLiteral("-s"), voice[2], QStringLiteral("-w"), out,
                                QStringLiteral("-f"), text});
        QVERIFY2(said.exitCode == 0, said.err.constData());
        const TAudioData speech = ReadAudio(out);
        QVERIFY(speech.Rate > 0);
        spoken += double(speech.Samples.size()) / speech.Rate;
        speeches.append(out);
    }
    QVERIFY2(spoken >= 600.0, qPrintable(QString::number(spoken)));
    double seconds = spoken;
    QStringList recordings = speeches;

    // A minute and a half of synthetic music: chords of rich timbres, arpeggios, two sines
    // gliding together, and two-sine intervals, the notes of an equal-tempered scale.
    const QString sox = QStandardPaths::findExecutable(QStringLiteral("sox"));
    QVERIFY2(!sox.isEmpty(), "sox is needed (scripts/setup.sh installs it)");
    const auto note = [](int n) { return QString::number(440.0 * std::pow(2.0, (n - 69) / 12.0)); };
    const QStringList timbres{QStringLiteral("square"), QStringLiteral("sawtooth"),
                              QStringLiteral("pluck"), QStringLiteral("sine")};
    QStringList pieces;
    std::mt19937 random(3);
    const auto pick = [&](int from, int to) {
        return std::uniform_int_distribution<int>(from, to)(random);
    };
    for (int i = 0; i < 120; ++i) {
        const QString out = path(QStringLiteral("m%1.wav").arg(i));
        QStringList synth{QStringLiteral("synth"), QStringLiteral("0.7")};
        const int root = pick(55, 80);
        switch (i % 4) {
        case 0: // a chord
            for (const int step : {0, 4, 7, 11})
                synth << timbres[pick(0, 3)] << note(root + step);
            break;
        case 1: // an arpeggio, as a quick glide through the chord's notes
            synth[1] = QStringLiteral("0.4");
            synth << QStringLiteral("sine") << note(root) + u'-' + note(root + 12);
            break;
        case 2: // two sines gliding together
            synth[1] = QStringLiteral("1.5");
            synth << QStringLiteral("sine")
                  << QStringLiteral("%1-%2").arg(pick(500, 900)).arg(pick(500, 900))
                  << QStringLiteral("sine")
                  << QStringLiteral("%1-%2").arg(pick(1100, 1800)).arg(pick(1100, 1800));
            break;
        default: // a consonant interval
            synth << QStringLiteral("sine") << note(root) << QStringLiteral("sine")
                  << note(root + QList<int>{3, 4, 5, 7, 12}[pick(0, 4)]);
            break;
        }
        const int voices = int(synth.size() - 2) / 2;
        const QStringList input{QStringLiteral("-r"), QStringLiteral("44100"), QStringLiteral("-c"),
                                QString::number(voices), QStringLiteral("-n")};
        const QStringList shaping{
            QStringLiteral("remix"), QStringLiteral("-"),  QStringLiteral("fade"),
            QStringLiteral("0.01"),  QStringLiteral("-0"), QStringLiteral("0.02"),
            QStringLiteral("gain"),  QStringLiteral("-n"), QString::number(-6 - i % 12)};
        const ProcessRun made = runProgram(sox, input + QStringList{out} + synth + shaping);
        QVERIFY2(made.exitCode == 0, made.err.constData());
        pieces.append(out);
        seconds += synth[1].toDouble();
    }
    const QString music = path(QStringLiteral("music.wav"));
    const ProcessRun joined = runProgram(sox, pieces + QStringList{music});
    QVERIFY2(joined.exitCode == 0, joined.err.constData());
    recordings.append(music);

    // A minute each of loud and of quiet white noise.
    for (const double dbfs : {-6.0, -30.0}) {
        TStereoSignal noise;
        noise.AppendSilence(60000);
        noise.AddNoise(dbfs, 11);
        seconds += noise.Seconds();
        const QString out = path(QStringLiteral("noise%1.wav").arg(-dbfs));
        QVERIFY(WriteAudio(out, SF_FORMAT_WAV | SF_FORMAT_FLOAT, {noise.Rate, 2, noise.Samples}));
        recordings.append(out);
    }

    const ProcessRun run = runDsfscan(
        QStringList{QStringLiteral("--json"), QStringLiteral("--all"), made.Script} + recordings);
    QVERIFY2(run.exitCode == 0, run.err.constData());
    int bursts = 0;
    for (const TJsonDetection &d : jsonDetections(run.out)) {
        QVERIFY2(
            d.Sample.isEmpty(),
            qPrintable(QStringLiteral("%1 at %2 s in %3").arg(d.Sample).arg(d.Time).arg(d.File)));
        ++bursts;
    }
    qInfo("%.0f s of speech, music and noise: %d tone bursts of no sample", seconds, bursts);

    // Nor does the speech hold any single symbol for a detector of the usual 40 ms pulse (Relax
    // 2) that takes every key, however short the burst.
    const TMadeSignal usual =
        makeSignal("Keys\t123A456B789C*0#D\n",
                   {QStringLiteral("--spread"), QStringLiteral("30"), QStringLiteral("--pulse"),
                    QStringLiteral("40"), QStringLiteral("--pause"), QStringLiteral("40")},
                   QStringLiteral("usual"));
    const ProcessRun heard =
        runDsfscan(QStringList{QStringLiteral("--all"), usual.Script, usual.Wav} + speeches);
    QVERIFY2(heard.exitCode == 0, heard.err.constData());
    // The script's own test signal is heard, and nothing else.
    QVERIFY2(lines(heard.out).size() == 1, heard.out.constData());
    QVERIFY2(heard.out.startsWith(QFile::encodeName(usual.Wav) + "\t") &&
                 heard.out.endsWith("\tKeys\tLeft,Right,Add\n"),
             heard.out.constData());
}

void tst_Dsfscan::talkOffReal_data()
{
    QTest::addColumn<QString>("recording");
    QTest::addColumn<QString>("package");
    QTest::addColumn<QStringList>("effects"); // sox's, to the excerpt
    // A note held with its octave, G#5 and G#6, which a script's windows of 30 Hz take for key C,
    // and chords round it.
    QTest::newRow("orchestral music")
        << QStringLiteral("/usr/share/scummvm/drascula/audio/track2.ogg")
        << QStringLiteral("drascula-music")
        << QStringList{QStringLiteral("trim"), QStringLiteral("137"), QStringLiteral("4")};
    // A man's voice whose third and fifth harmonics, 795 and 1328 Hz, pass for key 5 in the
    // steps that begin 16 ms before the prompt.
    QTest::newRow("a man's voice")
        << QStringLiteral("/usr/share/asterisk/sounds/it_IT_m_Carlo/vm-invalid-password.wav")
        << QStringLiteral("asterisk-core-sounds-it-wav")
        << QStringList{QStringLiteral("pad"), QStringLiteral("0.0161"), QStringLiteral("0")};
}

// Real recordings that Debian packages (scripts/setup.sh installs them), seconds of each where
// an earlier detector heard a key: not a single symbol, even with --all.
void tst_Dsfscan::talkOffReal()
{
    QFETCH(QString, recording);
    QFETCH(QString, package);
    QFETCH(QStringList, effects);
    if (!QFileInfo::exists(recording)) {
        if (qEnvironmentVariableIsSet("CI"))
            QFAIL(
                qPrintable(package + QStringLiteral(" is needed (scripts/setup.sh installs it)")));
        QSKIP(qPrintable(package + QStringLiteral(" is not installed")));
    }
    const QString sox = QStandardPaths::findExecutable(QStringLiteral("sox"));
    QVERIFY2(!sox.isEmpty(), "sox is needed (scripts/setup.sh installs it)");
    const QString excerpt = path(QStringLiteral("excerpt.wav"));
    const ProcessRun cut = runProgram(sox, QStringList{recording, excerpt} + effects);
    QVERIFY2(cut.exitCode == 0, cut.err.constData());
    const TMadeSignal usual =
        makeSignal("Keys\t123A456B789C*0#D\n",
                   {QStringLiteral("--spread"), QStringLiteral("30"), QStringLiteral("--pulse"),
                    QStringLiteral("40"), QStringLiteral("--pause"), QStringLiteral("40")},
                   QStringLiteral("usual"));
    const ProcessRun heard = runDsfscan({QStringLiteral("--all"), usual.Script, excerpt});
    QVERIFY2(heard.exitCode == 0, heard.err.constData());
    QCOMPARE(heard.out, QByteArray());
}

// --steps explains a sample found, by the steps of its symbols, and one missed, by the rule that
// refused each of its runs.
void tst_Dsfscan::steps()
{
    const TMadeSignal loud = makeSignal("Test\t12\n", {}, QStringLiteral("loud"));
    const ProcessRun found = runDsfscan({QStringLiteral("--steps"), loud.Script, loud.Wav});
    QVERIFY2(found.exitCode == 0, found.err.constData());
    const QString foundText = QString::fromUtf8(found.out);
    QVERIFY2(foundText.contains(QStringLiteral("\tStrict\t")), found.out.constData());
    QVERIFY2(foundText.contains(QStringLiteral("\tTest\tLeft,Right,Add\n# шаги символов: 1 ")),
             found.out.constData());
    QVERIFY2(foundText.contains(QStringLiteral("символ 2: шаги ")), found.out.constData());

    // Each tone 5 dB below the threshold.
    const TMadeSignal quiet = makeSignal(
        "Test\t12\n", {QStringLiteral("--level"), QStringLiteral("-40")}, QStringLiteral("quiet"));
    const ProcessRun missed = runDsfscan({QStringLiteral("--steps"), quiet.Script, quiet.Wav});
    QVERIFY2(missed.exitCode == 0, missed.err.constData());
    const QString missedText = QString::fromUtf8(missed.out);
    QVERIFY2(missedText.contains(QStringLiteral("серия 1 (шаги ")) &&
                 missedText.contains(QStringLiteral(") не символ: BelowThreshold")),
             missed.out.constData());
    QVERIFY2(!missedText.contains(QStringLiteral("шаги символов")), missed.out.constData());

    // A pulse under a note louder than its tones, between the keys, is heard by the held-key
    // rule alone, and its step says what the step's own analysis refused.
    const TMadeSignal one = makeSignal("Test\t1\n", {}, QStringLiteral("one"));
    TStereoSignal noted;
    noted.AppendSilence(1012);
    const auto [low, high] = KeypadTones('1');
    noted.Append({double(low), double(high), 60});
    noted.AppendSilence(1000);
    const double note = std::pow(10.0, -9.0 / 20.0);
    for (std::size_t i = 0; i < noted.Samples.size(); ++i)
        noted.Samples[i] +=
            static_cast<float>(note * std::sin(2 * M_PI * 1100.0 * double(i / 2) / noted.Rate));
    const QString notedWav = path(QStringLiteral("noted.wav"));
    QVERIFY(WriteAudio(notedWav, SF_FORMAT_WAV | SF_FORMAT_FLOAT, {noted.Rate, 2, noted.Samples}));
    const ProcessRun held = runDsfscan({QStringLiteral("--steps"), one.Script, notedWav});
    QVERIFY2(held.exitCode == 0, held.err.constData());
    QVERIFY2(held.out.contains("\tHeld(NoKeyNear)\t") &&
                 held.out.contains("\tTest\tLeft,Right,Add\n# шаги символов: 1 "),
             held.out.constData());
}

// --steps with --json keeps every line a JSON object: the steps as "event": "step", the
// detection with the steps of its symbols, and nothing of the table's header.
void tst_Dsfscan::stepsAsJson()
{
    const TMadeSignal loud = makeSignal("Test\t12\n", {}, QStringLiteral("loud"));
    const ProcessRun run =
        runDsfscan({QStringLiteral("--steps"), QStringLiteral("--json"), loud.Script, loud.Wav});
    QVERIFY2(run.exitCode == 0, run.err.constData());
    int steps = 0;
    int strict = 0;
    QList<QJsonObject> detections;
    QStringList symbols;
    for (const QByteArray &line : run.out.split('\n')) {
        if (line.isEmpty())
            continue;
        QJsonParseError error{};
        const QJsonObject object = QJsonDocument::fromJson(line, &error).object();
        QVERIFY2(error.error == QJsonParseError::NoError, line.constData());
        if (object.value(QStringLiteral("event")).toString() != QStringLiteral("step")) {
            detections.append(object);
            continue;
        }
        ++steps;
        QCOMPARE(object.value(QStringLiteral("file")).toString(), loud.Wav);
        QVERIFY(object.contains(QStringLiteral("low_hz")) &&
                object.contains(QStringLiteral("rule")));
        if (object.value(QStringLiteral("rule")).toString() == QStringLiteral("Strict"))
            ++strict;
        const QJsonValue symbol = object.value(QStringLiteral("symbol"));
        if (symbol.isObject())
            symbols.append(symbol.toObject().value(QStringLiteral("symbol")).toString());
    }
    QVERIFY(steps > 0);
    QVERIFY(strict > 0);
    QVERIFY2(symbols.contains(QStringLiteral("1")) && symbols.contains(QStringLiteral("2")),
             run.out.constData());
    QCOMPARE(detections.size(), 1);
    QCOMPARE(detections[0].value(QStringLiteral("sample")).toString(), QStringLiteral("Test"));
    const QJsonArray spans = detections[0].value(QStringLiteral("steps")).toArray();
    QCOMPARE(spans.size(), 2);
    QCOMPARE(spans[1].toObject().value(QStringLiteral("symbol")).toString(), QStringLiteral("2"));
    QVERIFY(spans[0].toObject().value(QStringLiteral("last")).toInt() <
            spans[1].toObject().value(QStringLiteral("first")).toInt());
}

// Peak memory for an hour is that for a minute: the hour streams through standard input, at
// 8 kHz mono so that it stays quick, and every sample in it is found on time.
void tst_Dsfscan::memoryStaysFlat()
{
    std::signal(SIGPIPE, SIG_IGN);
    const TMadeSignal made = makeSignal("Test\t12*\n", {});
    constexpr int Rate = 8000;
    TStereoSignal minute;
    minute.Rate = Rate;
    // Sample "Test" at 2, 12, ... 52 s of every minute.
    for (int start = 2000; start < 60000; start += 10000) {
        minute.AppendSilence(start - int(std::lround(minute.Seconds() * 1000)));
        for (const char key : QByteArray("12Z")) {
            const auto [low, high] = KeypadTones(key);
            minute.Append({double(low), double(high), 40});
            minute.AppendSilence(40);
        }
    }
    minute.AppendSilence(60000 - int(std::lround(minute.Seconds() * 1000)));
    QCOMPARE(minute.Frames(), 60 * Rate);
    minute.AddNoise(-45.0, 5);
    const QByteArray block = pcm16(minute.MonoMix());

    long peak[2] = {};
    const int minutes[2] = {1, 60};
    for (int i = 0; i < 2; ++i) {
        const TStreamedRun run =
            streamThroughDsfscan({made.Script, QStringLiteral("-")},
                                 monoWavHeader(Rate, std::int64_t(minutes[i]) * 60 * Rate), block,
                                 minutes[i], path(QStringLiteral("out.txt")));
        QVERIFY(run.Exited);
        QCOMPARE(run.ExitCode, 0);
        const QStringList found = lines(run.Out);
        QCOMPARE(found.size(), 6 * minutes[i]);
        const double last =
            QTime::fromString(found.last().section(u'\t', 1, 1), QStringLiteral("H:mm:ss.zzz"))
                .msecsSinceStartOfDay() /
            1000.0;
        const double expected = (minutes[i] - 1) * 60.0 + 52.0;
        QVERIFY2(std::abs(last - expected) <= StepS, qPrintable(found.last()));
        peak[i] = run.MaxRssKb;
    }
    qInfo("peak memory: %ld KiB for a minute, %ld KiB for an hour", peak[0], peak[1]);
    QVERIFY2(peak[1] - peak[0] < 10 * 1024,
             qPrintable(QStringLiteral("%1 KiB more").arg(peak[1] - peak[0])));
}

void tst_Dsfscan::namesAreBytes_data()
{
    // The script and a recording by names that are not UTF-8 or hold control characters.
    AddHostileNameRows({QStringLiteral("SCRIPT"), QStringLiteral("RECORDING")});
}

void tst_Dsfscan::namesAreBytes()
{
    QFETCH(QString, argument);
    QFETCH(QByteArray, name);
    QFETCH(QString, shown);
    const TMadeSignal made = makeSignal("Test\t12*\n", {});
    const QByteArray folder = QFile::encodeName(m_dir->path());
    const QByteArray renamed = folder + '/' + name;
    const bool script = argument == QStringLiteral("SCRIPT");
    const QByteArray original = QFile::encodeName(script ? made.Script : made.Wav);
    QCOMPARE(::rename(original.constData(), renamed.constData()), 0);
    // QTemporaryDir takes names for text too, and could not remove this one.
    const auto removeByName = qScopeGuard([&] { ::unlink(renamed.constData()); });
    const auto arguments = [&](const QByteArray &path) {
        return script ? QList<QByteArray>{path, QFile::encodeName(made.Wav)}
                      : QList<QByteArray>{QFile::encodeName(made.Script), path};
    };

    const ProcessRun run = runWithArgumentBytes(QStringLiteral(DSFSCAN_PATH), arguments(renamed));
    QCOMPARE(QString::fromUtf8(run.err), QString());
    QCOMPARE(run.exitCode, 0);
    QVERIFY2(run.out.contains("\t0:00:01.012\tTest\tLeft,Right,Add\n"), run.out.constData());

    const ProcessRun failed =
        runWithArgumentBytes(QStringLiteral(DSFSCAN_PATH), arguments(folder + "/missing/" + name));
    QCOMPARE(failed.exitCode, 1);
    QCOMPARE(QString::fromUtf8(failed.err),
             QStringLiteral("dsfscan: Невозможно прочитать файл %1/missing/%2: %3\n")
                 .arg(m_dir->path(), shown, QString::fromLocal8Bit(std::strerror(ENOENT))));
}

void tst_Dsfscan::fifoWithoutAWriter_data()
{
    QTest::addColumn<QString>("argument"); // "SCRIPT" or "RECORDING"
    QTest::newRow("script") << QStringLiteral("SCRIPT");
    QTest::newRow("recording") << QStringLiteral("RECORDING");
}

void tst_Dsfscan::fifoWithoutAWriter()
{
    // Opening it used to wait for a writer for good; now it is refused at once.
    QFETCH(QString, argument);
    const TMadeSignal made = makeSignal("Test\t12*\n", {});
    const QString fifo = path(QStringLiteral("fifo"));
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const ProcessRun run =
        runDsfscan(argument == QStringLiteral("SCRIPT") ? QStringList{fifo, made.Wav}
                                                        : QStringList{made.Script, fifo});
    QVERIFY(!run.crashed);
    QCOMPARE(run.exitCode, 1);
    QCOMPARE(
        QString::fromUtf8(run.err),
        QStringLiteral("dsfscan: Невозможно прочитать файл %1: not a regular file\n").arg(fifo));
}

void tst_Dsfscan::unknownSignalsToldOnce()
{
    // Nearly a mebibyte of lines the detector does not know: one note with their number, not a
    // note for each.
    const int count = 69000;
    const QByteArray script = "[Detector Script]\r\n[Methods]\r\nMethod=Left\r\n" +
                              QByteArray("Method=Centre\r\n").repeated(count) +
                              "[Command]\r\n1= 667-727 + 1179-1239\r\n[Samples]\r\nOne=1\r\n"
                              "[End Of Script]\r\n";
    const QString scriptPath = path(QStringLiteral("many.dsf"));
    QVERIFY(writeFile(scriptPath, script));
    const TMadeSignal made = makeSignal("One\t1\n", {});
    const ProcessRun run = runDsfscan({scriptPath, made.Wav});
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(QString::fromUtf8(run.err),
             QStringLiteral("dsfscan: %1: Method=Centre и другие неизвестные Method (всего %2): "
                            "таких сигналов нет (есть Left, Right, Add и Dec), строки пропущены\n")
                 .arg(scriptPath)
                 .arg(count));
}

void tst_Dsfscan::scriptFromAClosedInput()
{
    // The reason is the true one, not the toolkit's descriptor that took the number, nor none.
    const TMadeSignal made = makeSignal("Test\t12*\n", {});
    ProcessOptions closed;
    closed.beforeExec = [] { ::close(0); };
    const ProcessRun run = runDsfscan({QStringLiteral("-"), made.Wav}, {}, closed);
    QCOMPARE(run.exitCode, 1);
    QCOMPARE(QString::fromUtf8(run.err),
             QStringLiteral("dsfscan: Невозможно прочитать файл -: %1\n")
                 .arg(QString::fromLocal8Bit(std::strerror(EBADF))));
}

// Wherever the address space runs out, from the first limit at which the program starts at all
// (below it, the libraries' own start-up fails before the program runs) to the one at which it
// scans to the end, it says so and exits with 1: it never aborts.
void tst_Dsfscan::outOfMemory()
{
    if (!AddressSpaceLimitsHold)
        QSKIP("the sanitizers' runtime does not run under an address space limit");
    const TMadeSignal made = makeSignal("Test\t12*\n", {});
    const auto runLimited = [&](long kib, const QStringList &arguments) {
        ProcessOptions limited;
        limited.beforeExec = [kib] { LimitAddressSpace(kib); };
        return runDsfscan(arguments, {}, limited);
    };
    const QStringList version{QStringLiteral("--version")};
    const QStringList scan{QStringLiteral("-j"), QStringLiteral("1"), made.Script, made.Wav};
    // Both edges by bisection.
    const auto lowest = [&](long from, long to, const QStringList &arguments) {
        while (to - from > 64) {
            const long middle = (from + to) / 2;
            (runLimited(middle, arguments).exitCode == 0 ? to : from) = middle;
        }
        return to;
    };
    constexpr long Generous = 4L * 1024 * 1024;
    QCOMPARE(runLimited(Generous, scan).exitCode, 0);
    const long starts = lowest(0, Generous, version);
    const long scans = lowest(starts, Generous, scan);
    int refused = 0;
    for (long kib = starts; kib <= scans; kib += 128) {
        const ProcessRun run = runLimited(kib, scan);
        // The edge between the libraries' start-up and the program may move a little from run to
        // run; a limit where the program does not even start is no case.
        if (run.crashed && runLimited(kib, version).exitCode != 0)
            continue;
        QVERIFY2(!run.crashed, qPrintable(QStringLiteral("killed at %1 KiB").arg(kib)));
        if (run.exitCode == 0)
            continue;
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains("Недостаточно памяти"), run.err.constData());
        ++refused;
    }
    qInfo("starts at %ld KiB, scans at %ld KiB; %d limits between refused", starts, scans, refused);
}

// Threads that cannot start (each would reserve a stack of 512 MiB, and only about two fit) leave
// the files to those that did: every file is scanned.
void tst_Dsfscan::threadsThatCannotStart()
{
    if (!AddressSpaceLimitsHold)
        QSKIP("the sanitizers' runtime does not run under an address space limit");
    const TMadeSignal made = makeSignal("Test\t12*\n", {});
    ProcessOptions limited;
    limited.beforeExec = [] {
        const rlimit stack{rlim_t(512) << 20, rlim_t(512) << 20};
        ::setrlimit(RLIMIT_STACK, &stack);
        LimitAddressSpace(1536L * 1024);
    };
    QStringList arguments{QStringLiteral("-j"), QStringLiteral("8"), made.Script};
    for (int i = 0; i < 8; ++i)
        arguments.append(made.Wav);
    const ProcessRun run = runDsfscan(arguments, {}, limited);
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(lines(run.out).size(), 8);
    QCOMPARE(run.err, QByteArray());
}

// More jobs than the limit of open files allows at once (-j 64 under `ulimit -n 24`): fewer
// workers share the files, and every one of them is scanned.
void tst_Dsfscan::moreJobsThanOpenFiles()
{
    const TMadeSignal made = makeSignal("Test\t12*\nСтоп\t9 9\n", {});
    ProcessOptions limited;
    limited.beforeExec = [] {
        const rlimit files{24, 24};
        ::setrlimit(RLIMIT_NOFILE, &files);
    };
    constexpr int Recordings = 64;
    QStringList arguments{QStringLiteral("-j"), QString::number(Recordings), made.Script};
    for (int i = 0; i < Recordings; ++i)
        arguments.append(made.Wav);
    const ProcessRun run = runDsfscan(arguments, {}, limited);
    QCOMPARE(run.err, QByteArray());
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(lines(run.out).size(), 2 * Recordings);
}

// A file of 1024 channels takes no more memory to scan than one of two, however many are
// scanned at once: before, each scan read blocks of 8192 frames of all channels (32 MiB).
void tst_Dsfscan::manyChannelsManyJobs()
{
    const TMadeSignal made = makeSignal("Test\t12*\n", {});
    constexpr int Channels = 1024;
    constexpr int Rate = 8000;
    constexpr int Frames = Rate / 4;
    const QString wide = path(QStringLiteral("wide.wav"));
    {
        SF_INFO info{};
        info.samplerate = Rate;
        info.channels = Channels;
        info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
        SNDFILE *file = sf_open(QFile::encodeName(wide).constData(), SFM_WRITE, &info);
        QVERIFY(file);
        const std::vector<short> silence(std::size_t(Frames) * Channels);
        QCOMPARE(sf_writef_short(file, silence.data(), Frames), sf_count_t(Frames));
        QCOMPARE(sf_close(file), 0);
    }
    const auto peak = [&](const QString &recording, int jobs) {
        QStringList arguments{QStringLiteral("-j"), QString::number(jobs), made.Script};
        for (int i = 0; i < jobs; ++i)
            arguments.append(recording);
        const TStreamedRun run =
            streamThroughDsfscan(arguments, {}, {}, 0, path(QStringLiteral("out.txt")));
        return run.Exited && run.ExitCode == 0 ? run.MaxRssKb : -1L;
    };
    const long stereo = peak(made.Wav, 1);
    const long many = peak(wide, 8);
    QVERIFY(stereo > 0 && many > 0);
    qInfo("peak memory: %ld KiB for one stereo file, %ld KiB for 8 of %d channels at once", stereo,
          many, Channels);
    QVERIFY2(many - stereo < 32 * 1024,
             qPrintable(QStringLiteral("%1 KiB more").arg(many - stereo)));
}

QTEST_GUILESS_MAIN(tst_Dsfscan)
#include "tst_Dsfscan.moc"
