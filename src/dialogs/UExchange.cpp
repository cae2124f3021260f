// SPDX-License-Identifier: GPL-3.0-or-later
#include "UExchange.h"

#include "Clock.h"
#include "Errors.h"
#include "GuiPlatform.h"
#include "Messages.h"
#include "TextUtil.h"
#include "UGame.h"
#include "UProtocol.h"
#include "UUserManager.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QStandardPaths>

namespace {

const QString KResultsFilter = QStringLiteral("Kringelfix-Ergebnisse (*.kfprot)");

bool SamePlayer(const QString &A, const QString &B) { return A.compare(B, Qt::CaseInsensitive) == 0; }

// The name under which the store keeps a player, for a name in any letter
// case; the protocol file is named by it.
QString StoredName(const TUserManager &AUsers, const QString &AName)
{
    // A file that names "anna" is thus led to the stored "Anna"; a name the store doesn't have
    // comes back unchanged.
    for (const QString &u : AUsers.GetUsers())
        if (SamePlayer(u, AName))
            return u;
    return AName;
}

// Why a name from a results file can never become a player here; empty when it
// can. The player selection's length limit is its own: any name that the store
// and the protocol's file names can hold is taken.
QString WhyNoNewPlayer(const QString &AName)
{
    // The checks go from blank through reserved and unprintable to too long, and the first that
    // applies gives the message. Length is counted last, in UTF-8 bytes of the whole pending file
    // name with its ending: up to 215 pass, and an umlaut takes two of them.
    if (AName.trimmed().isEmpty())
        return QStringLiteral("Die Datei nennt keinen Spieler, darum kann hier kein neuer Spieler angelegt werden.");
    const QString shown = QStringLiteral("Der Name \"%1\" ").arg(ShownName(AName));
    if (TUserManager::IsReservedName(AName)) {
        // IsReservedName covers two cases without saying which, so the suffix is tested again to
        // choose the text; what remains is the program's own section.
        if (AName.trimmed().endsWith(QStringLiteral("_Solved"), Qt::CaseInsensitive))
            return shown + QStringLiteral("endet auf \"_Solved\". Solche Namen verwendet Kringelfix selbst; sie "
                                          "können keine Spieler sein.");
        return shown + QStringLiteral("ist für die Einstellungen von Kringelfix reserviert und kann kein Spieler "
                                      "sein.");
    }
    // Besides control characters, the Unicode line and paragraph separators count as line breaks.
    const bool breaksLine = std::any_of(AName.begin(), AName.end(), [](QChar c) {
        return c.category() == QChar::Other_Control || c.category() == QChar::Separator_Line ||
               c.category() == QChar::Separator_Paragraph;
    });
    if (breaksLine)
        return shown + QStringLiteral("enthält einen Zeilenumbruch oder ein Steuerzeichen und kann kein Spieler "
                                      "sein.");
    // Room beside the longest of the player's files for the temporary names
    // that writing it takes, within the usual limit of 255 bytes a file name.
    if (QFileInfo(PendingPath(AName)).fileName().toUtf8().size() > 255 - 40)
        return shown + QStringLiteral("ist zu lang, um die Protokolldatei eines Spielers zu benennen.");
    return {};
}

} // namespace

QString UserDocumentsFolder()
{
    QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (docs.isEmpty())
        docs = QDir::homePath();
    // Callers add their own "/", so trailing ones are removed; the length test keeps a bare root
    // "/" from becoming empty.
    while (docs.size() > 1 && docs.endsWith(u'/'))
        docs.chop(1);
    return docs;
}

QString FileNamePart(const QString &APlayer)
{
    QString r = APlayer;
    // A separator left in the name would turn the proposed file name into a path through another
    // folder.
    for (QChar &c : r)
        if (c == u'/' || c == u'\\' || c.category() == QChar::Other_Control)
            c = u'_';
    // These two names mean folders; they become "_" and "__".
    if (r == QStringLiteral(".") || r == QStringLiteral(".."))
        r.fill(u'_');
    return r;
}

