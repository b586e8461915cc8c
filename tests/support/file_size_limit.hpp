// A full disk for the writers' tests: while it lives, this process may write no byte past
// `bytes` into a regular file (RLIMIT_FSIZE, soft limit only, restored afterwards), and a write
// past it fails with EFBIG ("File too large") as the program ignores SIGXFSZ.
#pragma once

#include <sys/resource.h>

#include <gtest/gtest.h>

#include "platform/output_file.hpp"

namespace vyk::testing {

class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        platform::ignore_write_signals();
        EXPECT_EQ(::getrlimit(RLIMIT_FSIZE, &saved_), 0);
        struct rlimit limit = saved_;
        limit.rlim_cur = bytes;
        EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    }
    ~FileSizeLimit() { ::setrlimit(RLIMIT_FSIZE, &saved_); }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    struct rlimit saved_ {};
};

}  // namespace vyk::testing
