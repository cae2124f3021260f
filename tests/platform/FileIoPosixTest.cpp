// SPDX-License-Identifier: GPL-3.0-or-later
// What only the POSIX form of the file layer promises: a rewrite keeps a
// symbolic link and the old file's rights (Windows leaves rights to Windows).
#include "FileIoFixture.h"

#include <QFileInfo>

#include <sys/stat.h>

TEST_F(FileIo, WholeFileWritesKeepLinksAndRights)
{
    const QString real = Path("real.ini"), link = Path("link.ini");
    Write(real, "old");
    ASSERT_EQ(::chmod(QFile::encodeName(real).constData(), 0640), 0);
    ASSERT_TRUE(QFile::link(real, link));
    EXPECT_TRUE(kf::WriteFileAtomic(link, "new"));
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(Read(real), "new");
    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(real).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(Entries(), QStringList({"link.ini", "real.ini"}));
}
