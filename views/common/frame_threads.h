// The per-frame threads of the view renderers: a set of threads started for one frame's
// drawing and all joined before the frame is shaded.
#pragma once

#include <cstddef>
#include <system_error>
#include <thread>
#include <vector>

#include "error/error.h"

// Runs body(i) for i in 0..count-1, each on a thread of its own, started in order and joined
// in reverse order. `threads` holds no running thread on entry and on return; reserving its
// room for `count` beforehand keeps the frame free of allocations. "thread initialization
// error." when a thread cannot be started, "thread termination error." when one cannot be
// joined.
template <class Body>
void run_frame_threads(std::vector<std::thread>& threads, size_t count, const Body& body) {
    threads.clear();
    for (size_t i = 0; i < count; ++i) {
        try {
            threads.emplace_back([&body, i] { body(i); });
        } catch (const std::system_error&) {
            fatal_error("thread initialization error.");
        }
    }
    for (auto t = threads.rbegin(); t != threads.rend(); ++t) {
        try {
            t->join();
        } catch (const std::system_error&) {
            fatal_error("thread termination error.");
        }
    }
    threads.clear();
}
