// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Who may read what the program writes; a patient's protocol is nobody else's
// business. Below a folder of the user's own (the data folder in the user's
// documents) new files are the owner's alone (0600, folders 0700). Elsewhere
// (a program folder, a share) they follow their folder: they get its group,
// are writable by the group only where the folder is, and readable by others
// only where the folder is. Files handed over (results, plans) are created
// for the owner alone. A file that is replaced keeps its mode and group; a
// rewrite never widens them. On Windows all of this is left to the folders'
// inherited access lists: nothing is worked out (Known stays false) and
// nothing is applied.
#include <QString>

namespace kf {

enum class TNewFileAccess { FollowFolder, OwnerOnly };

// Files and folders created at or below AFolder are the owner's alone, and so
// are the folders created on the way to it; empty: no such folder.
void SetOwnerOnlyFolder(const QString &AFolder);

// What a file written to APath is to get, worked out before it is created or
// replaced (an existing file's own mode and group are kept).
struct TFileAccess {
    bool Known = false;
    bool Existing = false; // taken from the file that is there
    unsigned Mode = 0;
    qint64 Group = -1;
};
TFileAccess FileAccessFor(const QString &APath, TNewFileAccess AAccess);
// The same for a file that is certainly new (created exclusively).
TFileAccess NewFileAccessFor(const QString &APath, TNewFileAccess AAccess);
// Gives an open file (new, or the one about to replace the path) that access.
// A group that cannot be given takes the group's rights away instead, so that
// no other group gains them. Gives the errno of a refused change of mode, but
// none where the file system has no modes to change (EPERM).
int ApplyFileAccess(int AFd, const TFileAccess &AAccess);
// The mode to create a file with that is to get AAccess: its final one,
// unless that gives the group more than everybody (the file may be created
// with another group), which waits for ApplyFileAccess.
unsigned CreationMode(const TFileAccess &AAccess);

// Creates one folder whose parent exists, with the mode and group that follow
// the parent (or the owner's alone, see above). True if it exists afterwards.
bool MakeFolderFollowingParent(const QString &ADir);

} // namespace kf
