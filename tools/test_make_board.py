#!/usr/bin/env python3
"""Runs make_board and reads back the drop files it writes.

Usage: test_make_board.py PATH/TO/make_board   (exit code 0 when every case passes)
"""

import os
import struct
import subprocess
import sys
import tempfile

DOOR32 = "2\r\n7\r\n{baud}\r\nToVAK Box\r\n42\r\n{name}\r\nErika\r\n100\r\n55\r\n1\r\n3\r\n"


def board(tool, directory, *args):
    # Arguments as bytes: surrogate escapes stand for bytes that are no UTF-8.
    args = [a.encode("utf-8", "surrogateescape") for a in args]
    subprocess.run([tool, directory, *args], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    with open(os.path.join(directory, "EXITINFO.BBS"), "rb") as f:
        data = f.read()
    baud = struct.unpack_from("<H", data, 0)[0]
    name = data[242:242 + data[241]].decode("latin-1")
    handle = data[508:508 + data[507]].decode("latin-1")
    others = data[2:241] + data[242 + 35:507] + data[508 + 35:]
    return len(data), baud, name, handle, not any(others)


def check_control_characters(tool, tmp):
    """A name's characters that would act on a terminal reach standard error as names."""
    failures = 0
    name = "Eve\u202eliam\u009b2J\u0007"
    run = subprocess.run([tool, os.path.join(tmp, "controls"), "--name", name], capture_output=True)
    for raw in ["\u202e".encode(), "\u009b".encode(), b"\x07"]:
        if raw in run.stderr:
            print("FAIL controls: %r reached standard error as it came: %r" % (raw, run.stderr))
            failures += 1
    for shown in [b"<U+202E>", b"<U+009B>"]:
        if shown not in run.stderr:
            print("FAIL controls: %r not named in %r" % (shown, run.stderr))
            failures += 1
    return failures


def check_whole_rewrite(tool, tmp):
    """An existing drop file is replaced whole, as the door replaces it: a reader that
    has the old one open keeps reading the old bytes, and the mode stays."""
    directory = os.path.join(tmp, "rewrite")
    board(tool, directory, "--name", "Alt")
    path = os.path.join(directory, "EXITINFO.BBS")
    os.chmod(path, 0o640)
    with open(path, "rb") as reader:
        board(tool, directory, "--name", "Neu")
        old = reader.read()
    failures = 0
    if old[241:245] != b"\x03Alt":
        print("FAIL whole rewrite: the open old file changed under its reader: %r" % old[241:245])
        failures += 1
    if os.stat(path).st_mode & 0o777 != 0o640:
        print("FAIL whole rewrite: mode %o, want 640" % (os.stat(path).st_mode & 0o777))
        failures += 1
    return failures


def check_planted_link(tool, tmp):
    """In a directory that others may write, another user's link at EXITINFO.BBS leads
    make_board to no other file: it stops with one line and the target keeps its bytes."""
    if os.geteuid() != 0:
        print("skip planted link: needs root to play a second user")
        return 0
    shared = os.path.join(tmp, "shared")
    os.mkdir(shared)
    os.chmod(tmp, 0o755)
    os.chmod(shared, 0o1777)
    victim = os.path.join(tmp, "victim")
    with open(victim, "wb") as f:
        f.write(b"v" * 4000)
    planted = os.path.join(shared, "EXITINFO.BBS")
    subprocess.run(["ln", "-s", victim, planted], check=True, user=65534, group=65534)
    run = subprocess.run([tool, shared], capture_output=True, text=True)
    failures = 0
    with open(victim, "rb") as f:
        if f.read() != b"v" * 4000:
            print("FAIL planted link: the link's target was written")
            failures += 1
    if run.returncode != 1 or "access denied" not in run.stderr or not os.path.islink(planted):
        print("FAIL planted link: exit %d, %r" % (run.returncode, run.stderr))
        failures += 1
    return failures


def main(argv):
    tool = argv[1]
    failures = 0
    with tempfile.TemporaryDirectory() as tmp:
        def door32(baud, name):
            path = os.path.join(tmp, "DOOR32-%s-%s.SYS" % (baud, len(name)))
            with open(path, "wb") as f:
                f.write(DOOR32.format(baud=baud, name=name).encode("utf-8"))
            return path

        long_name = "A" * 40
        cases = [
            ("defaults", [], (2363, 38400, "Erika Muster", "Erika", True)),
            ("options", ["--name", "Hans Meier", "--handle", "Hansi", "--baud", "9600"],
             (2363, 9600, "Hans Meier", "Hansi", True)),
            ("local log-on", ["--baud", "0"], (2363, 0, "Erika Muster", "Erika", True)),
            ("speed beyond 16 bits", ["--baud", "115200"],
             (2363, 65535, "Erika Muster", "Erika", True)),
            ("door32", ["--door32", door32(19200, "Erika Musterfrau")],
             (2363, 19200, "Erika Musterfrau", "Erika", True)),
            ("door32 telnet at speed 0", ["--door32", door32(0, "Erika Musterfrau")],
             (2363, 38400, "Erika Musterfrau", "Erika", True)),
            ("option wins over door32",
             ["--name", "Otto", "--door32", door32(9600, "Erika Musterfrau")],
             (2363, 9600, "Otto", "Erika", True)),
            ("name cut at 35", ["--name", long_name], (2363, 38400, "A" * 35, "Erika", True)),
            # UTF-8 in, code page 437 stored: ü is 81, ß E1, a character it has not is "?".
            ("UTF-8 name", ["--name", "Jürgen Süß", "--handle", "€uro"],
             (2363, 38400, "J\x81rgen S\x81\xe1", "?uro", True)),
            ("UTF-8 name in door32", ["--door32", door32(9600, "Jürgen")],
             (2363, 9600, "J\x81rgen", "Erika", True)),
            ("code page 437 kept as it is", ["--name", "J\udc81rgen"],
             (2363, 38400, "J\x81rgen", "Erika", True)),
        ]
        for number, (name, args, want) in enumerate(cases):
            got = board(tool, os.path.join(tmp, "board%d" % number), *args)
            if got != want:
                print("FAIL %s: got %r, want %r" % (name, got, want))
                failures += 1
        for name, args in [("unknown option", [os.path.join(tmp, "x"), "--bogus", "1"]),
                           ("unknown option before the directory", ["--bogus", os.path.join(tmp, "y")]),
                           ("two directories", [os.path.join(tmp, "x"), os.path.join(tmp, "y")])]:
            bad = subprocess.run([tool, *args], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            if bad.returncode != 2 or os.path.exists(os.path.join(tmp, "x")) or os.path.exists("--bogus"):
                print("FAIL %s: exit code %d, want 2 and no directory" % (name, bad.returncode))
                failures += 1

        # What it reports is what it stored, and what it could not store is named.
        run = subprocess.run([tool, os.path.join(tmp, "z"), "--name", "€" + "a" * 40, "--baud", "115200"],
                             capture_output=True, text=True)
        want_out = ["%s: ?%s (Erika), 65535 bit/s" % (os.path.join(tmp, "z", "EXITINFO.BBS"), "a" * 34),
                    "the name is cut to its first 35 characters",
                    "115200 bit/s is stored as 65535"]
        for want in want_out:
            if want not in run.stdout:
                print("FAIL report: %r not in %r" % (want, run.stdout))
                failures += 1
        if '"€"' not in run.stderr:
            print("FAIL report: the unconverted character is not named: %r" % run.stderr)
            failures += 1
        failures += check_control_characters(tool, tmp)
        failures += check_whole_rewrite(tool, tmp)
        failures += check_planted_link(tool, tmp)
        for flag, want in [("--version", "make_board "), ("--help", "usage: make_board")]:
            run = subprocess.run([tool, flag], capture_output=True, text=True)
            if run.returncode != 0 or not run.stdout.startswith(want):
                print("FAIL %s: %d %r" % (flag, run.returncode, run.stdout))
                failures += 1
    print("%d failures" % failures)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
