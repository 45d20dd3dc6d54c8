// The draw dialect over the booted library: every command's argument
// grammar (accepted and refused blocks, each refusal at its value), the
// shape sub-dialect, nested blocks and the cycle guard; the primitives
// painted into the cell buffer through a face's `draw` (boxes, lines,
// triangles, circles, text, pens), huge and NaN coordinates; a failing
// `draw` printed once; the rich-text widget's laid-out cells and styles.
#include <array>
#include <cmath>

#include "datatypes/stack.hpp"
#include "datatypes/string.hpp"
#include "runtime/collector.hpp"
#include "runtime/fire.hpp"
#include "runtime/print_hooks.hpp"
#include "support.hpp"
#include "values.hpp"
#include "view_library_support.hpp"
#include "view/terminal/draw.hpp"

namespace zir {
namespace draw_library_test {

using gui::ScreenCell;

using test::joined;

// Counts the reports that reach count_prints. FailingDrawIsPrintedOncePerChange sets it to zero
// after adding the hook, so the count covers only that test's frames.
i32 printed = 0;
// Has the signature print_hooks::add takes. It ignores the printed cell and the flag and only
// counts the call.
void count_prints(const Cell*, bool) { printed++; }

// Shared fixture for every test here. Some tests also call its static run, value and widget from
// free helpers.
struct Draw : test::LibraryView {
    // SilentStopsWithoutAnError turns system/view/silent? on. Setting it back before the base
    // teardown means a failing test cannot leave later tests silent.
    void TearDown() override {
        run("system/view/silent?: false");
        LibraryView::TearDown();
    }
};

// "" when the commands are accepted; else the error's id and its argument.
std::string refusal(const std::string& commands) {
    // Declared first so it lasts through the check, whether the function returns normally or from
    // the catch.
    stack::KeepTop restore;
    // The commands are wrapped in brackets so they load as one block; "box 0x0" becomes "[box
    // 0x0]". The root keeps that block reachable while check_draw runs.
    collector::RootCell block(Draw::value(("[" + commands + "]").c_str()));
    try {
        gui::check_draw(block.get());
    } catch (const LanguageError& e) {
        // Gives the id, a space, and the molded first argument, e.g. "draw-invalid [red]". With no
        // argument the string is the id plus a trailing space.
        return std::string(e.id) + " " + (e.argc > 0 ? test::mold(&e.args[0]) : "");
    }
    return "";
}

// A window of the size holding one base face of the same size at 0x0 with
// the draw block (a text), shown.
gui::Widget* show_drawing(const std::string& draw, const char* size = "16x8", const char* more = "") {
    // The face uses the default offset and the window's size. `more` adds words to the face spec,
    // e.g. "offset: 0x0". With the defaults and "box 0x0 1x1" both the face and the window are
    // 16x8.
    std::string code = std::string("f: make face! [type: 'base size: ") + size + " draw: [" + draw + "] " + more +
                       "] win: make face! [type: 'window size: " + size + " pane: reduce [f]] view/no-wait win";
    Draw::run(code.c_str());
    // The window's widget is what paint walks; the face is reached through its pane.
    return Draw::widget("win");
}

// The buffer painted from the window: a string a row; "." a cell nothing
// painted, "#" a full block, "o" a space on a fill colour other than the
// default, box-drawing corners and sides as "+", "|" and "-"; a wide
// character's second cell nothing.
char32_t shown(const ScreenCell& c) {
    // A wide character's second cell answers 0 whatever code it holds, so the test never compares
    // it as a character.
    if (c.attrs & gui::ATTR_CONTINUATION) return 0;
    switch (c.code) {
    case 0: return U'.';
    case 0x2588: return U'#';
    case 0x250C:
    case 0x2510:
    case 0x2514:
    case 0x2518: return U'+';
    case 0x2502: return U'|';
    case 0x2500: return U'-';
    // A space counts as fill only when its background is not 0, the default. Spaces without fill
    // keep showing as spaces.
    case ' ': return c.bg != 0 ? U'o' : U' ';
    // Any other code, such as a letter from text, passes through unchanged.
    default: return char32_t(c.code);
    }
}
std::vector<std::string> paint(gui::Widget* window, i32 width, i32 height) {
    // The row strings come from test::paint_rows, with `shown` as the map from a cell to one
    // character.
    return test::paint_rows(window, width, height, shown);
}

// --- Grammar ------------------------------------------------------------------------

TEST_F(Draw, EveryCommandChecksItsArguments) {
    // In the refusal column the argument is the rest of the block from the first value the command
    // cannot take. "pen linear 0x0 0.5 100 blue yellow" is refused at [0.5 100 blue yellow]. An
    // empty block means the command ran out of values before its required arguments.
    struct Case {
        const char* commands;
        const char* refusal;   // "" accepted
    } cases[] = {
        {"", ""},
        {"line 1x1", "draw-invalid []"},
        {"line 1x1 (2.5, 3) 4x4", ""},
        {"line 1x1 red", "draw-invalid [red]"},
        {"box 0x0 10x5 2", ""},
        {"box 0x0", "draw-invalid []"},
        {"box 0x0 \"a\"", "draw-invalid [\"a\"]"},
        {"pen off box 0x0 1x1", ""},
        {"pen yellow fill-pen 1.2.3 fill-pen off", ""},
        {"pen 1.2.3.255", ""},
        {"pen none", "draw-invalid [none]"},
        {"pen unknown-word", "draw-invalid [unknown-word]"},
        {"pen 10", "draw-invalid [10]"},
        {"pen linear 0x0 0 100 blue yellow", ""},
        {"pen radial 0x0 0 100 45 1.0 2 blue yellow 0.0.0", ""},
        {"pen linear 0x0 0 100 blue", "draw-invalid []"},
        {"pen linear 0x0 0.5 100 blue yellow", "draw-invalid [0.5 100 blue yellow]"},
        {"pen linear blue yellow 10x10", ""},
        {"pen linear blue 0.0 yellow 1.0 0x0 10x10 reflect", ""},
        {"pen linear blue 10x10", "draw-invalid [10x10]"},
        {"pen linear blue yellow", "draw-invalid []"},
        {"pen radial blue yellow 5x5 10 2x2 repeat", ""},
        {"pen radial blue yellow 5x5", "draw-invalid []"},
        {"pen diamond blue yellow 1x1 2x2 3x3 pad", ""},
        {"pen pattern 4x4 [line 0x0 1x1]", ""},
        {"pen pattern 4x4 0x0 2x2 flip-xy [box 0x0 1x1]", ""},
        {"pen pattern 4x4 tile", "draw-invalid []"},
        {"pen pattern 4x4 [line 0x0]", "draw-invalid []"},
        {"pen bitmap img 0x0 2x2 clamp", ""},
        {"fill-pen bitmap 0x0", "draw-invalid [0x0]"},
        {"line-width 2.5 line-join round line-cap square anti-alias off", ""},
        {"line-width none", "draw-invalid [none]"},
        {"line-join 2", "draw-invalid [2]"},
        {"line-pattern line-pattern 1 2 3", ""},
        {"triangle 0x0 1x1 2x2", ""},
        {"triangle 0x0 1x1", "draw-invalid []"},
        {"polygon 0x0 1x1 2x2 3x3", ""},
        {"polygon 0x0 1x1", "draw-invalid []"},
        {"circle 5x5 2 circle 5x5 2.5 3", ""},
        {"circle 5x5", "draw-invalid []"},
        {"ellipse 0x0 4x2", ""},
        {"ellipse 0x0 4", "draw-invalid [4]"},
        {"font fnt font fnt", ""},
        {"font 1.2.3", "draw-invalid [1.2.3]"},
        {"text 0x0 \"hi\" text 1x1 msg text 2x2 f2", ""},
        {"text 0x0 42", "draw-invalid [42]"},
        {"arc 5x5 2x2 0 90 arc 5x5 2x2 0 90 closed", ""},
        {"arc 5x5 2x2 0", "draw-invalid []"},
        {"curve 0x0 1x1 2x2 curve 0x0 1x1 2x2 3x3", ""},
        {"curve 0x0 1x1", "draw-invalid []"},
        {"curve 0x0 1x1 2x2 3x3 4x4", "draw-invalid [4x4]"},
        {"spline 0x0 1x1 closed", ""},
        {"spline 0x0 closed", "draw-invalid [closed]"},
        {"image img image img 0x0 image img 0x0 2x2 0.0.0 border crop 0x0 1x1", ""},
        {"image 0x0", "draw-invalid [0x0]"},
        {"image img crop 0x0", "draw-invalid []"},
        {"shadow off shadow 2x2 shadow 2x2 3 4 blue inset", ""},
        {"shadow 2", "draw-invalid [2]"},
        {"clip 0x0 5x5 clip 0x0 5x5 xor clip 0x0 5x5 union [box 0x0 1x1]", ""},
        {"clip [move 0x0 line 1x1] exclude [box 0x0 1x1]", ""},
        {"clip 0x0 5x5 replace [line 0x0]", "draw-invalid []"},
        {"clip 0x0", "draw-invalid []"},
        {"clip [hline] [box 0x0 1x1]", "draw-invalid []"},
        {"rotate 30 rotate pen 30 5x5 [box 0x0 1x1] rotate fill-pen 1.5", ""},
        {"rotate 5x5", "draw-invalid [5x5]"},
        {"scale 2 3 [line 0x0 1x1] scale fill-pen 1 1", ""},
        {"scale 2", "draw-invalid []"},
        {"translate 2x2 [box 0x0 1x1] translate pen 1x1", ""},
        {"translate 2", "draw-invalid [2]"},
        {"skew 1 skew 1 2 [box 0x0 1x1] skew pen 1", ""},
        {"skew", "draw-invalid []"},
        {"push [pen blue] push", "draw-invalid []"},
        {"matrix [1 2 3 4 5 6] matrix pen [1 2 3 4 5 6.5] reset-matrix reset-matrix fill-pen invert-matrix", ""},
        {"matrix [1 2 3 4 5]", "draw-invalid [[1 2 3 4 5]]"},
        {"matrix [1 2 3 4 5 x]", "draw-invalid [[1 2 3 4 5 x]]"},
        {"[box 0x0 1x1 [line 0x0 1x1]] box 1x1 2x2", ""},
        {"m: box 0x0 1x1", ""},
        {"append", "draw-invalid [append]"},
        {"prepend 0x0", "draw-invalid [prepend 0x0]"},
        {"complement", "draw-invalid [complement]"},
        {"box 0x0 1x1 42 42", "draw-invalid [42]"},
        {"'box 0x0 1x1", "draw-invalid ['box 0x0 1x1]"},
        {"BOX 0x0 1x1 Fill-Pen off", ""},
        {"[[[line 0x0]]]", "draw-invalid []"},
        // transform: an optional pen, an optional centre, angle, scale x and
        // y, a translation point, an optional block.
        {"transform 30 1 1 5x5", ""},
        {"transform 2x2 30 1 1 5x5", ""},
        {"transform pen 2x2 30 1 1 5x5 [box 0x0 1x1]", ""},
        {"transform fill-pen 30 1.5 2 0x0 [line 0x0]", "draw-invalid []"},
        {"transform 30 1 1", "draw-invalid []"},
        {"transform 2x2 30 1 5x5", "draw-invalid [5x5]"},
        {"transform pen pen 30 1 1 5x5", "draw-invalid [pen 30 1 1 5x5]"},
    };
    // Sets up the words the cases name: img for image and bitmap, fnt for font, and msg and f2 for
    // text. Because fnt is a font, "font fnt" is accepted while "font 1.2.3" is refused.
    run("img: make image! 2x2 fnt: make font! [color: 1.2.3] msg: \"hi\" "
        "f2: make face! [text: \"face\"]");
    // Streaming the commands names the failing case, since one test runs the whole table.
    for (const Case& c : cases) EXPECT_EQ(refusal(c.commands), c.refusal) << c.commands;
}

TEST_F(Draw, ShapesTakeTheirCommandsAbsoluteAndRelative) {
    // Each shape is checked inside a `shape` command. A refusal therefore points into the inner
    // shape block: "hline 1x1" is refused at [1x1], not at the outer block.
    struct Case {
        const char* shape;
        const char* refusal;
    } cases[] = {
        {"move 0x0 line 1x1 2x2 'line 1x1 hline 3 'vline 2.5 close", ""},
        {"arc 5x5 2 3 45 arc 5x5 2 3 45 sweep 'arc 1x1 1 1 0 sweep large", ""},
        {"curve 1x1 2x2 3x3 'curv 1x1 qcurve 1x1 2x2 'qcurv 1x1", ""},
        {"move", "draw-invalid []"},
        {"line", "draw-invalid []"},
        {"hline 1x1", "draw-invalid [1x1]"},
        {"arc 5x5 2 3", "draw-invalid []"},
        {"arc 5x5 2 3 45 large sweep", "draw-invalid [sweep]"},
        {"box 0x0 1x1", "draw-invalid [box 0x0 1x1]"},
        {"[move 0x0]", "draw-invalid [[move 0x0]]"},
        {"'close 'move", "draw-invalid []"},
    };
    for (const Case& c : cases) EXPECT_EQ(refusal(std::string("shape [") + c.shape + "]"), c.refusal) << c.shape;
}

TEST_F(Draw, BlocksHoldingThemselvesAreInfinite) {
    // b holds itself directly. c holds itself one level down, inside the block after `push` (c/2).
    // Both cycles must be found.
    run("b: [box 0x0 1x1] append/only b b c: [push [line 0x0 1x1]] append/only c/2 c");
    // Rooted so the blocks stay reachable while check_draw walks them.
    collector::RootCell b(value("b")), c(value("c"));
    for (const Cell* block : {b.get(), c.get()}) {
        try {
            gui::check_draw(block);
            ADD_FAILURE() << "accepted";
        } catch (const LanguageError& e) {
            EXPECT_STREQ(e.id, "draw-infinite");
        }
    }
    // A block met twice, but not inside itself, runs twice.
    EXPECT_EQ(refusal("[box 0x0 1x1] [box 0x0 1x1]"), "");
    // e holds the same block d twice, but d does not contain e or itself. This is not a cycle.
    run("d: [line 0x0 1x1] e: reduce [d d]");
    collector::RootCell e(value("e"));
    // Must not throw; an escaping LanguageError would fail the test.
    gui::check_draw(e.get());
}

TEST_F(Draw, SilentStopsWithoutAnError) {
    run("system/view/silent?: true");
    EXPECT_EQ(refusal("box 0x0 1x1 line 1x1"), "");
    run("system/view/silent?: false");
    EXPECT_EQ(refusal("box 0x0 1x1 line 1x1"), "draw-invalid []");
}

TEST_F(Draw, MarkersAreSetToTheBlockAfterThem) {
    // `draw` runs the block, so the marker m: is set as it is met.
    run("m: none blk: [box 0x0 1x1 m: line 0x0 2x2] draw 4x4 blk");
    Cell m = value("m"), index = value("index? m");
    EXPECT_EQ(test::mold(&m), "[line 0x0 2x2]");
    // The elements before line are box, 0x0, 1x1 and m:, four in all, so m's position in blk is 5.
    EXPECT_EQ(test::mold(&index), "5");
}

// --- Painting -----------------------------------------------------------------------

TEST_F(Draw, PrimitivesPaintCells) {
    // Both corners are cells of the box.
    const char* BOX = "+---------+ ||         | ||         | ||         | ||         | |+---------+ |";
    // Rows are joined with "|". In BOX, "box 0x0 10x5" covers columns 0 to 10 and rows 0 to 5,
    // leaving column 11 empty.
    struct Case {
        const char* what;
        const char* draw;
        const char* rows;   // of a 12x6 buffer
    } cases[] = {
        {"a box, its radius ignored", "box 0x0 10x5 2", BOX},
        {"corners in reverse order", "box 10x5 0x0", BOX},
        {"cut by the buffer", "box 9x4 20x20", "            |            |            |            |         +--|         |  |"},
        {"the pen off: nothing", "pen off box 0x0 3x1", "            |            |            |            |            |            |"},
        {"the pen off, the fill on: only the fill", "pen off fill-pen 255.0.0 box 1x1 3x2",
         "            | ooo        | ooo        |            |            |            |"},
        {"fill and pen", "fill-pen 255.0.0 box 0x0 2x2", "+-+         ||o|         |+-+         |            |            |            |"},
        {"a polygon draws nothing", "polygon 0x0 5x0 5x5", "            |            |            |            |            |            |"},
        {"a triangle of the same points", "triangle 0x0 5x0 5x5",
         "######      | #   #      |  #  #      |   # #      |    ##      |     #      |"},
        {"a filled triangle", "pen off fill-pen 0.0.255 triangle 0x0 4x0 0x4",
         "ooooo       |oooo        |ooo         |oo          |o           |            |"},
        {"a line drawn with the pen off", "pen off line 0x0 3x1 3x3",
         "##          |  ##        |   #        |   #        |            |            |"},
        {"text at the origin's offset", "text 2x1 \"hi\"", "            |  hi        |            |            |            |            |"},
        {"text wrapped at the clip", "text 9x0 \"abcdef\"", "         abc|         def|            |            |            |            |"},
        {"an ellipse in its box", "ellipse 0x0 6x2", " #####      |#     #     | #####      |            |            |            |"},
        {"nothing outside", "line -5x-5 -1x-1 circle -100x-100 3 triangle 20x20 30x20 30x30",
         "            |            |            |            |            |            |"},
        {"a line entering from beyond the edges", "line 20x0 -20x0", "############|            |            |            |            |            |"},
    };
    // Each case opens its own 12x6 window. unview/all closes it, so the next case starts with no
    // window left over.
    for (const Case& c : cases) {
        gui::Widget* w = show_drawing(c.draw, "12x6");
        EXPECT_EQ(joined(paint(w, 12, 6)), c.rows) << c.what;
        run("unview/all");
    }
}

// A face given to `text` is drawn with its own text, wrapped only when its
// para says so, in the pen colour.
TEST_F(Draw, TextOfAFaceFollowsItsPara) {
    // stranger is a plain object with a text field, not a face.
    run("wrapped: make face! [text: \"abcdef\" para: make para! [wrap?: true]] "
        "unwrapped: make face! [text: \"abcdef\" para: make para! [wrap?: false]] "
        "no-text: make face! [text: none] stranger: make object! [text: \"zz\"]");
    // wrapped goes over two rows at column 9, and unwrapped is cut to "abc" at the edge. no-text
    // and stranger leave rows 3 and 4 blank.
    gui::Widget* w = show_drawing("text 9x0 wrapped text 9x2 unwrapped text 0x3 no-text text 0x4 stranger", "12x6");
    EXPECT_EQ(joined(paint(w, 12, 6)), "         abc|         def|         abc|            |            |            |");
}

TEST_F(Draw, CircleIsTwiceAsWideAsHigh) {
    // The centre is 10x5 and the radius is 3 in a 24x12 buffer.
    gui::Widget* w = show_drawing("circle 10x5 3", "24x12");
    std::vector<std::string> rows = paint(w, 24, 12);
    // Sentinels outside the buffer. The first '#' found replaces all four.
    i32 left = 99, right = -1, top = 99, bottom = -1;
    for (i32 y = 0; y < 12; y++)
        for (i32 x = 0; x < 24; x++)
            if (rows[size_t(y)][size_t(x)] == '#') {
                left = std::min(left, x), right = std::max(right, x);
                top = std::min(top, y), bottom = std::max(bottom, y);
            }
    EXPECT_EQ(left, 4);
    // Horizontally the radius is doubled: 10 - 6 = 4 to 10 + 6 = 16, which is 13 cells.
    EXPECT_EQ(right, 16) << "13 cells wide";
    EXPECT_EQ(top, 2);
    // Vertically the radius stays 3: rows 2 to 8, which is 7 rows.
    EXPECT_EQ(bottom, 8) << "7 rows high";
    // Row 5, column 10 is the centre cell.
    EXPECT_EQ(rows[5][size_t(10)], ' ') << "the inside is not filled";
    run("unview/all");
    w = show_drawing("fill-pen 0.0.255 circle 10x5 3", "24x12");
    // With a fill-pen the same centre cell becomes a space on the fill colour.
    EXPECT_EQ(paint(w, 24, 12)[5][size_t(10)], 'o');
}

// Radii and coordinates far outside the buffer end at once and write nothing.
TEST_F(Draw, HugeAndBrokenCoordinatesEndAtOnce) {
    // Each of these is painted in a 12x6 window with a NaN line appended. The test checks only
    // that painting returns six rows.
    const char* draws[] = {
        "circle 5x5 10000000",
        "fill-pen 1.2.3 circle 5x5 30000",
        "ellipse -2000000000x-2000000000 2000000000x2000000000",
        "line -2000000000x-2000000000 2000000000x1999999999",
        "line -2000000000x3 2000000000x3",
        "triangle -2000000000x0 2000000000x1 0x2000000000",
        "fill-pen 1.2.3 triangle -2000000000x0 2000000000x1 0x2000000000",
        "box -2147483648x-2147483648 2147483647x2147483647",
        "line (1e30, 1e30) (-1e30, 0) text (1e30, -1e30) \"x\"",
    };
    for (const char* d : draws) {
        gui::Widget* w = show_drawing(d, "12x6");
        // compose evaluates the paren, so the appended line starts at a point whose x is 0.0 /
        // 0.0, a NaN.
        run("f/draw: append f/draw compose [line (to point2D! reduce [0.0 / 0.0 1]) 3x3]");
        std::vector<std::string> rows = paint(w, 12, 6);
        EXPECT_EQ(rows.size(), 6u) << d;
        run("unview/all");
    }
    // A triangle over the whole buffer fills every cell.
    gui::Widget* w = show_drawing("pen off fill-pen 1.2.3 triangle -2000000000x-10 2000000000x-10 0x2000000000",
                                  "12x6");
    // The corners lie far outside the buffer on both sides, so every one of the 72 cells is inside
    // the triangle.
    EXPECT_EQ(joined(paint(w, 12, 6)), "oooooooooooo|oooooooooooo|oooooooooooo|oooooooooooo|oooooooooooo|oooooooooooo|");
}

TEST_F(Draw, PenFillAndFontColourCells) {
    gui::Widget* w = show_drawing(
        "pen 255.0.0 fill-pen 0.0.255 box 0x0 2x2 text 4x0 \"a\" font fnt text 5x0 \"b\" pen off text 6x0 \"c\" "
        "font nofont text 7x0 \"d\" pen 0.0.0.255 line 0x4 0x4",
        "10x5", "offset: 0x0");
    // fnt and nofont are set only after the window is shown and before the first paint. The draw
    // block names them by word.
    run("fnt: make font! [color: 0.255.0] nofont: make font! []");
    paint(w, 10, 5);
    gui::CellBuffer& b = gui::cell_buffer;
    // The palette words the test expects for the pen, fill and font colours it set.
    const u32 red = gui::colour_word(gui::COLOUR_PALETTE, 196), blue = gui::colour_word(gui::COLOUR_PALETTE, 21),
              green = gui::colour_word(gui::COLOUR_PALETTE, 46);
    // ScreenCell fields are code, background, foreground and attributes. The top-left corner has
    // the fill as its background and the pen as its foreground.
    EXPECT_EQ(b.at(0, 0), (ScreenCell{0x250C, blue, red, 0}));
    // Inside the box is a space on the fill with no foreground.
    EXPECT_EQ(b.at(1, 1), (ScreenCell{' ', blue, 0, 0}));
    EXPECT_EQ(b.at(4, 0).fg, red) << "text in the pen colour";
    EXPECT_EQ(b.at(5, 0).fg, green) << "the font's colour";
    EXPECT_EQ(b.at(6, 0).fg, green) << "kept with the pen off";
    // nofont has no colour and the pen is off, so the foreground is 0.
    EXPECT_EQ(b.at(7, 0).fg, 0u) << "a font without colour, the pen off";
    EXPECT_EQ(b.at(0, 4), (ScreenCell{0x2588, 0, 0, 0})) << "a transparent pen is the default colour";
}

TEST_F(Draw, DrawingIsOffsetAndClippedAsTheTextSays) {
    // Box and text positions follow the face; line points are buffer cells.
    run("f: make face! [type: 'base offset: 2x1 size: 4x2 draw: [box 0x0 9x9 text 1x0 \"xyz\" line 0x0 1x0]] "
        "win: make face! [type: 'window size: 8x4 pane: reduce [f]] view/no-wait win");
    // '.' marks cells nothing painted, outside the face. The spaces in row 2 are face cells inside
    // the box.
    EXPECT_EQ(joined(paint(widget("win"), 8, 4)), "##......|..+xyz..|..|   ..|........|");
}

TEST_F(Draw, FailingDrawIsPrintedOncePerChange) {
    print_hooks::add(count_prints, nullptr);
    printed = 0;
    gui::Widget* w = show_drawing("box 0x0 3x1 line 1x1");
    for (int frame = 0; frame < 3; frame++) EXPECT_EQ(paint(w, 16, 8)[0].substr(0, 4), "+--+") << frame;
    EXPECT_EQ(printed, 1) << "one report over three frames";
    // "circle 1x1" lacks its radius, so the new block fails too.
    run("f/draw: [circle 1x1]");
    paint(w, 16, 8);
    paint(w, 16, 8);
    EXPECT_EQ(printed, 2) << "a new block is reported again";
    // The block becomes "circle 1x1 1 box": the circle is now complete but box has no arguments.
    run("append f/draw 1 append f/draw 'box");
    paint(w, 16, 8);
    EXPECT_EQ(printed, 3) << "so is a changed one";
    // Dropping the trailing box leaves "circle 1x1 1", which draws without error.
    run("remove back tail f/draw");
    paint(w, 16, 8);
    EXPECT_EQ(printed, 3) << "once it draws, nothing is printed";
    print_hooks::remove(count_prints, nullptr);
}

// The walk runs no code, but what it reads may change between frames: a
// block changed through a marker, a face dropped from its window.
TEST_F(Draw, ChangesBetweenFramesAreSeen) {
    // m marks the second line, so later code can change the drawn block through it.
    gui::Widget* w = show_drawing("line 0x0 3x0 m: line 0x1 3x1", "4x3");
    EXPECT_EQ(joined(paint(w, 4, 3)), "####|####|    |");
    // The second line is replaced by a box over rows 1 and 2; the first line stays.
    run("clear m append m [box 0x1 3x2]");
    EXPECT_EQ(joined(paint(w, 4, 3)), "####|+--+|+--+|");
    // head m is the whole draw block, so nothing is drawn. The face still paints its cells as
    // spaces.
    run("clear head m");
    EXPECT_EQ(joined(paint(w, 4, 3)), "    |    |    |");
    // Once the face is removed and collected, the window paints nothing there, so every cell shows
    // '.'.
    run("remove win/pane recycle");
    EXPECT_EQ(joined(paint(w, 4, 3)), "....|....|....|");
}

// --- Rich text ----------------------------------------------------------------------

TEST_F(Draw, RichTextCellsTakeTheirStyles) {
    // The text is a, b, an emoji given as UTF-8 bytes, then c d e f: seven characters. Ranges
    // count characters from 1, so 3x1 is the emoji, 4x2 is c and d, and 7x9 starts at f.
    run("rt: make face! [type: 'rich-text size: 12x1 color: 0.0.255 text: \"ab\xF0\x9F\x98\x80" "cdef\" "
        "data: [1x2 255.0.0 bold 3x1 backdrop 0.255.0 4x2 italic underline strike \"Mono\" 12 border 7x9 bold]] "
        "win: make face! [type: 'window size: 12x1 pane: reduce [rt]] view/no-wait win");
    paint(widget("win"), 12, 1);
    gui::CellBuffer& b = gui::cell_buffer;
    const u32 blue = gui::colour_word(gui::COLOUR_PALETTE, 21), red = gui::colour_word(gui::COLOUR_PALETTE, 196),
              green = gui::colour_word(gui::COLOUR_PALETTE, 46);
    // The face colour is every cell's background; 1x2 gives a and b the red foreground and bold.
    EXPECT_EQ(b.at(0, 0), (ScreenCell{'a', blue, red, gui::ATTR_BOLD}));
    EXPECT_EQ(b.at(1, 0), (ScreenCell{'b', blue, red, gui::ATTR_BOLD}));
    // The emoji fills columns 2 and 3, and its backdrop replaces the face colour.
    EXPECT_EQ(b.at(2, 0), (ScreenCell{0x1F600, green, 0, 0})) << "the emoji is one character";
    EXPECT_EQ(b.at(3, 0).attrs, gui::ATTR_CONTINUATION);
    const u32 three = gui::ATTR_ITALIC | gui::ATTR_UNDERLINE | gui::ATTR_STRIKE;
    // After the emoji's two cells, c is in column 4. The font name, size and border leave no
    // attribute bits.
    EXPECT_EQ(b.at(4, 0), (ScreenCell{'c', blue, 0, three})) << "the range after the emoji starts on its character";
    EXPECT_EQ(b.at(5, 0), (ScreenCell{'d', blue, 0, three}));
    EXPECT_EQ(b.at(6, 0), (ScreenCell{'e', blue, 0, 0}));
    // f is in column 7. The range 7x9 reaches past the seven characters and is cut to f alone.
    EXPECT_EQ(b.at(7, 0).attrs, gui::ATTR_BOLD) << "a range past the end is cut to the text";

    // Laid out again when the text or the styles change; a bad style is the draw error.
    run("rt/data: [2x1 underline] rt/text: \"xyz\"");
    paint(widget("win"), 12, 1);
    EXPECT_EQ(b.at(0, 0), (ScreenCell{'x', blue, 0, 0}));
    EXPECT_EQ(b.at(1, 0), (ScreenCell{'y', blue, 0, gui::ATTR_UNDERLINE}));
    // Column 3 was the emoji's continuation before; now it is the space after "xyz".
    EXPECT_EQ(b.at(3, 0).code, u32(' ')) << "no cell is left of the longer text";
    run("rt/data: none");
    paint(widget("win"), 12, 1);
    EXPECT_EQ(b.at(1, 0), (ScreenCell{'y', blue, 0, 0})) << "without styles the text is still laid out";
    // `backdrop` needs a colour but meets bold, so setting the field raises draw-invalid, caught
    // by try.
    Cell e = value("try [rt/data: [1x1 backdrop bold]]");
    EXPECT_NE(test::mold(&e).find("id: 'draw-invalid"), std::string::npos) << test::mold(&e);
    // 42.0.0 is a valid colour; the refusal falls on `wavy`.
    collector::RootCell styles(value("[1x1 42.0.0 wavy]"));
    gui::CellList* list = gui::alloc_cell_list(2, 0);
    try {
        // The styles are applied directly to a two-cell list, without a face or a widget.
        gui::apply_rich_text_styles(list, styles.get());
        ADD_FAILURE() << "accepted";
    } catch (const LanguageError& error) {
        // The refusal carries the rest of the style block from the bad word.
        EXPECT_EQ(test::mold(&error.args[0]), "[wavy]");
    }
    // Reached on both paths, since the catch does not return.
    std::free(list);
}

// A rich-text face whose styles are refused when its widget is made leaves no
// widget behind: none in the handle table or the window's record, none for
// the collector to find later.
TEST_F(Draw, RichTextRefusedAtMakingLeavesNoWidget) {
    // Starting with no windows makes `before` the baseline both later counts are compared to.
    run("unview/all");
    i32 before = gui::live_widgets();
    Cell e = value("rt: make face! [type: 'rich-text size: 6x1 text: \"abc\" data: [1x2 wavy]] "
                   "win: make face! [type: 'window size: 10x3 pane: reduce [rt]] try [view/no-wait win]");
    EXPECT_NE(test::mold(&e).find("id: 'draw-invalid"), std::string::npos) << test::mold(&e);
    // The window's widget was made before the refusal, so exactly one more widget is live.
    EXPECT_EQ(gui::live_widgets(), before + 1) << "the window alone";
    run("unview/all");
    // Closing the window brings the count back to the baseline, so no widget for the refused face
    // remains.
    EXPECT_EQ(gui::live_widgets(), before);
}

}  // namespace draw_library_test
}  // namespace zir

