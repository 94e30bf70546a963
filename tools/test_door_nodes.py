#!/usr/bin/env python3
"""Runs README's inetd and systemd lines for socket activation as written (taken from
README itself), as inetd and systemd start them: from /, as an unprivileged user, the
connection as standard input and output. Two telnet callers at once get nodes 1 and 2,
each its own board directory, the page record and the chat log land in the nodes
directory, and a node is free again when its call ends; a caller who finds every node
taken is told so.

Usage: test_door_nodes.py README.md BUILD_DIR
"""

import os
import pwd
import re
import shlex
import socket
import subprocess
import sys
import tempfile
import time

TIMEOUT = 20


def section(readme):
    with open(readme, encoding="utf-8") as f:
        text = f.read()
    start = text.index("#### inetd or systemd socket activation")
    end = text.index("\n## ", start)
    return text[start:end]


def recipes(text):
    """The inetd line's program and arguments, and systemd's ExecStart with its
    Environment lines."""
    blocks = re.findall(r"```\n(.*?)```", text, re.S)
    inetd = [line for block in blocks for line in block.splitlines() if re.match(r"\d+ stream tcp nowait ", line)]
    unit = [line for block in blocks for line in block.splitlines()]
    execstart = [line[len("ExecStart="):] for line in unit if line.startswith("ExecStart=")]
    environment = [line[len("Environment="):] for line in unit if line.startswith("Environment=")]
    if len(inetd) != 1 or len(execstart) != 1:
        raise SystemExit("README: no single inetd line and ExecStart")
    fields = inetd[0].split()
    return {
        "inetd": (fields[5], fields[6:], {"PATH": "/usr/bin:/bin"}),
        "systemd": (shlex.split(execstart[0])[0], shlex.split(execstart[0]),
                    dict([("PATH", "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin")] +
                         [tuple(item.split("=", 1)) for e in environment for item in shlex.split(e)])),
    }


class Caller:
    def __init__(self, listener, start):
        self.sock = socket.create_connection(listener.getsockname())
        conn, _ = listener.accept()
        self.process = start(conn)
        conn.close()
        self.sock.settimeout(0.2)
        self.seen = b""

    def wait_for(self, text):
        end = time.time() + TIMEOUT
        while text not in self.seen and time.time() < end:
            try:
                chunk = self.sock.recv(65536)
            except socket.timeout:
                continue
            if not chunk:
                break
            self.seen += chunk
        return text in self.seen

    def send(self, data):
        self.sock.sendall(data)

    def drain(self):
        """Everything until the connection closes."""
        self.wait_for(b"\0never")

    def hang_up(self):
        self.sock.close()
        return self.process.wait(TIMEOUT)


def wait_until(done):
    end = time.time() + TIMEOUT
    while not done() and time.time() < end:
        time.sleep(0.05)
    return done()


