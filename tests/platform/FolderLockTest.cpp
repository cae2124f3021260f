// SPDX-License-Identifier: GPL-3.0-or-later
// The folder lock's lock file: whose lock is taken over and whose is waited
// for, that a held lock stays fresh, and that a release removes only its own.
// The local disk stands in for the file server here, so "the server's clock"
// is this machine's; the lock files' times are set to say how old they are.
// The same on every system: the holders of other processes are file_holder.
#include "FileIo.h"
#include "FolderLock.h"
#include "Messages.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <cstring>

namespace {
QByteArray Read(const QString &APath)
{
    QFile f(APath);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QByteArray Field(const QByteArray &AText, const char *AKey)
{
    for (const QByteArray &line : AText.split('\n'))
        if (line.trimmed().startsWith(QByteArray(AKey) + '='))
            return line.trimmed().mid(qsizetype(strlen(AKey)) + 1);
    return {};
}

// A lock file as another holder left it, modified AAgeSec ago (negative: in
// the future).
void PlantLock(const QString &ADir, const QByteArray &AText, int AAgeSec, const char *AName = ".kringelfix-sperre")
{
    const QString path = ADir + "/" + AName;
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(AText);
    f.flush();
    ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-AAgeSec), QFileDevice::FileModificationTime));
}

qint64 OwnPid() { return QCoreApplication::applicationPid(); }

QByteArray LockText(const QByteArray &AWorkstation, const QByteArray &ASystem, qint64 APid, qint64 AStart,
                    const QByteArray &ASince = "2025-03-14 10:15:42")
{
    return "\xEF\xBB\xBFKringelfix-Sperre\r\nArbeitsplatz=" + AWorkstation + "\r\nProzess=" + QByteArray::number(APid) +
           "\r\nProzessstart=" + QByteArray::number(AStart) + "\r\nSystem=" + ASystem + "\r\nSeit=" + ASince +
           "\r\nKennung=" + QByteArray::number(APid * 7919 + AStart, 16) + "\r\nErneuert=0\r\n";
}

// Another instance of the program on this system, holding ADir's lock until
// it is let go or killed; its lock file says how this system names it.
class THolder {
public:
    explicit THolder(const QString &ADir)
    {
        FProcess.start(KF_FILE_HOLDER, {"--folder", ADir});
        EXPECT_TRUE(FProcess.waitForReadyRead(20000));
        EXPECT_EQ(FProcess.readLine().trimmed(), "y");
        FText = Read(ADir + "/.kringelfix-sperre");
    }
    ~THolder()
    {
        if (FProcess.state() != QProcess::NotRunning) {
            FProcess.write("x\n");
            FProcess.closeWriteChannel();
            FProcess.waitForFinished(20000);
        }
    }
    qint64 Pid() const { return Field(FText, "Prozess").toLongLong(); }
    qint64 Start() const { return Field(FText, "Prozessstart").toLongLong(); }
    QByteArray System() const { return Field(FText, "System"); }
    // As a crash or the task manager ends it: nothing of its own is let go.
    void Kill()
    {
        FProcess.kill();
        FProcess.waitForFinished(20000);
    }

private:
    QProcess FProcess;
    QByteArray FText;
};

class FolderLock : public ::testing::Test {
protected:
    QTemporaryDir FDir;
    QByteArray FSystem; // what this system's lock files say of it
    qint64 FStart = 0;

    void SetUp() override
    {
        kf::SetFolderLockWaitForTesting(300);
        // A lock file written by this very process tells how it names this
        // system.
        QTemporaryDir other;
        const kf::TFolderLock own(other.path());
        ASSERT_TRUE(own.Held());
        const QByteArray text = Read(other.filePath(".kringelfix-sperre"));
        FSystem = Field(text, "System");
        FStart = Field(text, "Prozessstart").toLongLong();
        EXPECT_EQ(Field(text, "Prozess").toLongLong(), OwnPid());
        EXPECT_EQ(Field(text, "Arbeitsplatz"), QSysInfo::machineHostName().toUtf8());
        EXPECT_FALSE(FSystem.isEmpty());
    }
    void TearDown() override
    {
        kf::SetFolderLockWaitForTesting(-1);
        kf::SetFolderLockTimingForTesting(-1, -1);
    }
    QString LockPath() const { return FDir.filePath(".kringelfix-sperre"); }
    QStringList Entries() const
    {
        return QDir(FDir.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    }
};
} // namespace

