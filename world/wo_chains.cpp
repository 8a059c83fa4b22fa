/*
 * Turns the INIT lines of an object's tag text into chains and links. A chain line bakes the
 * object's rotation into its mesh, binds the vertices to a grid of six bones, rebuilds the render
 * objects for skinned drawing and appends six bone boxes at the end of scene.second_set. A link
 * line averages its listed vertices into a world-space point. Both paths end in WoLink records on
 * scene.object_links. The room physics reads that list when it creates a room's world, so this
 * work has to come first.
 */
#include "world/wo_chains.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "base/list.h"
#include "base/log.h"
#include "geometry/mesh_copy.h"
#include "geometry/mesh_flags.h"
#include "physics/physics_body.h"
#include "render/mesh_convert.h"
#include "render/render_object.h"
#include "render/shadow_volume.h"
#include "scene/scene_builtin_effects.h"
#include "scene/scene_mesh_instance.h"
#include "scene/scene_record.h"
#include "world/static_arrays.h"
#include "world/wo_physics.h"
#include "world/wo_setup.h"
#include "world/wo_tags.h"

namespace {

constexpr int32_t LIST_CAPACITY = 256;

// Vertex formats of a chain's render objects: the instance formats of a
// world object without morph frames, with the four blend weights and bone
// indices that the skinned effects read.
constexpr uint32_t FORMAT_SKINNED_LIT = 0x1008D | ROBJ_BLENDED | ROBJ_STATIC;
constexpr uint32_t FORMAT_SKINNED_PLAIN = 0x8D | ROBJ_BLENDED | ROBJ_STATIC;
constexpr uint32_t FORMAT_SKINNED_WHITE = 0x87 | ROBJ_BLENDED | ROBJ_STATIC;
constexpr uint32_t FORMAT_SKINNED_VOLUME = 0x100D | ROBJ_BLENDED | ROBJ_STATIC;

bool contains(const std::string &text, const char *word) { return text.find(word) != std::string::npos; }

Mesh *object(int32_t i)
{
    // Slots from second_count up count as empty, so the bones setup_chain is filling in are not
    // visible here until it raises the count.
    if (i < 0 || i >= scene.second_count || i >= SCENE_MAX_OBJECTS) return nullptr;
    return scene.second_set[i];
}

void append_link(const WoLink &link) { list_append(&scene.object_links, link); }

void set3(float out[3], float x, float y, float z) { out[0] = x, out[1] = y, out[2] = z; }

void release_render_object(RenderObject *&object)
{
    // The pointer is taken by reference and left null, so releasing an empty slot does nothing.
    if (!object) return;
    robj_release(object);
    delete object;
    object = nullptr;
}

// A constructed render object of the scene's renderer filled one vertex per
// mesh vertex, or null.
RenderObject *skinned_from_mesh(const Mesh *m, uint32_t format)
{
    RenderObject *object = new RenderObject;
    robj_init(object);
    robj_set_renderer(object, scene.renderer);
    robj_from_mesh(object, format, m);
    return object;
}

// The chain object's four render objects rebuilt for drawing skinned over its
// six bones: the lit object with the skinned bump effect ("Tex", "Bump"), the
// second-pass object, the object the light passes draw ("Tex") and the
// skinned shadow volume.
void build_skinned_objects(int32_t o)
{
    Mesh *m = scene.second_set[o];
    release_render_object(scene.second_robj_lit[o]);
    release_render_object(scene.second_robj_plain[o]);
    release_render_object(scene.second_robj_alt[o]);
    release_render_object(scene.second_robj_volume[o]);
    // Without a renderer the four slots stay null, as the old objects are already gone.
    if (!scene.renderer) return;
    scene_create_builtin_effects(&scene);
    RenderObject *lit = r3d_mesh_to_object(scene.renderer, m, FORMAT_SKINNED_LIT, nullptr);
    if (lit) {
        scene_share_builtin_effect(lit, &scene, SCENE_EFFECT_SKINNED_BUMP);
        robj_free_names(lit);
        robj_set_name(lit, 1, "Tex");
        robj_set_name(lit, 2, "Bump");
    }
    scene.second_robj_lit[o] = lit;
    RenderObject *second = skinned_from_mesh(m, FORMAT_SKINNED_PLAIN);
    scene_share_builtin_effect(second, &scene, SCENE_EFFECT_SKINNED_SECOND);
    scene.second_robj_plain[o] = second;
    // Whitens the mesh's own vertex colours for good. The lit and second-pass objects were filled
    // before this; the light-pass object and the shadow volume are built after it.
    for (int32_t v = 0; v < m->vertex_count; ++v)
        for (float &c : m->vertices[v].colour) c = 1.0f;
    RenderObject *drawn = skinned_from_mesh(m, FORMAT_SKINNED_WHITE);
    robj_set_name(drawn, 1, "Tex");
    scene.second_robj_alt[o] = drawn;
    if (m->shadow_source) {
        RenderObject *volume = new RenderObject;
        robj_init(volume);
        robj_set_renderer(volume, scene.renderer);
        robj_build_shadow_volume(volume, m, FORMAT_SKINNED_VOLUME);
        scene_share_builtin_effect(volume, &scene, SCENE_EFFECT_SKINNED_VOLUME);
        scene.second_robj_volume[o] = volume;
    }
}

// The box of the transformed vertex positions.
struct Box {
    // The box starts inside out so that the first vertex sets both corners, which holds for
    // coordinates within 10000 of the origin. A mesh without vertices would leave it inverted;
    // setup_chain turns such meshes away first.
    Vec3 lo = {10000.0f, 10000.0f, 10000.0f};
    Vec3 hi = {-10000.0f, -10000.0f, -10000.0f};
};
Box transformed_box(const Mesh *m)
{
    Box b;
    for (int32_t v = 0; v < m->vertex_count; ++v) {
        const Vec3 p = m->vertices[v].tpos;
        b.lo = {std::min(b.lo.x, p.x), std::min(b.lo.y, p.y), std::min(b.lo.z, p.z)};
        b.hi = {std::max(b.hi.x, p.x), std::max(b.hi.y, p.y), std::max(b.hi.z, p.z)};
    }
    return b;
}

// Binds one vertex to the 3 x 2 bone grid.
void bind_vertex(MeshVertex *vx, const Box &box, Vec3 size)
{
    const Vec3 p = vx->tpos;
    // Three columns run along the wider of x and z, two rows along y. The caps keep a vertex on
    // the far edge in the last cell: uncapped, u would reach 3.0 and name a fourth column.
    float u = std::min((p.x - box.lo.x) * 3.0f / size.x, 2.9f);
    if (size.x < size.z) u = std::min((p.z - box.lo.z) * 3.0f / size.z, 2.9f);
    const float v = std::min((p.y - box.lo.y) * 2.0f / size.y, 1.9f);
    const int32_t i0 = int32_t(u), i1 = std::min(i0 + 1, 2);
    const int32_t j0 = int32_t(v), j1 = std::min(j0 + 1, 1);
    // The stored index is four times the bone number, and the bone number is column + 3 * row, the
    // order in which setup_chain appends the boxes.
    vx->bones[0] = uint8_t(4 * (i0 + 3 * j0));
    vx->bones[1] = uint8_t(4 * (i1 + 3 * j0));
    vx->bones[2] = uint8_t(4 * (i1 + 3 * j1));
    vx->bones[3] = uint8_t(4 * (i0 + 3 * j1));
    // Only vertices past half the height are blended. There j0 and j1 are both 1, so the weights
    // mix two neighbouring columns of the second row. For u = 1.5 and v = 1.5 the bones are 16,
    // 20, 20, 16, all four distances are 0.707 and each weight is 0.25. Each pair of weights adds
    // up to 0.5, so the four sum to 1.
    if (v > 1.0f) {
        const float fu = u - float(i0), fv = v - float(j0);
        const float d00 = std::sqrt(fu * fu + fv * fv);
        const float d10 = std::sqrt((1 - fu) * (1 - fu) + fv * fv);
        const float d01 = std::sqrt(fu * fu + (1 - fv) * (1 - fv));
        const float d11 = std::sqrt((1 - fu) * (1 - fu) + (1 - fv) * (1 - fv));
        vx->weights[0] = 0.5f * d11 / (d01 + d11);
        vx->weights[1] = 0.5f * d01 / (d01 + d11);
        vx->weights[2] = 0.5f * d00 / (d10 + d00);
        vx->weights[3] = 0.5f * d10 / (d10 + d00);
    } else {
        // Vertices up to half the height follow one bone rigidly.
        vx->weights[0] = 1.0f;
        vx->weights[1] = vx->weights[2] = vx->weights[3] = 0.0f;
    }
    for (float &c : vx->colour) c = 1.0f;
}

// Makes object o the head of a chain, swayed by wind or only hanging. Nothing is changed when the
// object has no vertices or the six bones do not fit.
void setup_chain(int32_t o, bool wind)
{
    Mesh *m = object(o);
    if (!m || m->vertex_count <= 0 || !m->vertices) return;
    if (scene.second_count + 6 > SCENE_MAX_OBJECTS) {
        log_message("game", "object %d: no room for the six bones of its chain", o);
        return;
    }
    Matrix4 r;
    mat4_identity(&r);
    mat4_rotate_euler_deg(&r, m->angles.x, m->angles.y, m->angles.z);
    // With the rotation baked into the vertices and the angles zeroed, the object looks the same
    // but its box can be measured along the world axes, which the bone grid and the pins assume.
    mesh_bake_transform(m, r, r);
    m->angles = {0.0f, 0.0f, 0.0f};
    mesh_apply_own_transform(m);
    const Box box = transformed_box(m);
    const Vec3 size = {box.hi.x - box.lo.x, box.hi.y - box.lo.y, box.hi.z - box.lo.z};
    // bind_vertex divides by these sizes. The negated tests also reject NaN.
    if (!(size.x > 0.0f) || !(size.y > 0.0f) || !(size.z > 0.0f)) {
        log_message("game", "object %d: a chain needs a width, height and depth", o);
        return;
    }
    if (wind) m->kind = WO_KIND_CHAIN + WO_DYNAMIC_CHAIN;
    for (int32_t v = 0; v < m->vertex_count; ++v) bind_vertex(&m->vertices[v], box, size);
    const int32_t c = scene.second_count;
    // The head's scene_index holds the slot of its first bone, while the bones themselves carry
    // -1. The physics tells heads, bones and single objects apart by that sign.
    m->scene_index = c;
    WoLink link = {};
    // The pins lie on the low-y edge, one above each bone column: a is the middle one, b the first
    // and c the third.
    set3(link.a, box.lo.x + size.x / 2, box.lo.y, box.lo.z + size.z / 2);
    set3(link.b, box.lo.x + size.x / 6, box.lo.y, box.lo.z + size.z / 6);
    set3(link.c, box.lo.x + 5 * size.x / 6, box.lo.y, box.lo.z + 5 * size.z / 6);
    link.first = link.second = -1;
    link.kind = 3;
    link.owner = o;
    append_link(link);
    m->kind = wind ? WO_KIND_CHAIN : WO_KIND_CHAIN + WO_DYNAMIC_CHAIN;
    m->depth = c;
    scene_build_mesh_instance(&scene, o);
    build_skinned_objects(o);
    // Bones sit at the centres of the grid cells. A box from 0 with width 6 and height 4 has its
    // columns at x = 1, 3, 5 and its rows at y = 1, 3.
    const float rows[2] = {box.lo.y + size.y / 4, box.lo.y + 3 * size.y / 4};
    const float columns[3][2] = {{box.lo.x + size.x / 6, box.lo.z + size.z / 6},
                                 {box.lo.x + size.x / 2, box.lo.z + size.z / 2},
                                 {box.lo.x + 5 * size.x / 6, box.lo.z + 5 * size.z / 6}};
    int32_t k = c;
    for (float y : rows)
        for (const auto &col : columns) {
            Mesh *bone = wo_make_chain_box(col[0], y, col[1], size.x, size.y, size.z);
            scene.second_set[k] = bone;
            // A negative link encodes the head: object 4 gives -5, and -1 - link gives 4 back.
            bone->link = -(o + 1);
            bone->zone = m->zone;
            wo_break_stage[k] = 0;
            PhysicsBody &b = wo_bodies[k];
            b.position = b.position_start = bone->position;
            phys_body_set_euler(&b, bone->angles.x, bone->angles.y, bone->angles.z);
            b.local_motion = -1.0f;
            b.net_aux = 0.0f;
            if (wind) {
                b.world_collision = 0;
                // This flag is what marks a WIND chain for the physics: wo_push_chains tests it on
                // the first bone, and the level start leaves such bodies awake.
                b.accumulate_impulse = 1;
            } else {
                b.world_collision = 1;
            }
            b.at_rest = 1;
            ++k;
        }
    // Raised last, once all six slots and bodies are filled.
    scene.second_count += 6;
}

// The mean of the listed vertices' transformed positions; false for an empty
// list or a number outside the mesh.
bool vertex_point(Mesh *m, const std::string &args, bool refresh, float out[3])
{
    char text[4096];
    if (!wo_paren_text(args.c_str(), text, sizeof text)) return false;
    int32_t list[LIST_CAPACITY];
    const int32_t n = game_parse_int_list(text, list, LIST_CAPACITY);
    if (n <= 0 || !m->vertices) return false;
    // A single number outside the mesh rejects the whole list, before any mark is changed.
    for (int32_t k = 0; k < n; ++k)
        if (list[k] < 0 || list[k] >= m->vertex_count) return false;
    for (int32_t v = 0; v < m->vertex_count; ++v) m->vertices[v].mark = 0;
    for (int32_t k = 0; k < n; ++k) m->vertices[list[k]].mark = 1;
    // Without refresh the tpos values must already be current.
    if (refresh) mesh_apply_own_transform(m);
    Vec3 sum = {0.0f, 0.0f, 0.0f};
    for (int32_t v = 0; v < m->vertex_count; ++v)
        if (m->vertices[v].mark == 1) {
            sum.x += m->vertices[v].tpos.x, sum.y += m->vertices[v].tpos.y, sum.z += m->vertices[v].tpos.z;
        }
    set3(out, sum.x / float(n), sum.y / float(n), sum.z / float(n));
    return true;
}

// The object a DLINK names by scene-file index, -1 when it names none.
int32_t dlink_target(const std::string &args)
{
    char text[64];
    int n = -1;
    if (!wo_bracket_text(args.c_str(), text, sizeof text) || sscanf(text, "%d", &n) != 1) return -1;
    if (n < 0 || n >= WO_INDEX_MAP_SIZE) return -1;
    const int32_t j = wo_index_map[n];
    // An index that maps to an empty slot is treated like no target.
    return object(j) ? j : -1;
}

}  // namespace