QString ShownName(const QString &AName, int AMaxLength)
{
    QString r = AName;
    // For messages only: a line break in a name from a file would otherwise tear the text apart.
    // The ellipsis comes on top of AMaxLength, so with a limit of 10 a longer name is shown as 10
    // characters and the ellipsis.
    for (QChar &c : r)
        if (c.category() == QChar::Other_Control)
            c = u' ';
    if (r.size() > AMaxLength)
        r = r.left(AMaxLength) + QChar(0x2026);
    return r;
}

bool ExportResultsCommand(QWidget *AParent, TUserManager &AUsers)
{
    const QString player = AUsers.CurrentUser();
    if (player.isEmpty())
        return false;
    const QString proposed = UserDocumentsFolder() + u'/' + FileNamePart(player) + QStringLiteral(" Ergebnisse ") +
                             kf::Today().toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(".kfprot");
    const QString path = kf::FileDialogs().SaveFileName(AParent, QStringLiteral("Ergebnisse weitergeben"), proposed,
                                                        KResultsFilter, QStringLiteral("kfprot"));
    if (path.isEmpty())
        return false;
    // Only a negative count is a failure; 0 rounds still counts as saved.
    const int n = ExportResults(player, path);
    if (n < 0) {
        kf::ShowError(QStringLiteral("Die Datei konnte nicht gespeichert werden."));
        return false;
    }
    kf::ShowInformation(QStringLiteral("Ihre Ergebnisse (%1 Aufgaben) sind gespeichert:").arg(n) +
                        QStringLiteral("\r\n") + path + QStringLiteral("\r\n\r\n") +
                        QStringLiteral("Geben Sie die Datei Ihrem Therapeuten, zum Beispiel per E-Mail oder ") +
                        QStringLiteral("auf einem USB-Stick. Sie können jedes Mal einfach alle Ergebnisse ") +
                        QStringLiteral("weitergeben - doppelte werden beim Einlesen erkannt."));
    return true;
}

