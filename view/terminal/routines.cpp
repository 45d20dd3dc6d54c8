// The terminal backend's routines: the platform context's words, the widget
// routines of `TUI-helpers`, the backend's start-up and initialisation (all
// handed to the library by `boot-value`), and its global routines.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <vector>

#include "boot/routines.hpp"
#include "boot/system.hpp"
#include "datatypes/actions.hpp"
#include "datatypes/block.hpp"
#include "datatypes/context.hpp"
#include "datatypes/datatype.hpp"
#include "datatypes/event.hpp"
#include "datatypes/float.hpp"
#include "datatypes/handle.hpp"
#include "datatypes/image.hpp"
#include "datatypes/integer.hpp"
#include "datatypes/logic.hpp"
#include "datatypes/none.hpp"
#include "datatypes/ownership.hpp"
#include "datatypes/pair.hpp"
#include "datatypes/point.hpp"
#include "datatypes/series.hpp"
#include "datatypes/stack.hpp"
#include "datatypes/string.hpp"
#include "datatypes/symbol.hpp"
#include "datatypes/tuple.hpp"
#include "datatypes/unset.hpp"
#include "datatypes/word.hpp"
#include "loader/lexer.hpp"
#include "runtime/collector.hpp"
#include "runtime/fire.hpp"
#include "runtime/roots.hpp"
#include "view/terminal/gui.hpp"
#include "view/terminal/render.hpp"
#include "view/terminal/terminal.hpp"
#include "view/terminal/text_walk.hpp"

