// The renderer's one context record, its named options and the capability
// flags that device creation publishes. Every renderer operation takes the
// state as its first argument; the game keeps the single instance in
// `renderer_state`, built at start-up by r3d_globals_init.
#pragma once
#include <cstdint>

#include "base/list.h"
#include "base/matrix.h"
#include "platform/d3d9.h"
#include "render/render_codes.h"

struct RenderObject;
struct TextureManager;
struct ID3DXEffect;
struct LightmapBlock;

// Value of an option that does not exist.
constexpr int32_t R3D_ABSENT = -666;
// Slot number meaning "no texture bound".
constexpr int32_t R3D_NO_SLOT = -555;

enum : int32_t {
    R3D_LIGHT_SLOTS = 1024,
    R3D_MAX_TARGETS = 10,
    R3D_TEXTURE_SLOTS = 2048,
    R3D_BUILTIN_EFFECTS = 19,
    R3D_OPTION_NAME_SIZE = 64,
    R3D_TARGET_BACK_BUFFER = 13,  // render-target code of the back buffer
    R3D_QUAD_BATCH_TRIANGLES = 512,
};

// A named option (held by value in the option list).
struct OptionRecord {
    char name[R3D_OPTION_NAME_SIZE];  // NUL-terminated, at most 63 characters
    int32_t hash;                     // byte sum of the name
    int32_t value;
};

// LightSlot::kind.
enum : uint8_t { R3D_LIGHT_POINT = 0, R3D_LIGHT_DIRECTIONAL = 1 };

// One of the renderer's lights, mirrored into a device light.
struct LightSlot {
    float position[3];     // point light: position; directional: unit direction
    float colour[3];
    float attenuation;     // linear attenuation of a point light
    float range;
    uint8_t kind;          // R3D_LIGHT_POINT or R3D_LIGHT_DIRECTIONAL
    int32_t enabled;       // 1 while switched on in the device
    float diffuse[4];      // current diffuse colour
    float base[4];         // the colour as defined
    float specular[4];
    float variation;       // written by the game, handed to effects by the object draw
};

// Pre-transformed vertex of the 2D batch (FVF XYZRHW, DIFFUSE, TEX1).
struct QuadVertex {
    float x, y, z, rhw;
    uint32_t colour;
    float u, v;
};
static_assert(sizeof(QuadVertex) == 28, "QuadVertex is the device's 28-byte stride");

// The options that the object draw and its built-in-effect paths read on every
// draw, bound to their list entries (RendererState::option_cache) when those
// are added, so that a draw reads them without a lookup by name.
enum R3dCachedOption : int32_t {
    R3D_CACHED_PASS_PRESET,             // R3D_OPT_PASS_PRESET
    R3D_CACHED_LAYERS,                  // R3D_OPT_LAYERS
    R3D_CACHED_ENVIRONMENT_ONLY,        // R3D_OPT_ENVIRONMENT_ONLY
    R3D_CACHED_STENCIL_REPLACE_AT_END,  // R3D_OPT_STENCIL_REPLACE_AT_END
    R3D_CACHED_LIGHTMAP_LIGHTS,         // R3D_OPT_LIGHTMAP_LIGHTS
    R3D_CACHED_EFFECT_AMBIENT,          // R3D_OPT_EFFECT_AMBIENT
    R3D_CACHED_SHADOW_METHOD,           // R3D_OPT_SHADOW_METHOD
    R3D_CACHED_SHADOW_SKIP_TEST,        // R3D_OPT_SHADOW_SKIP_TEST
    R3D_CACHED_MIP_LINEAR,              // R3D_OPT_MIP_LINEAR
    R3D_CACHED_OPTIONS
};

typedef int32_t (*R3dDrawHook)(int32_t texture, int32_t texture2, int32_t lightmap, int32_t vectors, int32_t tag);

