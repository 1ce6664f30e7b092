// SPDX-License-Identifier: MIT
#include "RowReader.h"

#include "Cp1251.h"
#include "TextFilters.h"

#include <QStringDecoder>

#include <utility>

namespace {

// Where the line that starts at `start` ends, and where the next one starts: a line ends at
// LF, at CR LF or at a lone CR, whichever the file was written with.
qsizetype lineEnd(QByteArrayView text, qsizetype start, qsizetype &next)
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

bool isUtf8(QByteArrayView bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8);
    [[maybe_unused]] const QString text = decoder.decode(bytes);
    return !decoder.hasError();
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
    TRowCounter counter;
    counter.Feed(utf8);
    result.TooManyRows = counter.TooManyRows();
    // Lines are split on the bytes as given, as the counter counts them while they arrive, and
    // each is converted on its own: line ends are never part of a UTF-8 sequence. Converting
    // first would join a CR and an LF that only bytes of no character stand between.
    qsizetype start = 0;
    while (start < utf8.size()) {
        if (result.RowCount == SlotCount)
            break;
        qsizetype next = 0;
        const qsizetype end = lineEnd(utf8, start, next);
        const QByteArrayView raw = utf8.sliced(start, end - start);
        if (result.NotUtf8Line == 0 && !isUtf8(raw))
            result.NotUtf8Line = result.RowCount + 1;
        const QByteArray line = Utf8ToCp1251(raw);
        const qsizetype tab = line.indexOf('\t');
        result.WithoutTab[result.RowCount] = tab < 0 && !line.isEmpty();
        TRowTexts &row = result.Rows[result.RowCount++];
        if (tab < 0) {
            row.Name = FilterNameEditorText(line);
        } else {
            row.Name = FilterNameEditorText(QByteArrayView(line).first(tab));
            row.Command = FilterCommandEditorText(QByteArrayView(line).sliced(tab + 1));
        }
        start = next;
    }
    return result;
}
