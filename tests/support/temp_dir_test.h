// A GoogleTest fixture with a fresh directory per test, removed afterwards.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

class TempDirTest : public testing::Test {
protected:
    void SetUp() override {
        dir_ = testing::TempDir() + "suite-" +
               testing::UnitTest::GetInstance()->current_test_suite()->name() + "-" +
               testing::UnitTest::GetInstance()->current_test_info()->name();
        // Suite and test name set the path apart for each test. What an aborted run left there is
        // deleted first, because create_directories accepts an existing directory and keeps its
        // contents.
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::string dir_;
};
