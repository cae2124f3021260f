// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The wall clock for dates and times that are stored (protocol rows, the day a
// note was shown). Tests fix it; nothing else should call
// QDateTime::currentDateTime for stored values.
#include <QDateTime>
#include <QString>

namespace kf {

QDateTime Now();      // local time
QDate Today();        // Now().date()

// Tests: a fixed time until reset (an invalid QDateTime resets).
void SetNowForTesting(const QDateTime &ANow);
void ResetNow();

class TFixedNow {
public:
    explicit TFixedNow(const QDateTime &ANow) { SetNowForTesting(ANow); }
    ~TFixedNow() { ResetNow(); }
    TFixedNow(const TFixedNow &) = delete;
    TFixedNow &operator=(const TFixedNow &) = delete;
};

// The default locale's separators, as the stored formats want them.
QString LocaleTimeSeparator();   // ":" in German locales
QString LocaleDecimalSeparator(); // "," in German locales

} // namespace kf
