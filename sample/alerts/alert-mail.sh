#!/bin/sh
# sysopcon's alert program for mail: each page becomes a mail with the link that opens
# the console's web page at the paging door. Needs a sendmail (any MTA has one).
#   sysopcon --alert /opt/tovak-chat/alerts/alert-mail.sh --web ...
# Settings in sysopcon's environment:
#   ALERT_MAIL_TO   the address to write to (required)
#   ALERT_MAIL_FROM the sender (default: the MTA's)
#   SENDMAIL        the sendmail program (default /usr/sbin/sendmail)
#   ALERT_EVENTS    the events that alert, blank-separated (default: page)
set -eu
event=$1 node=$2 caller=$3 reason=$4 pid=$5 user=$6
case " ${ALERT_EVENTS:-page} " in *" $event "*) ;; *) exit 0 ;; esac
: "${ALERT_MAIL_TO:?ALERT_MAIL_TO names the address}"

if [ "$event" = page ]; then
  subject="Knoten $node: $caller ruft den Sysop"
else
  subject="Knoten $node: $event"
fi
{
  echo "To: $ALERT_MAIL_TO"
  [ -n "${ALERT_MAIL_FROM:-}" ] && echo "From: $ALERT_MAIL_FROM"
  echo "Subject: $subject"
  echo "MIME-Version: 1.0"
  echo "Content-Type: text/plain; charset=UTF-8"
  echo "Content-Transfer-Encoding: 8bit"
  echo
  echo "Ereignis: $event"
  echo "Knoten:   $node"
  echo "Anrufer:  $caller"
  echo "Grund:    $reason"
  echo "Tuer:     Prozess $pid von $user"
  if [ -n "${SYSOPCON_URL:-}" ]; then
    echo
    echo "Antworten: $SYSOPCON_URL"
  fi
} | "${SENDMAIL:-/usr/sbin/sendmail}" -t -i
