/*
 * Runs numbered items on several threads and checks that each runs once and that warnings and
 * errors appear as in a serial run. Items report through warning_at and fatal_error, and the tests
 * compare the resulting error output.
 */
#include <gtest/gtest.h>

#include <new>

#include <atomic>
#include <string>
#include <vector>

#include "error/error.h"
#include "platform/ordered_work.h"

TEST(OrderedWork, RunsEveryItemOnTheGivenWorkers) {
    for (unsigned threads : {1u, 4u}) {
        // Items run on different threads, so the counters must be atomic.
        std::vector<std::atomic<int>> runs(1000);
        std::atomic<unsigned> highest_worker{0};
        run_in_item_order(runs.size(), threads, [&](size_t item, unsigned worker) {
            ++runs[item];
            unsigned seen = highest_worker.load();
            // Keeps the maximum: a failed exchange reloads seen, and the loop ends once the stored
            // number is at least this worker's.
            while (worker > seen && !highest_worker.compare_exchange_weak(seen, worker)) {
            }
        });
        for (const auto& r : runs) ASSERT_EQ(r.load(), 1);
        // Workers are numbered from 0, so the highest is below the thread count.
        EXPECT_LT(highest_worker.load(), threads);
    }
}

TEST(OrderedWork, ReportsInItemOrder) {
    // Items 3 and 40 warn, 10 and 30 fail; whatever runs first, the output is what a serial
    // run gives: item 3's warning, then item 10's failure.
    auto work = [](size_t item, unsigned) {
        if (item == 3 || item == 40) warning_at("item " + std::to_string(item), "late");
        if (item == 10 || item == 30) fatal_error("item " + std::to_string(item) + " failed.");
    };
    for (unsigned threads : {1u, 8u})
        EXPECT_EXIT(run_in_item_order(64, threads, work), testing::ExitedWithCode(1),
                    "^item 3 : late \\(warning\\).\nitem 10 failed.\n$");
    testing::internal::CaptureStderr();
    run_in_item_order(8, 3, [](size_t item, unsigned) {
        if (item % 3 == 0) warning_at(std::to_string(item), "w");
    });
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "0 : w (warning).\n3 : w (warning).\n6 : w (warning).\n");
}

// The exception of item 5 becomes an error message in that item's place, and item 9's failure
// stays unprinted.
TEST(OrderedWork, AnItemOutOfMemoryFailsInOrder) {
    auto work = [](size_t item, unsigned) {
        if (item == 5) throw std::bad_alloc();
        if (item == 9) fatal_error("item 9 failed.");
    };
    EXPECT_EXIT(run_in_item_order(32, 4, work), testing::ExitedWithCode(1),
                "^memory allocation error.\n$");
}

TEST(OrderedWork, WorkerCountKeepsWithinTheMemoryBudget) {
    EXPECT_EQ(worker_count(1, 1), 1u);
    EXPECT_EQ(worker_count(0, 1), 1u);
    // A demand of 2^40 per worker still leaves one worker, since zero could never finish.
    EXPECT_EQ(worker_count(1000, uint64_t{1} << 40), 1u);
    EXPECT_LE(worker_count(3, 1), 3u);
    EXPECT_LE(worker_count(1000, uint64_t{64} << 20), 4u);
}
