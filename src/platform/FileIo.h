// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The one road by which stored data reach the disk. Whole files are written to a
// temporary file beside the target and renamed over it, so a failure (full
// disk, removed stick, killed program) leaves the old file whole. Tests inject
// failures through a hook instead of relying on permissions (they run as root).
#include <QByteArray>
#include <QString>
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
// Temp file + rename; the old file stays as it was on any failure. The temp
// file is hidden and named for this program (".kringelfix-tmp.NAME.XXXXXX");
// a program killed at the wrong moment can leave it behind, and the first
// write of NAME in a run removes such leftovers once they are a minute old
// (younger ones may belong to another instance's running write). A symbolic
// link stays one; the file it points to is replaced. The old file's rights are
// kept.
bool WriteFileAtomic(const QString &APath, const QByteArray &ABytes, QString *AError = nullptr);
// A missing file counts as removed.
bool RemoveFile(const QString &APath, QString *AError = nullptr);
// Refuses an existing target.
bool CopyFileNoOverwrite(const QString &ASource, const QString &ATarget, QString *AError = nullptr);

// Whether a file can be created in ADir. Nothing remains: the probe has no
// name where the file system allows that (O_TMPFILE), else AProbeName is
// created, unlinked while still open, then closed. A probe left by an earlier
// run that was killed is removed first.
bool ProbeWritableFolder(const QString &ADir, const QString &AProbeName);

// Whether a file name is that of a whole-file write's temp file, never data of
// its own. Any other name, however much it looks like a copy, is someone's file.
bool IsAtomicWriteTemp(const QString &AFileName);

// Serialises the writers of one folder across processes (two instances of the
// program on one data folder): an exclusive flock on the folder itself, held
// for the object's life. Waits up to AWaitMs (below 0: the usual 5 s).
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
    int FFd = -1;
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

// Appends AData under an exclusive advisory lock (flock), flushed to the disk
// before the lock is released. A new or empty file gets AHeaderIfNew first; a
// file whose last line lacks its line break gets CR LF first. A lock held by
// another open file, or a spreadsheet lock file, gives Locked without writing.
// A failed write is cut back to the old length.
TLockedWrite AppendLocked(const QString &APath, const QByteArray &AHeaderIfNew, const QByteArray &AData,
                          QString *AError = nullptr);
// Replaces the file whole (temp file + rename) while holding the lock on the
// old one; Locked as above.
TLockedWrite RewriteLocked(const QString &APath, const QByteArray &ABytes, QString *AError = nullptr);

} // namespace kf
