#!/bin/sh
# sysopcon's alert program for a Telegram bot (the Bot API's sendMessage): each page
# becomes a chat message with a button that opens the console's web page at the door.
#   sysopcon --alert /opt/tovak-chat/alerts/alert-telegram.sh --web ...
# Settings in sysopcon's environment:
#   TELEGRAM_TOKEN_FILE  a file holding the bot's token (required)
#   TELEGRAM_CHAT_ID     the chat to write to (required)
#   TELEGRAM_API         the API's address (default https://api.telegram.org)
#   ALERT_EVENTS         the events that alert, blank-separated (default: page)
# The token is part of the API's URL; that URL goes to curl on its standard input,
# never on a command line.
set -eu
event=$1 node=$2 caller=$3 reason=$4
case " ${ALERT_EVENTS:-page} " in *" $event "*) ;; *) exit 0 ;; esac
: "${TELEGRAM_TOKEN_FILE:?TELEGRAM_TOKEN_FILE names the token file}"
: "${TELEGRAM_CHAT_ID:?TELEGRAM_CHAT_ID names the chat}"

quote() { printf '"%s"' "$(printf '%s' "$1" | sed 's/\\/\\\\/g; s/"/\\"/g')"; }
# A text as a JSON string.
json() { printf '"%s"' "$(printf '%s' "$1" | sed 's/\\/\\\\/g; s/"/\\"/g')"; }

if [ "$event" = page ]; then
  text="Knoten $node: $caller ruft - ${reason:-ohne Grund}"
else
  text="Knoten $node: $caller, $event"
fi
body="{\"chat_id\":$(json "$TELEGRAM_CHAT_ID"),\"text\":$(json "$text")"
if [ -n "${SYSOPCON_URL:-}" ]; then
  body="$body,\"reply_markup\":{\"inline_keyboard\":[[{\"text\":\"Antworten\",\"url\":$(json "$SYSOPCON_URL")}]]}"
fi
body="$body}"
token=$(cat "$TELEGRAM_TOKEN_FILE")
{
  echo "url = $(quote "${TELEGRAM_API:-https://api.telegram.org}/bot$token/sendMessage")"
  echo "header = \"Content-Type: application/json\""
  echo "data-binary = $(quote "$body")"
} | curl -sS --fail --max-time 20 -o /dev/null --config -
