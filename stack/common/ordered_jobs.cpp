#include "ordered_jobs.h"


#include <algorithm>
#include <new>
#include <stdexcept>
#include <system_error>

#include "error/error.h"

namespace {

// What fatal_error throws on the calling thread while jobs may run, as it does inside a job
// (ErrorCapture), so that a failure can wait for its turn.
[[noreturn]] void throw_failure(const std::string& message) { throw CapturedFailure{message}; }

// The message of the failure being handled: a fatal_error's, or the allocation message when
// memory ran out. Anything else goes on up.
std::string current_failure(const char* allocation_message) {
    try {
        throw;
    } catch (const CapturedFailure& failure) {
        return failure.message;
    } catch (const std::bad_alloc&) {
        return allocation_message;
    } catch (const std::length_error&) {
        return allocation_message;
    }
}

}  // namespace

OrderedJobs::OrderedJobs(size_t window, const char* allocation_message)
    : window_(std::max<size_t>(window, 1)), allocation_message_(allocation_message) {}

void OrderedJobs::start_workers(unsigned count) {
    for (unsigned i = 0; i < count; ++i) {
        try {
            workers_.emplace_back(&OrderedJobs::work, this);
        } catch (const std::system_error&) {
            break;  // fewer workers; with none, jobs run inside submit
        }
    }
}

void OrderedJobs::run_job(const Job& job, uint64_t ticket) {
    bool failed = true;
    std::string message;
    std::vector<std::string> warnings;
    {
        ErrorCapture capture;
        try {
            job();
            failed = false;
        } catch (...) {
            message = current_failure(allocation_message_);
        }
        warnings = capture.take_warnings();
    }
    std::lock_guard<std::mutex> lock(mutex_);
    Outcome& outcome = outcomes_[size_t(ticket - retired_)];
    outcome.done = true;
    outcome.failed = failed;
    outcome.message = std::move(message);
    outcome.warnings = std::move(warnings);
    job_done_.notify_all();
}

void OrderedJobs::work() {
    for (;;) {
        std::pair<uint64_t, Job> next;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            job_posted_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
            if (queue_.empty()) return;
            next = std::move(queue_.front());
            queue_.pop_front();
        }
        run_job(next.second, next.first);
    }
}

void OrderedJobs::retire_oldest(std::unique_lock<std::mutex>& lock) {
    job_done_.wait(lock, [&] { return outcomes_.front().done; });
    Outcome& oldest = outcomes_.front();
    print_warnings(oldest.warnings);
    oldest.warnings.clear();
    // A failed job stays in the outcomes, to be weighed against the others when all ended.
    if (oldest.failed) throw CapturedFailure{oldest.message};
    outcomes_.pop_front();
    ++retired_;
}

uint64_t OrderedJobs::submit(Job job) { return submit(std::move(job), submitted_); }

uint64_t OrderedJobs::submit(Job job, uint64_t key) {
    std::unique_lock<std::mutex> lock(mutex_);
    while (submitted_ - retired_ >= window_) retire_oldest(lock);
    const uint64_t ticket = submitted_++;
    outcomes_.emplace_back();
    outcomes_.back().key = key;
    if (workers_.empty()) {
        lock.unlock();
        run_job(job, ticket);
    } else {
        queue_.emplace_back(ticket, std::move(job));
        job_posted_.notify_one();
    }
    return ticket;
}

void OrderedJobs::wait_through(uint64_t ticket) {
    std::unique_lock<std::mutex> lock(mutex_);
    while (retired_ <= ticket && retired_ < submitted_) retire_oldest(lock);
}

void OrderedJobs::drain() {
    std::unique_lock<std::mutex> lock(mutex_);
    job_done_.wait(lock, [&] {
        for (const Outcome& outcome : outcomes_)
            if (!outcome.done) return false;
        return true;
    });
}

void OrderedJobs::stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        queue_.clear();
        stopping_ = true;
        job_posted_.notify_all();
    }
    for (std::thread& worker : workers_) worker.join();
    workers_.clear();
}

void run_ordered_jobs(unsigned threads, size_t window, const char* allocation_message,
                      const std::function<void(OrderedJobs&)>& body) {
    OrderedJobs jobs(window, allocation_message);
    set_fatal_handler(throw_failure);
    if (threads > 1) jobs.start_workers(threads);
    bool failed = true;
    std::string message;  // the body's own failure, if it is one
    try {
        body(jobs);
        if (jobs.submitted_ > 0) jobs.wait_through(jobs.submitted_ - 1);
        failed = false;
    } catch (...) {
        message = current_failure(allocation_message);
    }
    if (failed) {
        // The jobs already submitted might hold a failure that a run on one thread would have
        // met first: let them all end, then take the failed job of the smallest key, after
        // the warnings of the jobs before it.
        jobs.drain();
        const OrderedJobs::Outcome* first = nullptr;
        for (const OrderedJobs::Outcome& outcome : jobs.outcomes_)
            if (outcome.failed && (!first || outcome.key < first->key)) first = &outcome;
        for (const OrderedJobs::Outcome& outcome : jobs.outcomes_)
            if (!first || outcome.key < first->key) print_warnings(outcome.warnings);
        if (first) message = first->message;
    }
    jobs.stop();
    set_fatal_handler(nullptr);
    if (failed) fatal_error(message);
}
