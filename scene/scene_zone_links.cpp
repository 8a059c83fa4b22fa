// Zone links and the walks over them.
#include "scene/scene_zone_links.h"

#include <array>
#include <unordered_map>
#include <vector>

#include "base/log.h"
#include "geometry/geometry_vec.h"
#include "geometry/mesh_builder.h"
#include "geometry/mesh_contact.h"
#include "geometry/mesh_copy.h"
#include "geometry/mesh_primitives.h"
#include "scene/scene_record.h"

namespace {

// Starting bounds for a box that grows around vertices. An object without vertices keeps them, so
// its minimum (10000000) stays above its maximum (-10000000) and no point tests as inside it.
constexpr float BOX_START = 10000000.0f;
constexpr float WALK_TOLERANCE = 1.0f;
constexpr float SMALL_ROOM_AREA = 18.0f;
constexpr float FLOOR_MARGIN = 0.3f;
constexpr int32_t COLLISION_FACE_LIMIT = 150;
constexpr float NEIGHBOUR_RADIUS = 10.0f;
constexpr int32_t PATH_DEPTH_BOUND = 5;

// Null covers both an index outside the first set and an empty slot, so the walks can treat either
// as a link to skip.
Mesh *object(SceneRecord *s, int32_t i) {
    if (i < 0 || i >= s->first_count || i >= SCENE_MAX_OBJECTS) return nullptr;
    return s->first_set[i];
}

bool is_zone(const Mesh *m) { return m->kind == MESH_KIND_ZONE; }
bool is_sphere_zone(const Mesh *m) { return is_zone(m) && m->plane_count > 0; }

Vec3 box_centre(const float box[6]) {
    return {(box[0] + box[1]) * 0.5f, (box[2] + box[3]) * 0.5f, (box[4] + box[5]) * 0.5f};
}

// Strictly inside the box grown by m on all three axes.
bool inside_grown(const float box[6], Vec3 p, float m) {
    // The comparisons are strict: for x from 0 to 4 and m = 1, -0.5 is inside and -1 is not. With
    // m = 0 a point on a face is outside.
    return p.x > box[0] - m && p.x < box[1] + m && p.y > box[2] - m && p.y < box[3] + m && p.z > box[4] - m &&
           p.z < box[5] + m;
}

// The box comes from the transformed positions, so it is axis-aligned in the scene and already
// includes the object's rotation. Its order is min x, max x, min y, max y, min z, max z.
void box_from_tpos(Mesh *m) {
    float *b = m->box;
    b[0] = b[2] = b[4] = BOX_START;
    b[1] = b[3] = b[5] = -BOX_START;
    for (int32_t v = 0; v < m->vertex_count; v++) {
        Vec3 p = m->vertices[v].tpos;
        b[0] = p.x < b[0] ? p.x : b[0];
        b[1] = p.x > b[1] ? p.x : b[1];
        b[2] = p.y < b[2] ? p.y : b[2];
        b[3] = p.y > b[3] ? p.y : b[3];
        b[4] = p.z < b[4] ? p.z : b[4];
        b[5] = p.z > b[5] ? p.z : b[5];
    }
}

struct LinkBuild {
    SceneRecord *scene;
    // Set by the first refused link and kept for the whole build, which limits the message to one
    // per build.
    bool dropped;
};

// Stores the link i-j in both lists, or in neither when one of them is full.
void add_link(LinkBuild *build, int32_t i, int32_t j) {
    ZoneLinkList &a = build->scene->zone_links[i];
    ZoneLinkList &b = build->scene->zone_links[j];
    // A self-link puts two entries in the same list and so needs two free places: with 128 places,
    // a count of 126 still passes and 127 does not.
    bool room = i == j ? a.count + 2 <= SCENE_ZONE_LINKS : a.count < SCENE_ZONE_LINKS && b.count < SCENE_ZONE_LINKS;
    if (!room) {
        if (!build->dropped)
            log_message("scene", "zone links: object %d or %d has %d links already, further links dropped", i, j,
                        SCENE_ZONE_LINKS);
        build->dropped = true;
        return;
    }
    a.zone[a.count++] = j;
    b.zone[b.count++] = i;
}

// A vertical probe of length h from start hits the mesh anywhere beyond start.
bool probe_hits(Mesh *m, Vec3 start, float h) {
    float p0[3] = {start.x, start.y, start.z};
    float p1[3] = {start.x, start.y + h, start.z};
    return mesh_segment_hit(m, p0, p1, p0);
}

// Starts 1.0 below the box's lowest point, under its centre, so the floor lies ahead of the probe
// and not at its very start.
Vec3 probe_start(const Mesh *m) {
    Vec3 c = box_centre(m->box);
    return {c.x, m->box[2] - 1.0f, c.z};
}

// ---- Walks ----

// The zones near a reached zone n (position within 1.0 of the other's box)
// are marked without being walked.
void mark_box_neighbours(SceneRecord *s, int32_t n) {
    // The test runs both ways because the two boxes can differ in size: a small zone's position
    // may lie in a large box whose own position is far from the small one. A zone marked here is
    // also skipped by later link steps of the same walk.
    Mesh *a = s->first_set[n];
    for (int32_t q = 0; q < s->first_count; q++) {
        Mesh *z = s->first_set[q];
        if (q == n || !z || !is_zone(z) || z->mark != 0) continue;
        if (inside_grown(a->box, z->position, WALK_TOLERANCE) || inside_grown(z->box, a->position, WALK_TOLERANCE))
            z->mark = 1;
    }
}

bool box_reaches_plane(const float box[6], const float plane[4]) {
    for (int k = 0; k < 8; k++) {
        // The three bits of k pick min or max per axis: k = 5 takes max x, min y and max z. A
        // corner exactly on the plane does not count.
        float x = box[(k & 1) ? 1 : 0], y = box[(k & 2) ? 3 : 2], z = box[(k & 4) ? 5 : 4];
        if (plane[0] * x + plane[1] * y + plane[2] * z + plane[3] > 0.0f) return true;
    }
    return false;
}

// Depth-first over the links, with `mark` as the visited flag. The depth 0 call resets the marks
// of the whole set, so the result of an earlier walk must be used before the next one starts.
void walk(SceneRecord *s, int32_t from, int32_t a, int32_t depth, int32_t limit, const float *plane) {
    if (s->first_count <= 0) return;
    Mesh *start = object(s, a);
    if (!start) return;
    if (depth == 0) {
        for (int32_t i = 0; i < s->first_count; i++)
            if (s->first_set[i]) s->first_set[i]->mark = 0;
        start->mark = 1;
        if (is_zone(start)) mark_box_neighbours(s, a);
    }
    // Checked after the start is marked, so a limit of 0 still marks the start and, for a zone,
    // its box neighbours.
    if (depth >= limit) return;
    // All links of this object are marked before any is entered, so each is entered from here and
    // not through a longer detour between its siblings.
    int32_t fresh[SCENE_ZONE_LINKS];
    int32_t fresh_count = 0;
    const ZoneLinkList &links = s->zone_links[a];
    for (int32_t k = 0; k < links.count && k < SCENE_ZONE_LINKS; k++) {
        int32_t d = links.zone[k];
        Mesh *m = object(s, d);
        if (d == from || !m || m->mark != 0) continue;
        if (plane && !box_reaches_plane(m->box, plane)) continue;
        m->mark = 1;
        fresh[fresh_count++] = d;
    }
    // Must follow the link loop: a zone marked as a box neighbour first would fail the mark test
    // there and its own links would not be walked.
    for (int32_t k = 0; k < fresh_count; k++)
        if (is_zone(s->first_set[fresh[k]])) mark_box_neighbours(s, fresh[k]);
    for (int32_t k = 0; k < fresh_count; k++) walk(s, a, fresh[k], depth + 1, limit, plane);
}

float floor_area(const float box[6]) { return (box[1] - box[0]) * (box[5] - box[4]); }

// The answer of one (from, b, depth) state depends only on those three and
// the target, so one search remembers every state it has answered: dense
// link graphs would otherwise take fan-out^5 steps.
struct PathSearch {
    SceneRecord *scene;
    int32_t target;
    // Failed searches (-1) are stored too, so a dead end is explored once per state.
    std::unordered_map<uint64_t, int32_t> known;
};

// Packs depth into bits 0-31, b into bits 32-43 and from + 1 above them; the + 1 turns the
// starting -1 into 0. Keys stay distinct only while b is below 4096.
uint64_t path_key(int32_t from, int32_t b, int32_t depth) {
    return (uint64_t(uint32_t(from + 1)) << 44) | (uint64_t(uint32_t(b)) << 32) | uint64_t(uint32_t(depth));
}

// Only the step straight back is excluded, so a path may run in a circle; the depth bound ends it.
// The target is tested before the bound, so a target at depth 5 is still found.
int32_t path_depth(PathSearch *search, int32_t from, int32_t b, int32_t depth) {
    if (b == search->target) return depth;
    if (depth + 1 > PATH_DEPTH_BOUND) return -1;
    uint64_t key = path_key(from, b, depth);
    auto found = search->known.find(key);
    if (found != search->known.end()) return found->second;
    int32_t answer = -1;
    const ZoneLinkList &links = search->scene->zone_links[b];
    for (int32_t k = 0; k < links.count && k < SCENE_ZONE_LINKS; k++) {
        int32_t n = links.zone[k];
        if (n == from || !object(search->scene, n)) continue;
        int32_t r = path_depth(search, b, n, depth + 1);
        // A later success replaces an earlier one: if the first link reaches the target at depth 1
        // and a later one at depth 3, the answer is 3, not the shortest.
        if (r != -1) answer = r;
    }
    search->known.emplace(key, answer);
    return answer;
}

// ---- Collision gathering ----

void append_placed(SceneRecord *s, Mesh *m, bool *full) {
    mesh_apply_own_transform(m);
    // After a refusal the following meshes are still tried; `full` only keeps the message from
    // repeating.
    if (!meshop_builder_append_transformed(&s->work_builder, m) && !*full) {
        log_message("scene", "collision mesh: the work builder is full, geometry left out");
        *full = true;
    }
}

void append_inverted(SceneRecord *s, const Mesh *b, bool *full) {
    Mesh *copy = mesh_inverted_copy(b);
    // append_placed applies the mesh's own transform, so the copy needs the angles and position of
    // b. Working on a copy leaves b's faces as they are.
    copy->angles = b->angles;
    copy->position = b->position;
    append_placed(s, copy, full);
    mesh_destroy(copy);
}

void contribute(SceneRecord *s, Mesh *b, bool *full) {
    if (b->kind == MESH_KIND_COLLISION) {
        // 150 faces still go in as they are; 151 bring in the prism.
        if (b->face_count <= COLLISION_FACE_LIMIT) {
            append_inverted(s, b, full);
            return;
        }
        // A detailed collision object stands in as a hexagonal prism of its box.
        Mesh *prism = mesh_new();
        // A box 3 high and 4 wide in x gives the values 3 and 2. The z extent plays no part.
        meshgen_hex_prism(prism, b->box[3] - b->box[2], (b->box[1] - b->box[0]) * 0.5f);
        mesh_flip_faces(prism);
        // No angles here: the box was taken from transformed vertices, so the object's rotation is
        // already in it.
        prism->angles = {0.0f, 0.0f, 0.0f};
        prism->position = box_centre(b->box);
        append_placed(s, prism, full);
        mesh_destroy(prism);
    } else if (b->kind == MESH_KIND_ZONE) {
        // Sphere zones add no geometry, though collect still follows their links.
        if (b->plane_count == 0) append_inverted(s, b, full);
    } else if (b->kind == MESH_KIND_ORDINARY) {
        append_placed(s, b, full);
    }
}

// `zone` stops an object from being added twice but not from being walked again, since a second
// visit at a smaller depth can reach further. The depth test alone ends the recursion; a
// collision_depth of 1 gathers only the first object.
void collect(SceneRecord *s, int32_t from, int32_t b, int32_t depth, bool *full) {
    Mesh *m = object(s, b);
    if (!m || depth >= s->collision_depth) return;
    if (m->zone == 0) contribute(s, m, full);
    m->zone = 1;
    const ZoneLinkList &links = s->zone_links[b];
    for (int32_t k = 0; k < links.count && k < SCENE_ZONE_LINKS; k++)
        if (links.zone[k] != from) collect(s, b, links.zone[k], depth + 1, full);
}

// The point of box p nearest to c in thirds: p's min or max where c lies in
// the outer quarter on that side, else p's middle.
float near_coordinate(float c, float lo, float hi) {
    // For a box from 0 to 8, c = 1 gives 0, c = 5 gives 4 and c = 7 gives 8.
    if (c < 0.75f * lo + 0.25f * hi) return lo;
    if (c > 0.25f * lo + 0.75f * hi) return hi;
    return (lo + hi) * 0.5f;
}

void gather_nearby_zones(SceneRecord *s, const Mesh *b, bool *full) {
    Vec3 c = box_centre(b->box);
    for (int32_t i = 0; i < s->first_count; i++) {
        Mesh *p = s->first_set[i];
        // Zones that collect already added carry the mark and are passed over, so this must run
        // after it. The links of zones added here are not followed.
        if (!p || !is_zone(p) || p->zone != 0 || is_sphere_zone(p)) continue;
        Vec3 q = {near_coordinate(c.x, p->box[0], p->box[1]), near_coordinate(c.y, p->box[2], p->box[3]),
                  near_coordinate(c.z, p->box[4], p->box[5])};
        if (geo::distance(q, c) < NEIGHBOUR_RADIUS) {
            p->zone = 1;
            append_inverted(s, p, full);
        }
    }
}

}  // namespace

