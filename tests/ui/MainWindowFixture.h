// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// An asset folder for the main window's tests and the end-to-end run: a
// letter set, a digit set and, if asked, two backgrounds. No button images, so
// the drawn buttons are what the tests see.
#include <QString>

namespace kfmain {

extern const char *const LetterSetId; // "Buchstaben", opaque tiles
extern const char *const DigitSetId;  // "Ziffern", transparent tiles
extern const char *const TileHex;     // the letter set's "Kachel"

bool WriteFixtureAssets(const QString &AFolder, bool ABackgrounds, bool ASecondLetterSet = false,
                        bool ADigitSet = true);

} // namespace kfmain
