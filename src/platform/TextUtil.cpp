// SPDX-License-Identifier: GPL-3.0-or-later
#include "TextUtil.h"

#include <algorithm>
#include <limits>

namespace kf {

namespace {
bool IsBlank(QChar c) { return c == u' ' || c == u'\t'; }
} // namespace

bool TryStrToInt(QStringView AText, int &AValue, bool *AClamped)
{
    qsizetype b = 0, e = AText.size();
    while (b < e && IsBlank(AText[b]))
        ++b;
    while (e > b && IsBlank(AText[e - 1]))
        --e;
    if (b == e)
        return false;
    bool negative = false;
    if (AText[b] == u'+' || AText[b] == u'-') {
        negative = AText[b] == u'-';
        ++b;
    }
    if (b == e)
        return false;
    // Past this the value is clamped anyway; the digits are still checked.
    constexpr long long KBeyond = static_cast<long long>(std::numeric_limits<int>::max()) + 2;
    long long v = 0;
    // Once v reaches KBeyond (2147483649) it stops growing, so a multiplication starts from at
    // most 2147483648 and cannot overflow long long. "99999999999" stops at 9999999999 and ends as
    // 2147483647, while a letter after any number of digits still makes the text fail.
    for (qsizetype i = b; i < e; ++i) {
        const char16_t c = AText[i].unicode();
        if (c < u'0' || c > u'9')
            return false;
        if (v < KBeyond)
            v = v * 10 + (c - u'0');
    }
    // The sign is applied before clamping because the negative range is one longer: "-2147483648"
    // fits exactly and is not reported as clamped.
    if (negative)
        v = -v;
    const long long clamped =
        std::clamp<long long>(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
    if (AClamped)
        *AClamped = clamped != v;
    AValue = static_cast<int>(clamped);
    return true;
}

int StrToIntDef(QStringView AText, int ADefault)
{
    // Left unset on purpose: it is read only when TryStrToInt returns true, and then it has been
    // written.
    int v;
    return TryStrToInt(AText, v) ? v : ADefault;
}

QChar UpperAscii(QChar AChar)
{
    const char16_t c = AChar.unicode();
    return (c >= u'a' && c <= u'z') ? QChar(char16_t(c - 32)) : AChar;
}

QString UpperAscii(const QString &AText)
{
    QString r = AText;
    for (auto &c : r)
        c = UpperAscii(c);
    return r;
}

int CompareTextAscii(const QString &A, const QString &B)
{
    // The first differing character decides after folding to upper case, so "a" sorts before "_".
    // If the common part is equal, the shorter text comes first: "ab" against "ABC" gives -1.
    const qsizetype n = qMin(A.size(), B.size());
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t a = UpperAscii(A[i]).unicode(), b = UpperAscii(B[i]).unicode();
        if (a != b)
            return a < b ? -1 : 1;
    }
    return A.size() == B.size() ? 0 : (A.size() < B.size() ? -1 : 1);
}

bool SameTextAscii(const QString &A, const QString &B)
{
    // Texts of different length cannot be equal under this folding, so they are refused without a
    // scan.
    return A.size() == B.size() && CompareTextAscii(A, B) == 0;
}

bool EndsWithTextAscii(const QString &AText, const QString &ASuffix)
{
    return AText.size() >= ASuffix.size() && SameTextAscii(AText.right(ASuffix.size()), ASuffix);
}

} // namespace kf
