// The terminal backend's view layer: face flags, widgets made, updated and
// destroyed from faces, focus, window records, text extents, stale handles,
// and widgets' faces kept across collections.
#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "datatypes/block.hpp"
#include "datatypes/context.hpp"
#include "datatypes/handle.hpp"
#include "datatypes/integer.hpp"
#include "datatypes/series.hpp"
#include "datatypes/string.hpp"
#include "runtime/collector.hpp"
#include "unit/eval_support.hpp"
#include "unit/view_support.hpp"
#include "view/terminal/gui.hpp"

namespace zir {
namespace view_backend_test {

using namespace test;

// Tests the terminal GUI backend through faces built by the test helpers, each shown as a
// gui::Widget. Checks read widget rectangles and flags, plus the backend's shared window list,
// focus, current window, redraw and loop-count state. SetUp starts the backend after the
// evaluator, and TearDown resets it before the evaluator goes, so every test gets fresh backend
// state. Changes reach a widget when facets are written, a change mask is put in the face's state
// block and os_update_view is called. Destruction, collection and terminal-size tests then check
// what the backend frees or keeps.
struct ViewBackend : EvalTest {
    void SetUp() override {
        EvalTest::SetUp();
        gui::start_up();
    }
    void TearDown() override {
        gui::reset();
        EvalTest::TearDown();
    }
};

// Writes the mask as an integer into the state block's cell at position 1. os_update_view reads it
// to choose which facets to apply and resets it to 0, as the first update below checks.
void set_mask(const Cell& f, u32 mask) {
    Cell* state = facet(&f, gui::FACE_OBJ_STATE);
    integer::make_at(block::cell_at(state->w2, 1), i32(mask));
}

TEST_F(ViewBackend, FlagWordsGiveTheirBits) {
    struct Case {
        const char* flags;
        u32 bits;
    } cases[] = {
        {"'all-over", 0x1},          {"'focusable", 0x2},      {"'tri-state", 0x20000},
        {"'scrollable", 0x40000},    {"'password", 0x80000},   {"'no-sync", 0x100000},
        {"'fullscreen", 0x200000},   {"'popup", 0x1000000},    {"'modal", 0x2000000},
        {"'resize", 0x4000000},      {"'no-buttons", 0x8000000}, {"'no-max", 0x10000000},
        {"'no-min", 0x20000000},     {"'no-title", 0x40000000}, {"'no-border", 0x80000000},
        {"'Modal", 0x2000000},       {"[modal resize]", 0x6000000}, {"[]", 0},
        {"none", 0},                 {"\"modal\"", 0},         {"3", 0},
    };
    // Single words, lit-words and blocks of words give their bits, matching case-insensitively
    // ('Modal), and blocks OR their bits together. none, an empty block, a string or an integer
    // give 0.
    for (const Case& c : cases) {
        Cell flags = *eval(c.flags);
        EXPECT_EQ(gui::get_flags(&flags), c.bits) << c.flags;
    }
    // An unknown word, or a lit-word or integer inside a block, raises invalid-arg instead of
    // being skipped.
    for (const char* bad : {"'bold", "[modal bold]", "[modal 'popup]", "[modal 1]"}) {
        Cell flags = *eval(bad);
        EXPECT_EQ(error_of([&] { gui::get_flags(&flags); }), "script invalid-arg") << bad;
    }
}

TEST_F(ViewBackend, MakeViewSetsTheBoxTheFlagsAndTheWindowRectangle) {
    Cell win = face("type: 'window offset: 7x3 size: 20x10 flags: [fullscreen]");
    gui::Widget* w = show(win, nullptr);
    EXPECT_MOLD(facet(&win, gui::FACE_OBJ_OFFSET), "(0, 0)") << "a window is drawn from the origin";
    EXPECT_TRUE(w->flags & gui::WIDGET_FLAG_FULLSCREEN);
    // The fullscreen flag switches the backend to the alternate screen.
    EXPECT_TRUE(gui::backend.alternate_screen);
    ASSERT_EQ(gui::backend.windows.size(), 1u);
    gui::WindowRecord* r = gui::backend.windows[0];
    // The window widget's data field holds the address of its window record.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(r), w->data);
    EXPECT_EQ(gui::backend.focused, w) << "the first window takes the focus";
    EXPECT_EQ(gui::backend.last_window, w);

    struct Case {
        const char* settings;
        float x1, y1, x2, y2;
        u32 set, clear;
    } cases[] = {
        {"offset: 2x1 size: 5x2", 2, 1, 7, 3, gui::WIDGET_FLAG_PAIR_SIZE, gui::WIDGET_FLAG_HIDDEN},
        {"offset: 2x1 size: (5, 2)", 2, 1, 7, 3, 0, gui::WIDGET_FLAG_PAIR_SIZE},
        {"offset: 30x2 size: 4x12 visible?: false", 30, 2, 34, 14, gui::WIDGET_FLAG_HIDDEN, 0},
        {"offset: 1x1 size: 1x1 enabled?: none flags: [all-over password]", 1, 1, 2, 2,
         gui::WIDGET_FLAG_DISABLED | gui::WIDGET_FLAG_ALL_OVER | gui::WIDGET_FLAG_PASSWORD, gui::WIDGET_FLAG_FOCUSABLE},
    };
    // Each child's rectangle runs from offset to offset + size, so offset 2x1 with size 5x2 gives
    // (2, 1)-(7, 3). A pair size sets PAIR_SIZE and a point size clears it; visible? false hides
    // the widget and enabled? none disables it.
    for (const Case& c : cases) {
        Cell f = face(c.settings);
        gui::Widget* child = show(f, w);
        EXPECT_EQ(child->x1, c.x1) << c.settings;
        EXPECT_EQ(child->y1, c.y1) << c.settings;
        EXPECT_EQ(child->x2, c.x2) << c.settings;
        EXPECT_EQ(child->y2, c.y2) << c.settings;
        EXPECT_EQ(child->flags & c.set, c.set) << c.settings;
        EXPECT_EQ(child->flags & c.clear, 0u) << c.settings;
        EXPECT_EQ(child->parent, w);
        EXPECT_EQ(TYPE_OF(facet(&f, gui::FACE_OBJ_OFFSET)), TYPE_POINT2D) << "pair offsets become points";
    }
    // Grown to cover every child: x to 34, y to 14; a grandchild does not count.
    EXPECT_EQ(r->x1, 0);
    EXPECT_EQ(r->x2, 34);
    EXPECT_EQ(r->y2, 14);
    Cell panel = face("type: 'panel offset: 0x0 size: 2x2");
    gui::Widget* p = show(panel, w);
    show(face("offset: 90x90 size: 1x1"), p);
    EXPECT_EQ(r->x2, 34);
    EXPECT_EQ(r->y2, 14);

    // An invalid rate is refused when the view is made, not only on update.
    Cell bad = face("rate: 0");
    EXPECT_EQ(error_of([&] { gui::os_make_view(&bad, w); }), "script invalid-facet-type");
    Cell bad_flag = face("flags: 'shiny");
    EXPECT_EQ(error_of([&] { gui::os_make_view(&bad_flag, w); }), "script invalid-arg");
}

TEST_F(ViewBackend, TheFirstFocusableWidgetOfAWindowTakesTheFocus) {
    Cell win = face("type: 'window size: 20x10");
    gui::Widget* w = show(win, nullptr);
    // A text face is not focusable, so the window keeps the focus.
    gui::Widget* label = show(face("type: 'text"), w);
    EXPECT_EQ(gui::backend.focused, w);
    gui::Widget* first = show(face("type: 'field flags: 'focusable"), w);
    gui::Widget* second = show(face("type: 'button flags: [focusable]"), w);
    // The first focusable widget takes the focus, and the second one shown does not take it away.
    EXPECT_EQ(gui::backend.focused, first);
    EXPECT_TRUE(gui::has_focus_q(first));
    EXPECT_FALSE(gui::has_focus_q(second));
    EXPECT_FALSE(gui::has_focus_q(w)) << "the window gave the focus up";
    EXPECT_FALSE(gui::has_focus_q(label));
    // The window record remembers which of its widgets holds the focus.
    EXPECT_EQ(gui::window_record_of(second)->focused, first);
}

TEST_F(ViewBackend, UpdateViewAppliesTheMarkedFacets) {
    Cell win = face("type: 'window size: 20x10");
    gui::Widget* w = show(win, nullptr);
    Cell f = face("offset: 2x2 size: 4x3 flags: 'focusable");
    gui::Widget* c = show(f, w);
    Cell g = face("offset: 0x5 size: 1x1 flags: 'focusable");
    gui::Widget* d = show(g, w);

    *facet(&f, gui::FACE_OBJ_OFFSET) = *eval("5x1");
    *facet(&f, gui::FACE_OBJ_SIZE) = *eval("9x9");   // not marked: not read
    // With this mask the new offset is applied while the old 4x3 size is kept, giving (5, 1)-(9,
    // 4); the 9x9 written beside it is not read.
    set_mask(f, 0x2);
    gui::os_update_view(&f);
    EXPECT_EQ(c->x1, 5);
    EXPECT_EQ(c->y1, 1);
    EXPECT_EQ(c->x2, 9) << "an offset keeps the size";
    EXPECT_EQ(c->y2, 4);
    EXPECT_EQ(integer::get(block::cell_at(facet(&f, gui::FACE_OBJ_STATE)->w2, 1)), 0) << "mask cleared";

    // This mask applies the 9x9 size from the current offset: x2 = 5 + 9 = 14 and y2 = 1 + 9 = 10.
    set_mask(f, 0x4);
    gui::os_update_view(&f);
    EXPECT_EQ(c->x2, 14);
    EXPECT_EQ(c->y2, 10);

    *facet(&f, gui::FACE_OBJ_VISIBLE) = *eval("false");
    *facet(&f, gui::FACE_OBJ_ENABLED) = *eval("none");
    // One mask applies both facets: false hides the widget and none disables it.
    set_mask(f, 0x300);
    gui::os_update_view(&f);
    EXPECT_TRUE(c->flags & gui::WIDGET_FLAG_HIDDEN);
    EXPECT_TRUE(c->flags & gui::WIDGET_FLAG_DISABLED);
    *facet(&f, gui::FACE_OBJ_VISIBLE) = *eval("true");
    *facet(&f, gui::FACE_OBJ_ENABLED) = *eval("true");
    set_mask(f, 0x300);
    gui::os_update_view(&f);
    EXPECT_FALSE(c->flags & (gui::WIDGET_FLAG_HIDDEN | gui::WIDGET_FLAG_DISABLED));

    *facet(&f, gui::FACE_OBJ_FLAGS) = *eval("[all-over password]");
    // The flags facet is read again and its bits are added to the widget's flags.
    set_mask(f, 0x800);
    gui::os_update_view(&f);
    EXPECT_TRUE(c->flags & gui::WIDGET_FLAG_ALL_OVER);
    EXPECT_TRUE(c->flags & gui::WIDGET_FLAG_PASSWORD);

    // selected of a window moves the focus; none gives it to the window.
    EXPECT_EQ(gui::backend.focused, c);
    *facet(&win, gui::FACE_OBJ_SELECTED) = g;
    // Setting the window's selected facet to face g moves the focus to g's widget, d.
    set_mask(win, 0x400);
    gui::os_update_view(&win);
    EXPECT_EQ(gui::backend.focused, d);
    EXPECT_FALSE(gui::has_focus_q(c));
    *facet(&win, gui::FACE_OBJ_SELECTED) = *eval("none");
    set_mask(win, 0x400);
    gui::os_update_view(&win);
    EXPECT_EQ(gui::backend.focused, w);
    *facet(&win, gui::FACE_OBJ_SELECTED) = *eval("42");
    set_mask(win, 0x400);
    gui::os_update_view(&win);
    EXPECT_EQ(gui::backend.focused, w) << "other values change nothing";
    // selected of another face type does not move the focus.
    *facet(&f, gui::FACE_OBJ_SELECTED) = g;
    set_mask(f, 0x400);
    gui::os_update_view(&f);
    EXPECT_EQ(gui::backend.focused, w);

    // A window's size sets its record's rectangle.
    *facet(&win, gui::FACE_OBJ_SIZE) = *eval("3x2");
    set_mask(win, 0x4);
    gui::os_update_view(&win);
    EXPECT_EQ(gui::backend.windows[0]->x2, 3);
    EXPECT_EQ(gui::backend.windows[0]->y2, 2);

    // Zero, negative and zero-time rates are refused, and so are a string and a float.
    for (const char* rate : {"0", "-1", "0:00", "\"fast\"", "1.5"}) {
        *facet(&f, gui::FACE_OBJ_RATE) = *eval(rate);
        set_mask(f, 0x10000);
        EXPECT_EQ(error_of([&] { gui::os_update_view(&f); }), "script invalid-facet-type") << rate;
    }
    // none, a positive integer and a positive time are accepted; an empty error text means the
    // call succeeded.
    for (const char* rate : {"none", "10", "0:00:01"}) {
        *facet(&f, gui::FACE_OBJ_RATE) = *eval(rate);
        set_mask(f, 0x10000);
        EXPECT_EQ(error_of([&] { gui::os_update_view(&f); }), "") << rate;
    }
}

TEST_F(ViewBackend, DestroyViewFreesTheTreeAndUnlinksFontsAndParas) {
    Cell win = face("type: 'window size: 20x10 pane: copy []");
    gui::Widget* w = show(win, nullptr);
    set_global("win", &win);
    eval("fnt: make object! [name: none size: none style: none angle: 0 color: none "
                      "anti-alias?: false shadow: none state: none parent: copy []]");
    eval("par: make object! [origin: none padding: none scroll: none align: none v-align: none "
                      "wrap?: false parent: copy []]");
    Cell a = face("font: fnt para: par");
    Cell b = face("type: 'panel pane: copy []");
    Cell c = face("font: fnt");
    set_global("a", &a);
    set_global("b", &b);
    set_global("c", &c);
    // Panes link win to a and b, and b to c, while the font and para objects list faces in their
    // parent blocks for destruction to unlink.
    eval("append win/pane reduce [a b] append b/pane c append fnt/parent reduce [c a b] append par/parent a");
    show(a, w);
    gui::Widget* pb = show(b, w);
    show(c, pb);
    // Four widgets are live: the window, a, b and c.
    EXPECT_EQ(gui::live_widgets(), 4);
    Cell old_state = *facet(&c, gui::FACE_OBJ_STATE);
    set_global("old-state", &old_state);
    i32 loops = gui::loop_count;
    // Destroying the window frees the whole tree and ends one event-loop level.
    gui::os_destroy_view(&win, false);
    EXPECT_EQ(gui::live_widgets(), 0);
    EXPECT_EQ(gui::loop_count, loops - 1);
    EXPECT_TRUE(gui::backend.windows.empty());
    EXPECT_EQ(gui::backend.current, nullptr);
    EXPECT_EQ(gui::backend.focused, nullptr);
    // The state facet of every destroyed face becomes none.
    EXPECT_EQ(eval_mold("reduce [win/state a/state b/state c/state]"), "[none none none none]");
    EXPECT_EQ(eval_mold("length? head fnt/parent"), "1") << "b has no widget of its own font";
    EXPECT_EQ(eval_mold("same? b pick head fnt/parent 1"), "true");
    // par's only parent, a, lost its widget, so its parent list is emptied.
    EXPECT_EQ(eval_mold("tail? head par/parent"), "true");
    // A copy of a state block made before the destruction reaches no widget.
    eval("c/state: old-state");
    EXPECT_EQ(gui::face_handle_q(&c), nullptr);
    // The old block still holds a handle! value, but face_handle_q no longer answers a widget for
    // it.
    EXPECT_EQ(eval_mold("type? pick old-state 1"), "handle!");
    // Destroying again: nothing left to free, one more loop level ends.
    gui::os_destroy_view(&win, false);
    EXPECT_EQ(gui::loop_count, loops - 2);
}

// A pane that holds its own face, twice, and its parent: the walk ends at
// faces whose widget is already gone.
TEST_F(ViewBackend, DestroyingAPaneThatHoldsItsOwnFaceEnds) {
    Cell win = face("type: 'window size: 20x10 pane: copy []");
    set_global("win", &win);
    gui::Widget* w = show(win, nullptr);
    Cell p = face("type: 'panel pane: copy []");
    set_global("p", &p);
    show(p, w);
    eval("append win/pane p append p/pane reduce [p p win p]");
    gui::os_destroy_view(&win, false);
    // The destruction ends with every widget freed once, even though p's pane lists p three times
    // and also lists win.
    EXPECT_EQ(gui::live_widgets(), 0);
    EXPECT_EQ(eval_mold("reduce [win/state p/state]"), "[none none]");
}

TEST_F(ViewBackend, AWindowDestroyedLeavesTheNextOneCurrent) {
    Cell one = face("type: 'window size: 5x5");
    Cell two = face("type: 'window size: 6x6");
    gui::Widget* w1 = show(one, nullptr);
    gui::Widget* w2 = show(two, nullptr);
    // Showing w2 makes its record current and gives it the focus.
    gui::os_show_window(w2);
    EXPECT_EQ(gui::backend.current, gui::window_record_of(w2));
    EXPECT_TRUE(gui::has_focus_q(w2));
    // Destroying the current window makes w1's record current and asks for a redraw.
    gui::os_destroy_view(&two, false);
    EXPECT_EQ(gui::backend.current, gui::window_record_of(w1));
    EXPECT_TRUE(gui::backend.redraw);
}

// Loop levels: a no-wait pass leaves the count alone and, with no input to
// read, returns at once; a waiting loop adds its level and gives it back when
// it ends (here at once: no window is open to wait for); every destroyed view
// and exit-event-loop take one level off.
TEST_F(ViewBackend, EventLoopLevels) {
    gui::loop_count = 0;
    EXPECT_FALSE(gui::do_events(true));
    EXPECT_EQ(gui::loop_count, 0);
    EXPECT_FALSE(gui::do_events(false));
    EXPECT_EQ(gui::loop_count, 0);
    Cell win = face("type: 'window size: 5x5");
    show(win, nullptr);
    gui::os_destroy_view(&win, false);
    // Destroying a view takes a level off even at 0, so the count goes negative.
    EXPECT_EQ(gui::loop_count, -1);
    gui::post_quit_msg();
    EXPECT_EQ(gui::loop_count, -2);
    // A waiting call with the count below 0 returns false and leaves the count unchanged.
    EXPECT_FALSE(gui::do_events(false));
    EXPECT_EQ(gui::loop_count, -2);
}

TEST_F(ViewBackend, TextExtentCountsColumnsAndLines) {
    struct Case {
        const char* text;
        float width, height;
    } cases[] = {
        {"ab\n\xE4\xB8\xAD\xE6\x96\x87", 4, 2},   // "ab" LF and two wide characters
        {"", 0, 1},
        {"abc", 3, 1},
        {"a\n\nbcd\n", 3, 4},
        {"e\xCC\x81", 1, 1},   // a combining accent takes no column
    };
    // Width is the widest line in columns and height is the line count. A trailing newline adds an
    // empty line, so "a\n\nbcd\n" is 3 wide and 4 high, and an empty string is one line of width
    // 0.
    for (const Case& c : cases) {
        // The text is wrapped in double quotes and evaluated, giving a string! value.
        Cell s = *eval((std::string("\"") + c.text + "\"").c_str());
        float w, h;
        gui::get_text_size(&s, &w, &h);
        EXPECT_EQ(w, c.width) << c.text;
        EXPECT_EQ(h, c.height) << c.text;
    }
}

TEST_F(ViewBackend, UpdateFacetKeepsATextListInsideItsData) {
    Cell win = face("type: 'window size: 20x10");
    gui::Widget* w = show(win, nullptr);
    Cell list = face("type: 'text-list data: [a b c d e f] selected: 6");
    gui::Widget* l = show(list, w);
    // Sets the widget's data field, the first row shown in the list, to 4.
    l->data = 4;
    Cell word = *eval("'data"), action = *eval("'remove");

    // Removing 2 items at index 2: the first row falls back to 2, the
    // selection to at most the new length less the part.
    *facet(&list, gui::FACE_OBJ_DATA) = *eval("[a b c d]");
    gui::os_update_facet(&list, &word, facet(&list, gui::FACE_OBJ_DATA), &action, nullptr, 2, 2);
    EXPECT_EQ(l->data, 2u);
    EXPECT_MOLD(facet(&list, gui::FACE_OBJ_SELECTED), "2");
    Cell clear = *eval("'clear");
    *facet(&list, gui::FACE_OBJ_DATA) = *eval("[]");
    // Clearing all 4 items resets both the first row and the selection to 0.
    gui::os_update_facet(&list, &word, facet(&list, gui::FACE_OBJ_DATA), &clear, nullptr, 0, 4);
    EXPECT_EQ(l->data, 0u);
    EXPECT_MOLD(facet(&list, gui::FACE_OBJ_SELECTED), "0");
}

// The window list keeps its windows' faces, and through their panes the
// faces below, across collections: only what the backend holds refers to
// them.
TEST_F(ViewBackend, WidgetFacesSurviveCollections) {
    gui::Widget* w;
    gui::Widget* c;
    {
        Cell win = face("type: 'window size: 20x10 text: \"main\" pane: copy []");
        set_global("win", &win);
        w = show(win, nullptr);
        Cell child = face("type: 'check text: \"child\"");
        set_global("child", &child);
        eval("append win/pane child");
        c = show(child, w);
        Cell* ui = eval("copy \"ui text\"");
        // Attaches a new string series as the widget's UI text; only the widget refers to it.
        gui::set_widget_ui(c, ui->w2);
        // Clears both globals, so only the backend still reaches the two faces.
        eval("win: child: none");
    }
    // Allocates garbage and runs three collections, so any face or series left unmarked would be
    // freed.
    for (int i = 0; i < 3; i++) {
        eval("loop 50 [copy/deep [1 [2 [3]] \"abc\"]]");
        collector::do_cycle();
    }
    EXPECT_EQ(gui::live_widgets(), 2);
    EXPECT_EQ(mold(facet(&w->face, gui::FACE_OBJ_TEXT)), "\"main\"");
    EXPECT_EQ(mold(facet(&c->face, gui::FACE_OBJ_TEXT)), "\"child\"");
    // The face kept by the widget still maps back to that same widget.
    EXPECT_EQ(gui::face_handle_q(&c->face), c);
    Cell ui;
    // Wraps the kept series in a string! cell so it can be molded.
    cell::init(&ui, TYPE_STRING);
    ui.w2 = c->ui_text;
    EXPECT_EQ(mold(&ui), "\"ui text\"");
}

// A widget whose face nothing refers to any more is freed by the collector,
// and its children no longer point at it.
TEST_F(ViewBackend, AWidgetNoValueNamesIsReleased) {
    gui::Widget* panel;
    Cell* top = stack::top;
    {
        Cell p = face("type: 'panel");
        panel = show(p, nullptr);
        Cell child = face("type: 'text");
        set_global("kept", &child);
        gui::Widget* c = show(child, panel);
        EXPECT_EQ(c->parent, panel);
    }
    // Restoring the stack top drops whatever the block pushed, leaving the panel's face
    // unreferenced while the child stays reachable through 'kept'.
    stack::top = top;
    collector::do_cycle();
    // Only the child's widget survives the collection; the panel's widget was freed.
    EXPECT_EQ(gui::live_widgets(), 1);
    Cell kept = global("kept");
    gui::Widget* c = gui::face_handle_q(&kept);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->parent, nullptr);
}

// The terminal's size as the line editor reads it: a pty set to 100x30
// answers that; no terminal, or a size of 0, gives 80x24.
TEST_F(ViewBackend, ScreenSizeComesFromTheTerminal) {
    int master, slave;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    // Saves stdin and stdout so they can be restored after each redirection.
    int saved_in = dup(0), saved_out = dup(1);
    int null = open("/dev/null", O_RDWR);
    struct Case {
        int in, out;
        unsigned short cols, rows;
        i32 columns, lines;
    } cases[] = {
        {slave, null, 100, 30, 100, 30},
        {null, slave, 132, 43, 132, 43},
        {slave, slave, 0, 0, 80, 24},
        {null, null, 100, 30, 80, 24},
    };
    for (const Case& c : cases) {
        winsize ws{};
        ws.ws_col = c.cols;
        ws.ws_row = c.rows;
        // Sets the terminal size through the master end, and the slave end reports it.
        ioctl(master, TIOCSWINSZ, &ws);
        // Flushes stdout first, so buffered output is not written to the pty or /dev/null.
        std::fflush(stdout);
        // Either stdin or stdout being the pty is enough. A 0x0 size, or no terminal on either
        // descriptor, falls back to 80x24.
        dup2(c.in, 0);
        dup2(c.out, 1);
        i32 columns = 0, lines = 0;
        gui::get_screen_size(&columns, &lines);
        dup2(saved_in, 0);
        dup2(saved_out, 1);
        EXPECT_EQ(columns, c.columns) << c.cols;
        EXPECT_EQ(lines, c.lines) << c.rows;
    }
    // Closes the saved descriptors, /dev/null and both ends of the pty.
    for (int fd : {saved_in, saved_out, null, master, slave}) close(fd);
}

}  // namespace view_backend_test
}  // namespace zir
