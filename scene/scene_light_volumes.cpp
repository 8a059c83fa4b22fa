// Sun and light volumes from the face patches that turn away from the light.
#include "scene/scene_light_volumes.h"

#include <algorithm>
#include <unordered_map>
#include <vector>

#include "base/log.h"
#include "geometry/bsp_volume.h"
#include "geometry/geometry_vec.h"
#include "geometry/mesh_builder.h"
#include "geometry/mesh_copy.h"
#include "render/renderer_state.h"
#include "scene/plant_records.h"
#include "scene/scene_lights.h"
#include "scene/scene_record.h"
#include "scene/scene_zone_links.h"

namespace {

constexpr int32_t PART_FACES = 6;
constexpr int32_t FIRST_PATCH = 2;  // groups 0 and 1 mean "not yet in a patch" and "lit side"
constexpr float FAR_DISTANCE = 10000000.0f;
constexpr float GROWN_BOX = 0.3f;
constexpr int32_t GATHER_LINKS = 7;

// Bounds a stored count to 0..SCENE_MAX_OBJECTS, which keeps the loops below inside the scene's
// fixed arrays.
int32_t capped(int32_t n) { return n < 0 ? 0 : (n < SCENE_MAX_OBJECTS ? n : SCENE_MAX_OBJECTS); }
bool is_zone(const Mesh *m) { return m->kind == MESH_KIND_ZONE; }
bool is_static(const Mesh *m) { return m->kind == MESH_KIND_ORDINARY || m->kind == MESH_KIND_COLLISION; }

// The box is ordered min x, max x, min y, max y, min z, max z. A point on a side counts as
// outside, so a box that is flat in one axis holds nothing.
bool strictly_holds(const float b[6], Vec3 p) {
    return p.x > b[0] && p.x < b[1] && p.y > b[2] && p.y < b[3] && p.z > b[4] && p.z < b[5];
}

// Zone links are passed in unchecked, so an index out of range answers null just like an empty
// slot.
Mesh *first_object(SceneRecord *s, int32_t i) {
    return i >= 0 && i < capped(s->first_count) ? s->first_set[i] : nullptr;
}

void empty_work_builder(SceneRecord *s) {
    s->work_builder.vertex_count = 0;
    s->work_builder.face_count = 0;
}

// Merges a placed copy of `m` (inverted or not) and frees the copy.
bool merge_copy(SceneRecord *s, const Mesh *m, bool inverted, float weld) {
    Mesh *copy = inverted ? mesh_inverted_copy(m) : mesh_clone(m);
    copy->angles = m->angles;
    copy->position = m->position;
    mesh_apply_own_transform(copy);
    bool ok = meshop_builder_merge_welded(copy, &s->work_builder, weld);
    mesh_destroy(copy);
    return ok;
}

// The object itself goes into the builder; the merge drops the morph frames
// of what it is given, so an object that has frames goes through a copy and
// keeps them.
bool merge_object(SceneRecord *s, Mesh *m, float weld) {
    // Unlike merge_copy, this places the scene's own mesh rather than a duplicate.
    mesh_apply_own_transform(m);
    if (m->frame_count > 0) return merge_copy(s, m, false, weld);
    return meshop_builder_merge_welded(m, &s->work_builder, weld);
}

void report_full_builder(const char *what) {
    log_message("scene", "%s does not fit the work builder: it is left empty and lights every point", what);
}

// The direction is part of the key: edge 2 to 5 gives 0x0000000200000005 and 5 to 2 gives
// 0x0000000500000002. Going through uint32_t keeps a negative index from spilling its sign into
// the upper half.
uint64_t edge_key(int32_t a, int32_t b) {
    return (static_cast<uint64_t>(static_cast<uint32_t>(a)) << 32) | static_cast<uint32_t>(b);
}

// Face lookup by directed edge: the lowest face holding each edge, which is
// what the builder's linear edge-neighbour search answers, in one pass.
class EdgeFaces {
public:
    // Faces are entered in ascending order and emplace leaves an existing key alone, so the lowest
    // face wins. The table is a snapshot of the corner indices: groups and parts may change
    // afterwards, corners may not.
    explicit EdgeFaces(const MeshBuilder *b) : builder(b) {
        holders.reserve(static_cast<size_t>(b->face_count) * 3);
        for (int32_t f = 0; f < b->face_count; f++)
            for (int e = 0; e < 3; e++) holders.emplace(edge_key(b->faces[f].v[e], b->faces[f].v[(e + 1) % 3]), f);
    }
    // The face across the edge from corner `from` to corner `to` of face f.
    int32_t across(int32_t f, int from, int to) const {
        // Faces with matching winding run along a shared edge in opposite directions, so the
        // reversed edge is looked up. With faces (0,1,2) and (2,1,3), edge 1 to 2 of the first is
        // sought as 2 to 1, which the second holds. An open edge gives -1.
        const int32_t *v = builder->faces[f].v;
        auto it = holders.find(edge_key(v[to], v[from]));
        if (it == holders.end()) return -1;
        if (it->second != f) return it->second;
        // Only a face with repeated corners holds an edge both ways.
        if (from == 0) return meshop_find_edge_neighbour_01(builder, f);
        return from == 1 ? meshop_find_edge_neighbour_12(builder, f) : meshop_find_edge_neighbour_20(builder, f);
    }

private:
    const MeshBuilder *builder;
    std::unordered_map<uint64_t, int32_t> holders;
};

// The faces of patch g, in face order: the flood reached them from the seed
// through neighbour links, so a walk over the same links finds them all.
std::vector<int32_t> patch_faces(MeshBuilder *b, int32_t seed, int32_t g) {
    // The vector is result and work queue at once. It is walked by index because push_back may
    // move its storage, which would invalidate iterators.
    std::vector<int32_t> faces = {seed};
    b->faces[seed].part = -1;  // visited; every face of the patch has part 0 before
    for (size_t k = 0; k < faces.size(); k++) {
        int32_t f = faces[k];
        for (int e = 0; e < 3; e++) {
            int32_t next = b->neighbours ? b->neighbours[static_cast<size_t>(f) * 3 + e] : -1;
            if (next < 0 || next >= b->face_count) continue;
            MeshFace &face = b->faces[next];
            if (face.group != g || face.part == -1) continue;
            face.part = -1;
            faces.push_back(next);
        }
    }
    // The walk finds faces in link order; sorting restores face order, on which the split into
    // parts depends. The visited marks then go back to 0, as the next steps expect.
    std::sort(faces.begin(), faces.end());
    for (int32_t f : faces) b->faces[f].part = 0;
    return faces;
}

// Keeps the edges of face f that have no neighbour in the same part. Two triangles forming a
// quadrilateral in one part thus give four edges out of six. The whole part must be numbered
// before the first call, or inner edges would be taken for outline.
void append_outline(SceneRecord *s, const EdgeFaces &edges, int32_t f, int32_t part) {
    const MeshBuilder *b = &s->work_builder;
    const MeshFace &face = b->faces[f];
    for (int e = 0; e < 3; e++) {
        int next = (e + 1) % 3;
        int32_t across = edges.across(f, e, next);
        if (across >= 0 && b->faces[across].part == part) continue;
        OutlineEdge edge{};
        edge.start = b->vertices[face.v[e]].pos;
        edge.end = b->vertices[face.v[next]].pos;
        edge.neighbour = across;
        edge.start_key = face.v[e];
        edge.end_key = face.v[next];
        list_segment_append(&s->outline_edges, edge);
    }
}

void append_triangle(BspPolygon *polygon, Vec3 a, Vec3 b, Vec3 c) {
    BspTriangle t;
    t.p[0] = a;
    t.p[1] = b;
    t.p[2] = c;
    list_edge_append(&polygon->triangles, t);
}

// The side quadrilateral of loop edge A-B, extruded to A' and B'.
void append_side(List<BspPolygon> *polygons, Vec3 a, Vec3 b, Vec3 a2, Vec3 b2, Vec3 normal) {
    BspPolygon *side = list_node64_append(polygons);
    side->normal = normal;
    side->point = a;
    side->tag = 1;
    append_triangle(side, a, b, b2);
    append_triangle(side, a, b2, a2);
}

// Walks the outline edges into loops; `side` is called for every pair of
// consecutive points of a closed loop of more than two points.
template <typename Side>
int32_t outline_sides(SceneRecord *s, Side side) {
    // Takes the first unused edge and keeps looking for one that starts where the last ended. Each
    // edge adds its start point, and the last point is joined to the first, so a loop of four
    // edges calls `side` four times. The result is the total over all loops; open chains add
    // nothing, but their edges are used up.
    List<OutlineEdge> *edges = &s->outline_edges;
    List<Vec3> points;
    int32_t count = 0;
    for (;;) {
        ListNode<OutlineEdge> *start = edges->first;
        while (start && start->value.used) start = start->next;
        if (!start) break;
        OutlineEdge *e = &start->value;
        list_clear(&points);
        list_point_append(&points, e->start);
        bool closed = false;
        int32_t key = e->end_key;
        for (;;) {
            OutlineEdge *next = scene_find_next_outline_edge(s, key);
            if (!next) break;
            // The starting edge is still unmarked during the walk, so the search can return it,
            // and that is how a closed loop is recognised. Marking it earlier would make all loops
            // look open.
            if (next == e) {
                closed = true;
                break;
            }
            list_point_append(&points, next->start);
            next->used = 1;
            key = next->end_key;
        }
        e->used = 1;
        if (!closed || points.count <= 2) continue;
        for (ListNode<Vec3> *a = points.first; a; a = a->next) {
            Vec3 b = a->next ? a->next->value : points.first->value;
            side(a->value, b);
            count++;
        }
    }
    list_clear(&points);
    return count;
}

// Patches of the faces of group 0, parts of six faces, one tree per part.
void build_patches(SceneRecord *s, BspVolume *volume, const Vec3 *light) {
    // Expects the builder's faces grouped 0 or 1 and its neighbours linked. The seed only moves
    // forward, since a face that has left group 0 does not return to it. Outline edges and
    // polygons are scratch lists that are emptied after each part, while finished trees go to the
    // volume.
    MeshBuilder *b = &s->work_builder;
    const int32_t face_count = b->face_count;
    EdgeFaces edges(b);
    for (int32_t f = 0; f < face_count; f++) b->faces[f].part = 0;
    List<BspPolygon> polygons;
    std::vector<int32_t> previous;
    int32_t seed = 0;
    for (int32_t g = FIRST_PATCH;; g++) {
        while (seed < face_count && b->faces[seed].group != 0) seed++;
        if (seed >= face_count) break;
        meshop_flood_coplanar(b, seed, seed, g);
        // Set explicitly so that the seed leaves group 0 whatever the flood did; otherwise the
        // search above would stop at the same face again.
        b->faces[seed].group = g;
        // Only the previous patch's faces carry part numbers.
        for (int32_t f : previous) b->faces[f].part = 0;
        std::vector<int32_t> patch = patch_faces(b, seed, g);
        for (size_t first = 0; first < patch.size(); first += PART_FACES) {
            // Numbers start at 1 because 0 means that a face is in no part. A patch of 14 faces
            // becomes parts 1, 2 and 3 with 6, 6 and 2 faces.
            const int32_t part = int32_t(first / PART_FACES) + 1;
            const size_t end = std::min(patch.size(), first + PART_FACES);
            // Two separate loops: append_outline compares part numbers across edges, so all faces
            // of the part need theirs first.
            for (size_t k = first; k < end; k++) b->faces[patch[k]].part = int16_t(part);
            for (size_t k = first; k < end; k++) append_outline(s, edges, patch[k], part);
            int32_t sides = light ? scene_outline_sides_light(s, &polygons, *light)
                                  : scene_outline_sides_sun(s, &polygons);
            // Fewer than three sides means that no loop closed, and the part gets no tree.
            if (sides >= 3) {
                const MeshFace *normal_face = nullptr;
                // Without a break the last face with a usable normal supplies it. The threshold
                // tells unit normals from the near-zero ones of degenerate faces; a part made only
                // of those is dropped.
                for (size_t k = first; k < end; k++)
                    if (geo::length(b->faces[patch[k]].normal) > 0.5f) normal_face = &b->faces[patch[k]];
                if (normal_face) {
                    BspPolygon *cap = list_node64_append(&polygons);
                    cap->normal = normal_face->normal;
                    cap->point = b->vertices[b->faces[patch[first]].v[0]].pos;
                    cap->tag = 0;
                    for (size_t k = first; k < end; k++) {
                        const int32_t *v = b->faces[patch[k]].v;
                        append_triangle(cap, b->vertices[v[0]].pos, b->vertices[v[1]].pos, b->vertices[v[2]].pos);
                    }
                    if (BspCompactNode *root = bsp_volume_build(&polygons)) list_append(&volume->trees, root);
                }
            }
            bsp_polygon_list_free(&polygons);
            list_clear(&s->outline_edges);
        }
        previous = std::move(patch);
    }
}

// The zone a light's volume belongs to: a static object holding the light,
// else a zone holding it that links to a static object, else the nearest.
int32_t light_volume_zone(SceneRecord *s, Vec3 p) {
    const int32_t n = capped(s->first_count);
    // The boxes of objects may overlap; the lowest index wins.
    for (int32_t i = 0; i < n; i++) {
        const Mesh *m = s->first_set[i];
        if (m && m->kind == MESH_KIND_ORDINARY && strictly_holds(m->box, p)) return i;
    }
    for (int32_t i = 0; i < n; i++) {
        const Mesh *m = s->first_set[i];
        if (!m || !is_zone(m) || !strictly_holds(m->box, p)) continue;
        const ZoneLinkList &l = s->zone_links[i];
        for (int32_t k = 0; k < l.count && k < SCENE_ZONE_LINKS; k++) {
            const Mesh *o = first_object(s, l.zone[k]);
            if (o && o->kind == MESH_KIND_ORDINARY) return i;
        }
    }
    // The result stays -1 when no object lies nearer than FAR_DISTANCE, and
    // scene_gather_light_meshes takes that as nothing to shadow. At equal distances the lower
    // index is kept.
    int32_t best = -1;
    float best_distance = FAR_DISTANCE;
    for (int32_t i = 0; i < n; i++) {
        if (!s->first_set[i]) continue;
        float d = geo::distance(s->first_set[i]->position, p);
        if (d < best_distance) {
            best_distance = d;
            best = i;
        }
    }
    return best;
}

// Zones and collision meshes go in inverted, ordinary ones as they are. Other kinds add nothing
// and still report success, because false is reserved for a merge that failed.
bool light_contribution(SceneRecord *s, Mesh *m) {
    const float weld = s->unit_epsilon[1];
    if (m->kind == MESH_KIND_COLLISION || m->kind == MESH_KIND_ZONE) return merge_copy(s, m, true, weld);
    if (m->kind == MESH_KIND_ORDINARY) return merge_object(s, m, weld);
    return true;
}

}  // namespace