// Every kind of lock file another holder can leave: taken over at once, without
// a word, when it is plainly stale; otherwise waited for, and then the
// warning names the workstation.
TEST_F(FolderLock, StaleLocksAreTakenOverOthersWaitedFor)
{
    QTemporaryDir liveDir, goneDir;
    THolder live(liveDir.path());
    THolder gone(goneDir.path());
    gone.Kill();
    ASSERT_EQ(live.System(), FSystem);
    ASSERT_EQ(gone.System(), FSystem);

    struct TCase {
        const char *What;
        QByteArray Text;
        int AgeSec;
        bool TakenOver;
        const char *Named; // in the warning when waited for
    };
    const QByteArray foreign = LockText("raum2", "a3c1-other-machine/pid:[1]", 4242, 777);
    const TCase cases[] = {
        {"another workstation, fresh", foreign, 0, false, "„raum2“"},
        {"another workstation, unmodified beyond the limit", foreign, 31, true, nullptr},
        {"another workstation, just within the limit", foreign, 25, false, "„raum2“"},
        {"another workstation whose clock is years behind, fresh",
         LockText("raum2", "other/pid:[1]", 4242, 777, "2000-01-01 00:00:00"), 0, false, "„raum2“"},
        {"another workstation whose clock is years ahead, old",
         LockText("raum2", "other/pid:[1]", 4242, 777, "2100-01-01 00:00:00"), 60, true, nullptr},
        {"modified in the future (the server's clock went back)", foreign, -3600, false, "„raum2“"},
        {"empty: its writer is between creating and writing it", "", 0, false, "einem anderen Arbeitsplatz"},
        {"empty: its writer died between creating and writing it", "", 31, true, nullptr},
        {"unreadable text, old", "\x01\x02garbage", 31, true, nullptr},
        {"this system, its process alive", LockText("hier", FSystem, live.Pid(), live.Start()), 0, false, "„hier“"},
        {"this system, its process killed", LockText("hier", FSystem, gone.Pid(), gone.Start()), 0, true, nullptr},
        {"this system, its number now another process's", LockText("hier", FSystem, live.Pid(), live.Start() + 1), 0,
         true, nullptr},
        {"this very process, but none of its locks", LockText("hier", FSystem, OwnPid(), FStart), 0, true, nullptr},
    };
    int n = 0;
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.What);
        // A holder of its own each time (a known stuck one is not waited for).
        QByteArray text = c.Text;
        text.replace("Kennung=", "Kennung=" + QByteArray::number(++n) + "-");
        QFile::remove(LockPath());
        PlantLock(FDir.path(), text, c.AgeSec);
        kf::TScriptedMessages messages;
        {
            const kf::TFolderLock lock(FDir.path());
            EXPECT_EQ(lock.Held(), c.TakenOver);
            EXPECT_EQ(lock.Busy(), !c.TakenOver);
            if (c.TakenOver) {
                EXPECT_EQ(Field(Read(LockPath()), "Prozess").toLongLong(), OwnPid());
                EXPECT_TRUE(messages.Calls().isEmpty());
            } else {
                EXPECT_EQ(Read(LockPath()), text);
                ASSERT_EQ(messages.Calls().size(), 1);
                EXPECT_EQ(messages.Calls()[0].Kind, kf::TMessageKind::Warning);
                EXPECT_TRUE(messages.Calls()[0].Text.contains(QString::fromUtf8(c.Named))) << qPrintable(messages.Calls()[0].Text);
            }
        }
        // Nothing of the takeover remains; a waiter leaves the holder's lock.
        EXPECT_EQ(Entries(), c.TakenOver ? QStringList() : QStringList{".kringelfix-sperre"});
    }
}

