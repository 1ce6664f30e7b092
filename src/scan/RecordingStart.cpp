// SPDX-License-Identifier: MIT
#include "RecordingStart.h"

#include <QDateTime>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTimeZone>

#include <cmath>

namespace {

// Year to minute start at -1, which QDate and QTime reject, so a field that was never filled makes
// the moment fail; seconds start at 0 because a name may leave out %S.
struct TFields {
    int Year = -1, Month = -1, Day = -1, Hour = -1, Minute = -1, Second = 0;
    double Fraction = 0.0;
    std::optional<int> UtcOffset; // seconds east of UTC
};

// Builds the date and time, places them either at the given UTC offset or in this machine's local
// zone, and returns whole epoch seconds plus the fraction; nothing when any field is out of range.
std::optional<double> moment(const TFields &fields)
{
    const QDate date(fields.Year, fields.Month, fields.Day);
    const QTime time(fields.Hour, fields.Minute, fields.Second);
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    const QDateTime start = fields.UtcOffset
                                ? QDateTime(date, time, Qt::OffsetFromUTC, *fields.UtcOffset)
                                : QDateTime(date, time, Qt::LocalTime);
    // A local time that a change to summer time skips names no moment.
    if (!start.isValid())
        return std::nullopt;
    // The QTime holds no milliseconds, so the fraction is added here: ".250" read as 0.25 gives a
    // start ending in .25.
    return double(start.toSecsSinceEpoch()) + fields.Fraction;
}

// "+03:00", "+0300", "-09:30", "Z".
std::optional<int> offsetSeconds(const QString &text)
{
    // Hours and minutes are two digits each, with or without the colon; only their total is
    // checked against 14 hours below.
    static const QRegularExpression form(QStringLiteral("^([+-])(\\d{2}):?(\\d{2})$"));
    if (text == QStringLiteral("Z"))
        return 0;
    const QRegularExpressionMatch match = form.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    // "+03:00" gives 3*3600 + 0 = 10800 seconds and "-09:30" gives -(32400 + 1800) = -34200.
    const int seconds = match.captured(2).toInt() * 3600 + match.captured(3).toInt() * 60;
    if (seconds > 14 * 3600)
        return std::nullopt;
    return match.captured(1) == QStringLiteral("-") ? -seconds : seconds;
}

} // namespace

std::optional<double> ParseStartTime(const QString &text)
{
    // The text is trimmed first, then a space or T separates date from time, 1 to 9 fraction
    // digits may follow the seconds, and an offset may close it.
    static const QRegularExpression form(
        QStringLiteral("^(\\d{4})-(\\d{2})-(\\d{2})[ T](\\d{2}):(\\d{2}):(\\d{2})(\\.\\d{1,9})?"
                       "(Z|[+-]\\d{2}:?\\d{2})?$"));
    const QRegularExpressionMatch match = form.match(text.trimmed());
    if (!match.hasMatch())
        return std::nullopt;
    TFields fields;
    fields.Year = match.captured(1).toInt();
    fields.Month = match.captured(2).toInt();
    fields.Day = match.captured(3).toInt();
    fields.Hour = match.captured(4).toInt();
    fields.Minute = match.captured(5).toInt();
    fields.Second = match.captured(6).toInt();
    if (match.hasCaptured(7))
        fields.Fraction = match.captured(7).toDouble();
    if (match.hasCaptured(8)) {
        fields.UtcOffset = offsetSeconds(match.captured(8));
        // An offset that the pattern lets through but that exceeds 14 hours rejects the whole text
        // rather than falling back to local time.
        if (!fields.UtcOffset)
            return std::nullopt;
    }
    return moment(fields);
}

std::optional<QString> StartFormatError(const QString &format)
{
    QString seen;
    // Each % must be followed by a known field letter. A lone % at the end is reported as "%", and
    // an unknown letter x as "%x"; "%%" counts as seen but is never required.
    for (qsizetype i = 0; i < format.size(); ++i) {
        if (format[i] != u'%')
            continue;
        if (i + 1 == format.size())
            return QStringLiteral("%");
        const QChar field = format[++i];
        if (!QStringLiteral("YymdHMSz%").contains(field))
            return QStringLiteral("%") + field;
        seen += field;
    }
    // For "%Y%m%d_%H", everything else is present, so the answer is "%M".
    for (const QString &needed :
         {QStringLiteral("m"), QStringLiteral("d"), QStringLiteral("H"), QStringLiteral("M")}) {
        if (!seen.contains(needed))
            return QStringLiteral("%") + needed;
    }
    if (!seen.contains(u'Y') && !seen.contains(u'y'))
        return QStringLiteral("%Y");
    return std::nullopt;
}

