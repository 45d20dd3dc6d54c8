#!/usr/bin/env python3
"""The view's screen face and get-screen-size follow the terminal's size.

    view_screen_size.py BUILD_DIR

Runs the program with standard input and output on a pseudo-terminal of a
given size and checks what the script reads: a 100x30 terminal gives 100x30
both for the screen face made at start-up and for get-screen-size, and a
size changed while the script runs is read again; a terminal that reports
0x0 gives 80x24. Python 3 standard library only.
"""
import fcntl
import os
import re
import struct
import subprocess
import sys
import tempfile
import termios

SCRIPT = """Zir []
print system/view/screens/1/size
print system/view/platform/get-screen-size 0
ask ""
print system/view/platform/get-screen-size 0
"""


def set_size(fd, cols, rows):
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", rows, cols, 0, 0))


def run(zir, script, size, resize):
    master, slave = os.openpty()
    set_size(master, *size)
    attrs = termios.tcgetattr(slave)
    attrs[1] &= ~termios.ONLCR   # LF stays LF
    termios.tcsetattr(slave, termios.TCSANOW, attrs)
    proc = subprocess.Popen([zir, script], stdin=slave, stdout=slave, stderr=subprocess.DEVNULL)
    os.close(slave)
    out = b""
    resized = False
    while True:
        try:
            chunk = os.read(master, 4096)
        except OSError:
            break
        if not chunk:
            break
        out += chunk
        if not resized and out.count(b"\n") >= 2:
            set_size(master, *resize)
            os.write(master, b"\r")
            resized = True
    proc.wait(timeout=20)
    os.close(master)
    text = re.sub(r"\x1b\][^\x07]*\x07", "", out.decode("utf-8", "replace"))   # the title
    return [line.strip() for line in text.splitlines() if "x" in line]


def main():
    zir = os.path.join(sys.argv[1], "zir")
    with tempfile.TemporaryDirectory() as d:
        script = os.path.join(d, "size.zir")
        with open(script, "w") as f:
            f.write(SCRIPT)
        failures = []
        for size, resize, expected in [
            ((100, 30), (120, 40), ["100x30", "100x30", "120x40"]),
            ((0, 0), (0, 0), ["80x24", "80x24", "80x24"]),
        ]:
            got = run(zir, script, size, resize)
            if got != expected:
                failures.append(f"terminal {size} then {resize}: {got}, expected {expected}")
        for f in failures:
            print("FAIL", f)
        if failures:
            sys.exit(1)
        print("ok")


if __name__ == "__main__":
    main()
