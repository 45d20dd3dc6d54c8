// The terminal backend's event loop on a clock of the test's own: frame
// pacing, timers advanced by the time that passed, loop levels, the
// terminal's answers (input, a size change, a hang-up), and the terminal's
// modes with the steps around printing.
#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include "console/tty.hpp"
#include "runtime/console.hpp"
#include "runtime/fire.hpp"
#include "services/natives_system.hpp"
#include "unit/eval_support.hpp"
#include "unit/view_support.hpp"
#include "view/terminal/gui.hpp"
#include "view/terminal/screen.hpp"
#include "view/terminal/terminal.hpp"

namespace zir {
namespace view_loop_test {

using namespace test;

// The clock: it moves only by the waits the loop asks for and by what a
// test's widget says its work took.
u64 now = 0;
std::vector<int> waits;   // the time-outs asked, in order
// What each wait answers, in order (a time-out once they run out), and the
// bytes an input answer brings.
std::vector<int> answers;
std::string incoming;
std::vector<std::string> reads;   // when not empty: what each input answer brings, in turn

u64 fake_clock() { return now; }

int fake_wait(int timeout_ms, std::string* into) {
    waits.push_back(timeout_ms);
    int answer = tty::WAIT_TIMEOUT;
    if (!answers.empty()) {
        answer = answers.front();
        answers.erase(answers.begin());
    }
    if (answer == tty::WAIT_INPUT) {
        now += 5;   // input cuts the wait short
        if (into && !reads.empty()) {
            into->append(reads.front());
            reads.erase(reads.begin());
        } else if (into) {
            into->append(incoming);
        }
        return answer;
    }
    if (answer == tty::WAIT_TIMEOUT) now += u64(timeout_ms);
    return answer;
}

// Each widget's events, by type code: every widget of a test counts here.
struct Seen {
    gui::Widget* widget;
    i32 type;
    i32 frame;
};
std::vector<Seen> seen;
i32 frame = 0;   // counted by the pacer's time events
// What the pacer does at each frame (after counting it): its own work.
void (*at_frame)(i32 frame) = nullptr;

i32 record(gui::Widget* w, i32 type) {
    seen.push_back({w, type, frame});
    return 0;
}

// The pacer fires every frame (interval 0): it counts frames and runs the
// test's step.
i32 pacer(gui::Widget* w, i32 type) {
    if (type == 33) {
        frame++;
        record(w, type);
        if (at_frame) at_frame(frame);
    }
    return 0;
}

std::vector<i32> frames_seen(gui::Widget* w, i32 type) {
    std::vector<i32> out;
    for (const Seen& s : seen)
        if (s.widget == w && s.type == type) out.push_back(s.frame);
    return out;
}

u64 elapsed_of(gui::Widget* w) {
    for (const gui::Timer& t : gui::timer_list())
        if (t.widget == w) return t.elapsed;
    return ~u64(0);
}

// A widget whose timer never fires: its time so far is noted by the pacer
// (which runs first: the frames before the current one).
gui::Widget* watched = nullptr;
std::vector<u64> elapsed;
void note_elapsed() { elapsed.push_back(elapsed_of(watched)); }

// The keys a focusable widget of the window was given (key_taker).
std::vector<i32> keys;

struct Loop : EvalTest {
    std::string output;
    void SetUp() override {
        EvalTest::SetUp();
        gui::start_up();
        now = 1000;
        waits.clear();
        answers.clear();
        incoming.clear();
        reads.clear();
        seen.clear();
        frame = 0;
        at_frame = nullptr;
        gui::clock_ms = fake_clock;
        gui::frame_wait = fake_wait;
        gui::screen = gui::ScreenState{};
        gui::screen.sink.memory = &output;
    }
    void TearDown() override {
        terminal::active = false;
        terminal::mouse_on = false;
        gui::reset();
        gui::leave_view();
        gui::screen = gui::ScreenState{};
        EvalTest::TearDown();
    }

