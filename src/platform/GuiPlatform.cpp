// SPDX-License-Identifier: GPL-3.0-or-later
#include "GuiPlatform.h"

#include "Edition.h"
#include "Rounding.h"
#include "ScreenScale.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontInfo>
#include <QLabel>
#include <QLayout>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QStyle>
#include <QTranslator>
#include <QUrl>

#include <algorithm>

namespace kf {

// Sets up German texts for Qt and provides the message boxes, tooltips, file dialogs and document
// opening of the program. Outside the therapist edition, boxes and dialogs get text of a readable
// size; a message box is configured first, then enlarged, and shrinks again when shown if its
// screen is too small. File dialogs and document opening go through two replaceable globals, so a
// scripted service can take the place of the real dialogs. It installs itself when constructed and
// puts the former one back when destroyed.
bool InstallGermanTranslations(QApplication &AApp)
{
    // The locale is set even if no translation is found below, so the result tells only about the
    // translations.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const QString dir = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    bool any = false;
    for (const char *name : {"qtbase_de", "qt_de"}) {
        // The application owns an installed translator, which must outlive this call; one that
        // fails to load or install is deleted at once.
        auto *t = new QTranslator(&AApp);
        if (t->load(QString::fromLatin1(name), dir) && QCoreApplication::installTranslator(t)) {
            any = true;
        } else {
            delete t;
        }
    }
    return any;
}

namespace {

// QFontInfo gives the pixels in use also for a font set in points, where QFont::pixelSize() would
// be -1.
int PixelSize(const QFont &AFont) { return QFontInfo(AFont).pixelSize(); }

QFont WithPixelSize(QFont AFont, int APixels)
{
    AFont.setPixelSize(std::max(APixels, 1));
    return AFont;
}

// A message box the patient can read: its font at the readable size, the icon
// grown with it; a box that would not fit its screen so takes smaller text,
// down to the size it had.
class TReadableMessageBox : public QMessageBox {
public:
    explicit TReadableMessageBox(QWidget *AParent) : QMessageBox(AParent) {}

    // The kind is kept in a field of its own because setIconPixmap() in Apply() resets the box's
    // icon() to NoIcon.
    void SetStandardIcon(Icon AIcon)
    {
        FStandardIcon = AIcon;
        setIcon(AIcon);
    }

    // Call it after SetStandardIcon(), since the icon is measured here; without an icon FBaseIcon
    // stays 0 and Apply() adds none.
    void MakeReadable()
    {
        FBasePixels = PixelSize(font());
        // From device pixels to the box's own: a pixmap 96 wide at ratio 2 counts as 48.
        FBaseIcon = iconPixmap().width() / std::max(iconPixmap().devicePixelRatio(), 1.0);
        FPixels = std::max(FBasePixels, ReadableTextPixels(ScreenOf(this)));
        Apply();
    }

protected:
    // Qt sizes the box anew on every layout request; the readable box follows
    // with its own lines.
    bool event(QEvent *AEvent) override
    {
        const bool r = QMessageBox::event(AEvent);
        if (FPixels > 0 && AEvent->type() == QEvent::LayoutRequest && isVisible())
            Relayout();
        return r;
    }

    void showEvent(QShowEvent *AEvent) override
    {
        QMessageBox::showEvent(AEvent); // Qt lays the box out for its text
        if (FPixels == 0)
            return;
        Relayout();
        const QSize room = Room();
        // One pixel less per round, each laid out anew, as the size is known only then. It ends at
        // FBasePixels even if the box still doesn't fit: from 20 with a base of 13, after at most
        // 7 rounds.
        while (FPixels > FBasePixels && (width() > room.width() || height() > room.height())) {
            --FPixels;
            Apply();
            Relayout();
        }
    }

private:
    void Apply()
    {
        setFont(WithPixelSize(font(), FPixels));
        if (FStandardIcon != NoIcon && FBaseIcon > 0) {
            // The icon grows in step with the text: 48 at a base of 13 pixels becomes 96 at 26.
            const int side = kf::Round(FBaseIcon * FPixels / std::max(FBasePixels, 1));
            // A theme may have the icon only small; it is grown then.
            QPixmap icon = style()->standardIcon(StyleIcon(), nullptr, this).pixmap(QSize(side, side));
            if (!icon.isNull() && icon.width() < side)
                icon = icon.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
            setIconPixmap(icon);
        }
    }

