// Device creation for the window or the full screen, the device-loss recovery
// at the start of a frame, the end of a frame, clears, viewports and
// screenshots.
#pragma once
#include "render/renderer_state.h"

bool r3d_create_device_windowed(RendererState *state);
bool r3d_create_device_fullscreen(RendererState *state);
void r3d_create_device_resources(RendererState *state);
// True when the frame may be drawn (the scene has begun); false on a lost
// device, and for the frame in which the device was recovered.
bool r3d_begin_frame(RendererState *state);
void r3d_end_frame(RendererState *state);
void r3d_clear(RendererState *state);
void r3d_clear_stencil(RendererState *state);
// Texture stage 1 off: colour and alpha operations disabled, arguments
// texture and current. Returns the last device result.
HRESULT r3d_disable_stage1(IDirect3DDevice9 *device);
void r3d_set_viewport(RendererState *state, int32_t left, int32_t top, int32_t right, int32_t bottom);
void r3d_set_viewport_full(RendererState *state);
// The viewport transform of a viewport, in whole pixels.
void r3d_screen_matrix(Matrix4 *screen, const D3DVIEWPORT9 &viewport);
// Writes the back buffer to the first free "<prefix>000<n>.png" name. False
// when the back buffer cannot be read or the file cannot be written.
bool r3d_screenshot(RendererState *state, const char *prefix);
// The screenshot file name for number n ("%s000%d.png" up to 9, "%s00%d.png"
// up to 99, "%s0%d.png" up to 999, "%s%d.png" above).
void r3d_screenshot_name(char *out, size_t size, const char *prefix, int32_t n);
// Releases everything the device creation made, the device and the Direct3D
// object, at program exit. The state can create a new device afterwards.
void r3d_release_device(RendererState *state);