namespace zir {
namespace gui {

using collector::RootCell;

namespace {

using interpreter::RoutineValue;
using boot::expect;

// Wraps a pushed stack cell as a routine's result.
RoutineValue answer(Cell* c) {
    RoutineValue v;
    v.cell = c;
    return v;
}
RoutineValue answer_none() { return answer(none::push()); }
RoutineValue answer_logic(bool b) { return answer(logic::push(b)); }

// An exact type match: subtypes or related types do not pass.
void expect_type(const Cell* value, u32 type, const char* argument) {
    expect(value, TYPE_OF(value) == type, argument, type);
}

Cell* facet(const Cell* face, i32 i) { return context::value_at(context::cell_of(face->w1), i); }

// An object argument read as a face: it must have every facet.
void expect_face(const Cell* value, const char* argument) { expect(value, face_q(value), argument, TYPE_OBJECT); }

// The handle! argument's widget, or null (a null handle, a stale one).
Widget* handle_widget(const Cell* h) { return widget_of_handle(h); }

// --- Start-up and init ---------------------------------------------------------

// event! registers while the root block records, so that its words are
// kept there like the backend's.
RoutineValue register_event(const RoutineValue*, i32) {
    // The previous recording state is put back, so a caller that was not recording stays so.
    bool was = boot::recording;
    boot::recording = true;
    event::register_type();
    boot::recording = was;
    return answer(stack::push(&unset::value));
}

RoutineValue gui_start_up(const RoutineValue*, i32) {
    start_up();
    return answer(stack::push(&unset::value));
}

// Sets the named field of an object. A name the object lacks (`find_word` below 0) drops the value
// silently.
void set_field(const Cell* object, const char* name, const Cell* value) {
    i32 i = context::find_word(object->w1, symbol::make(name), true);
    if (i >= 0) *facet(object, i) = *value;
}

// gui-init platform depth: the platform words version, build and product,
// the colour depth, the backend's lists.
RoutineValue gui_init(const RoutineValue* args, i32) {
    expect_type(args[0].cell, TYPE_OBJECT, "platform");
    expect_type(args[1].cell, TYPE_INTEGER, "depth");
    // The platform object is held in a `RootCell` while the values below are built and stored into
    // it.
    RootCell platform(*args[0].cell);
    Cell v;
    cell::init(&v, TYPE_UNSET);
    // A three-byte tuple whose bytes are packed low byte first into one word.
    tuple::make_at(&v, 3, 10 | (10 << 8) | (10 << 16), 0, 0);
    set_field(platform.get(), "version", &v);
    integer::make_at(&v, 1000);
    set_field(platform.get(), "build", &v);
    integer::make_at(&v, 0);
    set_field(platform.get(), "product", &v);
    init(integer::get(args[1].cell));
    return answer_none();
}

// --- The platform routines -----------------------------------------------------

RoutineValue make_null_handle(const RoutineValue*, i32) { return answer(handle::push_null()); }

RoutineValue nothing(const RoutineValue*, i32) { return answer_none(); }

// The `id` is checked but not used. The screen size is measured again, stored in `backend.columns`
// and `backend.rows`, and answered as a pair.
RoutineValue get_screen_size_r(const RoutineValue* args, i32) {
    expect_type(args[0].cell, TYPE_INTEGER, "id");
    get_screen_size(&backend.columns, &backend.rows);
    return answer(pair::push(backend.columns, backend.rows));
}

// A string value is measured as given. `none` means the face's own `text`, and any other type
// fires `invalid-type` with that type's datatype.
RoutineValue size_text(const RoutineValue* args, i32) {
    expect_face(args[0].cell, "face");
    const Cell* value = args[1].cell;
    const Cell* text;
    if (TYPE_OF(value) == TYPE_STRING) text = value;
    else if (TYPE_OF(value) == TYPE_NONE) text = facet(args[0].cell, FACE_OBJ_TEXT);
    else {
        Cell kind;
        datatype::make_at(&kind, TYPE_OF(value));
        fire(ERR_SCRIPT, "invalid-type", &kind);
    }
    // A face whose text is not a string measures to `none` rather than to a size.
    if (TYPE_OF(text) != TYPE_STRING) return answer_none();
    float width, height;
    get_text_size(text, &width, &height);
    return answer(point2D::push(width, height));
}

RoutineValue on_change_facet(const RoutineValue* args, i32) {
    expect_face(args[0].cell, "owner");
    expect(args[1].cell, any_word_q(TYPE_OF(args[1].cell)), "word");
    expect_type(args[3].cell, TYPE_WORD, "action");
    expect_type(args[5].cell, TYPE_INTEGER, "index");
    expect_type(args[6].cell, TYPE_INTEGER, "part");
    // A `none` new value reaches `os_update_facet` as null; every other value, of any type, is
    // passed as it is.
    const Cell* new_value = TYPE_OF(args[4].cell) == TYPE_NONE ? nullptr : args[4].cell;
    os_update_facet(args[0].cell, args[1].cell, args[2].cell, args[3].cell, new_value,
                    integer::get(args[5].cell), integer::get(args[6].cell));
    return answer_none();
}

RoutineValue update_text(const RoutineValue* args, i32) {
    expect_type(args[0].cell, TYPE_OBJECT, "face");
    return answer_none();
}

// The routines of an object and an integer of flags.
template <void (*F)(const Cell*, i32)>
RoutineValue object_and_flags(const RoutineValue* args, const char* object_name) {
    expect_type(args[0].cell, TYPE_OBJECT, object_name);
    expect_type(args[1].cell, TYPE_INTEGER, "flags");
    F(args[0].cell, integer::get(args[1].cell));
    return answer_none();
}
void ignore_flags(const Cell*, i32) {}

RoutineValue update_font_r(const RoutineValue* args, i32) { return object_and_flags<update_font>(args, "font"); }
RoutineValue update_para_r(const RoutineValue* args, i32) { return object_and_flags<update_para>(args, "face"); }
RoutineValue update_scroller(const RoutineValue* args, i32) {
    return object_and_flags<ignore_flags>(args, "scroller");
}

RoutineValue destroy_view(const RoutineValue* args, i32) {
    expect_type(args[0].cell, TYPE_OBJECT, "face");
    expect_type(args[1].cell, TYPE_LOGIC, "empty?");
    os_destroy_view(args[0].cell, logic::get(args[1].cell));
    return answer_none();
}

RoutineValue detach_image(const RoutineValue* args, i32) {
    expect_type(args[0].cell, TYPE_IMAGE, "img");
    // Drops the image's ownership binding, so later changes to it no longer report to an owner.
    ownership::unbind(*args[0].cell);
    return answer_none();
}

// A value that must be an object: `script invalid-type` with its datatype.
void require_object(const Cell* value) {
    if (TYPE_OF(value) == TYPE_OBJECT) return;
    Cell kind;
    datatype::make_at(&kind, TYPE_OF(value));
    fire(ERR_SCRIPT, "invalid-type", &kind);
}

// A block of faces updates each face that has a block `state`. A single face updates unless its
// `type` is `screen`; an object that is not a face answers `none`.
RoutineValue update_view(const RoutineValue* args, i32) {
    RootCell value(*args[0].cell);
    if (TYPE_OF(value.get()) == TYPE_BLOCK) {
        i32 n = block::cell_count(series::buffer_of(value.get()));
        // Every entry is checked before any update runs, so a non-object in the block fires before
        // any face changes.
        for (i32 i = series::head_index(value.get()); i < n; i++) require_object(block::cell_at(value->w2, i));
        // The length is read again on each pass, and each face is copied before use: an update may
        // run code that changes the block.
        for (i32 i = series::head_index(value.get());; i++) {
            if (i >= block::cell_count(series::buffer_of(value.get()))) break;
            Cell face = *block::cell_at(value->w2, i);
            if (!face_q(&face)) continue;   // changed by an update, or no face
            if (TYPE_OF(facet(&face, FACE_OBJ_STATE)) == TYPE_BLOCK) os_update_view(&face);
        }
    } else {
        require_object(value.get());
        if (!face_q(value.get())) return answer_none();
        const Cell* type = facet(value.get(), FACE_OBJ_TYPE);
        bool screen = any_word_q(TYPE_OF(type)) && symbol::resolve(i32(type->w2)) == backend_symbol("screen");
        if (!screen) os_update_view(value.get());
    }
    return answer_none();
}

// A routine of one widget, named by a handle! or a face: nothing without one.
template <void (*F)(Widget*), u32 TYPE>
RoutineValue on_widget(const RoutineValue* args, const char* name) {
    expect_type(args[0].cell, TYPE, name);
    Widget* w = TYPE == TYPE_HANDLE ? handle_widget(args[0].cell) : face_handle_q(args[0].cell);
    if (w) F(w);
    return answer_none();
}

RoutineValue refresh_window(const RoutineValue* args, i32) { return on_widget<os_redraw, TYPE_HANDLE>(args, "h"); }
RoutineValue redraw(const RoutineValue* args, i32) { return on_widget<os_redraw, TYPE_OBJECT>(args, "face"); }
RoutineValue show_window(const RoutineValue* args, i32) { return on_widget<os_show_window, TYPE_HANDLE>(args, "id"); }

RoutineValue make_view(const RoutineValue* args, i32) {
    expect_face(args[0].cell, "face");
    expect_type(args[1].cell, TYPE_HANDLE, "parent");
    // A null handle gives a null parent, which goes to `os_make_view` as it is.
    Widget* parent = handle_widget(args[1].cell);
    Widget* w = os_make_view(args[0].cell, parent);
    return answer(push_widget_handle(w));
}

// draw-image image cmds: the draw dialect's commands are still to come; an
// empty block draws nothing, and the image's owner hears of the change.
RoutineValue draw_image(const RoutineValue* args, i32) {
    expect_type(args[0].cell, TYPE_IMAGE, "image");
    expect_type(args[1].cell, TYPE_BLOCK, "cmds");
    const Cell* img = args[0].cell;
    // An image with no pixels answers before `cmds` is looked at, so even a non-empty block is
    // accepted for it.
    if (image::width_of(img) == 0 || image::height_of(img) == 0) return answer_none();
    if (series::rest_length(args[1].cell) > 0) fire(ERR_INTERNAL, "not-done");
    Cell poke = *word::load("poke");
    // Reports a `poke` to the image's owner with no index or part (-1, -1).
    ownership::check(img, i32(poke.w2), nullptr, -1, -1);
    return answer_none();
}

RoutineValue draw_face(const RoutineValue* args, i32) {
    expect_face(args[0].cell, "face");
    expect_type(args[1].cell, TYPE_BLOCK, "cmds");
    get_flags(facet(args[0].cell, FACE_OBJ_FLAGS));
    return answer_none();
}

RoutineValue do_event_loop(const RoutineValue* args, i32) {
    expect_type(args[0].cell, TYPE_LOGIC, "no-wait?");
    return answer_logic(do_events(logic::get(args[0].cell)));
}

RoutineValue exit_event_loop(const RoutineValue*, i32) {
    post_quit_msg();
    return answer_none();
}

// Answers the given font object itself; `selected` is not checked.
RoutineValue request_font(const RoutineValue* args, i32) {
    expect_type(args[0].cell, TYPE_OBJECT, "font");
    expect_type(args[2].cell, TYPE_LOGIC, "mono?");
    return answer(stack::push(args[0].cell));
}

// Calls a function of TUI-helpers with the arguments as they are (each an
// inert value: a string, file, block, none or logic).
RoutineValue call_helper(const char* path, const RoutineValue* args, i32 count) {
    Cell* code = stack::push_slot();
    cell::init(code, TYPE_UNSET);
    lexer::transcode(code, reinterpret_cast<const u8*>(path), i64(std::strlen(path)), lexer::Options{}, nullptr,
                     nullptr, nullptr, nullptr);
    for (i32 i = 0; i < count; i++) block::zs_append(code, args[i].cell);
    Cell* result = stack::top;
    interpreter::eval_block(code, false);
    // A pending error is raised here, before the result slot is read.
    stack::raise_pending();
    *code = *result;
    stack::top = code + 1;
    return answer(code);
}

// One of up to three types; a repeated type stands for a shorter list.
void expect_either(const Cell* value, u32 a, u32 b, u32 c, const char* argument) {
    u32 t = TYPE_OF(value);
    expect(value, t == a || t == b || t == c, argument);
}

// The choosers' arguments: title, a name or folder, filter, two logics.
void expect_chooser_args(const RoutineValue* args, const char* second, const char* fourth) {
    expect_either(args[0].cell, TYPE_STRING, TYPE_NONE, TYPE_NONE, "title");
    expect_either(args[1].cell, TYPE_STRING, TYPE_FILE, TYPE_NONE, second);
    expect_either(args[2].cell, TYPE_BLOCK, TYPE_NONE, TYPE_NONE, "filter");
    expect_type(args[3].cell, TYPE_LOGIC, fourth);
    expect_type(args[4].cell, TYPE_LOGIC, "multi?");
}

// request-file title name filter save? multi?: the text-mode file chooser,
// given what it was asked for (the name as a copy of its own).
RoutineValue request_file(const RoutineValue* args, i32) {
    expect_chooser_args(args, "name", "save?");
    RoutineValue given[5] = {args[0], args[1], args[2], args[3], args[4]};
    RootCell name;
    // The helper receives a copy of the name, so changes it makes leave the caller's string or
    // file as it was.
    if (TYPE_OF(args[1].cell) != TYPE_NONE) {
        RootCell original(*args[1].cell);
        actions::copy(original.get(), name.get(), nullptr, false, nullptr);
        given[1].cell = name.get();
    }
    return call_helper("TUI-helpers/request-file", given, 5);
}

RoutineValue request_dir(const RoutineValue* args, i32) {
    expect_chooser_args(args, "dir", "keep?");
    return call_helper("TUI-helpers/request-dir", args, 5);
}

// The width a face's lines are broken at: its size's x, unlimited (-1) when
// the size is not a point.
i32 width_limit(const Cell* face) {
    const Cell* size = facet(face, FACE_OBJ_SIZE);
    if (TYPE_OF(size) == TYPE_PAIR) return std::max(0, pair::x_of(size));
    if (TYPE_OF(size) == TYPE_POINT2D) return std::max(0, whole_cells(point2D::x_of(size)));
    return -1;
}

// gui/OS-text-box-metrics face arg type, over a rich-text face's string:
// 0 and 6 the upper and lower edge of character `arg`, 1 and 5 the index at
// point `arg`, 2 the line height, 3 the text's size, else the line count.
RoutineValue os_text_box_metrics(const Cell* face, const Cell* arg, i32 type) {
    const Cell* text = facet(face, FACE_OBJ_TEXT);
    i32 limit = width_limit(face);
    std::vector<u32> cps;
    for (i32 i = series::head_index(text), n = string::zs_abs_length(text); i < n; i++)
        cps.push_back(string::get_char_at(text, i));
    i32 count = i32(cps.size());
    switch (type) {
    case 0:
    case 6: {
        expect_type(arg, TYPE_INTEGER, "arg0");
        TextPlace at = place_of_index(cps.data(), count, limit, integer::get(arg));
        return answer(point2D::push(float(at.column), float(at.line + (type == 6))));
    }
    case 1:
    case 5: {
        i32 x, y;
        // A pair is taken as whole cells; any other argument must be a point, floored through
        // `whole_cells`.
        if (TYPE_OF(arg) == TYPE_PAIR) {
            x = pair::x_of(arg);
            y = pair::y_of(arg);
        } else {
            expect_type(arg, TYPE_POINT2D, "arg0");
            x = whole_cells(point2D::x_of(arg));
            y = whole_cells(point2D::y_of(arg));
        }
        i32 index = index_at_place(cps.data(), count, limit, x, y);
        // For type 5, an index past the text's length is brought back by one: `count + 1` answers
        // `count`.
        return answer(integer::push(type == 5 && index > count ? index - 1 : index));
    }
    case 2:
        // One cell is one line high, so the height is always 1.
        return answer(float_::push_value(1.0));
    default: {
        i32 columns, lines;
        // Types 3 and every other type not handled above measure the whole text, not just its rest
        // from the head; type 3 answers columns by lines, the rest answer the line count.
        text_extent(text, limit, &columns, &lines);
        if (type == 3) return answer(point2D::push(float(columns), float(lines)));
        return answer(integer::push(lines));
    }
    }
}

// Only a `rich-text` face is accepted: any other type fires `face-type` with that type. A face
// whose text is not a string answers `none`.
RoutineValue text_box_metrics(const RoutineValue* args, i32) {
    expect_face(args[0].cell, "box");
    expect_type(args[2].cell, TYPE_INTEGER, "type");
    Cell type = *facet(args[0].cell, FACE_OBJ_TYPE);
    if (!any_word_q(TYPE_OF(&type)) || symbol::resolve(i32(type.w2)) != backend_symbol("rich-text"))
        fire(ERR_SCRIPT, "face-type", &type);
    if (TYPE_OF(facet(args[0].cell, FACE_OBJ_TEXT)) != TYPE_STRING) return answer_none();
    return os_text_box_metrics(args[0].cell, args[1].cell, integer::get(args[2].cell));
}

RoutineValue set_dark_mode(const RoutineValue* args, i32) {
    expect_type(args[0].cell, TYPE_OBJECT, "face");
    expect_type(args[1].cell, TYPE_LOGIC, "dark?");
    return answer_none();
}

// Dark mode is never supported, and `set-dark-mode` above only checks its arguments.
RoutineValue support_dark_mode_q(const RoutineValue*, i32) { return answer_logic(false); }

// --- TUI-helpers' widget routines ------------------------------------------------

RoutineValue focused_q(const RoutineValue* args, i32) {
    expect_type(args[0].cell, TYPE_OBJECT, "face");
    return answer_logic(has_focus_q(face_handle_q(args[0].cell)));
}

RoutineValue widget_data_r(const RoutineValue* args, i32) {
    expect_type(args[0].cell, TYPE_OBJECT, "face");
    // The widget's data word is cut to an i32 before it is pushed.
    return answer(integer::push(i32(widget_data(face_handle_q(args[0].cell)))));
}

RoutineValue set_face_ui(const RoutineValue* args, i32) {
    expect_type(args[0].cell, TYPE_OBJECT, "face");
    expect_type(args[1].cell, TYPE_STRING, "ui");
    // The string's `w2` goes to the widget as its ui text.
    set_widget_ui(face_handle_q(args[0].cell), args[1].cell->w2);
    return answer_none();
}

// --- Global routines ------------------------------------------------------------

RoutineValue event_q(const RoutineValue* args, i32) { return answer_logic(TYPE_OF(args[0].cell) == TYPE_EVENT); }

// The terminal has no system event queue to post to.
RoutineValue send_event_os(const RoutineValue* args, i32) {
    expect_type(args[0].cell, TYPE_EVENT, "event");
    expect_type(args[1].cell, TYPE_LOGIC, "queued?");
    return answer_logic(false);
}

// A word facet matches when it is the flag itself. A block matches when any word or lit-word from
// its head resolves to the flag. Every other type answers false.
RoutineValue find_flag_q(const RoutineValue* args, i32) {
    const Cell* facet_value = args[0].cell;
    expect_type(args[1].cell, TYPE_WORD, "flag");
    i32 flag = symbol::resolve(i32(args[1].cell->w2));
    u32 t = TYPE_OF(facet_value);
    if (t == TYPE_WORD) return answer_logic(symbol::resolve(i32(facet_value->w2)) == flag);
    if (t != TYPE_BLOCK) return answer_logic(false);
    i32 n = block::cell_count(series::buffer_of(facet_value));
    for (i32 i = series::head_index(facet_value); i < n; i++) {
        const Cell* c = block::cell_at(facet_value->w2, i);
        u32 ct = TYPE_OF(c);
        if ((ct == TYPE_WORD || ct == TYPE_LIT_WORD) && symbol::resolve(i32(c->w2)) == flag)
            return answer_logic(true);
    }
    return answer_logic(false);
}

// Each entry gives a name, a spec in the language's syntax and the routine. `install_routines`
// hands the table and its length to the boot code.
const boot::BootRoutine ROUTINES[] = {
    {"register-event", R"("Internal Use Only")", register_event},
    {"gui-start-up", R"("Internal Use Only")", gui_start_up},
    {"gui-init", R"("Internal Use Only" platform [object!] depth [integer!])", gui_init},
    {"make-null-handle", R"()", make_null_handle},
    {"fetch-all-screens", R"()", nothing},
    {"get-screen-size", R"(id [integer!])", get_screen_size_r},
    {"size-text", R"(face [object!] value [any-type!])", size_text},
    {"on-change-facet",
     R"(owner [object!] word [any-word!] value [any-type!] action [word!] new [any-type!] index [integer!] part [integer!])",
     on_change_facet},
    {"update-text", R"(face [object!])", update_text},
    {"update-font", R"(font [object!] flags [integer!])", update_font_r},
    {"update-para", R"(face [object!] flags [integer!])", update_para_r},
    {"destroy-view", R"(face [object!] empty? [logic!])", destroy_view},
    {"detach-image", R"(img [image!])", detach_image},
    {"update-view", R"(face [any-type!])", update_view},
    {"refresh-window", R"(h [handle!])", refresh_window},
    {"redraw", R"(face [object!])", redraw},
    {"show-window", R"(id [handle!])", show_window},
    {"make-view", R"(face [object!] parent [handle!])", make_view},
    {"draw-image", R"(image [image!] cmds [block!])", draw_image},
    {"draw-face", R"(face [object!] cmds [block!])", draw_face},
    {"do-event-loop", R"(no-wait? [logic!])", do_event_loop},
    {"exit-event-loop", R"()", exit_event_loop},
    {"request-font", R"(font [object!] selected [any-type!] mono? [logic!])", request_font},
    {"request-file", R"(title [any-type!] name [any-type!] filter [any-type!] save? [logic!] multi? [logic!])",
     request_file},
    {"request-dir", R"(title [any-type!] dir [any-type!] filter [any-type!] keep? [logic!] multi? [logic!])",
     request_dir},
    {"text-box-metrics", R"(box [object!] arg0 [any-type!] type [integer!])", text_box_metrics},
    {"update-scroller", R"(scroller [object!] flags [integer!])", update_scroller},
    {"set-dark-mode", R"(face [object!] dark? [logic!])", set_dark_mode},
    {"support-dark-mode?", R"()", support_dark_mode_q},
    {"toggle-GPU", R"()", nothing},
    {"focused?", R"(face [object!])", focused_q},
    {"widget-data", R"(face [object!])", widget_data_r},
    {"set-face-ui", R"(face [object!] ui [string!])", set_face_ui},
};

// These three are defined as global words, apart from the table the backend hands over.
void define_globals() {
    constexpr i32 CELLS = routine::RETURNS_NONE;
    boot::define_routine("event?", R"("Returns true if the value is an event" value [any-type!])", event_q, CELLS,
                         true);
    boot::define_routine("send-event-os", R"("Internal Use Only" event [event!] queued? [logic!])", send_event_os,
                         CELLS, true);
    boot::define_routine("find-flag?", R"("Checks a face's flags for a flag" facet [any-type!] flag [word!])",
                         find_flag_q, CELLS, true);
}

}  // namespace

// Only stores the table, its length and the globals' definer; the boot code calls them later.
void install_routines() {
    boot::backend_routines = ROUTINES;
    boot::backend_routine_count = std::size(ROUTINES);
    boot::define_backend_routines = define_globals;
}

}  // namespace gui
}  // namespace zir
