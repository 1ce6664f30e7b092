// SPDX-License-Identifier: MIT
#pragma once

#include "Preparation.h"

#include <QByteArrayView>

#include <array>

struct TRowReadResult {
    TGridRows Rows{};
    int RowCount = 0;         // lines read; a final newline does not start another row
    bool TooManyRows = false; // more lines than the grid has data rows
    int NotUtf8Line = 0;      // the first line that is not UTF-8 (1-based), 0 when all are
    // Rows read from a line without a tab: all of it is the name.
    std::array<bool, SlotCount> WithoutTab{};
};

// Reads grid rows from UTF-8 text, one row a line: NAME, a tab, COMMAND (a line without a tab
// is a name alone; further tabs belong to the command). A line that is not UTF-8 is read with
// its stray bytes dropped and named in NotUtf8Line, for the caller to refuse. Each text then gets
// exactly what typing it into the window's editors does to it, so the rows hold what the grid would
// hold.
TRowReadResult ReadGridRows(QByteArrayView utf8);

// The most input dsfgen reads, 16 MiB. Once cleaned, ten rows keep at most 64 characters of
// each name and command, but what the cleaning drops (blanks, control characters, characters
// Windows-1251 lacks) has no natural bound, and a command's symbols far beyond the cut still
// mark their keys. 16 MiB is far more than any text a person means for ten rows and keeps
// `dsfgen /dev/zero` from reading, and growing, forever.
constexpr qsizetype RowsInputMaxBytes = qsizetype(16) << 20;

// Counts lines while the input arrives in pieces, so that an eleventh row is known before the
// rest is read. The one rule for "more rows than the grid has", also inside ReadGridRows: a
// line end of any kind (LF, CR LF, lone CR) after the tenth row's, followed by anything at all.
class TRowCounter
{
public:
    void Feed(QByteArrayView piece);
    bool TooManyRows() const { return m_tooMany; }

private:
    int m_lineEnds = 0;
    bool m_afterCr = false; // the last byte was a CR, which an LF may still join
    bool m_tooMany = false;
};
