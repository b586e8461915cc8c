// Test support shared by every test folder: a private scratch folder per test (unique, so
// tests of one executable may run in parallel), optionally made the working folder, removed
// with everything in it when the test ends; and a fixed clock reading.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "platform/platform.hpp"

namespace vyk::testing {

class ScratchFolder {
public:
    // enter: make the folder the working folder until the test ends.
    explicit ScratchFolder(bool enter = false, const std::string& tag = "vyk") {
        std::string templ = (std::filesystem::temp_directory_path() / (tag + "_XXXXXX")).string();
        if (::mkdtemp(templ.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        path_ = templ;
        if (enter) {
            saved_ = std::filesystem::current_path();
            std::filesystem::current_path(path_);
        }
    }
    ~ScratchFolder() {
        std::error_code ec;
        if (!saved_.empty()) std::filesystem::current_path(saved_, ec);
        std::filesystem::remove_all(path_, ec);
        platform::forget_files_read();  // their inode numbers may come back for other files
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // Full name of a file in the folder.
    std::string file(const std::string& name) const { return (path_ / name).string(); }
    // Writes the bytes as they are (no line-end translation) and returns the full name.
    std::string write(const std::string& name, const std::string& bytes) const {
        const std::filesystem::path p = path_ / name;
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << bytes;
        return p.string();
    }
    std::string read(const std::string& name) const {
        std::ifstream in(path_ / name, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

private:
    std::filesystem::path path_;
    std::filesystem::path saved_;
};

// 16 January 2021, 10:20:30.40: a clock reading for tests that replace the clock.
inline platform::DateTime fixed_time() {
    platform::DateTime t;
    t.year = 2021;
    t.month = 1;
    t.day = 16;
    t.hour = 10;
    t.minute = 20;
    t.second = 30;
    t.hundredths = 40;
    return t;
}

}  // namespace vyk::testing
