// SPDX-License-Identifier: MIT
#include "ScriptReader.h"

#include "Cp1251.h"
#include "InputFile.h"
#include "Messages.h"
#include "TextFilters.h"
#include "ToneKeys.h"

#include <array>
#include <cerrno>
#include <cstring>

#include <unistd.h>

namespace {

// The sections in the one order a script has them.
enum TSection { BeforeHeader = -1, Header, Methods, Command, Samples, End, SectionCount };

constexpr std::array<const char *, SectionCount> SectionNames{
    "Detector Script", "Methods", "Command", "Samples", "End Of Script"};

// The largest value a Relax, Wait or Delta line may give: far beyond anything a detector
// counts, small enough that every sum of them stays an int.
constexpr int MaxSetting = 65535;
constexpr int MaxFrequencyHz = 65535;

QString sectionName(int section)
{
    return QString::fromLatin1(SectionNames[section]);
}

QByteArrayView trimmed(QByteArrayView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isBlank(text[begin]))
        ++begin;
    while (end > begin && isBlank(text[end - 1]))
        --end;
    return text.sliced(begin, end - begin);
}

char asciiLower(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

bool equalsIgnoringCase(QByteArrayView text, QByteArrayView word)
{
    if (text.size() != word.size())
        return false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (asciiLower(text[i]) != asciiLower(word[i]))
            return false;
    }
    return true;
}

bool startsWithIgnoringCase(QByteArrayView text, QByteArrayView word)
{
    return text.size() >= word.size() && equalsIgnoringCase(text.first(word.size()), word);
}

