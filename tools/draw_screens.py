#!/usr/bin/env python3
"""Draws the sample door's screens and writes its configuration.

Writes CHAT.ANS, TOVAK.ANS, notavail.ans and notime.ans (code page 437 ANSI for the
80 x 25 PC screen) and TOVAK.CFG into sample/door/. The layout numbers of the
configuration and the places drawn on the screens come from the constants below, so
the two always agree. Run it again after a change; "--check" only compares.

Usage: draw_screens.py [--check] [OUTPUT_DIR]
"""

import os
import sys

WIDTH, HEIGHT = 80, 24  # rows 1-24; row 25 stays free so nothing ever scrolls

# PC text colours.
BLACK, BLUE, GREEN, CYAN, RED, MAGENTA, BROWN, GREY = range(8)
DGREY, LBLUE, LGREEN, LCYAN, LRED, LMAGENTA, YELLOW, WHITE = range(8, 16)
ANSI_OF_PC = [0, 4, 2, 6, 1, 5, 3, 7]

# ---------------------------------------------------------------- the layout

# Chat screen: the sysop's pane on top, the caller's below.
SYS_PANE = dict(x1=3, x2=78, y1=3, y2=11, fg=YELLOW, bg=BLACK)
USR_PANE = dict(x1=3, x2=78, y1=14, y2=22, fg=LCYAN, bg=BLACK)
NAME_COLOUR = (WHITE, BLUE)            # the colour CHAT.ANS ends in: names show in it
SYSNAME = "Hans_Meier"
SYSNAME_AT = (14, 2)
USRNAME_AT = (16, 13)
USRHAND_AT = (51, 13)
NAME_FIELD = 20                        # the door shows at most 20 characters of a name

