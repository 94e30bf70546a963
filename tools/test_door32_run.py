#!/usr/bin/env python3
"""Runs door32-run.sh on the DOOR32.SYS files that boards write (tools/door32/) with a
stand-in for chatdoor, and checks the line, the options, the node and the board
directory it hands the door, and that none of its own messages reach the caller.

Usage: test_door32_run.py PATH/TO/door32-run.sh PATH/TO/make_board
"""

import os
import socket
import struct
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))

# The stand-in door: writes what it was given, one item a line.
STUB = """#!/bin/sh
{
  echo "FOSSIL=${FOSSIL-unset}"
  echo "DOOR_NODE=${DOOR_NODE-unset}"
  echo "RA=$RA"
  echo "ARGS=$*"
  echo "PWD=$(pwd)"
} > "$STUB_OUT"
"""


def run(script, make_board, tmp, fixture, env=None, fds=None, stdio=None, before=()):
    door = os.path.join(tmp, "door")
    os.makedirs(door, exist_ok=True)
    stub = os.path.join(door, "chatdoor")
    with open(stub, "w") as f:
        f.write(STUB)
    os.chmod(stub, 0o755)
    out = os.path.join(tmp, "stub.out")
    if os.path.exists(out):
        os.remove(out)
    full_env = {"PATH": os.environ["PATH"], "CHATDOOR": stub, "MAKE_BOARD": make_board,
                "STUB_OUT": out}
    full_env.update(env or {})
    kept = []
    for number, sock in (fds or {}).items():
        try:
            os.fstat(number)
            raise RuntimeError("descriptor %d is taken in this process" % number)
        except OSError:
            pass
        os.dup2(sock.fileno(), number)
        os.set_inheritable(number, True)
        kept.append(number)
    try:
        std = stdio.fileno() if stdio else subprocess.DEVNULL
        result = subprocess.run([script, *before, os.path.join(HERE, "door32", fixture), "-s"],
                                env=full_env, stdin=std, stdout=std, stderr=std,
                                pass_fds=kept)
    finally:
        for number in kept:
            os.close(number)
    got = {}
    if os.path.exists(out):
        with open(out) as f:
            for line in f:
                key, _, value = line.rstrip("\n").partition("=")
                got[key] = value
    return result.returncode, got, door


def caller_name(board):
    with open(os.path.join(board, "EXITINFO.BBS"), "rb") as f:
        data = f.read()
    return data[242:242 + data[241]].decode("latin-1"), struct.unpack_from("<H", data, 0)[0]


def main(argv):
    script, make_board = argv[1], argv[2]
    failures = 0

    def check(name, ok, detail=""):
        nonlocal failures
        if not ok:
            failures += 1
            print("FAIL %s %s" % (name, detail))

    pair = socket.socketpair()
    cases = [
        # fixture, env, descriptors open in the script, FOSSIL, node, args[, options
        # before the file]
        ("enigma.sys", {}, {}, "stdio,keys", "3", "-s"),
        ("enigma.sys", {"DOOR32_CHARSET": "utf8in"}, {}, "stdio,keys,utf8in", "3", "-s"),
        ("enigma.sys", {"DOOR32_KEYS": "0", "DOOR32_CHARSET": "utf8"}, {}, "stdio,utf8", "3", "-s"),
        ("synchronet-stdio.sys", {}, {}, "stdio,keys", "2", "-s"),
        ("synchronet-socket.sys", {}, {12: pair[0]}, "telnet:12,keys", "2", "-s"),
        ("mystic.sys", {"FOSSIL_OPTIONS": ",utf8"}, {14: pair[0]}, "telnet:14,keys,utf8", "4", "-s"),
        ("maximus.sys", {}, {19: pair[0]}, "telnet:19,keys", "5", "-s"),
        # Maximus's xtern_run keeps the socket from the door: the caller is on stdio.
        ("maximus.sys", {}, {}, "stdio,keys", "5", "-s"),
        ("local.sys", {}, {}, "unset", "1", "-l -s"),
        ("enigma.sys", {"DOOR32_LOCAL": "1"}, {}, "unset", "3", "-l -s"),
        # ENiGMA½'s io: socket: the door connects back to the port the board opened.
        ("enigma.sys", {"DOOR32_CHARSET": "utf8in"}, {}, "connect:127.0.0.1:4711,keys,utf8in", "3", "-s",
         ("--connect", "127.0.0.1:4711")),
    ]
    with tempfile.TemporaryDirectory() as tmp:
        for fixture, env, fds, fossil, node, args, *before in cases:
            name = "%s %s %s %s" % (fixture, env, sorted(fds), before)
            code, got, door = run(script, make_board, tmp, fixture, env, fds,
                                  before=before[0] if before else ())
            check(name, code == 0, "exit %d" % code)
            check(name, got.get("FOSSIL") == fossil, "FOSSIL=%r" % got.get("FOSSIL"))
            check(name, got.get("DOOR_NODE") == node, "DOOR_NODE=%r" % got.get("DOOR_NODE"))
            check(name, got.get("ARGS") == args, "ARGS=%r" % got.get("ARGS"))
            check(name, got.get("PWD") == door, "PWD=%r" % got.get("PWD"))
            board = os.path.join(door, "node" + node)
            check(name, got.get("RA") == board, "RA=%r" % got.get("RA"))
            caller, baud = caller_name(board)
            check(name, caller == ("Sysop" if fixture == "local.sys" else "Erika Muster"), caller)

        # On a stdio board the script's standard error is the caller's line: its own
        # messages go to DOOR32_LOG, never to the caller.
        caller_end, line_end = socket.socketpair()
        log = os.path.join(tmp, "door32.log")
        code, got, _ = run(script, make_board, tmp, "enigma.sys",
                           {"DOOR32_CHARSET": "latin1", "DOOR32_LOG": log}, stdio=line_end)
        line_end.close()
        caller_end.settimeout(5)
        seen = b""
        while True:
            chunk = caller_end.recv(4096)
            if not chunk:
                break
            seen += chunk
        check("message kept off the line", code == 1 and seen == b"", "exit %d, %r" % (code, seen))
        with open(log) as f:
            check("message in the log", "DOOR32_CHARSET" in f.read())
        check("no door run", got == {})
    pair[0].close()
    pair[1].close()
    if failures == 0:
        print("door32-run.sh: all cases pass")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
