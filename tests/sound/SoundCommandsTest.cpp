// SPDX-License-Identifier: GPL-3.0-or-later
#include "SoundCommands.h"
#include "USound.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <SDL_mixer.h>

#include <gtest/gtest.h>

using kf::TMixerSoundCommands;
using kf::TSoundCommand;

namespace {

// The trailing slash belongs to the constant, so file names are appended directly. The three
// constants are initialised in the order written; cData must stay above the two paths built from
// it.
const QString cData = QStringLiteral(KF_TEST_DATA_DIR "/");
const QString cWav = cData + "tone.wav";
const QString cMp3 = cData + "tone.mp3";

// Builds an open command and leaves out the type clause when AType is null. The path goes between
// the quotes unescaped; the refusal test relies on this to send a file name that itself holds a
// quote.
QString Open(const QString &APath, const QString &AAlias, const char *AType = nullptr)
{
    // The arg() call with several arguments fills the places in one pass, so a path holding text
    // such as %2 is not substituted again.
    return AType ? QString("open \"%1\" type %2 alias %3").arg(APath, AType, AAlias)
                 : QString("open \"%1\" alias %2").arg(APath, AAlias);
}

} // namespace

// Compares each field of the parsed command, so the fields a verb does not use must come back
// empty or 0. Keywords are taken in any case and with extra blanks. The device type comes back in
// lower case (WaveAudio gives waveaudio), while the alias keeps its spelling, as in Kf_Hit.
TEST(SoundCommandParser, AcceptsExactlyThePlayersCommands)
{
    struct Case {
        const char *text;
        TSoundCommand::TVerb verb;
        const char *path, *type, *alias;
        int volume;
    } cases[] = {
        {"open \"/a b/alles richtig.mp3\" type mpegvideo alias kf_perfect", TSoundCommand::scOpen,
         "/a b/alles richtig.mp3", "mpegvideo", "kf_perfect", 0},
        {"open \"C:\\x\\korrekt.wav\" type waveaudio alias kf_hit3", TSoundCommand::scOpen, "C:\\x\\korrekt.wav",
         "waveaudio", "kf_hit3", 0},
        {"open \"/s/alias type %s 'x'.mp3\" alias kf_fin", TSoundCommand::scOpen, "/s/alias type %s 'x'.mp3", "",
         "kf_fin", 0},
        {"  OPEN  \"/x.wav\"   TYPE WaveAudio  ALIAS  Kf_Hit ", TSoundCommand::scOpen, "/x.wav", "waveaudio",
         "Kf_Hit", 0},
        {"setaudio kf_fin volume to 800", TSoundCommand::scSetVolume, "", "", "kf_fin", 800},
        {"setaudio kf_fin volume to 0", TSoundCommand::scSetVolume, "", "", "kf_fin", 0},
        {"setaudio kf_fin volume to 1000", TSoundCommand::scSetVolume, "", "", "kf_fin", 1000},
        {"play kf_hit1 from 0", TSoundCommand::scPlay, "", "", "kf_hit1", 0},
        {"stop kf_err", TSoundCommand::scStop, "", "", "kf_err", 0},
        {"close kf_err1", TSoundCommand::scClose, "", "", "kf_err1", 0},
    };
    for (const auto &c : cases) {
        const TSoundCommand cmd = kf::ParseSoundCommand(QString::fromUtf8(c.text));
        EXPECT_EQ(cmd.Verb, c.verb) << c.text;
        EXPECT_EQ(cmd.Path, QString::fromUtf8(c.path)) << c.text;
        EXPECT_EQ(cmd.Type, QString::fromUtf8(c.type)) << c.text;
        EXPECT_EQ(cmd.Alias, QString::fromUtf8(c.alias)) << c.text;
        EXPECT_EQ(cmd.Volume, c.volume) << c.text;
    }
}

