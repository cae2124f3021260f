// SPDX-License-Identifier: GPL-3.0-or-later
#include "FolderLock.h"

#include "FileAccess.h"
#include "FileIo.h"
#include "FolderLockInternal.h"
#include "Messages.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QRandomGenerator>
#include <QSet>
#include <QThread>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace kf {

namespace {
using namespace folderlock;
using TClock = std::chrono::steady_clock;
using std::chrono::milliseconds;

const QString KLockName = QStringLiteral(".kringelfix-sperre");
const QString KGuardName = KLockName + QStringLiteral(".uebernahme");
const QString KProbePrefix = KLockName + QStringLiteral(".uhr-");
// Where the local fast path needs a file of its own (Windows): deleted by the
// system when its holder closes it or dies.
const QString KLocalName = KLockName + QStringLiteral(".hier");
constexpr qint64 KMaxLockText = 4096;

std::atomic<int> GWaitMs{KFolderLockPatienceMs};
std::atomic<int> GStaleMs{KStaleLockMs};
std::atomic<int> GRefreshMs{KLockRefreshMs};

QByteArray NewToken() { return QByteArray::number(QRandomGenerator::system()->generate64(), 16); }

// ---- who we are

QMutex GIdentityMutex;
bool GIdentityKnown = false;
TIdentity GIdentity;

TIdentity Me()
{
    QMutexLocker lock(&GIdentityMutex);
    if (!GIdentityKnown) {
        GIdentity = RealIdentity();
        GIdentityKnown = true;
    }
    return GIdentity;
}

// ---- the lock file's text

struct TLockText {
    TLockHolder Holder; // without Since, see SinceText
    QByteArray SinceText;
    QString System;
    qint64 Start = -2;
    QByteArray Token;
};

QString OneLine(QString AText)
{
    AText.replace(u'\r', u' ').replace(u'\n', u' ');
    return AText;
}

QByteArray LockText(const TIdentity &AId, const QByteArray &AToken, const QDateTime &ASince, int ARefreshed)
{
    // One call, so that no value is taken for a place holder.
    return QStringLiteral("\uFEFF"
                          "Kringelfix-Sperre\r\nArbeitsplatz=%1\r\nProzess=%2\r\nProzessstart=%3\r\nSystem=%4\r\n"
                          "Seit=%5\r\nKennung=%6\r\nErneuert=%7\r\n")
        .arg(OneLine(AId.Workstation), QString::number(AId.Process), QString::number(AId.Start), OneLine(AId.System),
             ASince.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")), QString::fromLatin1(AToken),
             QString::number(ARefreshed))
        .toUtf8();
}

TLockText ParseLockText(const QByteArray &AText)
{
    TLockText r;
    for (QByteArray line : AText.split('\n')) {
        line = line.trimmed();
        if (line.startsWith("\xEF\xBB\xBF"))
            line = line.mid(3);
        const qsizetype eq = line.indexOf('=');
        if (eq < 0)
            continue;
        const QByteArray key = line.left(eq), value = line.mid(eq + 1);
        if (key == "Arbeitsplatz")
            r.Holder.Workstation = QString::fromUtf8(value);
        else if (key == "Prozess")
            r.Holder.Process = value.toLongLong();
        else if (key == "Prozessstart")
            r.Start = value.toLongLong();
        else if (key == "System")
            r.System = QString::fromUtf8(value);
        else if (key == "Seit")
            r.SinceText = value;
        else if (key == "Kennung")
            r.Token = value;
    }
    return r;
}

TLook Look(const QString &APath) { return folderlock::Look(APath, KMaxLockText); }

bool ServerNow(const QString &ADir, qint64 &ANowNs)
{
    return folderlock::ServerNow(ADir + u'/' + KProbePrefix + QString::fromLatin1(NewToken()), ANowNs);
}

// ---- holders refresh their lock files; a stuck one is named once

class TRefresher {
public:
    static TRefresher &Get()
    {
        static TRefresher r;
        return r;
    }