ListNode<Vec3> *list_point_append(List<Vec3> *list, Vec3 point) { return list_append(list, point); }

Vec3 *list_point_at(List<Vec3> *list, int32_t n) {
    ListNode<Vec3> *node = list_get_at(list, n);
    return node ? &node->value : nullptr;
}

ListNode<OutlineEdge> *list_segment_append(List<OutlineEdge> *list, const OutlineEdge &edge) {
    OutlineEdge copy = edge;
    // A new edge starts out unused whatever the caller left in the field, or the loop walk would
    // pass over it.
    copy.used = 0;
    return list_append(list, copy);
}

// Scans in list order and returns the first unused edge starting at key. It doesn't mark the edge;
// the caller does, and outline_sides relies on that to find its starting edge again.
OutlineEdge *scene_find_next_outline_edge(SceneRecord *s, int32_t key) {
    for (ListNode<OutlineEdge> *n = s->outline_edges.first; n; n = n->next)
        if (!n->value.used && n->value.start_key == key) {
            s->outline_edges.cursor = n;
            return &n->value;
        }
    return nullptr;
}

// Sides are extruded by the sun direction as stored, without normalising it. For a = (0,0,0), b =
// (1,0,0) and d = (0,-1,0), the far points lie at y = -1 and the normal is (0,0,-1).
int32_t scene_outline_sides_sun(SceneRecord *s, List<BspPolygon> *polygons) {
    const Vec3 d = s->sun_direction;
    return outline_sides(s, [&](Vec3 a, Vec3 b) {
        append_side(polygons, a, b, geo::add(a, d), geo::add(b, d), geo::unit(geo::cross(geo::sub(b, a), d)));
    });
}