void zone_links_clear(SceneRecord *s) {
    for (ZoneLinkList &list : s->zone_links) list.count = 0;
}

bool zone_pair_joined(SceneRecord *s, int32_t i, int32_t j) {
    Mesh *a = object(s, i), *b = object(s, j);
    if (!a || !b) return false;
    if (!is_zone(a) || !is_zone(b)) return true;
    float h = a->box[3] - a->box[2];
    float hb = b->box[3] - b->box[2];
    // Both meshes are probed with the taller zone's height, so the lower one is not cut short by
    // its own.
    h = hb > h ? hb : h;
    Vec3 sa = probe_start(a), sb = probe_start(b);
    // A zone its own centre probe misses gives the path test nothing to go by, so the link is
    // kept.
    if (!probe_hits(a, sa, h) || !probe_hits(b, sb, h)) return true;
    for (int k = 0; k < 16; k++) {
        // Steps from one probe start towards the other at 0/16 to 15/16. The far end is left out
        // because b was already probed there. One point where neither mesh is hit separates the
        // zones.
        Vec3 p = geo::lerp(sa, sb, float(k) / 16.0f);
        if (!probe_hits(a, p, h) && !probe_hits(b, p, h)) return false;
    }
    return true;
}

void zone_build_links(SceneRecord *s) {
    int32_t n = s->first_count < SCENE_MAX_OBJECTS ? s->first_count : SCENE_MAX_OBJECTS;
    // The boxes must be ready first: the joining probes and the containment tests below read them.
    for (int32_t i = 0; i < n; i++)
        if (s->first_set[i]) box_from_tpos(s->first_set[i]);
    zone_links_clear(s);
    LinkBuild build{s, false};
    // Indexed like the first set; entries of empty slots stay zero and are not read.
    std::vector<std::array<float, 6>> bounds(size_t(n > 0 ? n : 0));
    for (int32_t i = 0; i < n; i++)
        if (s->first_set[i]) mesh_tpos_bounds(s->first_set[i], bounds[size_t(i)].data());
    for (int32_t i = 0; i < n; i++) {
        Mesh *a = s->first_set[i];
        if (!a) continue;
        for (int32_t j = i + 1; j < n; j++) {
            Mesh *b = s->first_set[j];
            if (!b) continue;
            // A touching pair that is not joined gets no link even if one box holds the other's
            // centre. Containment counts only for pairs that do not touch, and only between two
            // zones or two non-zones.
            if (mesh_touches_within(a, bounds[size_t(i)].data(), b, bounds[size_t(j)].data())) {
                if (zone_pair_joined(s, i, j)) add_link(&build, i, j);
            } else if (is_zone(a) == is_zone(b) && inside_grown(a->box, box_centre(b->box), 0.0f)) {
                add_link(&build, i, j);
            }
        }
    }
    // An object left without links joins whatever contains it; it contains
    // itself, so it is never left out of the graph.
    for (int32_t i = 0; i < n; i++) {
        Mesh *a = s->first_set[i];
        // Links added in this loop count at once, so an object that has become the container of an
        // earlier one is skipped at its own turn.
        if (!a || s->zone_links[i].count != 0) continue;
        Vec3 c = box_centre(a->box);
        for (int32_t j = 0; j < n; j++) {
            Mesh *b = s->first_set[j];
            if (b && b->kind != MESH_KIND_COLLISION && inside_grown(b->box, c, 0.0f)) add_link(&build, j, i);
        }
    }
}

