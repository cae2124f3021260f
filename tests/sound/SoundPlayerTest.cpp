// SPDX-License-Identifier: GPL-3.0-or-later
#include "USound.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

namespace {

// Records every command; the reply decides which ones fail.
class TRecordingCommands : public kf::TSoundCommands {
public:
    // Holds the commands in sending order, including those that Reply makes fail.
    std::vector<QString> Sent;
    // 0 means success, so by default each command works. Tests replace this with a function that
    // returns another number for chosen commands. It must not be left empty, since calling an
    // empty std::function throws.
    std::function<int(const QString &)> Reply = [](const QString &) { return 0; };
    int Send(const QString &ACommand) override
    {
        Sent.push_back(ACommand);
        return Reply(ACommand);
    }
    // std::exchange hands the list over and leaves an empty one, so each call shows just the
    // commands sent since the previous one.
    std::vector<QString> Take() { return std::exchange(Sent, {}); }
};

using TCommands = std::vector<QString>;

// A sound folder with the given (empty) files: the player only checks that they exist.
class TSoundDir {
public:
    // EXPECT is used since the fatal ASSERT macros return from the function and cannot stand in a
    // constructor. Each file is closed again at the end of its loop pass.
    explicit TSoundDir(std::initializer_list<const char *> AFiles)
    {
        for (const char *f : AFiles) {
            QFile file(Path() + QString::fromUtf8(f));
            EXPECT_TRUE(file.open(QIODevice::WriteOnly)) << f;
        }
    }
    // Ends with a slash, the form in which the player reports its folder and builds its paths, so
    // tests can append names and compare strings directly.
    QString Path() const { return FDir.path() + u'/'; }

private:
    QTemporaryDir FDir;
};

} // namespace

// Fixes the full command sequence for a filled folder. The hit sound gets four voices, the error
// sound two, and the others one. A WAV is opened as waveaudio with no volume command; an MP3 is
// opened as mpegvideo, directly followed by the volume of its kind.
TEST(SoundPlayer, OpensEveryKindInTableOrderWavBeforeMp3)
{
    TSoundDir dir({"korrekt.wav", "korrekt.mp3", "falsch.wav", "alles richtig.mp3", "Levelaufstieg.mp3",
                   "abstieg.mp3", "einflug.mp3", "neglect.mp3", "fertig.mp3"});
    const QString p = dir.Path();
    TRecordingCommands rec;
    {
        TSoundPlayer player(p, rec);
        const TCommands expected = {
            "open \"" + p + "korrekt.wav\" type waveaudio alias kf_hit",
            "open \"" + p + "korrekt.wav\" type waveaudio alias kf_hit1",
            "open \"" + p + "korrekt.wav\" type waveaudio alias kf_hit2",
            "open \"" + p + "korrekt.wav\" type waveaudio alias kf_hit3",
            "open \"" + p + "falsch.wav\" type waveaudio alias kf_err",
            "open \"" + p + "falsch.wav\" type waveaudio alias kf_err1",
            "open \"" + p + "alles richtig.mp3\" type mpegvideo alias kf_perfect",
            "setaudio kf_perfect volume to 1000",
            "open \"" + p + "Levelaufstieg.mp3\" type mpegvideo alias kf_up",
            "setaudio kf_up volume to 1000",
            "open \"" + p + "abstieg.mp3\" type mpegvideo alias kf_down",
            "setaudio kf_down volume to 800",
            "open \"" + p + "einflug.mp3\" type mpegvideo alias kf_fly",
            "setaudio kf_fly volume to 600",
            "open \"" + p + "neglect.mp3\" type mpegvideo alias kf_swap",
            "setaudio kf_swap volume to 700",
            "open \"" + p + "fertig.mp3\" type mpegvideo alias kf_fin",
            "setaudio kf_fin volume to 800",
        };
        EXPECT_EQ(rec.Take(), expected);
        // Nine files give eight kinds because the two korrekt files serve the same one. The two
        // wave kinds are korrekt and falsch.
        EXPECT_EQ(player.ReadyCount(), 8);
        EXPECT_EQ(player.WaveCount(), 2);
        EXPECT_TRUE(player.Available());
        EXPECT_EQ(player.Folder(), p);
    }
    // The block above has ended the player while rec lives on, so these come from its destructor:
    // one close per voice, in opening order, with no stop before it.
    const TCommands closes = {"close kf_hit", "close kf_hit1", "close kf_hit2", "close kf_hit3", "close kf_err",
                              "close kf_err1", "close kf_perfect", "close kf_up", "close kf_down", "close kf_fly",
                              "close kf_swap", "close kf_fin"};
    EXPECT_EQ(rec.Take(), closes);
}

