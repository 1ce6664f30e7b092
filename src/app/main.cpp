#include "Main.h"
#include "Messages.h"
#include "ToolkitSettings.h"

#include <QApplication>
#include <QIcon>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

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
    try {
        QApplication application(argc, argv);
        // The classic style draws group box captions on the frame line, as the layout expects.
        QApplication::setStyle(QStringLiteral("Windows"));
        // The application title is not made the display name: Qt would append that to every
        // window title, and the window's caption must read exactly as it is.
        application.setApplicationName(QStringLiteral("dsf-generator"));
        application.setDesktopFileName(QStringLiteral("dsf-generator"));
        application.setWindowIcon(QIcon(QStringLiteral(":/icons/dsf-generator.xpm")));

        TForm1 Form1;
        Form1.show();
        return application.exec();
    } catch (const std::bad_alloc &) {
        // Out of memory where no handler of the window catches it (the generate command
        // reports its own): a message and a failed exit, never an abort. Nothing is allocated.
        const char *parts[] = {"dsf-generator: ", Msg::OutOfMemoryUtf8, ": ", std::strerror(ENOMEM),
                               "\n"};
        for (const char *part : parts)
            std::fputs(part, stderr);
        return 1;
    }
}
