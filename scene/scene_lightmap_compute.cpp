// Lightmap computation of one static object: per face group a planar mapping,
// seven light-mask lightmaps and a direction map, uploaded into consecutive
// atlas textures.
#include "scene/scene_lightmap_compute.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "base/crt_rand.h"
#include "base/log.h"
#include "base/text_helpers.h"
#include "geometry/bsp_volume.h"
#include "geometry/geometry_vec.h"
#include "geometry/mesh_contact.h"
#include "geometry/mesh_copy.h"
#include "geometry/mesh_group_mapping.h"
#include "render/lightmap_atlas.h"
#include "render/renderer_state.h"
#include "render/texture_manager.h"
#include "scene/scene_lights.h"
#include "scene/scene_record.h"

namespace {

// Bakes the light that falls on one object into textures. scene_compute_object_lightmaps collects
// the object's settings once in an ObjectLighting, then takes its face groups one by one:
// group_frame builds the group's rectangle, shade_group evaluates every light pass at every texel,
// and the results are uploaded into eight blocks whose numbers go into the faces. With soft
// shadows each pass is weighted by samples taken from the sun and light volumes, so those must be
// built beforehand. Windows must be placed before any texel is shaded, and the shared scratch
// buffer holds only one reduced map at a time.
constexpr int32_t PASSES = 6;
constexpr int32_t BLOCKS = 8;  // per group: masks 1..7 and the direction map
// Size code of a group that fills a whole atlas cell; codes 1 and 2 take a quarter and half of its
// side.
constexpr int32_t FULL_SIZE = 4;
// A light standing on the texel (distance 0) or without attenuation lights
// it with this intensity: far above what the texel clamp keeps.
constexpr float MAX_INTENSITY = 1e6f;
// Floor for the distance under the square root in the direction weight, which caps 5 / sqrt(d) at
// 5000.
constexpr float MIN_DISTANCE = 1e-6f;

int32_t capped(int32_t n) { return n < 0 ? 0 : (n < SCENE_MAX_OBJECTS ? n : SCENE_MAX_OBJECTS); }

Vec3 vec(const float p[3]) { return {p[0], p[1], p[2]}; }

// min(c, 1) x 255 truncated; nothing below 0 (nor a NaN) reaches a texel.
uint8_t texel_byte(float c) {
    // Written as a negated comparison so that a NaN, which fails every comparison, ends here and
    // not in the integer conversion below.
    if (!(c > 0.0f)) return 0;
    if (c >= 1.0f) return 255;
    return uint8_t(int32_t(c * 255.0f));
}

// A rectangle side of length zero yields 0 here, which keeps infinities and NaNs out of the
// direction map.
float ratio(float a, float b) { return b > 0.0f ? a / b : 0.0f; }

// One face group's frame: the mapping rectangle in object space, its sides
// turned into the world for the direction map, and the world normal.
struct GroupFrame {
    Vec3 origin, u, v;       // object space
    Vec3 u_world, v_world;   // u and v rotated with the object
    float u_length, v_length;
    Vec3 normal;             // world
    float sign;              // handedness of the texture mapping
};

struct Pass {
    float colour[3];
    Vec3 direction;  // (du, dv, dw) contribution
};

// What one object's computation needs besides the group.
struct ObjectLighting {
    SceneRecord *scene;
    const Mesh *object;
    Matrix4 rotation, placement;
    // Either 1 or PASSES; entries of `lights` from `passes` on are not evaluated.
    int32_t passes;
    int32_t lights[PASSES];
    // Soft shadows: turns on the occlusion samples, the distance weight of point light directions
    // and the window list.
    bool soft;
    bool underwater;
    std::vector<Mesh *> windows;  // first-set window objects, slot order
    float ambient[3];
};

const LightSlot *renderer_light(const SceneRecord *s, int32_t l) {
    if (!s->renderer || l < 0 || l >= SCENE_MAX_LIGHTS) return nullptr;
    return &s->renderer->lights[l];
}

// Null for a slot that names neither the sun nor a light in the table; the occlusion grid of such
// a pass stays dark.
const BspVolume *pass_volume(const SceneRecord *s, int32_t l) {
    if (l == SCENE_SUN_LIGHT) return &s->sun_volume;
    if (l >= 0 && l < SCENE_MAX_LIGHTS) return &s->light_volumes[l];
    return nullptr;
}

// Window objects get their placement once per object rather than per texel.
void sun_through_placed_window(SceneRecord *s, Mesh *w, Vec3 x, float out[3]);

Pass point_light_pass(const ObjectLighting &o, const GroupFrame &g, const LightSlot &light, Vec3 x, float q) {
    Pass pass = {{0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}};
    const SceneRecord *s = o.scene;
    Vec3 to_light = geo::sub(vec(light.position), x);
    float d = geo::length(to_light);
    // A light on the texel counts as facing it.
    Vec3 e = d > 0.0f ? geo::scale(to_light, 1.0f / d) : g.normal;
    float c = d > 0.0f ? geo::dot(e, g.normal) : 1.0f;
    float f = 0.0f;
    // f stays 0 for a light out of range or behind the face, which makes the colour black without
    // a separate return. A texel exactly at the range is still lit.
    if (!(d > light.range) && c > 0.0f) {
        float denominator = light.attenuation * s->light_attenuation * d;
        // Intensity falls with 1 / d. The threshold also catches a denominator of zero, from a
        // light without attenuation or one on the texel, before the division.
        f = denominator > 1.0f / MAX_INTENSITY ? 1.0f / denominator : MAX_INTENSITY;
        const float fade = s->light_fade_distance;
        // Fades to nothing over the last 30 percent of the fade distance. With a fade of 10 and d
        // = 7.75 the root is sqrt(0.75 / 3) = 0.5, so half the intensity is left; from 10 on it is
        // 0.
        if (d > 0.7f * fade) f = d < fade ? f * (1.0f - sqrtf((d - 0.7f * fade) / (0.3f * fade))) : 0.0f;
    }
    for (int k = 0; k < 3; k++) pass.colour[k] = light.colour[k] * f * c * q;
    // The light direction in the group's own frame: x runs along v, y along u and z along the
    // normal. The sign turns the u part round when the texture is mirrored.
    Vec3 frame = geo::unit({ratio(geo::dot(e, g.v_world), g.v_length),
                            g.sign * ratio(geo::dot(e, g.u_world), g.u_length), c});
    // A light behind the face must not bend the stored direction; its colour is already black.
    if (frame.z < 0.0f) return pass;
    // Soft shadows let near and unobstructed lights dominate the summed direction: at distance 25
    // with q = 1 the weight is 1, at 100 it is 0.5, and a fully shadowed light adds nothing.
    float weight = o.soft ? 5.0f / sqrtf(d > MIN_DISTANCE ? d : MIN_DISTANCE) * q : 1.0f;
    pass.direction = {frame.y * weight, frame.x * weight, frame.z * weight};
    return pass;
}

Pass sun_pass(const ObjectLighting &o, const GroupFrame &g, Vec3 x, float q) {
    Pass pass = {{0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}};
    SceneRecord *s = o.scene;
    const Vec3 sun = s->sun_direction;
    const float length = geo::length(sun);
    if (!(length > 0.0f)) return pass;  // no direction: no sun
    // sun_direction points the way the light travels, so it is negated to point from the texel
    // towards the sun.
    Vec3 t = geo::scale(sun, -1.0f / length);
    // Positive when the face looks at the sun: sun (0, -1, 0) on normal (0, 1, 0) gives 1.
    float c = -geo::dot(g.normal, sun);
    if (c >= 0.0f) {
        pass.direction = {g.sign * ratio(geo::dot(t, g.u_world), g.u_length) * q,
                          ratio(geo::dot(t, g.v_world), g.v_length) * q, c * q};
    }
    if (!(c > 0.0f)) return pass;  // turned away: no sun, through a window or not
    const float *colour = o.underwater ? s->underwater_tint : s->sun_colour;
    for (int k = 0; k < 3; k++) pass.colour[k] = colour[k] * c * q;
    if (o.soft)
        for (Mesh *w : o.windows) sun_through_placed_window(s, w, x, pass.colour);
    return pass;
}

// An empty slot or a light outside the table contributes neither colour nor direction, so callers
// need not sort out unused slots.
Pass evaluate_pass(const ObjectLighting &o, const GroupFrame &g, int32_t l, Vec3 x, float q) {
    if (l == SCENE_SUN_LIGHT) return sun_pass(o, g, x, q);
    if (const LightSlot *light = renderer_light(o.scene, l)) return point_light_pass(o, g, *light, x, q);
    return {{0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}};
}

// a and b are fractions of the rectangle's sides: (0, 0) is its origin and (1, 1) the opposite
// corner. The result is in world space, where lights and volumes are given.
Vec3 group_point(const ObjectLighting &o, const GroupFrame &g, float a, float b) {
    Vec3 local = geo::add(g.origin, geo::add(geo::scale(g.u, a), geo::scale(g.v, b)));
    return mesh_transform_point(o.placement, local);
}

// Occlusion samples of one pass on the grid of 2n x 2n points: 255 lit, 0 not.
void fill_occlusion(const ObjectLighting &o, const GroupFrame &g, int32_t l, int32_t n, std::vector<int32_t> *grid) {
    // Two samples per texel in each direction, so that every texel averages four. For n = 2 they
    // lie at 0, 0.25, 0.5 and 0.75 of each side.
    const int32_t side = 2 * n;
    grid->assign(size_t(side) * size_t(side), 0);
    const BspVolume *volume = pass_volume(o.scene, l);
    if (!volume) return;
    for (int32_t j = 0; j < side; j++)
        for (int32_t i = 0; i < side; i++) {
            Vec3 p = group_point(o, g, float(i) / float(side), float(j) / float(side));
            if (bsp_point_inside_volume(volume, p.x, p.y, p.z)) (*grid)[size_t(i + side * j)] = 255;
        }
}

float occlusion(const std::vector<int32_t> &grid, int32_t n, int32_t i, int32_t j) {
    const size_t side = size_t(2 * n);
    // First of the texel's 2 x 2 samples. For n = 2 the texel (1, 1) reads samples 10, 11, 14 and
    // 15.
    size_t a = size_t(2 * i) + side * size_t(2 * j);
    int32_t k = grid[a] + grid[a + 1] + grid[a + side] + grid[a + side + 1];
    // 1020 is 4 x 255, so three lit samples of four give 0.75.
    return float(k) / 1020.0f;
}

void write_texel(uint8_t *at, const float c[3]) {
    at[0] = texel_byte(c[0]);
    at[1] = texel_byte(c[1]);
    at[2] = texel_byte(c[2]);
    at[3] = 255;
}

void write_direction(uint8_t *at, Vec3 d) {
    // Unit length keeps every component within -1..1 and so each byte within 1..255 without a
    // clamp. The undisturbed direction (0, 0, 1) is stored as 128, 128, 255.
    vec3_normalize(&d);
    at[0] = uint8_t(int32_t(128.0f - d.x * 127.0f));
    at[1] = uint8_t(int32_t(128.0f - d.y * 127.0f));
    at[2] = uint8_t(int32_t(128.0f + d.z * 127.0f));
    at[3] = 128;
}

GroupFrame group_frame(const ObjectLighting &o, const FaceGroupMapping &map) {
    GroupFrame g;
    g.origin = vec(map.origin);
    g.u = geo::sub(vec(map.u_end), g.origin);
    g.v = geo::sub(vec(map.v_end), g.origin);
    g.u_length = geo::length(g.u);
    g.v_length = geo::length(g.v);
    // The direction map is read in the group's frame: the light direction is a
    // world vector, so the frame's sides turn with the object.
    g.u_world = mesh_transform_point(o.rotation, g.u);
    g.v_world = mesh_transform_point(o.rotation, g.v);
    g.normal = mesh_transform_point(o.rotation, vec(map.normal));
    // For every kind but the ordinary one the lit side is the one opposite to the mapping's
    // normal.
    if (o.object->kind != MESH_KIND_ORDINARY) g.normal = geo::scale(g.normal, -1.0f);
    // Cross product of the two texture-space sides: (1, 0) and (0, 1) give 1, a mirrored mapping a
    // negative value. Zero counts as mirrored.
    float handedness = map.uv_delta_a[0] * map.uv_delta_b[1] - map.uv_delta_a[1] * map.uv_delta_b[0];
    g.sign = handedness > 0.0f ? 1.0f : -1.0f;
    return g;
}

// The colours of every mask and the direction of every texel of one group.
void shade_group(const ObjectLighting &o, const GroupFrame &g, int32_t n, std::vector<uint8_t> *maps,
                 std::vector<uint8_t> *direction) {
    // The buffers are reused from group to group.
    for (int32_t m = 0; m < BLOCKS; m++) std::fill(maps[m].begin(), maps[m].end(), 0);
    std::vector<int32_t> grids[PASSES];
    if (o.soft)
        for (int32_t p = 0; p < o.passes; p++) fill_occlusion(o, g, o.lights[p], n, &grids[p]);
    // Puts the first and last texels exactly on the rectangle's edges, matching remap_uv2, which
    // moves the edges onto texel centres. A single texel would divide by zero and sits at the
    // origin instead.
    const float step = n > 1 ? 1.0f / float(n - 1) : 0.0f;
    for (int32_t j = 0; j < n; j++)
        for (int32_t i = 0; i < n; i++) {
            Vec3 x = group_point(o, g, float(i) * step, float(j) * step);
            // Starts along the normal, so a texel that no light reaches still has a direction that
            // can be normalised.
            Vec3 d = {0.0f, 0.0f, 1.0f};
            Pass pass[PASSES];
            for (int32_t p = 0; p < o.passes; p++) {
                float q = o.soft ? occlusion(grids[p], n, i, j) : 1.0f;
                pass[p] = evaluate_pass(o, g, o.lights[p], x, q);
                d = geo::add(d, pass[p].direction);
            }
            const size_t at = (size_t(j) * size_t(n) + size_t(i)) * 4;
            for (int32_t m = 1; m < BLOCKS; m++) {
                float c[3];
                for (int k = 0; k < 3; k++) {
                    c[k] = o.ambient[k];
                    if (m & 1) c[k] += pass[0].colour[k];
                    // With a single pass the other entries of `pass` are never filled and must not
                    // be read; masks that differ only in bits 2 and 4 then come out alike.
                    if (o.passes > 1) {
                        if (m & 2) c[k] += pass[1].colour[k];
                        if (m & 4) c[k] += pass[2].colour[k];
                        // Slots 3 to 5 have no mask bit, so their light is part of every variant
                        // and no filter can take it out.
                        c[k] += pass[3].colour[k] + pass[4].colour[k] + pass[5].colour[k];
                    }
                }
                write_texel(&maps[m][at], c);
            }
            write_direction(&(*direction)[at], d);
        }
}

int32_t size_code(const SceneRecord *s, const Mesh *o, const GroupFrame &g) {
    const float area = g.u_length * g.v_length;
    // The area decides the detail: a 2 x 3 rectangle (6) gets code 1, a 5 x 5 one (25) code 2, and
    // from 36 on a group gets a full cell.
    int32_t code = area < 6.25f ? 1 : (area < 36.0f ? 2 : FULL_SIZE);
    // Mode 0 lets every object use small blocks, mode 1 every object except zones, and any other
    // mode gives full cells throughout.
    bool small_allowed = s->lightmap_resolution_mode == 0 ||
                         (s->lightmap_resolution_mode == 1 && o->kind != MESH_KIND_ZONE);
    return small_allowed ? code : FULL_SIZE;
}

// Eight blocks of one size, one after another; -1 when the atlases are full.
int32_t allocate_blocks(RendererState *r, int32_t code) {
    int32_t first = -1;
    bool failed = false;
    for (int32_t k = 0; k < BLOCKS; k++) {
        int32_t block = code == FULL_SIZE ? r3d_lightmap_alloc_cell4(r) : r3d_lightmap_alloc_cell(r, code);
        if (block < 0) failed = true;
        // Only the first number is kept. upload_group and the draw filters reach the others by
        // adding an offset, which relies on the eight allocations being consecutive.
        if (k == 0) first = block;
    }
    return failed ? -1 : first;
}

void upload_group(SceneRecord *s, int32_t first, int32_t code, std::vector<uint8_t> *maps,
                  std::vector<uint8_t> *direction) {
    RendererState *r = s->renderer;
    // The reduced maps share the scene's scratch buffer, so each one has to be uploaded before the
    // next is made.
    auto sized = [&](const std::vector<uint8_t> &texels) -> const uint8_t * {
        if (code == 1) return lightmap_downsample4(s, texels.data());
        if (code == 2) return lightmap_downsample2(s, texels.data());
        return texels.data();
    };
    // The order of the blocks is fixed by lightmap_variant_offsets: mask 1 first, the direction
    // map second, then masks 2 to 7 at their own number.
    r3d_lightmap_upload32(first, r, sized(maps[1]));
    r3d_lightmap_upload32(first + 1, r, sized(*direction));
    for (int32_t m = 2; m < BLOCKS; m++) r3d_lightmap_upload32(first + m, r, sized(maps[m]));
}

// Moves the planar coordinates 0..1 of the group's vertices onto the texel
// centres of its block. A vertex shared with an earlier group moves once.
void remap_uv2(SceneRecord *s, Mesh *o, int32_t group, int32_t code, std::vector<uint8_t> *moved) {
    // Texels along one side of the block: a cell of 64 with code 2 gives 32.
    int32_t divisions = code * s->renderer->lightmap_cell_size / 4;
    const float d = float(divisions > 1 ? divisions : 1);
    for (int32_t f = 0; f < o->face_count; f++) {
        const MeshFace &face = o->faces[f];
        // The corners are checked first because they index both the vertices and `moved`.
        if (face.group != group || !mesh_face_corners_valid(o, face)) continue;
        for (int k = 0; k < 3; k++) {
            int32_t v = face.v[k];
            if ((*moved)[size_t(v)]) continue;
            (*moved)[size_t(v)] = 1;
            MeshVertex &vertex = o->vertices[v];
            // Insets by half a texel so that filtering does not reach into neighbouring blocks.
            // With d = 32, 0 becomes 1/64 and 1 becomes 63/64. Applying it twice would shrink the
            // mapping again, hence `moved`.
            for (float &c : vertex.uv2) c = c * (1.0f - 1.0f / d) + 0.5f / d;
            vertex.lightmap_scale = float(code);
        }
    }
}

// Soft shadows make every underwater object black and give colour b to ordinary objects only.
// Without them just the zones get black or colour a, and all other kinds take colour b.
void ambient_of(const SceneRecord *s, const Mesh *o, bool soft, bool underwater, float out[3]) {
    static const float black[3] = {0.0f, 0.0f, 0.0f};
    const float *c;
    if (soft)
        c = underwater ? black : (o->kind != MESH_KIND_ORDINARY ? s->ambient_colour_a : s->ambient_colour_b);
    else if (o->kind == MESH_KIND_ZONE)
        c = underwater ? black : s->ambient_colour_a;
    else
        c = s->ambient_colour_b;
    for (int k = 0; k < 3; k++) out[k] = c[k];
}

void sun_through_placed_window(SceneRecord *s, Mesh *w, Vec3 x, float out[3]) {
    // Black is the answer of every early return below: no suitable face, no hit, no pixels or a
    // degenerate face.
    out[0] = out[1] = out[2] = 0.0f;
    // Every face of a window object with a picture of kind 2 asks the same
    // crossing; the last such face decides the colour.
    int32_t last = -1;
    for (int32_t f = 0; f < w->face_count; f++) {
        const TextureImage *image = scene_texture_lookup(s, w->faces[f].texture);
        if (image && image->used && image->kind == 2 && mesh_face_corners_valid(w, w->faces[f])) last = f;
    }
    if (last < 0) return;
    // The ray runs from the texel to a point far out against the sun's direction, measured from
    // the window's position.
    const Vec3 far = geo::sub(w->position, geo::scale(s->sun_direction, 1000.0f));
    const float p0[3] = {x.x, x.y, x.z}, p1[3] = {far.x, far.y, far.z};
    // A hit leaves the crossing point in the window's hit_point, so that field may only be read
    // after this call succeeds.
    if (!mesh_segment_hit(w, p0, p1, p0)) return;
    const MeshFace &face = w->faces[last];
    const TextureImage *image = scene_texture_lookup(s, face.texture);
    if (!image->pixels || image->width <= 0 || image->height <= 0) return;
    const Vec3 h = w->hit_point;
    Vec3 c[3];
    // Reads the placed corners, which is why the window's own transform must have been applied
    // before this function is called.
    for (int k = 0; k < 3; k++) c[k] = w->vertices[face.v[k]].tpos;
    // Weights of h against the corners: the inverse of the matrix whose
    // columns are the corners, normalised to sum 1. Corners in a plane
    // through the origin have no inverse; the weights in the face's plane
    // stand in for them.
    float weights[3];
    float det = geo::dot(c[0], geo::cross(c[1], c[2]));
    float sum = 0.0f;
    if (fabsf(det) > 1e-12f) {
        Matrix4 rows, inverse;
        mat4_identity(&rows);
        for (int r = 0; r < 3; r++) {
            rows.m[4 * r] = c[r].x;
            rows.m[4 * r + 1] = c[r].y;
            rows.m[4 * r + 2] = c[r].z;
        }
        mat4_inverse3x3(&inverse, rows);
        for (int r = 0; r < 3; r++) {
            weights[r] = inverse.m[4 * r] * h.x + inverse.m[4 * r + 1] * h.y + inverse.m[4 * r + 2] * h.z;
            sum += weights[r];
        }
    }
    if (!(fabsf(det) > 1e-12f) || !(fabsf(sum) > 1e-12f)) {
        // n is the face normal scaled by twice the area, so dot(n, n) normalises the sub-triangle
        // products below. Only a face without area leaves no weights at all.
        Vec3 n = geo::cross(geo::sub(c[1], c[0]), geo::sub(c[2], c[0]));
        float area = geo::dot(n, n);
        if (!(area > 0.0f)) return;
        for (int k = 0; k < 3; k++) {
            Vec3 a = c[(k + 1) % 3], b = c[(k + 2) % 3];
            // Signed share of the sub-triangle opposite corner k. For corners (0, 0, 0), (1, 0,
            // 0), (0, 1, 0) and h = (0.25, 0.25, 0) the weights are 0.5, 0.25 and 0.25, which
            // already sum to 1.
            weights[k] = geo::dot(n, geo::cross(geo::sub(b, a), geo::sub(h, a))) / area;
        }
        sum = 1.0f;
    }
    float u = 0.0f, v = 0.0f;
    for (int k = 0; k < 3; k++) {
        const MeshVertex &corner = w->vertices[face.v[k]];
        u += corner.uv[0] * weights[k] / sum;
        v += corner.uv[1] * weights[k] / sum;
    }
    auto wrap = [](float t, int32_t size) {
        float scaled = float(size) * t;
        // Converting a float outside the int range is undefined, so huge values and NaN go to
        // texel 0 first.
        if (!(scaled > -2e9f && scaled < 2e9f)) return 0;
        int32_t i = int32_t(scaled) % size;
        // The remainder keeps the sign of the dividend, so negative coordinates are shifted up: t
        // = -0.25 at size 64 gives -16 and then 48.
        return i < 0 ? i + size : i;
    };
    int32_t tx = wrap(u, image->width), ty = wrap(v, image->height);
    const uint8_t *texel = image->pixels + (size_t(ty) * size_t(image->width) + size_t(tx)) * 4;
    for (int k = 0; k < 3; k++) out[k] = float(texel[k]) / 255.0f;
}

// Keeps every factor-th texel of each row and column without averaging: a 64 x 64 map with factor
// 4 becomes 16 x 16. The result is the scene's scratch buffer, valid until the next call and not
// to be freed.
uint8_t *downsample(SceneRecord *s, const uint8_t *texels, int32_t factor) {
    const int32_t n = s->lightmap_size;
    const int32_t out = n / factor;
    uint8_t *scratch = s->scratch;
    // Nothing is written when the reduced map is empty or would not fit the scratch buffer; the
    // pointer is returned as it is and may be null.
    if (!scratch || !texels || out <= 0 || size_t(out) * size_t(out) * 4 > size_t(SCENE_SCRATCH_BYTES)) return scratch;
    for (int32_t y = 0; y < out; y++)
        for (int32_t x = 0; x < out; x++)
            memcpy(scratch + (size_t(y) * size_t(out) + size_t(x)) * 4,
                   texels + (size_t(factor * y) * size_t(n) + size_t(factor * x)) * 4, 4);
    return scratch;
}

}  // namespace

