// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Serialises the writers of one folder across processes and across machines:
// several workstations may keep one data folder on a file server.
//
// Within one machine an flock on the folder is the fast path (on Windows the
// unshared, delete-on-close file ".kringelfix-sperre.hier"). flock does not
// reach across machines on every network file system (on sshfs not even
// across two mounts), so the holder also creates the lock file
// ".kringelfix-sperre" in the folder, exclusively (create-if-absent is atomic
// on network file systems), writes into it who holds it, refreshes it every
// KLockRefreshMs while it holds it (at most half a period late), and removes
// it when done.
//
// A lock file is taken over only when it is plainly stale:
//  - its holder ran on this very system (same boot, same process namespace;
//    on Windows the same machine) and that process is gone; its start time
//    (Windows: creation time) is compared too, so a reused process number
//    does not keep a dead holder alive;
//  - any other holder, and a lock file that is still empty because its
//    writer died between creating and writing it: it has not been modified
//    for KStaleLockMs. The age is the file server's: the lock file's
//    modification time against that of a file created on the same share just
//    then, so the clocks of the workstations never enter.
// The takeover itself is guarded by a second exclusive file, so that two
// waiters never both remove a lock and one of them a fresh one.
//
// The share must show every workstation's changes to the others as they
// happen (SMB and NFS do; sshfs only with "-o dir_cache=no").
#include <QDateTime>
#include <QString>
#include <memory>

namespace kf {

// The rules' numbers (the README repeats them).
constexpr int KFolderLockPatienceMs = 5000; // how long a writer waits
constexpr int KStaleLockMs = 30000;         // unmodified this long: stale
constexpr int KLockRefreshMs = 3000;        // a holder's refresh period

// Who holds a folder, as its lock file says.
struct TLockHolder {
    QString Workstation; // host name; empty when the lock file names nobody
    qint64 Process = 0;
    QDateTime Since;     // by the holder's clock
};

class TFolderLock {
public:
    // Waits up to AWaitMs (below 0: the usual patience). When the wait runs
    // out, a warning names the workstation that holds the folder, once for as
    // long as that same holder keeps it; later waits for it are short.
    explicit TFolderLock(const QString &ADir, int AWaitMs = -1);
    ~TFolderLock();
    TFolderLock(const TFolderLock &) = delete;
    TFolderLock &operator=(const TFolderLock &) = delete;

    bool Held() const;
    // Another holder kept the folder all the wait. Neither Held() nor Busy():
    // the folder cannot be locked at all (missing, read-only); the caller goes
    // on unguarded and its write succeeds or fails on its own.
    bool Busy() const;
    const TLockHolder &Holder() const;

    struct TImpl;

private:
    std::unique_ptr<TImpl> F;
};

// The lock file, its takeover guard and the server-clock probes: never data.
bool IsFolderLockFileName(const QString &AFileName);

// Tests: the patience, the stale limit and the refresh period (below 0: the
// usual again).
void SetFolderLockWaitForTesting(int AMs);
void SetFolderLockTimingForTesting(int AStaleMs, int ARefreshMs);
// Makes this process pass for a workstation of its own named AWorkstation, so
// that only the file server's clock can tell its locks stale (empty: itself).
void PoseAsWorkstationForTesting(const QString &AWorkstation);

} // namespace kf
