// SPDX-License-Identifier: GPL-3.0-or-later
#include "IniFile.h"

#include "FileIo.h"

#include <QDateTime>
#include <QFileInfo>
#include <functional>

namespace kf {

namespace {
// File times are coarse: a file changed in place within the same tick as the
// change before would keep its size and time. Changes that recent are not
// trusted for the cache.
bool Recent(qint64 AMTimeNs)
{
    const qint64 nowNs = QDateTime::currentMSecsSinceEpoch() * 1000000;
    return nowNs - AMTimeNs < qint64(2) * 1000000000;
}
} // namespace

const TIniDocument &TIniFile::Read() const
{
    TFileStamp now;
    if (!StampFile(FFileName, now)) {
        // Missing or not a file: reads as empty.
        FCache.Clear();
        FCacheStamp = TFileStamp();
        return FCache;
    }
    if (!(now == FCacheStamp)) {
        FCacheStamp = TFileStamp();
        if (FCache.LoadFromFile(FFileName)) {
            // Changed while we read: keep the text, but check again next time.
            TFileStamp after;
            if (StampFile(FFileName, after) && after == now && !Recent(now.MTimeNs))
                FCacheStamp = now;
        }
    }
    return FCache;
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
    // Read, change and replace as one step against other instances of the
    // program on the same folder, or one would undo the other's change. A
    // holder that never lets go is not waited for beyond the lock's patience.
    const TFolderLock lock(QFileInfo(FFileName).absolutePath());
    TIniDocument doc;
    if (!doc.LoadFromFile(FFileName) && QFileInfo::exists(FFileName))
        return false;
    if (!AChange(doc))
        return true; // nothing changed, nothing to write
    FCacheStamp = TFileStamp();
    if (!WriteFileAtomic(FFileName, doc.ToBytes()))
        return false;
    // What we just renamed into place is a new file whose text we know, so the
    // cache can trust it at once; another writer would replace it under a new
    // inode, which the stamp sees.
    TFileStamp now;
    if (StampFile(FFileName, now)) {
        FCache = std::move(doc);
        FCacheStamp = now;
    }
    return true;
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
