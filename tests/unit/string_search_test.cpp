// string!: comparison, find, select, path access and the parse tests. find's
// refinements are checked at units 1, 2 and 4 against a plain scanning model
// over random texts.
#include <optional>
#include <random>

#include "datatypes/actions.hpp"
#include "datatypes/bitset.hpp"
#include "datatypes/datatype.hpp"
#include "datatypes/string.hpp"
#include "datatypes/symbol.hpp"
#include "runtime/case_folding.hpp"
#include "runtime/unicode.hpp"
#include "values.hpp"

namespace zir {
namespace string_search_test {

using namespace test;
using test::block, test::char_, test::float_, test::word;

// The fixture adds nothing to ValueTest; several tests below save stack::top and reset it each
// round so long loops do not keep piling up pushed cells.
struct StringSearch : ValueTest {};

// A bitset! storing the bits of the code points given (bit n in byte n >> 3
// under 0x80 >> (n & 7)) and, when complemented, counting every code point
// past them as a member; made by the bitset! spec dialect from those bytes
// (inverted after `not`).
Cell* bitset_(std::initializer_list<u32> members, bool complemented = false) {
    // The widest member decides how many bytes the spec needs. For {'a', 'e'} the top is 101, so
    // 101 / 8 + 1 = 13 bytes: 97 sets bit 0x40 and 101 sets bit 0x04 of byte 12, leaving 0x44
    // there and zero elsewhere.
    u32 top = 0;
    for (u32 m : members) top = m > top ? m : top;
    // Sized so the byte holding the top member exists; an empty list leaves top at 0 and yields a
    // single zero byte.
    std::u32string bytes(top / 8 + 1, U'\0');
    for (u32 m : members) bytes[m >> 3] = char32_t(u32(bytes[m >> 3]) | (0x80u >> (m & 7)));
    // The mask keeps each flipped value a byte, since ~ on a u32 also sets the 24 high bits.
    if (complemented)
        for (char32_t& b : bytes) b = char32_t(~u32(b) & 0xFF);
    // Every value in bytes is below 0x100, so unit 1 stores them as the binary's bytes.
    Cell* spec = text_series(bytes, 1, TYPE_BINARY);
    if (complemented) spec = block({word("not"), spec});
    // The result slot is pushed and set to unset before make_from_spec fills it in.
    Cell* b = stack::push_slot();
    cell::init(b, TYPE_UNSET);
    bitset::make_from_spec(b, spec, bitset::MODE_MAKE);
    return b;
}

// --- Comparison ------------------------------------------------------------------------

TEST_F(StringSearch, ComparisonOps) {
    struct Case {
        std::u32string a, b;
        i32 op;
        i32 expected;   // sign of the answer, or NOT_COMPARABLE
    } cases[] = {
        {U"abc", U"ABC", COMP_EQUAL, 0},          {U"abc", U"ABC", COMP_STRICT_EQUAL, 1},
        {U"abc", U"ABC", COMP_SORT, 0},           {U"abc", U"ABC", COMP_CASE_SORT, 1},
        {U"ABC", U"abc", COMP_CASE_SORT, -1},     {U"abc", U"ABC", COMP_FIND, 0},
        {U"abc", U"abd", COMP_NOT_EQUAL, -1},      {U"abc", U"abc", COMP_NOT_EQUAL, 0},
        {U"ab", U"abc", COMP_LESSER, -1},         {U"abd", U"abc", COMP_LESSER, 1},
        {U"abc", U"ab", COMP_SORT, 1},            {U"ab", U"abc", COMP_EQUAL, 1},
        {U"", U"", COMP_EQUAL, 0},                {U"", U"a", COMP_LESSER, -1},
        {U"a", U"", COMP_LESSER, 1},              {U"b", U"A", COMP_SORT, 1},
        {U"b", U"A", COMP_CASE_SORT, 1},          {U"a", U"B", COMP_CASE_SORT, 1},
        // Beyond ASCII: simple mappings, one code point at a time.
        {U"\u00C9cole", U"\u00E9COLE", COMP_EQUAL, 0},
        {U"\u00FF", U"\u0178", COMP_EQUAL, 0},
        {U"\u03A3\u03AF\u03C3\u03C5\u03C6\u03BF\u03C2", U"\u03A3\u038A\u03A3\u03A5\u03A6\u039F\u03A3", COMP_EQUAL, 0},
        {U"\u0434\u043E\u043C", U"\u0414\u041E\u041C", COMP_EQUAL, 0},
        {U"\U00010428", U"\U00010400", COMP_EQUAL, 0},
        {U"\U00010428", U"\U00010400", COMP_STRICT_EQUAL, 1},
        {U"stra\u00DFe", U"STRASSE", COMP_EQUAL, 1},
        {U"\u4E2D", U"\u4E2D", COMP_EQUAL, 0},
        {U"\u00E9", U"f", COMP_SORT, 1},
    };
    // A text is built only at a width whose unit_for covers every one of its code points; other
    // width combinations are skipped.
    auto fits = [](const std::u32string& t, u32 u) {
        for (char32_t c : t) if (string::unit_for(u32(c)) > u) return false;
        return true;
    };
    for (const Case& c : cases) {
        for (u32 ua : {1u, 2u, 4u}) {
            for (u32 ub : {1u, 2u, 4u}) {
                if (!fits(c.a, ua) || !fits(c.b, ub)) continue;
                i32 r = actions::compare_typed(text_series(c.a, ua), text_series(c.b, ub), c.op);
                // Only the sign is checked, so a result of -3 becomes -1; NOT_COMPARABLE passes
                // through unchanged.
                i32 s = r == NOT_COMPARABLE ? r : r < 0 ? -1 : r > 0 ? 1 : 0;
                EXPECT_EQ(s, c.expected) << utf8(c.a) << " " << utf8(c.b) << " op " << c.op << " " << ua << ub;
            }
        }
    }
}

// Against file! text, "abc" and "ABC" are equal under COMP_EQUAL, and the COMP_NOT_EQUAL probe
// also answers 0. Strict equality and ordering across the two types are NOT_COMPARABLE. Against an
// integer even COMP_EQUAL is NOT_COMPARABLE: compare() then raises invalid-compare for an ordering
// op, yet answers false for equality.
TEST_F(StringSearch, OtherTextTypesCompareOnlyForEquality) {
    Cell* file = text_series(U"abc", 1, TYPE_FILE);
    Cell* text = str("ABC");
    EXPECT_EQ(actions::compare_typed(text, file, COMP_EQUAL), 0);
    EXPECT_EQ(actions::compare_typed(text, file, COMP_NOT_EQUAL), 0);
    EXPECT_EQ(actions::compare_typed(text, file, COMP_STRICT_EQUAL), NOT_COMPARABLE);
    EXPECT_EQ(actions::compare_typed(text, file, COMP_LESSER), NOT_COMPARABLE);
    EXPECT_EQ(actions::compare_typed(text, int_(1), COMP_EQUAL), NOT_COMPARABLE);
    EXPECT_EQ(error_of([&] { actions::compare(text, int_(1), COMP_LESSER); }), "script invalid-compare");
    EXPECT_FALSE(actions::compare(text, int_(1), COMP_EQUAL));
}

// COMP_SAME answers 0 only for the same buffer at the same index. at_(a, 0) qualifies; a fresh
// "abc" with equal text does not, and neither does at_(a, 1), which differs by head.
TEST_F(StringSearch, IdentityAndKeys) {
    Cell* a = str("abc");
    Cell* same = at_(a, 0);
    EXPECT_EQ(actions::compare_typed(a, same, COMP_SAME), 0);
    EXPECT_EQ(actions::compare_typed(a, str("abc"), COMP_SAME), -1);
    EXPECT_EQ(actions::compare_typed(a, at_(a, 1), COMP_SAME), -1);
    // A key takes part with as many code points as its word 3 says.
    Cell* key = str("ABCDEF");
    // Retyped as a key, only w3 code points of "ABCDEF" take part, so its "ABC" meets "abc" under
    // folding. With w3 set to u32(-1) the test expects them to differ.
    cell::set_type(key, string::TYPE_STRING_KEY);
    key->w3 = 3;
    EXPECT_EQ(string::compare(a, key, COMP_EQUAL), 0);
    key->w3 = u32(-1);
    EXPECT_NE(string::compare(a, key, COMP_EQUAL), 0);
}

// With its last argument true, compare_strings answers 0 when b matches the start of a. So "abc"
// against "AB" matches under folding, but "ab" against "abc" does not, nor does "b" inside "abc".
// An empty b matches under COMP_EQUAL but not under COMP_FIND. The first text is unit 4 and the
// second unit 1, so widths differ in every case.
TEST_F(StringSearch, MatchMode) {
    struct Case {
        std::u32string a, b;
        i32 op, expected;
    } cases[] = {
        {U"abc", U"ab", COMP_EQUAL, 0}, {U"abc", U"AB", COMP_EQUAL, 0}, {U"abc", U"AB", COMP_STRICT_EQUAL, 1},
        {U"ab", U"abc", COMP_EQUAL, 1}, {U"abc", U"", COMP_FIND, 1},    {U"abc", U"", COMP_EQUAL, 0},
        {U"abc", U"abc", COMP_EQUAL, 0}, {U"abc", U"b", COMP_EQUAL, 1},
    };
    for (const Case& c : cases) {
        i32 r = string::compare_strings(text_series(c.a, 4), text_series(c.b, 1), c.op, true);
        // Only zero against nonzero matters here, so any nonzero answer is collapsed to 1.
        EXPECT_EQ(r == 0 ? 0 : 1, c.expected) << utf8(c.a) << " " << utf8(c.b);
    }
}

// --- find against a model -------------------------------------------------------------------

struct Query {
    // A char! search uses only needle[0].
    std::u32string needle;   // one code point for a char! search
    bool as_char = false;
    // An empty optional means the refinement is absent; in the model a present part below 1 finds
    // nothing.
    std::optional<i32> part, skip;
    // A set case_ means case-sensitive, and the model then compares raw code points; wherever last
    // and reverse are both set, last wins.
    bool case_ = false, last = false, reverse = false, tail = false, match = false;
};

// The plain model: every candidate position in order, each compared code
// point by code point.
i64 model_find(const std::u32string& hay, i64 h, const Query& q) {
    // Checks, in order, the head, the window, the needle and then the candidate positions. Head h
    // may lie past the tail, part caps how many code points the window spans, skip spaces the
    // candidates, and tail turns a match into the position just after it.
    i64 n = i64(hay.size());
    // An empty text finds nothing. So does a forward search whose head is at or past the tail,
    // while a reverse search may still start at the tail.
    if (n == 0 || (h >= n && !q.reverse)) return -1;
    // A head past the tail counts as the tail, so a reverse search from n + 1 behaves like one
    // from n.
    if (h > n) h = n;
    i64 step = q.skip.value_or(1);
    // A plain reverse search looks only before the head, so its window is h long; forward, or with
    // last, it is the n - h code points from the head. For n = 10 and h = 3, reverse gives 3 and
    // forward gives 7.
    i64 room = q.reverse && !q.last ? h : n - h;
    i64 count = room;
    // A part narrows the window but never widens it. With room 7, part 20 gives 7, part 4 gives 4,
    // and part 0 or below finds nothing.
    if (q.part) {
        count = *q.part;
        if (count < 1) return -1;
        if (count > room) count = room;
    }
    // A reverse search from the head has nowhere to look, and reverse with match finds nothing;
    // last skips both checks because it is tested first.
    if (q.reverse && !q.last && (q.match || h == 0)) return -1;
    i64 len = i64(q.needle.size());
    // An empty needle matches nowhere, and this is checked only after the window checks above.
    if (len == 0) return -1;
    // Each code point of both sides goes through to_upper_char on its own, so folding never
    // changes a length or shifts a position.
    auto f = [&](char32_t c) { return q.case_ ? u32(c) : case_folding::to_upper_char(u32(c)); };
    // at(p) assumes p through p + len - 1 lie inside hay; each loop below keeps its candidates
    // inside the window.
    auto at = [&](i64 p) {
        for (i64 k = 0; k < len; k++)
            if (f(hay[size_t(p + k)]) != f(q.needle[size_t(k)])) return false;
        return true;
    };
    i64 found = -1;
    if (q.last) {
        // last starts at the highest position where the needle still ends inside the window; if
        // that lies before h, the needle is longer than the window.
        i64 first = h + count - len;
        if (first < h) return -1;
        // Candidates stay on the skip grid counted from h. For h = 2, count = 9, len = 2, step =
        // 3: first = 9, then (9 - 2) / 3 * 3 = 6, so first = 8 and the candidates are 8, 5, 2.
        first = h + (first - h) / step * step;
        for (i64 p = first; p >= h; p -= step) {
            if (at(p)) { found = p; break; }
            // With match only the first candidate is tried, which for last is the highest grid
            // position.
            if (q.match) break;
        }
    } else if (q.reverse) {
        // Reverse candidates end at or before h and start no earlier than h - count, nearest
        // first. For h = 5, len = 2, count = 3 and step 1, the positions are 3 and then 2.
        for (i64 p = h - len; p >= h - count; p -= step) {
            if (at(p)) { found = p; break; }
            if (q.match) break;
        }
    } else {
        // Forward candidates start at h and stop once the needle would run past h + count.
        for (i64 p = h; p + len <= h + count; p += step) {
            if (at(p)) { found = p; break; }
            if (q.match) break;
        }
    }
    if (found < 0) return -1;
    // With tail the answer is the position after the match, so a 3-long match at 4 gives 7.
    return q.tail ? found + len : found;
}

// Builds the needle as a char! or as text at needle_unit, turns part and skip into integer cells
// (or null when absent), and reads the found position from the result's w1. A none! result becomes
// -1, the model's "not found". The literal false arguments are refinements the model does not
// cover.
i64 run_find(Cell* series, const Query& q, u32 needle_unit) {
    Cell* value = q.as_char ? char_(u32(q.needle[0])) : text_series(q.needle, needle_unit);
    Cell* part = q.part ? int_(*q.part) : nullptr;
    Cell* skip = q.skip ? int_(*q.skip) : nullptr;
    Cell* r = string::find(stack::push(series), value, part, false, q.case_, false, false, nullptr, skip, q.last,
                           q.reverse, q.tail, q.match);
    return TYPE_OF(r) == TYPE_NONE ? -1 : i64(r->w1);
}

TEST_F(StringSearch, FindAgreesWithThePlainModel) {
    // Letters whose folding matters: ASCII pairs, Latin-1 pairs, y with
    // diaeresis (its capital is beyond Latin-1), Greek sigmas, Deseret.
    const std::u32string alphabets[] = {
        U"aAbB",
        U"aAb\u00E9\u00C9\u00FF",
        U"aA\u00FF\u0178\u03C3\u03C2\u03A3",
        U"aA\u00E9\u0178\U00010428\U00010400",
    };
    // Each alphabet's own width. Every text is also tried at unit 4 below, and the needle gets its
    // own width, so the text and needle widths vary independently.
    const u32 units[] = {1, 1, 2, 4};
    // A fixed seed makes every round repeat exactly, including any failure reported with its
    // inputs.
    std::mt19937 random(12345);
    auto pick = [&](const std::u32string& alphabet, i64 n) {
        std::u32string s;
        for (i64 i = 0; i < n; i++) s += alphabet[random() % alphabet.size()];
        return s;
    };
    int checked = 0, found = 0;
    // Each round resets the stack to this mark, so cells pushed over 6000 rounds do not
    // accumulate.
    Cell* mark = stack::top;
    for (int round = 0; round < 6000; round++) {
        stack::top = mark;
        size_t which = size_t(round) % 4;
        const std::u32string& alphabet = alphabets[which];
        u32 unit = units[which];
        // Texts are 0 to 23 code points long.
        std::u32string hay = pick(alphabet, i64(random() % 24));
        // The head ranges up to one past the tail, for example 0..5 for a 4-long text, so the
        // past-the-tail clamp is exercised; an empty text keeps head 0.
        i64 h = hay.empty() ? 0 : i64(random() % (hay.size() + 2));
        Query q;
        // About one query in four searches for a char!. Text needles are 0 to 3 code points long,
        // so empty needles occur too.
        q.as_char = random() % 4 == 0;
        q.needle = pick(alphabet, q.as_char ? 1 : i64(random() % 4));
        // A given part is -2..9, so both nonpositive and oversized parts occur; a given skip is
        // 1..3.
        if (random() % 3 == 0) q.part = i32(random() % 12) - 2;
        if (random() % 3 == 0) q.skip = i32(random() % 3) + 1;
        q.case_ = random() % 2;
        q.last = random() % 4 == 0;
        q.reverse = random() % 4 == 0;
        q.tail = random() % 3 == 0;
        q.match = random() % 5 == 0;
        u32 needle_unit = 1;
        // The needle's width is the widest unit_for among its code points, never below 1, so a
        // needle can be narrower or wider than the text.
        for (char32_t c : q.needle) needle_unit = std::max(needle_unit, string::unit_for(u32(c)));
        // Each text is searched at its alphabet's width and again at unit 4, and both answers are
        // held to the same model result.
        for (u32 hay_unit : {unit, 4u}) {
            Cell* series = text_series(hay, hay_unit);
            series->w1 = u32(h);
            i64 expected = model_find(hay, h, q);
            i64 got = run_find(series, q, needle_unit);
            ASSERT_EQ(got, expected) << "text " << utf8(hay) << " head " << h << " needle " << utf8(q.needle)
                                     << " char " << q.as_char << " part " << q.part.value_or(-99) << " skip "
                                     << q.skip.value_or(-99) << " case " << q.case_ << " last " << q.last
                                     << " reverse " << q.reverse << " tail " << q.tail << " match " << q.match
                                     << " unit " << hay_unit;
            checked++;
            found += expected >= 0;
        }
    }
    // Guards against random inputs that mostly yield "not found", where model and find would agree
    // without exercising much.
    EXPECT_GT(found, checked / 5) << "the random cases find something often enough to mean something";
}

TEST_F(StringSearch, FindLongTextsOnEachPath) {
    // The unit-1 case-sensitive scan goes through the C library; the others
    // through the element loops. A match near the end of a long text.
    std::u32string hay(5000, U'a');
    // The text is 5000 'a' then "aXbC", so every 'a' begins a near-miss for "aXbC". The only match
    // starts at 5000, and 'X' lies at 5001.
    hay += U"aXbC";
    auto query = [](const char32_t* needle, bool as_char, bool case_) {
        Query q;
        q.needle = needle;
        q.as_char = as_char;
        q.case_ = case_;
        return q;
    };
    for (u32 unit : {1u, 2u, 4u}) {
        Cell* s = text_series(hay, unit);
        EXPECT_EQ(run_find(s, query(U"aXbC", false, true), 1), 5000);
        EXPECT_EQ(run_find(s, query(U"axBc", false, false), 1), 5000);
        EXPECT_EQ(run_find(s, query(U"axBc", false, true), 1), -1);
        EXPECT_EQ(run_find(s, query(U"X", true, true), 1), 5001);
        // The needle is unit 2, and no unit-1 element can hold its code point; it is absent at
        // every width.
        EXPECT_EQ(run_find(s, query(U"\u0161", false, true), 2), -1);
    }
}

TEST_F(StringSearch, CaseSensitiveScanAroundItsSwitchToMemmem) {
    // The unit-1 case-sensitive scan tries the first byte's places one by one,
    // then hands the rest to memmem: a match before, at and after the place it
    // hands over, an overlapping near-miss, and a match at the very end.
    auto query = [](const std::u32string& needle) {
        Query q;
        q.needle = needle;
        q.case_ = true;
        return q;
    };
    Cell* mark = stack::top;
    for (i64 misses = 0; misses < 14; misses++) {
        stack::top = mark;
        std::u32string hay;
        for (i64 k = 0; k < misses; k++) hay += U"ab";
        // hay is misses copies of "ab" followed by "aac", so at = 2 * misses. With misses = 2 the
        // text is "ababaac": "ac" is at 5, "aac" at 4, and a tail search for "c" gives 7.
        const i64 at = i64(hay.size());
        hay += U"aac";
        for (u32 unit : {1u, 4u}) {
            Cell* s = text_series(hay, unit);
            EXPECT_EQ(run_find(s, query(U"ac"), 1), at + 1) << misses << " unit " << unit;
            EXPECT_EQ(run_find(s, query(U"aac"), 1), at) << misses << " unit " << unit;
            EXPECT_EQ(run_find(s, query(U"aC"), 1), -1) << misses << " unit " << unit;
            // The whole text finds itself at 0; one code point longer, the needle cannot fit.
            EXPECT_EQ(run_find(s, query(hay), 1), 0) << misses << " unit " << unit;
            EXPECT_EQ(run_find(s, query(hay + U"c"), 1), -1) << misses << " unit " << unit;
            Query tail = query(U"c");
            tail.tail = true;
            EXPECT_EQ(run_find(s, tail, 1), i64(hay.size())) << misses << " unit " << unit;
            // A part of at + 2 ends the window just before the "c" of "aac", so the match cannot
            // complete.
            Query part = query(U"aac");
            part.part = i32(at + 2);
            EXPECT_EQ(run_find(s, part, 1), -1) << "the match runs past /part; " << misses;
        }
    }
}

TEST_F(StringSearch, FindEdgeCases) {
    Cell* abc = str("abc");
    auto found_at = [](Cell* r) { return TYPE_OF(r) == TYPE_NONE ? -1 : i32(r->w1); };
    // Passes part, skip and the other refinements as absent, leaving last, reverse, tail and match
    // to the caller.
    auto find = [](Cell* s, Cell* v, bool last, bool reverse, bool tail, bool match) {
        return string::find(stack::push(s), v, nullptr, false, false, false, false, nullptr, nullptr, last, reverse,
                            tail, match);
    };
    // With match the needle must sit at the head. "ab" does, at 0, and with tail gives 2; "bc"
    // starts at 1 and does not count.
    EXPECT_EQ(found_at(find(abc, str("ab"), false, false, false, true)), 0);
    EXPECT_EQ(found_at(find(abc, str("ab"), false, false, true, true)), 2);
    EXPECT_EQ(found_at(find(abc, str("bc"), false, false, false, true)), -1);
    Cell* axa = str("aXa");
    // last finds the final 'a' at 2. Reverse from the tail (index 3) finds the same 'a', the
    // nearest one before it.
    EXPECT_EQ(found_at(find(axa, char_('a'), true, false, false, false)), 2);
    EXPECT_EQ(found_at(find(at_(axa, 3), char_('a'), false, true, false, false)), 2);
    EXPECT_EQ(found_at(find(axa, char_('a'), false, true, false, false)), -1) << "reverse at the head";
    EXPECT_EQ(found_at(find(at_(axa, 3), char_('a'), false, true, false, true)), -1) << "reverse with match";
    EXPECT_EQ(found_at(find(abc, str(""), false, false, false, false)), -1) << "an empty text matches nowhere";
    EXPECT_EQ(found_at(find(str(""), char_('a'), false, false, false, false)), -1);

    // The text searched for is read from its head, wherever it lies: past
    // its tail it is empty; it may be the very text searched.
    Cell* line = str("the lazy dog, the LAZY cat");
    // The needle is read from its own head: at index 1 of "xlaZy" it is "laZy", which folds to the
    // "lazy" at 4.
    EXPECT_EQ(found_at(find(line, at_(str("xlaZy"), 1), false, false, false, false)), 4);
    // Head 9 lies past the tail of "lazy", so the needle is empty and matches nowhere.
    EXPECT_EQ(found_at(find(line, at_(str("lazy"), 9), false, false, false, false)), -1);
    // From head 5, the "lazy" at 4 is out of reach. The needle "LAZY cat", read from index 18 of
    // the same buffer, matches itself at 18.
    EXPECT_EQ(found_at(find(at_(line, 5), at_(line, 18), false, false, false, false)), 18);
    // Here the needle is "the LAZY cat", found at 14; tail adds its 12 code points to give 26, the
    // text's end.
    EXPECT_EQ(found_at(find(at_(line, 5), at_(line, 14), false, false, true, false)), 26);
    EXPECT_EQ(found_at(find(line, line, false, false, false, false)), 0);

    // A word searches for its spelling, a value that is not text for its formed text.
    EXPECT_EQ(found_at(find(str("say Hello"), word("hello"), false, false, false, false)), 4);
    EXPECT_EQ(found_at(find(str("a12b"), int_(12), false, false, false, false)), 1);
    EXPECT_EQ(found_at(find(str("x none"), none_(), false, false, false, false)), 2);

    // Bitsets: any member; beyond its bits, a member when complemented; never folded.
    Cell* vowels = bitset_({'a', 'e'});
    // The 'A' at 2 is not a member because bitsets are not folded; the 'e' at 3 is.
    EXPECT_EQ(found_at(find(str("xyAe"), vowels, false, false, false, false)), 3);
    // The complemented set's stored bits reach up to 'z', so 'x' and 'y' are judged by those bits
    // and fail. The code point at 2 lies beyond them and counts as a member.
    EXPECT_EQ(found_at(find(str("xy\u4E2D"), bitset_({'a', 'z'}, true), false, false, false, false)), 2)
        << "complemented: the stored bits hold the members, every code point beyond them is one";
}

TEST_F(StringSearch, FindRefinementErrors) {
    Cell* s = str("abcabc");
    // Searches "abcabc" for "b", passing the given part, skip, with value and any flag into their
    // slots.
    auto find = [&](Cell* part, Cell* skip, Cell* with, bool any) {
        return string::find(stack::push(s), str("b"), part, false, false, false, any, with, skip, false, false,
                            false, false);
    };
    // A skip of 0 is out of range, and a text skip is the wrong kind of argument.
    EXPECT_EQ(error_of([&] { find(nullptr, int_(0), nullptr, false); }), "script out-of-range");
    EXPECT_EQ(error_of([&] { find(nullptr, str("x"), nullptr, false); }), "script invalid-refine-arg");
    EXPECT_EQ(error_of([&] { find(str("abcabc"), nullptr, nullptr, false); }), "script invalid-refine-arg")
        << "a part in another buffer";
    EXPECT_EQ(error_of([&] { find(nullptr, nullptr, nullptr, true); }), "internal not-done");
    EXPECT_EQ(error_of([&] { find(nullptr, nullptr, str("*"), false); }), "internal not-done");
    // A part given as a position in the same buffer ends the window at that index. Index 2 covers
    // "ab" and finds "b" at 1; index 1 covers only "a".
    EXPECT_EQ(i32(find(at_(s, 2), nullptr, nullptr, false)->w1), 1) << "a part given as a position";
    EXPECT_EQ(TYPE_OF(find(at_(s, 1), nullptr, nullptr, false)), u32(TYPE_NONE));
    // A binary! needle in string! text is an argument error.
    Cell* bin = text_series(U"b", 1, TYPE_BINARY);
    EXPECT_EQ(error_of([&] {
                  string::find(stack::push(s), bin, nullptr, false, false, false, false, nullptr, nullptr, false,
                               false, false, false);
              }),
              "script invalid-arg");
}

// In binary the "A" is found at 2, past the 'a' at 1, so bytes are compared exactly; an integer is
// sought as a single byte.
TEST_F(StringSearch, FindInBinaryNeverFolds) {
    Cell* bin = text_series(U"xaAb", 1, TYPE_BINARY);
    Cell* r = string::find(stack::push(bin), text_series(U"A", 1, TYPE_BINARY), nullptr, false, false, false, false,
                           nullptr, nullptr, false, false, false, false);
    EXPECT_EQ(r->w1, 2u);
    r = string::find(stack::push(bin), int_('b'), nullptr, false, false, false, false, nullptr, nullptr, false, false,
                     false, false);
    EXPECT_EQ(r->w1, 3u) << "an integer is one byte";
}

// A stand-in for tag!'s form: its text between angle brackets.
i32 tag_form(const Cell* value, Cell* buffer, const Cell*, i32 part) {
    // Writes '<', the tag's text and '>', then returns part less the code points written (the
    // length plus two brackets): a one-code-point tag with part 10 gives 7. The value is copied
    // into a local cell before being retyped, so the tag keeps its type. The third parameter is
    // unused.
    string::append_char(buffer, '<');
    Cell text = *value;
    cell::set_type(&text, TYPE_STRING);
    string::concatenate(buffer, &text, -1, 0, true, string::CONCAT_APPEND);
    string::append_char(buffer, '>');
    return part - string::zs_length(value) - 2;
}

TEST_F(StringSearch, ATagIsSearchedForWithItsBrackets) {
    // The tag form slot is swapped for tag_form and restored right after the find call, before the
    // check runs.
    action::Generic& slot = datatype::table[TYPE_TAG][ACT_FORM - 1];
    action::Generic saved = slot;
    slot = reinterpret_cast<action::Generic>(tag_form);
    Cell* tag = text_series(U"b", 1, TYPE_TAG);
    Cell* r = string::find(stack::push(str("b <b>")), tag, nullptr, false, false, false, false, nullptr, nullptr,
                           false, false, false, false);
    slot = saved;
    // The plain 'b' at 0 does not match, so the needle is the bracketed "<b>", found at 2.
    EXPECT_EQ(r->w1, 2u);
}

TEST_F(StringSearch, Select) {
    // select answers the element after the match: the char after "=" in "a=b", or none when the
    // match ends the text. The integer 12 is sought as "12". The char 0xE9 folds to match the code
    // point at index 1, so the one after it comes back. In binary the next byte comes back as an
    // integer.
    auto select = [](Cell* s, Cell* v) {
        return string::select(stack::push(s), v, nullptr, false, false, false, false, nullptr, nullptr, false, false);
    };
    Cell* r = select(str("a=b"), str("="));
    ASSERT_EQ(TYPE_OF(r), u32(TYPE_CHAR));
    EXPECT_EQ(r->w2, u32('b'));
    EXPECT_EQ(TYPE_OF(select(str("ab="), str("="))), u32(TYPE_NONE));
    EXPECT_EQ(select(str("a12b"), int_(12))->w2, u32('b'));
    EXPECT_EQ(select(text_series(U"x\u00C9\U00010428", 4), char_(0xE9))->w2, 0x10428u);
    r = select(text_series(U"ab", 1, TYPE_BINARY), int_('a'));
    EXPECT_EQ(TYPE_OF(r), u32(TYPE_INTEGER)) << "a byte";
    EXPECT_EQ(r->w2, u32('b'));
}

TEST_F(StringSearch, PathAccess) {
    Cell* s = str("a=b");
    // A null value means a get. An integer element is 1-based, so "a=b" at 3 gives 'b'; a text
    // element selects the char after it.
    auto path = [&](Cell* element, Cell* value) {
        return string::eval_path(s, element, value, nullptr, nullptr, nullptr, -1, false, value == nullptr, true,
                                 false);
    };
    EXPECT_EQ(path(int_(3), nullptr)->w2, u32('b'));
    EXPECT_EQ(path(str("="), nullptr)->w2, u32('b'));
    EXPECT_EQ(TYPE_OF(path(int_(9), nullptr)), u32(TYPE_NONE));
    // Sets change s itself: index 1 becomes 'X', and the char after "=" becomes 0x4E2D, giving
    // "X=中".
    path(int_(1), char_('X'));
    path(str("="), char_(0x4E2D));
    EXPECT_EQ(string::to_std(s), "X=中");
    // A word is no valid string path. Setting after an absent text is bad-path-set, and setting
    // index 7 of a 3-long text is out of range.
    EXPECT_EQ(error_of([&] { path(word("w"), nullptr); }), "script invalid-path");
    EXPECT_EQ(error_of([&] { path(str("?"), char_('c')); }), "script bad-path-set");
    EXPECT_EQ(error_of([&] { path(int_(7), char_('c')); }), "script out-of-range");
}

// --- Parse tests -----------------------------------------------------------------------------

TEST_F(StringSearch, ParseTests) {
    Cell* s = str("Abc");
    // match_bitset_q tests the code point at the head, without folding: 'A' is in {'A'} but not in
    // {'a'}. A complemented set takes 0x4E2D, beyond its bits, but at the tail there is no code
    // point to test.
    EXPECT_TRUE(string::match_bitset_q(s, bitset_({'A'})));
    EXPECT_FALSE(string::match_bitset_q(s, bitset_({'a'})));
    EXPECT_TRUE(string::match_bitset_q(text_series(U"\u4E2D", 2), bitset_({'a'}, true)));
    EXPECT_FALSE(string::match_bitset_q(at_(s, 3), bitset_({'a'}, true)));

    // match_q with text compares a prefix at the head: "ab" matches "Abc" only under folding. A
    // file! value is matched for its text alone, a char is one code point, and an integer never
    // matches.
    EXPECT_TRUE(string::match_q(s, str("ab"), COMP_EQUAL));
    EXPECT_FALSE(string::match_q(s, str("ab"), COMP_STRICT_EQUAL));
    EXPECT_TRUE(string::match_q(s, text_series(U"Ab", 1, TYPE_FILE), COMP_STRICT_EQUAL));
    EXPECT_TRUE(string::match_q(s, char_('a'), COMP_EQUAL));
    EXPECT_FALSE(string::match_q(s, char_('a'), COMP_STRICT_EQUAL));
    EXPECT_FALSE(string::match_q(s, int_(1), COMP_EQUAL));
    EXPECT_FALSE(string::match_q(at_(s, 3), char_('a'), COMP_EQUAL));

    Cell* html = str("<b>x");
    Cell* tag = text_series(U"B", 1, TYPE_TAG);
    // A tag is matched together with its brackets: folded under COMP_EQUAL, exact under
    // COMP_STRICT_EQUAL.
    EXPECT_TRUE(string::match_tag_brackets_q(html, tag));
    EXPECT_TRUE(string::match_q(html, tag, COMP_EQUAL));
    EXPECT_FALSE(string::match_q(html, tag, COMP_STRICT_EQUAL));
    EXPECT_FALSE(string::match_tag_brackets_q(str("<b"), tag)) << "the closing bracket would lie past the tail";

    Cell* pairs = str("aBcD");
    // contains_q looks only at record starts. With records of 2, "aBcD" has starts at 0 and 2, so
    // 'c' is found and 'b' is not. With records of 1, 'b' meets 'B' under folding, but the test
    // expects no match once the last flag is set.
    EXPECT_TRUE(string::contains_q(pairs, 'c', 2, false));
    EXPECT_FALSE(string::contains_q(pairs, 'b', 2, false)) << "only at record starts";
    EXPECT_TRUE(string::contains_q(pairs, 'b', 1, false));
    EXPECT_FALSE(string::contains_q(pairs, 'b', 1, true));
}

}  // namespace
}  // namespace zir
