#!/usr/bin/env python3
"""The terminal view driven by a person: keys and mouse reports, in tmux.

    view_input.py BUILD_DIR

Each case runs a script that shows a view under a printed line, in its own
tmux server with a fresh HOME, sends keys (send-keys) or SGR mouse reports
(send-keys -H: ESC [ < b ; x ; y M or m) and compares the whole pane after
each step with a fixture of tests/terminal/screens/ (with colours where
focus or selection shows as reverse video). However the view ends, the
terminal is left as it was: the same `stty -g`, the alternate screen left,
mouse reporting off and the cursor shown. Python 3 standard library only.
"""
import os
import sys
import time

from harness import main, script_session

CASES = []
CLEAN = "0 0 1"   # alternate screen off, no mouse reporting, cursor shown


def case(text, width=80, height=24):
    def wrap(fn):
        fn.script = text
        fn.size = (width, height)
        CASES.append(fn)
        return fn
    return wrap


def ended(s, after="after"):
    got = s.exit_status()
    assert got == 0, "exit status %d; screen:\n%s" % (got, s.screen())
    assert s.modes_kept(), "stty -g differs after the view"
    s.wait_modes(CLEAN, "after the view")
    s.wait_text(after)


def find(s, text):
    """The (column, row) of `text` on the screen, both from 0."""
    for row, line in enumerate(s.rows()):
        col = line.find(text)
        if col >= 0:
            return col, row
    raise AssertionError("%r is not on the screen:\n%s" % (text, s.screen()))


def report(button, col, row, press=True):
    """An SGR mouse report for the cell (col, row), both from 0, as hex
    bytes for send-keys -H."""
    text = "\x1b[<%d;%d;%d%s" % (button, col + 1, row + 1, "M" if press else "m")
    return [format(ord(c), "02x") for c in text]


def mouse(s, *reports):
    """Sends the reports in one write: they reach the program together."""
    s.tmux("send-keys", "-H", *[b for r in reports for b in r])


def click(col, row):
    return report(0, col, row) + report(0, col, row, press=False)


# ------------------------------------------------------------------ keys

FIELD_BUTTON = """Zir []
print "command"
view [f: field button "OK" [print ["clicked" mold f/text] unview]]
print "after"
"""


# The field has the focus first: the caret is on it. Typed keys fill it,
# the caret moves over what is typed; Tab gives the focus to the button
# (reverse video, the cursor hidden: no caret), Shift-Tab back to the
# field, and Space on the button clicks it.
@case(FIELD_BUTTON)
def typing_tab_and_space(s):
    s.expect_screen("input_field_focused", colours=True)
    start = s.cursor()
    s.type("helo")
    s.keys("Left")
    s.type("l")
    s.expect_screen("input_field_typed", colours=True)
    s.wait_cursor((start[0] + 4, start[1]), "the caret after the inserted l")
    s.keys("Right", "BSpace", "BSpace")
    s.type("lo!")
    s.expect_screen("input_field_edited", colours=True)
    s.wait_cursor((start[0] + 6, start[1]), "the caret at the end")
    s.keys("Tab")
    s.expect_screen("input_button_focused", colours=True)
    s.wait_modes("0 0 0", "no caret shown while the button has the focus")
    s.keys("BTab")
    s.expect_screen("input_field_edited", colours=True)
    s.wait_cursor((start[0] + 6, start[1]), "the caret back where it was")
    s.keys("Tab", "Space")
    ended(s)
    s.expect_screen("input_clicked_by_space")


# Enter in a field is the field's (its `enter` event); on a button it
# clicks.
@case(FIELD_BUTTON)
def enter_clicks_the_button(s):
    s.expect_screen("input_field_focused", colours=True)
    s.type("x")
    s.keys("Enter")
    s.type("y")
    s.wait_text("xy")
    s.keys("Tab")
    s.expect_screen("input_button_focused_xy", colours=True)
    s.keys("Enter")
    ended(s)
    s.wait_text('clicked "xy"')


# ----------------------------------------------------------------- mouse

MOUSE = """Zir []
print "command"
system/view/platform/mouse-event?: true
n: 0
LAYOUT
print "after"
"""


def mouse_case(layout):
    return case(MOUSE.replace("LAYOUT", layout))


# A click on the button's cell clicks it; the field keeps its text.
@mouse_case('view [f: field "abc" button "OK" [print ["clicked" mold f/text] unview]]')
def a_click_on_the_button(s):
    s.wait_modes("0 1 1", "mouse reporting on, the field's caret shown")
    s.expect_screen("input_mouse_field_button", colours=True)
    col, row = find(s, "OK")
    mouse(s, click(col, row))
    ended(s)
    s.expect_screen("input_mouse_clicked")


# Two clicks sent together: click, then click and dbl-click on the second
# release; the press and release of a third are an ordinary click.
@mouse_case("""view [b: button "Twice"
	on-click [n: n + 1]
	on-dbl-click [print ["double after" n "clicks"] b/text: "Done"]
	text "" 10 rate 10 on-time [if exists? %DIR/stop [print ["clicks" n] unview]]
]""")
def a_double_click(s):
    s.wait_text("Twice")
    col, row = find(s, "Twice")
    mouse(s, click(col, row), click(col, row))
    s.wait_text("double after 2 clicks")
    s.wait_text("Done")
    time.sleep(0.6)   # past the double-click time
    col, row = find(s, "Done")   # below the printed line now
    mouse(s, click(col, row))
    time.sleep(0.2)
    touch(s, "stop")
    ended(s)
    s.wait_text("clicks 3")


# A `loose` base follows the pointer while the button is held (motion
# reports with the button: 32), one cell at a time or ahead of it by more
# than its width (it stays captured), and stays where it is released. The
# pointer is over it before the press, as a person's would be.
@mouse_case("""view [at 2x1 b: base 4x2 255.0.0 loose
	at 28x5 text "" 1x1 rate 10 on-time [if exists? %DIR/stop [print ["at" b/offset] unview]]
]""")
def a_loose_base_dragged(s):
    s.expect_screen("input_drag_before", colours=True)
    col, row = 3, find(s, "command")[1] + 2
    mouse(s, report(35, col, row), report(0, col, row), report(32, col + 1, row), report(32, col + 2, row + 1))
    s.expect_screen("input_drag_stepped", colours=True)
    mouse(s, report(32, col + 9, row + 2), report(0, col + 9, row + 2, press=False))
    s.expect_screen("input_drag_after", colours=True)
    touch(s, "stop")
    ended(s)
    s.wait_text("at (11, 3)")


# The wheel goes to the face under the pointer: one notch up, two down.
@mouse_case("""view [base 10x2 on-wheel [n: n + 1 print ["wheel" event/picked]]
	text "" 2x1 rate 10 on-time [if exists? %DIR/stop [unview]]
]""")
def the_wheel(s):
    s.wait_modes("0 1 0", "mouse reporting on")
    col, row = 2, find(s, "command")[1] + 2
    mouse(s, report(64, col, row), report(65, col, row), report(65, col + 1, row + 1))
    s.wait_text("wheel 1.0\nwheel -1.0\nwheel -1.0")
    touch(s, "stop")
    ended(s)
    s.expect_screen("input_wheel")


def touch(s, name):
    open(os.path.join(s.dir, name), "w").close()


def start(fn, home, program):
    text = fn.script.replace("%DIR", "%" + home)
    return script_session(program, home, text, width=fn.size[0], height=fn.size[1])


if __name__ == "__main__":
    sys.exit(main(CASES, start))
