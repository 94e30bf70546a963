#!/usr/bin/env bash
# Runs the door as a board would: a scratch copy of the sample door directory with the
# two programs in it, a board directory with a caller's drop file, and the line as a
# telnet listener that the caller reaches from a second terminal.
# Usage: bash scripts/demo.sh        page the sysop (the caller connects by telnet)
#        bash scripts/demo.sh -s     direct chat with the caller
#        bash scripts/demo.sh -l     local only: no line, the sysop's screen alone
#        (-l and -s go together). DEMO_PORT sets the port (2323), DEMO_KEEP=1 keeps
#        the scratch directory.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

local_only=0
direct=0
for arg in "$@"; do
  case "$arg" in
    -l) local_only=1 ;;
    -s) direct=1 ;;
    -ls|-sl) local_only=1; direct=1 ;;
    *) echo "usage: bash scripts/demo.sh [-l] [-s]" >&2; exit 2 ;;
  esac
done
port="${DEMO_PORT:-2323}"

ensure_packages
cmake -S "$REPO" -B "$REPO/build" -G Ninja </dev/null >/dev/null
cmake --build "$REPO/build" --target chatdoor timeedit make_board </dev/null

scratch="$(mktemp -d "${TMPDIR:-/tmp}/chatdoor-demo.XXXXXX")"
if [ "${DEMO_KEEP:-0}" != 1 ]; then
  trap 'rm -rf "$scratch"' EXIT
fi
door="$scratch/door"
board="$scratch/board"
mkdir -p "$door"
cp "$REPO"/sample/door/* "$door/"
cp "$REPO/build/chatdoor" "$REPO/build/timeedit" "$door/"
"$REPO/build/make_board" "$board" --name "Erika Muster" --handle Erika --baud 38400

args=()
[ "$local_only" = 1 ] && args+=(-l)
[ "$direct" = 1 ] && args+=(-s)

echo
echo "Door directory:  $door"
echo "Board directory: $board (RA)"
if [ "$local_only" = 1 ]; then
  echo "Local run: the door shows its screens here only; no caller."
else
  echo "The caller connects from a second terminal with:"
  echo
  echo "    telnet 127.0.0.1 $port"
  echo
  echo "The door waits for that connection before it starts; ESC, Ctrl-C or q here"
  echo "ends the wait."
fi
if [ "$direct" = 1 ]; then
  echo "Direct chat: type here for the sysop, ESC on either side ends it."
else
  echo "The caller types a reason and Enter; answer the page with a key here"
  echo "(ESC declines), and ESC on either side ends the chat."
fi
echo
if [ -t 0 ] && [ -t 1 ]; then
  # The door clears the screen at once: give the lines above a moment to be read.
  read -r -p "Press Enter to start the door ... "
else
  echo "Note: this is not a terminal; the sysop's screen and keys are missing." >&2
fi

status=0
(
  cd "$door"
  if [ "$local_only" = 1 ]; then
    RA="$board" ./chatdoor "${args[@]}"
  else
    RA="$board" FOSSIL="listen:127.0.0.1:$port,utf8,keys" ./chatdoor "${args[@]}"
  fi
) || status=$?

# Code page 437 text in the terminal's character set (what it cannot show as "?").
to_terminal() {
  local charmap
  charmap="$(locale charmap 2>/dev/null || echo UTF-8)"
  iconv -f CP437 -t "$charmap//TRANSLIT" 2>/dev/null || true
}

echo
echo "chatdoor ended with exit code $status."
if [ -f "$door/CHAT.LOG" ]; then
  echo "Chat log ($door/CHAT.LOG):"
  tr -d '\r' < "$door/CHAT.LOG" | to_terminal | sed 's/^/    /'
fi
exitinfo="$board/EXITINFO.BBS"
want="$(od -An -tu1 -j1317 -N1 "$exitinfo" | tr -d ' ')"
length="$(od -An -tu1 -j2182 -N1 "$exitinfo" | tr -d ' ')"
reason="$(dd if="$exitinfo" bs=1 skip=2183 count="$length" status=none | to_terminal)"
echo "Drop file: chat request $want, page reason \"$reason\""
exit "$status"