// Each point moves one unit away from the light, so the sides spread out as its rays do. The
// normal is perpendicular to both rays, which puts the light in the side's plane. With p =
// (0,1,0), a = (0,0,0) and b = (1,0,0) it is (0,0,-1), the same orientation as in the sun version.
int32_t scene_outline_sides_light(SceneRecord *s, List<BspPolygon> *polygons, Vec3 p) {
    return outline_sides(s, [&](Vec3 a, Vec3 b) {
        Vec3 a2 = geo::add(a, geo::unit(geo::sub(a, p)));
        Vec3 b2 = geo::add(b, geo::unit(geo::sub(b, p)));
        append_side(polygons, a, b, a2, b2, geo::unit(geo::cross(geo::sub(b, p), geo::sub(a, p))));
    });
}

namespace {

// Plants cast their sun shadow through the trunk and branch levels (all but
// the leaf level) of one form: the near form in mode -2, else the far form,
// always at the near form's position. Their own meshes are placed and merged.
bool merge_plants(SceneRecord *s, int32_t plant_mode, float weld) {
    // Returning true here means that there was nothing to merge, not a failure.
    if (plant_mode == 1 || s->plant_shadow_mode != 0) return true;
    const int32_t count = std::min(s->plant_count, (int32_t)SCENE_MAX_PLANTS);
    for (int32_t i = 0; i < count; i++) {
        const PlantInstance *near_form = s->plants[i][0];
        PlantInstance *chosen = plant_mode == -2 ? s->plants[i][0] : s->plants[i][1];
        if (!near_form || !chosen || near_form->top_only != 0 || !chosen->growth) continue;
        // A top_level of 5 gives levels 0 to 3. With a top_level of 1 the last level is -1 and the
        // loop doesn't run.
        const int32_t last = std::min(chosen->growth->top_level - 2, (int32_t)PLANT_LEVELS - 1);
        for (int32_t level = 0; level <= last; level++) {
            Mesh *m = chosen->level_meshes[level];
            if (!m) continue;
            m->angles = {0.0f, 0.0f, 0.0f};
            m->position = {near_form->position[0], near_form->position[1], near_form->position[2]};
            if (!merge_object(s, m, weld)) return false;
        }
    }
    return true;
}

}  // namespace

