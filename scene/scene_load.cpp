// The scene loader: the file read, then the steps that build what the file
// leaves to the load, in a fixed order with progress reports.
#include "scene/scene_load.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/file_reader.h"
#include "base/jpeg2000.h"
#include "base/log.h"
#include "base/png.h"
#include "geometry/mesh.h"
#include "geometry/mesh_copy.h"
#include "geometry/skeleton.h"
#include "platform/quit_request.h"
#include "render/lightmap_atlas.h"
#include "render/render_states.h"
#include "render/renderer_state.h"
#include "render/texture_manager.h"
#include "render/transforms_lights.h"
#include "scene/plant_entries.h"
#include "scene/scene_builtin_effects.h"
#include "scene/scene_bump_maps.h"
#include "scene/scene_file_reader.h"
#include "scene/scene_first_set_objects.h"
#include "scene/scene_light_volumes.h"
#include "scene/scene_light_zones.h"
#include "scene/scene_lightmap_compute.h"
#include "scene/scene_lightmaps.h"
#include "scene/scene_lights.h"
#include "scene/scene_mesh_instance.h"
#include "scene/scene_record.h"
#include "scene/scene_release.h"
#include "scene/scene_room_adjacency.h"
#include "scene/scene_skeleton_binding.h"
#include "scene/scene_textures.h"
#include "scene/scene_zone_links.h"

