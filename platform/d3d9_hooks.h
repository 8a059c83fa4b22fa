// Engine-side switches of the Direct3D 9 layer that Direct3D itself does not
// have: the capability profile the device reports, a fake display-mode list,
// injected creation failures and unsupported formats, forced device loss for
// the recovery path, and the way shader bodies reach the device.
//
// Left out: anything that changes what the GL context really can do; a poorer
// profile only changes what the device reports in its caps.
#pragma once
#include <string>
#include <vector>

#include "platform/d3d9.h"

// ---- Capability profiles -------------------------------------------------------

enum class D3D9CapsProfile {
    Full,            // ps 2.0, vs 2.0, two-sided stencil, DOT3 and BUMPENVMAP, 8 stages
    Ps14,            // ps 1.4, vs 1.1, DOT3, 8 stages, one-sided stencil
    Dot3,            // no shaders, DOT3, 4 stages
    Multitexture,    // no shaders, no DOT3, 2 stages
    SingleTexture,   // no shaders, one stage
    SoftwareVertex,  // ps 2.0 but vs 1.1: the device asks for software vertex processing
};

// The profile reported by Direct3D objects made from now on. Without a call, the
// environment variable BRIMHOLT_D3D_CAPS (a profile name) chooses, else Full.
void d3d9_set_caps_profile(D3D9CapsProfile profile);
D3D9CapsProfile d3d9_caps_profile();
// Names: "full", "ps14", "dot3", "multitexture", "single", "software".
bool d3d9_caps_profile_from_name(const char *name, D3D9CapsProfile *profile);

// ---- Test switches (all reset by d3d9_reset_hooks) ----------------------------

// Replaces the X8R8G8B8 mode list and the desktop mode (the first entry is the
// desktop); count 0 goes back to the real modes of the display.
void d3d9_set_display_modes(const D3DDISPLAYMODE *modes, UINT count);
// Number of adapters reported (all drive the one GL context); 0 = real (1).
void d3d9_set_adapter_count(UINT count);
// Makes CreateDevice fail for the given device type.
void d3d9_fail_create_device(D3DDEVTYPE type, bool fail);
// Why the last CreateDevice failed (the graphics system's own words); empty
// after one that succeeded. CreateDevice itself reports through its result
// only, so a caller with a fallback says nothing about a first refusal.
std::string d3d9_device_error();
// Makes CheckDeviceFormat / CheckDepthStencilMatch / CreateTexture refuse a format.
void d3d9_set_format_unsupported(D3DFORMAT format, bool unsupported);
// From now on TestCooperativeLevel reports DEVICELOST for `lost_polls` calls, then
// DEVICENOTRESET until a Reset succeeds. Drawing is skipped while lost.
void d3d9_force_device_lost(IDirect3DDevice9 *device, UINT lost_polls);
// Holds the presenters' copies while on: a frame handed over waits, not in
// the window yet, until the switch goes off, as a slow rasteriser keeps a
// frame from the window after Present returned. Whatever waits for that
// frame waits too (the next Present, a Reset, a release, a window destroyed):
// the switch goes off first.
void d3d9_hold_presenter_copies(bool hold);
// Present returns only once its frame has reached the window, for tests that
// count on a frame presented being on the screen.
void d3d9_set_present_waits_for_window(bool wait);
// Breaks the layer's rule for threads on purpose: presenters copy and swap
// without the GL lock, while the game's thread may be inside GL, as they did
// before they took it. With the checks on (platform/d3d9_gl_lock.h), a
// program that presents then ends as soon as both threads are inside GL.
void d3d9_set_presenter_outside_gl_lock(bool outside);
void d3d9_reset_hooks();

// ---- Frames on the screen -------------------------------------------------------
//
// Present hands the frame over to the device's presenter and returns; the
// presenter copies it into the window and swaps once the GL driver has drawn
// it, which a software rasteriser may take a few hundred milliseconds to do.

// The frames Present has taken on the device (its calls that returned D3D_OK).
uint64_t d3d9_frames_presented(IDirect3DDevice9 *device);
// How many of them have reached the window, copied into it and swapped; they
// do in the order presented. A frame dropped because the window is gone
// counts among them, since it never will.
uint64_t d3d9_frames_on_screen(IDirect3DDevice9 *device);

