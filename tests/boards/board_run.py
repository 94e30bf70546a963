"""What the board tests share: a private tmux server for the callers and the sysop console,
the door directory installed from the build tree, README's board sections, the page record,
and the tally of checks.

A check that needs a change of the door not made yet names it (`needs=`); until that name is
in LANDED it is reported as pending and does not fail the run, unless BOARDS_STRICT=1 is set,
which shows every open finding as a failure."""
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import traceback

# The door's changes the board tests wait for; a check that needs one of these is held to
# account once its name is here.
LANDED = {"passthru-raw", "cooked-pty", "hangup-signal"}
NEEDS = {
    "passthru-raw": "door32-run.sh serving Synchronet's passthru socket raw",
    "cooked-pty": "the stdio line undoing the cooked terminal (LF as Enter, split arrow keys)",
    "hangup-signal": "SIGHUP as a hang-up (outcome, exit code on the console)",
    "stdio-hangup": "the door on ENiGMA½'s stdio ending when a second node's caller hangs up",
}
SKIPPED = 77


def skip(why):
    print(f"skipped: {why}")
    sys.exit(SKIPPED)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def listening(port):
    """Whether a TCP socket listens on the port (without connecting to it)."""
    with open("/proc/net/tcp") as f:
        return any(line.split()[1].endswith(f":{port:04X}") and line.split()[3] == "0A"
                   for line in f.readlines()[1:])


class Checks:
    def __init__(self):
        self.strict = os.environ.get("BOARDS_STRICT") == "1"
        self.passed = 0
        self.failed = []
        self.pending = []

    def check(self, what, ok, detail="", needs=None):
        if ok:
            self.passed += 1
            print(f"  ok       {what}", flush=True)
            return True
        line = f"{what}" + (f": {detail}" if detail else "")
        if needs and needs not in LANDED and not self.strict:
            self.pending.append(line)
            print(f"  PENDING  {line} (waits for {NEEDS[needs]})", flush=True)
        else:
            self.failed.append(line)
            print(f"  FAILED   {line}", flush=True)
        return False

    def crashed(self, scenario, error):
        self.failed.append(f"{scenario}: {error}")
        print(f"  FAILED   {scenario}: {type(error).__name__}: {error}", flush=True)

    def finish(self):
        for line in self.pending:
            print(f"pending: {line}")
        print(f"{self.passed} passed, {len(self.failed)} failed")
        return 1 if self.failed else 0


class Tmux:
    """A private tmux server; one window per caller or console, 80 x 25."""

    def __init__(self, sock):
        self.sock = sock
        self.run("new-session", "-d", "-s", "board", "-n", "idle", "-x", "80", "-y", "25", "sleep 100000")

    def run(self, *args, check=True):
        return subprocess.run(["tmux", "-S", self.sock, *args], check=check, capture_output=True,
                              text=True).stdout

    def open(self, win, command, env=None):
        full = "env " + " ".join(f"{k}={v}" for k, v in (env or {}).items()) + " " + command
        self.run("new-window", "-d", "-t", "board", "-n", win, full)
        self.run("resize-window", "-t", f"board:{win}", "-x", "80", "-y", "25", check=False)

    def close(self, win):
        self.run("kill-window", "-t", f"board:{win}", check=False)

    def alive(self, win):
        return win in self.run("list-windows", "-F", "#W", check=False).split()

    def text(self, win):
        return self.run("capture-pane", "-p", "-t", f"board:{win}", check=False)

    def keys(self, win, *keys):
        self.run("send-keys", "-t", f"board:{win}", *keys)

    def type(self, win, text):
        self.run("send-keys", "-t", f"board:{win}", "-l", text)

    def wait(self, win, pattern, timeout=30, absent=False):
        end = time.time() + timeout
        while True:
            t = self.text(win)
            if (re.search(pattern, t) is not None) != absent:
                return t
            if time.time() > end:
                raise TimeoutError(f"{win}: {'still' if absent else 'never'} saw {pattern!r}; screen:\n{t}")
            time.sleep(0.2)

    def stop(self):
        self.run("kill-server", check=False)


def readme_section(readme, title):
    text = open(readme, encoding="utf-8").read()
    start = text.index("#### " + title)
    end = text.find("\n####", start + 5)
    return text[start:end if end >= 0 else None]


def wait_until(what, test, timeout=30):
    end = time.time() + timeout
    while True:
        value = test()
        if value:
            return value
        if time.time() > end:
            raise TimeoutError(f"never: {what}")
        time.sleep(0.2)


