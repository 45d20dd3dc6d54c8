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


def case(text, width=80, height=24, files=()):
    """A case running `text` (%DIR the case's HOME) in a terminal of the
    given size; `files` are made in HOME first (a name ending in / a
    folder)."""
    def wrap(fn):
        fn.script = text
        fn.size = (width, height)
        fn.files = files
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
# release; the press and release of a third, later, are an ordinary click.
# Each click names itself on the button.
@mouse_case("""view [b: button "Twice"
	on-click [n: n + 1 b/text: rejoin ["c" n]]
	on-dbl-click [print ["double after" n "clicks"]]
	text "" 10 rate 10 on-time [if exists? %DIR/stop [print ["clicks" n] unview]]
]""")
def a_double_click(s):
    s.wait_text("Twice")
    col, row = find(s, "Twice")
    mouse(s, click(col, row), click(col, row))
    s.wait_text("double after 2 clicks")
    time.sleep(0.6)   # past the double-click time
    col, row = find(s, "c2")   # below the printed line now
    mouse(s, click(col, row))
    s.wait_text("c3")
    touch(s, "stop")
    ended(s)
    s.wait_text("clicks 3")
    assert s.screen().count("double") == 1, s.screen()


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


# --------------------------------------------------------------- widgets

# A text list takes the focus first: its first item is selected (reverse
# video). Down and Up move the selection, scrolling when it leaves the
# four shown rows; a click selects the item under the pointer. Each change
# reaches its actor.
@mouse_case("""view [t: text-list 10x4 data ["one" "two" "three" "four" "five" "six"]
	on-change [write/append %DIR/log rejoin ["picked " t/selected newline]]
	text "" 2x1 rate 10 on-time [if exists? %DIR/stop [print ["selected" t/selected] unview]]
]""")
def a_text_list_by_keys_and_clicks(s):
    s.expect_screen("input_list_first", colours=True)
    s.keys("Down", "Down")
    s.expect_screen("input_list_third", colours=True)
    s.keys("Down", "Down")
    s.expect_screen("input_list_scrolled", colours=True)
    s.keys("Up", "Up", "Up", "Up", "Up", "Up")
    s.expect_screen("input_list_back_up", colours=True)
    col, row = find(s, "four")
    mouse(s, click(col, row))
    s.expect_screen("input_list_clicked", colours=True)
    touch(s, "stop")
    ended(s)
    s.wait_text("selected 4")
    with open(os.path.join(s.dir, "log")) as f:
        log = f.read()
    want = "".join("picked %d\n" % n for n in (2, 3, 4, 5, 4, 3, 2, 1, 4))
    assert log == want, "the changes were:\n%s" % log


# Space toggles the focused check box; a click on a radio selects it (and
# focuses it) and clears the other radio of its pane; Shift-Tab moves back
# to the first radio, Space selects it again. The focused one is in reverse
# video.
@mouse_case("""view [c: check "sure" r1: radio "red" data true r2: radio "blue"
	text "" 2x1 rate 10 on-time [if exists? %DIR/stop [print [c/data r1/data r2/data] unview]]
]""")
def checks_and_radios(s):
    s.expect_screen("input_check_focused", colours=True)
    s.keys("Space")
    s.expect_screen("input_check_checked", colours=True)
    col, row = find(s, "blue")
    mouse(s, click(col, row))
    s.expect_screen("input_radio_clicked", colours=True)
    s.keys("BTab")
    s.expect_screen("input_radio_red_focused", colours=True)
    s.keys("Space")
    s.expect_screen("input_radio_red_selected", colours=True)
    touch(s, "stop")
    ended(s)
    s.wait_text("true true false")


# A password field shows one "*" per character; its text is what was typed.
@case("""Zir []
print "command"
view [f: field 12 password button "Go" [print ["typed" f/text] unview]]
print "after"
""")
def a_password_field(s):
    s.wait_text("Go")
    s.type("s3cret")
    s.keys("BSpace")
    s.type("T")
    s.expect_screen("input_password")
    s.keys("Tab", "Enter")
    ended(s)
    s.wait_text("typed s3creT")


