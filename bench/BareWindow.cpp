// SPDX-License-Identifier: MIT
// The floor of the window's cold start: a program with the toolkit's widgets alone that shows
// a window of the same controls as dsf-generator's, made in code, and runs until it is ended.
#include "PlainWindow.h"

#include <QApplication>
#include <QWidget>

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    QWidget window;
    BuildPlainWindow(window);
    window.show();
    return application.exec();
}