// The texts stay close to valid commands so that each shows one limit of the grammar: volume 1001
// and -1 lie one step outside 0 to 1000, play takes no start but 0, and words after a complete
// command make the whole of it invalid instead of being ignored.
TEST(SoundCommandParser, RefusesEverythingElse)
{
    const char *bad[] = {
        "", "   ", "pause kf_hit", "resume kf_hit", "status kf_hit mode", "play", "play kf_hit",
        "play kf_hit from 10", "play kf_hit from 0 to 100", "play kf_hit from 0 wait", "play kf-hit from 0",
        "play \"kf_hit\" from 0", "stop", "stop kf_hit now", "close", "close kf_hit kf_err",
        "setaudio kf_fin volume to", "setaudio kf_fin volume to 1001", "setaudio kf_fin volume to -1",
        "setaudio kf_fin volume to 8e2", "setaudio kf_fin volume 800", "setaudio kf_fin bass to 800",
        "open /a.wav alias x",                        // no quotes
        "open \"/a.wav alias x",                      // missing closing quote
        "open /a.wav\" alias x",                      // missing opening quote
        "open \"\" alias x",                          // empty path
        "open \"/a.wav\"alias x",                     // no blank after the path
        "open \"/a.wav\" alias",                      // no alias
        "open \"/a.wav\" alias x y",                  // trailing word
        "open \"/a.wav\" alias x wait",               // trailing flag
        "open \"/a.wav\" type avivideo alias x",      // unknown device type
        "open \"/a.wav\" type waveaudio",             // no alias
        "open \"/a.wav\" alias x type waveaudio",     // words out of order
        "open \"/a.wav\" type waveaudio alias x.y",   // alias not one word
        "open \"/a\" alias x\" type waveaudio alias kf_hit", // a path with a quote cannot add words
        "open \"/a\" alias x\" alias kf_hit",
        "open \"/a.wav\" alias x\nclose kf_hit",      // a line break is never part of a command
        "open \"/a\"\" alias x",
        "openx \"/a.wav\" alias x",
    };
    for (const char *b : bad)
        EXPECT_EQ(kf::ParseSoundCommand(QString::fromUtf8(b)).Verb, TSoundCommand::scInvalid) << b;
}

// Takes a group of voices through their life: open, play together, restart, stop, close, reopen.
// Send() returns 0 for success and something else for a refusal. The steps build on each other, so
// a new one must fit the state left by those above it.
TEST(MixerSoundCommands, OpensPlaysOverlapsStopsAndClosesWavAndMp3)
{
    TMixerSoundCommands mci;
    ASSERT_EQ(mci.Send(Open(cWav, "kf_hit", "waveaudio")), 0);
    ASSERT_TRUE(mci.DeviceOpen());
    EXPECT_EQ(mci.Send(Open(cWav, "kf_hit1", "waveaudio")), 0);
    EXPECT_EQ(mci.Send(Open(cMp3, "kf_fin", "mpegvideo")), 0);
    EXPECT_EQ(mci.Send(Open(cMp3, "kf_fly")), 0); // untyped: picked by content

    const QString aliases[] = {"kf_hit", "kf_hit1", "kf_fin", "kf_fly"};
    std::vector<int> channels;
    // A voice owns its channel from the open on, before it is first played.
    for (const QString &a : aliases) {
        channels.push_back(mci.Channel(a));
        EXPECT_GE(channels.back(), 0) << a.toStdString();
        EXPECT_FALSE(mci.Playing(a)) << a.toStdString();
    }
    // std::unique drops only neighbouring duplicates, hence the sort. It returns the end only if
    // nothing was dropped: channels 0, 1, 1, 3 would give an iterator one short of it.
    std::sort(channels.begin(), channels.end());
    EXPECT_EQ(std::unique(channels.begin(), channels.end()), channels.end()) << "every alias has its own channel";

    for (const QString &a : aliases)
        EXPECT_EQ(mci.Send("play " + a + " from 0"), 0);
    for (const QString &a : aliases)
        EXPECT_TRUE(mci.Playing(a)) << a.toStdString();
    EXPECT_EQ(mci.Send("play kf_hit from 0"), 0); // restart while sounding
    EXPECT_TRUE(mci.Playing("kf_hit"));

    EXPECT_EQ(mci.Send("stop kf_hit"), 0);
    EXPECT_FALSE(mci.Playing("kf_hit"));
    // kf_hit1 was opened from the same file as kf_hit, so this shows that a stop reaches one alias
    // and not the sound data behind it.
    EXPECT_TRUE(mci.Playing("kf_hit1"));
    EXPECT_EQ(mci.Send("stop kf_hit"), 0); // stopping a silent voice is fine

    EXPECT_EQ(mci.Send("close kf_hit1"), 0);
    EXPECT_EQ(mci.Channel("kf_hit1"), -1);
    // Once closed, the alias is unknown: playing it fails, and so does a second close, unlike a
    // second stop of an open voice.
    EXPECT_NE(mci.Send("play kf_hit1 from 0"), 0);
    EXPECT_NE(mci.Send("close kf_hit1"), 0);
    EXPECT_EQ(mci.Send(Open(cWav, "kf_hit1", "waveaudio")), 0); // the alias is free again
    // kf_fin was started before its neighbours were stopped and closed, and must still sound. A
    // very short tone.mp3 could break this check.
    EXPECT_TRUE(mci.Playing("kf_fin"));
}

