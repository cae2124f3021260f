// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The settings of the current player: the character sets, the fly-in, sound,
// the quiet background and, in the therapist edition, the position. A plan in
// force can impose the sets and the background; they are then shown locked.
#include "UGame.h"

#include <QDialog>
#include <QList>
#include <QRect>
#include <QStyledItemDelegate>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QListWidget;
class QPushButton;
class TGlyphLibrary;
class TUserManager;

class TFormSettings : public QDialog {
    Q_OBJECT
public:
    static constexpr int RowHeight = 40; // at 96 DPI
    static constexpr int MaxPreviews = 14;

    // Shows the dialog modally for the store's current player. True on OK;
    // APositionChanged tells whether OK wrote a new Stufe and Level.
    static bool Execute(QWidget *AOwner, TGlyphLibrary &ALibrary, TUserManager &AUsers, TStufenList &AStufen,
                        bool ATherapist, bool &APositionChanged);

    TFormSettings(QWidget *AOwner, TGlyphLibrary &ALibrary, TUserManager &AUsers, TStufenList &AStufen,
                  bool ATherapist);

    bool PositionChanged() const { return FPositionChanged; }

    // Where the previews of a set row go; ARow is the area right of the check
    // box, in the dialog's pixels, and AScale the dialog's scale factor.
    static QList<QRect> PreviewRects(const QRect &ARow, int ACharCount, double AScale = 1.0);

    double Scale() const { return FScale; }

    // Exposed for tests that drive the dialog directly.
    QLabel *LabelPlayer() const { return FLabelPlayer; }
    QLabel *LabelSets() const { return FLabelSets; }
    QListWidget *CheckListSets() const { return FCheckListSets; }
    QPushButton *ButtonAllLetters() const { return FButtonAllLetters; }
    QPushButton *ButtonAllDigits() const { return FButtonAllDigits; }
    QPushButton *ButtonNone() const { return FButtonNone; }
    QCheckBox *CheckFlyIn() const { return FCheckFlyIn; }
    QCheckBox *CheckSound() const { return FCheckSound; }
    QCheckBox *CheckFixedBack() const { return FCheckFixedBack; }
    QGroupBox *GroupStufe() const { return FGroupStufe; }
    QComboBox *ComboStufe() const { return FComboStufe; }
    QComboBox *ComboLevel() const { return FComboLevel; }
    QLabel *LabelStufeInfo() const { return FLabelStufeInfo; }
    QPushButton *ButtonOK() const { return FButtonOK; }
    QPushButton *ButtonCancel() const { return FButtonCancel; }

    void ButtonAllLettersClick();
    void ButtonAllDigitsClick();
    void ButtonNoneClick();
    void ComboStufeChange();
    void ButtonOKClick();

protected:
    void showEvent(QShowEvent *AEvent) override;

private:
    TGlyphLibrary *FLibrary;
    TUserManager *FUsers;
    TStufenList *FStufen;
    bool FTherapist;
    int FOldStufe = 0;
    int FOldLevel = 0;
    bool FPositionChanged = false;
    bool FPlanSets = false;
    bool FPlanBack = false;
    bool FShown = false;
    double FScale = 1.0;

    QLabel *FLabelPlayer, *FLabelSets;
    QListWidget *FCheckListSets;
    QPushButton *FButtonAllLetters, *FButtonAllDigits, *FButtonNone;
    QCheckBox *FCheckFlyIn, *FCheckSound, *FCheckFixedBack;
    QGroupBox *FGroupStufe;
    QLabel *FLabelStufe, *FLabelLevel, *FLabelStufeInfo;
    QComboBox *FComboStufe, *FComboLevel;
    QPushButton *FButtonOK, *FButtonCancel;

    void FormShow();
    void CheckAllOfKind(TCharKind AKind);
    void UpdateStufeInfo();
    void WriteSettings();
};

// Draws one row of the set list: the style's check box, then the set's name
// with its character count and a strip of character previews.
class TSetRowDelegate : public QStyledItemDelegate {
public:
    TSetRowDelegate(const TGlyphLibrary &ALibrary, double AScale, QObject *AParent);
    void paint(QPainter *APainter, const QStyleOptionViewItem &AOption, const QModelIndex &AIndex) const override;
    QSize sizeHint(const QStyleOptionViewItem &AOption, const QModelIndex &AIndex) const override;

    static QString RowText(const TGlyphLibrary &ALibrary, int ASetIndex);

private:
    const TGlyphLibrary &FLibrary;
    double FScale;
};
