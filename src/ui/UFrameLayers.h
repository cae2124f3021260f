// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Building blocks of the main window's frame compositor. The frame is laid
// row by row (background, tiles, header band, buttons, stars) in a row of
// scratch that stays in the first-level cache while all its layers are
// blended, and then streamed into the frame, which is written once and never
// read; rows are grouped in bands, which a few threads can share. Text lines
// are drawn once and then blended like sprites; what is no sprite (the start
// screen's content, the notice, a growing banner) goes through QPainter.
#include "LargeBuffer.h"
#include "UBlendRow.h"

#include <QFont>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QRegion>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

class QPainter;

namespace kf {

// An image placed on the frame at (X, Y), blended over it row by row.
struct TFrameSprite {
    QImage Image; // premultiplied; shared with the cache it came from
    int X = 0, Y = 0;
};
// Blends the sprite's part of the frame rows AY0 .. AY1 - 1, which lie from
// ARows on (row AY0 first), and of the frame columns AX0 .. AX1 - 1.
void BlendSpriteRows(const TFrameSprite &ASprite, int AY0, int AY1, uchar *ARows, qsizetype AStride, int AX0,
                     int AX1);
// The first row of AImage (a band of one colour) blended into every row from
// ARows on (ARowCount of them), over the columns AX0 .. AX1 - 1.
void BlendRepeatedRow(const QImage &AImage, int ARowCount, uchar *ARows, qsizetype AStride, int AX0, int AX1);

// One row of a coverage mask: the covered run First .. End - 1 and where its
// bytes lie; zeros follow them up to a whole eight and eight more, so that the
// run may be widened into them.
struct TMaskRow {
    std::uint16_t First = 0, End = 0;
    std::uint32_t Offset = 0;
};
// A coverage mask (one byte per pixel of each row's covered run, the runs of
// all rows back to back) filled with an opaque colour at an alpha, its
// top-left corner at (OX, OY).
struct TMaskDraw {
    const TMaskRow *Rows = nullptr;
    const std::uint8_t *Coverage = nullptr;
    int Side = 0; // the mask is Side x Side
    int OX = 0, OY = 0;
    std::uint32_t Color = 0; // 0xAARRGGBB, alpha ignored
    int Alpha = 255;
};
// The masks AMasks[0 .. ACount - 1], in order, over the one frame row AY at
// ARow and its columns AX0 .. AX1 - 1; APipe (may be null) takes a step after
// each. A mask's pixel: a = coverage * alpha / 255, then per channel
// c * a / 255 + d * (255 - a) / 255, each quotient rounded to nearest.
void BlendMasksRow(const TMaskDraw *const *AMasks, std::size_t ACount, int AY, uchar *ARow, int AX0, int AX1,
                   blend::TRowPipe *APipe);
// One mask over the frame rows AY0 .. AY1 - 1, which lie from ARows on (row
// AY0 first), and the columns AX0 .. AX1 - 1, pixel by pixel on any
// processor: the plain composition draws its stars with it, the reference
// the vector kernel is compared against.
void BlendMaskRowsScalar(const TMaskDraw &AMask, int AY0, int AY1, uchar *ARows, qsizetype AStride, int AX0,
                         int AX1);

// The size of a band, the rows that one thread composes at a time and that
// the tiles are sorted by: half the second-level cache, 128 to 512 KB; 128 KB
// where the processor does not tell.
std::size_t BandBytes();
// How many rows of scratch a thread lays its rows in, for rows of ALineBytes:
// three (the row coming in, the one being laid, the one going out) where
// they take at most half the first-level data cache; else two, the row
// coming in written behind the one going out. AForce 2 or 3 overrides.
int ScratchRowCount(std::size_t ALineBytes, int AForce = 0);

// Orders the calling thread's streamed stores before whatever it does next.
void StreamFence();

// Spreads the bands of a frame over a few threads: the caller and helpers
// that sleep between frames. A band's layers only touch its own rows, so the
// frame is the same whichever thread composes which band.
class TBandWorkers {
public:
    // AThreads counts the caller too; 0 takes the processor count, at most 4
    // (beyond that the memory bus, not the cores, sets the pace).
    explicit TBandWorkers(int AThreads = 0);
    ~TBandWorkers();
    TBandWorkers(const TBandWorkers &) = delete;
    TBandWorkers &operator=(const TBandWorkers &) = delete;

