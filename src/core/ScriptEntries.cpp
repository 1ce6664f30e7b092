// SPDX-License-Identifier: MIT
#include "ScriptEntries.h"

#include "Cp1251.h"
#include "Messages.h"
#include "ScriptCheck.h"
#include "TextFilters.h"
#include "ToneKeys.h"

#include <QHash>
#include <QStringList>

#include <array>
#include <cstdlib>
#include <tuple>

namespace {

// A command of more symbols than this does not fit 64 characters whole: the writer keeps the
// first 32, each followed by its comma.
constexpr int WholeCommandSymbols = (TSampleString::MaxLen + 1) / 2;

// Put after a name that the writer cut at 64 characters right behind a space: preparation
// trims a name before it cuts it, so only a longer name gives that space back. The character
// shows in the grid where the cut falls.
constexpr char NameCutMark = '\x85'; // Windows-1251 for the ellipsis

QByteArray withoutTrailingBlanks(QByteArray text)
{
    while (!text.isEmpty() && isBlank(text.back()))
        text.chop(1);
    return text;
}

// The codes of a command, one character each: the reader has checked that every part between
// commas is one key's code with blanks around it at most.
QByteArray commandCodes(QByteArrayView command)
{
    QByteArray codes;
    codes.reserve(command.size() / 2 + 1);
    for (char c : command) {
        if (c != ',' && !isBlank(c))
            codes.append(c);
    }
    return codes;
}

class TEntriesBuilder
{
public:
    explicit TEntriesBuilder(const TScriptFile &script) : m_script(script) {}

    TScriptEntries Build()
    {
        ReadPhase();
        ReadTiming();
        const qsizetype problemsBefore = m_entries.Problems.size();
        if (ReadSpread())
            CheckWindows();
        if (m_entries.Problems.size() > problemsBefore) {
            m_entries.NearestSpread = NearestSpread();
            m_entries.Spread = *m_entries.NearestSpread;
        }
        ReadRows();
        for (const TScriptSample &commented : m_script.CommentedSamples)
            m_entries.Notes.append({TEntriesPart::Rows, commented.Line, Msg::CommentedSample()});
        return m_entries;
    }

private:
    void Problem(TEntriesPart part, int line, const QString &reason)
    {
        m_entries.Problems.append({part, line, reason});
    }

    void ReadPhase()
    {
        QList<QByteArray> methods;
        for (const QByteArray &method : m_script.Methods)
            methods.append(method.toLower());
        const QList<QByteArray> common{"left", "right"};
        if (methods == common + QList<QByteArray>{"add"}) {
            m_entries.Phase = TPhase::InPhase;
        } else if (methods == common + QList<QByteArray>{"dec"}) {
            m_entries.Phase = TPhase::AntiPhase;
        } else {
            m_entries.Phase = methods.contains("dec") ? TPhase::AntiPhase : TPhase::InPhase;
            Problem(TEntriesPart::Phase, m_script.MethodsLine,
                    Msg::MethodsNotWritten(FromCp1251(m_script.Methods.join(", "))));
        }
    }

    void ReadTiming()
    {
        if (const std::optional<TLengths> lengths =
                LengthsForTiming(m_script.Relax, m_script.Wait)) {
            m_entries.PulseMs = lengths->PulseMs;
            m_entries.PauseMs = lengths->PauseMs;
            return;
        }
        const int line = m_script.RelaxLine  ? m_script.RelaxLine
                         : m_script.WaitLine ? m_script.WaitLine
                                             : m_script.MethodsLine;
        Problem(TEntriesPart::Timing, line,
                Msg::TimingNotWritten(m_script.Relax, m_script.Wait, LengthMinMs, LengthMaxMs));
    }

    // Whether the spread is one the track bar gives, so that the windows can be checked.
    bool ReadSpread()
    {
        const int firstKeyLine = m_script.Keys.isEmpty() ? 0 : m_script.Keys.first().Line;
        if (!m_script.Spread) {
            if (m_script.Keys.isEmpty())
                return true; // no windows to make: the spread stays as the window starts
            Problem(TEntriesPart::Spread, firstKeyLine, Msg::SpreadUnknown());
            return false;
        }
        if (!IsSpreadStep(*m_script.Spread)) {
            Problem(TEntriesPart::Spread, m_script.SpreadLine ? m_script.SpreadLine : firstKeyLine,
                    Msg::SpreadNotWritten(*m_script.Spread, spreadSteps()));
            return false;
        }
        m_entries.Spread = *m_script.Spread;
        return true;
    }

