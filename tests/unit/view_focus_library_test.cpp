// The focus and unfocus events of the terminal view over faces made by the
// booted library, for the focus moved by language code and by windows
// opening and closing (clicks are the input tests'): each change told once,
// at the input step after it; a window shown again tells nothing.
#include <string>

#include "runtime/collector.hpp"
#include "values.hpp"
#include "view_library_support.hpp"
#include "view/terminal/gui.hpp"

namespace zir {
namespace view_focus_library_test {

// Each face notes its own focus events (not those that bubble up from its
// children) in `log` as "text:type".
const char* const PRELUDE = R"(
log: copy []
acts: object [
    on-focus: on-unfocus: func [face event] [
        if same? face event/face [append log rejoin [face/text ":" event/type]]
    ]
]
box: func [name spec] [make face! append compose [type: 'base text: (name) actors: acts] spec]
)";

struct Focus : test::LibraryView {
    void SetUp() override {
        LibraryView::SetUp();
        run(PRELUDE);
    }

    static void open(const char* name, const std::string& pane) {
        std::string code = std::string(name) + ": make face! [type: 'window text: \"" + name +
                           "\" size: 20x10 actors: acts pane: reduce [" + pane + "]] view/no-wait " + name;
        run(code.c_str());
    }
    // What the next input step tells, "|" after each; the log emptied.
    static std::string told() {
        gui::input_step();
        collector::RootCell log(value("also rejoin collect [foreach e log [keep e keep \"|\"]] clear log"));
        return test::form(log.get());
    }
};

const char* const THREE = R"(box "a" [flags: 'focusable] box "b" [offset: 5x0 flags: 'focusable] box "c" [offset: 10x0 flags: 'focusable])";

// The window took the focus first, then its first focusable face: both
// changes are told at the first step. `set-focus` tells the
// face left, then the one entered; showing the window again or focusing the
// focused face tells nothing.
TEST_F(Focus, EachChangeIsToldOnce) {
    open("win", THREE);
    EXPECT_EQ(told(), "win:focus|win:unfocus|a:focus|");
    run("set-focus win/pane/2");
    EXPECT_EQ(told(), "a:unfocus|b:focus|");
    run("show win set-focus win/pane/2");
    EXPECT_EQ(told(), "");
    run("unview");
    EXPECT_EQ(told(), "");
    EXPECT_EQ(gui::live_widgets(), 0);
}

// A second window takes the focus from the first; closing it gives the
// first window its focused face back, which is told again.
TEST_F(Focus, TheWindowLeftIsToldItsFocus) {
    open("win", THREE);
    told();
    open("win2", R"(box "d" [flags: 'focusable])");
    EXPECT_EQ(told(), "a:unfocus|d:focus|");
    run("unview");
    EXPECT_EQ(told(), "a:focus|");
    EXPECT_EQ(gui::backend.focused, widget("win/pane/1"));
    run("unview");
    EXPECT_EQ(told(), "");
    collector::do_cycle();
}

}  // namespace view_focus_library_test
}  // namespace zir