// Another instance on this machine: its lock is waited for while it lives;
// killed, its lock file stays behind and is taken over at once, not only
// after the stale limit.
TEST_F(FolderLock, KilledInstancesLockIsTakenOverALiveOnesIsNot)
{
    THolder other(FDir.path());
    kf::TScriptedMessages messages;
    {
        const kf::TFolderLock lock(FDir.path());
        EXPECT_TRUE(lock.Busy());
        EXPECT_EQ(lock.Holder().Process, other.Pid());
    }
    other.Kill();
    ASSERT_TRUE(QFileInfo::exists(LockPath()));
    {
        const kf::TFolderLock lock(FDir.path());
        EXPECT_TRUE(lock.Held());
        EXPECT_EQ(Field(Read(LockPath()), "Prozess").toLongLong(), OwnPid());
    }
    EXPECT_TRUE(Entries().isEmpty()) << Entries().join(",").toStdString();
}

// A stale lock that another waiter is just taking over (its guard is fresh)
// is left to it; a guard left by a takeover that died is judged like a lock.
TEST_F(FolderLock, TakeoverGuardIsHonouredUntilStale)
{
    const QByteArray foreign = LockText("raum2", "other/pid:[1]", 4242, 777);
    for (const int guardAge : {0, 31}) {
        SCOPED_TRACE(guardAge);
        PlantLock(FDir.path(), foreign, 60);
        PlantLock(FDir.path(), LockText("raum3", "third/pid:[1]", 99, 5), guardAge, ".kringelfix-sperre.uebernahme");
        kf::TScriptedMessages messages;
        {
            const kf::TFolderLock lock(FDir.path());
            EXPECT_EQ(lock.Held(), guardAge > 0);
        }
        EXPECT_EQ(Entries().contains(".kringelfix-sperre.uebernahme"), guardAge == 0);
        QFile::remove(LockPath());
        QFile::remove(FDir.filePath(".kringelfix-sperre.uebernahme"));
    }
}

// A holder refreshes its lock file while it holds it, so that a lock held
// longer than the limit is never taken for stale.
TEST_F(FolderLock, HeldLockStaysFreshBeyondTheLimit)
{
    kf::SetFolderLockTimingForTesting(1000, 100);
    const kf::TFolderLock lock(FDir.path());
    ASSERT_TRUE(lock.Held());
    const QByteArray first = Read(LockPath());
    kf::TFileStamp before, after;
    ASSERT_TRUE(kf::FreshStampOf(LockPath(), before));
    QThread::msleep(1500);
    const QByteArray later = Read(LockPath());
    EXPECT_EQ(Field(later, "Kennung"), Field(first, "Kennung"));
    EXPECT_GE(Field(later, "Erneuert").toInt(), 5);
    ASSERT_TRUE(kf::FreshStampOf(LockPath(), after));
    EXPECT_GT(after.MTimeNs, before.MTimeNs + 1000000000LL);
    // A second lock of this process judges it by its age, as another
    // workstation would: fresh.
    kf::TScriptedMessages messages;
    const kf::TFolderLock second(FDir.path());
    EXPECT_TRUE(second.Busy());
    EXPECT_EQ(Field(Read(LockPath()), "Kennung"), Field(first, "Kennung"));
}

// A release removes its own lock file only, never one that took its place
// while it was held long enough to look stale to others (here: the holder
// was not refreshing, as a machine that sleeps does not).
TEST_F(FolderLock, ReleaseRemovesOnlyItsOwnLock)
{
    {
        const kf::TFolderLock lock(FDir.path());
        ASSERT_TRUE(lock.Held());
    }
    EXPECT_TRUE(Entries().isEmpty());
    kf::SetFolderLockTimingForTesting(400, 100000);
    const QByteArray other = LockText("raum2", "other/pid:[1]", 4242, 777);
    {
        const kf::TFolderLock lock(FDir.path());
        ASSERT_TRUE(lock.Held());
        QThread::msleep(450);
        PlantLock(FDir.path(), other, 0); // taken over meanwhile, and still held
    }
    EXPECT_EQ(Read(LockPath()), other);
}

