// SPDX-License-Identifier: MIT
#include "ScriptRows.h"

#include "Cp1251.h"
#include "DsfgenMessages.h"
#include "Messages.h"
#include "ScriptReader.h"

#include <QCommandLineParser>

namespace {

bool isGiven(TEntriesPart part, const TGivenSettings &given)
{
    // An enum value outside these cases counts as not given, so its problem is still reported.
    switch (part) {
    case TEntriesPart::Rows:
        return given.Rows;
    case TEntriesPart::Phase:
        return given.Phase;
    case TEntriesPart::Spread:
        return given.Spread;
    case TEntriesPart::Timing:
        return given.Timing;
    }
    return false;
}

} // namespace

std::optional<TScriptEntries> ReadScriptEntries(const QString &fileName, std::FILE *in,
                                                const QString &shown, QString &error)
{
    // For "-", the script is read from the descriptor under `in`; otherwise from the named file.
    const TScriptReadResult read = fileName == QStringLiteral("-")
                                       ? ReadScriptDescriptor(::fileno(in))
                                       : ReadScriptFile(fileName);
    if (!read.Script) {
        error = Msg::ScriptNotRead(shown, ScriptReadErrorText(read));
        return std::nullopt;
    }
    return ScriptEntries(*read.Script);
}

TGivenSettings GivenSettings(const QCommandLineParser &parser)
{
    TGivenSettings given;
    // Any positional argument at all counts as rows given.
    given.Rows = !parser.positionalArguments().isEmpty();
    given.Phase = parser.isSet(QStringLiteral("phase"));
    given.Spread = parser.isSet(QStringLiteral("spread"));
    // Timing counts only when both options are set; with one alone the script's timing problems
    // are still reported.
    given.Timing = parser.isSet(QStringLiteral("pulse")) && parser.isSet(QStringLiteral("pause"));
    return given;
}

TScriptReport ReportScript(const TScriptEntries &script, const TGivenSettings &given,
                           const QString &shown)
{
    TScriptReport report;
    // Entries about a part that the command line replaces are skipped. Notes never block, while
    // any problem that is not skipped makes the report blocking.
    const auto add = [&](const QList<TEntriesProblem> &found, bool blocking) {
        for (const TEntriesProblem &problem : found) {
            if (isGiven(problem.Part, given))
                continue;
            report.Lines.append(Msg::InFile(shown, Msg::AtLine(problem.Line, problem.Reason)));
            report.Blocking = report.Blocking || blocking;
        }
    };
    add(script.Notes, false);
    add(script.Problems, true);
    return report;
}

QByteArray GridRowsText(const TGridRows &rows)
{
    qsizetype used = rows.size();
    // Trailing empty rows are dropped. Example: of ten rows with only rows 1 and 3 filled, three
    // lines come out, the second one empty.
    while (used > 0 && rows[used - 1].Name.isEmpty() && rows[used - 1].Command.isEmpty())
        --used;
    QByteArray text;
    for (qsizetype r = 0; r < used; ++r) {
        const TRowTexts &row = rows[r];
        // A row with a name but no command still gets its tab, as "NAME\t". An empty row inside
        // the range is a bare line feed.
        if (!row.Name.isEmpty() || !row.Command.isEmpty())
            text += FromCp1251(row.Name).toUtf8() + '\t' + FromCp1251(row.Command).toUtf8();
        text += '\n';
    }
    return text;
}
