// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The one road by which stored data reach the disk. Whole files are written to a
// temporary file beside the target and renamed over it, so a failure (full
// disk, removed stick, killed program) leaves the old file whole. Tests inject
// failures through a hook instead of relying on permissions (they run as root).
#include "FileAccess.h"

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

// A folder with all missing parents, each created with the access that
// follows its parent (FileAccess.h); true if it exists afterwards.
bool MakePath(const QString &ADir, QString *AError = nullptr);
// Temp file, flushed, then renamed over the target (on Windows MoveFileExW,
// tried again for half a second while a virus scanner or an indexer has the
// target open); the old file stays as it was on any failure. The temp file is
// hidden and named for this program (".kringelfix-tmp.NAME.XXXXXX"); a
// program killed at the wrong moment can leave it behind, and the first write
// of NAME in a run removes such leftovers once they are a minute older than
// the file just written (younger ones may belong to another instance's
// running write; on a share the file server's clock stamps both). A symbolic
// link stays one; the file it points to is replaced. A new file gets AAccess
// (FileAccess.h); a replaced one keeps its mode and group (Windows leaves
// rights to the folder's inheritance).
bool WriteFileAtomic(const QString &APath, const QByteArray &ABytes, QString *AError = nullptr,
                     TNewFileAccess AAccess = TNewFileAccess::FollowFolder);
// A missing file counts as removed.
bool RemoveFile(const QString &APath, QString *AError = nullptr);
// Refuses an existing target. The copy gets the access of a new file there.
bool CopyFileNoOverwrite(const QString &ASource, const QString &ATarget, QString *AError = nullptr);

// Size, modification time and identity as the file server has them now: a
// network file system asks it again instead of answering from what it kept
// from an earlier look (a file another workstation replaced meanwhile would
// otherwise be read cut at its old size).
struct TFileStamp {
    qint64 Size = -1;
    qint64 MTimeNs = 0; // since 1970, UTC
    quint64 Inode = 0;  // or Windows' file index, which a rename over the file changes
    quint64 Device = 0;
    bool operator==(const TFileStamp &) const = default;
};
bool FreshStampOf(const QString &APath, TFileStamp &AStamp); // false: missing or not a file
bool FreshStampOf(int AFd, TFileStamp &AStamp); // a C runtime descriptor on Windows

enum class TReadResult { Missing, Ok, Failed };
// The whole file as the file server has it now (see FreshStampOf). A file
// larger than AMaxBytes is not read and fails.
TReadResult ReadWholeFile(const QString &APath, QByteArray &ABytes, qint64 AMaxBytes);

// Writes everything to an open file (a C runtime descriptor on Windows) or
// gives the errno; retries short writes and EINTR.
int WriteFully(int AFd, const char *AData, qint64 ASize);

// Whether the folder or file lies on a file system that others may change
// behind this machine's back (NFS, SMB, FUSE such as sshfs; on Windows a
// network drive or a UNC path).
bool IsNetworkFileSystem(const QString &APath);

// Whether a file can be created in ADir. Nothing remains: the probe has no
// name where the file system allows that (O_TMPFILE), else AProbeName is
// created, unlinked while still open, then closed; on Windows AProbeName is
// created unshared, temporary and deleted by the system on closing. A probe
// left by an earlier run that was killed is removed first.
bool ProbeWritableFolder(const QString &ADir, const QString &AProbeName);

// Whether a file name is that of a whole-file write's temp file, never data of
// its own. Any other name, however much it looks like a copy, is someone's file.
bool IsAtomicWriteTemp(const QString &AFileName);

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
