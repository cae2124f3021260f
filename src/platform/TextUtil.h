// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Small text rules that the stored formats depend on.
#include <QString>

namespace kf {

// A whole number from text: optional blanks around, an optional sign and decimal
// digits only; anything else gives ADefault. A whole number beyond int, however
// long, is still one: it is clamped into int.
int StrToIntDef(QStringView AText, int ADefault);
// The same rule; false (AValue untouched) for text that is no whole number.
// AClamped, if given, tells whether the number lay beyond int.
bool TryStrToInt(QStringView AText, int &AValue, bool *AClamped = nullptr);

// Case folding of A-Z/a-z only; every other character compares exactly.
QChar UpperAscii(QChar AChar);
QString UpperAscii(const QString &AText);
int CompareTextAscii(const QString &A, const QString &B);
bool SameTextAscii(const QString &A, const QString &B);
bool EndsWithTextAscii(const QString &AText, const QString &ASuffix);

} // namespace kf
