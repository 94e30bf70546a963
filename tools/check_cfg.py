#!/usr/bin/env python3
"""Checks a TOVAK.CFG against the door's keyword scan.

The door does not read the file line by line: for every keyword it scans the file from
its first byte and takes the first place where the keyword's letters stand, also inside
a longer keyword, a value or a comment that the scan did not recognise as one. This
tool runs that same scan for every keyword the door reads and compares its result with
what a reader of the file sees: the value on the keyword's own line. It also warns
about comments that contain a keyword's letters, which a scan can trip over.

Usage: check_cfg.py [TOVAK.CFG]   (exit code 0: every keyword yields its own line's value)
"""

import sys

# Every keyword the door reads, in the order of its configuration table.
KEYWORDS = [
    "COM", "BAUD", "SOUND",
    "SYSWIN-X1", "SYSWIN-X2", "SYSWIN-Y2", "SYSWIN-Y1", "STXTFGCOL", "STXTBGCOL",
    "USRWIN-X1", "USRWIN-X2", "USRWIN-Y2", "USRWIN-Y1", "UTXTFGCOL", "UTXTBGCOL",
    "SYSNAME-X", "SYSNAME-Y", "SYSNAME", "USRNAME-X", "USRNAME-Y", "USRHAND-X", "USRHAND-Y",
    "REASON-X", "REASON-Y", "LAENGE", "LOGFILE", "MLAENGE", "ML-TEXT", "ML-X", "ML-Y",
    "WFS-X", "WFS-Y", "ROTATE-X", "ROTATE-Y", "WFS-S", "WFS2-S", "WFS2-X", "WFS2-Y",
    "WAITBARX", "WAITBARY", "SECWAIT",
]

CR, CTRL_Z, BLANK, SEMICOLON = 13, 26, 32, ord(";")


def upper(byte):
    """Upper-cases a-z only, as the door does; umlauts stay as they are."""
    return byte - 32 if ord("a") <= byte <= ord("z") else byte


class Scan:
    """The door's character reader over the bytes of one file."""

    def __init__(self, data):
        self.data = data
        self.pos = 0
        self.c = CTRL_Z

    def read(self):
        # Past the last byte the reader yields a Ctrl-Z.
        if self.pos < len(self.data):
            self.c = self.data[self.pos]
            self.pos += 1
        else:
            self.c = CTRL_Z

    def ended(self):
        return self.pos >= len(self.data) or self.data[self.pos] == CTRL_Z

    def next_ends_line(self):
        return self.pos >= len(self.data) or self.data[self.pos] in (CR, CTRL_Z)

    def pass_blanks_and_comment(self, skip_last_of_line):
        while self.c == BLANK:
            self.read()
        if self.c == SEMICOLON:
            while True:
                self.read()
                if self.c == CR or self.ended():
                    break
        if skip_last_of_line and self.next_ends_line():
            self.read()


def scan_keyword(data, keyword):
    """Returns (value, offset of the match) as the door finds them, or None."""
    key = [upper(b) for b in keyword.encode("ascii")]
    s = Scan(data)
    while True:
        candidate = []
        s.read()
        s.pass_blanks_and_comment(skip_last_of_line=True)
        start = s.pos - 1
        if upper(s.c) == key[0]:
            for _ in key:
                candidate.append(upper(s.c))
                s.read()
        if candidate == key:
            break
        if s.ended():
            return None
    if s.ended():
        return None
    s.pass_blanks_and_comment(skip_last_of_line=False)
    value = bytearray()
    while s.c not in (BLANK, CR, CTRL_Z):
        value.append(upper(s.c))
        s.read()
    value = bytes(value[:255]).replace(b"_", b" ")
    return value, start


def lines_of(data):
    """Splits at CR (the door's only line end) and drops the LF after it."""
    out = []
    for raw in data.split(b"\r"):
        if raw.startswith(b"\n"):
            raw = raw[1:]
        out.append(raw)
    return out


def read_as_written(data, keyword):
    """The value a reader sees: the first line that starts with the keyword."""
    for number, line in enumerate(lines_of(data), start=1):
        words = line.lstrip(b" ").split(b" ")
        if words and bytes(upper(b) for b in words[0]) == keyword.encode("ascii"):
            rest = line.lstrip(b" ")[len(words[0]):].lstrip(b" ")
            value = b"" if rest.startswith(b";") else rest.split(b" ")[0]
            value = bytes(upper(b) for b in value).replace(b"_", b" ")
            return value, number
    return None


def line_number_at(data, offset):
    return data[:offset].count(b"\r") + 1


def check(data):
    """Returns the list of problems and the list of warnings for one file's bytes."""
    problems, warnings = [], []
    if b"\r" not in data and b"\n" in data:
        return ["the file has LF line ends only; the door needs CR LF"], warnings
    for keyword in KEYWORDS:
        written = read_as_written(data, keyword)
        found = scan_keyword(data, keyword)
        if written is None:
            problems.append(f"{keyword}: no line starts with it")
            continue
        if found is None:
            problems.append(f"{keyword}: the door's scan does not find it")
            continue
        value, line = written
        got, offset = found
        if got != value or line_number_at(data, offset) != line:
            problems.append(
                f"{keyword}: line {line} says {value.decode('cp437')!r}, but the scan finds "
                f"it in line {line_number_at(data, offset)} and reads {got.decode('cp437')!r}")
    for number, line in enumerate(lines_of(data), start=1):
        text = line.lstrip(b" ")
        comment = text if text.startswith(b";") else b""
        if not comment and b";" in text:
            comment = text[text.index(b";"):]
        folded = bytes(upper(b) for b in comment)
        for keyword in KEYWORDS:
            if keyword.encode("ascii") in folded:
                warnings.append(f"line {number}: the comment contains {keyword}")
    return problems, warnings


def main(argv):
    path = argv[1] if len(argv) > 1 else "TOVAK.CFG"
    with open(path, "rb") as f:
        data = f.read()
    problems, warnings = check(data)
    for w in warnings:
        print(f"{path}: warning: {w}")
    for p in problems:
        print(f"{path}: {p}")
    if problems or warnings:
        return 1
    print(f"{path}: all {len(KEYWORDS)} keywords yield the value of their own line")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
