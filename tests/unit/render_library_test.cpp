// The face renderer over faces made by the booted library (`make face!`,
// `view/no-wait`): alignment, clipping, wrapping, hints, masked and wide
// characters, image cells, panes painted in order and hidden widgets
// skipped; embedded SGR sequences; the hit test and the geometry of widgets;
// faces changed or destroyed between paints.
#include <cmath>

#include "boot/boot_image.hpp"
#include "boot/runtime_init.hpp"
#include "boot/startup.hpp"
#include "datatypes/stack.hpp"
#include "datatypes/string.hpp"
#include "runtime/collector.hpp"
#include "runtime/fire.hpp"
#include "runtime/memory.hpp"
#include "support.hpp"
#include "values.hpp"
#include "view_library_support.hpp"
#include "view/terminal/render.hpp"

namespace zir {
namespace render_library_test {

using gui::ScreenCell;

using test::joined;

// Empty fixture: each test body gets run, widget and value from test::LibraryView. show_window
// calls run and widget through the class name, so both can be used outside a test body.
struct Render : test::LibraryView {};

// The buffer painted from a window: one string a row, each cell as the
// flush shows it.
std::vector<std::string> paint(gui::Widget* window, i32 width, i32 height) {
    // Rows come back in buffer order. In the expected strings, joined adds '|' after each row and
    // '.' marks a cell no face painted, while cells inside a face's box that hold no glyph show as
    // spaces.
    return test::paint_rows(window, width, height, test::flushed_glyph);
}

// A window of 8x3 holding the faces of `pane` (a block's text), shown.
gui::Widget* show_window(const std::string& pane, const char* size = "8x3") {
    // The pane text is spliced inside `reduce [...]`, so each face expression becomes one child,
    // in order, reached as win/pane/1, win/pane/2 and so on. `view/no-wait` shows the window
    // without waiting, and size can be overridden, as the hit test does with "8x4".
    std::string code = std::string("win: make face! [type: 'window size: ") + size + " pane: reduce [" + pane +
                       "]] view/no-wait win";
    Render::run(code.c_str());
    // The widget bound to the word win is the one the tests paint and use as the root of their hit
    // tests.
    return Render::widget("win");
}

// Example: a 6x3 face at column 1 with "ab" centred leaves (6 - 2) / 2 = 2 spaces, so the letters
// land in window columns 3 and 4, giving ".  ab  .". 'none on both axes places the text as left
// and top do.
TEST_F(Render, TextIsAlignedByThePara) {
    struct Case {
        const char* align;
        const char* v_align;
        // The three window rows joined with '|'. Columns 0 and 7 lie outside the face and stay
        // '.'.
        const char* rows;
    } cases[] = {
        {"left", "top", ".ab    .|.      .|.      .|"},
        {"center", "top", ".  ab  .|.      .|.      .|"},
        {"right", "top", ".    ab.|.      .|.      .|"},
        {"left", "middle", ".      .|.ab    .|.      .|"},
        {"center", "middle", ".      .|.  ab  .|.      .|"},
        {"right", "middle", ".      .|.    ab.|.      .|"},
        {"left", "bottom", ".      .|.      .|.ab    .|"},
        {"center", "bottom", ".      .|.      .|.  ab  .|"},
        {"right", "bottom", ".      .|.      .|.    ab.|"},
        {"none", "none", ".ab    .|.      .|.      .|"},
    };
    for (const Case& c : cases) {
        std::string face = std::string("make face! [type: 'base offset: 1x0 size: 6x3 text: \"ab\" para: make para! [") +
                           "align: '" + c.align + " v-align: '" + c.v_align + "]]";
        gui::Widget* w = show_window(face);
        EXPECT_EQ(joined(paint(w, 8, 3)), c.rows) << c.align << " " << c.v_align;
        // Closes the case's window before the next case makes a new one, so faces from one case
        // cannot paint into the next.
        run("unview/all");
    }
}

// Each case: the window's pane (8x3) and the rows painted.
TEST_F(Render, FacesArePaintedIntoTheirClippedBoxes) {
    // Example, clipped by the parent: the panel covers columns 1 to 4 and rows 1 to 2, and the
    // base starts at absolute column 3. Only "ab" of "abcdef" fits before the panel ends, row 0
    // lies above the panel, and the panel's own cells show as spaces.
    struct Case {
        const char* what;
        const char* pane;
        const char* rows;
    } cases[] = {
        {"clipped by the parent",
         "make face! [type: 'panel offset: 1x1 size: 4x2 pane: reduce [make face! [type: 'base offset: 2x0 size: 5x2 "
         "text: \"abcdef\"]]]",
         "........|.  ab...|.    ...|"},
        {"clipped by every ancestor",
         "make face! [type: 'panel offset: 1x0 size: 4x3 pane: reduce [make face! [type: 'panel size: 10x3 pane: "
         "reduce [make face! [type: 'base offset: 2x1 size: 6x1 text: \"abcdef\"]]]]]",
         ".    ...|.  ab...|.    ...|"},
        {"a negative offset starts outside", "make face! [type: 'base offset: -2x-1 size: 6x3 text: \"ab^/cdef\"]",
         "ef  ....|    ....|........|"},
        {"wrapped at the box width",
         "make face! [type: 'base size: 3x3 text: \"abcdefg\" para: make para! [wrap?: true]]", "abc.....|def.....|g  .....|"},
        {"wrapped, aligned by its widest line",
         "make face! [type: 'base size: 3x3 text: \"\xE4\xB8\xAD\xE4\xB8\xAD\" para: make para! [wrap?: true "
         "align: 'right]]",
         " \xE4\xB8\xAD.....| \xE4\xB8\xAD.....|   .....|"},
        {"line feeds without wrap", "make face! [type: 'base size: 4x3 text: \"a^/^/bcdefg\"]", "a   ....|    ....|bcde....|"},
        {"right-aligned, wider than its box",
         "make face! [type: 'base size: 3x1 text: \"abcdef\" para: make para! [align: 'right]]", "abc.....|........|........|"},
        {"centred, taller than its box",
         "make face! [type: 'base size: 3x2 text: \"a^/b^/c\" para: make para! [v-align: 'middle]]",
         "a  .....|b  .....|........|"},
        {"a wide character that fits", "make face! [type: 'base size: 3x1 text: \"a\xE4\xB8\xAD" "b\"]",
         "a\xE4\xB8\xAD.....|........|........|"},
        {"a wide character cut by the edge is not drawn", "make face! [type: 'base size: 2x1 text: \"a\xE4\xB8\xAD" "b\"]",
         "a ......|........|........|"},
        {"a wide character cut by the left edge is not drawn",
         "make face! [type: 'base offset: -1x0 size: 4x1 text: \"\xE4\xB8\xAD" "bc\"]", " bc.....|........|........|"},
        {"a combining mark takes no cell", "make face! [type: 'base size: 3x1 text: \"e\xCC\x81x\"]",
         "ex .....|........|........|"},
        {"control characters are spaces", "make face! [type: 'base size: 4x1 text: \"a^-^(1B)b\"]",
         "a  b....|........|........|"},
        {"a hidden face and its children are skipped",
         "make face! [type: 'panel size: 4x2 visible?: false pane: reduce [make face! [type: 'base size: 2x1 text: "
         "\"x\"]]] make face! [type: 'base offset: 5x0 size: 1x1 text: \"y\"]",
         ".....y..|........|........|"},
        {"later faces paint over earlier ones",
         "make face! [type: 'base size: 4x1 text: \"abcd\"] make face! [type: 'base offset: 2x0 size: 3x1 text: \"XY\"]",
         "abXY ...|........|........|"},
        {"an empty box paints nothing", "make face! [type: 'base size: 0x3 text: \"abc\"]", "........|........|........|"},
        {"a password face shows stars",
         "make face! [type: 'base size: 5x1 text: \"ab\xE4\xB8\xAD\" flags: [password]]", "***  ...|........|........|"},
        {"an empty field shows its hint",
         "make face! [type: 'field size: 6x1 text: \"\" options: [hint: \"type\"] flags: [password]]",
         "type  ..|........|........|"},
        {"a face without text shows its hint",
         "make face! [type: 'field size: 6x1 options: [default: 1 hint: \"find\"]]", "find  ..|........|........|"},
        {"a hint that is no string is not shown", "make face! [type: 'field size: 6x1 options: [hint: 42]]",
         "      ..|........|........|"},
    };
    for (const Case& c : cases) {
        gui::Widget* w = show_window(c.pane);
        // For the negative offset, the box spans columns -2 to 3 and rows -1 to 1. The line "ab"
        // sits on the hidden row -1 and "cdef" starts two columns left of the window, so only "ef"
        // and two box spaces remain on row 0.
        EXPECT_EQ(joined(paint(w, 8, 3)), c.rows) << c.what;
        run("unview/all");
    }
}

TEST_F(Render, CellsTakeTheFaceColoursAndTheRenderFlags) {
    gui::Widget* w = show_window(
        "make face! [type: 'base size: 3x1 text: \"a\xE4\xB8\xAD\" color: 255.0.0 font: make font! [color: 128.128.128]] "
        "make face! [type: 'base offset: 0x1 size: 3x1 text: \"b\" color: 0.0.255.255] "
        "make face! [type: 'field offset: 0x2 size: 6x1 options: [hint: \"h\"]]");
    paint(w, 8, 3);
    // Painting writes into this shared buffer indexed y * width + x, so with width 8, row 1 starts
    // at cell 8 and row 2 at cell 16.
    const gui::CellBuffer& b = gui::cell_buffer;
    // The expected cells carry the face colour 255.0.0 as palette word 196 and the font colour
    // 128.128.128 as palette word 244.
    const u32 red = gui::colour_word(gui::COLOUR_PALETTE, 196), grey = gui::colour_word(gui::COLOUR_PALETTE, 244);
    // ScreenCell fields are code, background, foreground and attributes: the face colour fills the
    // background and the font colour is the pen.
    EXPECT_EQ(b.cells[0], (ScreenCell{'a', red, grey, 0}));
    EXPECT_EQ(b.cells[1], (ScreenCell{0x4E2D, red, grey, 0}));
    // A wide character takes two cells. The second repeats its code and colours and carries
    // ATTR_CONTINUATION.
    EXPECT_EQ(b.cells[2], (ScreenCell{0x4E2D, red, grey, gui::ATTR_CONTINUATION}));
    EXPECT_EQ(b.cells[8], (ScreenCell{'b', 0, 0, 0})) << "a transparent colour is the default";
    EXPECT_EQ(b.cells[9], (ScreenCell{' ', 0, 0, 0}));
    EXPECT_EQ(b.cells[16], (ScreenCell{'h', 0, 0, gui::ATTR_DIM})) << "a hint is dim";

    // The flags' low bits go to every text cell; 0x2000 leaves the text out.
    gui::Widget* first = widget("win/pane/1");
    gui::cell_buffer.clear();
    // render_face takes an origin and flags directly, so a single face can be redrawn at a chosen
    // cell without a full paint. The buffer is cleared first so only this call's cells are seen.
    gui::render_face(0, 0, first, u32(gui::RENDER_REVERSE) | gui::ATTR_UNDERLINE);
    EXPECT_EQ(b.cells[0], (ScreenCell{'a', red, grey, gui::ATTR_REVERSE | gui::ATTR_UNDERLINE}));
    // Cell 3 is one past the 3-wide face, so the cleared buffer keeps code 0 there.
    EXPECT_EQ(b.cells[3].code, 0u) << "only the box is painted";
    gui::render_face(0, 0, first, gui::RENDER_NO_TEXT);
    // The fill keeps the face background but sets no foreground and no attributes.
    EXPECT_EQ(b.cells[0], (ScreenCell{' ', red, 0, 0})) << "the fill leaves no attribute behind";

    // A face painted over half of a wide character leaves a space on the other half.
    gui::cell_buffer.clear();
    gui::render_face(0, 0, first, 0);
    // The second face is drawn at origin (2,0), not at its own 0x1 offset, so its 'b' lands on
    // column 2, the continuation half of the first face's wide character.
    gui::render_face(2, 0, widget("win/pane/2"), 0);
    // The orphaned first half of the wide character becomes a space that keeps the first face's
    // colours.
    EXPECT_EQ(b.cells[1], (ScreenCell{' ', red, grey, 0}));
    EXPECT_EQ(b.cells[2].code, u32('b'));
}

// The text face shows both its ui string, at its top-left corner whatever the para says, and its
// own text, right and bottom aligned into row 1. The rich-text face shows laid-out cells.
TEST_F(Render, UiTextAndLaidOutCellsAreDrawnFromTheCorner) {
    gui::Widget* w = show_window(
        "make face! [type: 'text size: 6x2 text: \"label\" para: make para! [align: 'right v-align: 'bottom]] "
        "make face! [type: 'rich-text offset: 0x2 size: 6x1 text: \"ignored\" color: 0.0.255]");
    gui::Widget* check = widget("win/pane/1");
    // The ui string sets bold before "[x]" and resets it before the trailing space; the attribute
    // checks below rely on both escapes.
    Cell ui = value("copy \"^(1B)[1m[x]^(1B)[0m \"");
    // Registers ui as a collector root so the string stays reachable while the widget holds its
    // w2.
    collector::RootCell hold(ui);
    gui::set_widget_ui(check, ui.w2);
    gui::Widget* rich = widget("win/pane/2");
    gui::CellList* laid = gui::alloc_cell_list(3, 0);
    laid->cells()[0] = ScreenCell{'r', 5, 6, gui::ATTR_ITALIC};
    laid->cells()[1] = ScreenCell{0x4E2D, 7, 8, 0};
    laid->cells()[2] = ScreenCell{'z', 9, 10, 0};
    // The previous cell list is released before its pointer is overwritten, since data holds it as
    // an integer.
    std::free(reinterpret_cast<void*>(rich->data));   // the cells laid out from its text
    rich->data = reinterpret_cast<uintptr_t>(laid);   // freed with the widget
    // The rich-text row shows the three laid-out cells, not the text "ignored". The wide cell
    // 0x4E2D takes two columns, so the three cells cover four.
    EXPECT_EQ(joined(paint(w, 8, 3)), "[x]   ..| label..|r\xE4\xB8\xADz  ..|");
    const gui::CellBuffer& b = gui::cell_buffer;
    // Bold from the ui string's first escape covers "[x]", and the reset before the space clears
    // it at cell 3.
    EXPECT_EQ(b.cells[0].attrs, gui::ATTR_BOLD);
    EXPECT_EQ(b.cells[3].attrs, 0u);
    EXPECT_EQ(b.cells[16], (ScreenCell{'r', 5, 6, gui::ATTR_ITALIC}));
    // Cell 17 holds the wide code. Cell 18, its second column, repeats the laid-out colours 7 and
    // 8 with the continuation flag.
    EXPECT_EQ(b.cells[18], (ScreenCell{0x4E2D, 7, 8, gui::ATTR_CONTINUATION}));
}

// Each cell stands for two image rows: the upper pixel becomes the background and the lower pixel
// the foreground of the lower half block U+2584. Text is drawn over those cells.
TEST_F(Render, ImageCellsAreHalfBlocks) {
    // Red, green over blue, white; then a transparent upper pixel.
    run("img: make image! [2x2 #{FF000000FF000000FFFFFFFF}] "
        "clear-img: make image! [2x2 #{FF000000FF000000FFFFFFFF} #{FF000000}]");
    gui::Widget* w = show_window("make face! [type: 'base offset: 1x0 size: 2x1 image: img text: \"a\"]");
    const u32 LOWER = 0x2584;
    auto rgb = [](u32 v) { return gui::colour_word(gui::COLOUR_TRUE, v); };
    auto palette = [](u32 v) { return gui::colour_word(gui::COLOUR_PALETTE, v); };
    paint(w, 4, 1);
    const gui::CellBuffer& b = gui::cell_buffer;
    EXPECT_EQ(b.cells[1].code, u32('a')) << "the text is drawn over the image";
    EXPECT_EQ(b.cells[1].bg, rgb(0xFF0000));
    // Column 2 takes the image's second column: green above as background, white below as
    // foreground of the half block.
    EXPECT_EQ(b.cells[2], (ScreenCell{LOWER, rgb(0x00FF00), rgb(0xFFFFFF), 0}));
    // Column 3 lies past the 2-wide face at column 1 and is never painted.
    EXPECT_EQ(b.cells[3].code, 0u);

    // Remade when the image changes, through the palette at colour level 2.
    gui::backend.color_support = 2;
    // A new image is turned into cells for the next paint. Clearing the text leaves column 1 to
    // the image alone.
    run("win/pane/1/image: clear-img win/pane/1/text: none");
    paint(w, 4, 1);
    EXPECT_EQ(b.cells[1], (ScreenCell{' ', 0, 0, 0})) << "a transparent upper pixel";
    EXPECT_EQ(b.cells[2], (ScreenCell{LOWER, palette(46), palette(231), 0}));
    run("win/pane/1/image: none");
    // Removing the image drops its cells at once, before any paint.
    EXPECT_EQ(widget("win/pane/1")->image_cells, nullptr);

    // An image larger than the face is scaled down; cells are clipped by the
    // buffer. A new size scales the image again.
    gui::backend.color_support = 4;
    // A 4x4 image on the 2x1 face is scaled to 2 columns, one per face column.
    run("win/pane/1/image: make image! [4x4 255.0.0]");
    auto* cells = static_cast<gui::CellList*>(widget("win/pane/1")->image_cells);
    ASSERT_NE(cells, nullptr);
    EXPECT_EQ(cells->width, 2);
    // Widening the face to 4x1 remakes the cells as 4 columns by 1 row. The -1 offset puts the
    // face's first column off the left edge, so window columns 0 to 2 show face columns 1 to 3.
    run("win/pane/1/size: 4x1 win/pane/1/offset: -1x0");
    cells = static_cast<gui::CellList*>(widget("win/pane/1")->image_cells);
    ASSERT_NE(cells, nullptr);
    EXPECT_EQ(cells->width, 4) << "cells made again for the new size";
    EXPECT_EQ(cells->count, 4);
    paint(w, 4, 1);
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(b.cells[i], (ScreenCell{LOWER, rgb(0xFF0000), rgb(0xFF0000), 0})) << i;
    // A face without an image keeps none when it is resized.
    run("win/pane/1/image: none win/pane/1/size: 3x1");
    EXPECT_EQ(widget("win/pane/1")->image_cells, nullptr);
}

// Face sizes that are empty, negative, huge or not numbers give either no image cells or cells
// capped at IMAGE_MAX_COLUMNS by IMAGE_MAX_ROWS.
TEST_F(Render, ImageCellsOfAnyFaceSizeStayBounded) {
    run("img: make image! [3x3 0.0.255]");
    struct Case {
        const char* size;
        i32 columns, rows;   // 0: no cells
    } cases[] = {{"0x5", 0, 0},
                 {"5x0", 0, 0},
                 {"-3x2", 0, 0},
                 {"100000x1", gui::IMAGE_MAX_COLUMNS, 1},
                 {"2x100000", 2, gui::IMAGE_MAX_ROWS},
                 {"(1e30, 1)", gui::IMAGE_MAX_COLUMNS, 1},
                 {"(-1e30, 1)", 0, 0},
                 {"make point2D! [1.#NaN 2]", 0, 0}};
    for (const Case& c : cases) {
        std::string face = std::string("make face! [type: 'base image: img size: ") + c.size + "]";
        show_window(face);
        auto* cells = static_cast<gui::CellList*>(widget("win/pane/1")->image_cells);
        // Cells exist exactly when the case expects columns. Zero, negative, -1e30 and NaN widths
        // give none, while 1e30 is capped just as 100000 is.
        EXPECT_EQ(cells != nullptr, c.columns > 0) << c.size;
        if (cells) {
            EXPECT_EQ(cells->width, c.columns) << c.size;
            // Count is width times rows, so a capped 2x100000 face holds 2 * IMAGE_MAX_ROWS cells.
            EXPECT_EQ(cells->count, c.columns * c.rows) << c.size;
        }
        run("unview/all");
    }
}

// The escape sequence at the start of each text: code units taken, then the
// pen (foreground, background, attributes) from a pen with bold set.
TEST_F(Render, EscapeSequencesSetThePen) {
    using gui::ATTR_BOLD, gui::ATTR_UNDERLINE, gui::ATTR_DIM, gui::ATTR_ITALIC, gui::ATTR_REVERSE;
    auto basic = [](u32 n) { return gui::colour_word(gui::COLOUR_BASIC, n); };
    auto palette = [](u32 n) { return gui::colour_word(gui::COLOUR_PALETTE, n); };
    auto rgb = [](u32 n) { return gui::colour_word(gui::COLOUR_TRUE, n); };
    // taken is how many code units parse_escape consumes. level is the colour support set for the
    // case, 4 unless given.
    struct Case {
        const char* text;
        i32 taken;
        u32 fg, bg, attrs;
        i32 level = 4;
    } cases[] = {
        {"^[[1;31mX", 7, basic(1), 0, ATTR_BOLD},
        {"^[[38;5;208m", 11, palette(208), 0, ATTR_BOLD},
        {"^[[48;5;17m", 10, 0, palette(17), ATTR_BOLD},
        {"^[[38;2;10;1;4m", 14, rgb(0x0A0104), 0, ATTR_BOLD},
        {"^[[48;2;255;0;0;4m", 17, 0, rgb(0xFF0000), ATTR_BOLD | ATTR_UNDERLINE},
        {"^[[38;2;255;0;0m", 15, palette(196), 0, ATTR_BOLD, 2},
        {"^[[0;1;4;31m", 11, basic(1), 0, ATTR_BOLD | ATTR_UNDERLINE},
        {"^[[0;2;3;7;93;104m", 17, basic(13), basic(14), ATTR_DIM | ATTR_ITALIC | ATTR_REVERSE},
        {"^[[0m", 4, 0, 0, 0},
        {"^[[m", 3, 0, 0, 0},
        {"^[[22;21m", 8, 0, 0, 0},
        {"^[[39;49m", 8, basic(9), basic(9), ATTR_BOLD},
        {"^[[38m", 5, 0, 0, ATTR_BOLD},
        {"^[[38;5m", 7, 0, 0, ATTR_BOLD},
        {"^[[38;5;256m", 11, 0, 0, ATTR_BOLD},
        {"^[[38;2;1;2m", 11, 0, 0, ATTR_BOLD},
        {"^[[38;2;1;2;300;4m", 17, 0, 0, ATTR_BOLD | ATTR_UNDERLINE},
        {"^[[38;7;4m", 9, 0, 0, ATTR_BOLD | ATTR_REVERSE | ATTR_UNDERLINE},
        {"^[[99999999m", 11, 0, 0, ATTR_BOLD},
        // Sixteen parameters apply; the seventeenth and later are read and ignored.
        {"^[[4;6;6;6;6;6;6;6;6;6;6;6;6;6;6;31;3;32m", 40, basic(1), 0, ATTR_BOLD | ATTR_UNDERLINE},
        {"^[[2J", 4, 0, 0, ATTR_BOLD},
        {"^[[10;20H", 8, 0, 0, ATTR_BOLD},
        {"^[[5A^[[4m", 4, 0, 0, ATTR_BOLD},
        {"^[[?25l", 6, 0, 0, ATTR_BOLD},
        {"^[[38:5:1m", 9, 0, 0, ATTR_BOLD},
        {"^[[1z", 4, 0, 0, ATTR_BOLD},
        {"^[[31", 4, 0, 0, ATTR_BOLD},
        {"^[[31^/m", 4, 0, 0, ATTR_BOLD},
        {"^[[", 2, 0, 0, ATTR_BOLD},
        {"^[x", 0, 0, 0, ATTR_BOLD},
        {"^[", 0, 0, 0, ATTR_BOLD},
        {"a", 0, 0, 0, ATTR_BOLD},
    };
    // Unterminated sequences take what was read and apply nothing: "^[[31" takes 4, and a line
    // feed stops "^[[31^/m" at 4. An out-of-range colour part drops only that colour, so in
    // 38;2;1;2;300;4 the 4 still sets underline.
    for (const Case& c : cases) {
        gui::backend.color_support = c.level;
        // The text uses the language's string syntax, where ^[ is the escape character and counts
        // as one code unit. So "^[[1;31mX" takes 7 units and leaves X unread.
        Cell text = value((std::string("\"") + c.text + "\"").c_str());
        ScreenCell pen{0, 0, 0, ATTR_BOLD};
        // Parsing starts at index 0. A text that does not begin with ESC then '[' takes 0 and
        // leaves the pen unchanged. A complete sequence whose final byte is not 'm', such as 2J, H
        // or l, is consumed whole but changes nothing, and only the first of two sequences is
        // read.
        EXPECT_EQ(gui::parse_escape(&text, 0, &pen), c.taken) << c.text;
        // The pen's code stays 0. Example: the long case has 4, fourteen 6s and 31 as its first
        // sixteen parameters, so 3 and 32 are skipped: underline and red are set, no italic, and
        // all 40 units are taken.
        EXPECT_EQ(pen, (ScreenCell{0, c.bg, c.fg, c.attrs})) << c.text;
    }
}

// apply_sgr applies one code to a pen. 0 clears colours and attributes; 21 clears only bold and 22
// only dim. 90 to 97 and 100 to 107 give basic colours 10 to 17. 38 and 48 alone change nothing,
// since their colour parts are read by parse_escape.
TEST_F(Render, SgrCodes) {
    using namespace gui;
    struct Case {
        i32 code;
        ScreenCell from, to;
    } cases[] = {
        {0, {0, 5, 6, 0x7FF}, {0, 0, 0, 0}},
        {1, {}, {0, 0, 0, ATTR_BOLD}},
        {2, {}, {0, 0, 0, ATTR_DIM}},
        {3, {}, {0, 0, 0, ATTR_ITALIC}},
        {4, {}, {0, 0, 0, ATTR_UNDERLINE}},
        {5, {}, {0, 0, 0, ATTR_BLINK}},
        {6, {}, {}},
        {7, {}, {0, 0, 0, ATTR_REVERSE}},
        {8, {}, {0, 0, 0, ATTR_HIDDEN}},
        {9, {}, {0, 0, 0, ATTR_STRIKE}},
        {21, {0, 0, 0, ATTR_BOLD | ATTR_DIM}, {0, 0, 0, ATTR_DIM}},
        {22, {0, 0, 0, ATTR_BOLD | ATTR_DIM}, {0, 0, 0, ATTR_BOLD}},
        {23, {0, 0, 0, ATTR_ITALIC}, {}},
        {24, {0, 0, 0, ATTR_UNDERLINE}, {}},
        {25, {0, 0, 0, ATTR_BLINK}, {}},
        {26, {0, 0, 0, ATTR_BLINK}, {0, 0, 0, ATTR_BLINK}},
        {27, {0, 0, 0, ATTR_REVERSE}, {}},
        {28, {0, 0, 0, ATTR_HIDDEN}, {}},
        {29, {0, 0, 0, ATTR_STRIKE}, {}},
        {30, {}, {0, 0, colour_word(COLOUR_BASIC, 0), 0}},
        {37, {}, {0, 0, colour_word(COLOUR_BASIC, 7), 0}},
        {38, {}, {}},
        {39, {}, {0, 0, colour_word(COLOUR_BASIC, 9), 0}},
        {40, {}, {0, colour_word(COLOUR_BASIC, 0), 0, 0}},
        {48, {}, {}},
        {49, {}, {0, colour_word(COLOUR_BASIC, 9), 0, 0}},
        {90, {}, {0, 0, colour_word(COLOUR_BASIC, 10), 0}},
        {97, {}, {0, 0, colour_word(COLOUR_BASIC, 17), 0}},
        {98, {}, {}},
        {100, {}, {0, colour_word(COLOUR_BASIC, 10), 0, 0}},
        {107, {}, {0, colour_word(COLOUR_BASIC, 17), 0, 0}},
        {108, {}, {}},
        {-1, {}, {}},
    };
    // Codes 6, 26, 98, 108 and -1 leave the pen as it was, so the blink already set in the 26 case
    // survives.
    for (const Case& c : cases) {
        ScreenCell pen = c.from;
        apply_sgr(&pen, c.code);
        EXPECT_EQ(pen, c.to) << c.code;
    }
}

// Escapes take no cell and carry the pen on; without the flag they are
// not read, and ESC shows as a space.
TEST_F(Render, EmbeddedSequencesTakeNoCells) {
    // Once its escapes are skipped, the right-aligned text measures 3 cells, so 'a' starts at
    // column 5. In the second face, 2J is dropped and the unterminated ESC[1 at the end takes no
    // cell.
    gui::Widget* w = show_window(
        "make face! [type: 'base size: 8x1 text: \"^(1B)[1;31mab^(1B)[0mc\" para: make para! [align: 'right]] "
        "make face! [type: 'base offset: 0x1 size: 8x1 text: \"^(1B)[2Jx^(1B)[1\"]");
    EXPECT_EQ(joined(paint(w, 8, 3)), "     abc|x       |........|") << "measured without the escapes";
    const gui::CellBuffer& b = gui::cell_buffer;
    EXPECT_EQ(b.cells[5], (ScreenCell{'a', 0, gui::colour_word(gui::COLOUR_BASIC, 1), gui::ATTR_BOLD}));
    EXPECT_EQ(b.cells[6].attrs, gui::ATTR_BOLD);
    // ESC[0m before 'c' resets the pen to zero colours and no attributes.
    EXPECT_EQ(b.cells[7], (ScreenCell{'c', 0, 0, 0}));
    gui::cell_buffer.clear();
    // With flags 0 the face does not read escapes: ESC shows as a space, and the rest is text
    // wider than the box, so its first eight characters show.
    gui::render_face(0, 0, widget("win/pane/1"), 0);
    std::u32string row;
    for (i32 x = 0; x < 8; x++) row += char32_t(b.cells[size_t(x)].code ? b.cells[size_t(x)].code : '.');
    EXPECT_EQ(test::utf8(row), " [1;31ma") << "not read without the flag";
}

// Boxes are half-open: a spans x from 0 to 4, so (4,0) misses. Where a and b overlap, b, later in
// the pane, wins. The hidden c is passed over until shown, and then it beats both a and b.
TEST_F(Render, HitTestFindsTheTopmostShownChild) {
    gui::Widget* w = show_window(
        "a: make face! [type: 'base offset: 0x0 size: 4x2] "
        "b: make face! [type: 'base offset: 2x1 size: 4x2] "
        "c: make face! [type: 'base offset: 3x0 size: 2x3 visible?: false]",
        "8x4");
    gui::Widget* a = widget("a");
    gui::Widget* b = widget("b");
    struct Case {
        float x, y;
        gui::Widget* hit;
    } cases[] = {
        {0, 0, a}, {3.5f, 1.5f, b}, {2, 1, b}, {1.9f, 1, a}, {3, 0, a}, {4, 0, nullptr},
        {6, 1, nullptr}, {5.99f, 2.99f, b}, {-0.1f, 0, nullptr}, {NAN, 0, nullptr},
    };
    // Points are in the window's frame. NaN and points left of 0 find nothing.
    for (const Case& c : cases) EXPECT_EQ(gui::hit_test(w, c.x, c.y), c.hit) << c.x << "x" << c.y;
    run("c/visible?: true");
    EXPECT_EQ(gui::hit_test(w, 3, 0), widget("c")) << "shown again, it is above a";
    EXPECT_EQ(gui::hit_test(w, 3, 1), widget("c")) << "and above b";
    run("b/visible?: false");
    EXPECT_EQ(gui::hit_test(w, 5.5f, 2), nullptr);
    EXPECT_EQ(gui::hit_test(a, 0, 0), nullptr) << "a face without a pane";
    EXPECT_EQ(gui::pane_count(&a->face), 0);
    Cell win = value("win");
    // pane_count includes hidden faces: win still counts 3 although b is hidden now.
    EXPECT_EQ(gui::pane_count(&win), 3);
}

TEST_F(Render, GeometryOfNestedWidgets) {
    show_window(
        "p: make face! [type: 'panel offset: 2x1 size: 6x4 pane: reduce [q: make face! [type: 'panel offset: 1x2 "
        "size: 3x2 pane: reduce [r: make face! [type: 'base offset: (1.5, 0.5) size: 2x1]]]]]",
        "10x6");
    gui::Widget* r = widget("r");
    gui::cell_buffer.resize(10, 6);
    i32 x, y, width, height;
    // p at 2x1, q at 1x2 inside p and r at (1.5, 0.5) inside q put r at (4.5, 3.5). Whole cells
    // round that down to (4, 3).
    gui::absolute_offset(r, &x, &y);
    EXPECT_EQ(x, 4);
    EXPECT_EQ(y, 3);
    gui::widget_size(r, &width, &height);
    EXPECT_EQ(width, 2);
    EXPECT_EQ(height, 1);
    float fx = 5, fy = 4;
    // Window point (5,4) minus r's exact origin (4.5, 3.5) gives (0.5, 0.5): the fractional
    // offsets are used here, not the rounded cells.
    gui::to_widget_coordinates(r, &fx, &fy);
    EXPECT_FLOAT_EQ(fx, 0.5f);
    EXPECT_FLOAT_EQ(fy, 0.5f);
    // r would reach column 6.5, but q spans columns 3 to 6 and rows 3 to 5, so the clip ends at
    // column 6. r's own height ends it at row 4.
    gui::ClipRect clip = gui::clip_box(4, 3, r);
    EXPECT_EQ(clip.x1, 4);
    EXPECT_EQ(clip.x2, 6) << "inside q, which ends at 6";
    EXPECT_EQ(clip.y2, 4);
    gui::Widget* p = widget("p");
    // Hit tests take points in the given widget's frame. (2,3) in p falls in q's box, 1 to 4 by 2
    // to 4. In q, (1.5, 0.5) is r's own corner, which counts as inside.
    EXPECT_EQ(gui::hit_test(p, 2, 3), widget("q"));
    EXPECT_EQ(gui::hit_test(widget("q"), 1.5f, 0.5f), r);

    // Offsets and sizes that no cell can hold.
    struct Case {
        float f;
        i32 cells;
    } cases[] = {{2.7f, 2},         {-0.5f, -1},          {NAN, 0},          {1e30f, gui::CELL_LIMIT},
                 {-1e30f, -gui::CELL_LIMIT}, {INFINITY, gui::CELL_LIMIT}, {-INFINITY, -gui::CELL_LIMIT}};
    // whole_cells rounds down (2.7 to 2, -0.5 to -1), maps NaN to 0 and clamps anything beyond the
    // limit to plus or minus CELL_LIMIT.
    for (const Case& c : cases) EXPECT_EQ(gui::whole_cells(c.f), c.cells) << c.f;
    // add_cells saturates: the limit plus the limit stays at CELL_LIMIT.
    EXPECT_EQ(gui::add_cells(gui::CELL_LIMIT, gui::CELL_LIMIT), gui::CELL_LIMIT);
    // Painted and hit tested without a fault.
    for (float bad : {NAN, INFINITY, -INFINITY, 3e38f}) {
        // Non-finite and huge values are written directly into the widgets, not through their
        // faces, before painting and hit testing again.
        r->x1 = bad;
        r->y2 = bad;
        widget("q")->x2 = -bad;
        paint(widget("win"), 10, 6);
        gui::absolute_offset(r, &x, &y);
        gui::hit_test(widget("q"), 0, 0);
    }
}

// Closing the shown window makes the last window left current, focused and shown. Closing every
// window leaves no current window and no live widgets.
TEST_F(Render, TheLastWindowLeftIsShown) {
    run("one: make face! [type: 'window size: 3x1 pane: reduce [make face! [type: 'field flags: 'focusable]]] "
        "two: make face! [type: 'window size: 4x1] three: make face! [type: 'window size: 5x1] "
        "view/no-wait one view/no-wait two view/no-wait three");
    gui::Widget* one = widget("one");
    gui::Widget* three = widget("three");
    // one becomes the shown window and three is marked hovered, so closing one must both move
    // current and clear the hover.
    gui::os_show_window(one);
    gui::backend.hovered = three;
    run("unview/only one");
    ASSERT_EQ(gui::backend.windows.size(), 2u);
    // Of the two windows left, the last, three, becomes current rather than two.
    EXPECT_EQ(gui::backend.current, gui::window_record_of(three));
    EXPECT_EQ(gui::backend.focused, three);
    EXPECT_EQ(gui::backend.hovered, nullptr) << "shown as show-window does";
    // Closing a window that is not current leaves current on three.
    run("unview/only two");
    EXPECT_EQ(gui::backend.current, gui::window_record_of(three));
    run("unview/only three");
    EXPECT_EQ(gui::backend.current, nullptr);
    EXPECT_EQ(gui::live_widgets(), 0);
}

// Faces changed, moved out of a pane or destroyed between two paints; under
// the stress build every allocation in between may move their buffers.
TEST_F(Render, FacesChangedBetweenPaints) {
    gui::Widget* w = show_window(
        "a: make face! [type: 'base size: 8x1 text: \"first\"] "
        "b: make face! [type: 'panel offset: 0x1 size: 8x2 pane: reduce [c: make face! [type: 'base size: 3x1 "
        "text: \"c\"]]]");
    EXPECT_EQ(joined(paint(w, 8, 3)), "first   |c       |        |");
    // a's text becomes a new string that then grows by twenty '!' past the 8-wide box. Only its
    // first eight cells show.
    run("a/text: append copy \"se\" \"cond\" loop 20 [append a/text \"!\"] c/text: \"xy\"");
    EXPECT_EQ(joined(paint(w, 8, 3)), "second!!|xy      |        |");
    // d sits at 4x1 in b's frame, which is window row 2. Removing c from the pane drops its
    // widget.
    run("append b/pane d: make face! [type: 'base offset: 4x1 size: 2x1 text: \"d\"] remove find b/pane c");
    EXPECT_EQ(widget("c"), nullptr) << "removed from its pane, its widget is gone";
    EXPECT_EQ(joined(paint(w, 8, 3)), "second!!|        |    d   |");
    // Putting c back in a pane gives it a widget again. Painted after d at 0x0 in b, it fills row
    // 1.
    run("b/pane: reduce [d c] c/offset: 0x0");
    EXPECT_EQ(joined(paint(w, 8, 3)), "second!!|xy      |    d   |");
    run("clear a/text");
    // The emptied text still paints a's box as spaces.
    EXPECT_EQ(joined(paint(w, 8, 3)), "        |xy      |    d   |");
    run("unview/all");
    EXPECT_EQ(gui::backend.current, nullptr);
    EXPECT_EQ(gui::live_widgets(), 0);
}

}  // namespace render_library_test
}  // namespace zir
