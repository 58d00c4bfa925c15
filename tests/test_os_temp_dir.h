// A fresh temporary folder per test, removed with everything in it at the end.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "os/path.h"
#include "test_portable.h"

class OsTempDir {
public:
    OsTempDir() {
        real_ = makeTempFolder("brume_os_");
        EXPECT_FALSE(real_.empty());
    }
    ~OsTempDir() {
        std::error_code ignored;
        if (!real_.empty()) std::filesystem::remove_all(real_, ignored);
    }
    OsTempDir(const OsTempDir&) = delete;
    OsTempDir& operator=(const OsTempDir&) = delete;

    // The folder's real path ("/tmp/brume_os_ab12Cd") and logical form ("\tmp\brume_os_ab12Cd").
    const std::string& real() const { return real_; }
    std::string logical() const { return os::toLogicalPath(real_); }

    // Creates a file (and its folders) below the folder, relative path with '/'.
    void writeFile(const std::string& relative, const std::string& content = "x") const {
        const std::filesystem::path path = std::filesystem::path(real_) / relative;
        std::filesystem::create_directories(path.parent_path());
        FILE* file = std::fopen(path.string().c_str(), "wb");
        ASSERT_NE(file, nullptr) << path;
        std::fwrite(content.data(), 1, content.size(), file);
        std::fclose(file);
    }
    void makeDir(const std::string& relative) const {
        std::filesystem::create_directories(std::filesystem::path(real_) / relative);
    }

private:
    std::string real_;
};

// Reads a whole stream and closes it.
inline std::string osReadAll(FILE* file) {
    std::string text;
    char buffer[256];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, n);
    std::fclose(file);
    return text;
}
