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
# line 3 (speed), line 4 (the board software: Synchronet and WWIV name themselves there,
# ENiGMA½ writes the board's name, which holds "ENiGMA" unless the sysop renamed it), lines 6
# and 7 (the caller's name and handle) and line 11 (the node, a number 1-65535, 1 when
# empty). An ENiGMA½ board whose name lacks "ENiGMA" gets its stdio line from
# DOOR32_LINE=stdio, which README's ENiGMA½ recipe sets. The line to the caller, the first row that fits:
#   DOOR32_LOCAL=1        chatdoor -l       the sysop's screen only
#   --connect HOST:PORT   FOSSIL=connect:HOST:PORT
#   DOOR32_LINE=stdio     FOSSIL=stdio      whatever the file says
#   ENiGMA½, descriptor -1 or 0 (its old form comm type 2, -1; its new one 0, 0,
#   speed possibly 0)     FOSSIL=stdio      the caller on its pseudo-terminal
#   WWIV, on a pseudo-terminal that WWIV made for the door (exec mode STDIO)
#                         FOSSIL=stdio,telnet  WWIV pumps the caller's telnet socket into
#                                           it and passes the telnet client's CR NUL on
#   WWIV, a port WWIV listens on for the door (exec mode SOCK_PORT, its %Z)
#                         FOSSIL=connect:HOST:PORT
#   comm type 0 (local) with a speed of 0
#                         chatdoor -l       a local log-on
#   descriptor -1 or 0, or one that is not open here
#                         FOSSIL=stdio      the caller on standard input and output
#                                           (Synchronet's standard I/O doors, Maximus's
#                                           xtern_run: a pseudo-terminal)
#   DOOR32_LINE=raw or telnet, descriptor open
#                         FOSSIL=raw:FD or telnet:FD, as chosen
#   Synchronet, comm type 2
#                         FOSSIL=raw:FD     the board's passthru socket: the board has
#                                           taken telnet off already
#   comm type 1 (serial)  FOSSIL=raw:FD     the board's open serial line, bytes as they are
#   comm type 0 or 2      FOSSIL=telnet:FD  the board's open telnet socket (WWIV's
#                                           exec mode "none" hands the caller's over)
# It writes a board directory with an EXITINFO.BBS for the caller (make_board) and runs
# chatdoor with RA set to it and DOOR_NODE to the node; after the run, that EXITINFO.BBS
# holds the chat request and the page reason when the sysop did not answer. Descriptors
# the board hands over stay as they are: the script keeps its own above them.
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
#   DOOR32_LINE     raw, telnet or stdio: the line chosen by hand (see above); raw and
#                   telnet name what the handed-over descriptor carries, and telnet on
#                   a stdio line adds ,telnet
#   DOOR32_LOCAL    1: run the door local (-l) whatever the file says
#   DOOR32_LOG      where this script's own messages go when its standard error is the
#                   caller's line (default: nowhere, so that the caller never sees them)
#   FOSSIL_OPTIONS  appended to the FOSSIL setting, e.g. ",telnet" on a stdio line
#                   that carries the telnet protocol
#   DOOR_CONSOLE    the sysop's terminal or console socket, passed on to chatdoor; the
#                   sysop's side is never the caller's standard output
# Every value it prints is cleaned of control characters first.
# The door runs in its own directory, so a LOGFILE without a path lands there.
set -euo pipefail

# --help and --version before anything is opened or redirected.
case "${1:-}" in
  --help|-h)
    cat <<'USAGE'
usage: door32-run.sh [--connect HOST:PORT] PATH/DOOR32.SYS [chatdoor arguments]
  Runs chatdoor for a board that writes DOOR32.SYS: writes the board directory
  node<N> with an EXITINFO.BBS for the caller and runs the door with RA,
  DOOR_NODE and the line that DOOR32.SYS names.
  --connect HOST:PORT  the door connects to a port the board opened for it
  --help, --version
  Settings: CHATDOOR, MAKE_BOARD, DOOR32_BOARD, DOOR32_CHARSET, DOOR32_KEYS,
  DOOR32_LINE, DOOR32_LOCAL, DOOR32_LOG, FOSSIL_OPTIONS, DOOR_CONSOLE.
  Exit code: the door's, 1 for a DOOR32.SYS or a setting it cannot use, 2 for a
  wrong command line.
