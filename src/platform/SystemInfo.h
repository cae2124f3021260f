// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Facts of the running process and machine that the system answers: the
// program file, the command line, the user's folders, the processor's cache.
// Work without an application object (tools, tests).
#include <QString>
#include <QStringList>
#include <cstddef>

namespace kf {

// Absolute path of the running program file, "/" as separator.
QString ProgramFilePath();
// The command line, the program first (QCoreApplication::arguments() when
// there is an application object).
QStringList ProcessArguments();
// The user's personal documents folder as the shell reports it (the known
// folder on Windows, the desktop's documents folder elsewhere); empty when
// it cannot say.
QString ShellDocumentsFolder();
// The user's profile folder from the environment: "USERPROFILE" on Windows,
// "HOME" elsewhere; empty when unset.
QString UserProfileFolder();
// Size of one core's first-level data cache and of its second-level cache
// in bytes, 0 when unknown.
std::size_t Level1DataCacheBytes();
std::size_t Level2CacheBytes();

} // namespace kf
