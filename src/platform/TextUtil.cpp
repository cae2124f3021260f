#include "TextUtil.h"

#include <limits>

namespace kf {

namespace {
bool IsBlank(QChar c) { return c == u' ' || c == u'\t'; }
} // namespace

bool TryStrToInt(const QString &AText, int &AValue)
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
    long long v = 0;
    for (qsizetype i = b; i < e; ++i) {
        const char16_t c = AText[i].unicode();
        if (c < u'0' || c > u'9')
            return false;
        v = v * 10 + (c - u'0');
        if (v > static_cast<long long>(std::numeric_limits<int>::max()) + 1)
            return false;
    }
    if (negative)
        v = -v;
    if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
        return false;
    AValue = static_cast<int>(v);
    return true;
}

int StrToIntDef(const QString &AText, int ADefault)
{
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
    return A.size() == B.size() && CompareTextAscii(A, B) == 0;
}

bool EndsWithTextAscii(const QString &AText, const QString &ASuffix)
{
    return AText.size() >= ASuffix.size() && SameTextAscii(AText.right(ASuffix.size()), ASuffix);
}

} // namespace kf