    void Add(TFolderLock::TImpl *ALock, const QByteArray &AToken);
    void Remove(TFolderLock::TImpl *ALock, const QByteArray &AToken);
    void Wake(); // the period changed
    bool HeldHere(const QByteArray &AToken)
    {
        std::lock_guard<std::mutex> l(FMutex);
        return FTokens.contains(AToken);
    }
    ~TRefresher()
    {
        {
            std::lock_guard<std::mutex> l(FMutex);
            FStop = true;
        }
        FWake.notify_all();
        if (FThread.joinable())
            FThread.join();
    }

private:
    std::mutex FMutex;
    std::condition_variable FWake;
    std::thread FThread;
    bool FStop = false;
    std::map<TFolderLock::TImpl *, TClock::time_point> FDue;
    QSet<QByteArray> FTokens;

    void Run();
};

QMutex GStuckMutex;
// The holder whose wait ran out, by folder (its token; empty when unknown),
// until the folder is had again.
QHash<QString, QByteArray> GStuck;

bool IsStuck(const QString &ADir, const QByteArray &AToken)
{
    QMutexLocker lock(&GStuckMutex);
    const auto it = GStuck.constFind(ADir);
    return it != GStuck.constEnd() && *it == AToken;
}

void ForgetStuck(const QString &ADir)
{
    QMutexLocker lock(&GStuckMutex);
    GStuck.remove(ADir);
}

// True the first time this holder is found stuck.
bool NoteStuck(const QString &ADir, const QByteArray &AToken)
{
    QMutexLocker lock(&GStuckMutex);
    const auto it = GStuck.constFind(ADir);
    if (it != GStuck.constEnd() && *it == AToken)
        return false;
    GStuck.insert(ADir, AToken);
    return true;
}

QString BusyText(const QString &ADir, const TLockHolder &AHolder)
{
    const QString who = AHolder.Workstation.isEmpty() ? QStringLiteral("einem anderen Arbeitsplatz")
                                                      : QStringLiteral("„%1“").arg(AHolder.Workstation);
    return QStringLiteral("Der Ordner %1 wird gerade von %2 benutzt.\r\nKringelfix schreibt Ihre Ergebnisse, sobald "
                          "er wieder frei ist; es geht nichts verloren. Ist Kringelfix dort abgestürzt, hebt es die "
                          "Sperre nach spätestens %3 Sekunden von selbst auf.")
        .arg(QDir::toNativeSeparators(ADir), who)
        .arg((GStaleMs.load() + 999) / 1000);
}
} // namespace

struct TFolderLock::TImpl {
    QString Dir; // without trailing "/"
    QString LockPath;
    std::unique_ptr<folderlock::TLocalLock> Local;
    bool LocalHeld = false;
    bool FileHeld = false;
    bool Busy = false;
    TLockHolder Holder;
    QByteArray HolderToken;
    QByteArray HolderSince;
    QByteArray Token;
    QDateTime Since;
    qint64 CreatedBootNs = 0;
    int Refreshed = 0; // the refresher's
};

