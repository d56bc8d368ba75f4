// The ordered worker jobs of the stack programs: results and failures as one thread would
// give them, whatever the timing of the workers.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <new>
#include <thread>
#include <vector>

#include "error/error.h"
#include "ordered_jobs.h"

namespace {

void pause_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace

TEST(OrderedJobs, RunsEveryJobAndWaitsInOrder) {
    for (unsigned threads : {1u, 4u}) {
        // Sized in advance so that each job writes its own element and the vector never
        // reallocates under the workers.
        std::vector<int> done(40, 0);
        std::vector<int> seen;
        run_ordered_jobs(threads, 6, "no memory.", [&](OrderedJobs& jobs) {
            std::vector<uint64_t> tickets;
            for (int i = 0; i < 40; ++i)
                tickets.push_back(jobs.submit([&, i] {
                    // Uneven pauses let jobs finish out of order when there are four threads.
                    pause_ms(i % 3);
                    done[i] = i + 1;
                }));
            for (int i = 0; i < 40; ++i) {
                // Without this wait, done[i] could still be 0, or be read while its job is writing
                // it.
                jobs.wait_through(tickets[i]);
                seen.push_back(done[i]);
            }
        });
        for (int i = 0; i < 40; ++i) EXPECT_EQ(seen[i], i + 1);
    }
}

TEST(OrderedJobs, TheFailureOfTheSmallestKeyIsReported) {
    // Jobs 3 and 5 fail at once, job 2 (when it fails) late; job 3 has the key 9.
    auto body = [](bool second_fails) {
        // The flag is captured by value because this lambda outlives the call that creates it.
        return [second_fails](OrderedJobs& jobs) {
            for (int i = 0; i < 8; ++i)
                jobs.submit([i, second_fails] {
                    if (i == 2) {
                        pause_ms(200);
                        if (second_fails) fatal_error("job 2 failed.");
                    }
                    // Job 3 is submitted before job 5 but has key 9, so job 5 wins when job 2
                    // succeeds. When job 2 fails, its key 2 must win although it fails about 200
                    // ms later.
                    if (i == 3 || i == 5) fatal_error(format("job %d failed.", i));
                }, i == 3 ? 9 : uint64_t(i));
        };
    };
    for (unsigned threads : {1u, 4u}) {
        EXPECT_EXIT(run_ordered_jobs(threads, 8, "no memory.", body(true)),
                    testing::ExitedWithCode(1), "^job 2 failed.\n$");
        EXPECT_EXIT(run_ordered_jobs(threads, 8, "no memory.", body(false)),
                    testing::ExitedWithCode(1), "^job 5 failed.\n$");
    }
}

TEST(OrderedJobs, JobsSubmittedBeforeAFailingBodyComeFirst) {
    EXPECT_EXIT(run_ordered_jobs(3, 8, "no memory.",
                                 [](OrderedJobs& jobs) {
                                     jobs.submit([] {
                                         // The pause makes the body fail first in time, yet the
                                         // job's failure must be the one reported.
                                         pause_ms(100);
                                         fatal_error("earlier job failed.");
                                     });
                                     fatal_error("body failed.");
                                 }),
                testing::ExitedWithCode(1), "^earlier job failed.\n$");
    EXPECT_EXIT(run_ordered_jobs(3, 8, "no memory.",
                                 [](OrderedJobs& jobs) {
                                     // This job succeeds, so the body's own failure remains to be
                                     // reported.
                                     jobs.submit([] { pause_ms(50); });
                                     fatal_error("body failed.");
                                 }),
                testing::ExitedWithCode(1), "^body failed.\n$");
}

TEST(OrderedJobs, MemoryExhaustionGivesTheAllocationMessage) {
    EXPECT_EXIT(run_ordered_jobs(2, 4, "no allocatable memory for cell.",
                                 [](OrderedJobs& jobs) {
                                     // An exception for lack of memory in a worker must end the
                                     // program with the message given to run_ordered_jobs.
                                     jobs.submit([] { throw std::bad_alloc(); });
                                 }),
                testing::ExitedWithCode(1), "^no allocatable memory for cell.\n$");
}

TEST(OrderedJobs, AWindowBoundsTheJobsInFlight) {
    std::atomic<int> running{0}, most{0};
    // Eight threads against a window of 3, so the window and not the thread count sets the limit.
    run_ordered_jobs(8, 3, "no memory.", [&](OrderedJobs& jobs) {
        for (int i = 0; i < 30; ++i)
            jobs.submit([&] {
                int now = ++running;
                int seen = most.load();
                // Raises the maximum without a lock. A failed exchange reloads seen, so the loop
                // ends once this job's count is stored or another job has stored one at least as
                // large.
                while (now > seen && !most.compare_exchange_weak(seen, now)) {
                }
                // Keeps jobs running long enough to overlap; otherwise the maximum might stay low
                // whatever the window.
                pause_ms(2);
                --running;
            });
    });
    // Only an upper bound is checked, since scheduling may keep fewer jobs running at once.
    EXPECT_LE(most.load(), 3);
}
