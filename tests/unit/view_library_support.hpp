// The booted library for the terminal backend's painting tests: a fixture
// that boots it once per suite (and takes it away after), runs library code,
// and paints a window into the cell buffer as rows of text.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/cell.hpp"
#include "view/terminal/render.hpp"

namespace zir::test {

struct LibraryView : ::testing::Test {
    Cell* saved_top = nullptr;

    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;
    void TearDown() override;

    // Runs library code; a language error or a pending exit fails the test.
    static void run(const char* code);
    static Cell value(const char* code);
    // The widget of the face an expression answers.
    static gui::Widget* widget(const char* face);
};

// The buffer painted from a window: one string a row, each cell as `glyph`
// shows it (0: nothing).
std::vector<std::string> paint_rows(gui::Widget* window, i32 width, i32 height,
                                    char32_t (*glyph)(const gui::ScreenCell&));
// A cell as the flush shows it: "*" masked, a continuation cell nothing
// but after a masked character, where it is a space; "." for a cell nothing
// painted.
char32_t flushed_glyph(const gui::ScreenCell& c);
// The rows, each followed by "|".
std::string joined(const std::vector<std::string>& rows);

}  // namespace zir::test