# A group box with round corners and its title on the top border; a
# progress bar that its timer fills by half each time the test asks.
@case("""Zir []
print "command"
view [
	group-box 20x4 "Title" options [border-corners: round] [text "inside"]
	p: progress 12 data 0 rate 10 on-time [
		if exists? %DIR/step [delete %DIR/step p/data: p/data + 0.5]
		if exists? %DIR/stop [print ["done" p/data] unview]
	]
]
print "after"
""")
def a_group_box_and_a_progress_bar(s):
    s.expect_screen("input_group_box_progress_0")
    touch(s, "step")
    s.expect_screen("input_group_box_progress_half")
    touch(s, "step")
    s.expect_screen("input_group_box_progress_full")
    touch(s, "stop")
    ended(s)
    s.wait_text("done 1.0")


# A base whose options name a caret face: while that face has the focus,
# the cursor is shown at the base, not at the face.
@case("""Zir []
print "command"
c: make face! [type: 'field offset: 2x0 size: 8x1 flags: 'focusable text: "caret"]
b: make face! [type: 'base offset: 14x1 size: 3x1 options: reduce ['caret c]]
view make face! [type: 'window size: 20x2 pane: reduce [c b
	make face! [type: 'base offset: 0x1 size: 1x1 rate: 10 actors: object [
		on-time: func [f e] [if exists? %DIR/stop [unview]]
	]]
]]
print "after"
""")
def a_base_showing_the_caret(s):
    s.wait_text("caret")
    row = find(s, "command")[1] + 1
    s.wait_modes("0 0 1", "the caret shown")
    s.wait_cursor((14, row + 1), "the cursor at the base")
    touch(s, "stop")
    ended(s)


# -------------------------------------------------------------- choosers

FOLDERS = ("fx/alpha/deep/", "fx/alpha/inner.txt", "fx/alpha/more.txt", "fx/alpha/other.zir", "fx/beta/",
           "fx/a.txt", "fx/b.zir", "fx/c.txt")


def home_path(s):
    """The case's HOME as the choosers show it, and its stand-in."""
    return ((s.dir + "/", "HOME/"),)


# The file chooser by keys: the folders list has the focus (its group box
# white, the first item selected); Down and Enter open a folder, filling
# both lists again; Right goes to the files list (filtered by the suffix),
# Enter copies a name into the field; Left goes back; Tab goes on to the
# field and the " Open " button, whose Enter answers the folder and name.
@case("""Zir []
change-dir %DIR/fx/
print "command"
print ["answer:" mold request-file/title/filter "Pick one" ["Text" "*.txt"]]
print "after"
""", width=100, height=36, files=FOLDERS)
def request_file_by_keys(s):
    home = home_path(s)
    s.expect_screen("chooser_file_start", colours=True, subst=home)
    s.keys("Down", "Enter")
    s.expect_screen("chooser_file_alpha", colours=True, subst=home)
    s.keys("Right", "Down", "Enter")
    s.expect_screen("chooser_file_chosen", colours=True, subst=home)
    s.keys("Left")
    s.expect_screen("chooser_file_back_left", colours=True, subst=home)
    s.keys("Tab", "Tab")
    s.wait_modes("0 0 1", "the field's caret")
    s.keys("Tab")
    s.expect_screen("chooser_file_open_focused", colours=True, subst=home)
    s.keys("Enter")
    ended(s, "answer: %" + s.dir + "/fx/alpha/more.txt\nafter")


# " Cancel " answers none, whatever the field holds; so does Esc. On an
# 80x24 terminal the lists are shorter: the whole dialog is on the screen.
@case("""Zir []
change-dir %DIR/fx/
print "command"
print ["cancelled:" mold request-file/file "typed.txt"]
print ["escaped:" mold request-file]
print "after"
""", files=FOLDERS)
def request_file_cancelled(s):
    s.wait_text("typed.txt")
    s.keys("Tab", "Tab", "Tab", "Tab")
    s.expect_screen("chooser_file_cancel_focused", colours=True, subst=home_path(s))
    s.keys("Space")
    s.wait_text("cancelled: none")
    s.wait_text("Folders")
    s.keys("Escape")
    ended(s, "escaped: none\nafter")


