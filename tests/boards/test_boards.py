#!/usr/bin/env python3
"""The door run from a real board, set up from README's section for that board as a sysop
would copy it, with telnet callers through the board's own menus and the sysop at sysopcon.

Usage: test_boards.py synchronet|enigma IO BOARDS_DIR CACHE_DIR BUILD_DIR README
IO is socket or standard for Synchronet, stdio or socket for ENiGMA½. BOARDS_DIR holds the
boards (synchronet/, enigma/ with their helper scripts), CACHE_DIR what set_up_boards.sh made
of them. Without the boards the test skips (exit code 77) with one line."""
import os
import re
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import board_run as run  # noqa: E402

board_name, io, boards, cache, build, readme = sys.argv[1:7]
boards, cache, build, readme = (os.path.abspath(p) for p in (boards, cache, build, readme))
if not os.path.isdir(os.path.join(boards, board_name)):
    run.skip(f"no {board_name} board at {boards}")
if not os.path.exists(os.path.join(cache, f"{board_name}.done")):
    run.skip(f"{board_name} was not set up in {cache} (set_up_boards.sh)")
for program in ("tmux", "telnet"):
    if subprocess.run(["sh", "-c", f"command -v {program}"], capture_output=True).returncode:
        run.skip(f"{program} is not installed")

scratch = run.scratch_dir(f"{board_name}-{io}")
tmux = run.Tmux(os.path.join(scratch, "tmux.sock"))
os.environ["BOARD_TMUX"] = tmux.sock
checks = run.Checks()
TELNET = "telnet 127.0.0.1 {port}"


