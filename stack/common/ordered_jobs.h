// Slice-sized jobs on worker threads fed by the calling thread, a pipeline for work whose
// steps are not independent items (run_in_item_order of platform/ordered_work.h serves
// those): results are taken in order by the caller, and failures are reported as a run on
// one thread would report them. Every job carries a key, its place in the order a sequential
// run would do the work; a failure inside a job (a fatal_error, or memory running out) is
// held, the jobs already submitted are let finish, and the run ends with the message of the
// failing job of the smallest key, never with whichever thread happened to fail first. The
// warnings of a job are printed when the caller has waited for it, in submission order.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class OrderedJobs {
public:
    using Job = std::function<void()>;

    // Starts the job (on a worker, or right here without workers) and returns its ticket,
    // counting from 0. Waits first, oldest job first, while `window` jobs are outstanding.
    // Keys must grow with the tickets except where the caller submits a job ahead of its
    // turn; without a key the ticket is the key.
    uint64_t submit(Job job);
    uint64_t submit(Job job, uint64_t key);

    // Waits until every job up to and including `ticket` has finished. When one of them
    // failed, the run ends (see run_ordered_jobs).
    void wait_through(uint64_t ticket);

private:
    friend void run_ordered_jobs(unsigned, size_t, const char*,
                                 const std::function<void(OrderedJobs&)>&);
    struct Outcome {
        uint64_t key = 0;
        bool done = false;
        bool failed = false;
        std::string message;
        std::vector<std::string> warnings;  // printed when the job is retired
    };

    OrderedJobs(size_t window, const char* allocation_message);
    void start_workers(unsigned count);
    void work();
    void run_job(const Job& job, uint64_t ticket);
    void retire_oldest(std::unique_lock<std::mutex>& lock);
    void drain();  // waits until every submitted job has finished
    void stop();   // drops queued jobs, lets running ones end, joins the workers

    const size_t window_;
    const char* allocation_message_;
    std::mutex mutex_;
    std::condition_variable job_posted_;
    std::condition_variable job_done_;
    std::deque<std::pair<uint64_t, Job>> queue_;
    std::deque<Outcome> outcomes_;  // of the tickets from retired_ on
    uint64_t retired_ = 0;
    uint64_t submitted_ = 0;
    bool stopping_ = false;
    std::vector<std::thread> workers_;
};

// Runs `body` on the calling thread with up to `threads` workers serving its jobs (none for
// 1: each job runs inside submit). Memory exhaustion counts as a failure with
// `allocation_message`. When a job or the body fails, every job submitted so far finishes,
// and the program ends through fatal_error with the message of the failed job of the
// smallest key (the body's own failure counting after every job it had submitted). Jobs must
// not submit jobs.
void run_ordered_jobs(unsigned threads, size_t window, const char* allocation_message,
                      const std::function<void(OrderedJobs&)>& body);
