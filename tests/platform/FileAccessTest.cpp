// SPDX-License-Identifier: GPL-3.0-or-later
// Who may read what the program writes: every way a file or folder comes into
// being (whole-file write, append, folder, copy) in folders of every kind, and
// what a rewrite does to an existing file's mode and group.
#include "FileAccess.h"
#include "FileIo.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
struct TMode {
    unsigned Mode = 0;
    gid_t Group = 0;
};

TMode ModeOf(const QString &APath)
{
    struct stat st {};
    EXPECT_EQ(::stat(QFile::encodeName(APath).constData(), &st), 0) << qPrintable(APath);
    return {unsigned(st.st_mode & 07777), st.st_gid};
}

void SetMode(const QString &APath, unsigned AMode, gid_t AGroup)
{
    const QByteArray p = QFile::encodeName(APath);
    ASSERT_EQ(::chown(p.constData(), uid_t(-1), AGroup), 0);
    ASSERT_EQ(::chmod(p.constData(), AMode), 0);
}

// A group other than the process's own that files may be given: any as root,
// else one the user belongs to. 0 where there is none.
gid_t OtherGroup()
{
    if (::geteuid() == 0)
        return 4242;
    gid_t groups[64];
    const int n = ::getgroups(64, groups);
    for (int i = 0; i < n; ++i)
        if (groups[i] != ::getegid())
            return groups[i];
    return 0;
}

class FileAccess : public ::testing::Test {
protected:
    QTemporaryDir FDir;
    mode_t FUmask = 0;
    gid_t FGroup = OtherGroup();
    void SetUp() override { FUmask = ::umask(022); }
    void TearDown() override
    {
        ::umask(FUmask);
        kf::SetOwnerOnlyFolder(QString());
    }
    QString Path(const QString &ARelative) const { return FDir.filePath(ARelative); }
};
} // namespace

// New files and folders follow the folder they are made in, whatever the
// umask says: the group's rights and the group itself where the folder has
// them, others' reading only where the folder allows it, others' writing
// never.
TEST_F(FileAccess, NewFilesAndFoldersFollowTheirFolder)
{
    if (FGroup == 0)
        GTEST_SKIP() << "no second group to give files";
    struct TCase {
        const char *What;
        unsigned Folder;
        bool OtherGroup;
        unsigned File;
        unsigned SubFolder;
    };
    const TCase cases[] = {
        {"program folder", 0755, false, 0644, 0755},
        {"private folder", 0700, false, 0600, 0700},
        {"practice share, setgid and group-writable", 02770, true, 0660, 02770},
        {"group may read only", 0750, true, 0640, 0750},
        {"others may only enter", 0711, false, 0600, 0711},
        {"world-writable folder", 0777, false, 0664, 0775},
    };
    for (const mode_t umask : {mode_t(022), mode_t(077), mode_t(0)}) {
        ::umask(umask);
        for (const TCase &c : cases) {
            SCOPED_TRACE(testing::Message() << c.What << ", umask " << std::oct << umask);
            const QString dir = Path(QString("f%1-%2").arg(c.Folder, 0, 8).arg(umask, 0, 8));
            ASSERT_TRUE(QDir().mkpath(dir));
            const gid_t group = c.OtherGroup ? FGroup : ::getegid();
            SetMode(dir, c.Folder, group);
            QFile(Path("source.txt")).open(QIODevice::WriteOnly);
            SetMode(Path("source.txt"), 0644, ::getegid());

            ASSERT_TRUE(kf::WriteFileAtomic(dir + "/users.ini", "[A]\r\n"));
            ASSERT_EQ(kf::AppendLocked(dir + "/Anna.csv", "H\r\n", "1\r\n"), kf::TLockedWrite::Done);
            ASSERT_TRUE(kf::MakePath(dir + "/Protokolle/tief"));
            ASSERT_TRUE(kf::CopyFileNoOverwrite(Path("source.txt"), dir + "/copy.txt"));
            for (const char *file : {"/users.ini", "/Anna.csv", "/copy.txt"}) {
                EXPECT_EQ(ModeOf(dir + file).Mode, c.File) << file;
                EXPECT_EQ(ModeOf(dir + file).Group, group) << file;
            }
            for (const char *sub : {"/Protokolle", "/Protokolle/tief"}) {
                EXPECT_EQ(ModeOf(dir + sub).Mode, c.SubFolder) << sub;
                EXPECT_EQ(ModeOf(dir + sub).Group, group) << sub;
            }
        }
    }
}

