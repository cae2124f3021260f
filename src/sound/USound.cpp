// SPDX-License-Identifier: GPL-3.0-or-later
#include "USound.h"

#include "FolderNames.h"

namespace {

// Turns game events into open, play, stop and close command strings for an audio command layer.
// Construction lists the sound folder once and opens the configured voices of the sounds it finds
// there; playing then just restarts an already open voice. Per-voice open flags link the stages:
// loading sets them, and playing, stopping and closing consult them. SoundFolder works separately,
// finding a directory that can be handed to the player.
struct TSoundDef {
    const char *FileName;
    const char *Alias;
    int Volume; // 0 ... 1000, applied to MP3 files only
    // At most MaxSoundVoices, because LoadKind uses the voice number as an index into
    // FStimmeOffen.
    int Voices;
};

// Indexed by TSoundKind, so the rows must stay in the enum's order.
constexpr std::array<TSoundDef, SoundKindCount> cSounds = {{
    {"korrekt", "kf_hit", 700, 4},
    {"falsch", "kf_err", 700, 2},
    {"alles richtig", "kf_perfect", 1000, 1},
    {"Levelaufstieg", "kf_up", 1000, 1},
    {"abstieg", "kf_down", 800, 1},
    {"einflug", "kf_fly", 600, 1},
    {"neglect", "kf_swap", 700, 1},
    {"fertig", "kf_fin", 800, 1},
}};

QString WithDelimiter(const QString &AFolder)
{
    // An empty folder stays empty: adding a slash would turn a relative path into the file system
    // root.
    if (AFolder.isEmpty() || AFolder.endsWith(u'/'))
        return AFolder;
    return AFolder + u'/';
}

} // namespace

TSoundPlayer::TSoundPlayer(const QString &AFolder, kf::TSoundCommands &ACommands)
    : FCommands(&ACommands), FFolder(WithDelimiter(AFolder))
{
    SetEnabled(true);
    LoadAll();
}

TSoundPlayer::TSoundPlayer(const QString &AFolder)
    : TSoundPlayer(AFolder, std::make_unique<kf::TMixerSoundCommands>())
{
}

// FOwnCommands is declared before FCommands in the class, so it already holds the object when
// get() runs.
TSoundPlayer::TSoundPlayer(const QString &AFolder, std::unique_ptr<kf::TSoundCommands> AOwnCommands)
    : FOwnCommands(std::move(AOwnCommands)), FCommands(FOwnCommands.get()), FFolder(WithDelimiter(AFolder))
{
    SetEnabled(true);
    LoadAll();
}

void TSoundPlayer::LoadAll()
{
    const QStringList files = kf::ListFolder(FFolder, QDir::Files);
    for (int k = 0; k < SoundKindCount; ++k)
        LoadKind(static_cast<TSoundKind>(k), files);
}

TSoundPlayer::~TSoundPlayer()
{
    // Runs before the members are destroyed, so an owned command layer still exists to receive the
    // close commands.
    Destroy();
}

QString TSoundPlayer::VoiceAlias(TSoundKind AKind, int AVoice)
{
    const QString alias = QString::fromLatin1(cSounds[AKind].Alias);
    return AVoice == 0 ? alias : alias + QString::number(AVoice);
}

