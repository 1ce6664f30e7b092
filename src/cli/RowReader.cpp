#include "RowReader.h"

#include "Cp1251.h"
#include "TextFilters.h"

#include <utility>

namespace {

// Where the line that starts at `start` ends, and where the next one starts: a line ends at
// LF, at CR LF or at a lone CR, whichever the file was written with.
qsizetype lineEnd(const QByteArray &text, qsizetype start, qsizetype &next)
{
    for (qsizetype i = start; i < text.size(); ++i) {
        if (text[i] == '\n') {
            next = i + 1;
            return i;
        }
        if (text[i] == '\r') {
            next = i + 1 < text.size() && text[i + 1] == '\n' ? i + 2 : i + 1;
            return i;
        }
    }
    next = text.size();
    return text.size();
}

} // namespace

void TRowCounter::Feed(QByteArrayView piece)
{
    for (char c : piece) {
        if (m_tooMany)
            return;
        if (std::exchange(m_afterCr, false) && c == '\n')
            continue; // the LF of a CR LF
        if (m_lineEnds == SlotCount) {
            m_tooMany = true;
            return;
        }
        if (c == '\n' || c == '\r') {
            ++m_lineEnds;
            m_afterCr = c == '\r';
        }
    }
}

TRowReadResult ReadGridRows(QByteArrayView utf8)
{
    TRowReadResult result;
    // Counted on the bytes as given: a line that the conversion empties is still a line.
    TRowCounter counter;
    counter.Feed(utf8);
    result.TooManyRows = counter.TooManyRows();
    // Line ends and the tab have the same codes in both encodings and are never part of a UTF-8
    // sequence, so converting first and splitting afterwards cannot move a line boundary.
    const QByteArray text = Utf8ToCp1251(utf8);
    qsizetype start = 0;
    while (start < text.size()) {
        if (result.RowCount == SlotCount)
            break;
        qsizetype next = 0;
        const qsizetype end = lineEnd(text, start, next);
        const QByteArrayView line = QByteArrayView(text).sliced(start, end - start);
        const qsizetype tab = line.indexOf('\t');
        TRowTexts &row = result.Rows[result.RowCount++];
        if (tab < 0) {
            row.Name = FilterNameEditorText(line);
        } else {
            row.Name = FilterNameEditorText(line.first(tab));
            row.Command = FilterCommandEditorText(line.sliced(tab + 1));
        }
        start = next;
    }
    return result;
}
