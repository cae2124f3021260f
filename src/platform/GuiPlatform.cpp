// SPDX-License-Identifier: GPL-3.0-or-later
#include "GuiPlatform.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QTranslator>
#include <QUrl>

namespace kf {

bool InstallGermanTranslations(QApplication &AApp)
{
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const QString dir = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    bool any = false;
    for (const char *name : {"qtbase_de", "qt_de"}) {
        auto *t = new QTranslator(&AApp);
        if (t->load(QString::fromLatin1(name), dir) && QCoreApplication::installTranslator(t)) {
            any = true;
        } else {
            delete t;
        }
    }
    return any;
}

TMessageResult TQtMessageService::Show(TMessageKind AKind, const QString &ATitle, const QString &AText,
                                       TMessageButtons AButtons)
{
    QMessageBox box(QApplication::activeWindow());
    box.setWindowTitle(ATitle.isEmpty() ? QStringLiteral("Kringelfix") : ATitle);
    box.setTextFormat(Qt::PlainText);
    box.setText(AText);
    switch (AKind) {
    case TMessageKind::Information: box.setIcon(QMessageBox::Information); break;
    case TMessageKind::Warning: box.setIcon(QMessageBox::Warning); break;
    case TMessageKind::Error: box.setIcon(QMessageBox::Critical); break;
    case TMessageKind::Question: box.setIcon(QMessageBox::Question); break;
    }
    switch (AButtons) {
    case TMessageButtons::Ok:
        box.setStandardButtons(QMessageBox::Ok);
        box.setDefaultButton(QMessageBox::Ok);
        box.setEscapeButton(QMessageBox::Ok);
        break;
    case TMessageButtons::YesNo:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(QMessageBox::Yes);
        box.setEscapeButton(QMessageBox::No);
        break;
    case TMessageButtons::YesNoCancel:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        box.setDefaultButton(QMessageBox::Yes);
        box.setEscapeButton(QMessageBox::Cancel);
        break;
    }
    const int r = box.exec();
    switch (r) {
    case QMessageBox::Yes: return TMessageResult::Yes;
    case QMessageBox::No: return TMessageResult::No;
    case QMessageBox::Ok: return TMessageResult::Ok;
    case QMessageBox::Cancel: return TMessageResult::Cancel;
    default: return ClosedAnswer(AButtons);
    }
}

QString PlainToolTip(const QString &AText)
{
    if (AText.isEmpty())
        return {};
    return QStringLiteral("<p style=\"white-space:pre-wrap\">") + AText.toHtmlEscaped() + QStringLiteral("</p>");
}

namespace {
QString StartFolder(const QString &AFolder)
{
    return AFolder.isEmpty() ? QDir::homePath() : AFolder;
}
} // namespace

QString TQtFileDialogService::OpenFileName(QWidget *AParent, const QString &ATitle, const QString &AFolder,
                                           const QString &AFilter)
{
    QFileDialog dlg(AParent, ATitle, StartFolder(AFolder), AFilter);
    dlg.setOption(QFileDialog::DontUseNativeDialog);
    dlg.setAcceptMode(QFileDialog::AcceptOpen);
    dlg.setFileMode(QFileDialog::ExistingFile);
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
        return {};
    return dlg.selectedFiles().constFirst();
}

QString TQtFileDialogService::SaveFileName(QWidget *AParent, const QString &ATitle, const QString &AProposed,
                                           const QString &AFilter, const QString &ADefaultSuffix)
{
    QFileDialog dlg(AParent, ATitle, QString(), AFilter);
    dlg.setOption(QFileDialog::DontUseNativeDialog);
    dlg.setAcceptMode(QFileDialog::AcceptSave);
    dlg.setFileMode(QFileDialog::AnyFile);
    dlg.setDefaultSuffix(ADefaultSuffix);
    const QFileInfo proposed(AProposed);
    if (proposed.isAbsolute()) {
        dlg.setDirectory(proposed.absolutePath());
        dlg.selectFile(proposed.fileName());
    } else {
        dlg.setDirectory(QDir::homePath());
        dlg.selectFile(AProposed);
    }
    // The dialog itself asks before replacing an existing file.
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
        return {};
    return dlg.selectedFiles().constFirst();
}

namespace {
TQtFileDialogService GQtFileDialogs;
TFileDialogService *GFileDialogs = &GQtFileDialogs;

bool DesktopOpen(const QString &APath) { return QDesktopServices::openUrl(QUrl::fromLocalFile(APath)); }
TDocumentOpener GOpener = &DesktopOpen;
} // namespace

TFileDialogService &FileDialogs() { return *GFileDialogs; }

TFileDialogService *SetFileDialogService(TFileDialogService *AService)
{
    TFileDialogService *prev = GFileDialogs;
    GFileDialogs = AService ? AService : &GQtFileDialogs;
    return prev;
}

TScriptedFileDialogs::TScriptedFileDialogs() { FPrevious = SetFileDialogService(this); }
TScriptedFileDialogs::~TScriptedFileDialogs() { SetFileDialogService(FPrevious); }

QString TScriptedFileDialogs::Next()
{
    if (FAnswers.empty())
        return {};
    QString r = FAnswers.front();
    FAnswers.pop_front();
    return r;
}

QString TScriptedFileDialogs::OpenFileName(QWidget *, const QString &ATitle, const QString &AFolder,
                                           const QString &AFilter)
{
    FCalls.append({false, ATitle, AFolder, AFilter, {}});
    return Next();
}

QString TScriptedFileDialogs::SaveFileName(QWidget *, const QString &ATitle, const QString &AProposed,
                                           const QString &AFilter, const QString &ADefaultSuffix)
{
    FCalls.append({true, ATitle, AProposed, AFilter, ADefaultSuffix});
    return Next();
}

bool OpenDocument(const QString &APath) { return GOpener(APath); }

TDocumentOpener SetDocumentOpener(TDocumentOpener AOpener)
{
    TDocumentOpener prev = GOpener;
    GOpener = AOpener ? AOpener : &DesktopOpen;
    return prev;
}

} // namespace kf
