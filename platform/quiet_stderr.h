// Keeps what system libraries print on standard error during one call out of
// the terminal. SDL's video and sound start-up let the libraries it tries
// (ALSA, PulseAudio, Wayland) report every device they could not open; the
// caller says in one line of its own what came of it.
#pragma once

class QuietStderr {
public:
    QuietStderr();
    ~QuietStderr();
    QuietStderr(const QuietStderr &) = delete;
    QuietStderr &operator=(const QuietStderr &) = delete;

private:
    int saved_ = -1;   // the real standard error while it is quieted
};
