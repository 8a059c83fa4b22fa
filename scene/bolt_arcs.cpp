/*
 * Keeps a table of fading lightning arcs and draws each one as a jagged ribbon with a glow at both
 * ends. An arc stores only its end points, fade and seed; its shape is rebuilt on every draw into
 * the shared bolt_points and bolt_strip_mesh. Drawing sets bolt_random_index to the seed, so the
 * midpoint displacement reads the same values for the same seed. After each draw the arc ages and
 * its seed moves on by one, which makes it flicker. The scratch data holds one arc at a time, so a
 * strip must be drawn before the next is built.
 */
#include "scene/bolt_arcs.h"

#include <cmath>

#include "base/app_state.h"
#include "base/crt_rand.h"
#include "base/matrix.h"
#include "base/vec3.h"
#include "geometry/mesh.h"
#include "render/batch2d.h"
#include "render/render_states.h"
#include "render/renderer_state.h"
#include "render/texture_manager.h"
#include "render/transforms_lights.h"
#include "scene/texture_slots.h"

BoltArcTable bolt_arcs;
int32_t bolt_random_table[BOLT_RANDOM_COUNT];
int32_t bolt_random_index = 0;
Mesh bolt_strip_mesh;
float bolt_points[BOLT_POINTS][3];

namespace {

void lay_out_strip();
bool strip_ready();

using vec3::length;
using vec3::normalised;
using vec3::sub;
void store(float out[3], Vec3 v) { out[0] = v.x, out[1] = v.y, out[2] = v.z; }

// Reads the table as a ring: after index 1023 the next read is at 0, so a seed near the end still
// yields a full shape.
int32_t next_random() {
    int32_t r = bolt_random_table[bolt_random_index];
    bolt_random_index = (bolt_random_index + 1) % BOLT_RANDOM_COUNT;
    return r;
}

int32_t add(const float start[3], const float end[3], int32_t owner, float harmless) {
    if (bolt_arcs.count < 0 || bolt_arcs.count >= BOLT_MAX_ARCS) return -1;
    int32_t slot = bolt_arcs.count++;
    BoltArc &arc = bolt_arcs.arcs[slot];
    for (int c = 0; c < 3; c++) {
        arc.start[c] = start[c];
        arc.end[c] = end[c];
    }
    arc.alpha = 1.0f;
    // Taking the seed does not advance the index, so arcs added one after another share a seed
    // until a strip is built in between.
    arc.seed = bolt_random_index;
    arc.harmless = harmless;
    arc.owner = owner;
    return slot;
}

void set_face(MeshFace &face, int32_t a, int32_t b, int32_t c, const float uv[6]) {
    face.v[0] = a, face.v[1] = b, face.v[2] = c;
    for (int k = 0; k < 6; k++) face.uv[k] = uv[k];
    face.group = 0;
}

// A point through the kept world, view, projection and screen matrices, with
// the division by w after each; `depth` gets its z after the first two.
Vec4 project(const RendererState *r, Vec3 p, float *depth, float *w_projection) {
    const Matrix4 *chain[4] = {&r->world, &r->view, &r->projection, &r->screen};
    Vec4 v = {p.x, p.y, p.z, 1.0f};
    for (int k = 0; k < 4; k++) {
        const float *m = chain[k]->m;
        Vec4 o = {v.x * m[0] + v.y * m[4] + v.z * m[8] + v.w * m[12], v.x * m[1] + v.y * m[5] + v.z * m[9] + v.w * m[13],
                  v.x * m[2] + v.y * m[6] + v.z * m[10] + v.w * m[14],
                  v.x * m[3] + v.y * m[7] + v.z * m[11] + v.w * m[15]};
        // The w is kept before the division below resets it to 1; draw_glow needs its reciprocal.
        if (k == 2) *w_projection = o.w;
        if (o.w != 0.0f) o = {o.x / o.w, o.y / o.w, o.z / o.w, 1.0f};
        v = o;
        if (k == 1) *depth = v.z;
    }
    return v;
}

// Draws a screen-space square centred on the projected point, with its size falling off with view
// depth. Alpha goes in as the brightness of all three colour channels, because the additive blend
// set by draw_arc fades a glow by darkening it.
void draw_glow(RendererState *r, const float point[3], float width, float alpha) {
    float depth = 0.0f, w = 1.0f;
    Vec4 s = project(r, vec3::from(point), &depth, &w);
    if (!(depth > 0.0f)) return;  // behind the eye: no glow
    // Half the side in pixels. For a width of 1024, a focal of 800 and a depth of 4 this is 1 *
    // 0.2 * 800 / 4 = 40, so the square is 80 pixels wide.
    float h = width / 1024.0f * 0.2f * r->focal / depth;
    r3d_draw_quad_depth(r, s.z, w != 0.0f ? 1.0f / w : 1.0f, s.x - h, s.y - h, 2.0f * h, 2.0f * h, 0.0f, 0.0f, 1.0f,
                        1.0f, alpha, alpha, alpha, 1.0f);
}

void draw_arc(RendererState *r, const BoltArc &arc, float width) {
    // Rewinding to the arc's own seed makes its shape independent of how many arcs were drawn
    // before it.
    bolt_random_index = arc.seed;
    bolt_build_strip(arc.start, arc.end, arc.alpha);
    r3d_set_state(r, R3D_STATE_BLEND, R3D_BLEND_ALPHA);
    // The ribbon is flat and can be seen from either side, so culling is off for it and set back
    // before the glows.
    r3d_set_state(r, R3D_STATE_CULL, R3D_CULL_NONE);
    r3d_bind_texture(r, TEX_SLOT_THUNDER);
    const MeshVertex *v = bolt_strip_mesh.vertices;
    // 34 points give 32 vertex pairs and so 31 quads. The corners run around the outline, left and
    // right of one pair, then right and left of the next; plain index order would cross the quad
    // over itself.
    for (int32_t k = 0; k < BOLT_POINTS - 3; k++)
        r3d_draw_vertex_quad(r, &v[2 * k], &v[2 * k + 1], &v[2 * k + 3], &v[2 * k + 2], arc.alpha);
    r3d_set_state(r, R3D_STATE_BLEND, R3D_BLEND_ADDITIVE);
    r3d_set_state(r, R3D_STATE_CULL, R3D_CULL_CCW);
    r3d_bind_texture(r, TEX_SLOT_GLOW);
    draw_glow(r, arc.start, width, arc.alpha);
    draw_glow(r, arc.end, width, arc.alpha);
}

}  // namespace

