// Garbage collector: reachability, compaction, big frames, heap growth, stress
// mode, failures inside a collection, root guards, handles, externals and the
// weak ownership table.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <new>
#include <set>

#include "datatypes/context.hpp"
#include "datatypes/ownership.hpp"
#include "datatypes/symbol.hpp"
#include "runtime/collector.hpp"
#include "runtime/fire.hpp"
#include "runtime/handle_table.hpp"
#include "runtime/hash_table.hpp"
#include "support.hpp"
#include "values.hpp"

namespace zir {
namespace collector_test {

using collector::RootCell;
using collector::RootCells;
using collector::RootNode;

constexpr i64 MIB = 1 << 20;

#ifdef ZIR_ASAN
constexpr bool ASAN_BUILD = true;
bool poisoned(const void* p) { return __asan_address_is_poisoned(p); }
#else
constexpr bool ASAN_BUILD = false;
bool poisoned(const void*) { return false; }
#endif

bool node_is_live(u32 node) {
    uintptr_t slot = memory::node_slots[node];
    return slot != 0 && !memory::slot_is_free(slot);
}

Cell block_of(u32 node) {
    Cell c;
    cell::init(&c, TYPE_BLOCK);
    c.w2 = node;
    return c;
}

Cell string_of(const char* text) {
    Cell c;
    cell::init(&c, TYPE_STRING);
    c.w2 = test::make_text_series(std::u32string(text, text + std::strlen(text)), 1);
    return c;
}

std::string text_of(const Cell& c) {
    SeriesBuffer* s = node_buffer(c.w2);
    return std::string(reinterpret_cast<char*>(series::head(s)), series::used_bytes(s));
}

void append(const Cell& block, const Cell& value) {
    Cell* c = memory::alloc_tail(const_cast<Cell*>(&block));
    *c = value;
}

struct Collector : test::Collecting {};

TEST_F(Collector, UnreachableSeriesAreReclaimedAndReachableOnesKept) {
    RootCell kept(block_of(memory::alloc_cells(4)));
    {
        RootCell s(string_of("kept text"));
        append(kept.value, s.value);
    }
    u32 lost = memory::alloc_bytes(32);
    u32 cycles = collector::stats.cycles;
    EXPECT_EQ(collector::do_cycle(), cycles + 1) << "one collection adds exactly one cycle";
    EXPECT_EQ(collector::stats.cycles, cycles + 1);
    if (!collector::STRESS) {
        EXPECT_FALSE(node_is_live(lost));
    }
    SeriesBuffer* b = node_buffer(kept->w2);
    ASSERT_EQ(series::length_of(b), 1);
    EXPECT_EQ(text_of(series::head_cells(b)[0]), "kept text");
}

TEST_F(Collector, DataSurvivesManyCollectionsAndMoves) {
    RootCell list(block_of(memory::alloc_cells(1)));
    for (int i = 0; i < 300; i++) {
        memory::alloc_bytes(1000);   // garbage between the live values
        RootCell s(string_of(("value " + std::to_string(i)).c_str()));
        append(list.value, s.value);
        if (i % 50 == 0) collector::do_cycle();
    }
    collector::do_cycle();
    SeriesBuffer* b = node_buffer(list->w2);
    ASSERT_EQ(series::length_of(b), 300);
    for (int i = 0; i < 300; i++)
        ASSERT_EQ(text_of(series::head_cells(node_buffer(list->w2))[i]), "value " + std::to_string(i));
}

TEST_F(Collector, WideBlocksAndRunsThatStayOrMoveKeepEverything) {
    // Thousands of blocks queued at once for marking, and live buffers in
    // runs between garbage: some runs slide, the first stays in place; its
    // marks must still be cleared, or the next collection would not look
    // into it and would free what it holds.
    constexpr int WIDE = 5000;
    RootCell outer(block_of(memory::alloc_cells(WIDE)));
    for (int i = 0; i < WIDE; i++) {
        if (i % 7 == 3) memory::alloc_bytes(40 + i % 50);
        RootCell inner(block_of(memory::alloc_cells(1)));
        {
            RootCell s(string_of(("item " + std::to_string(i)).c_str()));
            append(inner.value, s.value);
        }
        append(outer.value, inner.value);
    }
    for (int round = 0; round < 3; round++) {
        collector::do_cycle();
        const Cell* items = series::head_cells(node_buffer(outer->w2));
        ASSERT_EQ(series::length_of(node_buffer(outer->w2)), WIDE);
        for (int i = 0; i < WIDE; i++) {
            SeriesBuffer* inner = node_buffer(items[i].w2);
            ASSERT_EQ(series::length_of(inner), 1) << i;
            ASSERT_EQ(text_of(series::head_cells(inner)[0]), "item " + std::to_string(i)) << round;
            ASSERT_FALSE(collector::marked_q(items[i].w2));
        }
        memory::alloc_bytes(100);   // garbage before the next round
    }
}

TEST_F(Collector, BlockContainingItselfIsMarkedOnce) {
    RootCell b(block_of(memory::alloc_cells(2)));
    append(b.value, b.value);
    append(b.value, b.value);
    collector::do_cycle();
    SeriesBuffer* s = node_buffer(b->w2);
    ASSERT_EQ(series::length_of(s), 2);
    EXPECT_EQ(series::head_cells(s)[0].w2, b->w2);
    EXPECT_FALSE(collector::marked_q(b->w2)) << "marks are cleared after the collection";
}

TEST_F(Collector, SeriesWithIdsOfAFrameJustMadeAreMarkedAndSwept) {
    // Marks are kept by node id: the ids of a node frame made now must be
    // covered, for a live series to stay and a dead one to go.
    std::vector<u32> taken;
    const u32 frames = memory::node_frame_count;
    while (memory::node_frame_count == frames) taken.push_back(memory::alloc_node());
    RootCell list(block_of(memory::alloc_cells(4)));
    std::vector<u32> dead;
    for (int i = 0; i < 4; i++) {
        RootCell s(string_of(("kept " + std::to_string(i)).c_str()));
        append(list.value, s.value);
        dead.push_back(memory::alloc_bytes(8));
    }
    for (u32 id : taken) memory::free_node(id);
    const u32 first_new = frames * NODE_FRAME_SLOTS + 1;
    collector::do_cycle();
    const Cell* items = series::head_cells(node_buffer(list->w2));
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(text_of(items[i]), "kept " + std::to_string(i));
        EXPECT_FALSE(collector::marked_q(items[i].w2));
        // (Stress mode collects at each allocation, so ids freed meanwhile
        // may be taken instead, and holds dead ids back poisoned.)
        if (collector::STRESS) continue;
        EXPECT_GE(items[i].w2, first_new) << "the series lies in the new frame";
        EXPECT_FALSE(node_is_live(dead[i])) << i;
    }
}

// Every present node frame agrees with its slots: `used` counts the slots
// not on its free list, and the list holds only ids of the frame, each once.
// (Ids held back by stress mode are poisoned and counted as used.)
void expect_node_frames_sound() {
    for (i32 k = memory::record.node_head; k >= 0; k = memory::node_frames[k].next) {
        const NodeFrame& f = memory::node_frames[k];
        const u32 first = u32(k) * NODE_FRAME_SLOTS + 1;
        u32 listed = 0;
        for (u32 id = f.free_head; id != 0; id = u32(memory::node_slots[id] >> 1)) {
            ASSERT_GE(id, first) << "frame " << k;
            ASSERT_LT(id, first + NODE_FRAME_SLOTS) << "frame " << k;
            ASSERT_TRUE(memory::slot_is_free(memory::node_slots[id])) << id;
            ASSERT_LE(++listed, NODE_FRAME_SLOTS) << "the free list of frame " << k << " loops";
        }
        u32 free_slots = 0;
        for (u32 id = first; id < first + NODE_FRAME_SLOTS; id++)
            if (!poisoned(&memory::node_slots[id]) && memory::slot_is_free(memory::node_slots[id])) free_slots++;
        EXPECT_EQ(listed, free_slots) << "frame " << k;
        EXPECT_EQ(f.used, NODE_FRAME_SLOTS - listed) << "frame " << k;
    }
}

TEST_F(Collector, DeadIdsGoBackToTheFramesTheyCameFrom) {
    // The sweep gives dead ids back a run at a time: buffers lying together
    // whose ids cross from one node frame to the next, first and last ids of
    // frames among them, and ids taken again out of order after a first
    // collection. Every third series stays.
    test::reset_memory();
    collector::stress_period = 0;   // three frames of ids, collected below
    RootCell kept(block_of(memory::alloc_cells(1)));
    auto fill = [&](u32 count) {
        for (u32 i = 0; i < count; i++) {
            u32 node = memory::alloc_bytes(8);
            if (i % 3 == 0) {
                Cell* c = memory::alloc_tail(&kept.value);
                cell::init(c, TYPE_BINARY);
                c->w2 = node;
            }
        }
    };
    fill(3 * NODE_FRAME_SLOTS);
    ASSERT_GE(memory::node_frame_count, 3u);
    collector::do_cycle();
    expect_node_frames_sound();
    fill(NODE_FRAME_SLOTS);
    collector::do_cycle();
    expect_node_frames_sound();
    // Every id still free can be taken, none twice, none a kept one's.
    std::set<u32> taken;
    for (const Cell* c = series::head_cells(node_buffer(kept->w2)); c < series::tail_cells(node_buffer(kept->w2)); c++)
        taken.insert(c->w2);
    const size_t live = taken.size();
    for (u32 i = 0; i < 2 * NODE_FRAME_SLOTS; i++) ASSERT_TRUE(taken.insert(memory::alloc_node()).second);
    EXPECT_EQ(taken.size(), live + 2 * NODE_FRAME_SLOTS);
}

TEST_F(Collector, ReleasedIdsReachTheirFramesWhenRunsAlternate) {
    // A release keeps a frame's list head and count while ids of that frame
    // come in a row: ids that alternate between two frames, short runs and
    // long ones, the first and last id of a frame, must all reach their own
    // frame's list by the time the release is done with.
    test::reset_memory();
    collector::stress_period = 0;
    const u32 frames = memory::node_frame_count;
    std::vector<u32> taken;
    // Both frames full (the third frame made has its first id taken).
    while (memory::node_frame_count < frames + 3) taken.push_back(memory::alloc_node());
    const u32 a_first = frames * NODE_FRAME_SLOTS + 1, b_first = a_first + NODE_FRAME_SLOTS;
    for (u32 id : taken) memory::node_slots[id] = 8;   // in use (an aligned address)
    std::vector<u32> order = {a_first, b_first, a_first + 1, b_first + 1, b_first + 2, a_first + 2,
                              a_first + NODE_FRAME_SLOTS - 1, b_first + NODE_FRAME_SLOTS - 1};
    for (u32 i = 3; i < 50; i++) order.push_back(a_first + i);
    for (u32 i = 3; i < 7; i++) order.push_back(b_first + i);
    order.push_back(a_first + 50);
    const u32 used_a = memory::node_frames[frames].used, used_b = memory::node_frames[frames + 1].used;
    {
        memory::NodeRelease release;
        for (u32 id : order) release(id);
    }
    u32 in_a = 0;
    for (u32 id : order) in_a += id < b_first;
    EXPECT_EQ(memory::node_frames[frames].used, used_a - in_a);
    EXPECT_EQ(memory::node_frames[frames + 1].used, used_b - (order.size() - in_a));
    expect_node_frames_sound();
    // Each released id is handed out again, once.
    for (u32 id : taken) {
        if (std::find(order.begin(), order.end(), id) == order.end()) memory::free_node(id);
    }
    std::set<u32> again;
    for (size_t i = 0; i < 4 * NODE_FRAME_SLOTS; i++) ASSERT_TRUE(again.insert(memory::alloc_node()).second);
    for (u32 id : order) EXPECT_TRUE(again.count(id)) << id;
}

TEST_F(Collector, RootNodesKeepTheirSeries) {
    RootNode bytes(memory::alloc_bytes(10));
    RootNode cells(memory::alloc_cells(1));
    {
        RootCell s(string_of("inside"));
        Cell blk = block_of(cells);
        append(blk, s.value);
    }
    collector::do_cycle();
    EXPECT_TRUE(node_is_live(bytes));
    EXPECT_EQ(text_of(series::head_cells(node_buffer(cells))[0]), "inside") << "a cell series is marked deeply";
}

TEST_F(Collector, AbandonedBigBuffersAreFreedWithoutTouchingNodeZero) {
    RootNode node(memory::alloc_bytes(16));
    SeriesBuffer* s = memory::expand_series(node_buffer(node), MAX_FRAME_SIZE);   // big
    series::head(s)[0] = 'x';
    s->tail = s->offset + 1;
    // The raw expansion abandons the first big one (its caller copies).
    SeriesBuffer* n = memory::expand_series_raw(node_buffer(node), 2 * i64(MAX_FRAME_SIZE));
    series::head(n)[0] = 'x';
    int bigs = 0;
    for (BigFrame* b = memory::record.big_head; b; b = b->next) bigs++;
    collector::do_cycle();
    int after = 0;
    for (BigFrame* b = memory::record.big_head; b; b = b->next) after++;
    EXPECT_LT(after, bigs);
    EXPECT_EQ(series::head(node_buffer(node))[0], 'x');
    // The node allocator is still sound.
    for (int i = 0; i < 100; i++) EXPECT_NE(memory::alloc_node(), 0u);
}

TEST_F(Collector, ActiveFramesStayUsableAfterCompaction) {
    // Fill several frames with garbage, keep little: frames are released,
    // and allocation afterwards must land in a frame that still exists.
    for (int i = 0; i < 3000; i++) memory::alloc_bytes(2000);
    RootCell s(string_of("survivor"));
    collector::do_cycle();
    bool found_active = memory::record.series_active == nullptr;
    for (SeriesFrame* f = memory::record.series_head; f; f = f->next) found_active |= f == memory::record.series_active;
    EXPECT_TRUE(found_active);
    for (int i = 0; i < 1000; i++) memory::alloc_bytes(100);
    EXPECT_EQ(text_of(s.value), "survivor");
    if (memory::record.node_active >= 0) {
        EXPECT_TRUE(memory::node_frames[memory::record.node_active].present);
    }
}

TEST(CollectorOff, AllocationMakesNewFramesInsteadOfCollecting) {
    ASSERT_FALSE(collector::active);
    u32 cycles = collector::stats.cycles;
    int frames = 0;
    for (int i = 0; i < 3000; i++) memory::alloc_bytes(2000);
    for (SeriesFrame* f = memory::record.series_head; f; f = f->next) frames++;
    EXPECT_EQ(collector::stats.cycles, cycles);
    EXPECT_GE(frames, 3);
    test::reset_memory();
}

// --- Heap growth ------------------------------------------------------------

// The collector on, collecting only when allocation asks for it.
struct Growth : ::testing::Test {
    void SetUp() override {
        test::reset_memory();
        collector::active = true;
        collector::stress_period = 0;
    }
    void TearDown() override {
        collector::active = false;
        collector::growth_percent = collector::GROWTH_PERCENT;
        collector::growth_floor = collector::GROWTH_FLOOR;
        test::reset_memory();
    }
};

constexpr i64 STRING_BYTES = 1000;
constexpr i64 STRING_TOTAL = STRING_BYTES + BUFFER_OVERHEAD;

// About `bytes` of 1,000-byte strings held by one block.
u32 make_live_strings(i64 bytes) {
    i64 n = bytes / STRING_TOTAL;
    RootNode list(memory::alloc_cells(n));
    Cell outer = block_of(list);
    for (i64 i = 0; i < n; i++) {
        RootNode s(memory::alloc_bytes(STRING_BYTES));
        Cell* c = memory::alloc_tail(&outer);
        cell::init(c, TYPE_STRING);
        c->w2 = s;
    }
    return list;
}

// Allocates `bytes` of garbage strings; answers the collections that ran and
// the largest OS total seen.
std::pair<u32, i64> allocate_garbage(i64 bytes) {
    u32 start = collector::stats.cycles;
    i64 peak = 0;
    for (i64 done = 0; done < bytes; done += STRING_TOTAL) {
        memory::alloc_bytes(STRING_BYTES);
        peak = std::max(peak, memory::record.os_total);
    }
    return {collector::stats.cycles - start, peak};
}

// Out of memory, the allocator collects before giving up: the collection
// then takes no memory of its own once buffers move (a dead buffer's node is
// given back as it is met), so with not one more page of address space to
// be had it still frees a million dead series.
TEST_F(Growth, ACollectionFreesWhatDiedWithNoMemoryLeft) {
    if (ASAN_BUILD) GTEST_SKIP() << "AddressSanitizer cannot run under a limit on the address space";
    if (collector::STRESS) GTEST_SKIP() << "stress mode queues dead nodes to hold them back";
    constexpr i64 N = 1000000;
    {
        RootNode list(memory::alloc_cells(N));
        Cell outer = block_of(list);
        for (i64 i = 0; i < N; i++) {
            RootNode s(memory::alloc_bytes(8));
            Cell* c = memory::alloc_tail(&outer);
            cell::init(c, TYPE_STRING);
            c->w2 = s;
        }
    }
    auto used_nodes = [] {
        i64 used = 0;
        for (i32 k = memory::record.node_head; k >= 0; k = memory::node_frames[k].next) used += memory::node_frames[k].used;
        return used;
    };
    const i64 before = used_nodes();
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_AS, &old), 0);
    long pages = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld", &pages) != 1) pages = 0;
        std::fclose(f);
    }
    ASSERT_GT(pages, 0);
    rlimit tight = old;
    tight.rlim_cur = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE));
    ASSERT_EQ(setrlimit(RLIMIT_AS, &tight), 0);
    bool collected = true;
    try {
        collector::do_cycle();
    } catch (...) {
        collected = false;
    }
    setrlimit(RLIMIT_AS, &old);
    EXPECT_TRUE(collected);
    EXPECT_LE(used_nodes(), before - N);
    EXPECT_NO_THROW(memory::alloc_bytes(100));
}

