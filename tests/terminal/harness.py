"""Driving the program in a real terminal (tmux) for the terminal tests.

A Session starts the program in a tmux server of its own, 80x24 by default,
under a shell that records `stty -g` before and after the program and its
exit status, so a terminal left in raw mode is seen. The pane is read whole
(`screen`, with colours and attributes when asked), compared with a fixture
of tests/terminal/screens/ (`expect_screen`), and its modes read as tmux
sees them (`modes`). Python 3 standard library only.
"""
import difflib
import os
import shutil
import subprocess
import sys
import tempfile
import time

SCREENS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "screens")
TIMEOUT = 30   # seconds a screen may take to appear (a slow, shared machine)
PROMPT = ">> "


class Session:
    def __init__(self, program, home, width=80, height=24, args="", before="", env_home=None, stderr=None):
        self.sock = "zir-t-%d-%d" % (os.getpid(), time.monotonic_ns())
        self.dir = home
        self.status_file = os.path.join(home, "status")
        # The shell outlives a Ctrl-C that reaches the program (its trap
        # runs once the program has ended) and records how it ended; `before`
        # is shell text run first (what it leaves on the screen stays
        # there, and a trap it sets is the program's too); with `stderr`
        # the program's standard error goes to that file, off the screen
        # (the stress build's seed line would shift a whole-screen
        # comparison).
        redirect = " 2>>" + stderr if stderr else ""
        shell = (
            "trap true INT; {before} stty -g > {d}/before; HOME={home} {prog} {args}{redirect}; "
            "echo $? > {d}/status.tmp; stty -g > {d}/after; mv {d}/status.tmp {d}/status; sleep 600"
        ).format(d=home, home=env_home or home, prog=program, args=args, before=before, redirect=redirect)
        subprocess.run(["tmux", "-L", self.sock, "-f", "/dev/null", "new-session", "-d",
                        "-x", str(width), "-y", str(height), "sh", "-c", shell], check=True)

    def tmux(self, *args):
        return subprocess.run(["tmux", "-L", self.sock] + list(args), check=True,
                              stdout=subprocess.PIPE).stdout.decode("utf-8", "replace")

    def screen(self, colours=False):
        return self.tmux("capture-pane", "-p", *(["-e"] if colours else []))

    def modes(self):
        """"alternate-screen mouse cursor-shown", each 0 or 1."""
        return self.tmux("display", "-p", "#{alternate_on} #{mouse_any_flag} #{cursor_flag}").strip()

    def wait_modes(self, want, what):
        return self.wait(lambda _: self.modes() == want, "modes %r (%s), now %r" % (want, what, self.modes()))

    def expect_screen(self, name, colours=False, subst=()):
        """Waits for the whole pane to be tests/terminal/screens/NAME (with
        `colours`, as capture-pane -e writes it: colours and attributes as
        escapes), each (text, stand-in) pair of `subst` replaced in it
        first (a path that differs per run). ZIR_WRITE_SCREENS=1 writes the
        fixture from the screen as it is instead, for a person to check."""
        path = os.path.join(SCREENS, name)

        def seen():
            got = self.screen(colours)
            for text, stand_in in subst:
                got = got.replace(text, stand_in)
            return got
        if os.environ.get("ZIR_WRITE_SCREENS"):
            time.sleep(1)
            with open(path, "w") as f:
                f.write(seen())
            return
        with open(path) as f:
            want = f.read()
        end = time.monotonic() + TIMEOUT
        got = ""
        while time.monotonic() < end:
            got = seen()
            if got == want:
                return
            time.sleep(0.05)
        diff = "".join(difflib.unified_diff(want.splitlines(True), got.splitlines(True), "expected", "screen"))
        raise AssertionError("screen %s differs:\n%s" % (name, diff))

    def rows(self):
        return self.screen().split("\n")

    def keys(self, *keys):
        self.tmux("send-keys", *keys)

    def type(self, text):
        self.tmux("send-keys", "-l", text)

    def wait(self, test, what):
        end = time.monotonic() + TIMEOUT
        while time.monotonic() < end:
            s = self.screen()
            if test(s):
                return s
            time.sleep(0.02)
        raise AssertionError("timed out waiting for %s; screen:\n%s" % (what, self.screen()))

    def wait_text(self, text):
        return self.wait(lambda s: text in s, repr(text))

    def cursor(self):
        x, y = self.tmux("display", "-p", "#{cursor_x} #{cursor_y}").split()
        return int(x), int(y)

    def wait_cursor(self, want, what):
        """The cursor at `want`, (column, row), once the program has taken
        the keys sent before: they may still be on their way."""
        end = time.monotonic() + TIMEOUT
        while time.monotonic() < end:
            if self.cursor() == want:
                return
            time.sleep(0.02)
        raise AssertionError("cursor at %r, not %r (%s); screen:\n%s" % (self.cursor(), want, what, self.screen()))

    def pid(self):
        return int(self.tmux("display", "-p", "#{pane_pid}"))

    def exit_status(self):
        end = time.monotonic() + TIMEOUT
        while time.monotonic() < end:
            if os.path.exists(self.status_file):
                with open(self.status_file) as f:
                    return int(f.read().strip())
            time.sleep(0.02)
        raise AssertionError("the program did not end; screen:\n%s" % self.screen())

    def modes_kept(self):
        with open(os.path.join(self.dir, "before")) as f:
            before = f.read()
        with open(os.path.join(self.dir, "after")) as f:
            after = f.read()
        return before == after

    def close(self):
        subprocess.run(["tmux", "-L", self.sock, "kill-server"], stderr=subprocess.DEVNULL)