void TSoundPlayer::LoadKind(TSoundKind AKind, const QStringList &AFiles)
{
    FReady[AKind] = false;
    FFromWave[AKind] = false;
    FStimmeOffen[AKind].fill(false);
    FNaechsteStimme[AKind] = 0;

    // Found ignoring ASCII case, as the character sets' files are.
    const TSoundDef &def = cSounds[AKind];
    const QString base = QString::fromUtf8(def.FileName);
    QString file = kf::FindNameNoCase(AFiles, base + QStringLiteral(".wav"));
    QString type = QStringLiteral("waveaudio");
    const bool wave = !file.isEmpty();
    // The MP3 is looked for only when there is no WAV, so a WAV wins if both exist.
    if (!wave) {
        file = kf::FindNameNoCase(AFiles, base + QStringLiteral(".mp3"));
        type = QStringLiteral("mpegvideo");
    }
    if (file.isEmpty())
        return;
    const QString path = FFolder + file;

    for (int v = 0; v < def.Voices; ++v) {
        const QString alias = VoiceAlias(AKind, v);
        // A nonzero result counts as failure; the second attempt leaves out the type. If both
        // fail, the loop ends but voices opened earlier stay usable. The path is quoted because it
        // may contain spaces.
        if (Send(QStringLiteral("open \"%1\" type %2 alias %3").arg(path, type, alias)) != 0
            && Send(QStringLiteral("open \"%1\" alias %2").arg(path, alias)) != 0)
            break;
        FStimmeOffen[AKind][v] = true;
        FReady[AKind] = true;
        FFromWave[AKind] = wave;
        if (!wave)
            Send(QStringLiteral("setaudio %1 volume to %2").arg(alias).arg(def.Volume));
    }
}

void TSoundPlayer::Play(TSoundKind AKind)
{
    // The range test must come before FReady is indexed.
    if (!FEnabled || int(AKind) < 0 || int(AKind) >= SoundKindCount || !FReady[AKind])
        return;
    const int start = FNaechsteStimme[AKind];
    for (int i = 0; i < MaxSoundVoices; ++i) {
        // Takes turns among the open voices, skipping unopened slots. With two voices, playing
        // voice 1 sets the next start to 2; the following call tries 2 and 3, then wraps to 0.
        const int v = (start + i) % MaxSoundVoices;
        if (FStimmeOffen[AKind][v]) {
            FNaechsteStimme[AKind] = (v + 1) % MaxSoundVoices;
            Send(QStringLiteral("play ") + VoiceAlias(AKind, v) + QStringLiteral(" from 0"));
            return;
        }
    }
}

void TSoundPlayer::StopAll()
{
    for (int k = 0; k < SoundKindCount; ++k)
        for (int v = 0; v < MaxSoundVoices; ++v)
            if (FStimmeOffen[k][v])
                Send(QStringLiteral("stop ") + VoiceAlias(static_cast<TSoundKind>(k), v));
}

void TSoundPlayer::SetEnabled(bool Value)
{
    if (Value == FEnabled)
        return;
    FEnabled = Value;
    // Voices stay open, so enabling again needs no reload.
    if (!FEnabled)
        StopAll();
}

int TSoundPlayer::ReadyCount() const
{
    int n = 0;
    for (int k = 0; k < SoundKindCount; ++k)
        n += FReady[k] ? 1 : 0;
    return n;
}

int TSoundPlayer::WaveCount() const
{
    int n = 0;
    for (int k = 0; k < SoundKindCount; ++k)
        n += FReady[k] && FFromWave[k] ? 1 : 0;
    return n;
}

void TSoundPlayer::Destroy()
{
    for (int k = 0; k < SoundKindCount; ++k) {
        for (int v = 0; v < MaxSoundVoices; ++v)
            if (FStimmeOffen[k][v]) {
                Send(QStringLiteral("close ") + VoiceAlias(static_cast<TSoundKind>(k), v));
                // Clearing the flags makes a repeated call send nothing.
                FStimmeOffen[k][v] = false;
            }
        FReady[k] = false;
    }
}

QString SoundFolder(const QString &AProgramFolder)
{
    const QString d = WithDelimiter(AProgramFolder);
    // In each place "sound" before "Sounds", both ignoring ASCII case like the
    // glyph library's special folders.
    for (const char *up : {"", "../", "../../"}) {
        // For "/opt/game" the second pass looks in "/opt/game/../Assets/".
        const QString assets = d + QString::fromLatin1(up) + QStringLiteral("Assets/");
        const QStringList dirs = kf::ListFolder(assets, QDir::Dirs);
        for (const char *name : {"sound", "Sounds"}) {
            const QString found = kf::FindNameNoCase(dirs, QString::fromLatin1(name));
            if (!found.isEmpty())
                return assets + found + u'/';
        }
    }
    return d + QStringLiteral("Assets/sound/");
}
