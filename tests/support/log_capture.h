// The lines the log writes while a capture lives, kept for a test to read
// instead of going to stderr.
#pragma once
#include <string>
#include <vector>

#include "base/log.h"

struct TestLogCapture {
    std::vector<std::string> lines;

    TestLogCapture()
    {
        log_set_sink([](const char *, const char *text, void *user) {
            static_cast<TestLogCapture *>(user)->lines.push_back(text);
        }, this);
    }
    ~TestLogCapture() { log_set_sink(nullptr, nullptr); }
    TestLogCapture(const TestLogCapture &) = delete;
    TestLogCapture &operator=(const TestLogCapture &) = delete;
};
