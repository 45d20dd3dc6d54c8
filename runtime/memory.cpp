// Memory manager: see memory.hpp for the layout of nodes, buffers and frames.
#include "runtime/memory.hpp"

#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "runtime/collector.hpp"
#include "runtime/copy_bytes.hpp"
#include "runtime/fault.hpp"
#include "runtime/fire.hpp"
#include "runtime/platform.hpp"

namespace zir {
namespace memory {

MemoryRecord record;
u32 refuse_os_blocks = 0;
i64 os_ceiling = 0;
i64 bytes_left = -1;
uintptr_t* node_slots = nullptr;
NodeFrame* node_frames = nullptr;
u32 node_frame_count = 0;
u64* mark_bits = nullptr;
bool move_node_tables = collector::STRESS;

namespace {

// Fixed series live outside the frames; they are given back with the frames.
std::vector<SeriesBuffer*> fixed_blocks;

// The record of the node frame ids are taken from (record.node_active's),
// or, while there is none, a record with no free id: taking an id reads
// the list head through it with no test of the index.
NodeFrame no_free_ids{};
NodeFrame* taking = &no_free_ids;

inline void set_node_active(i32 k) {
    record.node_active = k;
    taking = k >= 0 ? &node_frames[k] : &no_free_ids;
}

constexpr u32 MAX_NODE_FRAMES = NODE_ID_LIMIT / NODE_FRAME_SLOTS;
constexpr u64 NODE_FRAME_BYTES = u64(NODE_FRAME_SLOTS) * sizeof(uintptr_t);
constexpr u64 TABLE_STEP = u64(2) << 20;   // the table is reserved in 2 MiB steps
constexpr u64 NODE_TABLE_MAX = u64(NODE_ID_LIMIT) * sizeof(uintptr_t);
static_assert((u64(MAX_NODE_FRAMES) * NODE_FRAME_SLOTS + 1) * sizeof(uintptr_t) <= NODE_TABLE_MAX);

// Bytes of the node table reserved now, and the frames whose slots they
// hold: the table starts at what a start-up and a small script fill (the
// first 2 MiB, 26 frames) and grows as frames are made.
u64 node_table_bytes = 0;
u32 node_frame_room = 0;

// Blocks of 2 MiB and more (series and big frames) are asked to be backed
// by 2 MiB pages while the blocks held total less than HUGE_PAGES_UP_TO:
// one fault, or one populating call, instead of 512. Past that, a heap
// growing by hundreds of MiB made the system clear a fresh huge page at
// every fault (a host gives the first few cheaply, not hundreds of them),
// and its time in the kernel was three to four times that of small pages
// populated a frame at a time.
constexpr u64 HUGE_PAGE_BYTES = u64(2) << 20;
constexpr i64 HUGE_PAGES_UP_TO = i64(64) << 20;

// Address space held back for the moment the system refuses memory: given
// back then, it leaves room for the no-memory error and for what its catcher
// does next (a report, a print), and is taken again after a collection.
constexpr u64 RESERVE_BYTES = u64(4) << 20;
void* held_back = nullptr;

// Free slots hold the next free id shifted left, with the low bit set; 1 ends the list.
inline uintptr_t free_link(u32 next_id) { return (uintptr_t(next_id) << 1) | 1; }

inline u64 granule_round(u64 n) { return (n + OS_GRANULE - 1) & ~u64(OS_GRANULE - 1); }

[[noreturn]] void no_memory() { fire(ERR_INTERNAL, "no-memory"); }

// The system refused memory: the space held back is given back for the
// error and its catcher.
[[noreturn]] void system_refused() {
    release_reserve();
    no_memory();
}

// The bytes of `count` elements of `unit` bytes; past the longest series is
// out of memory.
inline i64 series_bytes(i64 count, u32 unit) {
    if (count < 0 || count > MAX_LENGTH) no_memory();
    i64 bytes = count * i64(unit);
    if (bytes > MAX_LENGTH - 15) no_memory();
    return bytes;
}

// Counts buffer bytes against the host's budget; past it is out of memory.
inline void charge(i64 bytes) {
    if (ZIR_UNLIKELY(bytes_left >= 0)) {
        if (bytes > bytes_left) no_memory();
        bytes_left -= bytes;
    }
}

inline u32 rounded_size(i64 bytes) { return u32((bytes + 15) & ~i64(15)); }

// The data size an expansion asks for: 0 doubles, and never less than what
// the buffer holds.
inline i64 expansion_size(const SeriesBuffer* s, i64 new_size) {
    if (new_size == 0) new_size = i64(s->size) * 2;
    if (new_size < 1) no_memory();
    if (new_size < i64(series::used_bytes(s))) new_size = series::used_bytes(s);
    return new_size;
}

// `growth` more bytes of blocks from the system: past the host's ceiling is
// out of memory; false when the test hook refuses them, as the system would.
inline bool os_growth_allowed(i64 growth) {
    if (ZIR_UNLIKELY(refuse_os_blocks)) {
        refuse_os_blocks--;
        return false;
    }
    if (ZIR_UNLIKELY(os_ceiling) && record.os_total + growth > os_ceiling) {
        // Spare frames are held, not used: they go before anything is refused.
        give_back_spare_frames();
        if (record.os_total + growth > os_ceiling) no_memory();
    }
    return true;
}

// Pages wholly inside the slot range of frame k (frames are not page aligned).
void frame_pages(u32 k, u8** first, u64* length) {
    u8* lo = reinterpret_cast<u8*>(&node_slots[u64(k) * NODE_FRAME_SLOTS + 1]);
    u8* hi = lo + NODE_FRAME_BYTES;
    uintptr_t a = (reinterpret_cast<uintptr_t>(lo) + OS_GRANULE - 1) & ~uintptr_t(OS_GRANULE - 1);
    uintptr_t b = reinterpret_cast<uintptr_t>(hi) & ~uintptr_t(OS_GRANULE - 1);
    *first = reinterpret_cast<u8*>(a);
    *length = b > a ? b - a : 0;
}

inline u32 frames_in(u64 table_bytes) {
    u64 frames = (table_bytes / sizeof(uintptr_t) - 1) / NODE_FRAME_SLOTS;
    return frames < MAX_NODE_FRAMES ? u32(frames) : MAX_NODE_FRAMES;
}

// Copies the slots of the frames in use to a new table and gives the old one
// back. The sanitizer's view of each slot goes with it: the frames given
// back, and in stress mode the ids held back, stay poisoned.
void move_node_table(uintptr_t* to, u64 size) {
    ZIR_UNPOISON(to, size);
    for (u32 k = 0; k < node_frame_count; k++) {
        u64 first = u64(k) * NODE_FRAME_SLOTS + 1;
        if (!node_frames[k].present) {
            ZIR_POISON(&to[first], NODE_FRAME_BYTES);
            continue;
        }
#ifdef ZIR_ASAN
        for (u64 i = first; i < first + NODE_FRAME_SLOTS; i++) {
            if (__asan_address_is_poisoned(&node_slots[i])) {
                ZIR_UNPOISON(&node_slots[i], sizeof(uintptr_t));
                to[i] = node_slots[i];
                ZIR_POISON(&to[i], sizeof(uintptr_t));
            } else {
                to[i] = node_slots[i];
            }
        }
#else
        std::memcpy(&to[first], &node_slots[first], NODE_FRAME_BYTES);
#endif
    }
    ZIR_UNPOISON(node_slots, node_table_bytes);
    platform::os_free(node_slots, node_table_bytes);
    node_slots = to;
}

// The node table reserved to `size` bytes: extended where it lies, or else
// moved to a new range (the slots are only ever read through node_slots, so
// a move is one copy of the frames in use). False when the system refuses.
bool resize_node_table(u64 size) {
    u8* base = reinterpret_cast<u8*>(node_slots);
    if (!move_node_tables && platform::extend(base + node_table_bytes, size - node_table_bytes)) {
        ZIR_UNPOISON(base + node_table_bytes, size - node_table_bytes);
        platform::prefer_huge_pages(base + node_table_bytes, size - node_table_bytes);
    } else {
        void* p = platform::reserve(size);
        if (!p) return false;
        platform::prefer_huge_pages(static_cast<u8*>(p) + TABLE_STEP, size - TABLE_STEP);
        move_node_table(static_cast<uintptr_t*>(p), size);
    }
    node_table_bytes = size;
    node_frame_room = frames_in(size);
    return true;
}

// Room in the node table for `frames` frames: the reservation doubled (a
// table that grows often grows much), or, when the system refuses that,
// only what those frames need.
void grow_node_table(u32 frames) {
    const u64 need = (u64(frames) * NODE_FRAME_SLOTS + 1) * sizeof(uintptr_t);
    const u64 least = (need + TABLE_STEP - 1) & ~(TABLE_STEP - 1);
    u64 doubled = node_table_bytes * 2 > least ? node_table_bytes * 2 : least;
    if (doubled > NODE_TABLE_MAX) doubled = NODE_TABLE_MAX;
    if (resize_node_table(doubled)) return;
    if (least < doubled && resize_node_table(least)) return;
    // Spare frames hold address space a limit on it counts: they go first.
    if (record.spare_head) {
        give_back_spare_frames();
        if (resize_node_table(least)) return;
    }
    system_refused();
}

// Mark bits for `frames` node frames: the bitmap at least doubles when it
// grows (a frame's bits are 1,250 bytes), its new words clear.
u32 mark_frames = 0;   // frames the bitmap covers

void grow_mark_bits(u32 frames) {
    if (frames <= mark_frames) return;
    u32 room = mark_frames * 2 > frames ? mark_frames * 2 : frames;
    if (room > MAX_NODE_FRAMES) room = MAX_NODE_FRAMES;
    const u64 old_words = mark_frames ? mark_words(mark_frames) : 0;
    const u64 words = mark_words(room);
    void* p = std::realloc(mark_bits, words * sizeof(u64));
    if (!p && record.spare_head) {
        give_back_spare_frames();
        p = std::realloc(mark_bits, words * sizeof(u64));
    }
    if (!p) system_refused();
    mark_bits = static_cast<u64*>(p);
    std::memset(mark_bits + old_words, 0, (words - old_words) * sizeof(u64));
    mark_frames = room;
}

i32 new_node_frame() {
    u32 k = 0;
    while (k < node_frame_count && node_frames[k].present) k++;
    if (k == node_frame_count) {
        if (node_frame_count == MAX_NODE_FRAMES) no_memory();
        if (k >= node_frame_room) grow_node_table(k + 1);
        grow_mark_bits(k + 1);
        node_frame_count++;
    }
    u32 first = k * NODE_FRAME_SLOTS + 1;
    uintptr_t* slots = &node_slots[first];
    ZIR_UNPOISON(slots, NODE_FRAME_BYTES);
    // Every slot is written below: the pages are asked for together.
    u8* pages;
    u64 length;
    frame_pages(k, &pages, &length);
    platform::populate(pages, length);
    // Each slot links to the next id: the links step by two.
    static_assert((NODE_FRAME_SLOTS - 1) % 3 == 0);
    uintptr_t link = free_link(first + 1);
    for (u32 i = 0; i < NODE_FRAME_SLOTS - 1; i += 3, link += 6) {
        slots[i] = link;
        slots[i + 1] = link + 2;
        slots[i + 2] = link + 4;
    }
    slots[NODE_FRAME_SLOTS - 1] = free_link(0);

    NodeFrame& f = node_frames[k];
    f = NodeFrame{};
    f.capacity = NODE_FRAME_SLOTS;
    f.free_head = first;
    f.stamp = collector::stats.cycles;
    f.present = true;
    f.next = -1;
    f.prev = record.node_tail;
    if (record.node_tail >= 0) node_frames[record.node_tail].next = i32(k);
    else record.node_head = i32(k);
    record.node_tail = i32(k);
    record.os_total += i64(granule_round(NODE_FRAME_BYTES + OS_BLOCK_PREFIX));
    return i32(k);
}

}  // namespace

SeriesFrame* init_series_frame(void* block, u32 size) {
    auto* f = static_cast<SeriesFrame*>(block);
    f->total = u64(size) + sizeof(SeriesFrame);
    f->free = f->data();
    f->end = f->data() + size;
    f->idle = 0;
    f->next = f->prev = nullptr;
    return f;
}

void link_series_frame(SeriesFrame* f) {
    SeriesFrame* before = nullptr;
    for (SeriesFrame* p = record.series_head; p && p < f; p = p->next) before = p;
    f->prev = before;
    f->next = before ? before->next : record.series_head;
    if (f->next) f->next->prev = f;
    else record.series_tail = f;
    if (before) before->next = f;
    else record.series_head = f;
}

namespace {

// A frame of the next frame size, linked into the list; nullptr when the
// system refuses it.
// A spare frame of at least `size` data bytes, off the spare list; the most
// recently emptied first (its pages are the likeliest to be in the caches).
SeriesFrame* take_spare_frame(u32 size) {
    for (SeriesFrame** at = &record.spare_head; *at; at = &(*at)->next) {
        SeriesFrame* f = *at;
        if (f->total - sizeof(SeriesFrame) < size) continue;
        *at = f->next;
        record.spare_count--;
        return init_series_frame(f, u32(f->total - sizeof(SeriesFrame)));
    }
    return nullptr;
}

SeriesFrame* try_new_series_frame() {
    u32 size = record.next_frame_size;
    SeriesFrame* f = take_spare_frame(size);
    if (!f) {
        // A frame is filled from its start by the allocations that follow
        // (booting the library alone fills more than the first one holds):
        // its pages are asked for together, not faulted in one by one.
        void* block = try_os_alloc(u64(size) + sizeof(SeriesFrame), true);
        if (!block) return nullptr;
        f = init_series_frame(block, size);
    }
    if (size < record.max_frame_size) {
        u64 doubled = u64(size) * 2;
        record.next_frame_size = u32(doubled < record.max_frame_size ? doubled : record.max_frame_size);
    }
    link_series_frame(f);
    if (!record.series_active) record.series_active = f;
    return f;
}

}  // namespace

SeriesFrame* new_series_frame() {
    SeriesFrame* f = try_new_series_frame();
    if (!f) system_refused();
    return f;
}

namespace {

SeriesFrame* find_series_frame(u64 total) {
    for (SeriesFrame* f = record.series_head; f; f = f->next)
        if (f->free + total < f->end) return f;
    return nullptr;
}

// Copies the flags of `from` onto a buffer that really lives where `to` lives.
inline u32 moved_flags(u32 from, u32 to) {
    return (from & ~(SERIES_BIG | SERIES_FIXED)) | (to & SERIES_BIG);
}

// Expansion: answers the new buffer and, through `old`, the abandoned one.
SeriesBuffer* expand(SeriesBuffer* s, i64 new_size, SeriesBuffer** old) {
    u32 unit = series::unit_of(s);
    u32 node = s->node;
    new_size = expansion_size(s, new_size);
    SeriesBuffer* n = alloc_series_buffer((new_size + unit - 1) / unit, unit, 0);
    s = node_buffer(node);  // the allocation may have moved it
    n->flags = moved_flags(s->flags, n->flags);
    n->node = node;
    node_slots[node] = reinterpret_cast<uintptr_t>(n);
    n->tail = n->offset + series::used_bytes(s);
    s->node = 0;
    s->flags &= ~SERIES_IN_USE;
    *old = s;
    return n;
}

// A buffer alone in a big frame, grown where it lies: the system moves the
// frame's pages to a larger mapping, so the bytes already written are neither
// copied nor faulted in again (doubling a block of a million values copied
// and faulted twice its final size). The data comes to offset 0, as in a new
// buffer. Answers nullptr, having done nothing but count the allocation for
// the stress mode, when the system refuses; the caller then copies as for
// any buffer.
SeriesBuffer* grow_big(SeriesBuffer* s, i64 new_size) {
    u32 node = s->node;
    u32 unit = series::unit_of(s);
    collector::note_allocation();
    s = node_buffer(node);   // a stress collection moves big buffers
    if (!(s->flags & SERIES_BIG)) return nullptr;
    new_size = expansion_size(s, new_size);
    const u32 used = series::used_bytes(s);
    const i64 count = (new_size + unit - 1) / unit;
    if (count * i64(unit) <= i64(s->size)) return nullptr;   // (sizes are multiples of 16)
    BigFrame* b = reinterpret_cast<BigFrame*>(s) - 1;
    BigFrame* prev = nullptr;
    BigFrame* f = record.big_head;
    for (; f && f != b; f = f->next) prev = f;
    if (!f) return nullptr;
    const i64 bytes = series_bytes(count, unit);
    const u32 size = rounded_size(bytes);
    u8* block = reinterpret_cast<u8*>(b) - OS_BLOCK_PREFIX;
    const u64 aligned = *reinterpret_cast<u64*>(block);
    const u64 old_total = b->total;
    const u64 total = u64(size) + BUFFER_OVERHEAD;
    const u64 new_aligned = granule_round(total + sizeof(BigFrame) + OS_BLOCK_PREFIX);
    if (!os_growth_allowed(i64(new_aligned) - i64(aligned))) return nullptr;
    charge(bytes);
    u8* moved = static_cast<u8*>(platform::os_resize(block, aligned, new_aligned));
    if (!moved) {
        if (bytes_left >= 0) bytes_left += bytes;   // the copy will count them
        return nullptr;
    }
    *reinterpret_cast<u64*>(moved) = new_aligned;
    record.os_total += i64(new_aligned) - i64(aligned);
    auto* nb = reinterpret_cast<BigFrame*>(moved + OS_BLOCK_PREFIX);
    nb->total = total;
    if (prev) prev->next = nb;
    else record.big_head = nb;
    if (record.big_tail == b) record.big_tail = nb;
    collector::growth.allocated += total - old_total;
    SeriesBuffer* n = nb->buffer();
    if (n->offset) std::memmove(series::data(n), series::data(n) + n->offset, used);
    n->offset = 0;
    n->tail = used;
    n->size = size;
    node_slots[node] = reinterpret_cast<uintptr_t>(n);
    return n;
}

}  // namespace

// --- Set-up and exit -------------------------------------------------------

namespace {

// What operator new calls when the system refuses it: the C++ library's
// memory comes from the same address space as the frames, so the spare
// frames are given back and new asks again; with none, it fails as usual.
void new_refused() {
    if (!record.spare_head) throw std::bad_alloc();
    give_back_spare_frames();
}

}  // namespace

void init() {
    std::set_new_handler(new_refused);
    if (!node_slots) {
        // The frames that a start-up and most scripts fill stay in small
        // pages, populated as each frame is made; past them (what growing
        // adds) the table is better in huge pages: a program making a
        // million series fills a hundred frames.
        void* p = platform::reserve(TABLE_STEP);
        if (!p) runtime::error_exit(94, nullptr);
        node_slots = static_cast<uintptr_t*>(p);
        node_table_bytes = TABLE_STEP;
        node_frame_room = frames_in(TABLE_STEP);
        node_frames = static_cast<NodeFrame*>(std::calloc(MAX_NODE_FRAMES, sizeof(NodeFrame)));
        if (!node_frames) runtime::error_exit(94, nullptr);
    }
    hold_reserve();
    record = MemoryRecord{};
    record.node_head = record.node_tail = record.node_scan = -1;
    set_node_active(-1);
    record.frame_start_size = FIRST_FRAME_SIZE;
    record.next_frame_size = FIRST_FRAME_SIZE;
    record.max_frame_size = MAX_FRAME_SIZE;
}

void free_all_frames() {
    collector::forget_heap();
    for (i32 k = record.node_head; k >= 0;) {
        i32 next = node_frames[k].next;
        u8* pages;
        u64 length;
        frame_pages(u32(k), &pages, &length);
        if (length) madvise(pages, length, MADV_DONTNEED);
        node_frames[k].present = false;
        record.os_total -= i64(granule_round(NODE_FRAME_BYTES + OS_BLOCK_PREFIX));
        k = next;
    }
    node_frame_count = 0;
    for (SeriesFrame* f = record.series_head; f;) {
        SeriesFrame* next = f->next;
        os_free(f);
        f = next;
    }
    for (BigFrame* b = record.big_head; b;) {
        BigFrame* next = b->next;
        os_free(b);
        b = next;
    }
    give_back_spare_frames();
    for (SeriesBuffer* s : fixed_blocks) std::free(s);
    fixed_blocks.clear();
    init();
}

// --- OS blocks -------------------------------------------------------------

void* try_os_alloc(u64 size, bool populate) {
    u64 aligned = granule_round(size + OS_BLOCK_PREFIX);
    void* p = nullptr;
    while (!p) {
        if (os_growth_allowed(i64(aligned))) p = platform::os_alloc(aligned, false);
        if (p || !record.spare_head) break;
        // Refused: the spare frames are given back and the block asked again.
        give_back_spare_frames();
    }
    if (!p) return nullptr;
    if (aligned >= HUGE_PAGE_BYTES && record.os_total < HUGE_PAGES_UP_TO) platform::prefer_huge_pages(p, aligned);
    if (populate) platform::populate(p, aligned);
    record.os_total += i64(aligned);
    *static_cast<u64*>(p) = aligned;
    return static_cast<u8*>(p) + OS_BLOCK_PREFIX;
}

void* os_alloc(u64 size, bool populate) {
    void* p = try_os_alloc(size, populate);
    if (!p) system_refused();
    return p;
}

void os_free(void* block) {
    u8* p = static_cast<u8*>(block) - OS_BLOCK_PREFIX;
    u64 aligned = *reinterpret_cast<u64*>(p);
    ZIR_UNPOISON(p, aligned);
    record.os_total -= i64(aligned);
    platform::os_free(p, aligned);
}

void hold_reserve() {
    if (!held_back) held_back = platform::hold_space(RESERVE_BYTES);
}

void release_reserve() {
    if (held_back) platform::os_free(held_back, RESERVE_BYTES);
    held_back = nullptr;
}

bool reserve_held_q() { return held_back != nullptr; }

u64 node_table_size() { return node_table_bytes; }

void make_node_room(u32 frames) {
    if (frames > MAX_NODE_FRAMES) frames = MAX_NODE_FRAMES;
    if (frames > node_frame_room) grow_node_table(frames);
}

// --- Nodes -----------------------------------------------------------------

namespace {

// The first free id of the frames in list order, a new frame when none has
// one. Frames fill in list order and only a collection or free_node gives
// ids back, so the search goes on from where the last one stopped.
[[gnu::noinline]] u32 take_node_slow() {
    i32 k = record.node_scan >= 0 ? record.node_scan : record.node_head;
    while (k >= 0 && (node_frames[k].free_head == 0 || node_frames[k].release)) k = node_frames[k].next;
    if (k < 0) k = new_node_frame();
    set_node_active(k);
    record.node_scan = k;
    NodeFrame& f = node_frames[k];
    f.idle = 0;
    u32 id = f.free_head;
    f.free_head = u32(node_slots[id] >> 1);
    f.used++;
    return id;
}

// A free id off the active frame's list; its slot still holds the link,
// which the caller overwrites.
inline u32 take_node() {
    NodeFrame& f = *taking;
    u32 id = f.free_head;
    if (ZIR_LIKELY(id != 0)) {
        f.free_head = u32(node_slots[id] >> 1);
        f.used++;
        return id;
    }
    return take_node_slow();
}

}  // namespace

u32 alloc_node() {
    u32 id = take_node();
    node_slots[id] = 0;
    return id;
}

void free_node(u32 id) {
    record.node_scan = -1;
    NodeFrame& f = node_frames[(id - 1) / NODE_FRAME_SLOTS];
    node_slots[id] = free_link(f.free_head);
    f.free_head = id;
    f.used--;
}

// --- Series buffers --------------------------------------------------------

namespace {

// A big frame of its own for a buffer of `total` bytes. When the system
// refuses it, garbage may still hold what it needs: a collection runs first,
// whatever the budget says, before it is out of memory.
[[gnu::noinline]] SeriesBuffer* place_big(u64 total) {
    bool collected = collector::run_if_due();
    void* block = try_os_alloc(total + sizeof(BigFrame));
    if (!block) {
        if (!collected) collector::run_if_active();
        block = os_alloc(total + sizeof(BigFrame));
    }
    auto* b = static_cast<BigFrame*>(block);
    b->next = nullptr;
    b->link2 = 0;
    b->total = total;
    if (record.big_tail) record.big_tail->next = b;
    else record.big_head = b;
    record.big_tail = b;
    return b->buffer();
}

// Room for `total` bytes when the active frame has too little: the first
// frame that fits; when none does, a collection if the growth budget is
// used up, and then the first frame with room enough to go on allocating
// in (any frame of the heap: the one the collection left a sliver in may
// come before one it emptied), else a new frame. When the system refuses
// the frame, a sliver will do, or else a collection runs whatever the
// budget says (garbage not collected yet is the last memory there is)
// before it is out of memory.
[[gnu::noinline]] SeriesBuffer* place_in_frames(u64 total) {
    SeriesFrame* f = find_series_frame(total);
    if (!f) {
        bool collected = collector::run_if_due();
        if (collected) f = find_series_frame(std::max<u64>(total, FRAME_REUSE_MIN_ROOM));
        if (!f) {
            if (total >= record.next_frame_size) record.next_frame_size = record.max_frame_size;
            f = try_new_series_frame();
            if (!f) {
                f = find_series_frame(total);
                if (!f && !collected && collector::run_if_active()) f = find_series_frame(total);
                if (!f) f = new_series_frame();
            }
        }
    }
    record.series_active = f;
    auto* s = reinterpret_cast<SeriesBuffer*>(f->free);
    f->free += total;
    return s;
}

// Where a new buffer's head starts: in the middle (-1, marked centred) or at
// the offset asked for, within the buffer's size.
inline u32 head_offset(u32 size, i32 offset_mode, u32* flags) {
    if (offset_mode == -1) {
        *flags |= SERIES_CENTRED;
        return size >> 1;
    }
    return u32(offset_mode) <= size ? u32(offset_mode) : size;
}

// A buffer with its header set and no node. The common case, a small buffer
// that fits in the active frame, is a bump of the frame's free pointer.
inline SeriesBuffer* new_buffer(i64 count, u32 unit, i32 offset_mode) {
    collector::note_allocation();
    const i64 bytes = series_bytes(count, unit);
    charge(bytes);
    u32 size = rounded_size(bytes);
    u64 total = u64(size) + BUFFER_OVERHEAD;

    SeriesBuffer* s;
    u32 flags = unit | SERIES_IN_USE | SERIES_ALLOCATED;
    SeriesFrame* f = record.series_active;
    if (ZIR_LIKELY(total < record.max_frame_size && f && f->free + total < f->end)) {
        s = reinterpret_cast<SeriesBuffer*>(f->free);
        f->free += total;
    } else if (total >= record.max_frame_size) {
        s = place_big(total);
        flags |= SERIES_BIG;
    } else {
        s = place_in_frames(total);
    }
    // The free end of a frame is poisoned after a collection in sanitizer builds.
    ZIR_UNPOISON(s, total);
    collector::growth.allocated += total;
    const u32 offset = head_offset(size, offset_mode, &flags);
    *s = SeriesBuffer{flags, 0, size, offset, offset, 0};
    return s;
}

// A buffer and its node, by the way that may collect, make frames or raise.
[[gnu::noinline]] u32 new_series_slow(i64 count, u32 unit, i32 offset_mode) {
    SeriesBuffer* s = new_buffer(count, unit, offset_mode);
    u32 node = take_node();
    node_slots[node] = reinterpret_cast<uintptr_t>(s);
    s->node = node;
    return node;
}

// A buffer and its node when the allocation is of the common kind: small,
// fitting in the active frame, with a free id in the active node frame and
// no host budget to charge. It is checked for all of that first and then
// done with nothing that can call out, so that a caller whose only other
// work is a copy saves no registers; null (with nothing done) for any other,
// which the caller sends the slow way (new_series_slow, the same steps in
// the same order, which may collect, make frames or raise).
constexpr u64 FAST_COUNT = 0x10000;   // elements of the largest buffer made the fast way, plus 1

inline SeriesBuffer* fast_series(i64 count, u32 unit, i32 offset_mode) {
    if constexpr (collector::STRESS) return nullptr;
    // One compare bounds the count (a negative one included) and keeps the
    // buffer below a big frame's size whatever its unit.
    static_assert(FAST_COUNT * SERIES_UNIT_MASK + 15 + BUFFER_OVERHEAD < MAX_FRAME_SIZE);
    if (ZIR_UNLIKELY(u64(count) >= FAST_COUNT || bytes_left >= 0)) return nullptr;
    const u32 size = rounded_size(count * i64(unit));
    const u64 total = u64(size) + BUFFER_OVERHEAD;
    SeriesFrame* f = record.series_active;
    if (ZIR_UNLIKELY(!f || f->free + total >= f->end)) return nullptr;
    NodeFrame& nf = *taking;
    const u32 node = nf.free_head;
    if (ZIR_UNLIKELY(node == 0)) return nullptr;

    auto* s = reinterpret_cast<SeriesBuffer*>(f->free);
    f->free += total;
    ZIR_UNPOISON(s, total);
    collector::growth.allocated += total;
    u32 flags = unit | SERIES_IN_USE | SERIES_ALLOCATED;
    const u32 offset = head_offset(size, offset_mode, &flags);
    *s = SeriesBuffer{flags, node, size, offset, offset, 0};
    nf.free_head = u32(node_slots[node] >> 1);
    nf.used++;
    node_slots[node] = reinterpret_cast<uintptr_t>(s);
    return s;
}

// A buffer and its node.
inline u32 new_series(i64 count, u32 unit, i32 offset_mode) {
    if (SeriesBuffer* s = fast_series(count, unit, offset_mode)) return s->node;
    return new_series_slow(count, unit, offset_mode);
}

}  // namespace

SeriesBuffer* alloc_series_buffer(i64 count, u32 unit, i32 offset_mode) {
    return new_buffer(count, unit, offset_mode);
}

u32 alloc_series(i64 count, u32 unit, i32 offset_mode) { return new_series(count, unit, offset_mode); }

u32 alloc_cells(i64 n) { return alloc_series(n, 16, 0); }

u32 alloc_unset_cells(i64 n) {
    u32 node = alloc_series(n, 16, 0);
    SeriesBuffer* s = node_buffer(node);
    Cell* c = reinterpret_cast<Cell*>(series::data(s));
    for (u32 i = 0; i < s->size / 16; i++) cell::init(&c[i], TYPE_UNSET);
    return node;
}

u32 alloc_bytes(i64 n) { return alloc_series(n == 0 ? 16 : n, 1, 0); }

u32 alloc_codepoints(i64 n, u32 unit) { return alloc_series(n == 0 ? 16 / unit : n, unit, 0); }

u32 alloc_bytes_filled(i64 n, u8 byte) {
    u32 node = alloc_bytes(n);
    SeriesBuffer* s = node_buffer(node);
    std::memset(series::data(s), byte, s->size);
    return node;
}

u32 alloc_fixed_series(i64 count, u32 unit, i32 offset) {
    if (count < 0 || count > MAX_LENGTH) no_memory();
    i64 bytes = count * i64(unit);
    if (bytes > MAX_LENGTH - 15) no_memory();
    u32 size = u32((bytes + 15) & ~i64(15));
    auto* s = static_cast<SeriesBuffer*>(std::malloc(size + BUFFER_OVERHEAD));
    if (!s && record.spare_head) {
        give_back_spare_frames();
        s = static_cast<SeriesBuffer*>(std::malloc(size + BUFFER_OVERHEAD));
    }
    if (!s) runtime::error_exit(94, nullptr);
    fixed_blocks.push_back(s);
    s->flags = unit | SERIES_IN_USE | SERIES_ALLOCATED | SERIES_FIXED;
    s->size = size;
    s->pad = 0;
    s->offset = s->tail = u32(offset) <= size ? u32(offset) : size;
    u32 node = alloc_node();
    node_slots[node] = reinterpret_cast<uintptr_t>(s);
    s->node = node;
    return node;
}

void set_series_flag(u32 node, u32 bits) { node_buffer(node)->flags |= bits; }

// --- Expansion and copies --------------------------------------------------

SeriesBuffer* expand_series_raw(SeriesBuffer* s, i64 new_size) {
    SeriesBuffer* old;
    return expand(s, new_size, &old);
}

SeriesBuffer* expand_series(SeriesBuffer* s, i64 new_size) {
    if (s->flags & SERIES_BIG)
        if (SeriesBuffer* grown = grow_big(s, new_size)) return grown;
    SeriesBuffer* old;
    SeriesBuffer* n = expand(s, new_size, &old);
    std::memcpy(series::head(n), series::head(old), series::used_bytes(old));
    return n;
}

SeriesBuffer* expand_series_filled(SeriesBuffer* s, i64 new_size, u8 byte) {
    if (s->flags & SERIES_BIG) {
        u32 old_size = s->size;
        if (SeriesBuffer* grown = grow_big(s, new_size)) {
            std::memset(series::data(grown) + old_size, byte, grown->size - old_size);
            return grown;
        }
    }
    SeriesBuffer* old;
    SeriesBuffer* n = expand(s, new_size, &old);
    std::memcpy(series::head(n), series::head(old), series::used_bytes(old));
    if (old->size < n->size) std::memset(series::data(n) + old->size, byte, n->size - old->size);
    return n;
}

namespace {

[[gnu::noinline]] u32 copy_series_slow(SeriesBuffer* s) {
    u32 src = s->node;
    u32 node = new_series_slow(s->size, 1, 0);
    s = node_buffer(src);
    SeriesBuffer* n = node_buffer(node);
    n->flags = moved_flags(s->flags, n->flags) & ~SERIES_LIBRARY;
    n->tail = n->offset + series::used_bytes(s);
    if (s->size) std::memcpy(series::head(n), series::head(s), series::used_bytes(s));
    return node;
}

}  // namespace

u32 copy_series(SeriesBuffer* s) {
    // Nothing is collected on the fast way: the source stays where it is.
    SeriesBuffer* n = fast_series(s->size, 1, 0);
    if (ZIR_UNLIKELY(!n)) return copy_series_slow(s);
    n->flags = moved_flags(s->flags, n->flags) & ~SERIES_LIBRARY;
    n->tail = n->offset + series::used_bytes(s);
    if (s->size) std::memcpy(series::head(n), series::head(s), series::used_bytes(s));
    return n->node;
}

namespace {

// An empty copy still gets the smallest buffer's room (16 bytes): it is
// most often made to be appended to (`append copy "" x`), and so the first
// append needs no new buffer.
[[gnu::noinline]] u32 copy_series_empty(SeriesBuffer* s) {
    u32 src = s->node;
    u32 unit = series::unit_of(s);
    u32 node = alloc_series(16 / unit, unit, 0);
    s = node_buffer(src);
    SeriesBuffer* c = node_buffer(node);
    c->flags = moved_flags(s->flags, c->flags) & ~(SERIES_OWNED | SERIES_LIBRARY);
    return node;
}

}  // namespace

namespace {

// A part copy by the way that may collect: the source is found again by its
// node once the new buffer is made.
[[gnu::noinline]] u32 copy_series_part_slow(SeriesBuffer* s, i64 index, i64 n) {
    u32 src = s->node;
    u32 unit = series::unit_of(s);
    u32 node = new_series_slow(n, unit, 0);
    s = node_buffer(src);
    SeriesBuffer* c = node_buffer(node);
    c->flags = moved_flags(s->flags, c->flags) & ~(SERIES_OWNED | SERIES_LIBRARY);
    u64 bytes = u64(n) * unit;
    copy_bytes(series::head(c), series::head(s) + u64(index) * unit, bytes);
    c->tail = c->offset + u32(bytes);
    return node;
}

}  // namespace

u32 copy_series_part(SeriesBuffer* s, i64 index, i64 n) {
    if (ZIR_UNLIKELY(n <= 0)) return copy_series_empty(s);
    const u32 unit = series::unit_of(s);
    // Nothing is collected on the fast way: the source stays where it is.
    SeriesBuffer* c = fast_series(n, unit, 0);
    if (ZIR_UNLIKELY(!c)) return copy_series_part_slow(s, index, n);
    c->flags = moved_flags(s->flags, c->flags) & ~(SERIES_OWNED | SERIES_LIBRARY);
    const u64 bytes = u64(n) * unit;
    c->tail = c->offset + u32(bytes);
    copy_bytes(series::head(c), series::head(s) + u64(index) * unit, bytes);
    return c->node;
}

u32 try_copy_series_part(SeriesBuffer* s, i64 index, i64 n) {
    const u32 unit = series::unit_of(s);
    // An empty copy has the room of a 16-byte buffer, as copy_series_empty
    // makes it.
    SeriesBuffer* c = fast_series(n > 0 ? n : 16 / unit, unit, 0);
    if (ZIR_UNLIKELY(!c)) return 0;
    c->flags = moved_flags(s->flags, c->flags) & ~(SERIES_OWNED | SERIES_LIBRARY);
    if (n <= 0) return c->node;
    const u64 bytes = u64(n) * unit;
    c->tail = c->offset + u32(bytes);
    copy_bytes(series::head(c), series::head(s) + u64(index) * unit, bytes);
    return c->node;
}

u32 try_alloc_series(i64 count, u32 unit) {
    SeriesBuffer* s = fast_series(count, unit, 0);
    return s ? s->node : 0;
}

namespace {

// The narrowest unit holding every code point of n elements at `unit` bytes
// each: the scan stops at the first element that needs the source's own.
template <typename T>
u32 narrowest_unit(const T* p, i64 n) {
    u32 need = 1;
    if constexpr (sizeof(T) == 2) {
        for (i64 i = 0; i < n; i++)
            if (p[i] > 0xFF) return 2;
    } else {
        for (i64 i = 0; i < n; i++) {
            u32 cp = p[i];
            if (cp > 0xFFFF) return 4;
            if (cp > 0xFF) need = 2;
        }
    }
    return need;
}

template <typename From, typename To>
void narrow_elements(To* to, const From* from, i64 n) {
    for (i64 i = 0; i < n; i++) to[i] = To(from[i]);
}

}  // namespace

u32 copy_text_part(SeriesBuffer* s, i64 index, i64 n) {
    u32 unit = series::unit_of(s);
    if (unit == 1) return copy_series_part(s, index, n);
    u32 src = s->node;
    u32 to = 1;
    if (n > 0) {
        const u8* p = series::head(s) + u64(index) * unit;
        to = unit == 2 ? narrowest_unit(reinterpret_cast<const u16*>(p), n)
                       : narrowest_unit(reinterpret_cast<const u32*>(p), n);
        if (to == unit) return copy_series_part(s, index, n);
    }
    u32 node = alloc_series(n > 0 ? n : 16, to, 0);
    s = node_buffer(src);
    SeriesBuffer* c = node_buffer(node);
    // The flags the source's copy would carry, the unit the new buffer's own.
    u32 fresh = c->flags;
    c->flags = (moved_flags(s->flags, fresh) & ~(SERIES_OWNED | SERIES_LIBRARY | SERIES_UNIT_MASK)) |
               (fresh & SERIES_UNIT_MASK);
    if (n <= 0) return node;
    const u8* from = series::head(s) + u64(index) * unit;
    u8* out = series::head(c);
    if (unit == 2)
        narrow_elements(out, reinterpret_cast<const u16*>(from), n);
    else if (to == 1)
        narrow_elements(out, reinterpret_cast<const u32*>(from), n);
    else
        narrow_elements(reinterpret_cast<u16*>(out), reinterpret_cast<const u32*>(from), n);
    c->tail = c->offset + u32(u64(n) * to);
    return node;
}

void fill(u8* begin, u8* end, u8 byte) {
    if (end > begin) std::memset(begin, byte, size_t(end - begin));
}

void clear_words(u32* first, u32* last) {
    do *first++ = 0;
    while (first < last);
}

u8* fill_repeat(u8* start, i64 n, i64 count) {
    i64 total = n * count;
    i64 filled = n;
    if (filled <= 0) return start;   // nothing to repeat
    while (filled * 2 <= total) {
        std::memcpy(start + filled, start, size_t(filled));
        filled *= 2;
    }
    if (filled < total) std::memcpy(start + filled, start, size_t(total - filled));
    return start + total;
}

// --- Appending at the tail -------------------------------------------------

Cell* alloc_tail_buffer(SeriesBuffer*& s) {
    if (s->tail + 16 > s->size) s = expand_series(s, i64(s->size) * 2 > 0 ? i64(s->size) * 2 : 16);
    Cell* c = reinterpret_cast<Cell*>(series::tail(s));
    c->header = TYPE_UNSET;
    s->tail += 16;
    return c;
}

u8* alloc_tail_bytes(SeriesBuffer*& s, i64 n) {
    if (i64(s->tail) + n > i64(s->size)) {
        i64 size = i64(s->size) < n ? n * 2 : i64(s->size) * 2;
        s = expand_series(s, size);
    }
    u8* p = series::tail(s);
    s->tail += u32(n);
    return p;
}

// --- Frame maintenance -----------------------------------------------------

void unlink_series_frame(SeriesFrame* f) {
    if (f->prev) f->prev->next = f->next;
    else record.series_head = f->next;
    if (f->next) f->next->prev = f->prev;
    else record.series_tail = f->prev;
    if (record.series_active == f) record.series_active = record.series_head;
    f->next = f->prev = nullptr;
}

void release_series_frame(SeriesFrame* f) {
    unlink_series_frame(f);
    os_free(f);
}

void retire_series_frame(SeriesFrame* f, u32 cycle) {
    unlink_series_frame(f);
    // Nothing lives there until the frame is made again: a pointer left into
    // it faults in sanitizer builds, as in a frame given back.
    ZIR_POISON(f->data(), size_t(f->end - f->data()));
    f->idle = cycle;
    f->next = record.spare_head;
    record.spare_head = f;
    record.spare_count++;
}

void trim_spare_frames(u32 cycle, u64 keep) {
    u64 kept = 0;
    for (SeriesFrame** at = &record.spare_head; *at;) {
        SeriesFrame* f = *at;
        if (kept >= keep || cycle - u32(f->idle) >= SPARE_CYCLES) {
            *at = f->next;
            record.spare_count--;
            os_free(f);
        } else {
            kept += f->total;
            at = &f->next;
        }
    }
}

void give_back_spare_frames() { trim_spare_frames(0, 0); }

void sweep_node_frames(bool every) {
    for (i32 k = record.node_head; k >= 0;) {
        NodeFrame& f = node_frames[k];
        i32 next = f.next;
        if (f.used == 0) f.idle++;
        else f.idle = 0;
        if (f.idle > SPARE_CYCLES || (every && f.used == 0) || f.release) {
            if (f.prev >= 0) node_frames[f.prev].next = f.next;
            else record.node_head = f.next;
            if (f.next >= 0) node_frames[f.next].prev = f.prev;
            else record.node_tail = f.prev;
            u8* pages;
            u64 length;
            frame_pages(u32(k), &pages, &length);
            if (length) madvise(pages, length, MADV_DONTNEED);
            ZIR_POISON(&node_slots[u64(k) * NODE_FRAME_SLOTS + 1], NODE_FRAME_BYTES);
            f.present = false;
            record.os_total -= i64(granule_round(NODE_FRAME_BYTES + OS_BLOCK_PREFIX));
        } else {
            f.history = (f.history << 1) | (f.used == f.prev_count ? 1u : 0u);
            f.prev_count = f.used;
        }
        k = next;
    }
    record.node_scan = -1;
    set_node_active(-1);
    for (i32 k = record.node_head; k >= 0; k = node_frames[k].next) {
        if (node_frames[k].free_head != 0) {
            set_node_active(k);
            node_frames[k].idle = 0;   // ids are taken from it next
            break;
        }
    }
}

void clear_marks() {
    if (node_frame_count) std::memset(mark_bits, 0, mark_words(node_frame_count) * sizeof(u64));
}

// --- Statistics ------------------------------------------------------------

i64 frame_total() {
    i64 total = 0;
    for (i32 k = record.node_head; k >= 0; k = node_frames[k].next)
        total += i64(node_frames[k].used) * i64(sizeof(uintptr_t));
    for (SeriesFrame* f = record.series_head; f; f = f->next) total += f->free - f->data();
    for (BigFrame* b = record.big_head; b; b = b->next) total += i64(b->total);
    return total;
}

void frame_stats(void (*visit)(int kind, const FrameStat& s, void* ctx), void* ctx) {
    for (i32 k = record.node_head; k >= 0; k = node_frames[k].next) {
        const NodeFrame& f = node_frames[k];
        visit(0, FrameStat{i64(f.capacity - f.used), i64(f.used), i64(f.capacity)}, ctx);
    }
    for (SeriesFrame* f = record.series_head; f; f = f->next)
        visit(1, FrameStat{f->end - f->free, f->free - f->data(), f->end - f->data()}, ctx);
    for (BigFrame* b = record.big_head; b; b = b->next) visit(2, FrameStat{0, 0, i64(b->total)}, ctx);
}

}  // namespace memory
}  // namespace zir
