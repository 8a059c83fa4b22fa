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

// Called by the file reader through sink.light, with `user` being the SceneRendererUpload that
// scene_renderer_sink stored. Without a renderer the light is dropped.
void define_light(void *user, int32_t index, const float p[3], const float c[3], float range, float attenuation) {
    SceneRecord *s = static_cast<SceneRendererUpload *>(user)->scene;
    if (!s->renderer) return;
    // The renderer takes attenuation before range; the file stores range first.
    r3d_light_define_point(s->renderer, index, p[0], p[1], p[2], c[0], c[1], c[2], attenuation, range);
}

// The form is kept in the upload state because upload_block needs it for each block that follows,
// so this has to run before the first block arrives.
void begin_lightmaps(void *user, int32_t form, int32_t size, int32_t) {
    SceneRendererUpload *up = static_cast<SceneRendererUpload *>(user);
    SceneRecord *s = up->scene;
    up->form = form;
    // Clearing the flag turns a later lightmap_make_held into a no-op; otherwise it would free the
    // blocks this section is about to upload.
    up->blank_held = false;  // both forms below free every lightmap first
    if (!s->renderer) return;
    s->renderer->lightmap_cell_size = size;
    if (form == 1 || form == 2)
        r3d_lightmaps_free_all(s->renderer);
    else
        lightmap_reset_base_colours(s);
}

// Blocks must arrive in index order, since each index above 0 takes the next free place in the
// atlases. Index 0 allocates nothing and uploads to block 0.
void upload_block(void *user, int32_t index, int32_t size_code, int32_t, const uint8_t *texels, int32_t bytes) {
    SceneRendererUpload *up = static_cast<SceneRendererUpload *>(user);
    SceneRecord *s = up->scene;
    RendererState *r = s->renderer;
    if (!r) return;
    int32_t block = 0;
    if (index == 0) {
        // For forms 1 and 2 begin_lightmaps only freed the lightmaps, so the reset to ambient
        // colour a happens here, ahead of the other blocks. The other forms had their base colours
        // set there already.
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

// The scene's current base colours: ambient a, a x underwater tint, ambient b.
BlankLightmapColours scene_colours(const SceneRecord *s) {
    // The colours are copied by value, so a set held in SceneRendererUpload does not follow later
    // changes to the scene's ambient colours or tint.
    BlankLightmapColours c;
    for (int k = 0; k < 3; k++) {
        c.first[k] = s->ambient_colour_a[k];
        c.second[k] = s->ambient_colour_a[k] * s->underwater_tint[k];
        c.third[k] = s->ambient_colour_b[k];
    }
    return c;
}

// The colours come in as a parameter so that the same steps serve the scene's current colours and
// the ones held by lightmap_hold_blank.
void reset_base_colours(SceneRecord *s, const BlankLightmapColours &c) {
    RendererState *r = s->renderer;
    if (!r) return;
    TextureManager *textures = r->textures;
    // The texture manager's group is saved, nulled for the renderer calls below and put back at
    // the end. A new return between the two points would have to restore it as well.
    const char *group = textures ? textures->group : nullptr;
    if (textures) textures->group = nullptr;
    r3d_lightmaps_free_all(r);
    r3d_set_state(r, R3D_STATE_ATLAS_MODE, 8);  // atlas rotation 8
    r->lightmap_cell_size = s->lightmap_size;
    r3d_lightmaps_reset_colours(r, c.first, c.second, c.third);
    if (textures) textures->group = group;
}

void recreate_textures(SceneRecord *s, const BlankLightmapColours &c) {
    RendererState *r = s->renderer;
    if (!r) return;
    reset_base_colours(s, c);
    // reset_base_colours has put the group back by now, so it is cleared a second time for the
    // allocations and uploads.
    TextureManager *textures = r->textures;
    const char *group = textures ? textures->group : nullptr;
    if (textures) textures->group = nullptr;
    // Counting starts at 1 because block 0 is used without being allocated. The returned numbers
    // are not read: the uploads below rely on the freshly emptied atlases handing out 1 to 7 in
    // order.
    for (int32_t k = 1; k < 8; k++) r3d_lightmap_alloc_cell4(r);
    // A negative size becomes 0 here, before the conversion to size_t would turn it into a huge
    // number. A size of 64 gives 64 x 64 x 4 = 16384 bytes.
    const int32_t n = s->lightmap_size > 0 ? s->lightmap_size : 0;
    std::vector<uint8_t> texels(size_t(n) * size_t(n) * 4);
    // Truncates instead of rounding: 0.5 gives 127.5 and so 127, and 1.0 gives 255. Inputs belong
    // in 0 to 1, as 1.01 gives 257, which wraps to 1 in a byte.
    auto channel = [](float v) { return uint8_t(int32_t(v * 255.0f)); };
    auto fill = [&](uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha) {
        for (size_t i = 0; i < texels.size(); i += 4) {
            texels[i] = red;
            texels[i + 1] = green;
            texels[i + 2] = blue;
            texels[i + 3] = alpha;
        }
    };
    const float *a = c.first, *at = c.second, *b = c.third;
    fill(channel(a[0]), channel(a[1]), channel(a[2]), 255);
    r3d_lightmap_upload32(0, r, texels.data());
    fill(channel(at[0]), channel(at[1]), channel(at[2]), 255);
    r3d_lightmap_upload32(1, r, texels.data());
    fill(127, 127, 0, 255);
    r3d_lightmap_upload32(2, r, texels.data());
    fill(channel(b[0]), channel(b[1]), channel(b[2]), 255);
    r3d_lightmap_upload32(3, r, texels.data());
    fill(0, 0, 0, 0);
    for (int32_t k = 4; k < 8; k++) r3d_lightmap_upload32(k, r, texels.data());
    if (textures) textures->group = group;
}

}  // namespace

void lightmap_reset_base_colours(SceneRecord *s) { reset_base_colours(s, scene_colours(s)); }

void lightmap_recreate_textures(SceneRecord *s) { recreate_textures(s, scene_colours(s)); }

void lightmap_hold_blank(SceneRendererUpload *up) {
    SceneRecord *s = up->scene;
    RendererState *r = s->renderer;
    // Returning here leaves blank_held as it was, so with a fresh state lightmap_make_held has
    // nothing to do either.
    if (!r) return;
    // What the blank lightmaps leave that the lightmap section keeps: no
    // earlier lightmap, the rotation and the cell size.
    r3d_lightmaps_free_all(r);
    r3d_set_state(r, R3D_STATE_ATLAS_MODE, 8);
    r->lightmap_cell_size = s->lightmap_size;
    up->blank_held = true;
    up->blank_colours = scene_colours(s);
}

void lightmap_make_held(SceneRendererUpload *up) {
    if (!up->blank_held) return;
    // Cleared before the work, so a second call does nothing.
    up->blank_held = false;
    recreate_textures(up->scene, up->blank_colours);
}

// The sink keeps the bare pointer, and the three callbacks cast it back to SceneRendererUpload, so
// `user` must not be set to another type.
SceneFileSink scene_renderer_sink(SceneRendererUpload *state) {
    SceneFileSink sink;
    sink.user = state;
    sink.light = define_light;
    sink.lightmaps_begin = begin_lightmaps;
    sink.lightmap_block = upload_block;
    return sink;
}
