// Raising language errors.
//
// Every language error leaves the runtime through `fire`, with a category, an
// id word and up to three argument values, as a C++ exception. When a `try`
// waits for it with nothing in between that catches errors itself, the
// exception is a `TryBoundError`: the interpreter catches it at the innermost
// expression being evaluated and carries it on from there as a pending exit,
// the way break, continue, return, exit and throw travel, so the C++ unwinder
// crosses only the few frames between the raise and that expression. The
// errors a try waits for most often are not thrown at all: the native the
// walk calls leaves them pending itself (`fire_pending`, below). Any other
// error travels as a C++ exception all the way to its catcher.
#pragma once

#include <exception>
#include <new>

#include "runtime/cell.hpp"

namespace zir {

// Error categories, in the order of the error catalogue; an error's code is
// category * 100 + the position of its id in the category.
enum ErrorCategory : u32 {
    ERR_THROW = 0,
    ERR_NOTE = 1,
    ERR_SYNTAX = 2,
    ERR_SCRIPT = 3,
    ERR_MATH = 4,
    ERR_ACCESS = 5,
    ERR_RESERVED1 = 6,
    ERR_RESERVED2 = 7,
    ERR_USER = 8,
    ERR_INTERNAL = 9,
};

const char* category_name(ErrorCategory cat);

// The error in flight: its category, its id word's spelling, its arguments
// and the error! value built from them.
//
// An argument may be the only reference to its value (a series made just for
// the report), and the error travels through code that allocates. So every
// LanguageError object, the thrown one, copies held by handlers included, is a
// collector root for as long as it lives: it links itself into a list the
// collector marks.
//
// `error` is unset when no value could be built: before the error catalogue
// exists or during a collection (nothing may be allocated then); a catcher
// that needs the value calls `complete`. When building it fails in turn (out
// of memory), the error becomes the no-memory error in a value made
// beforehand (spare_error), so an error raised at exhaustion always
// reaches its catcher with a value.
struct LanguageError : std::exception {
    ErrorCategory category = ERR_INTERNAL;
    const char* id = "";
    int argc = 0;
    Cell args[3] = {};
    Cell error = {TYPE_UNSET, 0, 0, 0};

