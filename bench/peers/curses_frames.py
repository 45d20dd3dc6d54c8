#!/usr/bin/python3
# The peer of bench/screen_bench.cpp: Python's curses (ncurses) draws the same
# 200 x 60 frames in a pseudo-terminal of that size, whose other side this
# script reads as fast as it comes. Three cases, as there: every cell
# changing its colours and attributes from the frame before, one cell
# changing, nothing changing. Only refresh() is timed (ncurses' diff and its
# write); the bytes are those the terminal receives per frame.
#
#   /usr/bin/python3 bench/peers/curses_frames.py [ROUNDS]
import fcntl
import os
import pty
import struct
import subprocess
import sys
import termios
import threading
import time
import tty

WIDTH, HEIGHT = 200, 60


def look(x, y, k):
    """The letter, colour pair and attribute of cell (x, y) in frame k."""
    import curses
    n = x + y * WIDTH + k * 7
    fg, bg = n % 16, (n // 16 + k) % 15
    attr = (0, curses.A_BOLD, curses.A_UNDERLINE, curses.A_REVERSE)[n % 4]
    return chr(ord('A') + n % 26), 1 + fg * 15 + bg, attr


def child(control_out, control_in, rounds):
    import curses
    screen = curses.initscr()
    curses.start_color()
    curses.use_default_colors()
    for fg in range(16):
        for bg in range(15):
            curses.init_pair(1 + fg * 15 + bg, fg, bg)
    curses.noecho()
    curses.curs_set(0)
    out = os.fdopen(control_out, 'w', buffering=1)
    inp = os.fdopen(control_in, 'r')

    def paint(k):
        for y in range(HEIGHT):
            for x in range(WIDTH):
                ch, pair, attr = look(x, y, k)
                try:
                    screen.addstr(y, x, ch, curses.color_pair(pair) | attr)
                except curses.error:
                    pass  # the last cell: the cursor cannot move past it

    def timed_refresh():
        start = time.perf_counter()
        screen.refresh()
        return time.perf_counter() - start

    def phase(name, seconds):
        out.write('%s %f\n' % (name, seconds))
        inp.readline()

    paint(0)
    screen.refresh()
    phase('start', 0)
    total = 0.0
    for k in range(1, rounds + 1):
        paint(k)
        total += timed_refresh()
    phase('every-cell', total / rounds)
    paint(0)
    screen.refresh()
    phase('start', 0)
    total = 0.0
    _, pair, attr = look(100, 30, 0)
    for k in range(rounds):
        screen.addstr(30, 100, '#' if k % 2 else '%', curses.color_pair(pair) | attr)
        total += timed_refresh()
    phase('one-cell', total / rounds)
    total = 0.0
    for k in range(rounds):
        total += timed_refresh()
    phase('nothing', total / rounds)
    curses.endwin()


def main():
    rounds = int(sys.argv[1]) if len(sys.argv) > 1 else 20
    master, slave = pty.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack('HHHH', HEIGHT, WIDTH, 0, 0))
    tty.setraw(slave)  # no output processing: the bytes counted are the bytes written
    to_parent_r, to_parent_w = os.pipe()
    to_child_r, to_child_w = os.pipe()
    env = dict(os.environ, TERM='xterm-256color', LINES=str(HEIGHT), COLUMNS=str(WIDTH))
    proc = subprocess.Popen([sys.executable, __file__, '--child', str(to_parent_w), str(to_child_r), str(rounds)],
                            stdin=slave, stdout=slave, stderr=subprocess.DEVNULL, env=env,
                            pass_fds=(to_parent_w, to_child_r))
    os.close(slave)
    os.close(to_parent_w)
    os.close(to_child_r)

    received = [0]
    lock = threading.Lock()

    def drain():
        while True:
            try:
                data = os.read(master, 65536)
            except OSError:
                return
            if not data:
                return
            with lock:
                received[0] += len(data)

    threading.Thread(target=drain, daemon=True).start()
    control = os.fdopen(to_parent_r)
    print('%-11s %12s %14s' % ('case', 'ms/refresh', 'bytes/frame'))
    for line in control:
        name, seconds = line.split()
        # Wait until the terminal side has everything the phase wrote.
        while True:
            with lock:
                before = received[0]
            time.sleep(0.2)
            with lock:
                if received[0] == before:
                    break
        with lock:
            count, received[0] = received[0], 0
        if name != 'start':
            print('%-11s %12.3f %14.0f' % (name, float(seconds) * 1000, count / rounds))
        os.write(to_child_w, b'ok\n')
    proc.wait()


if __name__ == '__main__':
    if len(sys.argv) > 1 and sys.argv[1] == '--child':
        child(int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]))
    else:
        main()
