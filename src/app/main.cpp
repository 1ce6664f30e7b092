// SPDX-License-Identifier: MIT
#include "Main.h"
#include "CliMessages.h"
#include "CommandLine.h"
#include "FileNames.h"
#include "Messages.h"
#include "StandardDescriptors.h"
#include "ToolkitSettings.h"
#include "ToolkitTranslation.h"
#include "Version.h"
#include "WindowMessages.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QIcon>
#include <QTimer>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>

namespace {

const QString ProgramName = QLatin1String(WindowProgram);

// Help and version must arrive: into a closed or full output they are no success.
int answer(const QString &text)
{
    if (printLine(stdout, text))
        return 0;
    const int error = errno;
    printLine(stderr, ProgramName + QStringLiteral(": ") +
                          Msg::WithReason(Msg::StandardOutputNotWritten(),
                                          QString::fromLocal8Bit(std::strerror(error))));
    return 1;
}

// Qt aborts with a long message when it finds no display; say it plainly instead.
bool HasDisplay()
{
    return !qEnvironmentVariableIsEmpty("DISPLAY") ||
           !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
           !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
}

// What the environment says about the display: "DISPLAY=:99", each variable that is set.
QString DisplayNamed()
{
    QStringList given;
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        if (!qEnvironmentVariableIsEmpty(name))
            given.append(QLatin1String(name) + u'=' + qEnvironmentVariable(name));
    }
    return given.join(QStringLiteral(", "));
}

// While the toolkit opens the display, its messages are held back: should it fail, it would
// abort with several lines of its own; instead the program says why in one line and fails.
// Once the display is open, what was held is passed on as it would have been.
class TDisplayOpening
{
public:
    TDisplayOpening() { s_previous = qInstallMessageHandler(&TDisplayOpening::Handle); }
    ~TDisplayOpening()
    {
        qInstallMessageHandler(s_previous);
        for (const THeld &held : std::as_const(s_held))
            s_previous(held.Type, QMessageLogContext(), held.Text);
        s_held.clear();
    }
    TDisplayOpening(const TDisplayOpening &) = delete;
    TDisplayOpening &operator=(const TDisplayOpening &) = delete;

private:
    struct THeld {
        QtMsgType Type;
        QString Text;
    };

    static void Handle(QtMsgType type, const QMessageLogContext &, const QString &text)
    {
        if (type != QtFatalMsg) {
            s_held.append({type, text});
            return;
        }
        printLine(stderr,
                  ProgramName + QStringLiteral(": ") + Msg::DisplayNotOpened(DisplayNamed()));
        std::fflush(stderr);
        std::_Exit(1); // the toolkit is half set up: nothing of it may run any more
    }

    static inline QtMessageHandler s_previous = nullptr;
    static inline QList<THeld> s_held;
};

struct TWindowParser {
    QCommandLineParser Parser;
    QCommandLineOption Help{{QStringLiteral("h"), QStringLiteral("help")}, Msg::HelpOption()};
    QCommandLineOption Version{QStringLiteral("version"), Msg::VersionOption()};

    TWindowParser()
    {
        Parser.setApplicationDescription(Msg::WindowDescription());
        Parser.addOption(Help);
        Parser.addOption(Version);
        // One optional argument: a script to open, as the desktop passes a file it opens with us.
        Parser.addPositionalArgument(QStringLiteral("FILE.dsf"), Msg::WindowFileArgument(),
                                     QStringLiteral("[FILE.dsf]"));
    }
};

bool AsksForHelpOrVersion(int argc, char *argv[])
{
    for (int i = 1; i < argc; ++i) {
        for (const char *option : {"-h", "--help", "--version"}) {
            if (std::strcmp(argv[i], option) == 0)
                return true;
        }
    }
    return false;
}

// --help and --version are answered before the toolkit wants a display, so that they work on
// a console and for the manual page's maker.
std::optional<int> AnswerHelpOrVersion(int argc, char *argv[])
{
    if (!AsksForHelpOrVersion(argc, argv))
        return std::nullopt;
    QCoreApplication console(argc, argv);
    QCoreApplication::setApplicationName(ProgramName);
    InstallToolkitTranslation();
    TWindowParser window;
    if (!window.Parser.parse(QCoreApplication::arguments()))
        return std::nullopt; // reported with the window's own parsing
    if (window.Parser.isSet(window.Help))
        return answer(window.Parser.helpText().trimmed());
    if (window.Parser.isSet(window.Version))
        return answer(ProgramName + u' ' + QLatin1String(DsfVersion));
    return std::nullopt;
}