bool endsWithIgnoringCase(QByteArrayView text, QByteArrayView word)
{
    return text.size() >= word.size() && equalsIgnoringCase(text.last(word.size()), word);
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The digits at `pos` as a number, stopping early once it is beyond `limit`, so that any run
// of digits is read in its own length without overflow. Nothing when there is no digit.
std::optional<qint64> digitsAt(QByteArrayView text, qsizetype &pos, qint64 limit)
{
    if (pos >= text.size() || !isDigit(text[pos]))
        return std::nullopt;
    qint64 value = 0;
    for (; pos < text.size() && isDigit(text[pos]); ++pos) {
        if (value <= limit)
            value = value * 10 + (text[pos] - '0');
    }
    return value;
}

int keyOfCode(QByteArrayView code)
{
    return code.size() == 1 ? FindToneKey(DtmfKeys(), code[0]) : -1;
}

// Empty, or codes separated by commas, as the writer joins them; a comma may end the command,
// where the writer cut it at 64 characters. Returns the reason when it is not.
QString commandError(QByteArrayView command)
{
    if (command.isEmpty())
        return {};
    qsizetype start = 0;
    for (;;) {
        qsizetype comma = command.indexOf(',', start);
        const bool last = comma < 0;
        if (last)
            comma = command.size();
        const QByteArrayView code = trimmed(command.sliced(start, comma - start));
        if (code.isEmpty()) {
            if (!(last && start > 0))
                return Msg::EmptyCodeInCommand();
        } else if (keyOfCode(code) < 0) {
            return Msg::UnknownCodeInCommand(FromCp1251(code));
        }
        if (last)
            return {};
        start = comma + 1;
    }
}

// A sample line splits at its last "=": a name may hold "=", a command never does.
struct TSampleParts {
    QByteArrayView Name;
    QByteArrayView Command;
};

// The name keeps the blanks between it and its "=": the writer cuts names at 64 characters,
// which can leave a space at the end of one, and it takes them all to write the name back.
std::optional<TSampleParts> sampleParts(QByteArrayView line)
{
    const qsizetype equals = line.lastIndexOf('=');
    if (equals < 0)
        return std::nullopt;
    QByteArrayView name = line.first(equals);
    while (!name.isEmpty() && isBlank(name.front()))
        name = name.sliced(1);
    return TSampleParts{name, trimmed(line.sliced(equals + 1))};
}

bool hasName(const TSampleParts &parts)
{
    return !trimmed(parts.Name).isEmpty();
}

// The parameter of [Methods] that a line sets, as the file spells it, or nothing.
std::optional<QByteArrayView> methodsParameter(QByteArrayView line)
{
    const qsizetype equals = line.indexOf('=');
    if (equals < 0)
        return std::nullopt;
    const QByteArrayView name = trimmed(line.first(equals));
    for (const char *parameter : {"Method", "Relax", "Wait"}) {
        if (equalsIgnoringCase(name, parameter))
            return name;
    }
    return std::nullopt;
}

// Whether a line reads as a sample line with a name and at least one code.
bool looksLikeSample(QByteArrayView line)
{
    const std::optional<TSampleParts> parts = sampleParts(line);
    return parts && hasName(*parts) && !parts->Command.isEmpty() &&
           commandError(parts->Command).isEmpty();
}

class TScriptParser
{
public:
    TScriptReadResult Parse(QByteArrayView bytes);

private:
    QString ReadLine(QByteArrayView line);
    QString ReadSectionLine(QByteArrayView name);
    QString ReadComment(QByteArrayView line);
    QString ReadMethodsLine(QByteArrayView line);
    QString ReadTiming(QByteArrayView name, QByteArrayView value, std::int32_t &target,
                       int &targetLine);
    QString ReadKeyLine(QByteArrayView line);
    QString ReadKeyWindows(QByteArrayView text, TScriptKey &key);
    QString ReadSampleLine(QByteArrayView line);
    void InferSpread();

    TScriptFile m_script;
    int m_section = BeforeHeader;
    int m_line = 0;
};

TScriptReadResult TScriptParser::Parse(QByteArrayView bytes)
{
    TScriptReadResult result;
    const auto fail = [&result](int line, const QString &reason) {
        result.ErrorLine = line;
        result.Error = reason;
        return result;
    };
    if (bytes.size() > ScriptFileMaxBytes)
        return fail(0, Msg::ScriptTooLarge());
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return fail(1, Msg::Utf8ByteOrderMark());

    qsizetype start = 0;
    while (start < bytes.size()) {
        ++m_line;
        qsizetype end = bytes.indexOf('\n', start);
        const qsizetype next = end < 0 ? bytes.size() : end + 1;
        if (end < 0)
            end = bytes.size();
        QByteArrayView line = bytes.sliced(start, end - start);
        if (line.endsWith('\r') && end < bytes.size())
            line.chop(1);
        // A tab is text; every other control code, a CR inside a line included, is not.
        for (char c : line) {
            const auto code = static_cast<unsigned char>(c);
            if (code < 32 && c != '\t')
                return fail(m_line, Msg::NotTextByte(code));
        }
        const QString error = ReadLine(trimmed(line));
        if (!error.isEmpty())
            return fail(m_line, error);
        start = next;
    }
    if (m_section != End)
        return fail(0, Msg::FileEndsBefore(sectionName(m_section + 1)));
    InferSpread();
    result.Script = std::move(m_script);
    return result;
}

QString TScriptParser::ReadLine(QByteArrayView line)
{
    if (line.isEmpty())
        return {};
    if (line.startsWith(';'))
        return ReadComment(line);
    if (line.size() >= 2 && line.startsWith('[') && line.endsWith(']'))
        return ReadSectionLine(trimmed(line.sliced(1, line.size() - 2)));
    // A parameter of [Methods] elsewhere before [Samples], where it would be a sample's name.
    if (m_section == Header || m_section == Command) {
        if (const std::optional<QByteArrayView> parameter = methodsParameter(line))
            return Msg::ParameterOutOfPlace(FromCp1251(*parameter));
    }
    switch (m_section) {
    case BeforeHeader:
        return Msg::HeaderExpected();
    case Header:
        return looksLikeSample(line) ? Msg::SampleBeforeSamples()
                                     : Msg::LineNotExpected(sectionName(Header));
    case Methods:
        return ReadMethodsLine(line);
    case Command:
        return ReadKeyLine(line);
    case Samples:
        return ReadSampleLine(line);
    default:
        return Msg::TextAfterEnd();
    }
}

QString TScriptParser::ReadSectionLine(QByteArrayView name)
{
    int section = BeforeHeader;
    for (int s = 0; s < SectionCount; ++s) {
        if (equalsIgnoringCase(name, SectionNames[s]))
            section = s;
    }
    if (section == BeforeHeader)
        return Msg::UnknownSection(FromCp1251(name));
    if (m_section == End)
        return Msg::TextAfterEnd();
    if (m_section == BeforeHeader && section != Header)
        return Msg::HeaderExpected();
    if (section != m_section + 1)
        return Msg::SectionOutOfPlace(sectionName(section), sectionName(m_section + 1));
    m_section = section;
    if (section == Methods)
        m_script.MethodsLine = m_line;
    return {};
}

QString TScriptParser::ReadComment(QByteArrayView line)
{
    const QByteArrayView text = trimmed(line.sliced(1));
    if (m_section == Samples && looksLikeSample(line)) {
        const TSampleParts parts = *sampleParts(line);
        m_script.CommentedSamples.append(
            {parts.Name.toByteArray(), parts.Command.toByteArray(), m_line});
        return {};
    }
    // "; Delta=30 Hz": the spread the key windows were made with. Other comments say nothing.
    if (m_section != Command || !startsWithIgnoringCase(text, "Delta"))
        return {};
    const QByteArrayView afterWord = trimmed(text.sliced(5));
    if (!afterWord.startsWith('='))
        return {};
    if (m_script.SpreadLine > 0)
        return Msg::GivenTwice(QStringLiteral("Delta"), m_script.SpreadLine);
    QByteArrayView value = trimmed(afterWord.sliced(1));
    const QString given = FromCp1251(value);
    if (endsWithIgnoringCase(value, "Hz"))
        value = trimmed(value.first(value.size() - 2));
    qsizetype pos = 0;
    const std::optional<qint64> spread = digitsAt(value, pos, MaxSetting);
    if (!spread || pos != value.size())
        return Msg::SpreadNeeded(given);
    if (*spread > MaxSetting)
        return Msg::NumberTooLarge(QStringLiteral("Delta"), given, MaxSetting);
    m_script.Spread = static_cast<std::int32_t>(*spread);
    m_script.SpreadLine = m_line;
    return {};
}

QString TScriptParser::ReadMethodsLine(QByteArrayView line)
{
    const qsizetype equals = line.indexOf('=');
    if (equals < 0)
        return Msg::AssignmentExpected();
    const QByteArrayView name = trimmed(line.first(equals));
    const QByteArrayView value = trimmed(line.sliced(equals + 1));
    if (equalsIgnoringCase(name, "Method")) {
        if (value.isEmpty())
            return Msg::EmptyMethod();
        m_script.Methods.append(value.toByteArray());
        return {};
    }
    if (equalsIgnoringCase(name, "Relax"))
        return ReadTiming("Relax", value, m_script.Relax, m_script.RelaxLine);
    if (equalsIgnoringCase(name, "Wait"))
        return ReadTiming("Wait", value, m_script.Wait, m_script.WaitLine);
    return looksLikeSample(line) ? Msg::SampleBeforeSamples()
                                 : Msg::UnknownParameter(FromCp1251(name));
}

QString TScriptParser::ReadTiming(QByteArrayView name, QByteArrayView value, std::int32_t &target,
                                  int &targetLine)
{
    const QString nameText = FromCp1251(name);
    if (targetLine > 0)
        return Msg::GivenTwice(nameText, targetLine);
    qsizetype pos = 0;
    const std::optional<qint64> number = digitsAt(value, pos, MaxSetting);
    if (!number || pos != value.size())
        return Msg::WholeNumberNeeded(nameText, FromCp1251(value));
    if (*number > MaxSetting)
        return Msg::NumberTooLarge(nameText, FromCp1251(value), MaxSetting);
    target = static_cast<std::int32_t>(*number);
    targetLine = m_line;
    return {};
}

QString TScriptParser::ReadKeyLine(QByteArrayView line)
{
    const qsizetype equals = line.indexOf('=');
    if (equals < 0)
        return looksLikeSample(line) ? Msg::SampleBeforeSamples() : Msg::KeyLineExpected();
    const QByteArrayView code = trimmed(line.first(equals));
    const int key = keyOfCode(code);
    TScriptKey read;
    const QString error = key < 0 ? Msg::UnknownCode(FromCp1251(code))
                                  : ReadKeyWindows(line.sliced(equals + 1), read);
    if (!error.isEmpty())
        return looksLikeSample(line) ? Msg::SampleBeforeSamples() : error;
    for (const TScriptKey &earlier : std::as_const(m_script.Keys)) {
        if (earlier.Code == code)
            return Msg::CodeTwice(FromCp1251(code), earlier.Line);
    }
    read.Code = code.toByteArray();
    read.Line = m_line;
    m_script.Keys.append(read);
    return {};
}

// A bound at `start` written as a negative or a decimal number ("-667", "667.5", "667,5"),
// which no window has: its own reason, so that it is not taken for a missing bound. Empty
// otherwise. A lower bound is negative only with the window's own dash after it: "-727 + ..."
// is an upper bound without a lower one.
QString boundNotWhole(QByteArrayView text, qsizetype start, bool lower)
{
    qsizetype pos = start;
    const bool negative = pos < text.size() && text[pos] == '-';
    if (negative)
        ++pos;
    const qsizetype digits = pos;
    while (pos < text.size() && isDigit(text[pos]))
        ++pos;
    if (pos == digits)
        return {};
    const bool fraction =
        pos + 1 < text.size() && (text[pos] == '.' || text[pos] == ',') && isDigit(text[pos + 1]);
    if (fraction) {
        ++pos;
        while (pos < text.size() && isDigit(text[pos]))
            ++pos;
    }
    const QString given = FromCp1251(text.sliced(start, pos - start));
    if (negative && lower) {
        qsizetype after = pos;
        while (after < text.size() && isBlank(text[after]))
            ++after;
        if (after >= text.size() || text[after] != '-')
            return {};
    }
    if (negative)
        return Msg::NegativeFrequency(given);
    return fraction ? Msg::FractionalFrequency(given) : QString();
}

// " 667-727 + 1179-1239": two windows joined by "+", blanks anywhere between the parts.
QString TScriptParser::ReadKeyWindows(QByteArrayView text, TScriptKey &key)
{
    qsizetype pos = 0;
    const auto skipBlanks = [&] {
        while (pos < text.size() && isBlank(text[pos]))
            ++pos;
    };
    const auto readWindow = [&](TToneWindow &window) -> QString {
        skipBlanks();
        const qsizetype lowStart = pos;
        if (const QString error = boundNotWhole(text, pos, true); !error.isEmpty())
            return error;
        const std::optional<qint64> low = digitsAt(text, pos, MaxFrequencyHz);
        if (!low)
            return Msg::WindowWithoutLower();
        if (*low > MaxFrequencyHz)
            return Msg::FrequencyTooHigh(FromCp1251(text.sliced(lowStart, pos - lowStart)),
                                         MaxFrequencyHz);
        skipBlanks();
        if (pos >= text.size() || text[pos] != '-')
            return Msg::WindowWithoutUpper();
        ++pos;
        skipBlanks();
        const qsizetype highStart = pos;
        if (const QString error = boundNotWhole(text, pos, false); !error.isEmpty())
            return error;
        const std::optional<qint64> high = digitsAt(text, pos, MaxFrequencyHz);
        if (!high)
            return Msg::WindowWithoutUpper();
        if (*high > MaxFrequencyHz)
            return Msg::FrequencyTooHigh(FromCp1251(text.sliced(highStart, pos - highStart)),
                                         MaxFrequencyHz);
        if (*low > *high)
            return Msg::InvertedWindow(int(*low), int(*high));
        window = {int(*low), int(*high)};
        return {};
    };

    QString error = readWindow(key.Low);
    if (!error.isEmpty())
        return error;
    skipBlanks();
    if (pos >= text.size() || text[pos] != '+')
        return Msg::SecondWindowMissing();
    ++pos;
    error = readWindow(key.High);
    if (!error.isEmpty())
        return error;
    skipBlanks();
    if (pos < text.size())
        return Msg::TextAfterWindows(FromCp1251(text.sliced(pos)));
    return {};
}

QString TScriptParser::ReadSampleLine(QByteArrayView line)
{
    const std::optional<TSampleParts> parts = sampleParts(line);
    if (!parts)
        return Msg::SampleLineExpected();
    if (!hasName(*parts))
        return Msg::SampleWithoutName();
    const QString error = commandError(parts->Command);
    if (!error.isEmpty())
        return error;
    m_script.Samples.append({parts->Name.toByteArray(), parts->Command.toByteArray(), m_line});
    return {};
}

// Without a "; Delta" line the spread is what every window agrees on: each one centred on its
// tone, all of the same half-width.
void TScriptParser::InferSpread()
{
    if (m_script.Spread || m_script.Keys.isEmpty())
        return;
    std::optional<int> common;
    for (const TScriptKey &key : std::as_const(m_script.Keys)) {
        const TToneKey &tones = DtmfKeys()[keyOfCode(key.Code)];
        const std::pair<TToneWindow, int> windows[] = {{key.Low, tones.LowFreq},
                                                       {key.High, tones.HighFreq}};
        for (const auto &[window, centre] : windows) {
            const int spread = centre - window.Min;
            if (window.Max - centre != spread || spread < 0 || (common && *common != spread))
                return;
            common = spread;
        }
    }
    m_script.Spread = common;
}

} // namespace