TEST(SoundPlayer, Mp3OnlyKindGetsOneVoiceAndItsVolume)
{
    TSoundDir dir({"fertig.mp3"});
    TRecordingCommands rec;
    TSoundPlayer player(dir.Path(), rec);
    EXPECT_EQ(rec.Take(), (TCommands{"open \"" + dir.Path() + "fertig.mp3\" type mpegvideo alias kf_fin",
                                     "setaudio kf_fin volume to 800"}));
    EXPECT_EQ(player.ReadyCount(), 1);
    EXPECT_EQ(player.WaveCount(), 0);
    // With a single voice the second play restarts the same alias instead of finding a free one.
    player.Play(sndFinish);
    player.Play(sndFinish);
    player.Play(sndHit); // not ready: silent
    EXPECT_EQ(rec.Take(), (TCommands{"play kf_fin from 0", "play kf_fin from 0"}));
}

TEST(SoundPlayer, FileNamesMatchIgnoringAsciiCase)
{
    // Code-unit order puts capitals before small letters, so of Korrekt.wav and kORREKT.wav the
    // former is taken. The folder named korrekt.wav must be passed over in favour of the MP3, and
    // names that merely contain the wanted one do not count.
    struct Case {
        std::vector<const char *> files; // "/" at the end marks a folder
        const char *opened;              // the file the hit sound is opened from, or nullptr
        bool wave;
    } cases[] = {
        {{"Korrekt.WAV"}, "Korrekt.WAV", true},
        {{"KORREKT.mp3"}, "KORREKT.mp3", false},
        {{"korrekt.Mp3", "Korrekt.Wav"}, "Korrekt.Wav", true}, // WAV before MP3 whatever their case
        {{"KORREKT.wav", "korrekt.wav"}, "korrekt.wav", true}, // the exact name first
        {{"Korrekt.wav", "kORREKT.wav"}, "Korrekt.wav", true}, // else the first in code-unit order
        {{"korrekt.wav/", "Korrekt.MP3"}, "Korrekt.MP3", false},
        {{"korrekt.wav.bak", "korrekt", "xkorrekt.wav"}, nullptr, false},
    };
    for (const auto &c : cases) {
        QTemporaryDir tmp;
        const QString p = tmp.path() + u'/';
        for (const char *f : c.files) {
            const QString name = QString::fromLatin1(f);
            if (name.endsWith(u'/')) {
                ASSERT_TRUE(QDir().mkpath(p + name));
            } else {
                QFile file(p + name);
                ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            }
        }
        // A file system that ignores case (Windows) keeps one file where two
        // names differ in case only, under the first spelling: that one must
        // be opened.
        const QStringList there = QDir(p).entryList(QDir::Files);
        // For a case that expects no file this becomes an empty string, which matches no directory
        // entry below.
        QString opened = QString::fromLatin1(c.opened ? c.opened : "");
        if (!there.contains(opened))
            for (const QString &name : there)
                if (name.compare(opened, Qt::CaseInsensitive) == 0)
                    opened = name;
        TRecordingCommands rec;
        TSoundPlayer player(p, rec);
        const TCommands sent = rec.Take();
        if (!c.opened) {
            EXPECT_TRUE(sent.empty()) << c.files[0];
            EXPECT_EQ(player.ReadyCount(), 0) << c.files[0];
            continue;
        }
        const QString type = c.wave ? "waveaudio" : "mpegvideo";
        const QString open = "open \"" + p + opened + "\" type " + type + " alias kf_hit";
        // The prefix ends in kf_hit and so also matches kf_hit1 to kf_hit3. The second count takes
        // in opens of any file; both being 4 proves that no other file was tried.
        EXPECT_EQ(std::count_if(sent.begin(), sent.end(), [&](const QString &s) { return s.startsWith(open); }), 4)
            << c.opened; // all four voices
        EXPECT_EQ(std::count_if(sent.begin(), sent.end(), [](const QString &s) { return s.startsWith("open"); }), 4)
            << c.opened;
        EXPECT_EQ(player.ReadyCount(), 1) << c.opened;
        EXPECT_EQ(player.WaveCount(), c.wave ? 1 : 0) << c.opened;
    }
}

