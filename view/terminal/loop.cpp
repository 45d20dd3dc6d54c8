// The terminal backend's event loop, its timers and the delivery of events:
// see gui.hpp.
//
// Frame time is CLOCK_MONOTONIC in 64-bit milliseconds, and timers advance
// by the time that really passed since they last ran: a wait that input cut
// short counts for what it lasted, a slow frame for all it took, and the
// count never wraps.
#include <time.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "boot/system.hpp"
#include "console/terminal.hpp"
#include "console/tty.hpp"
#include "datatypes/block.hpp"
#include "datatypes/context.hpp"
#include "datatypes/event.hpp"
#include "datatypes/integer.hpp"
#include "datatypes/logic.hpp"
#include "datatypes/pair.hpp"
#include "datatypes/series.hpp"
#include "datatypes/stack.hpp"
#include "datatypes/symbol.hpp"
#include "datatypes/time.hpp"
#include "datatypes/word.hpp"
#include "evaluator/interpreter.hpp"
#include "loader/lexer.hpp"
#include "runtime/collector.hpp"
#include "runtime/fire.hpp"
#include "view/terminal/gui.hpp"
#include "view/terminal/screen.hpp"
#include "view/terminal/terminal.hpp"

namespace zir {
namespace gui {

using collector::RootCell;

i32 loop_count = 0;
std::string input;

void post_quit_msg() { loop_count--; }

u64 monotonic_ms() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return u64(t.tv_sec) * 1000u + u64(t.tv_nsec) / 1000000u;
}

u64 (*clock_ms)() = monotonic_ms;
int (*frame_wait)(int timeout_ms, std::string* into) = tty::wait_input;

bool mouse_wanted() {
    const Cell* flag = boot::system_field({"view", "platform", "mouse-event?"});
    return flag && TYPE_OF(flag) == TYPE_LOGIC && logic::get(flag);
}

namespace {

// Event type codes the loop hands out.

// Reads of the terminal in one look: a paste larger than this waits for the
// next frame.
constexpr int READS_PER_LOOK = 64;
// Input kept for the input step; what a frame reads beyond it is dropped.
constexpr size_t INPUT_LIMIT = size_t(1) << 20;

// Waiting levels running now (the outermost owns the terminal), the loop
// count the outermost one started from, and when the timers last ran.
i32 running = 0;
i32 base_level = 0;
u64 last_tick = 0;
bool ticking = false;   // last_tick holds a time

// A throw that escaped an actor (left pending after a delivery): the frame
// ends one level for it.
bool throw_seen = false;

// After language code ran: an error on its way to a `try` further out goes
// on (it travels as a pending exit, see datatypes/stack.hpp); any other exit
// still pending ends one level of the loop.
void settle_pending() {
    if (!stack::pending) return;
    if (stack::pending == stack::THROW_ERROR) stack::raise_pending();
    stack::take_pending();
    throw_seen = true;
}

// ------------------------------------------------------------ deliveries

struct Delivery {
    Widget* target;
    float x, y;
    i32 code;
    float delta;
    u64 sequence;
};
std::vector<Delivery> deliveries;
u64 next_sequence = 1;
constexpr size_t MAX_DELIVERIES = 256;   // the slot is 8 bits of the event cell

bool read_record(u32 slot, u64 sequence, event::Record* out) {
    if (slot >= deliveries.size() || deliveries[slot].sequence != sequence) return false;
    const Delivery& d = deliveries[slot];
    *out = {d.target ? &d.target->face : nullptr, d.x, d.y, d.code, d.delta};
    return true;
}

// One delivery on the stack for as long as the scope lives (errors
// included).
struct DeliveryScope {
    u32 slot;
    DeliveryScope(Widget* w, const EventRecord& r) : slot(begin_delivery(w, r.x, r.y, r.code, r.delta)) {}
    ~DeliveryScope() { end_delivery(); }
    Widget* target() const { return deliveries[slot].target; }
    DeliveryScope(const DeliveryScope&) = delete;
    DeliveryScope& operator=(const DeliveryScope&) = delete;
};

// ---------------------------------------------------------------- timers

std::vector<Timer> timers;
i32 timer_runs = 0;   // run_timers levels under way: records are only marked dead meanwhile

void drop(size_t i) {
    if (timer_runs > 0) timers[i].widget = nullptr;
    else timers.erase(timers.begin() + std::ptrdiff_t(i));
}

struct TimerRun {
    TimerRun() { timer_runs++; }
    ~TimerRun() {
        if (--timer_runs > 0) return;
        std::erase_if(timers, [](const Timer& t) { return t.widget == nullptr; });
    }
};

// ----------------------------------------------------------------- frames

// The screen face (the first of `system/view/screens`), or null.
Cell* screen_face() {
    const Cell* screens = boot::system_field({"view", "screens"});
    if (!screens || TYPE_OF(screens) != TYPE_BLOCK || series::rest_length(screens) < 1) return nullptr;
    Cell* face = block::cell_at(screens->w2, series::head_index(screens));
    return face_q(face) ? face : nullptr;
}

// Bytes read, kept for the input step (up to INPUT_LIMIT), and when.
void keep_input(const std::string& got) {
    if (got.empty()) return;
    input_stamp = clock_ms();
    if (input.size() < INPUT_LIMIT) input.append(got, 0, INPUT_LIMIT - input.size());
}

// Reads what the terminal sent while the UI is on; answers whether anything
// came. A size change is handled at once, a hang-up ends every level.
bool look() {
    if (!terminal::active) return false;   // standard input is the script's
    bool seen = false;
    std::string got;
    for (int i = 0; i < READS_PER_LOOK; i++) {
        int r = frame_wait(0, &got);
        if (r == tty::WAIT_INPUT) {
            seen = true;
            continue;
        }
        if (r == tty::WAIT_RESIZE) {
            resize();
            continue;
        }
        if (r == tty::WAIT_HANG_UP) hang_up();
        break;
    }
    keep_input(got);
    return seen;
}

// Whether the input left is a sequence cut off (a lone Esc) waiting out its
// time-out: a no-wait pass runs a frame for it, as no more bytes may ever
// come to end it.
bool cut_off_waiting() {
    if (input_read >= input.size()) return false;
    const u8* rest = reinterpret_cast<const u8*>(input.data()) + input_read;
    return terminal::decode_key(rest, input.size() - input_read, false).used == 0;
}

// Waits the rest of the frame; input, a size change or a hang-up ends the
// wait early.
void wait_rest(u64 frame_start) {
    u64 now = clock_ms();
    u64 spent = now >= frame_start ? now - frame_start : 0;
    if (spent >= u64(FRAME_MS)) return;
    std::string got;
    int r = frame_wait(FRAME_MS - int(spent), terminal::active ? &got : nullptr);
    if (r == tty::WAIT_RESIZE) resize();
    else if (r == tty::WAIT_HANG_UP && terminal::active) hang_up();
    keep_input(got);
}

// The outermost level's terminal: the UI, then the alternate screen when a
// window asked for it, and mouse reporting as the platform wants it.
void take_terminal() {
    if (!terminal::enter_ui()) return;
    if (backend.alternate_screen) terminal::set_alternate_screen(true);
    terminal::set_mouse_reporting(mouse_wanted());
}

// Everything the outermost level set, undone; the input nobody read dropped.
void give_terminal_back() {
    if (!terminal::active) {
        drop_input();
        return;
    }
    leave_view();
    terminal::set_mouse_reporting(false);
    terminal::set_alternate_screen(false);
    terminal::show_cursor();
    terminal::leave_ui();
    tty::discard_input();
    drop_input();
}

// Whether a global word holds a function.
bool library_has(const char* name) {
    Cell w = *word::load(name);
    const Cell* v = interpreter::word_value_q(&w);
    return v && TYPE_OF(v) == TYPE_FUNCTION;
}

// Closes the windows still open when the outermost level ends: taken from
// their screen as `unview/all` does, so the view engine forgets them too;
// any left (made without a screen) are destroyed. The loop count is the
// caller's again afterwards.
void close_windows() {
    if (backend.windows.empty()) return;
    struct KeepCount {
        i32 saved = loop_count;
        ~KeepCount() {
            loop_count = saved;
            throw_seen = false;
        }
    } keep_count;
    if (library_has("unview") && library_has("attempt")) {
        static const char code[] = "attempt [unview/all]";
        RootCell block;
        lexer::transcode(block.get(), reinterpret_cast<const u8*>(code), i64(sizeof code - 1), lexer::Options{},
                         nullptr, nullptr, nullptr, nullptr);
        stack::KeepTop keep;
        interpreter::eval_block(block.get(), false);
        settle_pending();
    }
    while (!backend.windows.empty()) {
        WindowRecord* r = backend.windows.back();
        if (!r->window) {
            backend.windows.pop_back();
            std::free(r);
            continue;
        }
        RootCell face(r->window->face);
        os_destroy_view(face.get(), false);
        // A face whose `state` no longer names its widget leaves the widget.
        if (!backend.windows.empty() && backend.windows.back() == r) destroy_widget(r->window);
    }
}

void clear_state() {
    backend.current = nullptr;
    backend.last_window = nullptr;
    backend.focused = nullptr;
    backend.hovered = nullptr;
    backend.captured = nullptr;
    backend.pressed.clear();
    backend.alternate_screen = false;
    backend.redraw = false;
    reset_input();
}

// Leaving a waiting level: the outermost gives the terminal back and closes
// the windows (not when an error unwinds it: the error's catcher is not
// waiting for language code to run first); a nested one drops the input it
// did not read.
void leave_level(bool outermost, bool unwinding) {
    running--;
    if (!outermost) {
        if (terminal::active) tty::discard_input();
        drop_input();
        return;
    }
    give_terminal_back();
    if (!unwinding) {
        close_windows();
        clear_state();
    }
}

}  // namespace

// --------------------------------------------------------------- deliveries

// No break, return or throw of an actor goes past the barrier; false while
// the view has no awake.
bool call_awake(i32 type, u32 flags) {
    const Cell* found = boot::system_field({"view", "awake"});
    if (!found || TYPE_OF(found) != TYPE_FUNCTION) return false;
    RootCell fn(*found);
    Cell name = *word::load("awake");
    stack::KeepTop keep;
    stack::mark_barrier(name.w2);
    stack::mark_func(name.w2, 0, fn->w1);
    push_event(u32(type), flags);
    interpreter::fill_frame(fn.get(), 1);
    interpreter::call_function(fn.get(), 0, &name, 0);
    stack::unwind_func_last();
    Cell answer = *(stack::top - 1);
    stack::unwind();
    settle_pending();
    return TYPE_OF(&answer) == TYPE_WORD && symbol::resolve(i32(answer.w2)) == backend_symbol("done");
}

u32 begin_delivery(Widget* target, float x, float y, i32 code, float delta) {
    if (deliveries.size() >= MAX_DELIVERIES) {
        Cell what = *word::load("deliveries");
        fire(ERR_INTERNAL, "limit-hit", &what);
    }
    event::read_record = read_record;
    // Sequence numbers are 48 bits in the cell.
    deliveries.push_back({target, x, y, code, delta, next_sequence});
    next_sequence = (next_sequence + 1) & 0xFFFFFFFFFFFFull;
    if (!next_sequence) next_sequence = 1;
    return u32(deliveries.size() - 1);
}

Cell* push_event(u32 type_code, u32 flags) {
    u32 slot = u32(deliveries.size() - 1);
    return event::push_backend(type_code, flags, slot, deliveries.back().sequence);
}

void end_delivery() {
    if (!deliveries.empty()) deliveries.pop_back();
}

i32 delivery_depth() { return i32(deliveries.size()); }

EventRecord delivered_record() {
    EventRecord r;
    if (deliveries.empty()) return r;
    const Delivery& d = deliveries.back();
    r.x = d.x;
    r.y = d.y;
    r.code = d.code;
    r.delta = d.delta;
    return r;
}

void forget_delivery_target(Widget* w) {
    for (Delivery& d : deliveries)
        if (d.target == w) d.target = nullptr;
}

void for_each_delivery_target(void (*f)(Widget*)) {
    for (Delivery& d : deliveries) f(d.target);
}

bool deliver(i32 type, Widget* w, const EventRecord& record, u32 flags) {
    if (!w || (w->flags & WIDGET_FLAG_DISABLED)) return false;
    DeliveryScope scope(w, record);
    w->on_event(w, type);
    // The widget's own handling may have destroyed it.
    if (!scope.target()) return false;
    return call_awake(type, flags);
}

bool send_face_event(i32 type, Widget* w, i32 value) {
    if (!w || (w->flags & WIDGET_FLAG_DISABLED) || !face_q(&w->face)) return false;
    EventRecord record;
    record.code = value;
    DeliveryScope scope(w, record);
    return call_awake(type, 0);
}

// ------------------------------------------------------------------- timers

void set_timer(Widget* w, u64 interval_ms) { timers.push_back({w, interval_ms, 0, false, false}); }

void kill_timer(Widget* w) {
    for (size_t i = timers.size(); i-- > 0;) {
        if (timers[i].widget == w) {
            drop(i);
            return;
        }
    }
}

void forget_timers(Widget* w) {
    for (size_t i = timers.size(); i-- > 0;)
        if (timers[i].widget == w) drop(i);
}

void run_timers(u64 elapsed) {
    TimerRun run;
    // Records set by the callbacks wait for the next run; the vector may grow
    // (and move) under a callback, so a record is read again by its index.
    size_t n = timers.size();
    for (size_t i = 0; i < n; i++) {
        Timer& t = timers[i];
        if (!t.widget) continue;
        t.elapsed += elapsed;
        if (t.stopped || t.elapsed < t.interval) continue;
        t.elapsed = 0;   // before the callback: a loop it runs does not fire it again at once
        if (t.one_shot) t.stopped = true;
        deliver(EVENT_TIME, t.widget, EventRecord{}, 0);
    }
}

const std::vector<Timer>& timer_list() { return timers; }

u64 rate_interval(const Cell* rate) {
    u32 t = TYPE_OF(rate);
    if (t == TYPE_NONE) return 0;
    if (t == TYPE_INTEGER && integer::get(rate) > 0) return u64(1000 / integer::get(rate));
    if (t == TYPE_TIME && time::get(rate) > 0) {
        double ms = time::get(rate) * 1000.0;
        return ms < 1e15 ? u64(ms) : u64(1e15);
    }
    fire(ERR_SCRIPT, "invalid-facet-type", rate);
}

// -------------------------------------------------------------------- frames

void resize() {
    get_screen_size(&backend.columns, &backend.rows);
    if (Cell* screen = screen_face())
        pair::make_at(context::value_at(context::cell_of(screen->w1), FACE_OBJ_SIZE), backend.columns, backend.rows);
    if (!terminal::active) return;   // no view on this terminal to fit
    // The windows as they are now; a record closed by an earlier one's actor
    // is passed over.
    std::vector<WindowRecord*> windows = backend.windows;
    for (WindowRecord* r : windows) {
        if (std::find(backend.windows.begin(), backend.windows.end(), r) == backend.windows.end() || !r->window)
            continue;
        EventRecord record;
        record.x = float(backend.columns);
        record.y = float(backend.rows);
        deliver(EVENT_RESIZE, r->window, record, 0);
    }
    write_next_frame_whole();
    backend.redraw = true;
    if (screen.alternate) repaint();
}

void hang_up() {
    if (running > 0) loop_count = base_level;
}

void repaint() { render_frame(); }

void take_reports() {
    const u8* b = reinterpret_cast<const u8*>(input.data());
    for (size_t at = std::min(input_read, input.size()); at < input.size();) {
        terminal::Decoded d = terminal::decode_key(b + at, input.size() - at, false);
        if (d.used == 0) break;   // the rest of a sequence is still coming
        if (d.key == terminal::KEY_CURSOR_REPORT) {
            terminal::cursor_reported(d.row, d.column);
            input.erase(at, d.used);
            b = reinterpret_cast<const u8*>(input.data());
            continue;
        }
        at += d.used;
    }
}

bool do_events(bool no_wait) {
    bool nested = no_wait || running > 0;
    i32 level = loop_count;
    if (!no_wait) {
        loop_count++;
        running++;
        if (!nested) {
            base_level = level;
            last_tick = clock_ms();
            ticking = true;
            take_terminal();
        } else {
            drop_input();
        }
    }
    bool seen = false;
    try {
        u64 frame_start = 0;
        for (;;) {
            seen = look();
            if (no_wait && !seen && !cut_off_waiting()) break;
            // A hang-up, or an actor told of a size change, may end the level.
            if (!no_wait && loop_count <= level) break;
            if (!no_wait) wait_rest(frame_start ? frame_start : clock_ms());
            if (!no_wait && loop_count <= level) break;
            u64 now = clock_ms();
            u64 elapsed = ticking && now >= last_tick ? now - last_tick : 0;
            last_tick = now;
            ticking = true;
            frame_start = now;
            run_timers(elapsed);
            repaint();
            take_reports();
            input_step();
            // What the input changed (a key typed into a field) is on the
            // screen in this frame, not after the next wait.
            repaint();
            if (throw_seen) {
                throw_seen = false;
                loop_count--;
            }
            if (no_wait || loop_count <= level || backend.windows.empty()) break;
        }
    } catch (...) {
        if (!no_wait) {
            loop_count = level;
            leave_level(!nested, true);
        }
        throw;
    }
    if (!no_wait) {
        // A loop left because no window is left still gives up its level.
        if (loop_count > level) loop_count = level;
        leave_level(!nested, false);
    }
    return seen;
}

void reset_loop() {
    loop_count = 0;
    running = 0;
    base_level = 0;
    ticking = false;
    throw_seen = false;
    timers.clear();
    drop_input();
    reset_input();
    clock_ms = monotonic_ms;
    frame_wait = tty::wait_input;
}

void wait_events() {
    if (terminal::active) do_events(true);
}

}  // namespace gui
}  // namespace zir