// ---- Statistics ---------------------------------------------------------------

struct D3D9DeviceStats {
    uint64_t draw_calls;       // draws that reached GL
    uint64_t programs_linked;  // GL programs built (each pair of stage shaders once)
    uint64_t shaders_compiled; // GL stage shaders compiled
    // Calls made to the device, by kind.
    uint64_t render_state_sets;
    uint64_t stage_state_sets;
    uint64_t sampler_state_sets;
    uint64_t texture_sets;
    uint64_t transform_sets;
    uint64_t shader_constant_sets;  // vertex and pixel shader constants
    uint64_t clears;
    uint64_t target_switches;
    uint64_t depth_surface_switches;
    // What reached GL: bytes handed over by buffer unlocks, draws from memory
    // and texture uploads, and the number of texture uploads.
    uint64_t upload_bytes;
    uint64_t texture_uploads;
    // Groups of program uniforms handed to GL (transforms, viewport, material,
    // lights, the states read as uniforms, one-colour samplers, vertex and
    // pixel shader constants), and sampler-object parameters set. A group or
    // a parameter goes again only when its value changed since that program
    // or sampler last had it.
    uint64_t uniform_uploads;
    uint64_t sampler_parameter_sets;
    // Wall time spent inside the device calls that call GL, by kind, in
    // nanoseconds: draws (with the state they apply), clears, uploads (buffer
    // and texture unlocks), read-backs of render surfaces, and Present (the
    // copy to the window and the swap).
    uint64_t draw_ns;
    uint64_t clear_ns;
    uint64_t upload_ns;
    uint64_t read_ns;
    uint64_t present_ns;
};
D3D9DeviceStats d3d9_device_stats(IDirect3DDevice9 *device);
// Makes the device's GL context current on this thread, for a program that
// also draws with GL contexts of its own; such a program makes its own GL
// calls inside a D3D9GLScope (platform/d3d9_gl_lock.h), as the layer does.
void d3d9_make_current(IDirect3DDevice9 *device);
// What the device window shows once every presented frame has reached it,
// top row first, as 0xRRGGBB words; false when the window cannot be read.
bool d3d9_read_window(IDirect3DDevice9 *device, std::vector<uint32_t> *pixels, int *width, int *height);

// ---- Shader bodies ------------------------------------------------------------
//
// CreateVertexShader / CreatePixelShader take a token stream that starts with a
// version token (D3DVS_VERSION / D3DPS_VERSION) and ends with 0x0000FFFF. The
// device understands one kind of body itself: a comment token (0xFFFE, length
// in DWORDs in bits 16..30) whose first DWORD is the four characters "GLSL",
// followed by the NUL-terminated GLSL body padded to whole DWORDs. Any other
// stream goes to the translator installed by the shader-assembly layer.
//
// What a GLSL body sees (the device adds the #version line and declarations):
// - vertex bodies: inputs d3d_in_position0, d3d_in_blendweight0,
//   d3d_in_blendindices0, d3d_in_normal0, d3d_in_color0, d3d_in_color1,
//   d3d_in_texcoord0..7, d3d_in_position1, d3d_in_normal1, d3d_in_tangent0,
//   d3d_in_binormal0 (vec4, missing components as Direct3D fills them: 0, 0, 0, 1);
//   constants `uniform vec4 vs_c[256]`; outputs gl_Position in Direct3D clip
//   space (z from 0 to w, y up), d3d_oD0, d3d_oD1, d3d_oT0..7 (vec4, zero when not
//   written). The device turns gl_Position into GL's conventions after main.
// - pixel bodies: inputs d3d_oD0, d3d_oD1, d3d_oT0..7; constants
//   `uniform vec4 ps_c[32]`; samplers `uniform sampler2D d3d_s0..d3d_s7`; output
//   `d3d_oC0` (vec4). The alpha test runs after main.
std::vector<DWORD> d3d9_shader_tokens_from_glsl(bool pixel, DWORD version, const std::string &glsl);

// Turns a token stream into a GLSL body of the form above; false with a message
// when the stream cannot be translated.
typedef bool (*D3D9ShaderTranslator)(const DWORD *tokens, bool pixel, std::string *glsl, std::string *error);
void d3d9_set_shader_translator(D3D9ShaderTranslator translator);
