// SPDX-License-Identifier: GPL-3.0-or-later
// Reading a set folder (which files become which characters, the description
// file, the JPEG rule) and rendering a character as a tile in its four marks.
#include "TestUtil.h"
#include "UGame.h"
#include "UGlyphSets.h"

#include <QPainter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <vector>

using kftest::Px;
using kftest::Solid;
using kftest::WriteImage;
using kftest::WriteText;

namespace {

// Writes a file that matches its name: PNG or JPEG pictures, anything else text.
void MakeFile(const QString &AFolder, const QString &AName, QSize ASize = QSize(20, 20))
{
    // The test ignores case, so "D.PNG" and "F.Jpeg" get real pictures and even ".png" does, while
    // "A.gif", "x.txt" and "G" get the text "x". WriteImage then stores PNG for .png and JPEG for
    // the other two endings.
    const QString lower = AName.toLower();
    if (lower.endsWith(".png") || lower.endsWith(".jpg") || lower.endsWith(".jpeg"))
        WriteImage(AFolder + "/" + AName, Solid(ASize.width(), ASize.height(), QColor(20, 40, 200)));
    else
        WriteText(AFolder + "/" + AName, "x");
}

// One row of the table: the files and description to write, then what the set must report after
// Scan. The rows fill it by position, so a field added or moved here shifts the values in every
// row.
struct TScanCase {
    const char *Title;
    std::vector<QString> Files;
    QByteArray Ini; // empty: no set.ini
    QString Chars;
    TCharKind Kind;
    bool Usable;
    TColor Tile;
    TTintMode Tint;
    QString Name; // "" = the folder name
};

TEST(GlyphSetScan, RulesTable)
{
    // The character counts decide the kind: "A", "b" against "1" is two to one, so the digit is
    // dropped. A single remaining character is reported but leaves the set unusable. For the JPEG
    // rule, 5 of 10 is enough and 3 of 10 is not; "1.jpg" beside A and B counts as 1 against 2
    // characters, which again is half.
    const TScanCase cases[] = {
        {"letters ignore digits", {"A.png", "b.png", "1.png"}, {}, "AB", ckLetters, true, clNone, tmFrame, ""},
        {"tie gives letters", {"1.png", "A.png"}, {}, "A", ckLetters, false, clNone, tmFrame, ""},
        {"digits ignore letters", {"1.png", "2.png", "3.png", "A.png"}, {}, "123", ckDigits, true, clNone, tmFrame, ""},
        // Listed by name, "A.jpg" comes before "a.png" and wins; one JPEG of two
        // characters is enough for the JPEG rule.
        {"duplicate first listed wins", {"a.png", "A.jpg", "B.png"}, {}, "AB", ckLetters, true, clBlack, tmGlyph, ""},
        {"ignored names",
         {"AB.png", "_.png", "A.gif", "C.png", "D.PNG", "E.b.png", "x.txt", "F.Jpeg", "G", ".png", "+.png"},
         "[Zeichensatz]\nName=Probe\n", "CDF", ckLetters, true, clNone, tmFrame, "Probe"},
        {"umlauts after Z", {"\u00C4.png", "Z.png", "A.png", "\u00F6.png"}, {}, "AZ\u00C4\u00D6", ckLetters, true, clNone, tmFrame, ""},
        {"all JPEG: black tiles", {"A.jpg", "B.jpeg", "C.jpg"}, {}, "ABC", ckLetters, true, clBlack, tmGlyph, ""},
        {"all JPEG, Kachel white", {"A.jpg", "B.jpeg"}, "[Zeichensatz]\nKachel=FFFFFF\n", "AB", ckLetters, true, RGB(255, 255, 255), tmGlyph, ""},
        {"3 JPEG of 10 digits: defaults",
         {"0.jpg", "1.jpg", "2.jpg", "3.png", "4.png", "5.png", "6.png", "7.png", "8.png", "9.png"},
         {}, "0123456789", ckDigits, true, clNone, tmFrame, ""},
        {"5 JPEG of 10 digits: rule", {"0.jpg", "1.jpg", "2.jpg", "3.jpg", "4.jpg", "5.png", "6.png", "7.png", "8.png", "9.png"},
         {}, "0123456789", ckDigits, true, clBlack, tmGlyph, ""},
        // The non-PNG count includes images of the other kind.
        {"ignored JPEG counts", {"A.png", "B.png", "1.jpg"}, {}, "AB", ckLetters, true, clBlack, tmGlyph, ""},
        {"Kachel with blanks", {"A.png", "B.png"}, "[zeichensatz]\nkachel =  ff8000  \n", "AB", ckLetters, true, RGB(255, 128, 0), tmFrame, ""},
        {"Kachel with #", {"A.png", "B.png"}, "[Zeichensatz]\nKachel=#FF8000\n", "AB", ckLetters, true, clNone, tmFrame, ""},
        {"Kachel bad pair is 0", {"A.png", "B.png"}, "[Zeichensatz]\nKachel=GG80zz\n", "AB", ckLetters, true, RGB(0, 128, 0), tmFrame, ""},
        {"Kachel signed pair is 0", {"A.png", "B.png"}, "[Zeichensatz]\nKachel=-1+1FF\n", "AB", ckLetters, true, RGB(0, 0, 255), tmFrame, ""},
        {"Kachel empty on JPEG", {"A.jpg", "B.jpg"}, "[Zeichensatz]\nKachel=\n", "AB", ckLetters, true, clNone, tmGlyph, ""},
        {"Kachel too short", {"A.png", "B.png"}, "[Zeichensatz]\nKachel=12345\n", "AB", ckLetters, true, clNone, tmFrame, ""},
        {"Einfaerben zeichen", {"A.png", "B.png"}, "\xEF\xBB\xBF[Zeichensatz]\r\nEinfaerben = ZEICHEN \r\n", "AB", ckLetters, true, clNone, tmGlyph, ""},
        {"Einfaerben rahmen beats JPEG", {"A.jpg", "B.jpg"}, "[Zeichensatz]\nEinfaerben=Rahmen\n", "AB", ckLetters, true, clBlack, tmFrame, ""},
        {"Einfaerben unknown", {"A.jpg", "B.jpg"}, "[Zeichensatz]\nEinfaerben=blau\n", "AB", ckLetters, true, clBlack, tmGlyph, ""},
        {"empty name", {"A.png", "B.png"}, "[Zeichensatz]\nName=\n", "AB", ckLetters, true, clNone, tmFrame, "<empty>"},
        {"other section ignored", {"A.png", "B.png"}, "[Andere]\nName=X\nKachel=FF0000\n", "AB", ckLetters, true, clNone, tmFrame, ""},
        {"name with umlauts", {"A.png", "B.png"}, "[Zeichensatz]\nName=Gro\xC3\x9F und f\xC3\xBCllig\n", "AB", ckLetters, true, clNone, tmFrame, "Gro\u00DF und f\u00FCllig"},
        {"empty folder", {}, {}, "", ckLetters, false, clNone, tmFrame, ""},
    };

    // Every row gets a temporary directory of its own, removed at the end of the pass, so no file
    // of one row can show up in the next.
    for (const TScanCase &c : cases) {
        SCOPED_TRACE(c.Title);
        QTemporaryDir tmp;
        // The temporary directory has a random name; a fixed last part gives Id and the default
        // Name a value the checks can expect.
        const QString folder = tmp.path() + "/Set1";
        // Created here and not left to MakeFile, because the "empty folder" row writes no file and
        // still needs an existing folder to scan.
        QDir().mkpath(folder);
        for (const QString &f : c.Files)
            MakeFile(folder, f);
        // Without a description in the row no set.ini is written at all, so such rows check the
        // defaults for a missing file and not for an empty one.
        if (!c.Ini.isEmpty())
            WriteText(folder + "/set.ini", c.Ini);

        // The path is passed without a closing slash; Folder() is expected to report it with one.
        TGlyphSet set(folder);
        EXPECT_EQ(set.Scan(), c.Usable);
        EXPECT_EQ(set.Chars(), c.Chars);
        // Ignored files and the losers among duplicates must not remain in the list, or index i
        // would no longer mean the same character in both.
        EXPECT_EQ(set.Files().size(), c.Chars.size());
        EXPECT_EQ(set.Kind(), c.Kind);
        EXPECT_EQ(set.TileColor(), c.Tile);
        EXPECT_EQ(set.Tint(), c.Tint);
        EXPECT_EQ(set.Id(), "Set1");
        EXPECT_EQ(set.Folder(), folder + "/");
        // Name has three cases: "" expects the folder name, the marker "<empty>" expects a truly
        // empty name (the description says "Name=" with nothing after it), and other text is
        // expected as it stands.
        const QString name = c.Name.isEmpty() ? "Set1" : c.Name == "<empty>" ? "" : c.Name;
        EXPECT_EQ(set.Name(), name);
        // Files parallel to the characters.
        for (int i = 0; i < set.Count(); ++i) {
            // completeBaseName cuts off only the last suffix, so a wrongly accepted "E.b.png"
            // would give "E.b" and fail the comparison. The upper-casing is needed because "b.png"
            // stands for "B".
            const QString base = QFileInfo(set.Files()[i]).completeBaseName();
            EXPECT_EQ(base.toUpper(), QString(set.Chars()[i]));
        }
    }
}

// A level file names its characters as the set folder's file names give them:
// both upper-case one character at a time and compose decomposed umlauts, so
// the round hunts the very characters the set draws.
TEST(GlyphSetScan, LevelTextsNameTheSetsCharacters)
{
    QTemporaryDir tmp;
    // The third name is a plain O followed by a combining diaeresis, two code units that must end
    // up as the single character U+00D6.
    for (const QString &name : {QStringLiteral("\u00DF.png"), QStringLiteral("\u00E4.png"),
                                QStringLiteral("O\u0308.png"), QStringLiteral("s.png")})
        MakeFile(tmp.path(), name);
    TGlyphSet set(tmp.path());
    ASSERT_TRUE(set.Scan());
    // The characters come in code point order: S (53), then C4, D6 and DF in hex. Upper-casing a
    // whole string would turn the sharp s into "SS", two characters; taken one at a time it stays
    // as it is.
    EXPECT_EQ(set.Chars(), QStringLiteral("S\u00C4\u00D6\u00DF"));
    // The text before the bar gives the targets and the text after it the distractors, with the
    // blanks dropped. Unlike the set's characters they keep the order in which they are written.
    const TLevelDef d = ParseLevelDef(QStringLiteral("\u00DF s | a\u0308 \u00F6"));
    EXPECT_EQ(d.Targets, QStringLiteral("\u00DFS"));
    EXPECT_EQ(d.Distractors, QStringLiteral("\u00C4\u00D6"));
    // IndexOfChar gives -1 for a character the set lacks, so 0 or more means that the round could
    // draw it.
    for (QChar c : d.Targets + d.Distractors)
        EXPECT_GE(set.IndexOfChar(c), 0) << int(c.unicode());
}

TEST(GlyphSetScan, DuplicateTakesFileListedFirst)
{
    QTemporaryDir tmp;
    MakeFile(tmp.path(), "a.png");
    MakeFile(tmp.path(), "A.jpg");
    // The second character is there because a set with "A" alone would not be usable, and the
    // ASSERT on Scan below would end the test.
    MakeFile(tmp.path(), "B.png");
    TGlyphSet set(tmp.path());
    ASSERT_TRUE(set.Scan());
    EXPECT_TRUE(set.Files()[0].endsWith("/A.jpg"));
}

TEST(GlyphSetScan, InitialValuesAndMissingFolder)
{
    // Nothing exists at this path, so the values checked before Scan come from the constructor
    // alone. The closing slash must not leave Id empty.
    TGlyphSet set("/nowhere/Fett/");
    EXPECT_EQ(set.Id(), "Fett");
    EXPECT_EQ(set.Name(), "Fett");
    EXPECT_EQ(set.Folder(), "/nowhere/Fett/");
    EXPECT_EQ(set.TileColor(), clNone);
    EXPECT_EQ(set.Tint(), tmFrame);
    EXPECT_EQ(set.Aspect(), 1.0f);
    EXPECT_EQ(set.Count(), 0);
    EXPECT_FALSE(set.Scan());
    EXPECT_TRUE(set.Image(0).isNull());
}

TEST(GlyphSetImages, LazyDecodingAndAspect)
{
    QTemporaryDir tmp;
    // Only the first picture has other proportions than 1 : 1, so an aspect of 30 / 20 = 1.5
    // proves that it was taken from "A" and not from a later character.
    MakeFile(tmp.path(), "A.png", QSize(30, 20));
    MakeFile(tmp.path(), "B.png", QSize(10, 10));
    MakeFile(tmp.path(), "C.png", QSize(10, 10));
    TGlyphSet set(tmp.path());
    ASSERT_TRUE(set.Scan());
    EXPECT_FLOAT_EQ(set.Aspect(), 1.5f);
    EXPECT_EQ(set.DecodedCount(), 1); // only the first, for the aspect

    // Asking for "C" decodes "C" alone: the count goes from 1 to 2, and "B" is still untouched.
    EXPECT_EQ(set.Image(2).size(), QSize(10, 10));
    EXPECT_EQ(set.DecodedCount(), 2);
    // Indexes just outside 0 .. 2 give a null image; RenderTile relies on this kind of index
    // below, where -1 asks for a tile without a character.
    EXPECT_TRUE(set.Image(-1).isNull());
    EXPECT_TRUE(set.Image(3).isNull());
    // Kept: the file may go, the image stays.
    QFile::remove(tmp.path() + "/C.png");
    EXPECT_FALSE(set.Image(2).isNull());

    EXPECT_EQ(set.IndexOfChar('A'), 0);
    EXPECT_EQ(set.IndexOfChar('C'), 2);
    // The lookup does not change case, so a caller has to pass the upper-case form that Chars()
    // holds.
    EXPECT_EQ(set.IndexOfChar('a'), -1);
    EXPECT_EQ(set.IndexOfChar('D'), -1);
}

TEST(GlyphSetImages, BrokenImagesStayNoneAndRetry)
{
    QTemporaryDir tmp;
    // Scan goes by the file names, so this unreadable picture still counts as the character "A"
    // and the set is usable with two.
    WriteText(tmp.path() + "/A.png", "broken");
    MakeFile(tmp.path(), "B.png", QSize(40, 10));
    TGlyphSet set(tmp.path());
    ASSERT_TRUE(set.Scan());
    // The aspect stays at its initial 1; it is not taken from "B", whose 40 x 10 would give 4.
    EXPECT_EQ(set.Aspect(), 1.0f);
    EXPECT_TRUE(set.Image(0).isNull());
    // A failed attempt does not count as decoded.
    EXPECT_EQ(set.DecodedCount(), 0);
    // A tile without its character still shows tile and mark.
    const QImage t = set.RenderTile(0, mkHit, 40, 40);
    // At 40 x 40 the frame is 0.075 * 40 = 3 pixels wide, so row 1 lies wholly inside it and shows
    // the pure frame colour.
    EXPECT_EQ(Px(t, 20, 1), QColor(30, 170, 30));
    // A later good file is picked up on the next request.
    MakeFile(tmp.path(), "A.png", QSize(8, 8));
    // The earlier failure must not be remembered as a result, or this request would still give a
    // null image.
    EXPECT_EQ(set.Image(0).size(), QSize(8, 8));
}

// A set with one opaque blue square character, optionally on a tile.
class RenderTileTest : public testing::Test {
protected:
    // The pictures and set.ini have to be in place before Scan reads the folders. Both sets hold
    // the same two pictures, so a tile from one differs from the other only by the tile colour.
    void SetUp() override
    {
        ASSERT_TRUE(FTmp.isValid());
        MakeFile(FTmp.path() + "/Plain", "A.png", QSize(10, 10));
        MakeFile(FTmp.path() + "/Plain", "B.png", QSize(10, 10));
        MakeFile(FTmp.path() + "/Tiled", "A.png", QSize(10, 10));
        MakeFile(FTmp.path() + "/Tiled", "B.png", QSize(10, 10));
        WriteText(FTmp.path() + "/Tiled/set.ini", "[Zeichensatz]\nKachel=203040\n");
        FPlain = std::make_unique<TGlyphSet>(FTmp.path() + "/Plain");
        FTiled = std::make_unique<TGlyphSet>(FTmp.path() + "/Tiled");
        ASSERT_TRUE(FPlain->Scan());
        ASSERT_TRUE(FTiled->Scan());
    }