    // The largest size for the box's contents: the screen's available area less an allowance for
    // the window frame, scaled to the screen.
    QSize Room() const
    {
        const QScreen *screen = ScreenOf(this);
        return screen->availableGeometry().size() - QSize(KFrameWidth96, KFrameHeight96) * DpiScale(screen);
    }

    // Qt wraps a long text at a width meant for small print; large text gets
    // lines of up to some 25 em, so that a long note stays a box, not a column.
    void Relayout()
    {
        // Qt's internal object name of the text label; if it isn't found, Qt's own layout stays.
        auto *label = findChild<QLabel *>(QStringLiteral("qt_msgbox_label"));
        if (!label || !layout())
            return;
        const QFontMetrics metrics(font());
        // Width of the longest line as written, before any wrapping.
        int natural = 0;
        for (const QString &line : text().split(u'\n'))
            natural = std::max(natural, metrics.horizontalAdvance(line.trimmed()));
        // With FPixels 20 and room for 1600, a natural width of 900 gives min(900, 500, 1200) =
        // 500 and wraps; one of 300 stays 300 and doesn't.
        const int line = std::min({natural, 25 * FPixels, Room().width() * 3 / 4});
        label->setWordWrap(natural > line);
        // Applies the changed wrapping before the widths are read.
        layout()->activate();
        // The box's width less the label's is what surrounds the text: a box of 620 with a label
        // of 520 and lines of 500 becomes 600, unless the layout needs more.
        const int w = std::max(width() - label->width() + line, layout()->totalMinimumSize().width());
        const int h = layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(w)
                                                     : layout()->totalMinimumSize().height();
        setFixedSize(w, h);
        layout()->activate();
        // Drops the layout requests these changes posted; otherwise event() would see them and lay
        // the box out again.
        QCoreApplication::removePostedEvents(this, QEvent::LayoutRequest);
    }

    QStyle::StandardPixmap StyleIcon() const
    {
        switch (FStandardIcon) {
        case Warning: return QStyle::SP_MessageBoxWarning;
        case Critical: return QStyle::SP_MessageBoxCritical;
        case Question: return QStyle::SP_MessageBoxQuestion;
        default: return QStyle::SP_MessageBoxInformation;
        }
    }

