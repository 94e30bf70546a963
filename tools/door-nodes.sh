#!/usr/bin/env bash
# Runs chatdoor for a telnet caller whom inetd or systemd's socket activation hands
# over as standard input and output, one node per connection.
#
# Usage: door-nodes.sh [--nodes N] [--charset utf8|cp437] NODES_DIR [chatdoor arguments]
#
# Each connection takes the first free node of 1 to N (default 4), held by a lock on
# NODES_DIR/locks/node<K>.lock for as long as the door runs and free again when the
# call ends, so that two connections never share one; the locks and their directory
# are this user's alone (0600 in 0700), so no other user can hold a node. A caller who
# finds every node taken is told so in one line and the script ends with exit code 1.
# The node's board directory NODES_DIR/node<K> gets a fresh EXITINFO.BBS for the caller
# (make_board; the name from DOOR_CALLER, default "Gast", the handle from DOOR_HANDLE,
# default the name), and the door runs in NODES_DIR (a LOGFILE or PAGELOG without a
# directory lands there) with RA set to the board directory, DOOR_NODE to the node and
# FOSSIL=telnet:0,keys, with ,utf8 unless --charset cp437: plain telnet clients (Linux
# telnet, PuTTY, macOS Terminal) speak UTF-8, BBS terminals (SyncTERM, NetRunner) code
# page 437. NODES_DIR is made when missing (0750, this user's); one that another user
# than this one or root owns, that every user may write, or that lies in a directory
# every user may write without the sticky bit, is refused (exit code 1), since its
# owner or anybody could put links to this user's files in it.
#
# Settings (environment): CHATDOOR and MAKE_BOARD (the programs; default: beside this
# script, else the build tree's build/), DOOR_CALLER, DOOR_HANDLE, DOOR_NODES_LOG
# (where this script's own messages go when its standard error is the caller's line;
# default: nowhere), DOOR_CONSOLE (passed on to chatdoor).
set -euo pipefail

# --help and --version before anything is opened or redirected.
case "${1:-}" in
  --help|-h)
    cat <<'USAGE'
usage: door-nodes.sh [--nodes N] [--charset utf8|cp437] NODES_DIR
                     [chatdoor arguments]
  Runs chatdoor for a telnet caller on standard input and output (inetd, systemd
  socket activation) on the first free node of 1 to N (default 4), in NODES_DIR.
  --nodes N            the number of nodes
  --charset utf8|cp437 the caller's character set (default utf8)
  --help, --version
  Settings: CHATDOOR, MAKE_BOARD, DOOR_CALLER, DOOR_HANDLE, DOOR_NODES_LOG,
  DOOR_CONSOLE.
  Exit code: the door's, 1 when every node is taken or a program is missing, 2
  for a wrong command line.
USAGE
    exit 0 ;;
  --version) echo "door-nodes.sh 0.2"; exit 0 ;;
esac

# The door's own standard error, handed on on a descriptor of the shell's choosing.
exec {door_stderr}>&2
if [ /dev/stderr -ef /dev/stdin ] || [ /dev/stderr -ef /dev/stdout ]; then
  exec 2>>"${DOOR_NODES_LOG:-/dev/null}"
fi

say() {
  echo "door-nodes.sh: $*" >&2
}

usage() {
  echo "usage: door-nodes.sh [--nodes N] [--charset utf8|cp437] NODES_DIR [chatdoor arguments]" >&2
  exit 2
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

nodes=4
charset=utf8
while [ $# -gt 0 ]; do
  case "$1" in
    --nodes) [ $# -ge 2 ] || usage; nodes="$2"; shift 2 ;;
    --charset) [ $# -ge 2 ] || usage; charset="$2"; shift 2 ;;
    --) shift; break ;;
    -*) usage ;;
    *) break ;;
  esac
done
[ $# -ge 1 ] || usage
dir="$1"
shift
if [[ ! "$nodes" =~ ^[0-9]{1,5}$ ]] || [ "$((10#$nodes))" -lt 1 ] || [ "$((10#$nodes))" -gt 65535 ]; then
  say "--nodes: a number from 1 to 65535"
  exit 2
fi
nodes=$((10#$nodes))
case "$charset" in
  utf8) options=",keys,utf8" ;;
  cp437) options=",keys" ;;
  *) say "--charset: utf8 or cp437"; exit 2 ;;
esac

chatdoor="$(find_program chatdoor "${CHATDOOR:-}")"
chatdoor="$(cd "$(dirname "$chatdoor")" && pwd)/$(basename "$chatdoor")"
make_board="$(find_program make_board "${MAKE_BOARD:-}")"
# The nodes directory: made here when missing, else only one that no other user can
# fill with links (owned by this user or root, and not writable by everybody).
me="$(id -u)"
if [ ! -e "$dir" ] && [ ! -L "$dir" ]; then
  mkdir -p -- "$(dirname -- "$dir")"
  mkdir -m 0750 -- "$dir" 2>/dev/null || true
fi
owned_by_us() {
  local owner
  owner="$(stat -c %u -- "$1")" && { [ "$owner" = "$me" ] || [ "$owner" = 0 ]; }
}
if [ -L "$dir" ] && ! owned_by_us "$dir"; then
  say "$dir: a link of user $(stat -c %U -- "$dir"); refused"
  exit 1
fi
if [ ! -d "$dir" ]; then
  say "$dir: no directory"
  exit 1
fi
dir="$(cd "$dir" && pwd -P)"
if ! owned_by_us "$dir"; then
  say "$dir: owned by user $(stat -c %U -- "$dir"), not by $(id -un) or root; refused"
  exit 1
fi
if (( 8#$(stat -c %a -- "$dir") & 8#0002 )); then
  say "$dir: every user may write it; refused"
  exit 1
fi
# Nor one that anybody may swap for another: in a parent every user may write, only
# the sticky bit (as /tmp has it) keeps others from renaming it.
if (( (8#$(stat -c %a -- "$(dirname -- "$dir")") & 8#1002) == 8#0002 )); then
  say "$(dirname -- "$dir"): every user may write it and it has no sticky bit; $dir refused"
  exit 1
fi

# The locks, where no other user can open them: a directory of this user's alone.
locks="$dir/locks"
mkdir -m 0700 -- "$locks" 2>/dev/null || true
if [ -L "$locks" ] || [ ! -d "$locks" ] || [ "$(stat -c %u -- "$locks")" != "$me" ]; then
  say "$locks: not a directory of $(id -un)'s; refused"
  exit 1
fi
chmod 0700 -- "$locks"

# The first free node: its lock stays with the door, which inherits the descriptor.
node=0
umask_before="$(umask)"
umask 077
for ((k = 1; k <= nodes; k++)); do
  exec {lock}>>"$locks/node$k.lock"
  if flock -n "$lock"; then
    node=$k
    break
  fi
  exec {lock}>&-
done
umask "$umask_before"
if [ "$node" = 0 ]; then
  say "all $nodes nodes are taken"
  printf 'Alle Knoten belegt - bitte spaeter noch einmal.\r\n'
  exit 1
fi

name="${DOOR_CALLER:-Gast}"
board="$dir/node$node"
"$make_board" "$board" --name "$name" --handle "${DOOR_HANDLE:-$name}" >/dev/null

cd "$dir"
export RA="$board"
export DOOR_NODE="$node"
export FOSSIL="telnet:0$options"
exec "$chatdoor" "$@" 2>&"$door_stderr" {door_stderr}>&-
