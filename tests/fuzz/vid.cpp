// Fuzz target: the layout dialect, with the library booted from the
// program's own image and the collector active.
//
// The input's bytes become a string (decoded as UTF-8 where well formed,
// else byte by byte) that `transcode` turns into a block; text it refuses
// is skipped. `layout` lays the block out twice, with `system/view/silent?`
// off and on. Its answer must be a window face whose pane is a block of
// faces, or a language error: `VID - invalid syntax at:`, or any error of
// code the dialect runs (`do`, `at`, `with`, `init`, an actor called at
// once, a reaction). Silent, the syntax errors stop the layout quietly, so
// only other errors may come out. After every input the stacks must be
// where they were. Anything else aborts.
//
// The dialect runs the input's code, so after booting the global words that
// reach files, processes, the terminal or the clock are unset, the view
// words that open windows or wait with them, and the event loop itself
// answers at once; the step budget ends a loop that does not, and the memory
// ceiling a program that grows without end.
//
// Seeds: tests/fuzz/seeds/vid, layouts of the dialect's keywords and options.

#include "library_fuzz.hpp"

using namespace zir;

namespace {

const char* const withdrawn[] = {
    "read", "write", "delete", "rename", "open", "close", "create", "update", "query", "open?", "call",
    "browse", "wait", "quit", "halt", "q", "ask", "input", "save", "load", "do-file", "set-env", "change-dir",
    "make-dir", "what-dir", "list-env", "get-env", "print", "prin", "probe", "now", "launch", "echo",
    "secure", "cli-console-ctx", "zir-complete-ctx", "expand-directives", "debug", "trace", "profile",
    "view", "show", "unview", "do-events", "stop-events", "alert", "request-file", "request-dir",
    "request-font", "help", "?", "dump-face", "TUI-helpers", "send-event", "send-event-os", nullptr,
};

const char setup[] = R"(
	system/view/platform/do-event-loop: func [no-wait] [false]
)";

// 0: laid out (or stopped quietly); 1: text `transcode` refuses; 2: an
// error raised by the layout; anything else is a fault. The checks live in
// a function's locals, out of reach of the input's code.
const char program[] = R"(
	do function [] [
		b: try [transcode fuzz-input]
		if error? :b [return 1]
		answer: 0
		foreach silent [#(false) #(true)] [
			system/view/silent?: silent
			w: try [layout b]
			system/view/silent?: false
			case [
				error? :w [answer: max answer 2]
				not all [object? :w w/type = 'window block? w/pane] [return 10]
				true [foreach f w/pane [unless face? :f [return 11]]]
			]
		]
		answer
	]
)";

const library_fuzz::Check check{"vid", program, 2, 100000, 20000, withdrawn, setup, i64(32) << 20};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    library_fuzz::run_input(check, data, size);
    return 0;
}