void zone_walk_links(SceneRecord *s, int32_t from, int32_t a, int32_t depth, int32_t limit) {
    walk(s, from, a, depth, limit, nullptr);
}

// The start object and the box neighbours of reached zones are marked without the plane test; only
// linked objects must pass it.
void zone_mark_reachable(SceneRecord *s, int32_t from, int32_t b, int32_t depth, int32_t limit,
                         const float plane[4]) {
    walk(s, from, b, depth, limit, plane);
}

// Marks are read but not cleared here, so stale ones would block the spread. Objects linked to the
// start get the depth passed in: from depth 0 they get 0, and their own links get 1 unless they
// lie in the start's box.
void zone_spread_depth(SceneRecord *s, int32_t from, int32_t b, int32_t depth, int32_t limit) {
    Mesh *m = object(s, b);
    if (s->first_count <= 0 || depth >= limit || !m) return;
    int32_t fresh[SCENE_ZONE_LINKS];
    int32_t fresh_count = 0;
    const ZoneLinkList &links = s->zone_links[b];
    for (int32_t k = 0; k < links.count && k < SCENE_ZONE_LINKS; k++) {
        int32_t d = links.zone[k];
        Mesh *n = object(s, d);
        if (d == from || !n || n->mark != 0) continue;
        n->mark = 1;
        n->depth = depth;
        fresh[fresh_count++] = d;
    }
    for (int32_t k = 0; k < fresh_count; k++) {
        int32_t n = fresh[k];
        bool same_room = n != b && inside_grown(m->box, s->first_set[n]->position, 0.1f);
        zone_spread_depth(s, b, n, same_room ? depth : depth + 1, limit);
    }
}

