# SPDX-License-Identifier: GPL-3.0-or-later
# Cross-compiling for 64-bit Windows with Debian's MinGW-w64 (POSIX threads
# variant: std::thread and std::mutex need it).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(KF_MINGW x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${KF_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KF_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${KF_MINGW}-windres)
# The dependencies built for Windows live in one prefix; the cache folder
# passes it in as KF_WIN_PREFIX.
set(CMAKE_FIND_ROOT_PATH /usr/${KF_MINGW} ${KF_WIN_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
