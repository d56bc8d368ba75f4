/*
 * Threads draw item numbers from a shared counter, run each item under an error capture and store
 * its outcome in the item's own slot. Whichever thread completes the earliest unreported item then
 * reports, under one mutex, the unbroken run of finished outcomes from there on. A failure lowers
 * a shared bound that stops threads from starting later items, while earlier ones still finish
 * because their reports come first.
 */
#include "platform/ordered_work.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "error/error.h"

namespace {

constexpr uint64_t kWorkMemoryBudget = uint64_t{256} << 20;

struct Outcome {
    bool done = false;
    bool failed = false;
    std::string failure;
    std::vector<std::string> warnings;
};

}  // namespace

unsigned worker_count(size_t items, uint64_t bytes_per_worker) {
    uint64_t threads = std::max(1u, std::thread::hardware_concurrency());
    threads = std::min<uint64_t>(threads, std::max<size_t>(items, 1));
    // At 100 MiB per worker the budget allows 2 threads; a worker larger than the whole budget
    // divides to 0, which the outer max raises to 1.
    threads = std::min<uint64_t>(threads, std::max<uint64_t>(1, kWorkMemoryBudget /
                                                                    std::max<uint64_t>(bytes_per_worker, 1)));
    return static_cast<unsigned>(threads);
}

void run_in_item_order(size_t count, unsigned threads,
                       const std::function<void(size_t item, unsigned worker)>& work) {
    if (threads <= 1 || count <= 1) {
        for (size_t item = 0; item < count; ++item) work(item, 0);
        return;
    }
    std::vector<Outcome> outcomes(count);
    std::atomic<size_t> next{0};
    std::atomic<size_t> first_failed{count};
    std::mutex mutex;
    size_t reported = 0;

    auto run = [&](unsigned worker) {
        for (;;) {
            const size_t item = next.fetch_add(1);
            // Numbers are drawn in increasing order, so every item before a failed one is already
            // taken and will still be reported.
            if (item >= count || item > first_failed.load()) return;
            Outcome outcome;
            {
                ErrorCapture capture;
                try {
                    work(item, worker);
                } catch (const CapturedFailure& failure) {
                    outcome.failed = true;
                    outcome.failure = failure.message;
                } catch (const std::bad_alloc&) {
                    // an item that ran out of memory fails like any other, in item order
                    outcome.failed = true;
                    outcome.failure = "memory allocation error.";
                }
                outcome.warnings = capture.take_warnings();
            }
            if (outcome.failed) {
                size_t seen = first_failed.load();
                // A failed exchange reloads `seen`, so the loop ends once the bound is at or below
                // this item: the lowest failure wins.
                while (item < seen && !first_failed.compare_exchange_weak(seen, item)) {
                }
            }
            std::lock_guard<std::mutex> lock(mutex);
            outcome.done = true;
            outcomes[item] = std::move(outcome);
            // If item 2 finishes before item 1, its outcome waits here; the thread that finishes
            // item 1 reports both.
            while (reported < count && outcomes[reported].done) {
                Outcome& first = outcomes[reported];
                print_warnings(first.warnings);
                if (first.failed) fatal_error(first.failure);  // ends the process
                first.warnings = {};  // reported: its memory is no longer needed
                ++reported;
            }
        }
    };
    std::vector<std::thread> started;
    for (unsigned worker = 1; worker < threads; ++worker) started.emplace_back(run, worker);
    run(0);
    for (std::thread& thread : started) thread.join();
}