namespace {

// Chooses the file, settles which player gets the rows, adds them, and then may move that player's
// position. The outcome is filled in step by step, so it stays correct for the steps already done
// when a later one returns early or the store raises: a new player can be reported as created
// although the import failed.
void RunImport(QWidget *AParent, TUserManager &AUsers, TImportOutcome &out)
{
    const QString path = kf::FileDialogs().OpenFileName(AParent, QStringLiteral("Ergebnisse einlesen"),
                                                        UserDocumentsFolder(), KResultsFilter);
    if (path.isEmpty())
        return;

    QString filePlayer;
    QStringList lines;
    if (!ReadResultsFile(path, filePlayer, lines)) {
        kf::ShowError(QStringLiteral("Diese Datei enthält keine Kringelfix-Ergebnisse."));
        return;
    }

    const QString current = AUsers.CurrentUser();
    QString target;
    // A file without a player name, or with one unknown here, goes to the question below.
    if (!filePlayer.isEmpty() && AUsers.UserExists(filePlayer)) {
        if (kf::AskYesNo(QStringLiteral("Ergebnisse von \"%1\" einlesen?").arg(ShownName(filePlayer))) !=
            kf::TMessageResult::Yes)
            return;
        target = StoredName(AUsers, filePlayer);
    } else {
        // Both names are put in by a single arg call, so a "%2" inside the file's player name
        // stays plain text; two chained calls would replace it.
        const QString q = QStringLiteral("Den Spieler \"%1\" gibt es hier noch nicht.\r\n\r\n"
                                         "Ja: als neuen Spieler anlegen\r\n"
                                         "Nein: dem aktuellen Spieler \"%2\" zuordnen")
                              .arg(ShownName(filePlayer), current);
        switch (kf::AskYesNoCancel(q)) {
        case kf::TMessageResult::Yes: {
            QString why = WhyNoNewPlayer(filePlayer);
            if (why.isEmpty()) {
                AUsers.SaveUser(filePlayer);
                // SaveUser returns without a word when it declines a name, so only asking the
                // store again shows whether the player is there.
                if (AUsers.UserExists(filePlayer)) {
                    target = StoredName(AUsers, filePlayer);
                    out.PlayerCreated = true;
                    break;
                }
                why = QStringLiteral("Der Spieler \"%1\" konnte nicht angelegt werden.").arg(ShownName(filePlayer));
            }
            // Yes never ends in silence: say why, and what the therapist can do.
            why += QStringLiteral("\r\n\r\nEs wurde nichts eingelesen.");
            if (!current.isEmpty())
                why += QStringLiteral(" Mit \"Nein\" beim nächsten Einlesen gehen die Ergebnisse an den aktuellen "
                                      "Spieler \"%1\".")
                           .arg(current);
            kf::ShowWarning(why);
            return;
        }
        case kf::TMessageResult::No:
            target = current;
            break;
        default:
            break;
        }
    }
    // Empty after Cancel, and after No while there is no current player; nothing has been written
    // by then.
    if (target.isEmpty())
        return;
    // Set before the rows are written, so the caller knows the player meant even if the protocol
    // can't be written.
    out.Target = target;
    out.TargetIsCurrent = SamePlayer(target, current);

    int added = 0, present = 0;
    if (!ImportRows(target, lines, added, present)) {
        kf::ShowError(QStringLiteral("Das Protokoll von \"%1\" konnte nicht geschrieben werden.\r\n"
                                     "Ist es gerade in Excel geöffnet? Bitte schließen und noch einmal einlesen.")
                          .arg(target));
        return;
    }
    out.Imported = true;
    QString msg = QStringLiteral("%1 Durchgänge übernommen, %2 waren schon vorhanden.").arg(added).arg(present);

    // Without new rows the player's position stays as it is, so reading the same file a second
    // time can't set him back.
    if (added > 0) {
        const TProtocolRows rows = ReadPlayerRows(target);
        if (!rows.isEmpty()) {
            // The position is taken over only if the newest row of the whole protocol is among the
            // file's lines. If the player has done a later round here, that row is not in the file
            // and his own position stands. Both sides are case-folded, so letter case can't hide a
            // match.
            QSet<QString> fileLines;
            fileLines.reserve(lines.size());
            for (const QString &l : lines)
                fileLines.insert(l.toCaseFolded());
            const TProtocolRow &newest = rows.constLast();
            if (fileLines.contains(newest.Line.toCaseFolded())) {
                // One number holds both parts, the level in the last digit: 23 gives Stufe 23 / 10
                // + 1 = 3 and Level 3.
                const int p = newest.NextPos;
                {
                    // SetUserString writes to the current player, who may be someone else. The
                    // block's end, or a raised error, brings the previous one back.
                    const TCurrentUserScope scope(AUsers, target);
                    AUsers.SetUserString(QStringLiteral("Stufe"), QString::number(p / 10 + 1));
                    AUsers.SetUserString(QStringLiteral("Level"), QString::number(p % 10));
                    // A missing or unreadable best level counts as -1, so that even position 0 is
                    // recorded. The value is only ever raised here.
                    const int best =
                        kf::StrToIntDef(AUsers.GetUserString(target, QStringLiteral("Bestlevel"), QString()), -1);
                    if (best < p)
                        AUsers.SetUserString(QStringLiteral("Bestlevel"), QString::number(p));
                }
                // Reached only after the writes above went through; when one raises, the rows stay
                // imported and this stays false.
                out.PositionTaken = true;
                msg += QStringLiteral("\r\n\r\n") + QStringLiteral("%1 macht weiter mit Stufe %2.")
                                                        .arg(target, TGame::StufeLabel(p / 10, p % 10));
            }
        }
    }
    kf::ShowInformation(msg);
}

} // namespace

TImportOutcome ImportResultsCommand(QWidget *AParent, TUserManager &AUsers, bool ATherapist)
{
    TImportOutcome out;
    // Outside the therapist edition no dialog opens and the untouched outcome is returned.
    if (!ATherapist)
        return out;
    try {
        // The outcome is declared outside the try block and passed by reference, so what was done
        // before an error still reaches the caller. The closing message with the counts is then
        // replaced by the error text.
        RunImport(AParent, AUsers, out);
    } catch (const kf::EKfError &e) {
        // The player store refused a write (new player or position).
        kf::ShowError(e.Message());
    }
    return out;
}
