// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The Widgets side of the platform layer: German translations, the real
// message boxes, file dialogs and opening documents, each behind a service that
// tests replace with a scripted one.
#include "Messages.h"

#include <QString>
#include <QStringList>
#include <deque>
#include <memory>

class QApplication;
class QMessageBox;
class QWidget;

namespace kf {

// Loads Qt's German translations (standard buttons read "Ja", "Nein",
// "Abbrechen") and sets the German locale as the default. Returns false when
// the translation files are missing; the program then runs with English
// standard buttons.
bool InstallGermanTranslations(QApplication &AApp);

// QMessageBox with the icon of the kind. The title defaults to "Kringelfix".
// A question's first button is the default; Esc and the close box give
// Cancel, or No when there is no Cancel. The text is shown as plain text: it
// carries names, notes and paths from files and users, which Qt would
// otherwise render as markup when they look like it.
class TQtMessageService : public TMessageService {
public:
    TMessageResult Show(TMessageKind AKind, const QString &ATitle, const QString &AText,
                        TMessageButtons AButtons) override;
};

// The box that TQtMessageService shows, over AParent. In the patient edition
// its text, buttons and icon are drawn as large as the patient needs
// (ScreenScale.h), as far as the box still fits its screen.
std::unique_ptr<QMessageBox> MakeMessageBox(QWidget *AParent, TMessageKind AKind, const QString &ATitle,
                                            const QString &AText, TMessageButtons AButtons);

// In the patient edition: AWidget's font made readable on its screen
// (ReadableTextPixels), never smaller than it was.
void MakeReadable(QWidget *AWidget);

// A tooltip that shows AText exactly as it is. Tooltips have no text format of
// their own and take anything that looks like markup for rich text, so the
// text goes in escaped, its blanks and line breaks kept.
QString PlainToolTip(const QString &AText);

// File dialogs. Filters use Qt's form ("Ergebnisdateien (*.kfprot)").
class TFileDialogService {
public:
    virtual ~TFileDialogService() = default;
    // Empty result: cancelled.
    virtual QString OpenFileName(QWidget *AParent, const QString &ATitle, const QString &AFolder,
                                 const QString &AFilter) = 0;
    // AProposed is a file name or path. ADefaultSuffix is added when the user
    // types a name without one. Asks before replacing an existing file.
    virtual QString SaveFileName(QWidget *AParent, const QString &ATitle, const QString &AProposed,
                                 const QString &AFilter, const QString &ADefaultSuffix) = 0;
};

class TQtFileDialogService : public TFileDialogService {
public:
    QString OpenFileName(QWidget *AParent, const QString &ATitle, const QString &AFolder,
                         const QString &AFilter) override;
    QString SaveFileName(QWidget *AParent, const QString &ATitle, const QString &AProposed,
                         const QString &AFilter, const QString &ADefaultSuffix) override;
};

TFileDialogService &FileDialogs();
TFileDialogService *SetFileDialogService(TFileDialogService *AService);

// For tests: installs itself for its lifetime; answers from a queue (empty:
// cancelled) and records what was asked.
class TScriptedFileDialogs : public TFileDialogService {
public:
    struct TCall {
        bool Save;
        QString Title, FolderOrProposed, Filter, DefaultSuffix;
    };
    TScriptedFileDialogs();
    ~TScriptedFileDialogs() override;
    TScriptedFileDialogs(const TScriptedFileDialogs &) = delete;
    TScriptedFileDialogs &operator=(const TScriptedFileDialogs &) = delete;

    void Queue(const QString &APath) { FAnswers.push_back(APath); }
    const QList<TCall> &Calls() const { return FCalls; }

    QString OpenFileName(QWidget *, const QString &ATitle, const QString &AFolder,
                         const QString &AFilter) override;
    QString SaveFileName(QWidget *, const QString &ATitle, const QString &AProposed,
                         const QString &AFilter, const QString &ADefaultSuffix) override;

private:
    QString Next();
    QList<TCall> FCalls;
    std::deque<QString> FAnswers;
    TFileDialogService *FPrevious = nullptr;
};

// Opens a file with the desktop's default application. Tests install a
// recorder through SetDocumentOpener.
using TDocumentOpener = bool (*)(const QString &APath);
bool OpenDocument(const QString &APath);
TDocumentOpener SetDocumentOpener(TDocumentOpener AOpener);

} // namespace kf