namespace {

// The callback is optional, so a scene without one loads silently. The fractions rise from 0 to
// 0.9 over a load, and several steps share 0.8.
void progress(SceneRecord *s, const char *text, float fraction) {
    if (s->progress_callback) s->progress_callback(text, fraction);
}

bool file_carries_lighting(const SceneFileHeader &h) {
    // An empty lightmap section clears the lighting kinds as it is read.
    return h.lit_geometry_kind != 0;
}

// Starts from identity and applies the rotation, in degrees, before the translation. The order is
// part of the result: first_set_boxes and bind_skeletons both count on this one placement.
Matrix4 placement(Vec3 angles, Vec3 position) {
    Matrix4 m;
    mat4_identity(&m);
    mat4_rotate_euler_deg(&m, angles.x, angles.y, angles.z);
    mat4_translate(&m, position.x, position.y, position.z);
    return m;
}

// Takes the reduced image in place of the slot's pixels when flag 0x100 asks.
void reduce_slot(TextureImage *image, int32_t bytes) {
    int32_t w = 0, h = 0;
    // A null result means the image already fits or memory ran out. In both cases the slot keeps
    // its pixels and size, so a caller can't tell from here whether a reduction took place.
    uint8_t *reduced = scene_reduce_image(image->pixels, image->width, image->height, bytes, &w, &h);
    if (!reduced) return;
    free(image->pixels);
    image->pixels = reduced;
    image->width = w;
    image->height = h;
}

// Needs four bytes a texel in the image and width * height * 4 bytes of room in out. The image
// itself is left unchanged.
void highlight_copy(const TextureImage &image, const uint8_t tables[3][256], uint8_t *out) {
    const size_t n = size_t(image.width) * size_t(image.height);
    const uint8_t *in = image.pixels;
    // Copying everything first carries the alpha byte over, as the loops below rewrite just the
    // three colour bytes.
    memcpy(out, in, n * 4);
    if (image.flags <= 2) {
        const uint8_t *t = tables[image.flags];
        for (size_t p = 0; p < n; p++)
            for (int c = 0; c < 3; c++) out[p * 4 + c] = t[in[p * 4 + c]];
    } else if (image.flags == 3) {
        // The tag packs three 4-bit factors, lowest bits for the first channel, counted in
        // quarters: 4 keeps a channel, 15 multiplies it by 3.75. A tag of 0x048 gives 8, 4 and 0,
        // so the first channel doubles, the second stays and the third goes to 0.
        const int32_t k[3] = {image.tag & 15, (image.tag >> 4) & 15, (image.tag >> 8) & 15};
        for (size_t p = 0; p < n; p++)
            for (int c = 0; c < 3; c++) {
                const float v = float(k[c]) * float(in[p * 4 + c]) * 0.25f;
                // The limit has to come before the narrowing: 200 with factor 8 gives 400, which
                // as a byte would wrap to 144 instead of stopping at 255.
                out[p * 4 + c] = uint8_t(v >= 255.0f ? 255 : int32_t(v));
            }
    }
    // Flags above 3: the copy stays the image.
}

// Decodes texture slot k and makes renderer textures k and k + 512.
bool decode_texture(SceneRecord *s, int32_t k, int32_t flags, const uint8_t tables[3][256]) {
    TextureImage *image = &s->textures[k];
    // Turns the percentage into a byte, rounded down: 100 gives 255, 50 gives 127.
    const int32_t default_alpha = image->quality * 255 / 100;
    ImageBuffer decoded;
    bool ok;
    // PNG data wins when a slot holds both kinds. A slot with neither takes the damaged path, so
    // scene_load skips such slots before calling.
    if (image->png_data) {
        ok = png_read_memory(image->png_data, size_t(image->png_size), &decoded);
    } else if (image->j2k_data) {
        ok = j2kimg_decode_memory(size_t(image->j2k_size), image->j2k_data, &decoded);
    } else {
        ok = false;
    }
    // Grey images are refused too, because the code below steps through the pixels four bytes at a
    // time. The slot's earlier pixels are still in place on this path; scene_load then empties the
    // whole scene.
    if (!ok || !decoded.pixels || decoded.grey) {
        free(decoded.pixels);
        log_message("scene", "texture %d: the image is damaged", k);
        return false;
    }
    // The slot takes over the decoder's buffer, which is why nothing frees decoded.pixels after
    // this point.
    free(image->pixels);
    image->pixels = decoded.pixels;
    image->width = decoded.width;
    image->height = decoded.height;
    image->has_alpha = decoded.has_alpha;
    image->used = 1;
    if (flags & SCENE_LOAD_LIMIT_256) reduce_slot(image, 4);

    // Counted after the possible reduction; the size from before it would run the loops past the
    // end of the smaller buffer.
    const size_t n = size_t(image->width) * size_t(image->height);
    bool with_alpha;
    if (s->texture_alpha_override == 1) {
        // With the override on, a negative entry means that the texture keeps the alpha it was
        // decoded with.
        if (s->texture_alpha[k] >= 0)
            for (size_t p = 0; p < n; p++) image->pixels[p * 4 + 3] = uint8_t(s->texture_alpha[k]);
        with_alpha = true;
    } else {
        if (!image->has_alpha)
            for (size_t p = 0; p < n; p++) image->pixels[p * 4 + 3] = uint8_t(default_alpha);
        // An image without alpha of its own was just filled from its quality. At quality 100 that
        // fill is 255 throughout, so the texture can be made without an alpha channel.
        with_alpha = !(image->quality == 100 && !image->has_alpha);
    }
    // Without a renderer the decoded pixels stay in the slot and the step still counts as a
    // success.
    if (!s->renderer) return true;
    r3d_create_texture_sized(with_alpha ? TEX_ALPHA : 0, s->renderer, k, image->width, image->height, image->pixels,
                             image->width, image->height);
    std::vector<uint8_t> copy(n * 4);
    highlight_copy(*image, tables, copy.data());
    const bool copy_alpha = !(image->quality == 100 && !image->has_alpha);
    r3d_create_texture_sized(copy_alpha ? TEX_ALPHA : 0, s->renderer, k + SCENE_HIGHLIGHT_OFFSET, image->width,
                             image->height, copy.data(), image->width, image->height);
    return true;
}

void first_set_boxes(SceneRecord *s) {
    for (int32_t i = 0; i < s->first_count; i++) {
        Mesh *m = s->first_set[i];
        if (!m) continue;
        const Matrix4 place = placement(m->angles, m->position);
        float *b = m->box;
        // The box starts as a point at the object's position, so it holds that position even when
        // the vertices lie to one side: position x 10 with vertices from 12 to 15 gives 10 to 15.
        // A mesh without vertices keeps a box of no size.
        b[0] = b[1] = m->position.x;
        b[2] = b[3] = m->position.y;
        b[4] = b[5] = m->position.z;
        for (int32_t v = 0; v < m->vertex_count; v++) {
            const Vec3 p = mesh_transform_point(place, m->vertices[v].pos);
            b[0] = fminf(b[0], p.x), b[1] = fmaxf(b[1], p.x);
            b[2] = fminf(b[2], p.y), b[3] = fmaxf(b[3], p.y);
            b[4] = fminf(b[4], p.z), b[5] = fmaxf(b[5], p.z);
        }
    }
}

int32_t zone_of_point(const SceneRecord *s, Vec3 p) {
    for (int32_t i = 0; i < s->first_count; i++) {
        const Mesh *m = s->first_set[i];
        if (!m) continue;
        const float *b = m->box;
        // The comparisons are strict, so a point on a face is outside and a flat box holds
        // nothing. Where boxes overlap, the lowest index wins.
        if (p.x > b[0] && p.x < b[1] && p.y > b[2] && p.y < b[3] && p.z > b[4] && p.z < b[5]) return i;
    }
    // Outside every box, the object with the nearest position is taken, whatever its size. The
    // result stays -1 if the set has no object within 10000000 units.
    int32_t best = -1;
    float best_distance = 10000000.0f;
    for (int32_t i = 0; i < s->first_count; i++) {
        const Mesh *m = s->first_set[i];
        if (!m) continue;
        const float dx = m->position.x - p.x, dy = m->position.y - p.y, dz = m->position.z - p.z;
        const float d = sqrtf(dx * dx + dy * dy + dz * dz);
        if (d < best_distance) best = i, best_distance = d;
    }
    return best;
}

void bind_skeletons(SceneRecord *s, bool lit) {
    for (int32_t i = 0; i < s->first_count; i++) {
        Mesh *m = s->first_set[i];
        if (!m) continue;
        // Faces are linked for every object present, before the test that leaves out lit scenes
        // and objects without a skeleton.
        mesh_link_faces(m);
        Skeleton *k = s->object_skeleton[i];
        if (lit || !k) continue;
        Matrix4 place = placement(k->angles, k->position);
        if (s->header.skeleton_kind == 3 || s->header.skeleton_kind == 4) {
            skel_fit_bone_shapes(s, k, m, &place);
        } else if (k->bound) {
            s->bones_dirty = 1;
            skel_bind_mesh(s, m, k, &place);
            // The placement is built afresh from the skeleton's angles and position as they stand
            // after the binding, not reused from before it.
            Matrix4 bound = placement(k->angles, k->position);
            skel_fit_bone_shapes(s, k, m, &bound);
            mesh_apply_own_transform(m);
        }
    }
}

// Second texture coordinates made for blocks of 4, 8 and 16 texels, refitted
// to the blocks of the current lightmap size.
void refit_uv2(SceneRecord *s) {
    std::vector<int32_t> codes;
    // A face's lightmap_block is an index into this list, so the codes must be gathered in list
    // order.
    for (ListNode<LightmapBlock> *n = s->renderer->lightmap_blocks.first; n; n = n->next)
        codes.push_back(n->value.width);
    const float from[3][2] = {{0.125f, 0.875f}, {0.0625f, 0.9375f}, {0.03125f, 0.96875f}};
    const float L = float(s->lightmap_size);
    const float sides[3] = {L / 4, L / 2, L};
    for (int32_t i = 0; i < s->first_count; i++) {
        Mesh *m = s->first_split[i];
        if (!m || !s->first_set[i]) continue;
        std::vector<int32_t> owner(size_t(m->vertex_count), -1);
        for (int32_t f = 0; f < m->face_count; f++) {
            MeshFace &face = m->faces[f];
            // Block numbers are repaired in the faces themselves. Out-of-range numbers become 0,
            // and on meshes of a kind other than 2 a 0 then becomes 3.
            if (face.lightmap_block < 0 || face.lightmap_block >= int32_t(codes.size())) face.lightmap_block = 0;
            if (m->kind != 2 && face.lightmap_block == 0) face.lightmap_block = 3;
            // The last face through a vertex decides its block (kept
            // aside: a vertex's own mark is too narrow for face numbers).
            for (int k = 0; k < 3; k++) owner[size_t(face.v[k])] = f;
        }
        // Works by vertex and not by face, because a vertex shared by several faces would
        // otherwise be refitted once for each of them. Vertices no face uses keep their
        // coordinates.
        for (int32_t v = 0; v < m->vertex_count; v++) {
            if (owner[size_t(v)] < 0) continue;
            MeshVertex &vertex = m->vertices[v];
            const int32_t block = m->faces[owner[size_t(v)]].lightmap_block;
            int32_t code = block >= 0 && block < int32_t(codes.size()) ? codes[size_t(block)] : 1;
            if (code < 0 || code > 5) code = 1;
            // Codes 1, 2 and 4 stand for the quarter, half and full side. The remaining codes
            // leave the coordinates as they are.
            const int32_t which = code == 1 ? 0 : code == 2 ? 1 : code == 4 ? 2 : -1;
            if (which < 0) continue;
            const float a = from[which][0], b = from[which][1];
            // Both ranges run from the centre of the first texel to the centre of the last. With a
            // lightmap size of 8, code 1 has a side of 2, so 0.125 to 0.875 becomes 0.25 to 0.75.
            // With size 4 that side is 1, both ends are 0.5, and every coordinate lands on the
            // single texel's centre.
            const float c = 0.5f / sides[which], d = (sides[which] - 0.5f) / sides[which];
            for (float &t : vertex.uv2) t = (t - a) / (b - a) * (d - c) + c;
        }
    }
}

void compute_lightmaps(SceneRecord *s, int32_t flags) {
    // Plant mode 1 uses 8 unless a flag asks otherwise, and the flag for 4 wins when both are set.
    // Other modes ignore the flags and use 16.
    int32_t size = 16;
    if (s->plant_mode == 1)
        size = flags & SCENE_LOAD_LIGHTMAP_4 ? 4 : flags & SCENE_LOAD_LIGHTMAP_16 ? 16 : 8;
    s->lightmap_size = size;
    lightmap_recreate_textures(s);
    if (s->plant_mode != 1 || s->soft_shadows) {
        bool has_zone_kind = false;
        for (int32_t i = 0; i < s->first_count; i++) has_zone_kind |= s->first_set[i] && s->first_set[i]->kind == 2;
        if (has_zone_kind) scene_build_face_patches(s, s->plant_mode);
        for (int32_t l = 0; l < s->renderer->light_count; l++) scene_build_face_patches_at(s, l, 1.0f);
    }
    const int32_t n = s->first_count;
    // Spaces the progress reports about a fifth of the objects apart: 10 objects report at 0, 2,
    // 4, 6 and 8. The minimum of 1 keeps the remainder below from dividing by zero with fewer than
    // five objects.
    const int32_t every = n / 5 > 1 ? n / 5 : 1;
    // Stopped when the program is asked to end: the level will not be played.
    for (int32_t i = 0; i < n && !quit_requested(); i++) {
        if (i % every == 0) progress(s, "lightmaps...", 0.8f + 0.05f * float(i) / float(n));
        if (s->first_set[i] && !s->object_skeleton[i]) scene_compute_object_lightmaps(s, i);
    }
    if (s->plant_mode == 1 && !(flags & SCENE_LOAD_LIGHTMAP_16)) refit_uv2(s);
}

// A used texture gets its bump map. Height maps kept from the previous level
// whose renderer maps went with that level's texture group are built again:
// a bump-lit surface sampling an empty slot comes out black.
void ensure_renderer_bump_map(SceneRecord *s, int32_t k) {
    TextureImage &heights = s->textures[k + SCENE_HEIGHT_MAP_BASE];
    const TextureManager *manager = s->renderer ? s->renderer->textures : nullptr;
    if (heights.used && manager && !tex_slot_at(manager, k + SCENE_NORMAL_MAP_OFFSET)) {
        if (heights.pixels) {
            scene_build_bump_map(s, k, heights.pixels, heights.width, heights.height);
            return;
        }
        heights.used = 0;  // nothing left to build from: a flat map, as for a texture without heights
    }
    // If heights.used is still set here, the renderer's map exists or there is no texture manager
    // to ask, and nothing is built.
    if (!heights.used)
        scene_ensure_bump_map(s, k);
}

// Uses the renderer without testing it, so it may be called only when there is one.
void build_lighting(SceneRecord *s, int32_t flags) {
    s->lit_state[2] = 1;
    if (s->lit_state[0] < 0) s->lit_state[0] = 0;
    // Kind 0 has its lightmaps computed now, which is the slow path. For other kinds the lights
    // just get their zones.
    if (s->header.lightmap_kind == 0) {
        compute_lightmaps(s, flags);
    } else {
        for (int32_t l = 0; l < s->renderer->light_count; l++) scene_assign_light_zone(s, l);
    }
    progress(s, "bump map void...", 0.85f);
    for (int32_t k = 0; k < SCENE_IMAGE_SLOTS; k++)
        if (s->textures[k].used) ensure_renderer_bump_map(s, k);
    progress(s, "vertex buffer creations...", 0.9f);
    for (int32_t i = 0; i < s->first_count; i++) {
        Mesh *split = s->first_split[i];
        if (!split || !s->first_set[i] || s->object_skeleton[i]) continue;
        // The split mesh takes the planes of its first-set object, so both describe the same
        // surfaces when the render objects are built.
        memcpy(split->planes, s->first_set[i]->planes, sizeof split->planes);
        split->plane_count = s->first_set[i]->plane_count;
    }
    scene_create_builtin_effects(s);
    // Scenes that want no render objects stop here, with lightmaps, bump maps and planes already
    // done.
    if (!s->build_render_objects) return;
    scene_build_first_set_objects(s, flags);
    if (s->plant_mode != 1) {
        for (int32_t i = 0; i < s->first_count; i++) {
            if (!s->object_skeleton[i]) continue;
            // compute_lightmaps passes over objects with a skeleton, so their faces are pointed at
            // block 0 in all three meshes. This comes after the first set's render objects have
            // been built.
            for (Mesh *m : {s->first_split[i], s->first_parts[i], s->first_set[i]})
                if (m)
                    for (int32_t f = 0; f < m->face_count; f++) m->faces[f].lightmap_block = m->faces[f].direction_block = 0;
        }
    }
    for (int32_t j = 0; j < s->second_count; j++)
        if (s->second_set[j]) scene_build_mesh_instance(s, j);
}

// Returns false so that a caller can fail and return in one statement. The scene is emptied even
// when the file could not be opened, so the previous level does not survive a wrong path.
bool fail(SceneRecord *s, bool *ok, const char *path, const char *why) {
    log_message("scene", "cannot load %s: %s", path, why);
    scene_release_all(s, 1);
    if (ok) *ok = false;
    return false;
}

// A load cut short because the program is ending is no fault of the file:
// nothing is said, the scene is emptied as after a failure.
bool stop_for_quit(SceneRecord *s, bool *ok) {
    scene_release_all(s, 1);
    if (ok) *ok = false;
    return false;
}

}  // namespace