// Rebuilds the sun volume from scratch: it merges zones, the static objects they reach and plants
// into the shared work builder, sorts faces by their side to the sun, and cuts the unlit ones into
// patches. The old trees go first, so a failure leaves an empty volume rather than an outdated
// one.
void scene_build_face_patches(SceneRecord *s, int32_t plant_mode) {
    bsp_volume_free(&s->sun_volume);
    s->sun_volume.scale = 2.0f;
    empty_work_builder(s);
    const int32_t n = capped(s->first_count);
    // For this function `zone` is a plain flag: 1 means that a zone contains or links to the
    // object. It is cleared because earlier builds leave values behind.
    for (int32_t i = 0; i < n; i++)
        if (s->first_set[i]) s->first_set[i]->zone = 0;
    const float weld = s->unit_epsilon[0];
    bool fits = true;
    for (int32_t z = 0; z < n && fits; z++) {
        Mesh *zone = s->first_set[z];
        if (!zone || !is_zone(zone) || s->object_skeleton[z] || zone->prep_flag || zone->frame_count) continue;
        for (int32_t i = 0; i < n; i++) {
            Mesh *m = s->first_set[i];
            if (m && is_static(m) && strictly_holds(zone->box, m->position)) m->zone = 1;
        }
        const ZoneLinkList &links = s->zone_links[z];
        for (int32_t k = 0; k < links.count && k < SCENE_ZONE_LINKS; k++) {
            int32_t j = links.zone[k];
            Mesh *m = first_object(s, j);
            if (!m || !is_static(m)) continue;
            m->zone = 1;
            // Links are followed one step further, from the static object to its own neighbours.
            // Zones flagged this way aren't merged twice, since the loop below takes only static
            // kinds.
            const ZoneLinkList &own = s->zone_links[j];
            for (int32_t e = 0; e < own.count && e < SCENE_ZONE_LINKS; e++)
                if (Mesh *o = first_object(s, own.zone[e])) o->zone = 1;
        }
        fits = merge_copy(s, zone, true, weld);
    }
    // Needs its own loop, because a later zone may still flag an object with a lower index.
    for (int32_t i = 0; i < n && fits; i++) {
        Mesh *m = s->first_set[i];
        if (!m || m->zone != 1 || s->object_skeleton[i] || m->frame_count != 0 || !is_static(m)) continue;
        fits = merge_copy(s, m, m->kind == MESH_KIND_COLLISION, weld);
    }
    if (fits) fits = merge_plants(s, plant_mode, weld);
    if (!fits) {
        report_full_builder("the sun volume");
        empty_work_builder(s);
        return;
    }
    MeshBuilder *b = &s->work_builder;
    meshop_builder_link_faces(b);
    // With the sun shining along (0,-1,0), a floor with normal (0,1,0) gives -1 and goes to group
    // 1, while a downward face gives 1 and stays in group 0 for the patches. Edge-on faces and
    // those with a zero normal give 0 and count as lit.
    for (int32_t f = 0; f < b->face_count; f++)
        b->faces[f].group = geo::dot(b->faces[f].normal, s->sun_direction) <= 0.0f ? 1 : 0;
    // The links must be in place before build_patches, which follows them to collect a patch.
    meshop_link_neighbours(b);
    build_patches(s, &s->sun_volume, nullptr);
}

