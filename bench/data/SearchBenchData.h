// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The click lines of a long therapy for the benchmarks of the readers: each
// round's search as a patient leaves it.
#include "UClickLine.h"

#include <QByteArray>
#include <QStringList>

namespace kfbench {

// On a 7 x 4 board (every sixth a moving board of 40) 5 to 12 targets, most
// hit, an empty click now and then and one wrong click.
inline TRoundTrace SearchOf(int ARound)
{
    quint32 rnd = quint32(ARound) * 2654435761u + 7;
    auto next = [&rnd](int AN) { return int((rnd = rnd * 1664525u + 1013904223u) >> 8) % AN; };
    TRoundTrace t;
    t.Moving = ARound % 6 == 5;
    t.Cols = t.Moving ? 0 : 7;
    t.Rows = t.Moving ? 0 : 4;
    t.ItemCount = t.Moving ? 40 : 28;
    t.FieldW = 1904;
    t.FieldH = 990;
    const int targets = 5 + next(8);
    int ms = 0;
    for (int k = 0; k < targets; ++k) {
        const int item = k * 3 % t.ItemCount;
        const std::int32_t x = 300 + next(9400), y = 300 + next(9400);
        const bool found = next(10) < 8;
        if (found) {
            ms += 400 + next(2000);
            t.Clicks.push_back({ms, x + 40, y - 30, crHit, item, x, y});
        }
        t.Targets.push_back({item, x, y, found});
        if (next(10) == 0) {
            ms += 300;
            const std::int32_t ex = next(10000), ey = next(10000);
            t.Clicks.push_back({ms, ex, ey, crEmpty, -1, ex, ey});
        }
    }
    ms += 500;
    t.Clicks.push_back({ms, 5000, 5000, crError, 1, 5000, 5000});
    t.DurationMs = ms + 800;
    return t;
}

// The click file (byte-order mark, header) of the rounds whose protocol rows
// are ARows.
inline QByteArray ClickFileOf(const QStringList &ARows)
{
    QByteArray clicks = "\xEF\xBB\xBF" + KClickHeader + "\r\n";
    clicks.reserve(ARows.size() * 440);
    for (qsizetype i = 0; i < ARows.size(); ++i)
        clicks += ClickLineText(ARows[i], SearchOf(int(i))) + "\r\n";
    return clicks;
}

} // namespace kfbench