# Page screen.
REASON_AT = (15, 13)                   # typing starts one column to the right
LAENGE = 50                            # at most LAENGE - 1 characters fit
MLAENGE = 3
FIELD_COLOUR = (WHITE, BLUE)           # the colour TOVAK.ANS ends in: the typed reason
WFS_S = "Der_Sysop_wird_gerufen_-_einen_Moment_bitte_..."
WFS2_S = "Eine_Taste_beendet_das_Warten."
WFS_Y, WFS2_Y = 17, 18
SECWAIT = 30
WAITBAR_AT = ((WIDTH - (SECWAIT + 6)) // 2 + 1, 20)
ROTATE_AT = (WAITBAR_AT[0] - 3, WAITBAR_AT[1])
ML_TEXT = "Das_ist_zu_kurz:_mindestens_3_Zeichen,_bitte!"
ML_Y = 15


def centred(text):
    """The column at which `text` stands centred on the 80 columns."""
    return (WIDTH - len(text)) // 2 + 1


def shown(value):
    """A configuration value as the door shows it: capitals, blanks for "_"."""
    return "".join(ch.upper() if "a" <= ch <= "z" else ch for ch in value).replace("_", " ")


WFS_X = centred(shown(WFS_S)) - 2      # the first wait text starts at WFS-X + 2
WFS2_X = centred(shown(WFS2_S))
ML_X = centred(shown(ML_TEXT))

# ---------------------------------------------------------------- drawing


class Screen:
    """An 80 x 24 grid of cells (character, colour, background)."""

    def __init__(self):
        self.cells = [[(" ", GREY, BLACK) for _ in range(WIDTH)] for _ in range(HEIGHT)]
        self.end_colour = (GREY, BLACK)
        self.end_cursor = None

    def put(self, x, y, text, fg, bg=BLACK):
        for i, ch in enumerate(text):
            col = x + i
            assert 1 <= col <= WIDTH and 1 <= y <= HEIGHT, (x, y, text)
            assert not (y == HEIGHT and col == WIDTH), "column 80 of row 24 would scroll"
            self.cells[y - 1][col - 1] = (ch, fg, bg)

    def centre(self, y, text, fg, bg=BLACK):
        self.put(centred(text), y, text, fg, bg)

    def fill(self, x1, y1, x2, y2, ch, fg, bg=BLACK):
        for y in range(y1, y2 + 1):
            self.put(x1, y, ch * (x2 - x1 + 1), fg, bg)

    def frame(self, x1, y1, x2, y2, fg, bg=BLACK, double=True):
        h, v, tl, tr, bl, br = "═║╔╗╚╝" if double else "─│┌┐└┘"
        self.put(x1, y1, tl + h * (x2 - x1 - 1) + tr, fg, bg)
        for y in range(y1 + 1, y2):
            self.put(x1, y, v, fg, bg)
            self.put(x2, y, v, fg, bg)
        self.put(x1, y2, bl + h * (x2 - x1 - 1) + br, fg, bg)

    def divider(self, x1, x2, y, fg, bg=BLACK, double=True):
        """A cross line inside a double frame, joined to its sides."""
        if double:
            self.put(x1, y, "╠" + "═" * (x2 - x1 - 1) + "╣", fg, bg)
        else:
            self.put(x1, y, "╟" + "─" * (x2 - x1 - 1) + "╢", fg, bg)

    def tab(self, x, y, label, frame_fg, label_fg, bg=BLACK):
        """A title set into a frame line: ╡ label ╞."""
        self.put(x, y, "╡", frame_fg, bg)
        self.put(x + 1, y, " " + label + " ", label_fg, bg)
        self.put(x + len(label) + 3, y, "╞", frame_fg, bg)
        return x + len(label) + 4

    def ansi(self):
        """The screen as code page 437 bytes: reset, clear, then one row at a time."""
        out = bytearray(b"\x1b[0m\x1b[2J")
        current = None
        for y in range(1, HEIGHT + 1):
            row = self.cells[y - 1]
            last = WIDTH
            while last > 0 and row[last - 1][0] == " " and row[last - 1][2] == BLACK:
                last -= 1
            if last == 0:
                continue
            out += b"\x1b[%d;1H" % y
            for ch, fg, bg in row[:last]:
                # A blank shows only its background, so its text colour may stay.
                if current is None or (ch != " " and fg != current[0]) or bg != current[1]:
                    want = (fg, bg) if ch != " " or current is None else (current[0], bg)
                    out += sgr(*want)
                    current = want
                out += ch.encode("cp437")
        if current != self.end_colour:
            out += sgr(*self.end_colour)
        if self.end_cursor:
            out += b"\x1b[%d;%dH" % (self.end_cursor[1], self.end_cursor[0])
        return bytes(out)


def sgr(fg, bg):
    """The colour sequence for a PC colour pair, as ANSI.SYS reads it."""
    bright = "1;" if fg > 7 else ""
    return ("\x1b[0;%s%d;%dm" % (bright, 30 + ANSI_OF_PC[fg % 8], 40 + ANSI_OF_PC[bg])).encode()


# A block font for the page screen's title, five rows high.
FONT = {
    "C": [" ▄█████▄", "██▀   ▀▀", "██      ", "██▄   ▄▄", " ▀█████▀"],
    "H": ["██    ██", "██    ██", "████████", "██    ██", "██    ██"],
    "A": [" ▄████▄ ", "██▀  ▀██", "████████", "██    ██", "██    ██"],
    "T": ["████████", "   ██   ", "   ██   ", "   ██   ", "   ██   "],
    "-": ["    ", "    ", "▀▀▀▀", "    ", "    "],
    "R": ["██████▄ ", "██   ▀██", "██████▀ ", "██  ▀█▄ ", "██    ██"],
    "U": ["██    ██", "██    ██", "██    ██", "██▄  ▄██", " ▀████▀ "],
    "F": ["████████", "██      ", "██████  ", "██      ", "██      "],
}


def big_text(s, x, y, text, colours):
    """Writes `text` in the block font, one colour per row, with a dark shadow."""
    rows = ["", "", "", "", ""]
    for i, letter in enumerate(text):
        for r in range(5):
            rows[r] += ("  " if i else "") + FONT[letter][r]
    for r, line in enumerate(rows):
        for i, ch in enumerate(line):
            if ch != " ":
                continue
            left = line[i - 1] if i > 0 else " "
            above = rows[r - 1][i - 1] if r > 0 and i > 0 else " "
            if left == "█" or above == "█":
                s.put(x + i, y + r, "░", DGREY)
        for i, ch in enumerate(line):
            if ch != " ":
                s.put(x + i, y + r, ch, colours[r])
    return len(rows[0])


# ---------------------------------------------------------------- the screens


def chat_screen():
    s = Screen()
    frame = LBLUE
    s.frame(1, 1, WIDTH, 23, frame)
    s.tab(3, 1, "ToVAK ChAt", frame, WHITE)
    s.tab(WIDTH - 16, 1, "Split-Chat", frame, LCYAN)
    title_bar(s, SYSNAME_AT[1], [("Sysop:", SYSNAME_AT[0])])
    s.divider(1, WIDTH, SYS_PANE["y2"] + 1, frame)
    title_bar(s, USRNAME_AT[1], [("Anrufer:", USRNAME_AT[0]), ("Alias:", USRHAND_AT[0])])
    # The keys, below the frame; row 24 stays clear of column 80.
    keys = [("ESC", "beendet den Chat"), ("Ctrl-F", "Textfarbe"), ("Ctrl-B", "Hintergrund")]
    x = 3
    for i, (key, what) in enumerate(keys):
        if i:
            s.put(x - 3, 24, "∙", DGREY)
        s.put(x, 24, key, WHITE)
        s.put(x + len(key) + 1, 24, what, GREY)
        x += len(key) + len(what) + 6
    s.end_colour = NAME_COLOUR
    return s


def title_bar(s, y, fields):
    """A pane's title bar: blue, fading out at both ends, with a label before each of
    the places where the door writes a name."""
    s.fill(2, y, WIDTH - 1, y, " ", WHITE, BLUE)
    s.put(2, y, "▓▒░", LBLUE, BLUE)
    s.put(WIDTH - 4, y, "░▒▓", LBLUE, BLUE)
    for label, x in fields:
        s.put(x - len(label) - 1, y, label, LCYAN, BLUE)


def page_screen():
    s = Screen()
    frame = LBLUE
    s.frame(1, 1, WIDTH, 22, frame)
    colours = [WHITE, LCYAN, LCYAN, CYAN, BLUE]
    text = "CHAT-RUF"
    total = sum(len(FONT[c][0]) for c in text) + 2 * (len(text) - 1)
    big_text(s, (WIDTH - total) // 2 + 1, 3, text, colours)
    s.centre(9, "Du möchtest mit dem Sysop chatten?", WHITE)
    s.divider(1, WIDTH, 10, frame, double=False)
    s.put(4, 11, "Sag kurz, worum es geht, und drück Enter.", GREY)
    s.put(4, 12, "ESC bricht ab, ohne den Sysop zu rufen.", DGREY)
    rx, ry = REASON_AT
    s.put(rx - 8, ry, "Grund", LCYAN)
    s.put(rx - 2, ry, "»", LBLUE)
    s.put(rx, ry, "▐", BLUE)
    s.put(rx + 1, ry, "░" * (LAENGE - 1), *FIELD_COLOUR)
    s.put(rx + LAENGE, ry, "▌", BLUE)
    s.divider(1, WIDTH, 16, frame, double=False)
    # The wait: a faint track that the door fills block by block.
    bx, by = WAITBAR_AT
    s.put(bx, by, "-=[", DGREY)
    s.put(bx + 3, by, "∙" * SECWAIT, DGREY)
    s.put(bx + 3 + SECWAIT, by, "]=-", DGREY)
    s.put(ROTATE_AT[0] - 1, by, "(", DGREY)
    s.put(ROTATE_AT[0] + 1, by, ")", DGREY)
    s.tab(WIDTH - 18, 22, "ToVAK ChAt", frame, DGREY)
    s.end_colour = FIELD_COLOUR
    s.end_cursor = (rx + 1, ry)
    return s


def message_screen(title, lines, theme, accent, shadow):
    """A centred notice box with a shadow and a key prompt."""
    s = Screen()
    x1, x2, y1, y2 = 9, 72, 5, 19
    s.fill(x1 + 2, y2 + 1, x2 + 2, y2 + 1, "▒", shadow)
    for y in range(y1 + 1, y2 + 1):
        s.put(x2 + 1, y, "▒▒", shadow)
    s.fill(x1, y1, x2, y2, " ", WHITE, theme)
    s.frame(x1, y1, x2, y2, accent, theme)
    s.tab(x1 + 3, y1, "ToVAK ChAt", accent, WHITE, theme)
    s.put(x1 + 2, y1 + 2, "▓▒░", accent, theme)
    s.put(x2 - 4, y1 + 2, "░▒▓", accent, theme)
    s.put(centred(title), y1 + 2, title, YELLOW, theme)
    for i, (text, fg) in enumerate(lines):
        if text:
            s.put(centred(text), y1 + 4 + i, text, fg, theme)
    s.put(x1, y2 - 4, "╟" + "─" * (x2 - x1 - 1) + "╢", accent, theme)
    prompt = "Bitte eine Taste drücken ..."
    s.put(centred(prompt), y2 - 2, prompt, WHITE, theme)
    s.put(centred(prompt) - 3, y2 - 2, "»", accent, theme)
    s.end_colour = (GREY, BLACK)
    s.end_cursor = (1, 23)
    return s


def notavail_screen():
    lines = [
        ("Der Sysop ist leider nicht erreichbar...", WHITE),
        ("", 0),
        ("Dein Chatwunsch und sein Grund sind notiert.", GREY),
        ("Der Sysop sieht sie, sobald er zurück ist,", GREY),
        ("und meldet sich bei Dir.", GREY),
    ]
    return message_screen("Kein Sysop am Platz", lines, RED, LRED, DGREY)


def notime_screen():
    lines = [
        ("Jetzt ist leider keine Chatzeit.", WHITE),
        ("", 0),
        ("Der Sysop nimmt Chat-Rufe nur zu den", GREY),
        ("Zeiten an, die er dafür freigegeben hat.", GREY),
        ("Versuch es bitte später noch einmal.", GREY),
    ]
    return message_screen("Keine Chatzeit", lines, BLUE, LCYAN, DGREY)


# ---------------------------------------------------------------- the configuration

def config_lines():
    """(comment, keyword, value) in the order the keyword scan needs: a keyword stands
    before every keyword and value that contains its letters."""
    rx, ry = REASON_AT
    pane = "Fenster des Sysops: "
    caller = "Fenster des Anrufers: "
    return [
        ("Liste der Rufe, eine Zeile je Anruf, auch der verpassten (PAGES.LOG im\n"
         "Startverzeichnis); ohne diese Zeile gibt es keine", "PAGELOG", "PAGES.LOG"),
        ("Serielle Schnittstelle: Nummer des Anschlusses, 1 ist der erste", "COM", "1"),
        ("Geschwindigkeit der Leitung in Bit pro Sekunde: 9600, 19200 oder 38400",
         "BAUD", "38400"),
        ("Tonhöhe des Rufs in Hertz; 18 oder weniger gibt keinen Ton", "SOUND", "440"),
        (pane + "erste Spalte (1-80)", "SYSWIN-X1", SYS_PANE["x1"]),
        (pane + "letzte Spalte", "SYSWIN-X2", SYS_PANE["x2"]),
        (pane + "erste Zeile (1-25), mindestens drei Zeilen hoch", "SYSWIN-Y1", SYS_PANE["y1"]),
        (pane + "letzte Zeile", "SYSWIN-Y2", SYS_PANE["y2"]),
        (pane + "Textfarbe (0-15)", "STXTFGCOL", SYS_PANE["fg"]),
        (pane + "Hintergrund (0-7)", "STXTBGCOL", SYS_PANE["bg"]),
        (caller + "erste Spalte", "USRWIN-X1", USR_PANE["x1"]),
        (caller + "letzte Spalte", "USRWIN-X2", USR_PANE["x2"]),
        (caller + "erste Zeile, mindestens drei Zeilen hoch", "USRWIN-Y1", USR_PANE["y1"]),
        (caller + "letzte Zeile", "USRWIN-Y2", USR_PANE["y2"]),
        (caller + "Textfarbe (0-15)", "UTXTFGCOL", USR_PANE["fg"]),
        (caller + "Hintergrund (0-7)", "UTXTBGCOL", USR_PANE["bg"]),
        ("Name des Sysops im Chat, groß geschrieben; _ steht für ein Leerzeichen",
         "SYSNAME", SYSNAME),
        ("Spalte des Sysop-Namens im Chat", "SYSNAME-X", SYSNAME_AT[0]),
        ("Zeile des Sysop-Namens im Chat", "SYSNAME-Y", SYSNAME_AT[1]),
        ("Spalte des Anrufer-Namens (bis 20 Zeichen)", "USRNAME-X", USRNAME_AT[0]),
        ("Zeile des Anrufer-Namens", "USRNAME-Y", USRNAME_AT[1]),
        ("Spalte des Anrufer-Alias (bis 20 Zeichen)", "USRHAND-X", USRHAND_AT[0]),
        ("Zeile des Anrufer-Alias", "USRHAND-Y", USRHAND_AT[1]),
        ("Feld für den Grund des Rufs: die Schrift beginnt eine Spalte rechts davon",
         "REASON-X", rx),
        ("Feld für den Grund: Zeile", "REASON-Y", ry),
        ("Feld für den Grund: Länge; es passen so viele Zeichen wie dieser Wert - 1",
         "LAENGE", LAENGE),
        ("Kürzester Grund in Zeichen; ein kürzerer beendet das Programm",
         "MLAENGE", MLAENGE),
        ("Hinweis bei zu kurzem Grund (groß geschrieben, _ wird zum Leerzeichen)",
         "ML-TEXT", ML_TEXT),
        ("Spalte des Hinweises", "ML-X", ML_X),
        ("Zeile des Hinweises", "ML-Y", ML_Y),
        ("Protokoll der Rufe; ein Name ohne Pfad gilt im Startverzeichnis",
         "LOGFILE", "CHAT.LOG"),
        ("Erster Wartetext", "WFS-S", WFS_S),
        ("Erster Wartetext: er beginnt zwei Spalten rechts dieser Spalte", "WFS-X", WFS_X),
        ("Erster Wartetext: Zeile", "WFS-Y", WFS_Y),
        ("Zweiter Wartetext", "WFS2-S", WFS2_S),
        ("Zweiter Wartetext: Spalte", "WFS2-X", WFS2_X),
        ("Zweiter Wartetext: Zeile", "WFS2-Y", WFS2_Y),
        ("Spalte des Kreisels, der sich beim Warten dreht", "ROTATE-X", ROTATE_AT[0]),
        ("Zeile des Kreisels", "ROTATE-Y", ROTATE_AT[1]),
        ("Spalte des linken Balkenendes -=[", "WAITBARX", WAITBAR_AT[0]),
        ("Zeile des Balkens", "WAITBARY", WAITBAR_AT[1]),
        ("Dauer des Wartens: Zahl der Balkenfelder, etwa eine Sekunde je Feld",
         "SECWAIT", SECWAIT),
    ]


def config_text():
    head = [
        "Einstellungen von ToVAK ChAt.",
        "Jede Zeile: Schlüsselwort, ein Leerzeichen, Wert. Ein Semikolon leitet",
        "eine Bemerkung ein. Groß und klein zählen gleich; Werte werden groß",
        "geschrieben, _ wird zum Leerzeichen. Das Programm sucht ein Wort an der",
        "ersten Stelle der Datei, an der seine Buchstaben stehen: ein Wort, das in",
        "einem anderen steckt, muss daher vor diesem stehen.",
        "",
    ]
    out = [";" + (" " + h if h else "") for h in head]
    for comment, keyword, value in config_lines():
        out.extend("; " + line for line in comment.split("\n"))
        out.append("%-10s %s" % (keyword, value))
    return ("\r\n".join(out) + "\r\n").encode("cp437")


# ---------------------------------------------------------------- output

FILES = {
    "CHAT.ANS": lambda: chat_screen().ansi(),
    "TOVAK.ANS": lambda: page_screen().ansi(),
    "notavail.ans": lambda: notavail_screen().ansi(),
    "notime.ans": lambda: notime_screen().ansi(),
    "TOVAK.CFG": config_text,
}


def main(argv):
    check = "--check" in argv
    args = [a for a in argv[1:] if a != "--check"]
    here = os.path.dirname(os.path.abspath(__file__))
    out_dir = args[0] if args else os.path.join(here, "..", "sample", "door")
    stale = []
    for name, make in FILES.items():
        data = make()
        path = os.path.join(out_dir, name)
        if check:
            try:
                with open(path, "rb") as f:
                    if f.read() == data:
                        continue
            except FileNotFoundError:
                pass
            stale.append(name)
        else:
            os.makedirs(out_dir, exist_ok=True)
            with open(path, "wb") as f:
                f.write(data)
    if stale:
        print("out of date (run tools/draw_screens.py): " + ", ".join(stale))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
