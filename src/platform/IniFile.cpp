// SPDX-License-Identifier: GPL-3.0-or-later
#include "IniFile.h"

#include "FileIo.h"

#include <QFile>
#include <QFileInfo>
#include <functional>
#include <sys/stat.h>
#include <time.h>

namespace kf {

namespace {
// File times are coarse: a file changed in place within the same tick as the
// change before would keep its size and time. Changes that recent are not
// trusted for the cache.
bool Recent(qint64 AMTimeNs)
{
    struct timespec ts;
    ::clock_gettime(CLOCK_REALTIME, &ts);
    const qint64 nowNs = qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
    return nowNs - AMTimeNs < qint64(2) * 1000000000;
}
} // namespace

bool TIniFile::Stamp(const QString &APath, TStamp &AStamp)
{
    struct stat st;
    if (::stat(QFile::encodeName(APath).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    AStamp.Size = st.st_size;
    AStamp.MTimeNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    AStamp.Inode = st.st_ino;
    AStamp.Device = st.st_dev;
    return true;
}

const TIniDocument &TIniFile::Read() const
{
    TStamp now;
    if (!Stamp(FFileName, now)) {
        // Missing or not a file: reads as empty.
        FCache.Clear();
        FCacheStamp = TStamp();
        return FCache;
    }
    if (!(now == FCacheStamp)) {
        FCacheStamp = TStamp();
        if (FCache.LoadFromFile(FFileName)) {
            // Changed while we read: keep the text, but check again next time.
            TStamp after;
            if (Stamp(FFileName, after) && after == now && !Recent(now.MTimeNs))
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
    FCacheStamp = TStamp();
    if (!WriteFileAtomic(FFileName, doc.ToBytes()))
        return false;
    // What we just renamed into place is a new file whose text we know, so the
    // cache can trust it at once; another writer would replace it under a new
    // inode, which the stamp sees.
    TStamp now;
    if (Stamp(FFileName, now)) {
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
