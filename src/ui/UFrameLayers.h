// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Building blocks of the main window's frame compositor. The frame is laid
// band by band (background rows, tiles, header band, buttons, stars), so that
// each band of the buffer stays in cache while all its layers are blended and
// the buffer is written once; a few threads share the bands. Text lines are
// drawn once and then blended like sprites; what is no sprite (the start
// screen's content, the notice, a growing banner) goes through QPainter.
#include <QImage>
#include <QPoint>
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
// ARows on (row AY0 first).
void BlendSpriteRows(const TFrameSprite &ASprite, int AY0, int AY1, uchar *ARows, qsizetype AStride, int AFrameW);

// A coverage mask (one byte per pixel, a covered run per row) filled with an
// opaque colour at an alpha, its top-left corner at (OX, OY).
struct TMaskDraw {
    const std::uint8_t *Coverage = nullptr;
    const std::uint16_t *RowFirst = nullptr, *RowEnd = nullptr;
    int Side = 0;   // the mask is Side x Side
    int Stride = 0; // bytes per coverage row, zero beyond Side: runs may be widened into it
    int OX = 0, OY = 0;
    std::uint32_t Color = 0; // 0xAARRGGBB, alpha ignored
    int Alpha = 255;
};
// a = coverage * alpha / 255, then per channel c * a / 255 + d * (255 - a) / 255,
// each quotient rounded to nearest, over the frame rows AY0 .. AY1 - 1 (from
// ARows on, as above).
void BlendMaskRows(const TMaskDraw &AMask, int AY0, int AY1, uchar *ARows, qsizetype AStride, int AFrameW);
// The same, pixel by pixel on any processor: the reference the vector kernel
// is compared against (the plain composition draws its stars with it).
void BlendMaskRowsScalar(const TMaskDraw &AMask, int AY0, int AY1, uchar *ARows, qsizetype AStride, int AFrameW);

// The size of a band: half the second-level cache (the rest holds the tiles
// and masks blended into it), 128 to 512 KB; 128 KB where the processor does
// not tell.
std::size_t BandBytes();

// Copies a finished band into the frame with streaming stores: the frame is
// not read before it is written, and lines only written do not push the
// band's out of the cache. Meanwhile the next band's source (APrefetch, may
// be null) is fetched, so that reading and writing memory overlap.
void StreamCopy(uchar *ADst, const uchar *ASrc, size_t ABytes, const uchar *APrefetch = nullptr,
                size_t APrefetchBytes = 0);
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
    // Draws directly where a sprite would not be exact (clip, transform,
    // another composition mode or opacity); with ASink the line's sprite is
    // appended there instead of being drawn.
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
    qsizetype FBytes = 0;
    std::uint64_t FFrame = 0;
};

// What the compositor keeps between frames and reuses within one.
struct TFrameCaches {
    // Compose layer by layer over the whole frame through QPainter (the
    // reference): no band passes, no header or text caches; buttons and stars
    // still from their sprites and masks, which is how they look.
    bool Plain = false;
    TTextCache Text;
    // The header band: over the background (rows 0 .. rows - 1, for frames in
    // which nothing else lies under the band), and band and line alone over
    // transparency (for frames with tiles under it).
    QImage HeaderOverBack, HeaderFill, HeaderLine;
    qint64 HeaderBackKey = 0;
    int HeaderW = 0, HeaderH = 0, HeaderRows = 0;
    // A grid's tiles over the background: they stand still between clicks,
    // while confetti or the banner are drawn anew every frame over them.
    QImage BoardLayer;
    qint64 BoardLayerBackKey = 0;
    bool BoardLayerValid = false;
    // Per-frame scratch, allocated once: the sprites under the confetti (the
    // buttons), the stars, and the sprites over them (header text and tiles,
    // banner, motion icon).
    std::vector<TFrameSprite> Sprites, Overlay;
    std::vector<TMaskDraw> Stars;
    std::vector<TFrameSprite> *SpriteSink = nullptr; // where drawing goes instead, while set
    std::vector<std::vector<std::uint32_t>> Bands;   // the band being composed, one per thread
    TBandWorkers Workers;
};

} // namespace kf