TEST_F(Growth, CollectionsComeAfterTheBudgetNotAtEveryFullFrame) {
    RootNode live(make_live_strings(16 * MIB));
    collector::do_cycle();
    const u64 budget = collector::growth.budget;
    EXPECT_GE(collector::growth.live, u64(16 * MIB) * 95 / 100);
    EXPECT_GE(budget, collector::growth.live) << "the budget is what is live";

    // Three budgets of garbage: a full frame every 2 MiB, a collection only
    // after each budget.
    auto [collections, peak] = allocate_garbage(i64(3 * budget));
    EXPECT_GE(collections, 2u);
    EXPECT_LE(collections, 3u);
    if (!collector::STRESS) {   // stress builds also hold evacuated frames for a while
        EXPECT_LE(u64(peak), collector::growth.live + budget + 8 * MIB) << "the heap stays within live + budget";
    }
    EXPECT_EQ(series::length_of(node_buffer(live)), 16 * MIB / STRING_TOTAL);
}

TEST_F(Growth, WithoutABudgetEveryFullFrameCollects) {
    collector::growth_percent = 0;
    collector::growth_floor = 0;
    RootNode live(make_live_strings(4 * MIB));
    collector::do_cycle();
    auto [collections, peak] = allocate_garbage(16 * MIB);
    // No more garbage between two collections than the heap has room for
    // beyond what is live, and the heap stays a few frames over it.
    EXPECT_GE(collections, u32(16 * MIB / (u64(peak) - collector::growth.live)));
    if (!collector::STRESS) {
        EXPECT_LE(u64(peak), collector::growth.live + 3 * MAX_FRAME_SIZE);
    }
}

