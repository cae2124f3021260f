// SPDX-License-Identifier: GPL-3.0-or-later
// Loading an asset folder: which subfolders become sets and in what order,
// backgrounds, fixed pictures, button patterns; and the shipped Assets/.
#include "TestUtil.h"
#include "IniDocument.h"
#include "UGlyphSets.h"

#include <QDirIterator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <stdexcept>

using kftest::Solid;
using kftest::WriteImage;
using kftest::WriteText;

namespace {

// Writes one 8 x 8 black PNG per entry, named after the character it stands for. The default of
// two characters is enough for the folder to become a set. One is not, as the folder "Zu wenig"
// below shows.
void MakeSet(const QString &AFolder, const QStringList &AChars = {"A", "B"})
{
    for (const QString &c : AChars)
        WriteImage(AFolder + "/" + c + ".png", Solid(8, 8, Qt::black));
}

// Collects the ids in index order, so comparing the result with a list checks the order of the
// sets as well as which ones were taken.
QStringList Ids(const TGlyphLibrary &ALib)
{
    QStringList ids;
    for (int i = 0; i < ALib.Count(); ++i)
        ids << ALib.GetSet(i)->Id();
    return ids;
}

TEST(GlyphLibrary, SetFoldersInOrdinalOrderSkippingSpecialOnes)
{
    QTemporaryDir tmp;
    const QString root = tmp.path();
    MakeSet(root + "/b");
    MakeSet(root + "/A");
    MakeSet(root + "/_alt");
    MakeSet(root + "/Sounds");
    MakeSet(root + "/SOUNDS2"); // not a special name
    // Special names are matched without regard to ASCII case, so this spelling is left out just
    // like "buttons".
    MakeSet(root + "/BUTTONS");
    MakeSet(root + "/hintergr\u00FCnde");
    MakeSet(root + "/\u00C4rger", {"1", "2", "3"});   // digits
    MakeSet(root + "/.hidden");
    MakeSet(root + "/Zu wenig", {"A"});
    WriteText(root + "/sound/korrekt.wav", "RIFF");
    // Nested holds no pictures of its own, so neither it nor Inner may turn up in the list.
    MakeSet(root + "/Nested/Inner");                  // subfolders of a set are not read

    TGlyphLibrary lib;
    lib.LoadFolder(root);
    EXPECT_EQ(Ids(lib), QStringList({"A", "SOUNDS2", "b", "\u00C4rger"}));
    // The root was passed without a trailing slash; Folder() adds one, so file names can be
    // appended directly.
    EXPECT_EQ(lib.Folder(), root + "/");
    EXPECT_EQ(lib.LetterSetIds(), QStringList({"A", "SOUNDS2", "b"}));
    EXPECT_EQ(lib.GetSet(3)->Kind(), ckDigits);

    // Both ends are tested: valid indices run from 0 to Count() - 1, and anything outside throws
    // instead of returning null. FindById, by contrast, answers nullptr for an unknown id.
    EXPECT_THROW(lib.GetSet(-1), std::out_of_range);
    EXPECT_THROW(lib.GetSet(lib.Count()), std::out_of_range);

    // Ids ignore ASCII case only.
    EXPECT_EQ(lib.FindById("a"), lib.GetSet(0));
    EXPECT_EQ(lib.FindById("B"), lib.GetSet(2));
    EXPECT_EQ(lib.FindById("\u00C4RGER"), lib.GetSet(3));
    EXPECT_EQ(lib.FindById("\u00E4rger"), nullptr);
    EXPECT_EQ(lib.FindById("_alt"), nullptr);
    EXPECT_EQ(lib.FindById(""), nullptr);
    EXPECT_TRUE(lib.HasSet("sounds2"));
    EXPECT_FALSE(lib.HasSet("Sounds"));
    // Asks through the base class reference, so the answer has to come through the TSetLookup
    // interface as well.
    const TSetLookup &lookup = lib;
    EXPECT_TRUE(lookup.HasSet("A"));

    // Non-ASCII letters do not fold, so this is no background folder; in a
    // folder of its own, since a file system that ignores case (Windows)
    // holds only one of the two spellings.
    QTemporaryDir other;
    MakeSet(other.path() + "/HINTERGR\u00DCNDE");
    TGlyphLibrary upper;
    upper.LoadFolder(other.path());
    EXPECT_EQ(Ids(upper), QStringList({"HINTERGR\u00DCNDE"}));
}

TEST(GlyphLibrary, BackgroundsAndFixedPictures)
{
    QTemporaryDir tmp;
    const QString root = tmp.path();
    const QString back = root + "/HINTERGR\u00FCNDE"; // ASCII case ignored
    for (const char *f : {"c.png", "a.jpg", "B.JPEG", "d.gif", "e.txt", "f.Png"})
        WriteText(back + "/" + f, "x"); // not decoded at load: broken ones still count
    // A folder whose name ends in .jpg must not be listed as a background.
    QDir().mkpath(back + "/sub.jpg");
    WriteText(root + "/Standardhintergrund.jpg", "x");
    WriteText(root + "/Standardhintergrund.png", "x");
    WriteText(root + "/Startbildschirm.png", "x");

    TGlyphLibrary lib;
    lib.LoadFolder(root + "/");
    EXPECT_EQ(lib.Folder(), root + "/");
    // The extension is matched without regard to case, which admits B.JPEG and f.Png, while the
    // gif and the text file drop out. The order is again by character code, so B comes before a.
    EXPECT_EQ(lib.Backgrounds(),
              QStringList({back + "/B.JPEG", back + "/a.jpg", back + "/c.png", back + "/f.Png"}));
    // Both a JPEG and a PNG exist at this point, and the JPEG wins.
    EXPECT_EQ(lib.FixedBackground(), root + "/Standardhintergrund.jpg");
    EXPECT_EQ(lib.StartBackground(), root + "/Startbildschirm.png");
    EXPECT_EQ(lib.Count(), 0);

    // With only the PNG, and a start picture in JPEG.
    QFile::remove(root + "/Standardhintergrund.jpg");
    // The start picture in PNG from above is still there, so this also checks that JPEG goes
    // before PNG for the start screen.
    WriteText(root + "/Startbildschirm.jpg", "x");
    lib.LoadFolder(root);
    EXPECT_EQ(lib.FixedBackground(), root + "/Standardhintergrund.png");
    EXPECT_EQ(lib.StartBackground(), root + "/Startbildschirm.jpg");

    // Neither.
    QFile::remove(root + "/Standardhintergrund.png");
    QFile::remove(root + "/Startbildschirm.jpg");
    QFile::remove(root + "/Startbildschirm.png");
    lib.LoadFolder(root);
    EXPECT_TRUE(lib.FixedBackground().isEmpty());
    EXPECT_TRUE(lib.StartBackground().isEmpty());
}

TEST(GlyphLibrary, ButtonPatterns)
{
    // One folder of button files and what should be taken from it. Each file gets its own side
    // length, so the width of the loaded image tells which file was chosen.
    struct TCase {
        const char *Title;
        std::vector<std::pair<QString, int>> Files; // name, side (0 = broken file)
        int Ok, Close, Motion;                      // side of the image taken, 0 = none
    };
    // Approved and bewegt must begin the file name, whereas delete may stand anywhere in it:
    // my_delete_icon.png counts, xapproved.png does not. In the first case approved.png sorts
    // before approved_big.png because '.' (0x2E) is below '_' (0x5F). In the last, approved.png is
    // chosen and cannot be read, and approved2.png does not step in for it.
    const TCase cases[] = {
        {"first listed wins", {{"approved.png", 11}, {"approved_big.png", 22}, {"Delete.png", 13}, {"bewegt.png", 14}}, 11, 13, 14},
        {"case and wildcards", {{"APPROVED-x.PNG", 5}, {"my_delete_icon.png", 6}, {"Bewegt2.png", 7}}, 5, 6, 7},
        {"wrong extension or prefix", {{"approved.jpg", 5}, {"xapproved.png", 6}, {"Delet.png", 7}, {"bewegt.png.bak", 8}}, 0, 0, 0},
        {"first broken gives none", {{"approved.png", 0}, {"approved2.png", 9}}, 0, 0, 0},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Title);
        QTemporaryDir tmp;
        for (const auto &[name, side] : c.Files) {
            if (side == 0)
                WriteText(tmp.path() + "/Buttons/" + name, "broken");
            else
                WriteImage(tmp.path() + "/Buttons/" + name, Solid(side, side, Qt::red));
        }
        TGlyphLibrary lib;
        lib.LoadFolder(tmp.path());
        // A null QImage has width 0, so the 0 in the table stands for "no image" without a
        // separate branch.
        EXPECT_EQ(lib.ButtonOk().width(), c.Ok);
        EXPECT_EQ(lib.ButtonClose().width(), c.Close);
        EXPECT_EQ(lib.MotionIcon().width(), c.Motion);
        EXPECT_EQ(lib.ButtonOk().isNull(), c.Ok == 0);
    }
}

