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
    subprocess.run([tool, directory, *args], check=True, stdout=subprocess.DEVNULL)
    with open(os.path.join(directory, "EXITINFO.BBS"), "rb") as f:
        data = f.read()
    baud = struct.unpack_from("<H", data, 0)[0]
    name = data[242:242 + data[241]].decode("latin-1")
    handle = data[508:508 + data[507]].decode("latin-1")
    others = data[2:241] + data[242 + 35:507] + data[508 + 35:]
    return len(data), baud, name, handle, not any(others)


def main(argv):
    tool = argv[1]
    failures = 0
    with tempfile.TemporaryDirectory() as tmp:
        def door32(baud, name):
            path = os.path.join(tmp, "DOOR32-%s-%s.SYS" % (baud, len(name)))
            with open(path, "w", newline="") as f:
                f.write(DOOR32.format(baud=baud, name=name))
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
        ]
        for number, (name, args, want) in enumerate(cases):
            got = board(tool, os.path.join(tmp, "board%d" % number), *args)
            if got != want:
                print("FAIL %s: got %r, want %r" % (name, got, want))
                failures += 1
        bad = subprocess.run([tool, os.path.join(tmp, "x"), "--bogus", "1"],
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if bad.returncode != 2:
            print("FAIL unknown option: exit code %d, want 2" % bad.returncode)
            failures += 1
    print("%d failures" % failures)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
