// typeset! (text, construction from specs, bitwise operations, find,
// comparison, argument checks) and triple! (text, nothing else).
#include <algorithm>
#include <functional>
#include <vector>

#include "datatypes/actions.hpp"
#include "datatypes/datatype.hpp"
#include "datatypes/string.hpp"
#include "datatypes/symbol.hpp"
#include "datatypes/triple.hpp"
#include "datatypes/typeset.hpp"
#include "datatypes/unset.hpp"
#include "values.hpp"

namespace zir {
namespace typeset_test {

using namespace test;
using test::block, test::char_, test::float_, test::word;

// Gives each test below the setup of ValueTest; it adds no members of its own.
struct Typesets : ValueTest {};

// The text an entry writes before any /part cut, and the part it answers.
struct Rendered {
    // The text exactly as the entry wrote it into the buffer, before any cut a mold helper might
    // make.
    std::string text;
    // What the entry returned: the part it was given, minus every code point it wrote.
    i32 part_left;
};

// Molds or forms value into a fresh string held in a stack slot, reads it back, then restores
// stack::top so the slot is dropped.
Rendered render(const Cell* value, bool mold_it, i32 part = 1000) {
    Cell* saved = stack::top;
    Cell* buffer = stack::push_slot();
    cell::init(buffer, TYPE_UNSET);
    string::make_at(buffer, 16, 1);
    // Only part varies between calls; for mold the three flags are all passed as false.
    i32 left = mold_it ? actions::mold(value, buffer, false, false, false, nullptr, part, 0)
                       : actions::form(value, buffer, nullptr, part);
    Rendered r{string::to_std(buffer), left};
    // Restoring the top drops the buffer slot, which is safe to do here because its text has
    // already been copied into r.
    stack::top = saved;
    return r;
}

// Runs a stack entry over two arguments pushed as its call would push them.
struct Call {
    // This member is initialised before the constructor body runs, so it holds the arguments
    // pointer from before the two pushes below.
    Cell* saved_arguments = stack::arguments;
    // Pushes a and then b as adjacent stack cells, and points stack::arguments at the first of
    // them, which is where an entry reads its arguments.
    Call(const Cell* a, const Cell* b) {
        Cell* first = stack::push(a);
        stack::push(b);
        stack::arguments = first;
    }
    // Restores only the arguments pointer; the two pushed cells stay on the stack.
    ~Call() { stack::arguments = saved_arguments; }
    // An entry leaves its result in the first argument slot, so read this after the entry has run
    // and before the Call is destroyed.
    Cell* result() const { return stack::arguments; }
};

// The result is returned by value because call's destructor resets stack::arguments as this
// function returns.
Cell bitwise(const Cell* a, const Cell* b, i32 op) {
    Call call(a, b);
    typeset::do_bitwise(op);
    return *call.result();
}

// The ids the registry lists, the ones typesets print and count.
std::vector<u32> listed_ids() {
    std::vector<u32> ids;
    // Starts at 1 because id 0 is no datatype, and stops below typeset::BITS because a typeset can
    // hold no higher id; only ids with a registered name are kept.
    for (u32 t = 1; t <= datatype::highest && t < typeset::BITS; t++)
        if (datatype::names[t].name) ids.push_back(t);
    return ids;
}

// --- Text --------------------------------------------------------------------------

TEST_F(Typesets, MoldAndFormText) {
    // Members print in id order, whatever order they were given in, so integer and string come out
    // as string! integer!.
    struct Case {
        Cell* value;
        const char* mold;
        const char* form;
    } cases[] = {
        {typeset_({}), "make typeset! []", ""},
        {typeset_({TYPE_INTEGER, TYPE_STRING}), "make typeset! [string! integer!]", "string! integer!"},
        {typeset_({TYPE_NONE}), "make typeset! [none!]", "none!"},
        {typeset_({TYPE_DATATYPE, TYPE_TYPESET, TYPE_BLOCK}), "make typeset! [datatype! block! typeset!]",
         "datatype! block! typeset!"},
        {typeset_({0}), "make typeset! []", ""},   // id 0 is no datatype
    };
    for (const Case& c : cases) {
        EXPECT_MOLD(c.value, c.mold);
        EXPECT_FORM(c.value, c.form);
        // The part answered is the part given minus every code point written.
        Rendered m = render(c.value, true), f = render(c.value, false);
        EXPECT_EQ(m.part_left, 1000 - i32(m.text.size())) << c.mold;
        EXPECT_EQ(f.part_left, 1000 - i32(f.text.size())) << c.form;
    }
}

TEST_F(Typesets, WritingStopsOnceThePartIsUsedUp) {
    // Names are written whole and the part is checked only between names, so the text can run past
    // the part; the closing bracket is still written.
    Cell* ts = typeset_({TYPE_NONE, TYPE_STRING, TYPE_INTEGER});
    EXPECT_EQ(render(ts, true, 20).text, "make typeset! [none!]") << "15 + 6 passes 20: no more names";
    // Form with part 7: "none! " takes 6, then "string!" is written whole, bringing the text to 13
    // before the check stops it, so integer! is left out.
    EXPECT_EQ(render(ts, false, 7).text, "none! string!");
    MoldOptions cut;
    cut.part = 18;
    // Through MoldOptions the text comes back cut at exactly 18 characters, which here falls
    // inside a name.
    EXPECT_EQ(mold(ts, cut), "make typeset! [non");
}

TEST_F(Typesets, TripleText) {
    struct Case {
        i32 a, b, c;
        const char* text;
    } cases[] = {
        {1, -2, 3, "make triple! [1 -2 3]"},
        {-2147483647 - 1, 0, 2147483647, "make triple! [-2147483648 0 2147483647]"},
    };
    for (const Case& c : cases) {
        Cell* t = triple::push(c.a, c.b, c.c);
        EXPECT_MOLD(t, c.text);
        EXPECT_FORM(t, c.text);
        MoldOptions all;
        all.all = true;
        // mold, form and mold/all all give the same text for a triple.
        EXPECT_EQ(mold(t, all), c.text);
        EXPECT_EQ(render(t, true).part_left, 1000 - i32(std::strlen(c.text)));
    }
}

TEST_F(Typesets, TripleSupportsNothingButText) {
    Cell* t = triple::push(1, 2, 3);
    // Walks every action slot from 1 through ACTION_SLOTS inclusive; only form and mold may have
    // an entry.
    for (u32 slot = 1; slot <= ACTION_SLOTS; slot++) {
        if (slot == ACT_FORM || slot == ACT_MOLD) continue;
        EXPECT_EQ(actions::lookup(TYPE_TRIPLE, slot), nullptr) << "slot " << slot;
    }
    // With no entries of their own, calling compare or find on a triple raises script expect-arg.
    EXPECT_EQ(error_of([&] { actions::compare(t, t, COMP_EQUAL); }), "script expect-arg");
    EXPECT_EQ(error_of([&] { actions::find(t, t, nullptr, false, false, false, false, nullptr, nullptr, false,
                                           false, false, false); }),
              "script expect-arg");
}

// --- Making typesets ------------------------------------------------------------------

TEST_F(Typesets, MakeAndToFromSpecs) {
    // make and to on a datatype! run the entry of the type it denotes.
    auto entry = [](u32 slot) { return reinterpret_cast<action::Make>(actions::lookup(TYPE_TYPESET, slot)); };
    // Calls the typeset make entry directly with a datatype! prototype and TYPE_TYPESET, as make
    // on that datatype would, and copies out the cell it returns.
    auto make = [&](Cell* spec) {
        Cell* proto = datatype_(TYPE_TYPESET);
        return *entry(ACT_MAKE)(proto, spec, TYPE_TYPESET);
    };
    Cell empty = make(block({}));
    EXPECT_EQ(TYPE_OF(&empty), u32(TYPE_TYPESET));
    EXPECT_FORM(&empty, "");

    Cell* numbers = typeset_({TYPE_INTEGER, TYPE_FLOAT});
    Cell* word_to_type = bound_word("zz-logic-type", datatype_(TYPE_LOGIC));
    // A spec block may mix a datatype, a typeset whose members are merged in, and a word bound to
    // a datatype; all four ids end up in the result, printed in id order.
    Cell made = make(block({datatype_(TYPE_NONE), numbers, word_to_type}));
    EXPECT_MOLD(&made, "make typeset! [none! logic! integer! float!]");

    Cell* same = typeset_({TYPE_NONE});
    Cell* to = datatype_(TYPE_TYPESET);
    // Compared by pointer: to hands back the very cell it was given.
    EXPECT_EQ(entry(ACT_TO)(to, same, TYPE_TYPESET), same) << "a typeset answers itself";

    // A spec that is not a block raises bad-to-arg, a non-datatype value inside the block raises
    // invalid-arg, an unbound word or a word holding unset raises no-value, and a word holding
    // none raises invalid-arg.
    EXPECT_EQ(error_of([&] { make(int_(3)); }), "script bad-to-arg");
    EXPECT_EQ(error_of([&] { make(block({int_(3)})); }), "script invalid-arg");
    EXPECT_EQ(error_of([&] { make(block({word("zz-unbound")})); }), "script no-value");
    Cell* unset_value = stack::push_slot();
    cell::init(unset_value, TYPE_UNSET);
    Cell* unset_word = bound_word("zz-unset-word", unset_value);
    EXPECT_EQ(error_of([&] { make(block({unset_word})); }), "script no-value");
    Cell* none_word = bound_word("zz-none-word", none_());
    EXPECT_EQ(error_of([&] { make(block({none_word})); }), "script invalid-arg") << "a word standing for none";
}

TEST_F(Typesets, SpecBlocksOfFunctionArguments) {
    Cell* holder = block({});
    Cell* words_type = bound_word("zz-word-value", word("zz-anything"));
    Cell* named_set = bound_word("zz-named-set", typeset_({TYPE_CHAR, TYPE_BLOCK}));
    Cell* spec = block({datatype_(TYPE_INTEGER), named_set, block({int_(1)}), words_type});
    // make_from_spec_in appends the typeset to holder's block and returns a pointer into it.
    Cell ts = *typeset::make_from_spec_in(holder, spec);   // the block cell moves at the next allocation
    // The nested block contributes nothing and raises no error; named_set supplies char! and
    // block!.
    EXPECT_MOLD(&ts, "make typeset! [block! char! integer! object!]") << "a word's word stands for object!";

    Cell* bad = block({datatype_(TYPE_INTEGER), int_(5)});
    EXPECT_EQ(error_of([&] { typeset::make_from_spec_in(holder, bad); }), "script invalid-type-spec");
    // The bad spec raised before appending anything, so holder still has only the one typeset from
    // the earlier call.
    EXPECT_EQ(series::length_of(node_buffer(holder->w2)), 1) << "nothing appended for a bad spec";

    Cell any = *typeset::make_default_in(holder);
    // make_default_in sets all 96 bits except unset's, including id 0 and unnamed ids.
    for (u32 t = 0; t < typeset::BITS; t++) EXPECT_EQ(typeset::has_q(&any, t), t != TYPE_UNSET) << t;
    // count counts only listed ids, so the default set comes to the listed total minus one, for
    // unset.
    EXPECT_EQ(typeset::count(&any), i32(listed_ids().size()) - 1);

    Cell raw = *typeset::make_in(holder, 1, 2, 3);
    // make_in stores the three raw payload words as given, so 1 + 2 + 3 is 6.
    EXPECT_EQ(raw.w1 + raw.w2 + raw.w3, 6u);
    Cell copy = *typeset::push(&raw);
    typeset::clear(&copy);
    // push copies the cell onto the stack, and clear zeroes all three payload words of that copy.
    EXPECT_EQ(copy.w1 | copy.w2 | copy.w3, 0u);
}

TEST_F(Typesets, BitLayout) {
    // Id t is bit 0x80 >> (t & 7) of payload byte t >> 3, byte 0 the low byte of word 1.
    Cell* ts = typeset_({TYPE_DATATYPE, TYPE_BLOCK, TYPE_STRING, TYPE_FLOAT, TYPE_TYPESET, TYPE_EVENT, 70});
    // Ids 1, 5 and 7 are bits 0x40, 0x04 and 0x01 of byte 0; id 12 is byte 1, bit 0x80 >> 4 =
    // 0x08, shifted left by 8.
    EXPECT_EQ(ts->w1, 0x40u | 0x04u | 0x01u | (0x08u << 8));
    // Id 33 is byte 4, the low byte of word 2, bit 0x40; id 54 is byte 6, bit 0x80 >> 6 = 0x02,
    // shifted left by 16.
    EXPECT_EQ(ts->w2, 0x40u | (0x02u << 16));
    // Id 70 is byte 8, the low byte of word 3, bit 0x80 >> 6 = 0x02.
    EXPECT_EQ(ts->w3, 0x02u);
    for (u32 t : {1u, 5u, 7u, 12u, 33u, 54u, 70u}) EXPECT_TRUE(typeset::has_q(ts, t)) << t;
    for (u32 t : {0u, 2u, 6u, 13u, 32u, 55u, 95u}) EXPECT_FALSE(typeset::has_q(ts, t)) << t;
    // Each id alone, across the bytes and words of the payload; no id past
    // the last, even with every bit set.
    for (u32 t = 0; t < typeset::BITS; t++) {
        Cell one = *ts;
        // Keeps the cell type of ts but zeroes the payload, so that set_type_bit starts from an
        // empty set.
        one.w1 = one.w2 = one.w3 = 0;
        typeset::set_type_bit(&one, t);
        for (u32 u = 0; u < typeset::BITS; u++) EXPECT_EQ(typeset::has_q(&one, u), u == t) << t << " " << u;
    }
    Cell all = *ts;
    all.w1 = all.w2 = all.w3 = ~0u;
    for (u32 t : {0u, 31u, 32u, 63u, 64u, 95u}) EXPECT_TRUE(typeset::has_q(&all, t)) << t;
    // has_q answers false for any id from 96 up, whatever the payload bits are.
    for (u32 t : {96u, 127u, 255u, 1000u}) EXPECT_FALSE(typeset::has_q(&all, t)) << t;
}

TEST_F(Typesets, ToBlockListsMembersInIdOrder) {
    Cell* ts = typeset_({TYPE_INTEGER, TYPE_NONE, TYPE_TYPESET});
    // The output starts as a copy of unset::value; to_block turns it into a block whose series
    // node is held in w2.
    Cell* out = stack::push(&unset::value);
    typeset::to_block(ts, out);
    SeriesBuffer* b = node_buffer(out->w2);
    ASSERT_EQ(series::length_of(b), 3);
    const Cell* cells = series::head_cells(b);
    u32 expected[] = {TYPE_NONE, TYPE_INTEGER, TYPE_TYPESET};
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(TYPE_OF(&cells[i]), u32(TYPE_DATATYPE));
        // A datatype cell holds its id in w1; the members were given as integer, none, typeset but
        // come out in id order.
        EXPECT_EQ(cells[i].w1, expected[i]);
    }
    EXPECT_EQ(typeset::count(ts), 3);
}

// --- Operations --------------------------------------------------------------------------

TEST_F(Typesets, BitwiseOperations) {
    Cell* a = typeset_({TYPE_NONE, TYPE_INTEGER, TYPE_FLOAT});
    // a and b share only integer!; each case forms the result of applying op to a and the other
    // operand.
    Cell* b = typeset_({TYPE_INTEGER, TYPE_LOGIC});
    struct Case {
        i32 op;
        const Cell* other;
        const char* form;
    } cases[] = {
        {5, b, "none! logic! integer! float!"},
        {9, b, "none! logic! integer! float!"},
        {6, b, "integer!"},
        {10, b, "integer!"},
        {7, b, "none! logic! float!"},
        {12, b, "none! logic! float!"},
        {11, b, "none! float!"},
        {8, b, "none! integer! float!"},
        {5, datatype_(TYPE_BLOCK), "none! block! integer! float!"},
        {11, datatype_(TYPE_FLOAT), "none! integer!"},
    };
    for (const Case& c : cases) {
        Cell r = bitwise(a, c.other, c.op);
        EXPECT_EQ(TYPE_OF(&r), u32(TYPE_TYPESET));
        EXPECT_FORM(&r, c.form) << "op " << c.op;
    }
    // An operand that is neither a typeset nor a datatype raises invalid-arg.
    EXPECT_EQ(error_of([&] { bitwise(a, int_(1), 6); }), "script invalid-arg");
    // The action entries run the same operations.
    Call call(a, b);
    // The xor entry reads its two arguments from the Call's slots and gives the same members as
    // codes 7 and 12.
    reinterpret_cast<action::Direct>(actions::lookup(TYPE_TYPESET, ACT_XOR_T))();
    EXPECT_FORM(call.result(), "none! logic! float!");
}

TEST_F(Typesets, ComplementAndFind) {
    // Runs find with every refinement off on a stack copy of ts, and copies the logic result out
    // by value.
    auto find = [](Cell* ts, Cell* value) {
        Cell* s = stack::push(ts);
        return *actions::find(s, value, nullptr, false, false, false, false, nullptr, nullptr, false, false, false,
                              false);
    };
    Cell* empty = typeset_({});
    Cell* everything = stack::push(empty);
    // Complementing the empty set in place sets all three payload words.
    actions::get<action::Unary>(everything, ACT_COMPLEMENT)(everything);
    EXPECT_EQ(everything->w1 & everything->w2 & everything->w3, ~0u) << "all 96 bits";
    // Every id up to datatype::highest, listed or not, is found in the complement and never in the
    // empty set.
    for (u32 t = 1; t <= datatype::highest; t++) {
        Cell found = find(everything, datatype_(t));
        ASSERT_EQ(TYPE_OF(&found), u32(TYPE_LOGIC));
        EXPECT_EQ(found.w1, 1u) << t;
        EXPECT_EQ(find(empty, datatype_(t)).w1, 0u) << t;
    }
    // All 96 bits are set, yet count still counts only the listed ids.
    EXPECT_EQ(typeset::count(everything), i32(listed_ids().size()));
    // find takes a datatype; an integer raises invalid-arg.
    EXPECT_EQ(error_of([&] { find(everything, int_(11)); }), "script invalid-arg");
}

TEST_F(Typesets, ComparisonAndSorting) {
    Cell* a = typeset_({TYPE_INTEGER, TYPE_NONE});
    Cell* b = typeset_({TYPE_NONE, TYPE_INTEGER});
    Cell* c = typeset_({TYPE_NONE});
    // a and b were given their members in different orders but hold the same bits, so they are
    // equal even under COMP_SAME.
    EXPECT_TRUE(actions::compare(a, b, COMP_EQUAL));
    EXPECT_TRUE(actions::compare(a, b, COMP_STRICT_EQUAL));
    EXPECT_TRUE(actions::compare(a, b, COMP_SAME));
    EXPECT_FALSE(actions::compare(a, c, COMP_EQUAL));
    EXPECT_TRUE(actions::compare(a, c, COMP_NOT_EQUAL));
    EXPECT_FALSE(actions::compare(a, int_(1), COMP_EQUAL));
    // Comparing with a datatype is not an error; compare_typed answers NOT_COMPARABLE.
    EXPECT_EQ(actions::compare_typed(a, datatype_(TYPE_INTEGER), COMP_EQUAL), NOT_COMPARABLE);
    // Typesets have equality only, so an ordering comparison raises invalid-compare.
    EXPECT_EQ(error_of([&] { actions::compare(a, b, COMP_LESSER); }), "script invalid-compare");

    std::vector<Cell> sets = {*typeset_({TYPE_NONE, TYPE_LOGIC, TYPE_INTEGER}), *typeset_({}),
                              *typeset_({TYPE_TYPESET}), *typeset_({TYPE_BLOCK, TYPE_STRING})};
    // COMP_SORT orders typesets by how many members they hold, so the given counts 3, 0, 1, 2 sort
    // to 0, 1, 2, 3.
    std::sort(sets.begin(), sets.end(),
              [](const Cell& x, const Cell& y) { return actions::compare_typed(&x, &y, COMP_SORT) < 0; });
    std::vector<i32> counts;
    for (const Cell& s : sets) counts.push_back(typeset::count(&s));
    EXPECT_EQ(counts, (std::vector<i32>{0, 1, 2, 3})) << "ordered by how many datatypes each holds";
}

// --- Argument checks -----------------------------------------------------------------------

// A native frame named `name` for the checks to report as the caller.
struct NativeFrame {
    // Marks a native frame under the symbol for name; the destructor unwinds it, so errors raised
    // in scope name that caller.
    explicit NativeFrame(const char* name) { stack::mark_native(u32(symbol::make(name))); }
    ~NativeFrame() { stack::unwind(); }
};

TEST_F(Typesets, ArgumentChecks) {
    Cell* numbers = typeset_({TYPE_INTEGER, TYPE_FLOAT});
    Cell* bad = none_();
    NativeFrame frame("zz-checked");
    int_(3);
    stack::push(bad);
    // The integer and the none pushed after the frame are its arguments 0 and 1; numbers accepts
    // argument 0, and check_arg returns that same cell.
    EXPECT_EQ(typeset::check_arg(numbers, 0, stack::arguments), stack::arguments);
    // The none at argument 1 is rejected with expect-arg, which has three arguments: the caller's
    // word and the rejected value's datatype are checked below.
    LanguageError e = raised([&] { typeset::check_arg(numbers, 1, stack::arguments + 1); });
    EXPECT_STREQ(e.id, "expect-arg");
    ASSERT_EQ(e.argc, 3);
    EXPECT_EQ(TYPE_OF(&e.args[0]), u32(TYPE_WORD));
    EXPECT_EQ(symbol::spelling(i32(e.args[0].w2)), "zz-checked") << "the caller's name";
    EXPECT_EQ(TYPE_OF(&e.args[1]), u32(TYPE_DATATYPE));
    EXPECT_EQ(e.args[1].w1, u32(TYPE_NONE));

    typeset::check_stack_arg(numbers, 0);
    // Index -1 skips the check altogether, even against an empty typeset.
    typeset::check_stack_arg(typeset_({}), -1);   // an absent refinement: nothing to check
    EXPECT_EQ(error_of([&] { typeset::check_stack_arg(numbers, 1); }), "script expect-arg");
    // A false refinement leaves its argument unchecked, so the none passes; once the refinement is
    // true, the same none is rejected.
    typeset::check_refinement_arg(logic_(false), numbers, 1);
    EXPECT_EQ(error_of([&] { typeset::check_refinement_arg(logic_(true), numbers, 1); }), "script expect-arg");

    // check_not_unset hands back any set value, none included, and raises expect-arg for unset,
    // giving unset! as the datatype.
    EXPECT_EQ(typeset::check_not_unset(0, bad), bad);
    Cell unset_cell;
    cell::init(&unset_cell, TYPE_UNSET);
    e = raised([&] { typeset::check_not_unset(0, &unset_cell); });
    EXPECT_STREQ(e.id, "expect-arg");
    EXPECT_EQ(e.args[1].w1, u32(TYPE_UNSET));
}

}  // namespace
}  // namespace zir