// A rewrite keeps an existing file's mode and group, even where the folder
// would give a new file more; files handed over are new ones the owner's
// alone, in any folder.
TEST_F(FileAccess, RewritesNeverWidenAndHandedOverFilesAreTheOwners)
{
    const gid_t share = FGroup ? FGroup : ::getegid();
    SetMode(FDir.path(), 02770, share);
    const QString store = Path("users.ini"), protocol = Path("Anna.csv");
    for (const QString &p : {store, protocol})
        ASSERT_TRUE(QFile(p).open(QIODevice::WriteOnly));
    SetMode(store, 0600, ::getegid());
    SetMode(protocol, 0640, share);

    ASSERT_TRUE(kf::WriteFileAtomic(store, "[A]\r\n"));
    ASSERT_EQ(kf::RewriteLocked(protocol, "H\r\n"), kf::TLockedWrite::Done);
    ASSERT_EQ(kf::AppendLocked(protocol, "H\r\n", "1\r\n"), kf::TLockedWrite::Done);
    EXPECT_EQ(ModeOf(store).Mode, 0600u);
    EXPECT_EQ(ModeOf(store).Group, ::getegid());
    EXPECT_EQ(ModeOf(protocol).Mode, 0640u);
    EXPECT_EQ(ModeOf(protocol).Group, share);

    const QString plan = Path("Anna.kfplan"), old = Path("alt.kfprot");
    ASSERT_TRUE(QFile(old).open(QIODevice::WriteOnly));
    SetMode(old, 0644, ::getegid());
    ASSERT_TRUE(kf::WriteFileAtomic(plan, "x", nullptr, kf::TNewFileAccess::OwnerOnly));
    ASSERT_TRUE(kf::WriteFileAtomic(old, "x", nullptr, kf::TNewFileAccess::OwnerOnly));
    EXPECT_EQ(ModeOf(plan).Mode, 0600u);
    EXPECT_EQ(ModeOf(old).Mode, 0644u); // kept, as every existing file's
}

// Below the user's own folder everything new is the owner's alone, also in a
// folder an earlier version made readable for all, and so are the folders
// made on the way to it.
TEST_F(FileAccess, OwnerOnlyFolderKeepsNewFilesPrivate)
{
    const QString docs = Path("home/Dokumente/Kringelfix");
    kf::SetOwnerOnlyFolder(docs);
    ASSERT_TRUE(kf::MakePath(docs));
    EXPECT_EQ(ModeOf(Path("home/Dokumente")).Mode, 0700u);
    EXPECT_EQ(ModeOf(docs).Mode, 0700u);
    SetMode(docs, 0755, ::getegid()); // as an earlier version left it
    ASSERT_TRUE(kf::MakePath(docs + "/Protokolle"));
    ASSERT_TRUE(kf::WriteFileAtomic(docs + "/users.ini", "[A]\r\n"));
    ASSERT_EQ(kf::AppendLocked(docs + "/Protokolle/Anna.csv", "H\r\n", "1\r\n"), kf::TLockedWrite::Done);
    QFile(Path("source.csv")).open(QIODevice::WriteOnly);
    SetMode(Path("source.csv"), 0644, ::getegid());
    ASSERT_TRUE(kf::CopyFileNoOverwrite(Path("source.csv"), docs + "/Protokolle/Bob.csv"));
    EXPECT_EQ(ModeOf(docs + "/Protokolle").Mode, 0700u);
    for (const char *file : {"/users.ini", "/Protokolle/Anna.csv", "/Protokolle/Bob.csv"})
        EXPECT_EQ(ModeOf(docs + file).Mode, 0600u) << file;
    // Beside it, the folder's own rule again.
    ASSERT_TRUE(kf::WriteFileAtomic(Path("home/other.ini"), "x"));
    EXPECT_EQ(ModeOf(Path("home/other.ini")).Mode, 0600u); // home/ was made on the way: 0700
    ASSERT_TRUE(kf::WriteFileAtomic(Path("beside.ini"), "x"));
    EXPECT_EQ(ModeOf(Path("beside.ini")).Mode, 0600u | (ModeOf(FDir.path()).Mode & 0044));
}
