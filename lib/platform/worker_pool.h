// A fixed set of threads that run the independent items of a loop, started once (starting
// threads per loop costs more than short loops take) and asleep between loops.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class WorkerPool {
public:
    // `threads` workers in all, the calling thread included (0: one per hardware thread);
    // fewer if the system refuses to start more.
    explicit WorkerPool(unsigned threads = 0);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    unsigned size() const { return size_; }

    // Runs body(i, worker) for every i in [0, count), each on one thread, worker < size()
    // naming the thread (for per-thread buffers); returns when all have run.
    void run(int64_t count, const std::function<void(int64_t, unsigned)>& body);

    // run() in two halves, so that the calling thread can do other work while the other
    // workers start on the items (taken in increasing order): start() hands them out, finish()
    // has the calling thread (worker 0) take its share and returns when all have run. `body`
    // must live until finish() returns.
    void start(int64_t count, const std::function<void(int64_t, unsigned)>& body);
    void finish();

private:
    void work(unsigned worker);
    void take_items(unsigned worker);

    unsigned size_ = 1;
    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::condition_variable start_, done_;
    uint64_t generation_ = 0;
    unsigned busy_ = 0;
    bool stop_ = false;
    int64_t count_ = 0;
    std::atomic<int64_t> next_{0};
    const std::function<void(int64_t, unsigned)>* body_ = nullptr;
};
