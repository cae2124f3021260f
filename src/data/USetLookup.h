#pragma once
<<<<<<< HEAD
=======
// What the player data need to know of the glyph library, so that they do not
// depend on the drawing code.
>>>>>>> data
#include <QString>
#include <QStringList>

class TSetLookup {
public:
    virtual ~TSetLookup() = default;
<<<<<<< HEAD
    virtual bool HasSet(const QString &AId) const = 0;   // FindById finds it
    virtual QStringList LetterSetIds() const = 0;        // ids of all ckLetters sets in library order
=======
    virtual bool HasSet(const QString &AId) const = 0; /* FindById finds it */
    virtual QStringList LetterSetIds() const = 0;      /* ids of all ckLetters sets in library order */
>>>>>>> data
};