// Three darkening curves: fourth power, cube and square. An input of 128 gives 16, 32 and 64, and
// 255 gives 255, 253 and 254, so the results fit a byte.
void scene_colour_tables(uint8_t tables[3][256]) {
    for (int32_t i = 0; i < 256; i++) {
        const float f = float(i) / 255.0f;
        const float sq = f * f;
        tables[0][i] = uint8_t(int32_t(sq * sq * 255.0f));
        tables[1][i] = uint8_t(int32_t(float(i) * float(i) * float(i) / 65536.0f));
        tables[2][i] = uint8_t(int32_t(float(i) * float(i) / 256.0f));
    }
}

uint8_t *scene_reduce_image(const uint8_t *pixels, int32_t width, int32_t height, int32_t bytes, int32_t *out_width,
                            int32_t *out_height) {
    if (!pixels || width <= 0 || height <= 0 || (width <= 256 && height <= 256)) return nullptr;
    // Each side is limited by itself, so proportions can change: 1024 x 512 becomes 256 x 256, and
    // 512 x 128 becomes 256 x 128.
    const int32_t w = width < 256 ? width : 256, h = height < 256 ? height : 256;
    uint8_t *out = static_cast<uint8_t *>(malloc(size_t(w) * size_t(h) * size_t(bytes)));
    if (!out) return nullptr;
    for (int32_t y = 0; y < h; y++) {
        // At a height of 1024, output row 3 reads source rows 12 and 13; rows 14 and 15 are not
        // used. On a side that isn't reduced, a row is averaged with the next one, and the last
        // row with itself.
        const int32_t y0 = int32_t(int64_t(y) * height / h);
        const int32_t y1 = y0 + 1 < height ? y0 + 1 : height - 1;
        for (int32_t x = 0; x < w; x++) {
            const int32_t x0 = int32_t(int64_t(x) * width / w);
            const int32_t x1 = x0 + 1 < width ? x0 + 1 : width - 1;
            for (int32_t c = 0; c < bytes; c++) {
                const int32_t sum = pixels[(size_t(y0) * width + x0) * bytes + c] + pixels[(size_t(y0) * width + x1) * bytes + c] +
                                    pixels[(size_t(y1) * width + x0) * bytes + c] + pixels[(size_t(y1) * width + x1) * bytes + c];
                out[(size_t(y) * w + x) * bytes + c] = uint8_t(sum / 4);
            }
        }
    }
    *out_width = w;
    *out_height = h;
    return out;
}

