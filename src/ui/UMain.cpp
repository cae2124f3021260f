// SPDX-License-Identifier: GPL-3.0-or-later
#include "UMain.h"

#include "Edition.h"
#include "Errors.h"
#include "GuiPlatform.h"
#include "Messages.h"
#include "RandomGen.h"
#include "TextUtil.h"
#include "UDataFolder.h"
#include "UExchange.h"
#include "UGame.h"
#include "UOverview.h"
#include "UPlanDialog.h"
#include "UProtocol.h"
#include "USettings.h"
#include "USound.h"
#include "UStartScreen.h"
#include "UStats.h"
#include "USummary.h"
#include "UUserManager.h"
#include "UWelcome.h"
#include "UiFont.h"
#include "Clock.h"

#include <QAction>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QTouchEvent>

#include <algorithm>
#include <cmath>
#include <limits>


namespace {

const QString KTitle = QStringLiteral("Kringelfix");
constexpr int KFrameMs = 15;
constexpr std::int64_t KContinueMs = 1000;
constexpr std::int64_t KNoticeMs = 800;
constexpr std::int64_t KBannerMs = 2600;
// Beyond this share of the frame (per cent) a frame step asks for all of it;
// the second where the part holds a moving board's tiles' places.
constexpr qint64 KPartShare = 30;
constexpr qint64 KMovingShare = 65;
// The moving tiles' places in bands of this many rows: fewer rectangles for
// the window system to show, at a few per cent more of the frame.
constexpr int KMovingBandRows = 32;
constexpr qint64 KRectPixels = 4000;
// A moving board whose region did not pay in this many steps in a row is laid
// whole for the next KWholeSteps before its region is worked out again: with
// many small characters it hardly ever pays, and working it out costs a few
// per cent of a frame. A board near the bound misses now and then, and keeps
// its region.
constexpr int KMissesInARow = 4;
constexpr int KWholeSteps = 15;

} // namespace

// ---------------------------------------------------------------------------
// Paint box

TPaintBoxGame::TPaintBoxGame(TFormMain *AOwner) : QWidget(AOwner), FOwner(AOwner)
{
    setAttribute(Qt::WA_OpaquePaintEvent); // nothing erases it before painting
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_AcceptTouchEvents); // taps are taken here, not as Qt's mouse events
    setFocusPolicy(Qt::NoFocus);           // keys go to the window
}

// A finger on a touch screen is one left click where it comes down, as a
// mouse press is, however long it stays: a long press is no right click. The
// touch is accepted, so Qt makes no mouse events of it.
bool TPaintBoxGame::event(QEvent *AEvent)
{
    switch (AEvent->type()) {
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel: {
        auto *touch = static_cast<QTouchEvent *>(AEvent);
        // A touchpad's fingers move the pointer; its taps arrive as clicks.
        if (touch->device()->type() != QInputDevice::DeviceType::TouchScreen) {
            AEvent->ignore();
            return false;
        }
        FTouchScreen = true;
        AEvent->accept();
        if (AEvent->type() == QEvent::TouchBegin && !touch->points().isEmpty()) {
            const QPoint pos = touch->points().first().position().toPoint();
            FOwner->PaintBoxGameMouseDown(Qt::LeftButton, pos.x(), pos.y());
        }
        return true;
    }
    default:
        return QWidget::event(AEvent);
    }
}

void TPaintBoxGame::paintEvent(QPaintEvent *AEvent) { FOwner->PaintBoxGamePaint(AEvent->region()); }

// Also for the second press of a double click, which QWidget passes here.
void TPaintBoxGame::mousePressEvent(QMouseEvent *AEvent)
{
    AEvent->accept();
    if (IsCopyOfTouch(AEvent))
        return;
    const QPoint pos = AEvent->position().toPoint();
    FOwner->PaintBoxGameMouseDown(AEvent->button(), pos.x(), pos.y());
}

// A mouse event made of a touch that was taken as a tap already: one that
// comes from the touch screen itself, or, once the touch screen has been
// heard, one the platform made (some deliver both the touch and their own
// mouse events for it).
bool TPaintBoxGame::IsCopyOfTouch(const QMouseEvent *AEvent) const
{
    if (AEvent->device() && AEvent->device()->type() == QInputDevice::DeviceType::TouchScreen)
        return true;
    return FTouchScreen && AEvent->source() == Qt::MouseEventSynthesizedBySystem;
}

// ---------------------------------------------------------------------------
// Creation and shutdown

TFormMain::TFormMain(const TFormMainSetup &ASetup, QWidget *AParent) : QWidget(AParent)
{
    FormCreate(ASetup);
}

TFormMain::~TFormMain() { FormDestroy(); }