uint8_t *lightmap_downsample4(SceneRecord *s, const uint8_t *texels) { return downsample(s, texels, 4); }
uint8_t *lightmap_downsample2(SceneRecord *s, const uint8_t *texels) { return downsample(s, texels, 2); }

void lightmap_sun_through_window(SceneRecord *s, Mesh *window, Vec3 point, float *red, float *green, float *blue) {
    // Unlike the baking path, which places its windows once per object, this call places the
    // window each time.
    mesh_apply_own_transform(window);
    float c[3];
    sun_through_placed_window(s, window, point, c);
    *red = c[0];
    *green = c[1];
    *blue = c[2];
}

void scene_build_gap_table(SceneRecord *s) {
    const int32_t side = SCENE_GAP_TABLE_SIDE;
    // Allocated once and kept by the scene; a later call refills the same table.
    if (!s->random_table) s->random_table = new int32_t[size_t(side) * size_t(side)];
    int32_t *t = s->random_table;
    for (int32_t row = 0; row < side; row++)
        for (int32_t column = 0; column < side; column++) {
            bool open = crt_rand() % 1000 > 380;
            // Cells whose row and column sum to an odd number always get 700. The others become 0
            // on 381 of the 1000 remainders, so roughly a fifth of the table is 0.
            t[row * side + column] = open || ((row + column) & 1) ? 700 : 0;
        }
    // The shuffle only swaps entries, within rows and then within columns, so the number of zeros
    // stays as drawn. The count of random draws is fixed, so the same generator state reproduces
    // the same table.
    for (int32_t round = 0; round < 8; round++) {
        for (int32_t row = 0; row < side; row++)
            for (int32_t a = 0; a < side; a++)
                for (int32_t b = 0; b < side; b++)
                    if (crt_rand() % 1000 > 500) std::swap(t[row * side + a], t[row * side + b]);
        for (int32_t column = 0; column < side; column++)
            for (int32_t a = 0; a < side; a++)
                for (int32_t b = 0; b < side; b++)
                    if (crt_rand() % 1000 > 500) std::swap(t[a * side + column], t[b * side + column]);
    }
}

