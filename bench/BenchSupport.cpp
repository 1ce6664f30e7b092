// SPDX-License-Identifier: MIT
#include "BenchSupport.h"

#include "Cp1251.h"

#include <cerrno>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

// Passed to posix_spawn so the child runs with this process's environment.
extern char **environ;

namespace {

// Builds a name of exactly TSampleString::MaxLen characters by appending filler to the numbered
// sentence until it reaches the limit, then cutting it there.
QString NameOfRow(int row)
{
    // Cyrillic and Latin, inner spaces and punctuation: the name filter has to look at
    // every byte and keep all of them.
    QString name = QStringLiteral("Образец %1: команда набора для канала Left/Right, ").arg(row);
    const QString filler = QStringLiteral("длинное имя");
    while (name.size() < TSampleString::MaxLen)
        name += filler;
    return name.left(TSampleString::MaxLen);
}

QString CommandOfRow(int row)
{
    // Sixteen symbols, since sizeof counts the terminating null. For row 3, symbol i is Symbols[(3
    // + i) % 16]: '3' first, and '0' again at i = 13.
    constexpr char Symbols[] = "0123456789ABCD*#";
    constexpr int SymbolCount = int(sizeof Symbols - 1);
    QString command;
    for (int i = 0; i < 40; ++i)
        command += QChar::fromLatin1(Symbols[(row + i) % SymbolCount]);
    return command;
}

} // namespace

TGridRows FullGridRows()
{
    TGridRows rows;
    for (int row = 0; row < SlotCount; ++row) {
        // Slots are indexed from 0 but the text is numbered from 1, so it matches
        // FullGridRowsUtf8's row 1 onward.
        rows[row].Name = ToCp1251(NameOfRow(row + 1));
        rows[row].Command = ToCp1251(CommandOfRow(row + 1));
    }
    return rows;
}

TScriptState FreshState()
{
    TScriptState state;
    FillToneKeyTable(state.Keys);
    state.Delta = DeltaForTrackPosition(SpreadPositionInitial);
    return state;
}

bool PrepareFullGrid(TScriptState &script)
{
    // Overwrites whatever the caller's state held, so every call prepares from the same start.
    script = FreshState();
    return PrepareScript(FullGridRows(), LengthDefaultMs, LengthDefaultMs, script);
}

QByteArray FullGridRowsUtf8()
{
    QByteArray text;
    for (int row = 1; row <= SlotCount; ++row)
        text += NameOfRow(row).toUtf8() + '\t' + CommandOfRow(row).toUtf8() + '\n';
    return text;
}

int RunProgram(const std::string &program, const std::vector<std::string> &arguments)
{
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(program.c_str()));
    for (const std::string &argument : arguments)
        argv.push_back(const_cast<char *>(argument.c_str()));
    // argv must end with a null pointer; its first entry is the program path itself.
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // All three standard streams go to /dev/null, so the child's output never mixes into the
    // benchmark's report.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return -1;

    int status = 0;
    // A wait interrupted by a signal is retried; any other failure returns -1.
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
