#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The Debian package on this machine, used by an ordinary user: build it, let
# Debian's checkers judge it (lintian, appstreamcli, desktop-file-validate),
# install it, read its manual page and play one round as that user under a
# virtual screen, check that the round landed in the user's documents folder
# and nothing was written into the install folders, then remove and purge the
# package and check that it left nothing behind but the user's data.
#   InstallE2E.sh SOURCE_DIR
# Needs root (CI runs as root); exits 77 (skipped) otherwise.
set -euo pipefail
src=$(cd "$1" && pwd)
if [ "$(id -u)" -ne 0 ]; then
  echo "SKIPPED: installing the package needs root"
  exit 77
fi
"$src/scripts/deps.sh" --extra dpkg-dev lintian appstream desktop-file-utils man-db
for tool in xvfb-run xdotool useradd runuser dpkg-deb apt-get lintian appstreamcli desktop-file-validate man; do
  command -v "$tool" >/dev/null || { echo "SKIPPED: $tool is missing"; exit 77; }
done

fail() { echo "FAIL: $*" >&2; exit 1; }

user=kfprobe
id "$user" >/dev/null 2>&1 || useradd -m -s /bin/bash "$user"
home=$(getent passwd "$user" | cut -d: -f6)
as_user() { runuser -u "$user" -- env -i HOME="$home" PATH=/usr/bin:/bin LANG=C.UTF-8 "$@"; }
tmp=$(mktemp -d)
chmod 755 "$tmp"
trap 'rm -rf "$tmp"' EXIT

"$src/package.sh" >/dev/null
deb=$(ls -t "$src"/out/kringelfix_*.deb | head -1)
echo "package: $deb"
cp "$deb" "$tmp/"
pkgfile="$tmp/$(basename "$deb")"
chmod 644 "$pkgfile"

# Lintian as Debian runs it, as an ordinary user; every tag it shows is printed,
# and an error or warning that is not overridden (with its reason) fails.
as_user lintian --fail-on error,warning --display-info --pedantic --show-overrides "$pkgfile" \
  || fail "lintian found errors or warnings"

apt-get install -y -qq --reinstall "$pkgfile" >/dev/null 2>&1 || apt-get install -y "$pkgfile"

progdir=/usr/lib/kringelfix
sharedir=/usr/share/kringelfix
docdir=/usr/share/doc/kringelfix
appid=de.kringelfix.kringelfix
apps=/usr/share/applications
metainfo=/usr/share/metainfo/$appid.metainfo.xml
[ -x /usr/bin/kringelfix ] || fail "no launcher on the PATH"
[ -x "$progdir/Kringelfix" ] || fail "no program in $progdir"
[ -d "$progdir/Assets" ] || fail "no Assets beside the program"
[ -d "$sharedir/Assets/Sounds" ] || fail "no assets in $sharedir"
[ -f /etc/kringelfix/Kringelfix.ini ] || fail "no Kringelfix.ini in /etc/kringelfix"
[ "$(readlink -f "$progdir/Kringelfix.ini")" = /etc/kringelfix/Kringelfix.ini ] || fail "Kringelfix.ini beside the program is not the one in /etc"
for f in copyright changelog.gz README.md Stufen.ini.example; do
  [ -f "$docdir/$f" ] || fail "no $docdir/$f"
done
[ -f /usr/share/man/man1/kringelfix.1.gz ] || fail "no manual page"
[ -f "$metainfo" ] || fail "no AppStream metainfo"
for d in $appid.desktop $appid.patient.desktop; do
  [ -f "$apps/$d" ] || fail "no desktop entry $d"
  grep -qF "<launchable type=\"desktop-id\">$d</launchable>" "$metainfo" || fail "the metainfo does not launch $d"