// A holder that kept the folder all one wait is not waited for again: later
// writes give up at once while that same lock stays, without a second
// warning; once the folder was had again, a new stuck holder is named anew.
TEST_F(FolderLock, StuckHolderIsWaitedForAndNamedOnce)
{
    PlantLock(FDir.path(), LockText("raum2", "other/pid:[1]", 4242, 777), 0);
    kf::TScriptedMessages messages;
    EXPECT_TRUE(kf::TFolderLock(FDir.path()).Busy());
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(kf::TFolderLock(FDir.path(), 8000).Busy());
    EXPECT_LT(t.elapsed(), 6000); // below even one wait
    EXPECT_EQ(messages.Calls().size(), 1);

    QFile::remove(LockPath());
    EXPECT_TRUE(kf::TFolderLock(FDir.path()).Held());
    PlantLock(FDir.path(), LockText("raum2", "other/pid:[1]", 4242, 777), 0);
    EXPECT_TRUE(kf::TFolderLock(FDir.path()).Busy());
    EXPECT_EQ(messages.Calls().size(), 2);
}

// Within one machine the local lock (flock; Windows: an unshared file)
// decides first: a second lock of the same folder waits, and the lock files
// are never data.
TEST_F(FolderLock, SecondLockOfOneFolderWaits)
{
    const kf::TFolderLock first(FDir.path());
    ASSERT_TRUE(first.Held());
    kf::TScriptedMessages messages;
    const kf::TFolderLock second(FDir.path());
    EXPECT_TRUE(second.Busy());
    EXPECT_EQ(second.Holder().Workstation, QSysInfo::machineHostName());
    EXPECT_EQ(second.Holder().Process, OwnPid());
    EXPECT_TRUE(second.Holder().Since.isValid());
    // A holder here that has the local lock without a lock file (not yet, or
    // no more) is named as this machine.
    QTemporaryDir other;
    const kf::TFolderLock holder(other.path());
    ASSERT_TRUE(holder.Held());
    ASSERT_TRUE(QFile::remove(other.filePath(".kringelfix-sperre")));
    const kf::TFolderLock third(other.path());
    EXPECT_TRUE(third.Busy());
    EXPECT_EQ(third.Holder().Workstation, QSysInfo::machineHostName());
    ASSERT_EQ(messages.Calls().size(), 2);
    EXPECT_TRUE(messages.Calls()[1].Text.contains("„" + QSysInfo::machineHostName() + "“"));
    for (const char *name : {".kringelfix-sperre", ".kringelfix-sperre.uebernahme", ".kringelfix-sperre.uhr-0a1b2c",
                             ".kringelfix-sperre.hier"})
        EXPECT_TRUE(kf::IsFolderLockFileName(name)) << name;
    for (const char *name : {"users.ini", "kringelfix-sperre", ".~lock.Anna.csv#", "Anna.csv"})
        EXPECT_FALSE(kf::IsFolderLockFileName(name)) << name;
}

// A guard or clock probe left by a writer killed in the middle of a takeover
// is removed by the first holder once it is older than the limit.
TEST_F(FolderLock, LeftoversOfAKilledTakeoverGoOnceStale)
{
    PlantLock(FDir.path(), LockText("raum2", "other/pid:[1]", 4242, 777), 31, ".kringelfix-sperre.uebernahme");
    PlantLock(FDir.path(), "", 31, ".kringelfix-sperre.uhr-0a1b2c3d");
    PlantLock(FDir.path(), "", 0, ".kringelfix-sperre.uhr-f00d");
    {
        const kf::TFolderLock lock(FDir.path());
        ASSERT_TRUE(lock.Held());
    }
    EXPECT_EQ(Entries(), QStringList{".kringelfix-sperre.uhr-f00d"});
}
