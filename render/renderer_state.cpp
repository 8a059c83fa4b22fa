// The renderer state's start-up values, its named options and the capability
// flags.
#include "render/renderer_state.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "render/render_object.h"

// Static storage starts zeroed, so the destroy call inside the first r3d_globals_init meets null
// pointers.
RendererState renderer_state;

uint8_t caps_multitexture;
uint8_t caps_dot3;
uint8_t caps_ps14;
uint8_t caps_ps20;
uint8_t caps_bumpenvmap;
uint8_t hw_vertex_processing;
IDirect3DDevice9 *first_device;
RendererState *renderer_state_ptr;

namespace {

struct OptionDefault {
    const char *name;
    int32_t value;
};

// The options every renderer starts with, in list order.
const OptionDefault k_option_defaults[] = {
    {R3D_OPT_MIP_LINEAR, 1},
    {R3D_OPT_ATLAS_MODE, 1},
    {R3D_OPT_SHADOW_SKIP_TEST, 1},
    {R3D_OPT_UNUSED_I, 0},
    {R3D_OPT_PASS_PRESET, R3D_PASS_NORMAL},
    {R3D_OPT_EFFECT_AMBIENT, 1},
    {R3D_OPT_PRESENT_INTERVAL, 1},
    {R3D_OPT_DEPTH_CODE, 1},
    {R3D_OPT_TARGET_ASPECT, 1},
    {R3D_OPT_BLEND_PRESET, 0},
    {R3D_OPT_UNUSED_O, 0},
    {R3D_OPT_CULL_PRESET, 0},
    {R3D_OPT_HARDWARE_VERTICES, 1},
    {R3D_OPT_HARDWARE_MADE, 0},
    {R3D_OPT_LOD_BIAS, 0},
    {R3D_OPT_COUNT_DEPTH_FAIL, 0},
    {R3D_OPT_UNUSED_W, 0},
    {R3D_OPT_MIPMAPS, 0},
    {R3D_OPT_KEEP_PIXELS, 0},
    {R3D_OPT_UNUSED_Z, 0},
    {R3D_OPT_MAX_TEXTURE, 256},
    {R3D_OPT_LIGHTMAP_MULTITEXTURE, 0},
    {R3D_OPT_PARALLAX_TECHNIQUE, 0},
    {R3D_OPT_LIGHTMAP_LIGHTS, 0},
    {R3D_OPT_UNUSED_E, 1},
    {R3D_OPT_UNUSED_G, 0},
    {R3D_OPT_SHADOW_METHOD, 0},
    {R3D_OPT_LAYERS, 1},
    {R3D_OPT_ENVIRONMENT_ONLY, 1},
    {R3D_OPT_LIGHTMAP_COPY, 1},
    {R3D_OPT_TWO_SIDED_STENCIL, 0},
    {R3D_OPT_PIXEL_SHADERS_20, 0},
};
static_assert(sizeof k_option_defaults / sizeof k_option_defaults[0] == 32, "32 default options");

// The names behind R3dCachedOption, in its order.
const char *const k_cached_option_names[R3D_CACHED_OPTIONS] = {
    R3D_OPT_PASS_PRESET,         R3D_OPT_LAYERS,        R3D_OPT_ENVIRONMENT_ONLY,
    R3D_OPT_STENCIL_REPLACE_AT_END, R3D_OPT_LIGHTMAP_LIGHTS, R3D_OPT_EFFECT_AMBIENT,
    R3D_OPT_SHADOW_METHOD,       R3D_OPT_SHADOW_SKIP_TEST, R3D_OPT_MIP_LINEAR,
};

// Binds a newly added option to its cache entry when it has one.
OptionRecord *cache_option(RendererState *state, OptionRecord *record) {
    // The cache points into the list node itself, so a later write to the option shows up in
    // r3d_cached_option without rebinding. Names that are not cached match nothing and pass
    // through.
    for (int32_t i = 0; i < R3D_CACHED_OPTIONS; i++)
        if (strcmp(record->name, k_cached_option_names[i]) == 0)
            state->option_cache[i] = &record->value;
    return record;
}

// A scratch record for a name; names beyond the record's 63 characters are cut.
OptionRecord option_record_for(const char *name) {
    OptionRecord record;
    // Zeroing supplies the terminator that strncpy omits when it cuts a name, and gives a new
    // option the value 0.
    memset(&record, 0, sizeof record);
    strncpy(record.name, name, sizeof record.name - 1);
    // Hashes the cut copy, not the argument, so an overlong name still finds the record stored for
    // it.
    record.hash = r3d_name_hash(record.name);
    return record;
}

} // namespace

// Order does not count: "ab" and "ba" both give 97 + 98 = 195, so a match still needs strcmp.
// Reading unsigned bytes keeps characters above 127 from subtracting.
int32_t r3d_name_hash(const char *name) {
    int32_t sum = 0;
    for (const unsigned char *p = (const unsigned char *)name; *p; p++)
        sum += *p;
    return sum;
}

