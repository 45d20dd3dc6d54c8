// The values of the errors the runtime raises: see error.hpp (install_raise)
// and runtime/fire.hpp.
#include "datatypes/catalog.hpp"
#include "datatypes/error.hpp"
#include "datatypes/series.hpp"
#include "datatypes/stack.hpp"
#include "datatypes/symbol.hpp"
#include "runtime/collector.hpp"
#include "runtime/fire.hpp"

namespace zir {
namespace error {

namespace {

// Whether the spare no-memory error (spare_error, runtime/fire.hpp) has been
// handed out; a build that succeeds then makes a new one.
bool spare_given = false;

// Set while an error value is being built: an error raised meanwhile (out of
// memory, say) is caught by the build, which then hands out the spare.
bool building = false;

// The spare no-memory error as a new raise finds it: what the last catcher
// wrote into it (where, near, the trace, a field a script set) cleared.
// Nothing is allocated.
void reset_spare() {
    i32 id = catalog::find_id(ERR_INTERNAL, "no-memory");
    set_identity(&spare_error, ERR_INTERNAL, id);
    for (i32 k = FIELD_ARG1; k <= FIELD_FILES; k++) cell::init(field(&spare_error, k), TYPE_NONE);
}

// An error whose value could not be built (memory ran out while building
// it) becomes the no-memory error, in the value made beforehand: the program
// is out of memory, which is what its catcher must hear, and a catcher
// always finds a value. The next build that succeeds makes a new spare;
// until then every such error is given the same one.
void use_spare(LanguageError& e) {
    if (TYPE_OF(&spare_error) != TYPE_ERROR) {
        cell::init(&e.error, TYPE_UNSET);
        return;
    }
    reset_spare();
    e.category = ERR_INTERNAL;
    e.id = "no-memory";
    e.argc = 0;
    e.error = spare_error;
    spare_given = true;
}

// Builds the error! value of a LanguageError whose arguments are in place:
// the runtime's build_error.
void build(LanguageError& e) {
    if (building || collector::busy_q() || !catalog::ready_q()) return;
    struct Flag {
        Flag() { building = true; }
        ~Flag() { building = false; }
    } flag;
    // An overflow raises its error with the stacks full: the value is built
    // in the room kept past their limits.
    stack::ErrorRoom room;
    try {
        // Made in place: e.error is a root of the collector (the errors in
        // flight) and holds a whole value at every step of the making.
        i32 id = catalog::find_id(e.category, e.id);
        if (id >= 0) {
            make_at(&e.error, e.category, id, e.args, e.argc);
        } else {
            // A spelling the catalogue lacks is reported, not lost.
            Cell word;
            series::make_word(&word, symbol::make(e.id));
            make_at(&e.error, ERR_INTERNAL, catalog::find_id(ERR_INTERNAL, "invalid-error"), &word, 1);
        }
    } catch (const LanguageError&) {
        use_spare(e);
        return;
    }
    // A spare handed out is replaced once memory is there again.
    if (spare_given) {
        try {
            make_spare();
        } catch (const LanguageError&) {
        }
    }
}

}  // namespace

void make_spare() {
    if (!catalog::ready_q()) return;
    collector::RootCell made;
    make_at(made.get(), ERR_INTERNAL, catalog::find_id(ERR_INTERNAL, "no-memory"), nullptr, 0);
    spare_error = made.value;
    spare_given = false;
}

namespace {

// The category, id and arguments of an error! value raised as it stands
// (fire_value): the runtime's identify_error.
void identify(LanguageError& e) {
    // The catalogue's own spellings outlive the error.
    i32 c = catalog::find_category(field(&e.error, FIELD_TYPE));
    i32 i = c < 0 ? -1 : catalog::find_id_word(c, field(&e.error, FIELD_ID));
    if (i >= 0) {
        e.category = ErrorCategory(c);
        e.id = catalog::categories[c].ids[i].name;
    }
    for (i32 k = 0; k < 3; k++) e.args[k] = *field(&e.error, FIELD_ARG1 + k);
    e.argc = 3;
}

}  // namespace

void install_raise() {
    build_error = build;
    identify_error = identify;
}

}  // namespace error
}  // namespace zir