// A collection that leaves a sliver of room in the first frame of the heap
// and much room in the next: allocation goes on in the next one rather than
// in a new frame, so the heap does not grow while it has room.
TEST_F(Growth, AfterACollectionTheRoomOfAnyFrameIsUsedBeforeANewFrame) {
    if (collector::STRESS) GTEST_SKIP() << "stress mode evacuates into new frames";
    collector::growth_percent = 0;
    collector::growth_floor = 0;
    // What earlier work left dead in the first frame is swept first: the
    // room a collection makes below is only the strings this test frees.
    collector::do_cycle();
    const i64 n = 2 * FIRST_FRAME_SIZE / STRING_TOTAL;
    RootNode list(memory::alloc_cells(n));
    Cell outer = block_of(list);
    auto add_string = [&] {
        RootNode s(memory::alloc_bytes(STRING_BYTES));
        Cell* c = memory::alloc_tail(&outer);
        cell::init(c, TYPE_STRING);
        c->w2 = s;
    };
    auto room = [](SeriesFrame* f) { return u64(f->end - f->free); };
    // Live strings fill one frame and all but ~40 KB of a second one.
    SeriesFrame* first = memory::record.series_active;
    while (memory::record.series_active == first) add_string();
    SeriesFrame* second = memory::record.series_active;
    while (room(second) > 40000) add_string();
    ASSERT_EQ(memory::record.series_active, second);
    const i64 count = series::length_of(node_buffer(list));
    ASSERT_LT(count, n);

    // Frames are kept in address order: whichever comes first keeps ~40 KB
    // of room, under what a frame is reused with; the other loses half of
    // its strings.
    SeriesFrame* head = memory::record.series_head;
    SeriesFrame* other = head == first ? second : first;
    ASSERT_EQ(head->next, other);
    ASSERT_EQ(other->next, nullptr);
    auto within = [](SeriesFrame* f, u32 node) {
        auto* b = reinterpret_cast<u8*>(node_buffer(node));
        return b >= f->data() && b < f->end;
    };
    Cell* cells = series::head_cells(node_buffer(list));
    i64 to_free = (40000 - i64(room(head))) / STRING_TOTAL;
    for (i64 i = 0, k = 0; i < count; i++) {
        u32 s = u32(cells[i].w2);
        if (within(other, s) ? i % 2 == 0 : to_free > 0 && k++ % 50 == 0 && to_free--)
            cell::init(&cells[i], TYPE_NONE);
    }
    collector::do_cycle();
    ASSERT_EQ(memory::record.series_head, head);
    ASSERT_GE(room(head), u64(STRING_TOTAL));
    ASSERT_LT(room(head), u64(FRAME_REUSE_MIN_ROOM));
    ASSERT_GE(room(other), u64(FRAME_REUSE_MIN_ROOM));

    const i64 os_before = memory::record.os_total;
    auto [collections, peak] = allocate_garbage(3 * MAX_FRAME_SIZE);
    EXPECT_GE(collections, 2u);
    EXPECT_EQ(peak, os_before) << "a new frame was made";
    EXPECT_EQ(memory::record.series_head, head);
    EXPECT_EQ(head->next, other);
    EXPECT_EQ(other->next, nullptr);
}