// When an open with a type fails, the same alias is tried once more without it. If that fails too,
// the kind keeps the voices opened so far and asks for no more. In the last case kf_err fails both
// ways, so kf_err1 is never requested.
TEST(SoundPlayer, UntypedOpenIsTheFallback)
{
    TSoundDir dir({"falsch.mp3"});
    const QString f = "\"" + dir.Path() + "falsch.mp3\"";
    struct Case {
        const char *name;
        // 263 and 1 are both just non-zero replies here; the player treats them alike.
        std::function<int(const QString &)> reply;
        TCommands expected;
        TCommands plays; // after two plays
    } cases[] = {
        {"typed fails, untyped works",
         [](const QString &c) { return c.contains(" type ") ? 263 : 0; },
         {"open " + f + " type mpegvideo alias kf_err", "open " + f + " alias kf_err",
          "setaudio kf_err volume to 700", "open " + f + " type mpegvideo alias kf_err1",
          "open " + f + " alias kf_err1", "setaudio kf_err1 volume to 700"},
         {"play kf_err from 0", "play kf_err1 from 0"}},
        {"both fail for the second voice",
         [](const QString &c) { return c.endsWith("kf_err1") ? 1 : 0; },
         {"open " + f + " type mpegvideo alias kf_err", "setaudio kf_err volume to 700",
          "open " + f + " type mpegvideo alias kf_err1", "open " + f + " alias kf_err1"},
         {"play kf_err from 0", "play kf_err from 0"}},
        {"every open fails",
         [](const QString &c) { return c.startsWith("open") ? 1 : 0; },
         {"open " + f + " type mpegvideo alias kf_err", "open " + f + " alias kf_err"},
         {}},
    };
    for (const auto &c : cases) {
        TRecordingCommands rec;
        // Must be set before the player is built, because the constructor already sends the open
        // commands.
        rec.Reply = c.reply;
        TSoundPlayer player(dir.Path(), rec);
        EXPECT_EQ(rec.Take(), c.expected) << c.name;
        // An empty plays list stands for a kind without any voice. One open voice is enough to
        // make the kind ready, as in the second case, where both plays go to kf_err.
        EXPECT_EQ(player.ReadyCount(), c.plays.empty() ? 0 : 1) << c.name;
        EXPECT_EQ(player.WaveCount(), 0) << c.name;
        player.Play(sndError);
        player.Play(sndError);
        EXPECT_EQ(rec.Take(), c.plays) << c.name;
    }
}

// Each kind keeps its own place in its rotation. Five hits over four voices wrap round to kf_hit,
// and the error sound still starts at kf_err; a counter shared by the kinds would stand at 5 and
// pick kf_err1 out of two.
TEST(SoundPlayer, QuickPlaysRotateThroughTheOpenVoices)
{
    TSoundDir dir({"korrekt.wav", "falsch.wav"});
    {
        TRecordingCommands rec;
        TSoundPlayer player(dir.Path(), rec);
        // Drops the commands sent while opening, so the comparison below sees plays alone.
        rec.Take();
        for (int i = 0; i < 5; ++i)
            player.Play(sndHit);
        for (int i = 0; i < 3; ++i)
            player.Play(sndError);
        EXPECT_EQ(rec.Take(), (TCommands{"play kf_hit from 0", "play kf_hit1 from 0", "play kf_hit2 from 0",
                                         "play kf_hit3 from 0", "play kf_hit from 0", "play kf_err from 0",
                                         "play kf_err1 from 0", "play kf_err from 0"}));
    }
    {
        // Only two of the four hit voices could be opened.
        TRecordingCommands rec;
        // Matches the open with a type and the one without, so the third voice fails for good. The
        // reply would let kf_hit3 open, yet the plays never reach it: opening ends at the first
        // voice that fails.
        rec.Reply = [](const QString &c) { return c.endsWith("kf_hit2") ? 1 : 0; };
        TSoundPlayer player(dir.Path(), rec);
        rec.Take();
        for (int i = 0; i < 5; ++i)
            player.Play(sndHit);
        EXPECT_EQ(rec.Take(), (TCommands{"play kf_hit from 0", "play kf_hit1 from 0", "play kf_hit from 0",
                                         "play kf_hit1 from 0", "play kf_hit from 0"}));
    }
}

TEST(SoundPlayer, DisablingStopsEveryVoiceAndSilences)
{
    TSoundDir dir({"falsch.wav", "neglect.mp3"});
    TRecordingCommands rec;
    TSoundPlayer player(dir.Path(), rec);
    rec.Take();
    EXPECT_TRUE(player.Enabled());
    player.Play(sndError);
    // The stop goes to each open voice, whether it sounds or not: kf_err1 and kf_swap were never
    // played and are stopped as well.
    player.SetEnabled(false);
    EXPECT_FALSE(player.Enabled());
    // A play while disabled sends nothing and does not move the rotation on either. That is why
    // the first play after enabling uses kf_err1, the voice after the one played before.
    player.Play(sndError);
    player.Play(sndSwap);
    player.SetEnabled(false); // no change: nothing to stop
    EXPECT_EQ(rec.Take(), (TCommands{"play kf_err from 0", "stop kf_err", "stop kf_err1", "stop kf_swap"}));

    player.SetEnabled(true);
    EXPECT_TRUE(rec.Take().empty()); // enabling opens nothing
    player.Play(sndError);           // the rotation went on where it stood
    EXPECT_EQ(rec.Take(), TCommands{"play kf_err1 from 0"});
    // StopAll() can be called while the player is enabled and sends the same stops as disabling
    // does.
    player.StopAll();
    EXPECT_EQ(rec.Take(), (TCommands{"stop kf_err", "stop kf_err1", "stop kf_swap"}));
}