    void CheckWindows()
    {
        const int spread = m_entries.Spread;
        for (const TScriptKey &key : m_script.Keys) {
            const TToneKey &tones = DtmfKeys()[FindToneKey(DtmfKeys(), key.Code.at(0))];
            const TToneWindow low{tones.LowFreq - spread, tones.LowFreq + spread};
            const TToneWindow high{tones.HighFreq - spread, tones.HighFreq + spread};
            if (key.Low != low || key.High != high)
                Problem(TEntriesPart::Spread, key.Line,
                        Msg::WindowsNotWritten(FromCp1251(key.Code), spread));
        }
    }

    // The step whose windows differ least from the file's, bound by bound; without windows,
    // the step nearest to the spread the file names. Ties go to the narrower step.
    std::int32_t NearestSpread() const
    {
        std::int32_t best = SpreadDefaultHz;
        qint64 bestCost = -1;
        for (int position = SpreadPositionMin; position <= SpreadPositionMax; ++position) {
            const int spread = DeltaForTrackPosition(position);
            qint64 cost = 0;
            for (const TScriptKey &key : m_script.Keys) {
                const TToneKey &tones = DtmfKeys()[FindToneKey(DtmfKeys(), key.Code.at(0))];
                cost += std::abs(qint64(key.Low.Min) - (tones.LowFreq - spread)) +
                        std::abs(qint64(key.Low.Max) - (tones.LowFreq + spread)) +
                        std::abs(qint64(key.High.Min) - (tones.HighFreq - spread)) +
                        std::abs(qint64(key.High.Max) - (tones.HighFreq + spread));
            }
            if (m_script.Keys.isEmpty() && m_script.Spread)
                cost = std::abs(qint64(*m_script.Spread) - spread);
            if (bestCost < 0 || cost < bestCost) {
                best = spread;
                bestCost = cost;
            }
        }
        return best;
    }

    void ReadRows()
    {
        std::array<int, KeyCount> firstUse{}; // line of the first sample that uses a key
        int rowCount = 0;
        QList<int> cutRows;
        for (const TScriptSample &sample : m_script.Samples) {
            if (rowCount == SlotCount) {
                Problem(TEntriesPart::Rows, sample.Line, Msg::TooManySamples(SlotCount));
                break;
            }
            TRowTexts &row = m_entries.Rows[rowCount];
            row.Name = RowName(sample);

            const QByteArray codes = sample.Symbols.join();
            for (char code : codes) {
                const int key = FindToneKey(DtmfKeys(), code);
                if (firstUse[key] == 0)
                    firstUse[key] = sample.Line;
                row.Command.append(TypedSymbol(code));
            }
            const bool endsWithComma = sample.Command.endsWith(',');
            if (codes.isEmpty())
                Problem(TEntriesPart::Rows, sample.Line, Msg::SampleWithoutCommand());
            else if (endsWithComma && codes.size() == WholeCommandSymbols)
                cutRows.append(rowCount);
            else if (endsWithComma && codes.size() != WholeCommandSymbols)
                Problem(TEntriesPart::Rows, sample.Line,
                        Msg::CommandEndsWithComma(TSampleString::MaxLen));
            else if (!endsWithComma && codes.size() > WholeCommandSymbols)
                Problem(TEntriesPart::Rows, sample.Line,
                        Msg::CommandTooLong(TSampleString::MaxLen));
            ++rowCount;
        }
        MarkKeys(firstUse, rowCount, cutRows);
    }

    QByteArray RowName(const TScriptSample &sample)
    {
        const QByteArray meant = withoutTrailingBlanks(sample.Name);
        if (meant.contains('\t'))
            Problem(TEntriesPart::Rows, sample.Line, Msg::NameWithTab());
        if (meant.size() > TSampleString::MaxLen)
            Problem(TEntriesPart::Rows, sample.Line, Msg::NameTooLong(TSampleString::MaxLen));
        if (sample.Name.size() == TSampleString::MaxLen && meant.size() < sample.Name.size() &&
            !meant.contains('\t'))
            return sample.Name + NameCutMark;
        return FilterNameEditorText(meant);
    }

