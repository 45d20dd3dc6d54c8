// Platform layer over POSIX: see platform.hpp.
#include "runtime/platform.hpp"

#include <dlfcn.h>
#ifdef ZIR_ASAN
#include <sanitizer/common_interface_defs.h>
#endif
#include <malloc.h>
#include <sys/auxv.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "runtime/console.hpp"

namespace zir {
namespace platform {

void init() { console::init(); }

namespace {

// A block of 2 MiB or more is placed on a 2 MiB boundary, so that its whole
// 2 MiB pieces can be huge pages: where the system gives them unasked, and
// where the memory manager asks for them (prefer_huge_pages), which it does
// only while its heap is small. The block is trimmed back to its size, so
// freeing it frees exactly what was mapped.
constexpr u64 HUGE_PAGE = u64(2) << 20;

void* aligned_block(u64 size, int prot) {
    void* p = mmap(nullptr, size + HUGE_PAGE, prot, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return nullptr;
    uintptr_t start = reinterpret_cast<uintptr_t>(p);
    uintptr_t aligned = (start + HUGE_PAGE - 1) & ~uintptr_t(HUGE_PAGE - 1);
    if (aligned > start) munmap(p, aligned - start);
    uintptr_t end = aligned + size, mapped_end = start + size + HUGE_PAGE;
    if (mapped_end > end) munmap(reinterpret_cast<void*>(end), mapped_end - end);
    return reinterpret_cast<void*>(aligned);
}

}  // namespace

void* os_alloc(u64 size, bool executable, bool populate) {
    int prot = PROT_READ | PROT_WRITE | (executable ? PROT_EXEC : 0);
    if (size >= HUGE_PAGE && !executable) {
        if (void* p = aligned_block(size, prot)) {
            if (populate) platform::populate(p, size);
            return p;
        }
    }
    void* p = mmap(nullptr, size, prot, MAP_PRIVATE | MAP_ANONYMOUS | (populate ? MAP_POPULATE : 0), -1, 0);
    return p == MAP_FAILED ? nullptr : p;
}

namespace {

// Where a table that grows in place is put: a spot in the middle of the
// address space, far below where the system places mappings (downwards from
// under the stack) and far above the program and its heap, so that nothing
// is mapped after it and the table extends where it lies. The spot is drawn
// from the random bytes the system gives every program, on a 2 MiB
// boundary, so its address differs from run to run; each call draws another
// (a table that moves leaves the old spot taken until it has moved).
constexpr uintptr_t GROWTH_AREA = uintptr_t(0x2000) << 32;   // 32 TiB
constexpr uintptr_t GROWTH_SPREAD = uintptr_t(0x1000) << 32; // 16 TiB

uintptr_t growth_spot() {
    static u64 draws = 0;
    u64 bits = 0;
    if (const void* random = reinterpret_cast<const void*>(getauxval(AT_RANDOM))) std::memcpy(&bits, random, 8);
    // splitmix64 of the seed and the draw's number
    u64 z = bits + ++draws * 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    return GROWTH_AREA + ((z % (GROWTH_SPREAD / HUGE_PAGE)) * HUGE_PAGE);
}

constexpr int RESERVE_FLAGS = MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE;

// `size` bytes of address space exactly at `at`; false, nothing left mapped,
// when something is there or the system refuses.
bool map_exactly(uintptr_t at, u64 size) {
    void* want = reinterpret_cast<void*>(at);
    void* p = mmap(want, size, PROT_READ | PROT_WRITE, RESERVE_FLAGS | MAP_FIXED_NOREPLACE, -1, 0);
    if (p == MAP_FAILED) return false;
    if (p != want) {   // a system without MAP_FIXED_NOREPLACE took it as a hint
        munmap(p, size);
        return false;
    }
    return true;
}

}  // namespace

void* reserve(u64 size) {
    uintptr_t spot = growth_spot();
    if (map_exactly(spot, size)) return reinterpret_cast<void*>(spot);
    // Wherever the system puts it, on a 2 MiB boundary, trimmed to its size.
    void* p = mmap(nullptr, size + HUGE_PAGE, PROT_READ | PROT_WRITE, RESERVE_FLAGS, -1, 0);
    if (p == MAP_FAILED) return nullptr;
    uintptr_t start = reinterpret_cast<uintptr_t>(p);
    uintptr_t aligned = (start + HUGE_PAGE - 1) & ~uintptr_t(HUGE_PAGE - 1);
    if (aligned > start) munmap(p, aligned - start);
    if (aligned + size < start + size + HUGE_PAGE)
        munmap(reinterpret_cast<void*>(aligned + size), start + size + HUGE_PAGE - (aligned + size));
    return reinterpret_cast<void*>(aligned);
}

bool extend(void* end, u64 size) { return map_exactly(reinterpret_cast<uintptr_t>(end), size); }

void* hold_space(u64 size) {
    void* p = mmap(nullptr, size, PROT_NONE, RESERVE_FLAGS, -1, 0);
    return p == MAP_FAILED ? nullptr : p;
}

void prefer_huge_pages(void* address, u64 size) {
#ifdef MADV_HUGEPAGE
    madvise(address, size, MADV_HUGEPAGE);
#else
    (void)address;
    (void)size;
#endif
}

void os_free(void* address, u64 size) { munmap(address, size); }

void* os_resize(void* address, u64 old_size, u64 new_size) {
    void* p = mremap(address, old_size, new_size, MREMAP_MAYMOVE);
    return p == MAP_FAILED ? nullptr : p;
}

void populate(void* address, u64 size) {
#ifdef MADV_POPULATE_WRITE
    if (size) madvise(address, size, MADV_POPULATE_WRITE);
#else
    (void)address;
    (void)size;
#endif
}

namespace {

constexpr u64 STACK_GUARD = u64(1) << 20;

struct StackEntry {
    void (*entry)(void*);
    void* arg;
};
StackEntry stack_entry;

}  // namespace

// The first frame on a stack of our own. Its caller's return address is
// marked undefined, so unwinders and debuggers stop here.
extern "C" [[noreturn]] void zir_started_on_stack() {
#ifdef ZIR_ASAN
    __sanitizer_finish_switch_fiber(nullptr, nullptr, nullptr);
#endif
    stack_entry.entry(stack_entry.arg);
    std::abort();
}

#if defined(__x86_64__)
// zir_switch_stack(top): the stack pointer set to `top`, then
// zir_started_on_stack called there.
extern "C" [[noreturn]] void zir_switch_stack(char* top);
asm(R"(
    .pushsection .text
    .p2align 4
    .type zir_switch_stack, @function
zir_switch_stack:
    .cfi_startproc
    .cfi_undefined rip
    mov %rdi, %rsp
    xor %ebp, %ebp
    call zir_started_on_stack
    ud2
    .cfi_endproc
    .size zir_switch_stack, .-zir_switch_stack
    .popsection
)");
#endif

bool reserve_stack(u64 size, MachineStack* out) {
#if !defined(__x86_64__)
    // No switch written for this processor: the caller keeps its stack.
    (void)size;
    (void)out;
    return false;
#endif
    size = (size + 4095) & ~u64(4095);
    void* p = mmap(nullptr, size + STACK_GUARD, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) return false;
    char* low = static_cast<char*>(p) + STACK_GUARD;
    if (mprotect(low, size, PROT_READ | PROT_WRITE) != 0) {
        munmap(p, size + STACK_GUARD);
        return false;
    }
    *out = MachineStack{low, size, STACK_GUARD};
    return true;
}

void run_on_stack(const MachineStack& stack, void (*entry)(void*), void* arg) {
    stack_entry = StackEntry{entry, arg};
#ifdef ZIR_ASAN
    // The old stack is never returned to: nothing of it is kept.
    __sanitizer_start_switch_fiber(nullptr, stack.low, stack.size);
#endif
#if defined(__x86_64__)
    zir_switch_stack(stack.low + stack.size);
#else
    (void)stack;
    std::abort();
#endif
}

i64 heap_in_use() {
    struct mallinfo2 m = mallinfo2();
    return i64(m.uordblks) + i64(m.hblkhd);
}

void* open_library(const std::vector<std::string>& names, std::string* failure) {
    for (const std::string& name : names) {
        if (void* handle = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL)) {
            if (failure) failure->clear();
            return handle;
        }
        if (failure) {
            const char* why = dlerror();
            if (!failure->empty()) *failure += "; ";
            *failure += why ? why : name + ": cannot be opened";
        }
    }
    return nullptr;
}

void* library_symbol(void* handle, const char* symbol) { return dlsym(handle, symbol); }

std::string get_current_dir() {
    std::string out;
    size_t size = 256;
    for (;;) {
        out.resize(size);
        if (getcwd(out.data(), size)) {
            out.resize(std::strlen(out.c_str()));
            return out;
        }
        if (errno != ERANGE) return std::string();
        size *= 2;
    }
}

bool set_current_dir(const std::string& path) { return chdir(path.c_str()) == 0; }

bool terminal_size(int* columns, int* rows) {
    winsize ws{};
    if (ioctl(0, TIOCGWINSZ, &ws) != 0 && ioctl(1, TIOCGWINSZ, &ws) != 0) return false;
    *columns = ws.ws_col;
    *rows = ws.ws_row;
    return true;
}

std::optional<std::string> get_env(const std::string& name) {
    const char* v = std::getenv(name.c_str());
    if (!v) return std::nullopt;
    return std::string(v);
}

bool set_env(const std::string& name, const std::string& value) {
    return setenv(name.c_str(), value.c_str(), 1) == 0;
}

i64 wait_milliseconds(double seconds) {
    double ms = seconds * 1000.0;
    if (!(ms >= 1.0)) return 1;   // also catches NaN
    if (ms > 9.2e18) return i64(9.2e18);
    return i64(ms);
}

void wait(double seconds) {
    i64 ms = wait_milliseconds(seconds);
    timespec t{time_t(ms / 1000), long(ms % 1000) * 1000000L};
    while (nanosleep(&t, &t) != 0 && errno == EINTR) {
    }
}

double get_time(bool precise) { return read_clock(precise).seconds; }

u32 zone_bits(int offset_minutes) {
    // The sign is kept apart from the magnitude, so offsets between -1:00 and
    // 0:00 stay negative.
    u32 negative = offset_minutes < 0 ? 0x40 : 0;
    u32 a = u32(offset_minutes < 0 ? -offset_minutes : offset_minutes);
    u32 hours = (a / 60) & 0xF;
    u32 quarters = ((a % 60) / 15) & 3;
    return negative | (hours << 2) | quarters;
}

u32 pack_date(int year, int month, int day, int offset_minutes) {
    return (u32(year) << 17) | (u32(month) << 12) | (u32(day) << 7) | zone_bits(offset_minutes);
}

u32 get_date(bool utc) {
    ClockReading r = read_clock(false);
    return utc ? r.utc_date : r.local_date;
}

ClockReading reading_at(i64 seconds, i64 nanoseconds, bool precise) {
    time_t when = time_t(seconds);
    struct tm tm;
    ClockReading r{};
    gmtime_r(&when, &tm);
    r.utc_date = pack_date(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, 0);
    localtime_r(&when, &tm);
    r.local_date = pack_date(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, int(tm.tm_gmtoff / 60));
    i64 of_day = seconds % 86400;
    if (of_day < 0) of_day += 86400;
    r.seconds = double(of_day);
    if (precise) r.seconds += double(nanoseconds) / 1e9;
    return r;
}

ClockReading read_clock(bool precise) {
    timespec t;
    clock_gettime(CLOCK_REALTIME, &t);
    return reading_at(i64(t.tv_sec), i64(t.tv_nsec), precise);
}

i64 monotonic_ms() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return i64(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

}  // namespace platform
}  // namespace zir