    LanguageError() { link(); }
    // The error `fire` raises, made where the exception lives (a raise
    // crosses no frame that owns a copy): its value built and announced
    // (raise_hook).
    LanguageError(ErrorCategory cat, const char* id_, const Cell* arg1, const Cell* arg2, const Cell* arg3);
    // The error `fire_value` raises: an error! value as it stands.
    explicit LanguageError(const Cell* error_value);
    LanguageError(const LanguageError& other);
    LanguageError& operator=(const LanguageError& other);
    ~LanguageError() override;
    const char* what() const noexcept override { return id; }

private:
    void link();
    void unlink();
    // Builds and announces a raised error, unlinked again should that raise.
    void announce(bool fired);
    LanguageError* prev_ = nullptr;
    LanguageError* next_ = nullptr;
    friend void mark_errors_in_flight();
};

// An error that a `try` waits for (see above): caught by the interpreter's
// expression try points, which hand it on as a pending exit; everything else
// that catches a LanguageError catches it the same.
struct TryBoundError : LanguageError {
    using LanguageError::LanguageError;
    // An error built and announced already, thrown after all.
    explicit TryBoundError(const LanguageError& built) : LanguageError(built) {}
};

// Whether an error raised now would reach a `try` that takes it as a pending
// exit: the interpreter's (null until it is there: never).
extern bool (*try_waits)();

// C++ code that catches language errors around code that may run language
// code (and so the interpreter's try points) opens a `CatchesErrors` scope:
// while one is open beyond the innermost `try`, errors travel as plain C++
// exceptions, so that C++ catcher sees them as it always did.
extern u32 error_catchers;
struct CatchesErrors {
    CatchesErrors() { error_catchers++; }
    ~CatchesErrors() { error_catchers--; }
    CatchesErrors(const CatchesErrors&) = delete;
    CatchesErrors& operator=(const CatchesErrors&) = delete;
};

// Marks the arguments and values of every LanguageError alive: a root of the
// collector.
void mark_errors_in_flight();

// The values of errors are error!'s to make (datatypes/error.hpp): the
// runtime raises errors before any datatype exists and knows nothing of
// their fields. error! sets these when it registers.
//   build_error makes e.error from the category, id and arguments, or the
//     spare no-memory error below when that fails, and leaves it unset while
//     no value can be made (no catalogue yet, a collection running);
//   identify_error reads the category, id and arguments of e.error, an
//     error! raised as it stands; until it is set, such an error travels as
//     `internal invalid-error`.
extern void (*build_error)(LanguageError& e);
extern void (*identify_error)(LanguageError& e);
// The no-memory error made while memory was there, handed out when the value
// of an error cannot be built (error::make_spare makes it); a collector root.
extern Cell spare_error;
// Builds the value of an error that travels without one, as `fire` would
// (the spare no-memory error when that fails): for a catcher that hands the
// value to the language. Nothing happens before the catalogue exists.
void complete(LanguageError& e);

// Raises the error of a category and an id (a spelling of the catalogue) with
// up to three arguments: the error! value is built (build_error) and thrown
// in a LanguageError. An id the catalogue does not hold is built as `internal
// invalid-error` with the id as its argument.
[[noreturn]] void fire(ErrorCategory cat, const char* id, const Cell* arg1 = nullptr,
                       const Cell* arg2 = nullptr, const Cell* arg3 = nullptr);
// Raises `internal no-memory`.
[[noreturn, gnu::cold]] void fire_no_memory();

// Calls the entry of a native, an action or a routine. Memory the C++
// library cannot give it (std::bad_alloc, from a service's own buffers)
// becomes the no-memory error, raised in the native's frame as its other
// errors are, so that `try` and every catcher on the way see a language
// error. Free while nothing is thrown.
template <class F>
[[gnu::always_inline]] inline auto guard_memory(F&& call) -> decltype(call()) {
    try {
        return call();
    } catch (const std::bad_alloc&) {
        fire_no_memory();
    }
}

// Raises an error! value as it is (`do` of an error): its category and id are
// read from its fields.
[[noreturn]] void fire_value(const Cell* error);

// Errors that need no C++ throw. While the walk runs the entry of a native or
// an action, `errors_pend_at` holds that call's arguments (the value stack
// position; null otherwise) and `errors_pend_entry` names the entry (an
// action's slot, or PEND_NATIVE plus a native's slot). The code of that
// entry, at the entry's own level (nothing of its own open, nothing left to
// do after the raise but to return), may raise through `fire_pending`, naming
// its entry: when the innermost try waits for the error and the call running
// is still the walk's call of that entry (its arguments at the stack's), the
// error is built and announced as `fire` would, then made the pending exit
// aimed at that try, and the function returns: the caller returns at once,
// and the walk closes the native's frame and carries the error on as after a
// `throw`. Otherwise it raises as `fire` (fire_value) does. C++ code that
// calls the same code directly (another native, a comparator) holds other
// arguments or another entry, so its errors are thrown as ever. A throw
// costs the C++ unwinder some thousands of instructions a frame, twice; this
// costs none.
constexpr u32 PEND_NATIVE = 0x100;
extern const Cell* errors_pend_at;
extern u32 errors_pend_entry;
// The interpreter's: whether an error raised now by the entry may be made
// pending (the try waits for it, the walk's call of that entry is the one
// running), and the making of it pending (false: it cannot, and it is thrown
// as built).
extern bool (*may_pend)(u32 entry);
extern bool (*pend_error)(LanguageError& e);
void fire_pending(u32 entry, ErrorCategory cat, const char* id, const Cell* arg1 = nullptr,
                  const Cell* arg2 = nullptr, const Cell* arg3 = nullptr);
void fire_value_pending(u32 entry, const Cell* error);

// Called with every error about to be thrown whose value was built: the
// interpreter fills in where it happened (`where`, `near`, the call-stack
// position) and, for an error raised by `fire` (`fired`), tells the tracer.
// Null until the interpreter sets it. It may raise an error of its own (the
// tracer is language code), which is then thrown instead.
extern void (*raise_hook)(LanguageError& e, bool fired);

}  // namespace zir
