// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The training plan of the current player. The therapist edition writes,
// changes, switches off, hands out and removes it; the patient edition shows
// it, reads a plan file in, may switch it off after a warning and removes it.
// Every change is stored at once; closing stores nothing.
#include "UPlan.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class TGlyphLibrary;
class TStufenList;
class TUserManager;

class TFormPlan : public QDialog {
    Q_OBJECT
public:
    static constexpr int MaxAuthorLength = 60;
    static constexpr int MaxNoteLength = 500;

    // True when something was stored; the caller then reloads the player and
    // returns to the start screen.
    static bool Execute(QWidget *AOwner, TUserManager &AUsers, TGlyphLibrary &ALibrary, TStufenList &AStufen,
                        bool ATherapist);

    // Builds and fills the dialog as Execute does, without showing it.
    TFormPlan(QWidget *AOwner, TUserManager &AUsers, TGlyphLibrary &ALibrary, TStufenList &AStufen,
              bool ATherapist);

    bool Changed() const { return FChanged; }
    const TTrainingPlan &Plan() const { return FPlan; }

    // Exposed for tests that drive the dialog directly.
    // The dialog's scale factor over its 96-DPI layout.
    double Scale() const { return FScale; }
    QLabel *LabelHead() const { return FLabelHead; }
    QLabel *LabelState() const { return FLabelState; }
    QCheckBox *CheckActive() const { return FCheckActive; }
    QGroupBox *GroupPlan() const { return FGroupPlan; }
    QComboBox *ComboFrom() const { return FComboFrom; }
    QComboBox *ComboTo() const { return FComboTo; }
    QCheckBox *CheckSetsFixed() const { return FCheckSetsFixed; }
    QListWidget *ListSets() const { return FListSets; }
    QCheckBox *CheckNeglect() const { return FCheckNeglect; }
    QCheckBox *CheckFixedBack() const { return FCheckFixedBack; }
    QLineEdit *EditAuthor() const { return FEditAuthor; }
    QPlainTextEdit *MemoNote() const { return FMemoNote; }
    QPushButton *ButtonSave() const { return FButtonSave; }     // therapist edition only
    QPushButton *ButtonExport() const { return FButtonExport; } // therapist edition only
    QPushButton *ButtonImport() const { return FButtonImport; }
    QPushButton *ButtonRemove() const { return FButtonRemove; }
    QPushButton *ButtonClose() const { return FButtonClose; }

    void CheckActiveClick();
    void ButtonSaveClick();
    void ButtonExportClick();
    void ButtonImportClick();
    void ButtonRemoveClick();

private:
    TUserManager *FUsers;
    TGlyphLibrary *FLibrary;
    TStufenList *FStufen;
    bool FTherapist;
    double FScale = 1.0;
    bool FChanged = false;
    TTrainingPlan FPlan;

    QLabel *FLabelHead = nullptr, *FLabelState = nullptr;
    QCheckBox *FCheckActive = nullptr;
    QGroupBox *FGroupPlan = nullptr;
    QComboBox *FComboFrom = nullptr, *FComboTo = nullptr;
    QCheckBox *FCheckSetsFixed = nullptr;
    QListWidget *FListSets = nullptr;
    QCheckBox *FCheckNeglect = nullptr, *FCheckFixedBack = nullptr;
    QLineEdit *FEditAuthor = nullptr;
    QPlainTextEdit *FMemoNote = nullptr;
    QPushButton *FButtonSave = nullptr, *FButtonExport = nullptr, *FButtonImport = nullptr,
                *FButtonRemove = nullptr, *FButtonClose = nullptr;
    bool FFillingNote = false;

    void BuildControls();
    void ShowPlan();
    void UpdateEnabled();
    TTrainingPlan PlanFromControls() const;
    bool SaveFromControls();
    void LimitNote();
    // Runs a handler that stores; a refused write is reported, not thrown
    // through the dialog's event loop.
    template <class F> void Guarded(F AHandler);
};
