// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The therapist's table of all players: last training, days, rounds, level now
// and best, faults, omissions and the Center of Cancellation of the last
// training day, neglect key, rounds at home and the training plan. Opens a player's history or chooses a player
// to continue with. Reads the store, the protocols and the plans.
#include <QDateTime>
#include <QDialog>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

class QPushButton;
class QTreeWidget;
class TStufenList;
class TUserManager;

struct TOverviewRow {
    QString Player;
    QDateTime Last; // time of the last protocol row; invalid when there is none
    int Days = 0;
    int Rounds = 0;
    int Home = 0;
    int Current = 0;
    int Best = 0;
    int ErrPct = -1;
    int MissL = 0;
    int MissR = 0;
    std::optional<double> CocX; // mean horizontal CoC of the last training day
    int Neglect = 0;
    QString Plan;
};

// "-" for a negative position index, else its label ("%d.%d", Stufe from 1).
QString PosLabel(int APos);

TOverviewRow BuildOverviewRow(const TUserManager &AUsers, const TStufenList &AStufen, const QString &APlayer);
// Later last training first, never trained last; ties by name, ASCII case ignored.
void SortOverviewRows(QList<TOverviewRow> &ARows);
// Every player of the store, sorted.
QList<TOverviewRow> BuildOverviewRows(const TUserManager &AUsers, const TStufenList &AStufen);

struct TOverviewColumn {
    QString Caption;
    int Width; // at 96 DPI
};
const QList<TOverviewColumn> &OverviewColumns();
// The twelve column texts of a row.
QStringList OverviewRowTexts(const TOverviewRow &ARow);

class TFormOverview : public QDialog {
    Q_OBJECT
public:
    // Modal. True with AChosen = the player when closed with "Diesen Spieler
    // wählen"; otherwise false with AChosen empty.
    static bool Execute(QWidget *AOwner, TUserManager *AUsers, TStufenList *AStufen, QString &AChosen);

    TFormOverview(QWidget *AOwner, TUserManager *AUsers, TStufenList *AStufen);

    void Fill();
    QString SelectedPlayer() const;
    const QString &Chosen() const { return FChosen; }

    void ButtonHistoryClick();
    void ButtonChooseClick();
    void ListDblClick();

    // For tests.
    QTreeWidget *List() const { return FList; }
    QPushButton *ButtonHistory() const { return FButtonHistory; }
    QPushButton *ButtonChoose() const { return FButtonChoose; }
    QPushButton *ButtonClose() const { return FButtonClose; }
    // The dialog's scale factor over its 96-DPI layout.
    double Scale() const { return FScale; }

protected:
    bool eventFilter(QObject *AWatched, QEvent *AEvent) override;

private:
    TUserManager *FUsers;
    TStufenList *FStufen;
    QTreeWidget *FList;
    QString FChosen;
    double FScale = 1.0;
    QPushButton *FButtonHistory, *FButtonChoose, *FButtonClose;

    void FitColumns();
};
