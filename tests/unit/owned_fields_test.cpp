// An object that owns the series of its fields owns what is stored in a field
// after it was made, through every writer of fields, and lets go of what the
// field held before. The writers reached only from C++ (put, add_with,
// write_field) are here; the language's ways are in the behaviour scripts.
// In stress builds every allocation collects and moves the buffers, so a
// value or owner read from a moved buffer shows up.
#include <functional>
#include <string>

#include "datatypes/context.hpp"
#include "datatypes/object.hpp"
#include "datatypes/ownership.hpp"
#include "datatypes/symbol.hpp"
#include "runtime/collector.hpp"
#include "values.hpp"

namespace zir {
namespace owned_fields_test {

using namespace test;
using test::block, test::char_, test::float_, test::word;
using collector::RootCell;

struct OwnedFields : ValueTest {};

// The field word an entry names, or "" when the series has no entry.
std::string owner_field(const Cell* series, const Cell& owner) {
    const Cell* e = ownership::find(series->w2);
    if (!e) return "";
    if (e[1].w1 != owner.w1) return "(another owner)";
    return std::string(symbol::spelling(i32(e[2].w2)));
}

bool owned_flag(const Cell* series) { return (node_buffer(series->w2)->flags & SERIES_OWNED) != 0; }

// An owning object whose field "data" holds a string it owns.
Cell* owning_object() {
    Cell* obj = stack::push_slot();
    cell::init(obj, TYPE_UNSET);
    own(str("first"), obj);
    return obj;
}

TEST_F(OwnedFields, EveryWriterBindsTheNewValueAndReleasesTheOld) {
    struct Writer {
        const char* name;
        std::function<void(Cell* obj, const Cell* value)> write;
        const char* field;
    };
    const Writer writers[] = {
        {"set_in with events",
         [](Cell* obj, const Cell* v) {
             Cell w = *context::word_at(context::cell_of(obj->w1), 0);
             context::set_in(&w, v, obj->w1, true);
         },
         "data"},
        {"set_in without events",
         [](Cell* obj, const Cell* v) {
             Cell w = *context::word_at(context::cell_of(obj->w1), 0);
             context::set_in(&w, v, obj->w1, false);
         },
         "data"},
        {"put", [](Cell* obj, const Cell* v) { context::put(obj->w1, symbol::make("data"), v); }, "data"},
        {"write_field", [](Cell* obj, const Cell* v) { context::write_field(obj->w1, 0, v); }, "data"},
        {"set_many", [](Cell* obj, const Cell* v) { object::set_many(obj, v, false, true, false); }, "data"},
        {"put of a new word", [](Cell* obj, const Cell* v) { context::put(obj->w1, symbol::make("extra"), v); },
         "extra"},
    };
    for (const Writer& w : writers) {
        SCOPED_TRACE(w.name);
        Cell* obj = owning_object();
        Cell* first = stack::push(context::value_at(context::cell_of(obj->w1), 0));
        ASSERT_EQ(owner_field(first, *obj), "data");
        Cell* inner = str("inner");
        Cell* value = block({inner, str("second")});
        w.write(obj, value);
        collector::do_cycle();
        EXPECT_EQ(owner_field(value, *obj), w.field);
        EXPECT_EQ(owner_field(inner, *obj), w.field) << "series inside the value are owned too";
        if (std::string(w.field) == "data") {
            EXPECT_EQ(owner_field(first, *obj), "");
            EXPECT_FALSE(owned_flag(first));
        } else {
            EXPECT_EQ(owner_field(first, *obj), "data") << "another field keeps its series";
        }
    }
}

TEST_F(OwnedFields, ReleasingLeavesOtherOwnersAndOtherFieldsAlone) {
    Cell* obj = owning_object();
    Cell* other = stack::push_slot();
    cell::init(other, TYPE_UNSET);
    Cell* shared = str("shared");
    own(shared, other);   // owned by `other` first
    context::put(obj->w1, symbol::make("data"), shared);
    EXPECT_EQ(owner_field(shared, *obj), "(another owner)") << "the first owner keeps it";
    context::put(obj->w1, symbol::make("data"), none_());
    EXPECT_EQ(owner_field(shared, *other), "data") << "letting go does not take it from its owner";
    EXPECT_TRUE(owned_flag(shared));

    // One series in two fields: the other field keeps it when one lets go.
    Cell* twice = str("twice");
    context::put(obj->w1, symbol::make("data"), twice);
    context::put(obj->w1, symbol::make("more"), twice);
    EXPECT_EQ(owner_field(twice, *obj), "data");
    context::put(obj->w1, symbol::make("data"), none_());
    EXPECT_EQ(owner_field(twice, *obj), "more");
    context::put(obj->w1, symbol::make("more"), none_());
    EXPECT_EQ(owner_field(twice, *obj), "");

    // The owner in its own field, inside a block there too: its own fields'
    // entries are left as they are, in and out.
    Cell* kept = str("kept");
    context::put(obj->w1, symbol::make("more"), kept);
    context::put(obj->w1, symbol::make("data"), obj);
    Cell* holder = block({obj, str("x"), obj});
    context::put(obj->w1, symbol::make("data"), holder);
    context::put(obj->w1, symbol::make("data"), none_());
    EXPECT_EQ(owner_field(kept, *obj), "more");
    EXPECT_EQ(owner_field(holder, *obj), "");
}

// The owner's on-change* runs after the new value is owned and may store
// something else in the field: the value it stores is owned, the one it
// replaced no longer.
Cell* replacement = nullptr;
void replacing_on_set(const Cell* owner, const Cell* word, const Cell*, const Cell*) {
    if (!replacement) return;
    Cell* now = replacement;
    replacement = nullptr;
    memory::alloc_cells(16);
    collector::do_cycle();
    Cell w = *word;
    context::set_in(&w, now, owner->w1, true);
}

TEST_F(OwnedFields, ChangeHandlerThatStoresAgain) {
    context::on_set = replacing_on_set;
    Cell* obj = owning_object();
    Cell* set = str("set");
    replacement = str("stored by the handler");
    Cell* stored = replacement;
    Cell w = *context::word_at(context::cell_of(obj->w1), 0);
    context::set_in(&w, set, obj->w1, true);
    EXPECT_EQ(replacement, nullptr) << "the handler ran";
    EXPECT_EQ(owner_field(stored, *obj), "data");
    EXPECT_EQ(owner_field(set, *obj), "");
    restore_hooks();
}

}  // namespace
}  // namespace zir