void TFormMain::FormCreate(const TFormMainSetup &ASetup)
{
    setWindowFlag(Qt::FramelessWindowHint);
    setWindowTitle(KTitle);
    FTitelBasis = windowTitle();
    setFocusPolicy(Qt::StrongFocus);
    setAutoFillBackground(false);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::black);
    setPalette(pal);
    setFont(kf::UiFont(QStringLiteral("Segoe UI"), 12)); // 9 pt at 96 DPI
    resize(1366, 768);

    FPaintBoxGame = new TPaintBoxGame(this);
    FPaintBoxGame->setGeometry(rect());
    FTimerAnim = new QTimer(this);
    FTimerAnim->setInterval(KFrameMs);
    FTimerAnim->setTimerType(Qt::PreciseTimer);
    connect(FTimerAnim, &QTimer::timeout, this, [this] { TimerAnimTimer(); });

    FClock.Start();
    FLayoutDirty = true; // the frame goes into the backing store; a buffer only where it cannot

    const QString programFolder = ProgramFolder();
    const QString assets = ASetup.AssetFolder.isEmpty() ? AssetFolder(programFolder) : ASetup.AssetFolder;
    FLibrary = std::make_unique<TGlyphLibrary>();
    FLibrary->LoadFolder(assets);
    if (FLibrary->Count() == 0)
        kf::ShowWarning(QStringLiteral("Es wurden keine Zeichensätze gefunden in\r\n") + assets);

    FStufen = std::make_unique<TStufenList>();
    FStufen->LoadFromFile(ASetup.StufenFile.isEmpty() ? FindStufenFile(programFolder) : ASetup.StufenFile);

    FGame = std::make_unique<TGame>(FStufen.get());
    FBoard = std::make_unique<TBoardPainter>();
    FStart = std::make_unique<TStartScreen>(FLibrary.get(), FStufen.get());
    FScreen = scMenu;

    FUsers = std::make_unique<TUserManager>();
    const QString sounds = ASetup.SoundFolder.isEmpty() ? SoundFolder(programFolder) : ASetup.SoundFolder;
    if (ASetup.SoundCommands)
        FSound = std::make_unique<TSoundPlayer>(sounds, *ASetup.SoundCommands);
    else
        FSound = std::make_unique<TSoundPlayer>(sounds);

    FPlan = DefaultPlan();
    FSessStartPos = -1;
    FBestBefore = -1;
    CreateMenu();
    FMenuSound->setChecked(true);
}

void TFormMain::CreateMenu()
{
    FPopupMenuMain = new QMenu(this);
    auto add = [this](const QString &ACaption, void (TFormMain::*AHandler)()) {
        QAction *a = FPopupMenuMain->addAction(ACaption);
        connect(a, &QAction::triggered, this, [this, AHandler] { Guarded([this, AHandler] { (this->*AHandler)(); }); });
        return a;
    };
    FMenuSettings = add(QStringLiteral("Einstellungen ...\tF2"), &TFormMain::MenuSettingsClick);
    FMenuUser = add(QStringLiteral("Spieler wechseln ..."), &TFormMain::MenuUserClick);
    FMenuProtocol = add(QStringLiteral("Protokoll öffnen"), &TFormMain::MenuProtocolClick);
    FMenuStats = add(QStringLiteral("Verlauf ...\tF3"), &TFormMain::MenuStatsClick);
    FMenuSound = add(QStringLiteral("Ton"), &TFormMain::MenuSoundClick);
    FMenuSound->setCheckable(true);
    FPopupMenuMain->addSeparator();
    FMenuAbout = add(QStringLiteral("Über Kringelfix ..."), &TFormMain::MenuAboutClick);
    FPopupMenuMain->addSeparator();
    FMenuQuit = add(QStringLiteral("Beenden\tEsc"), &TFormMain::MenuQuitClick);

    // The four items made in code, each put directly after "Verlauf ...":
    // inserted as overview, import, export, plan they end up in reverse.
    auto insertAfterStats = [&](const QString &ACaption, void (TFormMain::*AHandler)()) {
        QAction *a = add(ACaption, AHandler);
        const QList<QAction *> items = FPopupMenuMain->actions();
        FPopupMenuMain->removeAction(a);
        FPopupMenuMain->insertAction(items.at(items.indexOf(FMenuStats) + 1), a);
        return a;
    };
    FMenuOverview = insertAfterStats(QStringLiteral("Patientenübersicht ...\tF4"), &TFormMain::MenuOverviewClick);
    FMenuImport = insertAfterStats(QStringLiteral("Ergebnisse einlesen ..."), &TFormMain::MenuImportClick);
    FMenuExport = insertAfterStats(QStringLiteral("Ergebnisse weitergeben ..."), &TFormMain::MenuExportClick);
    FMenuPlan = insertAfterStats(QStringLiteral("Trainingsplan ..."), &TFormMain::MenuPlanClick);
}

void TFormMain::FormDestroy()
{
    FAmEnde = true;
    if (FTimerAnim)
        FTimerAnim->stop();
    ClearHeaderTiles();
    FSound.reset();
    FBoard.reset();
    FStart.reset();
    FGame.reset();
    FStufen.reset();
    FUsers.reset();
    FSet = nullptr;
    FLibrary.reset();
    FBackground = QImage();
    FBuffer = QImage();
}

void TFormMain::closeEvent(QCloseEvent *AEvent)
{
    if (FTimerAnim)
        FTimerAnim->stop();
    CheckUnsavedRows();
    AEvent->accept();
}

namespace {
// The patient knows a round as a task ("Aufgabe"), as his summary says; paths
// mean nothing to him and are left to the therapist's text.
QString UnsavedRowsText(int ACount, const QStringList &AFiles, bool ATherapist)
{
    const bool one = ACount == 1;
    QString t;
    if (ATherapist)
        t = one ? QStringLiteral("1 Durchgang konnte nicht gespeichert werden und geht beim Beenden verloren.")
                : QStringLiteral("%1 Durchgänge konnten nicht gespeichert werden und gehen beim Beenden verloren.")
                      .arg(ACount);
    else
        t = one ? QStringLiteral("1 Aufgabe konnte nicht gespeichert werden und geht beim Beenden verloren.")
                : QStringLiteral("%1 Aufgaben konnten nicht gespeichert werden und gehen beim Beenden verloren.")
                      .arg(ACount);
    if (!ATherapist)
        return t + QStringLiteral("\r\n\r\nBitte sagen Sie Ihrer Therapeutin oder Ihrem Therapeuten Bescheid, "
                                  "damit der Fehler behoben wird, bevor Sie das nächste Mal üben.");
    t += QStringLiteral("\r\n\r\nBitte prüfen Sie vor dem nächsten Training, ob der Datenträger mit dem "
                        "Datenordner angeschlossen ist, ob er noch Platz hat und ob Kringelfix dort schreiben darf.");
    t += QStringLiteral("\r\n\r\n") + (one ? QStringLiteral("Er gehört") : QStringLiteral("Sie gehören")) +
         (AFiles.size() == 1 ? QStringLiteral(" in diese Datei:") : QStringLiteral(" in diese Dateien:"));
    for (const QString &f : AFiles)
        t += QStringLiteral("\r\n") + QDir::toNativeSeparators(f);
    return t;
}
} // namespace

