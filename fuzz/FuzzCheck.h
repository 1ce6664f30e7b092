// SPDX-License-Identifier: MIT
#pragma once

// Checks for the fuzz targets: a failed one names itself and aborts, which libFuzzer reports
// as a crash together with the input that caused it.

#include <QByteArray>
#include <QByteArrayView>

#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(condition)                                                                      \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition);     \
            std::abort();                                                                          \
        }                                                                                          \
    } while (false)

// Whether `part` is `whole` with some characters removed, the rest in their order.
inline bool IsSubsequence(QByteArrayView part, QByteArrayView whole)
{
    qsizetype i = 0;
    for (char c : whole) {
        if (i < part.size() && part[i] == c)
            ++i;
    }
    return i == part.size();
}

inline bool AllBytes(QByteArrayView text, bool (*keep)(unsigned char))
{
    for (char c : text) {
        if (!keep(static_cast<unsigned char>(c)))
            return false;
    }
    return true;
}
