#!/usr/bin/env python3
"""Makes the pictures in docs/ from the real programs.

The four screen files of sample/door/ are rendered as they are. For the chat, the door
runs with -s in a scratch door directory: the sysop's terminal is a pseudo-terminal,
the caller's line a socket pair handed over as FOSSIL=raw:FD. Both sides type, and the
bytes each end received are rendered: the caller's as the door sent them (code page 437
ANSI), the sysop's from the terminal (UTF-8, turned back into code page 437). The page
is taken the same way a few seconds into the wait, and the time editor on a
pseudo-terminal of its own. ansilove draws every picture; each run gives the same ones.

Usage: capture_screens.py [--build DIR] [--out DIR] [--keep]
       (defaults: the build tree build/ and docs/ of the repository)
"""

import argparse
import fcntl
import os
import select
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import termios
import time

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SCREENS = [("CHAT.ANS", "chat.png"), ("TOVAK.ANS", "tovak.png"),
           ("notavail.ans", "notavail.png"), ("notime.ans", "notime.png")]
ROWS, COLUMNS = 25, 80
ESC = b"\x1b"

# The glyphs that the terminal shows for the code page 437 control codes 1-31 and 127.
CONTROL_GLYPHS = "☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼"


def cp437_table():
    """Unicode character -> code page 437 byte, glyphs of the control codes included."""
    table = {ch: i for i, ch in enumerate(bytes(range(256)).decode("cp437"))}
    for i, glyph in enumerate(CONTROL_GLYPHS, start=1):
        table[glyph] = i
    table["⌂"] = 127
    return table


def utf8_to_cp437(data):
    """The sysop's terminal bytes back in code page 437; control codes stay controls."""
    table = cp437_table()
    out = bytearray()
    for ch in data.decode("utf-8", errors="replace"):
        if ord(ch) < 32 or ch == "\x7f":
            out.append(ord(ch))
        else:
            out.append(table.get(ch, ord("?")))
    return bytes(out)


def last_screen(data):
    """The bytes from the last clear screen on: what the screen shows at the end."""
    at = data.rfind(ESC + b"[2J")
    return data if at < 0 else data[at:]


def ansilove(source, png):
    subprocess.run(["ansilove", "-q", "-o", png, source], check=True)


class Run:
    """One program on a pseudo-terminal, with an optional caller's socket."""

    def __init__(self, argv, cwd, env, caller=None):
        self.caller = caller
        self.sysop_bytes = bytearray()
        self.caller_bytes = bytearray()
        self.pid, self.master = os.forkpty()
        if self.pid == 0:
            fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", ROWS, COLUMNS, 0, 0))
            os.chdir(cwd)
            os.execve(argv[0], argv, env)
        self.status = None

    def pump(self, seconds):
        """Reads both ends for `seconds`."""
        end = time.monotonic() + seconds
        while True:
            left = end - time.monotonic()
            if left <= 0:
                return
            fds = [self.master] + ([self.caller] if self.caller else [])
            ready, _, _ = select.select(fds, [], [], left)
            for fd in ready:
                self.read(fd)

    def read(self, fd):
        try:
            if fd is self.caller:
                data = self.caller.recv(65536)
                self.caller_bytes += data
            else:
                data = os.read(self.master, 65536)
                self.sysop_bytes += data
        except OSError:
            data = b""
        if not data and fd is self.caller:
            self.caller = None

    def settle(self, quiet=0.6, limit=15.0):
        """Reads until neither end has received anything for `quiet` seconds."""
        end = time.monotonic() + limit
        while time.monotonic() < end:
            before = len(self.sysop_bytes) + len(self.caller_bytes)
            self.pump(quiet)
            if len(self.sysop_bytes) + len(self.caller_bytes) == before:
                return
        raise SystemExit("capture: the program did not come to rest")

    def wait_for(self, pattern, limit=15.0):
        """Reads until the sysop's terminal has shown `pattern`, then until all is quiet."""
        end = time.monotonic() + limit
        while pattern not in self.sysop_bytes:
            if time.monotonic() > end:
                raise SystemExit(f"capture: {pattern!r} did not come")
            self.pump(0.1)
        self.settle()

    def sysop_types(self, text, pause=0.03):
        for ch in text:
            os.write(self.master, ch.encode("utf-8"))
            self.pump(pause)

    def caller_types(self, text, pause=0.03):
        for byte in text.encode("cp437"):
            self.caller.send(bytes([byte]))
            self.pump(pause)

    def finish(self, limit=20.0):
        """Waits for the program's end, reading on; returns its exit code."""
        end = time.monotonic() + limit
        while time.monotonic() < end:
            pid, status = os.waitpid(self.pid, os.WNOHANG)
            if pid:
                return os.waitstatus_to_exitcode(status)
            self.pump(0.2)
        os.kill(self.pid, 9)
        os.waitpid(self.pid, 0)
        raise SystemExit("capture: the program did not end")


def door_directory(scratch, build):
    door = os.path.join(scratch, "door")
    shutil.copytree(os.path.join(REPO, "sample", "door"), door)
    for program in ("chatdoor", "timeedit"):
        shutil.copy2(os.path.join(build, program), door)
    return door


def base_environment():
    env = {k: v for k, v in os.environ.items() if k not in ("DOOR_CONSOLE", "FOSSIL")}
    env.update(LANG="C.UTF-8", LC_ALL="C.UTF-8", TERM="xterm")
    return env