TEST_F(Growth, TheHeapShrinksBackWhenLiveDataGoes) {
    // Stress builds hold evacuated frames for a few collections.
    auto settle = [] {
        for (int i = 0; i < 4; i++) collector::do_cycle();
    };
    settle();
    const i64 empty = memory::record.os_total;
    {
        RootNode live(make_live_strings(16 * MIB));
        settle();
        EXPECT_GE(memory::record.os_total, empty + 16 * MIB);
        EXPECT_GE(collector::growth.budget, u64(16 * MIB) * 95 / 100);
    }
    settle();
    EXPECT_LE(memory::record.os_total, empty + 2 * i64(MAX_FRAME_SIZE)) << "empty frames are given back";
    EXPECT_EQ(collector::growth.budget, collector::GROWTH_FLOOR) << "the budget follows the live size down";
}

TEST_F(Growth, BigAllocationsCountTowardTheBudgetAndDoNotEachCollect) {
    RootNode live(make_live_strings(16 * MIB));
    collector::do_cycle();
    const u32 start = collector::stats.cycles;
    const u64 big_total = MAX_FRAME_SIZE + BUFFER_OVERHEAD;
    int bigs = 0;
    while (collector::growth.allocated + big_total < collector::growth.budget) {
        memory::alloc_bytes(MAX_FRAME_SIZE);
        bigs++;
    }
    EXPECT_GE(bigs, 6);
    EXPECT_EQ(collector::stats.cycles, start) << bigs << " big buffers within the budget";
    memory::alloc_bytes(MAX_FRAME_SIZE);   // uses the budget up
    EXPECT_EQ(collector::stats.cycles, start);
    memory::alloc_bytes(MAX_FRAME_SIZE);   // the next one collects first
    EXPECT_EQ(collector::stats.cycles, start + 1);
    int left = 0;
    for (BigFrame* b = memory::record.big_head; b; b = b->next) left++;
    EXPECT_EQ(left, 1) << "the collection gave the dead big frames back";
}

