// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the system forms of the file layer (FileIoPosix.cpp, FileIoWin.cpp)
// share with its portable part (FileIo.cpp).
#include "FileIo.h"

#include <QByteArray>
#include <QString>
#include <functional>

namespace kf::fileio {

// The injected errno for the operation, 0 when it is to go ahead.
int Fault(TFileOp AOp, const QString &APath);
bool Fail(QString *AError, const QString &AText);
bool FailErrno(QString *AError, int AErrno);

// True, with the reason in AError, when a spreadsheet program's lock file
// says that APath is open in it.
bool HeldBySpreadsheet(const QString &APath, QString *AError);

// What an append writes into a file of AOldSize bytes whose last byte is
// ALast: the header first into an empty file, CR LF first after a last line
// that lacks its break.
QByteArray AppendBytes(qint64 AOldSize, char ALast, const QByteArray &AHeaderIfNew, const QByteArray &AData);

// Reads an open file of AKnownSize bytes to its end (it may have grown since)
// through ARead, which gives the bytes read, 0 at the end, below 0 on a
// failure; more than AMaxBytes fail.
TReadResult ReadToEnd(qint64 AKnownSize, qint64 AMaxBytes, QByteArray &ABytes,
                      const std::function<qint64(char *AData, qint64 AMax)> &ARead);

// A whole-file write's temporary file for a target named ATargetName is
// TempStem(ATargetName) + RandomTempPart().
QString TempStem(const QString &ATargetName);
QString RandomTempPart();

// Removes the temporary files that killed writes of APath left, once per path
// and run, and only once they are a minute old: a younger one may be another
// instance's write in progress.
void RemoveWriteLeftovers(const QString &APath);

} // namespace kf::fileio
