// SPDX-License-Identifier: MIT
#pragma once

// The files dsfgen reads and writes, seen from the command line: the rows read with a bound,
// names that turn out to be one file, and the standard output as a sink.

#include "SafeFile.h"

#include <QByteArray>
#include <QString>

#include <cstdio>

struct TRowsInput {
    QByteArray Bytes;
    QString ErrorText;        // reading failed for this reason (the system's, mostly)
    bool TooLarge = false;    // more than RowsInputMaxBytes; reading stopped there
    bool TooManyRows = false; // an eleventh row began; reading stopped there
};

// Reads the rows from the file `rows`, or from `in` for "-", never more than RowsInputMaxBytes.
// A FIFO without a writer is refused at once (see TInputFile).
TRowsInput ReadRowsInput(const QString &rows, std::FILE *in);

// Whether two outputs given to dsfgen ("-": the standard output `standard`) are one file, so
// that the second would replace or garble the first. The same folder and name count for a file
// not there yet. A character device (a terminal, /dev/null) takes both without losing either.
bool AreOneOutput(const QString &a, const QString &b, std::FILE *standard);

// Whether an output is the regular file the rows are read from ("-": the standard streams), so
// that writing it would destroy the rows. A terminal, a pipe or a socket on both sides is no
// such file.
bool OutputIsTheInput(const QString &output, std::FILE *standardOutput, const QString &rows,
                      std::FILE *standardInput);

// Writes into a stdio stream; the caller flushes it at the end.
class TStreamSink : public TByteSink
{
public:
    explicit TStreamSink(std::FILE *stream) : m_stream(stream) {}
    bool Write(QByteArrayView bytes) override;
    // Flushes the stream; false with Error() set when anything did not arrive.
    bool Finish();
    int Error() const { return m_error; }

private:
    std::FILE *m_stream;
    int m_error = 0;
};
