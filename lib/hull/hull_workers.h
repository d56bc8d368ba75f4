// The helper threads of the hull: started once per hull state, asleep between jobs.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class HullWorkers {
public:
    // Starts up to `helpers` threads (fewer if the system refuses more).
    explicit HullWorkers(unsigned helpers);
    ~HullWorkers();
    HullWorkers(const HullWorkers&) = delete;
    HullWorkers& operator=(const HullWorkers&) = delete;

    // The number of threads a job runs on: the helpers and the calling thread.
    unsigned size() const { return unsigned(threads_.size()) + 1; }

    // Starts task(k) for every k in [0, count) on the helpers, each k once, in increasing
    // order of starting; finish() has the calling thread take its share and returns when
    // every task has ended. run() is both.
    void start(uint64_t count, std::function<void(uint64_t)> task);
    void finish();
    void run(uint64_t count, std::function<void(uint64_t)> task) {
        start(count, std::move(task));
        finish();
    }

private:
    void loop();
    void take_tasks();

    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::condition_variable wake_, done_;
    std::function<void(uint64_t)> task_;
    uint64_t count_ = 0;
    std::atomic<uint64_t> next_{0};
    uint64_t generation_ = 0;
    unsigned running_ = 0;
    bool stop_ = false;
};