struct RendererState {
    List<OptionRecord> options;
    int32_t target;              // 13 back buffer, 14 or 38..47 render target 0..9
    int32_t bump_slot_base;
    uint8_t stencil;             // the device has (or the caller wants) a stencil buffer
    int32_t target_count;
    uint8_t light_used[R3D_LIGHT_SLOTS];
    List<LightmapBlock> lightmap_blocks;   // the lightmap atlases' blocks
    uint8_t specular_on;
    int32_t displace_slot_base;
    int32_t horizon_slot_base;
    int32_t stat_vertices;
    int32_t stat_triangles;
    void *atlas_grids[R3D_TEXTURE_SLOTS];
    int32_t texture_slot_base;
    int32_t target_sizes[R3D_MAX_TARGETS];
    uint8_t target_sizes_set;
    // Entries 0..6: the object draw's hooks; entry 7: a DrawHookTable while the
    // render passes draw.
    void *draw_hooks[8];
    TextureManager *textures;    // general textures
    TextureManager *lightmaps;   // lightmap atlases
    IDirect3DPixelShader9 *blend_shader;
    IDirect3DVertexDeclaration9 *declarations[2];
    int32_t quad_count;
    QuadVertex *quad_batch;          // null: batching off
    QuadVertex *quad_batch_parked;
    ID3DXEffect *techniques[2];
    ID3DXEffect *builtin_effects[R3D_BUILTIN_EFFECTS];
    uint8_t builtin_effects_made;
    int32_t adapter;             // -1: no Direct3D object yet
    D3DFORMAT display_format;
    D3DFORMAT target_format;
    D3DFORMAT target_depth_format;
    int32_t mode_choice[6];
    IDirect3DTexture9 *blank_textures[2];  // black, white
    IDirect3DBaseTexture9 *saved_textures[6];
    IDirect3D9 *d3d;
    IDirect3DDevice9 *device;
    IDirect3DTexture9 *target_textures[R3D_MAX_TARGETS];
    IDirect3DSurface9 *target_surfaces[R3D_MAX_TARGETS];
    IDirect3DSurface9 *target_depths[R3D_MAX_TARGETS];
    D3DVIEWPORT9 target_viewports[R3D_MAX_TARGETS];
    IDirect3DSurface9 *back_buffer;
    IDirect3DSurface9 *saved_colour;
    IDirect3DSurface9 *saved_depth;
    D3DCAPS9 caps;
    D3DPRESENT_PARAMETERS present;
    D3DVIEWPORT9 viewport;
    D3DVIEWPORT9 saved_viewport;
    IDirect3DVertexBuffer9 *quad_vb;  // 4 x 24 bytes: XYZ, DIFFUSE, TEX1
    IDirect3DVertexBuffer9 *line_vb;  // 4 x 16 bytes: XYZ, DIFFUSE
    int32_t stage0_op;           // R3D_OP_MODULATE or R3D_OP_ADD
    int32_t stage1_op;
    HWND window;
    int32_t width;
    int32_t height;
    // The size the application asks for (config.txt): the windowed back
    // buffer and the wanted full-screen mode. The caller sets it before
    // creating a device.
    int32_t screen_width;
    int32_t screen_height;
    // Pixel size of one lightmap cell of the atlases: 16 at start; the scene
    // engine sets it from the scene when it lays out a level's lightmaps.
    int32_t lightmap_cell_size;
    float aspect;
    float focal;
    float near_z;
    float far_z;
    uint8_t targets_on;
    int32_t target_size_base;
    LightSlot lights[R3D_LIGHT_SLOTS];
    int32_t light_count;
    RenderObject *current_object;
    RenderObject *projection_object;
    // The four built-in drawables; the render-object library makes them (they
    // stay null until it does).
    RenderObject *builtin_objects[4];
    int32_t bound_slot0;
    int32_t bound_slot1;
    Matrix4 view;
    Matrix4 world;
    Matrix4 projection;
    Matrix4 screen;
    Matrix4 world_base;
    float ambient[3];
    // The object whose effect and texture-parameter names draw the current
    // object; null = the current object's own.
    RenderObject *force_object_effects;
    int32_t atlas_next;
    int32_t atlas_lanes[16];
    float eye[3];
    // The value of each R3dCachedOption inside its option node; null while the
    // option is absent. Kept by r3d_option_add, r3d_option_ref and
    // r3d_options_clear, so the option list changes only through those.
    int32_t *option_cache[R3D_CACHED_OPTIONS] = {};
};

extern RendererState renderer_state;

// Capability flags written by device creation.
extern uint8_t caps_multitexture;
extern uint8_t caps_dot3;
extern uint8_t caps_ps14;
extern uint8_t caps_ps20;
extern uint8_t caps_bumpenvmap;
extern uint8_t hw_vertex_processing;
extern IDirect3DDevice9 *first_device;
extern RendererState *renderer_state_ptr;

// Start-up values of every field and the default options.
void r3d_globals_init(RendererState *state);
// r3d_globals_init on `renderer_state`, with r3d_globals_destroy registered to
// run at exit; called once at the start of the program.
void r3d_static_init();
// Deletes the texture managers, clears the option list and frees the 2D batch
// buffers (not the device). Safe to call again.
void r3d_globals_destroy(RendererState *state);

int32_t r3d_name_hash(const char *name);
OptionRecord *r3d_option_find(const char *name, RendererState *state);
void r3d_option_add(const char *name, RendererState *state);
int32_t *r3d_option_ref(RendererState *state, const char *name);
ListNode<OptionRecord> *list_option_append(const OptionRecord &record, List<OptionRecord> *list);
void r3d_options_clear(RendererState *state);
void r3d_options_defaults(RendererState *state);
// The option's value, or R3D_ABSENT when it does not exist.
int32_t r3d_option_value(RendererState *state, const char *name);
// True when the option is not 0; an absent option counts as on.
bool r3d_option_on(RendererState *state, const char *name);
void r3d_set_option(RendererState *state, const char *name, int32_t value);
// A cached option's value, or R3D_ABSENT; the same as r3d_option_value on its
// name, without the walk of the list.
inline int32_t r3d_cached_option(const RendererState *state, R3dCachedOption option) {
    const int32_t *value = state->option_cache[option];
    return value ? *value : R3D_ABSENT;
}
void r3d_set_indexed_int(void *value, RendererState *state, int32_t index);
