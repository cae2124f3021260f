// SPDX-License-Identifier: GPL-3.0-or-later
// Character images, backgrounds and buttons decoded from arbitrary bytes.
#include "FuzzCommon.h"
#include "UGlyphSets.h"

#include <QGuiApplication>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Static, since QGuiApplication keeps references to argc and argv for its whole life.
    static int argc = 1;
    static char name[] = "fuzz_image";
    static char *argv[] = {name, nullptr};
    static QGuiApplication app(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *AData, std::size_t ASize)
{
    static int n = 0;
    // Names alternate by call, not content: the first input becomes A.jpg, the second A.png.
    const char *name = (n++ % 2) ? "A.png" : "A.jpg";
    const QString path = kffuzz::WriteInput(name, AData, ASize);
    const QImage img = LoadImageFile(path);
    // A null image passes; otherwise 8192 x 8192 pixels is just allowed, multiplied in 64 bits
    // against int overflow.
    if (!img.isNull())
        KF_FUZZ_CHECK(qint64(img.width()) * img.height() <= qint64(64) * 1024 * 1024);
    return 0;
}
