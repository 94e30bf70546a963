#!/usr/bin/env bash
# Runs chatdoor for a board that writes DOOR32.SYS (Mystic, Synchronet, EleBBS and
# others) instead of RemoteAccess's EXITINFO.BBS.
#
# Usage: door32-run.sh PATH/DOOR32.SYS [chatdoor arguments, e.g. -s]
#
# From DOOR32.SYS it takes line 1 (comm type), line 2 (the connection's descriptor),
# line 3 (speed), lines 6 and 7 (the caller's name and handle) and line 11 (the node):
#   comm type 2 (telnet)  FOSSIL=telnet:FD   the board's open telnet socket
#   comm type 1 (serial)  FOSSIL=raw:FD      the board's open serial line, bytes as they are
#   comm type 0 (local)   chatdoor -l        the sysop's screen only
# The descriptor must be open in this process, as the board hands it to a door.
# It writes a board directory with an EXITINFO.BBS for the caller (make_board) and runs
# chatdoor with RA set to it; after the run, that EXITINFO.BBS holds the chat request
# and the page reason when the sysop did not answer.
#
# Settings (environment):
#   CHATDOOR        the door program (default: chatdoor beside this script, else the
#                   build tree's build/chatdoor)
#   MAKE_BOARD      the make_board program (found the same way)
#   DOOR32_BOARD    the board directory (default: node<N> in the door's directory)
#   FOSSIL_OPTIONS  appended to the FOSSIL setting, e.g. ",utf8" for callers whose
#                   terminal speaks UTF-8 instead of code page 437
#   DOOR_CONSOLE    the sysop's terminal device, passed on to chatdoor
# The node goes on to the door as DOOR_NODE, for its page record.
# The door runs in its own directory, so a LOGFILE without a path lands there.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"

find_program() {
  local name="$1" given="$2"
  if [ -n "$given" ]; then echo "$given"; return; fi
  if [ -x "$here/$name" ]; then echo "$here/$name"; return; fi
  if [ -x "$here/../build/$name" ]; then echo "$here/../build/$name"; return; fi
  echo "door32-run.sh: cannot find $name; set ${name^^}" >&2
  exit 1
}

if [ $# -lt 1 ] || [ ! -r "$1" ]; then
  echo "usage: door32-run.sh PATH/DOOR32.SYS [chatdoor arguments]" >&2
  exit 2
fi
drop="$1"
shift

# Line N of DOOR32.SYS without its CR.
line() {
  sed -n "${1}p" "$drop" | tr -d '\r'
}

comm_type="$(line 1)"
handle="$(line 2)"
node="$(line 11)"
node="${node:-1}"

chatdoor="$(find_program chatdoor "${CHATDOOR:-}")"
make_board="$(find_program make_board "${MAKE_BOARD:-}")"
door_dir="$(cd "$(dirname "$chatdoor")" && pwd)"
board="${DOOR32_BOARD:-$door_dir/node$node}"

"$make_board" "$board" --door32 "$drop" >/dev/null

args=()
case "$comm_type" in
  0) args+=(-l); unset FOSSIL ;;
  1) export FOSSIL="raw:$handle${FOSSIL_OPTIONS:-}" ;;
  2) export FOSSIL="telnet:$handle${FOSSIL_OPTIONS:-}" ;;
  *) echo "door32-run.sh: $drop: unknown comm type '$comm_type'" >&2; exit 1 ;;
esac

cd "$door_dir"
export RA="$board"
export DOOR_NODE="$node"
exec "$door_dir/$(basename "$chatdoor")" "${args[@]}" "$@"
