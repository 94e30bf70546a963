#!/bin/sh
# sysopcon's alert program for ntfy (https://ntfy.sh or one's own server): each page
# becomes a push message whose tap opens the console's web page at the paging door.
#   sysopcon --alert /opt/tovak-chat/alerts/alert-ntfy.sh --web ...
# Settings in sysopcon's environment:
#   NTFY_URL         the topic's URL, e.g. https://ntfy.example.org/sysop (required)
#   NTFY_TOKEN_FILE  a file holding an access token (optional)
#   ALERT_EVENTS     the events that alert, blank-separated (default: page)
# The token goes to curl on its standard input, never on a command line.
set -eu
event=$1 node=$2 caller=$3 reason=$4
case " ${ALERT_EVENTS:-page} " in *" $event "*) ;; *) exit 0 ;; esac
: "${NTFY_URL:?NTFY_URL names the topic}"

# A value in double quotes as curl's configuration reads it.
quote() { printf '"%s"' "$(printf '%s' "$1" | sed 's/\\/\\\\/g; s/"/\\"/g')"; }

if [ "$event" = page ]; then
  title="Knoten $node: $caller ruft"
  text=${reason:-ohne Grund}
else
  title="Knoten $node: $event"
  text=$caller
fi
{
  echo "url = $(quote "$NTFY_URL")"
  echo "header = $(quote "Title: $title")"
  echo "header = \"Tags: telephone_receiver\""
  [ "$event" = page ] && echo "header = \"Priority: high\""
  [ -n "${SYSOPCON_URL:-}" ] && echo "header = $(quote "Click: $SYSOPCON_URL")"
  if [ -n "${NTFY_TOKEN_FILE:-}" ]; then
    echo "header = $(quote "Authorization: Bearer $(cat "$NTFY_TOKEN_FILE")")"
  fi
  echo "data-binary = $(quote "$text")"
} | curl -sS --fail --max-time 20 -o /dev/null --config -
