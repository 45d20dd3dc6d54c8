// The focus and unfocus events of the terminal view over faces made by the
// booted library: each focus change told once, to faces whose widgets are
// made; a window shown again tells nothing; actors that move the focus or
// close the window while they are told.
#include <string>

#include "runtime/collector.hpp"
#include "values.hpp"
#include "view_library_support.hpp"
#include "view/terminal/gui.hpp"

namespace zir {
namespace view_focus_test {

// Each face notes its own focus events (not those that bubble up from its
// children) in `log` as "text:type"; `on-lost` runs once when a face loses
// the focus, then is emptied.
const char* const PRELUDE = R"(
log: copy []
on-lost: none
acts: object [
    on-focus: func [face event] [
        if same? face event/face [append log rejoin [face/text ":" event/type]]
    ]
    on-unfocus: func [face event /local act] [
        unless same? face event/face [exit]
        append log rejoin [face/text ":" event/type]
        if act: on-lost [on-lost: none do act]
    ]
]
box: func [name spec] [make face! append compose [type: 'base text: (name) actors: acts] spec]
)";

struct Focus : test::LibraryView {
    void SetUp() override {
        LibraryView::SetUp();
        run(PRELUDE);
    }

    static void open(const std::string& pane) {
        std::string code = "win: make face! [type: 'window text: \"w\" size: 20x10 actors: acts pane: reduce [" + pane +
                           "]] view/no-wait win";
        run(code.c_str());
    }
    static std::string taken() {
        collector::RootCell log(value("also rejoin collect [foreach e log [keep e keep \"|\"]] clear log"));
        return test::form(log.get());
    }
};

const char* const THREE = R"(box "a" [flags: 'focusable] box "b" [offset: 5x0 flags: 'focusable] box "c" [offset: 10x0 flags: 'focusable])";

// The first focusable face is told when its window is shown (not while its
// widget is being made), once; a change tells the face left, then the one
// entered; showing the window again or focusing the focused face tells
// nothing.
TEST_F(Focus, EachChangeIsToldOnce) {
    open(THREE);
    EXPECT_EQ(taken(), "a:focus|");
    EXPECT_EQ(gui::backend.focused, widget("win/pane/1"));
    run("set-focus win/pane/2");
    EXPECT_EQ(taken(), "a:unfocus|b:focus|");
    run("show win set-focus win/pane/2");
    EXPECT_EQ(taken(), "");
    run("unview");
}

// The face losing the focus moves it elsewhere: the face it chose is told,
// not the one first meant.
TEST_F(Focus, AnUnfocusActorMovesTheFocus) {
    open(THREE);
    taken();
    run("on-lost: [set-focus win/pane/3]");
    run("set-focus win/pane/2");
    EXPECT_EQ(taken(), "a:unfocus|c:focus|");
    EXPECT_EQ(gui::backend.focused, widget("win/pane/3"));
    run("unview");
}

// The face losing the focus closes the window: nothing is told after, and
// nothing is left behind.
TEST_F(Focus, AnUnfocusActorClosesTheWindow) {
    open(THREE);
    taken();
    run("on-lost: [unview]");
    run("set-focus win/pane/2");
    EXPECT_EQ(taken(), "a:unfocus|");
    EXPECT_TRUE(gui::backend.windows.empty());
    EXPECT_EQ(gui::backend.focused, nullptr);
    EXPECT_EQ(gui::live_widgets(), 0);
    collector::do_cycle();
}

// Closing the second window shows the first again, with the focus it had:
// that face is told once more, after the closing is over.
TEST_F(Focus, TheWindowLeftIsToldItsFocus) {
    open(THREE);
    taken();
    run(R"(win2: make face! [type: 'window text: "w2" size: 20x10 actors: acts pane: reduce [box "d" [flags: 'focusable]]]
view/no-wait win2)");
    EXPECT_EQ(taken(), "a:unfocus|d:focus|");
    run("unview");
    EXPECT_EQ(taken(), "a:focus|");
    EXPECT_EQ(gui::backend.focused, widget("win/pane/1"));
    run("unview");
}

// A click on a focusable face tells the focus move once the click is
// dispatched, before the next key; a face whose focus actor closes the
// window leaves nothing behind.
TEST_F(Focus, AClickMovesIt) {
    open(R"(box "a" [size: 5x3 flags: 'focusable] box "b" [offset: 6x0 size: 5x3 flags: 'focusable])");
    taken();
    run("system/view/platform/mouse-event?: true");
    gui::input += "\x1b[<0;8;2M\x1b[<0;8;2m";
    gui::input_step();
    EXPECT_EQ(taken(), "a:unfocus|b:focus|");
    run("acts/on-focus: func [face event] [if same? face event/face [append log \"closing\" unview]]");
    gui::input += "\x1b[<0;2;2M\x1b[<0;2;2mk";
    gui::input_step();
    EXPECT_EQ(taken(), "b:unfocus|closing|");
    EXPECT_TRUE(gui::backend.windows.empty());
    EXPECT_EQ(gui::live_widgets(), 0);
    run("system/view/platform/mouse-event?: false");
    collector::do_cycle();
}

}  // namespace view_focus_test
}  // namespace zir
