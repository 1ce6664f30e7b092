// SPDX-License-Identifier: MIT
#include "CuePlan.h"

#include "FileNames.h"
#include "InputFile.h"
#include "ScanMessages.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTime>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace {

// A word of a plan line and the offset where it starts in that line, so that parseLine can cut the
// sample's name out of the original text rather than join words back together.
struct TToken {
    QString Text;
    qsizetype Start = 0;
};

// Blank-separated words with where each starts, so that a sample's name keeps its own spaces.
QList<TToken> tokens(const QString &line)
{
    QList<TToken> words;
    qsizetype i = 0;
    // Each pass skips blanks and then takes the run of non-blanks after them; blanks at the end of
    // the line give an empty run, which is not added.
    while (i < line.size()) {
        while (i < line.size() && line[i].isSpace())
            ++i;
        const qsizetype start = i;
        while (i < line.size() && !line[i].isSpace())
            ++i;
        if (i > start)
            words.append({line.mid(start, i - start), start});
    }
    return words;
}

// A `#` that begins the line or follows a blank begins a comment; one inside a name does not.
QString withoutComment(const QString &line)
{
    // "Bell#2 08:00" keeps its '#' because a letter comes before it; in "Bell 08:00 # note" the
    // line is cut at the '#', leaving "Bell 08:00 ".
    for (qsizetype i = 0; i < line.size(); ++i) {
        if (line[i] == u'#' && (i == 0 || line[i - 1].isSpace()))
            return line.left(i);
    }
    return line;
}

// Only a loose test: a digit first and a colon anywhere, as in "8:00" or "2026-12-17T08:00:00".
// wallTime does the real check, so a word that passes here but is malformed is reported as a bad
// time and is not taken into the sample's name.
bool looksLikeTime(const QString &word)
{
    return !word.isEmpty() && word[0].isDigit() && word.contains(u':');
}

bool looksLikeDate(const QString &word)
{
    // The shape of a date only; the calendar check is left to QDate in wallTime.
    static const QRegularExpression date(QStringLiteral("^\\d{4}-\\d{1,2}-\\d{1,2}$"));
    return date.match(word).hasMatch();
}

// No Date means the cue repeats every day; no UtcOffset means the system's local time. SecondOfDay
// runs from 0 to 86399.
struct TWallTime {
    std::optional<QDate> Date;
    int SecondOfDay = 0;
    std::optional<int> UtcOffset;
};

// Expects text already matched as "Z" or [+-]HH:MM by the pattern in wallTime; empty means no
// offset. "+03:00" gives 3*3600 = 10800 and "-05:30" gives -(5*3600 + 30*60) = -19800.
std::optional<int> utcOffset(const QString &text)
{
    if (text.isEmpty())
        return std::nullopt;
    if (text == QStringLiteral("Z"))
        return 0;
    const int sign = text[0] == u'-' ? -1 : 1;
    const int hours = text.mid(1, 2).toInt();
    const int minutes = text.mid(4, 2).toInt();
    return sign * (hours * 3600 + minutes * 60);
}

// "08:00:00", "08:00:00+03:00", "2026-12-17T08:00:00" (and the date given apart).
std::optional<TWallTime> wallTime(const QString &dateWord, const QString &timeWord)
{
    static const QRegularExpression form(QStringLiteral(
        "^(?:(\\d{4}-\\d{1,2}-\\d{1,2})T)?(\\d{1,2}):(\\d{2}):(\\d{2})([+-]\\d{2}:\\d{2}|Z)?$"));
    const QRegularExpressionMatch match = form.match(timeWord);
    // Also refuses a date given twice, once as its own word and once before a 'T'.
    if (!match.hasMatch() || (!dateWord.isEmpty() && match.hasCaptured(1)))
        return std::nullopt;
    const int hours = match.captured(2).toInt();
    const int minutes = match.captured(3).toInt();
    const int seconds = match.captured(4).toInt();
    if (hours > 23 || minutes > 59 || seconds > 59)
        return std::nullopt;
    TWallTime time;
    time.SecondOfDay = hours * 3600 + minutes * 60 + seconds;
    time.UtcOffset = utcOffset(match.captured(5));
    // Offsets beyond 14 hours either way are refused.
    if (time.UtcOffset && std::abs(*time.UtcOffset) > 14 * 3600)
        return std::nullopt;
    const QString dateText = dateWord.isEmpty() ? match.captured(1) : dateWord;
    if (!dateText.isEmpty()) {
        const QStringList parts = dateText.split(u'-');
        // The pattern guarantees three numeric parts; QDate then refuses days that do not exist,
        // such as 2026-2-30.
        const QDate date(parts[0].toInt(), parts[1].toInt(), parts[2].toInt());
        if (!date.isValid())
            return std::nullopt;
        time.Date = date;
    }
    return time;
}