namespace {

// Most locks are held for milliseconds: adding one does not wake the thread,
// which looks twice per period and refreshes what is due.
void TRefresher::Add(TFolderLock::TImpl *ALock, const QByteArray &AToken)
{
    std::lock_guard<std::mutex> l(FMutex);
    FDue[ALock] = TClock::now() + milliseconds(GRefreshMs.load());
    FTokens.insert(AToken);
    if (!FThread.joinable())
        FThread = std::thread([this] { Run(); });
}

void TRefresher::Wake() { FWake.notify_all(); }

void TRefresher::Remove(TFolderLock::TImpl *ALock, const QByteArray &AToken)
{
    std::lock_guard<std::mutex> l(FMutex);
    FDue.erase(ALock);
    FTokens.remove(AToken);
}

void TRefresher::Run()
{
    std::unique_lock<std::mutex> l(FMutex);
    while (!FStop) {
        const auto now = TClock::now();
        for (auto &[lock, due] : FDue) {
            if (due <= now) {
                // Only while it is still ours: a lock taken over from us is
                // somebody else's to write.
                const TLook look = Look(lock->LockPath);
                // The text only grows, so it overwrites itself whole.
                if (look.Exists && ParseLockText(look.Text).Token == lock->Token)
                    Overwrite(lock->LockPath, LockText(Me(), lock->Token, lock->Since, ++lock->Refreshed));
                due = now + milliseconds(GRefreshMs.load());
            }
        }
        FWake.wait_for(l, milliseconds(std::max(GRefreshMs.load() / 2, 1)));
    }
}

// Whether the lock file's holder ran on this system and is gone: the process
// no longer exists, its number now belongs to a later process, or it is this
// very process but none of its locks (a release that could not remove it).
bool DeadOnThisSystem(const TLockText &AText)
{
    const TIdentity me = Me();
    if (me.System.isEmpty() || AText.System != me.System || AText.Holder.Process <= 0)
        return false;
    if (AText.Holder.Process == me.Process && AText.Start == me.Start)
        return !TRefresher::Get().HeldHere(AText.Token);
    const qint64 start = ProcessStart(AText.Holder.Process);
    if (start == -1)
        return true;
    return start >= 0 && AText.Start >= 0 && start != AText.Start;
}

bool OlderThanLimit(const QString &ADir, const TLook &ALook)
{
    qint64 now = 0;
    return ServerNow(ADir, now) && now - ALook.MTimeNs > qint64(GStaleMs.load()) * 1000000;
}

bool Stale(const QString &ADir, const TLook &ALook, bool AByAge)
{
    return DeadOnThisSystem(ParseLockText(ALook.Text)) || (AByAge && OlderThanLimit(ADir, ALook));
}

// Removes the stale lock file ASeen, unless it changed since it was judged.
// Waiters that judged it at the same moment must not remove the fresh lock
// of the first one through, so the removal is done under a guard file of its
// own, created exclusively; a guard left by a takeover that died is judged
// by the same rules.
void TakeOver(const TFolderLock::TImpl &ALock, const TLook &ASeen)
{
    const QString guard = ALock.Dir + u'/' + KGuardName;
    const TFileAccess access = NewFileAccessFor(guard, TNewFileAccess::FollowFolder);
    bool written = false;
    if (CreateExclusive(guard, access, LockText(Me(), NewToken(), QDateTime::currentDateTime(), 0), written) !=
        TCreate::Created) {
        const TLook other = Look(guard);
        if (other.Exists && Stale(ALock.Dir, other, true)) {
            const TLook again = Look(guard);
            if (again.Exists && again.Text == other.Text && again.MTimeNs == other.MTimeNs)
                Remove(guard);
        }
        return;
    }
    const TLook again = Look(ALock.LockPath);
    if (again.Exists && again.Text == ASeen.Text && again.MTimeNs == ASeen.MTimeNs)
        Remove(ALock.LockPath);
    Remove(guard);
}

void NoteHolder(TFolderLock::TImpl &ALock, const TLockText &AText)
{
    ALock.Holder = AText.Holder;
    ALock.HolderToken = AText.Token;
    ALock.HolderSince = AText.SinceText;
}

enum class TStep { Held, Busy, Unguarded };

// Within this machine: an flock on the folder (on Windows an unshared file
// of its own). Unguarded where the file system has no such locks (the lock
// file still follows).
TStep LockThisMachine(TFolderLock::TImpl &ALock, TClock::time_point ADeadline)
{
    ALock.Local = std::make_unique<TLocalLock>(ALock.Dir, KLocalName);
    if (!ALock.Local->Open()) {
        ALock.Local.reset();
        return TStep::Unguarded;
    }
    const auto start = TClock::now();
    bool peeked = false;
    for (int tries = 0;; ++tries) {
        const TLocalLock::TTry got = ALock.Local->Try();
        if (got == TLocalLock::TTry::Held) {
            ALock.LocalHeld = true;
            return TStep::Held;
        }
        if (got == TLocalLock::TTry::NotHere) {
            ALock.Local.reset();
            return TStep::Unguarded;
        }
        const auto now = TClock::now();
        if (now >= ADeadline)
            return TStep::Busy;
        // The usual holder is another instance writing one row; one that has
        // kept the folder beyond a whole wait before is not waited for again.
        if (!peeked && now - start > milliseconds(100)) {
            peeked = true;
            const TLook look = Look(ALock.LockPath);
            if (IsStuck(ALock.Dir, look.Exists ? ParseLockText(look.Text).Token : QByteArray()))
                return TStep::Busy;
        }
        QThread::usleep(tries < 20 ? 100 : 1000);
    }
}

TCreate CreateLockFile(TFolderLock::TImpl &ALock, const TFileAccess &AAccess)
{
    const qint64 created = BootNs();
    const QByteArray token = NewToken();
    const QDateTime since = QDateTime::currentDateTime();
    bool written = false;
    const TCreate r = CreateExclusive(ALock.LockPath, AAccess, LockText(Me(), token, since, 0), written);
    if (r != TCreate::Created)
        return r;
    if (!written) {
        Remove(ALock.LockPath); // a full disk: the write that follows fails on its own
        return TCreate::Impossible;
    }
    ALock.CreatedBootNs = created;
    ALock.Token = token;
    ALock.Since = since;
    ALock.FileHeld = true;
    TRefresher::Get().Add(&ALock, ALock.Token);
    return TCreate::Created;
}

// Across machines: the lock file. False when another holder kept it all the
// wait (or was found stuck from an earlier wait).
bool LockAcrossMachines(TFolderLock::TImpl &ALock, TClock::time_point ADeadline)
{
    const TFileAccess access = NewFileAccessFor(ALock.LockPath, TNewFileAccess::FollowFolder);
    const auto start = TClock::now();
    // A live holder is usually gone within a few milliseconds; only a lock
    // that stays is read and judged, its age at most once a second.
    auto nextLook = start + milliseconds(20);
    auto nextAge = nextLook;
    int sleepUs = 250;
    int refused = 0;
    for (;;) {
        switch (CreateLockFile(ALock, access)) {
        case TCreate::Created:
        case TCreate::Impossible:
            return true;
        case TCreate::Refused:
            // Refused again and again with nothing there: the folder takes no
            // new files; the write that follows fails on its own.
            if (++refused >= 5)
                return true;
            QThread::usleep(1000);
            continue;
        case TCreate::Exists:
            refused = 0;
            break;
        }
        const auto now = TClock::now();
        if (now >= nextLook || now >= ADeadline) {
            nextLook = now + milliseconds(100);
            const TLook look = Look(ALock.LockPath);
            if (look.Exists) {
                const TLockText text = ParseLockText(look.Text);
                NoteHolder(ALock, text);
                // A holder that outlasted a whole wait before is not waited
                // for again, only judged.
                const bool stuck = IsStuck(ALock.Dir, text.Token);
                const bool byAge = stuck || now >= nextAge;
                if (byAge)
                    nextAge = now + milliseconds(1000);
                if (Stale(ALock.Dir, look, byAge)) {
                    TakeOver(ALock, look);
                    sleepUs = 250;
                    continue;
                }
                if (stuck)
                    return false;
            } else {
                sleepUs = 250; // just let go
            }
        }
        if (now >= ADeadline)
            return false;
        QThread::usleep(sleepUs);
        sleepUs = std::min(sleepUs * 2, 20000);
    }
}

// A takeover's guard or a clock probe outlives only a writer killed in the
// middle of one. The first holder of a folder in a run removes those older
// than the limit; its own lock file, just made, gives the server's "now".
void RemoveLockLeftovers(const TFolderLock::TImpl &ALock)
{
    static QMutex mutex;
    static QSet<QString> done;
    {
        QMutexLocker lock(&mutex);
        if (done.contains(ALock.Dir))
            return;
        done.insert(ALock.Dir);
    }
    TFileStamp now;
    if (!FreshStampOf(ALock.LockPath, now))
        return;
    const QStringList names = QDir(ALock.Dir).entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &name : names) {
        if (name != KGuardName && !name.startsWith(KProbePrefix))
            continue;
        const QString path = ALock.Dir + u'/' + name;
        TFileStamp st;
        if (FreshStampOf(path, st) && now.MTimeNs - st.MTimeNs > qint64(GStaleMs.load()) * 1000000)
            Remove(path);
    }
}

