// SPDX-License-Identifier: MIT
#pragma once

// The two worked examples of the file format, shared by the writer, dsfgen and window tests.

#include <QByteArray>

#include <initializer_list>

inline QByteArray crlfLines(std::initializer_list<const char *> texts)
{
    QByteArray out;
    for (const char *text : texts)
        out += QByteArray(text) + "\r\n";
    return out;
}

// Grid row 1 "Test" / "12*", in-phase, spread 30, pulse 40, pause 40: 223 bytes.
inline QByteArray defaultExampleFile()
{
    return crlfLines({"[Detector Script]", "", "[Methods]", "Method=Left", "Method=Right",
                      "Method=Add", "Wait=5", "", "[Command]", "; Delta=30 Hz",
                      "1= 667-727 + 1179-1239", "2= 667-727 + 1306-1366", "Z= 911-971 + 1179-1239",
                      "", "[Samples]", "Test=1,2,Z", "", "[End Of Script]"});
}

// Rows 1 "Сигнал" / "#D0" and 3 "Стоп" / "99", anti-phase, spread 50, pulse 60, pause 20:
// 260 bytes, names in Windows-1251.
inline QByteArray antiPhaseExampleFile()
{
    return crlfLines({"[Detector Script]",
                      "",
                      "[Methods]",
                      "Method=Left",
                      "Method=Right",
                      "Method=Dec",
                      "Relax=3",
                      "",
                      "[Command]",
                      "; Delta=50 Hz",
                      "9= 802-902 + 1427-1527",
                      "0= 891-991 + 1286-1386",
                      "N= 891-991 + 1427-1527",
                      "D= 891-991 + 1583-1683",
                      "",
                      "[Samples]",
                      "\xD1\xE8\xE3\xED\xE0\xEB=N,D,0",
                      "\xD1\xF2\xEE\xEF=9,9",
                      "",
                      "[End Of Script]"});
}
