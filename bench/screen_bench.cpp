// A frame of 200 x 60 cells painted and flushed: every cell changing its
// colours and attributes from the frame before, one cell changing, nothing
// changing. Into a memory sink, and into a pseudo-terminal of the same size
// whose other side is read as fast as it comes. The peer,
// bench/peers/curses_frames.py, has ncurses draw the same frames.
#include <benchmark/benchmark.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <thread>

#include "view/terminal/screen.hpp"

namespace zir {
namespace {

constexpr i32 WIDTH = 200, HEIGHT = 60;

// The look of cell (x, y) in frame k: a letter, one of 16 foreground and 15
// background colours, none of or one of bold, underline, reverse. Frames k
// and k + 1 differ in every cell's colours and attributes.
void paint(i32 k) {
    gui::CellBuffer& b = gui::cell_buffer;
    for (i32 y = 0; y < HEIGHT; y++)
        for (i32 x = 0; x < WIDTH; x++) {
            u32 n = u32(x + y * WIDTH + k * 7);
            u32 fg = n % 16, bg = (n / 16 + u32(k)) % 15;
            static constexpr u32 ATTRS[4] = {0, gui::ATTR_BOLD, gui::ATTR_UNDERLINE, gui::ATTR_REVERSE};
            b.at(x, y) = {'A' + n % 26, gui::colour_word(gui::COLOUR_BASIC, bg < 8 ? bg : bg + 2),
                          gui::colour_word(gui::COLOUR_BASIC, fg < 8 ? fg : fg + 2), ATTRS[n % 4]};
        }
}

// Frame 0 is flushed whole; then each round paints and flushes frame
// `round` (every cell changing), frame 0 with one cell changed, or frame 0.
enum Case { EVERY_CELL, ONE_CELL, NOTHING };

void run(benchmark::State& state, Case what, std::string* memory, int fd) {
    gui::cell_buffer.resize(WIDTH, HEIGHT);
    gui::screen = gui::ScreenState{};
    gui::screen.sink.memory = memory;
    gui::screen.sink.fd = fd;
    gui::screen.alternate = true;
    gui::backend.columns = WIDTH;
    gui::backend.rows = HEIGHT;
    gui::write_next_frame_whole();
    paint(0);
    gui::flush_frame(false);
    i64 bytes = 0;
    i32 round = 0;
    for (auto _ : state) {
        size_t before = memory ? memory->size() : 0;
        round++;
        if (what == EVERY_CELL) {
            paint(round);
        } else {
            paint(0);
            if (what == ONE_CELL) gui::cell_buffer.at(100, 30).code = round % 2 ? '#' : '%';
        }
        gui::flush_frame(false);
        if (memory) {
            bytes += i64(memory->size() - before);
            memory->clear();
        }
    }
    if (memory) state.counters["bytes"] = benchmark::Counter(double(bytes) / double(state.iterations()));
    gui::screen = gui::ScreenState{};
    gui::cell_buffer = gui::CellBuffer{};
    gui::write_next_frame_whole();
}

void BM_ScreenFrameMemory(benchmark::State& state) {
    std::string memory;
    run(state, Case(state.range(0)), &memory, -1);
}
BENCHMARK(BM_ScreenFrameMemory)->Arg(EVERY_CELL)->Arg(ONE_CELL)->Arg(NOTHING)->Unit(benchmark::kMicrosecond);

// The painting alone, to tell the flush's share.
void BM_ScreenPaint(benchmark::State& state) {
    gui::cell_buffer.resize(WIDTH, HEIGHT);
    i32 round = 0;
    for (auto _ : state) paint(round++);
    benchmark::DoNotOptimize(gui::cell_buffer.cells.data());
    gui::cell_buffer = gui::CellBuffer{};
}
BENCHMARK(BM_ScreenPaint)->Unit(benchmark::kMicrosecond);

// Into a pseudo-terminal in raw mode (no output processing), its master
// drained by a thread.
void BM_ScreenFramePty(benchmark::State& state) {
    int master, slave;
    winsize size{HEIGHT, WIDTH, 0, 0};
    if (openpty(&master, &slave, nullptr, nullptr, &size) != 0) {
        state.SkipWithError("openpty failed");
        return;
    }
    termios raw;
    tcgetattr(slave, &raw);
    cfmakeraw(&raw);
    tcsetattr(slave, TCSANOW, &raw);
    std::thread reader([&] {
        char chunk[65536];
        while (read(master, chunk, sizeof chunk) > 0) {
        }
    });
    run(state, Case(state.range(0)), nullptr, slave);
    close(slave);
    reader.join();
    close(master);
}
BENCHMARK(BM_ScreenFramePty)->Arg(EVERY_CELL)->Arg(ONE_CELL)->Arg(NOTHING)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace zir