// Fills the work builder with the meshes that can shadow a light at p, seen from zone z. True with
// an empty builder means that nothing shadows it; false means that the meshes did not fit, and the
// builder is emptied so that no partial set is used.
bool scene_gather_light_meshes(SceneRecord *s, int32_t z, Vec3 p, float reach) {
    empty_work_builder(s);
    const int32_t n = capped(s->first_count);
    for (int32_t i = 0; i < n; i++)
        if (s->first_set[i]) s->first_set[i]->zone = 0;
    // No zone (an empty first set, or every object out of reach): nothing
    // shadows the light, and the matrix has no column to read.
    if (n == 0 || !first_object(s, z)) return true;
    const float light[3] = {p.x, p.y, p.z};
    const float vertical = 0.65f * s->light_fade_distance;
    auto reached = [&](const Mesh *m) { return light_box_reached_within(m->box, light, reach, vertical); };
    bool fits = true;
    if (!s->visibility) {
        // Without a visibility matrix, the marks this walk leaves on the objects decide which are
        // considered.
        zone_walk_links(s, -1, z, 0, GATHER_LINKS);
        // Objects standing over a reached object count as reached.
        for (int32_t i = 0; i < n; i++) {
            const Mesh *m = s->first_set[i];
            if (!m || m->mark != 1 || s->object_skeleton[i]) continue;
            for (int32_t j = 0; j < n; j++) {
                Mesh *o = s->first_set[j];
                if (j == i || !o || o->mark != 0) continue;
                const float *b = m->box;
                // Height is ignored here. A box from 0 to 4 in x accepts positions between -0.3
                // and 4.3. The mark is -1 rather than 1 so that objects added this way don't bring
                // in further ones; the loop below takes both.
                if (o->position.x > b[0] - GROWN_BOX && o->position.x < b[1] + GROWN_BOX &&
                    o->position.z > b[4] - GROWN_BOX && o->position.z < b[5] + GROWN_BOX)
                    o->mark = -1;
            }
        }
        for (int32_t i = 0; i < n && fits; i++) {
            Mesh *m = s->first_set[i];
            if (m && m->mark != 0 && !s->object_skeleton[i] && reached(m)) fits = light_contribution(s, m);
        }
    } else {
        for (int32_t j = 0; j < n && fits; j++) {
            Mesh *m = s->first_set[j];
            // Row j, column z, with n entries to a row: for n = 10, j = 3 and z = 4 the entry is
            // 34. The column is valid because z was checked above.
            if (m && s->visibility[size_t(j) * size_t(n) + size_t(z)] != 0 && !s->object_skeleton[j] && reached(m))
                fits = light_contribution(s, m);
        }
    }
    if (!fits) {
        report_full_builder("a light volume");
        empty_work_builder(s);
    }
    return fits;
}

