#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# The program finds its assets beside itself, so it is started from its folder.
exec @KF_INSTALL_PROGDIR_ABS@/Kringelfix "$@"
