// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The small dark window the patient edition shows when the player leaves the
// board after at least one round: praise or thanks, a star per faultless round,
// the tasks done, how the level moved, a new best mark, the totals.
#include <QColor>
#include <QDialog>
#include <QString>

#include "UProtocol.h"

class QPainter;
class QPushButton;

struct TSummaryData {
    QString Player;
    int Rounds = 0;      // rounds played in this session
    int Perfect = 0;     // of them without fault
    int StartPos = -1;   // position index of the session's first round; negative: none
    int EndPos = -1;     // the player's position index now
    int BestBefore = -1; // best position index before this session; negative: none
    int StarsTotal = 0;
};

class TUserManager;

// The player's position index as stored: ("Stufe" - 1) * 10 + "Level", with
// the defaults 1 and 0 for missing keys and for text that is no number.
int StoredPositionIndex(const TUserManager &AUsers, const QString &APlayer);

// Different calendar days among rows sorted by time.
int CountPracticeDays(const TProtocolRows &ARows);

// The texts of the summary; an empty text is a line that is not drawn.
QString SummaryGreeting(const TSummaryData &AData);
QString SummaryTasksLine(const TSummaryData &AData);
QString SummaryLevelLine(const TSummaryData &AData);
bool SummaryNewBest(const TSummaryData &AData);
QString SummaryTotalsLine(const TSummaryData &AData, int ADays);

// The summary painting over a box of AWidth x AHeight; AScale multiplies every
// length. Returns the line position after the last line.
int PaintSummary(QPainter &ACanvas, int AWidth, int AHeight, const TSummaryData &AData, int ADays,
                 double AScale);
// A five-pointed star, corner 0 pointing up.
void DrawStar(QPainter &ACanvas, double ACenterX, double ACenterY, double ARadius);

class TFormSummary : public QDialog {
    Q_OBJECT
public:
    // Modal; counts the practice days from the protocol of AData.Player.
    static void Execute(QWidget *AOwner, const TSummaryData &AData);

    TFormSummary(QWidget *AOwner, const TSummaryData &AData);

    const TSummaryData &Data() const { return FData; }
    int Days() const { return FDays; }
    QWidget *Box() const { return FBox; }
    QPushButton *Button() const { return FButton; }
    double Scale() const { return FScale; } // of every length of the painting

private:
    TSummaryData FData;
    int FDays = 0;
    double FScale = 1.0;
    QWidget *FBox;
    QPushButton *FButton;
};