// Rows that reached neither the protocol nor its pending file get one more try;
// what is still left is lost with the program, and the user is told so.
void TFormMain::CheckUnsavedRows()
{
    if (FUnsavedChecked)
        return;
    FUnsavedChecked = true;
    if (UnsavedRowCount() == 0 || RetryUnsavedRows())
        return;
    kf::ShowWarning(UnsavedRowsText(UnsavedRowCount(), UnsavedRowFiles(), kf::IsTherapistEdition()));
}

void TFormMain::resizeEvent(QResizeEvent *)
{
    if (FPaintBoxGame)
        FPaintBoxGame->setGeometry(rect());
    FormResize();
}

void TFormMain::FormResize()
{
    if (FAmEnde)
        return;
    FLayoutDirty = true;
    Invalidate();
}

QWidget *TFormMain::PaintBox() const { return FPaintBoxGame; }

void TFormMain::Invalidate()
{
    FRequested = QRegion(0, 0, FFrameW, FFrameH);
    FPredicted.clear();
    FRequestPending = true;
    if (FPaintBoxGame && !FAmEnde)
        FPaintBoxGame->update();
}

void TFormMain::InvalidateRect(const QRect &ARect)
{
    if (!FPaintBoxGame || FAmEnde || ARect.isEmpty())
        return;
    const QRect r(QPoint(int(std::floor(ARect.left() / FScale)), int(std::floor(ARect.top() / FScale))),
                  QPoint(int(std::ceil((ARect.right() + 1) / FScale)) - 1,
                         int(std::ceil((ARect.bottom() + 1) / FScale)) - 1));
    FPaintBoxGame->update(r);
}

void TFormMain::Guarded(const std::function<void()> &AAction)
{
    try {
        AAction();
    } catch (const std::exception &e) {
        kf::ShowFailure(e);
    }
}

// ---------------------------------------------------------------------------
// First show, edition and players

void TFormMain::showEvent(QShowEvent *)
{
    if (FStarted)
        return;
    // The player selection runs its own loop; it must not run inside the show.
    QMetaObject::invokeMethod(this, [this] { Guarded([this] { FormShow(); }); }, Qt::QueuedConnection);
}

void TFormMain::FormShow()
{
    if (FStarted || FAmEnde)
        return;
    FStarted = true;
    setWindowState(Qt::WindowNoState);
    if (QScreen *s = screen())
        setGeometry(s->geometry()); // the whole monitor, task bar included
    ApplyEdition();
    if (ChoosePlayer()) {
        ShowMenu();
        FLastFrame = NowMs();
        FTimerAnim->start();
    } else {
        close();
    }
}

void TFormMain::ApplyEdition()
{
    const bool therapist = kf::Edition() != 'P';
    FMenuUser->setVisible(therapist);
    FMenuProtocol->setVisible(therapist);
    FMenuImport->setVisible(therapist);
    FMenuOverview->setVisible(therapist);
    setWindowTitle(KTitle);
    FTitelBasis = windowTitle();
}

bool TFormMain::ChoosePlayer()
{
    TFormWelcome dlg(this, kf::Edition());
    dlg.SetUserManager(FUsers.get());
    if (dlg.exec() != QDialog::Accepted || dlg.SelectedUser().isEmpty())
        return false;
    ApplyEdition();
    SelectPlayer(dlg.SelectedUser());
    return true;
}

void TFormMain::SelectPlayer(const QString &AName)
{
    FUsers->SetCurrentUser(AName);
    FSessionStart = kf::Now();
    FUsers->SetLastUser(AName);
    LoadPlayerSettings();
    FSessRounds = 0;
    FSessPerfect = 0;
    FSessStartPos = -1;
    FSinceMenuRounds = 0;
    FBestBefore = BestPosition();
    ShowPlanNote(*FUsers);
}

QString TFormMain::PlayerName() const { return FUsers ? FUsers->CurrentUser() : QString(); }

QString TFormMain::UserValue(const QString &AKey, const QString &ADefault) const
{
    return FUsers->GetUserString(PlayerName(), AKey, ADefault);
}

void TFormMain::LoadPlayerSettings()
{
    const QString name = PlayerName();
    FPlan = LoadPlan(FUsers.get(), name);
    const bool inForce = PlanInForce(FPlan);
    FFlyIn = UserValue(QStringLiteral("Einflug"), QStringLiteral("1")) == QStringLiteral("1");
    FFixedBack = UserValue(QStringLiteral("FesterHintergrund"), QStringLiteral("0")) == QStringLiteral("1") ||
                 (inForce && FPlan.FixedBack);
    const bool sound = UserValue(QStringLiteral("Sound"), QStringLiteral("1")) == QStringLiteral("1");
    FSound->SetEnabled(sound);
    FMenuSound->setChecked(sound);
    // Stufe 1 or below is the first; the floor also keeps the index from overflowing.
    FGame->SetPosition(std::max(kf::StrToIntDef(UserValue(QStringLiteral("Stufe"), QStringLiteral("1")), 1), 1) - 1,
                       kf::StrToIntDef(UserValue(QStringLiteral("Level"), QStringLiteral("0")), 0));
    FStars = kf::StrToIntDef(UserValue(QStringLiteral("Sterne"), QStringLiteral("0")), 0);
    setWindowTitle(FTitelBasis + QStringLiteral("  -  ") + name);

    const int last = std::max(FStufen->Count() - 1, 0);
    int from = 0, to = last;
    if (inForce)
        PlanRange(FPlan, FStufen->Count(), from, to);
    FGame->SetRange(from, to);
    if (FGame->Stufe() < from)
        FGame->SetPosition(from, 0);
    else if (FGame->Stufe() > to)
        FGame->SetPosition(to, 0);
}

