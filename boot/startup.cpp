// Start-up: see startup.hpp.
#include "boot/startup.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "boot/boot_image.hpp"
#include "boot/routines.hpp"
#include "boot/runtime_init.hpp"
#include "boot/system.hpp"
#include "runtime/roots.hpp"

#include "datatypes/block.hpp"
#include "datatypes/function.hpp"
#include "datatypes/series.hpp"
#include "datatypes/stack.hpp"
#include "datatypes/string.hpp"
#include "datatypes/symbol.hpp"
#include "datatypes/word.hpp"
#include "evaluator/body_plans.hpp"
#include "evaluator/interpreter.hpp"
#include "loader/lexer.hpp"
#include "loader/zirbin.hpp"
#include "runtime/collector.hpp"
#include "runtime/fire.hpp"

namespace zir {
namespace boot {

// Holds the command line. script_path reads it here, and in system.cpp command_line_text and
// boot-value's `arguments` and `executable` read it too.
Process process;

namespace {

// Reads the file at `path` in 64 KiB chunks, appending each chunk to `out` until read answers 0.
// It answers false when open or any read fails, and `out` may then already hold part of the file.
// The descriptor is closed on every return after a successful open, and O_CLOEXEC keeps it from
// child processes.
bool read_whole(const std::string& path, std::vector<u8>* out) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    u8 chunk[65536];
    for (;;) {
        ssize_t n = read(fd, chunk, sizeof chunk);
        if (n < 0) {
            close(fd);
            return false;
        }
        if (n == 0) break;
        out->insert(out->end(), chunk, chunk + n);
    }
    close(fd);
    return true;
}

// Whether the block begins with the header word `Zir` and its block.
bool has_header(const Cell* code) {
    // With fewer than two values left from the block's position, there is no room for both the
    // word and its block.
    if (series::rest_length(code) < 2) return false;
    const Cell* first = block::cell_at(code->w2, code->w1);
    const Cell* second = block::cell_at(code->w2, i64(code->w1) + 1);
    if (TYPE_OF(first) != TYPE_WORD || TYPE_OF(second) != TYPE_BLOCK) return false;
    // Both sides go through symbol::resolve, so the match is made on resolved symbols, not on raw
    // symbol ids.
    return symbol::resolve(i32(first->w2)) == symbol::resolve(symbol::make("Zir"));
}

}  // namespace

void start(const u8* image, i64 length) {
    // Development switch: ZIR_BODY_PLANS=0 walks every loop round, for
    // comparing the two ways.
    if (const char* plans = getenv("ZIR_BODY_PLANS"); plans && plans[0] == '0' && !plans[1])
        interpreter::body_plans = false;
    const char* folder = getenv("ZIR_LIBRARY");
    // An unset or empty ZIR_LIBRARY selects the boot image. load_library reads the same variable
    // again, and both must agree for the specs to be handled right.
    bool from_image = !(folder && *folder);
    runtime::init(from_image);
    // When the library left an exit pending, start returns before the stress set-up.
    if (!load_library(image, length)) return;
    if constexpr (collector::STRESS) {
        const char* given = getenv("ZIR_STRESS_SEED");
        // An empty or unset variable falls back to the clock. A value that is not a number gives
        // seed 0 through strtoul.
        u32 seed = given && *given ? u32(strtoul(given, nullptr, 10)) : u32(time(nullptr));
        // A period from 4 to 64 allocations: short enough that every script
        // collects in the middle of its natives, long enough that the
        // largest scripts finish within their time under the sanitizers (at
        // a period of 1 or 2 the view's scripts take minutes). The unit
        // suite collects at every allocation.
        u32 mixed = seed * 2654435761u;
        // The multiplication wraps modulo 2^32. The top 6 bits give 0..63, and modulo 61 they give
        // 0..60, so the period is 4..64. For example, mixed >> 26 = 63 gives 63 % 61 = 2, and the
        // period is 6.
        collector::stress_period = 4 + (mixed >> 26) % 61;
        fprintf(stderr, "stress seed %u (ZIR_STRESS_SEED), period %u\n", seed, collector::stress_period);
    }
}

bool load_library(const u8* image, i64 length) {
    const char* folder = getenv("ZIR_LIBRARY");
    // recording is on only while the image or the sources load, and it is off before any statement
    // runs.
    recording = true;
    if (!(folder && *folder)) load_image(image, length);
    else load_sources(library_files(folder));
    // Whichever way runtime::init chose, adopt_specs is off from here on.
    zirbin::adopt_specs = false;
    recording = false;
    // The collector is switched on here, after loading and before any library statement runs.
    collector::active = true;
    define_routines();
    // library_bodies is set only for the duration of run_statements.
    function::library_bodies = true;
    run_statements();
    function::library_bodies = false;
    // With an exit pending (for example from quit), finish_boot is skipped. boot-value then stays
    // bound, and the lexer's exit states are not taken from system.
    if (stack::pending != 0) return false;
    finish_boot();
    interpreter::plans::make_unseen_rows();
    return true;
}

const std::string* script_path() {
    for (size_t i = 1; i < process.args.size(); i++) {
        const std::string& a = process.args[i];
        // Any argument longer than one character that starts with '-' is taken as an option. A
        // lone "-" counts as the script.
        if (a.size() > 1 && a[0] == '-') continue;
        return &a;
    }
    return nullptr;
}

volatile sig_atomic_t script_running = 0;

void launch_console() {
    static const char text[] = "cli-console-ctx/launch";
    // The stack top is put back on return, dropping the cell that eval_source leaves.
    stack::KeepTop restore;
    // Passing true marks the loaded block as library code.
    eval_source(reinterpret_cast<const u8*>(text), i64(sizeof text - 1), true);
}

Cell* eval_source(const u8* text, i64 size, bool library) {
    // The lexer fills this slot with the block of loaded values, and on success the slot ends up
    // holding the result instead.
    Cell* code = stack::push_slot();
    cell::init(code, TYPE_UNSET);
    lexer::transcode(code, text, size, lexer::Options{}, nullptr, nullptr, nullptr, nullptr);
    if (library) block::mark_library(code->w2);
    // Skipping the header only moves the block's position, by two values: the word and its block.
    if (has_header(code)) code->w1 += 2;
    // The evaluation's result lands at the current top, one cell above `code`. On success it is
    // copied down into `code`, and the stack is cut back to that one cell.
    Cell* result = stack::top;
    interpreter::eval_block(code, false);
    // With an exit pending, the stack stays as the evaluation left it, and `code` still holds the
    // block.
    if (stack::pending == 0) {
        *code = *result;
        stack::top = code + 1;
    }
    return code;
}

Cell* do_file(const std::string& path) {
    std::vector<u8> text;
    if (!read_whole(path, &text)) {
        // The path is pushed as a UTF-8 string and then retyped to file!, so the error names it as
        // a file.
        Cell* name = string::load_push(reinterpret_cast<const u8*>(path.data()), i64(path.size()),
                                       string::ENCODING_UTF8);
        cell::set_type(name, TYPE_FILE);
        fire(ERR_ACCESS, "cannot-open", name);
    }
    return eval_source(text.data(), i64(text.size()));
}

}  // namespace boot
}  // namespace zir
