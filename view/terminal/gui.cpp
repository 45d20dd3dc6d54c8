// The terminal backend's view layer: see gui.hpp.
#include "view/terminal/gui.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "boot/system.hpp"
#include "datatypes/block.hpp"
#include "datatypes/context.hpp"
#include "datatypes/datatype.hpp"
#include "datatypes/handle.hpp"
#include "datatypes/integer.hpp"
#include "datatypes/logic.hpp"
#include "datatypes/pair.hpp"
#include "datatypes/point.hpp"
#include "datatypes/series.hpp"
#include "datatypes/stack.hpp"
#include "datatypes/string.hpp"
#include "datatypes/symbol.hpp"
#include "datatypes/word.hpp"
#include "runtime/collector.hpp"
#include "runtime/fire.hpp"
#include "runtime/handle_table.hpp"
#include "runtime/platform.hpp"
#include "runtime/roots.hpp"
#include "view/terminal/cells.hpp"
#include "view/terminal/draw.hpp"
#include "view/terminal/render.hpp"
#include "view/terminal/terminal.hpp"
#include "view/terminal/text_walk.hpp"
#include "view/terminal/widgets.hpp"

namespace zir {
namespace gui {

using collector::RootCell;

// The one backend state every function here shares: focus, hover, capture, the pressed list, the
// window records and the current window, the redraw flag and the screen size. reset() replaces it
// with a default Backend only after freeing the widgets and records it points to.
Backend backend;

namespace {

// --- Symbols and words ------------------------------------------------------------

// The spellings the backend compares against, in the order they are made.
const char* const SYMBOLS[] = {
    "type", "offset", "size", "text", "image", "color", "menu", "data", "enabled?", "visible?", "selected",
    "flags", "parent", "pane", "state", "rate", "edge", "actors", "extra", "draw", "origin", "padding",
    "scroll", "align", "v-align", "wrap?", "left", "center", "right", "top", "middle", "bottom", "screen",
    "window", "button", "toggle", "check", "radio", "field", "area", "text", "text-list", "progress",
    "slider", "drop-down", "drop-list", "image", "base", "panel", "tab-panel", "group-box", "camera",
    "caret", "scroller", "rich-text", "calendar", "---", "done", "continue", "stop", "ClearType", "bold",
    "italic", "underline", "strike", "border", "backdrop", "font-name", "font-size", "class", "regular",
    "small", "mini", "all-over", "focusable", "over", "draggable", "resize", "no-title", "no-border",
    "no-min", "no-max", "no-buttons", "modal", "popup", "tri-state", "scrollable", "password", "no-sync",
    "fullscreen", "accelerated", "cursor", "arrow", "hand", "I-beam", "cross", "resize-ns", "resize-we",
    "resize-ew", "drag-on", "hint", "border-corners", "round", "border-color"};

// The words it uses as values, made in the global context.
const char* const WORDS[] = {
    "actors", "scroller", "window", "panel", "text", "data", "control", "shift", "command", "alt", "away",
    "down", "up", "mid-down", "mid-up", "alt-down", "alt-up", "aux-down", "aux-up", "wheel", "click",
    "dbl-click", "over", "key", "key-down", "key-up", "ime", "focus", "unfocus", "select", "change", "enter",
    "menu", "close", "move", "resize", "moving", "resizing", "zoom", "pan", "rotate", "two-tap", "press-tap",
    "time", "drawing", "scroll", "ratio", "vertical", "horizontal", "track", "page-left", "page-right",
    "page-up", "page-down", "end", "home", "left", "up", "right", "down", "insert", "delete", "F1", "F2", "F3",
    "F4", "F5", "F6", "F7", "F8", "F9", "F10", "F11", "F12", "left-shift", "right-shift", "left-control",
    "right-control", "left-alt", "right-alt", "left-menu", "right-menu", "left-command", "right-command",
    "caps-lock", "num-lock", "scroll-lock", "pause"};

// All zero until start_up runs, so backend_symbol returns 0 for every spelling before then;
// afterwards index i holds the id for SYMBOLS[i].
i32 symbol_ids[std::size(SYMBOLS)] = {};   // canonical ids (`top`: its own)

// The flag words of a face and their bits, in the order of the vocabulary.
struct FlagWord {
    const char* spelling;
    u32 bit;
};
// get_flags maps each word of a face's `flags` facet through this table; a word that is not listed
// raises invalid-arg instead of being ignored.
const FlagWord FLAG_WORDS[] = {
    {"all-over", FACET_FLAGS_ALL_OVER},     {"focusable", FACET_FLAGS_FOCUSABLE},
    {"tri-state", FACET_FLAGS_TRI_STATE},   {"scrollable", FACET_FLAGS_SCROLLABLE},
    {"password", FACET_FLAGS_PASSWORD},     {"no-sync", FACET_FLAGS_NO_SYNC},
    {"fullscreen", FACET_FLAGS_FULLSCREEN}, {"popup", FACET_FLAGS_POPUP},
    {"modal", FACET_FLAGS_MODAL},           {"resize", FACET_FLAGS_RESIZE},
    {"no-buttons", FACET_FLAGS_NO_BUTTONS}, {"no-max", FACET_FLAGS_NO_MAX},
    {"no-min", FACET_FLAGS_NO_MIN},         {"no-title", FACET_FLAGS_NO_TITLE},
    {"no-border", FACET_FLAGS_NO_BORDER}};
// flag_symbols[i] is the resolved symbol of FLAG_WORDS[i].spelling, filled by start_up; flag_bit
// compares against these in order and returns the first match.
i32 flag_symbols[std::size(FLAG_WORDS)] = {};

// Resolved ids set by start_up: the first nine through backend_symbol, and the last four made
// directly, since those spellings are not in SYMBOLS. The four actions are the series changes
// os_update_facet tests for on a text-list's data.
i32 sym_window, sym_field, sym_rich_text, sym_screen, sym_text_list, sym_drop_list, sym_drop_down, sym_pane, sym_data, sym_remove,
    sym_clear, sym_take, sym_move;

// --- Faces ----------------------------------------------------------------------

// Facet i of a face (valid until the next allocation).
Cell* facet(const Cell* face, i32 i) { return context::value_at(context::cell_of(face->w1), i); }

// Any kind of word: a facet's name reaches the backend as the set-word of
// the face's spec.
bool word_is(const Cell* c, i32 canonical) {
    // The word's symbol is resolved before the compare, so `canonical` must itself be a resolved
    // id, such as those in symbol_ids or the sym_ variables.
    return any_word_q(TYPE_OF(c)) && symbol::resolve(i32(c->w2)) == canonical;
}

// Only a logic true counts: none, or any other type, reads as false, so a missing visible? hides a
// widget and a missing enabled? disables it.
bool true_q(const Cell* c) { return TYPE_OF(c) == TYPE_LOGIC && logic::get(c); }

// The x and y of a pair! or point2D! (0 for anything else).
void read_xy(const Cell* c, float* x, float* y) {
    // A pair 3x4 gives 3.0 and 4.0; a point2D's floats pass through unchanged; any other value,
    // none included, gives a zero box corner or size.
    if (TYPE_OF(c) == TYPE_PAIR) {
        *x = float(pair::x_of(c));
        *y = float(pair::y_of(c));
    } else if (TYPE_OF(c) == TYPE_POINT2D) {
        *x = point2D::x_of(c);
        *y = point2D::y_of(c);
    } else {
        *x = *y = 0;
    }
}

// --- Widgets --------------------------------------------------------------------

u32 handle_type = 0;   // the widgets' handle-table type
// Counted up in os_make_view only after calloc succeeds and down in free_widget, so live_widgets
// reports widgets allocated and not yet freed.
i32 widget_count = 0;

// Defaults installed by os_make_view before init_widget, so a type whose builder sets no handler
// of its own still has one that does nothing.
i32 no_update(Widget*) { return 0; }
i32 no_event(Widget*, i32) { return 0; }

// The window widget above a widget (itself for a window), or null.
Widget* window_of(Widget* w) {
    while (w && w->type != sym_window) w = w->parent;
    // A widget with no window anywhere above it gives null, which callers such as os_redraw and
    // window_record_of treat as "no window".
    return w;
}

// Whether `w` lies below `ancestor`.
bool descendant_q(const Widget* w, const Widget* ancestor) {
    // The depth cap bounds the walk if parent links ever form a cycle; an ancestor more than 257
    // levels up is reported as not found.
    i32 depth = 0;
    for (const Widget* p = w->parent; p && depth <= 256; p = p->parent, depth++)
        if (p == ancestor) return true;
    return false;
}

// The widget being freed, read by drop_parent_link during the handle-table walk; free_widget sets
// it just before that walk and clears it just after, so it is null at all other times.
Widget* forgetting = nullptr;

void drop_parent_link(i32, handle_table::Slot* s) {
    // Run for each slot of the widget type: a child whose parent is the widget being freed loses
    // that link rather than keeping a dangling pointer.
    Widget* w = reinterpret_cast<Widget*>(s->object);
    if (w && w->parent == forgetting) w->parent = nullptr;
}

// Clears every pointer the backend keeps to the widget, then frees it (its
// handle slot is freed by the caller).
void free_widget(Widget* w) {
    Backend& b = backend;
    // The focus held by the widget or by one below it goes back to their
    // window, as when nothing else holds it: keys (Tab, Esc) have somewhere
    // to go. A window freed passes the focus on to the window shown next.
    Widget* refocus = nullptr;
    // Worked out before any pointer is cleared, because afterwards backend.focused no longer shows
    // whether the focus sat in this widget or below it. A window is left out, since its own window
    // is the one going away.
    if (b.focused && w->type != sym_window && (b.focused == w || descendant_q(b.focused, w))) refocus = window_of(w);
    if (b.focused == w) b.focused = nullptr;
    if (b.hovered == w) b.hovered = nullptr;
    if (b.captured == w) b.captured = nullptr;
    if (b.last_window == w) b.last_window = nullptr;
    // Erase-remove drops every occurrence of the widget from the pressed list, not just the first.
    b.pressed.erase(std::remove(b.pressed.begin(), b.pressed.end(), w), b.pressed.end());
    for (HeldWidget& h : held_widgets)
        if (h.widget == w) h.widget = nullptr;
    for (FocusNote& n : focus_notes)
        if (n.widget == w) n.widget = nullptr;
    forget_delivery_target(w);
    forget_timers(w);
    for (WindowRecord* r : b.windows)
        if (r->focused == w) r->focused = nullptr;
    // The parent links of all remaining widgets are cut through drop_parent_link, which reads
    // `forgetting` to know which parent to match.
    forgetting = w;
    handle_table::for_each(handle_type, drop_parent_link);
    forgetting = nullptr;
    if (w->type == sym_window && w->data) {
        // A window's data is its WindowRecord: it leaves the window list, stops being current if
        // it was, and is freed with the widget.
        WindowRecord* r = reinterpret_cast<WindowRecord*>(w->data);
        b.windows.erase(std::remove(b.windows.begin(), b.windows.end(), r), b.windows.end());
        if (b.current == r) b.current = nullptr;
        std::free(r);
        // The last window left is shown in its place.
        if (!b.windows.empty()) os_show_window(b.windows.back()->window);
    } else if (w->type == sym_field || w->type == sym_rich_text) {
        // For fields and rich-text, data is a block of their own, freed here; for other types data
        // is left alone.
        std::free(reinterpret_cast<void*>(w->data));   // the edit state, the laid-out cells
    }
    std::free(w->image_cells);
    std::free(w);
    widget_count--;
    // The focus moves only after the widget is freed, so change_focus never touches it; `refocus`
    // is a window other than w, and its data is its record.
    if (refocus) change_focus(refocus, reinterpret_cast<WindowRecord*>(refocus->data));
}

// The collector's release of a widget no value names any more.
void release_widget(uintptr_t object) {
    // Called through the handle table when a widget slot is released (the function is registered
    // in start_up); a zero object is skipped.
    if (object) free_widget(reinterpret_cast<Widget*>(object));
}

void keep_ui_text(i32, handle_table::Slot* s) {
    Widget* w = reinterpret_cast<Widget*>(s->object);
    // Keeps each widget's text node alive across a collection; a widget with ui_text 0 has none to
    // keep.
    if (w && w->ui_text) collector::keep(w->ui_text);
}

void keep_widget(Widget* w) {
    if (!w) return;
    // Marks the one face cell stored in the widget and its handle slot, so the face and the widget
    // outlive the collection; null is accepted, because several of the roots passed in may be
    // empty.
    collector::mark_values(&w->face, &w->face + 1);
    handle_table::mark(w->slot, 0);
}

// The collector's roots of the backend: every window's face (its pane holds
// the faces below, whose `state` handles keep their widgets), the window
// widgets themselves, the targets of the deliveries under way, the widgets the input
// goes to, and every widget's text.
void mark_backend() {
    // Each window and the widget focused in it are kept, even when no value in the language still
    // names them.
    for (WindowRecord* r : backend.windows) {
        keep_widget(r->window);
        keep_widget(r->focused);
    }
    for (Widget* w : {backend.focused, backend.hovered, backend.captured, backend.last_window}) keep_widget(w);
    for (Widget* w : backend.pressed) keep_widget(w);
    for_each_delivery_target(keep_widget);
    handle_table::for_each(handle_type, keep_ui_text);
}

// Guards the collector registration so a second start_up does not add mark_backend twice.
bool registered = false;

// The timer of a `rate` facet (none: no timer).
void start_rate(Widget* w, const Cell* rate) {
    // A rate of none starts no timer; other rates go through rate_interval, which os_make_view and
    // os_update_view have already called to refuse a rate it cannot time.
    if (TYPE_OF(rate) != TYPE_NONE) set_timer(w, rate_interval(rate));
}

void set_box_flags(Widget* w, const Cell* face) {
    if (true_q(facet(face, FACE_OBJ_VISIBLE))) w->flags &= ~WIDGET_FLAG_HIDDEN;
    else w->flags |= WIDGET_FLAG_HIDDEN;
    if (true_q(facet(face, FACE_OBJ_ENABLED))) w->flags &= ~WIDGET_FLAG_DISABLED;
    else w->flags |= WIDGET_FLAG_DISABLED;
}

void grow(WindowRecord* r, const Widget* w) {
    // Widens the record's box to cover the widget: a record at 0,0-10,5 and a widget at 8,2-14,3
    // give 0,0-14,5.
    r->x1 = std::min(r->x1, w->x1);
    r->y1 = std::min(r->y1, w->y1);
    r->x2 = std::max(r->x2, w->x2);
    r->y2 = std::max(r->y2, w->y2);
}

// Removes the face from a font's or para's parent block (by identity).
void unlink_parent(const Cell* face, const Cell* holder, i32 index) {
    // The holder may be none or lack the field (a face without font or para), in which case there
    // is nothing to unlink.
    if (!object_field_q(holder, index)) return;
    Cell* list = facet(holder, index);
    if (TYPE_OF(list) != TYPE_BLOCK) return;
    i32 n = block::cell_count(series::buffer_of(list));
    for (i32 i = 0; i < n; i++) {
        const Cell* c = block::cell_at(list->w2, i);
        // Identity is the object's context in w1, so another face with equal contents is not
        // matched.
        if (TYPE_OF(c) == TYPE_OBJECT && c->w1 == face->w1) {
            // Only the first occurrence is removed, and the loop ends there, before the shortened
            // block could be read further.
            block::remove_range(list, i, 1);
            return;
        }
    }
}

// The faces below are walked from a face that had a widget (and from the
// face destroyed itself): a pane that holds a face above it then ends the
// walk there, its widget being gone.
void destroy_face(const Cell* face, i32 depth) {
    // The depth cap bounds recursion through panes that hold each other.
    if (!face_q(face) || depth > 256) return;
    // The face is rooted because destroy_widget and block changes may run code or allocate, and
    // `face_in` may not stay valid.
    RootCell hold(*face);
    Widget* w = face_handle_q(hold.get());
    // Below the top, a face with no widget ends its branch: it was never made or was already
    // destroyed. At depth 0 the walk still goes on into the pane.
    if (!w && depth > 0) return;
    if (w) {
        unlink_parent(hold.get(), facet(hold.get(), FACE_OBJ_FONT), FONT_OBJ_PARENT);
        unlink_parent(hold.get(), facet(hold.get(), FACE_OBJ_PARA), PARA_OBJ_PARENT);
        destroy_widget(w);
        // The state facet is reset to none, so the face no longer names a widget that has been
        // freed.
        cell::init(facet(hold.get(), FACE_OBJ_STATE), TYPE_NONE);
    }
    Cell* pane = facet(hold.get(), FACE_OBJ_PANE);
    if (TYPE_OF(pane) != TYPE_BLOCK) return;
    RootCell list(*pane);
    for (i32 i = series::head_index(list.get());; i++) {
        // The count is read again on each pass because destroying a child (unlink_parent, a
        // window's code) may change the pane; the child is copied since a cell pointer stays valid
        // only until the next allocation.
        if (i >= block::cell_count(series::buffer_of(list.get()))) break;
        Cell child = *block::cell_at(list->w2, i);
        destroy_face(&child, depth + 1);
    }
}

// `system/view/auto-sync?` (null when missing).
Cell* auto_sync_cell() { return const_cast<Cell*>(boot::system_field({"view", "auto-sync?"})); }

}  // namespace

// --- Start-up ---------------------------------------------------------------------

void start_up() {
    // The old recording setting is saved and restored, so a caller that was already recording
    // keeps it.
    bool was = boot::recording;
    boot::recording = true;
    for (size_t i = 0; i < std::size(SYMBOLS); i++) {
        i32 id = symbol::make(SYMBOLS[i]);
        symbol_ids[i] = std::strcmp(SYMBOLS[i], "top") == 0 ? id : symbol::resolve(id);
    }
    for (const char* w : WORDS) word::load(w);
    boot::recording = was;
    for (size_t i = 0; i < std::size(FLAG_WORDS); i++)
        flag_symbols[i] = symbol::resolve(symbol::make(FLAG_WORDS[i].spelling));
    sym_window = backend_symbol("window");
    sym_field = backend_symbol("field");
    sym_rich_text = backend_symbol("rich-text");
    sym_screen = backend_symbol("screen");
    sym_text_list = backend_symbol("text-list");
    sym_drop_list = backend_symbol("drop-list");
    sym_drop_down = backend_symbol("drop-down");
    sym_pane = backend_symbol("pane");
    sym_data = backend_symbol("data");
    sym_remove = symbol::resolve(symbol::make("remove"));
    sym_clear = symbol::resolve(symbol::make("clear"));
    sym_take = symbol::resolve(symbol::make("take"));
    sym_move = symbol::resolve(symbol::make("move"));
    // The collector root is registered once, but the handle type below is registered on every
    // start_up, and handle_type takes the latest id.
    if (!registered) {
        collector::register_(mark_backend);
        registered = true;
    }
    handle_type = u32(handle_table::register_type(reinterpret_cast<uintptr_t>(&backend), release_widget));
}

// Linear search over SYMBOLS; the first match wins, and a spelling not in SYMBOLS gives 0.
i32 backend_symbol(const char* spelling) {
    for (size_t i = 0; i < std::size(SYMBOLS); i++)
        if (std::strcmp(SYMBOLS[i], spelling) == 0) return symbol_ids[i];
    return 0;
}

void init(i32 color_support) {
    // A color support of 2 is kept; any other value, 0 included, becomes 4.
    backend.color_support = color_support == 2 ? 2 : 4;
    backend.pressed.reserve(16);
    // Falls back to 80 by 24 when the terminal size cannot be read.
    get_screen_size(&backend.columns, &backend.rows);
}

namespace {
void free_slot_widget(i32 index, handle_table::Slot* s) {
    // Frees the widget and then its slot for each live widget slot during a reset.
    if (s->object) free_widget(reinterpret_cast<Widget*>(s->object));
    handle_table::free(index, false);
}
}  // namespace

void reset() {
    // Skipped while handle_type is still 0, that is, before start_up has registered the type.
    if (handle_type) handle_table::for_each(handle_type, free_slot_widget);
    // Widgets go first: freeing a window widget already removes and frees its record, and records
    // still listed are freed here before the state is replaced.
    for (WindowRecord* r : backend.windows) std::free(r);
    backend = Backend{};
    reset_loop();
}

i32 live_widgets() { return widget_count; }

void destroy_widget(Widget* w) {
    // The slot is read first because free_widget frees w.
    i32 slot = w->slot;
    free_widget(w);
    handle_table::free(slot, false);
}

// --- Flags ----------------------------------------------------------------------

namespace {
u32 flag_bit(const Cell* word) {
    // The word's symbol is resolved so it can be compared with flag_symbols; a word not in
    // FLAG_WORDS raises invalid-arg.
    i32 s = symbol::resolve(i32(word->w2));
    for (size_t i = 0; i < std::size(FLAG_WORDS); i++)
        if (flag_symbols[i] == s) return FLAG_WORDS[i].bit;
    fire(ERR_SCRIPT, "invalid-arg", word);
}
}  // namespace

// A single word gives its bit, a block gives the OR of its words from its head onward, and
// anything else (none) gives 0. For example, [modal popup] gives FACET_FLAGS_MODAL |
// FACET_FLAGS_POPUP; a non-word in the block raises invalid-arg with a copy of that cell.
u32 get_flags(const Cell* flags) {
    u32 t = TYPE_OF(flags);
    if (t == TYPE_WORD) return flag_bit(flags);
    if (t != TYPE_BLOCK) return 0;
    u32 bits = 0;
    i32 n = block::cell_count(series::buffer_of(flags));
    for (i32 i = series::head_index(flags); i < n; i++) {
        const Cell* c = block::cell_at(flags->w2, i);
        if (TYPE_OF(c) != TYPE_WORD) {
            Cell copy = *c;
            fire(ERR_SCRIPT, "invalid-arg", &copy);
        }
        bits |= flag_bit(c);
    }
    return bits;
}

// --- Widgets and handles ----------------------------------------------------------

Widget* widget_of_handle(const Cell* h) {
    // Anything that is not a live handle with a slot gives null, as does a slot of another handle
    // type, so handles of other kinds never pass as widgets.
    if (TYPE_OF(h) != TYPE_HANDLE || h->w3 == handle::NO_SLOT || !handle::live_q(h)) return nullptr;
    handle_table::Slot* s = handle_table::slot(i32(h->w3));
    if ((s->type & handle_table::TYPE_INDEX_MASK) != handle_type) return nullptr;
    return reinterpret_cast<Widget*>(s->object);
}

// The widget's handle is the cell at the head of the face's `state` block; the cell after it holds
// the change mask that os_update_view reads and clears.
Widget* face_handle_q(const Cell* face) {
    if (!face_q(face)) return nullptr;
    const Cell* state = facet(face, FACE_OBJ_STATE);
    if (TYPE_OF(state) != TYPE_BLOCK) return nullptr;
    if (series::head_index(state) >= block::cell_count(series::buffer_of(state))) return nullptr;
    return widget_of_handle(block::cell_at(state->w2, series::head_index(state)));
}

bool window_q(const Widget* w) { return w->type == sym_window; }

// Null-safe: a null widget has no focus.
bool has_focus_q(const Widget* w) { return w && (w->flags & WIDGET_FLAG_FOCUSED); }

// Null gives 0, so callers need not test the widget first.
uintptr_t widget_data(const Widget* w) { return w ? w->data : 0; }

void set_widget_ui(Widget* w, u32 node) {
    if (w) w->ui_text = node;
}

Cell* push_widget_handle(Widget* w) {
    // Pushes a handle naming w, with the slot's current generation in w1. Callers pop it at once
    // and keep a rooted copy, so the widget can be looked up again after code that may free it.
    Cell* c = stack::push_slot();
    cell::init(c, TYPE_UNSET);
    handle_table::Slot* s = handle_table::slot(w->slot);
    c->header = TYPE_HANDLE;
    c->w1 = handle::CLASS_WINDOW | (s->generation << handle_table::GENERATION_SHIFT);
    c->w2 = u32(reinterpret_cast<uintptr_t>(w));
    c->w3 = u32(w->slot);
    return c;
}

WindowRecord* window_record_of(Widget* w) {
    Widget* win = window_of(w);
    return win ? reinterpret_cast<WindowRecord*>(win->data) : nullptr;
}

void change_focus(Widget* w, WindowRecord* r) {
    // With no record given, the current window's record takes note of the new focus.
    if (!r) r = backend.current;
    Widget* old = backend.focused;
    // The flag is moved even when the widget does not change, but notes are queued only on a real
    // change: unfocus for the old widget first, then focus for the new.
    if (old) old->flags &= ~WIDGET_FLAG_FOCUSED;
    if (r) r->focused = w;
    backend.focused = w;
    if (w) w->flags |= WIDGET_FLAG_FOCUSED;
    if (old == w) return;
    if (old) focus_notes.push_back({old, EVENT_UNFOCUS});
    if (w) focus_notes.push_back({w, EVENT_FOCUS});
}

Widget* os_make_view(const Cell* face_in, Widget* parent) {
    RootCell face(*face_in);
    u32 face_flags = get_flags(facet(face.get(), FACE_OBJ_FLAGS));
    // Called for its check alone and its result dropped: a bad rate raises here, before the widget
    // is allocated or counted.
    rate_interval(facet(face.get(), FACE_OBJ_RATE));   // a rate it cannot time is refused before anything is made
    Cell* offset = facet(face.get(), FACE_OBJ_OFFSET);
    // A pair offset is rewritten in the face as a point2D, so later reads see floats.
    if (TYPE_OF(offset) == TYPE_PAIR) point2D::make_at(offset, float(pair::x_of(offset)), float(pair::y_of(offset)));
    u32 flags = 0;
    if (TYPE_OF(facet(face.get(), FACE_OBJ_SIZE)) == TYPE_PAIR) flags |= WIDGET_FLAG_PAIR_SIZE;
    if (face_flags & FACET_FLAGS_ALL_OVER) flags |= WIDGET_FLAG_ALL_OVER;
    if (face_flags & FACET_FLAGS_FOCUSABLE) flags |= WIDGET_FLAG_FOCUSABLE;
    if (face_flags & FACET_FLAGS_PASSWORD) flags |= WIDGET_FLAG_PASSWORD;
    if (face_flags & FACET_FLAGS_FULLSCREEN) flags |= WIDGET_FLAG_FULLSCREEN;
    const Cell* type = facet(face.get(), FACE_OBJ_TYPE);
    i32 type_id = any_word_q(TYPE_OF(type)) ? symbol::resolve(i32(type->w2)) : 0;
    // A window's offset is forced to 0x0 in the face.
    if (type_id == sym_window) point2D::make_at(facet(face.get(), FACE_OBJ_OFFSET), 0, 0);

    // calloc zeroes every field, so data, image_cells and every pointer not set below start as
    // null.
    Widget* w = static_cast<Widget*>(std::calloc(1, sizeof(Widget)));
    if (!w) fire(ERR_INTERNAL, "no-memory");
    widget_count++;
    w->type = type_id;
    w->flags = flags;
    set_box_flags(w, face.get());
    w->parent = parent;
    w->on_update = no_update;
    w->on_render = render_default;
    w->on_event = no_event;
    // The face is stored by value in the widget; keep_widget marks this copy, which keeps the face
    // alive while the widget is reachable.
    w->face = face.value;
    cell::clear_new_line(&w->face);
    float x, y, width, height;
    read_xy(facet(face.get(), FACE_OBJ_OFFSET), &x, &y);
    read_xy(facet(face.get(), FACE_OBJ_SIZE), &width, &height);
    w->x1 = x;
    w->y1 = y;
    w->x2 = x + width;
    w->y2 = y + height;
    // The slot is taken only after the box and flags are set, so the widget is complete before
    // anything can look it up by handle.
    w->slot = handle_table::alloc(reinterpret_cast<uintptr_t>(w), handle_type);

    // The type's own operations (widgets.cpp); a builder that raises leaves
    // nothing behind. A builder's code may free the parent (a reaction
    // closing the window): it is looked up again after.
    if (parent) {
        // The parent is rooted as a handle and not kept as a pointer because init_widget may run
        // code that frees it; a freed parent then reads back as null and the steps below are
        // skipped.
        RootCell parent_handle(*push_widget_handle(parent));
        stack::pop(1);
        init_widget(w, face_flags);
        parent = widget_of_handle(parent_handle.get());
    } else {
        init_widget(w, face_flags);
    }

    if (parent) {
        // A window grows its own record; any other widget directly under a window grows that
        // window's record.
        if (type_id == sym_window) grow(reinterpret_cast<WindowRecord*>(w->data), w);
        else if (parent->type == sym_window && parent->data) grow(reinterpret_cast<WindowRecord*>(parent->data), w);
        WindowRecord* r = window_record_of(w);
        if (r) {
            // Counts the editable widgets in the window; os_show_window hides the terminal cursor
            // when this count is zero.
            if (w->flags & WIDGET_FLAG_EDITABLE) r->carets++;
            // The first focusable widget made takes the focus from a window that has none or holds
            // it itself.
            if ((!r->focused || r->focused == r->window) && (w->flags & WIDGET_FLAG_FOCUSABLE)) change_focus(w, r);
        }
        // Image cells are made only for widgets with a parent.
        make_image_cells(w);
    }
    start_rate(w, facet(face.get(), FACE_OBJ_RATE));
    return w;
}

void os_redraw(Widget* w) {
    // A null widget means the focused one; the redraw flag is set only when the widget's window is
    // the current one, so a window that is not shown is never redrawn.
    if (!w) w = backend.focused;
    Widget* win = window_of(w);
    if (win && backend.current && backend.current == reinterpret_cast<WindowRecord*>(win->data))
        backend.redraw = true;
}

// Applies the changes named by the mask after the handle in `state`, one bit per FACE_OBJ index; a
// missing or non-integer mask means no changes, but the widget's own update still runs.
void os_update_view(const Cell* face_in) {
    RootCell face(*face_in);
    Widget* w = face_handle_q(face.get());
    if (!w) return;
    Cell* state = facet(face.get(), FACE_OBJ_STATE);
    Cell* mask_cell = block::cell_count(series::buffer_of(state)) > series::head_index(state) + 1
                          ? block::cell_at(state->w2, series::head_index(state) + 1)
                          : nullptr;
    u32 changes = mask_cell && TYPE_OF(mask_cell) == TYPE_INTEGER ? u32(integer::get(mask_cell)) : 0;
    if (changes & (1u << FACE_OBJ_RATE)) {
        const Cell* rate = facet(face.get(), FACE_OBJ_RATE);
        rate_interval(rate);   // refused before the old timer stops
        kill_timer(w);
        start_rate(w, facet(face.get(), FACE_OBJ_RATE));
    }
    if (changes & (1u << FACE_OBJ_OFFSET)) {
        float x, y;
        read_xy(facet(face.get(), FACE_OBJ_OFFSET), &x, &y);
        // Moving keeps the size: a box at 2,3-12,8 moved to 5,3 becomes 5,3-15,8.
        w->x2 += x - w->x1;
        w->y2 += y - w->y1;
        w->x1 = x;
        w->y1 = y;
    }
    if (changes & (1u << FACE_OBJ_SIZE)) {
        float width, height;
        read_xy(facet(face.get(), FACE_OBJ_SIZE), &width, &height);
        w->x2 = w->x1 + width;
        w->y2 = w->y1 + height;
        // A window's record is set to its new box outright, not grown.
        if (w->type == sym_window && w->data) {
            WindowRecord* r = reinterpret_cast<WindowRecord*>(w->data);
            r->x1 = w->x1;
            r->y1 = w->y1;
            r->x2 = w->x2;
            r->y2 = w->y2;
        }
    }
    if ((changes & (1u << FACE_OBJ_SELECTED)) && w->type == sym_window) {
        const Cell* selected = facet(face.get(), FACE_OBJ_SELECTED);
        WindowRecord* r = reinterpret_cast<WindowRecord*>(w->data);
        // A selected of none hands the focus to the window itself; a face without a widget leaves
        // the focus where it is.
        if (TYPE_OF(selected) == TYPE_NONE) change_focus(w, r);
        else if (Widget* target = face_handle_q(selected)) change_focus(target, r);
    }
    if (changes & (1u << FACE_OBJ_ENABLED)) {
        if (true_q(facet(face.get(), FACE_OBJ_ENABLED))) w->flags &= ~WIDGET_FLAG_DISABLED;
        else w->flags |= WIDGET_FLAG_DISABLED;
    }
    if (changes & (1u << FACE_OBJ_VISIBLE)) {
        if (true_q(facet(face.get(), FACE_OBJ_VISIBLE))) w->flags &= ~WIDGET_FLAG_HIDDEN;
        else w->flags |= WIDGET_FLAG_HIDDEN;
    }
    if (changes & (1u << FACE_OBJ_FLAGS)) {
        u32 bits = get_flags(facet(face.get(), FACE_OBJ_FLAGS));
        // Only all-over and password are read again; focusable and fullscreen keep the values set
        // at creation.
        w->flags &= ~(WIDGET_FLAG_ALL_OVER | WIDGET_FLAG_PASSWORD);
        if (bits & FACET_FLAGS_ALL_OVER) w->flags |= WIDGET_FLAG_ALL_OVER;
        if (bits & FACET_FLAGS_PASSWORD) w->flags |= WIDGET_FLAG_PASSWORD;
    }
    // The image is scaled to the face: a new size makes its cells again.
    if ((changes & (1u << FACE_OBJ_IMAGE)) || ((changes & (1u << FACE_OBJ_SIZE)) && w->image_cells))
        make_image_cells(w);
    // A changed `draw` block shows its failure again.
    if (changes & (1u << FACE_OBJ_DRAW)) w->draw_error_shown = 0;
    // The widget's own update runs with automatic synchronisation off, and
    // gives it back however it ends (a builder may raise).
    struct SyncOff {
        Cell saved;
        bool had = false;
        // When system/view/auto-sync? exists its value is saved and set to false; the destructor
        // restores it only if it was saved, even if on_update raises.
        SyncOff() {
            if (Cell* sync = auto_sync_cell()) {
                saved = *sync;
                had = true;
                logic::make_at(sync, false);
            }
        }
        ~SyncOff() {
            if (Cell* sync = auto_sync_cell(); sync && had) *sync = saved;
        }
    };
    // The update may run language code that frees the widget.
    RootCell handle(*push_widget_handle(w));
    stack::pop(1);
    {
        SyncOff off;
        w->on_update(w);
    }
    // The redraw is asked for only if the handle still names a live widget after the update.
    if (Widget* still = widget_of_handle(handle.get())) os_redraw(still);
    // The widget may be gone if the update destroyed it: the mask is the face's.
    state = facet(face.get(), FACE_OBJ_STATE);
    if (TYPE_OF(state) == TYPE_BLOCK && block::cell_count(series::buffer_of(state)) > series::head_index(state) + 1) {
        Cell* mask = block::cell_at(state->w2, series::head_index(state) + 1);
        // The mask is cleared so the same changes are not applied twice.
        integer::make_at(mask, 0);
    }
}

// For a text-list whose data block shrank, w->data is cut back to the changed index and the
// selection clamped. For example, with 5 items left, index 2 and w->data 4, data becomes 2; a
// selected of 7 with part 1 becomes 4.
void os_update_facet(const Cell* owner, const Cell* word, const Cell*, const Cell* action, const Cell*, i32 index,
                     i32 part) {
    RootCell face(*owner);
    if (!face_q(face.get())) return;
    if (word_is(word, sym_data)) {
        if (Widget* w = face_handle_q(face.get())) {
            Cell* data = facet(face.get(), FACE_OBJ_DATA);
            if (w->type == sym_text_list && TYPE_OF(data) == TYPE_BLOCK &&
                (word_is(action, sym_remove) || word_is(action, sym_clear) || word_is(action, sym_take) ||
                 word_is(action, sym_move))) {
                i32 length = series::rest_length(data);
                if (i64(w->data) > index) w->data = uintptr_t(std::max(index, 0));
                // A change from index 0 covering the whole remaining length resets w->data to 0.
                if (index == 0 && part >= length) w->data = 0;
                Cell* selected = facet(face.get(), FACE_OBJ_SELECTED);
                if (TYPE_OF(selected) == TYPE_INTEGER)
                    integer::make_at(selected, std::max(0, std::min(integer::get(selected), length - part)));
            } else if ((w->type == sym_drop_list || w->type == sym_drop_down) && part == 0) {
                // For drop-lists and drop-downs, a data change with part 0 skips the view update.
                return;
            }
        }
    }
    os_update_view(face.get());
}

void os_destroy_view(const Cell* face, bool) {
    // Destroys the face's widget and those below it, then posts a quit message and redraws the
    // current window if windows remain.
    destroy_face(face, 0);
    post_quit_msg();
    if (!backend.windows.empty() && backend.current) os_redraw(backend.current->window);
}

void os_show_window(Widget* w) {
    Widget* win = window_of(w);
    if (!win || !win->data) return;
    // Making a window current also restores the focus it last had, or gives the focus to the
    // window itself.
    WindowRecord* r = reinterpret_cast<WindowRecord*>(win->data);
    // The window already current keeps its pointer state: a face dragged
    // in it shows its parent, the window, at every move, and a pointer
    // that got ahead of the face must stay captured.
    bool switched = backend.current != r;
    backend.current = r;
    change_focus(r->focused ? r->focused : win, r);
    // A window without editable widgets hides the cursor, but only while the terminal is active.
    if (r->carets == 0 && terminal::active) terminal::hide_cursor();
    if (switched) {
        backend.hovered = nullptr;
        backend.captured = nullptr;
        // Only a real switch clears hover, capture and pressed, since those refer to widgets of
        // the window left.
        backend.pressed.clear();
    }
    os_redraw(win);
}

// --- Measures ---------------------------------------------------------------------

void get_screen_size(i32* columns, i32* rows) {
    int c = 0, r = 0;
    if (!platform::terminal_size(&c, &r) || c <= 0 || r <= 0) {
        c = 80;
        r = 24;
    }
    *columns = c;
    *rows = r;
}

void text_extent(const Cell* text, i32 limit, i32* columns, i32* lines) {
    // Walks from the head to the string's absolute length; `limit` goes to TextWalker unchanged,
    // and get_text_size passes -1.
    TextWalker walk(limit);
    i32 n = string::zs_abs_length(text);
    for (i32 i = series::head_index(text); i < n; i++) walk.place(string::get_char_at(text, i));
    *columns = walk.widest();
    *lines = walk.lines();
}

void get_text_size(const Cell* text, float* width, float* height) {
    i32 columns, lines;
    text_extent(text, -1, &columns, &lines);
    *width = float(columns);
    *height = float(lines);
}

void update_font(const Cell* font, i32 flags) {
    if (!object_field_q(font, FONT_OBJ_STATE)) return;
    // Flag values 0 to 3 and 5 reset the font's state to none; other values leave it alone, as
    // does a font without a state field.
    if ((flags >= 0 && flags <= 3) || flags == 5) cell::init(facet(font, FONT_OBJ_STATE), TYPE_NONE);
}

void update_para(const Cell* face, i32) {
    if (!face_q(face) || !any_word_q(TYPE_OF(facet(face, FACE_OBJ_TYPE)))) return;
    // Only a face whose type is a word and whose state holds a mask after the handle can take the
    // para bit.
    Cell* state = facet(face, FACE_OBJ_STATE);
    if (TYPE_OF(state) != TYPE_BLOCK || block::cell_count(series::buffer_of(state)) <= series::head_index(state) + 1)
        return;
    Cell* mask = block::cell_at(state->w2, series::head_index(state) + 1);
    // Sets the para bit in the change mask, keeping the bits already set, so the next
    // os_update_view sees the para as changed.
    if (TYPE_OF(mask) == TYPE_INTEGER) integer::make_at(mask, i32(u32(integer::get(mask)) | (1u << FACE_OBJ_PARA)));
}

}  // namespace gui
}  // namespace zir
