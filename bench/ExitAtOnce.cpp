// SPDX-License-Identifier: MIT
#include <QCoreApplication>

// Starts up and shuts down exactly as far as dsfgen does before it reads any option, so the
// difference to dsfgen is dsfgen's own work.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    return 0;
}
