#include "base/log.h"

#include <cstdio>
#include <mutex>
#include <string>

namespace {
std::mutex log_mutex;
LogSink log_sink = nullptr;
void *log_sink_user = nullptr;
}  // namespace

void log_message(const char *area, const char *fmt, ...) {
    va_list args;
    va_start(args, fmt);
    // Names and lines quoted from outside files may hold anything: what
    // reaches the terminal is one line of text, never bytes it would act on.
    const std::string text = text_printable(text_format_v(fmt, args).c_str());
    va_end(args);
    if (!area) area = "brimholt";
    std::lock_guard<std::mutex> lock(log_mutex);
    if (log_sink) {
        log_sink(area, text.c_str(), log_sink_user);
        return;
    }
    std::fprintf(stderr, "%s: %s\n", area, text.c_str());
    std::fflush(stderr);
}

void log_set_sink(LogSink sink, void *user) {
    std::lock_guard<std::mutex> lock(log_mutex);
    log_sink = sink;
    log_sink_user = user;
}
