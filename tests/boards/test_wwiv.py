#!/usr/bin/env python3
"""The door run from a real WWIV 5.9 board, set up from README's WWIV section as a sysop
would copy it (the chain's command line and exec mode), with telnet callers through WWIV's
menus and the sysop at sysopcon. Each caller's telnet goes through a relay that keeps the
bytes WWIV sends, so that the door's code page 437 screens can be read byte for byte.

Usage: test_wwiv.py stdio|socket|handle BOARDS_DIR CACHE_DIR BUILD_DIR README
The mode is WWIV's exec mode (STDIO, SOCK_PORT, or "none": the inherited socket). BOARDS_DIR
holds wwiv/ (its setup-board.sh), CACHE_DIR what set_up_boards.sh made of it. Without the
board the test skips (exit code 77) with one line."""
import json
import os
import re
import socket
import subprocess
import sys
import threading
import time
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import board_run as run  # noqa: E402

io, boards, cache, build, readme = sys.argv[1:6]
boards, cache, build, readme = (os.path.abspath(p) for p in (boards, cache, build, readme))
here = os.path.join(boards, "wwiv")
if not os.path.isdir(here):
    run.skip(f"no wwiv board at {boards}")
if not os.path.exists(os.path.join(cache, "wwiv.done")):
    run.skip(f"wwiv was not set up in {cache} (set_up_boards.sh)")
for program in ("tmux", "telnet", "setpriv", "ss", "unzip"):
    if subprocess.run(["sh", "-c", f"command -v {program}"], capture_output=True).returncode:
        run.skip(f"{program} is not installed")

VERSION = "WWIV 5.9.0"
# README's name of each exec mode, as WWIV's chain editor shows it
MODES = {"stdio": "STDIO", "socket": "Listen Socket Port", "handle": "DOOR32 (Socket)"}
USERS = [("ERIKA", "ERIKA1", "Erika Muster"), ("MAX", "MAX1", "Max Mustermann")]
# What the door shows last: the credits line of its closing banner, in bright white.
CREDITS = b"        Sysop-Chat f\x81r RA-Mailbox"
MENU = r"\[General\]:"

scratch = run.scratch_dir(f"wwiv-{io}")
os.chmod(scratch, 0o755)  # the board's user reaches the door directory and the console
tmux = run.Tmux(os.path.join(scratch, "tmux.sock"))
checks = run.Checks()


class Relay:
    """A TCP relay on loopback for one caller: everything WWIV sends is kept."""

    def __init__(self, target):
        self.target = target
        self.server = socket.socket()
        self.server.bind(("127.0.0.1", 0))
        self.server.listen(1)
        self.port = self.server.getsockname()[1]
        self.to_caller = bytearray()
        self.lock = threading.Lock()
        threading.Thread(target=self.serve, daemon=True).start()

    def serve(self):
        try:
            caller, _ = self.server.accept()
        except OSError:
            return
        board = socket.create_connection(("127.0.0.1", self.target))
        threading.Thread(target=self.pump, args=(caller, board, False), daemon=True).start()
        self.pump(board, caller, True)

    def pump(self, src, dst, keep):
        try:
            while True:
                data = src.recv(65536)
                if not data:
                    break
                if keep:
                    with self.lock:
                        self.to_caller += data
                dst.sendall(data)
        except OSError:
            pass
        for s in (src, dst):
            try:
                s.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass

    def seen(self):
        with self.lock:
            return bytes(self.to_caller)

    def close(self):
        self.server.close()


def chain_settings():
    """The chain's lines of README's WWIV section: name -> value."""
    found = {}
    for block in re.findall(r"```\n(.*?)```", run.readme_section(readme, "WWIV"), re.S):
        for line in block.split("\n"):
            m = re.match(r"^[A-Z]\) (\S.*?)\s+: (.*)$", line)
            if m:
                found[m.group(1).strip()] = m.group(2).strip()
    return found


def board_environment():
    """What README puts in front of wwivd: NAME=VALUE words."""
    for block in re.findall(r"```\n(.*?)```", run.readme_section(readme, "WWIV"), re.S):
        for line in block.split("\n"):
            if line.strip().endswith("wwivd"):
                return dict(w.split("=", 1) for w in line.split()[:-1])
    raise SystemExit("README's WWIV section starts no wwivd")


