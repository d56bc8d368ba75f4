/*
 * Passes frames from a drawing thread to one writer thread through a single slot whose code says
 * whether it is idle, holds an image or asks for the end. The caller waits on done_ for an idle
 * slot, fills it and signals posted_; the writer waits on posted_, writes, sets the slot idle and
 * signals done_. start must precede hand_over and stop, since without a writer a posted job would
 * never be cleared.
 */
#include "views/common/gif_writer_thread.h"

#include <new>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "error/error.h"
#include "gif/gif_frame.h"
#include "gif/gif_write.h"

GifWriterThread::GifWriterThread(int32_t size) {
    try {
        job_.red = ImageRows8(size, size);
        job_.green = ImageRows8(size, size);
        job_.blue = ImageRows8(size, size);
    } catch (const std::bad_alloc&) {
        fatal_error("buffer memory allocation error.");
    } catch (const std::length_error&) {
        fatal_error("buffer memory allocation error.");
    }
}

// After stop the thread is no longer joinable and nothing is left to do. Otherwise kStop
// overwrites the slot without waiting for idle: an image being written is completed because the
// writer holds the lock, but one posted and not yet taken is dropped.
GifWriterThread::~GifWriterThread() {
    if (!thread_.joinable()) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        job_.code = kStop;
    }
    posted_.notify_one();
    thread_.join();
}

void GifWriterThread::start(std::FILE* file) {
    file_ = file;
    try {
        thread_ = std::thread(&GifWriterThread::gif_writer_thread, this);
    } catch (const std::system_error&) {
        fatal_error("thread initialization error.");
    }
}

// The writer: waits for a job, writes it while holding the lock, marks the slot idle and
// signals done; ends after the stop job.
void GifWriterThread::gif_writer_thread() {
    for (;;) {
        std::unique_lock<std::mutex> lock(mutex_);
        posted_.wait(lock, [this] { return job_.code != kIdle; });
        // The copy outlives the reset to kIdle below, so the loop can still recognise the stop job
        // (-1).
        const int job = job_.code;
        if (job == kColour) write_gif_image_lut(file_, 0, 0, job_.red, job_.green, job_.blue);
        else if (job == kGrey) write_gif_image(file_, 0, 0, nullptr, job_.red);
        job_.code = kIdle;
        lock.unlock();
        done_.notify_one();
        if (job < 0) return;
    }
}

void GifWriterThread::wait_idle(std::unique_lock<std::mutex>& lock) {
    done_.wait(lock, [this] { return job_.code == kIdle; });
}

void GifWriterThread::hand_over(ImageRows8& red, ImageRows8& green, ImageRows8& blue, bool grey,
                                const std::function<void()>& step) {
    {
        std::unique_lock<std::mutex> lock(mutex_);
        wait_idle(lock);
        // The step runs after the previous image is complete and before the planes change places.
        step();
        std::swap(red, job_.red);
        std::swap(green, job_.green);
        std::swap(blue, job_.blue);
        job_.code = grey ? kGrey : kColour;
    }
    posted_.notify_one();
}

void GifWriterThread::stop() {
    {
        std::unique_lock<std::mutex> lock(mutex_);
        wait_idle(lock);
        job_.code = kStop;
    }
    posted_.notify_one();
    try {
        thread_.join();
    } catch (const std::system_error&) {
        fatal_error("thread termination error.");
    }
}
