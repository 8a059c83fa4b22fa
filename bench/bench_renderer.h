// The renderer's windowed device on an offscreen window, made once per
// benchmark program the way the game makes it (stencil wanted).
#pragma once
#include <cstdlib>
#include <cstring>

#include "platform/win32.h"
#include "render/device.h"
#include "render/render_object.h"
#include "render/renderer_state.h"

// `renderer_state` with a size x size device, or null when none can be made.
inline RendererState *bench_renderer(int size) {
    static bool tried = false, made = false;
    if (tried)
        return made ? &renderer_state : nullptr;
    tried = true;
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    RendererState *s = &renderer_state;
    r3d_globals_init(s);
    WNDCLASS wc;
    memset(&wc, 0, sizeof wc);
    wc.lpfnWndProc = DefWindowProc;
    wc.lpszClassName = "renderer bench";
    RegisterClass(&wc);
    s->window = CreateWindowEx(0, "renderer bench", "bench", WS_OVERLAPPEDWINDOW, 0, 0, size, size, nullptr, nullptr,
                               nullptr, nullptr);
    s->screen_width = s->screen_height = size;
    s->stencil = 1;
    made = r3d_create_device_windowed(s);
    return made ? s : nullptr;
}
