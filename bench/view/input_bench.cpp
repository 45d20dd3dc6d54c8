// The terminal view's input step: SGR mouse motion reports decoded and
// delivered, each as an over event through `system/view/awake` (the
// global handlers, then the face's actor), to a face that wants every move.
// 100,000 reports a round, moving back and forth over the face. The
// backend's own part (decoding, hit test, delivery records) is measured
// apart, with `awake` taken away: what is left is the language's.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "boot/boot_image.hpp"
#include "boot/runtime_init.hpp"
#include "boot/startup.hpp"
#include "datatypes/integer.hpp"
#include "datatypes/stack.hpp"
#include "view/terminal/gui.hpp"
#include "view/terminal/screen.hpp"

namespace zir {
namespace {

constexpr int REPORTS = 100000;

Cell* run(const char* code) { return boot::eval_source(reinterpret_cast<const u8*>(code), i64(std::strlen(code)), false); }

void boot_view() {
    static bool done = false;
    if (done) return;
    done = true;
    runtime::init(true);
    if (!boot::load_library(boot::EMBEDDED_IMAGE, boot::EMBEDDED_IMAGE_SIZE)) std::abort();
    stack::KeepTop keep;
    run("system/view/platform/mouse-event?: true moves: 0 "
        "win: make face! [type: 'window size: 80x24 pane: reduce [make face! [type: 'base size: 80x24 "
        "flags: 'all-over actors: object [on-over: func [face event] [moves: moves + 1]]]]] "
        "view/no-wait win");
}

void motion_reports(benchmark::State& state, bool awake) {
    boot_view();
    stack::KeepTop keep;
    if (!awake) run("saved-awake: :system/view/awake system/view/awake: none");
    std::string reports;
    for (int i = 0; i < REPORTS; i++)
        reports += "\x1b[<35;" + std::to_string(1 + i % 80) + ";" + std::to_string(1 + (i / 80) % 24) + "M";
    i64 before = integer::get(run("moves"));
    for (auto _ : state) {
        gui::input = reports;
        gui::input_read = 0;
        gui::input_step();
    }
    i64 moves = integer::get(run("moves")) - before;
    if (!awake) run("system/view/awake: :saved-awake");
    if (awake && moves != i64(state.iterations()) * REPORTS) state.SkipWithError("a report was not delivered");
    state.SetItemsProcessed(i64(state.iterations()) * REPORTS);
}

void BM_MouseMotionReports(benchmark::State& state) { motion_reports(state, true); }
void BM_MouseMotionReportsBackendOnly(benchmark::State& state) { motion_reports(state, false); }
BENCHMARK(BM_MouseMotionReports)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MouseMotionReportsBackendOnly)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zir