std::optional<double> StartFromName(const QString &format, const QString &fileName)
{
    // Passing this check guarantees that every % has a following character, which keeps format[i +
    // 1] below in range.
    if (StartFormatError(format))
        return std::nullopt;
    const QString name = QFileInfo(fileName).fileName();
    TFields fields;
    qsizetype at = 0;
    // Reads exactly `count` ASCII digits at `at` and advances only when all of them are digits; a
    // name that is too short or holds a non-digit fails the format.
    const auto digits = [&](int count, int &value) {
        if (at + count > name.size())
            return false;
        value = 0;
        for (int i = 0; i < count; ++i) {
            const QChar c = name[at + i];
            if (c < u'0' || c > u'9')
                return false;
            value = value * 10 + (c.unicode() - u'0');
        }
        at += count;
        return true;
    };
    for (qsizetype i = 0; i < format.size(); ++i) {
        // A literal character, or the second % of "%%", must equal the name's character at `at`,
        // one for one.
        if (format[i] != u'%' || format[i + 1] == u'%') {
            if (format[i] == u'%')
                ++i;
            if (at >= name.size() || name[at] != format[i])
                return std::nullopt;
            ++at;
            continue;
        }
        const QChar field = format[++i];
        bool ok = true;
        switch (field.unicode()) {
        case u'Y':
            ok = digits(4, fields.Year);
            break;
        case u'y':
            ok = digits(2, fields.Year);
            // "26" becomes 2026.
            fields.Year += 2000;
            break;
        case u'm':
            ok = digits(2, fields.Month);
            break;
        case u'd':
            ok = digits(2, fields.Day);
            break;
        case u'H':
            ok = digits(2, fields.Hour);
            break;
        case u'M':
            ok = digits(2, fields.Minute);
            break;
        case u'S':
            ok = digits(2, fields.Second);
            break;
        case u'z': {
            static const QRegularExpression form(QStringLiteral("(Z|[+-]\\d{2}:?\\d{2})"));
            const QRegularExpressionMatch match =
                form.match(name, at, QRegularExpression::NormalMatch,
                           QRegularExpression::AnchorAtOffsetMatchOption);
            ok = match.hasMatch();
            if (ok) {
                fields.UtcOffset = offsetSeconds(match.captured(1));
                ok = fields.UtcOffset.has_value();
                at += match.capturedLength(1);
            }
            break;
        }
        default:
            ok = false;
        }
        if (!ok)
            return std::nullopt;
    }
    // Text left in the name after the format is ignored. The format check ensures year, month,
    // day, hour and minute were all read.
    return moment(fields);
}

QStringList CommonLoggerNames()
{
    // The first format that reads a name wins, and text after the format is ignored, so each form
    // with seconds comes before the same form without them. Otherwise "20261217_080015" would be
    // read by "%Y%m%d_%H%M" and lose its 15 seconds.
    return {QStringLiteral("%Y-%m-%d_%H-%M-%S"), QStringLiteral("%Y-%m-%d %H-%M-%S"),
            QStringLiteral("%Y-%m-%dT%H-%M-%S"), QStringLiteral("%Y-%m-%d-%H-%M-%S"),
            QStringLiteral("%Y%m%d_%H%M%S"),     QStringLiteral("%Y%m%d-%H%M%S"),
            QStringLiteral("%Y%m%d%H%M%S"),      QStringLiteral("%Y-%m-%d_%H-%M"),
            QStringLiteral("%Y-%m-%d_%H%M"),     QStringLiteral("%Y%m%d_%H%M"),
            QStringLiteral("%Y%m%d-%H%M")};
}

std::optional<TRecordingStart> RecordingStartOf(const QString &fileName, double seconds)
{
    for (const QString &format : CommonLoggerNames()) {
        if (const std::optional<double> start = StartFromName(format, fileName))
            return TRecordingStart{*start, TStartSource::Name};
    }
    const QDateTime modified = QFileInfo(fileName).lastModified();
    if (!modified.isValid())
        return std::nullopt;
    // The logger is taken to close the file at its end: a file modified at 1000.5 s after the
    // epoch and 600 s long starts at 400.5.
    return TRecordingStart{double(modified.toMSecsSinceEpoch()) / 1000.0 - seconds,
                           TStartSource::Modified};
}
