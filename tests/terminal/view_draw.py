#!/usr/bin/env python3
"""What the draw dialect and rich text paint in a real terminal (tmux), 80x24.

    view_draw.py BUILD_DIR

Each case shows an inline view under a printed line, in its own tmux server
with a fresh HOME, and compares the pane (with colours where they matter)
with a fixture of tests/terminal/screens/. Views end by their own timers:
when a file the test makes appears, or after a number of frames. Python 3
standard library only.
"""
import os
import sys

from harness import main, script_session

CASES = []


def case(text):
    def wrap(fn):
        fn.script = text
        CASES.append(fn)
        return fn
    return wrap


def touch(s, name):
    open(os.path.join(s.dir, name), "w").close()


def ended(s):
    got = s.exit_status()
    assert got == 0, "exit status %d; screen:\n%s" % (got, s.screen())
    assert s.modes_kept(), "stty -g differs after the view"
    s.wait_text("after")


# Every primitive that paints, on one face. Line, triangle and circle
# points are window cells; box and text positions are the face's (at 0x0
# here, so the same). The second fill-pen leaves the circle unfilled.
PRIMITIVES = """Zir []
print "command"
f: make face! [type: 'base size: 40x8 rate: 10
	draw: [
		pen 255.0.0 fill-pen 0.0.255 box 8x4 1x1 line 10x0 15x3
		pen 0.255.0 triangle 17x0 17x4 24x4
		fill-pen off circle 32x3 2
		pen 255.255.0 text 1x6 "hello"
	]
	actors: object [on-time: func [f e] [if exists? %DIR/stop [unview]]]
]
view make face! [type: 'window size: 40x8 pane: reduce [f]]
print "after"
"""


# Box (corners given in reverse), line, filled triangle, circle and text
# in their colours, cell for cell.
@case(PRIMITIVES)
def draw_primitives(s):
    s.expect_screen("draw_primitives", colours=True)
    touch(s, "stop")
    ended(s)


MARKER = """Zir []
print "command"
f: make face! [type: 'base size: 30x4 rate: 10
	draw: [pen 255.0.0 m: box 0x0 3x2 text 0x3 "marked"]
	actors: object [on-time: func [f e] [
		if all [exists? %DIR/move m/2 = 0x0] [m/2: 10x1 m/3: 13x3]
		if exists? %DIR/stop [unview]
	]]
]
view make face! [type: 'window size: 30x4 pane: reduce [f]]
print "after"
"""


# The actor changes the box's corners through the marker: the next frame
# draws it where they now say, and the old box is gone.
@case(MARKER)
def a_marker_moves_the_box(s):
    s.expect_screen("draw_marker_before")
    touch(s, "move")
    s.expect_screen("draw_marker_after")
    touch(s, "stop")
    ended(s)


FAILING = """Zir []
print "command"
n: 0
view make face! [type: 'window size: 30x3 pane: reduce [
	make face! [type: 'base offset: 0x0 size: 10x1 draw: [line 1x1]]
	t: make face! [type: 'text offset: 0x1 size: 20x1 text: "frame 0"]
	make face! [type: 'base offset: 0x2 size: 10x1 draw: [pen 255.0.0 box 0x0 9x0] rate: 20
		actors: object [on-time: func [f e] [n: n + 1 t/text: rejoin ["frame " min n 20] if n = 30 [unview]]]]
]]
print ["after" n]
"""


# A draw block that fails is reported once, however many frames follow
# (30 here, the first 20 changing a text, so the screen at the end does
# not hang on the last frames' timing); the rest of the window is painted.
@case(FAILING)
def a_failing_draw_is_printed_once(s):
    # (No wait for a frame on the way: each shows for 50 ms, which a loaded
    # machine's polls can miss; the end holds the last of them.)
    screen = s.wait_text("after 30")
    assert "frame 20" in screen, screen
    errors = [line for line in screen.split("\n") if line.startswith("*** Script Error: DRAW")]
    assert len(errors) == 1, "%d errors printed:\n%s" % (len(errors), screen)
    s.expect_screen("draw_failing")
    ended(s)


# Colours, backdrop and the four attributes on a rich-text face; the emoji
# is one character (two columns), so the bold range after it (characters
# 4 and 5) lands on "cd". The face's colour fills it past the text (the
# bar after it keeps the trailing cells on the captured line). Below it, a
# text after the same emoji styled by the rich-text dialect: its ranges count characters
# as the painter does, so "cd" is bold there too.
RICH = """Zir []
print "command"
rt: make face! [type: 'rich-text size: 20x1 color: 0.0.255 text: "ab\U0001F600cdefghij"
	data: [1x2 255.0.0 3x1 backdrop 0.255.0 4x2 bold 6x1 italic 7x1 underline 8x1 strike 9x1 backdrop 255.255.0]
	rate: 10 actors: object [on-time: func [f e] [if exists? %DIR/stop [unview]]]
]
made: rtd-layout ["ab\U0001F600" b ["cd"] 255.0.0 ["ef"]]
made/offset: 0x1 made/size: 20x1
view make face! [type: 'window size: 21x2 pane: reduce [rt make face! [type: 'text offset: 20x0 size: 1x1 text: "|"] made]]
print "after"
"""


@case(RICH)
def rich_text_styles(s):
    s.expect_screen("rich_text_styles", colours=True)
    touch(s, "stop")
    ended(s)


def start(fn, home, program):
    return script_session(program, home, fn.script.replace("%DIR", "%" + home))


if __name__ == "__main__":
    sys.exit(main(CASES, start))
