// SPDX-License-Identifier: MIT
#pragma once

// Random scripts for the round trips of the detector and of dsfscan, and where their test
// signal plays each sample: written in the tests' own terms, from what the test signal is
// (1 s of silence before each sample, then its symbols as pulses with pauses between them).

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>
#include <random>

struct TRandomScript {
    QList<QByteArray> Commands; // as typed into the grid: 0-9, A-D, * and #
    int PulseMs = 40;
    int PauseMs = 40;
    int SpreadHz = 30;
    bool AntiPhase = false;

    // "12* 5#, pulse 60, pause 40, spread 30, anti": for the message of a failed check.
    QString Described() const
    {
        return QStringLiteral("%1, pulse %2, pause %3, spread %4, %5")
            .arg(QString::fromLatin1(Commands.join(' ')))
            .arg(PulseMs)
            .arg(PauseMs)
            .arg(SpreadHz)
            .arg(AntiPhase ? QStringLiteral("anti") : QStringLiteral("in"));
    }
};

// Round by round: 1 to 10 samples of random keys, pulse and pause of 40 to 200 ms; the spreads
// take turns, and so do the phases; the first round uses every key at least once.
class TRandomScripts
{
public:
    explicit TRandomScripts(unsigned seed) : m_random(seed), m_seed(seed) {}

    TRandomScript Next(int maxSymbols)
    {
        static const QByteArray keypad = "0123456789ABCD*#";
        TRandomScript script;
        for (int s = pick(1, 10); s > 0; --s) {
            QByteArray command;
            for (int n = pick(1, maxSymbols); n > 0; --n)
                command += keypad[pick(0, int(keypad.size()) - 1)];
            script.Commands.append(command);
        }
        if (m_round == 0)
            script.Commands.last() = keypad;
        script.PulseMs = pick(40, 200);
        script.PauseMs = pick(40, 200);
        script.SpreadHz = 20 + 5 * int((m_seed + unsigned(m_round)) % 7);
        script.AntiPhase = m_round % 2 == 1;
        ++m_round;
        return script;
    }

private:
    int pick(int from, int to) { return std::uniform_int_distribution<int>(from, to)(m_random); }

    std::mt19937 m_random;
    unsigned m_seed;
    int m_round = 0;
};

// Where the test signal at `rate` starts each sample's first tone, in seconds.
inline QList<double> TestSignalStarts(const TRandomScript &script, int rate)
{
    const auto frames = [rate](int ms) { return (std::int64_t(ms) * rate + 500) / 1000; };
    QList<double> starts;
    std::int64_t at = 0;
    for (const QByteArray &command : script.Commands) {
        at += frames(1000);
        starts.append(double(at) / rate);
        at +=
            command.size() * frames(script.PulseMs) + (command.size() - 1) * frames(script.PauseMs);
    }
    return starts;
}

// The sample a detector recognises for sample `s`: of samples with the same command, the
// first.
inline int RecognisedSample(const TRandomScript &script, int s)
{
    return int(script.Commands.indexOf(script.Commands[s]));
}