    // A window with a pacer in it; the window is the current one.
    gui::Widget* window = nullptr;
    gui::Widget* pace = nullptr;
    void open_window() {
        Cell win = face("type: 'window size: 20x5 pane: copy []");
        set_global("win", &win);
        window = show(win, nullptr);
        gui::os_show_window(window);
        pace = widget("", pacer);
        gui::set_timer(pace, 0);
    }
    void watch() {
        elapsed.clear();
        watched = widget("");
        gui::set_timer(watched, 1000000);
    }
    // A focusable widget in the window whose keys go to `keys`.
    void key_taker() {
        keys.clear();
        widget("flags: 'focusable", [](gui::Widget*, i32 type) {
            if (type == gui::EVENT_KEY) keys.push_back(gui::delivered_record().code);
            return 0;
        });
    }
    // A widget in the window, its events recorded (or given to `op`).
    gui::Widget* widget(const char* settings, gui::EventOp op = record) {
        Cell f = face((std::string("type: 'base ") + settings).c_str());
        set_global("child", &f);
        eval("append win/pane child");
        gui::Widget* w = show(f, window);
        w->on_event = op;
        return w;
    }
};

// A frame that took 40 ms is followed by no wait, and the timers advance by
// the 40 ms; every other frame waits out its 33 ms.
TEST_F(Loop, ASlowFrameAdvancesTimersByWhatItTook) {
    open_window();
    watch();
    at_frame = [](i32 f) {
        note_elapsed();
        if (f == 2) now += 40;
        if (f == 4) gui::post_quit_msg();
    };
    gui::do_events(false);
    EXPECT_EQ(elapsed, (std::vector<u64>{0, 33, 66, 106}));
    EXPECT_EQ(waits, (std::vector<int>{33, 33, 33}));
}

// `rate 3` is 333 ms: with frames of 33 ms it fires after 11 frames (363
// ms), then 11 frames later. The same from a clock past 2^32 ms: a count
// kept in 32 bits would wrap there and fire at once, or never again.
TEST_F(Loop, ARateOfThreeFiresEveryElevenFrames) {
    for (u64 start : {u64(1000), (u64(1) << 32) - 100}) {
        SCOPED_TRACE(start);
        gui::reset();
        gui::clock_ms = fake_clock;
        gui::frame_wait = fake_wait;
        seen.clear();
        frame = 0;
        now = start;
        open_window();
        gui::Widget* rated = widget("rate: 3");
        EXPECT_EQ(gui::timer_list().back().interval, 333u);
        at_frame = [](i32 f) {
            if (f == 30) gui::post_quit_msg();
        };
        gui::do_events(false);
        EXPECT_EQ(frames_seen(rated, 33), (std::vector<i32>{11, 22}));
    }
}

// Input ends the wait early; the timers then advance by the 5 ms the wait
// lasted, not by a whole frame. The cursor position report is taken out of
// the input as it comes; the keys go to the input step.
TEST_F(Loop, InputCutsTheWaitShortAndCountsForWhatItLasted) {
    terminal::active = true;
    open_window();
    watch();
    static i32 origin_row;
    static std::string kept;
    at_frame = [](i32 f) {
        note_elapsed();
        if (f == 3) {
            origin_row = gui::screen.origin_row;
            kept = gui::input;
            gui::post_quit_msg();
        }
    };
    incoming = "a\x1b[7;3Rb";
    // Each frame looks first (a time-out: nothing there), then waits.
    answers = {tty::WAIT_TIMEOUT, tty::WAIT_INPUT, tty::WAIT_TIMEOUT, tty::WAIT_INPUT, tty::WAIT_TIMEOUT,
               tty::WAIT_INPUT};
    gui::do_events(false);
    EXPECT_EQ(elapsed, (std::vector<u64>{0, 5, 10}));
    EXPECT_EQ(origin_row, 6);
    // Two frames' input taken and routed; the third frame's not looked at yet.
    EXPECT_EQ(kept, "a\x1b[7;3Rb");
    // Left by the outermost level: the input nobody read is dropped.
    EXPECT_EQ(gui::input, "");
}

TEST_F(Loop, ReportsAreTakenOutOfTheInputAndKeysStay) {
    struct Case {
        const char* in;
        const char* left;
        int row;
    } cases[] = {
        {"ab", "ab", 0},
        {"\x1b[12;1R", "", 11},
        {"x\x1b[2;5Ry\x1b[3;1R", "xy", 2},
        {"k\x1b[4;", "k\x1b[4;", 0},   // the rest of the report is still coming
        {"\x1b[A\x1b[9;9R", "\x1b[A", 8},
    };
    for (const Case& c : cases) {
        gui::screen.origin_row = 0;
        gui::input = c.in;
        gui::take_reports();
        EXPECT_EQ(gui::input, c.left) << c.in + 1;
        EXPECT_EQ(gui::screen.origin_row, c.row) << c.in + 1;
    }
}

// Keys as the frames read them: Esc at the end of one read and "[A" in the
// next is the up key, never Escape and two characters; Esc alone is Escape
// once a frame finds nothing after it within the time-out. Backspace and
// line feed are 127 and 13 to the view.
TEST_F(Loop, AnEscapeWaitsForTheNextRead) {
    terminal::active = true;
    open_window();
    key_taker();
    at_frame = [](i32 f) {
        if (f == 8) gui::post_quit_msg();
    };
    // Each frame looks (until a look finds nothing), then waits.
    answers = {tty::WAIT_TIMEOUT, tty::WAIT_INPUT,                      // frame 1 waits: Esc
               tty::WAIT_INPUT, tty::WAIT_TIMEOUT, tty::WAIT_TIMEOUT,   // frame 2 looks: "[A"
               tty::WAIT_TIMEOUT, tty::WAIT_INPUT,                      // frame 3 waits: Esc
               tty::WAIT_TIMEOUT, tty::WAIT_TIMEOUT,                    // frame 4
               tty::WAIT_TIMEOUT, tty::WAIT_TIMEOUT,                    // frame 5: Escape
               tty::WAIT_TIMEOUT, tty::WAIT_INPUT};                     // frame 6: the rest
    reads = {"\x1b", "[A", "\x1b", "\x08\n\x1b[Z"};
    gui::do_events(false);
    EXPECT_EQ(keys, (std::vector<i32>{-20, 27, 127, 13, 9}));
}

// A no-wait pass that finds nothing to read returns at once: no wait, no
// timer, no repaint.
TEST_F(Loop, ANoWaitPassWithNothingReadDoesNothing) {
    open_window();
    gui::backend.redraw = true;
    for (bool ui : {false, true}) {
        terminal::active = ui;
        u64 before = now;
        EXPECT_FALSE(gui::do_events(true));
        EXPECT_TRUE(seen.empty());
        EXPECT_EQ(now, before);
        EXPECT_TRUE(gui::backend.redraw);
        EXPECT_EQ(gui::loop_count, 0);
    }
    // With the UI on it looked once; without it, it read nothing at all.
    EXPECT_EQ(waits, (std::vector<int>{0}));
}

// `wait`, after its sleep, runs one frame while the UI is on and the
// terminal sent something; nothing otherwise.
TEST_F(Loop, WaitRunsOneFrameWhenTheTerminalSentSomething) {
    EXPECT_EQ(natives::wait_events, gui::wait_events);
    open_window();
    gui::wait_events();
    terminal::active = true;
    gui::wait_events();
    EXPECT_EQ(frame, 0);
    answers = {tty::WAIT_INPUT};
    incoming = "k";
    gui::wait_events();
    EXPECT_EQ(frame, 1);
    EXPECT_EQ(gui::loop_count, 0);
    EXPECT_EQ(waits, (std::vector<int>{0, 0, 0}));   // looked, never waited
}

// An Esc read by one `wait` pass is the Escape key at a later pass once the
// time-out has passed, though the terminal sent nothing more meanwhile.
TEST_F(Loop, AnEscapeReadByWaitIsTheEscapeKeyAtALaterPass) {
    terminal::active = true;
    open_window();
    key_taker();
    answers = {tty::WAIT_INPUT};
    incoming = "\x1b";
    gui::wait_events();
    EXPECT_TRUE(keys.empty()) << "the rest of a sequence may be coming";
    now += 100;
    gui::wait_events();
    EXPECT_EQ(keys, (std::vector<i32>{27}));
    EXPECT_EQ(gui::input, "");
    gui::wait_events();
    EXPECT_EQ(frame, 2) << "nothing left to decode: no frame";
}

// A key typed into a field is on the screen in the frame that read it: the
// frame paints again after its input step, so the next frame's timers find
// the character written already.
TEST_F(Loop, AKeyIsPaintedInTheFrameThatReadIt) {
    terminal::active = true;
    open_window();
    Cell f = face("type: 'field size: 10x1 flags: 'focusable");
    set_global("child", &f);
    eval("append win/pane child");
    show(f, window);
    static std::string* out;
    static std::vector<bool> typed;
    out = &output;
    typed.clear();
    at_frame = [](i32 f) {
        typed.push_back(out->find('x') != std::string::npos);
        if (f == 3) gui::post_quit_msg();
    };
    incoming = "x";
    answers = {tty::WAIT_TIMEOUT, tty::WAIT_INPUT};   // frame 1: looked, then the key came while it waited
    gui::do_events(false);
    EXPECT_EQ(typed, (std::vector<bool>{false, true, true}));
}

// A view opened from an actor runs a loop of its own, nested: it ends when
// its level ends, here when its window is destroyed by its own timer, and
// the outer loop goes on with its own level.
TEST_F(Loop, ANestedViewEndsWithItsLevel) {
    open_window();
    static gui::Widget* inner;
    static std::vector<i32> levels;
    levels.clear();
    inner = nullptr;
    at_frame = [](i32 f) {
        levels.push_back(gui::loop_count);
        if (f == 2) {
            Cell second = face("type: 'window size: 5x2");
            set_global("second", &second);
            inner = show(second, nullptr);
            Cell f2 = face("type: 'base");
            gui::Widget* closer = show(f2, inner);
            closer->on_event = [](gui::Widget*, i32 type) {
                if (type == 33 && frame == 4) {
                    Cell second = global("second");
                    gui::os_destroy_view(&second, false);
                }
                return 0;
            };
            gui::set_timer(closer, 0);
            gui::input = "typed ahead";
            gui::do_events(false);   // returns when `second` is destroyed
            levels.push_back(-gui::loop_count);
            if (!gui::input.empty()) levels.push_back(-100);   // the input typed ahead is dropped
        }
        if (f == 6) gui::post_quit_msg();
    };
    gui::do_events(false);
    // Frames 3 and 4 ran in the nested loop (level 2); the outer level goes
    // on at 1.
    EXPECT_EQ(levels, (std::vector<i32>{1, 1, 2, 2, -1, 1, 1}));
    EXPECT_EQ(gui::loop_count, 0);
    EXPECT_EQ(gui::input, "");
    EXPECT_TRUE(gui::backend.windows.empty());
}

// A widget destroyed by its own time event, with two timers of its own and
// another widget's after them: the run goes on over the records as they
// were, the destroyed widget's are dropped, the other one still fires.
TEST_F(Loop, TimersOfAWidgetDestroyedByItsOwnTimeEvent) {
    open_window();
    static gui::Widget* doomed;
    doomed = widget("", [](gui::Widget* w, i32 type) {
        record(w, type);
        if (type == 33) {
            Cell f = w->face;
            gui::os_destroy_view(&f, false);   // its face's view, from its own event
            gui::loop_count++;                 // destroying a view ends a level: not this test's
            collector::do_cycle();
        }
        return 0;
    });
    gui::set_timer(doomed, 0);
    gui::set_timer(doomed, 0);
    gui::Widget* other = widget("");
    gui::set_timer(other, 0);
    at_frame = [](i32 f) {
        if (f == 3) gui::post_quit_msg();
    };
    gui::do_events(false);
    EXPECT_EQ(frames_seen(doomed, 33).size(), 1u);
    EXPECT_EQ(frames_seen(other, 33), (std::vector<i32>{1, 2, 3}));
    for (const gui::Timer& t : gui::timer_list()) EXPECT_NE(t.widget, nullptr);
}

// A hang-up met by a nested loop ends every level and closes the windows.
TEST_F(Loop, AHangUpEndsEveryLevelAndClosesTheWindows) {
    terminal::active = true;
    open_window();
    at_frame = [](i32 f) {
        if (f == 1) {
            Cell second = face("type: 'window size: 5x2");
            show(second, nullptr);
            answers = {tty::WAIT_TIMEOUT, tty::WAIT_TIMEOUT, tty::WAIT_HANG_UP};
            gui::do_events(false);
        }
        if (f > 5) gui::post_quit_msg();   // not reached
    };
    gui::do_events(false);
    EXPECT_EQ(frame, 2);
    EXPECT_EQ(gui::loop_count, 0);
    EXPECT_TRUE(gui::backend.windows.empty());
    EXPECT_EQ(gui::live_widgets(), 0);
    EXPECT_FALSE(terminal::active);
}

// A size change: every window hears of it, with the new size as the
// offset; the next frame is drawn whole.
TEST_F(Loop, AResizeReachesEveryWindow) {
    terminal::active = true;
    open_window();
    window->on_event = record;
    answers = {tty::WAIT_TIMEOUT, tty::WAIT_RESIZE};
    at_frame = [](i32) { gui::post_quit_msg(); };
    gui::do_events(false);
    EXPECT_EQ(frames_seen(window, 30), (std::vector<i32>{0}));
}

// A window shown without a widget that shows a caret hides the cursor,
// once, while the UI is on.
TEST_F(Loop, AWindowWithoutCaretsHidesTheCursor) {
    open_window();
    gui::os_show_window(window);
    EXPECT_EQ(output, "");
    terminal::active = true;
    gui::os_show_window(window);
    gui::os_show_window(window);
    EXPECT_EQ(output, "\033[?25l");
    EXPECT_TRUE(gui::backend.cursor_hidden);
}

TEST_F(Loop, RatesGiveIntervals) {
    struct Case {
        const char* rate;
        u64 ms;
    } good[] = {{"none", 0}, {"3", 333}, {"1000", 1}, {"2000", 0}, {"0:00:00.5", 500}, {"0:01", 60000}};
    for (const Case& c : good) EXPECT_EQ(gui::rate_interval(eval(c.rate)), c.ms) << c.rate;
    for (const char* bad : {"0", "-1", "0:00", "-0:01", "1.5", "\"fast\""}) {
        Cell rate = *eval(bad);
        stack::Checkpoint at;
        try {
            gui::rate_interval(&rate);
            ADD_FAILURE() << bad << " taken";
        } catch (const LanguageError& e) {
            EXPECT_STREQ(e.id, "invalid-facet-type") << bad;
        }
        at.restore();
    }
}

// Each mode is written when it changes, and only then.
TEST_F(Loop, ModesAreWrittenWhenTheyChange) {
    terminal::set_alternate_screen(true);
    terminal::set_alternate_screen(true);
    terminal::set_mouse_reporting(true);
    terminal::set_mouse_reporting(true);
    terminal::hide_cursor();
    terminal::hide_cursor();
    terminal::show_cursor();
    terminal::show_cursor();
    terminal::cursor_down(0);
    terminal::cursor_down(3);
    terminal::set_mouse_reporting(false);
    terminal::set_alternate_screen(false);
    EXPECT_EQ(output,
              "\033[?1049h\033[2J"
              "\033[?1000h\033[?1003h\033[?1015h\033[?1006h"
              "\033[?25l\033[?25h\033[3B"
              "\033[?1000l\033[?1003l\033[?1015l\033[?1006l"
              "\033[?1049l");
}

// Printing while the UI is on: the inline view is erased from its first
// row before, and after it the next frame draws it again below the text,
// where the terminal will say the cursor is.
TEST_F(Loop, PrintingErasesTheInlineViewAndAsksWhereTheCursorIs) {
    struct Case {
        bool active, drawn;
        int cursor_row;
        const char* before;
        const char* after;
    } cases[] = {
        {false, true, 2, "", ""},
        {true, true, 2, "\r\033[2A\033[0J", "\033[6n"},
        {true, true, 0, "\r\033[0J", "\033[6n"},
        {true, false, 0, "", "\033[6n"},
    };
    for (const Case& c : cases) {
        terminal::active = c.active;
        gui::screen.drawn = c.drawn;
        gui::screen.cursor_row = c.cursor_row;
        gui::backend.redraw = false;
        output.clear();
        terminal::pre_print();
        EXPECT_EQ(output, c.before);
        if (c.active) {
            EXPECT_FALSE(gui::screen.drawn);
            EXPECT_EQ(gui::screen.cursor_row, 0);
        }
        output.clear();
        terminal::post_print();
        EXPECT_EQ(output, c.after);
        EXPECT_EQ(gui::backend.redraw, c.active);
    }
}

// Standard output as a pipe for the duration of `f`: what was written.
std::string written_by(void (*f)()) {
    int fds[2];
    if (pipe(fds) != 0) return "(no pipe)";
    std::fflush(stdout);
    int saved = dup(1);
    dup2(fds[1], 1);
    f();
    dup2(saved, 1);
    close(saved);
    close(fds[1]);
    std::string out;
    char buf[256];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, size_t(n));
    close(fds[0]);
    return out;
}

// The shared reset (signals, faults, quit) undoes what the UI has on, and
// nothing once the UI is off.
TEST_F(Loop, TheResetUndoesTheModesOn) {
    terminal::active = true;
    terminal::set_mouse_reporting(true);
    terminal::set_alternate_screen(true);
    EXPECT_EQ(written_by(tty::reset),
              "\033[?1000l\033[?1003l\033[?1015l\033[?1006l\033[?1049l\033[?25h\033[0m");
    terminal::set_mouse_reporting(false);
    EXPECT_EQ(written_by(tty::reset), "\033[?1049l\033[?25h\033[0m");
    terminal::set_alternate_screen(false);
    terminal::leave_ui();
    EXPECT_EQ(written_by(tty::reset), "");
}

// The UI on a terminal: raw input with output processing kept, the mode
// saved once however often it is entered, and given back as it was; not
// entered on a dumb terminal or without a terminal.
TEST_F(Loop, TheUIKeepsTheTerminalsModeToGiveItBack) {
    int master, slave;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    termios before{};
    tcgetattr(slave, &before);
    std::fflush(stdout);
    int saved_in = dup(0), saved_out = dup(1);
    dup2(slave, 0);
    dup2(slave, 1);
    bool entered = terminal::enter_ui();
    termios raw{};
    tcgetattr(slave, &raw);
    bool again = terminal::enter_ui();
    terminal::leave_ui();
    termios after{};
    tcgetattr(slave, &after);
    console::emulate = true;
    bool dumb = terminal::enter_ui();
    console::emulate = false;
    dup2(saved_in, 0);
    dup2(saved_out, 1);
    bool without = terminal::enter_ui();
    for (int fd : {saved_in, saved_out, master, slave}) close(fd);

    EXPECT_TRUE(entered);
    EXPECT_TRUE(again);
    EXPECT_FALSE(raw.c_lflag & (ECHO | ICANON | ISIG));
    EXPECT_TRUE(raw.c_oflag & OPOST);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
    EXPECT_EQ(output, "\033[6n");   // asked once, inline
    EXPECT_FALSE(dumb);
    EXPECT_FALSE(without);
    EXPECT_FALSE(terminal::active);
}

}  // namespace view_loop_test
}  // namespace zir