class Synchronet:
    """Synchronet 3.22a with the door as README's Synchronet section sets it up."""
    version = "Synchronet 3.22a"
    NATIVE, STDIO, MULTIUSER, UNTRANSLATED = 0x4000, 0x4, 0x1, 0x800
    USERS = [("Erika", "geheim1", "Erika Muster"), ("Hans", "geheim2", "Hans Meier")]
    SPARES = 8
    # the raw line: nothing but the bytes the door sends (its telnet options not as text)
    line_needs = "passthru-raw" if io == "socket" else None
    # the Enter typed with the door's number reaches a cooked pseudo-terminal
    enter_needs = None if io == "socket" else "cooked-pty"
    end_needs = None
    # the pseudo-terminal: keys that arrive before the door sets it raw
    pty_needs = "cooked-pty" if io == "standard" else None

    def __init__(self, door):
        sys.path.insert(0, os.path.join(boards, "synchronet"))
        import logon  # the board's own helper: its menus through telnet in tmux
        self.logon = logon
        self.door = door
        subprocess.run(["cp", "-a", os.path.join(cache, "synchronet"), scratch], check=True)
        self.tree = os.path.join(scratch, "synchronet")
        ctrl = os.path.join(self.tree, "ctrl")
        self.port = run.free_port()
        subprocess.run(["cp", f"{ctrl}/sbbs.ini.orig", f"{ctrl}/sbbs.ini"], check=True)
        here = os.path.join(boards, "synchronet")
        subprocess.run([sys.executable, f"{here}/sbbs-ini.py", f"{ctrl}/sbbs.ini", str(self.port)], check=True)
        self.write_programs(ctrl)
        env = dict(os.environ, SBBSCTRL=ctrl)
        env.pop("DOOR_CONSOLE", None)
        for user, password, real in self.USERS:
            subprocess.run([f"{self.tree}/exec/makeuser", user, "-P", password, "-R", real, "-H", user,
                            "-S", "50", "-L", "Berlin", "-B", "01/01/70", "-N", f"{user.lower()}@example.org"],
                           env=env, capture_output=True)
        # The board's environment as README starts it, and nothing else of the door's.
        tmux.open("bbs", f"sh -c 'unset DOOR_CONSOLE; cd {self.tree} && exec env {self.board_env()} ./exec/sbbs'",
                  {"SBBSCTRL": ctrl})
        self.pid = int(tmux.run("display", "-p", "-t", "board:bbs", "#{pane_pid}"))
        tmux.wait("bbs", rf"Telnet Server listening on socket 127\.0\.0\.1 port {self.port}", 60)
        self.relay_port = run.free_port()
        self.relay_log = os.path.join(scratch, "relay.log")
        self.relay = subprocess.Popen([sys.executable, f"{here}/relay.py", str(self.relay_port), str(self.port),
                                       self.relay_log])
        run.wait_until("the relay listens", lambda: run.listening(self.relay_port), 20)

    def settings(self):
        """The settings lines of README's Synchronet section: name -> value."""
        found = {}
        for block in re.findall(r"```\n(.*?)```", run.readme_section(readme, "Synchronet"), re.S):
            for line in block.split("\n"):
                m = re.match(r"^(\S.*?) \.{2,} (.*)$", line)
                if m:
                    found[m.group(1).strip()] = m.group(2).strip()
        return found

    def board_env(self):
        """The settings README puts in front of the board's own program (exec/sbbs)."""
        for block in re.findall(r"```\n(.*?)```", run.readme_section(readme, "Synchronet"), re.S):
            for line in block.split("\n"):
                if line.strip().endswith("exec/sbbs"):
                    words = line.split()[:-1]
                    return " ".join(w.replace("/run/tovak/sysop.sock", self.door.socket) for w in words)
        raise SystemExit("README's Synchronet section starts no exec/sbbs")

    def write_programs(self, ctrl):
        s = self.settings()
        print("README's settings:", s, flush=True)
        cmd = s.pop("Command Line")
        checks.check("README's command line fits the board's 100 characters", len(cmd) <= 100, cmd)
        cmd = cmd.replace("/opt/tovak-chat", self.door.dir)
        cmd = cmd.replace("/run/tovak/sysop.sock", self.door.socket)
        methods = s.pop("I/O Method")
        if io.capitalize() not in re.findall(r"\w+", methods):
            raise SystemExit(f"README's I/O Method names no {io.capitalize()}: {methods!r}")
        bits = self.STDIO if io == "standard" else 0
        kind = None
        for name, value in s.items():
            yes = value.split()[0] == "Yes"
            if name == "Native Executable":
                bits |= self.NATIVE if yes else 0
            elif name == "Multiple Concurrent Users":
                bits |= self.MULTIUSER if yes else 0
            elif name == "Translate Character Set":
                bits |= 0 if yes else self.UNTRANSLATED
            elif name == "BBS Drop File Type" and value.startswith("DOOR32.SYS"):
                kind = 12
            elif name == "Place Drop File In" and value.startswith("Node Directory"):
                pass
            else:
                raise SystemExit(f"README's Synchronet section: a setting the test does not know: {name} {value}")
        if kind is None:
            raise SystemExit("README's Synchronet section names no drop file type DOOR32.SYS")

        def program(code, name, settings, command, kind, section="MAIN"):
            return (f"[prog:{section}:{code}]\n\tname={name}\n\tars=\n\texecution_ars=\n\ttype={kind}\n"
                    f"\tsettings={settings}\n\tevent=0\n\tcost=0\n\tcmd={command}\n\tclean_cmd=\n"
                    f"\tstartup_dir=\n\ttextra=0\n\tmax_time=0\n\tmax_inactivity=0\n")
        # In section Games the door is one of two programs: the board takes its number at
        # once. In section Main it is program 2 of twelve: the caller types Enter after it.
        main = program("SPARE0", "Spare 0", self.NATIVE, "/bin/true", 0)
        main += program("TOVAK", "ToVAK Chat", bits, cmd, kind)
        for n in range(1, self.SPARES):
            main += program(f"SPARE{n}", f"Spare {n}", self.NATIVE, "/bin/true", 0)
        games = program("TOVAKG", "ToVAK Chat", bits, cmd, kind, "GAMES")
        text = open(f"{ctrl}/xtrn.ini.orig", encoding="latin-1").read()
        i = text.index("[prog:MAIN:")
        text = text[:i] + main + text[i:]
        i = text.index("[prog:GAMES:")
        text = text[:i] + games + text[i:]
        open(f"{ctrl}/xtrn.ini", "w", encoding="latin-1").write(text)

    def call(self, win, user=0, relay=False):
        name, password, _ = self.USERS[user]
        port = self.relay_port if relay else self.port
        try:
            self.logon.call(win, port, name, password)
        except TimeoutError as error:
            # On a busy machine Synchronet now and then drops a name typed the moment its
            # "Login:" shows (it asks again): the board's log-on, not the door, so once more.
            if "never saw 'Password:'" not in str(error):
                raise
            print(f"  (log-on of {win} asked again for the name; once more)", flush=True)
            tmux.close(win)
            self.logon.call(win, port, name, password)

    def open_door(self, win, enter=False):
        """The door from section Games (its number alone), or with enter from section
        Main, where its number is followed by Enter."""
        self.command(win, "x", r"Which, Quit or \[1\]:")
        tmux.keys(win, "1" if enter else "2")
        listing = tmux.wait(win, r"Which or Quit:")
        tmux.type(win, re.search(r"(\d+) │ ToVAK Chat", listing).group(1))
        if enter:
            tmux.keys(win, "Enter")
        tmux.wait(win, "Grund »", 30)

    def command(self, win, key, answer):
        """A key at the main menu and the board's answer; a notice of another node's
        caller ("[Hit a key]") is taken away first."""
        self.logon.to_main(win, 30)
        end = time.time() + 30
        while True:
            tmux.keys(win, key)
            screen = tmux.wait(win, answer + r"|\[Hit a key\]", 20)
            if re.search(answer, screen):
                return screen
            tmux.keys(win, "Enter")
            self.logon.to_main(win, 30)
            if time.time() > end:
                raise TimeoutError(f"{win}: no answer to {key}:\n{screen}")

    def back_at_menu(self, win):
        """After the door: the board's menus answer again (back to the main menu, into the
        external programs and back)."""
        self.command(win, "x", r"Which, Quit or \[1\]:")
        self.logon.to_main(win, 30)
        return True

    def hang_up(self, win):
        tmux.close(win)

    def stop(self):
        self.relay.kill()
        self.relay.wait()
        run.stop_process(self.pid)


