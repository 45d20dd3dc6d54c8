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
import signal
import subprocess
import sys

from harness import child_pid, main, script_session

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
view/options [t: text "shown" 30 rate 10 on-time [if exists? %STOP [unview]]] [
	actors: object [on-resize: func [f e] [
		seen: reduce [system/view/screens/1/size e/offset]
		t/text: rejoin ["resized " seen/1 " " seen/2]
	]]
]
print "after"
"""


# A size change reaches the window's on-resize actor with the new size, and
# the view is drawn again.
@case(RESIZE)
def a_resize_reaches_on_resize(s):
    s.wait_text("shown")
    s.tmux("resize-window", "-x", "100", "-y", "30")
    s.wait_text("resized 100x30 100x30")
    s.expect_screen("resized")
    stop(s)
    s.wait_text("after")
    ended_clean(s, 0)


# Layouts shown inline under the command that showed them; the view ends
# when the test has seen it (a file appears).
LAYOUT = """Zir []
img: make image! [6x2 255.0.0]
BEFORE
print "command"
view/options [LAYOUT] [rate: 10 actors: object [on-time: func [f e] [if exists? %STOP [unview]]]]
print "after"
"""


def layout_case(name, layout, before=""):
    def fn(s):
        s.expect_screen(name, colours=True)
        stop(s)
        s.wait_text("after")
        ended_clean(s, 0)
    fn.__name__ = name
    case(LAYOUT.replace("LAYOUT", layout).replace("BEFORE", before))(fn)


layout_case("layout_buttons", 'button "One" button "Two" button "Three"')
layout_case("layout_panel_grid", 'panel 2 [text "a" text "b" text "c" text "d"]')
layout_case("layout_aligned_texts", 'below text "left" 20 text "center" 20 center text "right" 20 right')
layout_case("layout_hint", 'field hint "name"')
layout_case("layout_image", 'image img')
layout_case("layout_plain_types", 'below area "multi^/line" 10x2 drop-list data ["x" "y"] panel [text "in"] toggle "t"')
layout_case("layout_anchored_at_the_bottom", 'below text "1" text "2" text "3" text "4" text "5"',
            before="loop 20 [print \"line\"]")


TICKS = """Zir []
print "command"
n: 0
view [t: text "tick 0" 10 rate 10 on-time [n: n + 1 t/text: rejoin ["tick " n // 10] if n = 40 [unview]]]
print ["after" n]
"""


# A timer changes one text: the screen follows it, and each frame writes a
# few bytes, not the view again.
@case(TICKS)
def a_timer_changes_one_text(s):
    log = os.path.join(s.dir, "pane.log")
    s.wait_text("tick 1")
    s.tmux("pipe-pane", "-o", "cat >> " + log)
    s.wait_text("tick 5")
    s.wait_text("after 40")
    s.tmux("pipe-pane")
    with open(log, "rb") as f:
        written = f.read()
    # From tick 2 or so to 40: about 35 frames, each a cursor move and a digit.
    assert 0 < len(written) < 35 * 16, "%d bytes written for about 35 frames: %r" % (len(written), written[:200])
    ended_clean(s, 0)


PRINTING = """Zir []
print "command"
n: 0
view [t: text "tick 0" 10 rate 10 on-time [
	n: n + 1
	if n < 6 [t/text: rejoin ["tick " n]]
	if n = 3 [print "printed by the actor"]
	if n = 6 [t/text: "done"]
	if exists? %STOP [unview]
]]
print "after"
"""


# Printed from an actor: the text goes above, the view is drawn again below.
@case(PRINTING)
def printing_from_an_actor(s):
    s.wait_text("done")
    s.expect_screen("printing_from_an_actor")
    stop(s)
    ended_clean(s, 0)


FULLSCREEN = """Zir []
print "the shell's screen"
view/flags [text "full screen" rate 10 on-time [if exists? %STOP [unview]]] 'fullscreen
print "after"
"""


@case(FULLSCREEN)
def a_fullscreen_view_uses_the_alternate_screen(s):
    s.wait_modes("1 0 0", "the view on the alternate screen")
    s.expect_screen("fullscreen")
    stop(s)
    ended_clean(s, 0)
    s.wait(lambda t: t.startswith("the shell's screen\nafter"), "the shell's screen back")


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


def start(fn, home, program):
    return script_session(program, home, fn.script.replace("%STOP", "%" + os.path.join(home, "stop")), fn.before)


if __name__ == "__main__":
    sys.exit(main(CASES, start))
