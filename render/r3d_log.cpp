/*
 * Passes log lines to one replaceable hook and drops them while none is set.
 */
#include "render/r3d_log.h"

#include <atomic>

namespace {
std::atomic<R3dLogHook> log_hook{nullptr};
}  // namespace

void r3d_log(const char *text) {
    R3dLogHook hook = log_hook.load();
    if (hook && text)
        hook(text);
}

R3dLogHook r3d_log_set_hook(R3dLogHook hook) { return log_hook.exchange(hook); }
