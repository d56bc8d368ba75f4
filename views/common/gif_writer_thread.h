// The GIF writer thread of the view renderers: one long-lived thread writes each finished frame
// as a GIF image while the main thread draws the next one. The hand-over goes through a
// one-frame job slot under one lock: the frame's three colour planes change places with a spare
// set, so the planes being written and the planes being drawn never share memory and no frame
// is copied. The writer writes only while it holds the lock, so a program that writes its log
// line under the same lock (the step of hand_over) never interleaves it inside an image on a
// shared standard output.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <mutex>
#include <thread>

#include "tiff/image_rows.h"

class GifWriterThread {
public:
    // Allocates the spare set of three size x size planes ("buffer memory allocation error.").
    explicit GifWriterThread(int32_t size);
    // Stops and joins a writer still running (a run ended by an exception).
    ~GifWriterThread();
    GifWriterThread(const GifWriterThread&) = delete;
    GifWriterThread& operator=(const GifWriterThread&) = delete;

    // Starts the writer on `file`, whose GIF header has been written ("thread initialization
    // error." when the thread cannot be started).
    void start(std::FILE* file);

    // Waits until the previous frame has been written, runs `step` under the lock, exchanges
    // the planes with the spare set and posts the frame: a grey frame is written as indices
    // into the global table (its red plane), a colour frame with its own local table.
    void hand_over(ImageRows8& red, ImageRows8& green, ImageRows8& blue, bool grey,
                   const std::function<void()>& step);

    // Waits for the last frame, stops the writer and joins it ("thread termination error.").
    // Only then may the caller write the trailer.
    void stop();

private:
    enum JobCode : int { kIdle = 0, kColour = 1, kGrey = 2, kStop = -1 };

    // The one-frame job slot: the job code and the job's planes, which between hand-overs
    // are the spare set.
    struct GifJob {
        int code = kIdle;
        ImageRows8 red, green, blue;
    };

    void gif_writer_thread();
    void wait_idle(std::unique_lock<std::mutex>& lock);

    std::FILE* file_ = nullptr;
    std::mutex mutex_;  // guards job_
    std::condition_variable posted_, done_;
    GifJob job_;
    std::thread thread_;
};