// Builds one bone about its own origin and places it at (x, y, z). The size fields and bounds come
// from the untransformed vertices, so they do not depend on the position.
Mesh *wo_make_chain_box(float x, float y, float z, float width, float height, float depth)
{
    Mesh *m = mesh_new();
    meshgen_box(m, width * 0.3f, height * 0.45f, depth * 0.3f);
    m->position = {x, y, z};
    m->angles = {0.0f, 0.0f, 0.0f};
    m->kind = WO_KIND_LOOSE;
    m->scene_index = -1;
    float dist_sq = 0.0f;
    for (int32_t v = 0; v < m->vertex_count; ++v) {
        const Vec3 p = m->vertices[v].pos;
        dist_sq = std::max(dist_sq, p.x * p.x + p.y * p.y + p.z * p.z);
    }
    m->radius_sq = dist_sq;
    m->size = std::sqrt(dist_sq);
    for (int32_t a = 0; a < 3; ++a) {
        // Elements 0 to 2 hold the minimum and 3 to 5 the maximum, started inside out like the box
        // above.
        m->box_b[a] = 1000.0f;
        m->box_b[3 + a] = -1000.0f;
    }
    for (int32_t v = 0; v < m->vertex_count; ++v) {
        const float p[3] = {m->vertices[v].pos.x, m->vertices[v].pos.y, m->vertices[v].pos.z};
        for (int32_t a = 0; a < 3; ++a) {
            m->box_b[a] = std::min(m->box_b[a], p[a]);
            m->box_b[3 + a] = std::max(m->box_b[3 + a], p[a]);
        }
    }
    m->bound_radius = mesh_bounding_radius(m);
    m->volume = mesh_box_volume(m);
    m->draw_param = -1.0f;
    mesh_apply_own_transform(m);
    return m;
}

