// Shared by the fuzz targets that run library code: the library is booted
// from the program's own image (the collector active) on the first input,
// then a checking program runs with the word `fuzz-input` holding the
// input's bytes as a string (decoded as UTF-8 where well formed, else byte
// by byte, so that every input gets through). The program answers an
// integer from 0 to `last_answer`; any other answer, a language error
// escaping it, a pending exit, or stacks and frames not back where they
// were aborts with the input in hexadecimal.
#pragma once

#include <cstdio>
#include <cstdlib>

#include "boot/boot_image.hpp"
#include "boot/startup.hpp"
#include "datatypes/context.hpp"
#include "datatypes/integer.hpp"
#include "datatypes/stack.hpp"
#include "datatypes/string.hpp"
#include "datatypes/unset.hpp"
#include "datatypes/word.hpp"
#include "evaluator/interpreter.hpp"
#include "evaluator/parse.hpp"
#include "loader/lexer.hpp"
#include "runtime/fire.hpp"
#include "runtime/memory.hpp"
#include "fuzz_support.hpp"

namespace zir::library_fuzz {

struct Check {
    const char* name;      // the target's name, in its reports
    const char* program;   // the checking program's text
    i64 last_answer;       // the greatest integer the program may answer
    i64 steps;             // the interpreter's step budget; 0: none
    i64 parse_rounds;      // parse's round budget; 0: none
    // For programs that run code from the input: global words unset after
    // booting (what reaches files, processes, the terminal or the clock),
    // null-terminated; a program run once after booting, before they are
    // unset; a ceiling on the memory taken from the system and on the bytes
    // allocated during one input (0: none).
    const char* const* withdrawn = nullptr;
    const char* setup = nullptr;
    i64 memory = 0;
};

struct Job {
    const Check* check;
    const u8* data;
    size_t size;
};

[[noreturn]] inline void broken(const Job& job, const char* what) {
    std::fprintf(stderr, "%s fuzz: %s for %zu bytes: ", job.check->name, what, job.size);
    for (size_t i = 0; i < job.size && i < 400; i++) std::fprintf(stderr, "%02x", job.data[i]);
    std::fprintf(stderr, "\n");
    std::abort();
}

// Lexes and evaluates a program's text at the top level; answers its value's cell.
inline Cell* evaluate(const char* text) {
    Cell* code = stack::push_slot();
    cell::init(code, TYPE_UNSET);
    lexer::transcode(code, reinterpret_cast<const u8*>(text), i64(std::char_traits<char>::length(text)),
                     lexer::Options{}, nullptr, nullptr, nullptr, nullptr);
    Cell* result = stack::top;
    interpreter::eval_block(code, false);
    return result;
}

// Once after booting: the setup program, then the withdrawn words.
inline void prepare(const Check& check) {
    if (check.setup) {
        stack::Checkpoint checkpoint;
        try {
            evaluate(check.setup);
        } catch (const LanguageError&) {
            std::fprintf(stderr, "%s fuzz: the setup program failed\n", check.name);
            std::abort();
        }
        stack::top = checkpoint.top;
    }
    for (const char* const* name = check.withdrawn; name && *name; name++) {
        Cell w = *word::load(*name);
        context::set(&w, &unset::value);
    }
}

inline void run(const Job& job) {
    const Check& check = *job.check;
    stack::Checkpoint checkpoint;
    Cell* input = stack::push_slot();
    cell::init(input, TYPE_UNSET);
    string::zs_make_at(input, i64(job.size));
    string::append_utf8_lenient(input, job.data, i64(job.size));
    Cell name = *word::load("fuzz-input");
    context::set(&name, input);
    parse::round_budget = check.parse_rounds;
    if (check.steps > 0) interpreter::set_step_budget(check.steps);
    if (check.memory > 0) {
        memory::os_ceiling = memory::record.os_total + check.memory;
        memory::bytes_left = check.memory;
    }
    Cell* result = nullptr;
    try {
        result = evaluate(check.program);
    } catch (const LanguageError&) {
        broken(job, "an error escaped try");
    }
    if (check.memory > 0) {
        memory::os_ceiling = 0;
        memory::bytes_left = -1;
    }
    if (check.steps > 0) interpreter::set_step_budget(-1);
    parse::round_budget = 0;
    if (stack::pending != 0) broken(job, "an exit left pending");
    if (stack::top != result + 1) broken(job, "the value stack moved");
    if (TYPE_OF(result) != TYPE_INTEGER || integer::get(result) < 0 || integer::get(result) > check.last_answer)
        broken(job, "a wrong answer");
    if (stack::arguments != checkpoint.arguments || stack::call_top != checkpoint.call_top)
        broken(job, "frames left open");
    if (parse::rule_head != 0 || parse::input_head != 0) broken(job, "the parse stacks not empty");
    context::set(&name, &unset::value);
    stack::top = checkpoint.top;
}

inline void* on_thread(void* p) {
    static bool booted = false;
    interpreter::set_machine_stack();
    if (!booted) {
        boot::start(boot::EMBEDDED_IMAGE, boot::EMBEDDED_IMAGE_SIZE);
        if (stack::pending != 0) std::abort();
        prepare(*static_cast<const Job*>(p)->check);
        booted = true;
    }
    run(*static_cast<const Job*>(p));
    return nullptr;
}

// One input, on a large stack (a thread's), as in the program.
inline void run_input(const Check& check, const u8* data, size_t size) {
    Job job{&check, data, size};
    fuzz::on_big_stack(256, on_thread, &job);
}

}  // namespace zir::library_fuzz
