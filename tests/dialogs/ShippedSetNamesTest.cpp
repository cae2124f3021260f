// SPDX-License-Identifier: GPL-3.0-or-later
// The shipped character sets as the settings list shows them: each name is a
// plain name of its own, and the row adds the one bracket with the count.
#include "UGlyphSets.h"
#include "USettings.h"

#include <QRegularExpression>
#include <QSet>
#include <gtest/gtest.h>

TEST(ShippedSets, NamesCarryNoBracketsOfTheirOwn)
{
    TGlyphLibrary library;
    library.LoadFolder(QStringLiteral(KF_SHIPPED_ASSETS));
    ASSERT_GE(library.Count(), 5);
    QSet<QString> names;
    const QRegularExpression row(QStringLiteral(R"(^[^()]+  \(\d+ (Buchstaben|Ziffern)\)$)"));
    for (int i = 0; i < library.Count(); ++i) {
        const QString name = library.GetSet(i)->Name();
        const QString text = TSetRowDelegate::RowText(library, i);
        EXPECT_FALSE(name.trimmed().isEmpty()) << library.GetSet(i)->Id().toStdString();
        EXPECT_TRUE(row.match(text).hasMatch()) << text.toStdString();
        EXPECT_FALSE(names.contains(name)) << name.toStdString();
        names.insert(name);
    }
}
