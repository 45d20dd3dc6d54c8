// Fuzz target: load-json and to-json, with the library booted from the
// program's own image and the collector active.
//
// The input's bytes become a string (decoded as UTF-8 where they are well
// formed, else byte by byte, so that every input reaches the decoder) that
// load-json decodes. Its answer must be a value, the error value of text
// that is not JSON, or one of the two errors it raises: `script
// invalid-data` (a bad \u escape) and `script parse-stack` (nesting past the
// parse stack). A decoded value must come back through to-json: load-json
// of its text succeeds, and to-json writes the same text of what it gives.
// After every input the stacks must be where they were. Anything else
// aborts.
//
// Seeds: tests/fuzz/seeds/json, the JSONTestSuite's parsing cases.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "boot/boot_image.hpp"
#include "boot/startup.hpp"
#include "datatypes/block.hpp"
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

// 0: a value that comes back through to-json; 1: the error value; 2: a
// raised error of those allowed; anything else is a fault.
const char program[] = R"(
	r: try [load-json fuzz-input]
	case [
		all [error? :r r/type = 'user r/id = 'message] [1]
		error? :r [either any [r/id = 'invalid-data r/id = 'parse-stack] [2] [
			print mold :r 10
		]]
		true [
			t: to-json :r
			again: load-json t
			either all [not error? :again t == to-json :again] [0] [
				print ["no round trip:" mold t mold :again] 11
			]
		]
	]
)";

[[noreturn]] void broken(const char* what, const u8* data, size_t size) {
    std::fprintf(stderr, "json fuzz: %s for %zu bytes: ", what, size);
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
    try {
        interpreter::eval_block(code, false);
    } catch (const LanguageError&) {
        broken("an error escaped try", data, size);
    }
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

// Decoding runs on a large stack (a thread's), as in the program.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Job job{data, size};
    fuzz::on_big_stack(256, on_thread, &job);
    return 0;
}
