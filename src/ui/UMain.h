// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The program's one main window: a borderless full-screen window that shows
// the start screen or the game board, runs the frame loop and carries a round
// from its start through the search and the result to the next round.
#include "UBoard.h"
#include "UFrameLayers.h"
#include "UGlyphSets.h"
#include "UPlan.h"
#include "USearch.h"
#include "Stopwatch.h"

#include <QDateTime>
#include <QImage>
#include <QRegion>
#include <QString>
#include <QWidget>

#include <array>
#include <cstdint>
#include <unordered_map>
#include <functional>
#include <memory>
#include <vector>

class QAction;
class QMenu;
class QTimer;
class TGame;
class TSoundPlayer;
class TStartScreen;
class TStufenList;
class TUserManager;
namespace kf {
class TSoundCommands;
}

enum TScreen { scMenu, scGame };

struct TParticle {
    float X = 0, Y = 0;
    float VX = 0, VY = 0;
    float Size = 0;
    float Rot = 0, VRot = 0;
    float Life = 0, MaxLife = 0;
    TColor Color = clBlack;
};

// Where the window finds its assets, level file and sounds. Empty fields take
// the places beside the running program; tests point them at fixtures.
struct TFormMainSetup {
    QString AssetFolder;
    QString StufenFile;
    QString SoundFolder;
    kf::TSoundCommands *SoundCommands = nullptr; // not owned; the real mixer when null
};

class TFormMain;

// The paint box: has the window's frame composed into it, reports clicks,
// and taps on a touch screen as left clicks.
class TPaintBoxGame : public QWidget {
public:
    explicit TPaintBoxGame(TFormMain *AOwner);

protected:
    bool event(QEvent *AEvent) override;
    void paintEvent(QPaintEvent *AEvent) override;
    void mousePressEvent(QMouseEvent *AEvent) override;

private:
    bool IsCopyOfTouch(const QMouseEvent *AEvent) const;

    TFormMain *FOwner;
    bool FTouchScreen = false; // a touch screen has sent its touches here
};

class TFormMain : public QWidget {
public:
    explicit TFormMain(const TFormMainSetup &ASetup = {}, QWidget *AParent = nullptr);
    ~TFormMain() override;
    TFormMain(const TFormMain &) = delete;
    TFormMain &operator=(const TFormMain &) = delete;

    // --- Event handlers (public so that tests can drive the window directly) ---
    void FormShow();
    void TimerAnimTimer();
    // The paint handler: composes the frame's part ARegion (logical pixels of
    // the paint box) straight into the window's backing store, or into the
    // window's own buffer and from there into the paint box where the
    // platform gives no raster image to compose into.
    void PaintBoxGamePaint(const QRegion &ARegion);
    // Returns true when the key was handled (consumed).
    bool FormKeyDown(int AKey, Qt::KeyboardModifiers AShift = Qt::NoModifier);
    // X, Y in pixels of the paint box (logical pixels).
    void PaintBoxGameMouseDown(Qt::MouseButton AButton, int AX, int AY);
    void MenuSettingsClick();
    void MenuUserClick();
    void MenuProtocolClick();
    void MenuStatsClick();
    void MenuPlanClick();
    void MenuExportClick();
    void MenuImportClick();
    void MenuOverviewClick();
    void MenuSoundClick();
    void MenuAboutClick();
    void MenuQuitClick();