class Wwiv:
    def __init__(self, door):
        self.door = door
        s = chain_settings()
        print("README's chain:", s, flush=True)
        if MODES[io] not in s.get("Exec Mode", ""):
            raise SystemExit(f"README's Exec Mode names no {MODES[io]}: {s.get('Exec Mode')!r}")
        checks.check("README's chain is multi-user", s.get("Multi user") == "Yes", str(s))
        command = s["Filename"].replace("/opt/tovak-chat", "@DOOR@")
        env = board_environment()
        checks.check("README starts wwivd with DOOR_CONSOLE", env.get("DOOR_CONSOLE", "").startswith("unix:"),
                     str(env))
        self.port = run.free_port()
        self.http = run.free_port()
        self.board = os.path.join(scratch, "bbs")
        made = subprocess.run([f"{here}/setup-board.sh", "--dist", os.path.join(cache, "wwiv-dist"),
                               "--board", self.board, "--door", door.dir, "--port", str(self.port),
                               "--nodes", "2", "--io", io, "--command", command, "--console", door.socket,
                               "--http-port", str(self.http)], capture_output=True, text=True)
        if made.returncode:
            raise RuntimeError(f"setup-board.sh: exit {made.returncode}\n{made.stdout}\n{made.stderr}")
        user = re.search(r"^WWIV_USER=(.*)$", open(os.path.join(self.board, "board.env")).read(), re.M).group(1)
        runner = f"setpriv --reuid={user} --regid={user} --init-groups --" if os.getuid() == 0 else ""
        door.open_console(runner)
        started = subprocess.run([os.path.join(self.board, "start.sh")], env=dict(os.environ, START_CONSOLE="0"),
                                 capture_output=True, text=True)
        if started.returncode:
            raise RuntimeError(f"start.sh: {started.stdout}{started.stderr}")
        self.relays = {}

    def call(self, win, user=0):
        name, password, _ = USERS[user]
        relay = self.relays[win] = Relay(self.port)
        tmux.open(win, f"telnet 127.0.0.1 {relay.port}", {"LANG": "C.UTF-8", "TERM": "xterm"})
        tmux.wait(win, "NN:", 30)
        tmux.type(win, name)
        tmux.keys(win, "Enter")
        tmux.wait(win, "PW:", 20)
        tmux.type(win, password)
        tmux.keys(win, "Enter")
        self.to_menu(win)

    def to_menu(self, win, timeout=60):
        """Through WWIV's log-on screens and pauses to the main menu's prompt."""
        end = time.time() + timeout
        while time.time() < end:
            time.sleep(1)
            t = tmux.text(win).rstrip()
            if re.search(MENU + r"\s*$", t):
                return t
            last = t.split("\n")[-1] if t else ""
            if re.search(r"More\? \[Y/n/c\]|Scan All Message Areas", last):
                tmux.type(win, "n")
            elif re.search(r"\[PAUSE\]|Hit a key|\[Enter\]|any key", last, re.I):
                tmux.keys(win, "Enter")
        raise TimeoutError(f"{win}: not at WWIV's main menu:\n{tmux.text(win)}")

    def open_door(self, win, join=False):
        tmux.type(win, "C")
        if join:
            for _ in range(2):
                tmux.wait(win, r"Care to join in\?", 20)
                tmux.type(win, "Y")
                time.sleep(0.5)
        tmux.wait(win, "Grund", 30)

    def menu_answers(self, win):
        """WWIV's main menu takes a key again: L lists the last callers."""
        self.to_menu(win, 30)
        tmux.type(win, "L")
        tmux.wait(win, "Last few callers", 20)
        self.to_menu(win, 30)
        return True

    def nodes(self):
        """wwivd's node table: node -> whether a caller is connected."""
        with urllib.request.urlopen(f"http://127.0.0.1:{self.http}/instances", timeout=5) as r:
            lines = json.load(r)["status"]["lines"]
        return {str(line["node"]): line["connected"] for line in lines}

    def hang_up(self, win):
        tmux.close(win)
        relay = self.relays.pop(win, None)
        if relay:
            relay.close()

    def stop(self):
        subprocess.run([os.path.join(self.board, "stop.sh")], capture_output=True)


def cp437(text):
    return text.encode("cp437")


