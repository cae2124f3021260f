// SPDX-License-Identifier: GPL-3.0-or-later
// Holds a file as another program would, until a line arrives on standard
// input: "file_holder PATH" prints "y" once it holds PATH, "n" if it cannot.
#include "FileIo.h"

#include <cstdio>

int main(int argc, char **argv)
{
    if (argc != 2)
        return 2;
    const kf::TForeignHold hold(QString::fromLocal8Bit(argv[1]));
    std::fputs(hold.Held() ? "y\n" : "n\n", stdout);
    std::fflush(stdout);
    char line[8];
    (void)!std::fgets(line, sizeof line, stdin);
    return 0;
}
