// Lightmaps in the renderer: the base lightmaps and the upload of stored
// blocks and lights.
#include "scene/scene_lightmaps.h"

#include <vector>

#include "render/lightmap_atlas.h"
#include "render/render_states.h"
#include "render/renderer_state.h"
#include "render/texture_manager.h"
#include "render/transforms_lights.h"
#include "scene/scene_record.h"

namespace {

void define_light(void *user, int32_t index, const float p[3], const float c[3], float range, float attenuation) {
    SceneRecord *s = static_cast<SceneRendererUpload *>(user)->scene;
    if (!s->renderer) return;
    // The renderer takes attenuation before range; the file stores range first.
    r3d_light_define_point(s->renderer, index, p[0], p[1], p[2], c[0], c[1], c[2], attenuation, range);
}

void begin_lightmaps(void *user, int32_t form, int32_t size, int32_t) {
    SceneRendererUpload *up = static_cast<SceneRendererUpload *>(user);
    SceneRecord *s = up->scene;
    up->form = form;
    if (!s->renderer) return;
    s->renderer->lightmap_cell_size = size;
    if (form == 1 || form == 2)
        r3d_lightmaps_free_all(s->renderer);
    else
        lightmap_reset_base_colours(s);
}

void upload_block(void *user, int32_t index, int32_t size_code, int32_t, const uint8_t *texels, int32_t bytes) {
    SceneRendererUpload *up = static_cast<SceneRendererUpload *>(user);
    SceneRecord *s = up->scene;
    RendererState *r = s->renderer;
    if (!r) return;
    int32_t block = 0;
    if (index == 0) {
        if (up->form == 1 || up->form == 2)
            r3d_lightmaps_reset(r, s->ambient_colour_a[0], s->ambient_colour_a[1], s->ambient_colour_a[2]);
    } else if (up->form == 1 || up->form == 2 || size_code == 4) {
        block = r3d_lightmap_alloc_cell4(r);
    } else {
        block = r3d_lightmap_alloc_cell(r, size_code);
    }
    if (!texels) return;  // a block the used map leaves out keeps its place
    if (bytes == 3)
        r3d_lightmap_upload(block, r, texels);
    else
        r3d_lightmap_upload32(block, r, texels);
}

}  // namespace

void lightmap_reset_base_colours(SceneRecord *s) {
    RendererState *r = s->renderer;
    if (!r) return;
    TextureManager *textures = r->textures;
    const char *group = textures ? textures->group : nullptr;
    if (textures) textures->group = nullptr;
    r3d_lightmaps_free_all(r);
    r3d_set_state(r, R3D_STATE_ATLAS_MODE, 8);  // atlas rotation 8
    r->lightmap_cell_size = s->lightmap_size;
    const float *a = s->ambient_colour_a;
    const float *t = s->underwater_tint;
    const float first[3] = {a[0], a[1], a[2]};
    const float second[3] = {a[0] * t[0], a[1] * t[1], a[2] * t[2]};
    const float third[3] = {s->ambient_colour_b[0], s->ambient_colour_b[1], s->ambient_colour_b[2]};
    r3d_lightmaps_reset_colours(r, first, second, third);
    if (textures) textures->group = group;
}

void lightmap_recreate_textures(SceneRecord *s) {
    RendererState *r = s->renderer;
    if (!r) return;
    lightmap_reset_base_colours(s);
    TextureManager *textures = r->textures;
    const char *group = textures ? textures->group : nullptr;
    if (textures) textures->group = nullptr;
    for (int32_t k = 1; k < 8; k++) r3d_lightmap_alloc_cell4(r);
    const int32_t n = s->lightmap_size > 0 ? s->lightmap_size : 0;
    std::vector<uint8_t> texels(size_t(n) * size_t(n) * 4);
    auto channel = [](float v) { return uint8_t(int32_t(v * 255.0f)); };
    auto fill = [&](uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha) {
        for (size_t i = 0; i < texels.size(); i += 4) {
            texels[i] = red;
            texels[i + 1] = green;
            texels[i + 2] = blue;
            texels[i + 3] = alpha;
        }
    };
    const float *a = s->ambient_colour_a, *t = s->underwater_tint, *b = s->ambient_colour_b;
    fill(channel(a[0]), channel(a[1]), channel(a[2]), 255);
    r3d_lightmap_upload32(0, r, texels.data());
    fill(channel(a[0] * t[0]), channel(a[1] * t[1]), channel(a[2] * t[2]), 255);
    r3d_lightmap_upload32(1, r, texels.data());
    fill(127, 127, 0, 255);
    r3d_lightmap_upload32(2, r, texels.data());
    fill(channel(b[0]), channel(b[1]), channel(b[2]), 255);
    r3d_lightmap_upload32(3, r, texels.data());
    fill(0, 0, 0, 0);
    for (int32_t k = 4; k < 8; k++) r3d_lightmap_upload32(k, r, texels.data());
    if (textures) textures->group = group;
}

SceneFileSink scene_renderer_sink(SceneRendererUpload *state) {
    SceneFileSink sink;
    sink.user = state;
    sink.light = define_light;
    sink.lightmaps_begin = begin_lightmaps;
    sink.lightmap_block = upload_block;
    return sink;
}