// ---------------------------------------------------------------------------
// Commands

void TFormMain::MenuUserClick()
{
    if (kf::Edition() == 'P')
        return;
    if (ChoosePlayer())
        ShowMenu();
}

void TFormMain::MenuProtocolClick()
{
    const QString name = PlayerName();
    if (name.isEmpty())
        return;
    const QString path = ProtocolPath(name);
    if (QFileInfo(path).isFile())
        kf::OpenDocument(path); // the desktop's own errors are not reported
    else
        kf::ShowInformation(QStringLiteral("Für ") + name + QStringLiteral(" ist noch kein Durchgang protokolliert."));
}

void TFormMain::MenuSoundClick()
{
    // The action has toggled its check mark already.
    const bool on = FMenuSound->isChecked();
    FSound->SetEnabled(on);
    if (!PlayerName().isEmpty())
        FUsers->SetUserString(QStringLiteral("Sound"), on ? QStringLiteral("1") : QStringLiteral("0"));
}

QString TFormMain::LicenceNotice()
{
    return QStringLiteral("Freie Software unter der GNU General Public License, Version 3 oder neuer\n"
                          "(GPL-3.0-or-later): Sie dürfen sie weitergeben und verändern.\n"
                          "Es gibt KEINE GARANTIE, soweit gesetzlich zulässig.\n");
}

QString TFormMain::AboutText() const
{
    auto count = [](int AN, const QString &AOne, const QString &AMany) {
        return AN == 1 ? QStringLiteral("1 ") + AOne : QStringLiteral("%1 ").arg(AN) + AMany;
    };
    QString t = QStringLiteral("Kringelfix %1\r\n").arg(QStringLiteral(KF_VERSION));
    t += QStringLiteral("Training der visuellen Suche\r\n");
    t += kf::IsTherapistEdition() ? QStringLiteral("Therapeutenversion (für die Praxis)\r\n\r\n")
                                  : QStringLiteral("Patientenversion (für zu Hause)\r\n\r\n");
    t += QStringLiteral("Datenordner: ") + QDir::toNativeSeparators(DataFolder()) + QStringLiteral("\r\n");
    t += QStringLiteral("Bilder und Klänge: ") + QDir::toNativeSeparators(FLibrary->Folder()) +
         QStringLiteral(" (") + count(FLibrary->Count(), QStringLiteral("Zeichensatz"), QStringLiteral("Zeichensätze")) +
         QStringLiteral(")\r\n");

    // The file's name stands there also when the built-in table is used, so
    // that the therapist knows which file to put beside the program.
    const QString stufen = FStufen->FileName();
    t += count(FStufen->Count(), QStringLiteral("Stufe"), QStringLiteral("Stufen"));
    if (!FStufen->BuiltIn())
        t += QStringLiteral(" aus Stufen.ini: ") + QDir::toNativeSeparators(stufen);
    else if (!stufen.isEmpty() && QFileInfo(stufen).isFile())
        t += QStringLiteral(": eingebaute Tabelle, da Stufen.ini keine gültige Stufe enthält: ") +
             QDir::toNativeSeparators(stufen);
    else
        t += QStringLiteral(": eingebaute Tabelle, da keine Stufen.ini gefunden wurde");
    t += QStringLiteral("\r\n");

    const int sounds = FSound->ReadyCount();
    if (sounds == 0)
        t += QStringLiteral("Klänge: keine gefunden, das Spiel bleibt stumm");
    else
        t += QStringLiteral("Klänge: %1 von %2 vorhanden, davon %3 unkomprimiert")
                 .arg(sounds)
                 .arg(SoundKindCount)
                 .arg(FSound->WaveCount());
    t += QStringLiteral("\r\n\r\n") + LicenceNotice().trimmed().replace(u'\n', QStringLiteral("\r\n"));
    return t;
}

void TFormMain::MenuAboutClick() { kf::ShowInformation(AboutText(), QStringLiteral("Über Kringelfix")); }

void TFormMain::MenuQuitClick() { ConfirmQuit(); }

void TFormMain::MenuSettingsClick()
{
    if (PlayerName().isEmpty())
        return;
    bool positionChanged = false;
    if (!TFormSettings::Execute(this, *FLibrary, *FUsers, *FStufen, kf::IsTherapistEdition(), positionChanged))
        return;
    LoadPlayerSettings();
    if (FScreen == scGame)
        StartRound(); // a fresh board; the running round is dropped uncounted
    else
        ShowMenu();
}

void TFormMain::MenuStatsClick()
{
    if (PlayerName().isEmpty())
        return;
    TFormStats::Execute(this, PlayerName(), FSessionStart);
}

void TFormMain::MenuPlanClick()
{
    if (PlayerName().isEmpty())
        return;
    if (TFormPlan::Execute(this, *FUsers, *FLibrary, *FStufen, kf::IsTherapistEdition())) {
        LoadPlayerSettings();
        FSinceMenuRounds = 0;
        ShowMenu();
    }
}

void TFormMain::MenuExportClick()
{
    if (PlayerName().isEmpty())
        return;
    ExportResultsCommand(this, *FUsers);
}

void TFormMain::MenuImportClick()
{
    if (!kf::IsTherapistEdition())
        return;
    const TImportOutcome r = ImportResultsCommand(this, *FUsers, true);
    if (r.Imported && r.TargetIsCurrent && FScreen == scMenu) {
        LoadPlayerSettings();
        ShowMenu();
    }
}

