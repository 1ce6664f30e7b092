// SPDX-License-Identifier: MIT
// Rows and settings of any content through the filters, preparation and the writer, into
// memory. Checks the file format's invariants and the filters' promises.

#include "FuzzCheck.h"

#include "Preparation.h"
#include "ScriptFormat.h"
#include "TextFilters.h"
#include "ToneKeys.h"

#include <QList>
#include <QString>

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <string>

namespace {

bool isNameCharacter(unsigned char c)
{
    return c >= 32;
}
bool isCommandCharacter(unsigned char c)
{
    return IsCommandCharacter(c);
}
bool isScriptSymbol(unsigned char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'D') || c == 'Z' || c == 'N';
}
bool isSpaceOrControl(char c)
{
    return static_cast<unsigned char>(c) <= 32;
}

// What the filters and trims promise for any text: they only remove characters, keep only
// what they allow, and give the same text again when applied to their own result.
void checkFilters(const QByteArray &text)
{
    const QByteArray name = CheckNameCMD(text);
    FUZZ_CHECK(IsSubsequence(name, text));
    FUZZ_CHECK(AllBytes(name, isNameCharacter));
    FUZZ_CHECK(CheckNameCMD(name) == name);

    const QByteArray command = CheckImpulseCMD(text);
    FUZZ_CHECK(IsSubsequence(command, text));
    FUZZ_CHECK(AllBytes(command, isCommandCharacter));
    FUZZ_CHECK(CheckImpulseCMD(command) == command);

    const QByteArray trimmed = Trim(text);
    FUZZ_CHECK(text.contains(trimmed));
    FUZZ_CHECK(trimmed.isEmpty() ||
               (!isSpaceOrControl(trimmed.front()) && !isSpaceOrControl(trimmed.back())));
    FUZZ_CHECK(Trim(trimmed) == trimmed);
    const QByteArray leftTrimmed = LeftTrim(text);
    FUZZ_CHECK(text.endsWith(leftTrimmed));
    FUZZ_CHECK(leftTrimmed.isEmpty() || !isSpaceOrControl(leftTrimmed.front()));
    FUZZ_CHECK(LeftTrim(leftTrimmed) == leftTrimmed);

    const QByteArray upper = UpperCase(text);
    FUZZ_CHECK(upper.size() == text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        FUZZ_CHECK(upper[i] == ((c >= 'a' && c <= 'z') ? char(c - 32) : c));
    }

    const QByteArray nameEditor = FilterNameEditorText(text);
    FUZZ_CHECK(FilterNameEditorText(nameEditor) == nameEditor);
    FUZZ_CHECK(nameEditor.isEmpty() || static_cast<unsigned char>(nameEditor.front()) > 32);
    const QByteArray commandEditor = FilterCommandEditorText(text);
    FUZZ_CHECK(FilterCommandEditorText(commandEditor) == commandEditor);
    FUZZ_CHECK(AllBytes(commandEditor, isCommandCharacter));
}

// Script symbols joined by single commas, at most 64 characters; a trailing comma only where
// the limit cut the command.
void checkCommand(const QByteArray &command)
{
    FUZZ_CHECK(!command.isEmpty() && command.size() <= TSampleString::MaxLen);
    for (qsizetype i = 0; i < command.size(); ++i)
        FUZZ_CHECK(i % 2 == 0 ? isScriptSymbol(command[i]) : command[i] == ',');
    FUZZ_CHECK(command.size() % 2 == 1 || command.size() == TSampleString::MaxLen);
}

QByteArray number(int value)
{
    return QByteArray::number(value);
}

