// SPDX-License-Identifier: GPL-3.0-or-later
// main() for test programs that need a QApplication (widgets, fonts, images).
// A test program built with KF_TEST_SCREEN_DPI (and KF_TEST_SCREEN_DPR) runs on
// an offscreen screen of that logical DPI and device pixel ratio; one built
// with KF_TEST_READING_SCREENS on five screens from 1024 x 600 to 4K.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
#if defined(KF_TEST_SCREEN_DPI) || defined(KF_TEST_READING_SCREENS)
#ifdef KF_TEST_READING_SCREENS
    // Side by side: a small netbook, an office monitor, full HD, and 4K both
    // unscaled and at 200 %.
    const QString screens = QStringLiteral(
        R"({"name": "1024x600", "x": 0, "y": 0, "width": 1024, "height": 600, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1},
           {"name": "1280x1024", "x": 1024, "y": 0, "width": 1280, "height": 1024, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1},
           {"name": "1920x1080", "x": 2304, "y": 0, "width": 1920, "height": 1080, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1},
           {"name": "3840x2160", "x": 4224, "y": 0, "width": 3840, "height": 2160, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1},
           {"name": "3840x2160-192dpi", "x": 8064, "y": 0, "width": 3840, "height": 2160, "logicalDpi": 192, "logicalBaseDpi": 96, "dpr": 1})");
#else
#ifndef KF_TEST_SCREEN_DPR
#define KF_TEST_SCREEN_DPR 1
#endif
    const QString screens = QStringLiteral(R"({"name": "test", "x": 0, "y": 0, "width": 2560, "height": 1600,
                                   "logicalDpi": %1, "logicalBaseDpi": 96, "dpr": %2})")
                                .arg(KF_TEST_SCREEN_DPI)
                                .arg(KF_TEST_SCREEN_DPR);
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
        f.write((QStringLiteral(R"({"screens": [)") + screens + QStringLiteral("]}")).toUtf8()) < 0)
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
