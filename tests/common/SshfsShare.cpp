// SPDX-License-Identifier: GPL-3.0-or-later
#include "SshfsShare.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>
#include <QThread>

#include <arpa/inet.h>
#include <csignal>
#include <fcntl.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace {
// Runs a private sshd and several sshfs processes as child processes and keeps track of them until
// they are torn down. Start makes the keys, writes the configuration, waits until the server
// accepts a connection, then mounts one point after another, since each mount logs in to that
// server. Readiness is polled from outside, by connecting to the port and by asking the kernel for
// the file system type of the mount point. What Start has stored stays in the members even when it
// fails, and Stop takes it down in reverse order.
constexpr unsigned long KFuseMagic = 0x65735546;

QString Find(const char *AName)
{
    return QStandardPaths::findExecutable(QString::fromLatin1(AName),
                                          {"/usr/sbin", "/usr/bin", "/sbin", "/bin", "/usr/local/sbin", "/usr/local/bin"});
}

// A child that ends when this process does, even when it is killed.
std::unique_ptr<QProcess> Child(const QString &AProgram, const QStringList &AArguments)
{
    auto p = std::make_unique<QProcess>();
    p->setProgram(AProgram);
    p->setArguments(AArguments);
    // The modifier runs in the child between fork and exec. The death signal survives the exec of
    // an ordinary program, so it still reaches sshd or sshfs.
    p->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    p->start();
    return p;
}

bool Run(const QString &AProgram, const QStringList &AArguments, QString &AError)
{
    QProcess p;
    p.start(AProgram, AArguments);
    // A program that cannot be started, runs over 30 seconds, crashes or returns a non-zero code
    // counts as failed.
    if (p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0)
        return true;
    AError = AProgram + ": " + QString::fromLocal8Bit(p.readAllStandardError());
    return false;
}

// Binding to port 0 lets the kernel choose, and getsockname reads the choice back. The port is
// free again once the socket closes, so another process can take it before sshd does; Start's
// retries cover that. Returns 0 when binding fails.
int FreePort()
{
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    int port = 0;
    if (::bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 &&
        ::getsockname(s, reinterpret_cast<sockaddr *>(&a), &n) == 0)
        port = ntohs(a.sin_port);
    ::close(s);
    return port;
}

bool Accepts(int APort)
{
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(quint16(APort));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(s, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
    ::close(s);
    return ok;
}

bool IsFuseMount(const QString &APath)
{
    struct statfs fs;
    // Before sshfs has mounted, the path is a plain folder with its parent's file system type, so
    // a match shows that the mount is up. A failing statfs counts as not mounted.
    return ::statfs(QFile::encodeName(APath).constData(), &fs) == 0 && (unsigned long)fs.f_type == KFuseMagic;
}

QString UserName()
{
    // The effective user is the one sshd and sshfs run as; the name serves both AllowUsers and the
    // sshfs login, which must agree.
    const passwd *pw = ::getpwuid(::geteuid());
    return pw ? QString::fromLocal8Bit(pw->pw_name) : QString();
}
} // namespace

QString TSshfsShare::FuseUnavailable()
{
    // Opening for read and write also catches a device that exists but is denied to this user.
    const int fd = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return QStringLiteral("FUSE is not available here (/dev/fuse cannot be opened)");
    ::close(fd);
    if (Find("fusermount3").isEmpty())
        return QStringLiteral("FUSE is not available here (no fusermount3)");
    return {};
}

QString TSshfsShare::Folder() const { return FDir ? FDir->filePath("share") : QString(); }

// AIndex counts from 0 while the folders count from 1: Mount(0) is "mount1". An index out of range
// gives an empty string.
QString TSshfsShare::Mount(int AIndex) const { return FMountPoints.value(AIndex); }

