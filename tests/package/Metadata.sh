#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The package's metadata in the source tree: the desktop entries and the
# AppStream file pass their validators, the AppStream file launches exactly
# the two entries, and the newest entries of the changelog and of the
# AppStream releases name the project's version and the release date that the
# manual page shows.
#   Metadata.sh SOURCE_DIR VERSION RELEASE_DATE
set -uo pipefail
src=$1
version=$2
date=$3
pkg=$src/packaging
fails=0
fail() { echo "FAIL: $*" >&2; fails=$((fails + 1)); }

metainfo=$(ls "$pkg"/*.metainfo.xml)
appstreamcli validate --pedantic --no-net "$metainfo" || fail "appstreamcli validate"
desktops=("$pkg"/*.desktop)
[ ${#desktops[@]} -eq 2 ] || fail "expected the therapist and the patient entry, found ${desktops[*]}"
for d in "${desktops[@]}"; do
  out=$(desktop-file-validate "$d" 2>&1) || fail "desktop-file-validate $d"
  [ -z "$out" ] || fail "desktop-file-validate $d: $out"
done

# Each entry is a launchable of the one AppStream component, and vice versa.
launchables=$(sed -n 's:.*<launchable type="desktop-id">\(.*\)</launchable>.*:\1:p' "$metainfo" | sort)
entries=$(for d in "${desktops[@]}"; do basename "$d"; done | sort)
[ "$launchables" = "$entries" ] || fail "launchables [$launchables] are not the desktop entries [$entries]"
id=$(sed -n 's:.*<id>\(.*\)</id>.*:\1:p' "$metainfo")
[ "$(basename "$metainfo")" = "$id.metainfo.xml" ] || fail "metainfo file is not named after its id $id"

# The newest release everywhere is this version, of this date.
top=$(head -1 "$pkg/changelog")
[[ $top =~ ^kringelfix\ \(([^\)]*)\) ]] && [ "${BASH_REMATCH[1]}" = "$version" ] \
  || fail "changelog's newest entry is '$top', not $version"
stamp=$(sed -n 's/^ -- .*>  \(.*\)$/\1/p' "$pkg/changelog" | head -1)
[ "$(date -u -d "$stamp" +%F 2>/dev/null)" = "$date" ] || fail "changelog's newest entry is dated '$stamp', not $date"
release=$(grep -m1 -o '<release [^>]*>' "$metainfo")
[[ $release == *"version=\"$version\""* && $release == *"date=\"$date\""* ]] \
  || fail "newest AppStream release is '$release', not $version of $date"

[ $fails -eq 0 ] || exit 1
echo "PASS"
