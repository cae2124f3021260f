// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The player store "users.ini" in the data folder: the list of players and
// every per-player setting, key by key. A refused write raises kf::EWriteError.
#include "IniFile.h"

#include <QString>
#include <QStringList>

class TUserManager {
public:
    TUserManager();                                  // DataFolder() + "users.ini"
    explicit TUserManager(const QString &AFileName); // a store elsewhere
    virtual ~TUserManager();

    void SaveUser(const QString &AUsername);
    void DeleteUser(const QString &AUsername);
    QStringList GetUsers() const; // sorted by the locale's alphabet, case ignored
    bool UserExists(const QString &AUsername) const;
    QString LastUser() const;
    void SetLastUser(const QString &AUsername);
    void SetUserString(const QString &AKey, const QString &AValue);
    QString GetUserString(const QString &AUsername, const QString &AKey, const QString &ADefault) const;

    const QString &CurrentUser() const { return FCurrentUser; }
    void SetCurrentUser(const QString &AUsername) { FCurrentUser = AUsername; }

    const QString &FileName() const { return FIni.FileName(); }

    // Sections that are never players: "Programm" and names ending in "_Solved".
    static bool IsReservedName(const QString &AName);

private:
    kf::TIniFile FIni;
    QString FCurrentUser;

    void Check(bool AWritten) const;
};

// Makes another player current for a few writes and restores the previous one,
// also when a write raises.
class TCurrentUserScope {
public:
    TCurrentUserScope(TUserManager &AStore, const QString &AUsername)
        : FStore(AStore), FPrevious(AStore.CurrentUser())
    {
        AStore.SetCurrentUser(AUsername);
    }
    ~TCurrentUserScope() { FStore.SetCurrentUser(FPrevious); }
    TCurrentUserScope(const TCurrentUserScope &) = delete;
    TCurrentUserScope &operator=(const TCurrentUserScope &) = delete;

private:
    TUserManager &FStore;
    QString FPrevious;
};
