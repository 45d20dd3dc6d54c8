#!/usr/bin/env python3
"""The terminal view in a real terminal (tmux), 80x24.

    view_terminal.py BUILD_DIR

Each case runs a script that shows a view, in its own tmux server with a
fresh HOME, and checks what the terminal is left with however the view
ends: the same `stty -g` as before, the alternate screen left, mouse
reporting off and the cursor shown, the shell's own screen back. Python 3
standard library only.
"""
import os
import shutil
import signal
import subprocess
import sys
import time

from harness import Session, child_pid, run_cases

PROGRAM = None

CLEAN = "0 0 1"   # alternate screen off, no mouse reporting, cursor shown
# While the fullscreen view with mouse reporting is shown: no widget shows a
# caret, so the cursor is hidden.
SHOWN = "1 1 0"

# A view whose timer runs TICK every 10th of a second; fullscreen and with
# mouse reporting unless the case says otherwise. %STOP is a file the test
# makes when it has seen what it waits for.
VIEW = """Zir []
print "before the view"
system/view/platform/mouse-event?: MOUSE
ticks: 0
win: make face! [type: 'window size: 20x3 flags: FLAGS pane: reduce [
	make face! [type: 'base size: 1x1 rate: 10 actors: object [
		on-time: func [f e] [ticks: ticks + 1 TICK]
	]]
]]
view win
print ["after the view" ticks]
AFTER
"""


def script(tick="", mouse="true", flags="'fullscreen", after=""):
    return (VIEW.replace("TICK", tick).replace("MOUSE", mouse).replace("FLAGS", flags)
            .replace("AFTER", after))


CASES = []


def case(text, before=""):
    def wrap(fn):
        fn.script = text
        fn.before = before
        CASES.append(fn)
        return fn
    return wrap


def ended_clean(s, status):
    got = s.exit_status()
    assert got == status, "exit status %d, not %d; screen:\n%s" % (got, status, s.screen())
    assert s.modes_kept(), "stty -g differs after the view"
    s.wait_modes(CLEAN, "after the view")


def stop(s):
    open(os.path.join(s.dir, "stop"), "w").close()


@case(script(tick="if exists? %STOP [unview]"))
def fullscreen_view_ends(s):
    s.wait_modes(SHOWN, "while the view is shown")
    stop(s)
    ended_clean(s, 0)
    # The shell's screen is back, and the output after the view follows it.
    s.wait(lambda t: "before the view" in t and "after the view" in t, "the screen before and after")


@case(script(tick="if ticks = 5 [unview]", mouse="false", flags="none"))
def inline_view_ends(s):
    ended_clean(s, 0)
    s.wait_text("after the view 5")


@case(script(tick="if exists? %STOP [quit/return 3]"))
def quit_in_an_actor(s):
    s.wait_modes(SHOWN, "while the view is shown")
    stop(s)
    ended_clean(s, 3)


# An error that no actor catches unwinds the loop: the view's awake fails.
@case(script(tick="") .replace("view win", "system/view/awake: func [event /with face] [1 / 0]\nview win"))
def an_error_unwinds_the_loop(s):
    ended_clean(s, 1)
    s.wait_text("*** Math Error")


def signal_case(sig, status):
    def fn(s):
        s.wait_modes(SHOWN, "while the view is shown")
        os.kill(child_pid(s.pid()), sig)
        ended_clean(s, status)
    fn.__name__ = "signal_%s_restores_the_terminal" % signal.Signals(sig).name
    return fn


for sig in (signal.SIGTERM, signal.SIGHUP, signal.SIGINT):
    case(script())(signal_case(sig, 128 + sig))


@case(script())
def a_fatal_signal_restores_the_terminal(s):
    s.wait_modes(SHOWN, "while the view is shown")
    os.kill(child_pid(s.pid()), signal.SIGILL)
    got = s.exit_status()
    assert got != 0, "a fault ended with status 0"
    assert s.modes_kept(), "stty -g differs after the fault"
    s.wait_modes(CLEAN, "after the fault")
    s.wait_text("*** Runtime Error")


# Keys typed while the view is shown are the view's: the next `ask` does
# not get them.
@case(script(tick="if exists? %STOP [unview]", mouse="false", flags="none",
             after='print ["asked" mold ask "? "]'))
def keys_typed_during_the_view_are_dropped(s):
    s.wait_modes("0 0 0", "the inline view shown")
    s.type("typed during")
    stop(s)
    s.wait(lambda t: t.rstrip().endswith("?"), "the ask prompt")
    s.type("x")
    s.keys("Enter")
    s.wait_text('asked "x"')
    ended_clean(s, 0)


RESIZE = """Zir []
seen: none
shown?: false
win: make face! [type: 'window size: 20x3 pane: reduce [
	make face! [type: 'base size: 1x1 rate: 10 actors: object [on-time: func [f e] [
		unless shown? [print "shown" shown?: true]
		if seen [unview]
	]]]
]]
win/actors: object [on-resize: func [f e] [seen: reduce [system/view/screens/1/size e/offset]]]
view win
print ["resized" seen/1 seen/2]
"""


# A size change reaches the window's on-resize actor with the new size.
@case(RESIZE)
def a_resize_reaches_on_resize(s):
    s.wait_text("shown")   # from inside the loop: the view is listening
    s.tmux("resize-window", "-x", "100", "-y", "30")
    s.wait_text("resized 100x30 100x30")
    ended_clean(s, 0)


# With SIGHUP ignored the program meets the hang-up itself: its windows
# close, the view ends, and the output that follows cannot be written:
# the program ends (status 1) instead of waking for ever.
@case(script(mouse="false"), before="trap '' HUP;")
def a_hung_up_terminal_ends_the_program(s):
    s.wait_modes("1 0 0", "while the view is shown")
    shell = s.pid()
    try:
        s.tmux("kill-pane")
    except subprocess.CalledProcessError:
        pass   # the server went with its last pane
    got = s.exit_status()
    os.kill(shell, signal.SIGKILL)
    assert got == 1, "exit status %d after the hang-up" % got


def start(fn, home):
    path = os.path.join(home, "view.zir")
    with open(path, "w") as f:
        f.write(fn.script.replace("%STOP", "%" + os.path.join(home, "stop")))
    return Session(PROGRAM, home, args=path, before=fn.before)


def main():
    global PROGRAM
    PROGRAM = os.path.abspath(os.path.join(sys.argv[1], "zir"))
    if not shutil.which("tmux"):
        print("tmux is missing")
        return 1
    return run_cases(CASES, start, lambda fn, s, home: fn(s))


if __name__ == "__main__":
    sys.exit(main())
