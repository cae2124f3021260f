#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Every source file names its licence in one line near its top:
# "SPDX-License-Identifier: GPL-3.0-or-later".
#   scripts/spdx.sh [SOURCE_DIR]         lists the files without it; exit 1 if any
#   scripts/spdx.sh --add [SOURCE_DIR]   gives them the line (after a #! line)
# Source files: C and C++, CMake, shell and Python, and any script with a #!
# line; the assets and test data are not source.
set -euo pipefail
add=0
if [ "${1:-}" = "--add" ]; then add=1; shift; fi
src=$(cd "${1:-$(dirname "$0")/..}" && pwd)
cd "$src"
line="SPDX-License-Identifier: GPL-3.0-or-later"

list_files() {
  if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git ls-files -z --cached --others --exclude-standard
  else
    find . -path ./.git -prune -o -path './build*' -prune -o -path ./out -prune -o -type f -printf '%P\0'
  fi
}

# The comment that introduces the line, or nothing for a file that is no source.
comment_for() {
  case "$1" in
    Assets/*) return ;;
    *.cpp | *.cc | *.c | *.h | *.hpp) echo "//" ;;
    *.cmake | */CMakeLists.txt | CMakeLists.txt | *.sh | *.py) echo "#" ;;
    *) [ "$(head -c2 "$1" 2>/dev/null)" = "#!" ] && echo "#" ;;
  esac
}

missing=0
while IFS= read -r -d '' f; do
  [ -f "$f" ] && [ ! -L "$f" ] || continue
  c=$(comment_for "$f") || true
  [ -n "$c" ] || continue
  head -n 5 "$f" | grep -qF "$line" && continue
  if [ $add = 1 ]; then
    if [ ! -s "$f" ]; then
      echo "$c $line" >"$f"
    elif [ "$(head -c2 "$f")" = "#!" ]; then
      sed -i "1a $c $line" "$f"
    else
      sed -i "1i $c $line" "$f"
    fi
    echo "added: $f"
  else
    echo "no licence line: $f"
    missing=$((missing + 1))
  fi
done < <(list_files)
[ $missing -eq 0 ] || { echo "$missing source file(s) lack the line '$line' (scripts/spdx.sh --add gives it to them)"; exit 1; }
