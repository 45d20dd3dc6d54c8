// The terminal widgets over faces shown by the booted library: the field
// editor and its caret, buttons, check boxes and radio buttons, text lists
// with their select and change events, group boxes, progress bars and a
// base's caret; painted cells, and actors that change or destroy what the
// widget works on.
#include <string>
#include <vector>

#include "datatypes/event.hpp"
#include "datatypes/stack.hpp"
#include "runtime/collector.hpp"
#include "support.hpp"
#include "values.hpp"
#include "view/terminal/render.hpp"
#include "view/terminal/screen.hpp"
#include "view/terminal/widgets.hpp"
#include "view_library_support.hpp"

namespace zir {
namespace widgets_library_test {

using gui::ScreenCell;
using test::joined;

// The fixture gives the booted library's run, widget and value as static members, so the free
// helpers below can use them too.
struct Widgets : test::LibraryView {};

// `win`, a window of the given size holding the faces of `pane`, shown.
gui::Widget* show(const std::string& pane, const char* size = "10x4") {
    // Each show rebinds log to a fresh empty block, so a test's log holds only its own events; the
    // pane text is reduced, so set-words in it name faces that widget and molded can reach
    // afterwards.
    std::string code = std::string("log: copy [] win: make face! [type: 'window size: ") + size +
                       " pane: reduce [" + pane + "]] view/no-wait win";
    Widgets::run(code.c_str());
    return Widgets::widget("win");
}

std::string paint(const char* size = "10x4") {
    i32 w = 0, h = 0;
    // The size is parsed as WxH, so "8x3" gives w 8 and h 3; it must match the size given to show,
    // or the rows cover a different area than the window.
    std::sscanf(size, "%dx%d", &w, &h);
    // As the expected strings show, each painted row is followed by '|'.
    return joined(test::paint_rows(Widgets::widget("win"), w, h, test::flushed_glyph));
}

void key(gui::Widget* w, i32 k) {
    gui::EventRecord r;
    r.code = k;
    // Negative codes go out with the special-key flag; zero and positive codes go out as plain
    // characters.
    gui::deliver(gui::EVENT_KEY, w, r, k < 0 ? event::FLAG_SPECIAL_KEY : 0);
}

void click(gui::Widget* w, float x, float y) {
    gui::EventRecord r;
    r.x = x;
    r.y = y;
    gui::deliver(gui::EVENT_CLICK, w, r, 0);
}

std::string molded(const char* code) {
    Cell v = Widgets::value(code);
    return test::mold(&v);
}

// The caret column a frame places (-1: none), painted with the focus on w.
i32 caret_column(gui::Widget* w) {
    gui::change_focus(w);
    // The caret is reset first, so a frame that places no caret reads -1 and not a column left
    // over from an earlier paint.
    gui::screen.caret_x = gui::screen.caret_y = -1;
    paint();
    return gui::screen.caret_x;
}

// Actors that log each select and change event: its type, picked and the
// face's `selected` (or `data`) as the actor sees it.
const char* const LOGGING =
    "actors: make object! [on-select: func [face event] [append log reduce [event/type event/picked face/selected]] "
    "on-change: func [face event] [append log reduce [event/type event/picked either none? face/selected [face/data] [face/selected]]]]";

// --- Field ----------------------------------------------------------------------------

TEST_F(Widgets, FieldTypesIntoItsWidthOnly) {
    show("f: make face! [type: 'field size: 5x1 text: copy \"ab\"]");
    gui::Widget* f = widget("f");
    // c, d and e fill the five columns to "abcde"; f finds no free column and is dropped.
    for (i32 k : {'c', 'd', 'e', 'f'}) key(f, k);
    EXPECT_EQ(molded("f/text"), "\"abcde\"") << "a full field takes nothing more";
    // Key 8 removes the character before the caret, so "abcde" becomes "abcd"; that leaves one
    // free column, too few for the wide character.
    key(f, 8);
    key(f, 0x4E2D);
    EXPECT_EQ(molded("f/text"), "\"abcd\"") << "a wide character needs two free columns";
    // Key 127 also removes the character before the caret, here giving "abc"; two columns are now
    // free, so the wide character fits.
    key(f, 127);
    key(f, 0x4E2D);
    EXPECT_EQ(molded("f/text"), "\"abc\xE4\xB8\xAD\"");
    // The wide character counts as two columns: 3 + 2 = 5.
    EXPECT_EQ(caret_column(f), 5);
}

TEST_F(Widgets, FieldCaretMovesByCharacters) {
    // The literal is split after the escapes so that b is not read as one more hex digit of \xAD;
    // the text takes 1 + 2 + 1 = 4 columns.
    show("f: make face! [type: 'field size: 8x1 text: copy \"a\xE4\xB8\xAD" "b\"]");
    gui::Widget* f = widget("f");
    EXPECT_EQ(caret_column(f), 4) << "made with the caret at the end";
    struct Step {
        i32 key;
        i32 column;
    } steps[] = {{-23, 3}, {2, 1}, {-23, 0}, {2, 0}, {6, 1}, {-22, 3}, {-22, 4}, {6, 4}};
    for (const Step& s : steps) {
        key(f, s.key);
        EXPECT_EQ(caret_column(f), s.column) << "after key " << s.key;
    }
    // Two left steps from 4 reach 3 and then 1, so x goes in after a and the caret ends at column
    // 2.
    key(f, 2);
    key(f, 2);
    key(f, 'x');
    EXPECT_EQ(molded("f/text"), "\"ax\xE4\xB8\xAD" "b\"");
    EXPECT_EQ(caret_column(f), 2);
    key(f, 8);
    EXPECT_EQ(molded("f/text"), "\"a\xE4\xB8\xAD" "b\"");
    // -22 moves from 1 over the wide character to 3, so 127 takes the whole character, leaving the
    // caret at 1.
    key(f, -22);
    key(f, 127);
    EXPECT_EQ(molded("f/text"), "\"ab\"") << "the wide character removed whole";
    EXPECT_EQ(caret_column(f), 1);
}

TEST_F(Widgets, FieldClickPutsTheCaretBeforeTheCharacterUnderIt) {
    show("f: make face! [type: 'field size: 8x1 text: copy \"a\xE4\xB8\xAD" "b\"]");
    gui::Widget* f = widget("f");
    struct Case {
        float x;
        i32 column;
    } cases[] = {{0, 0}, {0.5f, 0}, {1, 1}, {2, 1}, {3, 3}, {4, 4}, {9, 4}, {-3, 0}};
    for (const Case& c : cases) {
        click(f, c.x, 0);
        EXPECT_EQ(caret_column(f), c.column) << "click at " << c.x;
    }
    // A click on the second half of the wide character puts the caret after a, so x is inserted
    // there.
    click(f, 2, 0);
    key(f, 'x');
    EXPECT_EQ(molded("f/text"), "\"ax\xE4\xB8\xAD" "b\"");
}

TEST_F(Widgets, BackspaceAtTheStartChangesNothing) {
    show("f: make face! [type: 'field size: 8x1 text: copy \"ab\"]");
    gui::Widget* f = widget("f");
    // The click puts the caret at column 0, with nothing before it for 8 or 127 to remove.
    click(f, 0, 0);
    key(f, 8);
    key(f, 127);
    EXPECT_EQ(molded("f/text"), "\"ab\"");
    EXPECT_EQ(caret_column(f), 0);
}

// The keys the field leaves to others answer 0; the ones it takes without
// a change of text still mark the window for a redraw, or do nothing.
TEST_F(Widgets, FieldKeysItDoesNotHandle) {
    show("f: make face! [type: 'field size: 8x1 text: copy \"ab\"]");
    gui::Widget* f = widget("f");
    struct Case {
        i32 key;
        i32 handled;
    } cases[] = {{0, 0}, {9, 0}, {13, 0}, {10, 1}, {1, 1}, {31, 1}, {-20, 1}, {-27, 1}, {-25, 1}};
    for (const Case& c : cases) {
        // The handler is called between begin_delivery and end_delivery so its answer can be read
        // directly; the key is then delivered in the normal way, and it must leave text and caret
        // as they were.
        gui::begin_delivery(f, 0, 0, c.key, 0);
        i32 handled = f->on_event(f, gui::EVENT_KEY);
        gui::end_delivery();
        EXPECT_EQ(handled, c.handled) << "key " << c.key;
        key(f, c.key);
        EXPECT_EQ(molded("f/text"), "\"ab\"") << "key " << c.key;
        EXPECT_EQ(caret_column(f), 2) << "key " << c.key;
    }
}

TEST_F(Widgets, FieldPaintsOneRowMaskedWhenPassword) {
    show("make face! [type: 'field size: 6x3 text: \"ab\xE4\xB8\xAD\" flags: [password]] "
         "make face! [type: 'field offset: 0x1 size: 3x2 text: \"x^/y\" color: 0.0.255]",
         "8x3");
    // Three masking stars stand for "ab" plus the wide character, so each character masks as one
    // column; the second field paints only its first row, showing x, and leaves row 2 unpainted.
    EXPECT_EQ(paint("8x3"), "***   ..|x  .....|........|");
}

// A script that gives the field a shorter text puts the caret at its end; a
// text changed behind the widget's back is met by the next edit.
TEST_F(Widgets, ShorterTextMovesTheCaretBack) {
    show("f: make face! [type: 'field size: 8x1 text: copy \"abcdef\"]");
    gui::Widget* f = widget("f");
    // Setting the text through the face makes the caret go to the new end, column 2, so x is
    // appended.
    run("f/text: \"ab\"");
    EXPECT_EQ(caret_column(f), 2);
    key(f, 'x');
    EXPECT_EQ(molded("f/text"), "\"abx\"");
    run("clear f/text");
    key(f, 'y');
    EXPECT_EQ(molded("f/text"), "\"y\"");
    // set-quiet changes the text without telling the widget; the caret, left past the new end, is
    // clamped to it, so z goes after q.
    run("set-quiet in f 'text copy \"q\"");
    key(f, 'z');
    EXPECT_EQ(molded("f/text"), "\"qz\"");
    run("set-quiet in f 'text copy \"\xE4\xB8\xAD\"");
    EXPECT_EQ(caret_column(f), 2);
    // From column 2, -23 steps over the whole wide character to 0, so w goes in before it.
    key(f, -23);
    key(f, 'w');
    EXPECT_EQ(molded("f/text"), "\"w\xE4\xB8\xAD\"");
    run("f/text: none");
    key(f, 'v');
    EXPECT_EQ(molded("f/text"), "\"v\"") << "a text that is no string becomes one";
    run("f/text: 12");
    // With an integer text, the click alone is enough to turn it into an empty string.
    click(f, 3, 0);
    EXPECT_EQ(molded("f/text"), "\"\"");
    // skip s 2 and then clear s leave the text's position past its tail; typing still works and
    // writes from the head.
    run("s: copy \"abc\" f/text: skip s 2 clear s");
    key(f, 'u');
    EXPECT_EQ(molded("head f/text"), "\"u\"") << "a text positioned past its tail";
    run("f/text: skip copy \"abc\" 1");
    // The caret starts at the end of "bc"; -23 puts it between b and c, 8 removes b and t takes
    // its place, giving "atc" from the head.
    key(f, -23);
    key(f, 8);
    key(f, 't');
    EXPECT_EQ(molded("head f/text"), "\"atc\"") << "edits start at the text's position";
}

// --- Button -----------------------------------------------------------------------------

TEST_F(Widgets, SpaceClicksAButton) {
    show("b: make face! [type: 'button size: 4x1 text: \"ok\" "
         "actors: make object! [on-click: func [face event] [append log event/type]]]");
    gui::Widget* b = widget("b");
    key(b, 'a');
    EXPECT_EQ(molded("log"), "[]");
    // The flag is cleared first, so the check below shows that the space itself asked for the
    // redraw.
    gui::backend.redraw = false;
    key(b, ' ');
    EXPECT_EQ(molded("log"), "[click]");
    EXPECT_TRUE(gui::backend.redraw);
    gui::change_focus(b);
    paint();
    EXPECT_EQ(gui::cell_buffer.at(0, 0).attrs, u32(gui::ATTR_REVERSE)) << "reversed while focused";
    // Moving the focus to the window takes the reverse attribute off the button.
    gui::change_focus(widget("win"));
    paint();
    EXPECT_EQ(gui::cell_buffer.at(0, 0).attrs, 0u);
}

TEST_F(Widgets, ButtonClickActorClosingTheWindow) {
    show("b: make face! [type: 'button size: 4x1 text: \"ok\" "
         "actors: make object! [on-click: func [face event] [unview/all]]]");
    gui::Widget* b = widget("b");
    key(b, ' ');
    // The actor runs inside the key's handling and destroys every widget; none is left live
    // afterwards.
    EXPECT_EQ(gui::live_widgets(), 0);
}

// --- Check box and radio ------------------------------------------------------------------

TEST_F(Widgets, CheckBoxToggles) {
    show(std::string("c: make face! [type: 'check size: 8x1 text: \"Bold\" ") + LOGGING + "]");
    gui::Widget* c = widget("c");
    EXPECT_EQ(paint(), "\xE2\x98\x90 Bold  ..|..........|..........|..........|");
    click(c, 0, 0);
    EXPECT_EQ(molded("c/data"), "true");
    EXPECT_EQ(paint(), "\xF0\x9F\x9E\x95 Bold  ..|..........|..........|..........|");
    key(c, ' ');
    EXPECT_EQ(molded("c/data"), "false");
    // x is ignored, so the log holds three changes: the click, the space and the second click.
    key(c, 'x');
    run("c/data: 5");
    click(c, 0, 0);
    EXPECT_EQ(molded("c/data"), "false") << "data that is no logic becomes false";
    EXPECT_EQ(molded("log"), "[change 0 true change 0 false change 0 false]");
    gui::backend.redraw = false;
    // The focus event is delivered directly, without change_focus, so only its own handling runs.
    gui::deliver(gui::EVENT_FOCUS, c, gui::EventRecord{}, 0);
    EXPECT_TRUE(gui::backend.redraw);
    EXPECT_EQ(molded("c/data"), "false") << "focus only redraws";
    gui::change_focus(c);
    paint();
    EXPECT_EQ(gui::cell_buffer.at(0, 0).attrs, u32(gui::ATTR_REVERSE));
}

TEST_F(Widgets, RadioSelectsItselfAndClearsItsSiblings) {
    show(std::string("r1: make face! [type: 'radio size: 4x1 text: \"A\" data: true] "
                     "r2: make face! [type: 'radio offset: 0x1 size: 4x1 text: \"B\" ") +
         LOGGING + "]");
    // r1 starts with data true, so its row shows the other glyph.
    EXPECT_EQ(paint(), "\xE2\x97\x89 A ......|\xE2\x97\x8B B ......|..........|..........|");
    click(widget("r2"), 0, 0);
    EXPECT_EQ(molded("reduce [r1/data r2/data]"), "[false true]");
    EXPECT_EQ(paint(), "\xE2\x97\x8B A ......|\xE2\x97\x89 B ......|..........|..........|");
    key(widget("r2"), ' ');
    EXPECT_EQ(molded("r2/data"), "true");
    // The view engine makes a radio's click a change event of its own.
    EXPECT_EQ(molded("log"), "[change 0 true change 0 true change 0 true]");
}

// --- Text list -------------------------------------------------------------------------------

// A focused list of four items, two rows high.
void show_list(const char* actors = LOGGING) {
    show(std::string("l: make face! [type: 'text-list size: 6x2 flags: 'focusable data: copy [\"a\" \"b\" \"c\" \"d\"] ") +
         actors + "]");
    gui::deliver(gui::EVENT_FOCUS, Widgets::widget("l"), gui::EventRecord{}, 0);
}

// The rows of the list, the selected one in brackets.
std::string list_rows() {
    std::vector<std::string> rows = test::paint_rows(Widgets::widget("win"), 6, 2, test::flushed_glyph);
    std::string s;
    for (i32 y = 0; y < 2; y++) {
        bool reversed = gui::cell_buffer.at(0, y).attrs & gui::ATTR_REVERSE;
        std::string row = rows[size_t(y)].substr(0, rows[size_t(y)].find(' '));
        s += reversed ? "[" + row + "]" : row;
        s += "|";
    }
    return s;
}

TEST_F(Widgets, TextListMovesAndScrolls) {
    show_list();
    gui::Widget* l = widget("l");
    EXPECT_EQ(molded("l/selected"), "1") << "the focused list selects its first item";
    EXPECT_EQ(list_rows(), "[a]|b|");
    // The expected values show -20 moving up and -21 moving down.
    key(l, -20);
    EXPECT_EQ(molded("l/selected"), "1");
    EXPECT_EQ(molded("log"), "[]") << "up at the first item: no event";
    key(l, -21);
    EXPECT_EQ(list_rows(), "a|[b]|");
    key(l, -21);
    EXPECT_EQ(list_rows(), "b|[c]|") << "down past the last row scrolls";
    key(l, -21);
    key(l, -21);
    EXPECT_EQ(molded("l/selected"), "4");
    EXPECT_EQ(list_rows(), "c|[d]|");
    key(l, -20);
    key(l, -20);
    EXPECT_EQ(list_rows(), "[b]|c|") << "up above the first row scrolls back";
    // Each move logs select with the new index while selected still holds the old one, then change
    // once selected is updated; the first down logs select 2 1 change 2 2.
    EXPECT_EQ(molded("log"),
              "[select 2 1 change 2 2 select 3 2 change 3 3 select 4 3 change 4 4 select 3 4 change 3 3 "
              "select 2 3 change 2 2]");
    // Neither x nor -22 moves the selection.
    key(l, 'x');
    key(l, -22);
    EXPECT_EQ(molded("l/selected"), "2");
}

TEST_F(Widgets, TextListClickSelectsTheRowUnderIt) {
    show_list();
    gui::Widget* l = widget("l");
    key(l, -21);
    key(l, -21);
    run("clear log");
    // After two downs, b is on row 0, so a click on that row at any column selects 2.
    click(l, 3, 0);
    EXPECT_EQ(molded("l/selected"), "2") << "first shown line 1, row 0";
    EXPECT_EQ(list_rows(), "[b]|c|");
    click(l, 0, 0);
    EXPECT_EQ(molded("log"), "[select 2 3 change 2 2]") << "a click on the selected item changes nothing";
    // With one item, selected becomes 1, and row 1 is empty, so a click there changes nothing.
    run("l/data: copy [\"a\"]");
    EXPECT_EQ(molded("l/selected"), "1");
    click(l, 0, 1);
    EXPECT_EQ(molded("l/selected"), "1") << "a click below the last item selects nothing";
    // The selection is cleared quietly, so the click on row 1 is a real change and selects 2.
    run("l/data: copy [\"a\" \"b\"] set-quiet in l 'selected none");
    click(l, 0, 1);
    EXPECT_EQ(molded("l/selected"), "2");
}

TEST_F(Widgets, SelectActorsDecideWhatFollows) {
    struct Case {
        const char* what;
        const char* on_select;
        const char* selected;
        const char* log;
    } cases[] = {
        {"done stops the change event", "append log 'select 'done", "2", "[select]"},
        {"a new selection is kept", "append log 'select face/selected: 4", "4", "[select]"},
        {"a hidden face is left alone", "append log 'select face/visible?: false", "1", "[select]"},
        {"the data cleared", "append log 'select clear face/data", "0", "[select]"},
    };
    for (const Case& c : cases) {
        // Each case's on-select decides what follows: done as its result stops the change event, a
        // selection it sets is kept, and hiding the face or clearing the data leaves no change
        // event.
        std::string actors = std::string("actors: make object! [on-select: func [face event] [") + c.on_select +
                             "] on-change: func [face event] [append log 'change]]";
        show_list(actors.c_str());
        key(widget("l"), -21);
        EXPECT_EQ(molded("l/selected"), c.selected) << c.what;
        EXPECT_EQ(molded("log"), c.log) << c.what;
        // The window is closed after each case, so the next show starts a fresh list and a fresh
        // log.
        run("unview/all");
    }
}

// Actors that destroy the list or empty its data, and data that shrinks
// between keys: the list goes on with what is there.
TEST_F(Widgets, TextListUnderHostileActors) {
    struct Case {
        const char* what;
        const char* actors;
    } cases[] = {
        {"select closes the window", "actors: make object! [on-select: func [face event] [unview/all]]"},
        {"change closes the window", "actors: make object! [on-change: func [face event] [unview/all]]"},
        {"change removes the face",
         "actors: make object! [on-change: func [face event] [remove find face/parent/pane face]]"},
        {"change clears the data", "actors: make object! [on-change: func [face event] [clear face/data]]"},
        {"select replaces the data", "actors: make object! [on-select: func [face event] [face/data: [\"z\"]]]"},
    };
    for (const Case& c : cases) {
        show_list(c.actors);
        // Down, down, up and a click all run after the actor may have destroyed the widget or its
        // data; the whole sequence must leave no live widget.
        key(widget("l"), -21);
        key(widget("l"), -21);
        key(widget("l"), -20);
        click(widget("l"), 0, 1);
        paint();
        run("unview/all");
        EXPECT_EQ(gui::live_widgets(), 0) << c.what;
    }
    // An empty actors text gives a list with no actors.
    show_list("");
    gui::Widget* l = widget("l");
    key(l, -21);
    key(l, -21);
    key(l, -21);
    // After three downs the selection is 4, and the data is replaced quietly with two items; up
    // then moves from the last item, 2, to 1.
    run("set-quiet in l 'data copy [\"x\" \"y\"]");
    key(l, -20);
    EXPECT_EQ(molded("l/selected"), "1") << "a selection past the items moves from the last";
    EXPECT_EQ(list_rows(), "[x]|y|");
    // With no items, the keys and the click do nothing, and both rows paint empty.
    run("l/data: copy []");
    key(l, -20);
    key(l, -21);
    click(l, 0, 0);
    EXPECT_EQ(list_rows(), "||");
    run("l/data: copy [\"p\" \"q\" \"r\" \"s\"] l/selected: 1");
    for (i32 i = 0; i < 3; i++) key(l, -21);
    EXPECT_EQ(list_rows(), "r|[s]|");
    // The selection stays on the last item, and the first visible line moves back so that row 1 is
    // not left empty.
    run("l/data: copy [\"x\" \"y\" \"z\"]");
    EXPECT_EQ(list_rows(), "y|[z]|") << "shorter data leaves no empty row";
    run("append l/data \"w\" l/selected: 4");
    key(l, -21);
    // Removing x, y and z leaves only w, so selected drops from 4 to 1 and the first visible line
    // from 1 to 0.
    run("remove/part l/data 3");
    EXPECT_EQ(molded("l/selected"), "1") << "removed items take the selection down";
    EXPECT_EQ(gui::widget_data(l), 0u) << "and the first visible line";
    run("show l");
    EXPECT_EQ(list_rows(), "[w]||");
}

TEST_F(Widgets, CheckUnderHostileActors) {
    const char* actors[] = {
        "actors: make object! [on-change: func [face event] [unview/all]]",
        "actors: make object! [on-change: func [face event] [remove find face/parent/pane face]]",
        "actors: make object! [on-change: func [face event] [face/data: \"no logic\" face/text: none]]",
    };
    for (const char* a : actors) {
        show(std::string("c: make face! [type: 'check size: 8x1 text: \"x\" ") + a + "]");
        click(widget("c"), 0, 0);
        key(widget("c"), ' ');
        paint();
        run("unview/all");
        EXPECT_EQ(gui::live_widgets(), 0) << a;
    }
}

// A builder sets the face's text, and a reaction to that text may close the
// window under the update that runs it.
TEST_F(Widgets, BuilderReactionsClosingTheWindow) {
    const char* cases[] = {"p/data: 1", "p/size: 6x1", "p/data: 0"};
    for (const char* change : cases) {
        show("p: make face! [type: 'progress size: 8x1 data: 0.5]");
        // "[###   ]" is the text at data 0.5 and size 8x1, so each change alters the text and
        // makes the reaction close the window during the update.
        run("react [if p/text <> \"[###   ]\" [unview/all]]");
        run(change);
        EXPECT_EQ(gui::live_widgets(), 0) << change;
        // The relations are cleared so each loop adds its reaction to an empty set.
        run("clear system/reactivity/relations");
    }
    show_list("");
    run("react [if find l/text \"^[[7mb\" [unview/all]]");
    key(widget("l"), -21);
    EXPECT_EQ(gui::live_widgets(), 0) << "the list's rebuild after a select";
}

// A reaction to the text a builder sets while the face's widget is being
// made closes the window that is its parent: the widget is made without it.
TEST_F(Widgets, BuilderReactionClosingTheParentWhileTheFaceIsMade) {
    // n makes unview/all run only on the reaction's second run and not on its first.
    run("p: make face! [type: 'progress size: 8x1 data: 0.5] n: 0 "
        "react [p/text n: n + 1 if n = 2 [unview/all]]");
    show("p");
    EXPECT_TRUE(gui::backend.windows.empty());
    gui::Widget* p = widget("p");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->parent, nullptr);
    // A collection is run while the parentless widget exists.
    collector::do_cycle();
    run("clear system/reactivity/relations");
}

// --- Group box, progress, base ----------------------------------------------------------------------

TEST_F(Widgets, GroupBoxBorders) {
    struct Case {
        const char* what;
        const char* pane;
        const char* rows;
    } cases[] = {
        {"square", "make face! [type: 'group-box size: 6x3 text: \"T\"]",
         "\xE2\x94\x8CT\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80\xE2\x94\x90....|\xE2\x94\x82    \xE2\x94\x82....|"
         "\xE2\x94\x94\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80\xE2\x94\x98....|..........|"},
        {"round", "make face! [type: 'group-box size: 4x2 text: \"\" options: [border-corners: round]]",
         "\xE2\x95\xAD\xE2\x94\x80\xE2\x94\x80\xE2\x95\xAE......|\xE2\x95\xB0\xE2\x94\x80\xE2\x94\x80\xE2\x95\xAF......|"
         "..........|..........|"},
        {"cut to the parent",
         "make face! [type: 'panel offset: 1x1 size: 3x2 pane: reduce [make face! [type: 'group-box size: 6x3 text: "
         "\"Title\"]]]",
         "..........|.\xE2\x94\x8CTi......|.\xE2\x94\x82  ......|..........|"},
        {"moved out at the top left",
         "make face! [type: 'group-box offset: -1x-1 size: 4x3 text: \"ab\"]",
         "  \xE2\x94\x82.......|\xE2\x94\x80\xE2\x94\x80\xE2\x94\x98.......|..........|..........|"},
        {"the title past the right corner", "make face! [type: 'group-box size: 3x2 text: \"long\"]",
         "\xE2\x94\x8Clo.......|\xE2\x94\x94\xE2\x94\x80\xE2\x94\x98.......|..........|..........|"},
        {"one cell", "make face! [type: 'group-box size: 1x1]", "\xE2\x94\x98.........|..........|..........|..........|"},
    };
    for (const Case& c : cases) {
        show(c.pane);
        EXPECT_EQ(paint(), c.rows) << c.what;
        run("unview/all");
    }
}

TEST_F(Widgets, GroupBoxColours) {
    show("make face! [type: 'group-box size: 4x2 text: \"T\" font: make font! [color: 0.0.255] "
         "options: [border-color: 255.0.0]] "
         "make face! [type: 'group-box offset: 5x0 size: 3x2 color: 0.255.0]");
    paint();
    gui::CellBuffer& b = gui::cell_buffer;
    // These are the palette indices that the 255.0.0, 0.0.255 and 0.255.0 tuples are expected to
    // map to.
    const u32 red = gui::colour_word(gui::COLOUR_PALETTE, 196), blue = gui::colour_word(gui::COLOUR_PALETTE, 21),
              green = gui::colour_word(gui::COLOUR_PALETTE, 46);
    EXPECT_EQ(b.at(0, 0), (ScreenCell{0x250C, 0, red, 0}));
    EXPECT_EQ(b.at(1, 0), (ScreenCell{'T', 0, blue, 0})) << "the title in the font colour";
    EXPECT_EQ(b.at(3, 1), (ScreenCell{0x2518, 0, red, 0}));
    EXPECT_EQ(b.at(5, 0), (ScreenCell{0x250C, green, 0, 0})) << "no border colour: the foreground stays";
    run("unview/all");
    show("make face! [type: 'group-box size: 4x2 text: \"T\" font: make font! [color: 0.0.0]] "
         "make face! [type: 'text offset: 5x0 size: 3x1 text: \"t\" font: make font! [color: 0.0.0]]");
    paint();
    EXPECT_NE(b.at(5, 0).fg, 0u) << "black is a colour";
    // A black title must match the colour a black text face gets.
    EXPECT_EQ(b.at(1, 0).fg, b.at(5, 0).fg) << "the title in black, as a face's text";
}

TEST_F(Widgets, ProgressBarFollowsItsData) {
    show("p: make face! [type: 'progress size: 8x1 data: 0.5] "
         "make face! [type: 'progress offset: 0x1 size: 6x1 data: \"x\"]");
    // 0.5 of the six inner cells gives three #; a string as data fills nothing.
    EXPECT_EQ(paint(), "[###   ]..|[    ]....|..........|..........|");
    run("p/data: 1");
    EXPECT_EQ(paint(), "[######]..|[    ]....|..........|..........|");
    run("p/data: 0.01 p/size: 4x1");
    // 0.01 of the two inner cells still shows one #.
    EXPECT_EQ(paint(), "[# ]......|[    ]....|..........|..........|");
}

TEST_F(Widgets, BaseShowsTheCaretOfItsFace) {
    show("t: make face! [type: 'text size: 3x1 text: \"ab\" flags: 'focusable] "
         "b: make face! [type: 'base offset: 4x2 size: 2x1 color: 255.0.0 options: reduce ['caret t]] "
         "plain: make face! [type: 'base offset: 0x3 size: 2x1 text: \"p\" options: reduce ['caret t 'odd]]");
    gui::Widget* t = widget("t");
    gui::Widget* b = widget("b");
    EXPECT_TRUE(b->flags & gui::WIDGET_FLAG_CARET);
    EXPECT_TRUE(t->flags & gui::WIDGET_FLAG_EDITABLE);
    EXPECT_FALSE(widget("plain")->flags & gui::WIDGET_FLAG_CARET) << "options that are no pairs";
    // The focused text's caret is placed at the caret base's offset 4x2, not in the text itself.
    EXPECT_EQ(caret_column(t), 4);
    EXPECT_EQ(gui::screen.caret_y, 2);
    EXPECT_EQ(paint(), "ab .......|..........|..........|p ........|") << "the caret base paints nothing";
    EXPECT_EQ(caret_column(widget("plain")), -1);
}

}  // namespace widgets_library_test
}  // namespace zir