def plain(data):
    """The bytes to the caller without escape sequences and telnet commands: the text."""
    data = re.sub(rb"\xff[\xfb-\xfe].|\xff\xfa.*?\xff\xf0", b"", data, flags=re.S)
    return re.sub(rb"\x1b\[[0-9;?]*[A-Za-z]", b"", data)


def page(board, door, win, reason, user=0, join=False):
    """A caller through WWIV's menus into the door, paging with a reason; the node."""
    board.call(win, user)
    board.open_door(win, join)
    tmux.type(win, reason)
    tmux.keys(win, "Enter")
    tmux.wait("con", f"ruft: {reason}", 20)
    return re.search(rf"Knoten (\S+) ruft: {reason}", door.console()).group(1)


def node_free(board, node):
    """True when WWIV's node has no caller any more (else what wwivd says)."""
    try:
        nodes = board.nodes()
    except OSError as error:
        return f"no node status: {error}"
    return True if not nodes.get(str(node), False) else nodes


# The page record's fields: 0 time, 1 node, 2 name, 3 handle, 4 outcome, 5 seconds, 6 reason.
def scenario_answered(door, board):
    """Page, answered at sysopcon, chat both ways with umlauts, ESC back at WWIV's menu."""
    before = len(door.records())
    node = page(board, door, "c1", "Frage zum Test")
    # the line the mode gives: the pseudo-terminal WWIV pumps (telnet through it), the
    # port WWIV listens on, the caller's own socket
    lines = [run.environment_of(p, "FOSSIL") for p in door.processes()]
    expected = {"stdio": r"stdio,telnet,keys", "socket": r"connect:127\.0\.0\.1:\d+,keys",
                "handle": r"telnet:\d+,keys"}[io]
    checks.check("door32-run.sh serves the line that the exec mode gives",
                 len(lines) == 1 and re.fullmatch(expected, lines[0] or "") is not None, str(lines))
    run.answer(door, node, "c1")
    tmux.type("con", "Grüße vom Sysop")
    wait_bytes = lambda: cp437("Grüße vom Sysop") in plain(board.relays["c1"].seen())
    checks.check("the sysop's words reach the caller, umlauts in code page 437",
                 bool(run.wait_until("the sysop's words", wait_bytes, 20)))
    # a code page 437 caller (SyncTERM and the like) types its umlauts as single bytes
    tmux.type("c1", "Sch")
    tmux.run("send-keys", "-t", "board:c1", "-H", "94")
    tmux.type("c1", "ne Gr")
    tmux.run("send-keys", "-t", "board:c1", "-H", "81", "e1")
    tmux.type("c1", "e")
    checks.check("the caller's words reach the sysop, umlauts too", bool(tmux.wait("con", "Schöne Grüße", 20)))
    mark = len(board.relays["c1"].seen())
    tmux.keys("c1", "Escape")
    checks.check("ESC ends the chat and WWIV's menu answers again", board.menu_answers("c1"))
    after = board.relays["c1"].seen()[mark:]
    flashes = after.count(CREDITS)
    last = after.rfind(CREDITS)
    checks.check("the closing banner reaches the caller whole (three frames of the credits line)",
                 flashes == 3 and re.search(rb"\x1b\[[0-9;]*m$", after[max(0, last - 16):last]) is not None,
                 f"{flashes} frames; the end: {after[last - 40 if last > 40 else 0:last + 40]!r}")
    row = door.wait_record(before + 1)
    checks.check("the page record says answered, with the reason and the node",
                 row is not None and row[4] == "answered" and row[6] == "Frage zum Test" and row[1] == node,
                 str(row))
    tmux.wait("con", r"Anruf beendet \(Exitcode 0\)", 20)
    door.back()
    board.hang_up("c1")


