#!/usr/bin/env bash
# The Debian package on this machine, used by an ordinary user: build it,
# install it, play one round as that user under a virtual screen, check that
# the round landed in the user's documents folder and nothing was written into
# the install folder, then remove the package and check the data stayed.
#   InstallE2E.sh SOURCE_DIR
# Needs root (CI runs as root); exits 77 (skipped) otherwise.
set -euo pipefail
src=$(cd "$1" && pwd)
if [ "$(id -u)" -ne 0 ]; then
  echo "SKIPPED: installing the package needs root"
  exit 77
fi
for tool in xvfb-run xdotool useradd runuser dpkg-deb apt-get; do
  command -v "$tool" >/dev/null || { echo "SKIPPED: $tool is missing"; exit 77; }
done

fail() { echo "FAIL: $*" >&2; exit 1; }

"$src/package.sh" >/dev/null
deb=$(ls -t "$src"/out/kringelfix_*.deb | head -1)
echo "package: $deb"
apt-get install -y -qq --reinstall "$deb" >/dev/null 2>&1 || apt-get install -y "$deb"

progdir=/usr/lib/kringelfix
[ -x /usr/bin/kringelfix ] || fail "no launcher on the PATH"
[ -x "$progdir/Kringelfix" ] || fail "no program in $progdir"
[ -d "$progdir/Assets" ] || fail "no Assets beside the program"
for d in kringelfix.desktop kringelfix-patient.desktop; do
  [ -f "/usr/share/applications/$d" ] || fail "no desktop entry $d"
done
grep -q '^Name=Kringelfix für zu Hause$' /usr/share/applications/kringelfix-patient.desktop || fail "patient entry name"
grep -q '^Exec=kringelfix -patient$' /usr/share/applications/kringelfix-patient.desktop || fail "patient entry command"

user=kfprobe
id "$user" >/dev/null 2>&1 || useradd -m -s /bin/bash "$user"
home=$(getent passwd "$user" | cut -d: -f6)
rm -rf "$home/Documents/Kringelfix"
before=$(find "$progdir" -printf '%p %s %T@\n' | sort | sha256sum)

# The user runs the round from a copy of the end-to-end driver.
tmp=$(mktemp -d)
chmod 755 "$tmp"
cp "$src/tests/ui/MainWindowE2E.sh" "$tmp/e2e.sh"
chmod 755 "$tmp/e2e.sh"
runuser -u "$user" -- env -i HOME="$home" PATH=/usr/bin:/bin SDL_AUDIODRIVER=dummy LANG=C.UTF-8 \
  xvfb-run -a -s "-screen 0 1920x1080x24" "$tmp/e2e.sh" --inner /usr/bin/kringelfix "$home/Documents/Kringelfix" \
  || fail "the round as $user failed"
rm -rf "$tmp"

proto="$home/Documents/Kringelfix/Protokolle/Tester.csv"
[ -f "$proto" ] || fail "no protocol in the user's documents folder"
[ "$(stat -c %U "$proto")" = "$user" ] || fail "the protocol does not belong to $user"
after=$(find "$progdir" -printf '%p %s %T@\n' | sort | sha256sum)
[ "$before" = "$after" ] || fail "something was written into $progdir"

apt-get remove -y -qq kringelfix >/dev/null 2>&1
[ ! -e /usr/bin/kringelfix ] || fail "the launcher stayed after removal"
[ -f "$proto" ] || fail "removing the package removed the user's data"
echo "PASS"