// "±30", "+-30", "±2.5", "±2,5": seconds, more than none and at most half a day.
std::optional<double> tolerance(const QString &word)
{
    QString number;
    if (word.startsWith(u'±'))
        number = word.mid(1);
    else if (word.startsWith(QStringLiteral("+-")))
        number = word.mid(2);
    else
        return std::nullopt;
    bool ok = false;
    // A decimal comma becomes a point first, so "±2,5" reads as 2.5.
    const double seconds = number.replace(u',', u'.').toDouble(&ok);
    if (!ok || !std::isfinite(seconds) || seconds <= 0.0 || seconds > PlanMaxToleranceSeconds)
        return std::nullopt;
    return seconds;
}

// Only the prefix is tested, so "±x" still goes to tolerance() and is reported as a bad tolerance
// rather than as extra text.
bool isToleranceWord(const QString &word)
{
    return word.startsWith(u'±') || word.startsWith(QStringLiteral("+-"));
}

// One line's cue, or what is wrong with it.
std::optional<TPlanCue> parseLine(const QString &text, const QStringList &samples, QString &error)
{
    // The time is the last word that looks like one; earlier such words belong to the name. For
    // "Bell 2 08:00 ±30 optional" the time is word 2, and the sample is the text before its start,
    // trimmed: "Bell 2".
    const QList<TToken> words = tokens(text);
    qsizetype timeAt = -1;
    for (qsizetype i = words.size() - 1; i >= 0 && timeAt < 0; --i) {
        if (looksLikeTime(words[i].Text))
            timeAt = i;
    }
    if (timeAt < 0) {
        // words is never empty here: ParsePlan skips lines that are blank once their comment is
        // removed.
        error = Msg::PlanTimeExpected(words.last().Text);
        return std::nullopt;
    }
    qsizetype nameEnd = timeAt;
    QString dateWord;
    // A date word right before the time is taken as the cue's date and is not part of the name.
    if (timeAt >= 1 && looksLikeDate(words[timeAt - 1].Text)) {
        dateWord = words[timeAt - 1].Text;
        nameEnd = timeAt - 1;
    }
    const std::optional<TWallTime> time = wallTime(dateWord, words[timeAt].Text);
    if (!time) {
        error = Msg::PlanTimeExpected(dateWord.isEmpty() ? words[timeAt].Text
                                                         : dateWord + u' ' + words[timeAt].Text);
        return std::nullopt;
    }
    TPlanCue cue;
    cue.Text = text.trimmed();
    cue.Sample = nameEnd > 0 ? text.left(words[nameEnd].Start).trimmed() : QString();
    if (cue.Sample.isEmpty()) {
        error = Msg::PlanSampleMissing();
        return std::nullopt;
    }
    // The name must equal an entry of `samples` exactly, case included; its index is what later
    // matching uses.
    cue.SampleIndex = int(samples.indexOf(cue.Sample));
    if (cue.SampleIndex < 0) {
        error = Msg::PlanUnknownSample(cue.Sample);
        return std::nullopt;
    }
    cue.Date = time->Date;
    cue.SecondOfDay = time->SecondOfDay;
    cue.UtcOffset = time->UtcOffset;
    bool toleranceGiven = false;
    // After the time, at most one tolerance and one "optional", the tolerance first. "08:00
    // optional ±30" reports "±30" as extra text, as does any repeated word.
    for (qsizetype i = timeAt + 1; i < words.size(); ++i) {
        const QString &word = words[i].Text;
        if (word == QStringLiteral("optional") && !cue.Optional) {
            cue.Optional = true;
        } else if (isToleranceWord(word) && !toleranceGiven && !cue.Optional) {
            const std::optional<double> seconds = tolerance(word);
            if (!seconds) {
                error = Msg::PlanToleranceExpected(word, PlanMaxToleranceSeconds);
                return std::nullopt;
            }
            cue.Tolerance = *seconds;
            toleranceGiven = true;
        } else {
            error = Msg::PlanExtraText(text.mid(words[i].Start).trimmed());
            return std::nullopt;
        }
    }
    return cue;
}

