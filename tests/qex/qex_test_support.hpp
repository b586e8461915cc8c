// Helpers of the exchange-format tests: a fresh library state per test and small files
// written into a temporary folder.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "qex/qex_state.hpp"

namespace vyk::testing {

class QexTest : public ::testing::Test {
protected:
    void SetUp() override {
        reset_qex_state();
        dir_ = std::filesystem::temp_directory_path() /
               ("vyk_qex_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override {
        reset_qex_state();
        qex_injected_allocation_failure() = {};
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    // Writes text to a file of the temporary folder and returns its path.
    std::string write_file(const std::string& name, const std::string& text) {
        const auto p = dir_ / name;
        std::ofstream(p, std::ios::binary) << text;
        return p.string();
    }
    static std::string fixture(const std::string& name) { return std::string(VYK_FIXTURES) + "/qex/" + name; }
    static std::string error() { return qex_error_text(); }

    std::filesystem::path dir_;
};

}  // namespace vyk::testing
