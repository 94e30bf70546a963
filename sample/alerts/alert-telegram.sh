#!/bin/sh
# sysopcon's alert program for a Telegram bot (the Bot API's sendMessage): each page
# becomes a chat message with a button that opens the console's web page at the door.
#   sysopcon --alert /opt/tovak-chat/alerts/alert-telegram.sh --web ...
# Settings in sysopcon's environment:
#   TELEGRAM_TOKEN_FILE  a file holding the bot's token (required)
#   TELEGRAM_CHAT_ID     the chat to write to (required)
#   TELEGRAM_API         the API's address (default https://api.telegram.org)
#   ALERT_EVENTS         the events that alert, blank-separated (default: page)
# The message's JSON is built by jq, so no caller text is ever a curl option, a file
# name or shell code. The token is part of the API's URL; that URL goes to curl on its
# standard input, never on a command line. Needs curl and jq.
set -eu
event=$1 node=$2 caller=$3 reason=$4
case " ${ALERT_EVENTS:-page} " in *" $event "*) ;; *) exit 0 ;; esac
: "${TELEGRAM_TOKEN_FILE:?TELEGRAM_TOKEN_FILE names the token file}"
: "${TELEGRAM_CHAT_ID:?TELEGRAM_CHAT_ID names the chat}"

# A setting of the sysop's in double quotes as curl's configuration reads it, on one line.
quote() { printf '"%s"' "$(printf '%s' "$1" | tr -d '\r\n' | sed 's/\\/\\\\/g; s/"/\\"/g')"; }

case "$event" in
  page|repeat) text="Knoten $node: $caller ruft - ${reason:-ohne Grund}" ;;
  *) text="Knoten $node: $caller, $event - ${reason:-ohne Grund}" ;;
esac
body=$(jq -cn --arg chat "$TELEGRAM_CHAT_ID" --arg text "$text" --arg url "${SYSOPCON_URL:-}" \
  '{chat_id: $chat, text: $text}
   + (if $url != "" then {reply_markup: {inline_keyboard: [[{text: "Antworten", url: $url}]]}} else {} end)')
token=$(cat "$TELEGRAM_TOKEN_FILE")
{
  printf 'url = %s\n' "$(quote "${TELEGRAM_API:-https://api.telegram.org}/bot$token/sendMessage")"
  printf 'header = "Content-Type: application/json"\n'
  # data-raw: a value beginning with @ is text, never a file.
  printf 'data-raw = %s\n' "$(quote "$body")"
} | curl -sS --fail --max-time 20 -o /dev/null --config -
