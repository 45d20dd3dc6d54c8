// Fuzz target: the rich-text dialect, with the library booted from the
// program's own image and the collector active.
//
// The input's bytes become a string (decoded as UTF-8 where well formed,
// else byte by byte) that `load` turns into a block; text it refuses is
// skipped. `rtd-layout/only` then lays the block out. Its answer must be a
// block of the text and its ranges, every range a pair inside the text; or
// an error: `rtd-invalid-syntax`, `rtd-no-match`, or another language error
// raised by a style's arguments (a font spec `make` refuses, say), caught by
// `try` like any other. The walk has a step budget, so a rule that stops
// moving ends as `internal limit-hit`, not as a hang. After every input the
// stacks must be where they were. Anything else aborts.
//
// Seeds: tests/fuzz/seeds/rtd, the dialect's own examples.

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
#include "fuzz_support.hpp"

using namespace zir;

namespace {

// 0: laid out; 1: text `load` refuses; 2: an error raised by the layout;
// anything else is a fault.
const char program[] = R"(
	b: try [load fuzz-input]
	either error? :b [1] [
		unless block? :b [b: reduce [:b]]
		r: try [rtd-layout/only b]
		case [
			error? :r [2]
			not all [block? :r 2 = length? r string? first r block? second r] [
				print ["a wrong answer:" mold/part :r 300] 10
			]
			true [
				n: length? first r
				bad: none
				foreach v second r [
					if pair? :v [
						if any [v/x < 1 v/y < 0 v/x + v/y > (n + 1)] [bad: v]
					]
				]
				either bad [print ["a range outside the text:" bad n] 11] [0]
			]
		]
	]
)";

constexpr i64 STEPS = 200000;

[[noreturn]] void broken(const char* what, const u8* data, size_t size) {
    std::fprintf(stderr, "rtd fuzz: %s for %zu bytes: ", what, size);
    for (size_t i = 0; i < size && i < 400; i++) std::fprintf(stderr, "%02x", data[i]);
    std::fprintf(stderr, "\n");
    std::abort();
}

struct Job {
    const u8* data;
    size_t size;
};

void run(const u8* data, size_t size) {
    stack::Checkpoint checkpoint;
    Cell* input = stack::push_slot();
    cell::init(input, TYPE_UNSET);
    string::zs_make_at(input, i64(size));
    string::append_utf8_lenient(input, data, i64(size));
    Cell name = *word::load("fuzz-input");
    context::set(&name, input);
    Cell* code = stack::push_slot();
    cell::init(code, TYPE_UNSET);
    lexer::transcode(code, reinterpret_cast<const u8*>(program), i64(sizeof program - 1), lexer::Options{},
                     nullptr, nullptr, nullptr, nullptr);
    Cell* result = stack::top;
    parse::round_budget = 20000;
    interpreter::set_step_budget(STEPS);
    try {
        interpreter::eval_block(code, false);
    } catch (const LanguageError&) {
        broken("an error escaped try", data, size);
    }
    interpreter::set_step_budget(-1);
    parse::round_budget = 0;
    if (stack::pending != 0) broken("an exit left pending", data, size);
    if (stack::top != result + 1) broken("the value stack moved", data, size);
    if (TYPE_OF(result) != TYPE_INTEGER || integer::get(result) > 2) broken("a wrong answer", data, size);
    if (stack::arguments != checkpoint.arguments || stack::call_top != checkpoint.call_top)
        broken("frames left open", data, size);
    if (parse::rule_head != 0 || parse::input_head != 0) broken("the parse stacks not empty", data, size);
    context::set(&name, &unset::value);
    stack::top = checkpoint.top;
}

void* on_thread(void* p) {
    static bool booted = false;
    interpreter::set_machine_stack();
    if (!booted) {
        boot::start(boot::EMBEDDED_IMAGE, boot::EMBEDDED_IMAGE_SIZE);
        if (stack::pending != 0) std::abort();
        booted = true;
    }
    const Job* job = static_cast<const Job*>(p);
    run(job->data, job->size);
    return nullptr;
}

}  // namespace

// Layout runs on a large stack (a thread's), as in the program.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Job job{data, size};
    fuzz::on_big_stack(256, on_thread, &job);
    return 0;
}