class Door:
    """The door directory (cmake --install), the sysop console in a tmux window, the page record."""

    def __init__(self, build, scratch, tmux, socket=None, console=True):
        self.dir = os.path.join(scratch, "door")
        subprocess.run(["cmake", "--install", build, "--prefix", self.dir], check=True,
                       capture_output=True)
        self.tmux = tmux
        self.socket = socket or os.path.join(scratch, "sysop.sock")
        cfg = open(os.path.join(self.dir, "TOVAK.CFG"), encoding="latin-1").read()
        m = re.search(r"^PAGELOG\s+(\S+)", cfg, re.M)
        self.page_record = os.path.join(self.dir, m.group(1)) if m else None
        if console:
            self.open_console()

    def open_console(self, runner=""):
        """sysopcon at the door's socket, in its tmux window (run through `runner`, e.g.
        as the board's user)."""
        self.tmux.open("con", f"{runner} {self.dir}/sysopcon --socket {self.socket}", {"LANG": "C.UTF-8"})
        self.tmux.wait("con", "Warte auf einen Anruf")

    def console(self):
        return self.tmux.text("con")

    def records(self):
        """The page record's lines, each split at its tabs."""
        if not self.page_record or not os.path.exists(self.page_record):
            return []
        with open(self.page_record, encoding="utf-8", errors="replace") as f:
            return [line.rstrip("\n").split("\t") for line in f if line.strip()]

    def wait_record(self, count, timeout=30):
        try:
            wait_until(f"{count} page record lines", lambda: len(self.records()) >= count, timeout)
        except TimeoutError:
            pass
        rows = self.records()
        return rows[count - 1] if len(rows) >= count else None

    def take(self, node, state=None):
        """At the console's overview: take the door of that node (its row's number)."""
        self.back()
        row = self.row(node, state)
        if row is None:
            raise TimeoutError(f"console: no row for node {node}:\n{self.console()}")
        self.tmux.type("con", row)

    def row(self, node, state=None):
        for line in self.console().split("\n"):
            m = re.match(r"^[> ](\d+)\s+(\S+)\s+(.*)$", line)
            if m and m.group(2) == str(node) and (state is None or state in m.group(3)):
                return m.group(1)
        return None

    def back(self):
        """Back to the console's overview (Ctrl-])."""
        if "Warte auf einen Anruf" in self.console() or re.search(r"^ Nr Knoten", self.console(), re.M):
            return
        self.tmux.keys("con", "C-]")
        self.tmux.wait("con", r"Nr Knoten|Warte auf einen Anruf", 10)

    def processes(self):
        """The door processes running from this door directory."""
        found = []
        for pid in os.listdir("/proc"):
            if not pid.isdigit():
                continue
            try:
                exe = os.readlink(f"/proc/{pid}/exe")
            except OSError:
                continue
            if exe == os.path.join(self.dir, "chatdoor"):
                found.append(int(pid))
        return found


def scratch_dir(name):
    """A scratch directory under /tmp (short paths for the sockets), removed after a pass."""
    return tempfile.mkdtemp(prefix=f"boards-{name}-")


def remove_tree(path):
    shutil.rmtree(path, ignore_errors=True)


def stop_process(pid, timeout=20):
    """SIGTERM to a process, then SIGKILL when it is still there after the timeout."""
    try:
        os.kill(pid, 15)
        end = time.time() + timeout
        while time.time() < end:
            os.kill(pid, 0)
            time.sleep(0.2)
        os.kill(pid, 9)
    except ProcessLookupError:
        pass


def environment_of(pid, name):
    """The value of `name` in a process's environment, or None."""
    try:
        env = open(f"/proc/{pid}/environ", "rb").read().split(b"\0")
    except OSError:
        return None
    for item in env:
        if item.startswith(name.encode() + b"="):
            return item[len(name) + 1:].decode()
    return None


def door_nodes(door):
    """The nodes (DOOR_NODE) of the doors running from the door directory."""
    return sorted(n for n in (environment_of(p, "DOOR_NODE") for p in door.processes()) if n)


def answer(door, node, win):
    """The sysop takes the paging door of the node at the console and answers with a key
    once the wait has begun; the chat opens on the caller's screen."""
    tmux = door.tmux
    door.take(node, "ruft")
    tmux.wait("con", "EINE TASTE BEENDET DAS WARTEN", 20)
    for _ in range(3):
        tmux.keys("con", "Space")
        try:
            return tmux.wait(win, "HANS MEIER", 10)
        except TimeoutError:
            pass
    raise TimeoutError(f"{win}: the chat did not open:\n{tmux.text(win)}")


def chosen(scenarios):
    """For a look by hand, BOARDS_ONLY names the scenarios to run, e.g. BOARDS_ONLY=keys,hang_up."""
    if not os.environ.get("BOARDS_ONLY"):
        return scenarios
    return [f for f in scenarios if f.__name__[9:] in os.environ["BOARDS_ONLY"].split(",")]


def run_scenarios(scenarios, door, board, checks, end_needs=None, after=None):
    """Each scenario in turn; one scenario's fault leaves the others to run. Every door
    of a scenario ends (and writes its record) before the next begins; `after` runs
    between them."""
    for scenario in scenarios:
        print(f"{scenario.__name__[9:]}: {scenario.__doc__.split(chr(10))[0]}", flush=True)
        try:
            scenario(door, board)
            try:
                wait_until("the doors end", lambda: not door.processes(), 30)
            except TimeoutError:
                pass
            checks.check("every door of the scenario ends once its caller is gone", not door.processes(),
                         f"still running on nodes {door_nodes(door)}\n{door.console()}", needs=end_needs)
        except Exception as error:
            checks.crashed(scenario.__name__, error)
            traceback.print_exc()
            print("the console's screen:\n" + door.console(), flush=True)
            for win in ("c1", "c2"):
                board.hang_up(win)
            try:
                door.back()
                wait_until("the doors end", lambda: not door.processes(), 30)
            except TimeoutError:
                pass
        for pid in door.processes():  # the next scenario starts clean
            stop_process(pid, 5)
        if after:
            after()
