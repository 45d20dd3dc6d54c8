// Faces and their widgets in the terminal backend's tests: see view_support.hpp.
#include "unit/view_support.hpp"

#include <string>

#include "datatypes/block.hpp"
#include "datatypes/context.hpp"
#include "datatypes/stack.hpp"
#include "runtime/collector.hpp"
#include "unit/eval_support.hpp"

namespace zir::test {

// The settings text is appended after the defaults inside the same make object! spec, so it is
// evaluated after them, and every facet exists even when settings is empty.
Cell face(const char* settings) {
    std::string text =
        "make object! [type: 'base offset: 0x0 size: 1x1 text: none image: none color: none menu: none "
        "data: none enabled?: true visible?: true selected: none flags: none options: none parent: none "
        "pane: none state: none rate: none edge: none para: none font: none actors: none extra: none "
        "draw: none";
    text += " ";
    text += settings;
    text += "]";
    return *eval(text.c_str());
}

// The face cell's w1 names its context, and facet i is the value at index i of that context.
Cell* facet(const Cell* f, i32 i) { return context::value_at(context::cell_of(f->w1), i); }

gui::Widget* show(const Cell& f, gui::Widget* parent) {
    // The face is held as a root while its view, its handle and its state block are made.
    collector::RootCell hold(f);
    gui::Widget* w = gui::os_make_view(hold.get(), parent);
    // Its handle is held at once: a widget no value names is released.
    collector::RootCell handle(*gui::push_widget_handle(w));
    // push_widget_handle leaves its result on the stack; once the handle is copied into a root, it
    // is popped so the stack is back where it was.
    stack::pop(1);
    collector::RootCell state;
    block::make_at(state.get(), 4);
    block::zs_append(state.get(), handle.get());
    // One scratch cell serves twice: first as the integer, which is 0 after init as the header's
    // state shows, then as the none.
    Cell n;
    cell::init(&n, TYPE_INTEGER);
    block::zs_append(state.get(), &n);
    cell::init(&n, TYPE_NONE);
    block::zs_append(state.get(), &n);
    *facet(hold.get(), gui::FACE_OBJ_STATE) = state.value;
    return w;
}

}  // namespace zir::test
