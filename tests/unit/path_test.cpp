// The path family and paren!: text, making, inherited actions, comparison.
#include "datatypes/actions.hpp"
#include "datatypes/block.hpp"
#include "values.hpp"

namespace zir {
namespace path_test {

using namespace test;
using test::block, test::char_, test::float_, test::word;

// Value tests with no evaluation: paths and parens are built directly as typed blocks.
struct Paths : ValueTest {};

TEST_F(Paths, Text) {
    // ab is a path nested inside another path; it molds with no brackets, so the text 1/1/2 looks
    // the same as a flat three-element path.
    Cell* ab = test::block({int_(1), int_(2)}, TYPE_PATH);
    struct Case {
        const Cell* value;
        const char* mold;
        const char* form;
    } cases[] = {
        {test::block({int_(1), int_(2)}, TYPE_PATH), "1/2", "1/2"},
        {test::block({int_(1), int_(2)}, TYPE_SET_PATH), "1/2:", "1/2"},
        {test::block({int_(1), int_(2)}, TYPE_GET_PATH), ":1/2", "1/2"},
        {test::block({int_(1), int_(2)}, TYPE_LIT_PATH), "'1/2", "1/2"},
        {test::block({int_(7)}, TYPE_PATH), "7", "7"},
        {test::block({}, TYPE_PATH), "", ""},
        {test::block({int_(1), test::block({int_(2), int_(3)}), int_(4)}, TYPE_PATH), "1/[2 3]/4", "1/2 3/4"},
        {test::block({int_(1), ab}, TYPE_PATH), "1/1/2", "1/1/2"},
        {test::block({int_(1), int_(2)}, TYPE_PAREN), "(1 2)", "1 2"},
        {test::block({}, TYPE_PAREN), "()", ""},
        {test::block({int_(1), nl(int_(2))}, TYPE_PAREN), "(1\n2)", "1 2"},
        {test::block({nl(int_(1)), int_(2)}, TYPE_PAREN), "(\n    1 2\n)", "1 2"},
        {test::block({test::block({int_(1)}, TYPE_PAREN)}), "[(1)]", "1"},
    };
    // mold keeps each type's marks (colon, quote, parens, and brackets around a nested block),
    // while form drops them, so every path type forms as 1/2.
    for (const Case& c : cases) {
        EXPECT_EQ(mold(c.value), c.mold);
        EXPECT_EQ(form(c.value), c.form);
    }
    // only drops the outer parens of the value itself and leaves its contents as they are.
    MoldOptions only;
    only.only = true;
    EXPECT_EQ(mold(test::block({int_(1), int_(2)}, TYPE_PAREN), only), "1 2");
    // part cuts the output after three characters, so 10/20/30: becomes 10/.
    MoldOptions part;
    part.part = 3;
    EXPECT_EQ(mold(test::block({int_(10), int_(20), int_(30)}, TYPE_SET_PATH), part), "10/");
}

TEST_F(Paths, CyclesWriteAPlaceholder) {
    // A path that contains itself is molded with ... where the cycle returns, so output ends
    // instead of recursing; a self-containing paren keeps its own parens around the placeholder.
    Cell* p = test::block({int_(1)}, TYPE_PATH);
    block::zs_append(p, p);
    EXPECT_EQ(mold(p), "1/...");
    EXPECT_EQ(form(p), "1/...");
    Cell* q = test::block({int_(1)}, TYPE_PAREN);
    block::zs_append(q, q);
    EXPECT_EQ(mold(q), "(1 (...))");
}

TEST_F(Paths, Making) {
    // Both helpers call the type's make or to action straight from the action table, passing
    // nullptr as the first argument.
    auto make = [](u32 type, Cell* spec) {
        return reinterpret_cast<action::Make>(actions::lookup(type, ACT_MAKE))(nullptr, spec, type);
    };
    auto to = [](u32 type, Cell* spec) {
        return reinterpret_cast<action::Make>(actions::lookup(type, ACT_TO))(nullptr, spec, type);
    };
    // Making from the integer 0 gives an empty path.
    Cell* empty = make(TYPE_PATH, int_(0));
    EXPECT_EQ(TYPE_OF(empty), u32(TYPE_PATH));
    EXPECT_EQ(block::zs_length_q(empty), 0);
    EXPECT_EQ(node_buffer(empty->w2)->size, 16u) << "room for one element";
    // Making from a block copies its values into the requested path type.
    Cell* copied = make(TYPE_SET_PATH, test::block({int_(1), int_(2)}));
    EXPECT_EQ(mold(copied), "1/2:");
    // none is not accepted as a spec for make path!.
    EXPECT_EQ(error_of([&] { make(TYPE_PATH, none_()); }), "script bad-make-arg");
    EXPECT_EQ(mold(to(TYPE_PATH, int_(5))), "5") << "a scalar becomes a one-element path";
    EXPECT_EQ(mold(to(TYPE_GET_PATH, test::block({int_(1), int_(2)}))), ":1/2");
    Cell* paren = make(TYPE_PAREN, test::block({int_(1)}));
    EXPECT_EQ(mold(paren), "(1)");
    Cell* copy = actions::copy(test::block({int_(3), int_(4)}, TYPE_LIT_PATH), stack::push_slot(), nullptr, false, nullptr);
    EXPECT_EQ(mold(copy), "'3/4") << "copy keeps the path type";
}

TEST_F(Paths, InheritedAndRefusedActions) {
    // The path types keep length? from block!, which gives 3 here.
    Cell* p = test::block({int_(1), int_(2), int_(3)}, TYPE_PATH);
    EXPECT_EQ(actions::get<action::Length>(p, ACT_LENGTH_Q)(p), 3);
    // Each of five actions is looked up for each of the four path types, and every one of these
    // pairs must be missing from the table.
    for (u32 slot : {u32(ACT_SORT), u32(ACT_RANDOM), u32(ACT_TRIM), u32(ACT_ADD), u32(ACT_READ)}) {
        for (u32 type : {u32(TYPE_PATH), u32(TYPE_SET_PATH), u32(TYPE_GET_PATH), u32(TYPE_LIT_PATH)})
            EXPECT_EQ(actions::lookup(type, slot), nullptr) << slot << " " << type;
    }
    EXPECT_NE(actions::lookup(TYPE_PAREN, ACT_RANDOM), nullptr) << "paren! keeps random from block!";
    // paren! shares block!'s functions where the path types refuse them: sort is the very same
    // pointer.
    EXPECT_EQ(actions::lookup(TYPE_PAREN, ACT_SORT), actions::lookup(TYPE_BLOCK, ACT_SORT)) << "and sort";
    // Checked as non-null so that the equality above is not just two missing entries.
    EXPECT_NE(actions::lookup(TYPE_BLOCK, ACT_SORT), nullptr);
    EXPECT_EQ(actions::lookup(TYPE_PAREN, ACT_TRIM), nullptr);
    // set-path! has a modify entry and shares copy with path!.
    EXPECT_NE(actions::lookup(TYPE_SET_PATH, ACT_MODIFY), nullptr);
    EXPECT_EQ(actions::lookup(TYPE_SET_PATH, ACT_COPY), actions::lookup(TYPE_PATH, ACT_COPY));
}

TEST_F(Paths, Comparison) {
    // Three paths with equal contents that differ only in type.
    Cell* a = test::block({int_(1), int_(2)}, TYPE_PATH);
    Cell* b = test::block({int_(1), int_(2)}, TYPE_LIT_PATH);
    Cell* c = test::block({int_(1), int_(2)}, TYPE_SET_PATH);
    EXPECT_EQ(actions::compare_typed(a, test::block({int_(1), int_(2)}, TYPE_PATH), COMP_EQUAL), 0);
    // Under COMP_EQUAL, paths of different types do not compare; only same-type paths with equal
    // contents give 0.
    EXPECT_EQ(actions::compare_typed(a, c, COMP_EQUAL), NOT_COMPARABLE);
    EXPECT_EQ(actions::compare_typed(a, b, COMP_EQUAL), NOT_COMPARABLE);
    EXPECT_EQ(actions::compare_typed(a, b, COMP_PARSE), 0) << "path! and lit-path! meet under the parse ops";
    EXPECT_EQ(actions::compare_typed(a, b, COMP_PARSE_CASE), 0);
    // paren! and block! stay distinct here, so equal contents still give NOT_COMPARABLE.
    EXPECT_EQ(actions::compare_typed(test::block({int_(1)}, TYPE_PAREN), test::block({int_(1)}), COMP_EQUAL), NOT_COMPARABLE);
}

}  // namespace
}  // namespace zir