void TFormMain::MenuOverviewClick()
{
    if (!kf::IsTherapistEdition())
        return;
    QString chosen;
    if (TFormOverview::Execute(this, FUsers.get(), FStufen.get(), chosen)) {
        SelectPlayer(chosen);
        ShowMenu();
    }
}

void TFormMain::ShowSummary()
{
    TSummaryData d;
    d.Player = PlayerName();
    d.Rounds = FSessRounds;
    d.Perfect = FSessPerfect;
    d.StartPos = FSessStartPos;
    d.EndPos = StoredPositionIndex(*FUsers, d.Player);
    d.BestBefore = FBestBefore;
    d.StarsTotal = FStars;
    TFormSummary::Execute(this, d);
}

void TFormMain::ShowMenuPopup()
{
    const QPoint corner = FPaintBoxGame->mapToGlobal(
        QPoint(int(FRectMenu.Left / FScale), int(FRectMenu.Bottom / FScale)));
    FPopupMenuMain->popup(corner);
}

// ---------------------------------------------------------------------------
// Frame loop

void TFormMain::TimerAnimTimer()
{
    if (FAmEnde)
        return;
    Guarded([this] {
        const std::int64_t now = NowMs();
        const float dt = float(std::min(double(now - FLastFrame) / 1000.0, 0.05));
        FLastFrame = now;
        if (!FRequestPending) {
            FRequested = QRegion();
            FPredicted.clear();
        }
        // Characters that only moved on change the frame where they were
        // and are; a fly-in or a swap changes it as time goes on, up to the
        // paint.
        const bool ticked = FGame->Tick(now);
        const bool moved = ticked && FGame->Moving() && !FGame->IsAnimating();
        bool repaint = ticked && !moved;
        if (FGame->Phase() == phSearch) {
            const std::int64_t s = FGame->ElapsedMs(now) / 1000;
            if (s != FLastSecond) {
                FLastSecond = s;
                repaint = true;
            }
        }
        bool stars = false; // only where they were and are, if nothing else changes
        if (!FParticles.empty()) {
            UpdateParticles(std::max(dt, 0.0f));
            stars = true;
        }
        if (!FContinueShown && CanContinue()) {
            FContinueShown = true;
            repaint = true;
        }
        // The banner moves while it grows, then stands until it goes.
        if (!FBanner.isEmpty()) {
            if (now - FBannerStart > KBannerMs) {
                FBanner.clear();
                repaint = true;
            } else if (!FBannerSettled) {
                FBannerSettled = !BannerGrowing(now);
                repaint = true;
            }
        }
        // The notice: its fourth line comes once, and only where its icon
        // has swayed is the frame composed again.
        if (FNotice) {
            if (!FNoticeReady && now - FNoticeStart >= KNoticeMs) {
                FNoticeReady = true;
                repaint = true;
            }
            const int sway = NoticeSwayAt(now);
            if (sway != FNoticeSway) {
                const TNoticeGeometry g = NoticeGeometry();
                const QRect swayed = NoticeIconBounds(g, FNoticeSway) | NoticeIconBounds(g, sway);
                FNoticeSway = sway;
                if (!repaint && !stars && !moved)
                    InvalidateRect(swayed);
            }
        }
        if (repaint)
            Invalidate();
        else if (stars || moved)
            InvalidateParts();
    });
}

void TFormMain::InvalidateParts(bool AStep)
{
    FPredicted.clear();
    // The places of the tiles and stars that changed, against the frame
    // composed last, which its lists tell; the compositor finds the same
    // changes or composes all. Whatever was asked for since that frame is
    // among them.
    const int generation = FStarMaskGeneration;
    const bool moving = FGame->Moving();
    if (!moving)
        FWholeSteps = FRegionMisses = 0;
    else if (FWholeSteps > 0 && AStep)
        --FWholeSteps;
    if (FWholeSteps == 0 && FLook.Valid && FScale == 1.0 && FScreen == scGame &&
        FBoard->PredictChanges(FFrameW, FFrameH, NowMs(), FPredicted)) {
        PrepareStars();
        if (generation == FStarMaskGeneration) {
            kf::AddChangedStars(FLook.Stars, FFrameCache.Stars, FPredicted);
            if (!AStep) // the first hit may light the action button up
                FPredicted.push_back(FRectAction.ToQRect().adjusted(-2, -2, 2, 2));
            FRequested = kf::BandedRegion(FPredicted, FFrameW, FFrameH, moving ? KMovingBandRows : 8);
            ++FRegionsWorkedOut;
            if (PartPays(FRequested, moving)) {
                if (AStep)
                    FRegionMisses = 0;
                if (FPaintBoxGame && !FAmEnde && !FRequested.isEmpty()) {
                    FRequestPending = true;
                    FPaintBoxGame->update(FRequested); // device pixels are logical ones at scale 1
                }
                return;
            }
            if (moving && AStep && ++FRegionMisses >= KMissesInARow)
                FWholeSteps = KWholeSteps;
        }
    }
    Invalidate();
}

bool TFormMain::PartPays(const QRegion &ARegion, bool AMoving) const
{
    // Spread over much of the frame, its pieces cost more than they save:
    // memory is read and written fastest in long runs. The tiles' places
    // are runs as long as a tile, the stars' far shorter ones.
    const qint64 area = kf::RegionArea(ARegion), frame = qint64(FFrameW) * FFrameH;
    if (!AMoving)
        return area <= frame * KPartShare / 100;
    // The window system shows each rectangle on its own: on X11 one costs
    // the X server about as much as 2000 to 3000 pixels more. Counted high,
    // so that a region comes only where it clearly pays: with many small
    // tiles, whose places lie in many short runs, the compositor gains
    // nothing from it either.
    return area <= frame * KMovingShare / 100 && area + KRectPixels * ARegion.rectCount() < frame;
}

