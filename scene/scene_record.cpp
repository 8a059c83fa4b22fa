// The scene record: construction with its start-up values, the options, the
// per-level hook installation and the release of the visibility matrix and
// shadow grid.
#include "scene/scene_record.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "base/log.h"

// Holds the program's one scene record and manages its lifetime and switches. Construction blanks
// the record, fills in start-up values and allocates working memory; options then change single
// fields, and the level start installs the decal hook that construction left empty. Releasing the
// visibility matrix and grid puts the grid fields back to their start-up state, which sends
// sunlight queries to the sun volume. The decal callback reads the global record directly, since
// its arguments carry no scene.
SceneRecord scene;

namespace {

void set4(float out[4], float a, float b, float c, float d) {
    out[0] = a;
    out[1] = b;
    out[2] = c;
    out[3] = d;
}

// `which` indexes two-element arrays, so it must be 0 or 1. The table is set up with a null
// callback, leaving no hook function until one is installed.
void reset_draw_hook(SceneRecord *s, int32_t which) {
    DrawHookTable *hook = which == 0 ? &s->draw_hook : &s->draw_hook_b;
    draw_hook_table_init(hook, nullptr);
    s->draw_hook_index_a[which] = -1;
    s->draw_hook_index_b[which] = -1;
}

}  // namespace

SceneRecord *scene_record_construct() {
    SceneRecord *s = &scene;
    // Construction happens once at start-up. A later call (tests) starts from
    // a blank record again but keeps the large builder and the scratch
    // buffer, which are only ever working space.
    static const SceneRecord blank{};
    // Both must be copied out before the assignment below, which overwrites their pointers with
    // null.
    MeshBuilder builder = s->work_builder;
    uint8_t *scratch = s->scratch;
    *s = blank;

    list_init(&s->object_links);
    list_init(&s->outline_edges);
    for (float &e : s->unit_epsilon) e = 1e-5f;
    s->main_target = 13;
    set4(s->underwater_tint, 0.35f, 0.35f, 0.8f, 1.0f);
    set4(s->ambient_colour_a, 0.1f, 0.1f, 0.1f, 1.0f);
    memcpy(s->ambient_colour_b, s->ambient_colour_a, sizeof s->ambient_colour_b);
    set4(s->sun_colour, 1.0f, 1.0f, 0.9f, 0.0f);
    // 1.2² + 1² + 1.3² = 1.44 + 1 + 1.69 = 4.13, so dividing by the root makes the direction unit
    // length, about (0.59, 0.49, -0.64). The shadow queries step 1,000 units along it and rely on
    // that length.
    float root = std::sqrt(4.13f);
    s->sun_direction = {1.2f / root, 1.0f / root, -1.3f / root};
    s->light_fade_distance = 12.0f;
    s->bones_dirty = 1;
    s->lightmap_size = 16;
    // A builder is reused only when both arrays exist; its counts go to zero while the arrays stay
    // allocated. Otherwise whatever half is there is freed before a new one is set up.
    if (builder.vertices && builder.faces) {
        s->work_builder = builder;
        s->work_builder.vertex_count = s->work_builder.face_count = 0;
    } else {
        meshop_builder_free(&builder);
        meshop_builder_init_large(&s->work_builder);
    }
    if (!s->work_builder.vertices || !s->work_builder.faces)
        log_message("scene", "no memory for the working mesh builder");
    for (ListSection &section : s->list_sections) memset(&section, 0, sizeof section);
    s->list_section_count = 0;
    for (BspVolume &volume : s->light_volumes) bsp_volume_init(&volume);
    bsp_volume_init(&s->sun_volume);
    mat4_identity(&s->view_matrix);
    s->view_scale = 1.0f;
    s->collision_depth = 2;
    s->vertex_buffer_mode = 1;
    s->shadow_texture_base = SCENE_SHADOW_TEXTURE_BASE;
    s->random_occlusion = 1;
    s->build_render_objects = 1;
    // These switches must be on before scene_reset_slots runs at the end, because it clears only
    // the slots they cover.
    s->release_first = s->release_second = s->release_misc = s->release_plants = s->release_textures = 1;
    s->prep_mode = 1;
    s->single_layer_ready = 1;
    s->swap_state = 1;
    for (int32_t &alpha : s->texture_alpha) alpha = 100;
    s->light_attenuation = 1.0f;
    s->shadow_volume_length = 4.0f;
    s->reflection_target = 38;
    s->file_block = {0, -512, 500000.0f};
    s->builtin_effect_index = -1;
    s->plant_mode = -1;
    s->lit_state[0] = s->lit_state[1] = -1;
    s->reflection_texture = -1;
    s->sphere_zone = -1;
    // A size of -1 marks the grid as absent, as does the null grid pointer.
    s->grid_nx = s->grid_ny = s->grid_nz = -1;
    reset_draw_hook(s, 0);
    reset_draw_hook(s, 1);
    s->draw_hook_on = 0;
    s->swap_path[0] = '\0';
    // Without the scratch buffer the lightmap builder cannot run; say so once
    // and go on, since a scene without computed lightmaps still loads.
    s->scratch = scratch ? scratch : static_cast<uint8_t *>(malloc(SCENE_SCRATCH_BYTES));
    if (!s->scratch) log_message("scene", "no memory for the %d-byte scratch buffer", SCENE_SCRATCH_BYTES);
    mesh_set_normal_tolerances();
    s->high_precision = 0;
    for (int32_t i = 0; i < SCENE_IMAGE_SLOTS; i++) {
        s->textures[i].pixels = nullptr;
        s->textures[i].png_data = nullptr;
        s->textures[i].j2k_data = nullptr;
    }
    scene_reset_slots(s);
    return s;
}

