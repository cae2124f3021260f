// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Whether a JPEG picture is whole. Qt's JPEG reader fills rows it cannot decode
// (a cut-off file, corrupt scan data) with grey and still reports success; the
// library beneath it does report the damage, and this asks it.
#include <QByteArray>

// True when libjpeg reads every scan of AData to its end marker without
// reporting missing or corrupt data. Harmless remarks (an unknown JFIF
// version, an unusual colour transform) do not count; a fatal error does.
bool JpegDataIntact(const QByteArray &AData);