def read(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except FileNotFoundError:
        return b""


def main(argv):
    readme, build = argv[1], argv[2]
    failures = 0

    def check(name, ok, detail=""):
        nonlocal failures
        if not ok:
            failures += 1
            print("FAIL %s %s" % (name, detail))

    text = section(readme)
    found = recipes(text)
    user = None
    if os.getuid() == 0:
        try:
            user = pwd.getpwnam("nobody")
        except KeyError:
            print("SKIP: running as root, and there is no user nobody to run the recipe as")
            return 0

    with tempfile.TemporaryDirectory() as tmp:
        os.chmod(tmp, 0o755)
        door = os.path.join(tmp, "door")
        subprocess.run(["cmake", "--install", build, "--prefix", door], check=True, stdout=subprocess.DEVNULL)
        with open(os.path.join(door, "TOVAK.CFG"), "rb") as f:
            config = f.read()
        with open(os.path.join(door, "TOVAK.CFG"), "wb") as f:
            f.write(b"PAGELOG pages.log\r\n" + config)
        # The door directory is the door user's, as for every board.
        if user:
            for top, dirs, files in os.walk(door):
                for entry in [top] + [os.path.join(top, n) for n in dirs + files]:
                    os.chown(entry, user.pw_uid, user.pw_gid)
        home = os.path.join(tmp, "home")
        os.mkdir(home)
        if user:
            os.chown(home, user.pw_uid, user.pw_gid)

        for name, (program, args, env) in found.items():
            nodes = os.path.join(home, name)

            def place(word):
                return (word.replace("/opt/tovak-chat", door).replace("/home/bbs/nodes", nodes)
                        .replace("/run/tovak/sysop.sock", os.path.join(tmp, "no-console.sock")))

            run_program = place(program)
            run_args = [place(a) for a in args]
            run_env = {k: place(v) for k, v in env.items()}
            journal = open(os.path.join(tmp, name + ".journal"), "wb")

            def become():
                if user:
                    os.setgid(user.pw_gid)
                    os.setgroups([])
                    os.setuid(user.pw_uid)

            def start(conn):
                err = journal.fileno() if name == "systemd" else conn.fileno()
                return subprocess.Popen(run_args, executable=run_program, cwd="/", env=run_env,
                                        stdin=conn.fileno(), stdout=conn.fileno(), stderr=err,
                                        preexec_fn=become, close_fds=True)

            listener = socket.socket()
            listener.bind(("127.0.0.1", 0))
            listener.listen(4)
            first, second = Caller(listener, start), Caller(listener, start)
            log = os.path.join(nodes, "CHAT.LOG")
            for caller in (first, second):
                check(name + " page screen", caller.wait_for(b"Grund"), repr(caller.seen[-200:]))
            # Both are on line at once; the reasons go one after the other, as the chat
            # log is made by the first.
            for caller, reason in ((first, b"Knoten A"), (second, b"Knoten B")):
                caller.send(reason + b"\r\n")
                check(name + " chat log in the nodes directory",
                      wait_until(lambda: reason + b"<" in read(log)), repr(read(log)))
            for caller in (first, second):
                check(name + " exit code", caller.hang_up() == 0)
            record = read(os.path.join(nodes, "PAGES.LOG")).decode("latin-1").splitlines()
            # Which of the two callers came first is the kernel's choice; they share no node.
            by_node = {line.split("\t")[1]: line.split("\t")[-1] for line in record}
            check(name + " two nodes", sorted(by_node) == ["1", "2"] and
                  sorted(by_node.values()) == ["Knoten A", "Knoten B"], repr(record))
            for node in ("node1", "node2"):
                check(name + " " + node, os.path.exists(os.path.join(nodes, node, "EXITINFO.BBS")))
            # Both calls are over: the next caller gets node 1 again.
            third = Caller(listener, start)
            check(name + " third caller", third.wait_for(b"Grund"))
            third.send(b"Wieder eins\r\n")
            check(name + " node 1 again", wait_until(lambda: b"Wieder eins<" in read(log)))
            third.hang_up()
            record = read(os.path.join(nodes, "PAGES.LOG")).decode("latin-1").splitlines()
            check(name + " node 1 again", len(record) == 3 and record[2].split("\t")[1] == "1", repr(record))
            listener.close()
            journal.close()

        # Every node taken: the caller is told so, and no door runs for it.
        nodes = os.path.join(home, "full")
        script = os.path.join(door, "door-nodes.sh")

        def start_one(conn):
            return subprocess.Popen([script, "--nodes", "1", nodes], cwd="/", env={"PATH": "/usr/bin:/bin"},
                                    stdin=conn.fileno(), stdout=conn.fileno(), stderr=conn.fileno(),
                                    preexec_fn=(lambda: (os.setgid(user.pw_gid), os.setgroups([]),
                                                         os.setuid(user.pw_uid))) if user else None)

        listener = socket.socket()
        listener.bind(("127.0.0.1", 0))
        listener.listen(4)
        busy = Caller(listener, start_one)
        check("one node", busy.wait_for(b"Grund"))
        turned_away = Caller(listener, start_one)
        check("all taken", turned_away.wait_for(b"Alle Knoten belegt") and turned_away.process.wait(TIMEOUT) == 1,
              repr(turned_away.seen))
        turned_away.drain()
        check("all taken, nothing else said", turned_away.seen == b"Alle Knoten belegt - bitte spaeter noch einmal.\r\n",
              repr(turned_away.seen))
        turned_away.hang_up()
        busy.hang_up()
        listener.close()

    if failures == 0:
        print("door-nodes.sh: the README recipes hold")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
