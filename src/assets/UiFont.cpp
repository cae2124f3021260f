// SPDX-License-Identifier: GPL-3.0-or-later
#include "UiFont.h"

#include <QFontDatabase>
#include <QHash>

namespace kf {

namespace {

// Maps a requested font family to one the font database reports as installed and builds
// pixel-sized QFont objects from it. UiFont goes through UiFontFamily, which runs the candidate
// list once for each requested spelling and answers from its static cache afterwards.
QStringList Candidates(const QString &AFamily)
{
    if (AFamily.compare(u"Segoe UI", Qt::CaseInsensitive) == 0)
        return {QStringLiteral("Segoe UI"), QStringLiteral("Open Sans"), QStringLiteral("DejaVu Sans")};
    if (AFamily.compare(u"Arial", Qt::CaseInsensitive) == 0)
        return {QStringLiteral("Arial"), QStringLiteral("Liberation Sans")};
    return {};
}

} // namespace

QString UiFontFamily(const QString &AFamily)
{
    // The font database is slow to query and does not change while we run.
    static QHash<QString, QString> cache;
    const auto it = cache.constFind(AFamily);
    if (it != cache.constEnd())
        return *it;

    QString result = AFamily;
    const QStringList candidates = Candidates(AFamily);
    if (!candidates.isEmpty()) {
        const QStringList installed = QFontDatabase::families();
        // Stands when no candidate is installed: "Arial" then becomes Liberation Sans, and Qt
        // substitutes a face for it.
        result = candidates.last();
        for (const QString &c : candidates) {
            if (installed.contains(c, Qt::CaseInsensitive)) {
                result = c;
                break;
            }
        }
    }
    cache.insert(AFamily, result);
    return result;
}

QFont UiFont(const QString &AFamily, int APixelSize, bool ABold)
{
    QFont f(UiFontFamily(AFamily));
    // QFont::setPixelSize refuses sizes of zero or less, so a computed size of 0 is drawn at 1
    // pixel.
    f.setPixelSize(APixelSize > 0 ? APixelSize : 1);
    f.setBold(ABold);
    f.setStyleStrategy(QFont::PreferAntialias);
    return f;
}

} // namespace kf