done
grep -q '^Name=Kringelfix für die Praxis$' "$apps/$appid.desktop" || fail "therapist entry name"
grep -q '^Exec=kringelfix$' "$apps/$appid.desktop" || fail "therapist entry command"
grep -q '^Name=Kringelfix für zu Hause$' "$apps/$appid.patient.desktop" || fail "patient entry name"
grep -q '^Exec=kringelfix -patient$' "$apps/$appid.patient.desktop" || fail "patient entry command"

# The installed metadata as software centres and menus read it.
as_user appstreamcli validate --pedantic --no-net "$metainfo" || fail "appstreamcli validate $metainfo"
for d in "$apps/$appid.desktop" "$apps/$appid.patient.desktop"; do
  out=$(as_user desktop-file-validate "$d" 2>&1) || fail "desktop-file-validate $d: $out"
  [ -z "$out" ] || fail "desktop-file-validate $d: $out"
done

# The manual page and the help as the user reads them, on a terminal without
# any display.
page=$(as_user MANPAGER=cat MANWIDTH=80 man kringelfix 2>&1) || fail "man kringelfix: $page"
for word in BEZEICHNUNG -patient /patient -therapeut -eigenedateien --help --version \
  Datenordner Kringelfix.ini Stufen.ini Assets/ users.ini Protokolle/; do
  grep -qF -- "$word" <<<"$page" || fail "the manual page does not mention $word"
done
help=$(as_user kringelfix --help) && grep -qF -- "-eigenedateien" <<<"$help" || fail "kringelfix --help"
[ "$(as_user kringelfix --version | head -1)" = "Kringelfix $(dpkg-query -W -f='${Version}' kringelfix)" ] \
  || fail "kringelfix --version does not name the package's version"

rm -rf "$home/Documents/Kringelfix"
snapshot() { find "$progdir" "$sharedir" /etc/kringelfix -printf '%p %s %T@\n' | sort | sha256sum; }
before=$(snapshot)

# The user runs the round from a copy of the end-to-end driver, beside its
# xdotool helpers as in the source tree.
mkdir -p "$tmp/ui" "$tmp/common"
cp "$src/tests/ui/MainWindowE2E.sh" "$tmp/ui/e2e.sh"
cp "$src/tests/common/xdotool.sh" "$tmp/common/xdotool.sh"
chmod 755 "$tmp/ui" "$tmp/common" "$tmp/ui/e2e.sh"
chmod 644 "$tmp/common/xdotool.sh"
runuser -u "$user" -- env -i HOME="$home" PATH=/usr/bin:/bin SDL_AUDIODRIVER=dummy LANG=C.UTF-8 \
  xvfb-run -a -s "-screen 0 1920x1080x24" "$tmp/ui/e2e.sh" --inner /usr/bin/kringelfix "$home/Documents/Kringelfix" \
  || fail "the round as $user failed"

proto="$home/Documents/Kringelfix/Protokolle/Tester.csv"
[ -f "$proto" ] || fail "no protocol in the user's documents folder"
[ "$(stat -c %U "$proto")" = "$user" ] || fail "the protocol does not belong to $user"
[ "$before" = "$(snapshot)" ] || fail "something was written into the install folders"

# Removing keeps only the configuration file (it is the admin's); purging
# takes that too. The user's data stay.
files=$(dpkg-query -L kringelfix | grep -v '^/\.$')
apt-get remove -y -qq kringelfix >/dev/null 2>&1
left=$(while read -r f; do
  { [ -e "$f" ] || [ -L "$f" ]; } && [ ! -d "$f" ] && echo "$f"
done <<<"$files" || true)
[ "$left" = /etc/kringelfix/Kringelfix.ini ] || fail "removing the package left: $left"
for d in "$progdir" "$sharedir" "$docdir"; do
  [ ! -e "$d" ] || fail "removing the package left $d"
done
apt-get purge -y -qq kringelfix >/dev/null 2>&1
[ ! -e /etc/kringelfix ] || fail "purging the package left /etc/kringelfix"
[ -f "$proto" ] || fail "removing the package removed the user's data"
echo "PASS"
