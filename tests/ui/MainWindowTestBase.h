// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Drives the real main window headless: a temporary data folder, the fixture
// asset folder, scripted message boxes, a recording sound layer and a manual
// clock that the tests step frame by frame.
#include "MainWindowFixture.h"

#include "Edition.h"
#include "Messages.h"
#include "RandomGen.h"
#include "Stopwatch.h"
#include "UDataFolder.h"
#include "UGame.h"
#include "UMain.h"
#include "UProtocol.h"
#include "USound.h"
#include "UStartScreen.h"
#include "UUserManager.h"
#include "UWelcome.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace kfmain {

// Records every sound command and answers all of them with success.
class TRecordingSound : public kf::TSoundCommands {
public:
    std::vector<QString> Sent;
    int Send(const QString &ACommand) override
    {
        Sent.push_back(ACommand);
        return 0;
    }
    // The kinds started by "play" since the last Clear, in order.
    std::vector<TSoundKind> Played() const
    {
        std::vector<TSoundKind> r;
        for (const QString &c : Sent) {
            if (!c.startsWith(QStringLiteral("play ")))
                continue;
            const QString alias = c.section(u' ', 1, 1);
            for (int k = 0; k < SoundKindCount; ++k)
                for (int v = 0; v < MaxSoundVoices; ++v)
                    if (TSoundPlayer::VoiceAlias(TSoundKind(k), v) == alias)
                        r.push_back(TSoundKind(k));
        }
        return r;
    }
    void Clear() { Sent.clear(); }
};

class MainWindowTest : public ::testing::Test {
protected:
    QTemporaryDir FData, FAssets, FSounds;
    kf::TScriptedMessages FMessages;
    TRecordingSound FSound;
    std::unique_ptr<TFormMain> FForm;
    QString FStufenFile;
    bool FSecondSet = false;
    bool FDigitSet = true;
    bool FBackgrounds = false;
    QString FAssetFolder; // another asset folder than the fixture's, such as the shipped one

    void SetUp() override
    {
        ASSERT_TRUE(FData.isValid() && FAssets.isValid() && FSounds.isValid());
        kf::SetManualTime(true, 100000);
        SetDataFolderForTesting(FData.path());
        kf::SetEdition('T');
        kf::RandomSeed(7);
        for (const char *f : {"korrekt.wav", "falsch.wav", "alles richtig.mp3", "Levelaufstieg.mp3", "abstieg.mp3",
                              "einflug.mp3", "neglect.mp3", "fertig.mp3"}) {
            QFile file(FSounds.filePath(QString::fromLatin1(f)));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
    }

    void TearDown() override
    {
        if (FForm)
            FForm->TimerAnim()->stop();
        FForm.reset();
        ForgetUnsavedRowsForTesting();
        ResetDataFolder();
        kf::SetManualTime(false);
        kf::SetEdition('T');
    }

    QString UsersFile() const { return FData.filePath(QStringLiteral("users.ini")); }

    void SetValue(const QString &APlayer, const QString &AKey, const QString &AValue)
    {
        TUserManager u(UsersFile());
        u.SaveUser(APlayer);
        u.SetCurrentUser(APlayer);
        u.SetUserString(AKey, AValue);
    }
    QString Value(const QString &APlayer, const QString &AKey) const
    {
        TUserManager u(UsersFile());
        return u.GetUserString(APlayer, AKey, QStringLiteral("<none>"));
    }

    void Levels(const QString &AIni)
    {
        FStufenFile = FData.filePath(QStringLiteral("Stufen.ini"));
        QFile f(FStufenFile);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(AIni.toUtf8());
    }

    // Creates the window and plays the player selection (the last player, or
    // the patient edition's one) through to the start screen.
    void Open(const QString &APlayer, QSize ASize = {1920, 1080})
    {
        if (FAssetFolder.isEmpty()) {
            ASSERT_TRUE(WriteFixtureAssets(FAssets.path(), FBackgrounds, FSecondSet, FDigitSet));
        }
        if (!APlayer.isEmpty()) {
            TUserManager u(UsersFile());
            u.SaveUser(APlayer);
            u.SetLastUser(APlayer);
        }
        TFormMainSetup setup;
        setup.AssetFolder = FAssetFolder.isEmpty() ? FAssets.path() + u'/' : FAssetFolder;
        setup.StufenFile = FStufenFile.isEmpty() ? FData.filePath(QStringLiteral("kein/Stufen.ini")) : FStufenFile;
        setup.SoundFolder = FSounds.path() + u'/';
        setup.SoundCommands = &FSound;
        FForm = std::make_unique<TFormMain>(setup);
        QTimer::singleShot(0, [] {
            if (auto *dlg = qobject_cast<TFormWelcome *>(QApplication::activeModalWidget()))
                dlg->ButtonStartClick();
        });
        FForm->FormShow();
        FForm->TimerAnim()->stop(); // the tests run the frame loop themselves
        FForm->setGeometry(0, 0, ASize.width(), ASize.height());
        FForm->show();
        QCoreApplication::processEvents();
        FForm->ComposeFrame();
        FSound.Clear();
    }

    TGame &Game() const { return *FForm->Game(); }
    std::int64_t Now() const { return FForm->NowMs(); }

    // Runs the frame loop for AMs of stepped time, one tick per 15 ms.
    void Run(int AMs)
    {
        for (int t = 0; t < AMs; t += 15) {
            kf::StepManualTime(std::min(15, AMs - t));
            FForm->TimerAnimTimer();
        }
    }
    void Key(int AKey, Qt::KeyboardModifiers AMods = Qt::NoModifier)
    {
        QTest::keyClick(FForm.get(), Qt::Key(AKey), AMods);
    }
    void ClickAt(QPoint APoint, Qt::MouseButton AButton = Qt::LeftButton)
    {
        QTest::mouseClick(FForm->PaintBox(), AButton, Qt::NoModifier, APoint);
    }
    void ClickItem(int AIndex)
    {
        FForm->ComposeFrame();
        const TRect r = FForm->Board()->ItemRect(AIndex, Now());
        ClickAt(QPoint((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2));
    }
    std::vector<int> Items(bool ATargets) const
    {
        std::vector<int> r;
        for (int i = 0; i < Game().Count(); ++i)
            if (Game().GetItem(i).IsTarget == ATargets)
                r.push_back(i);
        return r;
    }
    // From the start screen into the search of the saved Stufe.
    void StartSearch()
    {
        Key(Qt::Key_Return);
        for (int i = 0; i < 400 && Game().Phase() == phFlyIn; ++i)
            Run(15);
        ASSERT_EQ(Game().Phase(), phSearch);
    }
    QStringList Texts() const
    {
        QStringList r;
        for (const auto &c : FMessages.Calls())
            r << c.Text;
        return r;
    }
    QStringList ProtocolLines(const QString &APlayer) const
    {
        QStringList lines;
        AppendFileLines(lines, ProtocolPath(APlayer));
        return lines;
    }
};

} // namespace kfmain
