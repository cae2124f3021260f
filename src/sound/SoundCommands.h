// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The command-string layer that the sound player drives: the small set of
// media commands it sends ("open", "setaudio", "play", "stop", "close"), played
// over SDL2_mixer. Everything else is refused.
#include <QString>
#include <map>

struct Mix_Chunk;

namespace kf {

// 0 means the command succeeded; any other value is a failure. No reply text.
class TSoundCommands {
public:
    virtual ~TSoundCommands() = default;
    virtual int Send(const QString &ACommand) = 0;
};

// One parsed command. Exposed so that the grammar can be tested on its own.
struct TSoundCommand {
    enum TVerb { scInvalid, scOpen, scSetVolume, scPlay, scStop, scClose };
    TVerb Verb = scInvalid;
    QString Path;   // open: the text between the double quotes
    QString Type;   // open: "waveaudio", "mpegvideo" or empty (untyped open)
    QString Alias;  // every command
    int Volume = 0; // setaudio: 0 ... 1000
};

// Accepted, with single or repeated blanks between the words:
//   open "PATH" type waveaudio|mpegvideo alias ALIAS
//   open "PATH" alias ALIAS
//   setaudio ALIAS volume to N        (N = 0 ... 1000)
//   play ALIAS from 0
//   stop ALIAS
//   close ALIAS
// ALIAS is one word of ASCII letters, digits and "_". The path ends at the
// second double quote and cannot contain one, so a file name never adds words.
TSoundCommand ParseSoundCommand(const QString &ACommand);

// Error codes of the mixer layer (any non-zero value is a failure).
enum : int {
    sceOk = 0,
    sceSyntax = 1,        // not one of the commands above
    sceNoDevice = 2,      // the audio device could not be opened
    sceAliasInUse = 3,    // open of an alias that is already open
    sceUnknownAlias = 4,  // command for an alias that is not open
    sceFile = 5,          // missing, unreadable or undecodable file
    sceChannel = 6,       // no mixer channel could be had
};

// The real layer. Each open alias owns a decoded copy of its file and one
// mixer channel of its own, so voices overlap freely. The audio device is
// shared by the whole process: opened on the first open of any instance and
// shut down again when the last instance that used it is destroyed. If it
// cannot be opened, this instance does not try again: every open fails and
// nothing sounds.
class TMixerSoundCommands : public TSoundCommands {
public:
    TMixerSoundCommands();
    ~TMixerSoundCommands() override;
    TMixerSoundCommands(const TMixerSoundCommands &) = delete;
    TMixerSoundCommands &operator=(const TMixerSoundCommands &) = delete;

    int Send(const QString &ACommand) override;

    // For diagnostics and tests: the mixer channel of an open alias (-1 if the
    // alias is not open) and whether that channel is sounding right now.
    int Channel(const QString &AAlias) const;
    bool Playing(const QString &AAlias) const;
    bool DeviceOpen() const { return FDeviceState == dsOpen; }

private:
    struct TVoice {
        Mix_Chunk *Chunk = nullptr;
        int Channel = -1;
    };
    enum TDeviceState { dsUntried, dsOpen, dsFailed };

    bool EnsureDevice();
    int Open(const TSoundCommand &ACmd);
    int CloseVoice(const QString &AKey);

    TDeviceState FDeviceState = dsUntried;
    std::map<QString, TVoice> FVoices; // key: alias in ASCII upper case
};

} // namespace kf
