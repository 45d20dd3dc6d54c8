// hash!: make, to, mold and copy, and the index kept in step by every block
// action: after random changes a hash! finds what a scan of its cells finds,
// and a copy never changes its original (nor the other way round).
#include <functional>
#include <random>

#include "datatypes/block.hpp"
#include "datatypes/block_sort.hpp"
#include "datatypes/hash.hpp"
#include "datatypes/string.hpp"
#include "runtime/collector.hpp"
#include "runtime/hash_table.hpp"
#include "values.hpp"

namespace zir {
namespace hash_test {

using namespace test;
using test::block, test::char_, test::float_, test::word;

struct Hash : ValueTest {};

// The index of the first cell equal to the value from `head` on (with `last`
// the farthest), found through the table, and by a scan of the same cells.
i32 found_at(const Cell* series, Cell* value, i32 head, bool case_, bool last, bool scan) {
    // The pushed copy of the series is moved to head before searching, so both the table path and
    // the scan path start from the same cell.
    Cell* position = stack::push(series);
    position->w1 = u32(head);
    // With scan set, the copy is retyped as a block and w3 is cleared, so find walks the same
    // cells as a plain block; without it, find runs on the hash! as given.
    if (scan) {
        cell::set_type(position, TYPE_BLOCK);
        position->w3 = 0;
    }
    Cell* r = block::find(position, value, nullptr, false, case_, false, false, nullptr, nullptr, last, false, false,
                          false);
    // A none result means no match and is reported as -1; otherwise the found position's w1 is the
    // index compared by callers.
    return TYPE_OF(r) == TYPE_NONE ? -1 : i32(r->w1);
}

// The pool is small on purpose, so values repeat often and case variants such as "a"/"A" and x/X
// collide; each of the four kinds is equally likely.
Cell* pool_value(std::mt19937& rng) {
    switch (rng() % 4) {
        case 0: return int_(i32(rng() % 8));
        case 1: {
            const char* texts[] = {"a", "A", "b", "B", "ab"};
            return str(texts[rng() % 5]);
        }
        case 2: {
            const char* words[] = {"x", "X", "y"};
            return word(words[rng() % 3]);
        }
        default: return none_();
    }
}

// One random block action on the hash (or on any block type).
std::string random_change(std::mt19937& rng, Cell* h) {
    i32 len = series::zs_abs_length_q(h);
    Cell* at = stack::push(h);
    // The position is drawn from 0 to len inclusive, so the tail can be chosen; an empty series
    // always uses 0.
    at->w1 = u32(len > 0 ? i32(rng() % u32(len + 1)) : 0);
    // Twelve cases: 0 to 9 and 11 are listed, and only 10 falls to the default move.
    switch (rng() % 12) {
        case 11: block::zs_append(at, pool_value(rng)); return "runtime append";
        case 0: block::insert(at, pool_value(rng), nullptr, false, nullptr, false); return "insert";
        case 1:
            block::insert(at, test::block({pool_value(rng), pool_value(rng)}), nullptr, false, int_(2), true);
            return "append/dup";
        case 2: series::remove(at, int_(i32(rng() % 3)), nullptr); return "remove/part";
        case 3: block::change(at, pool_value(rng), nullptr, false, nullptr); return "change";
        case 4: block::change(at, test::block({pool_value(rng)}), int_(2), false, nullptr); return "change/part";
        case 5: block::sort(at, rng() % 2, nullptr, nullptr, nullptr, false, rng() % 2, rng() % 2); return "sort";
        case 6: block::trim(at, false, false, false, false, false, nullptr); return "trim";
        case 7: block::take(at, rng() % 2 ? int_(2) : nullptr, false, rng() % 2); return "take";
        case 8: series::reverse(at, nullptr, nullptr); return "reverse";
        case 9:
            // Poke indexes from h's own position, counting from 1, and is skipped on an empty
            // series so the modulo never divides by zero.
            if (len > 0) series::poke(stack::push(h), i32(rng() % u32(len)) + 1, pool_value(rng), nullptr);
            return "poke";
        default: series::move(at, stack::push(h), nullptr); return "move";
    }
}

// The whole of a hash as a block's text.
std::string whole(const Cell* h) {
    // Viewing the cells as a block from index 0 with w3 cleared makes the text hold every cell
    // whatever h's position, without the make hash! prefix.
    Cell* view = stack::push(h);
    cell::set_type(view, TYPE_BLOCK);
    view->w1 = 0;
    view->w3 = 0;
    return mold(view);
}

void expect_finds_as_scan(std::mt19937& rng, const Cell* h, const std::string& what) {
    i32 len = series::zs_abs_length_q(h);
    // Each of the 12 probes cuts the stack back to mark, so pushed values and positions do not
    // pile up over long runs.
    for (int probe = 0; probe < 12; probe++) {
        Cell* mark = stack::top;
        Cell* v = pool_value(rng);
        i32 head = len > 0 ? i32(rng() % u32(len + 1)) : 0;
        // /last is drawn about one time in three; /case half the time.
        bool case_ = rng() % 2, last = rng() % 3 == 0;
        i32 a = found_at(h, v, head, case_, last, false), b = found_at(h, v, head, case_, last, true);
        ASSERT_EQ(a, b) << what << ": find " << mold(v) << " from " << head << (case_ ? " /case" : "")
                        << (last ? " /last" : "") << " in " << whole(h);
        stack::top = mark;
    }
}

TEST_F(Hash, FindsWhatAScanFindsAndCopiesStayApart) {
    // A fixed seed makes each failure repeatable, and the message names the step and the change
    // that led to it.
    std::mt19937 rng(777);
    Cell* h = hash::make(nullptr, test::block({int_(1), str("a"), word("x"), int_(1)}), TYPE_HASH);
    struct Kept {
        Cell* copy;
        std::string text;
    };
    std::vector<Kept> copies;
    // Under stress every allocation collects: fewer steps keep the run short
    // while still covering every kind of change many times.
    const int steps = collector::STRESS ? 200 : 1500;
    for (int step = 0; step < steps; step++) {
        Cell* mark = stack::top;
        std::string original = whole(h);
        // A copy is taken every 25 steps until six exist, so the last one is made at step 125.
        if (step % 25 == 0 && copies.size() < 6) {
            // Copies of the whole table and of a part, indexed afresh.
            Cell* c = rng() % 2 ? hash::copy(stack::push(h), stack::push(h), nullptr, false, nullptr)
                                : hash::copy(at_(h, i32(rng() % 3)), stack::push(h), nullptr, false, nullptr);
            // Raising mark keeps the new copy's cell below the point stack::top is reset to, so
            // later resets leave it in place.
            mark = stack::top;
            copies.push_back({c, whole(c)});
        }
        std::string what = "step " + std::to_string(step) + " " + random_change(rng, h);
        stack::top = mark;
        expect_finds_as_scan(rng, h, what);
        if (HasFatalFailure()) return;
        for (Kept& k : copies) {
            // Each copy must still read as the text recorded when it was made or last changed
            // itself.
            ASSERT_EQ(whole(k.copy), k.text) << what << ": a copy changed with its original";
            // About one copy in four is changed per step; the original must then stay as it was,
            // and the copy's new text becomes the one to expect.
            if (rng() % 4 == 0) {
                std::string before = whole(h);
                random_change(rng, k.copy);
                stack::top = mark;
                ASSERT_EQ(whole(h), before) << what << ": the original changed with its copy";
                k.text = whole(k.copy);
                expect_finds_as_scan(rng, k.copy, what + " (copy)");
                if (HasFatalFailure()) return;
            }
        }
        (void)original;
    }
}

TEST_F(Hash, MakeToAndMold) {
    struct Case {
        std::function<Cell*()> make;
        const char* text;
    } cases[] = {
        {[] { return hash::make(nullptr, int_(0), TYPE_HASH); }, "make hash! []"},
        {[] { return hash::make(nullptr, float_(5.5), TYPE_HASH); }, "make hash! []"},
        {[] { return hash::make(nullptr, at_(ints({1, 2, 3}), 1), TYPE_HASH); }, "make hash! [2 3]"},
        {[] { return hash::make(nullptr, test::block({int_(1)}, TYPE_PAREN), TYPE_HASH); }, "make hash! [1]"},
        {[] { return hash::to(nullptr, int_(7), TYPE_HASH); }, "make hash! [7]"},
        {[] { return hash::to(nullptr, hash_({int_(1), int_(2)}), TYPE_HASH); }, "make hash! [1 2]"},
        {[] { return hash::make(nullptr, hash_({str("a")}), TYPE_HASH); }, "make hash! [\"a\"]"},
    };
    for (const Case& c : cases) {
        Cell* h = c.make();
        EXPECT_EQ(TYPE_OF(h), u32(TYPE_HASH)) << c.text;
        // Every made hash! must carry a nonzero w3, the field that whole and found_at clear to see
        // the cells as a block.
        EXPECT_NE(h->w3, 0u) << c.text;
        EXPECT_MOLD(h, c.text);
    }
    // The first option gives the bare block form; a limit of 13 keeps only "make hash! [1", which
    // is 13 characters.
    EXPECT_EQ(mold(hash_({int_(1)}), {true, false, false, -1}), "[1]");
    EXPECT_EQ(mold(hash_({int_(1), int_(2)}), {false, false, false, 13}), "make hash! [1");
    // A count of -1 gives no error, while 1e12 is out of range.
    EXPECT_EQ(error_of([] { hash::make(nullptr, int_(-1) , TYPE_HASH); }), "");
    EXPECT_EQ(error_of([] { hash::make(nullptr, float_(1e12), TYPE_HASH); }), "script out-of-range");
    EXPECT_EQ(actions::lookup(TYPE_HASH, ACT_RANDOM), nullptr) << "random is not offered";
    // hash! has no random action of its own and shares find with block!.
    EXPECT_EQ(actions::lookup(TYPE_HASH, ACT_FIND), actions::lookup(TYPE_BLOCK, ACT_FIND));
}

TEST_F(Hash, CopyOfTheWholeTakesTheTableAndOfAPartIndexesAfresh) {
    Cell* h = hash_({int_(1), int_(2), int_(1), str("k")});
    Cell* whole_copy = hash::copy(stack::push(h), stack::push(h), nullptr, false, nullptr);
    Cell* part_copy = hash::copy(at_(h, 1), stack::push(h), nullptr, false, nullptr);
    Cell* limited = hash::copy(stack::push(h), stack::push(h), int_(2), false, nullptr);
    for (Cell* c : {whole_copy, part_copy, limited}) {
        EXPECT_EQ(TYPE_OF(c), u32(TYPE_HASH));
        // Every copy gets its own w3 and w2, so no copy shares them with h.
        EXPECT_NE(c->w3, h->w3);
        EXPECT_NE(c->w2, h->w2);
    }
    // Only the whole copy keeps the original's bucket count.
    EXPECT_EQ(hash_table::record(whole_copy->w3)->buckets, hash_table::record(h->w3)->buckets);
    // The part copy holds [2 1 "k"]: 1 is at index 1, and "K" matches "k" at 2 because /case is
    // off.
    EXPECT_EQ(found_at(part_copy, int_(1), 0, false, false, false), 1);
    EXPECT_EQ(found_at(part_copy, str("K"), 0, false, false, false), 2);
    // The copy limited to two cells holds [1 2], so "k" is not found.
    EXPECT_EQ(found_at(limited, str("k"), 0, false, false, false), -1);
    // Searching [1 2 1 "k"] from index 1 skips the first 1 and finds the second at 2.
    EXPECT_EQ(found_at(whole_copy, int_(1), 1, false, false, false), 2);
    // A deep copy copies nested blocks and still finds by value.
    Cell* nested = hash_({ints({1}), str("x")});
    Cell* deep = hash::copy(stack::push(nested), stack::push(nested), nullptr, true, nullptr);
    EXPECT_MOLD(deep, "make hash! [[1] \"x\"]");
    EXPECT_EQ(found_at(deep, str("x"), 0, false, false, false), 1);
}

TEST_F(Hash, SortAndTrimKeepEveryValueFindable) {
    Cell* h = hash_({int_(3), none_(), str("b"), int_(1), none_(), str("A"), int_(2)});
    // Trim drops both none cells, leaving [3 "b" 1 "A" 2] to sort.
    block::trim(stack::push(h), false, false, false, false, false, nullptr);
    block::sort(stack::push(h), false, nullptr, nullptr, nullptr, false, false, false);
    EXPECT_MOLD(h, "make hash! [\"A\" \"b\" 1 2 3]") << "mixed types sort by type id";
    const char* texts[] = {"a", "b"};
    // Without /case, "a" is found at 0 where "A" now sits, and "b" at 1.
    for (i32 i = 0; i < 2; i++) EXPECT_EQ(found_at(h, str(texts[i]), 0, false, false, false), i);
    for (i32 i = 1; i <= 3; i++) EXPECT_EQ(found_at(h, int_(i), 0, false, false, false), i + 1);
    // Every none was trimmed, so a search for none finds nothing.
    EXPECT_EQ(found_at(h, none_(), 0, false, false, false), -1);
}

}  // namespace
}  // namespace zir