    // --- Operations ---
    std::int64_t NowMs() const { return FClock.ElapsedMs(); }
    void StartRound();
    void FinishRound();
    void DismissNotice();
    void NextRound();
    bool CanFinish() const;
    bool CanContinue() const;
    void DoAction();
    void DoNeglectSwap();
    void ShowMenu();
    void ShowSummary();
    void UpdateLocks();
    int BestPosition();
    void StartStufe(int AStufe);
    void ConfirmQuit();
    void ApplyEdition();
    bool ChoosePlayer();
    void SelectPlayer(const QString &AName);
    void LoadPlayerSettings();
    void LayoutScreen(bool AReset);
    // Composes one whole frame into the window's own buffer without showing it.
    const QImage &ComposeFrame();
    // Composes the frame's part AClip (device pixels) into ATarget, an image
    // of the frame's size, premultiplied ARGB or RGB32: the same pixels as
    // the whole frame has there. Outside AClip nothing is written but the
    // rest of its rows' cache lines, with the whole frame's pixels.
    void ComposeInto(QImage &ATarget, const QRect &AClip);
    void ComposeInto(QImage &ATarget, const QRegion &ARegion);
    // Where the last frame step or click asked the frame to be composed
    // again (device pixels): the whole frame, but only the places that
    // changed where they are known and pay (stars, moving tiles, a clicked
    // tile).
    const QRegion &RequestedRegion() const { return FRequested; }
    // A click changed a tile's mark: only its place is composed again.
    void TileChanged() { InvalidateParts(false); }
    // Tests: compose layer by layer with QPainter, without the band passes and
    // the frame caches: the reference the band-by-band composition must match.
    void SetPlainComposeForTesting(bool APlain) { FFrameCache.Plain = APlain; }
    // Threads that compose the bands of a frame, the caller included.
    int ComposeThreads() const { return FFrameCache.Workers.Threads(); }
    void SetComposeThreads(int AThreads) { FFrameCache.Workers.SetThreads(AThreads); }
    // 2 or 3 rows of scratch per thread; 0 as the processor's cache suits.
    void SetScratchRowsForTesting(int ARows) { FFrameCache.ScratchRows = ARows; }
    // How often the grid's layer was patched where tiles changed, not laid anew.
    int LayerPatchesForTesting() const { return FFrameCache.LayerPatches; }
    void SpawnParticles(int ACount, float AX, float AY);
    void UpdateParticles(float ADt);
    // Over a premultiplied image without clip or transform the stars are
    // blended from cached coverage masks; anything else goes through QPainter.
    void PaintParticles(QPainter &AGraphics);

    // --- State, read by tests and by the frame benchmark ---
    TScreen Screen() const { return FScreen; }
    TGame *Game() const { return FGame.get(); }
    TBoardPainter *Board() const { return FBoard.get(); }
    TStartScreen *Start() const { return FStart.get(); }
    TGlyphLibrary *Library() const { return FLibrary.get(); }
    TStufenList *Stufen() const { return FStufen.get(); }
    TUserManager *Users() const { return FUsers.get(); }
    TSoundPlayer *Sound() const { return FSound.get(); }
    const TGlyphSet *CurrentSet() const { return FSet; }
    // The window's own frame buffer: null while frames go straight into the
    // backing store.
    const QImage &Buffer() const { return FBuffer; }
    QSize FrameSize() const { return {FFrameW, FFrameH}; }
    QWidget *PaintBox() const;
    QTimer *TimerAnim() const { return FTimerAnim; }
    QMenu *PopupMenuMain() const { return FPopupMenuMain; }
    QAction *MenuSettings() const { return FMenuSettings; }
    QAction *MenuUser() const { return FMenuUser; }
    QAction *MenuStats() const { return FMenuStats; }
    QAction *MenuPlan() const { return FMenuPlan; }
    QAction *MenuExport() const { return FMenuExport; }
    QAction *MenuImport() const { return FMenuImport; }
    QAction *MenuOverview() const { return FMenuOverview; }
    QAction *MenuProtocol() const { return FMenuProtocol; }
    QAction *MenuSound() const { return FMenuSound; }
    QAction *MenuAbout() const { return FMenuAbout; }
    QAction *MenuQuit() const { return FMenuQuit; }
    const QString &ResultText() const { return FResultText; }
    TColor ResultColor() const { return FResultColor; }
    const QString &Banner() const { return FBanner; }
    bool NoticeShown() const { return FNotice; }
    bool PrevMoving() const { return FPrevMoving; }
    int Stars() const { return FStars; }
    bool FlyIn() const { return FFlyIn; }
    bool FixedBack() const { return FFixedBack; }
    const QString &BackFile() const { return FBackFile; }
    const TTrainingPlan &Plan() const { return FPlan; }
    const std::vector<TParticle> &Particles() const { return FParticles; }
    std::vector<TParticle> &ParticlesForTesting()
    {
        ++FParticleSteps;
        return FParticles;
    }
    int HeaderH() const { return FHeaderH; }
    int Margin() const { return FMargin; }
    const TRect &Field() const { return FField; }
    const TRect &RectMenu() const { return FRectMenu; }
    const TRect &RectClose() const { return FRectClose; }
    const TRect &RectAction() const { return FRectAction; }
    int HeaderTileW() const { return FHeaderTileW; }
    int HeaderTileH() const { return FHeaderTileH; }
    int LevelLabelLeft() const { return FLevelLabelLeft; }
    // Left edges of the header's target tiles in the last frame.
    const std::vector<int> &HeaderTileLefts() const { return FHeaderTileLefts; }
    int SessRounds() const { return FSessRounds; }
    int SessPerfect() const { return FSessPerfect; }
    int SessStartPos() const { return FSessStartPos; }
    int BestBefore() const { return FBestBefore; }
    int SinceMenuRounds() const { return FSinceMenuRounds; }
    const QDateTime &SessionStart() const { return FSessionStart; }
    // Paint events, and those of them that composed the whole frame; the
    // part (device pixels) the last one composed.
    int PaintCount() const { return FPaintCount; }
    int FullPaintCount() const { return FFullPaintCount; }
    // The regions a frame step has worked out for the parts that changed.
    int RegionsWorkedOut() const { return FRegionsWorkedOut; }
    QRect LastPaintRect() const { return FLastPaintRect; }
    // Where the notice's swaying icon lies now (device pixels); empty
    // without the notice.
    QRect NoticeIconRect() const;
    // Left presses taken, by mouse or by touch.
    int PressCount() const { return FPressCount; }
    // The About box's text.
    QString AboutText() const;
    // The licence in a few lines ending with "\n", for the About box and --version.
    static QString LicenceNotice();