TEST(GlyphLibrary, EmptyMissingAndReload)
{
    QTemporaryDir tmp;
    TGlyphLibrary lib;
    // A library that has not loaded anything is already usable and simply empty.
    EXPECT_EQ(lib.Count(), 0);
    lib.LoadFolder(tmp.path());
    EXPECT_EQ(lib.Count(), 0);
    EXPECT_TRUE(lib.Backgrounds().isEmpty());
    EXPECT_TRUE(lib.ButtonOk().isNull());
    EXPECT_TRUE(lib.MotionIcon().isNull());
    EXPECT_TRUE(lib.LetterSetIds().isEmpty());

    MakeSet(tmp.path() + "/S1");
    MakeSet(tmp.path() + "/S2");
    WriteImage(tmp.path() + "/buttons/approved.png", Solid(4, 4, Qt::green));
    WriteText(tmp.path() + "/Hintergr\u00FCnde/x.jpg", "x");
    WriteText(tmp.path() + "/Startbildschirm.png", "x");
    lib.LoadFolder(tmp.path());
    EXPECT_EQ(lib.Count(), 2);
    EXPECT_EQ(lib.Backgrounds().size(), 1);

    // Reloading replaces sets and backgrounds.
    QDir(tmp.path() + "/S2").removeRecursively();
    QDir(tmp.path() + "/Hintergr\u00FCnde").removeRecursively();
    lib.LoadFolder(tmp.path());
    EXPECT_EQ(Ids(lib), QStringList({"S1"}));
    EXPECT_TRUE(lib.Backgrounds().isEmpty());

    // A missing folder empties the sets and backgrounds; the pictures loaded
    // before stay.
    lib.LoadFolder(tmp.path() + "/nothing");
    EXPECT_EQ(lib.Count(), 0);
    EXPECT_EQ(lib.Folder(), tmp.path() + "/nothing/");
    EXPECT_FALSE(lib.ButtonOk().isNull());
    EXPECT_EQ(lib.StartBackground(), tmp.path() + "/Startbildschirm.png");
}