// The random table is a new[] array and the scratch buffer a malloc block, so each needs its own
// way of freeing. Nulling `scratch` makes a later construction allocate a fresh buffer instead of
// keeping a dead pointer.
void scene_record_destroy(SceneRecord *s) {
    delete[] s->random_table;
    s->random_table = nullptr;
    free(s->scratch);
    s->scratch = nullptr;
    meshop_builder_free(&s->work_builder);
}

void scene_set_option(SceneRecord *s, int32_t code) {
    switch (code) {
        case SCENE_OPTION_SINGLE_LIGHT_PASS: s->single_light_pass = 1; break;
        // Also clears the face lightmap mark, so SCENE_OPTION_FACE_LIGHTMAP_MARK has to be set
        // after this option to last.
        case SCENE_OPTION_LIGHT_PASSES:
            s->single_light_pass = 0;
            s->face_lightmap_mark = 0;
            break;
        case SCENE_OPTION_NO_RANDOM_OCCLUSION: s->random_occlusion = 0; break;
        case SCENE_OPTION_RANDOM_OCCLUSION: s->random_occlusion = 1; break;
        case SCENE_OPTION_FACE_LIGHTMAP_MARK: s->face_lightmap_mark = 1; break;
        // No code in this switch turns this back off, and the same holds for
        // SCENE_OPTION_SINGLE_LAYER; constructing the record again does.
        case SCENE_OPTION_SUNLIT_TEXTURES: s->sunlit_textures = 1; break;
        case SCENE_OPTION_SHADOW_TEXTURES_FINE: s->shadow_texture_quality = 1; break;
        case SCENE_OPTION_SHADOW_TEXTURES_NORMAL: s->shadow_texture_quality = 0; break;
        case SCENE_OPTION_SWAP_ON: s->swap_mode = 1; break;
        case SCENE_OPTION_SWAP_OFF: s->swap_mode = 0; break;
        case SCENE_OPTION_SHADOW_TEXTURES_COARSE: s->shadow_texture_quality = -1; break;
        case SCENE_OPTION_TEXTURE_ALPHA_OVERRIDE_ON: s->texture_alpha_override = 1; break;
        case SCENE_OPTION_TEXTURE_ALPHA_OVERRIDE_OFF: s->texture_alpha_override = 0; break;
        case SCENE_OPTION_SINGLE_LAYER: s->single_layer = 1; break;
        case SCENE_OPTION_PLANT_SHADOWS_OFF: s->plant_shadow_mode = 0; break;
        case SCENE_OPTION_PLANT_SHADOWS_SILHOUETTE: s->plant_shadow_mode = SCENE_PLANT_SHADOW_SILHOUETTE; break;
        case SCENE_OPTION_PLANT_SHADOWS_SILHOUETTE_B: s->plant_shadow_mode = SCENE_PLANT_SHADOW_SILHOUETTE_B; break;
        case SCENE_OPTION_PLANT_POINT_TEST_OFF: s->plant_point_test = 0; break;
        case SCENE_OPTION_PLANT_POINT_TEST_ON: s->plant_point_test = 1; break;
        case SCENE_OPTION_RENDER_OBJECTS_ON: s->build_render_objects = 1; break;
        case SCENE_OPTION_RENDER_OBJECTS_OFF: s->build_render_objects = 0; break;
        default: break;
    }
}

// Must follow construction, which would reset the hook to a null callback and switch it off. Only
// `draw_hook` is filled here; `draw_hook_b` is left as it was.
void scene_init_state(SceneRecord *s) {
    draw_hook_table_init(&s->draw_hook, draw_bind_shadow_decal);
    s->draw_hook_index_a[0] = -1;
    s->draw_hook_index_b[0] = -1;
    s->draw_hook_on = 1;
}

// Can be called repeatedly: the pointers are nulled after freeing, and freeing null does nothing.
// The matrix comes from new[] and the grid from the malloc family, so the two calls are not
// interchangeable.
void scene_release_pvs_grid(SceneRecord *s) {
    delete[] s->visibility;
    s->visibility = nullptr;
    for (int k = 0; k < 3; k++) s->grid_min[k] = s->grid_max[k] = 0.0f;
    free(s->shadow_grid);
    s->shadow_grid = nullptr;
    s->grid_nx = s->grid_ny = s->grid_nz = -1;
}

void draw_bind_shadow_decal(RenderObject *object, int32_t a, int32_t b, int32_t) {
    robj_bind_texture(object, "Tex", SCENE_SUNLIT_OFFSET + a);
    robj_bind_texture(object, "Shadow", b);
    // The shadow sways with its plant, away from the sun on each axis.
    const int32_t plant = b - scene.shadow_texture_base;
    const bool known = plant >= 0 && plant < scene.plant_count && plant < SCENE_MAX_PLANTS;
    // A texture that belongs to no current plant gets phase 0, and both sines are then zero, so
    // its shadow stays still.
    const float p = known ? scene.plant_sway_phases[plant] : 0.0f;
    // The offset never exceeds 0.01 on either axis, and the different rates keep the two from
    // moving in step. With the start-up sun, phase 1 gives du = -0.01 * sin(1.5), about -0.00997,
    // and dv = 0.01 * sin(3.5), about -0.0035.
    const float du = std::sin(1.5f * p) * (scene.sun_direction.z < 0.0f ? -0.01f : 0.01f);
    const float dv = std::sin(3.5f * p) * (scene.sun_direction.x < 0.0f ? -0.01f : 0.01f);
    robj_effect_set_vector3(object, "Decal", du, dv, 0.0f);
}
