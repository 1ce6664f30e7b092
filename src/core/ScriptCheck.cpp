// SPDX-License-Identifier: MIT
#include "ScriptCheck.h"

#include "Cp1251.h"
#include "Messages.h"
#include "ScriptFormat.h"

#include <algorithm>
#include <vector>

namespace {

// Thousandths of a hertz written the Russian way: "20,04", "22,155", "18".
QString hertz(int milliHertz)
{
    QString out = QString::number(milliHertz / 1000);
    const int fraction = milliHertz % 1000;
    if (fraction != 0) {
        QString digits = QString::number(fraction).rightJustified(3, u'0');
        while (digits.endsWith(u'0'))
            digits.chop(1);
        out += u',' + digits;
    }
    return out;
}

struct TTone {
    int Freq = 0;
    bool Used = false;
};

// The distinct tones of one group in ascending order, each marked used when a used key has it.
std::vector<TTone> groupTones(const TToneKeys &keys, bool high)
{
    std::vector<TTone> tones;
    for (const TToneKey &key : keys) {
        const int freq = high ? key.HighFreq : key.LowFreq;
        auto it = std::find_if(tones.begin(), tones.end(),
                               [freq](const TTone &t) { return t.Freq == freq; });
        if (it == tones.end())
            it = tones.insert(tones.end(), TTone{freq, false});
        it->Used = it->Used || key.Used;
    }
    std::sort(tones.begin(), tones.end(),
              [](const TTone &a, const TTone &b) { return a.Freq < b.Freq; });
    return tones;
}

QString window(int freq, int delta)
{
    return QString::fromLatin1(FrequencyWindow(freq, delta));
}

} // namespace

QStringList CheckScript(const TScriptState &state, int pulseMs, int pauseMs)
{
    const int delta = state.Delta;
    const std::vector<TTone> groups[] = {groupTones(state.Keys, false),
                                         groupTones(state.Keys, true)};
    QStringList findings;

    for (const std::vector<TTone> &tones : groups) {
        for (const TTone &tone : tones) {
            const int needed = tone.Freq * CheckTolerancePerMille; // milli-hertz
            if (tone.Used && delta * 1000 < needed)
                findings.append(
                    Msg::NarrowWindow(tone.Freq, window(tone.Freq, delta), hertz(needed)));
        }
    }

    for (const std::vector<TTone> &tones : groups) {
        for (std::size_t i = 1; i < tones.size(); ++i) {
            const TTone &lower = tones[i - 1];
            const TTone &upper = tones[i];
            if (lower.Used && upper.Used && lower.Freq + delta >= upper.Freq - delta)
                findings.append(Msg::OverlappingWindows(
                    lower.Freq, upper.Freq, window(lower.Freq, delta), window(upper.Freq, delta)));
        }
    }

    if (pulseMs < CheckMinLengthMs)
        findings.append(Msg::ShortPulse(pulseMs, CheckMinLengthMs));
    if (pauseMs < CheckMinLengthMs)
        findings.append(Msg::ShortPause(pauseMs, CheckMinLengthMs));
    return findings;
}

QStringList CheckCuts(const TGridRows &rows, const TScriptState &state)
{
    QStringList findings;
    for (int s = 0; s < SlotCount; ++s) {
        const TSampleSlot &slot = state.Samples[s];
        // Only samples the file holds: the writer leaves out every slot without a name.
        if (slot.Name.isEmpty())
            continue;
        const int row = s + 1;
        const TRowLengths lengths = CleanedRowLengths(rows[s]);
        const QString name = FromCp1251(slot.Name.bytes());
        if (lengths.NameCharacters > TSampleString::MaxLen)
            findings.append(
                Msg::NameCut(row, int(lengths.NameCharacters), TSampleString::MaxLen, name));
        if (lengths.CommandSymbols > CommandSymbolsKept)
            findings.append(Msg::CommandCut(row, name, int(lengths.CommandSymbols),
                                            CommandSymbolsKept, FromCp1251(slot.Command.bytes())));
    }
    return findings;
}
