// SPDX-License-Identifier: GPL-3.0-or-later
#include "SoundCommands.h"
#include "USound.h"

#include <QFile>
#include <QTemporaryDir>

#include <SDL.h>

#include <gtest/gtest.h>

namespace {

// Before SDL starts: a driver that does not exist, as on a machine without sound.
class NoAudioDevice : public ::testing::Test {
protected:
    // SDL reads this variable when its audio starts, so it must be set before the test body opens
    // a sound. The final 1 replaces a value already in the environment.
    void SetUp() override { SDL_setenv("SDL_AUDIODRIVER", "kf_no_such_driver", 1); }
};

const QString cData = QStringLiteral(KF_TEST_DATA_DIR "/");

} // namespace

TEST_F(NoAudioDevice, EveryOpenFailsQuietly)
{
    kf::TMixerSoundCommands mci;
    // Repeating the same alias shows that a failed open leaves nothing behind that a later try
    // could mistake for success.
    for (int i = 0; i < 3; ++i)
        EXPECT_NE(mci.Send("open \"" + cData + "tone.wav\" type waveaudio alias a"), 0);
    EXPECT_NE(mci.Send("open \"" + cData + "tone.mp3\" alias b"), 0);
    EXPECT_FALSE(mci.DeviceOpen());
    EXPECT_EQ(mci.Channel("a"), -1);
    EXPECT_NE(mci.Send("play a from 0"), 0);
}

TEST_F(NoAudioDevice, PlayerStaysSilent)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(QFile::copy(cData + "tone.wav", tmp.path() + "/korrekt.wav"));
    ASSERT_TRUE(QFile::copy(cData + "tone.mp3", tmp.path() + "/fertig.mp3"));
    TSoundPlayer player(tmp.path());
    EXPECT_EQ(player.ReadyCount(), 0);
    EXPECT_EQ(player.WaveCount(), 0);
    EXPECT_FALSE(player.Available());
    // These calls have no result to check; they must simply return with no voice open.
    player.Play(sndHit);
    player.Play(sndFinish);
    player.SetEnabled(false);
    player.SetEnabled(true);
}
