#!/bin/sh
# sysopcon's alert program for mail: each page becomes a mail with the link that opens
# the console's web page at the paging door. Needs a sendmail (any MTA has one), jq and
# base64.
#   sysopcon --alert /opt/tovak-chat/alerts/alert-mail.sh --web ...
# Settings in sysopcon's environment:
#   ALERT_MAIL_TO   the address to write to (required)
#   ALERT_MAIL_FROM the sender (default: the MTA's)
#   SENDMAIL        the sendmail program (default /usr/sbin/sendmail)
#   ALERT_EVENTS    the events that alert, blank-separated (default: page)
# The Subject is made of RFC 2047 encoded words and the text is sent in base64, so a
# caller's name or reason arrives as it was typed and can never add a header line.
set -eu
event=$1 node=$2 caller=$3 reason=$4 pid=$5 user=$6
case " ${ALERT_EVENTS:-page} " in *" $event "*) ;; *) exit 0 ;; esac
: "${ALERT_MAIL_TO:?ALERT_MAIL_TO names the address}"

# A setting of the sysop's as one header line.
one_line() { printf '%s' "$1" | tr -d '\r\n'; }

# `text` as RFC 2047 encoded words of at most 39 bytes each (64 characters encoded),
# cut between characters, on folded lines.
encoded_words() {
  jq -rn --arg text "$1" '
    def size: if . < 128 then 1 elif . < 2048 then 2 elif . < 65536 then 3 else 4 end;
    reduce ($text | explode[]) as $c ({done: [], word: [], bytes: 0};
      ($c | size) as $n
      | if .bytes + $n > 39 then .done += [.word] | .word = [$c] | .bytes = $n
        else .word += [$c] | .bytes += $n end)
    | .done + [.word] | map(implode | "=?UTF-8?B?" + @base64 + "?=") | join("\n ")'
}

case "$event" in
  page|repeat) subject="Knoten $node: $caller ruft den Sysop" ;;
  *) subject="Knoten $node: $caller, $event" ;;
esac
{
  printf 'To: %s\n' "$(one_line "$ALERT_MAIL_TO")"
  [ -n "${ALERT_MAIL_FROM:-}" ] && printf 'From: %s\n' "$(one_line "$ALERT_MAIL_FROM")"
  printf 'Subject: %s\n' "$(encoded_words "$subject")"
  printf 'MIME-Version: 1.0\n'
  printf 'Content-Type: text/plain; charset=UTF-8\n'
  printf 'Content-Transfer-Encoding: base64\n'
  printf '\n'
  {
    printf 'Ereignis: %s\n' "$event"
    printf 'Knoten:   %s\n' "$node"
    printf 'Anrufer:  %s\n' "$caller"
    printf 'Grund:    %s\n' "$reason"
    printf 'Tuer:     Prozess %s von %s\n' "$pid" "$user"
    if [ -n "${SYSOPCON_URL:-}" ]; then
      printf '\nAntworten: %s\n' "$SYSOPCON_URL"
    fi
  } | base64
} | "${SENDMAIL:-/usr/sbin/sendmail}" -t -i
