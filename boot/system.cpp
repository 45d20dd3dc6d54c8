// The system object's link with the runtime: see system.hpp.
#include "boot/system.hpp"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "datatypes/catalog.hpp"
#include "build_info.hpp"
#include "boot/startup.hpp"
#include "datatypes/actions.hpp"
#include "datatypes/block.hpp"
#include "datatypes/context.hpp"
#include "datatypes/datatype.hpp"
#include "datatypes/date.hpp"
#include "datatypes/error.hpp"
#include "datatypes/file.hpp"
#include "datatypes/float.hpp"
#include "datatypes/function.hpp"
#include "datatypes/handle.hpp"
#include "datatypes/image.hpp"
#include "datatypes/image_backend.hpp"
#include "datatypes/integer.hpp"
#include "datatypes/json.hpp"
#include "datatypes/logic.hpp"
#include "datatypes/money.hpp"
#include "datatypes/native.hpp"
#include "datatypes/none.hpp"
#include "datatypes/object.hpp"
#include "datatypes/pair.hpp"
#include "datatypes/port.hpp"
#include "datatypes/series.hpp"
#include "datatypes/stack.hpp"
#include "datatypes/string.hpp"
#include "datatypes/symbol.hpp"
#include "datatypes/unset.hpp"
#include "datatypes/url.hpp"
#include "datatypes/word.hpp"
#include "evaluator/action_entries.hpp"
#include "evaluator/interpreter.hpp"
#include "evaluator/natives.hpp"
#include "loader/lexer.hpp"
#include "loader/zirbin.hpp"
#include "runtime/collector.hpp"
#include "runtime/fire.hpp"
#include "runtime/platform.hpp"