// Builds the volume of one point light. An index without a light, or a scene without a renderer,
// is logged and changes nothing.
void scene_build_face_patches_at(SceneRecord *s, int32_t light, float factor) {
    int32_t lights = s->renderer ? std::min(s->renderer->light_count, SCENE_MAX_LIGHTS) : 0;
    if (light < 0 || light >= lights) {
        log_message("scene", "light %d has no volume: the scene has %d lights", light, lights);
        return;
    }
    const float *q = s->renderer->lights[light].position;
    const Vec3 p = {q[0], q[1], q[2]};
    const int32_t z = light_volume_zone(s, p);
    BspVolume *volume = &s->light_volumes[light];
    bsp_volume_free(volume);
    // One past the highest light index built so far: building light 4 raises it to at least 5. It
    // never shrinks here, and it is raised before gathering, so a light whose meshes don't fit
    // still counts.
    s->light_volume_end = std::max(s->light_volume_end, light + 1);
    volume->scale = 2.0f;
    volume->zone = z;
    if (!scene_gather_light_meshes(s, z, p, 2.0f * s->light_fade_distance * factor)) return;
    MeshBuilder *b = &s->work_builder;
    meshop_builder_link_faces(b);
    for (int32_t f = 0; f < b->face_count; f++) {
        MeshFace &face = b->faces[f];
        bool facing = false;
        // One corner with the light in front is enough to make the face lit. Faces with a
        // near-zero normal fall to group 0, unlike in the sun version, but build_patches makes no
        // tree from a part that has only such faces.
        if (geo::length(face.normal) >= 0.5f)
            for (int k = 0; k < 3; k++)
                if (geo::dot(face.normal, geo::sub(p, b->vertices[face.v[k]].pos)) > 0.0f) facing = true;
        face.group = facing ? 1 : 0;
    }
    meshop_link_neighbours(b);
    build_patches(s, volume, &p);
}