void GiveUp(TFolderLock::TImpl &ALock, bool AOnThisMachine)
{
    ALock.Busy = true;
    ALock.Local.reset();
    ALock.LocalHeld = false;
    if (ALock.Holder.Workstation.isEmpty()) {
        const TLook look = Look(ALock.LockPath);
        if (look.Exists)
            NoteHolder(ALock, ParseLockText(look.Text));
    }
    // Another instance here that holds the flock but no lock file (yet).
    if (ALock.Holder.Workstation.isEmpty() && AOnThisMachine)
        ALock.Holder.Workstation = Me().Workstation;
    ALock.Holder.Since =
        QDateTime::fromString(QString::fromLatin1(ALock.HolderSince), QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    if (NoteStuck(ALock.Dir, ALock.HolderToken))
        ShowWarning(BusyText(ALock.Dir, ALock.Holder));
}
} // namespace

TFolderLock::TFolderLock(const QString &ADir, int AWaitMs) : F(std::make_unique<TImpl>())
{
    const auto deadline = TClock::now() + milliseconds(AWaitMs < 0 ? GWaitMs.load() : AWaitMs);
    F->Dir = QDir::cleanPath(ADir);
    F->LockPath = F->Dir + u'/' + KLockName;
    const TStep local = LockThisMachine(*F, deadline);
    if (local == TStep::Busy) {
        GiveUp(*F, true);
        return;
    }
    if (local == TStep::Unguarded && !QFileInfo(F->Dir).isDir())
        return; // no folder: nothing to guard, the write fails on its own
    if (LockAcrossMachines(*F, deadline)) {
        ForgetStuck(F->Dir);
        if (F->FileHeld)
            RemoveLockLeftovers(*F);
        return;
    }
    GiveUp(*F, false);
}

