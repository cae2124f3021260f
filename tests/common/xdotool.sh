# SPDX-License-Identifier: GPL-3.0-or-later
# Helpers of the end-to-end scripts, sourced: windows found and keys sent
# with xdotool on a virtual screen.

# wait_window PATTERN [SECONDS]: the id of the newest visible window whose
# name matches, within SECONDS (15 unless given).
wait_window() {
  local id="" tenths=$(( ${2:-15} * 10 ))
  for _ in $(seq "$tenths"); do
    id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | tail -1 || true)
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.1
  done
  return 1
}

# focus_key WINDOW KEYS...: focuses the window, then types the keys.
focus_key() {
  local w=$1
  shift
  xdotool windowfocus --sync "$w" 2>/dev/null || xdotool windowfocus "$w"
  xdotool key --delay 60 "$@"
}