int linked_series_frames() {
    int n = 0;
    for (SeriesFrame* f = memory::record.series_head; f; f = f->next) n++;
    return n;
}

int present_node_frames() {
    int n = 0;
    for (i32 k = memory::record.node_head; k >= 0; k = memory::node_frames[k].next) n++;
    return n;
}

i64 spare_bytes() {
    i64 n = 0;
    for (SeriesFrame* f = memory::record.spare_head; f; f = f->next) n += i64(f->total);
    return n;
}

// 8 MiB of strings and three node frames' worth of small ones, dropped.
void make_garbage() {
    RootNode strings(make_live_strings(8 * MIB));
    RootNode small(memory::alloc_cells(3 * NODE_FRAME_SLOTS));
    Cell outer = block_of(small);
    for (u32 i = 0; i < 3 * NODE_FRAME_SLOTS; i++) {
        RootNode s(memory::alloc_bytes(8));
        Cell* c = memory::alloc_tail(&outer);
        cell::init(c, TYPE_STRING);
        c->w2 = s;
    }
}

// Frames a collection empties are kept for the frames made next, so that a
// program in a steady state allocates in pages it has written before; those
// that SPARE_CYCLES collections in a row leave unused go back to the system,
// and so do all of them, before anything is refused, when the system or the
// host's ceiling refuses a block.
TEST_F(Growth, EmptiedFramesAreReusedAndGivenBackOnlyWhenUnused) {
    if (collector::STRESS) GTEST_SKIP() << "evacuating collections hold every frame instead";
    // A budget larger than the garbage: no spare is past it.
    collector::growth_floor = 64 * MIB;
    make_garbage();
    const int frames = linked_series_frames();
    const int node_frames = present_node_frames();
    const i64 held = memory::record.os_total;
    collector::do_cycle();
    ASSERT_GE(memory::record.spare_count, 3u);
    EXPECT_EQ(linked_series_frames() + int(memory::record.spare_count), frames);
    EXPECT_EQ(memory::record.os_total, held) << "spare frames stay held";
    EXPECT_EQ(present_node_frames(), node_frames) << "empty node frames stay committed";

    // New frames come from the spares, not from the system (which refuses
    // everything here), the last emptied first.
    SeriesFrame* next = memory::record.spare_head;
    const u32 spares = memory::record.spare_count;
    memory::refuse_os_blocks = 1000;
    while (memory::record.spare_count == spares) memory::alloc_bytes(60000);
    memory::refuse_os_blocks = 0;
    EXPECT_EQ(memory::record.spare_count, spares - 1);
    bool linked = false;
    for (SeriesFrame* f = memory::record.series_head; f; f = f->next) linked |= f == next;
    EXPECT_TRUE(linked) << "the frame made is the spare emptied last";

    // Unused for SPARE_CYCLES collections in a row, spares and empty node
    // frames are given back (the frame just reused is emptied again by the
    // first of these collections, and waits from then on).
    std::vector<SeriesFrame*> unused;
    for (SeriesFrame* f = memory::record.spare_head; f; f = f->next) unused.push_back(f);
    auto still_spare = [&] {
        int n = 0;
        for (SeriesFrame* f = memory::record.spare_head; f; f = f->next)
            n += int(std::count(unused.begin(), unused.end(), f));
        return n;
    };
    for (u32 i = 0; i < SPARE_CYCLES; i++) {
        EXPECT_EQ(still_spare(), int(unused.size())) << i;
        collector::do_cycle();
    }
    EXPECT_EQ(still_spare(), 0);
    EXPECT_LE(memory::record.spare_count, 1u);
    EXPECT_LE(present_node_frames(), node_frames - 2);
    EXPECT_LT(memory::record.os_total, held - 3 * i64(MAX_FRAME_SIZE));

    // A refusal gives the spares back and asks again; so does a ceiling.
    for (int round = 0; round < 2; round++) {
        make_garbage();
        collector::do_cycle();
        ASSERT_GE(memory::record.spare_count, 3u) << round;
        if (round == 0) memory::refuse_os_blocks = 1;
        else memory::os_ceiling = memory::record.os_total - spare_bytes() + 6 * i64(MAX_FRAME_SIZE);
        u32 big = 0;
        EXPECT_NO_THROW(big = memory::alloc_bytes(4 * MAX_FRAME_SIZE)) << round;
        memory::os_ceiling = 0;
        EXPECT_EQ(memory::refuse_os_blocks, 0u);
        EXPECT_EQ(memory::record.spare_count, 0u) << round;
        EXPECT_TRUE(big && test::in_big_frame(node_buffer(big))) << round;
    }
    // So does the C++ library's operator new when the system refuses it: the
    // handler gives the spares back (new then asks again), and with none
    // left it fails as usual.
    make_garbage();
    collector::do_cycle();
    ASSERT_GE(memory::record.spare_count, 3u);
    const i64 before = memory::record.os_total;
    std::new_handler handler = std::get_new_handler();
    ASSERT_TRUE(handler != nullptr);
    handler();
    EXPECT_EQ(memory::record.spare_count, 0u);
    EXPECT_LT(memory::record.os_total, before - 3 * i64(MAX_FRAME_SIZE));
    EXPECT_THROW(handler(), std::bad_alloc);
}

