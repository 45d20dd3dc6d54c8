// block! sort and the set operations: refinements, ordering rules, errors,
// owner reports, comparator functions through the interpreter's hook, hash!
// results and collector safety.
#include <algorithm>
#include <functional>
#include <set>
#include <vector>

#include "datatypes/block.hpp"
#include "datatypes/block_sort.hpp"
#include "datatypes/datatype.hpp"
#include "datatypes/none.hpp"
#include "datatypes/ownership.hpp"
#include "datatypes/string.hpp"
#include "datatypes/symbol.hpp"
#include "runtime/collector.hpp"
#include "runtime/hash_table.hpp"
#include "comparator_support.hpp"
#include "values.hpp"

namespace zir {
namespace block_sort_test {

using namespace test;
using test::block, test::char_, test::float_, test::word;

// The integers of the whole buffer.
std::vector<i32> ints_of(const Cell* b) {
    std::vector<i32> out;
    // Walks absolute positions from 0, ignoring the cell's head, and reads each payload from w2 as
    // an integer, so the answer covers cells outside the sorted range too.
    for (i32 i = 0; i < series::zs_abs_length_q(b); i++) out.push_back(i32(block::zs_abs_at(b, i)->w2));
    return out;
}

// The whole buffer molded as a block, whatever the value's type and head.
std::string mold_all(const Cell* series) {
    // All changes are made to the stack cell that push returns, not to series: retyped to block!,
    // w1 (the head) set to 0 so molding starts at the first cell, and w3 cleared so a hash!'s
    // table handle is not part of the view.
    Cell* view = stack::push(series);
    cell::set_type(view, TYPE_BLOCK);
    view->w1 = 0;
    view->w3 = 0;
    std::string text = mold(view);
    // Pops the view so the stack is as it was before the call.
    stack::pop(1);
    return text;
}

// "category id" and, when the first argument is a word, its spelling.
template <typename F>
std::string error_named(F f) {
    // Answers "" when f returns normally, which is how the error tables spell "no error";
    // exceptions other than LanguageError are not caught.
    try {
        f();
    } catch (const LanguageError& e) {
        std::string text = std::string(category_name(e.category)) + " " + e.id;
        // Only the first argument is named, and only when it is a word, giving texts such as
        // "script invalid-refine-arg part".
        if (e.argc > 0 && TYPE_OF(&e.args[0]) == TYPE_WORD) text += " " + std::string(symbol::spelling(i32(e.args[0].w2)));
        return text;
    }
    return "";
}

// Fields follow the positional order of the sort entry's arguments, so designated initializers in
// the tables must keep this order; a null pointer means that refinement is absent.
struct SortOptions {
    bool case_ = false;
    Cell* skip = nullptr;
    Cell* compare = nullptr;
    Cell* part = nullptr;
    bool all = false, reverse = false, stable = false;
};

// Sorts through the action table, as the `sort` action reaches block!
// (hash! is not registered yet: it is sorted by block! sort directly).
Cell* sorted(Cell* series, SortOptions o = {}) {
    // Both entries take the same arguments, so either can be called the same way on the next line.
    auto entry = TYPE_OF(series) == TYPE_HASH ? block::sort : actions::get<action::Sort>(series, ACT_SORT);
    return entry(series, o.case_, o.skip, o.compare, o.part, o.all, o.reverse, o.stable);
}

// Runs a set operation the way the natives do: the sets in the call's first
// two argument cells, the result left in the first.
Cell* set_op(int op, const Cell* a, const Cell* b = nullptr, Cell* skip = nullptr, bool case_ = false) {
    // The destructor puts stack::arguments back even when do_set_op throws, which the error tests
    // rely on.
    struct Restore {
        Cell* saved = stack::arguments;
        ~Restore() { stack::arguments = saved; }
    } restore;
    // The two pushed cells sit next to each other, so pointing stack::arguments at the first lets
    // do_set_op read a and b as its first two arguments; a missing b is passed as none.
    Cell* first = stack::push(a);
    stack::push(b ? b : &none::value);
    stack::arguments = first;
    block::do_set_op(case_, skip, op);
    // Only stack::arguments is restored; the pushed cells stay on the stack, so the returned cell
    // still holds the result.
    return first;
}

// Every cell of a hash! is found in its table at its own index.
void expect_indexed(const Cell* h, const char* what) {
    // A hash! without a table (w3 of 0) stops the check here.
    ASSERT_NE(h->w3, 0u) << what;
    for (i32 i = 0; i < block::zs_length_q(h); i++) {
        const Cell* c = block::zs_abs_at(h, i);
        // The lookup must return the very cell at index i, so a table entry that still points at a
        // cell's old position fails.
        EXPECT_EQ(hash_table::find(h->w3, c, i, 1, COMP_EQUAL, false, false), c) << what << ": cell " << i;
    }
}

struct BlockSort : ValueTest {};

// --- Sorting -------------------------------------------------------------------------------

TEST_F(BlockSort, RefinementsTable) {
    // Each case sorts at its given head, then molds the whole block, so cells outside the sorted
    // range show too.
    struct Case {
        Cell* block;
        i32 head;
        SortOptions options;
        const char* text;   // the whole block afterwards
    } cases[] = {
        {ints({3, 1, 2}), 0, {}, "[1 2 3]"},
        {ints({}), 0, {}, "[]"},
        {ints({2, 1}), 2, {}, "[2 1]"},
        {ints({9, 5, 4, 3}), 1, {}, "[9 3 4 5]"},
        {ints({1, 3, 2}), 0, {.reverse = true}, "[3 2 1]"},
        // /part: a count, a position, a negative count sorting the cells before the head.
        {ints({5, 4, 3, 2, 1}), 0, {.part = int_(3)}, "[3 4 5 2 1]"},
        {ints({5, 4, 3, 2, 1}), 0, {.part = int_(99)}, "[1 2 3 4 5]"},
        {ints({5, 4, 3, 2, 1}), 0, {.part = int_(0)}, "[5 4 3 2 1]"},
        {ints({5, 4, 3, 2, 1}), 3, {.part = int_(-2)}, "[5 3 4 2 1]"},
        {ints({5, 4, 3, 2, 1}), 3, {.part = int_(-9)}, "[3 4 5 2 1]"},
        {ints({5, 4, 3, 2, 1}), 0, {.part = int_(-2)}, "[5 4 3 2 1]"},
        // /skip: records compared by their first cell, /compare k by their k-th.
        {ints({3, 30, 1, 10, 2, 20}), 0, {.skip = int_(2)}, "[1 10 2 20 3 30]"},
        {ints({1, 30, 2, 10, 3, 20}), 0, {.skip = int_(2), .compare = int_(2)}, "[2 10 3 20 1 30]"},
        {ints({1, 30, 2, 10, 3, 20}), 0, {.skip = int_(2), .compare = int_(2), .reverse = true},
         "[1 30 3 20 2 10]"},
        {ints({1, 30, 2, 10, 3, 20}), 0, {.skip = int_(2), .compare = int_(1)}, "[1 30 2 10 3 20]"},
        {ints({3, 1, 2}), 0, {.skip = int_(3)}, "[3 1 2]"},
        // /all: whole records, cell after cell.
        {ints({2, 2, 1, 9, 2, 1, 1, 3}), 0, {.skip = int_(2), .all = true}, "[1 3 1 9 2 1 2 2]"},
        {ints({2, 2, 1, 9, 2, 1, 1, 3}), 0, {.skip = int_(2), .all = true, .reverse = true}, "[2 2 2 1 1 9 1 3]"},
        // Records with equal keys keep their order under /stable, also reversed.
        {ints({2, 1, 1, 2, 2, 3, 1, 4, 0, 5}), 0, {.skip = int_(2), .stable = true}, "[0 5 1 2 1 4 2 1 2 3]"},
        {ints({2, 1, 1, 2, 2, 3, 1, 4, 0, 5}), 0, {.skip = int_(2), .reverse = true, .stable = true},
         "[2 1 2 3 1 2 1 4 0 5]"},
        {ints({1, 9, 2, 8, 3, 7}), 0, {.skip = int_(2), .part = int_(4)}, "[1 9 2 8 3 7]"},
        {ints({3, 9, 2, 8, 1, 7}), 0, {.skip = int_(2), .part = int_(4)}, "[2 8 3 9 1 7]"},
    };
    for (Case& c : cases) {
        // Worked example: [9 5 4 3] at head 1 sorts only 5 4 3, giving [9 3 4 5]. A /part of -2 at
        // head 3 sorts indexes 1 and 2 (4 3 becomes 3 4); -9 is cut back to index 0.
        Cell* position = at_(c.block, c.head);
        // Worked example for /stable with /skip 2: records (2 1) (1 2) (2 3) (1 4) (0 5) become 0
        // 5, 1 2, 1 4, 2 1, 2 3, and reversed the equal keys still keep their order: 2 1, 2 3, 1
        // 2, 1 4, 0 5.
        Cell* answer = sorted(position, c.options);
        // sort answers the very cell it was handed, with its head (w1) untouched.
        EXPECT_EQ(answer, position) << c.text;
        EXPECT_EQ(answer->w1, u32(c.head)) << "the series is answered at its own head: " << c.text;
        EXPECT_EQ(mold(c.block), c.text);
    }
    // /part as a position of the same series.
    Cell* b = ints({5, 4, 3, 2, 1});
    // A position at index 4 with the head at 1 sorts cells 1 to 3 (4 3 2), giving [5 2 3 4 1].
    sorted(at_(b, 1), {.part = at_(b, 4)});
    EXPECT_MOLD(b, "[5 2 3 4 1]");
    // Here the head (4) is past the position (1), so the range is again cells 1 to 3, now reversed
    // back to 4 3 2.
    sorted(at_(b, 4), {.part = at_(b, 1), .reverse = true});
    EXPECT_MOLD(b, "[5 4 3 2 1]") << "a position before the head sorts back from the head";
}

TEST_F(BlockSort, ValuesThatCannotBeComparedOrderByTypeId) {
    // none! 3, logic! 4, block! 5, integer! 11: within a type by value.
    Cell* b = test::block({int_(3), logic_(true), ints({2, 1}), none_(), int_(1), logic_(false), ints({1, 5})});
    // Types order before values: none, then logic (false before true), then blocks compared cell
    // by cell ([1 5] before [2 1]), then integers.
    sorted(b);
    EXPECT_MOLD(b, "[none false true [1 5] [2 1] 1 3]");
    // /reverse flips the whole order, across types as well as within them.
    sorted(b, {.reverse = true});
    EXPECT_MOLD(b, "[3 1 [2 1] [1 5] true false none]");
    Cell* records = test::block({int_(1), none_(), int_(1), logic_(true), int_(0), int_(4)});
    // Records (1 none) and (1 true) tie on their first cell, so /all decides by the second: none!
    // (3) before logic! (4).
    sorted(records, {.skip = int_(2), .all = true});
    EXPECT_MOLD(records, "[0 4 1 none 1 true]") << "/all reaches the second cell where the first ties";
}

TEST_F(BlockSort, AgreesWithAReferenceSort) {
    u32 seed = 12345;
    // A fixed linear congruential generator taking the upper bits, so every run sorts the same
    // data.
    auto next = [&] { return (seed = seed * 1103515245u + 12345u) >> 16; };
    std::vector<i32> values;
    // 600 values drawn from -25 to 24, so there are many equal keys.
    for (int i = 0; i < 600; i++) values.push_back(i32(next() % 50) - 25);
    for (bool stable : {false, true}) {
        // A fresh block for each algorithm, since the sort works in place.
        Cell* b = ints(values);
        sorted(b, {.stable = stable});
        std::vector<i32> expected = values;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(ints_of(b), expected) << (stable ? "merge sort" : "quicksort");
    }
    // Records [key id]: the stable sort keeps the ids of equal keys in order;
    // the quicksort keeps every record whole.
    std::vector<std::pair<i32, i32>> records;
    std::vector<i32> flat;
    // Each id is the record's position, so every record is distinct and records that moved whole
    // can be recognised.
    for (i32 i = 0; i < 300; i++) {
        records.push_back({i32(next() % 7), i});
        flat.push_back(records.back().first);
        flat.push_back(i);
    }
    std::vector<std::pair<i32, i32>> expected = records;
    // The reference orders by key alone, keeping ids of equal keys in input order, which is what
    // /stable must match exactly.
    std::stable_sort(expected.begin(), expected.end(), [](auto& x, auto& y) { return x.first < y.first; });
    for (bool stable : {false, true}) {
        Cell* b = ints(flat);
        sorted(b, {.skip = int_(2), .stable = stable});
        std::vector<i32> got = ints_of(b);
        std::vector<std::pair<i32, i32>> pairs;
        for (size_t i = 0; i < got.size(); i += 2) pairs.push_back({got[i], got[i + 1]});
        if (stable) {
            EXPECT_EQ(pairs, expected);
        } else {
            // Quicksort's order among equal keys is free, so it is checked only for keys that
            // never decrease and for the same multiset of whole records.
            for (size_t i = 1; i < pairs.size(); i++) ASSERT_LE(pairs[i - 1].first, pairs[i].first);
            std::sort(pairs.begin(), pairs.end());
            std::vector<std::pair<i32, i32>> whole = records;
            std::sort(whole.begin(), whole.end());
            EXPECT_EQ(pairs, whole);
        }
    }
}

TEST_F(BlockSort, Errors) {
    Cell* five = ints({5, 4, 3, 2, 1});
    Cell* other = ints({1, 2});
    // A function! cell with nothing behind it, for the case where no comparator hook is set.
    Cell* fn = stack::push_slot();
    cell::init(fn, TYPE_FUNCTION);
    struct Case {
        SortOptions options;
        const char* error;
    } cases[] = {
        {{.part = other}, "script invalid-refine-arg part"},
        {{.part = none_()}, "script invalid-refine-arg part"},
        {{.skip = int_(2)}, "script invalid-refine-arg skip"},
        {{.skip = int_(0)}, "script invalid-refine-arg skip"},
        {{.skip = int_(-1)}, "script invalid-refine-arg skip"},
        {{.skip = int_(6)}, "script invalid-refine-arg skip"},
        {{.skip = none_()}, "script invalid-refine-arg skip"},
        {{.skip = int_(3), .part = int_(4)}, "script invalid-refine-arg skip"},
        {{.all = true}, "script bad-refines"},
        {{.compare = int_(1)}, "script bad-refines"},
        {{.skip = int_(5), .compare = int_(1), .all = true}, "script bad-refines"},
        {{.skip = int_(5), .compare = int_(0)}, "script out-of-range"},
        {{.skip = int_(5), .compare = int_(6)}, "script out-of-range"},
        {{.compare = none_()}, "script invalid-refine-arg compare"},
        {{.compare = other}, "script invalid-refine-arg compare"},
        // Nothing to sort: nothing is checked.
        {{.skip = int_(2), .part = int_(0)}, ""},
        // Without the interpreter's entry, a function cannot be called.
        {{.compare = fn}, "internal not-done"},
    };
    // With call_comparator cleared, a function given to /compare reports internal not-done instead
    // of being called; the hook is put back after the loop.
    auto saved_comparator = block::call_comparator;
    block::call_comparator = nullptr;
    for (Case& c : cases) {
        // Worked examples: /skip 2 fails because 5 cells are not whole records of 2, /skip 6 is
        // longer than the block, and /skip 3 fails with /part 4 because 4 is not a multiple of 3.
        EXPECT_EQ(error_named([&] { sorted(five, c.options); }), c.error);
        // After any error the block is unchanged, so all checks happen before any cell moves.
        EXPECT_MOLD(five, "[5 4 3 2 1]") << c.error;
    }
    block::call_comparator = saved_comparator;
    try {
        // /compare 7 with records of 5 cells reaches past the record.
        sorted(five, {.skip = int_(5), .compare = int_(7)});
        ADD_FAILURE() << "an offset past the record is out of range";
    } catch (const LanguageError& e) {
        EXPECT_EQ(e.args[0].w2, 7u) << "out-of-range names the offset";
    }
    // Errors thrown during a sort must not leave the collector switched off.
    EXPECT_TRUE(collector::active) << "the collector is back on after every error";
}

TEST_F(BlockSort, OwnedBlocksReportTheSortedRange) {
    // Static because the hook is a lambda without captures, so it can reach only globals and
    // statics.
    static std::vector<std::string> reports;
    reports.clear();
    ownership::on_deep_change = [](const Cell*, const Cell*, const Cell*, i32 word, const Cell*, i32 index,
                                   i32 part) {
        // Each report is the change word, the first changed index and the number of cells changed.
        reports.push_back(std::string(symbol::spelling(word)) + " " + std::to_string(index) + " " +
                          std::to_string(part));
    };
    Cell* b = ints({5, 4, 3, 2, 1});
    collector::RootCell owner;
    own(b, owner.get());
    // A full sort reports "sort 0 5" before it and "sorted 0 5" after it.
    sorted(b);
    // Head 3 with /part -2 covers index 1 for 2 cells, reported as "1 2"; the reversal turns 2 3
    // into 3 2.
    sorted(at_(b, 3), {.part = int_(-2), .reverse = true});
    // A sort at the tail and a /part 0 sort change nothing and report nothing.
    sorted(at_(b, 5));
    sorted(b, {.part = int_(0)});
    EXPECT_EQ(reports, (std::vector<std::string>{"sort 0 5", "sorted 0 5", "sort 1 2", "sorted 1 2"}));
    EXPECT_MOLD(b, "[1 3 2 4 5]");
    // Puts the hooks back and unbinds the owner so later tests get no reports.
    test::restore_hooks();
    ownership::unbind(*b);
}

TEST_F(BlockSort, HashIndexFollowsTheSort) {
    Cell* h = hash_({int_(3), int_(1), int_(2), int_(3), int_(0)});
    // The duplicate 3s move too; every cell must still be found at its new index.
    sorted(h, {.reverse = true});
    EXPECT_EQ(mold_all(h), "[3 3 2 1 0]");
    expect_indexed(h, "after sort");
}

// --- Case, through string!'s comparison ------------------------------------------------------

struct WithText : BlockSort {
    // Builds a block of strings by appending each to an empty block.
    Cell* texts(std::initializer_list<const char*> items) {
        Cell* b = test::block({});
        for (const char* s : items) block::zs_append(b, str(s));
        return b;
    }
};

TEST_F(WithText, CaseSortsUpperBeforeLower) {
    Cell* b = texts({"b", "B", "a", "A"});
    // Without /case "a" and "A" are equal, so /stable keeps their input order: "a" stays before
    // "A" and "b" before "B".
    sorted(b, {.stable = true});
    EXPECT_MOLD(b, R"(["a" "A" "b" "B"])");
    sorted(b, {.case_ = true});
    EXPECT_MOLD(b, R"(["A" "B" "a" "b"])");
    sorted(b, {.case_ = true, .reverse = true});
    EXPECT_MOLD(b, R"(["b" "a" "B" "A"])");
    Cell* mixed = test::block({str("x"), int_(2), none_(), str("a")});
    sorted(mixed);
    // Values of other types order by type id, so all strings come before any integer.
    EXPECT_MOLD(mixed, R"([none "a" "x" 2])") << "string! (7) sorts before integer! (11)";
}

TEST_F(WithText, SetOperationsFoldCaseUnlessAsked) {
    struct Case {
        int op;
        Cell* a;
        Cell* b;
        bool case_;
        const char* text;
    } cases[] = {
        {block::SET_UNIQUE, texts({"a", "A", "b"}), nullptr, false, R"(["a" "b"])"},
        {block::SET_UNIQUE, texts({"a", "A", "b"}), nullptr, true, R"(["a" "A" "b"])"},
        {block::SET_INTERSECT, texts({"a", "B"}), texts({"b"}), false, R"(["B"])"},
        {block::SET_INTERSECT, texts({"a", "B"}), texts({"b"}), true, "[]"},
        {block::SET_EXCLUDE, texts({"a", "B"}), texts({"b"}), true, R"(["a" "B"])"},
        {block::SET_UNION, texts({"a"}), texts({"A", "a"}), true, R"(["a" "A"])"},
        {block::SET_UNION, texts({"a"}), texts({"A", "a"}), false, R"(["a"])"},
        {block::SET_DIFFERENCE, texts({"a", "x"}), texts({"A", "y"}), false, R"(["x" "y"])"},
        {block::SET_DIFFERENCE, texts({"a", "x"}), texts({"A", "y"}), true, R"(["a" "x" "A" "y"])"},
    };
    // Worked example: intersect without /case keeps "B" from the first set because it equals "b";
    // with /case nothing matches. Union without /case folds "a", "A" and "a" into one.
    for (Case& c : cases) EXPECT_EQ(mold(set_op(c.op, c.a, c.b, nullptr, c.case_)), c.text);
}

// --- Comparator functions -----------------------------------------------------------------

using Comparators = ComparatorStandIn<BlockSort>;

// The logic value goes in w1, where the comparator results read it.
Cell make_logic(bool v) {
    Cell c;
    cell::init(&c, TYPE_LOGIC);
    c.w1 = v;
    return c;
}

TEST_F(Comparators, ArgumentsAreHandedSecondFirst) {
    std::vector<std::pair<i32, i32>> seen;
    // Records the integer payloads in the order the comparator receives them, and answers none.
    body = [&](const Cell* a, const Cell* b, Cell* r) {
        seen.push_back({i32(a->w2), i32(b->w2)});
        cell::init(r, TYPE_NONE);
    };
    Cell* x = int_(1);
    Cell* y = int_(2);
    // sort_compare_with takes the function as an integer handle.
    auto f = reinterpret_cast<std::intptr_t>(fn);
    Cell* top = stack::top;
    Cell* arguments = stack::arguments;
    auto frames = stack::call_top;
    // Without SORT_REVERSE the comparator gets (y, x), and with it (x, y), as the seen pairs show.
    block::sort_compare_with(x, y, f, 0);
    block::sort_compare_with(x, y, f, block::SORT_REVERSE);
    EXPECT_EQ(seen, (std::vector<std::pair<i32, i32>>{{2, 1}, {1, 2}}));
    // Calling the comparator must leave the stack top, the argument pointer and the call frames as
    // they were.
    EXPECT_EQ(stack::top, top);
    EXPECT_EQ(stack::arguments, arguments);
    EXPECT_EQ(stack::call_top, frames) << "the comparator's frame is closed";
}

// Worked mapping: true gives 1, false and none give -1, an integer gives its own value, a float
// gives its sign, and other types such as block! or datatype! give 1.
TEST_F(Comparators, ResultsMapToAnOrder) {
    Cell answer;
    body = [&](const Cell*, const Cell*, Cell* r) { *r = answer; };
    Cell* x = int_(1);
    auto f = reinterpret_cast<std::intptr_t>(fn);
    Cell* blk = ints({});
    struct Case {
        Cell value;
        int order;
    } cases[] = {
        {make_logic(true), 1},   {make_logic(false), -1}, {*none_(), -1},      {*int_(7), 7},
        {*int_(-3), -3},         {*int_(0), 0},           {*float_(-0.5), -1}, {*float_(0.0), 0},
        {*float_(2.5), 1},       {*blk, 1},               {*datatype_(TYPE_INTEGER), 1},
    };
    for (const Case& c : cases) {
        answer = c.value;
        // The same cell is passed twice, so only the function's answer decides the order.
        EXPECT_EQ(block::sort_compare_with(x, x, f, 0), c.order) << "type " << TYPE_OF(&c.value);
    }
}

TEST_F(Comparators, SortByTheFunctionsRule) {
    // func [a b] [a < b]: true when its first argument goes first.
    bool false_as_none = false;
    // With false_as_none a false answer comes back as none, which must sort the same since both
    // map to -1.
    body = [&](const Cell* a, const Cell* b, Cell* r) {
        bool first = i32(a->w2) < i32(b->w2);
        if (!first && false_as_none) cell::init(r, TYPE_NONE);
        else *r = make_logic(first);
    };
    for (bool stable : {false, true}) {
        for (bool as_none : {false, true}) {
            false_as_none = as_none;
            Cell* b = ints({3, 1, 5, 2, 4});
            sorted(b, {.compare = fn, .stable = stable});
            EXPECT_MOLD(b, "[1 2 3 4 5]");
            sorted(b, {.compare = fn, .reverse = true, .stable = stable});
            EXPECT_MOLD(b, "[5 4 3 2 1]");
        }
    }
    // Records: the function sees the first cell of each.
    Cell* records = ints({3, 30, 1, 10, 2, 20});
    // With /skip 2 and no /all the function sees the first cell of each record, so 3 1 2 order the
    // records.
    sorted(records, {.skip = int_(2), .compare = fn});
    EXPECT_MOLD(records, "[1 10 2 20 3 30]");
    // collector_was_on reports whether the collector was active during the calls.
    EXPECT_TRUE(collector_was_on) << "the collector stays on while a comparator runs";
}

TEST_F(Comparators, AllHandsTheRecordsAsBlocks) {
    std::vector<std::string> seen;
    i32 key = 1;
    // key picks which cell of each record block decides the order.
    body = [&](const Cell* a, const Cell* b, Cell* r) {
        seen.push_back(mold(a) + " " + mold(b));
        i32 x = i32(block::zs_abs_at(a, key)->w2), y = i32(block::zs_abs_at(b, key)->w2);
        *r = make_logic(x < y);
    };
    Cell* b = ints({1, 30, 2, 10, 3, 20});
    // Sorting by the second cell: 10, 20, 30 give [2 10 3 20 1 30].
    sorted(b, {.skip = int_(2), .compare = fn, .all = true, .stable = true});
    EXPECT_MOLD(b, "[2 10 3 20 1 30]");
    ASSERT_FALSE(seen.empty());
    std::set<std::string> pairs;
    for (const char* x : {"[1 30]", "[2 10]", "[3 20]"})
        for (const char* y : {"[1 30]", "[2 10]", "[3 20]"})
            if (std::string(x) != y) pairs.insert(std::string(x) + " " + y);
    // Every call must receive two different whole records, never single cells.
    for (const std::string& s : seen) EXPECT_TRUE(pairs.count(s)) << "two whole records: " << s;
    // A larger record size after a smaller one: the blocks grow.
    Cell* wide = ints({2, 0, 0, 3, 1, 0, 0, 9});
    key = 0;
    // Records of 4 after records of 2: key 0 orders (1 0 0 9) before (2 0 0 3), and key 3 orders
    // them back by 3 before 9.
    sorted(wide, {.skip = int_(4), .compare = fn, .all = true});
    EXPECT_MOLD(wide, "[1 0 0 9 2 0 0 3]");
    key = 3;
    sorted(wide, {.skip = int_(4), .compare = fn, .all = true});
    EXPECT_MOLD(wide, "[2 0 0 3 1 0 0 9]");
}

// A block made a hash!, indexed anew.
Cell* as_hash(Cell* b) {
    // Builds a table over the buffer in w2, sized by the length, and keeps its handle in w3 before
    // retyping, which is the shape expect_indexed checks.
    b->w3 = hash_table::init(block::zs_length_q(b), b->w2, hash_table::HASH, 0);
    cell::set_type(b, TYPE_HASH);
    return b;
}

TEST_F(Comparators, ComparatorsThatAllocateAndCollectKeepTheResultRight) {
    // The collector stays on: in stress builds every allocation collects and
    // moves every buffer, the sorted block's included.
    body = [&](const Cell* a, const Cell* b, Cell* r) {
        // Three allocations per call, and a full collection on every eighth call.
        for (int i = 0; i < 3; i++) memory::alloc_cells(8);
        if (calls % 8 == 0) collector::do_cycle();
        *r = make_logic(i32(a->w2) < i32(b->w2));
    };
    std::vector<i32> values;
    // gcd(37, 120) is 1, so the 120 values are 0 to 119, each once, in scrambled order.
    for (i32 i = 0; i < 120; i++) values.push_back((i * 37) % 120);
    std::vector<i32> expected = values;
    std::sort(expected.begin(), expected.end());
    for (bool stable : {false, true}) {
        for (bool hash : {false, true}) {
            Cell* b = ints(values);
            // A block held by the sorted one alone, past the /part.
            Cell* mark = stack::top;
            // Resetting the stack top afterwards leaves the appended block referenced only by b.
            block::zs_append(b, test::block({ints({3, 2}), ints({1})}));
            stack::top = mark;
            if (hash) as_hash(b);
            // /part 120 leaves the appended block, at index 120, out of the sort.
            sorted(b, {.compare = fn, .part = int_(120), .stable = stable});
            std::vector<i32> got = ints_of(b);
            // Drops the appended block's entry, which is not an integer.
            got.pop_back();
            EXPECT_EQ(got, expected) << (stable ? "merge sort" : "quicksort");
            collector::do_cycle();
            // After another collection the nested blocks must still mold as built.
            EXPECT_MOLD(stack::push(block::zs_abs_at(b, 120)), "[[3 2] [1]]");
            if (hash) expect_indexed(b, stable ? "merge sort" : "quicksort");
        }
    }
}

TEST_F(Comparators, TheSortedCellsStayAliveWhenTheComparatorDropsThem) {
    // Blocks held by the sorted block alone: the comparator empties it and
    // collects, then reads the blocks it is handed. Only the sort's own copy
    // keeps them alive (stress builds poison whatever dies).
    Cell* b = nullptr;
    // On the first call the comparator empties b and collects, so the records it is handed are
    // reachable only through the sort's own copy.
    body = [&](const Cell* x, const Cell* y, Cell* r) {
        if (calls == 1) {
            series::clear(stack::push(b));
            stack::pop(1);
            memory::alloc_cells(64);
            collector::do_cycle();
        }
        i32 kx = i32(block::zs_abs_at(x, 0)->w2), ky = i32(block::zs_abs_at(y, 0)->w2);
        *r = make_logic(kx < ky);
    };
    for (bool stable : {false, true}) {
        calls = 0;
        b = test::block({});
        Cell* mark = stack::top;
        // Each record is a two-cell block, and the stack top is reset so only b holds them.
        for (i32 k : {5, 3, 9, 1, 7, 2, 8}) block::zs_append(b, ints({k, k}));
        stack::top = mark;
        sorted(b, {.compare = fn, .stable = stable});
        EXPECT_MOLD(b, "[]") << "the order goes back into what is left: nothing";
        // The sort must keep comparing after the block was emptied.
        EXPECT_GT(calls, 6);
    }
}

TEST_F(Comparators, ComparatorsThatChangeTheBlockLeaveItValid) {
    // The comparator changes the very block being sorted at its first call.
    // The sort goes on over its copy and writes the order back into the range
    // as far as the block still reaches.
    Cell* target = nullptr;
    std::function<void()> change;
    // Pushes made by the change are dropped by resetting the stack top.
    body = [&](const Cell* a, const Cell* b, Cell* r) {
        if (calls == 1) {
            Cell* mark = stack::top;
            change();
            stack::top = mark;
        }
        *r = make_logic(i32(a->w2) < i32(b->w2));
    };
    struct Row {
        const char* name;
        std::function<void()> change;
        const char* whole;
    } rows[] = {
        {"clears it", [&] { series::clear(stack::push(target)); }, "[]"},
        {"appends to it",
         [&] { block::insert(stack::push(target), ints({7, 8}), nullptr, false, nullptr, true); },
         "[0 1 2 3 4 5 7 8]"},
        {"takes two from its head", [&] { series::take(stack::push(target), int_(2), false, false); },
         "[0 1 2 3]"},
        {"sorts it the other way",
         [&] { block::sort(stack::push(target), false, nullptr, nullptr, nullptr, false, true, false); },
         "[0 1 2 3 4 5]"},
    };
    for (const Row& row : rows) {
        for (bool stable : {false, true}) {
            for (bool hash : {false, true}) {
                std::string what = std::string(row.name) + (stable ? ", merge sort" : ", quicksort") +
                                   (hash ? ", hash!" : ", block!");
                calls = 0;
                // A fresh block each time, since every change leaves it different.
                target = ints({5, 3, 1, 4, 2, 0});
                if (hash) as_hash(target);
                change = row.change;
                sorted(target, {.compare = fn, .stable = stable});
                // Collecting after the sort checks nothing was left pointing at freed cells.
                collector::do_cycle();
                EXPECT_EQ(mold_all(target), row.whole) << what;
                if (hash) expect_indexed(target, what.c_str());
            }
        }
    }
}

TEST_F(Comparators, ErrorsPropagateAndLeaveThingsInStep) {
    body = [&](const Cell* a, const Cell* b, Cell* r) {
        // Throws on the fourth call, partway through either algorithm.
        if (calls == 4) fire(ERR_SCRIPT, "invalid-arg", a);
        *r = make_logic(i32(a->w2) < i32(b->w2));
    };
    Cell* h = hash_({int_(5), int_(3), int_(4), int_(1), int_(2), int_(0)});
    Cell* top = stack::top;
    Cell* arguments = stack::arguments;
    auto frames = stack::call_top;
    for (bool stable : {false, true}) {
        calls = 0;
        EXPECT_EQ(error_named([&] { sorted(h, {.compare = fn, .stable = stable}); }), "script invalid-arg");
        // A catching frame would unwind the comparator's frame.
        stack::call_top = frames;
        stack::arguments = arguments;
        stack::top = top;
        EXPECT_TRUE(collector::active);
        std::vector<i32> got = ints_of(h);
        std::sort(got.begin(), got.end());
        // After the error the cells are only reordered, none lost or duplicated, and the hash
        // table still indexes them.
        EXPECT_EQ(got, (std::vector<i32>{0, 1, 2, 3, 4, 5})) << "the cells are a permutation of what they were";
        expect_indexed(h, stable ? "after a failed merge sort" : "after a failed quicksort");
    }
}

// --- Set operations -------------------------------------------------------------------------

TEST_F(BlockSort, SetOperationsTable) {
    Cell* none = none_();
    struct Case {
        int op;
        Cell* a;
        Cell* b;
        Cell* skip;
        const char* text;
    } cases[] = {
        {block::SET_UNIQUE, ints({1, 2, 1, 3, 2}), nullptr, nullptr, "[1 2 3]"},
        {block::SET_UNIQUE, test::block({int_(1), logic_(true), int_(1), none, logic_(false), logic_(true), none}),
         nullptr, nullptr, "[1 true none false]"},
        {block::SET_UNIQUE, ints({}), nullptr, nullptr, "[]"},
        {block::SET_UNIQUE, at_(ints({1, 2, 1, 3}), 1), nullptr, nullptr, "[2 1 3]"},
        {block::SET_UNIQUE, at_(ints({1, 2}), 7), nullptr, nullptr, "[]"},
        {block::SET_UNION, ints({1, 2, 2, 3}), ints({4, 3, 5, 4, 1}), nullptr, "[1 2 3 4 5]"},
        {block::SET_UNION, ints({}), ints({1, 1}), nullptr, "[1]"},
        {block::SET_UNION, at_(ints({9, 1}), 1), at_(ints({9, 2}), 1), nullptr, "[1 2]"},
        {block::SET_UNION, ints({1}), at_(ints({2}), 5), nullptr, "[1]"},
        {block::SET_INTERSECT, ints({1, 2, 3, 2, 4}), ints({2, 4, 6}), nullptr, "[2 4]"},
        {block::SET_INTERSECT, ints({1, 2}), ints({}), nullptr, "[]"},
        {block::SET_EXCLUDE, ints({1, 2, 3, 2, 4}), ints({2, 6}), nullptr, "[1 3 4]"},
        {block::SET_EXCLUDE, ints({1, 1}), ints({}), nullptr, "[1]"},
        {block::SET_DIFFERENCE, ints({1, 2, 3, 3}), ints({3, 4, 4, 5}), nullptr, "[1 2 4 5]"},
        {block::SET_DIFFERENCE, ints({1, 2}), ints({2, 1}), nullptr, "[]"},
        // Blocks are equal by content, not by identity.
        {block::SET_UNIQUE, test::block({ints({1}), ints({2}), ints({1})}), nullptr, nullptr, "[[1] [2]]"},
        {block::SET_INTERSECT, test::block({ints({1}), ints({3}), int_(2)}), test::block({ints({1}), int_(2)}),
         nullptr, "[[1] 2]"},
        {block::SET_EXCLUDE, test::block({ints({1}), ints({3})}), test::block({ints({1})}), nullptr, "[[3]]"},
        {block::SET_DIFFERENCE, test::block({ints({1})}), test::block({ints({1}), ints({2})}), nullptr, "[[2]]"},
        // Records of /skip values, keyed by their first value.
        {block::SET_UNIQUE, ints({1, 10, 2, 20, 1, 30}), nullptr, int_(2), "[1 10 2 20]"},
        {block::SET_UNIQUE, ints({1, 2, 2, 1}), nullptr, int_(2), "[1 2 2 1]"},
        {block::SET_UNIQUE, ints({1, 10, 2, 20, 1}), nullptr, int_(2), "[1 10 2 20]"},
        {block::SET_UNIQUE, ints({1, 10, 3}), nullptr, int_(2), "[1 10 3]"},
        {block::SET_UNIQUE, ints({1, 2, 1}), nullptr, int_(1), "[1 2]"},
        {block::SET_UNION, ints({1, 10, 2, 20}), ints({2, 99, 3, 30}), int_(2), "[1 10 2 20 3 30]"},
        {block::SET_INTERSECT, ints({1, 10, 2, 20, 3, 30}), ints({3, 0, 1, 0}), int_(2), "[1 10 3 30]"},
        {block::SET_INTERSECT, ints({5, 1, 6, 2}), ints({1, 5}), int_(2), "[]"},
        {block::SET_EXCLUDE, ints({1, 10, 2, 20, 3, 30}), ints({3, 0, 1, 0}), int_(2), "[2 20]"},
        {block::SET_DIFFERENCE, ints({1, 10, 2, 20}), ints({2, 0, 5, 50}), int_(2), "[1 10 5 50]"},
        {block::SET_UNIQUE, test::block({ints({1}), int_(0), ints({1}), int_(9)}), nullptr, int_(2), "[[1] 0]"},
    };
    for (Case& c : cases) {
        // Keeps the first set's cell to show the result uses a different buffer (w2).
        Cell before = *c.a;
        std::string original = mold_all(c.a);
        Cell* r = set_op(c.op, c.a, c.b, c.skip);
        EXPECT_EQ(mold(r), c.text) << "op " << c.op;
        // The result is a block! at head 0, even when the first set was a position further in.
        EXPECT_EQ(r->w1, 0u);
        EXPECT_EQ(TYPE_OF(r), u32(TYPE_BLOCK));
        EXPECT_NE(r->w2, before.w2) << "a new series";
        EXPECT_EQ(mold_all(c.a), original) << "the first set is left alone";
    }
}

TEST_F(BlockSort, SetOperationErrors) {
    Cell* a = ints({1, 2});
    Cell* b = ints({2});
    // Each call must throw before building anything, with the refinement named in the error.
    EXPECT_EQ(error_named([&] { set_op(block::SET_UNIQUE, a, nullptr, int_(0)); }),
              "script invalid-refine-arg skip");
    EXPECT_EQ(error_named([&] { set_op(block::SET_UNION, a, b, int_(-1)); }), "script invalid-refine-arg skip");
    EXPECT_EQ(error_named([&] { set_op(block::SET_INTERSECT, a, b, none_()); }),
              "script invalid-refine-arg skip");
    // A two-set operation given an integer as its second set fails with expect-val.
    EXPECT_EQ(error_named([&] { set_op(block::SET_EXCLUDE, a, int_(2)); }), "script expect-val");
    // unique reads only the first argument, so the integer in the second is never checked.
    EXPECT_EQ(error_named([&] { set_op(block::SET_UNIQUE, a, int_(2)); }), "") << "unique takes one set";
}

TEST_F(BlockSort, SetOperationResultTypes) {
    Cell* paren = test::block({int_(1), int_(1), int_(2)}, TYPE_PAREN);
    // A paren! first set keeps its type and gets no table (w3 stays 0).
    Cell* r = set_op(block::SET_UNIQUE, paren);
    EXPECT_EQ(TYPE_OF(r), u32(TYPE_PAREN)) << "the first set's type is kept";
    EXPECT_EQ(r->w3, 0u);
    EXPECT_EQ(mold_all(r), "[1 2]");

    struct Case {
        int op;
        bool first_hash, second_hash;
        bool hash;
        const char* text;
    } cases[] = {
        {block::SET_UNION, false, true, true, "[1 2 3 4]"},
        {block::SET_INTERSECT, false, true, true, "[2 3]"},
        {block::SET_EXCLUDE, false, true, true, "[1]"},
        {block::SET_DIFFERENCE, false, true, true, "[1 4]"},
        {block::SET_UNION, true, false, true, "[1 2 3 4]"},
        {block::SET_INTERSECT, true, true, true, "[2 3]"},
        {block::SET_DIFFERENCE, true, false, true, "[1 4]"},
        {block::SET_UNIQUE, true, false, true, "[1 2 3]"},
        {block::SET_UNIQUE, false, true, false, "[1 2 3]"},
    };
    for (const Case& c : cases) {
        // Each case picks block! or hash! for each set; the sets are otherwise equal.
        Cell* a = c.first_hash ? hash_({int_(1), int_(2), int_(3), int_(2)}) : ints({1, 2, 3, 2});
        Cell* b = c.second_hash ? hash_({int_(2), int_(3), int_(4)}) : ints({2, 3, 4});
        Cell* out = set_op(c.op, a, b);
        // The result is a hash! when either set of a two-set operation is one; unique looks only
        // at its first set.
        EXPECT_EQ(TYPE_OF(out), u32(c.hash ? TYPE_HASH : TYPE_BLOCK)) << "op " << c.op;
        EXPECT_EQ(mold_all(out), c.text) << "op " << c.op;
        if (c.hash) expect_indexed(out, "a hash! result");
        else EXPECT_EQ(out->w3, 0u);
    }
    // A hash! result of records indexes every cell, not only the keys.
    Cell* h = set_op(block::SET_UNIQUE, hash_({int_(1), int_(7), int_(1), int_(8), int_(2), int_(7)}), nullptr,
                     int_(2));
    EXPECT_EQ(mold_all(h), "[1 7 2 7]");
    expect_indexed(h, "records");
    // Blocks inside a hash! set are compared by content too.
    Cell* nested = set_op(block::SET_INTERSECT, test::block({ints({1}), ints({2})}), hash_({ints({2})}));
    EXPECT_EQ(mold_all(nested), "[[2]]");
}

// Set operations on a few hundred values, against a reference built here:
// tables grow and chains form while every allocation may collect.
TEST_F(BlockSort, SetOperationsAgreeWithAReference) {
    u32 seed = 777;
    // The same generator as the sort test, with another seed.
    auto next = [&] { return (seed = seed * 1103515245u + 12345u) >> 16; };
    std::vector<i32> a, b;
    for (int i = 0; i < 300; i++) a.push_back(i32(next() % 120));
    // The second set spans 60 to 179, so it shares half its range with the first.
    for (int i = 0; i < 200; i++) b.push_back(i32(next() % 120) + 60);
    Cell* set_a = ints(a);
    Cell* set_b = ints(b);
    for (i32 skip : {1, 2, 3}) {
        auto keys = [&](const std::vector<i32>& v) {
            std::set<i32> k;
            // A record's key is its first cell, at every multiple of skip.
            for (size_t i = 0; i < v.size(); i += size_t(skip)) k.insert(v[i]);
            return k;
        };
        auto walk = [&](std::vector<i32>& out, std::set<i32>& seen, const std::vector<i32>& v,
                        const std::set<i32>* other, bool wanted) {
            for (size_t i = 0; i < v.size(); i += size_t(skip)) {
                // A record is skipped when its key's presence in the other set differs from
                // wanted, or when its key has already been seen.
                if (other && (other->count(v[i]) > 0) != wanted) continue;
                if (!seen.insert(v[i]).second) continue;
                // A short last record is copied only as far as the values reach.
                for (size_t k = i; k < std::min(v.size(), i + size_t(skip)); k++) out.push_back(v[k]);
            }
        };
        std::set<i32> ka = keys(a), kb = keys(b);
        for (int op = block::SET_UNIQUE; op <= block::SET_DIFFERENCE; op++) {
            std::vector<i32> expected;
            std::set<i32> seen;
            switch (op) {
                case block::SET_UNIQUE: walk(expected, seen, a, nullptr, false); break;
                case block::SET_UNION:
                    walk(expected, seen, a, nullptr, false);
                    walk(expected, seen, b, nullptr, false);
                    break;
                case block::SET_INTERSECT: walk(expected, seen, a, &kb, true); break;
                case block::SET_EXCLUDE: walk(expected, seen, a, &kb, false); break;
                default:
                    // Difference is the first set against the second set's keys, then the second
                    // against the first's, with one seen set so no key appears twice.
                    walk(expected, seen, a, &kb, false);
                    walk(expected, seen, b, &ka, false);
                    break;
            }
            Cell* out = set_op(op, set_a, set_b, int_(skip));
            EXPECT_EQ(ints_of(out), expected) << "op " << op << " skip " << skip;
        }
    }
    // The same with a hash! as the first set: its own table answers membership.
    Cell* ha = hash_({});
    // Appending one at a time lets the table grow as the set is built.
    for (i32 v : a) block::zs_append(ha, int_(v));
    Cell* out = set_op(block::SET_DIFFERENCE, set_b, ha);
    std::vector<i32> expected;
    std::set<i32> seen, in_a(a.begin(), a.end()), in_b(b.begin(), b.end());
    for (i32 v : b)
        if (!in_a.count(v) && seen.insert(v).second) expected.push_back(v);
    for (i32 v : a)
        if (!in_b.count(v) && seen.insert(v).second) expected.push_back(v);
    EXPECT_EQ(ints_of(out), expected);
    // The result is a hash! and must index every cell.
    expect_indexed(out, "a hash! difference");
}

}  // namespace
}  // namespace zir