namespace zir {
namespace draw_library_test {

// The cells of the stepping walks, plotted one by one as the textbook
// algorithms do and kept where they fall inside the buffer, against the
// primitives, which work out the part inside first.
std::vector<std::string> cells_now() {
    // Reads the cell buffer directly through `shown`, without painting a window. The helpers only
    // draw ASCII marks in these tests.
    std::vector<std::string> rows;
    gui::CellBuffer& b = gui::cell_buffer;
    for (i32 y = 0; y < b.height; y++) {
        std::string row;
        for (i32 x = 0; x < b.width; x++) row += char(shown(b.at(x, y)));
        rows.push_back(row);
    }
    return rows;
}

void plot_walked(i64 x, i64 y, char32_t code, u32 fg) {
    // Writes only cells inside the buffer. It keeps the cell's background, so outline cells drawn
    // over a fill keep the fill, and clears the attributes.
    if (gui::cell_buffer.inside(i32(x), i32(y))) gui::cell_buffer.at(i32(x), i32(y)) = ScreenCell{code, gui::cell_buffer.at(i32(x), i32(y)).bg, fg, 0};
}

TEST_F(Draw, LinesAndEllipsesAreTheSteppedCells) {
    // The test resizes and overwrites the shared buffer, so it is saved here and put back at the
    // end.
    gui::CellBuffer saved = gui::cell_buffer;
    // Endpoints run from -3 to 12 across and -3 to 8 down. Each lies inside, on the edge or up to
    // three cells outside, giving 16 * 12 * 16 * 12 = 36864 lines.
    gui::cell_buffer.resize(10, 6);
    gui::DrawContext ctx;
    for (i64 x0 = -3; x0 < 13; x0++)
        for (i64 y0 = -3; y0 < 9; y0++)
            for (i64 x1 = -3; x1 < 13; x1++)
                for (i64 y1 = -3; y1 < 9; y1++) {
                    gui::cell_buffer.clear();
                    gui::draw_line(ctx, x0, y0, x1, y1);
                    std::vector<std::string> drawn = cells_now();
                    gui::cell_buffer.clear();
                    i64 dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0), sx = x0 < x1 ? 1 : -1,
                        sy = y0 < y1 ? 1 : -1, err = dx + dy, x = x0, y = y0;
                    for (;;) {
                        plot_walked(x, y, 0x2588, 0);
                        if (x == x1 && y == y1) break;
                        i64 e2 = 2 * err;
                        if (e2 >= dy) err += dy, x += sx;
                        if (e2 <= dx) err += dx, y += sy;
                    }
                    // ASSERT stops at the first mismatching line and names its endpoints.
                    ASSERT_EQ(drawn, cells_now()) << x0 << "," << y0 << " " << x1 << "," << y1;
                }
    gui::cell_buffer.resize(24, 12);
    ctx.fill_on = true;
    // Fill colour 5 becomes the background of the walked fill cells, matching what draw_ellipse
    // must write.
    ctx.fill = 5;
    // The centre is 11,5 in a 24x12 buffer. Semi-axes up to 11 by 6 reach columns 0 to 22 and rows
    // -1 to 11, so the top row is clipped.
    for (i64 a = 0; a < 12; a++)
        for (i64 b = 0; b < 7; b++) {
            gui::cell_buffer.clear();
            gui::draw_ellipse(ctx, 11, 5, a, b);
            std::vector<std::string> drawn = cells_now();
            gui::cell_buffer.clear();
            // The walk starts at the left end of the axis (x = -a, y = 0) with error terms scaled
            // by the other axis squared. It steps toward the top until x passes 0.
            i64 x = -a, y = 0, dx = b * b * (2 * x + 1), dy = a * a, err = dx + dy;
            // Only cells strictly between `from` and `to` are filled, so the outline columns are
            // left for the outline.
            auto fill = [](i64 row, i64 from, i64 to) {
                for (i64 k = from + 1; k < to; k++)
                    if (gui::cell_buffer.inside(i32(k), i32(row))) gui::cell_buffer.at(i32(k), i32(row)) = ScreenCell{' ', 5, 0, 0};
            };
            std::vector<std::array<i64, 2>> outline;
            while (x <= 0) {
                fill(5 + y, 11 + x, 11 - x);
                fill(5 - y, 11 + x, 11 - x);
                // Each walked point is mirrored into all four quadrants around the centre.
                outline.push_back({11 - x, 5 + y}), outline.push_back({11 + x, 5 + y});
                outline.push_back({11 + x, 5 - y}), outline.push_back({11 - x, 5 - y});
                i64 e2 = 2 * err;
                if (e2 >= dx) x++, dx += 2 * b * b, err += dx;
                if (e2 <= dy) y++, dy += 2 * a * a, err += dy;
            }
            // For tall, thin ellipses x reaches 0 before y reaches b - 1, and the centre column is
            // extended. With a = 0 and b = 3, the loop leaves y at 0 and this adds rows 4, 6, 3
            // and 7: column 11, rows 3 to 7.
            while (y + 1 < b) {
                y++;
                outline.push_back({11, 5 + y}), outline.push_back({11, 5 - y});
            }
            // The outline is plotted after all fills, over them, keeping their background.
            for (auto [px, py] : outline) plot_walked(px, py, 0x2588, 0);
            ASSERT_EQ(drawn, cells_now()) << a << "x" << b;
        }
    // Puts back the buffer saved at the start, its size included.
    gui::cell_buffer = saved;
}

}  // namespace draw_library_test
}  // namespace zir
