#!/usr/bin/env python3
"""The sample alert programs under dash and bash with hostile callers' names and
reasons: each text arrives whole at a local HTTP stub or a sendmail stub, and nothing
else is sent (no file is read for it, no shell code runs, no header is added).
Usage: alert_scripts_hostile_test.py SOURCE_DIR"""
import email
import email.policy
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

SOURCE = sys.argv.pop(1) if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), '..', '..')
ALERTS = os.path.join(SOURCE, 'sample', 'alerts')
STUB = os.path.join(SOURCE, 'tests', 'e2e', 'http_stub.py')
SHELLS = [s for s in ('dash', 'bash') if shutil.which(s)]

SECRET = 'geheimer-inhalt-8d1f'  # the content of a file that must never be sent


def hostile(scratch):
    """The table of texts, as a caller's name and as a reason."""
    secret = os.path.join(scratch, 'secret')
    marker = os.path.join(scratch, 'marker')
    return [
        'sagt "hallo"', '\\', 'C:\\temp\\neu.zip', '\\n\\t\\"', '@' + secret, '@-',
        '-d @' + secret, '--config ' + secret, '$(touch ' + marker + ')', '`touch ' + marker + '`',
        "'; touch " + marker + ' #', 'a\nb', 'a\r\nb\n', '\n', ''.join(chr(c) for c in range(1, 32)) + '\x7f',
        ''.join(chr(c) for c in range(0x80, 0xa0)), 'x' * 2048, 'Jürgen Müller ßÄÖÜ € 😀',
        '=?UTF-8?B?SGFsbG8=?=', '%s%n%d', ' führende und folgende Blanks ', 'Subject: x\nBcc: a@b.example',
    ]


class Stub:
    def __init__(self, scratch):
        self.log = os.path.join(scratch, 'requests')
        port_file = os.path.join(scratch, 'port')
        self.process = subprocess.Popen([sys.executable, STUB, self.log, port_file])
        for _ in range(500):
            if os.path.exists(port_file):
                break
            time.sleep(0.01)
        with open(port_file) as f:
            self.url = 'http://127.0.0.1:' + f.read()

    def take(self):
        """The requests since the last call, raw and parsed."""
        if not os.path.exists(self.log):
            return '', []
        with open(self.log, encoding='utf-8') as f:
            raw = f.read()
        os.unlink(self.log)
        return raw, [json.loads(line) for line in raw.splitlines()]

    def stop(self):
        self.process.terminate()
        self.process.wait()