// Tolerance and optional play no part. "08:00:00" and "08:00:00Z" are different moments, since one
// has no offset and the other has 0.
bool sameMoment(const TPlanCue &a, const TPlanCue &b)
{
    return a.SampleIndex == b.SampleIndex && a.Date == b.Date && a.SecondOfDay == b.SecondOfDay &&
           a.UtcOffset == b.UtcOffset;
}

// The moment a wall-clock time names on `date`.
double momentOf(const QDate &date, int secondOfDay, std::optional<int> utcOffset)
{
    const QTime time = QTime::fromMSecsSinceStartOfDay(secondOfDay * 1000);
    // The wall time read as if it were UTC; an offset is then subtracted, so 08:00+03:00 gives the
    // moment of 05:00 UTC.
    const qint64 asIfUtc = QDateTime(date, time, Qt::UTC).toSecsSinceEpoch();
    if (utcOffset)
        return double(asIfUtc - *utcOffset);
    const QDateTime local(date, time, Qt::LocalTime);
    // A local time is invalid when it falls in the hour skipped by a change to summer time.
    if (local.isValid())
        return double(local.toSecsSinceEpoch());
    // Skipped by a change to summer time: read with the offset that held before it (noon the
    // day before is before any change of this day).
    const int before = QDateTime(date.addDays(-1), QTime(12, 0), Qt::LocalTime).offsetFromUtc();
    // For example 02:30 on a day the clocks go from +1h to +2h: the offset of the day before is
    // 3600, so the moment is that of 01:30 UTC.
    return double(asIfUtc - before);
}

QDate localDate(double epochSeconds, std::optional<int> utcOffset)
{
    // Floor, not truncation, so a negative fraction goes to the earlier second.
    const auto seconds = static_cast<qint64>(std::floor(epochSeconds));
    if (utcOffset)
        return QDateTime::fromSecsSinceEpoch(seconds + *utcOffset, Qt::UTC).date();
    return QDateTime::fromSecsSinceEpoch(seconds).date();
}

// A cue stays open until twice its tolerance after its time, the same window in which
// TCueWatch::Heard still matches it.
double closesAt(const TExpectedCue &cue)
{
    return cue.Time + 2.0 * cue.Tolerance;
}

} // namespace

// Lines end at LF, with one CR before it dropped, and are numbered from 1. The first bad line ends
// the parse with Error set and no Plan. Empty text still runs the loop once, on an empty line that
// is skipped; a final LF adds no line.
TPlanReadResult ParsePlan(const QString &shownName, QByteArrayView text, const QStringList &samples)
{
    TPlanReadResult result;
    TCuePlan plan;
    plan.File = shownName;
    // A UTF-8 byte order mark at the start is dropped.
    if (text.startsWith("\xEF\xBB\xBF"))
        text = text.sliced(3);
    int lineNumber = 0;
    while (!text.isEmpty() || lineNumber == 0) {
        ++lineNumber;
        const qsizetype end = text.indexOf('\n');
        QByteArrayView bytes = end < 0 ? text : text.first(end);
        text = end < 0 ? QByteArrayView() : text.sliced(end + 1);
        if (bytes.endsWith('\r'))
            bytes.chop(1);
        // A fresh, stateless decoder for each line, so that an invalid sequence is reported on the
        // line that holds it.
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString line = decoder.decode(bytes);
        if (decoder.hasError()) {
            result.Error = Msg::PlanLineError(shownName, lineNumber, Msg::PlanNotUtf8());
            return result;
        }
        const QString meant = withoutComment(line);
        if (meant.trimmed().isEmpty())
            continue;
        QString error;
        std::optional<TPlanCue> cue = parseLine(meant, samples, error);
        if (!cue) {
            result.Error = Msg::PlanLineError(shownName, lineNumber, error);
            return result;
        }
        cue->Line = lineNumber;
        // Every earlier cue is compared, so the error names the line of the first one at the same
        // moment.
        for (const TPlanCue &earlier : plan.Cues) {
            if (sameMoment(earlier, *cue)) {
                result.Error =
                    Msg::PlanLineError(shownName, lineNumber, Msg::PlanDuplicate(earlier.Line));
                return result;
            }
        }
        plan.Cues.append(*cue);
    }
    result.Plan = std::move(plan);
    return result;
}

