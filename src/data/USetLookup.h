// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the player data need to know of the glyph library, so that they do not
// depend on the drawing code.
#include <QString>
#include <QStringList>

class TSetLookup {
public:
    virtual ~TSetLookup() = default;
    virtual bool HasSet(const QString &AId) const = 0; /* FindById finds it */
    virtual QStringList LetterSetIds() const = 0;      /* ids of all ckLetters sets in library order */
};
