// SPDX-License-Identifier: GPL-3.0-or-later
// main() for test programs that need a QApplication (widgets, fonts, images).
// A test program built with KF_TEST_SCREEN_DPI (and KF_TEST_SCREEN_DPR) runs on
// an offscreen screen of that logical DPI and device pixel ratio.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
#ifdef KF_TEST_SCREEN_DPI
#ifndef KF_TEST_SCREEN_DPR
#define KF_TEST_SCREEN_DPR 1
#endif
    // Qt's own scaling would turn the logical DPI into a device pixel ratio and
    // report 96; without it the screen keeps both figures as given, as with a
    // rounded scale factor or a platform that scales by itself.
    // Beside the test and named relatively: the platform argument is split at
    // every ":", and a Windows path has one after its drive letter.
    QTemporaryDir screenDir(QStringLiteral("kf-screen-XXXXXX"));
    const QString config = QDir::current().relativeFilePath(screenDir.filePath(QStringLiteral("screen.json")));
    QFile f(config);
    if (!f.open(QIODevice::WriteOnly) ||
        f.write(QStringLiteral(R"({"screens": [{"name": "test", "x": 0, "y": 0, "width": 2560, "height": 1600,
                                   "logicalDpi": %1, "logicalBaseDpi": 96, "dpr": %2}]})")
                    .arg(KF_TEST_SCREEN_DPI)
                    .arg(KF_TEST_SCREEN_DPR)
                    .toUtf8()) < 0)
        return 2;
    f.close();
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(config));
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
#endif
    QApplication app(argc, argv);
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