def hang_up_check(door, board, node, before, what, outcomes):
    run.wait_until("the door ends", lambda: node not in run.door_nodes(door), 30)
    checks.check(f"after the hang-up {what} no door runs on the node", node not in run.door_nodes(door))
    try:
        free = run.wait_until("the node is free", lambda: node_free(board, node) is True, 30)
    except TimeoutError:
        free = False
    checks.check(f"after the hang-up {what} WWIV's node is free", free is True, str(node_free(board, node)))
    door.back()
    # STDIO's closed pseudo-terminal is SIGHUP; SOCK_PORT's SIGKILL leaves no exit code
    told = {"stdio": r"Anruf beendet \(Exitcode 0, Signal 1\)", "socket": r"Anruf beendet",
            "handle": r"Anruf beendet \(Exitcode 0\)"}[io]
    try:
        tmux.wait("con", rf"Knoten {node} \(Erika Muster\): {told}", 15)
        noted = True
    except TimeoutError:
        noted = False
    note = re.findall(rf"Knoten {node} \(Erika Muster\): .*", door.console())
    print(f"  the console: {note[-1].strip() if note else '(nothing)'}", flush=True)
    checks.check(f"the console is told of the hang-up {what}", noted, door.console())
    row = door.wait_record(before + 1, 10 if outcomes else 3)
    if outcomes:
        checks.check(f"the page record has the call hung up {what}",
                     row is not None and row[4] in outcomes, str(row))
    else:
        # WWIV's SIGKILL comes about 0.1 s after the hang-up: the door's line is there
        # only when the door has ended before
        print(f"  the page record: {row if row else '(no line: the door was killed first)'}", flush=True)


def scenario_hang_up_chat(door, board):
    """A hang-up in the chat: node freed, console told, page record where the mode allows."""
    before = len(door.records())
    node = page(board, door, "c1", "Gleich weg")
    run.answer(door, node, "c1")
    board.hang_up("c1")
    hang_up_check(door, board, node, before, "in the chat",
                  None if io == "socket" else ("answered", "caller-left"))


def scenario_hang_up_page(door, board):
    """A hang-up while the sysop is paged."""
    before = len(door.records())
    node = page(board, door, "c1", "Doch nicht")
    board.hang_up("c1")
    hang_up_check(door, board, node, before, "in the page", None if io == "socket" else ("caller-left",))


def scenario_two_nodes(door, board):
    """Two callers on two nodes at once, each with its own node and drop file."""
    before = len(door.records())
    page(board, door, "c1", "Erster Anruf", 0)
    page(board, door, "c2", "Zweiter Anruf", 1, join=True)
    nodes = run.door_nodes(door)
    checks.check("two doors run on two nodes", len(set(nodes)) == 2, str(nodes))
    checks.check("each node has its board directory in the door directory",
                 all(os.path.exists(os.path.join(door.dir, f"node{n}", "EXITINFO.BBS")) for n in nodes), str(nodes))
    tmux.keys("c1", "Space")
    tmux.keys("c2", "Space")
    rows = [door.wait_record(before + 1), door.wait_record(before + 2)]
    got = sorted((r[1], r[2], r[6]) for r in rows if r)
    checks.check("the page record has both calls with their own nodes and callers",
                 len(got) == 2 and got[0][0] != got[1][0]
                 and sorted(g[1:] for g in got) == [("Erika Muster", "Erster Anruf"), ("Max Mustermann", "Zweiter Anruf")],
                 str(got))
    for win in ("c1", "c2"):
        tmux.wait(win, "Kein Sysop am Platz", 30)
        tmux.keys(win, "Enter")
        checks.check(f"after the page WWIV's menu answers {win} again", board.menu_answers(win))
        board.hang_up(win)


SCENARIOS = [scenario_answered, scenario_hang_up_chat, scenario_hang_up_page, scenario_two_nodes]
SCENARIOS = run.chosen(SCENARIOS)


def main():
    started = time.time()
    door = run.Door(build, scratch, tmux, os.path.join(scratch, "run", "sysop.sock"), console=False)
    board = Wwiv(door)
    print(f"{VERSION}, {io}: up after {time.time() - started:.0f} s", flush=True)
    if os.environ.get("BOARDS_HOLD"):
        print(f"holding: tmux -S {tmux.sock} attach", flush=True)
        time.sleep(int(os.environ["BOARDS_HOLD"]))
    try:
        # WWIV frees a node a moment after its caller left
        run.run_scenarios(SCENARIOS, door, board, checks, after=lambda: run.wait_until(
            "WWIV's nodes are free", lambda: all(node_free(board, n) is True for n in (1, 2)), 30))
    finally:
        board.stop()
    print(f"{VERSION}, {io}: {time.time() - started:.0f} s", flush=True)


try:
    main()
finally:
    tmux.stop()
code = checks.finish()
if code == 0 and not os.environ.get("BOARDS_KEEP"):
    run.remove_tree(scratch)
else:
    print(f"kept for a look: {scratch}")
sys.exit(code)
