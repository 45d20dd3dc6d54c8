// Raising language errors: see fire.hpp.
#include "runtime/fire.hpp"

#include <initializer_list>

#include "runtime/collector.hpp"
#include "runtime/memory.hpp"

namespace zir {

void (*raise_hook)(LanguageError& e, bool fired) = nullptr;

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

LanguageError::~LanguageError() {
    if (prev_) prev_->next_ = next_;
    else live_errors = next_;
    if (next_) next_->prev_ = prev_;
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
    LanguageError e;
    e.category = cat;
    e.id = id;
    e.argc = 0;
    for (const Cell* a : {arg1, arg2, arg3}) {
        if (!a) break;
        e.args[e.argc++] = *a;
    }
    if (build_error) build_error(e);
    if (raise_hook && TYPE_OF(&e.error) == TYPE_ERROR) raise_hook(e, true);
    throw e;
}

void fire_no_memory() {
    memory::release_reserve();   // the system refused memory
    fire(ERR_INTERNAL, "no-memory");
}

void fire_value(const Cell* error_value) {
    LanguageError e;
    e.error = *error_value;
    e.category = ERR_INTERNAL;
    e.id = "invalid-error";
    if (identify_error) identify_error(e);
    if (raise_hook) raise_hook(e, false);
    throw e;
}

}  // namespace zir