# The folder chooser by keys, from the folder it is given: Enter opens a
# folder and shows it in the field too, Enter on ../ goes back up; Right
# goes on to the field, Tab to " OK ", which answers the folder.
@case("""Zir []
print "command"
print ["answer:" mold request-dir/dir %DIR/fx/]
print "after"
""", width=100, height=36, files=FOLDERS)
def request_dir_by_keys(s):
    home = home_path(s)
    s.expect_screen("chooser_dir_start", colours=True, subst=home)
    s.keys("Down", "Enter")
    s.expect_screen("chooser_dir_alpha", subst=home)
    s.keys("Enter")
    s.expect_screen("chooser_dir_back_up", subst=home)
    s.keys("Down", "Down", "Enter")
    s.expect_screen("chooser_dir_beta", subst=home)
    s.keys("Right")
    s.wait_modes("0 0 1", "the field's caret")
    s.keys("Tab")
    s.expect_screen("chooser_dir_ok_focused", colours=True, subst=home)
    s.keys("Enter")
    ended(s, "answer: %" + s.dir + "/fx/beta/\nafter")


# ------------------------------------------------------------ the frames

def written(s, step):
    """The bytes the program writes to the terminal while `step` runs."""
    log = os.path.join(s.dir, "pane.log")
    open(log, "w").close()
    s.tmux("pipe-pane", "-o", "cat >> " + log)
    step()
    time.sleep(0.2)   # a few frames more: nothing else is written
    s.tmux("pipe-pane")
    with open(log, "rb") as f:
        return f.read()


# A key typed into a field is on the screen in one short write: at the end
# of the text the character alone (the cursor is at the caret already); in
# the middle the characters from the caret on and the cursor back. The
# view's timer changes nothing on the screen.
@case("""Zir []
print "command"
view [f: field 30 "ab" rate 10 on-time [if exists? %DIR/stop [print ["typed" f/text] unview]]]
print "after"
""")
def a_typed_key_is_one_short_write(s):
    s.wait_text("ab")
    s.wait_cursor((3, 2), "the caret after ab")
    at_end = written(s, lambda: (s.type("c"), s.wait_text("abc")))
    assert at_end == b"c", "%r written for a key typed at the end" % at_end
    s.keys("Left", "Left")
    s.wait_cursor((2, 2), "the caret after a")
    inside = written(s, lambda: (s.type("x"), s.wait_text("axbc")))
    assert 3 <= len(inside) <= 16 and inside.startswith(b"xbc"), "%r written for a key typed inside" % inside
    touch(s, "stop")
    ended(s, "typed axbc")


# ------------------------------------------------- alert, help, Esc

def closed_by_key(name, script, key, after="after", colours=True):
    """A case: the view `script` shows is the fixture NAME; `key` closes
    it, and the output after it ends with `after`."""
    def fn(s):
        s.expect_screen(name, colours=colours)
        s.keys(key)
        ended(s, after)
    fn.__name__ = name
    case(script)(fn)


closed_by_key("input_alert", """Zir []
print "command"
alert ["Hello" 1 + 1]
print "after"
""", "Enter")

# `help` of an image shows it in a view; Esc closes it.
closed_by_key("input_help_image", """Zir []
img: make image! [6x4 0.0.255]
print "command"
help img
print "after"
""", "Escape")

# Esc closes every window of the screen, not only the one it reached.
closed_by_key("input_two_windows", """Zir []
print "command"
view/no-wait [text "first window"]
view [text "second window"]
print ["after" length? system/view/screens/1/pane]
""", "Escape", after="after 0", colours=False)


def touch(s, name):
    open(os.path.join(s.dir, name), "w").close()


def start(fn, home, program):
    for name in fn.files:
        path = os.path.join(home, name)
        if name.endswith("/"):
            os.makedirs(path, exist_ok=True)
        else:
            os.makedirs(os.path.dirname(path), exist_ok=True)
            open(path, "w").close()
    text = fn.script.replace("%DIR", "%" + home)
    return script_session(program, home, text, width=fn.size[0], height=fn.size[1])


if __name__ == "__main__":
    sys.exit(main(CASES, start))