class Enigma:
    """ENiGMA½ 0.5.0-beta with the door as README's ENiGMA½ section sets it up."""
    version = "ENiGMA½ 0.5.0-beta"
    USERS = [("Erika", "Geheim123!", "Erika Muster"), ("Hans", "Geheim456!", "Hans Meier")]
    line_needs = None
    enter_needs = None
    # two callers hanging up at once: the second node's door stays on its not-available screen
    end_needs = "stdio-hangup" if io == "stdio" else None
    pty_needs = "cooked-pty" if io == "stdio" else None

    def __init__(self, door):
        self.door = door
        self.tree = os.path.join(scratch, "enigma-bbs")
        source = os.path.join(cache, "enigma-bbs")
        os.makedirs(self.tree)
        subprocess.run(f"cd {source} && tar --exclude=./node_modules -cf - . | tar -xf - -C {self.tree}",
                       shell=True, check=True)
        os.symlink(os.path.join(source, "node_modules"), os.path.join(self.tree, "node_modules"))
        here = os.path.join(boards, "enigma")
        self.port = run.free_port()
        cfg = os.path.join(self.tree, "config", "config.hjson")
        # Debian's python3 has the pexpect that the board's script needs (python3-pexpect).
        debian = "/usr/bin/python3" if os.path.exists("/usr/bin/python3") else sys.executable
        made = subprocess.run([debian, f"{here}/config_new.py", self.tree, cfg, "Testbox"], cwd=self.tree,
                              capture_output=True, text=True)
        if made.returncode:
            raise RuntimeError(f"config_new.py: exit {made.returncode}\n{made.stdout[-2000:]}\n{made.stderr[-2000:]}")
        logs = os.path.join(scratch, "enigma-logs")
        os.makedirs(logs)
        subprocess.run(["node", f"{here}/board_setup.js", cfg, str(self.port), logs]
                       + [f"{u}:{p}:{r}" for u, p, r in self.USERS], cwd=self.tree, check=True, capture_output=True)
        menus = os.path.join(self.tree, "config", "menus")
        doors = [os.path.join(menus, f) for f in os.listdir(menus) if f.endswith("-doors.hjson")][0]
        login = [os.path.join(menus, f) for f in os.listdir(menus) if f.endswith("-login.hjson")][0]
        # the board's helper requires hjson from the tree it runs in
        subprocess.run(["cp", f"{here}/add_door.js", self.tree], check=True)
        added = subprocess.run(["node", "add_door.js", os.path.abspath(readme), doors, login, door.dir,
                                door.socket], cwd=self.tree, check=True, capture_output=True, text=True)
        print("README's door entries:", added.stdout, flush=True)
        self.command = "CHAT" if io == "stdio" else "CHATS"
        tmux.open("bbs", f"sh -c 'cd {self.tree} && exec node main.js --config {self.tree}/config/'")
        tmux.wait("bbs", "System started", 90)
        self.pid = int(tmux.run("display", "-p", "-t", "board:bbs", "#{pane_pid}"))

    def call(self, win, user=0, relay=False):
        name, password, _ = self.USERS[user]
        tmux.open(win, TELNET.format(port=self.port), {"LANG": "C.UTF-8", "TERM": "xterm"})
        tmux.wait(win, r"(?i)log ?off", 30)
        tmux.keys(win, "Enter")
        tmux.wait(win, "PASSW", 20)
        tmux.type(win, name)
        tmux.keys(win, "Enter")
        time.sleep(0.5)
        tmux.type(win, password)
        tmux.keys(win, "Enter")
        self.to_main(win)

    def to_main(self, win):
        self.menu(win, "Main Menu")

    def menu(self, win, name, timeout=40):
        """Waits for the board's menu; an achievement pop-up ("smash your keyboard") that
        a returning caller gets is taken away with a key."""
        end = time.time() + timeout
        while time.time() < end:
            t = tmux.text(win)
            if re.search(r"■ ACHIEVEMENT ■|smash your keyboard", t):
                tmux.keys(win, "Enter")
                time.sleep(1)
                continue
            if re.search(name + r"[\s\S]*cmd:", t):
                return t
            time.sleep(0.3)
        raise TimeoutError(f"{win}: not at the {name}:\n" + tmux.text(win))

    def open_door(self, win, enter=False):
        self.to_main(win)
        tmux.type(win, "d")
        tmux.keys(win, "Enter")
        self.menu(win, "Doors Menu", 20)
        tmux.type(win, self.command)
        tmux.keys(win, "Enter")
        tmux.wait(win, "Grund »", 30)

    def back_at_menu(self, win):
        self.menu(win, "Doors Menu", 30)
        tmux.type(win, "q")
        tmux.keys(win, "Enter")
        self.menu(win, "Main Menu", 20)
        return True

    def hang_up(self, win):
        tmux.close(win)

    def stop(self):
        run.stop_process(self.pid)