USAGE
    exit 0 ;;
  --version) echo "door32-run.sh 0.2"; exit 0 ;;
esac

# The door's own standard error, handed on on a descriptor of the shell's choosing
# (above 9 and free), so that none the board hands over is taken.
exec {door_stderr}>&2
keep_off_line() {
  local fd="$1"
  if [ /dev/stderr -ef "/dev/fd/$fd" ]; then
    exec 2>>"${DOOR32_LOG:-/dev/null}"
  fi
}
keep_off_line 0
keep_off_line 1

# A value as it may be printed: text that is not UTF-8 is taken as code page 437, and
# control characters (C0, DEL, C1 such as CSI and OSC, the marks and overrides that
# turn text around such as U+202E) become "?".
clean() {
  local value="$1"
  if ! printf '%s' "$value" | iconv -f UTF-8 -t UTF-8 >/dev/null 2>&1; then
    value="$(printf '%s' "$value" | { iconv -f CP437 -t UTF-8 2>/dev/null ||
      printf '%s' "$value" | LC_ALL=C tr '\200-\377' '?'; })"
  fi
  printf '%s' "$value" | LC_ALL=C tr '\001-\037\177' '?' |
    LC_ALL=C sed -e 's/\xc2[\x80-\x9f]/?/g' -e 's/\xd8\x9c/?/g' \
      -e 's/\xe2\x80[\x8e\x8f\xa8-\xae]/?/g' -e 's/\xe2\x81[\xa6-\xa9]/?/g'
}

say() {
  echo "door32-run.sh: $*" >&2
}

# Ends the script when `$1` (or, while it is missing, the directory it is to be made
# in) may be written by every user and has no sticky bit: anybody could swap the board
# files there for links to this user's own files.
refuse_open_directory() {
  local dir="$1" mode
  while [ ! -e "$dir" ] && [ "$dir" != / ] && [ "$dir" != . ]; do dir="$(dirname -- "$dir")"; done
  mode="$(stat -L -c %a -- "$dir" 2>/dev/null)" || return 0
  if (( (8#$mode & 8#1002) == 8#0002 )); then
    say "$(clean "$dir"): every user may write this directory and it has no sticky bit; nothing is written there"
    exit 1
  fi
}

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"

find_program() {
  local name="$1" given="$2"
  if [ -n "$given" ]; then echo "$given"; return; fi
  if [ -x "$here/$name" ]; then echo "$here/$name"; return; fi
  if [ -x "$here/../build/$name" ]; then echo "$here/../build/$name"; return; fi
  say "cannot find $name; set ${name^^}"
  exit 1
}

connect=""
if [ "${1:-}" = --connect ] && [ $# -ge 2 ]; then
  connect="$2"
  shift 2
fi
if [ $# -lt 1 ] || [[ "$1" == -* ]]; then
  echo "usage: door32-run.sh [--connect HOST:PORT] PATH/DOOR32.SYS [chatdoor arguments]" >&2
  exit 2
fi
if [ ! -r "$1" ] || [ -d "$1" ]; then
  say "$(clean "$1"): cannot read the drop file"
  exit 1
fi
drop="$1"
shift
shown_drop="$(clean "$drop")"

# Line N of DOOR32.SYS without its CR and surrounding blanks.
line() {
  sed -n "${1}p" "$drop" | tr -d '\r' | sed 's/^[[:blank:]]*//; s/[[:blank:]]*$//'
}

comm_type="$(line 1)"
handle="$(line 2)"
speed="$(line 3)"
software="$(line 4)"
node="$(line 11)"
node="${node:-1}"
case "$handle" in
  ''|*[!0-9-]*) say "$shown_drop: line 2 '$(clean "$handle")' is no descriptor"; exit 1 ;;
esac
# The node names the board directory and the door's node: a number, never a path.
if [[ ! "$node" =~ ^[0-9]{1,5}$ ]] || [ "$((10#$node))" -lt 1 ] || [ "$((10#$node))" -gt 65535 ]; then
  say "$shown_drop: line 11 '$(clean "$node")' is no node number (1-65535)"
  exit 1
fi
if [ "$handle" -gt 0 ]; then keep_off_line "$handle"; fi

board_software=other
case "$software" in
  Synchronet*) board_software=synchronet ;;
  WWIV*) board_software=wwiv ;;
  *[Ee][Nn][Ii][Gg][Mm][Aa]*) board_software=enigma ;;
esac

# Field N (3 is the state) of /proc/PID/stat, counted after the command's name, which
# may hold blanks and parentheses.
proc_field() {
  local stat
  stat="$(cat "/proc/$1/stat" 2>/dev/null)" || return 1
  stat="${stat##*) }"
  local -a fields
  read -r -a fields <<<"$stat"
  echo "${fields[$(($2 - 3))]}"
}

# The socket behind descriptor FD of process PID, as socket:[INODE], or nothing.
socket_of() {
  local target
  target="$(readlink "/proc/$1/fd/$2" 2>/dev/null)" || return 0
  case "$target" in socket:\[*\]) echo "$target" ;; esac
}

