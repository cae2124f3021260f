// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The one road by which stored data reach the disk. Whole files are written to a
// temporary file beside the target and renamed over it, so a failure (full
// disk, removed stick, killed program) leaves the old file whole. Tests inject
// failures through a hook instead of relying on permissions (they run as root).
#include <QByteArray>
#include <QString>
#include <cstdint>
#include <functional>

namespace kf {

enum class TFileOp { MakePath, WriteWhole, Append, Remove, Copy, Probe };

// Asked before each operation; a non-zero errno makes it fail as the system
// would: a whole-file write or an append then fails after writing half of its
// bytes, as on a full disk. An empty hook removes the injection.
using TFileFaultHook = std::function<int(TFileOp AOp, const QString &APath)>;
void SetFileFaultHook(TFileFaultHook AHook);

class TScopedFileFault {
public:
    explicit TScopedFileFault(TFileFaultHook AHook) { SetFileFaultHook(std::move(AHook)); }
    ~TScopedFileFault() { SetFileFaultHook({}); }
    TScopedFileFault(const TScopedFileFault &) = delete;
    TScopedFileFault &operator=(const TScopedFileFault &) = delete;
};

// A folder with all missing parents; true if it exists afterwards.
bool MakePath(const QString &ADir, QString *AError = nullptr);
// Temp file, flushed, then renamed over the target (on Windows MoveFileExW,
// tried again for half a second while a virus scanner or an indexer has the
// target open); the old file stays as it was on any failure. The temp file is
// hidden and named for this program (".kringelfix-tmp.NAME.XXXXXX"); a
// program killed at the wrong moment can leave it behind, and the first write
// of NAME in a run removes such leftovers once they are a minute old (younger
// ones may belong to another instance's running write). A symbolic link stays
// one; the file it points to is replaced. The old file's rights are kept
// (POSIX; Windows gives the new file its folder's).
bool WriteFileAtomic(const QString &APath, const QByteArray &ABytes, QString *AError = nullptr);
// A missing file counts as removed.
bool RemoveFile(const QString &APath, QString *AError = nullptr);
// Refuses an existing target.
bool CopyFileNoOverwrite(const QString &ASource, const QString &ATarget, QString *AError = nullptr);

// Whether a file can be created in ADir. Nothing remains: the probe has no
// name where the file system allows that (O_TMPFILE), else AProbeName is
// created, unlinked while still open, then closed; on Windows AProbeName is
// created unshared, temporary and deleted by the system on closing. A probe
// left by an earlier run that was killed is removed first.
bool ProbeWritableFolder(const QString &ADir, const QString &AProbeName);

// What tells a changed file from an unchanged one without reading it: size,
// modification time, and the file's identity on its volume (inode, or
// Windows' file index), which a rename over it changes.
struct TFileStamp {
    qint64 Size = -1;
    qint64 MTimeNs = 0; // since 1970, UTC
    quint64 Id = 0;
    quint64 Device = 0;
    bool operator==(const TFileStamp &) const = default;
};
// False for a missing file or anything but a regular file.
bool StampFile(const QString &APath, TFileStamp &AStamp);

// Whether a file name is that of a whole-file write's temp file, never data of
// its own. Any other name, however much it looks like a copy, is someone's file.
bool IsAtomicWriteTemp(const QString &AFileName);

// Serialises the writers of one folder across processes (two instances of the
// program on one data folder), held for the object's life: an exclusive flock
// on the folder itself; on Windows the hidden file "ordnersperre.tmp" in the
// folder, opened unshared and deleted by the system when closed (also when
// the holder is killed). Waits up to AWaitMs (below 0: the usual 5 s).
// Busy() tells that another holder kept it all that time; on file systems
// that cannot lock a folder, neither Held() nor Busy() is true and the caller
// goes on unguarded.
class TFolderLock {
public:
    explicit TFolderLock(const QString &ADir, int AWaitMs = -1);
    ~TFolderLock();
    TFolderLock(const TFolderLock &) = delete;
    TFolderLock &operator=(const TFolderLock &) = delete;
    bool Held() const { return FHeld; }
    bool Busy() const { return FBusy; }

private:
    std::intptr_t FHandle = -1; // file descriptor or HANDLE
    bool FHeld = false;
    bool FBusy = false;
};

// Tests: the usual wait of a folder lock (below 0: 5 s again).
void SetFolderLockWaitForTesting(int AMs);

// LibreOffice and OpenOffice mark a document they have open with
// ".~lock.<name>#" beside it, and overwrite the document when saving.
QString SpreadsheetLockPath(const QString &APath);
bool OpenInSpreadsheet(const QString &APath);

enum class TLockedWrite { Done, Locked, Failed };

// Appends AData while others may not write the file (an exclusive flock; on
// Windows a handle that shares reading only), flushed to the disk before it is
// let go. A new or empty file gets AHeaderIfNew first; a file whose last line
// lacks its line break gets CR LF first. A file that another program holds
// (flock, or open and denying writes on Windows), or a spreadsheet lock file,
// gives Locked without writing. A failed write is cut back to the old length.
TLockedWrite AppendLocked(const QString &APath, const QByteArray &AHeaderIfNew, const QByteArray &AData,
                          QString *AError = nullptr);
// Replaces the file whole (temp file + rename) after making sure that nobody
// holds the old one; Locked as above.
TLockedWrite RewriteLocked(const QString &APath, const QByteArray &ABytes, QString *AError = nullptr);

// Holds a file as another program does that has it open and lets nobody else
// write it (a spreadsheet program): for tests and the crash writer.
class TForeignHold {
public:
    explicit TForeignHold(const QString &APath);
    ~TForeignHold();
    TForeignHold(const TForeignHold &) = delete;
    TForeignHold &operator=(const TForeignHold &) = delete;
    bool Held() const { return FHeld; }

private:
    std::intptr_t FHandle = -1;
    bool FHeld = false;
};

} // namespace kf
