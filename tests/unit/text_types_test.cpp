// tag!, email! and ref!, and what the string family shares across its
// datatypes: comparison between them, and make and to from one to another.
#include "datatypes/actions.hpp"
#include "datatypes/datatype.hpp"
#include "datatypes/email.hpp"
#include "datatypes/ownership.hpp"
#include "datatypes/string.hpp"
#include "datatypes/tag.hpp"
#include "runtime/collector.hpp"
#include "values.hpp"

namespace zir {
namespace text_types_test {

using namespace test;
using test::block, test::char_, test::float_, test::word;

// An empty fixture: every test in this file gets ValueTest's setup and teardown unchanged.
struct TextTypes : ValueTest {};

// Both the element and the value are pushed onto the stack, so eval_path gets stack cells and
// never the caller's cells. With no value the path is read. With a value given, these tests expect
// the named field to be set.
Cell* path_(Cell* parent, const Cell* element, const Cell* value = nullptr) {
    Cell* e = stack::push(element);
    Cell* v = value ? stack::push(value) : nullptr;
    return actions::eval_path(parent, e, v, nullptr, nullptr, nullptr, 0, false, false, true, false);
}

// --- Mold and form ------------------------------------------------------------------------

TEST_F(TextTypes, MoldAndForm) {
    // The cases differ by datatype. A tag is bracketed in both mold and form, a ref gets its "@"
    // only when molded, and an email is written as is. The UTF-8 texts check that characters
    // outside ASCII pass through unchanged.
    struct Case {
        const char* text;
        u32 type;
        const char* mold;
        const char* form;
    } cases[] = {
        {"a href", TYPE_TAG, "<a href>", "<a href>"},
        {"", TYPE_TAG, "<>", "<>"},
        {"p class=\"x\"", TYPE_TAG, "<p class=\"x\">", "<p class=\"x\">"},
        {"\u00E9\u4E2D", TYPE_TAG, "<\u00E9\u4E2D>", "<\u00E9\u4E2D>"},
        {"name@example", TYPE_EMAIL, "name@example", "name@example"},
        {"j\u00F6@x.org", TYPE_EMAIL, "j\u00F6@x.org", "j\u00F6@x.org"},
        {"ref", TYPE_REF, "@ref", "ref"},
        {"a/b:c", TYPE_REF, "@a/b:c", "a/b:c"},
    };
    for (const Case& c : cases) {
        EXPECT_MOLD(str(c.text, c.type), c.mold);
        EXPECT_FORM(str(c.text, c.type), c.form);
    }
    // From the head, and cut by /part.
    EXPECT_MOLD(at_(str("abc", TYPE_TAG), 1), "<bc>");
    // Molding starts at the value's position and not at the series head: "abc" at offset 2 molds
    // as "@c".
    EXPECT_MOLD(at_(str("abc", TYPE_REF), 2), "@c");
    // The part limit counts the delimiter. For a tag, "<" plus "ab" makes three characters. An
    // email has no delimiter, so it keeps "abc".
    EXPECT_EQ(test::mold(str("abcdef", TYPE_TAG), {.part = 3}), "<ab");
    EXPECT_EQ(test::mold(str("abcdef", TYPE_REF), {.part = 3}), "@ab");
    EXPECT_EQ(test::mold(str("abcdef", TYPE_EMAIL), {.part = 3}), "abc");
}

TEST_F(TextTypes, PartLeftCountsTheDelimiters) {
    Cell* buffer = str("");
    // The return value is the part left, that is 100 minus the characters written. "<abc>" is 5
    // characters, giving 95; "@abc" is 4, giving 96; "abc" is 3, giving 97. Form of a tag writes
    // the brackets too.
    EXPECT_EQ(actions::mold(str("abc", TYPE_TAG), buffer, false, false, false, nullptr, 100, 0), 95);
    EXPECT_EQ(actions::form(str("abc", TYPE_TAG), buffer, nullptr, 100), 95);
    EXPECT_EQ(actions::mold(str("abc", TYPE_REF), buffer, false, false, false, nullptr, 100, 0), 96);
    EXPECT_EQ(actions::mold(str("abc", TYPE_EMAIL), buffer, false, false, false, nullptr, 100, 0), 97);
}

TEST_F(TextTypes, MoldIntoTheValuesOwnBuffer) {
    // The delimiter written first must not become part of the text copied.
    for (u32 type : {TYPE_TAG, TYPE_REF, TYPE_FILE, TYPE_URL, TYPE_EMAIL}) {
        // The buffer and the molded value share one series, so the text being read is also being
        // appended to.
        Cell* t = str("a b", type);
        Cell* view = stack::push(t);
        actions::mold(view, t, false, false, false, nullptr, PART_UNLIMITED, 0);
        // Each expected text is the original "a b" followed by its mold. A file is quoted because
        // of the space, and a URL escapes the space as %20.
        std::string expected = type == TYPE_TAG     ? "a b<a b>"
                               : type == TYPE_REF   ? "a b@a b"
                               : type == TYPE_FILE  ? "a b%\"a b\""
                               : type == TYPE_URL   ? "a ba%20b"
                                                    : "a ba b";
        EXPECT_EQ(string::to_std(t), expected) << type;
    }
}

TEST_F(TextTypes, FindingATagLooksForItsBrackets) {
    Cell* s = str("a<b>c b");
    // Finding a tag looks for its bracketed text. In "a<b>c b" the match starts at the "<" at
    // offset 1, not at the bare "b" at offset 2.
    Cell* found = actions::find(s, str("b", TYPE_TAG), nullptr, false, false, false, false, nullptr, nullptr,
                                false, false, false, false);
    ASSERT_EQ(TYPE_OF(found), TYPE_STRING);
    EXPECT_EQ(found->w1, 1u);
    Cell* missing = actions::find(str("b"), str("b", TYPE_TAG), nullptr, false, false, false, false, nullptr,
                                  nullptr, false, false, false, false);
    // A string holding only "b" has no "<b>", so nothing is found.
    EXPECT_EQ(TYPE_OF(missing), TYPE_NONE);
}

// --- email! paths -------------------------------------------------------------------------------

TEST_F(TextTypes, EmailUserAndHost) {
    // The text splits at the first "@". With no "@" the whole text is the user and the host is
    // empty, and "a@b@c" splits into "a" and "b@c".
    struct Case {
        const char* address;
        const char* user;
        const char* host;
    } cases[] = {
        {"name@example", "name", "example"},
        {"name", "name", ""},
        {"@example", "", "example"},
        {"name@", "name", ""},
        {"a@b@c", "a", "b@c"},
        {"\u00E9l\u00E8ve@\u4E2D.cn", "\u00E9l\u00E8ve", "\u4E2D.cn"},
    };
    for (const Case& c : cases) {
        Cell* e = str(c.address, TYPE_EMAIL);
        Cell* user = path_(e, word("user"));
        EXPECT_EQ(TYPE_OF(user), TYPE_STRING);
        EXPECT_EQ(string::to_std(user), c.user) << c.address;
        Cell* host = path_(e, word("host"));
        EXPECT_EQ(TYPE_OF(host), TYPE_STRING);
        EXPECT_EQ(string::to_std(host), c.host) << c.address;
        // Reading user and host leaves the address text unchanged.
        EXPECT_EQ(string::to_std(e), c.address);
    }
    // The words compare without case; the split is found from the head.
    EXPECT_EQ(string::to_std(path_(str("joe@x", TYPE_EMAIL), word("HOST"))), "x");
    // The value at offset 2 reads "b@c", so its user is "b".
    EXPECT_EQ(string::to_std(path_(at_(str("a@b@c", TYPE_EMAIL), 2), word("user"))), "b");
    // An integer picks a character, as in a string.
    Cell* c = path_(str("joe@x", TYPE_EMAIL), int_(2));
    EXPECT_EQ(TYPE_OF(c), TYPE_CHAR);
    EXPECT_EQ(c->w2, u32('o'));
}

TEST_F(TextTypes, EmailPathErrors) {
    // Any element other than the words user and host is refused: an unknown word, a set-word, a
    // string or none.
    for (Cell* element : {word("name"), word("user", TYPE_SET_WORD), str("user"), none_()})
        EXPECT_EQ(error_of([&] { path_(str("a@b", TYPE_EMAIL), element); }), "script invalid-path");
    try {
        path_(str("a@b", TYPE_EMAIL), word("domain"));
        ADD_FAILURE() << "no error";
    } catch (const LanguageError& e) {
        // The refused "domain" travels in the error as a word!, which is the error's first
        // argument.
        EXPECT_EQ(TYPE_OF(&e.args[0]), TYPE_WORD);
    }
}

// Setting goes through string!'s change (and append), which its own module
// provides.
bool string_changes_q() {
    // Setting a field needs both actions registered for email!. Without them the setting tests are
    // skipped rather than failed.
    return actions::lookup(TYPE_EMAIL, ACT_CHANGE) && actions::lookup(TYPE_EMAIL, ACT_APPEND);
}

TEST_F(TextTypes, EmailSetUserAndHost) {
    if (!string_changes_q()) GTEST_SKIP() << "string! has no change action in this build";
    // Setting the user replaces the text before the first "@", and setting the host replaces the
    // text after it. Setting the host of "name" appends "@" and then "x", giving "name@x". For
    // "a@b@c" the host is "b@c", so it becomes "a@d".
    struct Case {
        const char* address;
        const char* word;
        const char* value;
        const char* expected;
    } cases[] = {
        {"name@example", "user", "joe", "joe@example"},
        {"name@example", "host", "x.org", "name@x.org"},
        {"name", "user", "joe", "joe"},
        {"name", "host", "x", "name@x"},   // the "@" first: the host is not joined to the user
        {"@", "user", "a", "a@"},
        {"a@b@c", "host", "d", "a@d"},
        {"a@b", "user", "", "@b"},
        {"a@b", "host", "\u4E2D", "a@\u4E2D"},
    };
    for (const Case& c : cases) {
        Cell* e = str(c.address, TYPE_EMAIL);
        Cell* value = str(c.value);
        Cell* answer = path_(e, word(c.word), value);
        // The answer is a string!, while e is changed in place and stays an email!.
        EXPECT_EQ(TYPE_OF(answer), TYPE_STRING);
        EXPECT_EQ(TYPE_OF(e), TYPE_EMAIL);
        EXPECT_EQ(string::to_std(e), c.expected) << c.address << "/" << c.word;
    }
    // A value of another type is formed into place.
    Cell* e = str("a@b", TYPE_EMAIL);
    path_(e, word("host"), int_(42));
    // The integer 42 is formed as "42" before it is put in place.
    EXPECT_EQ(string::to_std(e), "a@42");
}

// What the owner's handler does at the first report.
enum class Hostile { CLEARS, APPENDS };
// These globals are shared by the handler and the test, and each case resets them.
Hostile hostile = Hostile::CLEARS;
i32 reports = 0;

// The handler's own clear or append goes through the value's actions, which may report again. The
// static guard makes any such nested call return at once.
void hostile_report(const Cell*, const Cell*, const Cell* value, i32, const Cell*, i32, i32) {
    static bool inside = false;
    if (inside) return;
    inside = true;
    Cell* mark = stack::top;
    Cell* target = stack::push(value);
    // Setting the position to 0 makes the clear or append act on the whole series, whatever
    // position the reported value has.
    target->w1 = 0;
    // Only the first report changes the text; later reports only count.
    if (reports++ == 0) {
        if (hostile == Hostile::CLEARS) actions::get<action::Unary>(target, ACT_CLEAR)(target);
        else string::append_literal(target, "@@zz");
    }
    // The allocation and the collection cycle run in the middle of the setter's change, so the
    // expected results must hold even after a collection at that point.
    memory::alloc_cells(16);
    collector::do_cycle();
    // Resetting the stack top drops the cell pushed above.
    stack::top = mark;
    inside = false;
}

// The handler is installed in SetUp and removed in TearDown, so no other fixture's changes reach
// it. The owner is a rooted cell, so a collection keeps it alive.
struct EmailOwned : TextTypes {
    collector::RootCell owner;
    void SetUp() override {
        TextTypes::SetUp();
        ownership::on_deep_change = hostile_report;
        reports = 0;
    }
    void TearDown() override {
        ownership::on_deep_change = nullptr;
        TextTypes::TearDown();
    }
};

TEST_F(EmailOwned, SettingFollowsTheOwnersHandler) {
    if (!string_changes_q()) GTEST_SKIP() << "string! has no change action in this build";
    // The handler's change stays. The side is found again after the "@" is
    // appended; within the change, the change action fits the side it was
    // given to the text as the handler left it.
    struct Case {
        Hostile handler;
        const char* address;
        const char* word;
        const char* expected;
    } cases[] = {
        {Hostile::CLEARS, "name@example", "user", "new"},
        {Hostile::CLEARS, "name@example", "host", "new"},
        {Hostile::CLEARS, "name", "host", "@new"},
        {Hostile::APPENDS, "name@example", "host", "name@new@@zz"},
        {Hostile::APPENDS, "name", "host", "name@new"},
        {Hostile::APPENDS, "name", "user", "new@@zz"},
    };
    for (const Case& c : cases) {
        hostile = c.handler;
        reports = 0;
        Cell* e = str(c.address, TYPE_EMAIL);
        // Owning e ties it to the owner, which is what routes its changes to on_deep_change.
        own(e, owner.get());
        path_(e, word(c.word), str("new"));
        EXPECT_EQ(string::to_std(e), c.expected) << c.address << "/" << c.word;
        // Each setting must reach the handler at least twice.
        EXPECT_GE(reports, 2);
    }
}

// --- ref! and tag! rows ---------------------------------------------------------------------------

TEST_F(TextTypes, RefCannotBeAppendedToNorPathed) {
    Cell* r = str("x", TYPE_REF);
    // A ref is refused an append, and a path on it, with "expect-arg".
    EXPECT_EQ(error_of([&] { actions::get_action_of(r, ACT_APPEND); }), "script expect-arg");
    EXPECT_EQ(error_of([&] { path_(r, int_(1)); }), "script expect-arg");
    // None of the three types registers random, sort or trim.
    for (u32 type : {TYPE_TAG, TYPE_EMAIL, TYPE_REF})
        for (u32 slot : {ACT_RANDOM, ACT_SORT, ACT_TRIM}) EXPECT_EQ(actions::lookup(type, slot), nullptr);
}

// --- Across the string family ----------------------------------------------------------------------

TEST_F(TextTypes, ComparisonBetweenTextTypes) {
    // Two text values of different datatypes are equal or not by their text
    // (folding case); every other operation finds them not comparable.
    const u32 types[] = {TYPE_STRING, TYPE_FILE, TYPE_URL, TYPE_TAG, TYPE_EMAIL, TYPE_REF};
    // Every ordered pair of the six types is tried, including a type paired with itself.
    for (u32 a : types) {
        for (u32 b : types) {
            Cell* x = str("Abc", a);
            Cell* y = str("aBC", b);
            // For equality, compare_typed returns 0 when the texts match with case folded, and
            // "Abc" matches "aBC".
            EXPECT_EQ(actions::compare_typed(x, y, COMP_EQUAL), 0) << a << " " << b;
            EXPECT_TRUE(actions::compare(x, y, COMP_EQUAL));
            EXPECT_FALSE(actions::compare(x, str("abd", b), COMP_EQUAL));
            EXPECT_TRUE(actions::compare(x, str("abd", b), COMP_NOT_EQUAL));
            if (a == b) {
                // Strict equality within one type does not fold case, so "Abc" and "aBC" differ.
                EXPECT_NE(actions::compare_typed(x, y, COMP_STRICT_EQUAL), 0);
                // "Abc" is lesser than "abd" because the third characters, c and d, decide.
                EXPECT_TRUE(actions::compare(x, str("abd", b), COMP_LESSER));
            } else {
                // Across types, strict equality and sorting report NOT_COMPARABLE, and ordering
                // raises invalid-compare.
                EXPECT_EQ(actions::compare_typed(x, y, COMP_STRICT_EQUAL), NOT_COMPARABLE) << a << " " << b;
                EXPECT_EQ(actions::compare_typed(x, y, COMP_SORT), NOT_COMPARABLE);
                EXPECT_EQ(error_of([&] { actions::compare(x, y, COMP_LESSER); }), "script invalid-compare");
            }
        }
    }
    // A text value and an integer are not comparable even for plain equality.
    EXPECT_EQ(actions::compare_typed(str("a", TYPE_TAG), int_(1), COMP_EQUAL), NOT_COMPARABLE);
}

TEST_F(TextTypes, MakeAndToBetweenTextTypes) {
    const u32 types[] = {TYPE_STRING, TYPE_FILE, TYPE_URL, TYPE_TAG, TYPE_EMAIL, TYPE_REF};
    for (u32 from : types) {
        for (u32 to : types) {
            Cell* source = at_(str("xa b\u00E9", from), 1);
            Cell* r = convert(to, source);
            EXPECT_EQ(TYPE_OF(r), to);
            // The result starts at its head and holds a different series, so to copies only the
            // text from the source's position on.
            EXPECT_EQ(r->w1, 0u);
            EXPECT_EQ(string::to_std(r), "a b\u00E9") << from << " -> " << to;
            EXPECT_NE(r->w2, source->w2);   // a copy
            Cell* m = convert(to, source, ACT_MAKE);
            EXPECT_EQ(TYPE_OF(m), to);
            EXPECT_EQ(string::to_std(m), "a b\u00E9");
        }
    }
    // Other values are formed; a number given to make is a capacity.
    EXPECT_EQ(string::to_std(convert(TYPE_TAG, int_(12))), "12");
    // The block's strings are joined with nothing between them, giving "a@b".
    Cell* e = convert(TYPE_EMAIL, block({str("a"), str("@"), str("b")}));
    EXPECT_EQ(TYPE_OF(e), TYPE_EMAIL);
    EXPECT_EQ(string::to_std(e), "a@b");
    // Given to make, the 8 is a capacity and not text, so the ref is empty.
    Cell* empty = convert(TYPE_REF, int_(8), ACT_MAKE);
    EXPECT_EQ(TYPE_OF(empty), TYPE_REF);
    EXPECT_EQ(string::zs_length(empty), 0);
    // none is refused by every target type with bad-to-arg.
    for (u32 type : {TYPE_TAG, TYPE_EMAIL, TYPE_REF, TYPE_FILE})
        EXPECT_EQ(error_of([&] { convert(type, none_()); }), "script bad-to-arg");
    // The molds of the results tell the types apart.
    EXPECT_MOLD(convert(TYPE_TAG, str("http://x", TYPE_URL)), "<http://x>");
    EXPECT_MOLD(convert(TYPE_FILE, str("a b", TYPE_TAG)), "%\"a b\"");
    EXPECT_MOLD(convert(TYPE_URL, str("a b", TYPE_FILE)), "a%20b");
}

}  // namespace
}  // namespace zir
