// series!: the position actions, element access and the modifying actions
// that every series type inherits, on blocks and on text of every width.
#include <algorithm>

#include "datatypes/block.hpp"
#include "datatypes/ownership.hpp"
#include "datatypes/series.hpp"
#include "datatypes/string.hpp"
#include "datatypes/symbol.hpp"
#include "runtime/collector.hpp"
#include "values.hpp"

namespace zir {
namespace series_actions_test {

using namespace test;
using test::block, test::char_, test::float_, test::word;

// Adds nothing to ValueTest. The separate fixture groups these tests, and the Owned fixture below
// derives from it.
struct SeriesActions : ValueTest {};

// --- Shared routines -----------------------------------------------------------

TEST_F(SeriesActions, SharedRoutines) {
    Cell* b = ints({1, 2, 3});
    // The tests read w1 as the head index. at_(b, 1) refers to b's buffer with its head on the
    // second element.
    Cell* s = at_(b, 1);
    // zs_abs_length_q counts the whole buffer whatever the head, so it answers 3 here, not 2.
    EXPECT_EQ(series::zs_abs_length_q(s), 3);
    EXPECT_FALSE(series::zs_tail_q(s));
    // zs_skip answers true only when the move reaches or would pass the tail. From head 1, one
    // step lands on 2, so it answers false.
    EXPECT_FALSE(series::zs_skip(s, 1));
    EXPECT_EQ(s->w1, 2u);
    EXPECT_TRUE(series::zs_skip(s, 1)) << "reaching the tail";
    EXPECT_EQ(s->w1, 3u);
    // Five steps from the tail would pass it. The call answers true and leaves the head at 3.
    EXPECT_TRUE(series::zs_skip(s, 5)) << "past the tail: reported, not moved";
    EXPECT_EQ(s->w1, 3u);
    EXPECT_TRUE(series::zs_tail_q(s));
    // With false the length counts from the head (3 - 1 = 2). With true it counts the whole
    // buffer.
    EXPECT_EQ(series::get_length(at_(b, 1), false), 2);
    EXPECT_EQ(series::get_length(at_(b, 1), true), 3);
    Cell* past = at_(b, 7);
    EXPECT_TRUE(series::zs_tail_q(past));
    EXPECT_EQ(series::get_length(past, false), 0);
    // The reference was made with head 7 on a 3-element buffer. After get_length its head reads 3.
    EXPECT_EQ(past->w1, 3u) << "a head past the tail is set to the tail";
}

// --- Position actions ------------------------------------------------------------

TEST_F(SeriesActions, AtAndSkipClampToTheBuffer) {
    Cell* b = ints({1, 2, 3, 4});
    // at counts from 1 and skip from 0. at 2 from head 0 gives 1, at 0 stays, and at -1 from head
    // 2 steps back to 1. Every result is clamped to 0..4, the bounds of this 4-element block. The
    // extreme i32 rows show that huge offsets clamp rather than wrap.
    struct Case {
        u32 slot;
        i32 head, n, expected;
    } cases[] = {
        {ACT_AT, 0, 0, 0},  {ACT_AT, 0, 1, 0},  {ACT_AT, 0, 2, 1},   {ACT_AT, 2, -1, 1}, {ACT_AT, 0, -1, 0},
        {ACT_AT, 2, 10, 4}, {ACT_AT, 3, 0, 3},  {ACT_AT, 3, 1, 3},   {ACT_SKIP, 0, 2, 2}, {ACT_SKIP, 2, -1, 1},
        {ACT_SKIP, 1, 99, 4}, {ACT_SKIP, 1, -99, 0}, {ACT_SKIP, 0, 0, 0},
        {ACT_AT, 0, -2147483647 - 1, 0}, {ACT_SKIP, 4, 2147483647, 4},
    };
    for (const Case& c : cases) {
        // The action is run through its slot, with the reference at the case's head and the offset
        // as an integer argument. The answer's w1 is the new head.
        Cell* r = direct(c.slot, at_(b, c.head), int_(c.n));
        EXPECT_EQ(i32(r->w1), c.expected) << (c.slot == ACT_AT ? "at " : "skip ") << c.head << " " << c.n;
    }
    // error_of gives the category and id joined by a space. A none or logic offset is refused as
    // invalid-arg.
    EXPECT_EQ(error_of([&] { direct(ACT_AT, b, none_()); }), "script invalid-arg");
    EXPECT_EQ(error_of([&] { direct(ACT_SKIP, b, logic_(true)); }), "script invalid-arg");
}

TEST_F(SeriesActions, NavigationAndQueries) {
    Cell* b = ints({1, 2, 3});
    EXPECT_EQ(direct(ACT_NEXT, at_(b, 2))->w1, 3u);
    EXPECT_EQ(direct(ACT_NEXT, at_(b, 3))->w1, 3u) << "next stops at the tail";
    EXPECT_EQ(direct(ACT_BACK, at_(b, 1))->w1, 0u);
    EXPECT_EQ(direct(ACT_BACK, b)->w1, 0u) << "back stops at the head";
    EXPECT_EQ(direct(ACT_HEAD, at_(b, 2))->w1, 0u);
    EXPECT_EQ(direct(ACT_TAIL, b)->w1, 3u);
    // Logic answers carry their truth in w1, while integer answers carry their value in w2.
    EXPECT_EQ(direct(ACT_HEAD_Q, b)->w1, 1u);
    EXPECT_EQ(direct(ACT_HEAD_Q, at_(b, 1))->w1, 0u);
    EXPECT_EQ(direct(ACT_TAIL_Q, at_(b, 3))->w1, 1u);
    EXPECT_EQ(direct(ACT_TAIL_Q, at_(b, 5))->w1, 1u) << "a head past the tail is at the tail";
    EXPECT_EQ(TYPE_OF(direct(ACT_TAIL_Q, b)), u32(TYPE_LOGIC));
    // index? is 1-based: head 2 answers 3.
    EXPECT_EQ(direct(ACT_INDEX_Q, at_(b, 2))->w2, 3u);
    EXPECT_EQ(TYPE_OF(direct(ACT_INDEX_Q, b)), u32(TYPE_INTEGER));

    // Fetches the length? handler from the action table by its slot and calls it straight, without
    // going through direct.
    auto length = [](Cell* s) { return actions::get<action::Length>(s, ACT_LENGTH_Q)(s); };
    EXPECT_EQ(length(at_(b, 1)), 2);
    // Cut through another reference, the value's head is left past the tail.
    Cell* late = at_(b, 2);
    // Clearing at b's head 0 empties the shared buffer. late keeps head 2, past the new tail of 0.
    series::clear(b);
    EXPECT_EQ(length(late), 0);
    EXPECT_EQ(late->w1, 0u) << "its head is moved to the tail";
}

// --- pick and poke -------------------------------------------------------------------

TEST_F(SeriesActions, PickIndexes) {
    Cell* b = ints({10, 20, 30});
    struct Case {
        // An expected value of -1 means pick should answer none.
        i32 head, n, expected;   // -1: none
    } cases[] = {
        {0, 1, 10}, {0, 3, 30}, {0, 4, -1}, {0, 0, -1}, {1, -1, 10}, {1, 1, 20},
        {0, -1, -1}, {2, -2, 10}, {2, -3, -1}, {1, 2147483647, -1}, {1, -2147483647 - 1, -1},
    };
    for (const Case& c : cases) {
        // pick counts from 1 at the head, and 0 answers none. Negative indexes count back from the
        // head without a zero step: at head 1, -1 is 10, and at head 2, -3 would fall before the
        // buffer and answers none. The extreme i32 rows answer none instead of overflowing.
        Cell* r = series::pick(at_(b, c.head), c.n, nullptr);
        if (c.expected < 0) EXPECT_EQ(TYPE_OF(r), u32(TYPE_NONE)) << c.head << " " << c.n;
        else EXPECT_EQ(i32(r->w2), c.expected) << c.head << " " << c.n;
    }
    // Text answers characters at the buffer's width, bytes answer integers.
    Cell* wide = text_series(U"a\U0001F600c", 4);
    Cell* ch = series::pick(wide, 2, nullptr);
    EXPECT_EQ(TYPE_OF(ch), u32(TYPE_CHAR));
    EXPECT_EQ(ch->w2, 0x1F600u);
    Cell* bytes = text_series(U"\x01\xFF", 1, TYPE_BINARY);
    // A binary series of unit 1 answers the byte FF as the integer 255.
    Cell* byte = series::pick(bytes, 2, nullptr);
    EXPECT_EQ(TYPE_OF(byte), u32(TYPE_INTEGER));
    EXPECT_EQ(byte->w2, 255u);
}

TEST_F(SeriesActions, PokeStoresOrRaises) {
    Cell* b = ints({1, 2, 3});
    Cell* nine = int_(9);
    // poke answers the very cell it was given. At head 1, index -1 addresses the first element.
    EXPECT_EQ(series::poke(at_(b, 1), -1, nine, nullptr), nine);
    EXPECT_MOLD(b, "[9 2 3]");
    // nl marks the none cell with the new-line flag. mold shows that flag as a line break before
    // the stored copy.
    series::poke(b, 3, nl(none_()), nullptr);
    EXPECT_MOLD(b, "[9 2\nnone]") << "the stored copy keeps its new-line flag";
    // On this 3-element block at head 0, indexes 0, 4 and -1 address nothing. Each raises
    // out-of-range with the index as its argument.
    for (i32 n : {0, 4, -1}) {
        try {
            series::poke(b, n, nine, nullptr);
            ADD_FAILURE() << "poke " << n;
        } catch (const LanguageError& e) {
            EXPECT_STREQ(e.id, "out-of-range");
            EXPECT_EQ(TYPE_OF(&e.args[0]), u32(TYPE_INTEGER));
            EXPECT_EQ(i32(e.args[0].w2), n) << "the index as an integer!";
        }
    }

    // Text takes characters only, widening its buffer when needed.
    Cell* s = str("abc");
    // A char cell built by hand: init sets the type and w2 holds the code point.
    Cell ch;
    cell::init(&ch, TYPE_CHAR);
    ch.w2 = 0xE9;
    series::poke(s, 1, &ch, nullptr);
    // 0xE9 is below 256, so the 1-byte buffer stays as it is. 0x3B1 next needs 2 bytes, so the
    // buffer widens and the characters already in it are kept.
    EXPECT_EQ(series::unit_of(node_buffer(s->w2)), 1u) << "0xE9 fits a unit-1 buffer";
    ch.w2 = 0x3B1;
    series::poke(s, 2, &ch, nullptr);
    EXPECT_EQ(series::unit_of(node_buffer(s->w2)), 2u);
    EXPECT_EQ(string::to_std(s), "\u00e9\u03b1c");
    // Text accepts only chars: an integer is refused even when it is a valid code point.
    EXPECT_EQ(error_of([&] { series::poke(s, 1, int_(65), nullptr); }), "script invalid-arg");

    Cell* bytes = text_series(U"\x01\x02", 1, TYPE_BINARY);
    // An integer of -1 is stored as the byte FF. 300 and a none value are refused.
    series::poke(bytes, 1, int_(-1), nullptr);
    EXPECT_EQ(*series::head(node_buffer(bytes->w2)), 0xFF) << "-1 is the byte FF";
    EXPECT_EQ(error_of([&] { series::poke(bytes, 1, int_(300), nullptr); }), "script invalid-arg")
        << "a value wider than a byte is refused, not cut to its low 8 bits";
    EXPECT_EQ(error_of([&] { series::poke(bytes, 1, none_(), nullptr); }), "script invalid-arg");
}

// --- clear, remove, reverse ---------------------------------------------------------

TEST_F(SeriesActions, ClearCutsAtTheHead) {
    Cell* b = ints({1, 2, 3});
    // clear cuts everything from the head on. The second call's head already sits at the tail, so
    // the block stays [1].
    series::clear(at_(b, 1));
    EXPECT_MOLD(b, "[1]");
    series::clear(at_(b, 1));
    EXPECT_MOLD(b, "[1]");
    Cell* s = str("hello");
    series::clear(at_(s, 2));
    EXPECT_EQ(string::to_std(s), "he");
}

TEST_F(SeriesActions, Remove) {
    struct Case {
        i32 head;
        // A part of -100 means remove is called with no /part.
        i32 part;   // -100: no /part
        const char* expected;
    } cases[] = {
        {0, -100, "[2 3 4 5]"}, {1, -100, "[1 3 4 5]"}, {0, 2, "[3 4 5]"}, {3, 9, "[1 2 3]"},
        {1, 0, "[1 2 3 4 5]"},  {2, -1, "[1 2 3 4 5]"}, {5, -100, "[1 2 3 4 5]"},
    };
    for (const Case& c : cases) {
        Cell* b = ints({1, 2, 3, 4, 5});
        // Without /part one element goes. A part past the end is clamped, as with head 3 and part
        // 9 removing 4 and 5. A part of 0, a negative part, or a head at the tail removes nothing.
        series::remove(at_(b, c.head), c.part == -100 ? nullptr : int_(c.part), nullptr);
        EXPECT_MOLD(b, c.expected) << c.head << " " << c.part;
    }
    Cell* b = ints({1, 2, 3, 4, 5});
    // A position in the same series as the part removes from head 1 up to index 3: two elements.
    series::remove(at_(b, 1), at_(b, 3), nullptr);
    EXPECT_MOLD(b, "[1 4 5]") << "a position of the same series counts up to it";
    // A block in a different series is refused as the part.
    EXPECT_EQ(error_of([&] { series::remove(b, ints({1}), nullptr); }), "script invalid-refine-arg");

    // /key removes the key and the value after it, leaving the series there.
    Cell* m = ints({1, 10, 2, 20, 3, 30});
    // The key argument finds 2, then removes it and the 20 after it. The answer's head sits where
    // they were, so it molds as [3 30]. m's own head stays at 0, since only the pushed copy moves.
    Cell* r = series::remove(stack::push(m), nullptr, int_(2));
    EXPECT_MOLD(r, "[3 30]");
    EXPECT_MOLD(m, "[1 10 3 30]");
    // When the key is absent, remove answers none and changes nothing.
    EXPECT_EQ(TYPE_OF(series::remove(m, nullptr, int_(7))), u32(TYPE_NONE));

    Cell* s = text_series(U"ab\U0001F600cd", 4);
    // In unit-4 text, a part of 2 at head 1 removes 'b' and the emoji as whole characters.
    series::remove(at_(s, 1), int_(2), nullptr);
    EXPECT_EQ(string::to_std(s), "acd");
}

TEST_F(SeriesActions, Reverse) {
    struct Case {
        // skip reverses records of that many elements as units. Skip 2 on six elements gives [5 6
        // 3 4 1 2], and skip 6 makes one record, so nothing changes. A part of 4 with skip 2
        // reverses two records only. A part of 0 or a head at the tail changes nothing, and a part
        // of 99 is clamped to the rest.
        i32 head, part, skip;   // -1: absent
        const char* expected;
    } cases[] = {
        {0, -1, -1, "[6 5 4 3 2 1]"}, {0, 2, -1, "[2 1 3 4 5 6]"},  {4, -1, -1, "[1 2 3 4 6 5]"},
        {0, -1, 2, "[5 6 3 4 1 2]"},  {0, -1, 3, "[4 5 6 1 2 3]"},  {0, -1, 6, "[1 2 3 4 5 6]"},
        {0, 4, 2, "[3 4 1 2 5 6]"},   {6, -1, -1, "[1 2 3 4 5 6]"}, {0, 0, -1, "[1 2 3 4 5 6]"},
        {2, 99, -1, "[1 2 6 5 4 3]"},
    };
    for (const Case& c : cases) {
        Cell* b = ints({1, 2, 3, 4, 5, 6});
        series::reverse(at_(b, c.head), c.part < 0 ? nullptr : int_(c.part), c.skip < 0 ? nullptr : int_(c.skip));
        EXPECT_MOLD(b, c.expected) << c.head << " " << c.part << " " << c.skip;
    }
    Cell* b = ints({1, 2, 3, 4, 5, 6});
    // A position as the part reverses from head 1 up to index 4: the elements 2, 3 and 4.
    series::reverse(at_(b, 1), at_(b, 4), nullptr);
    EXPECT_MOLD(b, "[1 4 3 2 5 6]");
    // Gives the error id and the spelling of the refinement word carried in the first error
    // argument. It gives an empty string when no error is raised.
    auto refine_name = [&](Cell* part, Cell* skip) {
        try {
            series::reverse(b, part, skip);
        } catch (const LanguageError& e) {
            return std::string(e.id) + " " + std::string(symbol::spelling(i32(e.args[0].w2)));
        }
        return std::string();
    };
    EXPECT_EQ(refine_name(nullptr, int_(4)), "invalid-refine-arg skip") << "6 is not a multiple of 4";
    // A skip of 7 is larger than the six elements. A part taken from another series is blamed on
    // part.
    EXPECT_EQ(refine_name(nullptr, int_(7)), "invalid-refine-arg skip");
    EXPECT_EQ(refine_name(ints({1}), nullptr), "invalid-refine-arg part");
    // A zero skip is out-of-range, not an invalid refinement argument.
    EXPECT_EQ(error_of([&] { series::reverse(b, nullptr, int_(0)); }), "script out-of-range");

    Cell* s = text_series(U"ab\u03b1", 2);
    series::reverse(s, nullptr, nullptr);
    EXPECT_EQ(string::to_std(s), "\u03b1ba");
}

// --- take and copy --------------------------------------------------------------

TEST_F(SeriesActions, TakeFromText) {
    Cell* s = str("abc");
    // take answers a new string holding the first character and removes it from s. With the fourth
    // argument set, the next take comes from the end: "c" out of "bc".
    Cell* t = series::take(stack::push(s), nullptr, false, false);
    EXPECT_EQ(TYPE_OF(t), u32(TYPE_STRING));
    EXPECT_EQ(string::to_std(t), "a");
    EXPECT_EQ(string::to_std(s), "bc");
    Cell* shared = stack::push(t);
    Cell* u = series::take(stack::push(s), nullptr, false, true);
    EXPECT_EQ(string::to_std(u), "c");
    // The second take's result shares its buffer node with the first take's result, which is kept
    // on the stack.
    EXPECT_EQ(u->w2, shared->w2) << "takes without /part reuse one buffer";
    Cell* wide = text_series(U"x\U0001F600yz", 4);
    // A part of 2 takes two whole characters. The result gets a buffer of its own and keeps unit
    // 4.
    Cell* v = series::take(stack::push(wide), int_(2), false, false);
    EXPECT_EQ(string::to_std(v), "x\U0001F600");
    EXPECT_EQ(series::unit_of(node_buffer(v->w2)), 4u) << "the new series keeps the unit";
    EXPECT_NE(v->w2, shared->w2);
    // Taking from empty text answers none.
    EXPECT_EQ(TYPE_OF(series::take(stack::push(str("")), nullptr, false, false)), u32(TYPE_NONE));
}

TEST_F(SeriesActions, CopyParts) {
    struct Case {
        i32 head;
        Cell* part;
        const char* expected;
    } cases[] = {
        {0, nullptr, "[1 2 3 4 5]"}, {2, nullptr, "[3 4 5]"},     {0, int_(2), "[1 2]"},
        {0, int_(9), "[1 2 3 4 5]"}, {3, int_(-2), "[2 3]"},      {1, int_(-5), "[1]"},
        {2, int_(0), "[]"},          {0, pair_(2, 4), "[2 3]"},   {1, pair_(2, 4), "[3 4]"},
        {0, pair_(3, 1), "[]"},      {2, pair_(-1, 1), "[2 3]"},  {0, pair_(4, 99), "[4 5]"},
        {5, nullptr, "[]"},
    };
    for (const Case& c : cases) {
        Cell* b = ints({1, 2, 3, 4, 5});
        // copy writes its answer into r, which the stack keeps.
        Cell* r = stack::push(none_());
        series::copy(at_(b, c.head), r, c.part, false, nullptr);
        EXPECT_MOLD(r, c.expected) << c.head << " " << (c.part ? mold(c.part) : "");
        // Every copy gets its own buffer and starts at head 0, whatever the source's head.
        EXPECT_NE(r->w2, b->w2);
        EXPECT_EQ(r->w1, 0u);
    }
    Cell* b = ints({1, 2, 3, 4, 5});
    Cell* r = stack::push(none_());
    series::copy(at_(b, 1), r, at_(b, 3), false, nullptr);
    EXPECT_MOLD(r, "[2 3]");
    EXPECT_EQ(error_of([&] { series::copy(b, r, str("x"), false, nullptr); }), "script invalid-refine-arg");
    // A head left past the tail copies nothing.
    Cell* late = at_(b, 4);
    // The clear leaves late at head 4 on a 2-element buffer.
    series::clear(at_(b, 2));
    series::copy(late, r, nullptr, false, nullptr);
    EXPECT_MOLD(r, "[]");
    Cell* flagged = nl(ints({7}));
    series::copy(flagged, r, nullptr, false, nullptr);
    EXPECT_TRUE(r->header & FLAG_NEW_LINE) << "the copy keeps the new-line flag";
    // Copying unit-2 text gives a string from the head on.
    Cell* s = text_series(U"\u03b1\u03b2\u03b3", 2);
    series::copy(at_(s, 1), r, nullptr, false, nullptr);
    EXPECT_EQ(TYPE_OF(r), u32(TYPE_STRING));
    EXPECT_EQ(string::to_std(r), "\u03b2\u03b3");
}

// --- random -------------------------------------------------------------------------

std::vector<u32> values_of(const Cell* b) {
    std::vector<u32> v;
    // zs_length_q at head 0 spans the whole block. zs_abs_at indexes from the buffer start, and
    // each element's integer value sits in w2.
    for (i32 i = 0; i < block::zs_length_q(at_(b, 0)); i++) v.push_back(block::zs_abs_at(b, i)->w2);
    return v;
}

TEST_F(SeriesActions, RandomShufflesFromTheHead) {
    std::vector<u32> ordered;
    Cell* a = ints({});
    Cell* b = ints({});
    for (i32 i = 1; i <= 30; i++) {
        block::zs_append(a, int_(i));
        block::zs_append(b, int_(i));
        ordered.push_back(u32(i));
    }
    Cell* seed = ints({4, 5, 6});
    // With the second argument true, the pushed block is read as a seed. Nothing is shuffled and
    // the answer is unset.
    Cell* r = series::random(stack::push(seed), true, false, false);
    EXPECT_EQ(TYPE_OF(r), u32(TYPE_UNSET));
    // Shuffles only from head 10 on, leaving the first ten values in place.
    series::random(at_(a, 10), false, false, false);
    series::random(stack::push(seed), true, false, false);
    series::random(at_(b, 10), false, false, false);
    EXPECT_EQ(values_of(a), values_of(b)) << "the same seed, the same shuffle";
    std::vector<u32> shuffled = values_of(a);
    EXPECT_TRUE(std::equal(ordered.begin(), ordered.begin() + 10, shuffled.begin())) << "before the head: untouched";
    EXPECT_NE(shuffled, ordered);
    std::sort(shuffled.begin(), shuffled.end());
    EXPECT_EQ(shuffled, ordered) << "the same values";

    // Seeding reads the bytes from the head: another head, another seed.
    series::random(at_(seed, 1), true, false, false);
    series::random(at_(a, 0), false, false, false);
    series::random(stack::push(seed), true, false, false);
    series::random(at_(b, 0), false, false, false);
    EXPECT_NE(values_of(a), values_of(b));

    Cell* s = text_series(U"αβγδ", 2);
    series::random(s, false, true, false);
    std::string text = string::to_std(s);
    // Four Greek letters take 8 bytes in UTF-8. If a character were split by the shuffle, the size
    // or the letters would differ.
    EXPECT_EQ(text.size(), 8u) << "characters move whole";
    for (const char* c : {"α", "β", "γ", "δ"}) EXPECT_NE(text.find(c), std::string::npos);
}

TEST_F(SeriesActions, RandomOnlyPicksOneElement) {
    Cell* b = ints({7, 8, 9});
    for (int i = 0; i < 20; i++) {
        // With the last argument true, one element from head 1 on is answered and the series is
        // left as it was. The third argument alternates here and does not change that.
        Cell* r = series::random(at_(b, 1), false, i % 2 == 1, true);
        ASSERT_EQ(TYPE_OF(r), u32(TYPE_INTEGER));
        EXPECT_TRUE(r->w2 == 8 || r->w2 == 9) << r->w2;
    }
    // At the tail there is nothing to pick, so the answer is none.
    EXPECT_EQ(TYPE_OF(series::random(at_(b, 3), false, false, true)), u32(TYPE_NONE));
    Cell* r = series::random(str("zz"), false, false, true);
    EXPECT_EQ(TYPE_OF(r), u32(TYPE_CHAR));
    EXPECT_EQ(r->w2, u32('z'));
    EXPECT_MOLD(b, "[7 8 9]");
}

// --- move -------------------------------------------------------------------------

TEST_F(SeriesActions, MoveWithinOneSeries) {
    struct Case {
        // A part of -1 means no /part. In each case that moves, the moved elements begin at the
        // target index in the result: 0 to 2 gives [2 3 1 4 5], with 1 at index 2. A part of 9
        // from index 4 is clamped to the last element.
        i32 from, to, part;   // part -1: absent
        const char* expected;
    } cases[] = {
        {0, 2, -1, "[2 3 1 4 5]"}, {0, 5, -1, "[2 3 4 5 1]"}, {3, 0, -1, "[4 1 2 3 5]"},
        {0, 1, -1, "[2 1 3 4 5]"}, {1, 1, -1, "[1 2 3 4 5]"}, {0, 3, 2, "[3 4 5 1 2]"},
        {3, 1, 2, "[1 4 5 2 3]"},  {0, 9, 2, "[3 4 5 1 2]"},  {0, 1, 2, "[3 1 2 4 5]"},
        {0, 4, 2, "[1 2 3 4 5]"},  // no room after the target: nothing moves
        {0, 2, 0, "[1 2 3 4 5]"},  {4, 0, 9, "[5 1 2 3 4]"},
    };
    for (const Case& c : cases) {
        Cell* b = ints({1, 2, 3, 4, 5});
        Cell* target = at_(b, c.to);
        Cell* r = series::move(at_(b, c.from), target, c.part < 0 ? nullptr : int_(c.part));
        EXPECT_MOLD(b, c.expected) << c.from << " -> " << c.to << " /part " << c.part;
        // Only checks the answer for cases where something moved.
        if (std::string(c.expected) != "[1 2 3 4 5]") {
            EXPECT_EQ(r, target);
        }
    }
}

TEST_F(SeriesActions, MoveBetweenSeries) {
    Cell* a = ints({1, 2, 3});
    Cell* b = ints({8, 9});
    // Two elements leave a and go in before 9 in b. The answer keeps the target's head of 1.
    Cell* r = series::move(a, at_(b, 1), int_(2));
    EXPECT_MOLD(a, "[3]");
    EXPECT_MOLD(b, "[8 1 2 9]");
    EXPECT_EQ(r->w1, 1u) << "the target keeps its head";

    // Text of different widths moves as characters.
    Cell* narrow = str("abc");
    Cell* wide = text_series(U"\U0001F600!", 4);
    // Moving the emoji from unit-4 text into unit-1 text keeps it whole, so the narrow text must
    // hold a character wider than a byte.
    series::move(wide, narrow, nullptr);
    EXPECT_EQ(string::to_std(narrow), "\U0001F600abc");
    EXPECT_EQ(string::to_std(wide), "!");
    series::move(at_(narrow, 1), at_(wide, 1), int_(2));
    EXPECT_EQ(string::to_std(wide), "!ab");
    EXPECT_EQ(string::to_std(narrow), "\U0001F600c");

    Cell* tail = at_(ints({1}), 1);
    // With the source at its tail, the target cell itself is answered.
    EXPECT_EQ(series::move(tail, b, nullptr), b) << "nothing to move";
    // A block and a string cannot exchange elements, in either direction, nor can a string and
    // binary. A target that is not a series raises expect-arg instead.
    EXPECT_EQ(error_of([&] { series::move(a, str("x"), nullptr); }), "script move-bad");
    EXPECT_EQ(error_of([&] { series::move(str("x"), a, nullptr); }), "script move-bad");
    EXPECT_EQ(error_of([&] { series::move(str("x"), text_series(U"\x01", 2, TYPE_BINARY), nullptr); }),
              "script move-bad");
    EXPECT_EQ(error_of([&] { series::move(a, int_(1), nullptr); }), "script expect-arg");
}

// --- Conversions of the stack entries ------------------------------------------------

TEST_F(SeriesActions, InsertPartAndDupConversions) {
    Cell* v = ints({1, 2, 3, 4});
    Cell* part = int_(2);
    // insert_counts rewrites the part and dup arguments as plain counts. It answers false when
    // there is nothing to insert.
    EXPECT_TRUE(series::insert_counts(v, part, nullptr));
    EXPECT_EQ(part->w2, 2u);
    EXPECT_FALSE(series::insert_counts(v, int_(0), nullptr));
    EXPECT_FALSE(series::insert_counts(v, int_(-1), nullptr)) << "nothing before the head";
    Cell* moved = at_(v, 3);
    part = int_(-2);
    // A negative part moves the head back and becomes a positive count: from head 3, -2 gives head
    // 1 and count 2.
    EXPECT_TRUE(series::insert_counts(moved, part, nullptr));
    EXPECT_EQ(moved->w1, 1u);
    EXPECT_EQ(part->w2, 2u);
    moved = at_(v, 1);
    part = int_(-5);
    // A part of -5 from head 1 can only step back one, so the count is the distance moved: 1.
    EXPECT_TRUE(series::insert_counts(moved, part, nullptr));
    EXPECT_EQ(moved->w1, 0u);
    EXPECT_EQ(part->w2, 1u) << "the distance moved";
    // A position as the part becomes the integer distance from the head: 3 - 1 = 2.
    part = at_(v, 3);
    EXPECT_TRUE(series::insert_counts(at_(v, 1), part, nullptr));
    EXPECT_EQ(TYPE_OF(part), u32(TYPE_INTEGER));
    EXPECT_EQ(part->w2, 2u);
    // A dup of 0 means nothing to insert, while 3 does.
    EXPECT_FALSE(series::insert_counts(v, nullptr, int_(0)));
    EXPECT_TRUE(series::insert_counts(v, nullptr, int_(3)));
    // A value that is not a series is refused before the part is looked at.
    EXPECT_EQ(error_of([&] { series::insert_counts(int_(1), int_(1), nullptr); }), "script invalid-part");
    try {
        series::insert_counts(v, ints({1}), nullptr);
        ADD_FAILURE();
    } catch (const LanguageError& e) {
        EXPECT_STREQ(e.id, "invalid-refine-arg");
        // The error argument names the refinement, not the bad value.
        EXPECT_EQ(TYPE_OF(&e.args[0]), u32(TYPE_REFINEMENT)) << "named as /part";
    }

    Cell* s = ints({1, 2, 3, 4});
    part = int_(-1);
    Cell* at2 = at_(s, 2);
    // change_counts follows the same rules: from head 2, a part of -1 moves the head to 1 and
    // gives a count of 1.
    EXPECT_TRUE(series::change_counts(at2, part, nullptr));
    EXPECT_EQ(at2->w1, 1u);
    EXPECT_EQ(part->w2, 1u);
    part = at_(s, 3);
    EXPECT_TRUE(series::change_counts(at_(s, 1), part, nullptr));
    EXPECT_EQ(part->w2, 2u);
    EXPECT_FALSE(series::change_counts(s, int_(0), nullptr));
    EXPECT_EQ(error_of([&] { series::change_counts(s, ints({2}), nullptr); }), "script invalid-refine-arg");
}

// --- Owners ------------------------------------------------------------------------

std::vector<std::string> reports;
// The hook keeps only the action word, the index and the part, ignoring its other arguments.
void record_report(const Cell*, const Cell*, const Cell*, i32 word, const Cell*, i32 index, i32 part) {
    reports.push_back(std::string(symbol::spelling(word)) + " " + std::to_string(index) + " " +
                      std::to_string(part));
}

// Installs record_report as the deep-change hook for every test, and TearDown restores the hooks.
// owned builds a block and makes the root cell its owner.
struct Owned : SeriesActions {
    collector::RootCell owner;
    void SetUp() override {
        SeriesActions::SetUp();
        ownership::on_deep_change = record_report;
        reports.clear();
    }
    void TearDown() override {
        test::restore_hooks();
        SeriesActions::TearDown();
    }
    Cell* owned(std::initializer_list<i32> values) {
        Cell* b = ints(values);
        own(b, owner.get());
        return b;
    }
};

// Each change reports twice, once before and once after, in present then past form. As traced: the
// poke at index 1 leaves [1 2 9 4 5 6], the remove of two at 1 leaves [1 4 5 6], and the reverse
// of four gives [6 5 4 1]. take from the end reports index 3, then moving 6 to index 2 reports
// "moved 2 1". Clearing two from 1 leaves [5].
TEST_F(Owned, ModificationsReportBeforeAndAfter) {
    Cell* b = owned({1, 2, 3, 4, 5, 6});
    series::poke(b, 2, int_(9), nullptr);
    series::remove(at_(b, 1), int_(2), nullptr);
    series::reverse(b, nullptr, nullptr);
    series::take(stack::push(b), nullptr, false, true);
    series::move(b, at_(b, 2), nullptr);
    series::clear(at_(b, 1));
    EXPECT_MOLD(b, "[5]");
    series::random(b, false, false, false);
    EXPECT_EQ(reports, (std::vector<std::string>{"poke 1 1", "poked 1 1", "remove 1 2", "removed 1 2",
                                                 "reverse 0 4", "reversed 0 4", "take 3 1", "taken 3 1",
                                                 "move 0 1", "moved 2 1", "clear 1 2", "cleared 1 2",
                                                 "random 0 1", "randomized 0 1"}));
    reports.clear();
    // Both calls start at the tail, so nothing changes and no report is made.
    series::clear(at_(b, 1));
    series::remove(at_(b, 1), nullptr, nullptr);
    EXPECT_TRUE(reports.empty()) << "nothing changed, nothing reported";
}

TEST_F(Owned, ReflectAndModifyTheOwner) {
    Cell* b = owned({1});
    // Reflecting owned answers a block of the owner object and the word it is bound through.
    Cell* r = series::reflect(stack::push(b), series::words.owned);
    ASSERT_EQ(TYPE_OF(r), u32(TYPE_BLOCK));
    EXPECT_EQ(TYPE_OF(block::zs_abs_at(r, 0)), u32(TYPE_OBJECT));
    EXPECT_EQ(block::zs_abs_at(r, 0)->w1, owner->w1);
    EXPECT_EQ(symbol::spelling(i32(block::zs_abs_at(r, 1)->w2)), "data");

    Cell* other = ints({2});
    // Modifying with that block binds other to the same owner.
    series::modify(stack::push(other), series::words.owned, r, false);
    EXPECT_TRUE(node_buffer(other->w2)->flags & SERIES_OWNED) << "a [owner word] block binds";
    Cell* none = none_();
    // The word is spelled in capitals here and still acts as owned.
    Cell* answer = series::modify(stack::push(b), symbol::make("OWNED"), none, false);
    EXPECT_EQ(TYPE_OF(answer), u32(TYPE_NONE)) << "modify answers the value";
    EXPECT_FALSE(node_buffer(b->w2)->flags & SERIES_OWNED) << "none unbinds";
    EXPECT_EQ(TYPE_OF(series::reflect(stack::push(b), series::words.owned)), u32(TYPE_NONE));
    // Reflecting spec is not done for series.
    EXPECT_EQ(error_of([&] { series::reflect(stack::push(b), symbol::make("spec")); }), "internal not-done");
    // Unbinds other as well before the test ends.
    series::modify(stack::push(other), series::words.owned, none, false);
}

}  // namespace
}  // namespace zir