// ---------------------------------------------------------------------------
// Round flow

bool TFormMain::PickGlyphSet()
{
    TGlyphSet *previous = FSet;
    FSet = nullptr;
    if (FLibrary->Count() == 0)
        return false;
    std::vector<TGlyphSet *> candidates;
    for (const QString &id : SelectedSetIds(FUsers.get(), FLibrary.get()))
        if (TGlyphSet *s = FLibrary->FindById(id))
            candidates.push_back(s);
    if (candidates.empty())
        for (int i = 0; i < FLibrary->Count(); ++i)
            candidates.push_back(FLibrary->GetSet(i));
    FSet = candidates[size_t(kf::Random(int(candidates.size())))];
    for (int redraw = 0; candidates.size() >= 2 && FSet == previous && redraw < 5; ++redraw)
        FSet = candidates[size_t(kf::Random(int(candidates.size())))];
    return true;
}

void TFormMain::PickBackground()
{
    if (FFixedBack && !FLibrary->FixedBackground().isEmpty()) {
        FBackFile = FLibrary->FixedBackground();
        return;
    }
    const QStringList &backs = FLibrary->Backgrounds();
    if (backs.isEmpty()) {
        FBackFile.clear();
        return;
    }
    int i = kf::Random(int(backs.size()));
    if (backs.size() > 1 && backs[i].compare(FBackFile, Qt::CaseInsensitive) == 0)
        i = (i + 1) % int(backs.size());
    FBackFile = backs[i];
}

void TFormMain::StartRound()
{
    const std::int64_t now = NowMs();
    FNotice = false;
    if (FGame->CurrentDef().Moving && !FPrevMoving) {
        FGame->Abort();
        FResultText.clear();
        FBanner.clear();
        FNotice = true;
        FNoticeStart = now;
        FNoticeReady = false;
        FNoticeSway = 0;
        Invalidate();
        return;
    }
    const bool picked = PickGlyphSet();
    PickBackground();
    FResultText.clear();
    FBanner.clear();
    if (!picked) {
        FGame->Abort();
        LayoutScreen(true);
        Invalidate();
        return;
    }
    const int w = int(std::max(FPaintBoxGame->width() * FScale, 1.0));
    const int h = int(std::max(FPaintBoxGame->height() * FScale - FHeaderH, 1.0));
    FGame->SetAspect(float(w) / float(h));
    FGame->NewRound(FSet->Chars(), FSet->Kind(), FFlyIn, now);
    FSearch.Begin(FGame->Moving(), FGame->Cols(), FGame->Rows(), FGame->Count());
    FPrevMoving = FGame->Moving();
    FLastSecond = -1;
    LayoutScreen(true);
    if (FFlyIn)
        FSound->Play(sndFlyIn);
    Invalidate();
}

void TFormMain::DismissNotice()
{
    if (!FNotice || NowMs() - FNoticeStart < KNoticeMs)
        return;
    FNotice = false;
    FPrevMoving = true;
    StartRound();
}

void TFormMain::NextRound()
{
    if (FGame->Phase() != phResult)
        return;
    FGame->Advance();
    StartRound();
}

bool TFormMain::CanFinish() const
{
    if (FGame->Phase() != phSearch)
        return false;
    const TRoundStats &s = FGame->Stats();
    return s.Hits + s.Errors > 0;
}

bool TFormMain::CanContinue() const
{
    return FGame->Phase() == phResult && NowMs() - FResultStart >= KContinueMs;
}

void TFormMain::DoAction()
{
    switch (FGame->Phase()) {
    case phSearch:
        if (CanFinish())
            FinishRound();
        break;
    case phResult:
        if (CanContinue())
            NextRound();
        break;
    default:
        break;
    }
}

