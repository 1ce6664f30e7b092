#include "RowReader.h"

#include "Cp1251.h"
#include "TextFilters.h"

TRowReadResult ReadGridRows(QByteArrayView utf8)
{
    TRowReadResult result;
    // Newline and tab have the same code in both encodings and are never part of a UTF-8
    // sequence, so converting first and splitting afterwards cannot move a line boundary.
    const QByteArray text = Utf8ToCp1251(utf8);
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype end = text.indexOf('\n', start);
        if (end < 0)
            end = text.size();
        if (result.RowCount == SlotCount) {
            result.TooManyRows = true;
            break;
        }
        QByteArrayView line = QByteArrayView(text).sliced(start, end - start);
        if (line.endsWith('\r'))
            line.chop(1);
        const qsizetype tab = line.indexOf('\t');
        TRowTexts &row = result.Rows[result.RowCount++];
        if (tab < 0) {
            row.Name = FilterNameEditorText(line);
        } else {
            row.Name = FilterNameEditorText(line.first(tab));
            row.Command = FilterCommandEditorText(line.sliced(tab + 1));
        }
        start = end + 1;
    }
    return result;
}
