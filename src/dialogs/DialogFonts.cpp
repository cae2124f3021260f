/*
 * Hands a pixel height straight to UiFont as "Segoe UI".
 */
#include "DialogFonts.h"

#include "UiFont.h"

namespace kf {

QFont DialogFont(int APixelHeight)
{
    return UiFont(QStringLiteral("Segoe UI"), APixelHeight);
}

} // namespace kf
