/*
 * Checks how failures end a run: a fatal error prints its message and a newline, then exits with
 * status 1 from whichever thread called it, while a warning prints and returns. The exits happen
 * in death-test child processes, so the test process lives on and can look at what a child left on
 * disk. An ErrorCapture changes this for its own thread while it exists: warnings are collected,
 * and a fatal error is thrown as CapturedFailure.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <thread>

#include "error/error.h"

TEST(FatalError, WritesMessageAndEndsWithStatusOne) {
    EXPECT_EXIT(fatal_error("a.tif : bad magic number."), testing::ExitedWithCode(1),
                "^a.tif : bad magic number.\n$");
    EXPECT_EXIT(fatal_error_at("b.tif", "file not found."), testing::ExitedWithCode(1),
                "^b.tif : file not found.\n$");
}

TEST(FatalError, EndsTheProcessFromAnotherThread) {
    EXPECT_EXIT(
        {
            std::thread worker([] { fatal_error("from a worker."); });
            worker.join();
        },
        testing::ExitedWithCode(1), "^from a worker.\n$");
}

TEST(FatalError, RemovesRegisteredTemporaries) {
    const std::string path = testing::TempDir() + "fatal_error_temporary";
    EXPECT_EXIT(
        {
            std::ofstream(path) << "partial";
            register_temporary(path);
            fatal_error("stop.");
        },
        testing::ExitedWithCode(1), "stop.");
    // The child process made the file, but both processes share the file system, so the parent
    // sees whether the exit removed it.
    EXPECT_FALSE(std::ifstream(path).good());
}

TEST(Warning, KeepsTheRunGoing) {
    testing::internal::CaptureStderr();
    warning_at("c.tif", "LZW too many code");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "c.tif : LZW too many code (warning).\n");
}

TEST(Format, FormatsLikePrintf) {
    EXPECT_EQ(format("%s/%05d.tif", "out", 42), "out/00042.tif");
    EXPECT_EQ(format("%s", ""), "");
    EXPECT_EQ(format("%s", std::string(5000, 'x').c_str()).size(), 5000u);
}

TEST(ErrorCapture, KeepsWarningsAndTurnsFailuresIntoExceptions) {
    {
        ErrorCapture capture;
        warning_at("a.tif", "too many codes");
        EXPECT_THROW(
            {
                try {
                    // The inner catch reads the message, then rethrows, because EXPECT_THROW sees
                    // only the exception's type.
                    fatal_error("b.tif : bad magic number.");
                } catch (const CapturedFailure& failure) {
                    EXPECT_EQ(failure.message, "b.tif : bad magic number.");
                    throw;
                }
            },
            CapturedFailure);
        // The list holds just the warning, as the failure's text travelled in the exception.
        EXPECT_EQ(capture.take_warnings(),
                  std::vector<std::string>{"a.tif : too many codes (warning).\n"});
    }
    // Another thread is not captured, and neither is this one once the capture is gone.
    EXPECT_EXIT(
        {
            ErrorCapture capture;
            std::thread worker([] { fatal_error("from a worker."); });
            worker.join();
        },
        testing::ExitedWithCode(1), "^from a worker.\n$");
    EXPECT_EXIT(fatal_error("stop."), testing::ExitedWithCode(1), "^stop.\n$");
}
