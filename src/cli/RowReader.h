#pragma once

#include "Preparation.h"

#include <QByteArrayView>

struct TRowReadResult {
    TGridRows Rows{};
    int RowCount = 0;         // lines read; a final newline does not start another row
    bool TooManyRows = false; // more lines than the grid has data rows
};

// Reads grid rows from UTF-8 text, one row a line: NAME, a tab, COMMAND (a line without a tab
// is a name alone; further tabs belong to the command). Each text then gets exactly what typing
// it into the window's editors does to it, so the rows hold what the grid would hold.
TRowReadResult ReadGridRows(QByteArrayView utf8);