// Open and read failures set Unreadable; errors inside the text come from ParsePlan without it.
TPlanReadResult ReadPlanFile(const QString &fileName, const QStringList &samples)
{
    TPlanReadResult result;
    TInputFile file;
    QByteArray bytes;
    if (!file.Open(fileName)) {
        result.Error = Msg::WithReason(Msg::NotRead(ShownFileName(fileName)), file.ErrorText());
        result.Unreadable = true;
        return result;
    }
    char buffer[65536];
    // TInputFile::Read gives 0 at the end and a negative count on failure, with errno kept.
    for (ssize_t got; (got = file.Read(buffer, sizeof buffer)) != 0;) {
        if (got < 0) {
            result.Error = Msg::WithReason(Msg::NotRead(ShownFileName(fileName)),
                                           QString::fromLocal8Bit(std::strerror(errno)));
            result.Unreadable = true;
            return result;
        }
        bytes.append(buffer, got);
    }
    return ParsePlan(ShownFileName(fileName), bytes, samples);
}

// Moments in [from, to), sorted by time.
QList<TExpectedCue> ExpectedCues(const TCuePlan &plan, double from, double to)
{
    QList<TExpectedCue> expected;
    const auto take = [&](int cue, double time) {
        if (time >= from && time < to)
            expected.append({cue, plan.Cues[cue].SampleIndex, time, plan.Cues[cue].Tolerance,
                             plan.Cues[cue].Optional});
    };
    for (int i = 0; i < plan.Cues.size(); ++i) {
        const TPlanCue &cue = plan.Cues[i];
        // A dated cue gives at most one moment, which take() still checks against the range.
        if (cue.Date) {
            take(i, momentOf(*cue.Date, cue.SecondOfDay, cue.UtcOffset));
            continue;
        }
        // An empty or reversed range gives no moment for a daily cue.
        if (!(to > from))
            continue;
        // A day either side: the local date of a moment and of the cue's time may differ.
        const QDate last = localDate(to, cue.UtcOffset).addDays(1);
        double previous = -std::numeric_limits<double>::infinity();
        // The walk runs from the day before `from`'s date to the day after `to`'s date, in the
        // cue's offset or local time.
        for (QDate day = localDate(from, cue.UtcOffset).addDays(-1); day <= last;
             day = day.addDays(1)) {
            const double time = momentOf(day, cue.SecondOfDay, cue.UtcOffset);
            if (time > previous) // never twice, whatever the clock did
                take(i, time);
            previous = time;
        }
    }
    // Stable, so cues due at the same moment keep their order in the plan.
    std::stable_sort(expected.begin(), expected.end(),
                     [](const TExpectedCue &a, const TExpectedCue &b) { return a.Time < b.Time; });
    return expected;
}

QString CueStatusName(TCueStatus status)
{
    switch (status) {
    case TCueStatus::Found:
        return QStringLiteral("found");
    case TCueStatus::Early:
        return QStringLiteral("early");
    case TCueStatus::Late:
        return QStringLiteral("late");
    case TCueStatus::Missing:
        return QStringLiteral("missing");
    case TCueStatus::Skipped:
        return QStringLiteral("skipped");
    case TCueStatus::Extra:
        return QStringLiteral("extra");
    }
    // Only reached with a value outside the enumeration.
    return {};
}

void TCueWatch::Expect(const QList<TExpectedCue> &cues)
{
    // Re-sorted by time after each append; nothing is removed, so expecting the same cue twice
    // keeps both.
    m_open.append(cues);
    std::stable_sort(m_open.begin(), m_open.end(),
                     [](const TExpectedCue &a, const TExpectedCue &b) { return a.Time < b.Time; });
}

QList<TCueEvent> TCueWatch::Advance(double now)
{
    QList<TCueEvent> events;
    for (auto it = m_open.begin(); it != m_open.end();) {
        // Strictly before `now`: a cue whose window closes exactly at `now` stays open.
        if (closesAt(*it) < now) {
            TCueEvent event;
            event.Status = it->Optional ? TCueStatus::Skipped : TCueStatus::Missing;
            event.Expected = *it;
            event.SampleIndex = it->SampleIndex;
            events.append(event);
            it = m_open.erase(it);
        } else {
            ++it;
        }
    }
    // Ordered by closing time, which differs from cue time when tolerances differ.
    std::stable_sort(events.begin(), events.end(), [](const TCueEvent &a, const TCueEvent &b) {
        return closesAt(a.Expected) < closesAt(b.Expected);
    });
    return events;
}

