// Print hooks: see print_hooks.hpp.
#include "runtime/print_hooks.hpp"

#include <cstdio>
#include <cstdlib>

#include "runtime/console.hpp"
#include "runtime/fault.hpp"
#include "runtime/memory.hpp"

namespace zir {
namespace print_hooks {

namespace {

// A growable list of callbacks; grows by LIST_STEP entries when full.
constexpr int LIST_STEP = 5;

// A list of callbacks kept in the order they were added; the same callback may be added more than
// once and is then called once per entry.
template <typename F>
struct HookList {
    F* items = nullptr;
    int count = 0;
    int capacity = 0;

    // Drops every entry and starts again with room for LIST_STEP; failing to allocate ends the
    // program.
    void reset() {
        std::free(items);
        items = static_cast<F*>(std::malloc(sizeof(F) * LIST_STEP));
        if (!items) runtime::error_exit(runtime::FAULT_OUT_OF_MEMORY, nullptr);
        count = 0;
        capacity = LIST_STEP;
    }
    // When full, entries move to a new block LIST_STEP entries larger, so 5, 10, 15 and so on.
    void add(F f) {
        if (count == capacity) {
            F* grown = static_cast<F*>(std::malloc(sizeof(F) * size_t(capacity + LIST_STEP)));
            if (!grown) runtime::error_exit(runtime::FAULT_OUT_OF_MEMORY, nullptr);
            std::memcpy(grown, items, sizeof(F) * size_t(count));
            std::free(items);
            items = grown;
            capacity += LIST_STEP;
        }
        items[count++] = f;
    }
    // Only the first matching entry goes, and later ones shift down to keep their order; a
    // callback not in the list changes nothing.
    void remove(F f) {
        for (int i = 0; i < count; i++) {
            if (items[i] == f) {
                std::memmove(&items[i], &items[i + 1], sizeof(F) * size_t(count - i - 1));
                count--;
                return;
            }
        }
    }
};

HookList<StringHook> string_hooks;
HookList<ByteHook> byte_hooks;

}  // namespace

void (*pre_print)() = nullptr;
void (*post_print)() = nullptr;

// Must run before add or any call, and leaves the console printer as the first string hook.
void init() {
    string_hooks.reset();
    byte_hooks.reset();
    string_hooks.add(console_printer);
}

void add(StringHook s, ByteHook b) {
    if (s) string_hooks.add(s);
    if (b) byte_hooks.add(b);
}

void remove(StringHook s, ByteHook b) {
    if (s) string_hooks.remove(s);
    if (b) byte_hooks.remove(b);
}

void call_string_hooks(const Cell* string, bool new_line) {
    for (int i = 0; i < string_hooks.count; i++) string_hooks.items[i](string, new_line);
}

void call_byte_hooks(const u8* text, u32 length, bool new_line) {
    for (int i = 0; i < byte_hooks.count; i++) byte_hooks.items[i](text, length, new_line);
}

void console_printer(const Cell* string, bool new_line) {
    if (pre_print) pre_print();
    SeriesBuffer* s = node_buffer(string->w2);
    u32 unit = series::unit_of(s);
    if (unit == 1 || unit == 2 || unit == 4) {
        // The head is counted in units, so this is a byte offset: data offset 16, head 3, unit 2
        // gives 22, and a tail of 30 leaves 8 bytes. A head at or past the tail writes nothing.
        u64 start = u64(s->offset) + u64(string->w1) * unit;
        u32 size = start < s->tail ? u32(s->tail - start) : 0;
        console::write(series::data(s) + start, size, unit, new_line);
    } else {
        char text[64];
        std::snprintf(text, sizeof text, "Error: unknown string encoding: %u", unit);
        console::write_c_string(text);
    }
    // Every C stream is flushed before post_print redraws.
    std::fflush(nullptr);
    if (post_print) post_print();
}

}  // namespace print_hooks
}  // namespace zir