    int Threads() const { return FThreads; }
    // Helpers already started stay until destruction; only the first
    // AThreads - 1 of them take part from now on.
    void SetThreads(int AThreads);
    // Calls AJob(index, thread) once for every index 0 .. ACount - 1 and
    // returns when all calls have returned. thread is 0 on the caller and
    // 1 .. Threads() - 1 on helpers, so that each can keep scratch of its
    // own. A job that streams its stores fences them itself.
    void Run(int ACount, const std::function<void(int, int)> &AJob);

private:
    void Helper(int AThread);
    // Claims the next index of job AGeneration; false when there is none.
    bool Claim(std::uint32_t AGeneration, int ACount, int &AIndex);

    int FThreads = 1;
    std::vector<std::thread> FHelpers;
    std::mutex FLock;
    std::condition_variable FWake;
    const std::function<void(int, int)> *FJob = nullptr; // under FLock
    int FCount = 0;                                       // under FLock
    int FActive = 0;                                      // helpers taking part, under FLock
    std::uint32_t FGeneration = 0;                        // under FLock
    bool FStop = false;                                   // under FLock
    // The job's generation in the high half, the next index in the low one:
    // a helper that wakes late cannot claim an index of a later job.
    std::atomic<std::uint64_t> FNext{0};
    std::atomic<int> FFinished{0};
};

// Lines of text drawn once into transparent images, then blended in place.
// Qt rasterises glyphs above its glyph cache's size limit as paths on every
// call, which on a 4K screen costs milliseconds per header line; a line drawn
// over transparency and blended gives the very pixels of drawing it in place.
class TTextCache {
public:
    // The painter's font and pen colour, the top of the text cell at (AX, AY).
    // Draws directly where a sprite would not be exact (transform, another
    // composition mode or opacity, a clip when drawn at once); with ASink the
    // line's sprite is appended there instead of being drawn.
    void Draw(QPainter &ACanvas, int AX, int AY, const QString &AText, std::vector<TFrameSprite> *ASink = nullptr);
    // Marks the start of a frame; lines unused for a while are dropped.
    void NextFrame();
    void Clear();
    int Count() const { return int(FEntries.size()); }

private:
    struct TEntry {
        QImage Image;
        QPoint Offset; // of the image's corner from the text cell's top-left
        std::uint64_t LastUse = 0;
    };
    std::unordered_map<QString, TEntry> FEntries;
    QFont FKeyFont; // the font last drawn with, and its key
    QString FFontKey;
    qsizetype FBytes = 0;
    std::uint64_t FFrame = 0;
};

// A thread's scratch while it composes a band: one row of the frame, and
// what of the frame's sprites and stars reaches into the band.
struct TBandScratch {
    // The row coming in, the one being laid, the one going out; or only two
    // of them (ScratchRowCount).
    std::vector<std::uint32_t> Rows[3];
    blend::TRowPipe Pipe;
    std::vector<const TFrameSprite *> Sprites, Overlay;
    std::vector<const TMaskDraw *> Stars;
    // Those of the frame's lists that reach into the rows AY0 .. AY1 - 1.
    void Pick(const std::vector<TFrameSprite> &ASprites, const std::vector<TMaskDraw> &AStars,
              const std::vector<TFrameSprite> &AOverlay, int AY0, int AY1);
};

// An opaque premultiplied image, three bytes a pixel, rows one after the
// other without gaps (and the slack the expansion reads past the last one);
// false, and APacked empty, where a pixel is not opaque (or the image is
// empty, or not 32-bit ARGB, or no memory is to be had for it).
bool PackOpaqueImage(const QImage &AImage, TLargeBuffer &APacked);

// The rows and columns of a region of the frame, as runs of whole rows that
// share their column spans (a region's y-x bands).
class TRegionRows {
public:
    struct TBand {
        int Y0 = 0, Y1 = 0;
        int First = 0, Count = 0; // into Spans
    };
    // One rectangle.
    void SetRect(int AX0, int AY0, int AX1, int AY1);
    // A region of y-x banded rectangles, as QRegion keeps them, cut to the
    // columns AX0 .. AX1 - 1; each span widened to whole blocks of AAlign
    // columns, counted from column -AShift.
    void SetBanded(const QRect *ARects, int ACount, int AX0, int AX1, int AAlign = 1, int AShift = 0);
    const std::vector<TBand> &Bands() const { return FBands; }
    const blend::TColumnSpan *Spans(const TBand &ABand) const { return FSpans.data() + ABand.First; }
    // The first band reaching below row AY, from the band index AFrom on.
    int BandFrom(int AY, int AFrom = 0) const;

private:
    std::vector<TBand> FBands;
    std::vector<blend::TColumnSpan> FSpans;
};

// What a frame composed band by band was made of, for the frame after it:
// where two frames differ, only there must the second be composed again.
struct TFrameLook {
    // What lies under or over everything: frame and header, the images of
    // the background and of the header band.
    std::vector<qint64> Keys;
    struct TSpriteLook {
        qint64 Key = 0;
        QRect Rect;
        bool operator==(const TSpriteLook &) const = default;
    };
    std::vector<TSpriteLook> Sprites; // under the stars, then over them
    std::vector<TMaskDraw> Stars;
    int StarGeneration = 0; // the star masks' pointers hold within one
    bool Valid = false;
    const uchar *Target = nullptr; // the image it went into
};
// The places where the stars AOld and ANew differ, k-th with k-th; a star
// beyond the shorter list counts with its one place.
void AddChangedStars(const std::vector<TMaskDraw> &AOld, const std::vector<TMaskDraw> &ANew,
                     std::vector<QRect> &AChanged);
// A region of y-x bands of ABandRows rows that holds the rectangles ARects,
// cut to a frame of AW x AH.
QRegion BandedRegion(const std::vector<QRect> &ARects, int AW, int AH, int ABandRows = 8);
// The pixels a region holds.
qint64 RegionArea(const QRegion &ARegion);

// What the compositor keeps between frames and reuses within one.
struct TFrameCaches {
    // Compose layer by layer over the whole frame through QPainter (the
    // reference): no band passes, no header or text caches; buttons and stars
    // still from their sprites and masks, which is how they look.
    bool Plain = false;
    TTextCache Text;
    // The header band: over the background (rows 0 .. rows - 1, for frames in
    // which nothing else lies under the band), and band and line alone over
    // transparency (for frames with tiles under it). The band is one colour:
    // its first HeaderFillRows rows are alike (0 when they are not); the line
    // is cut to the rows it touches.
    QImage HeaderOverBack, HeaderFill;
    TFrameSprite HeaderLine;
    int HeaderFillRows = 0;
    // Where those rows are one colour throughout, its table: the band is then
    // laid by look-ups where the processor has them.
    bool HeaderFillUniform = false;
    blend::TByteTable HeaderFillTable;
    qint64 HeaderBackKey = 0;
    int HeaderW = 0, HeaderH = 0, HeaderRows = 0;
    // A grid's tiles over the background: they stand still between clicks,
    // while confetti or the banner are drawn anew every frame over them.
    QImage BoardLayer;
    qint64 BoardLayerBackKey = 0;
    bool BoardLayerValid = false;
    int LayerPatches = 0; // times the layer was patched where tiles changed
    // The layer three bytes a pixel, kept with it where every pixel of it is
    // opaque (it is over an opaque background): what a standing grid is laid
    // on where the processor has AVX2, a quarter less for memory to read.
    TLargeBuffer PackedLayer;
    bool PackedLayerValid = false;
    // The background three bytes a pixel, where it is opaque throughout
    // (empty where it is not): what moving boards are laid on.
    TLargeBuffer PackedBack;
    qint64 PackedBackKey = 0;
    // Per-frame scratch, allocated once: the sprites under the confetti (the
    // buttons), the stars, and the sprites over them (header text and tiles,
    // banner, motion icon).
    std::vector<TFrameSprite> Sprites, Overlay;
    std::vector<TMaskDraw> Stars;
    std::vector<TFrameSprite> *SpriteSink = nullptr; // where drawing goes instead, while set
    std::vector<TBandScratch> Scratch;               // one per thread
    // One thread: helpers shorten a frame, but measured they raise the CPU
    // time of all threads per frame by 10 to 50 % on moving boards, and on a
    // laptop on battery the CPU time is what counts.
    TBandWorkers Workers{1};
    int ScratchRows = 0; // 2 or 3 for tests; 0 as the cache suits
};

} // namespace kf
