// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A profile-style INI file bound to a path, key by key: every read reflects the
// file at that moment, every write reaches the disk at once (temp file +
// rename) and keeps every other line. The parsed file is kept only while its
// size, modification time and inode stay the same (parsing a store of 50
// players costs about 0.3 ms per read). Writes re-read the file under the
// folder's lock (FolderLock.h), so that a key another instance or workstation
// wrote meanwhile is kept.
#include "FileIo.h"
#include "IniDocument.h"

#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>

namespace kf {

class TIniFile {
public:
    // Values read back are cut to this many characters.
    static constexpr int MaxValueLength = 2047;

    explicit TIniFile(QString AFileName) : FFileName(std::move(AFileName)) {}
    const QString &FileName() const { return FFileName; }

    QString ReadString(const QString &ASection, const QString &AKey, const QString &ADefault) const;
    int ReadInteger(const QString &ASection, const QString &AKey, int ADefault) const;
    bool SectionExists(const QString &ASection) const;
    bool SectionHasKeys(const QString &ASection) const;
    QStringList Sections() const;
    QStringList Keys(const QString &ASection) const;

    // False when the write did not reach the disk, or the name cannot be
    // stored without changing another section or key (a line break in it).
    // An existing file that cannot be read is never replaced.
    bool WriteString(const QString &ASection, const QString &AKey, const QString &AValue);
    bool EraseKey(const QString &ASection, const QString &AKey);
    bool EraseSection(const QString &ASection);

private:
    QString FFileName;

    using TClock = std::chrono::steady_clock;
    mutable TIniDocument FCache;
    mutable TFileStamp FCacheStamp; // Size -1: nothing cached
    // On a share: the stamp last seen and when (this machine's own clock).
    mutable TFileStamp FSeenStamp;
    mutable TClock::time_point FSeenAt;
    mutable int FNetwork = -1; // unknown, no, yes

    bool OnNetwork() const;
    bool Trusted(const TFileStamp &AStamp) const;
    const TIniDocument &Read() const;
    bool Modify(const std::function<bool(TIniDocument &)> &AChange);
};

} // namespace kf
