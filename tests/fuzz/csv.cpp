// Fuzz target: load-csv and to-csv, with the library booted from the
// program's own image and the collector active.
//
// The input bytes become a string (invalid UTF-8 replaced), which the
// library function `csv-fuzz` below reads with load-csv plainly and with
// /header, /as-records, /as-columns, /flat, /trim, another delimiter and
// another quote character. Every answer must be a block, a map or an error
// value; the only error raised may be the one /header gives text too small
// for a header. What plain load-csv accepts must survive to-csv and a second
// load-csv unchanged, case included. Anything else, or a language error
// escaping the check, aborts.

#include <cstdio>
#include <cstdlib>
#include <string>

#include "boot/boot_image.hpp"
#include "boot/startup.hpp"
#include "datatypes/context.hpp"
#include "datatypes/logic.hpp"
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

const char* const checker = R"(
csv-fuzz: func [text [string!] /local may-raise code r raised] [
	foreach [may-raise code] [
		no [load-csv text]
		yes [load-csv/header text]
		no [load-csv/as-records text]
		yes [load-csv/header/as-records text]
		no [load-csv/as-columns text]
		no [load-csv/flat text]
		no [load-csv/trim text]
		no [load-csv/with text #";"]
		no [load-csv/with text "ab"]
		no [load-csv/quote text #"'"]
	][
		raised: true
		r: try [set/any 'r do code raised: false :r]
		if raised [
			unless all [
				may-raise
				r/type = 'user
				r/arg1 = "CSV data are too small to use /HEADER refinement"
			][print ["raised:" mold code mold r] return false]
		]
		unless any [block? :r map? :r error? :r] [print ["answered:" mold code mold :r] return false]
	]
	r: load-csv text
	if all [block? r not r == load-csv to-csv r] [print ["not kept by a round trip:" mold r] return false]
	true
]
)";

const char* const call = "csv-fuzz fuzz-data";

[[noreturn]] void broken(const std::string& what, const u8* data, size_t size) {
    std::fprintf(stderr, "csv fuzz: %s\ninput: %.*s\n", what.c_str(), int(size), reinterpret_cast<const char*>(data));
    std::abort();
}

void eval_text(const char* text, const u8* data, size_t size) {
    Cell* code = stack::push_slot();
    cell::init(code, TYPE_UNSET);
    lexer::transcode(code, reinterpret_cast<const u8*>(text), i64(std::char_traits<char>::length(text)),
                     lexer::Options{}, nullptr, nullptr, nullptr, nullptr);
    Cell* result = stack::top;
    try {
        interpreter::eval_block(code, false);
    } catch (const LanguageError&) {
        broken("a language error escaped the check", data, size);
    }
    if (data && !(TYPE_OF(result) == TYPE_LOGIC && result->w1 == 1)) broken("a check failed", data, size);
}

struct Job {
    const u8* data;
    size_t size;
};

void* on_thread(void* p) {
    static bool booted = false;
    const Job& job = *static_cast<Job*>(p);
    interpreter::set_machine_stack();
    if (!booted) {
        boot::start(boot::EMBEDDED_IMAGE, boot::EMBEDDED_IMAGE_SIZE);
        if (stack::pending != 0) std::abort();
        Cell* booted_top = stack::top;
        eval_text(checker, nullptr, 0);
        stack::top = booted_top;
        booted = true;
    }
    Cell* base = stack::top;
    Cell* text = stack::push_slot();
    cell::init(text, TYPE_UNSET);
    string::make_at(text, i64(job.size) + 1, 1);
    string::append_utf8_lenient(text, job.data, i64(job.size));
    Cell w = *word::load("fuzz-data");
    context::set(&w, text);
    eval_text(call, job.data, job.size);
    if (parse::rule_head != 0 || parse::input_head != 0) broken("the parse stacks not empty", job.data, job.size);
    context::set(&w, &unset::value);
    stack::top = base;
    return nullptr;
}

}  // namespace

// Inputs run on a large stack (a thread's), as programs do.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Job job{data, size};
    fuzz::on_big_stack(64, on_thread, &job);
    return 0;
}
