// Program entry.
//
// `main` only moves the program onto the evaluator's stack: evaluation runs on
// a stack of its own, large enough that deep recursion in the language is
// stopped by the evaluator's own depth check rather than by the system. The
// main thread itself moves there; no second thread is made for it: a thread
// made and ended costs a start-up 0.4 to 1.3 ms on a virtual machine (its
// creation, the wake-ups across processors, the end of a two-thread process),
// and nothing else runs beside the evaluator. Fatal signals are caught on an
// alternate stack and reported as numbered runtime errors; Ctrl-C ends the
// console silently with status 0, and stops a script named on the command
// line as a failure (the program dies of SIGINT).
//
// The evaluator's entry is the top level: it brings the runtime up, runs the
// library's top-level statements, then the console (`cli-console-ctx/launch`),
// which runs the script named on the command line or the read-eval-print loop,
// and ends the program itself.
// An error nothing caught is printed and ends the program with -2 (254); an
// exit nothing received is runtime error 95, unless it is the quit exit,
// which ends the program silently with 0.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "boot/boot_image.hpp"
#include "boot/startup.hpp"
#include "datatypes/stack.hpp"
#include "evaluator/interpreter.hpp"
#include "runtime/base.hpp"
#include "runtime/console.hpp"
#include "runtime/fault.hpp"
#include "runtime/fire.hpp"
#include "runtime/platform.hpp"

namespace {

constexpr size_t EVALUATOR_STACK_SIZE = size_t(512) << 20;   // reserved, touched on demand

// The evaluator's stack; none when the system gave none (the program then
// runs on the stack it started on).
zir::platform::MachineStack evaluator_stack;

[[noreturn]] void uncaught_exit() {
    if (zir::stack::pending == zir::boot::THROWN_QUIT) zir::runtime::error_exit(0, nullptr);
    ZIR_FAULT(zir::runtime::FAULT_NO_CATCH);
}

// Ends the program with the evaluator's status: the output flushed, no
// runtime report for a language error's status (below 0), which is the
// status as it is.
[[noreturn]] void finish(int status) {
    if (status < 0) {
        if (zir::runtime::before_fault_report) zir::runtime::before_fault_report();
        zir::console::flush();
        std::fflush(nullptr);
        _exit(status);
    }
    zir::runtime::error_exit(status, nullptr);
}

[[noreturn]] void evaluator_main(void*) {
    if (evaluator_stack.low) {
        zir::runtime::install_fault_handlers(evaluator_stack.low, evaluator_stack.guard);
        zir::interpreter::set_machine_stack(evaluator_stack.low, evaluator_stack.size);
    } else {
        zir::runtime::install_fault_handlers();
        zir::interpreter::set_machine_stack();
    }
    int status = 0;
    try {
        zir::boot::start(zir::boot::EMBEDDED_IMAGE, zir::boot::EMBEDDED_IMAGE_SIZE);
        if (zir::stack::pending != 0) uncaught_exit();
        zir::boot::launch_console();
    } catch (const zir::LanguageError& e) {
        status = zir::interpreter::report_uncaught(e);
    } catch (const std::bad_alloc&) {
        // Memory the C++ library refused outside every native's entry.
        zir::LanguageError e;
        e.id = "no-memory";
        zir::complete(e);
        status = zir::interpreter::report_uncaught(e);
    } catch (const zir::stack::PendingExit&) {
        uncaught_exit();
    }
    if (zir::stack::pending != 0) uncaught_exit();
    finish(status);
}

// The system's Ctrl-C (the line editor's raw mode makes it a key instead,
// and restores the terminal before this runs). At the console the program
// ends at once, silently, as "q" would end it. A script from the command line
// was stopped half-way, which must not pass for success: the program dies of
// the signal once this handler returns, so that the shell sees status 130
// and a shell script running it stops too.
void on_interrupt(int) {
    if (!zir::boot::script_running) _exit(0);
    signal(SIGINT, SIG_DFL);
    raise(SIGINT);   // delivered when the handler returns
}

// A standard descriptor the caller closed is taken by /dev/null opened the
// other way round: the first file the program opened would get it otherwise,
// and printed text or read input would go to that file. Writes to it fail
// (EBADF) as on the closed descriptor, and reading it ends the input.
void hold_closed_standard_descriptors() {
    for (int fd = 0; fd <= 2; fd++) {
        if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
        int held = open("/dev/null", fd == 0 ? O_WRONLY : O_RDONLY);
        if (held >= 0 && held != fd) {
            dup2(held, fd);
            close(held);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    hold_closed_standard_descriptors();
    // A closed pipe is a failed write, not a death: a child's pipe or a
    // socket fails its own operation; standard output's ends the program
    // (console::stdout_failed).
    signal(SIGPIPE, SIG_IGN);
    struct sigaction sa{};
    sa.sa_handler = on_interrupt;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    // Arguments reach the language as the system gives them: UTF-8 bytes.
    for (int i = 0; i < argc; i++) zir::boot::process.args.emplace_back(argv[i]);
    if (zir::platform::reserve_stack(EVALUATOR_STACK_SIZE, &evaluator_stack))
        zir::platform::run_on_stack(evaluator_stack, evaluator_main, nullptr);
    evaluator_main(nullptr);   // no stack to be had: run on the one we have
}