void wo_setup_chains_and_links(int32_t o)
{
    Mesh *m = object(o);
    if (!m || !m->tag_text) return;
    std::vector<std::string> inits;
    // The arguments of the INIT lines are copied out before any of them is acted on. Keys and
    // words are matched as substrings, so one line can ask for a chain and a link at once.
    wo_for_each_line(m->tag_text, false, [&](const std::string &line) {
        TagLine t;
        if (wo_split_line(line, &t) && contains(t.key, "INIT")) inits.push_back(t.args);
        return true;
    });
    WoLink pending = {};
    int32_t dlinks = 0;
    for (const std::string &args : inits) {
        // WIND wins when a line holds both words.
        if (contains(args, "WIND"))
            setup_chain(o, true);
        else if (contains(args, "DYNAMIC"))
            setup_chain(o, false);
        m = object(o);
        if (contains(args, "SLINK")) {
            WoLink link = {};
            if (vertex_point(m, args, true, link.a)) {
                link.first = link.second = -1;
                link.kind = 0;
                link.owner = o;
                append_link(link);
                m->light_flags = 1;
                if (m->draw_param >= 0.0f) m->draw_param = 0.3f;
            }
        }
        if (contains(args, "DLINK")) {
            const int32_t other = dlink_target(args);
            float point[3];
            // A line with no valid target or point is skipped and does not count towards the
            // hinge.
            if (other < 0 || !vertex_point(m, args, false, point)) continue;
            if (dlinks == 0) {
                set3(pending.a, point[0], point[1], point[2]);
                pending.first = o;
                pending.second = other;
                pending.kind = 1;
                pending.owner = o;
            } else if (dlinks == 1) {
                set3(pending.b, point[0], point[1], point[2]);
            }
            ++dlinks;
            if (m->draw_param >= 0.0f) m->draw_param = 0.3f;
        }
    }
    // One accepted DLINK line gives a one-point joint at a; two give a hinge through a and b. Both
    // share one record, whose second object comes from the first line.
    if (dlinks == 2) pending.kind = 2;
    if (dlinks > 0) append_link(pending);
}

void wo_release_links() { list_clear(&scene.object_links); }