// The range 0 to 1000 maps onto 0 to MIX_MAX_VOLUME (128), rounded to the nearest step: 700 * 128
// / 1000 = 89.6 gives 90, and 800 gives 102.4, so 102.
TEST(MixerSoundCommands, VolumeMapsLinearlyOntoTheMixer)
{
    TMixerSoundCommands mci;
    ASSERT_EQ(mci.Send(Open(cMp3, "v")), 0);
    const int channel = mci.Channel("v");
    // Mix_Volume() with -1 reads the volume without changing it.
    EXPECT_EQ(Mix_Volume(channel, -1), MIX_MAX_VOLUME);
    const struct { int mci, mixer; } cases[] = {{0, 0}, {1000, 128}, {500, 64}, {700, 90}, {800, 102}, {600, 77}};
    for (const auto &c : cases) {
        EXPECT_EQ(mci.Send(QString("setaudio v volume to %1").arg(c.mci)), 0);
        EXPECT_EQ(Mix_Volume(channel, -1), c.mixer) << c.mci;
    }
    EXPECT_NE(mci.Send("setaudio w volume to 500"), 0); // not open
    // A channel handed on starts at full volume again.
    ASSERT_EQ(mci.Send("close v"), 0);
    ASSERT_EQ(mci.Send(Open(cWav, "w")), 0);
    // The last case left 77 on the channel of v, so a volume carried over to w would show here.
    EXPECT_EQ(Mix_Volume(mci.Channel("w"), -1), MIX_MAX_VOLUME);
}

TEST(MixerSoundCommands, ChannelsGrowWithTheVoices)
{
    TMixerSoundCommands mci;
    const int count = 20; // more than the mixer's initial channels
    for (int i = 0; i < count; ++i)
        ASSERT_EQ(mci.Send(Open(cWav, QString("v%1").arg(i))), 0) << i;
    for (int i = 0; i < count; ++i)
        ASSERT_EQ(mci.Send(QString("play v%1 from 0").arg(i)), 0) << i;
    // With -1 the mixer counts the sounding channels of the whole process, not just those of mci.
    // The exact 20 therefore also needs the earlier tests to have left nothing playing.
    EXPECT_EQ(Mix_Playing(-1), count);
    for (int i = 0; i < count; ++i)
        EXPECT_TRUE(mci.Playing(QString("v%1").arg(i))) << i;
}

// A refused command must also leave no trace. After the batch no new alias exists, and the voice
// opened beforehand is still silent and still usable.
TEST(MixerSoundCommands, RefusesBadCommandsFilesAndAliases)
{
    QTemporaryDir tmp;
    // A real file whose name holds a quote and the words of another open.
    // Windows refuses such a name; the commands with it fail there all the same.
    const QString sneaky = tmp.path() + "/x\" alias y";
    QFile::copy(cWav, sneaky);

    TMixerSoundCommands mci;
    // With kf_hit open, the bad seek and play commands fail for their wording and not for an
    // unknown alias, and the duplicate opens have an alias to clash with.
    ASSERT_EQ(mci.Send(Open(cWav, "kf_hit")), 0);
    const QString bad[] = {
        "seek kf_hit to start",
        "play kf_hit",
        "play kf_hit from 0 extra",
        "close all",
        "stop nothing_open",
        Open(cWav, "kf_hit"),                 // alias in use
        Open(cWav, "KF_HIT", "waveaudio"),    // aliases ignore case
        Open(tmp.path() + "/none.wav", "a"),  // missing file
        Open(tmp.path(), "a"),                // a folder
        Open(cData + "notsound.wav", "a", "waveaudio"),
        Open(sneaky, "kf_err", "waveaudio"),  // open "…/x" alias y" type waveaudio alias kf_err
        Open(sneaky, "kf_err"),
        "open \"" + cWav + " alias a",
    };
    for (const QString &b : bad)
        EXPECT_NE(mci.Send(b), 0) << b.toStdString();
    // The alias y would appear if the sneaky path were cut at its inner quote and the rest read as
    // command words.
    for (const char *a : {"a", "y", "kf_err"})
        EXPECT_EQ(mci.Channel(a), -1) << a;
    EXPECT_FALSE(mci.Playing("kf_hit"));
    // The parser hands on the alias as spelt, so it is the lookup among open voices that must
    // ignore case.
    EXPECT_EQ(mci.Send("PLAY KF_HIT FROM 0"), 0);
    EXPECT_TRUE(mci.Playing("kf_hit"));
}

