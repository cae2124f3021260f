// SPDX-License-Identifier: GPL-3.0-or-later
#include "IniDocument.h"

#include "FileIo.h"
#include "TextUtil.h"

#include <QFile>
#include <QStringDecoder>

namespace kf {

namespace {
// Holds an INI text as the lines before the first header plus a list of sections, and keeps each
// line's raw text beside its parsed key and value. Loading ends in Parse, which rebuilds both
// lists; lookups go through Find and FindKey, which stop at the first match. Output joins only the
// raw texts, so a write has to change Raw together with Key and Value. Pointers from Find lead
// into FSections and hold only until that vector gains or loses an element.
bool SameName(const QString &A, const QString &B)
{
    return A.compare(B, Qt::CaseInsensitive) == 0;
}

bool HasLineBreak(const QString &s)
{
    return s.contains(u'\n') || s.contains(u'\r');
}

// Section headers: the name is everything between the first "[" and the last
// "]" of the line, so names holding brackets round-trip.
bool ParseHeader(const QString &ATrimmed, QString &AName)
{
    if (!ATrimmed.startsWith(u'['))
        return false;
    // The last "]" ends the name and what follows it is ignored: "[a[1]] x" gives "a[1]". "[]" is
    // a header too, with an empty name.
    const qsizetype close = ATrimmed.lastIndexOf(u']');
    if (close < 1)
        return false;
    AName = ATrimmed.mid(1, close - 1).trimmed();
    return true;
}
} // namespace

void TIniDocument::Clear()
{
    FPreamble.clear();
    FSections.clear();
}

void TIniDocument::LoadFromBytes(const QByteArray &ABytes)
{
    // One byte-order mark is the encoding's; anything after it is text.
    QByteArrayView bytes(ABytes);
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes = bytes.sliced(3);
    // fromUtf8 would drop a second mark as well; it is text here.
    QStringDecoder decode(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    Parse(decode(bytes));
}

void TIniDocument::LoadFromText(const QString &AText)
{
    // Drops one mark at most, as LoadFromBytes does, so a second one stays in the text.
    Parse(AText.startsWith(QChar(0xFEFF)) ? AText.mid(1) : AText);
}

void TIniDocument::Parse(const QString &text)
{
    Clear();
    qsizetype pos = 0;
    const qsizetype n = text.size();
    while (pos < n) {
        qsizetype end = pos;
        while (end < n && text[end] != u'\r' && text[end] != u'\n')
            ++end;
        const QString raw = text.mid(pos, end - pos);
        // CR LF counts as one break, a lone CR or LF as one each: in "a\r\nb" the first line ends
        // at 1 and the next starts at 3. Without a break at the end, pos becomes n + 1 and the
        // loop stops; a final break adds no empty line.
        if (end < n && text[end] == u'\r' && end + 1 < n && text[end + 1] == u'\n')
            pos = end + 2;
        else
            pos = end + 1;

        const QString trimmed = raw.trimmed();
        QString name;
        if (ParseHeader(trimmed, name)) {
            // A repeated header gets its own entry: Find stops at the first, yet ToText writes
            // both back.
            FSections.push_back({name, name.toCaseFolded(), raw, {}});
            continue;
        }
        TLine line{raw, {}, {}};
        if (!trimmed.isEmpty() && !trimmed.startsWith(u';')) {
            const qsizetype eq = trimmed.indexOf(u'=');
            // The first "=" splits the line, so "a = b=c" gives key "a" and value "b=c". A line
            // without "=", or starting with it, keeps an empty Key and survives only as Raw.
            if (eq > 0) {
                line.Key = trimmed.left(eq).trimmed();
                line.Value = trimmed.mid(eq + 1).trimmed();
            }
        }
        (FSections.empty() ? FPreamble : FSections.back().Lines).push_back(std::move(line));
    }
}

bool TIniDocument::LoadFromFile(const QString &AFileName)
{
    Clear();
    // Whole, as the file server has it now: a store that another workstation
    // replaced must not be read cut at its old size.
    QByteArray bytes;
    if (ReadWholeFile(AFileName, bytes, MaxFileBytes) != TReadResult::Ok)
        return false;
    LoadFromBytes(bytes);
    return true;
}

QString TIniDocument::ToText() const
{
    QString out;
    auto put = [&out](const QString &s) {
        out += s;
        out += QLatin1String("\r\n");
    };
    for (const auto &l : FPreamble)
        put(l.Raw);
    for (const auto &s : FSections) {
        put(s.Header);
        for (const auto &l : s.Lines)
            put(l.Raw);
    }
    return out;
}

QByteArray TIniDocument::ToBytes() const
{
    return QByteArray("\xEF\xBB\xBF") + ToText().toUtf8();
}

bool TIniDocument::SaveToFile(const QString &AFileName, QString *AError) const
{
    return WriteFileAtomic(AFileName, ToBytes(), AError);
}

const TIniDocument::TSection *TIniDocument::Find(const QString &ASection) const
{
    const QString folded = ASection.trimmed().toCaseFolded();
    for (const auto &s : FSections)
        if (s.Folded == folded)
            return &s;
    return nullptr;
}

TIniDocument::TSection *TIniDocument::Find(const QString &ASection)
{
    // Casting const away is sound here, because this overload runs only on a document that is not
    // const.
    return const_cast<TSection *>(static_cast<const TIniDocument *>(this)->Find(ASection));
}

const TIniDocument::TLine *TIniDocument::FindKey(const TSection &ASec, const QString &AKey)
{
    const QString key = AKey.trimmed();
    // Blank and comment lines have an empty Key; without the check an empty AKey would match the
    // first of them.
    for (const auto &l : ASec.Lines)
        if (!l.Key.isEmpty() && SameName(l.Key, key))
            return &l;
    return nullptr;
}

bool TIniDocument::SectionExists(const QString &ASection) const { return Find(ASection) != nullptr; }

bool TIniDocument::SectionHasKeys(const QString &ASection) const
{
    const TSection *s = Find(ASection);
    if (!s)
        return false;
    for (const auto &l : s->Lines)
        if (!l.Key.isEmpty())
            return true;
    return false;
}

QStringList TIniDocument::Sections() const
{
    QStringList r;
    r.reserve(qsizetype(FSections.size()));
    // Duplicate sections are listed as often as they occur, while Keys looks only into the first
    // of them.
    for (const auto &s : FSections)
        r << s.Name;
    return r;
}

QStringList TIniDocument::Keys(const QString &ASection) const
{
    QStringList r;
    if (const TSection *s = Find(ASection))
        for (const auto &l : s->Lines)
            if (!l.Key.isEmpty())
                r << l.Key;
    return r;
}

bool TIniDocument::KeyExists(const QString &ASection, const QString &AKey) const
{
    const TSection *s = Find(ASection);
    return s && FindKey(*s, AKey);
}

QString TIniDocument::ReadString(const QString &ASection, const QString &AKey, const QString &ADefault) const
{
    const TSection *s = Find(ASection);
    if (!s)
        return ADefault;
    const TLine *l = FindKey(*s, AKey);
    // A key that is present with nothing after "=" gives an empty string, not ADefault.
    return l ? l->Value : ADefault;
}

int TIniDocument::ReadInteger(const QString &ASection, const QString &AKey, int ADefault) const
{
    const TSection *s = Find(ASection);
    if (!s)
        return ADefault;
    const TLine *l = FindKey(*s, AKey);
    return l ? StrToIntDef(l->Value, ADefault) : ADefault;
}

bool TIniDocument::ValidSectionName(const QString &ASection)
{
    return !HasLineBreak(ASection);
}

bool TIniDocument::ValidKeyName(const QString &AKey)
{
    const QString k = AKey.trimmed();
    // Each refused form would read back differently: "a=b" with value "c" would become key "a"
    // with value "b=c", and "[x" with value "1]" would become the header "[x=1]".
    return !k.isEmpty() && !HasLineBreak(k) && !k.contains(u'=') && !k.startsWith(u'[') &&
           !k.startsWith(u';');
}

bool TIniDocument::WriteString(const QString &ASection, const QString &AKey, const QString &AValue)
{
    if (!ValidSectionName(ASection) || !ValidKeyName(AKey))
        return false;
    QString value = AValue;
    // Each character is replaced on its own, so CR LF inside a value leaves two blanks; at either
    // end the trim below removes them.
    value.replace(u'\r', u' ').replace(u'\n', u' ');
    value = value.trimmed();
    TSection *s = Find(ASection);
    if (!s) {
        const QString name = ASection.trimmed();
        FSections.push_back({name, name.toCaseFolded(), QLatin1Char('[') + name + QLatin1Char(']'), {}});
        // Taken after push_back, which may move the sections to new memory.
        s = &FSections.back();
    }
    const QString key = AKey.trimmed();
    for (auto &l : s->Lines) {
        if (!l.Key.isEmpty() && SameName(l.Key, key)) {
            l.Value = value;
            // The line is rebuilt with the key as the file spells it, but blanks around "=" go:
            // "Name = x" becomes "Name=y". Later duplicates stay as they are, since lookups never
            // reach them.
            l.Raw = l.Key + QLatin1Char('=') + value;
            return true;
        }
    }
    // New keys go after the section's last key, so trailing blank lines stay
    // between this section and the next.
    auto at = s->Lines.end();
    // Only blank lines are stepped over: after "a=1", ";note" and a blank line, the new key lands
    // between the note and the blank one.
    while (at != s->Lines.begin() && (at - 1)->Raw.trimmed().isEmpty())
        --at;
    s->Lines.insert(at, TLine{key + QLatin1Char('=') + value, key, value});
    return true;
}

bool TIniDocument::WriteInteger(const QString &ASection, const QString &AKey, int AValue)
{
    return WriteString(ASection, AKey, QString::number(AValue));
}

bool TIniDocument::EraseKey(const QString &ASection, const QString &AKey)
{
    TSection *s = Find(ASection);
    if (!s)
        return false;
    bool erased = false;
    const QString key = AKey.trimmed();
    // Goes on past the first match: a duplicate left behind would become the key's value. erase
    // returns the following line, so the iterator advances only when nothing was removed.
    for (auto it = s->Lines.begin(); it != s->Lines.end();) {
        if (!it->Key.isEmpty() && SameName(it->Key, key)) {
            it = s->Lines.erase(it);
            erased = true;
        } else {
            ++it;
        }
    }
    // TIniFile::Modify takes false as "nothing changed" and then leaves the file unwritten.
    return erased;
}

bool TIniDocument::EraseSection(const QString &ASection)
{
    const QString folded = ASection.trimmed().toCaseFolded();
    const auto before = FSections.size();
    // Removes all sections of that name with their comments; otherwise the next duplicate would
    // take the place of the first.
    std::erase_if(FSections, [&](const TSection &s) { return s.Folded == folded; });
    return FSections.size() != before;
}

} // namespace kf
