/*
 * Runs numbered tasks on helper threads and the caller. start() publishes a job under the mutex,
 * and the threads draw indices from one shared counter. finish() must return before the next
 * start().
 */
#include "hull/hull_workers.h"

#include <system_error>

HullWorkers::HullWorkers(unsigned helpers) {
    for (unsigned i = 0; i < helpers; ++i) {
        try {
            threads_.emplace_back([this] { loop(); });
        } catch (const std::system_error&) {
            break;
        }
    }
}

HullWorkers::~HullWorkers() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : threads_) t.join();
}

void HullWorkers::take_tasks() {
    // With count_ 3, the draws 0, 1 and 2 run tasks and any later draw ends the loop.
    for (uint64_t k; (k = next_.fetch_add(1)) < count_;) task_(k);
}

void HullWorkers::loop() {
    uint64_t seen = 0;
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait(lock, [&] { return stop_ || generation_ != seen; });
            if (stop_) return;
            seen = generation_;
        }
        take_tasks();
        std::lock_guard<std::mutex> lock(mutex_);
        if (--running_ == 0) done_.notify_all();
    }
}

void HullWorkers::start(uint64_t count, std::function<void(uint64_t)> task) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        task_ = std::move(task);
        count_ = count;
        next_.store(0);
        running_ = unsigned(threads_.size());
        ++generation_;
    }
    wake_.notify_all();
}

void HullWorkers::finish() {
    take_tasks();
    std::unique_lock<std::mutex> lock(mutex_);
    // Waits for the helpers, not just the tasks: take_tasks() reads task_ and count_ without the
    // lock, so no helper may still be in it when start() replaces them.
    done_.wait(lock, [&] { return running_ == 0; });
}
