// SPDX-License-Identifier: GPL-3.0-or-later
#include "Clock.h"

#include <QLocale>

namespace kf {

namespace {
QDateTime GFixedNow;
} // namespace

QDateTime Now()
{
    if (GFixedNow.isValid())
        return GFixedNow;
    const QDateTime now = QDateTime::currentDateTime();
    // Stored values carry whole seconds only.
    return now.addMSecs(-now.time().msec());
}

QDate Today() { return Now().date(); }

void SetNowForTesting(const QDateTime &ANow) { GFixedNow = ANow; }

void ResetNow() { GFixedNow = QDateTime(); }

QString LocaleTimeSeparator()
{
    // Qt has no direct query; the short time format holds the separator between
    // the hour and the minute fields ("HH:mm", "H.mm").
    const QString fmt = QLocale().timeFormat(QLocale::ShortFormat);
    qsizetype i = 0;
    while (i < fmt.size() && (fmt[i] == u'h' || fmt[i] == u'H'))
        ++i;
    if (i > 0 && i < fmt.size() && fmt[i] != u'm' && fmt[i] != u'\'' && !fmt[i].isLetter())
        return QString(fmt[i]);
    return QStringLiteral(":");
}

QString LocaleDecimalSeparator()
{
    const QString p = QLocale().decimalPoint();
    return p.isEmpty() ? QStringLiteral(".") : p;
}

} // namespace kf
