// SPDX-License-Identifier: GPL-3.0-or-later
#include "CommaText.h"

namespace kf {

// Converts between a list of ids and one line of comma text. SplitCommaText reads one field per
// pass, first a quoted part if there is one, then the plain rest up to the next comma;
// JoinCommaText adds the quotes that the reader removes.
QStringList SplitCommaText(const QString &AText)
{
    QStringList r;
    if (AText.isEmpty())
        return r;
    const qsizetype n = AText.size();
    qsizetype i = 0;
    for (;;) {
        QString id;
        if (i < n && AText[i] == u'"') {
            ++i;
            while (i < n) {
                if (AText[i] == u'"') {
                    // A doubled quote stands for one quote and does not close the field.
                    if (i + 1 < n && AText[i + 1] == u'"') {
                        id += u'"';
                        i += 2;
                        continue;
                    }
                    ++i; // closing quote
                    break;
                }
                id += AText[i++];
            }
        }
        // Unquoted text, or what follows a closing quote, runs to the next comma.
        const qsizetype comma = AText.indexOf(u',', i);
        const qsizetype end = comma < 0 ? n : comma;
        id += QStringView(AText).mid(i, end - i);
        r << id;
        if (comma < 0)
            break;
        // After a trailing comma i equals n, and one more pass adds the empty last field: "a,"
        // gives two ids.
        i = comma + 1;
    }
    return r;
}

QString JoinCommaText(const QStringList &AIds)
{
    QString r;
    for (qsizetype k = 0; k < AIds.size(); ++k) {
        if (k > 0)
            r += u',';
        const QString &id = AIds[k];
        if (id.contains(u',') || id.contains(u'"')) {
            QString q = id;
            // Inner quotes are doubled before the outer ones are added, so only the inner ones are
            // affected.
            q.replace(QStringLiteral("\""), QStringLiteral("\"\""));
            r += u'"' + q + u'"';
        } else {
            r += id;
        }
    }
    return r;
}

} // namespace kf
