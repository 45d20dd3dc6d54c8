// The widgets of the face types: see widgets.hpp.
#include "view/terminal/widgets.hpp"

#include <algorithm>
#include <cstdlib>

#include "datatypes/block.hpp"
#include "datatypes/context.hpp"
#include "datatypes/integer.hpp"
#include "datatypes/logic.hpp"
#include "datatypes/map.hpp"
#include "datatypes/series.hpp"
#include "datatypes/stack.hpp"
#include "datatypes/string.hpp"
#include "datatypes/symbol.hpp"
#include "datatypes/word.hpp"
#include "evaluator/interpreter.hpp"
#include "runtime/char_width.hpp"
#include "runtime/collector.hpp"
#include "runtime/fire.hpp"
#include "view/terminal/draw.hpp"
#include "view/terminal/render.hpp"
#include "view/terminal/screen.hpp"

namespace zir {
namespace gui {

using collector::RootCell;

namespace {

// Keys the widgets read.
constexpr i32 KEY_CTRL_B = 2, KEY_CTRL_F = 6, KEY_BACKSPACE = 8, KEY_TAB = 9, KEY_LINE_FEED = 10, KEY_ENTER = 13,
              KEY_SPACE = 32, KEY_DEL = 127;
constexpr i32 KEY_UP = -20, KEY_DOWN = -21, KEY_RIGHT = -22, KEY_LEFT = -23;

// Box-drawing characters of a group box's border.
constexpr u32 SQUARE_CORNERS[4] = {0x250C, 0x2510, 0x2514, 0x2518};
constexpr u32 ROUND_CORNERS[4] = {0x256D, 0x256E, 0x2570, 0x256F};
constexpr u32 VERTICAL = 0x2502, HORIZONTAL = 0x2500;

Cell* facet(const Cell* face, i32 i) { return context::value_at(context::cell_of(face->w1), i); }

bool word_is(const Cell* c, i32 canonical) {
    return any_word_q(TYPE_OF(c)) && canonical && symbol::resolve(i32(c->w2)) == canonical;
}

// The value after the key `key` among the face's `options` taken as
// key/value pairs (null when the options are no block or hold no such key).
// `even`: only a block of whole pairs counts.
const Cell* option(const Cell* face, const char* key, bool even = false) {
    const Cell* options = facet(face, FACE_OBJ_OPTIONS);
    if (TYPE_OF(options) != TYPE_BLOCK) return nullptr;
    i32 n = block::cell_count(series::buffer_of(options));
    i32 head = series::head_index(options);
    if (head > n || (even && (n - head) % 2 != 0)) return nullptr;
    i32 symbol = backend_symbol(key);
    for (i32 i = head; i + 1 < n; i += 2)
        if (word_is(block::cell_at(options->w2, i), symbol)) return block::cell_at(options->w2, i + 1);
    return nullptr;
}

// --- Widgets across language code --------------------------------------------------

Cell handle_of(Widget* w) {
    stack::KeepTop keep;
    return *push_widget_handle(w);
}

// A widget and its face kept across language code: the handle held as a
// root keeps a widget nothing else names yet (one being made) from the
// collector, and tells afterwards whether the widget still lives.
struct Held {
    RootCell handle;
    RootCell face;
    explicit Held(Widget* w) : handle(handle_of(w)), face(w->face) {}
    Widget* widget() { return widget_of_handle(handle.get()); }
};

// After language code: an error on its way to a catch further out goes on;
// another exit left pending ends here (the builders answer nothing else).
void settle() {
    if (!stack::pending) return;
    if (stack::pending == stack::THROW_ERROR) stack::raise_pending();
    stack::take_pending();
}

// Runs the builder `name` of TUI-helpers on a copy of the widget's face: a
// call frame for the builder's word, the face pushed, the function called.
// Answers the widget afterwards (null once the code freed it); `answer`
// holds what the builder answered (none without a builder).
Widget* run_builder(Widget* w, const char* name, Cell* answer) {
    Held held(w);
    cell::init(answer, TYPE_NONE);
    Cell name_word = *word::load(name);
    Cell helpers_word = *word::load("TUI-helpers");
    const Cell* helpers = interpreter::word_value_q(&helpers_word);
    if (!helpers || TYPE_OF(helpers) != TYPE_OBJECT) return held.widget();
    u32 context_node = helpers->w1;
    i32 slot = context::find_word(context_node, symbol::resolve(i32(name_word.w2)), true);
    if (slot < 0) return held.widget();
    RootCell fn(*context::value_at(context::cell_of(context_node), slot));
    if (TYPE_OF(fn.get()) != TYPE_FUNCTION) return held.widget();
    {
        stack::KeepTop keep;
        stack::mark_barrier(name_word.w2);
        stack::mark_func(name_word.w2, 0, fn->w1);
        stack::push(held.face.get());
        interpreter::fill_frame(fn.get(), 1);
        interpreter::call_function(fn.get(), 0, &name_word, 0);
        stack::unwind_func_last();
        *answer = *(stack::top - 1);
        stack::unwind();
    }
    settle();
    return held.widget();
}

// Runs a builder that sets the face's `text` (progress, text list).
Widget* build_text(Widget* w, const char* name) {
    RootCell answer;
    return run_builder(w, name, answer.get());
}

// Runs a builder that answers the ui text (check, radio): the string it
// answers becomes the widget's ui text.
Widget* build_ui(Widget* w, const char* name) {
    RootCell answer;
    w = run_builder(w, name, answer.get());
    if (w && TYPE_OF(answer.get()) == TYPE_STRING) set_widget_ui(w, answer->w2);
    return w;
}

// Whether the face's `selected` still holds what it held (an integer its
// value, anything else its datatype).
bool same_selection(const Cell* now, const Cell& before) {
    if (TYPE_OF(now) != TYPE_OF(&before)) return false;
    return TYPE_OF(now) != TYPE_INTEGER || integer::get(now) == integer::get(&before);
}

// Whether the widget, looked up again, is still on screen with its face.
bool still_shown(Widget* w, const Cell* face) {
    if (!w || (w->flags & WIDGET_FLAG_HIDDEN)) return false;
    const Cell* visible = facet(face, FACE_OBJ_VISIBLE);
    return TYPE_OF(visible) == TYPE_LOGIC && logic::get(visible);
}

// --- Window ----------------------------------------------------------------------------

i32 render_nothing(Widget*, i32, i32) { return 0; }

void init_window(Widget* w, u32 face_flags) {
    if (face_flags & FACET_FLAGS_FULLSCREEN) backend.alternate_screen = true;
    backend.last_window = w;
    WindowRecord* r = static_cast<WindowRecord*>(std::calloc(1, sizeof(WindowRecord)));
    if (!r) fire(ERR_INTERNAL, "no-memory");
    r->window = w;
    backend.windows.push_back(r);
    w->data = reinterpret_cast<uintptr_t>(r);
    w->on_render = render_nothing;
    if (!backend.focused) change_focus(w, r);
}

// --- Field -------------------------------------------------------------------------------

FieldState* field_state(Widget* w) { return reinterpret_cast<FieldState*>(w->data); }

i32 widget_width(const Widget* w) {
    i32 width, height;
    widget_size(w, &width, &height);
    return width;
}

// The caret after the characters of the text that fit in the widget's
// width; the text width is theirs.
void caret_to_end(Widget* w) {
    FieldState* s = field_state(w);
    *s = FieldState{0, 0, 0};
    const Cell* text = facet(&w->face, FACE_OBJ_TEXT);
    if (TYPE_OF(text) != TYPE_STRING) return;
    i32 limit = widget_width(w);
    i32 n = string::zs_abs_length(text);
    for (i32 i = series::head_index(text); i < n; i++) {
        i32 cw = unicode::char_width(string::get_char_at(text, i));
        if (s->column + cw > limit) break;
        s->index++;
        s->column += cw;
    }
    s->width = s->column;
}

// The edit state made to agree with the text as it is now (a script may
// have changed the text without telling the widget): the caret index cut
// to the text, the caret column and text width measured from it.
void clamp_caret(Widget* w, const Cell* text) {
    FieldState* s = field_state(w);
    i32 head = series::head_index(text), n = string::zs_abs_length(text);
    i32 length = std::max(n - head, 0);
    s->index = std::clamp(s->index, 0, length);
    s->column = s->width = 0;
    for (i32 i = 0; i < length; i++) {
        i32 cw = unicode::char_width(string::get_char_at(text, head + i));
        if (i < s->index) s->column += cw;
        s->width += cw;
    }
}

// The update: a changed `text` (pending bit of the face's state) puts the
// caret at its end.
i32 update_field(Widget* w) {
    const Cell* state = facet(&w->face, FACE_OBJ_STATE);
    if (TYPE_OF(state) != TYPE_BLOCK || block::cell_count(series::buffer_of(state)) <= series::head_index(state) + 1)
        return 0;
    const Cell* mask = block::cell_at(state->w2, series::head_index(state) + 1);
    if (TYPE_OF(mask) == TYPE_INTEGER && (u32(integer::get(mask)) & (1u << FACE_OBJ_TEXT))) caret_to_end(w);
    return 0;
}

i32 render_field(Widget* w, i32 x, i32 y) {
    w->y2 = w->y1 + 1;
    render_default(w, x, y);
    if (has_focus_q(w)) {
        const Cell* text = facet(&w->face, FACE_OBJ_TEXT);
        if (TYPE_OF(text) == TYPE_STRING) clamp_caret(w, text);
        screen.caret_x = add_cells(x, field_state(w)->column);
        screen.caret_y = y;
    }
    return 0;
}

// The face's `text` as a string: anything else is replaced by an empty one,
// and a position past the string's tail (the string cut behind it) comes
// back to the tail.
Cell* field_text(Widget* w) {
    Cell* text = facet(&w->face, FACE_OBJ_TEXT);
    if (TYPE_OF(text) == TYPE_STRING) {
        series::clamp_head(text);
        return text;
    }
    RootCell fresh;
    string::zs_make_at(fresh.get(), 16);
    text = facet(&w->face, FACE_OBJ_TEXT);
    *text = fresh.value;
    return text;
}

// A key for the field: answers whether it handled it.
bool field_key(Widget* w, i32 k) {
    RootCell text(*field_text(w));
    clamp_caret(w, text.get());
    FieldState* s = field_state(w);
    i32 head = series::head_index(text.get());
    switch (k) {
    case 0:
    case KEY_TAB:
    case KEY_ENTER:
        return false;
    case KEY_CTRL_B:
    case KEY_LEFT:
        if (s->index > 0) {
            s->index--;
            s->column -= unicode::char_width(string::get_char_at(text.get(), head + s->index));
        }
        return true;
    case KEY_CTRL_F:
    case KEY_RIGHT:
        if (s->index < string::zs_length(text.get())) {
            s->column += unicode::char_width(string::get_char_at(text.get(), head + s->index));
            s->index++;
        }
        return true;
    case KEY_BACKSPACE:
    case KEY_DEL:
        if (s->index > 0) {
            i32 cw = unicode::char_width(string::get_char_at(text.get(), head + s->index - 1));
            string::remove_char(text.get(), head + s->index - 1);
            s = field_state(w);
            s->index--;
            s->column -= cw;
            s->width -= cw;
        }
        return true;
    default:
        break;
    }
    if (k < 32 || k > 0x10FFFF || (k >= 0xD800 && k <= 0xDFFF)) return k == KEY_LINE_FEED || k < 32;
    i32 cw = unicode::char_width(u32(k));
    if (widget_width(w) - cw < s->width) return true;
    string::insert_char(text.get(), head + s->index, u32(k));
    s = field_state(w);
    s->index++;
    s->column += cw;
    s->width += cw;
    return true;
}

// A click: the caret before the character under the pointer.
void field_click(Widget* w, float x) {
    RootCell text(*field_text(w));
    clamp_caret(w, text.get());
    FieldState* s = field_state(w);
    i32 at = whole_cells(x);
    i32 head = series::head_index(text.get()), length = string::zs_length(text.get());
    s->index = s->column = 0;
    while (s->index < length) {
        i32 cw = unicode::char_width(string::get_char_at(text.get(), head + s->index));
        if (s->column + cw > at) break;
        s->column += cw;
        s->index++;
    }
}

i32 field_event(Widget* w, i32 type) {
    EventRecord r = delivered_record();
    if (type == EVENT_CLICK) {
        field_click(w, r.x);
    } else if (type == EVENT_KEY) {
        if (!field_key(w, r.code)) return 0;
    } else {
        return 0;
    }
    os_redraw(w);
    return 1;
}

// --- Button --------------------------------------------------------------------------------

i32 render_button(Widget* w, i32 x, i32 y) {
    return render_face(x, y, w, RENDER_ESCAPES | (has_focus_q(w) ? u32(RENDER_REVERSE) : 0u));
}

i32 button_event(Widget* w, i32 type) {
    if (type != EVENT_KEY || delivered_record().code != KEY_SPACE) return 0;
    Held held(w);
    deliver(EVENT_CLICK, w, EventRecord{}, 0);
    if (Widget* still = held.widget()) os_redraw(still);
    return 1;
}

// --- Base ------------------------------------------------------------------------------------

// The widget of the face a base's `caret` option names (null when none).
Widget* caret_widget(const Widget* base) {
    const Cell* face = option(&base->face, "caret", true);
    return face ? face_handle_q(face) : nullptr;
}

i32 render_base(Widget* w, i32 x, i32 y) {
    if (!(w->flags & WIDGET_FLAG_CARET)) return render_default(w, x, y);
    if (has_focus_q(caret_widget(w))) {
        screen.caret_x = x;
        screen.caret_y = y;
    }
    return 0;
}

void init_base(Widget* w) {
    const Cell* face = option(&w->face, "caret", true);
    if (!face || !face_q(face)) return;
    w->flags |= WIDGET_FLAG_CARET;
    Widget* caret = face_handle_q(face);
    if (!caret || (caret->flags & WIDGET_FLAG_EDITABLE)) return;
    caret->flags |= WIDGET_FLAG_EDITABLE;
    if (WindowRecord* r = window_record_of(caret)) r->carets++;
}

// --- Progress ----------------------------------------------------------------------------------

i32 update_progress(Widget* w) {
    build_text(w, "make-progress-ui");
    return 0;
}

i32 render_plain(Widget* w, i32 x, i32 y) { return render_face(x, y, w, 0); }

// --- Group box ----------------------------------------------------------------------------------

// One narrow border cell inside the clip.
void border_cell(const ClipRect& clip, i32 x, i32 y, u32 code, const u32* fg) {
    if (x < clip.x1 || x >= clip.x2 || y < clip.y1 || y >= clip.y2) return;
    put_narrow(x, y, code, fg);
}

i32 render_group_box(Widget* w, i32 x, i32 y) {
    render_face(x, y, w, RENDER_NO_TEXT);
    ClipRect clip = clip_box(x, y, w);
    i32 width, height;
    widget_size(w, &width, &height);
    if (clip.empty() || width <= 0 || height <= 0) return 0;
    const Cell* face = &w->face;
    const Cell* corners_word = option(face, "border-corners");
    const u32* corners = corners_word && word_is(corners_word, backend_symbol("round")) ? ROUND_CORNERS : SQUARE_CORNERS;
    const Cell* colour = option(face, "border-color");
    u32 border_fg = 0;
    const u32* fg = nullptr;
    if (colour && TYPE_OF(colour) == TYPE_TUPLE) {
        border_fg = rgb_to_256(tuple_rgb(colour));
        fg = &border_fg;
    }
    // Spans of the box that may lie far outside the buffer: only what the
    // clip holds is stepped.
    i32 right = add_cells(x, width - 1), bottom = add_cells(y, height - 1);
    for (i32 i = std::max(add_cells(x, 1), clip.x1); i < std::min(right, clip.x2); i++) {
        border_cell(clip, i, y, HORIZONTAL, fg);
        border_cell(clip, i, bottom, HORIZONTAL, fg);
    }
    for (i32 j = std::max(add_cells(y, 1), clip.y1); j < std::min(bottom, clip.y2); j++) {
        border_cell(clip, x, j, VERTICAL, fg);
        border_cell(clip, right, j, VERTICAL, fg);
    }
    border_cell(clip, x, y, corners[0], fg);
    border_cell(clip, right, y, corners[1], fg);
    border_cell(clip, x, bottom, corners[2], fg);
    border_cell(clip, right, bottom, corners[3], fg);
    const Cell* text = facet(face, FACE_OBJ_TEXT);
    if (TYPE_OF(text) == TYPE_STRING) {
        TextState state{{0, 0, face_font_colour(face), 0}, RENDER_ESCAPES, -1};
        draw_text(text, add_cells(x, 1), y, clip, state);
    }
    return 0;
}

// --- Check box and radio button ------------------------------------------------------------------

i32 render_check(Widget* w, i32 x, i32 y) {
    return render_face(x, y, w, RENDER_ESCAPES | RENDER_NO_TEXT | (has_focus_q(w) ? u32(RENDER_REVERSE) : 0u));
}

i32 update_check(Widget* w) {
    build_ui(w, "make-checkbox-ui");
    return 0;
}

i32 update_radio(Widget* w) {
    build_ui(w, "make-radio-ui");
    return 0;
}

// Space or a click: the new `data`, the ui text built again, a redraw, then
// a change event.
i32 toggle_event(Widget* w, i32 type, bool radio) {
    if (type == EVENT_FOCUS) {
        os_redraw(w);
        return 0;
    }
    if (!(type == EVENT_CLICK || (type == EVENT_KEY && delivered_record().code == KEY_SPACE))) return 0;
    Cell* data = facet(&w->face, FACE_OBJ_DATA);
    bool value = radio || TYPE_OF(data) == TYPE_NONE || (TYPE_OF(data) == TYPE_LOGIC && !logic::get(data));
    logic::make_at(data, value);
    w = build_ui(w, radio ? "make-radio-ui" : "make-checkbox-ui");
    if (!w) return 1;
    os_redraw(w);
    send_face_event(EVENT_CHANGE, w, 0);
    return 1;
}

i32 check_event(Widget* w, i32 type) { return toggle_event(w, type, false); }
i32 radio_event(Widget* w, i32 type) { return toggle_event(w, type, true); }

// --- Text list ---------------------------------------------------------------------------------------

i32 item_count(const Cell* face);

// Data that shrank (replaced, or changed behind the widget's back) leaves no
// rows empty below its last item: the first visible line comes back.
void clamp_first_line(Widget* w) {
    i32 width, height;
    widget_size(w, &width, &height);
    i32 last_first = std::max(item_count(&w->face) - std::max(height, 0), 0);
    if (i32(w->data) > last_first) w->data = uintptr_t(last_first);
}

i32 update_text_list(Widget* w) {
    clamp_first_line(w);
    build_text(w, "make-text-list-ui");
    return 0;
}

// The number of items: a block's or hash's length, a map's size.
i32 item_count(const Cell* face) {
    const Cell* data = facet(face, FACE_OBJ_DATA);
    u32 t = TYPE_OF(data);
    if (t == TYPE_BLOCK || t == TYPE_HASH) return std::max(series::rest_length(data), 0);
    if (t == TYPE_MAP) return map::key_count(data);
    return 0;
}

i32 first_line(const Widget* w) { return i32(w->data); }

// The selection moved to s: a select event; then, when the face is still
// shown and nobody changed its selection meanwhile, the selection is s, the
// list is built again and redrawn, and a change event follows unless the
// select event was answered `done`.
void select_item(Widget* w, i32 s) {
    Held held(w);
    Cell before = *facet(&w->face, FACE_OBJ_SELECTED);
    bool done = send_face_event(EVENT_SELECT, w, s);
    w = held.widget();
    if (!still_shown(w, held.face.get()) || !same_selection(facet(held.face.get(), FACE_OBJ_SELECTED), before)) return;
    integer::make_at(facet(held.face.get(), FACE_OBJ_SELECTED), s);
    w = build_text(w, "make-text-list-ui");
    if (!w) return;
    os_redraw(w);
    if (!done) send_face_event(EVENT_CHANGE, w, s);
}

i32 text_list_event(Widget* w, i32 type) {
    EventRecord r = delivered_record();
    if (type == EVENT_FOCUS) {
        w = build_text(w, "make-text-list-ui");
        if (w) os_redraw(w);
        return 0;
    }
    i32 count = item_count(&w->face);
    // The rows on screen start here (a click picks among them).
    i32 shown_from = first_line(w);
    Cell* selected = facet(&w->face, FACE_OBJ_SELECTED);
    if (type == EVENT_CLICK) {
        if (TYPE_OF(selected) != TYPE_INTEGER) integer::make_at(selected, 0);
        i64 s = i64(shown_from) + whole_cells(r.y) + 1;
        // A click below the last item selects nothing.
        if (whole_cells(r.y) < 0 || s > count || s == integer::get(selected)) return 1;
        select_item(w, i32(s));
        return 1;
    }
    if (type != EVENT_KEY || (r.code != KEY_UP && r.code != KEY_DOWN)) return 0;
    clamp_first_line(w);
    // A selection past the items (the data shrank) moves from the last one.
    i32 old = TYPE_OF(selected) == TYPE_INTEGER ? integer::get(selected) : 0;
    i32 s = std::clamp(old, 0, count);
    i32 first = first_line(w);
    i32 height, width;
    widget_size(w, &width, &height);
    if (r.code == KEY_UP) {
        if (s > 1) s--;
        if (s - 1 < first && first > 0) first--;
    } else {
        if (s < count) s++;
        if (first < s - height) first++;
    }
    bool moved = first != shown_from;
    w->data = uintptr_t(first);
    if (s != old || TYPE_OF(selected) != TYPE_INTEGER) {
        if (s != 0) select_item(w, s);
    } else if (moved) {
        if ((w = build_text(w, "make-text-list-ui"))) os_redraw(w);
    }
    return 1;
}

// The field's edit state, its caret flag, the caret at the text's end.
void init_field(Widget* w) {
    auto* s = static_cast<FieldState*>(std::calloc(1, sizeof(FieldState)));
    if (!s) fire(ERR_INTERNAL, "no-memory");
    w->data = reinterpret_cast<uintptr_t>(s);
    w->flags |= WIDGET_FLAG_EDITABLE;
    caret_to_end(w);
}

// The operations of each face type shown in its own way (null: the
// default), whether its update also runs when the widget is made, and what
// else it sets up.
struct Kind {
    const char* type;
    UpdateOp update;
    RenderOp render;
    EventOp event;
    bool update_now;
    void (*init)(Widget*);
};
const Kind KINDS[] = {
    {"field", update_field, render_field, field_event, false, init_field},
    {"button", nullptr, render_button, button_event, false, nullptr},
    {"base", nullptr, render_base, nullptr, false, init_base},
    {"progress", update_progress, render_plain, nullptr, true, nullptr},
    {"group-box", nullptr, render_group_box, nullptr, false, nullptr},
    {"check", update_check, render_check, check_event, true, nullptr},
    {"radio", update_radio, render_check, radio_event, true, nullptr},
    {"text-list", update_text_list, nullptr, text_list_event, true, nullptr},
    {"rich-text", layout_rich_text, render_plain, nullptr, true, nullptr},
};

}  // namespace

void init_widget(Widget* w, u32 face_flags) {
    if (w->type == backend_symbol("window")) {
        init_window(w, face_flags);
        return;
    }
    const Kind* kind = nullptr;
    for (const Kind& k : KINDS)
        if (w->type == backend_symbol(k.type)) kind = &k;
    if (!kind) return;
    if (kind->update) w->on_update = kind->update;
    if (kind->render) w->on_render = kind->render;
    if (kind->event) w->on_event = kind->event;
    // Held as a value for the check below: a builder's code may free it.
    Cell handle = handle_of(w);
    try {
        if (kind->init) kind->init(w);
        if (kind->update_now) kind->update(w);
    } catch (...) {
        // A builder whose code destroyed the widget has left nothing to free.
        if (Widget* still = widget_of_handle(&handle)) destroy_widget(still);
        throw;
    }
}

}  // namespace gui
}  // namespace zir