def start_door(build, door, board, *args):
    """The door for a caller on a fresh board, its line a socket pair (raw:FD)."""
    subprocess.run([os.path.join(build, "make_board"), board, "--name", "Erika Muster",
                    "--handle", "Erika", "--baud", "38400"], check=True,
                   stdout=subprocess.DEVNULL)
    line, caller = socket.socketpair()
    os.set_inheritable(line.fileno(), True)
    env = base_environment()
    env.update(RA=board, FOSSIL=f"raw:{line.fileno()}")
    run = Run([os.path.join(door, "chatdoor"), *args], door, env, caller)
    line.close()
    return run


def capture_chat(build, door, scratch, out):
    run = start_door(build, door, os.path.join(scratch, "board-chat"), "-s")
    # The caller's handle is the last thing the chat screen draws before it takes keys.
    run.wait_for(b"\x1b[13;51HErika")

    run.sysop_types("Hallo Erika, hier ist Hans. Was gibt's?\r")
    run.caller_types("Hallo Hans! Mein Upload von gestern h\u00e4ngt noch im Eingang.\r")
    run.sysop_types("Ich schau nach ... ja, ich seh ihn. Ich geb ihn gleich frei.\r")
    run.sysop_types("\x06")  # the sysop's pane takes the next text colour
    run.sysop_types("Sonst noch was?")
    run.caller_types("Nein, das war's. Danke f\u00fcr die schnelle Hilfe!\r")
    run.caller_types("Sch\u00f6nen Abend noch")
    run.settle()

    write_picture(last_screen(bytes(run.caller_bytes)), out, "chat-caller", scratch)
    sysop = utf8_to_cp437(bytes(run.sysop_bytes))
    write_picture(last_screen(sysop), out, "chat-sysop", scratch)

    run.sysop_types("\x1b")
    code = run.finish()
    if code != 0:
        raise SystemExit(f"capture: chatdoor ended with exit code {code}")


def capture_paging(build, door, scratch, out):
    run = start_door(build, door, os.path.join(scratch, "board-page"))
    run.wait_for("Grund".encode())
    run.caller_types("Mein Upload h\u00e4ngt im Eingang fest\r")
    # Some seconds of the wait: the texts are in, the bar has grown a few cells.
    run.pump(8.0)
    write_picture(last_screen(bytes(run.caller_bytes)), out, "paging", scratch)

    run.sysop_types("\r")  # the sysop answers: the chat opens
    run.settle()
    run.sysop_types("\x1b")
    code = run.finish()
    if code != 0:
        raise SystemExit(f"capture: chatdoor ended with exit code {code}")


def capture_timeedit(door, scratch, out):
    # No chat from 2:00 to 8:00 on working days, and to 10:00 at the weekend.
    table = bytearray(336)
    for day in range(7):
        first = 16 if day < 5 else 20
        for slot in range(48):
            table[48 * day + slot] = 1 if slot >= first or slot < 4 else 0
    with open(os.path.join(door, "TOV_TIME.K7R"), "wb") as f:
        f.write(table)

    run = Run([os.path.join(door, "timeedit")], door, base_environment())
    run.wait_for("Son->".encode())
    # Down to Friday, right to its 11:00 (column 23); switch that off, step on to 11:30.
    keys = "\x1b[B" * 4 + "\x1b[C" * 22 + " " + "\x1b[C"
    for key in _split_keys(keys):
        os.write(run.master, key.encode())
        run.pump(0.03)
    run.settle()
    write_picture(utf8_to_cp437(bytes(run.sysop_bytes)), out, "timeedit", scratch)

    os.write(run.master, ESC)
    code = run.finish()
    with open(os.path.join(door, "TOV_TIME.K7R"), "rb") as f:
        saved = f.read()
    table[48 * 4 + 22] = 0
    if code != 0 or saved != bytes(table):
        raise SystemExit(f"capture: timeedit ended with {code}, table saved as expected: "
                         f"{saved == bytes(table)}")


def _split_keys(keys):
    """The key strokes of `keys`: arrow sequences whole, other characters one by one."""
    strokes, i = [], 0
    while i < len(keys):
        size = 3 if keys.startswith("\x1b[", i) else 1
        strokes.append(keys[i:i + size])
        i += size
    return strokes


def write_picture(data, out, name, scratch):
    source = os.path.join(scratch, name + ".ans")
    with open(source, "wb") as f:
        f.write(data)
    ansilove(source, os.path.join(out, name + ".png"))
    print(f"wrote {os.path.join(out, name + '.png')}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.path.join(REPO, "build"))
    parser.add_argument("--out", default=os.path.join(REPO, "docs"))
    parser.add_argument("--keep", action="store_true", help="keep the scratch directory")
    args = parser.parse_args()
    if shutil.which("ansilove") is None:
        raise SystemExit("capture: ansilove is missing (Debian: apt-get install ansilove)")
    os.makedirs(args.out, exist_ok=True)

    for screen, png in SCREENS:
        ansilove(os.path.join(REPO, "sample", "door", screen), os.path.join(args.out, png))
        print(f"wrote {os.path.join(args.out, png)}")

    scratch = tempfile.mkdtemp(prefix="capture-")
    try:
        door = door_directory(scratch, args.build)
        capture_chat(args.build, door, scratch, args.out)
        capture_paging(args.build, door, scratch, args.out)
        capture_timeedit(door, scratch, args.out)
    finally:
        if args.keep:
            print(f"scratch directory: {scratch}")
        else:
            shutil.rmtree(scratch)
    return 0


if __name__ == "__main__":
    sys.exit(main())
