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
// folders and switch. A data folder in the user's documents is the user's
// alone: it is created 0700, and what is created in it is the owner's only.
QString ChooseDataFolder(const QString &AProgramFolder, const QString &ADocumentsFolder, bool ASwitch);

// Writes a file handed over between installations (results, plans): a new
// one is the owner's alone, an existing one keeps its access. Into the data
// folder it is written under the folder's lock, as every writer there is.
bool WriteHandedOverFile(const QString &APath, const QByteArray &ABytes);

// Tests: a fixed data folder until reset; reset also forgets the cached one.
void SetDataFolderForTesting(const QString &AFolder);
void ResetDataFolder();
