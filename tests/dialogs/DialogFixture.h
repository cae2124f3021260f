// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A small asset folder with three character sets, a player store and a data
// folder in a temporary directory, and scripted message and file dialogs.
#include "GuiPlatform.h"
#include "Messages.h"
#include "UDataFolder.h"
#include "UGame.h"
#include "UGlyphSets.h"
#include "UUserManager.h"

#include <QApplication>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// Readable failure output for texts.
inline void PrintTo(const QString &AText, std::ostream *AOut) { *AOut << '"' << AText.toStdString() << '"'; }

namespace kftest {

// Letters A..T in "Druck" (shown as "Druckschrift"), A..F in "Schreib",
// digits 0..9 in "Ziffern" on orange tiles; optionally the fixed background.
inline void MakeAssets(const QString &ARoot, bool AFixedBackground)
{
    // Writes one set: a folder with a 64 x 64 picture for each character, the file named after the
    // character, and a set.ini if AIni has text.
    auto makeSet = [&](const QString &AFolder, const QString &AChars, QColor AInk, const QString &AIni) {
        QDir().mkpath(ARoot + u'/' + AFolder);
        for (QChar c : AChars) {
            QImage img(64, 64, QImage::Format_ARGB32_Premultiplied);
            // A new QImage has undefined pixels, so without this the ink would stand on garbage
            // instead of a transparent ground.
            img.fill(Qt::transparent);
            QPainter p(&img);
            QFont f(QStringLiteral("DejaVu Sans"));
            f.setPixelSize(50);
            f.setBold(true);
            p.setFont(f);
            p.setPen(AInk);
            p.drawText(img.rect(), Qt::AlignCenter, QString(c));
            // The painter has to let go of the picture before it is saved.
            p.end();
            img.save(ARoot + u'/' + AFolder + u'/' + c + QStringLiteral(".png"));
        }
        if (!AIni.isEmpty()) {
            QFile f(ARoot + u'/' + AFolder + QStringLiteral("/set.ini"));
            f.open(QIODevice::WriteOnly);
            f.write(AIni.toUtf8());
        }
    };
    makeSet(QStringLiteral("Druck"), QStringLiteral("ABCDEFGHIJKLMNOPQRST"), QColor(20, 40, 120),
            QStringLiteral("[Zeichensatz]\nName=Druckschrift\n"));
    // No set.ini here: this set covers the case of a folder without a name or tile colour of its
    // own.
    makeSet(QStringLiteral("Schreib"), QStringLiteral("ABCDEF"), QColor(150, 30, 30), QString());
    makeSet(QStringLiteral("Ziffern"), QStringLiteral("0123456789"), QColor(0, 0, 0),
            QStringLiteral("[Zeichensatz]\nKachel=FFA040\n"));
    // The background lies beside the set folders, so it does not add to the number of sets.
    if (AFixedBackground) {
        QImage back(32, 32, QImage::Format_RGB32);
        back.fill(QColor(200, 210, 220));
        back.save(ARoot + QStringLiteral("/Standardhintergrund.png"));
    }
}

// The user-interface fixture: one temporary folder that is the data folder,
// with the assets below it.
class DialogTest : public ::testing::Test {
protected:
    // Declared first and therefore destroyed last: the folder is removed after the members that
    // work with files in it.
    QTemporaryDir FDir;
    kf::TScriptedMessages FMessages;
    kf::TScriptedFileDialogs FFiles;
    // Created in SetUp, since its path is known only once the temporary folder exists. Dialogs
    // borrow it by reference or pointer.
    std::unique_ptr<TUserManager> FUsers;
    TGlyphLibrary FLibrary;
    TStufenList FStufen;

    // The data folder is redirected before anything that could use it is created. Each test starts
    // with an empty store, the built-in steps and the assets with the fixed background.
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        SetDataFolderForTesting(FDir.path() + QStringLiteral("/data/"));
        QDir().mkpath(FDir.path() + QStringLiteral("/data"));
        FUsers = std::make_unique<TUserManager>(FDir.path() + QStringLiteral("/data/users.ini"));
        FStufen.LoadBuiltIn();
        LoadAssets(true);
    }
    // The redirection is held outside the fixture, so it would otherwise reach into the next test.
    void TearDown() override { ResetDataFolder(); }

    // Each variant has its own root. In a shared one, the background picture of a first call would
    // still be there for a later call with false. The pictures are painted once per root; a
    // repeated call just loads them again.
    void LoadAssets(bool AFixedBackground)
    {
        const QString root = FDir.path() + (AFixedBackground ? QStringLiteral("/assets") : QStringLiteral("/assets2"));
        if (!QFileInfo::exists(root))
            MakeAssets(root, AFixedBackground);
        FLibrary.LoadFolder(root);
        ASSERT_EQ(FLibrary.Count(), 3);
    }

    // Creates the player and makes it current. Get and Set work on the current player, so a test
    // calls this before them.
    void MakePlayer(const QString &AName)
    {
        FUsers->SaveUser(AName);
        FUsers->SetCurrentUser(AName);
    }
    QString Get(const QString &AKey, const QString &ADefault = QStringLiteral("<none>")) const
    {
        return FUsers->GetUserString(FUsers->CurrentUser(), AKey, ADefault);
    }
    void Set(const QString &AKey, const QString &AValue) { FUsers->SetUserString(AKey, AValue); }
    // The raw file, for comparing the store before and after an action. A file that cannot be
    // opened gives an empty array, the same as an empty file.
    QByteArray StoreBytes() const
    {
        QFile f(FUsers->FileName());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // The texts of the messages shown so far, in the order of the calls.
    QStringList Texts() const
    {
        QStringList r;
        for (const auto &c : FMessages.Calls())
            r << c.Text;
        return r;
    }
};

} // namespace kftest
