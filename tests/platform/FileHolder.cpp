// SPDX-License-Identifier: GPL-3.0-or-later
// Holds a file or a folder as another program or another instance would,
// until a line arrives on standard input (or it is killed):
//   file_holder PATH            holds PATH as a spreadsheet program does
//   file_holder --folder DIR    holds DIR's folder lock
// It prints "y" once it holds it, "n" if it cannot.
#include "FileIo.h"
#include "FolderLock.h"

#include <cstdio>
#include <cstring>
#include <memory>

int main(int argc, char **argv)
{
    bool held = false;
    std::unique_ptr<kf::TForeignHold> file;
    std::unique_ptr<kf::TFolderLock> folder;
    if (argc == 2) {
        file = std::make_unique<kf::TForeignHold>(QString::fromLocal8Bit(argv[1]));
        held = file->Held();
    } else if (argc == 3 && std::strcmp(argv[1], "--folder") == 0) {
        folder = std::make_unique<kf::TFolderLock>(QString::fromLocal8Bit(argv[2]), 0);
        held = folder->Held();
    } else {
        return 2;
    }
    std::fputs(held ? "y\n" : "n\n", stdout);
    std::fflush(stdout);
    char line[8];
    (void)!std::fgets(line, sizeof line, stdin);
    return 0;
}