QList<TCueEvent> TCueWatch::Heard(int sampleIndex, double time, int detection)
{
    // Closing expired cues first means a hearing can never match one whose window has already
    // passed.
    QList<TCueEvent> events = Advance(time);
    qsizetype best = -1;
    // false sorts before true, so any cue within its tolerance beats one outside it. Cues at 100
    // (±5) and 112 (±10), heard at 108: (true, 8) against (false, 4), so 112 is taken as found. On
    // equal rank the earlier cue stays.
    const auto rank = [&](const TExpectedCue &cue) {
        const double distance = std::abs(time - cue.Time);
        // Within the tolerance comes first, then the nearest.
        return std::pair<bool, double>(distance > cue.Tolerance, distance);
    };
    for (qsizetype i = 0; i < m_open.size(); ++i) {
        const TExpectedCue &cue = m_open[i];
        if (cue.SampleIndex != sampleIndex || std::abs(time - cue.Time) > 2.0 * cue.Tolerance)
            continue;
        if (best < 0 || rank(cue) < rank(m_open[best]))
            best = i;
    }
    TCueEvent event;
    event.Heard = time;
    event.Detection = detection;
    event.SampleIndex = sampleIndex;
    // With no open cue to match, Expected and Status keep the defaults TCueEvent gives them.
    if (best >= 0) {
        event.Expected = m_open.takeAt(best);
        const double offset = time - event.Expected.Time;
        event.Status = std::abs(offset) <= event.Expected.Tolerance
                           ? TCueStatus::Found
                           : (offset < 0 ? TCueStatus::Early : TCueStatus::Late);
    }
    events.append(event);
    return events;
}

std::optional<double> TCueWatch::NextClose() const
{
    std::optional<double> next;
    for (const TExpectedCue &cue : m_open)
        next = std::min(next.value_or(closesAt(cue)), closesAt(cue));
    return next;
}

// Recordings are put on one timeline, Start plus position, and one TCueWatch replays every hearing
// in time order against every expected cue.
QList<TPlacedCueEvent> ReconcileRecordings(const TCuePlan &plan,
                                           const QList<TRecordingCues> &recordings)
{
    QList<TExpectedCue> expected;
    for (const TRecordingCues &recording : recordings) {
        for (const TExpectedCue &cue :
             ExpectedCues(plan, recording.Start, recording.Start + recording.Seconds)) {
            // Recordings that overlap expect a cue once.
            const bool known = std::any_of(expected.begin(), expected.end(), [&](const auto &e) {
                // Exact equality of cue and moment: the same cue computed from two overlapping
                // recordings.
                return e.Cue == cue.Cue && e.Time == cue.Time;
            });
            if (!known)
                expected.append(cue);
        }
    }
    struct THeardAt {
        double Time;
        int Recording;
        double Position;
        int SampleIndex;
    };
    std::vector<THeardAt> heard;
    for (int r = 0; r < recordings.size(); ++r) {
        for (const THeardCue &cue : recordings[r].Heard)
            heard.push_back({recordings[r].Start + cue.Position, r, cue.Position, cue.SampleIndex});
    }
    // Stable sort by absolute time; the index into this sorted list is what the watch receives as
    // the detection number, and place() uses it to find the hearing's recording and position
    // again.
    std::stable_sort(heard.begin(), heard.end(),
                     [](const THeardAt &a, const THeardAt &b) { return a.Time < b.Time; });

    const auto coveredBy = [&](double time) {
        // The first recording in list order that covers the moment, or -1 when none does.
        for (int r = 0; r < recordings.size(); ++r) {
            if (time >= recordings[r].Start && time < recordings[r].Start + recordings[r].Seconds)
                return r;
        }
        return -1;
    };
    QList<TPlacedCueEvent> placed;
    const auto place = [&](const QList<TCueEvent> &events) {
        for (const TCueEvent &event : events) {
            TPlacedCueEvent where{event, -1, 0.0};
            // A hearing is placed where it was heard; any other event is placed at its expected
            // time, in the first recording that covers it.
            if (event.Detection >= 0) {
                where.Recording = heard[std::size_t(event.Detection)].Recording;
                where.Position = heard[std::size_t(event.Detection)].Position;
            } else {
                where.Recording = coveredBy(event.Expected.Time);
                if (where.Recording >= 0)
                    where.Position = event.Expected.Time - recordings[where.Recording].Start;
            }
            placed.append(where);
        }
    };
    TCueWatch watch;
    watch.Expect(expected);
    for (std::size_t i = 0; i < heard.size(); ++i)
        place(watch.Heard(heard[i].SampleIndex, heard[i].Time, int(i)));
    // Infinity closes every cue still open, as missing or skipped.
    place(watch.Advance(std::numeric_limits<double>::infinity()));
    // Stable, so events of equal time keep the order in which the watch gave them.
    std::stable_sort(
        placed.begin(), placed.end(),
        [](const TPlacedCueEvent &a, const TPlacedCueEvent &b) { return a.Time() < b.Time(); });
    return placed;
}
