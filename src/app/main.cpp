#include "Main.h"
#include "Messages.h"
#include "ToolkitSettings.h"
#include "ToolkitTranslation.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QIcon>
#include <QTimer>

#include <cstdio>

namespace {

// Qt aborts with a long message when it finds no display; say it plainly instead.
bool HasDisplay()
{
    return !qEnvironmentVariableIsEmpty("DISPLAY") ||
           !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
           !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
}

} // namespace

int main(int argc, char *argv[])
{
    if (!HasDisplay()) {
        const QByteArray line = "dsf-generator: " + Msg::NoDisplay().toUtf8() + '\n';
        std::fputs(line.constData(), stderr);
        return 1;
    }
    KeepToolkitSettingsAway();
    QApplication application(argc, argv);
    // The save dialog, its questions and the editors' menus speak Russian like the window.
    InstallToolkitTranslation();
    // The classic style draws group box captions on the frame line, as the layout expects.
    QApplication::setStyle(QStringLiteral("Windows"));
    // The application title is not made the display name: Qt would append that to every
    // window title, and the window's caption must read exactly as it is.
    application.setApplicationName(QStringLiteral("dsf-generator"));
    application.setDesktopFileName(QStringLiteral("dsf-generator"));
    application.setWindowIcon(QIcon(QStringLiteral(":/icons/dsf-generator.xpm")));

    // One optional argument: a script to open, as the desktop passes a file it opens with us.
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("FILE.dsf"), Msg::WindowFileArgument(),
                                 QStringLiteral("[FILE.dsf]"));
    parser.process(application);
    const QStringList files = parser.positionalArguments();
    if (files.size() > 1) {
        const QByteArray line =
            "dsf-generator: " + Msg::ExtraArguments(files.mid(1)).toUtf8() + '\n';
        std::fputs(line.constData(), stderr);
        return 2;
    }

    TForm1 Form1;
    Form1.show();
    // Once the window is up, so that an error box about the file stands over it.
    if (!files.isEmpty())
        QTimer::singleShot(0, &Form1,
                           [&Form1, file = files.first()] { Form1.LoadScriptFile(file); });
    return application.exec();
}
