#!/bin/sh
# sysopcon's alert program for ntfy (https://ntfy.sh or one's own server): each page
# becomes a push message whose tap opens the console's web page at the paging door.
#   sysopcon --alert /opt/tovak-chat/alerts/alert-ntfy.sh --web ...
# Settings in sysopcon's environment:
#   NTFY_URL         the topic's URL, e.g. https://ntfy.example.org/sysop (required)
#   NTFY_TOKEN_FILE  a file holding an access token (optional)
#   ALERT_EVENTS     the events that alert, blank-separated (default: page)
# The message is published as JSON to the server's root (ntfy's JSON publish), built
# by jq: title and text reach the phone as UTF-8 whatever the caller typed, and no
# caller text is ever a header, a curl option or a file name. The token goes to curl
# on its standard input, never on a command line. Needs curl and jq.
set -eu
event=$1 node=$2 caller=$3 reason=$4
case " ${ALERT_EVENTS:-page} " in *" $event "*) ;; *) exit 0 ;; esac
: "${NTFY_URL:?NTFY_URL names the topic}"

# A setting of the sysop's in double quotes as curl's configuration reads it, on one line.
quote() { printf '"%s"' "$(printf '%s' "$1" | tr -d '\r\n' | sed 's/\\/\\\\/g; s/"/\\"/g')"; }

case "$event" in
  page|repeat) title="Knoten $node: $caller ruft" ;;
  *) title="Knoten $node: $caller, $event" ;;
esac
body=$(jq -cn --arg topic "${NTFY_URL##*/}" --arg title "$title" --arg message "${reason:-ohne Grund}" \
  --arg event "$event" --arg click "${SYSOPCON_URL:-}" \
  '{topic: $topic, title: $title, message: $message, tags: ["telephone_receiver"]}
   + (if $event == "page" then {priority: 4} else {} end)
   + (if $click != "" then {click: $click} else {} end)')
{
  printf 'url = %s\n' "$(quote "${NTFY_URL%/*}/")"
  printf 'header = "Content-Type: application/json"\n'
  if [ -n "${NTFY_TOKEN_FILE:-}" ]; then
    printf 'header = %s\n' "$(quote "Authorization: Bearer $(cat "$NTFY_TOKEN_FILE")")"
  fi
  # data-raw: a value beginning with @ is text, never a file.
  printf 'data-raw = %s\n' "$(quote "$body")"
} | curl -sS --fail --max-time 20 -o /dev/null --config -
