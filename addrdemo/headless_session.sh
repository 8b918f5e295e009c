#!/usr/bin/env bash
# headless_session.sh ADDRDEMO DATA_FOLDER SCREENSHOT
#
# Runs the address book's real window on a virtual display (Xvfb) and drives it with X events
# (xdotool): adds three records, steps through them in city order, modifies one, deletes one.
# Prints each status line as it changes, saves a screenshot of the window and exits the program
# with its Exit button. Needs Xvfb, xdotool and ImageMagick's import; exits with 77 when one is
# missing.
set -euo pipefail

for tool in Xvfb xdotool import; do
  command -v "$tool" >/dev/null 2>&1 || {
    echo "$tool is not installed (scripts/demo and scripts/test install it)" >&2
    exit 77
  }
done

addrdemo=$1
data=$2
screenshot=$3

work=$(mktemp -d)
xvfb_pid=""
demo_pid=""
cleanup() {
  [ -z "$demo_pid" ] || kill "$demo_pid" 2>/dev/null || true
  [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# Xvfb picks a free display and writes its number to the file.
Xvfb -displayfd 3 -screen 0 640x480x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 100); do
  [ -s "$work/display" ] && break
  kill -0 "$xvfb_pid" 2>/dev/null || { cat "$work/xvfb.log" >&2; exit 1; }
  sleep 0.1
done
[ -s "$work/display" ] || { echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$work/display")"

"$addrdemo" --trace "$data" &
demo_pid=$!
window=$(timeout 20 xdotool search --sync --onlyvisible --name "^Kestrel/C Test App$" | head -n1)
[ -n "$window" ] || { echo "the address book's window did not appear" >&2; exit 1; }

# Controls by their place in the window (x, y, width, height); a click lands in the middle.
declare -A place=(
  [txtLastName]="124 28 185 19" [txtFirstName]="124 52 185 19" [txtAddress]="124 76 185 19"
  [txtCity]="124 100 93 19" [txtState]="222 100 23 19" [txtZip]="250 100 59 19"
  [txtPhone]="124 124 121 19" [txtNotes]="124 148 183 79"
  [optIndexCity]="14 102 13 13"
  [cmdFirst]="92 236 33 25" [cmdPrevious]="124 236 77 25" [cmdNext]="200 236 77 25"
  [cmdLast]="276 236 33 25" [cmdAddNew]="332 26 77 25" [cmdModify]="332 56 77 25"
  [cmdDelete]="332 86 77 25" [cmdClear]="332 116 77 25" [cmdExit]="332 236 77 25"
)
click() {
  local x y w h
  read -r x y w h <<<"${place[$1]}"
  xdotool mousemove --window "$window" $((x + w / 2)) $((y + h / 2)) click 1
}
# Types into an empty edit.
enter() {
  click "$1"
  xdotool type --delay 2 "$2"
}
# Replaces a one-line edit's text.
replace() {
  click "$1"
  xdotool key End shift+Home
  xdotool type --delay 2 "$2"
}
add_record() {
  click cmdClear
  enter txtLastName "$1"
  enter txtFirstName "$2"
  enter txtAddress "$3"
  enter txtCity "$4"
  enter txtState "$5"
  enter txtZip "$6"
  enter txtPhone "$7"
  enter txtNotes "$8"
  click cmdAddNew
}

echo "# adding three records"
add_record "Lovelace" "Ada" "12 St James's Square" "London" "LN" "SW1Y 4JH" "020 7946 0018" \
  "Wrote the first program."
add_record "Hopper" "Grace" "1 Navy Way" "Arlington" "VA" "22202" "703 555 0106" \
  "Found the first bug."
add_record "Turing" "Alan" "Bletchley Park" "Milton Keynes" "BK" "MK3 6EB" "01908 640404" \
  "Asked whether machines can think."
echo "# stepping in city order: First, Next, Next, Next"
click optIndexCity
click cmdFirst
click cmdNext
click cmdNext
click cmdNext
echo "# modifying the first record in city order"
click cmdFirst
replace txtPhone "703 555 0199"
click cmdModify
echo "# deleting the second record in city order; the third is shown"
click cmdFirst
click cmdNext
click cmdDelete
# The window has handled every event sent so far once the pointer's last move is answered.
sleep 1
import -window "$window" "$screenshot"
echo "# screenshot: $screenshot"
click cmdExit
wait "$demo_pid"
demo_pid=""
