// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One folder on a file server, as several workstations see it: an SSH server
// on a free loopback port, with a host key, a client key and a configuration
// of its own in a temporary folder (key-based login to 127.0.0.1 only), and
// the folder mounted with sshfs as often as asked. Each mount keeps its own
// flock, as each PC does on a share. Stop() (also the destructor) unmounts
// and ends everything; the server and the mounts end with this process too
// if it dies.
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>
#include <vector>

class TSshfsShare {
public:
    TSshfsShare() = default;
    ~TSshfsShare() { Stop(); }
    TSshfsShare(const TSshfsShare &) = delete;
    TSshfsShare &operator=(const TSshfsShare &) = delete;

    // Why FUSE mounts cannot be made here; empty where they can.
    static QString FuseUnavailable();

    // Starts the server and mounts the folder AMounts times; AOptions are
    // added to sshfs's "-o" options. False with AError on failure.
    bool Start(int AMounts, const QString &AOptions, QString &AError);
    void Stop();

    QString Folder() const;           // the shared folder itself, on the server
    QString Mount(int AIndex) const;  // where a workstation sees it

private:
    std::unique_ptr<QTemporaryDir> FDir;
    std::unique_ptr<QProcess> FServer;
    std::vector<std::unique_ptr<QProcess>> FMounts;
    QStringList FMountPoints;
};