# WWIV's exec mode STDIO: standard input and output are the pseudo-terminal that WWIV
# made for the door (the controlling terminal of a session whose leader WWIV started:
# the leader's parent holds the caller's socket, line 2) and pumps to the caller. With
# the other modes the door has WWIV's own standard input, /dev/null or the terminal
# wwivd was started from.
wwiv_pumps_terminal() {
  [ -t 0 ] && [ -t 1 ] && [ /dev/stdin -ef /dev/stdout ] || return 1
  local session terminal major minor leader_parent caller fd
  session="$(proc_field $$ 6)" && terminal="$(proc_field $$ 7)" || return 1
  major="$(stat -L -c %t /dev/stdin)" && minor="$(stat -L -c %T /dev/stdin)" || return 1
  # the kernel's encoding of the controlling terminal's device number
  [ "$terminal" = "$(( (0x$minor & 0xff) | (0x$major << 8) | ((0x$minor & ~0xff) << 12) ))" ] || return 1
  leader_parent="$(proc_field "$session" 4)" || return 1
  caller="$(socket_of $$ "$handle")"
  [ -n "$caller" ] || return 1
  for fd in "/proc/$leader_parent/fd/"*; do
    [ "$(readlink "$fd" 2>/dev/null)" = "$caller" ] && return 0
  done
  return 1
}

# How many of this script's ancestors in a row, from its parent up, hold SOCKET.
held_above() {
  local socket="$1" pid="$PPID" count=0 fd held
  while [ "$pid" -gt 1 ] && [ "$count" -lt 32 ]; do
    held=0
    for fd in "/proc/$pid/fd/"*; do
      [ "$(readlink "$fd" 2>/dev/null)" = "$socket" ] && { held=1; break; }
    done
    [ "$held" = 1 ] || break
    count=$((count + 1))
    pid="$(proc_field "$pid" 4)" || break
  done
  echo "$count"
}

# WWIV's exec mode SOCK_PORT: the port WWIV listens on for the door (%Z), as HOST:PORT.
# Its listening socket is open here, as is wwivd's own, whose port is the caller's
# connection's: WWIV's node made the door's for this run, so fewer of the script's
# ancestors hold it than hold wwivd's, which wwivd itself holds too. A listening socket
# that wwivd's ancestors hold as long as its own is none for the door.
wwiv_door_port() {
  local caller fd target inode local_port="" found="" fewest="" board_count="" count
  declare -A listening=()
  local address state node
  while read -r _ address _ state _ _ _ _ _ node _; do
    [ "$state" = 0A ] && listening[$node]="$address"
  done < <(tail -n +2 /proc/net/tcp 2>/dev/null)
  caller="$(socket_of $$ "$handle")"
  caller="${caller#socket:[}"
  caller="${caller%]}"
  while read -r _ address _ state _ _ _ _ _ node _; do
    [ "$node" = "$caller" ] && local_port="${address#*:}"
  done < <(tail -n +2 /proc/net/tcp 2>/dev/null)
  local -a candidates=()
  for fd in $(ls /proc/$$/fd 2>/dev/null | sort -n); do
    target="$(socket_of $$ "$fd")"
    inode="${target#socket:[}"
    inode="${inode%]}"
    [ -n "$inode" ] && [ -n "${listening[$inode]:-}" ] || continue
    if [ "${listening[$inode]#*:}" = "$local_port" ]; then
      board_count="$(held_above "$target")"
    else
      candidates+=("$target")
    fi
  done
  for target in "${candidates[@]}"; do
    count="$(held_above "$target")"
    [ -z "$board_count" ] || [ "$count" -lt "$board_count" ] || continue
    # the fewest holders; of equals, the highest descriptor
    if [ -z "$fewest" ] || [ "$count" -le "$fewest" ]; then
      fewest="$count"
      inode="${target#socket:[}"
      found="${listening[${inode%]}]}"
    fi
  done
  [ -n "$found" ] || return 1
  local host="${found%:*}" port="${found#*:}"
  # /proc/net/tcp gives the IPv4 address as a little-endian hex word; 0.0.0.0 is any
  # address, reached on loopback
  [ "$host" = 00000000 ] && host=0100007F
  printf '%d.%d.%d.%d:%d\n' "0x${host:6:2}" "0x${host:4:2}" "0x${host:2:2}" "0x${host:0:2}" "0x$port"
}

