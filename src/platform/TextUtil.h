#pragma once
// Small text rules that the stored formats depend on.
#include <QString>

namespace kf {

// A whole number from text: optional blanks around, an optional sign and decimal
// digits only; anything else (or a value outside int) gives ADefault.
int StrToIntDef(const QString &AText, int ADefault);
bool TryStrToInt(const QString &AText, int &AValue);

// Case folding of A-Z/a-z only; every other character compares exactly.
QChar UpperAscii(QChar AChar);
QString UpperAscii(const QString &AText);
int CompareTextAscii(const QString &A, const QString &B);
bool SameTextAscii(const QString &A, const QString &B);
bool EndsWithTextAscii(const QString &AText, const QString &ASuffix);

} // namespace kf
