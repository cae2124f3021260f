#include "IniFile.h"

#include "FileIo.h"

#include <QFile>
#include <QFileInfo>
#include <functional>

namespace kf {

TIniDocument TIniFile::Read() const
{
    TIniDocument doc;
    doc.LoadFromFile(FFileName); // a missing or unreadable file reads as empty
    return doc;
}

QString TIniFile::ReadString(const QString &ASection, const QString &AKey, const QString &ADefault) const
{
    return Read().ReadString(ASection, AKey, ADefault).left(MaxValueLength);
}

int TIniFile::ReadInteger(const QString &ASection, const QString &AKey, int ADefault) const
{
    return Read().ReadInteger(ASection, AKey, ADefault);
}

bool TIniFile::SectionExists(const QString &ASection) const { return Read().SectionExists(ASection); }

bool TIniFile::SectionHasKeys(const QString &ASection) const { return Read().SectionHasKeys(ASection); }

QStringList TIniFile::Sections() const { return Read().Sections(); }

QStringList TIniFile::Keys(const QString &ASection) const { return Read().Keys(ASection); }

bool TIniFile::Modify(const std::function<bool(TIniDocument &)> &AChange)
{
    TIniDocument doc;
    if (!doc.LoadFromFile(FFileName) && QFileInfo::exists(FFileName))
        return false;
    if (!AChange(doc))
        return true; // nothing changed, nothing to write
    return WriteFileAtomic(FFileName, doc.ToBytes());
}

bool TIniFile::WriteString(const QString &ASection, const QString &AKey, const QString &AValue)
{
    if (!TIniDocument::ValidSectionName(ASection) || !TIniDocument::ValidKeyName(AKey))
        return false;
    return Modify([&](TIniDocument &d) { return d.WriteString(ASection, AKey, AValue); });
}

bool TIniFile::EraseKey(const QString &ASection, const QString &AKey)
{
    return Modify([&](TIniDocument &d) { return d.EraseKey(ASection, AKey); });
}

bool TIniFile::EraseSection(const QString &ASection)
{
    return Modify([&](TIniDocument &d) { return d.EraseSection(ASection); });
}

} // namespace kf
