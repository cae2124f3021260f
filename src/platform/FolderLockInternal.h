// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the system forms of the folder lock (FolderLockPosix.cpp,
// FolderLockWin.cpp) give its portable part (FolderLock.cpp): who this process
// is, whether another one on this system still lives, and the few file
// operations of the lock file protocol, with the sharing that lets other
// holders read, replace and remove the files meanwhile.
#include "FileAccess.h"

#include <QByteArray>
#include <QString>
#include <cstdint>

namespace kf::folderlock {

// Time since boot that also runs while the machine sleeps.
qint64 BootNs();

struct TIdentity {
    QString Workstation;
    QString System; // this boot (or machine) and process namespace; empty: unknown
    qint64 Process = 0;
    qint64 Start = -2;
};
TIdentity RealIdentity();
// When a process of this system started, in the system's own units: -1 for
// no such process (or one that has ended), -2 where it cannot be told.
qint64 ProcessStart(qint64 APid);

// A lock file as the file server has it now: at most AMaxBytes of its text.
struct TLook {
    bool Exists = false;
    QByteArray Text;
    qint64 MTimeNs = 0;
};
TLook Look(const QString &APath, qint64 AMaxBytes);

// "Now" by the file server's clock: the modification time of the file
// AProbePath, created on the share for the purpose, written and removed.
bool ServerNow(const QString &AProbePath, qint64 &ANowNs);

enum class TCreate { Created, Exists, Refused, Impossible };
// Creates APath only if it does not exist (atomic on network file systems
// too) and writes AText into it; AWritten tells whether all of it reached the
// file, closing included. Exists also where a file system refuses the
// exclusive create of an existing file with another error; Refused where the
// folder denies new files.
TCreate CreateExclusive(const QString &APath, const TFileAccess &AAccess, const QByteArray &AText, bool &AWritten);
// Writes AText over the start of the existing file (a lock file's text only grows).
void Overwrite(const QString &APath, const QByteArray &AText);
void Remove(const QString &APath);

// The fast path between the processes of one machine: a lock that the system
// lets go of when its holder dies.
class TLocalLock {
public:
    enum class TTry { Held, Wait, NotHere };
    // ADir without a trailing "/"; ALocalName: a file name of the lock's own
    // where the form needs one.
    TLocalLock(const QString &ADir, const QString &ALocalName);
    ~TLocalLock() { Release(); }
    TLocalLock(const TLocalLock &) = delete;
    TLocalLock &operator=(const TLocalLock &) = delete;
    // False where there is no such lock here (the folder is missing or
    // cannot be locked).
    bool Open();
    TTry Try();
    void Release();

private:
    QString FDir;
    QString FLocalName;
    std::intptr_t FHandle = -1; // file descriptor or HANDLE
    bool FHeld = false;
};

} // namespace kf::folderlock
