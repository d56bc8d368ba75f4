// Independent items of work (the slices of a stack) run on several threads, with what they
// report kept in item order: the run prints the same warnings and stops with the same failure
// as one thread working the items in turn would.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

// The number of threads for `items` items that each hold `bytes_per_worker` bytes of work
// memory: the processor count, at most one per item, and no more than keep the work memory of
// all threads within a fixed budget (256 MB), at least 1.
unsigned worker_count(size_t items, uint64_t bytes_per_worker);

// Calls work(item, worker) for every item from 0 to count - 1, on `threads` threads (worker
// 0 to threads - 1; each worker runs one item at a time, so per-worker state needs no lock).
// Every item's warnings and failure are captured while it runs and reported in item order as
// soon as all items before it are done; the first item in order that failed ends the program
// with its message after the warnings of the items before it. Items after a failed one may
// have run, but report nothing. An item that runs out of memory (std::bad_alloc) fails with
// "memory allocation error.". With one thread the items run in order on the calling thread.
void run_in_item_order(size_t count, unsigned threads,
                       const std::function<void(size_t item, unsigned worker)>& work);
