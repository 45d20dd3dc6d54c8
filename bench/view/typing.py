#!/usr/bin/env python3
"""Keys typed into a field on a pseudo-terminal: how soon and how much.

    typing.py ZIR-PROGRAM [KEYS]

Shows a view holding one 60-column field on an 80x24 pseudo-terminal (the
terminal side answers the cursor position query), then types KEYS letters
(default 40) one at a time, each at a different point of the 33 ms frame,
and waits for each to be written back. Printed: the time from a key's write
to its character's arrival (median, smallest, largest) and the bytes written
for it. Esc ends the view.
"""
import os
import random
import select
import statistics
import struct
import subprocess
import sys
import tempfile
import time

import fcntl
import termios

VIEW = """Zir []
view [field 60]
"""


def read_for(master, seconds, want=None):
    """What the program writes within `seconds`, or until `want` came."""
    got = b""
    end = time.monotonic() + seconds
    while True:
        left = end - time.monotonic()
        if left <= 0:
            return got
        ready, _, _ = select.select([master], [], [], left)
        if not ready:
            return got
        try:
            chunk = os.read(master, 65536)
        except OSError:   # the program has ended
            return got
        if b"\x1b[6n" in chunk:
            os.write(master, b"\x1b[1;1R")
        got += chunk
        if want is not None and want in got:
            return got


def type_keys(zir, keys):
    """The times (ms) and the bytes written for each key typed."""
    script = tempfile.NamedTemporaryFile("w", suffix=".zir", delete=False)
    script.write(VIEW)
    script.close()
    master, slave = os.openpty()
    fcntl.ioctl(master, termios.TIOCSWINSZ, struct.pack("HHHH", 24, 80, 0, 0))
    proc = subprocess.Popen([zir, script.name], stdin=slave, stdout=slave, stderr=subprocess.DEVNULL,
                            start_new_session=True)
    os.close(slave)
    read_for(master, 1.0)   # the first frame, then quiet
    times, sizes = [], []
    rng = random.Random(1)
    for i in range(keys):
        c = bytes([ord("a") + i % 26])
        start = time.monotonic()
        os.write(master, c)
        got = read_for(master, 1.0, c)
        times.append((time.monotonic() - start) * 1000)
        got += read_for(master, 0.04)   # anything else the frame writes
        sizes.append(len(got))
        time.sleep(rng.uniform(0.05, 0.083))
    os.write(master, b"\x1b")
    read_for(master, 1.0)
    proc.wait()
    os.close(master)
    os.unlink(script.name)
    return times, sizes


def main(argv):
    if len(argv) < 2:
        sys.exit(__doc__)
    keys = int(argv[2]) if len(argv) > 2 else 40
    times, sizes = type_keys(os.path.abspath(argv[1]), keys)
    print("%d keys: %.1f ms median from the write to the character (%.1f to %.1f); bytes a key: %s"
          % (keys, statistics.median(times), min(times), max(times), sorted(set(sizes))))


if __name__ == "__main__":
    main(sys.argv)