TEST(SoundPlayer, MissingFolderLeavesEverythingSilent)
{
    QTemporaryDir tmp;
    TRecordingCommands rec;
    {
        TSoundPlayer player(tmp.path() + "/nowhere", rec);
        // The folder is reported with a slash added even though it does not exist.
        EXPECT_EQ(player.Folder(), tmp.path() + "/nowhere/");
        EXPECT_EQ(player.ReadyCount(), 0);
        EXPECT_EQ(player.WaveCount(), 0);
        EXPECT_FALSE(player.Available());
        // The kinds are numbered from 0 without gaps, so the cast reaches each of them.
        for (int k = 0; k < SoundKindCount; ++k)
            player.Play(static_cast<TSoundKind>(k));
        player.StopAll();
    }
    // Checked after the block so that the destructor is covered too: with no voice open it must
    // send no close.
    EXPECT_TRUE(rec.Sent.empty());
}

// The search goes from the program folder to its parent and then to the one above, and in each
// place tries sound before Sounds. If none exists, the first candidate is returned anyway, so
// callers get a path that may not be there.
TEST(SoundPlayer, SoundFolderTakesTheFirstExistingCandidate)
{
    // An exact spelling beats one that differs in case: Assets/SOUNDS comes first in code-unit
    // order, yet Assets/Sounds is chosen when both exist.
    struct Case {
        std::vector<const char *> existing; // folders relative to the program folder; "=" marks a file
        const char *expected;
    } cases[] = {
        {{}, "Assets/sound/"},
        {{"Assets/sound", "Assets/Sounds", "../Assets/sound"}, "Assets/sound/"},
        {{"Assets/Sounds", "../Assets/sound"}, "Assets/Sounds/"},
        {{"../Assets/sound", "../../Assets/sound"}, "../Assets/sound/"},
        {{"../Assets/Sounds", "../../Assets/Sounds"}, "../Assets/Sounds/"},
        {{"../../Assets/sound"}, "../../Assets/sound/"},
        {{"../../Assets/Sounds"}, "../../Assets/Sounds/"},
        {{"=Assets/sound", "=Assets/Sounds", "../Assets/Sounds"}, "../Assets/Sounds/"},
        // Ignoring ASCII case, spelt as found; "sound" before "Sounds" in one place.
        {{"Assets/SOUNDS"}, "Assets/SOUNDS/"},
        {{"Assets/sOUNDs", "Assets/Sound"}, "Assets/Sound/"},
        {{"Assets/sounds", "../Assets/sound"}, "Assets/sounds/"},
        {{"../../Assets/SOUND"}, "../../Assets/SOUND/"},
        {{"Assets/Sounds", "Assets/SOUNDS"}, "Assets/Sounds/"},
        {{"Assets/sounds2", "Assets/_Sounds"}, "Assets/sound/"},
    };
    for (const auto &c : cases) {
        QTemporaryDir tmp;
        // Two levels below a and three below the temporary folder, so that ../../Assets still lies
        // inside it. A fresh folder per case keeps one case's directories out of the next.
        const QString program = tmp.path() + "/a/b/bin";
        ASSERT_TRUE(QDir().mkpath(program));
        for (const char *e : c.existing) {
            const QString rel = QString::fromLatin1(e);
            if (rel.startsWith(u'=')) {
                // Opening a file for writing does not create missing parent folders. The file then
                // stands where a sound folder is looked for and must be skipped.
                QDir().mkpath(program + "/Assets");
                QFile f(program + "/" + rel.mid(1));
                ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            } else {
                ASSERT_TRUE(QDir().mkpath(program + "/" + rel));
            }
        }
        // The ../ parts stay in the expected text, since the result is compared as a string and
        // SoundFolder() does not resolve them.
        const QString want = program + "/" + QString::fromLatin1(c.expected);
        EXPECT_EQ(SoundFolder(program), want) << c.expected;
        // A program folder that already ends with a slash must not lead to a doubled one.
        EXPECT_EQ(SoundFolder(program + "/"), want) << c.expected;
    }
}
