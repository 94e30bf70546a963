#!/usr/bin/env python3
"""Runs door32-run.sh on the DOOR32.SYS files that boards write (tools/door32/) with a
stand-in for chatdoor, and checks the line, the options, the node and the board
directory it hands the door, and that none of its own messages reach the caller.

Usage: test_door32_run.py PATH/TO/door32-run.sh PATH/TO/make_board
"""

import fcntl
import os
import socket
import struct
import subprocess
import sys
import tempfile
import termios

HERE = os.path.dirname(os.path.abspath(__file__))

# The stand-in door: writes what it was given, one item a line.
STUB = """#!/bin/sh
{
  echo "FOSSIL=${FOSSIL-unset}"
  echo "DOOR_NODE=${DOOR_NODE-unset}"
  echo "RA=$RA"
  echo "ARGS=$*"
  echo "PWD=$(pwd)"
  line="${FOSSIL#*:}"
  line="${line%%,*}"
  case "$line" in *[!0-9]*|'') ;; *) echo "LINE=$(readlink /proc/$$/fd/$line)" ;; esac
} > "$STUB_OUT"
"""


# A board's node process between this test and the script: it opens a listening socket
# for the door (as WWIV's node does for SOCK_PORT) on descriptor FD and runs the script
# as its child, so that the socket is held by the script's parent alone.
NODE = """
import os, socket, subprocess, sys
fd, port = int(sys.argv[1]), int(sys.argv[2])
listener = socket.create_server(("127.0.0.1", port))
if listener.fileno() != fd:
    os.dup2(listener.fileno(), fd)
    listener.close()
kept = [n for n in range(3, 64) if n == fd or os.path.exists("/proc/self/fd/%d" % n)]
sys.exit(subprocess.run(sys.argv[3:], pass_fds=kept).returncode)
"""


def run(script, make_board, tmp, fixture, env=None, fds=None, stdio=None, before=(), terminal=None,
        node=None):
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
    # A descriptor this process holds already (a test runner's) steps aside meanwhile.
    aside = {}
    for number, sock in (fds or {}).items():
        try:
            aside[number] = fcntl.fcntl(number, fcntl.F_DUPFD_CLOEXEC, 100)
        except OSError:
            pass
        os.dup2(sock.fileno(), number)
        os.set_inheritable(number, True)
        kept.append(number)
    try:
        std = stdio.fileno() if stdio else subprocess.DEVNULL
        session = {}
        if terminal:
            # A pseudo-terminal on 0-2; "own": made the controlling terminal of a new
            # session whose leader is the script, as WWIV's exec mode STDIO runs a door.
            std = terminal[0]
            if terminal[1] == "own":
                session = {"start_new_session": True,
                           "preexec_fn": lambda: fcntl.ioctl(0, termios.TIOCSCTTY, 0)}
        command = [script, *before, os.path.join(HERE, "door32", fixture), "-s"]
        if node:
            command = [sys.executable, "-c", NODE, str(node[0]), str(node[1]), *command]
        result = subprocess.run(command,
                                env=full_env, stdin=std, stdout=std, stderr=std,
                                pass_fds=kept, **session)
    finally:
        for number in kept:
            os.close(number)
        for number, saved in aside.items():
            os.dup2(saved, number, inheritable=False)
            os.close(saved)
    got = {}
    if os.path.exists(out):
        with open(out) as f:
            for line in f:
                key, _, value = line.rstrip("\n").partition("=")
                got[key] = value
    return result.returncode, got, door


def high(sock, number):
    """The socket moved to descriptor `number`, leaving its old number free."""
    os.dup2(sock.fileno(), number)
    sock.close()
    return socket.socket(fileno=number)


