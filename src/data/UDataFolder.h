// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where the players' data live: the program folder, or "Kringelfix" in the
// user's documents folder when the program folder cannot be written or the
// command line asks for it. Worked out once per run.
#include <QString>
#include <QStringList>

// The data folder, with a trailing "/"; decided on the first call and cached.
QString DataFolder();
QString ProgramFolder();
QString DocumentsDataFolder();
bool IsWritableFolder(const QString &AFolder);
bool DocumentsSwitchGiven();
bool DocumentsSwitchGiven(const QStringList &AArguments); // AArguments[0] is the program
void MigrateToDocuments(const QString &AProgramFolder, const QString &ADocumentsFolder);

// The choice itself, without the cache; DataFolder() calls it with the real
// folders and switch.
QString ChooseDataFolder(const QString &AProgramFolder, const QString &ADocumentsFolder, bool ASwitch);

// Tests: a fixed data folder until reset; reset also forgets the cached one.
void SetDataFolderForTesting(const QString &AFolder);
void ResetDataFolder();
