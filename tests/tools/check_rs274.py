#!/usr/bin/env python3
"""Runs a G-code program through LinuxCNC's standalone interpreter (rs274)
and checks what it would make the machine do.

Usage: check_rs274.py program.tap safe_z expected_cuts

The interpreter must read the whole program without an error.  In its
canonical machine calls the program itself must select millimetres (G21)
before its first move, whatever units the controller was left in; no rapid
XY move may run below safe_z, every feed move needs a feed rate above 0 and
the spindle turning at a speed above 0, and the number of plunges (feed
moves from safe_z or above to below it) must equal expected_cuts.  Exit status 0 with "ok ..." when all holds, 1 on a broken
rule, 77 when rs274 is not installed.
"""
import fcntl
import os
import re
import shutil
import subprocess
import sys
import tempfile

CALL = re.compile(r"^\s*\d+\s+N\.+\s+([A-Z_]+)\((.*)\)\s*$")


def fail(msg):
    sys.stderr.write(msg + "\n")
    sys.exit(1)


def main():
    program, safe, expected = sys.argv[1], float(sys.argv[2]), int(sys.argv[3])
    rs274 = shutil.which("rs274")
    if rs274 is None:
        sys.stderr.write("rs274 (Debian linuxcnc-uspace) is not installed\n")
        sys.exit(77)
    with tempfile.TemporaryDirectory() as work:
        canon = os.path.join(work, "canon.txt")
        # Interpreters started at once share LinuxCNC's shared memory and
        # die of a bus error now and then: one runs at a time, across every
        # test process of the run.
        with open(os.path.join(tempfile.gettempdir(), "qv_rs274.lock"), "a") as lock:
            fcntl.flock(lock, fcntl.LOCK_EX)
            run = subprocess.run([rs274, "-g", os.path.abspath(program), canon], cwd=work,
                                 stdin=subprocess.DEVNULL, capture_output=True, text=True,
                                 timeout=120)
        said = (run.stdout + run.stderr).replace("executing", "").strip()
        if run.returncode != 0 or said:
            fail("rs274 exit %d: %s" % (run.returncode, said[:500]))
        lines = open(canon).read().splitlines()
    pos = None
    feed = 0.0
    speed = 0.0
    spindle = False
    plunges = 0
    # The interpreter's own start-up selects its default units before the
    # first ON_RESET; only a selection after it comes from the program.
    started = False
    units_mm = False
    for line in lines:
        m = CALL.match(line)
        if not m:
            continue
        name, args = m.group(1), m.group(2)
        if name == "ON_RESET":
            started = True
        elif name == "USE_LENGTH_UNITS" and started:
            units_mm = args.strip() == "CANON_UNITS_MM"
        if name in ("STRAIGHT_TRAVERSE", "STRAIGHT_FEED"):
            if not units_mm:
                fail("move before the program selects millimetres (G21): %s" % line)
            x, y, z = (float(v) for v in args.split(",")[:3])
            if name == "STRAIGHT_TRAVERSE":
                moves_xy = pos is not None and (x, y) != pos[:2]
                if moves_xy and (pos[2] < safe - 1e-4 or z < safe - 1e-4):
                    fail("rapid XY move below the safe height: %s" % line)
            else:
                if feed <= 0 or not spindle or speed <= 0:
                    fail("feed move without feed rate or spindle: %s" % line)
                if pos is not None and pos[2] >= safe - 1e-4 and z < safe - 1e-4:
                    plunges += 1
            pos = (x, y, z)
        elif name == "SET_FEED_RATE":
            feed = float(args)
        elif name == "SET_SPINDLE_SPEED":
            speed = float(args.split(",")[-1])
        elif name == "START_SPINDLE_CLOCKWISE":
            spindle = True
        elif name == "STOP_SPINDLE_TURNING":
            spindle = False
    if plunges != expected:
        fail("%d plunges, expected %d" % (plunges, expected))
    print("ok plunges=%d calls=%d" % (plunges, len(lines)))


if __name__ == "__main__":
    main()