bool TSshfsShare::Start(int AMounts, const QString &AOptions, QString &AError)
{
    const QString sshd = Find("sshd"), keygen = Find("ssh-keygen"), sshfs = Find("sshfs");
    if (sshd.isEmpty() || keygen.isEmpty() || sshfs.isEmpty()) {
        AError = QStringLiteral("sshd, ssh-keygen or sshfs missing (Debian packages openssh-server, sshfs)");
        return false;
    }
    FDir = std::make_unique<QTemporaryDir>(QDir::tempPath() + "/kf-share-XXXXXX");
    if (!FDir->isValid() || !QDir().mkpath(Folder())) {
        AError = QStringLiteral("no temporary folder");
        return false;
    }
    const QString host = FDir->filePath("host_key"), id = FDir->filePath("id");
    if (!Run(keygen, {"-q", "-t", "ed25519", "-N", "", "-f", host}, AError) ||
        !Run(keygen, {"-q", "-t", "ed25519", "-N", "", "-f", id}, AError))
        return false;
    QFile::copy(id + ".pub", FDir->filePath("authorized_keys"));
    if (::geteuid() == 0)
        QDir().mkpath("/run/sshd"); // the server's privilege separation wants it

    const QString user = UserName();
    // Each attempt takes a new port and rewrites the configuration; once a server is up, the body
    // returns either way.
    for (int attempt = 0; attempt < 5 && !FServer; ++attempt) {
        const int port = FreePort();
        QFile cfg(FDir->filePath("sshd_config"));
        if (!cfg.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return false;
        cfg.write(QStringLiteral("Port %1\nListenAddress 127.0.0.1\nHostKey %2\nPidFile %3\nAuthorizedKeysFile %4\n"
                                 "AllowUsers %5\nPermitRootLogin prohibit-password\nPasswordAuthentication no\n"
                                 "KbdInteractiveAuthentication no\nUsePAM no\nStrictModes no\nX11Forwarding no\n"
                                 "AllowTcpForwarding no\nPrintMotd no\nLogLevel ERROR\n"
                                 "Subsystem sftp internal-sftp\n")
                      .arg(port)
                      .arg(host, FDir->filePath("sshd.pid"), FDir->filePath("authorized_keys"), user)
                      .toUtf8());
        cfg.close();
        // With -D sshd stays in the foreground, so the QProcess state and the death signal apply
        // to the server itself; -e sends its log to stderr, where AError gets its text.
        auto server = Child(sshd, {"-D", "-e", "-f", cfg.fileName()});
        QElapsedTimer t;
        t.start();
        while (server->state() != QProcess::NotRunning && !Accepts(port) && t.elapsed() < 10000)
            QThread::msleep(20);
        if (server->state() == QProcess::NotRunning || !Accepts(port)) {
            server->waitForFinished(1000);
            AError = "sshd: " + QString::fromLocal8Bit(server->readAllStandardError());
            continue; // perhaps the port was taken meanwhile
        }
        // Stored before mounting, so that Stop ends the server even if a mount fails.
        FServer = std::move(server);

        for (int i = 0; i < AMounts; ++i) {
            const QString mnt = FDir->filePath(QStringLiteral("mount%1").arg(i + 1));
            QDir().mkpath(mnt);
            // The host key is new on every start, so no known_hosts entry could match it;
            // BatchMode makes ssh fail rather than wait for an answer nobody gives.
            QString options = QStringLiteral("port=%1,IdentityFile=%2,IdentitiesOnly=yes,StrictHostKeyChecking=no,"
                                             "UserKnownHostsFile=/dev/null,BatchMode=yes,LogLevel=ERROR,auto_unmount")
                                  .arg(port)
                                  .arg(id);
            if (!AOptions.isEmpty())
                options += u',' + AOptions;
            // -f keeps sshfs a direct child that can be watched and ended; -F /dev/null keeps the
            // user's own ssh configuration out.
            auto m = Child(sshfs, {"-f", "-F", "/dev/null", user + "@127.0.0.1:" + Folder(), mnt, "-o", options});
            t.restart();
            while (m->state() != QProcess::NotRunning && !IsFuseMount(mnt) && t.elapsed() < 10000)
                QThread::msleep(20);
            const bool mounted = IsFuseMount(mnt);
            // Recorded before the result is checked, so Stop also clears up a mount that failed or
            // came too late.
            FMounts.push_back(std::move(m));
            FMountPoints << mnt;
            if (!mounted) {
                AError = "sshfs: " + QString::fromLocal8Bit(FMounts.back()->readAllStandardError());
                return false;
            }
        }
        return true;
    }
    return false;
}

void TSshfsShare::Stop()
{
    const QString fusermount = Find("fusermount3");
    // Unmounting comes first, while server and sshfs still answer; -z detaches a mount even when
    // files on it are open.
    for (const QString &mnt : std::as_const(FMountPoints))
        if (IsFuseMount(mnt))
            QProcess::execute(fusermount, {"-u", "-z", mnt});
    for (auto &m : FMounts) {
        m->terminate();
        if (!m->waitForFinished(5000)) {
            m->kill();
            m->waitForFinished(2000);
        }
    }
    FMounts.clear();
    FMountPoints.clear();
    if (FServer) {
        FServer->terminate();
        if (!FServer->waitForFinished(5000)) {
            FServer->kill();
            FServer->waitForFinished(2000);
        }
        FServer.reset();
    }
    // Last, because removing the temporary folder deletes recursively and would otherwise reach
    // through a live mount. With everything reset, a second Stop finds nothing to do.
    FDir.reset();
}
