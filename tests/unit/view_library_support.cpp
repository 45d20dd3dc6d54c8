// See view_library_support.hpp.
#include "view_library_support.hpp"

#include <cstdlib>
#include <cstring>

#include "boot/boot_image.hpp"
#include "boot/runtime_init.hpp"
#include "boot/startup.hpp"
#include "datatypes/stack.hpp"
#include "runtime/collector.hpp"
#include "runtime/fire.hpp"
#include "runtime/memory.hpp"
#include "support.hpp"
#include "values.hpp"

namespace zir::test {

namespace {
// Library code allocates a lot: under stress, a collection every few
// allocations still moves every buffer many times in each test.
constexpr u32 STRESS_PERIOD = 7;
}  // namespace

// Boots with the collector off and the stress period zeroed, so loading the library runs without
// collections; a failed load aborts, since no test can run without the library.
void LibraryView::SetUpTestSuite() {
    collector::active = false;
    collector::stress_period = 0;
    memory::free_all_frames();
    runtime::init_tables(true);
    if (!boot::load_library(boot::EMBEDDED_IMAGE, boot::EMBEDDED_IMAGE_SIZE)) std::abort();
}

void LibraryView::TearDownTestSuite() {
    gui::reset();
    reset_memory();
    collector::active = false;
}

// The stack top is saved so TearDown can restore it; under STRESS, every seventh allocation
// triggers a collection.
void LibraryView::SetUp() {
    saved_top = stack::top;
    collector::active = true;
    collector::stress_period = collector::STRESS ? STRESS_PERIOD : 0;
    gui::backend.color_support = 4;
}

// Views are closed through library code first, while the library is still running, and only then
// is the gui state reset.
void LibraryView::TearDown() {
    run("unview/all");
    gui::reset();
    collector::stress_period = 0;
    stack::top = saved_top;
}

// KeepTop drops whatever the evaluation left on the stack, so calls don't pile up; a language
// error becomes a test failure instead of propagating.
void LibraryView::run(const char* code) {
    stack::KeepTop restore;
    try {
        boot::eval_source(reinterpret_cast<const u8*>(code), i64(std::strlen(code)), false);
    } catch (const LanguageError& e) {
        ADD_FAILURE() << code << ": " << mold(&e.error);
    }
    EXPECT_EQ(stack::pending, 0u) << code;
}

Cell LibraryView::value(const char* code) {
    stack::KeepTop restore;
    // The cell is copied out before KeepTop restores the top; errors are not caught here.
    return *boot::eval_source(reinterpret_cast<const u8*>(code), i64(std::strlen(code)), false);
}

gui::Widget* LibraryView::widget(const char* face) {
    // Copied to a local so the pointer passed on still points at live data after the stack top is
    // restored.
    Cell f = value(face);
    return gui::face_handle_q(&f);
}

std::vector<std::string> paint_rows(gui::Widget* window, i32 width, i32 height,
                                    char32_t (*glyph)(const gui::ScreenCell&)) {
    gui::cell_buffer.resize(width, height);
    gui::cell_buffer.clear();
    gui::paint_window(window);
    std::vector<std::string> rows;
    for (i32 y = 0; y < height; y++) {
        std::u32string row;
        for (i32 x = 0; x < width; x++) {
            char32_t g = glyph(gui::cell_buffer.at(x, y));
            // A zero glyph adds nothing, so a row may be shorter than the width.
            if (g) row += g;
        }
        rows.push_back(utf8(row));
    }
    return rows;
}

char32_t flushed_glyph(const gui::ScreenCell& c) {
    // A masked wide character shows as "* "; an unmasked one shows as the character alone.
    if (c.attrs & gui::ATTR_CONTINUATION) return (c.attrs & gui::ATTR_MASKED) ? U' ' : 0;
    return (c.attrs & gui::ATTR_MASKED) ? U'*' : c.code ? char32_t(c.code) : U'.';
}

// For example, rows "ab" and "cd" give "ab|cd|".
std::string joined(const std::vector<std::string>& rows) {
    std::string s;
    for (const std::string& r : rows) s += r + "|";
    return s;
}

}  // namespace zir::test