TEST(GlyphLibrary, LoadingDecodesOnlyFirstImagePerSet)
{
    QTemporaryDir tmp;
    MakeSet(tmp.path() + "/L", {"A", "B", "C", "D"});
    MakeSet(tmp.path() + "/Z", {"1", "2", "3"});
    TGlyphLibrary lib;
    lib.LoadFolder(tmp.path());
    ASSERT_EQ(lib.Count(), 2);
    // Sets of four and of three pictures both report 1, so the work at load does not grow with the
    // size of a set.
    for (int i = 0; i < lib.Count(); ++i)
        EXPECT_EQ(lib.GetSet(i)->DecodedCount(), 1);
}

// The folder the project ships: every set must scan and every picture decode.
TEST(ShippedAssets, CompleteAndDecodable)
{
    const QString root = QStringLiteral(KF_SOURCE_DIR) + "/Assets";
    ASSERT_TRUE(QFileInfo(root).isDir()) << root.toStdString();
    TGlyphLibrary lib;
    lib.LoadFolder(root);

    // Every subfolder that is not special is a usable set.
    int candidates = 0;
    // These comparisons are exact, unlike the library's own. A shipped folder spelled "sounds"
    // would count as a candidate here, then fail the lookup, so the test also pins the spelling of
    // the special folders.
    for (const QString &d : QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (d != "Hintergr\u00FCnde" && d != "buttons" && d != "Sounds" && !d.startsWith('_')) {
            ++candidates;
            EXPECT_NE(lib.FindById(d), nullptr) << d.toStdString();
        }
    }
    // Each candidate was found above, so equal counts mean that the library holds no set beyond
    // them.
    EXPECT_EQ(lib.Count(), candidates);

    const QString alphabet = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ\u00C4\u00D6\u00DC");
    int letters = 0, digits = 0, tiled = 0, jpeg = 0;
    for (int i = 0; i < lib.Count(); ++i) {
        const TGlyphSet *s = lib.GetSet(i);
        SCOPED_TRACE(s->Id().toStdString());
        // A display name from set.ini.
        kf::TIniDocument ini;
        ASSERT_TRUE(ini.LoadFromFile(s->Folder() + "set.ini"));
        EXPECT_FALSE(s->Name().isEmpty());
        // A missing Name key reads as an empty string here, so together with the check above a set
        // cannot pass on a name that comes from anywhere but its set.ini.
        EXPECT_EQ(s->Name(), ini.ReadString("Zeichensatz", "Name", QString()));
        if (s->Kind() == ckLetters) {
            ++letters;
            // The whole string is compared, so a shipped letter set needs all 29 letters, in this
            // order with the umlauts last.
            EXPECT_EQ(s->Chars(), alphabet);
        } else {
            ++digits;
            EXPECT_EQ(s->Chars(), "0123456789");
        }
        if (s->TileColor() != clNone && s->Tint() == tmFrame)
            ++tiled;
        // The JPEG rule, with the tile's colour from set.ini.
        if (s->TileColor() != clNone && s->Tint() == tmGlyph && s->Files()[0].endsWith(".jpg"))
            ++jpeg;
        // Asking for each image decodes it. All pictures of a set must share the one aspect ratio
        // the set reports, and the decoded count must have risen to the full count afterwards.
        for (int c = 0; c < s->Count(); ++c) {
            const QImage img = s->Image(c);
            ASSERT_FALSE(img.isNull()) << s->Files()[c].toStdString();
            EXPECT_GE(img.width(), 64);
            EXPECT_FLOAT_EQ(float(img.width()) / img.height(), s->Aspect());
        }
        EXPECT_EQ(s->DecodedCount(), s->Count());
    }
    // These are lower bounds, so adding sets does not break the test, but removing the last
    // example of a kind does.
    EXPECT_GE(letters, 4);
    EXPECT_GE(digits, 2);
    EXPECT_GE(tiled, 1);
    EXPECT_GE(jpeg, 1);
    ASSERT_NE(lib.FindById("Z3"), nullptr);
    EXPECT_EQ(lib.FindById("Z3")->Kind(), ckDigits);

    EXPECT_GE(lib.Backgrounds().size(), 6);
    for (const QString &b : lib.Backgrounds()) {
        const QImage img = LoadImageFile(b);
        ASSERT_FALSE(img.isNull()) << b.toStdString();
        EXPECT_GE(img.width(), 1920);
        EXPECT_GE(img.height(), 1080);
    }
    // A JPEG goes before a PNG of the same name, so adding Standardhintergrund.jpg to the folder
    // would make this fail.
    EXPECT_EQ(lib.FixedBackground(), root + "/Standardhintergrund.png");
    EXPECT_EQ(lib.StartBackground(), root + "/Startbildschirm.png");
    EXPECT_FALSE(LoadImageFile(lib.FixedBackground()).isNull());
    EXPECT_FALSE(LoadImageFile(lib.StartBackground()).isNull());
    EXPECT_FALSE(lib.ButtonOk().isNull());
    EXPECT_FALSE(lib.ButtonClose().isNull());
    ASSERT_FALSE(lib.MotionIcon().isNull());
    // The icon is drawn as a silhouette in a given colour, so its shape comes from the alpha
    // channel alone; an opaque picture would show as a filled rectangle.
    EXPECT_TRUE(lib.MotionIcon().hasAlphaChannel());

    // The sounds: 44.1 kHz, 16-bit PCM WAV.
    for (const char *name : {"korrekt", "falsch", "alles richtig", "Levelaufstieg", "abstieg", "einflug",
                             "neglect", "fertig"}) {
        QFile f(root + "/Sounds/" + name + ".wav");
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << name;
        // The fixed offsets below assume the plain 44-byte header with "fmt " directly after
        // "WAVE". A file with another chunk in between fails here even if a player would accept
        // it.
        const QByteArray h = f.read(44);
        ASSERT_EQ(h.size(), 44);
        EXPECT_EQ(h.left(4), "RIFF");
        EXPECT_EQ(h.mid(8, 8), "WAVEfmt ");
        // WAV numbers are little-endian. The uchar cast matters where char is signed: 44100 is
        // stored as 44 AC 00 00, and AC without the cast would widen to FFAC and spoil the result.
        // With it, 0x44 | 0xAC << 8 gives 0xAC44, which is 44100.
        const auto u16 = [&](int o) { return quint16(uchar(h[o])) | quint16(uchar(h[o + 1])) << 8; };
        // The upper half is made unsigned before the shift, since shifting a large int by 16 could
        // overflow.
        const auto u32 = [&](int o) { return quint32(u16(o)) | quint32(u16(o + 2)) << 16; };
        EXPECT_EQ(u16(20), 1);          // PCM
        EXPECT_EQ(u32(24), 44100u);     // sample rate
        EXPECT_EQ(u16(34), 16);         // bits per sample
        EXPECT_GT(f.size(), 44 + 4410); // at least a tenth of a second
        // The limit is 529,200 bytes of samples: three seconds in stereo or six in mono. The
        // number of channels is not checked.
        EXPECT_LT(f.size(), 44 + 44100 * 2 * 2 * 3);
    }

    // Adds up every file the iterator finds below the root, including folders the library skips,
    // such as those starting with an underscore. The total must stay under 8 MiB.
    qint64 total = 0;
    QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        total += it.fileInfo().size();
    }
    EXPECT_LT(total, 8 * 1024 * 1024);
}

} // namespace
