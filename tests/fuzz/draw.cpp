// Fuzz target: the draw dialect, with the library booted from the program's
// own image and the collector active.
//
// The input's bytes become a string (decoded as UTF-8 where well formed,
// else byte by byte) that `load` turns into a block; text it refuses is
// skipped. The block is the `draw` of a base face of 40x20, run on the
// face's widget into a cell buffer of 40x20. The run must end, write only
// inside the buffer (AddressSanitizer watches its storage) and leave no
// control character there; its only failures are the draw errors. Anything
// else aborts.
//
// Seeds: tests/fuzz/seeds/draw.
#include <cstring>

#include "library_fuzz.hpp"
#include "view/terminal/draw.hpp"

using namespace zir;

namespace {

constexpr i32 WIDTH = 40, HEIGHT = 20;

// 0: a face made with the block as its draw; 1: text `load` refuses.
const char program[] = R"(
	b: try [load fuzz-input]
	either error? :b [1] [
		unless block? :b [b: reduce [:b]]
		fuzz-face: make face! [type: 'base size: 40x20 draw: b]
		0
	]
)";

void paint(const library_fuzz::Job& job) {
    Cell name = *word::load("fuzz-face");
    collector::RootCell face(*context::get(&name));
    if (!gui::face_q(face.get())) return;
    gui::Widget* w = gui::os_make_view(face.get(), nullptr);
    gui::cell_buffer.resize(WIDTH, HEIGHT);
    gui::cell_buffer.clear();
    gui::DrawContext ctx = gui::widget_context(w, 0, 0, gui::ClipRect{0, 0, WIDTH, HEIGHT});
    try {
        gui::run_draw(ctx, context::value_at(context::cell_of(face->w1), gui::FACE_OBJ_DRAW));
    } catch (const LanguageError& e) {
        if (std::strcmp(e.id, "draw-invalid") != 0 && std::strcmp(e.id, "draw-infinite") != 0)
            library_fuzz::broken(job, "a failure that is no draw error");
    }
    for (const gui::ScreenCell& c : gui::cell_buffer.cells)
        if ((c.code && c.code < 0x20) || (c.code >= 0x7F && c.code <= 0x9F))
            library_fuzz::broken(job, "a control character drawn");
    gui::reset();
    Cell unset;
    cell::init(&unset, TYPE_UNSET);
    context::set(&name, &unset);
}

const library_fuzz::Check check{"draw", program, 1, 200000, 0, nullptr, nullptr, 0, paint};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    library_fuzz::run_input(check, data, size);
    return 0;
}
