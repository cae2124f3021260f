// SPDX-License-Identifier: GPL-3.0-or-later
#include "UiFixtures.h"

#include <QDir>
#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

namespace kfui {

// Stops at the first failure and returns false, leaving whatever was already written in place. A
// folder that already exists is fine, as mkpath succeeds on it.
bool WriteGlyphSet(const QString &AFolder, const TSetSpec &ASpec)
{
    const QString dir = AFolder + u'/' + ASpec.Id;
    if (!QDir().mkpath(dir))
        return false;
    for (QChar c : ASpec.Chars) {
        QImage img(ASpec.ImageSize, QImage::Format_ARGB32);
        // A new QImage holds undefined pixels, so it must be cleared before drawing.
        img.fill(Qt::transparent);
        {
            // The inner block ends the painter before the image is saved.
            QPainter p(&img);
            p.setRenderHint(QPainter::TextAntialiasing);
            QFont f(QStringLiteral("DejaVu Sans"));
            f.setBold(true);
            // Sized by height alone: 64 pixels give a 48 pixel font.
            f.setPixelSize(ASpec.ImageSize.height() * 3 / 4);
            p.setFont(f);
            p.setPen(ASpec.Ink);
            p.drawText(img.rect(), Qt::AlignCenter, QString(c));
        }
        if (!img.save(dir + u'/' + c + QStringLiteral(".png")))
            return false;
    }
    if (!ASpec.TileHex.isEmpty()) {
        QFile ini(dir + QStringLiteral("/set.ini"));
        if (!ini.open(QIODevice::WriteOnly))
            return false;
        ini.write("[Zeichensatz]\nKachel=" + ASpec.TileHex.toLatin1() + "\n");
    }
    return true;
}

void EnsureGuiApp()
{
    if (QGuiApplication::instance())
        return;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // QGuiApplication keeps references to argc and argv, so they must live as long as it does.
    static int argc = 1;
    static char name[] = "kf_ui";
    static char *argv[] = {name, nullptr};
    new QGuiApplication(argc, argv); // lives for the whole process
}

} // namespace kfui