QList<QByteArray> CommandSymbols(QByteArrayView command)
{
    QList<QByteArray> symbols;
    for (const QByteArray &part : command.toByteArray().split(',')) {
        const QByteArray symbol = part.trimmed();
        if (!symbol.isEmpty())
            symbols.append(symbol);
    }
    return symbols;
}

TScriptReadResult ParseScript(QByteArrayView bytes)
{
    return TScriptParser().Parse(bytes);
}

namespace {

// Reads up to one byte beyond the largest script, which tells a file that is too large without
// reading all of it, and parses that. `read` reads as read() does.
template <typename Read> TScriptReadResult readAndParse(Read read)
{
    QByteArray bytes(ScriptFileMaxBytes + 1, Qt::Uninitialized);
    qsizetype used = 0;
    while (used < bytes.size()) {
        const ssize_t n = read(bytes.data() + used, size_t(bytes.size() - used));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            TScriptReadResult result;
            result.Error = QString::fromLocal8Bit(std::strerror(errno));
            return result;
        }
        if (n == 0)
            break;
        used += n;
    }
    bytes.truncate(used);
    return ParseScript(bytes);
}

} // namespace

TScriptReadResult ReadScriptFile(const QString &fileName)
{
    TInputFile file;
    if (!file.Open(fileName)) {
        TScriptReadResult result;
        result.Error = file.ErrorText();
        return result;
    }
    return readAndParse([&file](char *buffer, size_t size) { return file.Read(buffer, size); });
}

TScriptReadResult ReadScriptDescriptor(int fd)
{
    return readAndParse([fd](char *buffer, size_t size) { return ::read(fd, buffer, size); });
}

QString ScriptReadErrorText(const TScriptReadResult &result)
{
    return Msg::AtLine(result.ErrorLine, result.Error);
}