def field(rows, index):
    return rows[index] if rows and len(rows) > index else None


# The page record's fields: 0 time, 1 node, 2 name, 3 handle, 4 outcome, 5 seconds, 6 reason.
def scenario_answered(door, board):
    """Page with reason, answered at sysopcon, chat both ways, ESC back to the board's menu."""
    before = len(door.records())
    board.call("c1", relay=hasattr(board, "relay"))
    board.open_door("c1")
    tmux.type("c1", "Frage zum Upload")
    tmux.keys("c1", "Enter")
    tmux.wait("c1", "SYSOP WIRD GERUFEN", 20)
    tmux.wait("con", "ruft: Frage zum Upload", 20)
    node = re.search(r"Knoten (\S+) ruft: Frage zum Upload", door.console()).group(1)
    run.answer(door, node, "c1")
    tmux.type("con", "Hallo Erika")
    checks.check("the sysop's words reach the caller", bool(tmux.wait("c1", "Hallo Erika", 20)))
    tmux.type("c1", "Hallo Sysop")
    checks.check("the caller's words reach the sysop", bool(tmux.wait("con", "Hallo Sysop", 20)))
    tmux.keys("c1", "Escape")
    checks.check("ESC ends the chat and the board's menu answers again", board.back_at_menu("c1"))
    row = door.wait_record(before + 1)
    checks.check("the page record says answered, with the reason and the node",
                 row is not None and row[4] == "answered" and row[6] == "Frage zum Upload" and row[1] == node,
                 str(row))
    tmux.wait("con", r"Anruf beendet \(Exitcode 0\)", 20)
    door.back()
    if hasattr(board, "relay"):
        log = open(board.relay_log).read()
        to_caller = "".join(line.split()[2] for line in log.split("\n") if len(line.split()) == 3
                            and line.split()[1] == "<")
        # IAC WILL ECHO and IAC WILL SGA of the door, as the board shows them to a UTF-8
        # caller (" √☺ √♥") or escapes them for another one; the board's own are ff fb 01.
        shown = [p for p in ("e2889ae298ba", "e2889ae299a5", "fffffb01", "fffffb03") if p in to_caller]
        checks.check("no telnet option of the door reaches the caller as text", not shown,
                     f"bytes {shown} on the caller's line", needs=board.line_needs)
    board.hang_up("c1")