void bolt_init() {
    for (int32_t &v : bolt_random_table) v = crt_rand();
    lay_out_strip();
}

void bolt_release() { mesh_free_arrays(&bolt_strip_mesh); }

namespace {

void lay_out_strip() {
    // The old arrays go first, so calling this again at a later level start does not leak them.
    mesh_free_arrays(&bolt_strip_mesh);
    mesh_alloc(&bolt_strip_mesh, BOLT_STRIP_VERTICES, BOLT_STRIP_FACES);
    for (int32_t j = 0; j < BOLT_STRIP_VERTICES / 2; j++) {
        MeshVertex &left = bolt_strip_mesh.vertices[2 * j], &right = bolt_strip_mesh.vertices[2 * j + 1];
        // The texture runs across the ribbon from 0 to 1 while its second coordinate stays at
        // 0.125, so each pair samples the same row however long the arc is.
        left.uv[0] = 0.0f, left.uv[1] = 0.125f;
        right.uv[0] = 1.0f, right.uv[1] = 0.125f;
    }
    static const float first[6] = {0, 0, 1, 0, 1, 1};
    static const float second[6] = {0, 0, 1, 1, 0, 1};
    MeshFace *f = bolt_strip_mesh.faces;
    // Four triangles per quad, two for each winding, so both sides have faces: 31 * 4 = 124, which
    // is BOLT_STRIP_FACES.
    for (int32_t k = 0; k < BOLT_POINTS - 3; k++) {
        set_face(f[4 * k], 2 * k + 3, 2 * k + 2, 2 * k, first);
        set_face(f[4 * k + 1], 2 * k + 3, 2 * k, 2 * k + 1, second);
        set_face(f[4 * k + 2], 2 * k + 1, 2 * k, 2 * k + 2, first);
        set_face(f[4 * k + 3], 2 * k + 1, 2 * k + 2, 2 * k + 3, second);
    }
    mesh_link_faces(&bolt_strip_mesh);
}

// Whether the strip has been laid out since the start (or the last release).
bool strip_ready() {
    return bolt_strip_mesh.vertex_count == BOLT_STRIP_VERTICES && bolt_strip_mesh.face_count == BOLT_STRIP_FACES;
}

}  // namespace

void bolt_add(const float start[3], const float end[3], int32_t owner) { add(start, end, owner, 1.0f); }

int32_t bolt_add_returning_offset(const float start[3], const float end[3], int32_t owner) {
    return add(start, end, owner, 0.0f);
}

bool bolt_near_point(int32_t key, float x, float y, float z) {
    bool near = false;
    for (int32_t i = 0; i < bolt_arcs.count && i < BOLT_MAX_ARCS; i++) {
        const BoltArc &arc = bolt_arcs.arcs[i];
        if (arc.harmless != 0.0f || arc.owner == key) continue;
        // Only the end point counts; passing close to the start or the middle of an arc does not.
        if (length(sub(vec3::from(arc.end), {x, y, z})) < 1.5f) near = true;
    }
    return near;
}

