// map!: keys normalised and found by every word type, dead pairs and their
// revival, /case keeping keys apart, make and to, mold and form, comparison,
// copy, reflect, extend and the foreach step, checked against a dictionary
// model.
#include <algorithm>
#include <functional>
#include <map>
#include <random>

#include "datatypes/actions.hpp"
#include "datatypes/block.hpp"
#include "datatypes/context.hpp"
#include "datatypes/datatype.hpp"
#include "datatypes/map.hpp"
#include "datatypes/string.hpp"
#include "datatypes/symbol.hpp"
#include "runtime/collector.hpp"
#include "runtime/cycles.hpp"
#include "runtime/hash_table.hpp"
#include "values.hpp"

namespace zir {
namespace map_test {

using namespace test;
using test::block, test::char_, test::float_, test::word;

// Exercises the map! datatype through the functions of its map namespace. Small helpers wrap the
// long argument lists of eval_path, select, find, remove and reflect, leaving every other
// refinement off. Most tests build a map from a flat key-value block, act on it, and judge the
// result by its mold text, its key count or its live-pair count. The helpers push cells onto the
// data stack: get_ pushes its result, and the others push the map they act on. For that reason,
// loops that run many steps save stack::top before each step and restore it afterwards. The two
// largest tests check the map against a linear search by the comparison action and against a
// std::map keyed by a normalised name.
struct Map : ValueTest {};

Cell* make_map(std::initializer_list<const Cell*> items) { return map::make(nullptr, test::block(items), TYPE_MAP); }

// The value read through a path, copied out of the map's buffer.
Cell* get_(Cell* m, Cell* key, bool case_ = false) {
    // The read differs from set_ only in passing no value and true where set_ passes false. Its
    // result is pushed onto the data stack, so it stays valid until the test moves stack::top
    // back.
    return stack::push(map::eval_path(m, key, nullptr, nullptr, nullptr, nullptr, 0, case_, true, false, false));
}
void set_(Cell* m, Cell* key, Cell* value, bool case_ = false) {
    // The same path call as get_, but it carries the value, so the key is set in place or added.
    // Nothing is returned.
    map::eval_path(m, key, value, nullptr, nullptr, nullptr, 0, case_, false, false, false);
}
Cell* select_(const Cell* m, Cell* key, bool case_ = false, bool same = false) {
    // Only the case_ and same flags are passed through. The map goes in as a pushed cell, as it
    // does for find_, remove_key and reflect_.
    return map::select(stack::push(m), key, nullptr, false, case_, same, false, nullptr, nullptr, false, false);
}
Cell* find_(const Cell* m, Cell* key, bool case_ = false) {
    return map::find(stack::push(m), key, nullptr, false, case_, false, false, nullptr, nullptr, false, false, false,
                     false);
}
void remove_key(Cell* m, Cell* key) { map::remove(stack::push(m), nullptr, key); }
Cell* reflect_(const Cell* m, const char* field) { return map::reflect(stack::push(m), symbol::make(field)); }

// --- Keys and lookups ----------------------------------------------------------------------

TEST_F(Map, WordKeysOfEveryKindFindOneEntry) {
    // A spec holds the key as a set-word. Lookups through the four word kinds, in either case,
    // must all reach that one entry.
    Cell* m = make_map({word("a", TYPE_SET_WORD), int_(1)});
    for (u32 t : {TYPE_WORD, TYPE_SET_WORD, TYPE_LIT_WORD, TYPE_GET_WORD}) {
        EXPECT_MOLD(get_(m, word("a", t)), "1") << datatype::name_of(t);
        EXPECT_MOLD(get_(m, word("A", t)), "1") << "a word differing in case, " << datatype::name_of(t);
        Cell* found = find_(m, word("a", t));
        // find answers with the stored key itself, turned into a plain word, whatever kind of word
        // asked for it.
        EXPECT_EQ(TYPE_OF(found), u32(TYPE_WORD)) << "find answers the key as a word!";
    }
    // The lit-word replaces a's value and the get-word adds b, which is why the count afterwards
    // is 2 and not 3.
    set_(m, word("a", TYPE_LIT_WORD), int_(2));
    set_(m, word("b", TYPE_GET_WORD), int_(3));
    EXPECT_EQ(map::key_count(m), 2);
    // Word keys mold as set-words, however they were written when set.
    EXPECT_MOLD(m, "#[\n    a: 2\n    b: 3\n]");
    // A refinement or issue of the same spelling is another key.
    EXPECT_EQ(TYPE_OF(get_(m, word("a", TYPE_REFINEMENT))), u32(TYPE_NONE));
}

TEST_F(Map, AbsentKeysReadAsNoneAndSettingAddsAtTheEnd) {
    Cell* m = make_map({word("x"), int_(1)});
    EXPECT_EQ(TYPE_OF(get_(m, word("y"))), u32(TYPE_NONE));
    // A string "y" is a different key from the word y, so select also answers none.
    EXPECT_EQ(TYPE_OF(select_(m, str("y"))), u32(TYPE_NONE));
    set_(m, word("y"), int_(2));
    EXPECT_MOLD(reflect_(m, "words"), "[x y]");
    // Setting none is stored as a value, not treated as a removal, and it keeps x in first place.
    set_(m, word("x"), none_());
    EXPECT_EQ(map::key_count(m), 2) << "setting none keeps the key";
    EXPECT_MOLD(reflect_(m, "values"), "[none 2]");
}

TEST_F(Map, RemovedKeysLeaveDeadPairsThatComeBack) {
    Cell* m = make_map({word("a"), int_(1), word("b"), int_(2), word("c"), int_(3)});
    // Removal leaves b's slot in place as a dead pair. length_q counts only the live pairs, so 3
    // becomes 2.
    remove_key(m, word("b"));
    EXPECT_EQ(map::length_q(m), 2);
    EXPECT_EQ(TYPE_OF(get_(m, word("b"))), u32(TYPE_NONE));
    EXPECT_EQ(TYPE_OF(find_(m, word("b"))), u32(TYPE_NONE));
    EXPECT_MOLD(m, "#[\n    a: 1\n    c: 3\n]");
    // The body reflect skips dead pairs, just as mold does.
    EXPECT_MOLD(reflect_(m, "body"), "[\n    a: 1\n    c: 3\n]");
    remove_key(m, word("b"));   // twice: nothing more to remove
    EXPECT_EQ(map::length_q(m), 2);
    // Setting the key again revives the dead slot, so b sits between a and c rather than after c.
    set_(m, word("b"), int_(20));
    EXPECT_EQ(map::length_q(m), 3) << "the dead pair is counted again";
    EXPECT_MOLD(reflect_(m, "words"), "[a b c]") << "revived in its old place";
    EXPECT_MOLD(get_(m, word("b")), "20");
    // remove/key matches case-sensitively.
    set_(m, str("Key"), int_(1));
    // "key" does not match the stored "Key", so nothing is removed and four live pairs remain.
    remove_key(m, str("key"));
    EXPECT_EQ(map::length_q(m), 4);
    remove_key(m, str("Key"));
    EXPECT_EQ(map::length_q(m), 3);
}

TEST_F(Map, CaseKeepsKeysApart) {
    // An integer spec still gives an empty map. Only negative or overly large numbers are refused,
    // as MakeAndToErrors shows.
    Cell* m = map::make(nullptr, int_(0), TYPE_MAP);
    // Each put with /case compares strictly, so the three spellings become three separate keys.
    map::put(m, str("Name"), int_(1), true);
    map::put(m, str("name"), int_(2), true);
    map::put(m, str("NAME"), int_(3), true);
    EXPECT_EQ(map::key_count(m), 3);
    EXPECT_MOLD(select_(m, str("name"), true), "2");
    EXPECT_MOLD(select_(m, str("NAME"), true), "3");
    EXPECT_EQ(TYPE_OF(select_(m, str("nAme"), true)), u32(TYPE_NONE));
    // "nAme" equals all three keys without case. The answer is Name's value, 1.
    EXPECT_MOLD(select_(m, str("nAme")), "1") << "without /case the first stored spelling answers";
    // Without /case a put finds the key whatever its case.
    map::put(m, str("nAmE"), int_(9), false);
    EXPECT_EQ(map::key_count(m), 3);
    // Under /case, "Other" and "other" are added as two keys. Without it, "OTHER" matches one of
    // them, so the count stays at 5.
    map::extend(m, test::block({str("Other"), int_(4), str("other"), int_(5)}), true);
    EXPECT_EQ(map::key_count(m), 5);
    map::extend(m, test::block({str("OTHER"), int_(6)}), false);
    EXPECT_EQ(map::key_count(m), 5);
    // Word keys too.
    Cell* w = map::make(nullptr, int_(0), TYPE_MAP);
    map::put(w, word("ab"), int_(1), true);
    map::put(w, word("AB"), int_(2), true);
    EXPECT_EQ(map::key_count(w), 2);
    // Word keys keep the spelling they were put with.
    EXPECT_MOLD(w, "#[\n    ab: 1\n    AB: 2\n]");
}

// Keys put one by one are placed by the hash their search took, and placed
// again by it each time the map doubles: every spelling must still be found,
// without case and with it.
TEST_F(Map, TextKeysFoundWithAndWithoutCaseAfterGrowing) {
    Cell* m = map::make(nullptr, int_(0), TYPE_MAP);
    const i32 n = 400;
    auto spelled = [](const char* prefix, i32 i) { return std::string(prefix) + std::to_string(i); };
    for (i32 i = 0; i < n; i++) {
        // Each put pushes cells. Restoring the mark keeps 400 rounds from piling them up on the
        // stack.
        Cell* mark = stack::top;
        map::put(m, str(spelled("Key-\u00E9", i).c_str()), int_(i), false);
        stack::top = mark;
    }
    // After 400 puts the table must have grown to at least 512 buckets, so every key has been
    // placed again at least once.
    EXPECT_GE(hash_table::record(m->w3)->buckets, 512u);
    for (i32 i = 0; i < n; i++) {
        Cell* mark = stack::top;
        // The lookup spells the key with upper-case letters, É included. Without /case it must
        // still land on the entry, so the hash has to ignore case across the non-ASCII letter.
        ASSERT_EQ(mold(select_(m, str(spelled("KEY-\u00C9", i).c_str()))), std::to_string(i));
        // With /case the upper-case spelling must miss, while the exact stored spelling must hit.
        ASSERT_EQ(TYPE_OF(select_(m, str(spelled("KEY-\u00C9", i).c_str()), true)), u32(TYPE_NONE));
        ASSERT_EQ(mold(select_(m, str(spelled("Key-\u00E9", i).c_str()), true)), std::to_string(i));
        // A third spelling put without /case must find the existing key and overwrite its value
        // with -i.
        map::put(m, str(spelled("kEy-\u00E9", i).c_str()), int_(-i), false);
        stack::top = mark;
    }
    EXPECT_EQ(map::key_count(m), n) << "a put without case replaces the value";
    // The last key, 399, was overwritten with -399 by the loop above.
    EXPECT_MOLD(select_(m, str("key-\u00E9399")), "-399");
}

TEST_F(Map, KeysOfDifferentDatatypesStayApart) {
    // Integer 1 and decimal 1.0, and the char a and the string "a", each stay two separate keys.
    // Four keys in all.
    Cell* m = make_map({int_(1), str("int"), float_(1.0), str("float"), char_('a'), str("char"), str("a"), str("str")});
    EXPECT_EQ(map::key_count(m), 4);
    EXPECT_MOLD(get_(m, float_(1.0)), "\"float\"");
    EXPECT_MOLD(get_(m, int_(1)), "\"int\"");
    EXPECT_MOLD(get_(m, char_('a')), "\"char\"");
    // A string lookup without /case finds "a" from "A".
    EXPECT_MOLD(get_(m, str("A")), "\"str\"");
    // 97 is the integer twin of the char a's code, yet it matches nothing.
    EXPECT_EQ(TYPE_OF(get_(m, int_(97))), u32(TYPE_NONE));
}

TEST_F(Map, TextKeysAreCopies) {
    Cell* key = str("abc");
    Cell* m = map::make(nullptr, int_(1), TYPE_MAP);
    map::put(m, key, int_(1), false);
    // The map stored its own copy of the text, so growing the original leaves the key as "abc".
    string::append_literal(key, "def");
    EXPECT_MOLD(m, "#[\n    \"abc\" 1\n]");
    EXPECT_MOLD(get_(m, str("abc")), "1");
    // A key past its text's head is stored from the head given.
    map::put(m, at_(str("xyz"), 1), int_(2), false);
    EXPECT_MOLD(get_(m, str("yz")), "2");
}

TEST_F(Map, LaterDuplicatesInASpecWin) {
    Cell* m = make_map({word("a"), int_(1), word("b"), int_(2), str("k"), int_(3), word("a"), int_(4), str("k"),
                        int_(5)});
    EXPECT_EQ(map::key_count(m), 3);
    // The key keeps the place of its first occurrence, while the value comes from the last: a ends
    // up 4 and "k" ends up 5.
    EXPECT_MOLD(m, "#[\n    a: 4\n    b: 2\n    \"k\" 5\n]");
    // A spec's keys are told apart strictly: spellings differing in case stay two keys.
    Cell* cased = make_map({word("a"), int_(1), word("A"), int_(2)});
    EXPECT_EQ(map::key_count(cased), 2);
    // Both keys equal "A" without case. The first in spec order, a: 1, is the one that answers.
    EXPECT_MOLD(get_(cased, word("A")), "1") << "without /case the first one answers";
    EXPECT_MOLD(get_(cased, word("A"), true), "2");
}

// Keys that must meet or stay apart, at every text width: the map's puts and
// lookups (hashed, with the short-key shortcuts) against a linear search of
// the same pairs by the comparison action under the same rules (one
// datatype, words as set-words). A key whose equal twin hashed elsewhere would be missed by
// the map and found by the search.
TEST_F(Map, LookupsAgreeWithALinearSearchByTheSameEquality) {
    const std::u32string texts[] = {
        U"", U"a", U"A", U"i", U"I", U"\u0131", U"\u0130", U"\u00DF", U"\u1E9E", U"SS", U"ss", U"\u00E9",
        U"\u00C9", U"stra\u00DFe", U"STRASSE", U"@", U"`", U"[", U"{", U"\u00B5", U"\u03BC", U"\u039C", U"\u00FF",
        U"\u0178", U"abcdefg", U"ABCDEFG", U"abcdefh", U"abcdefgh", U"ABCDEFGH", U"abcdefgi", U"abcdefghi",
        U"abcdefghI", U"abcdefgHi", U"abcdefgh\u00E9", U"ABCDEFGH\u00C9", U"Key-\u00E9", U"KEY-\u00C9",
        U"\U0001F600", U"\U00010428", U"\U00010400", U"k\u00E9y", U"K\u00C9Y"};
    std::vector<Cell*> keys;
    for (const auto& t : texts) {
        u32 widest = 1;
        for (char32_t c : t) widest = std::max(widest, c < 0x100 ? 1u : c < 0x10000 ? 2u : 4u);
        for (u32 unit : {1u, 2u, 4u})
            if (unit >= widest) keys.push_back(text_series(t, unit, TYPE_STRING));
    }
    // After the texts come the non-text keys: words, a lit-word, refinements and issues of mixed
    // case, numbers, chars, a string past its head and a file.
    for (const char* w : {"a", "A", "i", "b", "abcdefghi", "ABCDEFGHI"}) keys.push_back(word(w));
    keys.push_back(word("a", TYPE_LIT_WORD));
    for (u32 t : {TYPE_REFINEMENT, TYPE_ISSUE})
        for (const char* w : {"a", "A", "b"}) keys.push_back(word(w, t));
    for (Cell* c : {int_(1), int_(97), float_(1.0), float_(97.0), char_('a'), char_('A'), char_(0x131),
                    char_('I'), at_(str("xabc"), 1), str("ABC"), str("abc", TYPE_FILE)})
        keys.push_back(c);

    // The search's view of a key: words as set-words.
    auto as_stored = [](const Cell* k) {
        // The search copies the cell and relabels any word as a set-word. Two words of different
        // kinds then compare as the same key, as they do in the map.
        Cell c = *k;
        if (any_word_q(TYPE_OF(&c))) cell::set_type(&c, TYPE_SET_WORD);
        return c;
    };
    // Returns the index of the first stored key of the same datatype that the comparison under op
    // calls equal, or -1 when there is none.
    auto first_equal = [&](const std::vector<Cell>& stored, const Cell* key, i32 op) -> i32 {
        Cell k = as_stored(key);
        for (size_t i = 0; i < stored.size(); i++)
            if (TYPE_OF(&stored[i]) == TYPE_OF(&k) && actions::compare(&stored[i], &k, op)) return i32(i);
        return -1;
    };
    // The whole run happens twice: once with every put without /case and once with every put under
    // it.
    for (bool case_ : {false, true}) {
        Cell* m = map::make(nullptr, int_(0), TYPE_MAP);
        std::vector<Cell> stored;   // the pairs' keys in order; the value of pair i is the last put's
        std::vector<i32> values;
        for (size_t i = 0; i < keys.size(); i++) {
            Cell* mark = stack::top;
            map::put(m, keys[i], int_(i32(i)), case_);
            // This mirrors the put. /case matches strictly, otherwise the looser equality is used.
            i32 at = first_equal(stored, keys[i], case_ ? COMP_STRICT_EQUAL : COMP_EQUAL);
            if (at < 0) {
                stored.push_back(as_stored(keys[i]));
                values.push_back(i32(i));
            } else {
                // An equal key already present keeps its place, and only its value, the last put's
                // index, changes.
                values[size_t(at)] = i32(i);
            }
            stack::top = mark;
            // A gap here means the map merged two keys the search keeps apart, or split two it
            // merges.
            ASSERT_EQ(map::key_count(m), i32(stored.size())) << "after key " << i << ": " << mold(keys[i]);
        }
        for (Cell* key : keys) {
            for (bool lookup_case : {false, true}) {
                Cell* mark = stack::top;
                // Keys put apart by /case may all equal a lookup without it:
                // the map answers one of them, the one its probe meets first.
                Cell k = as_stored(key);
                std::vector<std::string> candidates;
                // The candidates are the values of every stored key equal to this key under the
                // lookup's own rule. There can be several when a lax lookup meets keys that /case
                // kept apart.
                for (size_t i = 0; i < stored.size(); i++)
                    if (TYPE_OF(&stored[i]) == TYPE_OF(&k) &&
                        actions::compare(&stored[i], &k, lookup_case ? COMP_STRICT_EQUAL : COMP_EQUAL))
                        candidates.push_back(std::to_string(values[i]));
                if (!case_) {
                    // Puts without /case merge equal keys, so a lax lookup can never meet two of
                    // them.
                    EXPECT_LE(candidates.size(), 1u) << mold(key) << ": keys put without /case are distinct";
                }
                std::string got = mold(select_(m, key, lookup_case));
                // With no candidate, only none is accepted. Otherwise, any candidate's value
                // passes.
                bool answered = candidates.empty() ? got == "none"
                                                   : std::find(candidates.begin(), candidates.end(), got) !=
                                                         candidates.end();
                EXPECT_TRUE(answered) << mold(key) << " (" << datatype::name_of(TYPE_OF(key)) << ")"
                                      << (lookup_case ? " /case" : "") << (case_ ? ", put /case" : "")
                                      << " answered " << got << ", " << candidates.size() << " equal keys";
                stack::top = mark;
            }
        }
    }
}

// A dictionary model: string, integer and word keys (words of any kind and
// case name one entry); puts, removals, revivals and lookups at random.
TEST_F(Map, AgainstADictionaryModel) {
    std::mt19937 rng(20240611);
    Cell* m = map::make(nullptr, int_(4), TYPE_MAP);
    std::map<std::string, i32> model;
    const u32 word_types[] = {TYPE_WORD, TYPE_SET_WORD, TYPE_LIT_WORD, TYPE_GET_WORD};
    // k % 3 chooses a word, a string or an integer. For example, k = 3 with variant 2 gives the
    // lit-word W3 named "w:w3", k = 4 gives "s4" named "s:s4", and k = 5 gives 5 named "i:5".
    auto key_of = [&](int k, int variant) -> std::pair<Cell*, std::string> {
        switch (k % 3) {
            case 0: {
                std::string s = "w" + std::to_string(k);
                // An even variant starts the spelling with upper-case W. The model name always
                // uses the lower-case spelling, so both spellings share one entry.
                std::string spelled = variant % 2 ? s : "W" + s.substr(1);
                return {word(spelled.c_str(), word_types[variant % 4]), "w:" + s};
            }
            case 1: return {str(("s" + std::to_string(k)).c_str()), "s:s" + std::to_string(k)};
            default: return {int_(k), "i:" + std::to_string(k)};
        }
    };
    for (int step = 0; step < 3000; step++) {
        Cell* mark = stack::top;
        int k = int(rng() % 60), variant = int(rng() % 8);
        auto [key, name] = key_of(k, variant);
        // Half the steps write, a quarter remove and a quarter read. The writes alternate between
        // the path set and put without /case.
        switch (rng() % 4) {
            case 0:
            case 1: {
                i32 v = i32(rng() % 1000);
                if (rng() % 2) set_(m, key, int_(v));
                else map::put(m, key, int_(v), false);
                model[name] = v;
                break;
            }
            case 2: {
                // remove/key is case-sensitive: words are removed as spelled when stored.
                if (k % 3 == 0) break;
                remove_key(m, key);
                model.erase(name);
                break;
            }
            default: {
                Cell* got = select_(m, key);
                auto it = model.find(name);
                if (it == model.end()) ASSERT_EQ(TYPE_OF(got), u32(TYPE_NONE)) << name << " at step " << step;
                else ASSERT_EQ(mold(got), std::to_string(it->second)) << name << " at step " << step;
            }
        }
        // The live-pair count must match the model after every step, whether a write added a key,
        // revived a dead pair or only replaced a value.
        ASSERT_EQ(map::length_q(m), i32(model.size())) << "step " << step;
        stack::top = mark;
    }
    for (int k = 0; k < 60; k++) {
        // Variant 1 is the lower-case spelling as a set-word.
        auto [key, name] = key_of(k, 1);
        auto it = model.find(name);
        Cell* got = get_(m, key);
        if (it == model.end()) EXPECT_EQ(TYPE_OF(got), u32(TYPE_NONE)) << name;
        else EXPECT_EQ(mold(got), std::to_string(it->second)) << name;
    }
    // The values reflect leaves out dead pairs, so its length equals the model's size.
    EXPECT_EQ(series::rest_length(reflect_(m, "values")), i32(model.size()));
}

// --- make and to ------------------------------------------------------------------------------

TEST_F(Map, MakeAndToSpecs) {
    EXPECT_MOLD(map::make(nullptr, int_(0), TYPE_MAP), "#[]");
    // A decimal spec is accepted like an integer one and also gives an empty map.
    EXPECT_MOLD(map::make(nullptr, float_(3.9), TYPE_MAP), "#[]");
    EXPECT_MOLD(map::make(nullptr, test::block({}), TYPE_MAP), "#[]");
    EXPECT_MOLD(map::make(nullptr, test::block({word("a"), int_(1)}, TYPE_PAREN), TYPE_MAP), "#[\n    a: 1\n]");
    // The spec is read from the block's current position, so the leading 0 is skipped.
    EXPECT_MOLD(map::to(nullptr, at_(test::block({int_(0), word("b"), int_(2)}), 1), TYPE_MAP), "#[\n    b: 2\n]");
    Cell* from_hash = hash_({word("k"), str("v")});
    EXPECT_MOLD(map::make(nullptr, from_hash, TYPE_MAP), "#[\n    k: \"v\"\n]");
    Cell* original = make_map({word("a"), int_(1)});
    // make from a map gives a separate map. Adding to the copy leaves the original with one key.
    Cell* copied = map::make(nullptr, original, TYPE_MAP);
    set_(copied, word("b"), int_(2));
    EXPECT_EQ(map::key_count(original), 1);
    // New-line markers of the spec do not survive.
    Cell* lined = make_map({nl(word("a")), nl(int_(1))});
    EXPECT_MOLD(reflect_(lined, "words"), "[a]");
    EXPECT_MOLD(reflect_(lined, "values"), "[1]");
}

TEST_F(Map, MakeAndToErrors) {
    struct Case {
        std::function<void()> run;
        const char* error;
    } cases[] = {
        {[] { map::make(nullptr, test::block({word("a")}), TYPE_MAP); }, "script invalid-arg"},
        {[] { map::make(nullptr, int_(-1), TYPE_MAP); }, "script out-of-range"},
        {[] { map::make(nullptr, float_(1e12), TYPE_MAP); }, "script out-of-range"},
        {[] { map::to(nullptr, int_(10), TYPE_MAP); }, "script bad-to-arg"},
        {[] { map::make(nullptr, str("a 1"), TYPE_MAP); }, "script bad-to-arg"},
        {[] { map::make(nullptr, test::block({test::block({}), int_(1)}), TYPE_MAP); }, "script invalid-path"},
        {[] { map::make(nullptr, test::block({none_(), int_(1)}), TYPE_MAP); }, "script invalid-path"},
    };
    for (const Case& c : cases) EXPECT_EQ(error_of(c.run), c.error);
}

TEST_F(Map, ActionErrors) {
    Cell* m = make_map({word("a"), int_(1)});
    // Writes refuse unusable keys before anything is stored, and the key count below checks
    // exactly that.
    EXPECT_EQ(error_of([&] { set_(m, test::block({}), int_(1)); }), "script invalid-path");
    EXPECT_EQ(error_of([&] { map::put(m, logic_(true), int_(1), false); }), "script invalid-path");
    EXPECT_EQ(map::key_count(m), 1) << "a refused key adds nothing";
    // A read with a block key simply answers none.
    EXPECT_EQ(TYPE_OF(get_(m, test::block({}))), u32(TYPE_NONE)) << "reading any key is no error";
    // remove needs the key. A null key raises an error rather than removing something.
    EXPECT_EQ(error_of([&] { map::remove(m, nullptr, nullptr); }), "script missing-arg");
    EXPECT_EQ(error_of([&] { reflect_(m, "spec"); }), "internal not-done");
    EXPECT_EQ(error_of([&] { map::extend(m, test::block({word("b")}), false); }), "script invalid-arg");
    // None of these series actions is defined for map!, so each lookup yields null.
    for (u32 slot : {ACT_APPEND, ACT_INSERT, ACT_PICK, ACT_POKE, ACT_SORT, ACT_TAKE, ACT_AT, ACT_NEXT, ACT_RANDOM})
        EXPECT_EQ(actions::lookup(TYPE_MAP, slot), nullptr) << "slot " << slot;
}

// --- mold and form --------------------------------------------------------------------------------

TEST_F(Map, MoldAndFormText) {
    Cell* words = make_map({word("a"), int_(1), word("b"), str("x")});
    Cell* texts = make_map({str("k"), int_(1), str("two words"), test::block({int_(2)})});
    Cell* nested = make_map({word("m"), make_map({word("x"), int_(1)}), word("n"), int_(2)});
    Cell* empty = map::make(nullptr, int_(0), TYPE_MAP);
    struct Case {
        Cell* value;
        MoldOptions options;
        const char* text;
    } cases[] = {
        {words, {}, "#[\n    a: 1\n    b: \"x\"\n]"},
        {texts, {}, "#[\n    \"k\" 1\n    \"two words\" [2]\n]"},
        {nested, {}, "#[\n    m: #[\n        x: 1\n    ]\n    n: 2\n]"},
        {empty, {}, "#[]"},
        {words, {false, false, true, -1}, "#[a: 1 b: \"x\"]"},
        {nested, {false, false, true, -1}, "#[m: #[x: 1] n: 2]"},
        {words, {true, false, false, -1}, "a: 1\nb: \"x\""},
        {empty, {true, false, false, -1}, ""},
        {words, {false, false, false, 8}, "#[\n    a"},
    };
    for (const Case& c : cases) EXPECT_EQ(mold(c.value, c.options), c.text);
    EXPECT_FORM(words, "a: 1\nb: \"x\"");
    EXPECT_FORM(texts, "\"k\" 1\n\"two words\" [2]");
    EXPECT_FORM(empty, "");
}

TEST_F(Map, MoldOfAMapHoldingItself) {
    Cell* m = make_map({word("a"), int_(1)});
    set_(m, word("self"), m);
    // The nested reference molds as #[...] instead of recursing.
    EXPECT_MOLD(m, "#[\n    a: 1\n    self: #[...]\n]");
    EXPECT_FORM(m, "a: 1\nself: #[...]");
    // Cycle tracking must end back at depth 0, or later molds would wrongly see a cycle.
    EXPECT_EQ(cycles::depth(), 0);
}

// --- Comparison -----------------------------------------------------------------------------------

TEST_F(Map, Equality) {
    Cell* a = make_map({word("x"), int_(1), str("k"), str("v")});
    Cell* b = make_map({str("K"), str("V"), word("X"), int_(1)});
    Cell* c = make_map({word("x"), int_(1), str("k"), str("w")});
    // Keys are matched by equality regardless of their order, and "K" equals "k" without case.
    EXPECT_TRUE(actions::compare(a, b, COMP_EQUAL)) << "order and case do not matter to =";
    EXPECT_FALSE(actions::compare(a, b, COMP_STRICT_EQUAL));
    EXPECT_FALSE(actions::compare(a, c, COMP_EQUAL));
    EXPECT_TRUE(actions::compare(a, c, COMP_NOT_EQUAL));
    EXPECT_TRUE(actions::compare(a, a, COMP_SAME));
    EXPECT_FALSE(actions::compare(a, b, COMP_SAME));
    Cell* e1 = map::make(nullptr, int_(0), TYPE_MAP);
    Cell* e2 = map::make(nullptr, int_(5), TYPE_MAP);
    // The size given to make has no effect on equality.
    EXPECT_TRUE(actions::compare(e1, e2, COMP_EQUAL)) << "two empty maps are equal";
    // Keys equal without case: some entry must hold an equal value.
    Cell* twins = map::make(nullptr, int_(0), TYPE_MAP);
    map::put(twins, str("k"), int_(1), true);
    map::put(twins, str("K"), int_(2), true);
    Cell* other = map::make(nullptr, int_(0), TYPE_MAP);
    map::put(other, str("k"), int_(2), true);
    map::put(other, str("q"), int_(1), true);
    // Under =, twins has k:1 and K:2, while other has k:2 and q:1. Other's k finds K:2, but q
    // matches no key of twins, so the two maps are unequal.
    EXPECT_FALSE(actions::compare(twins, other, COMP_EQUAL));
    Cell* same_values = map::make(nullptr, int_(0), TYPE_MAP);
    map::put(same_values, str("K"), int_(2), true);
    map::put(same_values, str("k"), int_(1), true);
    // The same keys with the same values in reverse order are equal.
    EXPECT_TRUE(actions::compare(twins, same_values, COMP_EQUAL));
    EXPECT_EQ(map::compare(a, int_(1), COMP_EQUAL), NOT_COMPARABLE);
    // A dead pair does not take part.
    remove_key(c, str("k"));
    remove_key(a, str("k"));
    // With "k" removed from both maps, only x: 1 is live in each, so the differing values no
    // longer count.
    EXPECT_TRUE(actions::compare(a, c, COMP_EQUAL));
}

TEST_F(Map, SortingMapsOrdersByIdentity) {
    Cell* a = make_map({word("x"), int_(1)});
    Cell* b = make_map({word("x"), int_(1)});
    // Maps with equal content still sort apart: one is lesser, never 0, and swapping the operands
    // flips the sign.
    i32 ab = map::compare(a, b, COMP_SORT), ba = map::compare(b, a, COMP_SORT);
    EXPECT_NE(ab, 0);
    EXPECT_EQ(ab, -ba);
    EXPECT_EQ(map::compare(a, a, COMP_SORT), 0);
    // Outside sorting, maps have no order.
    EXPECT_EQ(map::compare(a, b, COMP_LESSER), NOT_COMPARABLE);
}

// --- copy, clear, reflect -------------------------------------------------------------------------

TEST_F(Map, CopyNeverChangesTheOriginal) {
    Cell* inner = ints({1, 2});
    Cell* m = make_map({word("a"), inner, str("s"), str("text")});
    // The removal leaves a dead pair in m that the copy carries along, as the revival below shows.
    remove_key(m, str("s"));
    Cell* c = map::copy(stack::push(m), stack::push(m), nullptr, false, nullptr);
    set_(c, word("b"), int_(3));
    set_(c, str("s"), int_(4));
    remove_key(c, word("a"));
    block::zs_append(inner, int_(9));
    // m still holds the same block as inner, so the appended 9 shows in m.
    EXPECT_MOLD(m, "#[\n    a: [1 2 9]\n]");
    // Setting "s" in the copy revives the dead pair in its first place, ahead of b.
    EXPECT_MOLD(c, "#[\n    \"s\" 4\n    b: 3\n]") << "the dead pair comes back in its place";
    EXPECT_EQ(map::key_count(m), 1);
    // Block values come along as copies of their own.
    Cell* d = map::copy(stack::push(m), stack::push(m), nullptr, false, nullptr);
    // d holds its own block, so the 10 appended later does not show in it.
    block::zs_append(inner, int_(10));
    EXPECT_MOLD(d, "#[\n    a: [1 2 9]\n]");
}

TEST_F(Map, CopyTypesCopiesSelectedValues) {
    Cell* text = str("t");
    Cell* m = make_map({word("a"), text, word("b"), ints({1})});
    // Passing string! as the type makes string values be copied, so text appended afterwards stays
    // out of the copy.
    Cell* c = map::copy(stack::push(m), stack::push(m), nullptr, false, datatype_(TYPE_STRING));
    string::append_literal(text, "u");
    EXPECT_MOLD(c, "#[\n    a: \"t\"\n    b: [1]\n]");
    // /deep/types of a map holding itself stops at the cycle.
    set_(m, word("me"), m);
    // The deep copy follows the map into itself and stops with an error rather than recursing
    // without end.
    EXPECT_EQ(error_of([&] { map::copy(stack::push(m), stack::push(m), nullptr, true, datatype_(TYPE_MAP)); }),
              "internal no-cycle");
    // Even on that error path, the cycle depth must be back to 0.
    EXPECT_EQ(cycles::depth(), 0);
}

TEST_F(Map, ClearEmptiesTheMap) {
    Cell* m = make_map({word("a"), int_(1), word("b"), int_(2)});
    map::clear(m);
    EXPECT_EQ(map::key_count(m), 0);
    EXPECT_MOLD(m, "#[]");
    // A cleared map takes new keys as usual.
    set_(m, word("c"), int_(3));
    EXPECT_MOLD(m, "#[\n    c: 3\n]");
}

TEST_F(Map, ReflectAndToBlock) {
    Cell* m = make_map({word("a"), int_(1), str("k"), str("v")});
    EXPECT_MOLD(reflect_(m, "words"), "[a \"k\"]");
    EXPECT_MOLD(reflect_(m, "values"), "[1 \"v\"]");
    EXPECT_MOLD(reflect_(m, "body"), "[\n    a: 1\n    \"k\" \"v\"\n]");
    // Converting to a block gives the same flat body that the body reflect gives.
    EXPECT_MOLD(block::to(nullptr, m, TYPE_BLOCK), "[\n    a: 1\n    \"k\" \"v\"\n]");
}

// --- extend and foreach ---------------------------------------------------------------------------

TEST_F(Map, ExtendAddsAndReplaces) {
    Cell* m = make_map({word("a"), int_(1), word("b"), int_(2)});
    remove_key(m, word("b"));
    // The extend starts at position 1, skipping the 0. The lit-word A matches a without case, b
    // revives its dead slot, and "c" is added at the end.
    map::extend(m, at_(test::block({int_(0), word("A", TYPE_LIT_WORD), int_(10), word("b"), int_(20), str("c"),
                                   int_(30)}),
                       1),
                false);
    EXPECT_EQ(map::key_count(m), 3);
    EXPECT_MOLD(m, "#[\n    a: 10\n    b: 20\n    \"c\" 30\n]");
    // Three cells leave the last key without a value, so the extend is refused.
    EXPECT_EQ(error_of([&] { map::extend(m, test::block({str("x"), int_(1), ints({})}), false); }),
              "script invalid-arg");
}

TEST_F(Map, LoopWordsWalkTheLivePairs) {
    Cell* m = make_map({word("a"), int_(1), word("b"), int_(2), word("c"), int_(3)});
    remove_key(m, word("a"));
    Cell* k = bound_word("k", none_());
    Cell* v = bound_word("v", none_());
    Cell* words = test::block({k, v});
    Cell* position = stack::push(m);
    std::vector<std::string> seen;
    // Each call fills k and v from the next live pair and answers false when no pair is left. The
    // dead a pair is skipped.
    while (map::set_loop_words(words, position, 2))
        seen.push_back(mold(stack::push(context::get(k))) + "=" + mold(stack::push(context::get(v))));
    EXPECT_EQ(seen, (std::vector<std::string>{"b=2", "c=3"}));
    // The final call, which ends the loop, leaves k set to none.
    EXPECT_EQ(TYPE_OF(context::get(k)), u32(TYPE_NONE));
    // Three words take a pair and the next key; the last runs out.
    Cell* w = bound_word("w", none_());
    Cell* three = test::block({k, v, w});
    Cell* again = stack::push(m);
    again->w1 = 0;
    // The first call fills k and v with b and 2, and w with the next key, c.
    ASSERT_TRUE(map::set_loop_words(three, again, 3));
    EXPECT_EQ(mold(stack::push(context::get(w))), "c");
    ASSERT_TRUE(map::set_loop_words(three, again, 3));
    // The walk moves three cells at a time through the flat sequence, so the second call starts on
    // c's value: k gets 3, and v, which lies past the end, gets none.
    EXPECT_EQ(mold(stack::push(context::get(k))), "3");
    EXPECT_EQ(TYPE_OF(context::get(v)), u32(TYPE_NONE));
    // Every loop word must be a word, so an integer among them is refused.
    EXPECT_EQ(error_of([&] { map::set_loop_words(test::block({k, int_(1)}), again, 2); }), "script invalid-arg");
}

}  // namespace
}  // namespace zir
