// The terminal view's input step over faces made by the booted library:
// bytes from the terminal decoded and routed through `system/view/awake`
// to the faces' actors. Keys to the focused face (key-down, key, then the
// widget's own handling), mouse buttons with clicks, double clicks and focus
// on click, hover and away, faces that want every move, the wheel bubbling
// up, and widgets freed by the very events they are handling.
#include <string>

#include "datatypes/stack.hpp"
#include "datatypes/string.hpp"
#include "runtime/collector.hpp"
#include "support.hpp"
#include "values.hpp"
#include "view_library_support.hpp"
#include "view/terminal/gui.hpp"
#include "view/terminal/screen.hpp"

namespace zir {
namespace view_input_library_test {

u64 now = 0;
u64 fake_clock() { return now; }

// Each face's actors note the events the backend gives it (not those that
// bubble up from its children) in `log`, one string each: the face's text,
// the type, then the offset, the key or the wheel's delta, and the flags.
// An actor answers what `answers` holds for "text:type" and runs what
// `actions` holds for it first, with `fc` and `ev` set to the face and the
// event.
const char* const PRELUDE = R"(
log: copy []
answers: copy []
actions: copy []
note: func [face event /local s act] [
    unless same? face event/face [return none]
    s: rejoin [face/text ":" event/type]
    if act: select actions s [set 'fc face set 'ev event do act]
    answer: select answers s
    case [
        find [key key-down] event/type [append s rejoin [" " mold event/key]]
        event/type = 'wheel [append s rejoin [" " event/picked]]
        true [append s rejoin [" " event/offset]]
    ]
    unless empty? event/flags [append s rejoin [" " mold event/flags]]
    append log s
    answer
]
acts: object [
    on-down: on-up: on-mid-down: on-mid-up: on-alt-down: on-alt-up: on-click: on-dbl-click: on-over:
    on-key: on-key-down: on-wheel: func [face event] [note face event]
]
focus-acts: make acts [on-focus: on-unfocus: func [face event] [note face event]]
box: func [name spec] [make face! append compose [type: 'base text: (name) actors: acts] spec]
system/view/platform/mouse-event?: true
)";

struct Input : test::LibraryView {
    void SetUp() override {
        LibraryView::SetUp();
        run(PRELUDE);
        now = 100000;
        gui::clock_ms = fake_clock;
        gui::screen = gui::ScreenState{};
    }
    void TearDown() override {
        run("system/view/platform/mouse-event?: false");
        LibraryView::TearDown();
    }

    // A window of 20x10 named "w" holding the faces of `pane`, shown.
    static gui::Widget* open(const std::string& pane, const char* window_spec = "") {
        std::string code = "win: make face! append [type: 'window text: \"w\" size: 20x10 actors: acts pane: reduce [" +
                           pane + "]] [" + window_spec + "] view/no-wait win";
        run(code.c_str());
        return widget("win");
    }

    // Bytes as the terminal sends them, routed by one input step.
    static void type(const std::string& bytes) {
        gui::input += bytes;
        if (!bytes.empty()) gui::input_stamp = now;
        gui::input_step();
    }
    // The log so far, "|" after each entry; emptied.
    static std::string taken() {
        collector::RootCell log(value("also rejoin collect [foreach e log [keep e keep \"|\"]] clear log"));
        return test::form(log.get());
    }
    // An SGR report: button code, column and row from 0 (as the offsets read).
    static std::string press(int b, int x, int y) { return report(b, x, y, 'M'); }
    static std::string release(int b, int x, int y) { return report(b, x, y, 'm'); }
    static std::string report(int b, int x, int y, char end) {
        return "\x1b[<" + std::to_string(b) + ";" + std::to_string(x + 1) + ";" + std::to_string(y + 1) + end;
    }
};

// Keys go to the focused face: key-down, then key; named keys by their
// words, controls as characters (Backspace as 127, a line feed as Enter).
TEST_F(Input, KeysReachTheFocusedFace) {
    open(R"(box "a" [flags: 'focusable] box "b" [offset: 5x0 flags: 'focusable])");
    struct Case {
        const char* bytes;
        const char* log;
    } cases[] = {
        {"x", "a:key-down #\"x\"|a:key #\"x\"|"},
        {"\xe4\xb8\xad", "a:key-down #\"\xe4\xb8\xad\"|a:key #\"\xe4\xb8\xad\"|"},
        {"\x1b[A", "a:key-down up|a:key up|"},
        {"\x1b[24~", "a:key-down F12|a:key F12|"},
        {"\x1bOP", "a:key-down F1|a:key F1|"},
        {"\x1b[3~", "a:key-down delete|a:key delete|"},
        {"\x08", "a:key-down #\"^~\"|a:key #\"^~\"|"},
        {"\n", "a:key-down #\"^M\"|a:key #\"^M\"|"},
        {"\x03", "a:key-down #\"^C\"|a:key #\"^C\"|"},
        {"\x1b[<0;1;1M", "w:down 0x0|"},   // a mouse report is no key
        {"\x1b]11;rgb:0/0/0\x1b\\", ""},
        {"\x1bP1$r0m\x1b\\", ""},
        {"\x1bx", ""},          // Esc and a byte that starts nothing
        {"\x1bOx", ""},
    };
    for (const Case& c : cases) {
        type(c.bytes);
        EXPECT_EQ(taken(), c.log) << c.bytes;
        EXPECT_EQ(gui::input, "") << c.bytes;
    }
}

// A sequence or a character split across reads waits for its rest; a lone
// Esc waits too, and is the Escape key only once the time-out has passed
// without more bytes. Esc then "[A" in the next read is the up key.
TEST_F(Input, SplitSequencesWaitForTheirRest) {
    open(R"(box "a" [flags: 'focusable])");
    const char* pieces[][3] = {
        {"\x1b[", "2", "4~"}, {"\x1b", "[", "A"}, {"\xe4", "\xb8", "\xad"}, {"\x1b[<0;", "3;", "1m"},
        {"\x1b]0;ti", "tle\x1b", "\\"},
    };
    const char* logs[] = {"a:key-down F12|a:key F12|", "a:key-down up|a:key up|",
                          "a:key-down #\"\xe4\xb8\xad\"|a:key #\"\xe4\xb8\xad\"|", "", ""};
    for (size_t k = 0; k < std::size(pieces); k++) {
        type(pieces[k][0]);
        now += 33;
        type(pieces[k][1]);
        now += 33;
        EXPECT_EQ(taken(), "") << k;
        type(pieces[k][2]);
        EXPECT_EQ(taken(), logs[k]) << k;
    }
    // A character cut short and never completed: U+FFFD after the time-out.
    type("\xe4\xb8");
    now += 100;
    type("");
    EXPECT_EQ(taken(), "a:key-down #\"\xef\xbf\xbd\"|a:key #\"\xef\xbf\xbd\"|");
    // A lone Esc: nothing within the time-out, the Escape key after it.
    type("\x1b");
    now += 33;
    type("");
    EXPECT_EQ(taken(), "");
    now += 33;
    type("");
    // Escape closes the window (the esc handler, before the face's actor).
    EXPECT_EQ(taken(), "a:key-down #\"^[\"|");
    EXPECT_TRUE(gui::backend.windows.empty());
}

// An Esc with a mouse report right behind it (the pointer moving as the
// key is pressed) is the Escape key: no key is typed with Alt before a
// report. Esc before another key's sequence stays nothing.
TEST_F(Input, AnEscapeFollowedByAMouseReportIsTheEscapeKey) {
    open(R"(box "a" [flags: 'focusable])");
    type("\x1b\x1b[A");
    EXPECT_EQ(taken(), "a:key-down up|a:key up|");
    type("\x1b");
    now += 20;
    type(press(35, 15, 5).substr(0, 5));
    now += 20;
    type(press(35, 15, 5).substr(5));
    EXPECT_EQ(taken(), "a:key-down #\"^[\"|");
    EXPECT_TRUE(gui::backend.windows.empty());
}

// Shift-Tab is the key 9 with the shift flag: the tab handler moves the
// focus backward. It answers stop to key-down (the actor does not see it),
// not done: the key goes on to the face that had the focus.
TEST_F(Input, TabAndShiftTabMoveTheFocus) {
    open(R"(box "a" [flags: 'focusable] box "b" [offset: 5x0 flags: 'focusable] box "c" [offset: 10x0])");
    gui::Widget* a = widget("win/pane/1");
    gui::Widget* b = widget("win/pane/2");
    EXPECT_EQ(gui::backend.focused, a);
    type("\t");
    EXPECT_EQ(taken(), "a:key #\"^-\"|");
    EXPECT_EQ(gui::backend.focused, b);
    type("\x1b[Z");
    EXPECT_EQ(taken(), "b:key #\"^-\" [shift]|");
    EXPECT_EQ(gui::backend.focused, a);
}

// key-down answered done: neither the key event nor the widget's own
// handling; key answered done: not the widget's handling.
TEST_F(Input, ADoneAnswerStopsTheKey) {
    gui::Widget* w = open(R"(box "a" [flags: 'focusable])");
    static i32 own;
    own = 0;
    gui::Widget* a = widget("win/pane/1");
    a->on_event = [](gui::Widget*, i32 type) {
        if (type == gui::EVENT_KEY) own++;
        return 0;
    };
    type("x");
    EXPECT_EQ(own, 1);
    run("append answers [\"a:key\" done]");
    type("x");
    EXPECT_EQ(taken(), "a:key-down #\"x\"|a:key #\"x\"|a:key-down #\"x\"|a:key #\"x\"|");
    EXPECT_EQ(own, 1);
    run("append answers [\"a:key-down\" done]");
    type("x");
    EXPECT_EQ(taken(), "a:key-down #\"x\"|");
    EXPECT_EQ(own, 1);
    (void)w;
}

// Esc closes every window (the esc handler): the focused widget is freed by
// its own key, and its handling does not run on it; keys after it in the
// same read have no focused widget to go to.
TEST_F(Input, EscapeClosesTheWindowFromItsOwnKey) {
    open(R"(box "a" [flags: 'focusable])");
    static i32 own;
    own = 0;
    widget("win/pane/1")->on_event = [](gui::Widget*, i32 type) {
        if (type == gui::EVENT_KEY) own++;
        return 0;
    };
    type("\x1b");
    now += 100;
    type("");
    type("x\x1b[A");
    EXPECT_EQ(taken(), "a:key-down #\"^[\"|");
    EXPECT_EQ(own, 0);
    EXPECT_TRUE(gui::backend.windows.empty());
    EXPECT_EQ(gui::backend.focused, nullptr);
    EXPECT_EQ(gui::live_widgets(), 0);
    collector::do_cycle();
}

// Presses, releases, moves with a button held (over with the down flag, not
// a new down), modifiers, the middle and right buttons. The window gets each
// event after the face under the pointer, each in its own coordinates.
TEST_F(Input, ButtonsAndDrags) {
    open(R"(box "a" [offset: 2x1 size: 5x3])");
    type(press(0, 3, 2));
    EXPECT_EQ(taken(), "a:down 1x1|w:down 3x2|");
    // The first move: nothing hovered yet, each face on the way down hears
    // of it; leaving the face, it is away at its last position.
    type(press(32, 4, 2) + press(32, 9, 2));
    EXPECT_EQ(taken(), "w:over 4x2 [down]|a:over 2x1 [down]|a:over 2x1 [away down]|");
    type(release(0, 9, 2));   // the window was pressed too: its click
    EXPECT_EQ(taken(), "w:up 9x2|w:click 9x2|");
    now += 1000;
    type(press(20, 3, 2) + release(20, 3, 2));   // shift and control
    EXPECT_EQ(taken(), "a:down 1x1 [control shift]|w:down 3x2 [control shift]|"
                       "a:up 1x1 [control shift]|a:click 1x1 [control shift]|w:up 3x2 [control shift]|"
                       "w:click 3x2 [control shift]|");
    now += 1000;
    type(press(2, 3, 2) + release(2, 3, 2) + press(1, 3, 2) + press(9, 3, 2) + release(1, 3, 2));
    EXPECT_EQ(taken(), "a:alt-down 1x1|w:alt-down 3x2|a:alt-up 1x1|w:alt-up 3x2|a:mid-down 1x1|w:mid-down 3x2|"
                       "a:over 1x1 [down alt]|a:mid-up 1x1|w:mid-up 3x2|");
    type(release(0, 3, 2));   // released already: nothing
    EXPECT_EQ(taken(), "");
    type(press(128, 3, 2));   // an extra button: nothing
    EXPECT_EQ(taken(), "");
}

// Reports from a terminal without the SGR form are buttons and moves too,
// never keys typed into the focused face.
TEST_F(Input, ReportsInBytesAreNoKeys) {
    open(R"(box "a" [offset: 2x1 size: 5x3 flags: 'focusable])");
    auto report = [](int b, int x, int y) { return std::string("\x1b[M") + char(b + 32) + char(x + 33) + char(y + 33); };
    type(report(0, 3, 2) + report(32, 4, 2) + report(3, 4, 2));
    EXPECT_EQ(taken(), "a:down 1x1|w:down 3x2|w:over 4x2 [down]|a:over 2x1 [down]|a:up 2x1|a:click 2x1|w:up 4x2|"
                       "w:click 4x2|");
    EXPECT_EQ(gui::input, "");
}

// Two clicks within 500 ms: click, then click and dbl-click; a third quick
// click is an ordinary click again; a click after 500 ms is one click.
TEST_F(Input, ClicksAndDoubleClicks) {
    open(R"(box "a" [offset: 2x1 size: 5x3])");
    std::string click = press(0, 3, 2) + release(0, 3, 2);
    type(click);
    taken();
    struct Step {
        u64 after;
        const char* clicks;
    } steps[] = {
        {100, "a:click 1x1|a:dbl-click 1x1|w:click 3x2|w:dbl-click 3x2|"},
        {100, "a:click 1x1|w:click 3x2|"},
        {499, "a:click 1x1|a:dbl-click 1x1|w:click 3x2|w:dbl-click 3x2|"},
        {100, "a:click 1x1|w:click 3x2|"},
        {500, "a:click 1x1|w:click 3x2|"},
    };
    for (const Step& s : steps) {
        now += s.after;
        type(click);
        std::string log = taken(), clicks;
        for (size_t at = 0, bar; (bar = log.find('|', at)) != std::string::npos; at = bar + 1)
            if (log.find("click", at) < bar) clicks += log.substr(at, bar + 1 - at);
        EXPECT_EQ(clicks, s.clicks) << s.after;
    }
    // A child's click answered done: its parent gets no click.
    run("append answers [\"a:click\" done]");
    now += 1000;
    type(click);
    EXPECT_EQ(taken(), "a:down 1x1|w:down 3x2|a:up 1x1|a:click 1x1|w:up 3x2|");
}

// A done answer to down stops the way up; the release goes all the way
// and clicks each face pressed.
TEST_F(Input, ADoneDownStopsTheWayUp) {
    open(R"(box "a" [offset: 2x1 size: 5x3])");
    run("append answers [\"a:down\" done]");
    type(press(0, 3, 2) + release(0, 3, 2));
    EXPECT_EQ(taken(), "a:down 1x1|a:up 1x1|a:click 1x1|w:up 3x2|w:click 3x2|");
}

// A focusable face clicked (and no child of it under the pointer) takes the
// focus; a face that is not focusable, or a click on a child, leaves it.
// The faces hear of it after the click: unfocus, then focus.
TEST_F(Input, AClickFocusesAFocusableFace) {
    open(R"(box "a" [size: 5x3 flags: 'focusable actors: focus-acts]
            box "b" [offset: 6x0 size: 5x3 flags: 'focusable actors: focus-acts]
            box "c" [offset: 12x0 size: 5x3])");
    gui::Widget* a = widget("win/pane/1");
    gui::Widget* b = widget("win/pane/2");
    EXPECT_EQ(gui::backend.focused, a);
    type("");
    EXPECT_EQ(taken(), "a:focus 0x0|");   // made focused: told at the next step
    type(press(0, 7, 1));
    EXPECT_EQ(gui::backend.focused, a);   // on release
    type(release(0, 7, 1));
    EXPECT_EQ(taken(), "b:down 1x1|w:down 7x1|b:up 1x1|b:click 1x1|w:up 7x1|w:click 7x1|a:unfocus 0x0|b:focus 0x0|");
    EXPECT_EQ(gui::backend.focused, b);
    EXPECT_TRUE(b->flags & gui::WIDGET_FLAG_FOCUSED);
    EXPECT_FALSE(a->flags & gui::WIDGET_FLAG_FOCUSED);
    type(press(0, 13, 1) + release(0, 13, 1));
    EXPECT_EQ(gui::backend.focused, b);
    type("k");
    EXPECT_EQ(taken().find("b:key-down #\"k\"|b:key #\"k\"|") != std::string::npos, true);
}

// Focus actors that hand the focus back and forth: each step tells only
// the changes there were when it began, so it ends.
TEST_F(Input, FocusHandedBackAndForthEndsEachStep) {
    open(R"(box "a" [size: 5x3 flags: 'focusable actors: focus-acts]
            box "b" [offset: 6x0 size: 5x3 flags: 'focusable actors: focus-acts])");
    run(R"(append actions [
        "a:focus" [set-focus win/pane/2]
        "b:focus" [set-focus win/pane/1]
        "a:unfocus" [unview/all]
    ])");
    type("");
    EXPECT_EQ(taken(), "a:focus 0x0|");
    type("");
    EXPECT_EQ(taken(), "a:unfocus 0x0|");   // its actor closes the window: b's note is dropped
    type("");
    EXPECT_EQ(taken(), "");
    EXPECT_TRUE(gui::focus_notes.empty());
    EXPECT_EQ(gui::live_widgets(), 0);
}

// Over and away between siblings, from a parent into its child and back,
// and between cousins; a face that wants every move gets each one.
TEST_F(Input, OverAndAway) {
    open(R"(box "a" [size: 4x4] box "b" [offset: 5x0 size: 4x4]
            make face! [type: 'panel text: "p" offset: 10x0 size: 8x8 actors: acts
                pane: reduce [box "c" [offset: 1x1 size: 3x3]]]
            make face! [type: 'panel text: "q" offset: 0x5 size: 4x4 actors: acts
                pane: reduce [box "d" [offset: 1x1 size: 2x2]]])");
    struct Step {
        int x, y;
        const char* log;
    } steps[] = {
        {1, 1, "w:over 1x1|a:over 1x1|"},
        {2, 1, ""},                                        // the same face: nothing
        {6, 1, "a:over 2x1 [away]|b:over 1x1|"},           // siblings
        {4, 1, "b:over 1x1 [away]|"},                      // out to the window: its child leaves
        {10, 0, "p:over 0x0|"},                            // into a panel
        {12, 2, "c:over 1x1|"},                            // its child: the panel does not leave
        {15, 2, "c:over 1x1 [away]|"},                     // back to the panel: not entered again
        {12, 2, "c:over 1x1|"},
        {2, 7, "c:over 1x1 [away]|d:over 1x1|"},           // a jump between cousins
    };
    for (const Step& s : steps) {
        type(press(35, s.x, s.y));
        EXPECT_EQ(taken(), s.log) << s.x << "x" << s.y;
    }
    run("b: win/pane/2 b/flags: 'all-over");
    type(press(35, 6, 1) + press(35, 7, 2) + press(35, 7, 2) + press(35, 2, 1));
    EXPECT_EQ(taken(), "d:over 1x1 [away]|b:over 1x1|b:over 2x2|b:over 2x2|b:over 2x2 [away]|a:over 2x1|");
}

// A face pressed and then left: marked away from its capture, it gets
// every move while it wants them (dragging), and the release in its own
// coordinates.
TEST_F(Input, TheCapturedFaceFollowsThePointer) {
    open(R"(box "a" [offset: 2x1 size: 3x3 flags: 'all-over] box "b" [offset: 10x1 size: 3x3])");
    type(press(35, 3, 2) + press(0, 3, 2));
    taken();
    type(press(32, 11, 2));
    EXPECT_EQ(taken(), "a:over 1x1 [away down]|b:over 1x1 [down]|a:over 9x1 [down]|");
    type(press(32, 15, 2));
    EXPECT_EQ(taken(), "b:over 1x1 [away down]|a:over 13x1 [down]|");
    type(release(0, 15, 2));
    EXPECT_EQ(taken(), "w:up 15x2|w:click 15x2|a:up 13x1|");   // released away from it: no click
    EXPECT_EQ(gui::backend.captured, nullptr);
    EXPECT_TRUE(gui::backend.pressed.empty());
    EXPECT_FALSE(widget("win/pane/1")->flags & gui::WIDGET_FLAG_LOST_CAPTURE);
}

// The wheel goes to awake only, from the deepest face under the pointer up
// to the window, until one answers done; disabled faces are passed over.
TEST_F(Input, TheWheelGoesUpUntilDone) {
    open(R"(make face! [type: 'panel text: "p" offset: 2x1 size: 8x6 actors: acts
                pane: reduce [box "c" [offset: 1x1 size: 3x3] box "d" [offset: 5x1 size: 2x2 enabled?: false]]])");
    static i32 own;
    own = 0;
    widget("win/pane/1/pane/1")->on_event = [](gui::Widget*, i32) {
        own++;
        return 0;
    };
    type(press(64, 4, 3));
    EXPECT_EQ(taken(), "c:wheel 1.0|p:wheel 1.0|w:wheel 1.0|");
    EXPECT_EQ(own, 0);
    type(press(65, 8, 3));
    EXPECT_EQ(taken(), "p:wheel -1.0|w:wheel -1.0|");
    run("append answers [\"p:wheel\" done]");
    type(press(64, 4, 3));
    EXPECT_EQ(taken(), "c:wheel 1.0|p:wheel 1.0|");
}

// Mouse reports are routed only while `mouse-event?` is true.
TEST_F(Input, ReportsNeedMouseEvents) {
    open(R"(box "a" [size: 4x4])");
    run("system/view/platform/mouse-event?: false");
    type(press(0, 1, 1) + release(0, 1, 1) + press(35, 2, 2));
    EXPECT_EQ(taken(), "");
    EXPECT_EQ(gui::input, "");
}

// A button whose click actor removes its own face (and, in a second round,
// closes the whole view): freed in the middle of its own dispatch while it
// is hovered, captured, pressed and being clicked. Nothing of it is used
// afterwards, and the next events find nothing stale.
TEST_F(Input, AFaceFreedByItsOwnClick) {
    const char* removals[] = {"remove find win/pane fc", "unview/all"};
    for (const char* removal : removals) {
        SCOPED_TRACE(removal);
        gui::Widget* w = open(R"(box "a" [offset: 2x1 size: 5x3 flags: 'focusable])");
        run((std::string("append actions reduce [\"a:click\" [") + removal + "]]").c_str());
        type(press(0, 3, 2) + release(0, 3, 2) + press(0, 3, 2) + press(35, 4, 2) + release(0, 3, 2) + "k");
        std::string log = taken();
        EXPECT_EQ(log.substr(0, log.find("a:click")), "a:down 1x1|w:down 3x2|a:up 1x1|");
        EXPECT_EQ(log.find("a:", log.find("a:click") + 1), std::string::npos) << log;
        EXPECT_EQ(gui::backend.hovered == nullptr || gui::backend.hovered == w, true);
        EXPECT_EQ(gui::backend.captured, nullptr);
        collector::do_cycle();
        run("clear actions unview/all");
    }
    EXPECT_EQ(gui::live_widgets(), 0);
}

// The focused face freed by its own key (alone, or with the panel around
// it): the window takes the focus back, so Tab and Esc still reach the view.
TEST_F(Input, TheWindowTakesTheFocusOfAFreedFace) {
    const char* removals[] = {"remove find fc/parent/pane fc", "remove find win/pane fc/parent"};
    for (const char* removal : removals) {
        SCOPED_TRACE(removal);
        gui::Widget* w = open(R"(make face! [type: 'panel text: "p" size: 8x3 actors: acts
                                     pane: reduce [box "a" [flags: 'focusable]]]
                                 box "b" [offset: 10x0 flags: 'focusable])");
        gui::Widget* b = widget("win/pane/2");
        EXPECT_EQ(gui::backend.focused, widget("win/pane/1/pane/1"));
        run((std::string("append actions reduce [\"a:key\" [") + removal + "]]").c_str());
        type("x");
        EXPECT_EQ(taken(), "a:key-down #\"x\"|a:key #\"x\"|");
        EXPECT_EQ(gui::backend.focused, w);
        EXPECT_TRUE(w->flags & gui::WIDGET_FLAG_FOCUSED);
        type("\t");
        EXPECT_EQ(taken(), "w:key #\"^-\"|");
        EXPECT_EQ(gui::backend.focused, b) << "Tab moves on from the window";
        type("\x1b");
        now += 100;
        type("");
        EXPECT_EQ(taken(), "b:key-down #\"^[\"|");
        EXPECT_TRUE(gui::backend.windows.empty()) << "Esc closes the view";
        run("clear actions");
    }
}

// A window closed by a key while faces below it are hovered and pressed:
// the release that follows finds no window.
TEST_F(Input, AWindowClosedByAKeyWhilePressed) {
    open(R"(box "a" [offset: 2x1 size: 5x3 flags: 'focusable])");
    run("append actions [\"a:key\" [unview/all]]");
    type(press(0, 3, 2) + "q" + press(32, 4, 2) + release(0, 4, 2));
    EXPECT_EQ(taken(), "a:down 1x1|w:down 3x2|a:key-down #\"q\"|a:key #\"q\"|");
    EXPECT_EQ(gui::backend.hovered, nullptr);
    EXPECT_EQ(gui::backend.captured, nullptr);
    EXPECT_TRUE(gui::backend.pressed.empty());
    EXPECT_EQ(gui::live_widgets(), 0);
}

}  // namespace view_input_library_test
}  // namespace zir
