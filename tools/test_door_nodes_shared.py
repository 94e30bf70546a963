#!/usr/bin/env python3
"""door-nodes.sh on a host that other local users share, run as inetd runs it (from /,
as an unprivileged user, the connection as standard input and output): a nodes
directory that another user made first is refused and leads no caller's reason into
the door user's files; so is one in a directory anybody may swap it in; a missing one is made the door
user's; no other user can hold
a node's lock; and 24 and 96 callers who press Enter at one moment each find their
reason in the shared CHAT.LOG exactly once and whole.

Runs as root (the door as nobody, the other user as daemon); as a plain user it runs
the callers only.

Usage: test_door_nodes_shared.py BUILD_DIR
"""

import os
import pwd
import re
import socket
import subprocess
import sys
import tempfile
import time

TIMEOUT = 60


def read(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except FileNotFoundError:
        return b""


def as_user(user):
    if user is None:
        return None

    def become():
        os.setgid(user.pw_gid)
        os.setgroups([])
        os.setuid(user.pw_uid)
    return become


class Caller:
    def __init__(self, listener, start):
        self.sock = socket.create_connection(listener.getsockname())
        conn, _ = listener.accept()
        self.process = start(conn)
        conn.close()
        self.sock.setblocking(False)
        self.seen = b""

    def poll(self):
        try:
            chunk = self.sock.recv(65536)
        except (BlockingIOError, ConnectionResetError):
            return
        self.seen += chunk

    def hang_up(self):
        self.sock.close()
        try:
            return self.process.wait(TIMEOUT)
        except subprocess.TimeoutExpired:
            self.process.kill()
            return self.process.wait()


def wait_all(callers, text):
    end = time.time() + TIMEOUT
    while time.time() < end:
        for caller in callers:
            caller.poll()
        if all(text in caller.seen for caller in callers):
            return True
        time.sleep(0.05)
    return False


def main(argv):
    build = argv[1]
    failures = 0

    def check(name, ok, detail=""):
        nonlocal failures
        if not ok:
            failures += 1
            print("FAIL %s %s" % (name, detail))

    door_user = stranger = None
    if os.getuid() == 0:
        try:
            door_user, stranger = pwd.getpwnam("nobody"), pwd.getpwnam("daemon")
        except KeyError:
            print("SKIP: running as root, without the users nobody and daemon to play the door's and another")
            return 0

    with tempfile.TemporaryDirectory() as tmp:
        os.chmod(tmp, 0o755)
        door = os.path.join(tmp, "door")
        subprocess.run(["cmake", "--install", build, "--prefix", door], check=True, stdout=subprocess.DEVNULL)
        home = os.path.join(tmp, "home")
        os.mkdir(home)
        public = os.path.join(tmp, "public")  # a /tmp of its own
        os.mkdir(public)
        os.chmod(public, 0o1777)
        if door_user:
            for top, dirs, files in os.walk(door):
                for entry in [top] + [os.path.join(top, n) for n in dirs + files]:
                    os.chown(entry, door_user.pw_uid, door_user.pw_gid)
            os.chown(home, door_user.pw_uid, door_user.pw_gid)
        script = os.path.join(door, "door-nodes.sh")

        def run(nodes_dir, count, conn, err):
            return subprocess.Popen([script, "--nodes", str(count), nodes_dir], cwd="/",
                                    env={"PATH": "/usr/bin:/bin"}, stdin=conn.fileno(), stdout=conn.fileno(),
                                    stderr=err, preexec_fn=as_user(door_user), close_fds=True)

        listener = socket.socket()
        listener.bind(("127.0.0.1", 0))
        listener.listen(128)

        if stranger:
            # The door user's file that a planted link leads to.
            victim = os.path.join(home, ".bashrc")
            with open(victim, "wb") as f:
                f.write(b"# bashrc\n")
            os.chown(victim, door_user.pw_uid, door_user.pw_gid)
            for mode in (0o1777, 0o777, 0o755):
                planted = os.path.join(public, "tovak-nodes-%o" % mode)
                os.mkdir(planted)
                os.chown(planted, stranger.pw_uid, stranger.pw_gid)
                os.chmod(planted, mode)
                subprocess.run(["ln", "-s", victim, os.path.join(planted, "CHAT.LOG")], check=True,
                               preexec_fn=as_user(stranger))
                errors = os.path.join(tmp, "planted.err")
                with open(errors, "wb") as err:
                    caller = Caller(listener, lambda conn: run(planted, 4, conn, err))
                    caller.sock.sendall(b"x;touch /tmp/p;#\r\n")
                    code = caller.hang_up()
                check("planted %o refused" % mode, code == 1 and b"refused" in read(errors), repr(read(errors)))
                check("planted %o: the victim untouched" % mode, read(victim) == b"# bashrc\n", repr(read(victim)))

        # A nodes directory that anybody could swap for another is refused as well.
        open_parent = os.path.join(tmp, "open-parent")
        os.mkdir(open_parent)
        os.chmod(open_parent, 0o777)
        errors = os.path.join(tmp, "open-parent.err")
        with open(errors, "wb") as err:
            caller = Caller(listener, lambda conn: run(os.path.join(open_parent, "nodes"), 4, conn, err))
            code = caller.hang_up()
        check("nodes in a parent open to all refused", code == 1 and b"refused" in read(errors), repr(read(errors)))

        # A missing nodes directory is made the door user's; its locks are its alone.
        nodes = os.path.join(home, "nodes")
        caller = Caller(listener, lambda conn: run(nodes, 2, conn, subprocess.DEVNULL))
        check("missing directory: page screen", wait_all([caller], "Grund".encode()), repr(caller.seen[-200:]))
        info = os.stat(nodes)
        check("nodes directory 0750", info.st_mode & 0o7777 == 0o750, oct(info.st_mode))
        check("nodes directory the door user's", info.st_uid == (door_user.pw_uid if door_user else os.getuid()))
        locks = os.stat(os.path.join(nodes, "locks"))
        check("locks directory 0700", locks.st_mode & 0o7777 == 0o700, oct(locks.st_mode))
        lock = os.stat(os.path.join(nodes, "locks", "node1.lock"))
        check("lock file 0600", lock.st_mode & 0o7777 == 0o600, oct(lock.st_mode))
        if stranger:
            # Another user cannot open a lock to hold it: the next caller gets node 2.
            grab = subprocess.run(["flock", "-n", os.path.join(nodes, "locks", "node2.lock"), "true"],
                                  preexec_fn=as_user(stranger), stderr=subprocess.DEVNULL)
            check("foreign lock refused", grab.returncode != 0)
            holder = subprocess.Popen(["flock", "-n", os.path.join(nodes, "locks", "node2.lock"), "sleep", "30"],
                                      preexec_fn=as_user(stranger), stderr=subprocess.DEVNULL)
            second = Caller(listener, lambda conn: run(nodes, 2, conn, subprocess.DEVNULL))
            check("a node despite another user", wait_all([second], "Grund".encode()), repr(second.seen[-200:]))
            holder.kill()
            holder.wait()
            second.hang_up()
        caller.hang_up()

        # Callers who press Enter at one moment: every reason in CHAT.LOG once and whole.
        for count in (24, 96):
            nodes = os.path.join(home, "nodes-%d" % count)
            callers = [Caller(listener, lambda conn: run(nodes, count, conn, subprocess.DEVNULL))
                       for _ in range(count)]
            check("%d callers: page screens" % count, wait_all(callers, "Grund".encode()))
            reasons = [b"Anrufer %02d fragt nach dem Upload-Bereich" % i for i in range(count)]
            for caller, reason in zip(callers, reasons):
                caller.sock.sendall(reason + b"\r\n")
            log = os.path.join(nodes, "CHAT.LOG")
            end = time.time() + TIMEOUT
            while time.time() < end and read(log).count(b"<\r\n") < count:
                time.sleep(0.1)
            for caller in callers:
                caller.hang_up()
            lines = read(log).split(b"\r\n")
            check("%d callers: log ends with a line end" % count, lines[-1] == b"", repr(lines[-1][:80]))
            entries = [line for line in lines[:-1] if b"REAS0N" in line]
            check("%d callers: only whole lines" % count,
                  all(re.fullmatch(rb"> \d+:\d+:\d+  (CREAtEd NEW l0GfilE |ToVAK ChAt V0\.1 : REAS0N ENtEREd>.*<)", line)
                      for line in lines[:-1]), repr(lines[:3]))
            check("%d callers: the creation line first" % count, b"CREAtEd NEW l0GfilE" in lines[0])
            for reason in reasons:
                found = sum(1 for line in entries if line.endswith(b">" + reason + b"<"))
                check("%d callers: %s once" % (count, reason.decode()), found == 1, "%d times" % found)
            check("%d callers: nothing else" % count, len(entries) == count, "%d entries" % len(entries))
        listener.close()

    if failures == 0:
        print("door-nodes.sh: no stranger's directory or lock, and every caller's reason in the log")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