void TFormMain::FinishRound()
{
    if (FGame->Phase() != phSearch)
        return;
    const std::int64_t now = NowMs();
    FGame->Finish(now);
    FResultStart = now;
    FContinueShown = false;
    // Whatever fails below, the result must be on the screen.
    Invalidate();
    const bool traced = FSearch.Active();
    RecordTargets(now);

    const TRoundStats &stats = FGame->Stats();
    TProtocolEntry e;
    e.Player = PlayerName();
    e.SetName = FSet ? FSet->Name() : QString();
    e.Targets = FGame->TargetString(QStringLiteral(" "));
    e.Stufe = FGame->Stufe();
    e.Level = FGame->Level();
    e.NextStufe = FGame->NextStufe();
    e.NextLevel = FGame->NextLevel();
    e.Cols = FGame->Cols();
    e.Rows = FGame->Rows();
    e.ItemCount = FGame->Count();
    e.Moving = FGame->Moving();
    e.Stats = stats;
    e.Outcome = FGame->Outcome();
    e.Edition = QChar::fromLatin1(kf::Edition() == 'P' ? 'P' : 'T');
    const QString row = WriteProtocolRow(e);
    // Only after the row: a click line never stands without its round.
    if (traced)
        WriteClickLine(e.Player, row, FSearch.Trace());

    if (FSessStartPos < 0)
        FSessStartPos = FGame->Stufe() * 10 + FGame->Level();
    ++FSessRounds;
    ++FSinceMenuRounds;
    if (FGame->Outcome() == ocUp)
        ++FSessPerfect;

    const int next = FGame->NextStufe() * 10 + FGame->NextLevel();
    const int best = kf::StrToIntDef(UserValue(QStringLiteral("Bestlevel"), QStringLiteral("-1")), -1);
    if (best < next)
        FUsers->SetUserString(QStringLiteral("Bestlevel"), QString::number(next));
    FUsers->SetUserString(QStringLiteral("Stufe"), QString::number(FGame->NextStufe() + 1));
    FUsers->SetUserString(QStringLiteral("Level"), QString::number(FGame->NextLevel()));
    // A count at the limit of int goes on without wrapping.
    FUsers->SetUserString(QStringLiteral("Runden"),
                          QString::number(qint64(kf::StrToIntDef(UserValue(QStringLiteral("Runden"), QStringLiteral("0")), 0)) + 1));

    if (FGame->Outcome() == ocUp) {
        if (FStars < std::numeric_limits<int>::max())
            ++FStars;
        FUsers->SetUserString(QStringLiteral("Sterne"), QString::number(FStars));
        FResultText = QStringLiteral("Fehlerfrei - sehr gut!");
        FResultColor = RGB(120, 230, 120);
        FBannerStart = now;
        FBannerSettled = false;
        const float x = float(FFrameW) / 2.0f, y = 0.45f * float(FFrameH);
        if (FGame->StufeUp()) {
            FBanner = QStringLiteral("Stufe %1 erreicht!").arg(FGame->NextStufe() + 1);
            SpawnParticles(220, x, y);
            FSound->Play(sndStufeUp);
        } else {
            FBanner = QStringLiteral("Fehlerfrei!");
            SpawnParticles(110, x, y);
            FSound->Play(sndPerfect);
        }
    } else {
        FResultColor = RGB(255, 140, 50);
        if (stats.Missed > 0 && stats.Errors > 0)
            FResultText = QStringLiteral("Gelb: übersehen  -  Rot: falsch angeklickt");
        else if (stats.Errors > 0)
            FResultText = QStringLiteral("Die rot markierten Zeichen gehören nicht dazu");
        else
            FResultText = QStringLiteral("Die markierten Zeichen haben Sie übersehen");
        FSound->Play(FGame->Outcome() == ocDown ? sndStufeDown : sndFinish);
    }
    Invalidate();
}

void TFormMain::RecordClick(int AX, int AY, int AItem, TMark AMark, std::int64_t ANow)
{
    if (AItem < 0 && !FBoard->Field().Contains(AX, AY))
        return; // not on the board
    TClickEvent c;
    constexpr std::int64_t KMaxMs = std::numeric_limits<std::int32_t>::max();
    c.TimeMs = std::int32_t(std::clamp<std::int64_t>(ANow - FGame->SearchStart(), 0, KMaxMs));
    double u, v;
    FBoard->FieldFraction(AX, AY, u, v);
    c.X = PosOfFraction(u);
    c.Y = PosOfFraction(v);
    c.Result = AItem < 0 ? crEmpty : AMark == mkHit ? crHit : AMark == mkError ? crError : crRepeat;
    if (AItem >= 0) {
        c.Item = AItem;
        FBoard->ItemFieldFraction(AItem, ANow, u, v);
    }
    c.ItemX = PosOfFraction(u);
    c.ItemY = PosOfFraction(v);
    FSearch.Click(c);
}

// Right after Finish: the targets as they stand, marked found or missed.
void TFormMain::RecordTargets(std::int64_t ANow)
{
    if (!FSearch.Active())
        return;
    for (int i = 0; i < FGame->Count(); ++i) {
        const TItem it = FGame->GetItem(i);
        if (!it.IsTarget)
            continue;
        double u, v;
        FBoard->ItemFieldFraction(i, ANow, u, v);
        FSearch.Target({i, PosOfFraction(u), PosOfFraction(v), it.Mark == mkHit});
    }
    FSearch.End(FGame->Stats().DurationMs, FBoard->Field().Width(), FBoard->Field().Height());
}

void TFormMain::DoNeglectSwap()
{
    if (PlanInForce(FPlan) && !FPlan.Neglect)
        return;
    if (FGame->NeglectSwap(NowMs())) {
        FSound->Play(sndSwap);
        Invalidate();
    }
}

// ---------------------------------------------------------------------------
// Screens

void TFormMain::ShowMenu()
{
    const bool summaryDue = FScreen == scGame && FSinceMenuRounds > 0 && kf::Edition() == 'P';
    FGame->Abort();
    FSearch.Clear(); // a dropped round leaves no clicks
    FBanner.clear();
    FResultText.clear();
    FNotice = false;
    FPrevMoving = false;
    FScreen = scMenu;
    FStart->ChooseIcons(SelectedSetIds(FUsers.get(), FLibrary.get()));

    const int count = FStufen->Count();
    const int last = std::max(count - 1, 0);
    FStart->SavedStufe = std::clamp(kf::StrToIntDef(UserValue(QStringLiteral("Stufe"), QStringLiteral("1")), 1), 1, last + 1) - 1;
    FStart->SavedLevel = std::clamp(kf::StrToIntDef(UserValue(QStringLiteral("Level"), QStringLiteral("0")), 0), 0, 9);
    FStart->PlayerName = PlayerName();
    if (FStart->SavedStufe < FGame->RangeFrom() || FStart->SavedStufe > FGame->RangeTo()) {
        FStart->SavedStufe = std::clamp(FStart->SavedStufe, FGame->RangeFrom(), std::min(FGame->RangeTo(), count - 1));
        FStart->SavedLevel = 0;
    }
    UpdateLocks();
    if (!FLibrary->StartBackground().isEmpty())
        FBackFile = FLibrary->StartBackground();
    else
        PickBackground();
    FLayoutDirty = true;
    Invalidate();
    if (summaryDue) {
        FSinceMenuRounds = 0;
        FPaintBoxGame->repaint();
        ShowSummary();
    }
}

