// SPDX-License-Identifier: MIT
// The dsfgen row reader on any bytes: NUL, invalid UTF-8, byte order marks, CR LF, lone CR,
// tabs only.
// The rows must hold what typing into the window's editors could have left in the grid.

#include "FuzzCheck.h"

#include "Preparation.h"
#include "RowReader.h"
#include "TextFilters.h"

#include <cstdint>

namespace {

bool isCommandCharacter(unsigned char c)
{
    return IsCommandCharacter(c);
}

// LF, CR LF and a lone CR each end one line.
qsizetype countLineEnds(QByteArrayView text)
{
    qsizetype ends = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' || (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n')))
            ++ends;
    }
    return ends;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArrayView input(reinterpret_cast<const char *>(data), qsizetype(size));
    const TRowReadResult result = ReadGridRows(input);

    FUZZ_CHECK(result.RowCount >= 0 && result.RowCount <= SlotCount);
    FUZZ_CHECK(!result.TooManyRows || result.RowCount == SlotCount);
    const qsizetype lineEnds = countLineEnds(input);
    FUZZ_CHECK(result.RowCount <= lineEnds + 1);
    bool ascii = true;
    for (char c : input)
        ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    if (ascii) {
        // Every byte survives the conversion, so the lines are exactly the input's.
        const bool openLastLine =
            !input.isEmpty() && !input.endsWith('\n') && !input.endsWith('\r');
        const qsizetype lines = lineEnds + (openLastLine ? 1 : 0);
        FUZZ_CHECK(result.RowCount == qMin<qsizetype>(lines, SlotCount));
        FUZZ_CHECK(result.TooManyRows == (lines > SlotCount));
    }

    // dsfgen counts the rows while they arrive, in pieces of any size: every way of cutting
    // the input must reach the same verdict as the whole of it.
    for (qsizetype piece : {1, 2, 3, 7, 64}) {
        TRowCounter counter;
        for (qsizetype at = 0; at < input.size(); at += piece)
            counter.Feed(input.sliced(at, qMin(piece, input.size() - at)));
        FUZZ_CHECK(counter.TooManyRows() == result.TooManyRows);
    }

    for (int r = 0; r < SlotCount; ++r) {
        const TRowTexts &row = result.Rows[r];
        if (r >= result.RowCount) {
            FUZZ_CHECK(row.Name.isEmpty() && row.Command.isEmpty());
            continue;
        }
        FUZZ_CHECK(FilterNameEditorText(row.Name) == row.Name);
        FUZZ_CHECK(FilterCommandEditorText(row.Command) == row.Command);
        FUZZ_CHECK(!row.Name.contains('\t') && !row.Name.contains('\n') &&
                   !row.Name.contains('\r'));
        FUZZ_CHECK(AllBytes(row.Command, isCommandCharacter));
    }

    // And on through preparation, which must take whatever the reader gives.
    TScriptState state;
    FillToneKeyTable(state.Keys);
    if (PrepareScript(result.Rows, LengthDefaultMs, LengthDefaultMs, state)) {
        for (const TSampleSlot &slot : state.Samples)
            FUZZ_CHECK(slot.Name.size() <= 64 && slot.Command.size() <= 64);
    }
    return 0;
}