TFolderLock::~TFolderLock()
{
    if (F->FileHeld) {
        TRefresher::Get().Remove(F.get(), F->Token);
        // Only our own: a lock taken over from us belongs to its new holder.
        // Held for less than half the limit (by a clock that counts a
        // machine's sleep too), it cannot have looked stale to anyone; only a
        // longer hold is read back first.
        const bool brief = BootNs() - F->CreatedBootNs < qint64(GStaleMs.load()) * 1000000 / 2;
        if (brief || ParseLockText(Look(F->LockPath).Text).Token == F->Token)
            folderlock::Remove(F->LockPath);
    }
    F->Local.reset(); // releases the local lock
}

bool TFolderLock::Held() const { return F->LocalHeld || F->FileHeld; }

bool TFolderLock::Busy() const { return F->Busy; }

const TLockHolder &TFolderLock::Holder() const { return F->Holder; }

bool IsFolderLockFileName(const QString &AFileName)
{
    return AFileName == KLockName || AFileName == KGuardName || AFileName == KLocalName ||
           AFileName.startsWith(KProbePrefix);
}

void SetFolderLockWaitForTesting(int AMs) { GWaitMs = AMs < 0 ? KFolderLockPatienceMs : AMs; }

void SetFolderLockTimingForTesting(int AStaleMs, int ARefreshMs)
{
    GStaleMs = AStaleMs < 0 ? KStaleLockMs : AStaleMs;
    GRefreshMs = ARefreshMs < 0 ? KLockRefreshMs : ARefreshMs;
    TRefresher::Get().Wake();
}

void PoseAsWorkstationForTesting(const QString &AWorkstation)
{
    QMutexLocker lock(&GIdentityMutex);
    GIdentity = RealIdentity();
    if (!AWorkstation.isEmpty()) {
        GIdentity.Workstation = AWorkstation;
        GIdentity.System = QStringLiteral("test-") + QString::fromLatin1(NewToken());
    }
    GIdentityKnown = true;
}

} // namespace kf
