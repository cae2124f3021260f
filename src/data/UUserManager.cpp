// SPDX-License-Identifier: GPL-3.0-or-later
#include "UUserManager.h"

#include "Errors.h"
#include "TextUtil.h"
#include "UDataFolder.h"

#include <QCollator>
#include <algorithm>

namespace {
// The program's own section lies in the same file as the players' sections, which is why its name
// is barred as a player name.
const QString KProgramm = QStringLiteral("Programm");
const QString KLastUser = QStringLiteral("LastUser");
} // namespace

TUserManager::TUserManager() : FIni(DataFolder() + QStringLiteral("users.ini")) {}

TUserManager::TUserManager(const QString &AFileName) : FIni(AFileName) {}

TUserManager::~TUserManager() = default;

// Turns the store's false into an exception, so a caller that makes several writes stops at the
// first one refused.
void TUserManager::Check(bool AWritten) const
{
    if (!AWritten)
        throw kf::EWriteError(FIni.FileName());
}

bool TUserManager::IsReservedName(const QString &AName)
{
    // Blanks around the name and the letter case of the suffix don't matter: "Anna_solved " is
    // reserved too.
    const QString n = AName.trimmed();
    return kf::SameTextAscii(n, KProgramm) ||
           n.endsWith(QStringLiteral("_Solved"), Qt::CaseInsensitive);
}

void TUserManager::SaveUser(const QString &AUsername)
{
    // The reserved sections would otherwise pass for a player (a results file
    // naming "Programm" must not write into the program's section).
    if (AUsername.trimmed().isEmpty() || IsReservedName(AUsername) || UserExists(AUsername))
        return;
    // A player exists once his section has a key, so this first write is what creates him.
    Check(FIni.WriteString(AUsername, QStringLiteral("TotalSolvedCount"), QStringLiteral("0")));
}

void TUserManager::DeleteUser(const QString &AUsername)
{
    if (IsReservedName(AUsername))
        return;
    // Three separate writes: when one raises, those before it stay done and those after it are not
    // tried.
    Check(FIni.EraseSection(AUsername));
    Check(FIni.EraseSection(AUsername + QStringLiteral("_Solved")));
    // Otherwise the store would go on naming a deleted player as the last one.
    if (LastUser().compare(AUsername, Qt::CaseInsensitive) == 0)
        Check(FIni.EraseKey(KProgramm, KLastUser));
}

QStringList TUserManager::GetUsers() const
{
    QStringList r;
    // Sections that differ only in letter case give one entry, in the spelling met first.
    for (const QString &s : FIni.Sections())
        if (!IsReservedName(s) && !r.contains(s, Qt::CaseInsensitive))
            r << s;
    QCollator c;
    c.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(r.begin(), r.end(), [&c](const QString &a, const QString &b) { return c.compare(a, b) < 0; });
    return r;
}

bool TUserManager::UserExists(const QString &AUsername) const
{
    return !IsReservedName(AUsername) && FIni.SectionHasKeys(AUsername);
}

QString TUserManager::LastUser() const { return FIni.ReadString(KProgramm, KLastUser, QString()); }

void TUserManager::SetLastUser(const QString &AUsername) { Check(FIni.WriteString(KProgramm, KLastUser, AUsername)); }

// Writes to the current player and does nothing while there is none, whereas GetUserString takes
// the name as an argument. To write for somebody else, wrap the calls in a TCurrentUserScope.
void TUserManager::SetUserString(const QString &AKey, const QString &AValue)
{
    if (FCurrentUser.isEmpty() || IsReservedName(FCurrentUser))
        return;
    Check(FIni.WriteString(FCurrentUser, AKey, AValue));
}

QString TUserManager::GetUserString(const QString &AUsername, const QString &AKey, const QString &ADefault) const
{
    if (AUsername.isEmpty() || IsReservedName(AUsername))
        return ADefault;
    return FIni.ReadString(AUsername, AKey, ADefault);
}