def drop_file(tmp, fixture, line, value):
    """A copy of a fixture with line `line` (1-based) set to the bytes `value`; the
    fixture may itself be such a (fixture, line, value)."""
    if isinstance(fixture, tuple):
        fixture = drop_file(tmp, *fixture)
    with open(os.path.join(HERE, "door32", fixture), "rb") as f:
        lines = f.read().split(b"\n")
    end = b"\r" if lines[0].endswith(b"\r") else b""
    lines[line - 1] = value + end
    path = os.path.join(tmp, "%s-%d.sys" % (os.path.basename(fixture), line))
    with open(path, "wb") as f:
        f.write(b"\n".join(lines))
    return path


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

    # The test's own socket far above the numbers boards hand over (3 is systemd's).
    pair = [high(sock, 60 + i) for i, sock in enumerate(socket.socketpair())]
    cases = [
        # fixture, env, descriptors open in the script, FOSSIL, node, args[, options
        # before the file]
        ("enigma.sys", {}, {}, "stdio,keys", "3", "-s"),
        ("enigma.sys", {"DOOR32_CHARSET": "utf8in"}, {}, "stdio,keys,utf8in", "3", "-s"),
        ("enigma.sys", {"DOOR32_KEYS": "0", "DOOR32_CHARSET": "utf8"}, {}, "stdio,utf8", "3", "-s"),
        ("synchronet-stdio.sys", {}, {}, "stdio,keys", "2", "-s"),
        # Synchronet's socket is a passthru socket with telnet taken off: raw.
        ("synchronet-socket.sys", {}, {12: pair[0]}, "raw:12,keys", "2", "-s"),
        ("synchronet-3.22a-socket.sys", {}, {14: pair[0]}, "raw:14,keys", "1", "-s"),
        ("synchronet-3.22a-standard.sys", {}, {}, "stdio,keys", "1", "-s"),
        # The line chosen by hand, over what the board is.
        ("synchronet-3.22a-socket.sys", {"DOOR32_LINE": "telnet"}, {14: pair[0]}, "telnet:14,keys", "1", "-s"),
        ("mystic.sys", {"DOOR32_LINE": "raw"}, {14: pair[0]}, "raw:14,keys", "4", "-s"),
        ("mystic.sys", {"DOOR32_LINE": "stdio"}, {14: pair[0]}, "stdio,keys", "4", "-s"),
        ("synchronet-3.22a-standard.sys", {"DOOR32_LINE": "telnet"}, {}, "stdio,telnet,keys", "1", "-s"),
        ("local.sys", {"DOOR32_LINE": "stdio"}, {}, "stdio,keys", "1", "-s"),
        # ENiGMA½ 0.5 (a board named "Testbox"), both forms, and the newer with speed 0.
        ("enigma-0.5-stdio.sys", {}, {}, "stdio,keys", "1", "-s"),
        ("enigma-stdio-new.sys", {}, {}, "stdio,keys", "1", "-s"),
        ("enigma-stdio-new.sys", {"DOOR32_CHARSET": "utf8in"}, {}, "stdio,keys,utf8in", "1", "-s"),
        ((("enigma-stdio-new.sys", 3, b"0"), 4, b"Another Fine ENiGMA\xab BBS"), {}, {}, "stdio,keys", "1", "-s"),
        # Speed 0 from a board whose name does not say ENiGMA½ is a local log-on, unless
        # the line is chosen by hand, as README's ENiGMA½ recipe does.
        (("enigma-stdio-new.sys", 3, b"0"), {}, {}, "unset", "1", "-l -s"),
        (("enigma-stdio-new.sys", 3, b"0"), {"DOOR32_LINE": "stdio"}, {}, "stdio,keys", "1", "-s"),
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
        socket_name = os.readlink("/proc/self/fd/%d" % pair[0].fileno())
        for fixture, env, fds, fossil, node, args, *before in cases:
            name = "%s %s %s %s" % (fixture, env, sorted(fds), before)
            # (fixture, line, bytes): the fixture with that line changed.
            if isinstance(fixture, tuple):
                fixture = drop_file(tmp, *fixture)
            code, got, door = run(script, make_board, tmp, fixture, env, fds,
                                  before=before[0] if before else ())
            check(name, code == 0, "exit %d" % code)
            if fds and not fossil.startswith("stdio"):
                check(name, got.get("LINE") == socket_name, "LINE=%r" % got.get("LINE"))
            check(name, got.get("FOSSIL") == fossil, "FOSSIL=%r" % got.get("FOSSIL"))
            check(name, got.get("DOOR_NODE") == node, "DOOR_NODE=%r" % got.get("DOOR_NODE"))
            check(name, got.get("ARGS") == args, "ARGS=%r" % got.get("ARGS"))
            check(name, got.get("PWD") == door, "PWD=%r" % got.get("PWD"))
            board = os.path.join(door, "node" + node)
            check(name, got.get("RA") == board, "RA=%r" % got.get("RA"))
            caller, baud = caller_name(board)
            check(name, caller == ("Sysop" if fixture.endswith("local.sys") else "Erika Muster"), caller)

        # A board's socket on descriptor 3 (systemd's first, the lowest a board can hand
        # over) reaches the door as it is.
        for fixture, fossil in (("synchronet-3.22a-socket.sys", "raw:3,keys"),
                                ("mystic.sys", "telnet:3,keys")):
            drop = drop_file(tmp, fixture, 2, b"3")
            code, got, _ = run(script, make_board, tmp, drop, {}, {3: pair[0]})
            check("descriptor 3 " + fixture, code == 0 and got.get("FOSSIL") == fossil,
                  "exit %d, %r" % (code, got))
            check("descriptor 3 " + fixture, got.get("LINE") == socket_name, "LINE=%r" % got.get("LINE"))

        # WWIV (line 4) in its three exec modes, each with the caller's telnet socket on
        # descriptor 4 and wwivd's listening socket on 3 (the socket's own port), both held
        # by this process too. STDIO: the door's session runs on a pseudo-terminal WWIV
        # made, whose leader WWIV started (here: this process, which holds the socket);
        # SOCK_PORT: the node's listening socket for the door is open too, held by the
        # script's parent alone; "none": nothing but the socket.
        wwivd = high(socket.create_server(("127.0.0.1", 0)), 63)
        caller_end = socket.create_connection(wwivd.getsockname())
        caller = high(wwivd.accept()[0], 64)
        listener = high(socket.create_server(("127.0.0.1", 0)), 65)
        with socket.socket() as probe:
            probe.bind(("127.0.0.1", 0))
            door_port = probe.getsockname()[1]
        board_pty = os.openpty()
        board = {3: wwivd, 4: caller}
        on_six = drop_file(tmp, "wwiv-5.9-socket.sys", 2, b"6")
        wwiv_cases = [
            # fixture, env, descriptors, terminal, node's listener, FOSSIL[, options before the file]
            ("wwiv-5.9-stdio.sys", {}, board, "own", None, "stdio,telnet,keys"),
            ("wwiv-5.9-stdio.sys", {"DOOR32_CHARSET": "utf8in"}, board, "own", None, "stdio,telnet,keys,utf8in"),
            # a terminal that is not the door's session's own (wwivd started from the
            # sysop's terminal) is no STDIO mode: the socket
            ("wwiv-5.9-handle.sys", {}, board, "shared", None, "telnet:4,keys"),
            ("wwiv-5.9-handle.sys", {}, board, None, None, "telnet:4,keys"),
            ("wwiv-5.9-socket.sys", {}, board, None, 6, "connect:127.0.0.1:%d,keys" % door_port),
            # the node's socket below the caller's (wwivd's status page took a number first)
            (on_six, {}, {3: wwivd, 6: caller}, None, 4, "connect:127.0.0.1:%d,keys" % door_port),
            ("wwiv-5.9-socket.sys", {}, board, None, 6, "connect:127.0.0.1:4711,keys",
             ("--connect", "127.0.0.1:4711")),
            # a listening socket that wwivd's side holds as long as its own is none for
            # the door
            ("wwiv-5.9-handle.sys", {}, {3: wwivd, 4: caller, 6: listener}, None, None, "telnet:4,keys"),
            # the line chosen by hand wins, as on every board
            ("wwiv-5.9-stdio.sys", {"DOOR32_LINE": "stdio"}, board, "own", None, "stdio,keys"),
            ("wwiv-5.9-stdio.sys", {"DOOR32_LINE": "stdio", "FOSSIL_OPTIONS": ",telnet"}, board, "own", None,
             "stdio,keys,telnet"),
            ("wwiv-5.9-socket.sys", {"DOOR32_LINE": "telnet"}, board, None, 6, "telnet:4,keys"),
        ]
        for fixture, env, fds, terminal, node, fossil, *before in wwiv_cases:
            name = "%s %s %s %s %s %s" % (fixture, env, sorted(fds), terminal, node, before)
            code, got, door = run(script, make_board, tmp, fixture, env, fds,
                                  before=before[0] if before else (),
                                  terminal=(board_pty[1], terminal) if terminal else None,
                                  node=(node, door_port) if node else None)
            check(name, code == 0 and got.get("FOSSIL") == fossil and got.get("DOOR_NODE") == "1",
                  "exit %d, %r" % (code, got))
            check(name, caller_name(os.path.join(door, "node1")) == ("Erika Muster", 38400),
                  repr(caller_name(os.path.join(door, "node1"))))
        for end in board_pty:
            os.close(end)
        for sock in (wwivd, caller_end, caller, listener):
            sock.close()

        # The node is a number 1-65535, never a path; anything else stops the script with
        # one line and exit 1, before it writes anything.
        for value, node in ((b"", "1"), (b"65535", "65535"), (b"../../../outside", None),
                            (b"0", None), (b"65536", None), (b"2/..", None), (b"-3", None),
                            (b" 4 ", "4"), (b"4 5", None)):
            drop = drop_file(tmp, "enigma.sys", 11, value)
            log = os.path.join(tmp, "node.log")
            if os.path.exists(log):
                os.remove(log)
            door = os.path.join(tmp, "door")
            listed = sorted(os.listdir(door))
            code, got, _ = run(script, make_board, tmp, drop, {"DOOR32_LOG": log})
            name = "node %r" % value
            if node is None:
                with open(log, "rb") as f:
                    said = f.read()
                check(name, code == 1 and got == {} and said.count(b"\n") == 1 and b"line 11" in said,
                      "exit %d, %r" % (code, said))
                check(name, sorted(os.listdir(door)) == listed, repr(os.listdir(door)))
            else:
                check(name, code == 0 and got.get("DOOR_NODE") == node, "exit %d, %r" % (code, got))
        check("nothing outside", not os.path.exists(os.path.join(tmp, "outside")))

        # What the script prints of the board's values and the settings carries no
        # control characters: no C0, no C1 (CSI, OSC), no override that turns text around.
        hostile = [
            ({"DOOR32_CHARSET": "x\x1b]0;owned\x07\x1b[2J\u202egnp.exe\u0085\u009b6n"}, None, None),
            ({}, 11, b"\x9b6n\x1b[31m"),
            ({}, 2, "\u202e\u2066\u200f1\x7f".encode()),
            ({}, 1, b"9\x90\xc2\x9dx"),
        ]
        for env, line, value in hostile:
            log = os.path.join(tmp, "hostile.log")
            if os.path.exists(log):
                os.remove(log)
            fixture = drop_file(tmp, "synchronet-3.22a-socket.sys", line, value) if line else "enigma.sys"
            full = {"DOOR32_LOG": log}
            full.update(env)
            code, got, _ = run(script, make_board, tmp, fixture, full, {14: pair[0]})
            with open(log, "rb") as f:
                said = f.read()
            text = said.decode("utf-8")
            bad = [c for c in text if (ord(c) < 32 and c != "\n") or 0x7f <= ord(c) < 0xa0
                   or c in "\u061c\u200e\u200f\u2028\u2029" or 0x202a <= ord(c) <= 0x202e
                   or 0x2066 <= ord(c) <= 0x2069]
            check("cleaned %r" % (env or value), code == 1 and said.count(b"\n") == 1 and not bad,
                  "exit %d, %r" % (code, said))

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
        # A board directory where every user may write, without the sticky bit, is
        # refused in one line naming it; a sticky one is used.
        for mode, refused in ((0o777, True), (0o1777, False)):
            shared = os.path.join(tmp, "shared-%o" % mode)
            os.mkdir(shared)
            os.chmod(shared, mode)
            log = os.path.join(tmp, "open-%o.log" % mode)
            with open(os.path.join(tmp, "open-%o.line" % mode), "w+") as line:
                code, got, _ = run(script, make_board, tmp, "enigma.sys",
                                   {"DOOR32_BOARD": os.path.join(shared, "node3"), "DOOR32_LOG": log}, stdio=line)
            said = open(log).read() if os.path.exists(log) else ""
            if refused:
                check("open board directory refused", code == 1 and got == {} and said.count("\n") == 1 and
                      shared + ": every user may write this directory" in said, "exit %d, %r" % (code, said))
            else:
                check("sticky board directory used", code == 0 and got.get("RA") == os.path.join(shared, "node3"),
                      "exit %d, %r %r" % (code, got, said))
        # A drop file that cannot be read is a DOOR32.SYS it cannot use (1, one line
        # naming it); a missing one or an unknown option is a wrong command line (2).
        for args, want in (([os.path.join(tmp, "missing.sys")], 1), ([tmp], 1), (["--bogus"], 2), ([], 2)):
            result = subprocess.run([script, *args], stdin=subprocess.DEVNULL, capture_output=True,
                                    env={"PATH": os.environ["PATH"]})
            said = result.stderr.decode()
            check("exit %d for %r" % (want, args), result.returncode == want and said.count("\n") == 1 and
                  ("usage:" in said) == (want == 2), "exit %d, %r" % (result.returncode, said))
    pair[0].close()
    pair[1].close()
    if failures == 0:
        print("door32-run.sh: all cases pass")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
