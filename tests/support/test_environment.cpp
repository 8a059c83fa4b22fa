// Every test program runs headless, with the Direct3D layer's checks and,
// under the sanitizers, with the options the project needs, whether it is
// started by CTest or by hand.
#include <cstdlib>

namespace {

__attribute__((constructor)) void set_headless_environment()
{
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    // The Direct3D layer checks its rule for threads (never two inside GL at
    // once) in every test and in the programs the tests start.
    setenv("BRIMHOLT_GL_CHECKS", "1", 0);
}

} // namespace

extern "C" const char *__asan_default_options()
{
    return "detect_leaks=1";
}

// Leaks inside the system's graphics and audio stacks (SDL, EGL/GL drivers,
// the LLVM that the software rasteriser uses) are not ours to free.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libSDL2\n"
           "leak:libEGL\n"
           "leak:libGL\n"
           "leak:libGLX\n"
           "leak:libgallium\n"
           "leak:swrast_dri\n"
           "leak:libLLVM\n"
           "leak:libdrm\n"
           "leak:libpulse\n"
           "leak:libasound\n";
}

extern "C" const char *__ubsan_default_options()
{
    return "print_stacktrace=1";
}