// Spares past what can be allocated before the next collection are given
// back by the collection that made them: a heap that shrinks returns its
// memory at once. An explicit `recycle` gives back every spare and every
// empty node frame.
TEST_F(Growth, SparesPastTheNextBudgetAndUnusedFramesOnRecycleAreGivenBack) {
    if (collector::STRESS) GTEST_SKIP() << "evacuating collections hold every frame instead";
    for (u64 floor : {u64(MAX_FRAME_SIZE), u64(3) * MAX_FRAME_SIZE}) {
        collector::growth_floor = floor;
        make_garbage();
        const i64 held = memory::record.os_total;
        collector::do_cycle();
        ASSERT_EQ(collector::growth.budget, floor) << "the live data is below the floor";
        EXPECT_GE(spare_bytes(), i64(floor)) << floor;
        EXPECT_LT(spare_bytes(), i64(floor) + i64(MAX_FRAME_SIZE) + 4096) << floor;
        EXPECT_LT(memory::record.os_total, held - 4 * i64(MAX_FRAME_SIZE) + i64(floor)) << floor;
    }

    collector::growth_floor = 64 * MIB;
    make_garbage();
    collector::do_cycle();
    ASSERT_GE(memory::record.spare_count, 3u);
    const int node_frames = present_node_frames();
    const i64 held = memory::record.os_total;
    collector::do_cycle(true);
    EXPECT_EQ(memory::record.spare_count, 0u);
    EXPECT_LE(present_node_frames(), node_frames - 2) << "the empty node frames went too";
    EXPECT_LT(memory::record.os_total, held - 3 * i64(MAX_FRAME_SIZE));
    // Allocation goes on in frames of its own afterwards.
    RootNode s(memory::alloc_bytes_filled(100, 'z'));
    make_garbage();
    collector::do_cycle();
    const SeriesBuffer* b = node_buffer(s);
    EXPECT_EQ(b->node, s.node);
    EXPECT_EQ(std::count(series::data(b), series::data(b) + 100, 'z'), 100);
}

TEST_F(Growth, StressModeCollectsAtItsPeriodWhateverTheBudget) {
    if (!collector::STRESS) GTEST_SKIP() << "only stress builds collect by period";
    collector::growth_floor = 1u << 30;
    collector::do_cycle();
    collector::stress_period = 3;
    const u32 start = collector::stats.cycles;
    for (int i = 0; i < 9; i++) memory::alloc_bytes(16);
    EXPECT_EQ(collector::stats.cycles, start + 3);
}

// --- Stress mode ------------------------------------------------------------

using Stress = Growth;

bool in_frame(const void* p, const SeriesFrame* f) {
    auto* b = static_cast<const u8*>(p);
    return b >= reinterpret_cast<const u8*>(f + 1) && b < f->end;
}

const SeriesFrame* frame_of(const void* p) {
    for (SeriesFrame* f = memory::record.series_head; f; f = f->next)
        if (in_frame(p, f)) return f;
    return nullptr;
}

TEST_F(Stress, CollectionsTakeTurnsEvacuatingAndCompacting) {
    if (!collector::STRESS) GTEST_SKIP() << "production builds only compact";
    RootCell s(string_of("moving"));
    int evacuated = 0, compacted = 0;
    for (int i = 0; i < 4; i++) {
        // A dead buffer just after the live one: after the collection its
        // space is past the frame's free pointer, or in a frame left behind.
        SeriesBuffer* before = node_buffer(s->w2);
        auto* dead = reinterpret_cast<u8*>(node_buffer(memory::alloc_bytes(64)));
        const bool evacuating = collector::evacuating_cycle(collector::stats.cycles);
        const u32 evacuations = collector::stats.evacuations;
        collector::do_cycle();
        EXPECT_EQ(collector::stats.evacuations - evacuations, evacuating ? 1u : 0u);
        EXPECT_EQ(text_of(s.value), "moving");
        if (evacuating) {
            evacuated++;
            EXPECT_EQ(frame_of(before), nullptr) << "every live buffer left its frame";
            if (ASAN_BUILD) {
                EXPECT_TRUE(poisoned(before)) << "the frame left behind is held poisoned";
                EXPECT_TRUE(poisoned(dead));
            }
        } else {
            compacted++;
            // Unless its frame was given back, the dead space is now past the
            // frame's free pointer: compaction only slides down.
            if (const SeriesFrame* f = frame_of(dead)) {
                EXPECT_GE(dead, f->free);
                if (ASAN_BUILD) {
                    EXPECT_TRUE(poisoned(dead)) << "space freed by a compaction is poisoned";
                }
            }
        }
    }
    EXPECT_EQ(evacuated, 2);
    EXPECT_EQ(compacted, 2);
    // Allocation after a compaction takes poisoned space back.
    RootCell again(string_of("after"));
    EXPECT_EQ(text_of(again.value), "after");
}

