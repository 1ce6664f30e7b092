// SPDX-License-Identifier: MIT
// Any bytes through the script reader and the entries made from what it read; and rows and
// settings of any content written by the writer and read back. Checks that a read is either a
// whole script or an error with its place, that what was read and written again reads back the
// same, and that the writer's own files come back byte for byte.

#include "FuzzCheck.h"

#include "Preparation.h"
#include "ScriptEntries.h"
#include "ScriptFormat.h"
#include "ScriptReader.h"
#include "TextFilters.h"
#include "ToneKeys.h"

#include <QList>

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>

namespace {

std::optional<QByteArray> writtenFrom(const TScriptEntries &entries)
{
    TScriptState state;
    FillToneKeyTable(state.Keys);
    state.Delta = entries.Spread;
    state.Phase = entries.Phase;
    if (!PrepareScript(entries.Rows, entries.PulseMs, entries.PauseMs, state))
        return std::nullopt;
    return ScriptFileBytes(state);
}

QByteArray withoutTrailingBlanks(QByteArray text)
{
    while (!text.isEmpty() && (text.back() == ' ' || text.back() == '\t'))
        text.chop(1);
    return text;
}

// What the detector reads from a script: the keys with their windows in code order, the
// samples' names and codes in file order, the timing and the methods.
QList<QByteArray> meaning(const TScriptFile &script)
{
    QList<QByteArray> keys;
    for (const TScriptKey &key : script.Keys)
        keys.append(key.Code + ' ' + QByteArray::number(key.Low.Min) + '-' +
                    QByteArray::number(key.Low.Max) + '+' + QByteArray::number(key.High.Min) + '-' +
                    QByteArray::number(key.High.Max));
    std::sort(keys.begin(), keys.end());
    QList<QByteArray> result = keys;
    for (const TScriptSample &sample : script.Samples)
        result.append(withoutTrailingBlanks(sample.Name) + '=' + TypedCommand(sample.Command));
    result.append("relax " + QByteArray::number(script.Relax));
    result.append("wait " + QByteArray::number(script.Wait));
    for (const QByteArray &method : script.Methods)
        result.append(method.toLower());
    return result;
}

void checkRead(QByteArrayView bytes, const TScriptReadResult &read)
{
    FUZZ_CHECK(read.Script.has_value() == read.Error.isEmpty());
    FUZZ_CHECK(read.ErrorLine >= 0 && read.ErrorLine <= bytes.count('\n') + 1);
    if (!read.Script)
        return;
    FUZZ_CHECK(bytes.size() <= ScriptFileMaxBytes);
    TToneKeys table;
    FillToneKeyTable(table);
    QByteArray codes;
    for (const TScriptKey &key : read.Script->Keys) {
        FUZZ_CHECK(key.Code.size() == 1 && FindToneKey(table, key.Code.at(0)) >= 0);
        FUZZ_CHECK(!codes.contains(key.Code.at(0)));
        codes += key.Code;
        FUZZ_CHECK(key.Low.Min <= key.Low.Max && key.High.Min <= key.High.Max);
    }
    for (const TScriptSample &sample : read.Script->Samples) {
        FUZZ_CHECK(!sample.Name.trimmed().isEmpty());
        FUZZ_CHECK(!sample.Command.contains('='));
    }
}

// Whatever was read: the entries are texts the grid can hold, and where they write the script
// again with its meaning, that file reads back with the same meaning and is a fixed point.
void checkEntries(const TScriptFile &script)
{
    const TScriptEntries entries = ScriptEntries(script);
    for (const TRowTexts &row : entries.Rows) {
        FUZZ_CHECK(FilterNameEditorText(row.Name) == row.Name);
        FUZZ_CHECK(FilterCommandEditorText(row.Command) == row.Command);
    }
    FUZZ_CHECK(IsSpreadStep(entries.Spread));
    FUZZ_CHECK(entries.PulseMs >= LengthMinMs && entries.PulseMs <= LengthMaxMs);
    FUZZ_CHECK(entries.PauseMs >= LengthMinMs && entries.PauseMs <= LengthMaxMs);
    if (!entries.Problems.isEmpty())
        return;
    const std::optional<QByteArray> written = writtenFrom(entries);
    if (!written) {
        FUZZ_CHECK(script.Samples.isEmpty());
        return;
    }
    const TScriptReadResult again = ParseScript(*written);
    FUZZ_CHECK(again.Script);
    FUZZ_CHECK(meaning(*again.Script) == meaning(script));
    FUZZ_CHECK(again.Script->Spread == script.Spread || script.Keys.isEmpty());
    const TScriptEntries entriesAgain = ScriptEntries(*again.Script);
    FUZZ_CHECK(entriesAgain.Problems.isEmpty() && entriesAgain.Notes.isEmpty());
    FUZZ_CHECK(writtenFrom(entriesAgain) == written);
}

// Rows and settings from the input, as the window or dsfgen would take them, written and read
// back: the same bytes again.
void checkWritersOwnFile(FuzzedDataProvider &input)
{
    const TPhase phase = PhaseFromItemIndex(input.ConsumeIntegralInRange(0, 1));
    const int spread =
        DeltaForTrackPosition(input.ConsumeIntegralInRange(SpreadPositionMin, SpreadPositionMax));
    const int pulse = input.ConsumeIntegralInRange(LengthMinMs, LengthMaxMs);
    const int pause = input.ConsumeIntegralInRange(LengthMinMs, LengthMaxMs);
    TGridRows rows{};
    for (TRowTexts &row : rows) {
        const std::string name = input.ConsumeRandomLengthString(80);
        const std::string command = input.ConsumeRandomLengthString(80);
        row.Name = QByteArray(name.data(), qsizetype(name.size()));
        row.Command = QByteArray(command.data(), qsizetype(command.size()));
    }
    TScriptState state;
    FillToneKeyTable(state.Keys);
    state.Delta = spread;
    state.Phase = phase;
    if (!PrepareScript(rows, pulse, pause, state))
        return;
    const QByteArray file = ScriptFileBytes(state);
    const TScriptReadResult read = ParseScript(file);
    FUZZ_CHECK(read.Script);
    const TScriptEntries entries = ScriptEntries(*read.Script);
    FUZZ_CHECK(entries.Problems.isEmpty());
    // A name that begins with ";" makes its line a comment, to the detector as to the reader.
    const bool commented =
        std::any_of(state.Samples.begin(), state.Samples.end(),
                    [](const TSampleSlot &slot) { return slot.Name.bytes().startsWith(';'); });
    FUZZ_CHECK(entries.Notes.isEmpty() != commented);
    if (!commented)
        FUZZ_CHECK(writtenFrom(entries) == file);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArrayView bytes(data, qsizetype(size));
    const TScriptReadResult read = ParseScript(bytes);
    checkRead(bytes, read);
    if (read.Script)
        checkEntries(*read.Script);

    FuzzedDataProvider input(data, size);
    checkWritersOwnFile(input);
    return 0;
}
