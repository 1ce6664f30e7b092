// SPDX-License-Identifier: MIT
#include "CommandLine.h"

#include "Messages.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <thread>

#include <poll.h>
#include <sys/stat.h>

namespace {

// The parser's own words for unknown options, in the toolkit's translation when there is one.
QString unknownOptionsText(const QStringList &names)
{
    if (names.size() == 1)
        return QCoreApplication::translate("QCommandLineParser", "Unknown option '%1'.")
            .arg(names.first());
    return QCoreApplication::translate("QCommandLineParser", "Unknown options: %1.")
        .arg(names.join(QStringLiteral(", ")));
}

// "--name" or "-name" as it stands among the arguments (alone or with "=VALUE"); otherwise one
// letter of a group of short options, "-x".
QString typedOption(const QString &name, const QStringList &arguments)
{
    for (const QString &dashes : {QStringLiteral("--"), QStringLiteral("-")}) {
        const QString option = dashes + name;
        for (const QString &argument : arguments.mid(1)) {
            if (argument == QStringLiteral("--"))
                break;
            if (argument == option || argument.startsWith(option + u'='))
                return option;
        }
    }
    return (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name;
}

} // namespace

QString UsageErrorText(const QCommandLineParser &parser, const QStringList &arguments)
{
    const QString error = parser.errorText();
    const QStringList unknown = parser.unknownOptionNames();
    // Only the toolkit's own report of unknown options is rewritten; any other reason, or a
    // wording this code does not know, is passed on as it is.
    if (unknown.isEmpty() || error != unknownOptionsText(unknown))
        return error;
    QStringList typed;
    for (const QString &name : unknown)
        typed.append(typedOption(name, arguments));
    return unknownOptionsText(typed);
}

void EndAsByBrokenPipe()
{
    std::signal(SIGPIPE, SIG_DFL);
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    sigprocmask(SIG_UNBLOCK, &pipe, nullptr);
    std::raise(SIGPIPE);
    std::_Exit(128 + SIGPIPE); // not reached: the signal ends the program
}

void EndWhenReaderGoes(int fd)
{
    struct stat status {
    };
    if (::fstat(fd, &status) != 0 || !(S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode)))
        return;
    // The system reports a pipe without readers as an error condition of its writing end, and a
    // socket whose peer left as hung up: poll waits for either without costing anything.
    try {
        std::thread([fd] {
            for (;;) {
                pollfd watched{fd, 0, 0};
                const int ready = ::poll(&watched, 1, -1);
                if (ready < 0 && errno == EINTR)
                    continue;
                if (ready < 0 || (watched.revents & POLLNVAL))
                    return;
                if (watched.revents & (POLLERR | POLLHUP))
                    EndAsByBrokenPipe();
            }
        }).detach();
    } catch (const std::exception &) {
        // Without a thread (or the memory for one) to spare, the next write notices it.
    }
}

QString programLine(const char *program, const QString &text)
{
    return QLatin1String(program) + QStringLiteral(": ") + text;
}

bool printLine(std::FILE *stream, const QString &text)
{
    const QByteArray bytes = text.toUtf8() + '\n';
    errno = 0;
    const bool written =
        std::fwrite(bytes.constData(), 1, bytes.size(), stream) == size_t(bytes.size());
    if (std::fflush(stream) == 0 && written)
        return true;
    if (errno == 0)
        errno = EIO;
    return false;
}

QString levelText(double dbfs)
{
    return QString::number(dbfs);
}

std::optional<double> decimalValue(const QString &text)
{
    bool ok = false;
    const double value = QString(text).replace(u',', u'.').toDouble(&ok);
    return ok && std::isfinite(value) ? std::optional<double>(value) : std::nullopt;
}

void ReportOutOfMemory(std::FILE *err, const char *program)
{
    const char *parts[] = {program, ": ", Msg::OutOfMemoryUtf8, ": ", std::strerror(ENOMEM), "\n"};
    for (const char *part : parts)
        std::fputs(part, err);
    std::fflush(err);
}