TEST_F(Stress, LiveBigBuffersMoveAndTheirOldFramesArePoisoned) {
    if (!collector::STRESS) GTEST_SKIP() << "production builds never move big buffers";
    RootNode big(memory::alloc_bytes_filled(MAX_FRAME_SIZE, 'b'));
    ASSERT_TRUE(node_buffer(big)->flags & SERIES_BIG);
    std::memcpy(series::head(node_buffer(big)), "big", 3);
    node_buffer(big)->tail = 3;
    int moved = 0;
    for (int i = 0; i < 2; i++) {
        SeriesBuffer* before = node_buffer(big);
        const bool evacuating = collector::evacuating_cycle(collector::stats.cycles);
        collector::do_cycle();
        SeriesBuffer* after = node_buffer(big);
        EXPECT_EQ(after != before, evacuating);
        if (after != before) {
            moved++;
            EXPECT_TRUE(test::in_big_frame(after));
            EXPECT_EQ(after->node, u32(big));
            if (ASAN_BUILD) {
                EXPECT_TRUE(poisoned(before));
            }
        }
        EXPECT_TRUE(after->flags & SERIES_BIG);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(series::head(after)), 3), "big");
        EXPECT_EQ(series::data(after)[MAX_FRAME_SIZE - 1], 'b');
    }
    EXPECT_EQ(moved, 1);
}

TEST_F(Stress, RefusedFramesTurnAnEvacuationIntoACompaction) {
    if (!collector::STRESS) GTEST_SKIP() << "production builds take no frame while collecting";
    RootCell s(string_of("stays"));
    if (!collector::evacuating_cycle(collector::stats.cycles)) collector::do_cycle();
    const u32 evacuations = collector::stats.evacuations;
    const u32 cycles = collector::stats.cycles;
    memory::refuse_os_blocks = 1;
    EXPECT_NO_THROW(collector::do_cycle());
    EXPECT_EQ(memory::refuse_os_blocks, 0u) << "the evacuation asked for a frame";
    EXPECT_EQ(collector::stats.evacuations, evacuations);
    EXPECT_EQ(collector::stats.cycles, cycles + 1);
    EXPECT_FALSE(collector::busy_q());
    EXPECT_EQ(text_of(s.value), "stays");
}

// --- A raise inside a collection ---------------------------------------------

u32 callback_node = 0;
bool raise_in_callback = false;

void marking_then_raising() {
    collector::mark_block(callback_node);
    if (raise_in_callback) {
        raise_in_callback = false;
        fire(ERR_INTERNAL, "no-memory");
    }
}

TEST_F(Growth, ARaiseInsideACollectionLeavesNoMarkAndCollectionOn) {
    collector::register_(marking_then_raising);
    constexpr i64 HELD = 256 * 1024;
    callback_node = memory::alloc_bytes(HELD);
    collector::do_cycle();
    const u64 live_with = collector::growth.live;
    const u32 cycles = collector::stats.cycles;

    raise_in_callback = true;
    EXPECT_THROW(collector::do_cycle(), LanguageError);
    EXPECT_FALSE(collector::busy_q());
    EXPECT_EQ(collector::stats.cycles, cycles) << "an abandoned collection does not count";

    // The abandoned collection had marked the buffer: the mark must not keep
    // it once nothing holds it.
    callback_node = 0;
    collector::do_cycle();
    EXPECT_LE(collector::growth.live + HELD, live_with);

    // Allocation still collects when its budget is used up (an explicit
    // collection would not tell: it runs whatever the busy flag says).
    EXPECT_GT(allocate_garbage(3 * i64(collector::GROWTH_FLOOR)).first, 0u);
    collector::unregister(marking_then_raising);
}

// --- Root guards --------------------------------------------------------------

TEST(RootGuardDeathTest, LeavingFromUnderALaterGuardAborts) {
#ifdef NDEBUG
    GTEST_SKIP() << "release builds do not check the order";
#else
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            auto first = std::make_unique<RootCell>();
            RootCell second;
            first.reset();
        },
        "a RootCell guard was released while a later one was still held");
    EXPECT_DEATH(
        {
            auto first = std::make_unique<RootNode>(0);
            RootNode second(0);
            first.reset();
        },
        "a RootNode guard was released while a later one was still held");
    Cell cells[2];
    cell::init(&cells[0], TYPE_NONE);
    cell::init(&cells[1], TYPE_NONE);
    EXPECT_DEATH(
        {
            auto first = std::make_unique<RootCells>(&cells[0], 1);
            RootCells second(&cells[1], 1);
            first.reset();
        },
        "a RootCells guard was released while a later one was still held");
#endif
}

// --- Handles ----------------------------------------------------------------

std::vector<uintptr_t> released;
void record_release(uintptr_t object) { released.push_back(object); }
void note_other_release(uintptr_t) {}

TEST_F(Collector, HandlesWithoutValuesAreReleasedAndTheirSlotsReused) {
    int type = handle_table::register_type(0, record_release);
    // (Handles left unreachable by an earlier test are released first.)
    collector::do_cycle();
    released.clear();
    i32 lost = handle_table::alloc(0x1234, u32(type));
    RootCell held;
    cell::init(held.get(), TYPE_HANDLE);
    i32 slot = handle_table::alloc(0x5678, u32(type));
    held->w1 = handle_table::slot(slot)->generation << handle_table::GENERATION_SHIFT;
    held->w3 = u32(slot);
    collector::do_cycle();
    EXPECT_EQ(released, (std::vector<uintptr_t>{0x1234}));
    EXPECT_EQ(handle_table::alloc(0x9999, u32(type)), lost) << "the freed slot is reused first";
    collector::do_cycle();
    EXPECT_EQ(released.size(), 2u);
    EXPECT_EQ(handle_table::slot(i32(held->w3))->object, 0x5678u);
}