    // The header's clock: minutes (not limited to two digits) and seconds.
    static QString ClockText(std::int64_t AElapsedMs);
    // Alpha of a particle by the rule of the confetti's fading.
    static int ParticleAlpha(const TParticle &AParticle);

protected:
    void showEvent(QShowEvent *AEvent) override;
    void resizeEvent(QResizeEvent *AEvent) override;
    void keyPressEvent(QKeyEvent *AEvent) override;
    void closeEvent(QCloseEvent *AEvent) override;

private:
    friend class TPaintBoxGame;

    void FormCreate(const TFormMainSetup &ASetup);
    void FormDestroy();
    void FormResize();
    void CreateMenu();
    void ShowMenuPopup();
    // Runs a handler; an error raised by the player store goes to the error
    // box and the program goes on.
    void Guarded(const std::function<void()> &AAction);
    void Invalidate();
    // Only the part ARect (device pixels) of the frame has changed.
    void InvalidateRect(const QRect &ARect);
    bool PickGlyphSet();
    void PickBackground();
    QString PlayerName() const;
    QString UserValue(const QString &AKey, const QString &ADefault) const;
    void CheckUnsavedRows();
    // A click on the board in the search phase, with the item it met (or -1)
    // and what the round model made of it.
    void RecordClick(int AX, int AY, int AItem, TMark AMark, std::int64_t ANow);
    void RecordTargets(std::int64_t ANow);

