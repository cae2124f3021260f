// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The edition of this run: 'T' (therapist: many players, all commands) or 'P'
// (patient at home: one player). Fixed at start-up.
#include <QString>
#include <QStringList>

namespace kf {

// "-patient"/"/patient" gives 'P', "-therapeut"/"/therapeut" gives 'T' (ASCII
// case ignored, any position; the last switch wins). Without a switch, the key
// "Ausgabe" ("P" or "T") of the section "Programm" in AProgramFolder +
// "Kringelfix.ini"; without that, 'T'.
char EditionFromStartup(const QStringList &AArguments, const QString &AProgramFolder);

char Edition();
void SetEdition(char AEdition);
inline bool IsTherapistEdition() { return Edition() != 'P'; }

} // namespace kf