// Both layers are gone at the end of a round, so the next round has to bring the device up anew.
// Within a round, the end of one layer must not take the device from the other.
TEST(MixerSoundCommands, DeviceComesBackForEachNewLayer)
{
    for (int round = 0; round < 3; ++round) {
        TMixerSoundCommands first;
        ASSERT_EQ(first.Send(Open(cWav, "a")), 0) << round;
        {
            TMixerSoundCommands second; // shares the device and the channels
            ASSERT_EQ(second.Send(Open(cWav, "a")), 0) << round;
            // Each layer keeps its own aliases, so the same name can be open in both, on different
            // channels.
            EXPECT_NE(second.Channel("a"), first.Channel("a"));
            // The second layer is destroyed straight after this play, so its clean-up runs with a
            // voice just started.
            ASSERT_EQ(second.Send("play a from 0"), 0);
        }
        EXPECT_TRUE(first.DeviceOpen());
        ASSERT_EQ(first.Send("play a from 0"), 0) << round;
        EXPECT_TRUE(first.Playing("a")) << round;
    }
}

TEST(MixerSoundCommands, PlayerOverTheRealLayer)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(QFile::copy(cWav, tmp.path() + "/korrekt.wav"));
    ASSERT_TRUE(QFile::copy(cMp3, tmp.path() + "/korrekt.mp3"));
    ASSERT_TRUE(QFile::copy(cMp3, tmp.path() + "/fertig.mp3"));
    ASSERT_TRUE(QFile::copy(cMp3, tmp.path() + "/falsch.mp3"));
    // Declared outside the block because the player sends its close commands to mci when it is
    // destroyed, and the channels are looked up once more after that.
    TMixerSoundCommands mci;
    {
        TSoundPlayer player(tmp.path(), mci);
        // Four files make three kinds: korrekt.wav and korrekt.mp3 both serve the hit sound, and
        // the WAV is the one used.
        EXPECT_EQ(player.ReadyCount(), 3);
        EXPECT_EQ(player.WaveCount(), 1);
        // The player asks for 800 here and 700 for the error sound, which the mixer holds as 102
        // and 90. WAV voices get no volume command and stay at full.
        EXPECT_EQ(Mix_Volume(mci.Channel("kf_fin"), -1), 102);
        EXPECT_EQ(Mix_Volume(mci.Channel("kf_err1"), -1), 90);
        EXPECT_EQ(Mix_Volume(mci.Channel("kf_hit"), -1), MIX_MAX_VOLUME);

        // Two quick hits take the first two hit voices, so kf_hit2 must still be silent below.
        player.Play(sndHit);
        player.Play(sndHit);
        player.Play(sndFinish);
        EXPECT_TRUE(mci.Playing("kf_hit"));
        EXPECT_TRUE(mci.Playing("kf_hit1"));
        EXPECT_FALSE(mci.Playing("kf_hit2"));
        EXPECT_TRUE(mci.Playing("kf_fin"));

        player.SetEnabled(false);
        EXPECT_EQ(Mix_Playing(-1), 0);
        player.Play(sndHit);
        EXPECT_EQ(Mix_Playing(-1), 0);
    }
    for (const char *a : {"kf_hit", "kf_hit3", "kf_err", "kf_err1", "kf_fin"})
        EXPECT_EQ(mci.Channel(a), -1) << a; // closed with the player
}
