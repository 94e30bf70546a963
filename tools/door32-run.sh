#!/usr/bin/env bash
# Runs chatdoor for a board that writes DOOR32.SYS (ENiGMA½, Synchronet, Mystic,
# Maximus, EleBBS and others) instead of RemoteAccess's EXITINFO.BBS.
#
# Usage: door32-run.sh [--connect HOST:PORT] PATH/DOOR32.SYS [chatdoor arguments, e.g. -s]
#
# --connect HOST:PORT: the door connects to a port the board opened for it (ENiGMA½'s
# io: socket, "--connect" "127.0.0.1:{srvPort}") and serves that connection:
# FOSSIL=connect:HOST:PORT, whatever line 2 says.
#
# From DOOR32.SYS it takes line 1 (comm type), line 2 (the connection's descriptor),
# line 3 (speed), lines 6 and 7 (the caller's name and handle) and line 11 (the node).
# The line to the caller:
#   descriptor -1 or 0, or one that is not open here
#                         FOSSIL=stdio      the caller on standard input and output
#                                           (ENiGMA½, Synchronet's standard I/O doors,
#                                           Maximus's xtern_run: a pseudo-terminal)
#   comm type 2 (telnet)  FOSSIL=telnet:FD  the board's open telnet socket
#   comm type 1 (serial)  FOSSIL=raw:FD     the board's open serial line, bytes as they are
#   comm type 0 (local) with a speed of 0, or DOOR32_LOCAL=1
#                         chatdoor -l       the sysop's screen only
# It writes a board directory with an EXITINFO.BBS for the caller (make_board) and runs
# chatdoor with RA set to it and DOOR_NODE to the node; after the run, that EXITINFO.BBS
# holds the chat request and the page reason when the sysop did not answer.
#
# Settings (environment):
#   CHATDOOR        the door program (default: chatdoor beside this script, else the
#                   build tree's build/chatdoor)
#   MAKE_BOARD      the make_board program (found the same way)
#   DOOR32_BOARD    the board directory (default: node<N> in the door's directory)
#   DOOR32_CHARSET  the caller's character set: cp437 (default: bytes as they are),
#                   utf8 (both ways) or utf8in (UTF-8 input only, for boards that
#                   convert the door's output themselves, as ENiGMA½ does)
#   DOOR32_KEYS     1 (default): DEL is Backspace and cursor and function keys are
#                   dropped (the line's ,keys option); 0: bytes as they come
#   DOOR32_LOCAL    1: run the door local (-l) whatever the file says
#   DOOR32_LOG      where this script's own messages go when its standard error is the
#                   caller's line (default: nowhere, so that the caller never sees them)
#   FOSSIL_OPTIONS  appended to the FOSSIL setting, e.g. ",telnet" on a stdio line
#                   that carries the telnet protocol
#   DOOR_CONSOLE    the sysop's terminal or console socket, passed on to chatdoor; the
#                   sysop's side is never the caller's standard output
# The door runs in its own directory, so a LOGFILE without a path lands there.
set -euo pipefail

# The door's own standard error, handed on; this script's messages keep off the line.
exec 3>&2
keep_off_line() {
  local fd="$1"
  if [ /dev/stderr -ef "/dev/fd/$fd" ]; then
    exec 2>>"${DOOR32_LOG:-/dev/null}"
  fi
}
keep_off_line 0
keep_off_line 1

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"

find_program() {
  local name="$1" given="$2"
  if [ -n "$given" ]; then echo "$given"; return; fi
  if [ -x "$here/$name" ]; then echo "$here/$name"; return; fi
  if [ -x "$here/../build/$name" ]; then echo "$here/../build/$name"; return; fi
  echo "door32-run.sh: cannot find $name; set ${name^^}" >&2
  exit 1
}

connect=""
if [ "${1:-}" = --connect ] && [ $# -ge 2 ]; then
  connect="$2"
  shift 2
fi
if [ $# -lt 1 ] || [ ! -r "$1" ]; then
  echo "usage: door32-run.sh [--connect HOST:PORT] PATH/DOOR32.SYS [chatdoor arguments]" >&2
  exit 2
fi
drop="$1"
shift

# Line N of DOOR32.SYS without its CR and surrounding blanks.
line() {
  sed -n "${1}p" "$drop" | tr -d '\r' | sed 's/^[[:blank:]]*//; s/[[:blank:]]*$//'
}

comm_type="$(line 1)"
handle="$(line 2)"
speed="$(line 3)"
node="$(line 11)"
node="${node:-1}"
case "$handle" in
  ''|*[!0-9-]*) echo "door32-run.sh: $drop: line 2 '$handle' is no descriptor" >&2; exit 1 ;;
esac
if [ "$handle" -gt 0 ]; then keep_off_line "$handle"; fi

options=""
case "${DOOR32_KEYS:-1}" in
  1) options+=",keys" ;;
  0) ;;
  *) echo "door32-run.sh: DOOR32_KEYS='$DOOR32_KEYS' (1 or 0)" >&2; exit 1 ;;
esac
case "${DOOR32_CHARSET:-cp437}" in
  cp437) ;;
  utf8|utf8in) options+=",$DOOR32_CHARSET" ;;
  *) echo "door32-run.sh: DOOR32_CHARSET='$DOOR32_CHARSET' (cp437, utf8 or utf8in)" >&2; exit 1 ;;
esac
options+="${FOSSIL_OPTIONS:-}"

chatdoor="$(find_program chatdoor "${CHATDOOR:-}")"
make_board="$(find_program make_board "${MAKE_BOARD:-}")"
door_dir="$(cd "$(dirname "$chatdoor")" && pwd)"
board="${DOOR32_BOARD:-$door_dir/node$node}"

"$make_board" "$board" --door32 "$drop" >/dev/null

args=()
if [ "${DOOR32_LOCAL:-0}" = 1 ] || { [ "$comm_type" = 0 ] && [ "$speed" = 0 ]; }; then
  args+=(-l)
  unset FOSSIL
elif [ -n "$connect" ]; then
  export FOSSIL="connect:$connect$options"
elif [ "$handle" -le 0 ] || ! { true >&"$handle"; } 2>/dev/null; then
  export FOSSIL="stdio$options"
else
  case "$comm_type" in
    1) export FOSSIL="raw:$handle$options" ;;
    0|2) export FOSSIL="telnet:$handle$options" ;;
    *) echo "door32-run.sh: $drop: unknown comm type '$comm_type'" >&2; exit 1 ;;
  esac
fi

cd "$door_dir"
export RA="$board"
export DOOR_NODE="$node"
exec "$door_dir/$(basename "$chatdoor")" "${args[@]}" "$@" 2>&3 3>&-
