// SPDX-License-Identifier: GPL-3.0-or-later
#include "IniFile.h"

#include "FolderLock.h"

#include <QFile>
#include <QFileInfo>
#include <chrono>
#include <functional>

namespace kf {

namespace {
// File times are coarse: a file changed in place within the same tick as the
// change before would keep its size and time. Changes that recent are not
// trusted for the cache.
constexpr qint64 KCoarseNs = qint64(2) * 1000000000;

bool RecentByThisClock(qint64 AMTimeNs)
{
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    return std::chrono::duration_cast<std::chrono::nanoseconds>(now).count() - AMTimeNs < KCoarseNs;
}
} // namespace

bool TIniFile::OnNetwork() const
{
    if (FNetwork < 0)
        FNetwork = IsNetworkFileSystem(QFileInfo(FFileName).absolutePath()) ? 1 : 0;
    return FNetwork == 1;
}

// Whether a text read with this stamp may be kept. On a local disk the file's
// time comes from this machine's clock. On a share it comes from the file
// server's, which may be ahead or behind, and a file replaced there may keep
// its inode number (sshfs); so a stamp is trusted only when it was already
// seen, unchanged, a coarse tick ago by this machine's own clock: any change
// within the stamp's tick happened before this reading, and any later one has
// a later time.
bool TIniFile::Trusted(const TFileStamp &AStamp) const
{
    if (!OnNetwork())
        return !RecentByThisClock(AStamp.MTimeNs);
    const auto now = TClock::now();
    if (!(AStamp == FSeenStamp)) {
        FSeenStamp = AStamp;
        FSeenAt = now;
        return false;
    }
    return now - FSeenAt >= std::chrono::nanoseconds(KCoarseNs);
}

const TIniDocument &TIniFile::Read() const
{
    TFileStamp now;
    if (!FreshStampOf(FFileName, now)) {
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
            if (FreshStampOf(FFileName, after) && after == now && Trusted(now))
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
    // program on the same folder, here or on other workstations, or one would
    // undo the other's change: the file is read anew under the lock, never
    // taken from the cache. A holder that never lets go is not waited for
    // beyond the lock's patience.
    const TFolderLock lock(QFileInfo(FFileName).absolutePath());
    // Only a file that is really missing starts empty; one that cannot be
    // read is never replaced. (Asking whether it exists after a failed read
    // could be answered from a network file system's cache.)
    TIniDocument doc;
    QByteArray bytes;
    switch (ReadWholeFile(FFileName, bytes, TIniDocument::MaxFileBytes)) {
    case TReadResult::Missing: break;
    case TReadResult::Ok: doc.LoadFromBytes(bytes); break;
    case TReadResult::Failed: return false;
    }
    if (!AChange(doc))
        return true; // nothing changed, nothing to write
    FCacheStamp = TFileStamp();
    if (!WriteFileAtomic(FFileName, doc.ToBytes()))
        return false;
    // What we just renamed into place is a new file whose text we know, so on
    // a local disk the cache can trust it at once: another writer would
    // replace it under a new inode, which the stamp sees. A share need not
    // show a new inode; there the usual rule applies.
    TFileStamp now;
    if (FreshStampOf(FFileName, now) && (!OnNetwork() || Trusted(now))) {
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