    // Painting (the game screen's header, buttons and effects)
    void PaintOverlay(QPainter &ACanvas, std::int64_t ANow);
    // PaintOverlay in two steps: band, line, buttons and confetti; then text,
    // banner, motion icon and notice.
    void PaintOverlayBand(QPainter &AGraphics);
    void PaintOverlayText(QPainter &ACanvas, std::int64_t ANow);
    // Lays the screen out again when it is due or the paint box has another size.
    void EnsureLayout();
    void EnsureBuffer();
    // The backing store's image at the paint box, as the frame's target.
    bool BackingStoreFrame(QImage &AFrame) const;
    void ComposePlain(QImage &ATarget, std::int64_t ANow);
    // Background, tiles, header band, buttons and confetti, band by band over
    // the rows and columns of AClip. With AOverlay the header text and what
    // follows it join the bands too.
    // On the game screen with everything in the bands, only the rows and
    // columns of ARegion are composed, and what the frame was made of is kept
    // (ALookWas: what was kept is what ATarget holds).
    void ComposeBands(QImage &ATarget, QPainter &ACanvas, const QRect &AClip, const QRegion &ARegion,
                      std::int64_t ANow, bool AGameScreen, bool AOverlay, bool ALookWas);
    // What the frame being composed is made of (its lists prepared).
    void TakeLook(kf::TFrameLook &ALook) const;
    // Where the frame ANew differs from AOld (the board's changes as the
    // board painter tells them); false where that is not known.
    bool ChangesSince(const kf::TFrameLook &AOld, const kf::TFrameLook &ANew, std::vector<QRect> &AChanged);
    // After a frame step in which only the confetti or the moving tiles
    // moved, or a click that changed a tile (AStep false): asks to compose
    // again only where they were and are, where that is known and pays.
    void InvalidateParts(bool AStep = true);
    bool PartPays(const QRegion &ARegion, bool AMoving) const;
    bool BackgroundFits() const;
    const uchar *PackedBackground();
    void CopyBackgroundRows(QImage &ATarget, const QRect &AClip);
    void PrepareHeaderBand(int ARows);
    // How this frame uses the grid's layer of tiles over the background:
    // not at all, read as it is (patched where tiles changed), or built anew
    // band by band while the frame is composed.
    enum TLayerUse { luNone, luRead, luBuild };
    TLayerUse BoardLayerUse(bool AWholeFrame);
    bool ChangedAreaIsSmall() const;
    bool PatchBoardLayer();
    void PrepareStars();
    void PaintButtons(QPainter &AGraphics);
    enum TSpriteSlot { spMenu, spClose, spAction, spMotion, spNotice, spCount };
    struct TSprite {
        QString Key;
        QImage Image;
    };
    // Drawn into ABounds once per key, then blitted there, moved by AShift.
    void DrawCached(QPainter &AGraphics, TSpriteSlot ASlot, const QString &AKey, const QRect &ABounds,
                    const std::function<void(QPainter &)> &ADraw, QPoint AShift = {});
    // One coverage mask per star radius (half pixels) and rotation step.
    // The rows' runs back to back: the few cache lines a frame reads of a
    // star follow each other.
    struct TStarMask {
        int Side = 0;
        std::vector<kf::TMaskRow> Rows;
        std::vector<std::uint8_t> Coverage;
    };
    // ASlot as StarSlot gives it for a star's size and rotation.
    const TStarMask &StarMask(size_t ASlot);
    bool PaintParticlesDirect(QPainter &AGraphics);
    void PaintTargets(QPainter &ACanvas, int AY0);
    void PaintResultLine(QPainter &ACanvas, int AY0, const QString &AClock, int AObstacleLeft);
    const QImage *HeaderTile(int AIndex);
    void ClearHeaderTiles();
    void PaintBanner(QPainter &ACanvas, std::int64_t ANow);
    // While the banner grows each frame has another size.
    bool BannerGrowing(std::int64_t ANow) const { return !FBanner.isEmpty() && double(ANow - FBannerStart) / 300.0 < 1.0; }
    void PaintNotice(QPainter &ACanvas, std::int64_t ANow);
    // The notice's box and its icon's centre, width and sway (whole pixels
    // at ASway, the state the frame loop last set).
    struct TNoticeGeometry {
        double X, Y, W, H;
        float IconX, IconY, IconW;
        bool Image;      // the icon is the library's picture, not the drawn figure
        float Amplitude; // pixels the sway moves the picture or the figure's tile at its extreme
    };
    TNoticeGeometry NoticeGeometry() const;
    QRect NoticeIconBounds(const TNoticeGeometry &AGeometry, int ASway) const;
    int NoticeSwayAt(std::int64_t ANow) const;