options=""
case "${DOOR32_KEYS:-1}" in
  1) options+=",keys" ;;
  0) ;;
  *) say "DOOR32_KEYS='$(clean "$DOOR32_KEYS")' (1 or 0)"; exit 1 ;;
esac
case "${DOOR32_CHARSET:-cp437}" in
  cp437) ;;
  utf8|utf8in) options+=",$DOOR32_CHARSET" ;;
  *) say "DOOR32_CHARSET='$(clean "$DOOR32_CHARSET")' (cp437, utf8 or utf8in)"; exit 1 ;;
esac
case "${DOOR32_LINE:-}" in
  ''|raw|telnet|stdio) ;;
  *) say "DOOR32_LINE='$(clean "$DOOR32_LINE")' (raw, telnet or stdio)"; exit 1 ;;
esac
options+="${FOSSIL_OPTIONS:-}"

chatdoor="$(find_program chatdoor "${CHATDOOR:-}")"
make_board="$(find_program make_board "${MAKE_BOARD:-}")"
door_dir="$(cd "$(dirname "$chatdoor")" && pwd)"
board="${DOOR32_BOARD:-$door_dir/node$node}"

refuse_open_directory "$board"
"$make_board" "$board" --door32 "$drop" >/dev/null

stdio_line() {
  if [ "${DOOR32_LINE:-}" = telnet ]; then
    export FOSSIL="stdio,telnet$options"
  else
    export FOSSIL="stdio$options"
  fi
}

args=()
if [ "${DOOR32_LOCAL:-0}" = 1 ]; then
  args+=(-l)
  unset FOSSIL
elif [ -n "$connect" ]; then
  export FOSSIL="connect:$connect$options"
elif [ "${DOOR32_LINE:-}" = stdio ] || { [ "$board_software" = enigma ] && [ "$handle" -le 0 ]; }; then
  stdio_line
elif [ "$board_software" = wwiv ] && [ -z "${DOOR32_LINE:-}" ] && [ "$handle" -gt 0 ] &&
     wwiv_pumps_terminal; then
  export FOSSIL="stdio,telnet$options"
elif [ "$board_software" = wwiv ] && [ -z "${DOOR32_LINE:-}" ] && [ "$handle" -gt 0 ] &&
     wwiv_port="$(wwiv_door_port)"; then
  export FOSSIL="connect:$wwiv_port$options"
elif [ "$comm_type" = 0 ] && [ "$speed" = 0 ]; then
  args+=(-l)
  unset FOSSIL
elif [ "$handle" -le 0 ] || ! { true >&"$handle"; } 2>/dev/null; then
  stdio_line
elif [ -n "${DOOR32_LINE:-}" ]; then
  export FOSSIL="$DOOR32_LINE:$handle$options"
else
  case "$comm_type" in
    2) if [ "$board_software" = synchronet ]; then
         export FOSSIL="raw:$handle$options"
       else
         export FOSSIL="telnet:$handle$options"
       fi ;;
    1) export FOSSIL="raw:$handle$options" ;;
    0) export FOSSIL="telnet:$handle$options" ;;
    *) say "$shown_drop: unknown comm type '$(clean "$comm_type")'"; exit 1 ;;
  esac
fi

cd "$door_dir"
export RA="$board"
export DOOR_NODE="$node"
exec "$door_dir/$(basename "$chatdoor")" "${args[@]}" "$@" 2>&"$door_stderr" {door_stderr}>&-