    // Every listed key must be marked again, also those no sample uses: the writer lists a key
    // that a dropped row or the symbols past a command's cut marked. Symbols past a cut mark
    // keys without changing the stored command; a row without a name marks them and is dropped.
    void MarkKeys(const std::array<int, KeyCount> &firstUse, int rowCount,
                  const QList<int> &cutRows)
    {
        std::array<int, KeyCount> listedAt{};
        for (const TScriptKey &key : m_script.Keys)
            listedAt[FindToneKey(DtmfKeys(), key.Code.at(0))] = key.Line;

        QByteArray unusedSymbols;
        QList<int> unusedLines;
        for (int k = 0; k < KeyCount; ++k) {
            const char code = DtmfKeys()[k].Code.bytes().at(0);
            if (firstUse[k] && !listedAt[k])
                Problem(TEntriesPart::Spread, firstUse[k],
                        Msg::CodeWithoutWindows(FromCp1251(QByteArray(1, code))));
            if (listedAt[k] && !firstUse[k]) {
                unusedSymbols.append(TypedSymbol(code));
                unusedLines.append(listedAt[k]);
            }
        }

        // Each cut command needs at least one symbol past its cut to be cut as before; the
        // first one also carries the unused keys there.
        for (int row : cutRows) {
            QByteArray &command = m_entries.Rows[row].Command;
            const bool carries = row == cutRows.first() && !unusedSymbols.isEmpty();
            command.append(carries ? unusedSymbols : QByteArray(1, command.back()));
        }
        if (!cutRows.isEmpty() || unusedSymbols.isEmpty())
            return;
        if (rowCount < SlotCount) {
            m_entries.Rows[rowCount].Command = unusedSymbols;
        } else {
            for (qsizetype i = 0; i < unusedSymbols.size(); ++i)
                Problem(TEntriesPart::Rows, unusedLines[i],
                        Msg::NoRowForCode(FromCp1251(QByteArray(1, unusedSymbols[i]))));
        }
    }

    const TScriptFile &m_script;
    TScriptEntries m_entries;
};

} // namespace

TScriptEntries ScriptEntries(const TScriptFile &script)
{
    return TEntriesBuilder(script).Build();
}

namespace {

// How round a length looks, as people type lengths: tens before fives before the rest.
int roundness(int ms)
{
    return ms % 10 == 0 ? 2 : ms % 5 == 0 ? 1 : 0;
}

// Which of two pairs of lengths giving the same counts a person more likely typed. A pair the
// check accepts comes first, so that an unchanged script saved again finds nothing; then the
// rounder pair; then the pulse nearest to relax x 23 ms, and the pause nearest to that too.
bool likelierTyped(const TLengths &a, const TLengths &b, int target)
{
    const auto rank = [target](const TLengths &lengths) {
        const bool accepted =
            lengths.PulseMs >= CheckMinLengthMs && lengths.PauseMs >= CheckMinLengthMs;
        return std::tuple(!accepted, -(roundness(lengths.PulseMs) + roundness(lengths.PauseMs)),
                          std::abs(lengths.PulseMs - target), std::abs(lengths.PauseMs - target));
    };
    return rank(a) < rank(b);
}

} // namespace

std::optional<TLengths> LengthsForTiming(std::int32_t relax, std::int32_t wait)
{
    // Every pair of lengths once, keeping the likeliest for each pair of counts it gives.
    static const QHash<std::pair<int, int>, TLengths> chosen = [] {
        QHash<std::pair<int, int>, TLengths> best;
        for (int pulse = LengthMinMs; pulse <= LengthMaxMs; ++pulse) {
            for (int pause = LengthMinMs; pause <= LengthMaxMs; ++pause) {
                const TTiming timing = ConvertTiming(pulse, pause);
                const TLengths candidate{pulse, pause};
                const auto found = best.constFind({timing.Relax, timing.Wait});
                if (found == best.constEnd() ||
                    likelierTyped(candidate, *found, timing.Relax * DetectorStepMs))
                    best.insert({timing.Relax, timing.Wait}, candidate);
            }
        }
        return best;
    }();
    const auto found = chosen.constFind({relax, wait});
    if (found == chosen.constEnd())
        return std::nullopt;
    return *found;
}

QByteArray TypedCommand(QByteArrayView command)
{
    QByteArray typed;
    for (char code : commandCodes(command))
        typed.append(TypedSymbol(code));
    return typed;
}
