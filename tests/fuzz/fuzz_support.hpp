// Shared by the fuzz targets: the runtime is brought up on the first input,
// with the collector active so that every input also exercises collection.
#pragma once

#include <pthread.h>

#include <cstddef>
#include <cstdlib>

#include "boot/runtime_init.hpp"
#include "runtime/collector.hpp"

namespace zir::fuzz {

inline void setup_runtime() {
    static bool done = false;
    if (!done) {
        runtime::init();
        collector::active = true;
        done = true;
    }
}

// Runs `body(arg)` on a thread whose stack holds `megabytes`, as the
// program's own large stack does: deep recursion then ends in the
// interpreter's stack-overflow error rather than in a fault.
inline void on_big_stack(std::size_t megabytes, void* (*body)(void*), void* arg) {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, megabytes << 20);
    pthread_t thread;
    if (pthread_create(&thread, &attr, body, arg) != 0) std::abort();
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
}

}  // namespace zir::fuzz
