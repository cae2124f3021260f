// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The commands that hand results between the editions: the patient's export
// to a ".kfprot" file and the therapist's import of such a file into his own
// protocol of that patient, with the position take-over. Both run their file
// dialogs through kf::FileDialogs() and speak through the message layer.
#include <QString>

class QWidget;
class TUserManager;

// The user's documents folder (the file dialogs start there), without a
// trailing "/"; the home folder when the system names none.
QString UserDocumentsFolder();

// A player's name as part of a proposed file name: unchanged unless it holds
// characters that would lead the name into another folder.
QString FileNamePart(const QString &APlayer);

// A name taken from another installation's file as it is put into a message:
// control characters become blanks, and one longer than AMaxLength is cut
// there and ends in an ellipsis.
QString ShownName(const QString &AName, int AMaxLength = 40);

// What the main window must do after "Ergebnisse einlesen ...".
struct TImportOutcome {
    bool Imported = false;         // rows were merged and the result reported
    QString Target;                // the player whose protocol took the rows
    bool TargetIsCurrent = false;  // on the start screen: reload him and rebuild it
    bool PositionTaken = false;    // the target's "Stufe", "Level" (and "Bestlevel") changed
    bool PlayerCreated = false;    // a new player was created for the file
};

// "Ergebnisse weitergeben ..." for the store's current player (both editions).
// Nothing happens without a current player. True when a file was written.
bool ExportResultsCommand(QWidget *AParent, TUserManager &AUsers);

// "Ergebnisse einlesen ..." (therapist edition only; does nothing otherwise).
TImportOutcome ImportResultsCommand(QWidget *AParent, TUserManager &AUsers, bool ATherapist);
