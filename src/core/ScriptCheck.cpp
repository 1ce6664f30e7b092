// SPDX-License-Identifier: MIT
#include "ScriptCheck.h"

#include "Cp1251.h"
#include "Messages.h"
#include "ScriptFormat.h"

#include "ToneKeys.h"

#include <algorithm>
#include <array>
#include <vector>

namespace {

// Thousandths of a hertz written the Russian way: "20,04", "22,155", "18".
QString hertz(int milliHertz)
{
    // The whole hertz are written first and the thousandths follow only when not zero, so 18000
    // gives "18".
    QString out = QString::number(milliHertz / 1000);
    const int fraction = milliHertz % 1000;
    if (fraction != 0) {
        // Padding to three digits keeps leading zeros and the loop drops trailing ones: 20040 has
        // fraction 40, padded to "040", cut to "04", giving "20,04"; 22155 gives "22,155".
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
        // A linear search folds keys that share a frequency into one tone, whichever key came
        // first.
        auto it = std::find_if(tones.begin(), tones.end(),
                               [freq](const TTone &t) { return t.Freq == freq; });
        if (it == tones.end())
            it = tones.insert(tones.end(), TTone{freq, false});
        // A tone is used once any key with that frequency is used; an unused key never clears it.
        it->Used = it->Used || key.Used;
    }
    // Sorted so that the overlap check only has to compare neighbours.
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
    // Index 0 holds the low frequencies and index 1 the high ones, and each group is checked on
    // its own.
    const std::vector<TTone> groups[] = {groupTones(state.Keys, false),
                                         groupTones(state.Keys, true)};
    QStringList findings;

    for (const std::vector<TTone> &tones : groups) {
        for (const TTone &tone : tones) {
            // Hertz times a per-mille factor gives thousandths of a hertz, so the delta is scaled
            // by 1000 before comparing, and hertz() prints the needed width in the same unit.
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
            // Each tone listens on freq±delta, so two neighbours clash when their gap is at most
            // twice the delta: 18 and 20 with delta 1 meet at 19 and are reported.
            if (lower.Used && upper.Used && lower.Freq + delta >= upper.Freq - delta)
                findings.append(Msg::OverlappingWindows(
                    lower.Freq, upper.Freq, window(lower.Freq, delta), window(upper.Freq, delta)));
        }
    }

    // Pulse and pause are held to the same minimum length.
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
        // Rows are counted from 1 in the messages.
        const int row = s + 1;
        // Lengths come from the cleaned grid row, so they can exceed what the slot kept; a finding
        // means the written file lost characters.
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

QList<TRowFinding> FindRowProblems(const TGridRows &rows)
{
    QList<TRowFinding> findings;
    // The slots are rebuilt from the grid here, independent of any saved state, so the check sees
    // exactly what PrepareRow would keep.
    std::array<TSampleSlot, SlotCount> slots{};
    TToneKeys keys{};
    FillToneKeyTable(keys);
    for (int s = 0; s < SlotCount; ++s) {
        const int row = s + 1;
        TSampleSlot &slot = slots[s];
        if (PrepareRow(rows[s], keys, slot)) {
            // The first earlier slot that matches gives its 1-based row; 0 means none, which no
            // real row can be.
            const auto earlier = [&](auto same) {
                const auto first = std::find_if(slots.begin(), slots.begin() + s, same);
                return first == slots.begin() + s ? 0 : int(first - slots.begin()) + 1;
            };
            // A repeated command is reported before a repeated name, and a row gets at most one of
            // the two.
            if (const int e =
                    earlier([&](const TSampleSlot &o) { return o.Command == slot.Command; }))
                findings.append({row, TRowProblem::SameCommand, e});
            else if (const int n =
                         earlier([&](const TSampleSlot &o) { return o.Name == slot.Name; }))
                findings.append({row, TRowProblem::SameName, n});
            continue;
        }
        // A dropped row: what of it is left once cleaned says what it lacks.
        const TRowLengths left = CleanedRowLengths(rows[s]);
        // A row empty on both sides, or one with both parts but dropped for another reason, yields
        // no finding.
        if (left.NameCharacters == 0 && left.CommandSymbols > 0)
            findings.append({row, TRowProblem::NoName, 0});
        else if (left.NameCharacters > 0 && left.CommandSymbols == 0)
            findings.append({row, TRowProblem::NoCommand, 0});
    }
    return findings;
}

QString RowFindingText(const TRowFinding &finding)
{
    switch (finding.Problem) {
    case TRowProblem::NoName:
        return Msg::RowWithoutName(finding.Row);
    case TRowProblem::NoCommand:
        return Msg::RowWithoutCommand(finding.Row);
    case TRowProblem::SameCommand:
        return Msg::SameCommandAs(finding.Row, finding.Earlier);
    case TRowProblem::SameName:
        return Msg::SameNameAs(finding.Row, finding.Earlier);
    }
    // Reached only for a problem value outside the listed cases, and gives empty text.
    return {};
}

QStringList CheckRows(const TGridRows &rows)
{
    QStringList texts;
    // Texts come out in row order, as FindRowProblems produced them.
    for (const TRowFinding &finding : FindRowProblems(rows))
        texts.append(RowFindingText(finding));
    return texts;
}
