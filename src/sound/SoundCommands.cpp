// SPDX-License-Identifier: GPL-3.0-or-later
#include "SoundCommands.h"

#include "Rounding.h"
#include "TextUtil.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <SDL.h>
#include <SDL_mixer.h>

#include <vector>

namespace kf {

namespace {

bool IsBlank(QChar c) { return c == u' ' || c == u'\t'; }

// Splits at runs of blanks; an empty text gives no words.
QStringList Words(QStringView AText)
{
    QStringList words;
    qsizetype i = 0;
    while (i < AText.size()) {
        while (i < AText.size() && IsBlank(AText[i]))
            ++i;
        const qsizetype start = i;
        while (i < AText.size() && !IsBlank(AText[i]))
            ++i;
        // Blanks at the end of the text leave i equal to start, and no empty word is added.
        if (i > start)
            words << AText.mid(start, i - start).toString();
    }
    return words;
}

bool IsAlias(const QString &AWord)
{
    if (AWord.isEmpty() || AWord.size() > 64)
        return false;
    // Only ASCII passes, so the ASCII-only folding in AliasKey covers every letter an alias can
    // hold.
    for (QChar c : AWord) {
        const char16_t u = c.unicode();
        if (!((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_'))
            return false;
    }
    return true;
}

bool IsKeyword(const QString &AWord, const char *AKeyword)
{
    return SameTextAscii(AWord, QString::fromLatin1(AKeyword));
}

// "0" ... "1000", decimal digits only.
bool ParseVolume(const QString &AWord, int &AValue)
{
    // Four characters at most keep v at 9999 or below, so the sum cannot overflow. Leading zeros
    // count towards the four: "0050" is 50, "00050" is refused.
    if (AWord.isEmpty() || AWord.size() > 4)
        return false;
    int v = 0;
    for (QChar c : AWord) {
        if (c < u'0' || c > u'9')
            return false;
        v = v * 10 + (c.unicode() - '0');
    }
    if (v > 1000)
        return false;
    AValue = v;
    return true;
}

TSoundCommand ParseOpen(QStringView ARest)
{
    // Verb starts as scInvalid, so each early return of cmd is a refusal. The fields are filled in
    // only after the whole command has passed.
    TSoundCommand cmd;
    qsizetype i = 0;
    while (i < ARest.size() && IsBlank(ARest[i]))
        ++i;
    if (i >= ARest.size() || ARest[i] != u'"')
        return cmd;
    const qsizetype close = ARest.indexOf(u'"', i + 1);
    if (close < 0)
        return cmd;
    const QString path = ARest.mid(i + 1, close - i - 1).toString();
    const QStringView tail = ARest.mid(close + 1);
    // The closing quote must be followed by a blank or nothing, so "a.wav" run together with the
    // word alias is refused, and so is a third quote anywhere later.
    if (path.isEmpty() || (!tail.isEmpty() && !IsBlank(tail[0])) || tail.contains(u'"'))
        return cmd;

    const QStringList w = Words(tail);
    QString type;
    QString alias;
    // Exactly four words with a type or two without; the count is tested first, which also keeps
    // the indexing in range.
    if (w.size() == 4 && IsKeyword(w[0], "type") && IsKeyword(w[2], "alias")) {
        if (IsKeyword(w[1], "waveaudio"))
            type = QStringLiteral("waveaudio");
        else if (IsKeyword(w[1], "mpegvideo"))
            type = QStringLiteral("mpegvideo");
        else
            return cmd;
        alias = w[3];
    } else if (w.size() == 2 && IsKeyword(w[0], "alias")) {
        alias = w[1];
    } else {
        return cmd;
    }
    if (!IsAlias(alias))
        return cmd;
    cmd.Verb = TSoundCommand::scOpen;
    cmd.Path = path;
    cmd.Type = type;
    cmd.Alias = alias;
    return cmd;
}

} // namespace

TSoundCommand ParseSoundCommand(const QString &ACommand)
{
    TSoundCommand invalid;
    // Line breaks or other control characters never belong in a command.
    for (QChar c : ACommand)
        if ((c.unicode() < 0x20 && c != u'\t') || c.unicode() == 0x7f)
            return invalid;

    qsizetype i = 0;
    while (i < ACommand.size() && IsBlank(ACommand[i]))
        ++i;
    qsizetype end = i;
    while (end < ACommand.size() && !IsBlank(ACommand[end]))
        ++end;
    // An empty or all-blank command gives an empty verb and an empty rest, and is refused below
    // because there is no alias word.
    const QString verb = ACommand.mid(i, end - i);
    const QStringView rest = QStringView(ACommand).mid(end);

    if (IsKeyword(verb, "open"))
        return ParseOpen(rest);
    // Only open takes a quoted path, so a quote in another command is refused at once.
    if (rest.contains(u'"'))
        return invalid;

    const QStringList w = Words(rest);
    TSoundCommand cmd;
    if (w.isEmpty() || !IsAlias(w[0]))
        return invalid;
    cmd.Alias = w[0];
    // Each branch fixes the word count before it looks at later words. ParseVolume stands last in
    // its condition, so cmd.Volume is written only when the rest of the command has matched.
    if (IsKeyword(verb, "setaudio") && w.size() == 4 && IsKeyword(w[1], "volume")
        && IsKeyword(w[2], "to") && ParseVolume(w[3], cmd.Volume))
        cmd.Verb = TSoundCommand::scSetVolume;
    else if (IsKeyword(verb, "play") && w.size() == 3 && IsKeyword(w[1], "from") && w[2] == u"0")
        cmd.Verb = TSoundCommand::scPlay;
    else if (IsKeyword(verb, "stop") && w.size() == 1)
        cmd.Verb = TSoundCommand::scStop;
    else if (IsKeyword(verb, "close") && w.size() == 1)
        cmd.Verb = TSoundCommand::scClose;
    else
        return invalid;
    return cmd;
}

namespace {

// The audio device and the mixer's channels belong to the process, not to one
// layer object, so their bookkeeping does too. Only the UI thread gets here.
struct TDevice {
    // Counts the layer objects whose FDeviceState is dsOpen; the device is closed when this drops
    // to 0.
    int Users = 0;
    std::vector<bool> ChannelUsed;
};

TDevice &Device()
{
    static TDevice device;
    return device;
}

constexpr int cFrequency = 44100;
constexpr int cBufferFrames = 512; // about 12 ms: a hit must be heard at once
constexpr int cChannelStep = 8;
// Feedback sounds last a second or two; anything this big is not one.
constexpr qint64 cMaxSoundFileBytes = qint64(64) << 20;

bool OpenDevice()
{
    // No one pumps SDL's event queue here; its signal handlers would swallow Ctrl+C.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
        return false;
    Mix_Init(MIX_INIT_MP3); // WAV needs no decoder library; MP3 files fail to open without one
    if (Mix_OpenAudioDevice(cFrequency, AUDIO_S16SYS, 2, cBufferFrames, nullptr, 0) != 0) {
        // The earlier steps are undone here because CloseDevice runs only for a device that was
        // opened.
        Mix_Quit();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    // An argument of -1 asks for the current channel count without changing it, so the table
    // starts with one free entry per mixer channel.
    Device().ChannelUsed.assign(static_cast<size_t>(Mix_AllocateChannels(-1)), false);
    return true;
}

void CloseDevice()
{
    // -1 halts all channels, so nothing is playing when the audio is closed. The steps then run in
    // the reverse order of OpenDevice.
    Mix_HaltChannel(-1);
    Mix_CloseAudio();
    Mix_Quit();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    Device().ChannelUsed.clear();
}

int TakeChannel()
{
    auto &used = Device().ChannelUsed;
    // The lowest free channel is used again before the mixer is asked for more.
    for (size_t c = 0; c < used.size(); ++c)
        if (!used[c]) {
            used[c] = true;
            return static_cast<int>(c);
        }
    // With all 8 of 8 channels taken this asks for 16 and hands out channel 8. The table grows
    // only after the mixer has agreed, so the two keep the same size.
    const int want = static_cast<int>(used.size()) + cChannelStep;
    if (Mix_AllocateChannels(want) != want)
        return -1;
    const int channel = static_cast<int>(used.size());
    used.resize(static_cast<size_t>(want), false);
    used[static_cast<size_t>(channel)] = true;
    return channel;
}

void ReleaseChannel(int AChannel)
{
    auto &used = Device().ChannelUsed;
    if (AChannel >= 0 && static_cast<size_t>(AChannel) < used.size())
        used[static_cast<size_t>(AChannel)] = false;
}

// Every lookup in FVoices must go through this key, so that "Hit" and "HIT" name the same voice.
QString AliasKey(const QString &AAlias) { return UpperAscii(AAlias); }

} // namespace

TMixerSoundCommands::TMixerSoundCommands() = default;

TMixerSoundCommands::~TMixerSoundCommands()
{
    // Voices go first, as closing one needs the mixer still open. Each pass erases the first
    // entry, which ends the loop.
    while (!FVoices.empty())
        CloseVoice(FVoices.begin()->first);
    // Only an object that reached dsOpen was counted, so one that failed or never opened a sound
    // must not lower the count.
    if (FDeviceState == dsOpen && --Device().Users == 0)
        CloseDevice();
}

bool TMixerSoundCommands::EnsureDevice()
{
    if (FDeviceState == dsUntried) {
        // If another object already holds the device, it is only counted again, not reopened.
        // Either outcome leaves dsUntried, so this block runs once per object.
        if (Device().Users > 0 || OpenDevice()) {
            ++Device().Users;
            FDeviceState = dsOpen;
        } else {
            FDeviceState = dsFailed;
        }
    }
    return FDeviceState == dsOpen;
}

int TMixerSoundCommands::Send(const QString &ACommand)
{
    const TSoundCommand cmd = ParseSoundCommand(ACommand);
    if (cmd.Verb == TSoundCommand::scInvalid)
        return sceSyntax;
    // Open is handled before the lookup because its alias must not exist yet, while the other
    // verbs need one that does.
    if (cmd.Verb == TSoundCommand::scOpen)
        return Open(cmd);

    const QString key = AliasKey(cmd.Alias);
    const auto it = FVoices.find(key);
    if (it == FVoices.end())
        return sceUnknownAlias;
    const TVoice &voice = it->second;
    switch (cmd.Verb) {
    case TSoundCommand::scSetVolume:
        // Scales 0 ... 1000 to the mixer's 0 ... 128: 500 gives 64, and 4 gives 0.512, which
        // rounds to 1. Dividing by 1000.0 keeps the fraction for Round.
        Mix_Volume(voice.Channel, Round(cmd.Volume * MIX_MAX_VOLUME / 1000.0));
        return sceOk;
    case TSoundCommand::scPlay:
        // Playing a busy channel starts it over from the first sample.
        return Mix_PlayChannel(voice.Channel, voice.Chunk, 0) == voice.Channel ? sceOk : sceChannel;
    case TSoundCommand::scStop:
        Mix_HaltChannel(voice.Channel);
        return sceOk;
    case TSoundCommand::scClose:
        return CloseVoice(key);
    default:
        return sceSyntax;
    }
}

int TMixerSoundCommands::Open(const TSoundCommand &ACmd)
{
    const QString key = AliasKey(ACmd.Alias);
    // Checked before the device or the file is touched, so a repeated open leaves the existing
    // voice as it was.
    if (FVoices.count(key))
        return sceAliasInUse;
    if (!EnsureDevice())
        return sceNoDevice;
    // Only regular files: a FIFO or device node would block or never end.
    if (!QFileInfo(ACmd.Path).isFile())
        return sceFile;
    // Read here rather than by SDL, which takes paths as UTF-8 where Windows'
    // narrow file names are in the ANSI code page; the chunk keeps its own
    // decoded copy.
    QFile file(ACmd.Path);
    // The size limit also guarantees that the length fits the int cast below.
    if (!file.open(QIODevice::ReadOnly) || file.size() > cMaxSoundFileBytes)
        return sceFile;
    const QByteArray bytes = file.readAll();
    // This stream reads straight from bytes without copying, so bytes must live until the chunk is
    // loaded. An empty file gives no stream and ends as sceFile.
    SDL_RWops *rw = SDL_RWFromConstMem(bytes.constData(), int(bytes.size()));
    if (!rw)
        return sceFile;
    // The 1 makes the loader close rw itself, on failure too, so rw must not be freed here.
    Mix_Chunk *chunk = Mix_LoadWAV_RW(rw, 1);
    if (!chunk)
        return sceFile;
    // Taken only after decoding has succeeded, so the failures above have no channel to give back.
    const int channel = TakeChannel();
    if (channel < 0) {
        // No voice owns the chunk yet, so it has to be freed here.
        Mix_FreeChunk(chunk);
        return sceChannel;
    }
    Mix_HaltChannel(channel);
    // A channel keeps its volume when it changes hands; without this a new voice would start at
    // the level set for the previous one.
    Mix_Volume(channel, MIX_MAX_VOLUME);
    // From here the map entry owns chunk and channel, and CloseVoice is what gives them back.
    FVoices[key] = TVoice{chunk, channel};
    return sceOk;
}

int TMixerSoundCommands::CloseVoice(const QString &AKey)
{
    const auto it = FVoices.find(AKey);
    if (it == FVoices.end())
        return sceUnknownAlias;
    // The channel must be silent before its samples are freed.
    Mix_HaltChannel(it->second.Channel);
    Mix_FreeChunk(it->second.Chunk);
    ReleaseChannel(it->second.Channel);
    // Comes last: the destructor passes the key stored in this very entry, so AKey may no longer
    // be read after the erase.
    FVoices.erase(it);
    return sceOk;
}

int TMixerSoundCommands::Channel(const QString &AAlias) const
{
    const auto it = FVoices.find(AliasKey(AAlias));
    return it == FVoices.end() ? -1 : it->second.Channel;
}

bool TMixerSoundCommands::Playing(const QString &AAlias) const
{
    const int channel = Channel(AAlias);
    // The test for -1 matters because Mix_Playing(-1) counts all playing channels, and an unknown
    // alias would seem to sound whenever another voice did.
    return channel >= 0 && Mix_Playing(channel) != 0;
}

} // namespace kf
