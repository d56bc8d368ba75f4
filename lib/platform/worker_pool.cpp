/*
 * Worker threads sleep until a generation number changes, then compete with the calling thread for
 * item numbers from an atomic counter. A loop is over when every started thread has lowered the
 * busy count, which also proves that none still uses the body. The pool holds the state of one
 * loop at a time, so each start needs its finish before the next start.
 */
#include "platform/worker_pool.h"

#include <algorithm>
#include <system_error>

WorkerPool::WorkerPool(unsigned threads) {
    const unsigned wanted =
        threads != 0 ? threads : std::max(1u, std::thread::hardware_concurrency());
    for (unsigned t = 1; t < wanted; ++t) {
        try {
            threads_.emplace_back(&WorkerPool::work, this, t);
        } catch (const std::system_error&) {
            // The pool goes on with the threads it has; the size below counts them plus the
            // caller.
            break;
        }
    }
    size_ = static_cast<unsigned>(threads_.size()) + 1;
}

WorkerPool::~WorkerPool() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    start_.notify_all();
    for (std::thread& thread : threads_) thread.join();
}

// Takes items until none is left.
void WorkerPool::take_items(unsigned worker) {
    for (int64_t item = next_++; item < count_; item = next_++) (*body_)(item, worker);
}

void WorkerPool::work(unsigned worker) {
    uint64_t seen = 0;
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            // Comparing generations, not just waiting for a signal, catches a start made before
            // this thread began to wait.
            start_.wait(lock, [&] { return stop_ || generation_ != seen; });
            if (stop_) return;
            seen = generation_;
        }
        take_items(worker);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            --busy_;
        }
        done_.notify_all();
    }
}

void WorkerPool::start(int64_t count, const std::function<void(int64_t, unsigned)>& body) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        body_ = &body;
        count_ = count;
        next_ = 0;
        busy_ = static_cast<unsigned>(threads_.size());
        ++generation_;
    }
    start_.notify_all();
}

void WorkerPool::finish() {
    take_items(0);
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [&] { return busy_ == 0; });
    body_ = nullptr;
}

void WorkerPool::run(int64_t count, const std::function<void(int64_t, unsigned)>& body) {
    if (size_ == 1 || count <= 1) {
        for (int64_t i = 0; i < count; ++i) body(i, 0);
        return;
    }
    start(count, body);
    finish();
}
