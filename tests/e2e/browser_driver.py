#!/usr/bin/env python3
"""Drives headless Chromium for the end-to-end tests over the DevTools protocol on a
pipe (--remote-debugging-pipe: JSON messages parted by NUL on descriptors 3 and 4).

Reads one command a line on standard input and answers each with one line: "OK HEX" or
"ERR HEX", HEX the UTF-8 text in hexadecimal. Every argument after the command's name
is hexadecimal UTF-8 too.

  open TAB WIDTH HEIGHT MOBILE   a tab in a browser context of its own (own cookies)
  goto TAB URL                   navigates and waits for the load
  eval TAB EXPRESSION            the value of EXPRESSION (awaited), as text
  type TAB TEXT                  types TEXT into the focused element
  tap TAB SELECTOR               a finger's tap on the middle of the element that SELECTOR
                                 finds, which must be the one on top there
  size TAB WIDTH HEIGHT          a new viewport, as a phone turned or another one
  shot TAB FILE                  a PNG screenshot of the viewport into FILE
  quit
"""
import base64
import json
import os
import subprocess
import sys
import tempfile
import threading
import queue


def hexed(text):
    return text.encode('utf-8').hex()


def unhexed(text):
    return bytes.fromhex(text).decode('utf-8')


class Browser:
    def __init__(self, program):
        self.profile = tempfile.mkdtemp(prefix='cdp-profile-')
        to_browser_r, to_browser_w = os.pipe()
        from_browser_r, from_browser_w = os.pipe()
        args = [program, '--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
                '--disable-background-networking', '--disable-component-update', '--disable-sync',
                '--user-data-dir=' + self.profile, '--remote-debugging-pipe', '--hide-scrollbars',
                '--mute-audio', '--disable-dev-shm-usage', 'about:blank']
        if os.geteuid() == 0:
            args.insert(1, '--no-sandbox')

        def child_fds():
            os.dup2(to_browser_r, 3)
            os.dup2(from_browser_w, 4)

        self.process = subprocess.Popen(args, preexec_fn=child_fds, pass_fds=(3, 4), stdin=subprocess.DEVNULL,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, close_fds=True)
        os.close(to_browser_r)
        os.close(from_browser_w)
        self.out = os.fdopen(to_browser_w, 'wb', buffering=0)
        self.inp = os.fdopen(from_browser_r, 'rb', buffering=0)
        self.next_id = 1
        self.replies = {}
        self.events = queue.Queue()
        self.lock = threading.Condition()
        threading.Thread(target=self.reader, daemon=True).start()
        self.tabs = {}

    def reader(self):
        pending = b''
        while True:
            chunk = self.inp.read(65536)
            if not chunk:
                with self.lock:
                    self.replies[None] = True
                    self.lock.notify_all()
                return
            pending += chunk
            while b'\0' in pending:
                message, pending = pending.split(b'\0', 1)
                data = json.loads(message)
                if 'id' in data:
                    with self.lock:
                        self.replies[data['id']] = data
                        self.lock.notify_all()
                else:
                    self.events.put(data)

    def call(self, method, params=None, session=None, timeout=30):
        number = self.next_id
        self.next_id += 1
        message = {'id': number, 'method': method, 'params': params or {}}
        if session:
            message['sessionId'] = session
        self.out.write(json.dumps(message).encode() + b'\0')
        with self.lock:
            if not self.lock.wait_for(lambda: number in self.replies or None in self.replies, timeout):
                raise RuntimeError('no answer to ' + method)
            if None in self.replies:
                raise RuntimeError('the browser ended')
            reply = self.replies.pop(number)
        if 'error' in reply:
            raise RuntimeError(method + ': ' + reply['error'].get('message', ''))
        return reply.get('result', {})

    def wait_event(self, name, session, timeout=30):
        import time
        deadline = time.time() + timeout
        while time.time() < deadline:
            try:
                event = self.events.get(timeout=max(0.01, deadline - time.time()))
            except queue.Empty:
                break
            if event.get('method') == name and event.get('sessionId') == session:
                return event
        raise RuntimeError('no ' + name)

    def open(self, tab, width, height, mobile):
        context = self.call('Target.createBrowserContext')['browserContextId']
        target = self.call('Target.createTarget', {'url': 'about:blank', 'browserContextId': context})['targetId']
        session = self.call('Target.attachToTarget', {'targetId': target, 'flatten': True})['sessionId']
        self.call('Page.enable', session=session)
        self.call('Runtime.enable', session=session)
        self.call('Emulation.setDeviceMetricsOverride',
                  {'width': width, 'height': height, 'deviceScaleFactor': 1, 'mobile': mobile}, session=session)
        if mobile:
            self.call('Emulation.setTouchEmulationEnabled', {'enabled': True, 'maxTouchPoints': 1}, session=session)
        self.tabs[tab] = session
        return ''

    def goto(self, tab, url):
        session = self.tabs[tab]
        while not self.events.empty():
            self.events.get()
        self.call('Page.navigate', {'url': url}, session=session)
        self.wait_event('Page.loadEventFired', session)
        return ''

    def eval(self, tab, expression):
        result = self.call('Runtime.evaluate', {'expression': expression, 'awaitPromise': True,
                                                'returnByValue': True}, session=self.tabs[tab])
        if 'exceptionDetails' in result:
            raise RuntimeError(json.dumps(result['exceptionDetails'])[:500])
        value = result.get('result', {}).get('value')
        if isinstance(value, str):
            return value
        return json.dumps(value)

    def type(self, tab, text):
        self.call('Input.insertText', {'text': text}, session=self.tabs[tab])
        return ''

    def tap(self, tab, selector):
        found = json.loads(self.eval(tab, '''(() => {
            const target = document.querySelector(%s);
            if (!target) return 'null';
            target.scrollIntoView({block: 'nearest'});
            const box = target.getBoundingClientRect();
            const x = box.left + box.width / 2, y = box.top + box.height / 2;
            const top = document.elementFromPoint(x, y);
            return JSON.stringify({x: x, y: y, onTop: !!top && (top === target || target.contains(top))});
        })()''' % json.dumps(selector)))
        if found is None:
            raise RuntimeError('nothing to tap at ' + selector)
        if not found['onTop']:
            raise RuntimeError(selector + ' is covered where a finger would tap it')
        point = {'x': found['x'], 'y': found['y']}
        self.call('Input.dispatchTouchEvent', {'type': 'touchStart', 'touchPoints': [point]}, session=self.tabs[tab])
        self.call('Input.dispatchTouchEvent', {'type': 'touchEnd', 'touchPoints': []}, session=self.tabs[tab])
        return ''

    def size(self, tab, width, height):
        self.call('Emulation.setDeviceMetricsOverride',
                  {'width': int(width), 'height': int(height), 'deviceScaleFactor': 1, 'mobile': True},
                  session=self.tabs[tab])
        return ''

    def shot(self, tab, path):
        data = self.call('Page.captureScreenshot', {'format': 'png'}, session=self.tabs[tab])['data']
        with open(path, 'wb') as out:
            out.write(base64.b64decode(data))
        return ''

    def quit(self):
        try:
            self.call('Browser.close', timeout=5)
        except Exception:
            pass
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
        subprocess.run(['rm', '-rf', self.profile])


def main():
    browser = Browser(sys.argv[1])
    for line in sys.stdin:
        parts = line.split()
        if not parts:
            continue
        name, args = parts[0], [unhexed(part) for part in parts[1:]]
        if name == 'quit':
            break
        try:
            if name == 'open':
                value = browser.open(args[0], int(args[1]), int(args[2]), args[3] == '1')
            else:
                value = getattr(browser, name)(*args)
            print('OK ' + hexed(value), flush=True)
        except Exception as error:  # the test reads the reason
            print('ERR ' + hexed(str(error)), flush=True)
    browser.quit()
    print('OK ', flush=True)


if __name__ == '__main__':
    main()
