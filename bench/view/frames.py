#!/usr/bin/env python3
"""The terminal view's frames on a pseudo-terminal: bytes and processor time.

    frames.py ZIR-PROGRAM [SECONDS]

Runs two views on a 200x60 pseudo-terminal for SECONDS each (default 10):

- busy: a 200x60 window (a coloured base filling it, a line of text) whose
  30 Hz timer changes one cell at every tick;
- idle: the same window whose only timer ends it: no cell ever changes.

The terminal side answers the view's cursor position query and reads
everything the program writes. Printed: for the busy view the bytes of the
first frame, then per later frame the bytes written and the processor time
(user and system, start-up included, over the ticks); for the idle view the
bytes written between the first frame and the view's end, and the
processor time per second.
"""
import os
import resource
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
ticks: 0
cell: make face! [type: 'text offset: 100x30 size: 1x1 text: "a"]
win: make face! [type: 'window size: 200x60 pane: reduce [
	make face! [type: 'base offset: 0x0 size: 200x60 color: 40.60.90]
	make face! [type: 'text offset: 2x1 size: 60x1 text: "A view of 200 by 60 cells, one of them changing"]
	cell
	make face! [type: 'base size: 0x0 rate: RATE actors: object [on-time: func [f e] [
		ticks: ticks + 1
		BODY
		if ticks >= LAST [unview]
	]]]
]]
view win
write %TICKS form ticks
"""


def run(zir, seconds, busy):
    with tempfile.TemporaryDirectory() as d:
        ticks_file = os.path.join(d, "ticks")
        rate, last, body = (30, 30 * seconds, 'cell/text: pick ["a" "b"] odd? ticks') if busy else \
            ("0:%02d:%02d" % (seconds // 60, seconds % 60), 1, "")
        script = os.path.join(d, "view.zir")
        with open(script, "w") as f:
            f.write(VIEW.replace("RATE", str(rate)).replace("LAST", str(last)).replace("BODY", body)
                    .replace("TICKS", ticks_file))
        master, slave = os.openpty()
        fcntl.ioctl(master, termios.TIOCSWINSZ, struct.pack("HHHH", 60, 200, 0, 0))
        before = resource.getrusage(resource.RUSAGE_CHILDREN)
        proc = subprocess.Popen([zir, script], stdin=slave, stdout=slave, stderr=subprocess.DEVNULL,
                                start_new_session=True)
        os.close(slave)
        reads = []   # (time, bytes)
        while True:
            ready, _, _ = select.select([master], [], [], 1.0)
            if not ready:
                if proc.poll() is not None:
                    break
                continue
            try:
                chunk = os.read(master, 65536)
            except OSError:
                break
            if not chunk:
                break
            if b"\x1b[6n" in chunk:
                os.write(master, b"\x1b[1;1R")
            reads.append((time.monotonic(), len(chunk)))
        proc.wait()
        os.close(master)
        after = resource.getrusage(resource.RUSAGE_CHILDREN)
        cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
        with open(ticks_file) as f:
            ticks = int(f.read())
        return reads, cpu, ticks


def first_frame(reads):
    """The reads of the first frame: those within 50 ms of the first."""
    start = reads[0][0]
    return [r for r in reads if r[0] - start < 0.05]


def between(reads, first):
    """The sizes of the reads after the first frame and before the view's
    end (the last 50 ms: the cursor moved below the view, modes set back)."""
    end = reads[-1][0] - 0.05
    return [n for t, n in reads[len(first):] if t < end]


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        sys.exit(2)
    zir = os.path.abspath(sys.argv[1])
    seconds = int(sys.argv[2]) if len(sys.argv) > 2 else 10
    reads, cpu, ticks = run(zir, seconds, True)
    first = first_frame(reads)
    later = between(reads, first)
    print("busy: %d ticks; first frame %d bytes; later frames %.1f bytes each (median read %d), "
          "%.3f ms of processor time per frame"
          % (ticks, sum(n for _, n in first), sum(later) / max(1, ticks - 1),
             statistics.median(later) if later else 0, cpu * 1000 / max(1, ticks)))
    reads, cpu, ticks = run(zir, seconds, False)
    later = sum(between(reads, first_frame(reads)))
    print("idle: %d bytes between the first frame and the end in %d s; %.2f ms of processor time per second"
          % (later, seconds, cpu * 1000 / seconds))


if __name__ == "__main__":
    main()
