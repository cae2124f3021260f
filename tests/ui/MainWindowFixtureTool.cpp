// SPDX-License-Identifier: GPL-3.0-or-later
// Writes the main window's fixture asset folder for the end-to-end run:
//   mainwin_fixture_assets OUTDIR
#include "MainWindowFixture.h"

#include <QGuiApplication>
#include <cstdio>

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTDIR\n", argv[0]);
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    return kfmain::WriteFixtureAssets(QString::fromLocal8Bit(argv[1]), true) ? 0 : 1;
}