    // The smallest rectangle around the pixels that have exactly this colour. Blended edge pixels
    // do not match, so the box covers only fully covered pixels; without a match it is a null
    // rectangle.
    static QRect SolidBox(const QImage &AImage, QColor AColor)
    {
        // The limits start inside out, so the first match sets all four, and r stays at -1 when
        // there is none.
        int l = 1 << 20, t = 1 << 20, r = -1, b = -1;
        for (int y = 0; y < AImage.height(); ++y)
            for (int x = 0; x < AImage.width(); ++x)
                if (Px(AImage, x, y) == AColor)
                    l = std::min(l, x), t = std::min(t, y), r = std::max(r, x), b = std::max(b, y);
        // QRect takes both corner points as inclusive, so the width becomes r - l + 1.
        return r < 0 ? QRect() : QRect(QPoint(l, t), QPoint(r, b));
    }

    // Raw premultiplied value of a pixel.
    static QRgb Raw(const QImage &AImage, int AX, int AY)
    {
        // Reads the stored 32-bit value directly, because pixel() and pixelColor() would divide
        // the alpha out again. The image must therefore be in the 32-bit premultiplied format.
        return reinterpret_cast<const QRgb *>(AImage.constScanLine(AY))[AX];
    }

    // In premultiplied form each colour channel has been scaled by alpha and so cannot exceed it.
    // A pixel that breaks this would blend to wrong colours later.
    static bool ValidPremultiplied(const QImage &AImage)
    {
        for (int y = 0; y < AImage.height(); ++y)
            for (int x = 0; x < AImage.width(); ++x) {
                const QRgb v = Raw(AImage, x, y);
                if (qRed(v) > qAlpha(v) || qGreen(v) > qAlpha(v) || qBlue(v) > qAlpha(v))
                    return false;
            }
        return true;
    }