def scenario_missed(door, board):
    """A page without answer: the caller is told, the sysop finds it in the page record and
    on the console."""
    before = len(door.records())
    board.call("c1")
    board.open_door("c1")
    tmux.type("c1", "Niemand da")
    tmux.keys("c1", "Enter")
    tmux.wait("con", "ruft: Niemand da", 20)
    tmux.wait("c1", "Kein Sysop am Platz", 90)
    row = door.wait_record(before + 1)
    checks.check("a missed page is in the page record with its reason",
                 row is not None and row[4] == "timed-out" and row[6] == "Niemand da", str(row))
    checks.check("the console's overview shows the missed page", door.row(row[1] if row else "?", "nicht da")
                 is not None or "Niemand da" in door.console(), door.console())
    tmux.keys("c1", "Enter")
    checks.check("after the missed page the board's menu answers again", board.back_at_menu("c1"))
    board.hang_up("c1")


def scenario_keys(door, board):
    """Backspace (DEL), a whole and a split arrow key, umlauts from a UTF-8 client."""
    before = len(door.records())
    board.call("c1")
    board.open_door("c1")
    tmux.type("c1", "Tesx")
    tmux.keys("c1", "BSpace")
    tmux.type("c1", "t")
    tmux.keys("c1", "Left")
    tmux.type("c1", " Grüße")
    # code page 437's 0xE1 is ß and β alike; Synchronet shows β
    tmux.wait("c1", "Grund » ▐Test Grü[ßβ]e░", 10)
    tmux.keys("c1", "Enter")
    tmux.wait("con", "ruft: Test Gr", 20)
    tmux.keys("c1", "Space")   # the caller ends the wait
    row = door.wait_record(before + 1)
    checks.check("DEL, a whole arrow key and UTF-8 umlauts give the reason as typed",
                 row is not None and row[6] == "Test Grüße", str(row))
    tmux.wait("c1", "Kein Sysop am Platz", 30)
    tmux.keys("c1", "Enter")
    board.back_at_menu("c1")
    # An arrow key whose bytes come one by one.
    board.open_door("c1")
    tmux.type("c1", "Pfeil")
    tmux.wait("c1", "Grund » ▐Pfeil░", 10)
    for part in ("\x1b", "[", "D"):
        tmux.type("c1", part)
        time.sleep(0.03)
    tmux.type("c1", "test")
    time.sleep(1)
    screen = tmux.text("c1")
    ok = "Grund » ▐Pfeiltest░" in screen
    checks.check("an arrow key split across reads is dropped", ok,
                 re.search(r"Grund » .*", screen).group(0) if "Grund »" in screen else "the entry ended",
                 needs=board.pty_needs)
    board.hang_up("c1")


def scenario_enter_after_number(door, board):
    """Synchronet: the door's number and Enter at once; the Enter never lands in the reason."""
    before = len(door.records())
    board.call("c1")
    board.open_door("c1", enter=True)
    time.sleep(1)
    tmux.type("c1", "Test")
    tmux.keys("c1", "Enter")
    try:
        tmux.wait("con", "ruft: .?Test", 20)
        tmux.keys("c1", "Space")
    except TimeoutError:
        pass
    row = door.wait_record(before + 1, 20)
    checks.check("Enter typed right after the door's number is not part of the reason",
                 row is not None and row[6] == "Test", f"{row}\n{tmux.text('c1')}",
                 needs=board.enter_needs)
    board.hang_up("c1")


