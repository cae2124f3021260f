// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// An INI text held in memory. Untouched lines keep their text and order, so a
// file edited by hand survives our writes. Section and key names match without
// regard to case; blanks around names and values do not count; lines starting
// with ";" are comments. The first of duplicate sections or keys wins.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <vector>

namespace kf {

class TIniDocument {
public:
    void Clear();

    // UTF-8 text; a leading byte-order mark is skipped; any line break.
    void LoadFromBytes(const QByteArray &ABytes);
    void LoadFromText(const QString &AText);
    // Far beyond any store or plan; a file this big is not ours and is not read.
    static constexpr qint64 MaxFileBytes = qint64(256) * 1024 * 1024;
    // False (and an empty document) when the file cannot be read or is
    // larger than MaxFileBytes.
    bool LoadFromFile(const QString &AFileName);

    // Lines joined with CR LF, ending with CR LF; no byte-order mark.
    QString ToText() const;
    // UTF-8 with a byte-order mark.
    QByteArray ToBytes() const;
    // Written to a temporary file beside the target and renamed over it, so the
    // old file stays whole if anything fails. AError gets the reason.
    bool SaveToFile(const QString &AFileName, QString *AError = nullptr) const;

    bool SectionExists(const QString &ASection) const;
    bool SectionHasKeys(const QString &ASection) const;
    QStringList Sections() const;              // file order, as spelt in the file
    QStringList Keys(const QString &ASection) const;
    bool KeyExists(const QString &ASection, const QString &AKey) const;

    QString ReadString(const QString &ASection, const QString &AKey, const QString &ADefault) const;
    // Text that is not a whole number gives ADefault; a whole number beyond
    // int is clamped into it (StrToIntDef).
    int ReadInteger(const QString &ASection, const QString &AKey, int ADefault) const;

    // Refused (false) for names that would not read back as the same name: a
    // section name with a line break, a key that is empty, holds "=" or a line
    // break, or starts with "[" or ";". Line breaks in values become blanks so
    // that a value can never start a line of its own.
    bool WriteString(const QString &ASection, const QString &AKey, const QString &AValue);
    bool WriteInteger(const QString &ASection, const QString &AKey, int AValue);
    bool EraseKey(const QString &ASection, const QString &AKey);
    bool EraseSection(const QString &ASection);

    static bool ValidSectionName(const QString &ASection);
    static bool ValidKeyName(const QString &AKey);

private:
    struct TLine {
        QString Raw;   // the line as read or as last written
        QString Key;   // trimmed key; empty for blank, comment and other lines
        QString Value; // trimmed value
    };
    struct TSection {
        QString Name;   // trimmed, as spelt
        QString Folded; // case-folded for lookups
        QString Header; // the header line as read
        std::vector<TLine> Lines;
    };

    std::vector<TLine> FPreamble; // lines before the first section
    std::vector<TSection> FSections;

    void Parse(const QString &AText);
    const TSection *Find(const QString &ASection) const;
    TSection *Find(const QString &ASection);
    static const TLine *FindKey(const TSection &ASec, const QString &AKey);
};

} // namespace kf
