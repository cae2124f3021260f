// SPDX-License-Identifier: GPL-3.0-or-later
// File rights on Windows are left to Windows: a new file or folder inherits
// its folder's access list, which keeps the documents folder its user's and
// gives a share the rights its administrator set. POSIX modes have no meaning
// there, so nothing is worked out and nothing applied.
#include "FileAccess.h"

#include <QDir>
#include <QFileInfo>

namespace kf {

void SetOwnerOnlyFolder(const QString &) {}

TFileAccess FileAccessFor(const QString &, TNewFileAccess) { return {}; }

TFileAccess NewFileAccessFor(const QString &, TNewFileAccess) { return {}; }

int ApplyFileAccess(int, const TFileAccess &) { return 0; }

unsigned CreationMode(const TFileAccess &) { return 0600; }

bool MakeFolderFollowingParent(const QString &ADir)
{
    return QDir().mkdir(ADir) || QFileInfo(ADir).isDir();
}

} // namespace kf