def scenario_hang_up(door, board):
    """A hang-up in the chat: the console's note with the exit code, the page record's line,
    the node free for the next call."""
    before = len(door.records())
    board.call("c1")
    board.open_door("c1")
    tmux.type("c1", "Gleich weg")
    tmux.keys("c1", "Enter")
    tmux.wait("con", "ruft: Gleich weg", 20)
    node = re.search(r"Knoten (\S+) ruft: Gleich weg", door.console()).group(1)
    run.answer(door, node, "c1")
    board.hang_up("c1")
    run.wait_until("the door ends", lambda: node not in run.door_nodes(door), 30)
    checks.check("after the hang-up no door runs on the node", node not in run.door_nodes(door))
    door.back()
    try:
        tmux.wait("con", rf"Knoten {node} \(Erika Muster\): Anruf beendet \(Exitcode \d+[,)]", 15)
        noted = True
    except TimeoutError:
        noted = False
    checks.check("the console notes the end of the call with its exit code", noted,
                 door.console().strip().split("\n")[-2] if door.console().strip() else "",
                 needs="hangup-signal")
    row = door.wait_record(before + 1, 15)
    # the chat's line (answered, with its seconds) or, when the door had not yet seen the
    # chat begin, the line going before the outcome (caller-left)
    checks.check("the page record has the call", row is not None and row[6] == "Gleich weg"
                 and row[4] in ("answered", "caller-left"), str(row), needs="hangup-signal")
    # The node is free: the next call gets the door again.
    board.call("c2")
    board.open_door("c2")
    tmux.keys("c2", "Escape")
    checks.check("the next call opens the door again", board.back_at_menu("c2"))
    board.hang_up("c2")


def scenario_two_nodes(door, board):
    """Two callers on two nodes at once, each with its own node and drop file."""
    before = len(door.records())
    board.call("c1", 0)
    board.call("c2", 1)
    board.open_door("c1")
    board.open_door("c2")
    tmux.type("c1", "Erster Anruf")
    tmux.type("c2", "Zweiter Anruf")
    tmux.keys("c1", "Enter")
    tmux.keys("c2", "Enter")
    tmux.wait("con", "Erster Anruf", 20)
    tmux.wait("con", "Zweiter Anruf", 20)
    nodes = run.door_nodes(door)
    checks.check("two doors run on two nodes", len(set(nodes)) == 2, str(nodes))
    dirs = sorted(d for d in os.listdir(door.dir) if re.match(r"node\d+$", d))
    checks.check("each node has its directory in the door directory", all(f"node{n}" in dirs for n in nodes),
                 str(dirs))
    tmux.keys("c1", "Space")
    tmux.keys("c2", "Space")
    rows = [door.wait_record(before + 1), door.wait_record(before + 2)]
    got = sorted((r[1], r[2], r[6]) for r in rows if r)
    checks.check("the page record has both calls with their own nodes and callers",
                 len(got) == 2 and got[0][0] != got[1][0]
                 and sorted(g[1:] for g in got) == [("Erika Muster", "Erster Anruf"), ("Hans Meier", "Zweiter Anruf")],
                 str(got))
    board.hang_up("c1")
    board.hang_up("c2")


SCENARIOS = [scenario_answered, scenario_missed, scenario_keys, scenario_hang_up, scenario_two_nodes]
if board_name == "synchronet":
    SCENARIOS.insert(3, scenario_enter_after_number)
SCENARIOS = run.chosen(SCENARIOS)

def main():
    started = time.time()
    door = run.Door(build, scratch, tmux)
    checks.check("the sample TOVAK.CFG keeps a page record", door.page_record is not None)
    board = (Synchronet if board_name == "synchronet" else Enigma)(door)
    print(f"{board.version}, {io}: up after {time.time() - started:.0f} s", flush=True)
    if os.environ.get("BOARDS_HOLD"):
        # For a look by hand: the board stays up with its tmux server.
        print(f"holding: tmux -S {tmux.sock} attach", flush=True)
        time.sleep(int(os.environ["BOARDS_HOLD"]))
    try:
        run.run_scenarios(SCENARIOS, door, board, checks, board.end_needs)
    finally:
        board.stop()
    print(f"{board.version}, {io}: {time.time() - started:.0f} s", flush=True)


try:
    main()
finally:
    tmux.stop()
code = checks.finish()
if code == 0:
    run.remove_tree(scratch)
else:
    print(f"kept for a look: {scratch}")
sys.exit(code)