// The first visit fixes walk_depth, and a shorter way found later does not lower it. The stored
// value is one above the depth so that 0 can mean not reached; limit itself is still entered, so a
// limit of 2 gives values 1 to 3.
void zone_walk_links_by_area(SceneRecord *s, int32_t from, int32_t b, int32_t depth, int32_t limit) {
    Mesh *m = object(s, b);
    if (depth > limit || s->first_count <= 0 || !m || m->walk_depth != 0) return;
    m->walk_depth = depth + 1;
    bool small = floor_area(m->box) < SMALL_ROOM_AREA;
    const ZoneLinkList &links = s->zone_links[b];
    for (int32_t k = 0; k < links.count && k < SCENE_ZONE_LINKS; k++) {
        int32_t n = links.zone[k];
        Mesh *o = object(s, n);
        if (n == from || !o) continue;
        // A 4 x 4 room has an area of 16 and is small; a 5 x 4 one has 20 and is not. One large
        // side is enough to count the step.
        bool both_small = small && floor_area(o->box) < SMALL_ROOM_AREA;
        zone_walk_links_by_area(s, b, n, both_small ? depth : depth + 1, limit);
    }
    // This pass ignores links and height: any object whose position is over or under the floor,
    // within 0.3 of its edges, is entered at the same depth.
    for (int32_t i = 0; i < s->first_count; i++) {
        Mesh *o = s->first_set[i];
        if (i == b || !o) continue;
        Vec3 p = o->position;
        if (p.x > m->box[0] - FLOOR_MARGIN && p.x < m->box[1] + FLOOR_MARGIN && p.z > m->box[4] - FLOOR_MARGIN &&
            p.z < m->box[5] + FLOOR_MARGIN)
            zone_walk_links_by_area(s, b, i, depth, limit);
    }
}

