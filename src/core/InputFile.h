// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QString>

#include <sys/types.h>

// A file named by the user, opened for reading without ever waiting in open(): a FIFO that
// nobody writes to would hold the program there for good, and so would some devices. A FIFO
// or pipe with a writer is read as it comes (`dsfgen <(printf ...)`); one without a writer is
// refused at once as "not a regular file".
class TInputFile
{
public:
    TInputFile() = default;
    ~TInputFile();
    TInputFile(const TInputFile &) = delete;
    TInputFile &operator=(const TInputFile &) = delete;

    // False with ErrorText() set when it cannot be read.
    bool Open(const QString &fileName);
    // Reads as read() does: the bytes, 0 at the end, -1 with errno set; interrupted reads are
    // continued.
    ssize_t Read(char *buffer, size_t size);
    // The system's reason, or "not a regular file" for a FIFO without a writer.
    QString ErrorText() const { return m_errorText; }
    int Error() const { return m_error; } // the system's error code; 0 for the FIFO
    // Hands the open descriptor over to the caller, with the bytes that were read from it while
    // looking for a writer (rarely any: only when they arrived while it looked), to be taken
    // before anything read from the descriptor.
    int Release(QByteArray &readAlready);

private:
    bool fail(int error);
    bool clearNonBlocking();

    int m_fd = -1;
    QByteArray m_pending; // read while looking for a FIFO's writer
    int m_error = 0;
    QString m_errorText;
};

// The reason for a FIFO that nobody writes to.
QString NoWriterText();
