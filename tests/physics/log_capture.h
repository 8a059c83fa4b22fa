// Captures the messages of the log channel for the life of the object.
#pragma once
#include <string>
#include <vector>

#include "base/log.h"

struct LogCapture {
    LogCapture() { log_set_sink(&LogCapture::sink, this); }
    ~LogCapture() { log_set_sink(nullptr, nullptr); }
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    // Whether one captured message of the area contains the text.
    bool has(const char *area, const std::string &text) const {
        for (const auto &m : messages)
            if (m.first == area && m.second.find(text) != std::string::npos) return true;
        return false;
    }

    std::vector<std::pair<std::string, std::string>> messages;

private:
    static void sink(const char *area, const char *text, void *user) {
        static_cast<LogCapture *>(user)->messages.emplace_back(area, text);
    }
};