int32_t zone_path_depth(SceneRecord *s, int32_t from, int32_t b, int32_t target, int32_t depth) {
    if (!object(s, b)) return b == target ? depth : -1;
    // The memory lives for one call only, because its keys do not include the target and the links
    // may be rebuilt between calls.
    PathSearch search{s, target, {}};
    return path_depth(&search, from, b, depth);
}

void zone_collect_collision_mesh(SceneRecord *s, int32_t from, int32_t b, int32_t depth) {
    if (s->first_count <= 0) return;
    // A call with a depth above 0 keeps the builder's contents and the gathered marks, and so adds
    // to an earlier gathering.
    if (depth == 0) {
        s->work_builder.vertex_count = 0;
        s->work_builder.face_count = 0;
        for (int32_t i = 0; i < s->first_count; i++)
            if (s->first_set[i]) s->first_set[i]->zone = 0;
    }
    bool full = false;
    collect(s, from, b, depth, &full);
    Mesh *m = object(s, b);
    if (depth == 0 && m && is_zone(m) && s->collision_depth > 1) gather_nearby_zones(s, m, &full);
}

bool scene_any_sphere_zone(const SceneRecord *s) {
    for (int32_t i = 0; i < s->first_count && i < SCENE_MAX_OBJECTS; i++)
        if (s->first_set[i] && is_sphere_zone(s->first_set[i])) return true;
    return false;
}