def child_pid(shell_pid):
    """The console's process: the child of the pane's shell."""
    end = time.monotonic() + TIMEOUT
    while time.monotonic() < end:
        out = subprocess.run(["ps", "-o", "pid=", "--ppid", str(shell_pid)], stdout=subprocess.PIPE).stdout.split()
        if out:
            return int(out[0])
        time.sleep(0.02)
    raise AssertionError("no console process")


def script_session(program, home, text, before="", **size):
    """A Session running `text` written to HOME/view.zir (UTF-8), its
    standard error kept in HOME/stderr, off the screen; `size` may give
    the terminal's width and height."""
    path = os.path.join(home, "view.zir")
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)
    return Session(program, home, args=path, before=before, stderr=os.path.join(home, "stderr"), **size)


def main(cases, start):
    """The runner of a script of cases, given BUILD_DIR as its argument:
    `start(case, home, program)` makes each case's Session, and the case is
    called with it. ZIR_CASES=NAME,NAME... runs only those cases."""
    program = os.path.abspath(os.path.join(sys.argv[1], "zir"))
    only = os.environ.get("ZIR_CASES")
    if only:
        cases = [fn for fn in cases if fn.__name__ in only.split(",")]
    if not shutil.which("tmux"):
        print("tmux is missing")
        return 1
    return run_cases(cases, lambda fn, home: start(fn, home, program), lambda fn, s, home: fn(s))


def run_cases(cases, start, call):
    """Runs each case in a fresh HOME: `start(case, home)` makes its
    Session, `call(case, session, home)` runs the case. Prints one line per
    case; answers the exit status (1 when any failed)."""
    failures = 0
    for fn in cases:
        home = tempfile.mkdtemp(prefix="zir-t-")
        try:
            s = start(fn, home)
            try:
                call(fn, s, home)
                print("ok   " + getattr(fn, "__name__", "?"))
            except AssertionError as e:
                failures += 1
                print("FAIL %s: %s" % (getattr(fn, "__name__", "?"), e))
            finally:
                s.close()
        finally:
            shutil.rmtree(home, ignore_errors=True)
    return 1 if failures else 0