// Stores both ends and a midpoint pushed sideways, then does the same for each half until the
// indices are adjacent. The full range 0 to 33 takes 65 calls (32 splits and 33 adjacent pairs),
// so one strip reads 130 random values. The left half is finished before the right, and that order
// decides which value bends which segment.
void bolt_displace_midpoint(int32_t a, int32_t b, const float point_a[3], const float point_b[3]) {
    if (a == b || a < 0 || b < 0 || a >= BOLT_POINTS || b >= BOLT_POINTS) return;
    Vec3 pa = vec3::from(point_a), pb = vec3::from(point_b);
    Vec3 delta = sub(pb, pa);
    float l = length(delta);
    // Coinciding points have no direction; the zero vector avoids a division by zero, and both
    // offsets below are scaled by the zero length.
    Vec3 d = l > 0.0f ? Vec3{delta.x / l, delta.y / l, delta.z / l} : Vec3{0.0f, 0.0f, 0.0f};
    int32_t r1 = next_random();
    int32_t r2 = next_random();
    Vec3 up, side;
    vec3_direction_basis(d, 0, &up);
    vec3_direction_basis(d, 1, &side);
    // The remainder minus 50 lies in -50..49, so the shift is at most about a ninth of the
    // segment's length along each axis. With l = 9 and r1 = 1234 it is (34 - 50) * 9 * 0.00222,
    // about -0.32. Scaling by l makes the finer splits bend less.
    float s1 = static_cast<float>(r1 % 100 - 50) * l * 0.0022222223f;
    float s2 = static_cast<float>(r2 % 100 - 50) * l * 0.0022222223f;
    Vec3 m = {(pa.x + pb.x) * 0.5f + up.x * s1 + side.x * s2, (pa.y + pb.y) * 0.5f + up.y * s1 + side.y * s2,
              (pa.z + pb.z) * 0.5f + up.z * s1 + side.z * s2};
    int32_t middle = (a + b) / 2;
    store(bolt_points[a], pa);
    store(bolt_points[middle], m);
    store(bolt_points[b], pb);
    if (b - a > 1) {
        float mid[3];
        store(mid, m);
        bolt_displace_midpoint(a, middle, point_a, mid);
        bolt_displace_midpoint(middle, b, mid, point_b);
    }
}

// Works from wherever bolt_random_index stands, so the caller sets the seed first. The centre line
// has to be filled before the vertices are placed along it.
void bolt_build_strip(const float start[3], const float end[3], float alpha) {
    if (!strip_ready()) lay_out_strip();
    bolt_displace_midpoint(0, BOLT_POINTS - 1, start, end);
    // Half the ribbon's width, a thirtieth of the arc's length: an arc 30 long is 2 wide.
    float w = length(sub(vec3::from(end), vec3::from(start))) * 0.033333335f;
    MeshVertex *v = bolt_strip_mesh.vertices;
    for (int32_t i = 0; i < BOLT_STRIP_VERTICES / 2; i++) {
        // Pair i looks two points ahead, so the last pair, 31, reads point 33. This is why there
        // are two more points than pairs; the last two only steer the direction of the ribbon's
        // end.
        Vec3 p0 = vec3::from(bolt_points[i]), p1 = vec3::from(bolt_points[i + 1]), p2 = vec3::from(bolt_points[i + 2]);
        Vec3 a = normalised(sub(p1, p0)), b = normalised(sub(p2, p1));
        // Averaging the directions of the next two segments turns the ribbon gradually at a bend
        // instead of snapping to one segment.
        Vec3 d = normalised({a.x + b.x, a.y + b.y, a.z + b.z});
        Vec3 s;
        vec3_direction_basis(d, 1, &s);
        v[2 * i].pos = {p0.x - s.x * w, p0.y - s.y * w, p0.z - s.z * w};
        v[2 * i + 1].pos = {p0.x + s.x * w, p0.y + s.y * w, p0.z + s.z * w};
    }
    for (int32_t f = 0; f < bolt_strip_mesh.face_count; f++) {
        float *c = bolt_strip_mesh.faces[f].face_colour;
        c[0] = c[1] = c[2] = 1.0f;
        c[3] = alpha;
    }
}

void bolt_draw_all(float width) {
    RendererState *r = &renderer_state;
    if (!r->device) return;
    if (!strip_ready()) lay_out_strip();
    r3d_set_state(r, R3D_STATE_DEPTH, R3D_DEPTH_ON);
    r3d_set_state(r, R3D_STATE_LIGHTING, 0);
    r3d_set_state(r, R3D_STATE_DEPTH, R3D_DEPTH_WRITES_OFF);
    Matrix4 identity;
    mat4_identity(&identity);
    // Arc points are already in world space, so the world matrix must not move them.
    r3d_set_world_matrix(r, identity.m);
    int32_t i = 0;
    while (i < bolt_arcs.count && i < BOLT_MAX_ARCS) {
        BoltArc &arc = bolt_arcs.arcs[i];
        draw_arc(r, arc, width);
        // Ageing follows the draw, so even a new arc is shown at least once. At 0.01 per unit of
        // frame_time, an arc lasts about 100 units.
        arc.alpha -= frame_time * 0.01f;
        arc.seed = (arc.seed + 1) % BOLT_RANDOM_COUNT;
        if (arc.alpha < 0.0f) {
            // The last arc fills the gap, so slots are not stable: an index returned by
            // bolt_add_returning_offset may refer to another arc after this pass.
            arc = bolt_arcs.arcs[bolt_arcs.count - 1];
            bolt_arcs.count--;
        } else {
            i++;
        }
    }
}
