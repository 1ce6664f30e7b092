/*
 * Checks a script's tone table and its pulse and pause lengths, and returns one Windows-1251
 * finding per problem, or an empty list when there is none. The low tones and the high tones are
 * each reduced to their distinct frequencies, sorted, with a tone counted as used when any used
 * key carries it. For every used tone the ±Delta window is compared against a per-mille tolerance,
 * adjacent used tones are tested for overlapping windows, and both lengths are compared against a
 * minimum.
 */
#include "ScriptCheck.h"

#include "Cp1251.h"

#include <algorithm>
#include <vector>

namespace {

// The texts are kept as UTF-8 here for legibility and leave as Windows-1251 like every other
// text of the script core.
QByteArray text(const char *utf8)
{
    return Utf8ToCp1251(utf8);
}

// The thousandths of a hertz in the Russian way: "20,04", "22,155", "18".
QByteArray hertz(int milliHertz)
{
    // The integer part always comes first; for 20040 the fraction 40 is padded to "040", its
    // trailing zero is chopped to give "04", and the result is "20,04".
    QByteArray out = QByteArray::number(milliHertz / 1000);
    int fraction = milliHertz % 1000;
    if (fraction != 0) {
        QByteArray digits = QByteArray::number(fraction).rightJustified(3, '0');
        while (digits.endsWith('0'))
            digits.chop(1);
        out += ',' + digits;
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
        // A frequency shared by several keys is entered once; its Used flag is ORed over all of
        // them, so one used key is enough to mark it.
        if (it == tones.end())
            it = tones.insert(tones.end(), TTone{freq, false});
        it->Used = it->Used || key.Used;
    }
    std::sort(tones.begin(), tones.end(),
              [](const TTone &a, const TTone &b) { return a.Freq < b.Freq; });
    return tones;
}

QByteArray window(int freq, int delta)
{
    return QByteArray::number(freq - delta) + '-' + QByteArray::number(freq + delta);
}

} // namespace

QByteArrayList CheckScript(const TScriptState &state, int pulseMs, int pauseMs)
{
    const int delta = state.Delta;
    // Index 0 holds the low tones and index 1 the high tones; the two groups are never compared
    // with each other.
    const std::vector<TTone> groups[] = {groupTones(state.Keys, false),
                                         groupTones(state.Keys, true)};
    const QByteArray hz = text(" Гц");
    QByteArrayList findings;

    for (const std::vector<TTone> &tones : groups) {
        for (const TTone &tone : tones) {
            // Both sides of the test are in milli-hertz, so the per-mille tolerance needs no
            // floating point: delta * 1000 is compared with Freq * CheckTolerancePerMille.
            const int needed = tone.Freq * CheckTolerancePerMille; // milli-hertz
            if (tone.Used && delta * 1000 < needed)
                findings.append(text("Тон ") + QByteArray::number(tone.Freq) + hz +
                                text(": окно ") + window(tone.Freq, delta) + hz +
                                text(" уже допуска ±1,5% (±") + hertz(needed) + hz + ')');
        }
    }

    for (const std::vector<TTone> &tones : groups) {
        // Only neighbours in sorted order are paired, and unused tones take their place in that
        // order; a pair is reported only when both of its tones are used.
        for (std::size_t i = 1; i < tones.size(); ++i) {
            const TTone &lower = tones[i - 1];
            const TTone &upper = tones[i];
            // The windows meet when the gap between the centres is at most 2 * delta; with delta
            // 30, 697 and 770 give 727 < 740, so nothing is reported.
            if (lower.Used && upper.Used && lower.Freq + delta >= upper.Freq - delta)
                findings.append(text("Тоны ") + QByteArray::number(lower.Freq) + hz + text(" и ") +
                                QByteArray::number(upper.Freq) + hz + text(": окна ") +
                                window(lower.Freq, delta) + hz + text(" и ") +
                                window(upper.Freq, delta) + hz + text(" перекрываются"));
        }
    }

    const QByteArray ms = text(" мс");
    const QByteArray limit = QByteArray::number(CheckMinLengthMs) + ms;
    // The pulse and the pause are checked independently, so both can be reported at once.
    if (pulseMs < CheckMinLengthMs)
        findings.append(text("Импульс ") + QByteArray::number(pulseMs) + ms + text(" короче ") +
                        limit + text(": приёмник может не заметить тон"));
    if (pauseMs < CheckMinLengthMs)
        findings.append(text("Пауза ") + QByteArray::number(pauseMs) + ms + text(" короче ") +
                        limit + text(": приёмник может слить соседние символы в один"));
    return findings;
}
