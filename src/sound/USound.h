// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The feedback sounds of the game. Each sound is opened once at start-up,
// several times over for the sounds that follow each other quickly, so that
// quick hits overlap instead of cutting each other off.
#include "SoundCommands.h"

#include <QString>
#include <QStringList>
#include <array>
#include <memory>

enum TSoundKind { sndHit, sndError, sndPerfect, sndStufeUp, sndStufeDown, sndFlyIn, sndSwap, sndFinish };

constexpr int SoundKindCount = sndFinish + 1;
constexpr int MaxSoundVoices = 4;

class TSoundPlayer {
public:
    // Opens every sound found in AFolder through ACommands, which must outlive
    // the player. A missing file leaves its sound silent; nothing is reported.
    TSoundPlayer(const QString &AFolder, kf::TSoundCommands &ACommands);
    // The same over the real audio layer, which the player then owns.
    explicit TSoundPlayer(const QString &AFolder);
    ~TSoundPlayer();
    TSoundPlayer(const TSoundPlayer &) = delete;
    TSoundPlayer &operator=(const TSoundPlayer &) = delete;

    // Starts the sound and returns at once; silent when disabled or not ready.
    void Play(TSoundKind AKind);
    void StopAll();

    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool Value);

    int ReadyCount() const;
    int WaveCount() const;
    bool Available() const { return ReadyCount() > 0; }
    QString Folder() const { return FFolder; }

    // "kf_hit" for voice 0, "kf_hit1" ... for the others.
    static QString VoiceAlias(TSoundKind AKind, int AVoice);

private:
    TSoundPlayer(const QString &AFolder, std::unique_ptr<kf::TSoundCommands> AOwnCommands);
    void LoadAll();
    // AFiles: the sound folder's files.
    void LoadKind(TSoundKind AKind, const QStringList &AFiles);
    void Destroy();
    int Send(const QString &ACommand) { return FCommands->Send(ACommand); }

    std::unique_ptr<kf::TSoundCommands> FOwnCommands;
    kf::TSoundCommands *FCommands = nullptr;

    QString FFolder;
    std::array<bool, SoundKindCount> FReady{};
    std::array<bool, SoundKindCount> FFromWave{};
    std::array<std::array<bool, MaxSoundVoices>, SoundKindCount> FStimmeOffen{};
    std::array<int, SoundKindCount> FNaechsteStimme{};
    bool FEnabled = true;
};

// The sound folder below, beside or two levels above the program's folder:
// the first existing of "Assets/sound/", "Assets/Sounds/", "../Assets/sound/",
// "../Assets/Sounds/", "../../Assets/sound/", "../../Assets/Sounds/", else
// AProgramFolder + "Assets/sound/". "sound" and "Sounds" match ignoring ASCII
// case; the result keeps the folder's own spelling and ends with "/".
QString SoundFolder(const QString &AProgramFolder);
