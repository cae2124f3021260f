#pragma once
// The dialogs' "Segoe UI" at a character height in pixels (96 DPI units).
#include <QFont>

namespace kf {
QFont DialogFont(int APixelHeight);
}