TEST(HandleTable, DoublesWhenTheLastFreeSlotIsTaken) {
    handle_table::init();
    constexpr i32 n = handle_table::INITIAL_SLOTS;
    for (i32 i = 0; i < n - 1; i++) ASSERT_EQ(handle_table::alloc(1, 0), i);
    EXPECT_EQ(handle_table::capacity(), n);
    EXPECT_EQ(handle_table::alloc(1, 0), n - 1);
    EXPECT_EQ(handle_table::capacity(), 2 * n);
    EXPECT_EQ(handle_table::alloc(1, 0), n);
    // And again: the slots of the first doubling are all taken in turn.
    for (i32 i = n + 1; i < 2 * n; i++) ASSERT_EQ(handle_table::alloc(1, 0), i);
    EXPECT_EQ(handle_table::capacity(), 4 * n);
    EXPECT_EQ(handle_table::used_count(), 2 * n);
    handle_table::init();
}

TEST(HandleTable, ReleaseGoesThroughTheTypeOnly) {
    handle_table::init();
    int type = handle_table::register_type(0, record_release);
    released.clear();
    i32 untyped = handle_table::alloc(7, 0);
    i32 typed = handle_table::alloc(8, u32(type));
    handle_table::free(untyped, true);   // type index 0: no release function
    handle_table::replace_object(typed, 8);   // same object: nothing released
    handle_table::replace_object(typed, 9);   // the old one is released
    handle_table::free(typed, true);
    EXPECT_EQ(released, (std::vector<uintptr_t>{8, 9}));
    EXPECT_EQ(handle_table::used_count(), 0);
    EXPECT_TRUE(handle_table::mark(handle_table::alloc(5, 0), 0));
    handle_table::init();
}

TEST(HandleTable, TypesOutliveAResetOfTheTable) {
    int type = handle_table::register_type(0, record_release);
    EXPECT_EQ(handle_table::register_type(0, record_release), type) << "the same type keeps its index";
    EXPECT_NE(handle_table::register_type(0, note_other_release), type);
    handle_table::init();
    released.clear();
    // An object stored after the reset under the index it had before is
    // still given back through its type.
    handle_table::free(handle_table::alloc(0x42, u32(type)), true);
    EXPECT_EQ(released, (std::vector<uintptr_t>{0x42}));
    handle_table::init();
}

// --- Externals --------------------------------------------------------------

TEST_F(Collector, ExternalsKeepValuesAndGrow) {
    test::reset_memory();
    std::vector<i32> ids;
    for (int i = 0; i < 100; i++) {
        RootCell s(string_of(("ext " + std::to_string(i)).c_str()));
        ids.push_back(externals::add(s.get()));
    }
    EXPECT_EQ(ids.front(), 1);
    EXPECT_EQ(ids.back(), 100);
    RootCell extra(string_of("one more"));
    EXPECT_EQ(externals::add(extra.get()), 101) << "a full block doubles";
    EXPECT_EQ(series::length_of(node_buffer(externals::block_node())), 200);
    collector::do_cycle();
    EXPECT_EQ(text_of(*externals::get(42)), "ext 41");
    externals::remove(0);   // nothing
    externals::remove(42);
    RootCell again(string_of("reused"));
    EXPECT_EQ(externals::add(again.get()), 42);
}

// --- Ownership --------------------------------------------------------------

using test::make_object;

int notified = 0;
void count_notification(const Cell*, const Cell*, const Cell*, i32, const Cell*, i32, i32) { notified++; }

TEST_F(Collector, OwnershipEntriesDieWithTheirSeries) {
    ownership::on_deep_change = count_notification;
    notified = 0;
    RootCell owned(string_of("owned"));
    // (Entries of series an earlier test left unreachable go first.)
    collector::do_cycle();
    u32 entries_before = hash_table::record(ownership::table)->count;
    {
        RootCell obj(make_object(owned.value));
        ownership::set_owner(owned.value, obj.value, *context::word_at(context::cell_of(obj->w1), 0));
    }
    EXPECT_TRUE(node_buffer(owned->w2)->flags & SERIES_OWNED);
    EXPECT_EQ(hash_table::record(ownership::table)->count, entries_before + 1);
    collector::do_cycle();
    // The object is reachable only through the owned series' entry: it lives on.
    ASSERT_NE(ownership::find(owned->w2), nullptr);
    EXPECT_TRUE(ownership::check(owned.get(), symbol::make("appended"), owned.get(), 0, 1));
    EXPECT_EQ(notified, 1);

    // Once the series is gone, so is its entry, before its node can be reused.
    u32 node = owned->w2;
    cell::init(owned.get(), TYPE_NONE);
    collector::do_cycle();
    EXPECT_EQ(hash_table::record(ownership::table)->count, entries_before);
    EXPECT_EQ(ownership::find(node), nullptr);
    test::restore_hooks();
}

TEST_F(Collector, BindingFollowsBlocksOnceAndKeepsTheFirstOwner) {
    RootCell inner(block_of(memory::alloc_cells(2)));
    {
        RootCell s(string_of("deep"));
        append(inner.value, s.value);
    }
    append(inner.value, inner.value);   // contains itself
    RootCell first(make_object(inner.value));
    RootCell second(make_object(inner.value));
    Cell word = *context::word_at(context::cell_of(first->w1), 0);
    ownership::bind_deep(inner.value, first.value, word);
    ownership::bind_deep(inner.value, second.value, word);
    Cell* e = ownership::find(inner->w2);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e[1].w1, first->w1) << "an owned series keeps its first owner";
    Cell str = series::head_cells(node_buffer(inner->w2))[0];
    ASSERT_NE(ownership::find(str.w2), nullptr) << "series inside an owned block are owned too";

    ownership::unbind(inner.value);
    EXPECT_EQ(ownership::find(inner->w2), nullptr);
    EXPECT_EQ(ownership::find(str.w2), nullptr);
    EXPECT_FALSE(node_buffer(str.w2)->flags & SERIES_OWNED);
    RootCell plain(string_of("never owned"));
    ownership::unbind(plain.value);   // no entry: only the flag is cleared
    EXPECT_FALSE(node_buffer(plain->w2)->flags & SERIES_OWNED);
}

}  // namespace
}  // namespace zir