// The file, line by line, against the state it was made from.
void checkFile(const QByteArray &file, const TScriptState &state, TPhase phase)
{
    FUZZ_CHECK(file.endsWith("\r\n"));
    QList<QByteArray> lines = file.split('\n');
    lines.removeLast(); // after the final LF
    for (QByteArray &line : lines) {
        FUZZ_CHECK(line.endsWith('\r'));
        line.chop(1);
        FUZZ_CHECK(!line.contains('\r'));
    }
    FUZZ_CHECK(lines.size() >= 13 && lines.size() <= 41);

    qsizetype at = 0;
    const auto next = [&]() -> const QByteArray & {
        FUZZ_CHECK(at < lines.size());
        return lines[at++];
    };
    FUZZ_CHECK(next() == "[Detector Script]");
    FUZZ_CHECK(next().isEmpty());
    FUZZ_CHECK(next() == "[Methods]");
    FUZZ_CHECK(next() == "Method=Left");
    FUZZ_CHECK(next() == "Method=Right");
    FUZZ_CHECK(next() == (phase == TPhase::AntiPhase ? "Method=Dec" : "Method=Add"));
    if (state.Relax != 2)
        FUZZ_CHECK(next() == "Relax=" + number(state.Relax));
    if (state.Wait != 6)
        FUZZ_CHECK(next() == "Wait=" + number(state.Wait));
    FUZZ_CHECK(next().isEmpty());
    FUZZ_CHECK(next() == "[Command]");
    FUZZ_CHECK(next() == "; Delta=" + number(state.Delta) + " Hz");

    QByteArray listedCodes;
    for (const TToneKey &key : state.Keys) {
        if (!key.Used)
            continue;
        const QByteArray &line = next();
        const int d = state.Delta;
        FUZZ_CHECK(line.size() == 22);
        FUZZ_CHECK(line == key.Code.bytes() + "= " + number(key.LowFreq - d) + '-' +
                               number(key.LowFreq + d) + " + " + number(key.HighFreq - d) + '-' +
                               number(key.HighFreq + d));
        listedCodes += key.Code.bytes();
    }
    FUZZ_CHECK(next().isEmpty());
    FUZZ_CHECK(next() == "[Samples]");

    for (const TSampleSlot &slot : state.Samples) {
        if (slot.Name.isEmpty())
            continue;
        const QByteArray &line = next();
        FUZZ_CHECK(line.size() <= 129);
        FUZZ_CHECK(line == slot.Name.bytes() + '=' + slot.Command.bytes());
        // Every symbol that a sample uses has its frequency windows in the file.
        for (char c : slot.Command.bytes())
            FUZZ_CHECK(c == ',' || listedCodes.contains(c));
    }
    FUZZ_CHECK(next().isEmpty());
    FUZZ_CHECK(next() == "[End Of Script]");
    FUZZ_CHECK(at == lines.size());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    FuzzedDataProvider input(data, size);
    // The radio group's item index, whatever it may be.
    const TPhase phase = PhaseFromItemIndex(input.ConsumeIntegralInRange(-1, 2));
    const int track = input.ConsumeIntegralInRange(SpreadPositionMin, SpreadPositionMax);
    // The readings of the two spin edits, from whatever text the fields hold.
    const int pulse = ReadSpinEditText(QString::fromStdString(input.ConsumeRandomLengthString(16)));
    const int pause = ReadSpinEditText(QString::fromStdString(input.ConsumeRandomLengthString(16)));
    // As the editors leave the grid, or raw: preparation must cope with both.
    const bool typed = input.ConsumeBool();

    TGridRows rows{};
    for (TRowTexts &row : rows) {
        const std::string name = input.ConsumeRandomLengthString(160);
        const std::string command = input.ConsumeRandomLengthString(160);
        row.Name = QByteArray(name.data(), qsizetype(name.size()));
        row.Command = QByteArray(command.data(), qsizetype(command.size()));
        checkFilters(row.Name);
        checkFilters(row.Command);
        if (typed) {
            row.Name = FilterNameEditorText(row.Name);
            row.Command = FilterCommandEditorText(row.Command);
        }
    }

    // A state left over from an earlier run: preparation must rewrite all of it but timing.
    TScriptState state;
    FillToneKeyTable(state.Keys);
    for (TToneKey &key : state.Keys)
        key.Used = true;
    for (TSampleSlot &slot : state.Samples)
        slot = {"stale", "1"};
    state.Delta = DeltaForTrackPosition(track);
    state.Phase = phase;
    state.Relax = -7;
    state.Wait = -7;

    const bool prepared = PrepareScript(rows, pulse, pause, state);
    bool anySample = false;
    for (const TSampleSlot &slot : state.Samples) {
        FUZZ_CHECK(slot.Name.isEmpty() == slot.Command.isEmpty());
        if (slot.Name.isEmpty())
            continue;
        anySample = true;
        FUZZ_CHECK(slot.Name.size() <= TSampleString::MaxLen);
        FUZZ_CHECK(AllBytes(slot.Name.bytes(), isNameCharacter));
        FUZZ_CHECK(!isSpaceOrControl(slot.Name.bytes().front()));
        checkCommand(slot.Command.bytes());
    }
    FUZZ_CHECK(prepared == anySample);
    if (prepared) {
        FUZZ_CHECK(state.Relax >= 1 && state.Relax <= 9);
        FUZZ_CHECK(state.Wait >= 3 && state.Wait <= 26);
    } else {
        FUZZ_CHECK(state.Relax == -7 && state.Wait == -7);
        state.Relax = 2; // the writer on its own, with the detector's default timing
        state.Wait = 6;
    }
    checkFile(ScriptFileBytes(state), state, phase);
    return 0;
}