bool scene_load(SceneRecord *s, const char *path, int32_t flags, bool *ok) {
    if (ok) *ok = true;
    uint8_t tables[3][256];
    scene_colour_tables(tables);
    if (!(flags & SCENE_LOAD_KEEP_COLOURS)) {
        const float defaults[4] = {0.3f, 0.3f, 0.3f, 1.0f};
        // The floats go in as raw bytes without conversion, so whoever reads the field must take
        // them out as floats.
        memcpy(s->loader_ints, defaults, sizeof defaults);
    }
    std::vector<uint8_t> bytes;
    if (!file_read_all(path, &bytes)) return fail(s, ok, path, "the file cannot be read");
    // The header decides whether the texture slots survive the emptying: a
    // file without textures keeps the bank's.
    SceneFileHeader header;
    ByteReader peek = byte_reader_make(bytes.data(), bytes.size());
    if (!scene_read_header(&peek, &header)) return fail(s, ok, path, "the header is damaged");
    scene_release_all_but_lightmaps(s, header.texture_version <= 0 ? 0 : 1);
    SceneRendererUpload upload;
    upload.scene = s;
    lightmap_hold_blank(&upload);
    s->text_a[0] = 0;
    s->text_b[0] = 0;

    // Sections 2 to 9 report nothing; the reader reports from the plants on.
    progress(s, "objects...", 0.0f);
    const SceneFileSink sink = scene_renderer_sink(&upload);
    // The read starts again from the first byte, header included; the peek above used a reader of
    // its own. Without a renderer there is no sink to pass.
    if (!scene_read_file(s, bytes.data(), bytes.size(), flags, s->renderer ? &sink : nullptr))
        return fail(s, ok, path, "the file is damaged");
    lightmap_make_held(&upload);
    if (flags & SCENE_LOAD_FORCE_BUMP) s->bump_mode = 1;
    if (s->renderer) r3d_set_ambient(s->renderer, s->ambient_colour_a[0], s->ambient_colour_a[1], s->ambient_colour_a[2]);
    scene_plants_grow(s);
    // Must follow the read and use the scene's header: an empty lightmap section clears the kinds
    // there, while the peeked copy still shows them set.
    const bool lit = file_carries_lighting(s->header);
    // The reader reports the object sets it reads; absent ones are reported here.
    if (header.version == 0) progress(s, "objects...", 0.3f);
    if (header.second_set_version < 1) progress(s, "objects added...", 0.4f);
    progress(s, "lights...", 0.5f);
    if (s->renderer) {
        for (int32_t l = 0; l < s->light_count; l++) r3d_light_apply(s->renderer, l);
        // The lighting steps below loop over the renderer's count, so it must be set before them.
        s->renderer->light_count = s->light_count;
    }
    progress(s, "textures...", 0.6f);
    if (s->renderer) r3d_set_state(s->renderer, 7, 15);
    s->swap_state = 1;
    if (s->header.texture_version > 0) {
        for (int32_t k = 0; k < SCENE_IMAGE_SLOTS; k++) {
            TextureImage &t = s->textures[k];
            if (!t.used || (!t.png_data && !t.j2k_data)) continue;
            // Asked before each decode, so a request to quit waits for one texture at most.
            if (quit_requested()) return stop_for_quit(s, ok);
            if (!decode_texture(s, k, flags, tables)) return fail(s, ok, path, "a texture is damaged");
        }
    }
    progress(s, "bump maps...", 0.7f);
    if (s->header.has_height_maps == 1) {
        for (int32_t k = 0; k < SCENE_IMAGE_SLOTS; k++) {
            TextureImage &h = s->textures[k + SCENE_HEIGHT_MAP_BASE];
            if (!h.used || !h.pixels) continue;
            // Height maps hold one byte a texel, against four for the decoded textures.
            if (flags & SCENE_LOAD_LIMIT_256) reduce_slot(&h, 1);
            scene_build_bump_map(s, k, h.pixels, h.width, h.height);
        }
    }
    progress(s, "post...", 0.8f);
    for (int32_t j = 0; j < s->second_count; j++) {
        if (!s->second_set[j]) continue;
        mesh_link_faces(s->second_set[j]);
        mesh_compute_normals(s->second_set[j], -1);
    }
    // The boxes place the vertices themselves, so they must be made before
    // mesh_apply_own_transform runs on the meshes. The zone search right after needs them
    // finished.
    first_set_boxes(s);
    for (int32_t j = 0; j < s->second_count; j++)
        if (s->second_set[j]) s->second_set[j]->zone = zone_of_point(s, s->second_set[j]->position);
    bind_skeletons(s, lit);
    progress(s, "bounds, links...", 0.8f);
    for (int32_t i = 0; i < s->first_count; i++)
        if (s->first_set[i]) mesh_apply_own_transform(s->first_set[i]);
    scene_build_room_adjacency(s);
    // Light slots are chosen by zone-link distance, so the links have to exist before
    // scene_assign_lights.
    if (lit) zone_build_links(s);
    scene_assign_lights(s);
    progress(s, "ligthing and shadows...", 0.8f);
    if (s->renderer) scene_create_builtin_effects(s);
    if (lit && s->renderer) build_lighting(s, flags);

    for (int32_t i = 0; i < s->first_count; i++)
        if (s->first_set[i]) s->first_set[i]->depth = 0;
    // Has to wait until build_lighting is done, since that step reads the slots' used marks and
    // the height pixels.
    if (s->plant_mode == 1 && !(flags & SCENE_LOAD_KEEP_TEXTURE_SOURCE)) scene_release_textures(s);
    for (int32_t i = 0; i < s->first_count; i++)
        if (s->first_set[i]) s->first_set[i]->mark = 1;
    for (int32_t j = 0; j < s->second_count; j++)
        if (s->second_set[j]) s->second_set[j]->mark = 1;
    // False alone doesn't mean failure: a file without lighting also returns it, with *ok left
    // true.
    return lit;
}