    // Declared before the sets so that it is destroyed after them; the folder exists as long as
    // they do.
    QTemporaryDir FTmp;
    std::unique_ptr<TGlyphSet> FPlain, FTiled;
    // Must equal the colour MakeFile paints with, since SolidBox looks for an exact match.
    const QColor FBlue{20, 40, 200};
};

TEST_F(RenderTileTest, CharacterInsetIsTheSameInEveryMark)
{
    // 100 x 100: frame 7.5, inset 12.5, the character fills (12.5 .. 87.5).
    // 20 x 20: frame 3, inset 4. 160 x 90: m = 90, inset 11.25, the square
    // character 67.5 wide, centred between 11.25 and 148.75.
    const std::pair<QSize, QRect> cases[] = {{{100, 100}, QRect(13, 13, 74, 74)},
                                             {{20, 20}, QRect(4, 4, 12, 12)},
                                             {{160, 90}, QRect(47, 12, 66, 66)}};
    for (const auto &[size, box] : cases) {
        for (TMark mark : {mkNone, mkHit, mkError, mkMissed}) {
            SCOPED_TRACE(testing::Message() << size.width() << "x" << size.height() << " mark " << mark);
            const QImage t = FPlain->RenderTile(0, mark, size.width(), size.height());
            ASSERT_EQ(t.size(), size);
            EXPECT_EQ(t.format(), QImage::Format_ARGB32_Premultiplied);
            // The box holds whole pixels only: 12.5 .. 87.5 covers columns 13 to 86, which is 74.
            // At 160 x 90 the character runs from 46.25 to 113.75 across and from 11.25 to 78.75
            // down, giving 47 .. 112 and 12 .. 77, 66 each way.
            EXPECT_EQ(SolidBox(t, FBlue), box);
            EXPECT_TRUE(ValidPremultiplied(t));
        }
    }
    // Anti-aliased edge: at 100 x 100 the column x = 12 is half covered.
    const QImage t = FPlain->RenderTile(0, mkNone, 100, 100);
    EXPECT_EQ(qAlpha(t.pixel(11, 50)), 0);
    EXPECT_NEAR(qAlpha(t.pixel(12, 50)), 128, 40);
    EXPECT_EQ(qAlpha(t.pixel(13, 50)), 255);
    // No mark and no tile: transparent around the character.
    EXPECT_EQ(Raw(t, 0, 0), 0u);
    EXPECT_EQ(Raw(t, 50, 5), 0u);
}

TEST_F(RenderTileTest, MarkColoursAndFrameWidth)
{
    struct TMarkCase {
        TMark Mark;
        QColor Fill;  // unpremultiplied
        QColor Frame;
    };
    const TMarkCase marks[] = {
        {mkHit, QColor(30, 170, 30, 110), QColor(30, 170, 30)},
        {mkError, QColor(215, 30, 25, 110), QColor(215, 30, 25)},
        {mkMissed, QColor(255, 242, 90, 235), QColor(235, 205, 0)},
    };
    // Dividing out an alpha of 110 magnifies rounding, as one stored step becomes 255 / 110, about
    // 2.3, in the result. Colours therefore get a tolerance, while alpha may differ by 1 at most.
    const auto near = [](QColor A, QColor B, int ATol) {
        return std::abs(A.red() - B.red()) <= ATol && std::abs(A.green() - B.green()) <= ATol &&
               std::abs(A.blue() - B.blue()) <= ATol && std::abs(A.alpha() - B.alpha()) <= 1;
    };
    for (const TMarkCase &m : marks) {
        SCOPED_TRACE(testing::Message() << "mark " << m.Mark);
        // 100 x 100, no character: the frame covers 0 .. 7.5 from every edge.
        const QImage t = FPlain->RenderTile(-1, m.Mark, 100, 100);
        // The points (50, 6) and (93, 50) are the innermost pixels still fully covered: the frame
        // ends at 7.5 on the top side and begins at 92.5 on the right.
        for (const QPoint p : {QPoint(50, 0), QPoint(50, 6), QPoint(0, 50), QPoint(99, 50), QPoint(50, 99), QPoint(93, 50)})
            EXPECT_EQ(Px(t, p.x(), p.y()), m.Frame) << p.x() << "," << p.y();
        // Half a pixel of frame over the fill at 7 .. 8.
        EXPECT_GT(qAlpha(t.pixel(50, 7)), m.Fill.alpha());
        EXPECT_LT(qAlpha(t.pixel(50, 7)), 255);
        // Row 8 and column 91 are the first pixels free of the frame, next to the half covered row
        // 7 and column 92.
        for (const QPoint p : {QPoint(50, 8), QPoint(50, 50), QPoint(12, 12), QPoint(91, 50)})
            EXPECT_TRUE(near(Px(t, p.x(), p.y()), m.Fill, 3)) << p.x() << "," << p.y();
        // Stored premultiplied.
        const QRgb raw = Raw(t, 50, 50);
        EXPECT_EQ(qAlpha(raw), m.Fill.alpha());
        // For a hit, red is stored as 30 * 110 / 255 = 12.9, and the tolerance allows for rounding
        // in either direction.
        EXPECT_NEAR(qRed(raw), m.Fill.red() * m.Fill.alpha() / 255.0, 1.01);
        EXPECT_NEAR(qGreen(raw), m.Fill.green() * m.Fill.alpha() / 255.0, 1.01);
        // Rounded corners: radius 16 on the frame's outer edge.
        EXPECT_EQ(qAlpha(t.pixel(0, 0)), 0);
        EXPECT_EQ(qAlpha(t.pixel(2, 2)), 0);
        // Here the curve of the corner has come back far enough for the pixel to lie wholly in the
        // frame, unlike (2, 2) just above.
        EXPECT_EQ(Px(t, 10, 4), m.Frame);

        // 20 x 20: frame width 3 (the minimum).
        const QImage s = FPlain->RenderTile(-1, m.Mark, 20, 20);
        EXPECT_EQ(Px(s, 10, 0), m.Frame);
        EXPECT_EQ(Px(s, 10, 2), m.Frame);
        EXPECT_EQ(Px(s, 19, 10), m.Frame);
        // 0.075 * 20 would be only 1.5, so the minimum applies and the frame covers 0 .. 3 and 17
        // .. 20. Row 3 and column 16 are the first pixels of pure fill.
        EXPECT_TRUE(near(Px(s, 10, 3), m.Fill, 3));
        EXPECT_TRUE(near(Px(s, 16, 10), m.Fill, 3));
        EXPECT_TRUE(ValidPremultiplied(s));

        // The character sits on the fill and inside the frame.
        const QImage c = FPlain->RenderTile(0, m.Mark, 100, 100);
        EXPECT_EQ(Px(c, 50, 50), FBlue);
        EXPECT_EQ(Px(c, 50, 3), m.Frame);
        // Row 10 lies in the gap between the frame's end at 7.5 and the character's start at 12.5.
        EXPECT_TRUE(near(Px(c, 50, 10), m.Fill, 3));
    }
}

TEST_F(RenderTileTest, TileColourIsOpaqueRoundedBackground)
{
    // The same colour as the six hex digits "203040" in the fixture's set.ini, read as red, green,
    // blue.
    const QColor tile(0x20, 0x30, 0x40);
    const QImage t = FTiled->RenderTile(0, mkNone, 100, 100);
    // Without a mark the tile colour reaches the very edge; no room is left where a frame would
    // be.
    EXPECT_EQ(Px(t, 50, 0), tile);
    EXPECT_EQ(Px(t, 5, 50), tile);
    EXPECT_EQ(Px(t, 50, 50), FBlue);
    EXPECT_EQ(qAlpha(t.pixel(0, 0)), 0);
    EXPECT_EQ(qAlpha(t.pixel(99, 99)), 0);
    EXPECT_EQ(Px(t, 8, 8), tile);

    // A translucent mark blends with the tile beneath it.
    const QImage h = FTiled->RenderTile(-1, mkHit, 100, 100);
    const QColor mixed = Px(h, 50, 50);
    EXPECT_EQ(mixed.alpha(), 255);
    // With alpha 110 the mark gives 170 * 110 / 255 = 73.3 and the tile adds 48 * 145 / 255 =
    // 27.3, so about 101. The result is opaque because the tile beneath is.
    EXPECT_NEAR(mixed.green(), qRound(170 * 110 / 255.0 + 0x30 * (145 / 255.0)), 2);
    EXPECT_NEAR(mixed.red(), qRound(30 * 110 / 255.0 + 0x20 * (145 / 255.0)), 2);
    EXPECT_EQ(Px(h, 50, 1), QColor(30, 170, 30));

    // Tiny requests still give a 2 x 2 tile.
    EXPECT_EQ(FTiled->RenderTile(0, mkError, 0, 1).size(), QSize(2, 2));
}

// The tile written step by step with plain blending, as a reference for the
// faster way RenderTile composes the same pixels.
QImage ReferenceTile(const TGlyphSet &ASet, int AIndex, TMark AMark, int AW, int AH)
{
    QImage bmp = NewTileSurface(AW, AH);
    // The size is read back from the surface and not taken from AW and AH, so the drawing fits the
    // surface that was really made.
    const float W = bmp.width(), H = bmp.height(), m = std::min(W, H);
    // The minimum frame width of 3 takes over when the smaller side is below 40 pixels.
    const float r = 0.16f * m, g = std::max(0.075f * m, 3.0f);
    // Both tables are indexed by the mark itself, so their entries must follow the order of TMark.
    // The empty first entry belongs to mkNone, which is not painted.
    const QColor fill[] = {{}, {30, 170, 30, 110}, {215, 30, 25, 110}, {255, 242, 90, 235}};
    const QColor frame[] = {{}, {30, 170, 30}, {215, 30, 25}, {235, 205, 0}};
    QPainter p(&bmp);
    p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    if (ASet.TileColor() != clNone)
        p.fillPath(RoundRectPath(QRectF(0, 0, W, H), r), QColor::fromRgba(ColorToARGB(ASet.TileColor(), 255)));
    // The path runs along the middle of the frame: a pen of width g on it covers 0 .. g from the
    // edge. At 100 x 100 it lies at 3.75 and the stroke reaches from 0 to 7.5.
    const QRectF inner(g / 2, g / 2, W - g, H - g);
    if (AMark != mkNone)
        p.fillPath(RoundRectPath(inner, r), fill[AMark]);
    // The frame width counts even without a mark, so the character does not move or change size
    // when a mark appears: 5 + 7.5 = 12.5 at 100 x 100.
    const float inset = 0.05f * m + g;
    DrawImageFit(p, ASet.Image(AIndex), QRectF(inset, inset, W - 2 * inset, H - 2 * inset));
    // Painted last, since the fill reaches to the middle of the frame and the opaque stroke has to
    // cover that part.
    if (AMark != mkNone)
        p.strokePath(RoundRectPath(inner, r), QPen(frame[AMark], g, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
    return bmp;
}

TEST_F(RenderTileTest, MatchesPlainBlending)
{
    // The sizes cover both sides of the 40 pixel limit for the frame width, wide and tall tiles,
    // and an odd size whose edges fall between pixels.
    for (const TGlyphSet *set : {FPlain.get(), FTiled.get()})
        for (const QSize size : {QSize(100, 100), QSize(20, 20), QSize(160, 90), QSize(33, 57), QSize(12, 12)})
            for (TMark mark : {mkNone, mkHit, mkError, mkMissed})
                for (int index : {-1, 0}) {
                    SCOPED_TRACE(testing::Message() << set->Id().toStdString() << " " << size.width() << "x"
                                                    << size.height() << " mark " << mark << " index " << index);
                    const QImage a = set->RenderTile(index, mark, size.width(), size.height());
                    const QImage b = ReferenceTile(*set, index, mark, size.width(), size.height());
                    int worst = 0;
                    for (int y = 0; y < a.height(); ++y)
                        for (int x = 0; x < a.width(); ++x) {
                            // The stored values are compared, because dividing out a small alpha
                            // would blow up harmless rounding differences.
                            const QRgb u = Raw(a, x, y), v = Raw(b, x, y);
                            for (int shift : {0, 8, 16, 24})
                                worst = std::max(worst, std::abs(int((u >> shift) & 0xFF) - int((v >> shift) & 0xFF)));
                        }
                    // Two ways of blending may round differently, so two steps in a byte are
                    // accepted, even at the worst pixel.
                    EXPECT_LE(worst, 2);
                }
}

TEST_F(RenderTileTest, GlyphCellFillsRectFlat)
{
    QImage canvas(50, 40, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(0);
    QPainter p(&canvas);
    TGlyphSet::DrawGlyphCell(p, FTiled.get(), 1, QRect(10, 10, 30, 20));
    // A null set must draw nothing. Its rectangle covers the whole canvas, so the checks below
    // would notice if it did.
    TGlyphSet::DrawGlyphCell(p, nullptr, 0, QRect(0, 0, 50, 40));
    // Painting has to be finished before the canvas is read.
    p.end();
    EXPECT_EQ(Px(canvas, 10, 10), QColor(0x20, 0x30, 0x40)); // square corners
    EXPECT_EQ(Px(canvas, 39, 29), QColor(0x20, 0x30, 0x40));
    EXPECT_EQ(qAlpha(canvas.pixel(9, 9)), 0);
    EXPECT_EQ(qAlpha(canvas.pixel(40, 30)), 0);
    // A cell has no inset: the square character grows to the full height of 20 and is centred in
    // the width of 30, so it starts at 10 + 5 = 15.
    EXPECT_EQ(SolidBox(canvas, FBlue), QRect(15, 10, 20, 20));
}

} // namespace
