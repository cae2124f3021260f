// SPDX-License-Identifier: GPL-3.0-or-later
// The frame composed band by band, with its caches (background under the
// header band, sprites for buttons and text, streamed bands), must show what
// the plain composition shows: every layer over the whole frame through
// QPainter, in order, without any cache.
#include "MainWindowTestBase.h"

#include <QPainter>

#include <algorithm>
#include <cstdlib>

using namespace kfmain;

namespace {

struct TFrameDiff {
    int Worst = 0;     // largest difference of one channel, alpha included
    int Differing = 0; // pixels not bit-identical
    QPoint At;         // where the worst one lies
};

TFrameDiff Compare(const QImage &A, const QImage &B)
{
    TFrameDiff d;
    for (int y = 0; y < A.height(); ++y) {
        const auto *a = reinterpret_cast<const QRgb *>(A.constScanLine(y));
        const auto *b = reinterpret_cast<const QRgb *>(B.constScanLine(y));
        for (int x = 0; x < A.width(); ++x) {
            if (a[x] == b[x])
                continue;
            ++d.Differing;
            const int w = std::max({std::abs(qRed(a[x]) - qRed(b[x])), std::abs(qGreen(a[x]) - qGreen(b[x])),
                                    std::abs(qBlue(a[x]) - qBlue(b[x])), std::abs(qAlpha(a[x]) - qAlpha(b[x]))});
            if (w > d.Worst) {
                d.Worst = w;
                d.At = QPoint(x, y);
            }
        }
    }
    return d;
}

// Pixels that differ from the frame's own corner below the header: the frame
// really holds the state's content.
int Drawn(const QImage &AFrame, QRect AArea)
{
    const QRgb back = AFrame.pixel(2, AFrame.height() - 2);
    int n = 0;
    for (int y = AArea.top(); y <= AArea.bottom(); ++y)
        for (int x = AArea.left(); x <= AArea.right(); ++x)
            n += AFrame.pixel(x, y) != back;
    return n;
}

class FrameCompositionTest : public MainWindowTest {
protected:
    // The optimised frame, then the reference of the very same state.
    void ExpectSameAsPlain(const char *AState, QRect AContent, int AMinDrawn)
    {
        SCOPED_TRACE(AState);
        const QImage fast = FForm->ComposeFrame().copy();
        FForm->SetPlainComposeForTesting(true);
        const QImage plain = FForm->ComposeFrame().copy();
        FForm->SetPlainComposeForTesting(false);
        ASSERT_EQ(fast.size(), plain.size());
        ASSERT_EQ(fast.format(), plain.format());
        const TFrameDiff d = Compare(fast, plain);
        EXPECT_LE(d.Worst, 1) << "at " << d.At.x() << ", " << d.At.y() << ": fast " << std::hex
                              << fast.pixel(d.At) << ", plain " << plain.pixel(d.At) << std::dec << "; "
                              << d.Differing << " pixels differ";
        EXPECT_GE(Drawn(plain, AContent), AMinDrawn) << "the state's content is in the frame";
        // And again from the caches now filled: still the same.
        EXPECT_LE(Compare(FForm->ComposeFrame(), plain).Worst, 1);
    }

    void Confetti(float AX, float AY, float AFlight)
    {
        FForm->SpawnParticles(220, AX, AY);
        FForm->UpdateParticles(AFlight);
    }
};

} // namespace

TEST_F(FrameCompositionTest, MenuSearchAndResultMatchThePlainComposition)
{
    FBackgrounds = true; // a picture under the header band
    SetValue("Anna", "Einflug", "0");
    Open("Anna");
    ASSERT_EQ(FForm->Screen(), scMenu);
    Confetti(960, 300, 0.3f); // stars over the menu button and beyond the edges
    ExpectSameAsPlain("start screen with confetti", QRect(0, 0, 1920, 1080), 20000);

    FForm->ParticlesForTesting().clear();
    StartSearch();
    Run(61500);
    ExpectSameAsPlain("grid search before the first click", QRect(0, 0, 1920, 200), 5000);
    ClickItem(Items(false).front());
    ExpectSameAsPlain("grid search, a wrong click made", QRect(0, 900, 1920, 180), 1000);

    FForm->ParticlesForTesting().clear();
    for (int i : Items(false))
        ClickItem(i); // wrong clicks: marks on the board, no banner
    Key(Qt::Key_Return);
    Run(1050);
    ASSERT_EQ(Game().Phase(), phResult);
    ExpectSameAsPlain("result with marks and the continue button", QRect(0, 0, 1920, 1080), 50000);
}

TEST_F(FrameCompositionTest, BannerAndConfettiMatchThePlainComposition)
{
    SetValue("Anna", "Einflug", "0");
    Open("Anna");
    StartSearch();
    for (int i : Items(true))
        ClickItem(i);
    Key(Qt::Key_Return);
    ASSERT_EQ(FForm->Banner(), "Fehlerfrei!");
    ASSERT_FALSE(FForm->Particles().empty());
    Run(150);
    ExpectSameAsPlain("banner growing", QRect(400, 300, 1120, 300), 20000);
    Run(300);
    Confetti(960, 120, 0.1f); // also through the header, over its text
    ExpectSameAsPlain("banner standing, confetti", QRect(400, 300, 1120, 300), 20000);
}

TEST_F(FrameCompositionTest, MovingBoardMatchesThePlainComposition)
{
    SetValue("Anna", "Einflug", "0");
    Levels(QStringLiteral("[Stufe 1]\nBewegt=1\nAnzahl=60\nB0=X | O L\n"));
    Open("Anna");
    Key(Qt::Key_Return);
    ASSERT_TRUE(FForm->NoticeShown());
    Run(900);
    ExpectSameAsPlain("the notice", QRect(366, 240, 1188, 665), 100000);

    FForm->DismissNotice();
    ASSERT_TRUE(Game().Moving());
    Run(3000); // the characters wander, also under the header band
    bool underHeader = false;
    for (int i = 0; i < Game().Count(); ++i)
        underHeader |= FForm->Board()->ItemRect(i, Now()).Top < FForm->HeaderH();
    Confetti(300, 60, 0.05f);
    ExpectSameAsPlain("moving board with confetti", QRect(0, 0, 1920, 1080), 100000);
    for (int t = 0; t < 4000 && !underHeader; t += 15) {
        Run(15);
        for (int i = 0; i < Game().Count(); ++i)
            underHeader |= FForm->Board()->ItemRect(i, Now()).Top < FForm->HeaderH();
    }
    ASSERT_TRUE(underHeader);
    ExpectSameAsPlain("moving board, a character under the header", QRect(0, 0, 1920, 1080), 100000);

    // However many threads share the bands, the frame is the same to the bit.
    Confetti(900, 500, 0.2f);
    FForm->SetComposeThreads(1);
    const QImage one = FForm->ComposeFrame().copy();
    for (int threads : {2, 4, 7}) {
        FForm->SetComposeThreads(threads);
        EXPECT_EQ(FForm->ComposeFrame(), one) << threads << " threads";
    }
}

TEST_F(FrameCompositionTest, FlyInMatchesThePlainComposition)
{
    Open("Anna", {1280, 720});
    Key(Qt::Key_Return);
    Run(150);
    ASSERT_EQ(Game().Phase(), phFlyIn);
    ExpectSameAsPlain("stretched tiles flying in", QRect(0, 0, 1280, 720), 20000);
}