class HostileTexts(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.mkdtemp(prefix='alert-hostile-')
        with open(os.path.join(cls.scratch, 'secret'), 'w') as f:
            f.write(SECRET + '\n')
        with open(os.path.join(cls.scratch, 'token'), 'w') as f:
            f.write('123:ABC\n')
        cls.stub = Stub(cls.scratch)
        cls.texts = hostile(cls.scratch)

    @classmethod
    def tearDownClass(cls):
        cls.stub.stop()
        shutil.rmtree(cls.scratch)

    def run_alert(self, shell, script, event, caller, reason, env):
        full = dict(os.environ, SYSOPCON_URL='https://board.example:8443/?door=3',
                    ALERT_EVENTS='page timed-out', **env)
        done = subprocess.run([shell, os.path.join(ALERTS, script), event, '3', caller, reason, '4242', 'bbs'],
                              env=full, stdin=subprocess.DEVNULL, capture_output=True, timeout=30)
        self.assertEqual(done.returncode, 0, done.stderr.decode(errors='replace'))
        self.assertFalse(os.path.exists(os.path.join(self.scratch, 'marker')), 'shell code ran')

    def cases(self):
        for shell in SHELLS:
            for i, text in enumerate(self.texts):
                # The same text as the name and, with a mark, as the reason; a missed page too.
                for event in ('page', 'timed-out'):
                    yield shell, event, text, text + '|' + str(i)

    def test_ntfy(self):
        for shell, event, caller, reason in self.cases():
            with self.subTest(shell=shell, event=event, text=caller[:40]):
                self.run_alert(shell, 'alert-ntfy.sh', event, caller, reason,
                               {'NTFY_URL': self.stub.url + '/sysop',
                                'NTFY_TOKEN_FILE': os.path.join(self.scratch, 'token')})
                raw, requests = self.stub.take()
                self.assertNotIn(SECRET, raw)
                self.assertEqual(len(requests), 1)
                request = requests[0]
                self.assertEqual((request['method'], request['path']), ('POST', '/'))
                self.assertEqual(set(request['headers']),
                                 {'host', 'user-agent', 'accept', 'content-type', 'authorization', 'content-length'})
                self.assertEqual(request['headers']['authorization'], 'Bearer 123:ABC')
                want = {'topic': 'sysop', 'message': reason, 'tags': ['telephone_receiver'],
                        'click': 'https://board.example:8443/?door=3'}
                if event == 'page':
                    want.update(title='Knoten 3: %s ruft' % caller, priority=4)
                else:
                    want.update(title='Knoten 3: %s, timed-out' % caller)
                self.assertEqual(json.loads(request['body']), want)

    def test_telegram(self):
        for shell, event, caller, reason in self.cases():
            with self.subTest(shell=shell, event=event, text=caller[:40]):
                self.run_alert(shell, 'alert-telegram.sh', event, caller, reason,
                               {'TELEGRAM_API': self.stub.url, 'TELEGRAM_CHAT_ID': '-1001',
                                'TELEGRAM_TOKEN_FILE': os.path.join(self.scratch, 'token')})
                raw, requests = self.stub.take()
                self.assertNotIn(SECRET, raw)
                self.assertEqual(len(requests), 1)
                request = requests[0]
                self.assertEqual((request['method'], request['path']), ('POST', '/bot123:ABC/sendMessage'))
                self.assertEqual(set(request['headers']), {'host', 'user-agent', 'accept', 'content-type', 'content-length'})
                said = 'ruft' if event == 'page' else ', timed-out'
                self.assertEqual(json.loads(request['body']), {
                    'chat_id': '-1001',
                    'text': 'Knoten 3: %s%s - %s' % (caller, ' ruft' if event == 'page' else said, reason),
                    'reply_markup': {'inline_keyboard': [[{'text': 'Antworten',
                                                           'url': 'https://board.example:8443/?door=3'}]]}})

    def test_mail(self):
        mail = os.path.join(self.scratch, 'mail')
        sendmail = os.path.join(self.scratch, 'sendmail')
        with open(sendmail, 'w') as f:
            f.write('#!/bin/sh\nprintf "%%s\\n" "$@" > %s.args\ncat > %s\n' % (mail, mail))
        os.chmod(sendmail, 0o700)
        for shell, event, caller, reason in self.cases():
            with self.subTest(shell=shell, event=event, text=caller[:40]):
                self.run_alert(shell, 'alert-mail.sh', event, caller, reason,
                               {'SENDMAIL': sendmail, 'ALERT_MAIL_TO': 'sysop@board.example'})
                with open(mail + '.args') as f:
                    self.assertEqual(f.read(), '-t\n-i\n')
                with open(mail, 'rb') as f:
                    raw = f.read()
                self.assertNotIn(SECRET.encode(), raw)
                self.assertTrue(all(len(line) <= 78 for line in raw.split(b'\n')), 'a line past 78 characters')
                message = email.message_from_bytes(raw, policy=email.policy.default)
                self.assertEqual(list(message.keys()),
                                 ['To', 'Subject', 'MIME-Version', 'Content-Type', 'Content-Transfer-Encoding'])
                self.assertEqual(message['To'], 'sysop@board.example')
                subject = ('Knoten 3: %s ruft den Sysop' if event == 'page' else 'Knoten 3: %s, timed-out') % caller
                self.assertEqual(str(message['Subject']), subject)
                self.assertEqual(message.get_payload(decode=True).decode('utf-8'),
                                 'Ereignis: %s\nKnoten:   3\nAnrufer:  %s\nGrund:    %s\n'
                                 'Tuer:     Prozess 4242 von bbs\n\nAntworten: https://board.example:8443/?door=3\n'
                                 % (event, caller, reason))


if __name__ == '__main__':
    if not SHELLS:
        print('SKIP: neither dash nor bash is installed')
        sys.exit(0)
    if not shutil.which('jq') or not shutil.which('curl'):
        print('SKIP: the alert scripts need jq and curl (scripts/common.sh installs them)')
        sys.exit(0)
    unittest.main(verbosity=1)