    bool FAmEnde = false;
    bool FStarted = false;
    bool FUnsavedChecked = false;
    TScreen FScreen = scMenu;
    QDateTime FSessionStart;
    std::int64_t FResultStart = 0;
    bool FContinueShown = false;
    std::unique_ptr<TStartScreen> FStart;
    kf::TStopwatch FClock;
    std::int64_t FLastFrame = 0;
    std::int64_t FLastSecond = -1;
    QImage FBuffer;
    int FFrameW = 100, FFrameH = 100; // the frame, device pixels
    QImage FBackground;
    QString FBackFile;
    QString FBackRendered;
    std::unique_ptr<TGlyphLibrary> FLibrary;
    std::unique_ptr<TStufenList> FStufen;
    std::unique_ptr<TGame> FGame;
    std::unique_ptr<TBoardPainter> FBoard;
    std::unique_ptr<TUserManager> FUsers;
    std::unique_ptr<TSoundPlayer> FSound;
    TSearchRecorder FSearch;
    TGlyphSet *FSet = nullptr;
    bool FFlyIn = true;
    bool FFixedBack = false;
    int FStars = 0;
    bool FLayoutDirty = true;
    int FHeaderH = 34, FMargin = 8;
    TRect FField;
    TRect FRectMenu, FRectClose, FRectAction;
    std::vector<QImage> FHeaderTiles;
    int FHeaderTileW = 0, FHeaderTileH = 0;
    std::vector<TParticle> FParticles;
    QString FBanner;
    std::int64_t FBannerStart = 0;
    QString FResultText;
    TColor FResultColor = clBlack;
    QString FTitelBasis;
    bool FNotice = false;
    std::int64_t FNoticeStart = 0;
    bool FNoticeReady = false; // the frame loop has shown the notice's fourth line
    int FNoticeSway = 0;       // pixels of the icon's sway, as the frame loop last set it
    bool FBannerSettled = false; // the banner has been shown at its full size
    bool FPrevMoving = false;
    TTrainingPlan FPlan;
    int FSessRounds = 0, FSessPerfect = 0, FSessStartPos = -1, FBestBefore = -1, FSinceMenuRounds = 0;

    std::array<TSprite, spCount> FSprites;
    std::vector<std::unique_ptr<TStarMask>> FStarMasks; // by radius and rotation step
    std::vector<size_t> FStarSlots;                      // of the particles, per frame
    size_t FStarMaskCount = 0;
    kf::TFrameCaches FFrameCache;
    // What the frame in the target was made of; the places the frame step
    // found changed, and the region it asked for them.
    kf::TFrameLook FLook, FNextLook;
    std::vector<QRect> FPredicted, FChangedNow;
    QRegion FRequested;
    // Asked for and not yet composed: a frame step that asks for nothing
    // keeps what was asked before it (the window paints all of it at once).
    bool FRequestPending = false;
    // Steps of a moving board still laid whole without working its region
    // out, the regions in a row that did not pay, and the regions worked out.
    int FWholeSteps = 0, FRegionMisses = 0, FRegionsWorkedOut = 0;
    kf::TRegionRows FRegionRows;
    int FStarMaskGeneration = 0;
    // The frame step and the frame both want this step's stars: they are
    // worked out once per change of the particles (the masks are dropped
    // only while they are worked out).
    std::uint64_t FParticleSteps = 0, FStarsOfStep = ~std::uint64_t(0);
    bool FLookMissed = false; // the region composed did not hold all that changed
    int FLevelLabelLeft = -1; // left edge of the level label in the last frame
    std::vector<int> FHeaderTileLefts;
    int FPaintCount = 0, FFullPaintCount = 0;
    QRect FLastPaintRect;
    int FPressCount = 0;
    double FScale = 1.0;      // device pixels per logical pixel of the buffer

    TPaintBoxGame *FPaintBoxGame = nullptr;
    QTimer *FTimerAnim = nullptr;
    QMenu *FPopupMenuMain = nullptr;
    QAction *FMenuSettings = nullptr;
    QAction *FMenuUser = nullptr;
    QAction *FMenuProtocol = nullptr;
    QAction *FMenuStats = nullptr;
    // Made in code and inserted after "Verlauf ...".
    QAction *FMenuPlan = nullptr;
    QAction *FMenuExport = nullptr;
    QAction *FMenuImport = nullptr;
    QAction *FMenuOverview = nullptr;
    QAction *FMenuSound = nullptr;
    QAction *FMenuAbout = nullptr;
    QAction *FMenuQuit = nullptr;
};
