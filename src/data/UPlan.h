// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The training plan: its record, its keys in the player store, the plan file
// ".kfplan" exchanged between installations, and the daily note.
#include <QDate>
#include <QString>
#include <QStringList>
#include <limits>

class TUserManager;
class TSetLookup;

struct TTrainingPlan {
    bool Exists = false;
    bool Active = false;
    int StufeFrom = 0;
    int StufeTo = std::numeric_limits<int>::max();
    QString Sets;
    bool Neglect = true;
    bool FixedBack = false;
    QString Note;   // lines separated by CR LF
    QString Author;
    QDate Created{1899, 12, 30}; // the zero date means none
    QString ForPlayer;
};

extern const QString KPlanSection; // "Kringelfix-Trainingsplan"

QDate ZeroDate(); // 30 December 1899
// "yyyy-mm-dd"; the zero date gives "1899-12-30", an invalid date too.
QString PlanDateText(const QDate &ADate);
// Characters 1-4, 6-7, 9-10; anything that is no calendar date gives ZeroDate().
QDate ParsePlanDate(const QString &AText);
QString EscapeNote(const QString &ANote);
QString UnescapeNote(const QString &AText);

TTrainingPlan DefaultPlan();
bool PlanInForce(const TTrainingPlan &APlan);
void PlanRange(const TTrainingPlan &APlan, int AStufeCount, int &AFirst, int &ALast);
QString PlanRangeText(const TTrainingPlan &APlan, int AStufeCount);

TTrainingPlan LoadPlan(const TUserManager *AStore, const QString &APlayer);
// These write for the store's current player and raise kf::EWriteError as the
// store does.
void SavePlan(TUserManager &AStore, const TTrainingPlan &APlan);
void RemovePlan(TUserManager &AStore);
void SetPlanActive(TUserManager &AStore, bool AActive);

bool WritePlanFile(const TTrainingPlan &APlan, const QString &APath);
bool ReadPlanFile(const QString &APath, TTrainingPlan &APlan);

// The note once per calendar day, through the message layer.
void ShowPlanNote(TUserManager &AStore);
// The sets the current player plays with: the plan's while in force, else his
// own choice; unknown ids dropped; none left gives every letter set.
QStringList SelectedSetIds(const TUserManager *AStore, const TSetLookup *ALibrary);