// Walks with the list's own cursor, so do not call it inside another walk that uses the same
// cursor. After a hit the cursor stands on the following node, after a miss it is null. Names
// alike in their first 63 characters are one option.
OptionRecord *r3d_option_find(const char *name, RendererState *state) {
    OptionRecord key = option_record_for(name);
    List<OptionRecord> *list = &state->options;
    for (list->cursor = list->first; list->cursor; list->cursor = list->cursor->next) {
        OptionRecord *r = &list->cursor->value;
        if (r->hash == key.hash && strcmp(r->name, key.name) == 0) {
            list->cursor = list->cursor->next;
            return r;
        }
    }
    return nullptr;
}

ListNode<OptionRecord> *list_option_append(const OptionRecord &record, List<OptionRecord> *list) {
    return list_append(list, record);
}

// An existing option keeps its value; only a missing one is appended, with value 0.
void r3d_option_add(const char *name, RendererState *state) {
    if (!r3d_option_find(name, state))
        cache_option(state, &list_option_append(option_record_for(name), &state->options)->value);
}

// Adds the option when missing, so asking for a reference also makes the name exist. The pointer
// aims into the list node and must not be used after r3d_options_clear.
int32_t *r3d_option_ref(RendererState *state, const char *name) {
    OptionRecord *r = r3d_option_find(name, state);
    if (!r)
        r = cache_option(state, &list_option_append(option_record_for(name), &state->options)->value);
    return &r->value;
}

int32_t r3d_option_value(RendererState *state, const char *name) {
    const OptionRecord *r = r3d_option_find(name, state);
    return r ? r->value : R3D_ABSENT;
}

bool r3d_option_on(RendererState *state, const char *name) { return r3d_option_value(state, name) != 0; }

void r3d_set_option(RendererState *state, const char *name, int32_t value) { *r3d_option_ref(state, name) = value; }

void r3d_options_clear(RendererState *state) {
    list_clear(&state->options);
    // These pointers aimed into the nodes just removed, so they must be nulled with them.
    for (int32_t *&value : state->option_cache)
        value = nullptr;
}

// Overwrites the listed options and leaves others in place. R3D_OPT_STENCIL_REPLACE_AT_END is
// cached but has no default, so after a clear its cache entry stays null until something adds it.
void r3d_options_defaults(RendererState *state) {
    for (const OptionDefault &d : k_option_defaults)
        r3d_set_option(state, d.name, d.value);
}

// Indices 1 to 6 select their own entry and everything else lands in entry 0: 3 writes entry 3,
// while 7 and -1 both write entry 0. Entry 7 therefore cannot be set here.
void r3d_set_indexed_int(void *value, RendererState *state, int32_t index) {
    state->draw_hooks[index >= 1 && index <= 6 ? index : 0] = value;
}

void r3d_globals_init(RendererState *state) {
    // Everything zero (pointers null, counts 0, lists empty), then the
    // non-zero start values.
    r3d_options_clear(state);
    // Must come before the assignment below, which overwrites the pointers through which these
    // resources are reached.
    r3d_state_resources_destroy(state);
    *state = RendererState();
    state->target = R3D_TARGET_BACK_BUFFER;
    state->bump_slot_base = 1;
    state->specular_on = 1;
    state->target_sizes[0] = 128;
    for (int i = 1; i < R3D_MAX_TARGETS; i++)
        state->target_sizes[i] = 256;
    state->adapter = -1;
    state->stage0_op = state->stage1_op = R3D_OP_MODULATE;
    state->width = 1024;
    state->height = 768;
    state->screen_width = 1024;
    state->screen_height = 768;
    state->lightmap_cell_size = 16;
    state->aspect = 1.0f;
    state->focal = 768.0f;
    state->near_z = 0.1f;
    state->far_z = 3000.0f;
    state->target_size_base = 256;
    // A zeroed field would read as slot 0, so "nothing bound" needs its own value.
    state->bound_slot0 = state->bound_slot1 = R3D_NO_SLOT;
    for (Matrix4 *m : {&state->view, &state->world, &state->projection, &state->screen, &state->world_base})
        mat4_identity(m);
    // Runs after the reset, which would otherwise wipe the pointers to what it creates.
    r3d_state_resources_create(state);
    r3d_options_defaults(state);
}

static void destroy_renderer_state_at_exit() { r3d_globals_destroy(&renderer_state); }

void r3d_static_init() {
    r3d_globals_init(&renderer_state);
    // Keeps the exit handler registered once, even if this function runs again and rebuilds the
    // state.
    static bool registered = false;
    if (!registered)
        atexit(destroy_renderer_state_at_exit);
    registered = true;
}

void r3d_globals_destroy(RendererState *state) {
    r3d_state_resources_destroy(state);
    r3d_options_clear(state);
    free(state->quad_batch);
    free(state->quad_batch_parked);
    // Nulling the pointers makes a repeated call free null, which does nothing.
    state->quad_batch = state->quad_batch_parked = nullptr;
    state->quad_count = 0;
}