namespace zir {
namespace boot {

// Empty until assigned. boot-value searches these by name, after boot_routines, when neither a
// fixed name nor a boot routine matched.
const BootRoutine* backend_routines = nullptr;
size_t backend_routine_count = 0;

// The boot native takes the slot right after the last native in use, and it must fit in the table.
// define_boot_native writes it at the zero-based index BOOT_SLOT - 1.
static_assert(BOOT_SLOT == natives::NATIVES_USED + 1 && BOOT_SLOT <= natives::NATIVES_SIZE);

namespace {

using interpreter::RoutineValue;

// --- The boot routines ------------------------------------------------------------
// Each takes its arguments as cells and answers a new stack cell (the
// interpreter's frame for the call is dropped after it).

RoutineValue answer(Cell* c) {
    RoutineValue v;
    v.cell = c;
    return v;
}

RoutineValue gc_active(const RoutineValue*, i32) { return answer(logic::push(collector::active)); }
RoutineValue gc_series_cycles(const RoutineValue*, i32) { return answer(integer::push(i32(collector::stats.cycles))); }
RoutineValue gc_nodes_cycles(const RoutineValue*, i32) {
    return answer(integer::push(i32(collector::stats.nodes_cycles)));
}

// Only none, unset and a false logic! count as false. Any other value is true, including 0 and an
// empty series.
bool truthy(const Cell* c) {
    u32 t = TYPE_OF(c);
    return !(t == TYPE_NONE || t == TYPE_UNSET || (t == TYPE_LOGIC && !logic::get(c)));
}

// float-flags pretty? full?: the runtime's switches of float text.
RoutineValue float_flags(const RoutineValue* args, i32) {
    // Both switches are set from the two arguments as they are given, and the routine answers
    // unset.
    float_::pretty_print_q = truthy(args[0].cell);
    float_::full_support_q = truthy(args[1].cell);
    return answer(stack::push(&unset::value));
}

// A routine's argument of the wrong datatype: `script expect-arg` naming the
// routine, the datatype and the argument.
void require(const Cell* value, u32 type, const char* routine, const char* arg) {
    // Returns at once when the type matches. Otherwise it fires `script expect-arg` with the
    // routine's word, the given value's datatype (not the expected one) and the argument's word.
    if (TYPE_OF(value) == type) return;
    Cell name = *word::load(routine), kind, which = *word::load(arg);
    datatype::make_at(&kind, TYPE_OF(value));
    fire(ERR_SCRIPT, "expect-arg", &name, &kind, &which);
}

// The codecs' routines.

template <i32 FORMAT>
RoutineValue image_encode(const RoutineValue* args, i32) {
    require(args[0].cell, TYPE_IMAGE, "encode", "img");
    // The second argument, `where`, is not passed on: encode gets null in its place.
    return answer(image::encode(args[0].cell, nullptr, FORMAT));
}

RoutineValue image_decode(const RoutineValue* args, i32) { return answer(image::decode(args[0].cell)); }

RoutineValue zirbin_encode(const RoutineValue* args, i32) {
    require(args[1].cell, TYPE_LOGIC, "encode*", "compact?");
    // A true compact? picks encode_cp; a false one picks encode.
    return answer(logic::get(args[1].cell) ? zirbin::encode_cp(args[0].cell) : zirbin::encode(args[0].cell));
}

// decode payload: a file! or url! is read as binary first (by `read/binary`,
// so both go where the language's read takes them); a single decoded value
// is answered itself, several as their block.
RoutineValue zirbin_decode(const RoutineValue* args, i32) {
    // The argument is pushed so that the read's result can take its cell.
    Cell* payload = stack::push(args[0].cell);
    u32 t = TYPE_OF(payload);
    if (t == TYPE_FILE || t == TYPE_URL) {
        static const char text[] = "read/binary";
        Cell* code = stack::push_slot();
        cell::init(code, TYPE_UNSET);
        lexer::transcode(code, reinterpret_cast<const u8*>(text), i64(sizeof text - 1), lexer::Options{}, nullptr,
                         nullptr, nullptr, nullptr);
        // Appending the payload makes the code `read/binary <payload>`. The read's result lands at
        // the top taken just below.
        block::zs_append(code, payload);
        Cell* result = stack::top;
        interpreter::eval_block(code, false);
        stack::raise_pending();
        *payload = *result;
        stack::top = payload + 1;
    }
    // Anything but a binary with more than 10 bytes left fails as invalid data, so a binary of
    // exactly 10 bytes is refused.
    if (TYPE_OF(payload) != TYPE_BINARY || series::rest_length(payload) <= 10)
        fire(ERR_SCRIPT, "invalid-data", payload);
    Cell* out = stack::push_slot();
    cell::init(out, TYPE_UNSET);
    // The decoded values go into a fresh block. With exactly one value, that value replaces the
    // block: a payload holding 42 answers 42, while one holding 1 2 answers [1 2].
    block::make_at(out, 1);
    zirbin::decode_binary(payload, out);
    if (block::zs_length_q(out) == 1) *out = *block::cell_at(out->w2, out->w1);
    return answer(out);
}

// unescape str: the JSON reader's decoding of a string's escapes, in place.
RoutineValue json_unescape(const RoutineValue* args, i32) {
    require(args[0].cell, TYPE_STRING, "unescape", "str");
    Cell* str = stack::push(args[0].cell);
    json::unescape(str);
    return answer(str);
}

// The names that boot-value answers with routines, each given as its name, spec text and entry.
// routine_index is parallel to this array, so its entries follow this order.
const BootRoutine boot_routines[] = {
    {"gc-active?", R"("Whether the collector runs" return: [logic!])", gc_active},
    {"gc-series-cycles", R"("The collections done" return: [integer!])", gc_series_cycles},
    {"gc-nodes-cycles", R"("The collections that gave node frames back" return: [integer!])", gc_nodes_cycles},
    {"float-flags", R"(pretty? [logic!] full? [logic!])", float_flags},
    {"encode-png", R"(img [image!] where [any-type!])", image_encode<image_backend::FORMAT_PNG>},
    {"encode-jpeg", R"(img [image!] where [any-type!])", image_encode<image_backend::FORMAT_JPEG>},
    {"encode-bmp", R"(img [image!] where [any-type!])", image_encode<image_backend::FORMAT_BMP>},
    {"encode-gif", R"(img [image!] where [any-type!])", image_encode<image_backend::FORMAT_GIF>},
    {"encode-tiff", R"(img [image!] where [any-type!])", image_encode<image_backend::FORMAT_TIFF>},
    {"decode-image", R"(data [any-type!])", image_decode},
    {"zirbin-encode", R"(data [any-type!] compact? [logic!])", zirbin_encode},
    {"zirbin-decode", R"(payload [any-type!])", zirbin_decode},
    {"json-unescape", R"(str [string!])", json_unescape},
};

// The routine table's index of each boot routine, added once per process.
i32 routine_index[std::size(boot_routines)] = {};
// Parallel to backend_routines. A zero entry means the routine has not yet been added to the
// interpreter.
std::vector<i32> backend_index;

// Adds the entry to the interpreter's routine table only the first time it is asked for, keeping
// the index in `index`, so repeated lookups reuse one routine slot. The spec text is read into a
// fresh 4-cell block. A routine whose returns is RETURNS_NONE takes its arguments as cells.
Cell* push_routine(const BootRoutine& r, i32& index) {
    if (!index) index = interpreter::add_routine(r.entry);
    Cell* spec = stack::push_slot();
    cell::init(spec, TYPE_UNSET);
    block::make_at(spec, 4);
    const char* p = r.spec;
    actions::read_spec(spec, p, false);
    bool cells = r.returns == routine::RETURNS_NONE;
    return routine::push(spec, nullptr, index, r.returns, cells);
}

// --- Values -----------------------------------------------------------------------

Cell* push_text(std::string_view text, u32 type = TYPE_STRING) {
    // Loads the text through file::load_os_text as a string! by default, or as the type asked for,
    // such as file! for the executable's path.
    Cell* out = stack::push_slot();
    cell::init(out, TYPE_UNSET);
    file::load_os_text(out, reinterpret_cast<const u8*>(text.data()), i64(text.size()), type);
    return out;
}

// The first value of a text read by the lexer.
Cell* push_loaded(std::string_view text) {
    Cell* out = stack::push_slot();
    cell::init(out, TYPE_UNSET);
    lexer::transcode(out, reinterpret_cast<const u8*>(text.data()), i64(text.size()), lexer::Options{}, nullptr,
                     nullptr, nullptr, nullptr);
    // Text that loads no value gives none. Otherwise the first value replaces the block, and any
    // further values are dropped.
    if (block::zs_length_q(out) < 1) cell::init(out, TYPE_NONE);
    else *out = *block::cell_at(out->w2, out->w1);
    // Cuts the stack back to this one cell, dropping anything the lexer left above it.
    stack::top = out + 1;
    return out;
}

// The moment of the build as date text: "10-Dec-2026/02:53:00".
std::string build_date_text() {
    // __DATE__ has the month at offset 0, a space-padded day at 4 and the year at 7. A padded day
    // such as " 5" loses its space, and the text ends with a slash and __TIME__.
    const char* d = __DATE__;   // "Dec 10 2026"
    std::string day(d + 4, 2);
    if (day[0] == ' ') day.erase(0, 1);
    return day + "-" + std::string(d, 3) + "-" + std::string(d + 7, 4) + "/" + __TIME__;
}

// The commit's moment (Unix seconds) as a date! in UTC, or none when
// unknown. Made from the count, as `to date!` makes it: asking the C library
// for the date would read the system's time zone first.
Cell* push_commit_date() {
    // An empty ZIR_GIT_TIME gives none. Text that is not a number gives 0 seconds through strtoll.
    std::string_view seconds = ZIR_GIT_TIME;
    if (seconds.empty()) return stack::push(&none::value);
    return date::push_from_epoch(std::strtoll(std::string(seconds).c_str(), nullptr, 10));
}

// A text of the build's description as a value: none when empty.
Cell* push_described(std::string_view text, bool load) {
    // `load` chooses between the lexer's first value (used for the commit and the count) and plain
    // string text.
    if (text.empty()) return stack::push(&none::value);
    return load ? push_loaded(text) : push_text(text);
}

std::string executable_path() {
    char buffer[4096];
    // The /proc/self/exe link names the running executable. readlink adds no terminator, so n
    // gives the length.
    ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer);
    if (n > 0) return std::string(buffer, size_t(n));
    // When the link cannot be read, args[0] is used instead, or empty text when there are no
    // arguments.
    return process.args.empty() ? std::string() : process.args[0];
}

// boot-value name: see system.hpp.
i32 boot_value(i32, const i32*) {
    const Cell name = *stack::arguments;
    if (!any_word_q(TYPE_OF(&name))) fire(ERR_SCRIPT, "invalid-arg", &name);
    const std::string n(symbol::spelling(i32(name.w2)));
    Cell* out = nullptr;
    if (n == "errors") out = stack::push(catalog::errors());
    else if (n == "standard-error") out = stack::push(catalog::standard_error());
    else if (n == "command-line") out = push_text(command_line_text());
    else if (n == "current-dir") {
        out = file::get_current_dir();
        cell::set_type(out, TYPE_FILE);
    } else if (n == "executable") out = push_text(executable_path(), TYPE_FILE);
    else if (n == "build-date") out = push_loaded(build_date_text());
    else if (n == "git-branch") out = push_described(ZIR_GIT_BRANCH, false);
    else if (n == "git-commit") out = push_described(*ZIR_GIT_COMMIT ? "#" ZIR_GIT_COMMIT : "", true);
    else if (n == "git-date") out = push_commit_date();
    else if (n == "git-message") out = push_described(ZIR_GIT_SUBJECT, false);
    else if (n == "git-commits") out = push_described(ZIR_GIT_COUNT, true);
    else if (n == "arguments") {
        // The arguments as the system handed them over, the program's name
        // left out.
        out = stack::push_slot();
        cell::init(out, TYPE_UNSET);
        // Sized for every argument, although the first one (the program) is skipped below.
        block::make_at(out, i64(process.args.size()));
        for (size_t i = 1; i < process.args.size(); i++) {
            // Each pushed string is dropped from the stack once it has been appended to the block.
            stack::KeepTop keep;
            block::zs_append(out, push_text(process.args[i]));
        }
    } else if (n == "null-handle") out = handle::push_null();
    else if (n == "words") out = object::push(context::global, u32(-1));
    else {
        for (size_t k = 0; k < std::size(boot_routines) && !out; k++)
            if (n == boot_routines[k].name) out = push_routine(boot_routines[k], routine_index[k]);
        // Resized on every lookup to follow backend_routine_count; new entries start at zero,
        // meaning not yet added.
        backend_index.resize(backend_routine_count);
        for (size_t k = 0; k < backend_routine_count && !out; k++)
            if (n == backend_routines[k].name) out = push_routine(backend_routines[k], backend_index[k]);
    }
    if (!out) fire(ERR_SCRIPT, "invalid-arg", &name);
    stack::set_last(out);
    stack::keep();
    return 0;
}

// --- Hooks ------------------------------------------------------------------------

const Cell* field_in(const Cell* holder, i32 symbol) {
    // Only an object!, port! or error! holder has fields. Any other value, or a word missing from
    // the holder, answers null.
    u32 t = TYPE_OF(holder);
    if (t != TYPE_OBJECT && t != TYPE_PORT && t != TYPE_ERROR) return nullptr;
    i32 i = context::find_word(holder->w1, symbol, true);
    return i < 0 ? nullptr : context::value_at(context::cell_of(holder->w1), i);
}

// The field words the hooks walk, made when the hooks are connected (at
// every initialisation) so that a read never makes a symbol: the hooks run
// inside mold and the like, where no allocation may happen.
enum Field : i32 {
    F_SYSTEM, F_LOCALE, F_MONTHS, F_CURRENCIES, F_LIST, F_OPTIONS, F_MONEY_DIGITS, F_STANDARD, F_PORT,
    F_URL_PARTS, F_SCHEMES, F_STATE, F_CALLBACKS, F_BITS, F_STACK_TRACE, F_CONSOLE, F_SIZE, F_URL_PARSER,
    F_PARSE_URL, F_COUNT
};
const char* const field_names[F_COUNT] = {"system",   "locale", "months",   "currencies", "list",
                                          "options",  "money-digits", "standard", "port", "url-parts",
                                          "schemes",  "state",  "callbacks", "bits", "stack-trace",
                                          "console",  "size",   "url-parser", "parse-url"};
i32 field_symbols[F_COUNT] = {};

const Cell* walk(std::initializer_list<Field> path) {
    // Until connect_hooks has run, every walk answers null.
    if (!field_symbols[F_SYSTEM]) return nullptr;
    i32 slot = context::find_word(context::global, field_symbols[F_SYSTEM], false);
    if (slot < 0) return nullptr;
    const Cell* at = context::value_at(context::cell_of(context::global), slot);
    // Stops at the first step that is missing or not a holder, and then answers null. For example,
    // months() answers null when system/locale is not an object.
    for (Field f : path)
        if (!(at = field_in(at, field_symbols[f]))) break;
    return at;
}

const Cell* months() { return walk({F_LOCALE, F_MONTHS}); }
const Cell* currencies() { return walk({F_LOCALE, F_CURRENCIES, F_LIST}); }
const Cell* money_digits() { return walk({F_OPTIONS, F_MONEY_DIGITS}); }

const Cell* port_value(port::SystemValue which) {
    switch (which) {
        case port::STANDARD_PORT: return walk({F_STANDARD, F_PORT});
        case port::URL_PARTS: return walk({F_STANDARD, F_URL_PARTS});
        case port::SCHEMES: return walk({F_SCHEMES});
    }
    return nullptr;
}

i32 callback_bits() {
    const Cell* bits = walk({F_STATE, F_CALLBACKS, F_BITS});
    // A missing or non-integer system/state/callbacks/bits reads as 0.
    return bits && TYPE_OF(bits) == TYPE_INTEGER ? integer::get(bits) : 0;
}

i32 stack_trace_depth() {
    const Cell* depth = walk({F_STATE, F_STACK_TRACE});
    // A depth that is missing, not an integer, zero or negative reads as 0.
    return depth && TYPE_OF(depth) == TYPE_INTEGER && integer::get(depth) > 0 ? integer::get(depth) : 0;
}

i32 console_width() {
    const Cell* size = walk({F_CONSOLE, F_SIZE});
    // Only the pair's x is used; a missing value or a value that is not a pair reads as 0.
    return size && TYPE_OF(size) == TYPE_PAIR ? pair::x_of(size) : 0;
}

// url::parse_url: the library's `url-parser/parse-url` run on the url in a
// function frame of its own, as the library's functions are called from the
// runtime. While the library lacks it, `internal not-done`.
void parse_url(const Cell* url, Cell* result) {
    // url-parser is looked up directly in the global context, not under system.
    i32 slot = context::find_word(context::global, field_symbols[F_URL_PARSER], false);
    const Cell* parser = slot < 0 ? nullptr : context::value_at(context::cell_of(context::global), slot);
    const Cell* found = parser ? field_in(parser, field_symbols[F_PARSE_URL]) : nullptr;
    if (!found || TYPE_OF(found) != TYPE_FUNCTION) fire(ERR_INTERNAL, "not-done");
    // Held as a collector root while the call below runs.
    collector::RootCell fn(*found);
    Cell name;
    series::make_word(&name, field_symbols[F_PARSE_URL]);
    Cell* mark = stack::top;
    // Marks a frame named parse-url and pushes the url as its one argument, then fills the frame,
    // calls and unwinds. The result is the cell left on top; it is copied out before the stack is
    // cut back to `mark`.
    stack::mark_func(u32(field_symbols[F_PARSE_URL]), 0, fn->w1);
    stack::push(url);
    interpreter::fill_frame(fn.get(), 1);
    interpreter::call_function(fn.get(), 0, &name, 0);
    stack::unwind_func_last();
    *result = *(stack::top - 1);
    stack::top = mark;
}

}  // namespace

// Walks `system` and then each named field. Only the first 8 steps are used, and any more are
// ignored. Unlike walk, it makes symbols, so it allocates.
const Cell* system_field(std::initializer_list<const char*> path) {
    // Symbols first: making one may allocate, and no cell address is held yet.
    i32 symbols[8];
    i32 n = 0;
    i32 system_symbol = symbol::make("system");
    for (const char* step : path)
        if (n < 8) symbols[n++] = symbol::make(step);
    i32 slot = context::find_word(context::global, system_symbol, false);
    if (slot < 0) return nullptr;
    const Cell* at = context::value_at(context::cell_of(context::global), slot);
    for (i32 i = 0; i < n && at; i++) at = field_in(at, symbols[i]);
    return at;
}

// Joins all the arguments, including the program's path, with single spaces. An empty argument, or
// one holding a space or tab, is wrapped in double quotes: the arguments prog, a b and an empty
// one give prog "a b" "".
std::string command_line_text() {
    std::string line;
    for (size_t i = 0; i < process.args.size(); i++) {
        const std::string& a = process.args[i];
        if (i) line += ' ';
        bool quote = a.empty() || a.find_first_of(" \t") != std::string::npos;
        if (quote) line += '"';
        line += a;
        if (quote) line += '"';
    }
    return line;
}

void define_boot_native() {
    // natives::count is raised to BOOT_SLOT when it is lower, so the slot is counted as in use.
    natives::table[BOOT_SLOT - 1] = reinterpret_cast<action::Generic>(&boot_value);
    if (natives::count < BOOT_SLOT) natives::count = BOOT_SLOT;
    stack::KeepTop restore;
    Cell* made = stack::push_slot();
    cell::init(made, TYPE_UNSET);
    // The native is made from a 2-cell block: its spec block followed by its slot number as an
    // integer.
    block::make_at(made, 2);
    Cell* spec = stack::push_slot();
    cell::init(spec, TYPE_UNSET);
    block::make_at(spec, 4);
    const char* p = R"("Answers what start-up takes from the runtime at start-up" name [word!])";
    actions::read_spec(spec, p, false);
    block::zs_append(made, spec);
    Cell slot;
    integer::make_at(&slot, BOOT_SLOT);
    block::zs_append(made, &slot);
    Cell* value = native::make(nullptr, made, TYPE_NATIVE);
    Cell word = *word::load("boot-value");
    // Binds the global word boot-value to the native; finish_boot unbinds it when start-up ends.
    context::set(&word, value);
    connect_hooks();
}

void connect_hooks() {
    // The symbols are made in Field order, so field_symbols[f] matches field_names[f], and they
    // exist before any hook is installed.
    for (i32 f = 0; f < F_COUNT; f++) field_symbols[f] = symbol::make(field_names[f]);
    date::locale_months = months;
    money::locale_currencies = currencies;
    money::option_money_digits = money_digits;
    port::system_value = port_value;
    interpreter::callback_bits = callback_bits;
    error::stack_trace_depth = stack_trace_depth;
    error::console_width = console_width;
    url::parse_url = parse_url;
}

void finish_boot() {
    Cell word = *word::load("boot-value");
    // Setting boot-value to unset leaves the native unreachable through that word after start-up.
    context::set(&word, &unset::value);
    // system/lexer/exit-states is copied into lexer::exit_states only when it is a block.
    // Otherwise the lexer keeps the value it had.
    if (const Cell* states = system_field({"lexer", "exit-states"}))
        if (TYPE_OF(states) == TYPE_BLOCK) lexer::exit_states = *states;
}

}  // namespace boot
}  // namespace zir
