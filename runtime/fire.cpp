// Raising language errors: see fire.hpp.
#include "runtime/fire.hpp"

#include <initializer_list>

#include "runtime/collector.hpp"
#include "runtime/memory.hpp"

namespace zir {

void (*raise_hook)(LanguageError& e, bool fired) = nullptr;
bool (*try_waits)() = nullptr;
u32 error_catchers = 0;


namespace {
// Every LanguageError alive, newest first. They die in any order (a handler's
// copy may outlive the thrown object), hence a doubly linked list.
LanguageError* live_errors = nullptr;
}  // namespace

void LanguageError::link() {
    prev_ = nullptr;
    next_ = live_errors;
    if (live_errors) live_errors->prev_ = this;
    live_errors = this;
}

LanguageError::LanguageError(const LanguageError& other)
    : std::exception(other), category(other.category), id(other.id), argc(other.argc), error(other.error) {
    for (int i = 0; i < 3; i++) args[i] = other.args[i];
    link();
}

LanguageError& LanguageError::operator=(const LanguageError& other) {
    category = other.category;
    id = other.id;
    argc = other.argc;
    for (int i = 0; i < 3; i++) args[i] = other.args[i];
    error = other.error;
    return *this;
}

void LanguageError::unlink() {
    if (prev_) prev_->next_ = next_;
    else live_errors = next_;
    if (next_) next_->prev_ = prev_;
}

LanguageError::~LanguageError() { unlink(); }

void LanguageError::announce(bool fired) {
    try {
        if (!fired) {
            if (identify_error) identify_error(*this);
        } else if (build_error) {
            build_error(*this);
        }
        if (raise_hook && (!fired || TYPE_OF(&error) == TYPE_ERROR)) raise_hook(*this, fired);
    } catch (...) {
        // Not constructed: no destructor will take it off the list.
        unlink();
        throw;
    }
}

LanguageError::LanguageError(ErrorCategory cat, const char* id_, const Cell* arg1, const Cell* arg2,
                             const Cell* arg3)
    : category(cat), id(id_) {
    link();
    for (const Cell* a : {arg1, arg2, arg3}) {
        if (!a) break;
        args[argc++] = *a;
    }
    announce(true);
}

LanguageError::LanguageError(const Cell* error_value) : category(ERR_INTERNAL), id("invalid-error") {
    link();
    error = *error_value;
    announce(false);
}

// The no-memory error made beforehand: error! builds it; it is marked here
// with the errors in flight.
Cell spare_error = {TYPE_UNSET, 0, 0, 0};

void (*build_error)(LanguageError& e) = nullptr;
void (*identify_error)(LanguageError& e) = nullptr;

void mark_errors_in_flight() {
    for (LanguageError* e = live_errors; e; e = e->next_) {
        collector::mark_values(e->args, e->args + e->argc);
        collector::mark_values(&e->error, &e->error + 1);
    }
    collector::mark_values(&spare_error, &spare_error + 1);
}

const char* category_name(ErrorCategory cat) {
    static const char* const names[] = {"throw",     "note",      "syntax", "script", "math",
                                        "access",    "reserved1", "reserved2", "user", "internal"};
    return u32(cat) < 10 ? names[cat] : "internal";
}

void complete(LanguageError& e) {
    if (TYPE_OF(&e.error) != TYPE_ERROR && build_error) build_error(e);
}

void fire(ErrorCategory cat, const char* id, const Cell* arg1, const Cell* arg2, const Cell* arg3) {
    // The call that may leave errors pending ends here.
    errors_pend_at = nullptr;
    // The exception is made in place, so the unwinder meets no copy to
    // destroy on its way out of here.
    if (try_waits && try_waits()) throw TryBoundError(cat, id, arg1, arg2, arg3);
    throw LanguageError(cat, id, arg1, arg2, arg3);
}

const Cell* errors_pend_at = nullptr;
u32 errors_pend_entry = 0;
bool (*may_pend)(u32 entry) = nullptr;
bool (*pend_error)(LanguageError& e) = nullptr;

void fire_pending(u32 entry, ErrorCategory cat, const char* id, const Cell* arg1, const Cell* arg2,
                  const Cell* arg3) {
    if (!may_pend || !may_pend(entry)) fire(cat, id, arg1, arg2, arg3);
    LanguageError e(cat, id, arg1, arg2, arg3);
    if (pend_error(e)) return;
    errors_pend_at = nullptr;
    throw TryBoundError(e);
}

void fire_value_pending(u32 entry, const Cell* error_value) {
    if (!may_pend || !may_pend(entry)) fire_value(error_value);
    LanguageError e(error_value);
    if (pend_error(e)) return;
    errors_pend_at = nullptr;
    throw TryBoundError(e);
}

void fire_no_memory() {
    memory::release_reserve();   // the system refused memory
    fire(ERR_INTERNAL, "no-memory");
}

void fire_value(const Cell* error_value) {
    errors_pend_at = nullptr;
    if (try_waits && try_waits()) throw TryBoundError(error_value);
    throw LanguageError(error_value);
}

}  // namespace zir