QtMessageHandler g_toolkitMessages = nullptr;

void withoutRuntimeFolderWarnings(QtMsgType type, const QMessageLogContext &context,
                                  const QString &message)
{
    if (!message.startsWith(QStringLiteral("QStandardPaths:")) && g_toolkitMessages)
        g_toolkitMessages(type, context, message);
}

// Without XDG_RUNTIME_DIR, Qt makes "runtime-<user>" in the temporary folder as it starts and
// leaves it there on every start. Nothing of the window needs a runtime folder, so while the
// toolkit starts its temporary folder is one below which nothing can be made, and what it says
// about that is not shown: it is no fault of the user's.
class TNoRuntimeFolder
{
public:
    TNoRuntimeFolder() : m_active(qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR"))
    {
        if (!m_active)
            return;
        m_hadTemporary = qEnvironmentVariableIsSet("TMPDIR");
        m_temporary = qgetenv("TMPDIR");
        qputenv("TMPDIR", "/dev/null");
        g_toolkitMessages = qInstallMessageHandler(withoutRuntimeFolderWarnings);
    }
    ~TNoRuntimeFolder() { Restore(); }
    TNoRuntimeFolder(const TNoRuntimeFolder &) = delete;
    TNoRuntimeFolder &operator=(const TNoRuntimeFolder &) = delete;

    void Restore()
    {
        if (!m_active)
            return;
        m_active = false;
        if (m_hadTemporary)
            qputenv("TMPDIR", m_temporary);
        else
            qunsetenv("TMPDIR");
        qInstallMessageHandler(g_toolkitMessages);
    }

private:
    bool m_active;
    bool m_hadTemporary = false;
    QByteArray m_temporary;
};

} // namespace

int main(int argc, char *argv[])
{
    HoldClosedStandardDescriptors();
    if (const std::optional<int> answered = AnswerHelpOrVersion(argc, argv))
        return *answered;
    if (!HasDisplay()) {
        printLine(stderr, ProgramName + QStringLiteral(": ") + Msg::NoDisplay());
        return 1;
    }
    KeepToolkitSettingsAway();
    try {
        TNoRuntimeFolder noRuntimeFolder;
        std::optional<TDisplayOpening> opening(std::in_place);
        QApplication application(argc, argv);
        opening.reset();
        noRuntimeFolder.Restore();
        // The save dialog, its questions and the editors' menus speak Russian like the window.
        InstallToolkitTranslation();
        // The classic style draws group box captions on the frame line, as the layout expects.
        QApplication::setStyle(QStringLiteral("Windows"));
        // The application title is not made the display name: Qt would append that to every
        // window title, and the window's caption must read exactly as it is.
        application.setApplicationName(ProgramName);
        application.setDesktopFileName(ProgramName);
        application.setWindowIcon(QIcon(QStringLiteral(":/icons/dsf-generator.xpm")));

        TWindowParser window;
        // The script's name stays the bytes it was given as, UTF-8 or not.
        const QStringList arguments = ArgumentsFromBytes(argc, argv);
        if (!window.Parser.parse(arguments)) {
            printLine(stderr, ProgramName + QStringLiteral(": ") +
                                  UsageErrorText(window.Parser, arguments));
            printLine(stderr, Msg::SeeHelp(ProgramName));
            return 2;
        }
        const QStringList files = window.Parser.positionalArguments();
        if (files.size() > 1) {
            printLine(stderr,
                      ProgramName + QStringLiteral(": ") + Msg::ExtraArguments(files.mid(1)));
            return 2;
        }

        TForm1 Form1;
        Form1.show();
        // Once the window is up, so that an error box about the file stands over it; then the
        // rows of a window that ended without saving them are offered back.
        QTimer::singleShot(0, &Form1, [&Form1, file = files.value(0)] {
            if (!file.isEmpty())
                Form1.LoadScriptFile(file);
            Form1.OfferRecovery();
        });
        return application.exec();
    } catch (const std::bad_alloc &) {
        // Out of memory where no handler of the window catches it (the generate command
        // reports its own): a message and a failed exit, never an abort. Nothing is allocated.
        ReportOutOfMemory(stderr, WindowProgram);
        return 1;
    }
}
