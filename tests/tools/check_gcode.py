#!/usr/bin/env python3
"""A strict check of a G-code program written for a V-bit engraving job.

Usage: check_gcode.py program.tap [expected_cuts]

Rules:
- every line ends with CR LF, holds printable ASCII only, and is a comment
  (";" first) or a sequence of known words: G0 G1 G17 G40 G80 G90 G21 G97, M3
  M05 M02, and X Y Z F S with a plain decimal number (no exponent, no
  "inf"/"nan"); no word letter twice in one line;
- G17, G40, G80, G90 and G21 (millimetres) come before the first move, S
  (above 0) and M3 before the first cut, and M02 is the last line;
- Z is known before the first XY move; no rapid (G0) XY move happens below
  the safe height (the Z of the first G0 Z line);
- every G1 move has a feed rate in force; a cut (a move below Z 0) never
  happens with the spindle off;
- the program ends at or above the safe height after M05.
When expected_cuts is given, the number of plunges (G1 moves that lower Z
from the safe height) must equal it; and a "; The pattern contains N dots."
comment must agree with the plunges.
Exit status 0 and "ok ..." when every rule holds; otherwise the first
broken rule on standard error and status 1.
"""
import re
import sys

NUMBER = re.compile(r"^[+-]?(\d+\.?\d*|\.\d+)$")
WORD = re.compile(r"([A-Z])([^A-Z ]*)")
KNOWN_G = {"0", "1", "17", "40", "80", "90", "21", "97"}
KNOWN_M = {"3", "05", "02"}


def fail(lineno, line, msg):
    sys.stderr.write("line %d %r: %s\n" % (lineno, line, msg))
    sys.exit(1)


def main():
    path = sys.argv[1]
    expected_cuts = int(sys.argv[2]) if len(sys.argv) > 2 else None
    data = open(path, "rb").read()
    if not data.endswith(b"\r\n"):
        fail(0, "", "the file does not end with CR LF")
    raw_lines = data[:-2].split(b"\r\n")
    modal_motion = None
    feed = None
    spindle_on = False
    speed = None
    setup = set()
    x = y = z = None
    safe = None
    plunges = 0
    declared = None
    ended = False
    for n, raw in enumerate(raw_lines, 1):
        if b"\n" in raw or b"\r" in raw:
            fail(n, raw, "bare CR or LF inside a line")
        if any(c < 32 or c > 126 for c in raw):
            fail(n, raw, "byte outside printable ASCII")
        line = raw.decode("ascii")
        if ended:
            fail(n, line, "text after M02")
        if line.startswith(";"):
            m = re.match(r"^; The pattern contains (\d+) dots\.$", line)
            if m:
                declared = int(m.group(1))
            continue
        if line == "" or line != line.strip() or "  " in line:
            fail(n, line, "empty line or stray blanks")
        words = line.split(" ")
        seen = set()
        motion = None
        target = {}
        for w in words:
            m = WORD.fullmatch(w)
            if not m:
                fail(n, line, "not a word: %r" % w)
            letter, value = m.group(1), m.group(2)
            if letter in seen:
                fail(n, line, "letter %s twice" % letter)
            seen.add(letter)
            if letter == "G":
                if value not in KNOWN_G:
                    fail(n, line, "unknown G%s" % value)
                if value in ("0", "1"):
                    motion = value
                else:
                    setup.add(value)
            elif letter == "M":
                if value not in KNOWN_M:
                    fail(n, line, "unknown M%s" % value)
                if value == "3":
                    if speed is None or speed <= 0:
                        fail(n, line, "spindle on without a speed above 0")
                    spindle_on = True
                elif value == "05":
                    spindle_on = False
                else:
                    ended = True
            elif letter in "XYZFS":
                if not NUMBER.match(value):
                    fail(n, line, "not a plain decimal number: %r" % value)
                v = float(value)
                if letter == "F":
                    if v <= 0:
                        fail(n, line, "feed rate not positive")
                    feed = v
                elif letter == "S":
                    if "97" not in seen and "97" not in setup:
                        fail(n, line, "spindle speed without G97")
                    speed = v
                else:
                    target[letter] = v
            else:
                fail(n, line, "unknown word letter %s" % letter)
        if motion is not None:
            modal_motion = motion
        if target:
            if not {"17", "40", "80", "90", "21"} <= setup:
                fail(n, line, "move before G17 G40 G80 G90 G21")
            if modal_motion is None:
                fail(n, line, "move without a motion mode")
            nz = target.get("Z", z)
            moves_xy = "X" in target or "Y" in target
            if moves_xy and nz is None:
                fail(n, line, "XY move before Z is known")
            if modal_motion == "0":
                if "Z" in target and "X" not in target and "Y" not in target and safe is None:
                    safe = nz
                if moves_xy:
                    if safe is None or z is None or z < safe or nz < safe:
                        fail(n, line, "rapid XY move below the safe height")
            else:
                if feed is None:
                    fail(n, line, "G1 without a feed rate in force")
                if nz is not None and nz < 0 and not spindle_on:
                    fail(n, line, "cut with the spindle off")
                if "Z" in target and z is not None and safe is not None and z >= safe and nz < safe:
                    plunges += 1
            x, y, z = target.get("X", x), target.get("Y", y), nz
    if not ended:
        fail(len(raw_lines), "", "no M02 at the end")
    if spindle_on:
        fail(len(raw_lines), "", "spindle still on at the end")
    if z is None or safe is None or z < safe:
        fail(len(raw_lines), "", "the program does not end at or above the safe height")
    if declared is not None and declared != plunges:
        fail(0, "", "header names %d dots, the program plunges %d times" % (declared, plunges))
    if expected_cuts is not None and expected_cuts != plunges:
        fail(0, "", "%d plunges, expected %d" % (plunges, expected_cuts))
    print("ok plunges=%d lines=%d" % (plunges, len(raw_lines)))


if __name__ == "__main__":
    main()