void scene_compute_object_lightmaps(SceneRecord *s, int32_t a) {
    if (a < 0 || a >= capped(s->first_count) || !s->first_set[a]) return;
    Mesh *object = s->first_set[a];
    if (s->lightmap_skip[a] == 1) return;
    if (!s->renderer || !s->renderer->lightmaps) {
        log_message("scene", "no renderer: object %d gets no lightmaps", a);
        return;
    }
    if (s->random_occlusion && !s->random_table) scene_build_gap_table(s);
    const int32_t n = s->lightmap_size;
    if (n <= 0) return;

    ObjectLighting o;
    o.scene = s;
    o.object = object;
    o.passes = s->single_light_pass ? 1 : PASSES;
    o.soft = s->soft_shadows != 0;
    o.underwater = text_has_substring("UNDERWATER", object->name);
    for (int32_t p = 0; p < PASSES; p++) o.lights[p] = object->slots[p];
    // Reads the soft and underwater settings, so it has to follow them.
    ambient_of(s, object, o.soft, o.underwater, o.ambient);
    mat4_identity(&o.rotation);
    mat4_rotate_euler_deg(&o.rotation, object->angles.x, object->angles.y, object->angles.z);
    Matrix4 translation;
    mat4_identity(&translation);
    mat4_translate(&translation, object->position.x, object->position.y, object->position.z);
    // The rotation is also kept on its own because normals and rectangle sides must turn with the
    // object but not move with it.
    mat4_multiply(&o.rotation, &translation, &o.placement);
    // Only the sun pass with soft shadows reads the window list, so other runs skip the
    // transforms.
    if (o.soft)
        for (int32_t i = 0; i < capped(s->first_count); i++) {
            Mesh *w = s->first_set[i];
            if (w && w->prep_flag) {
                mesh_apply_own_transform(w);
                o.windows.push_back(w);
            }
        }

    int32_t groups = 0;
    // Groups are numbered from 1, and face.group is compared with these numbers below. The array
    // belongs to this function and is deleted at the end, so no return may be added in between
    // without freeing it.
    FaceGroupMapping *mappings = mesh_number_face_groups(object, &groups);
    const size_t texels = size_t(n) * size_t(n) * 4;
    std::vector<uint8_t> maps[BLOCKS], direction(texels);
    for (std::vector<uint8_t> &m : maps) m.assign(texels, 0);
    // Spans all groups, so that a vertex shared between two of them is remapped by the first one
    // only.
    std::vector<uint8_t> moved(size_t(object->vertex_count > 0 ? object->vertex_count : 0), 0);
    TextureManager *textures = s->renderer->textures;
    for (int32_t g = 1; g <= groups; g++) {
        GroupFrame frame = group_frame(o, mappings[g]);
        shade_group(o, frame, n, maps, &direction);
        const int32_t code = size_code(s, object, frame);
        const char *owner = textures ? textures->group : nullptr;
        // The texture manager's current group is set aside while blocks are allocated and
        // uploaded, and put back whether or not there was room.
        if (textures) textures->group = nullptr;
        int32_t first = allocate_blocks(s->renderer, code);
        if (first >= 0) upload_group(s, first, code, maps, &direction);
        if (textures) textures->group = owner;
        if (first < 0) {
            // Without room the group shows the ambient base block rather than
            // another group's lightmap.
            log_message("scene", "no lightmap atlas space left for group %d of object %d", g, a);
            first = 0;
        }
        // Also runs after a failed allocation, so the vertices of such a group still get
        // coordinates within a block of the chosen size.
        remap_uv2(s, object, g, code, &moved);
        for (int32_t f = 0; f < object->face_count; f++) {
            MeshFace &face = object->faces[f];
            if (face.group != g) continue;
            face.lightmap_block = first;
            // Groups that fell back to base block 0 take block 2 as their direction map; the
            // others use the second of their eight blocks.
            face.direction_block = first == 0 ? 2 : first + 1;
        }
    }
    delete[] mappings;
}