    Icon FStandardIcon = NoIcon;
    int FBasePixels = 0;
    double FBaseIcon = 0; // side of the style's icon, in the box's pixels
    // Current text size; 0 until MakeReadable() ran, which leaves the layout to Qt.
    int FPixels = 0;
};

} // namespace

// Only ever enlarges: a font already above the readable size keeps its pixels. A null widget is
// ignored.
void MakeReadable(QWidget *AWidget)
{
    if (!AWidget || IsTherapistEdition())
        return;
    const int px = PixelSize(AWidget->font());
    AWidget->setFont(WithPixelSize(AWidget->font(), std::max(px, ReadableTextPixels(ScreenOf(AWidget)))));
}

std::unique_ptr<QMessageBox> MakeMessageBox(QWidget *AParent, TMessageKind AKind, const QString &ATitle,
                                            const QString &AText, TMessageButtons AButtons)
{
    auto box = std::make_unique<TReadableMessageBox>(AParent);
    box->setWindowTitle(ATitle.isEmpty() ? QStringLiteral("Kringelfix") : ATitle);
    // Markup in the text is shown literally, which also lets Relayout() measure it line by line.
    box->setTextFormat(Qt::PlainText);
    box->setText(AText);
    switch (AKind) {
    case TMessageKind::Information: box->SetStandardIcon(QMessageBox::Information); break;
    case TMessageKind::Warning: box->SetStandardIcon(QMessageBox::Warning); break;
    case TMessageKind::Error: box->SetStandardIcon(QMessageBox::Critical); break;
    case TMessageKind::Question: box->SetStandardIcon(QMessageBox::Question); break;
    }
    // The escape button is the answer when the user presses Escape or closes the box: the
    // declining one wherever there is a choice.
    switch (AButtons) {
    case TMessageButtons::Ok:
        box->setStandardButtons(QMessageBox::Ok);
        box->setDefaultButton(QMessageBox::Ok);
        box->setEscapeButton(QMessageBox::Ok);
        break;
    case TMessageButtons::YesNo:
        box->setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box->setDefaultButton(QMessageBox::Yes);
        box->setEscapeButton(QMessageBox::No);
        break;
    case TMessageButtons::YesNoCancel:
        box->setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        box->setDefaultButton(QMessageBox::Yes);
        box->setEscapeButton(QMessageBox::Cancel);
        break;
    }
    // Last, because it measures the icon set above.
    if (!IsTherapistEdition())
        box->MakeReadable();
    return box;
}

// Blocks until the box is answered. Without an active window the box has no parent; a result that
// is none of the four buttons is mapped by ClosedAnswer().
TMessageResult TQtMessageService::Show(TMessageKind AKind, const QString &ATitle, const QString &AText,
                                       TMessageButtons AButtons)
{
    const std::unique_ptr<QMessageBox> box = MakeMessageBox(QApplication::activeWindow(), AKind, ATitle, AText, AButtons);
    const int r = box->exec();
    switch (r) {
    case QMessageBox::Yes: return TMessageResult::Yes;
    case QMessageBox::No: return TMessageResult::No;
    case QMessageBox::Ok: return TMessageResult::Ok;
    case QMessageBox::Cancel: return TMessageResult::Cancel;
    default: return ClosedAnswer(AButtons);
    }
}

// Qt guesses whether a tooltip is rich text. Escaping the text inside a paragraph settles that,
// keeps its line breaks and shows its special characters literally; empty text stays empty, so no
// tooltip appears.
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
    // The font set by MakeReadable() works only on Qt's own dialog, not on the system's.
    dlg.setOption(QFileDialog::DontUseNativeDialog);
    MakeReadable(&dlg);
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
    MakeReadable(&dlg);
    dlg.setAcceptMode(QFileDialog::AcceptSave);
    dlg.setFileMode(QFileDialog::AnyFile);
    dlg.setDefaultSuffix(ADefaultSuffix);
    const QFileInfo proposed(AProposed);
    // An absolute proposal gives both folder and file name; anything else is offered as a name in
    // the home folder.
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
// Never null: SetFileDialogService() puts the Qt service in place of a null.
TFileDialogService *GFileDialogs = &GQtFileDialogs;

// fromLocalFile() keeps characters such as "#" in a path from being read as parts of a URL.
bool DesktopOpen(const QString &APath) { return QDesktopServices::openUrl(QUrl::fromLocalFile(APath)); }
TDocumentOpener GOpener = &DesktopOpen;
} // namespace

TFileDialogService &FileDialogs() { return *GFileDialogs; }

// Takes no ownership: the service must live until another is set. The former one is returned so
// that the caller can restore it.
TFileDialogService *SetFileDialogService(TFileDialogService *AService)
{
    TFileDialogService *prev = GFileDialogs;
    GFileDialogs = AService ? AService : &GQtFileDialogs;
    return prev;
}

// Nested instances must end in reverse order, or a destructor reinstates a service that is already
// gone.
TScriptedFileDialogs::TScriptedFileDialogs() { FPrevious = SetFileDialogService(this); }
TScriptedFileDialogs::~TScriptedFileDialogs() { SetFileDialogService(FPrevious); }

// With no answers left it returns an empty name, the same as a cancelled dialog.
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
    // The first field tells saving from opening; the proposed name takes the place of the folder.
    FCalls.append({true, ATitle, AProposed, AFilter, ADefaultSuffix});
    return Next();
}

bool OpenDocument(const QString &APath) { return GOpener(APath); }

// Null restores the desktop's opener; the former one is returned for putting back.
TDocumentOpener SetDocumentOpener(TDocumentOpener AOpener)
{
    TDocumentOpener prev = GOpener;
    GOpener = AOpener ? AOpener : &DesktopOpen;
    return prev;
}

} // namespace kf