int TFormMain::BestPosition()
{
    const int cur = StoredPositionIndex(*FUsers, PlayerName());
    const QString stored = UserValue(QStringLiteral("Bestlevel"), QString());
    int best = kf::StrToIntDef(stored, -1);
    if (best < 0) {
        best = -1;
        for (const TProtocolRow &r : ReadPlayerRows(PlayerName()))
            best = std::max({best, r.Pos, r.NextPos});
    }
    best = std::max(best, cur);
    if (QString::number(best) != stored)
        FUsers->SetUserString(QStringLiteral("Bestlevel"), QString::number(best));
    return best;
}

void TFormMain::UpdateLocks()
{
    const int best = BestPosition();
    const int count = FStufen->Count();
    const bool therapist = kf::Edition() != 'P';
    QList<bool> locked;
    locked.reserve(count);
    for (int i = 0; i < count; ++i) {
        const bool inRange = i >= FGame->RangeFrom() && i <= FGame->RangeTo();
        const bool open = inRange && (therapist || i <= std::max(FGame->RangeFrom(), best / 10));
        locked.append(!open);
    }
    if (FStart->SavedStufe >= 0 && FStart->SavedStufe < count)
        locked[FStart->SavedStufe] = false;
    FStart->Locked = locked;
}

void TFormMain::StartStufe(int AStufe)
{
    if (AStufe < 0 || AStufe >= FStufen->Count())
        return;
    if (FStart->IsLocked(AStufe)) {
        if (AStufe < FGame->RangeFrom() || AStufe > FGame->RangeTo())
            kf::ShowInformation(QStringLiteral("Ihr Trainingsplan sieht %1 vor.").arg(PlanRangeText(FPlan, FStufen->Count())));
        else
            kf::ShowInformation(QStringLiteral("Stufe %1 ist noch gesperrt.\r\nSie wird frei, sobald Sie sie beim Üben "
                                               "erreicht haben.")
                                    .arg(AStufe + 1));
        return;
    }
    FGame->SetPosition(AStufe, AStufe == FStart->SavedStufe ? FStart->SavedLevel : 0);
    FUsers->SetUserString(QStringLiteral("Stufe"), QString::number(FGame->Stufe() + 1));
    FUsers->SetUserString(QStringLiteral("Level"), QString::number(FGame->Level()));
    FScreen = scGame;
    StartRound();
}

void TFormMain::ConfirmQuit()
{
    if (kf::AskYesNo(QStringLiteral("Kringelfix beenden?")) == kf::TMessageResult::Yes)
        close();
}

// ---------------------------------------------------------------------------
// Input

void TFormMain::keyPressEvent(QKeyEvent *AEvent)
{
    if (FormKeyDown(AEvent->key(), AEvent->modifiers()))
        AEvent->accept();
    else
        QWidget::keyPressEvent(AEvent);
}

bool TFormMain::FormKeyDown(int AKey, Qt::KeyboardModifiers)
{
    if (FAmEnde || !FStarted || PlayerName().isEmpty())
        return false;
    // A key that means nothing on this screen (or in this edition) is not
    // consumed but passes on, like every key not listed below.
    const bool menu = FScreen == scMenu;
    const bool digit = AKey >= Qt::Key_1 && AKey <= Qt::Key_9;
    if ((digit && !menu) || (AKey == Qt::Key_N && menu) || (AKey == Qt::Key_F4 && !kf::IsTherapistEdition()))
        return false;
    bool handled = true;
    Guarded([&] {
        switch (AKey) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Space:
            if (FScreen == scMenu)
                StartStufe(FStart->SavedStufe);
            else if (FNotice)
                DismissNotice();
            else
                DoAction();
            break;
        case Qt::Key_Escape:
            if (FScreen == scMenu)
                ConfirmQuit();
            else
                ShowMenu();
            break;
        case Qt::Key_1: case Qt::Key_2: case Qt::Key_3: case Qt::Key_4: case Qt::Key_5:
        case Qt::Key_6: case Qt::Key_7: case Qt::Key_8: case Qt::Key_9:
            // The keypad's digits arrive with the same key codes.
            StartStufe(AKey - Qt::Key_1);
            break;
        case Qt::Key_N:
            DoNeglectSwap();
            break;
        case Qt::Key_F2:
            MenuSettingsClick();
            break;
        case Qt::Key_F3:
            MenuStatsClick();
            break;
        case Qt::Key_F4:
            MenuOverviewClick();
            break;
        default:
            handled = false;
        }
    });
    return handled;
}

void TFormMain::PaintBoxGameMouseDown(Qt::MouseButton AButton, int AX, int AY)
{
    if (FAmEnde || AButton != Qt::LeftButton || !FStarted || PlayerName().isEmpty())
        return;
    ++FPressCount;
    Guarded([&] {
        const int x = int(AX * FScale), y = int(AY * FScale);
        if (FRectClose.Contains(x, y)) {
            if (FScreen == scGame)
                ShowMenu();
            else
                ConfirmQuit();
            return;
        }
        if (FRectMenu.Contains(x, y)) {
            ShowMenuPopup();
            return;
        }
        if (FScreen == scMenu) {
            StartStufe(FStart->TileAt(x, y));
            return;
        }
        if (FNotice) {
            DismissNotice();
            return;
        }
        if (FRectAction.Contains(x, y)) {
            DoAction();
            return;
        }
        if (y > FHeaderH && FGame->Phase() == phSearch) {
            const std::int64_t now = NowMs();
            const int i = FBoard->ItemAt(x, y, now);
            TMark m = mkNone;
            if (i >= 0) {
                m = FGame->Click(i);
                if (m == mkHit)
                    FSound->Play(sndHit);
                else if (m == mkError)
                    FSound->Play(sndError);
                if (m != mkNone)
                    TileChanged();
            }
            RecordClick(x, y, i, m, now);
        }
    });
}
