/*
 * Works out which rooms are neighbours and stores the links in one static table that
 * room_adjacency points to. Transformed bounds are computed once per mesh, then each pair of rooms
 * is tested once and a hit is entered on both sides. A last pass gives rooms that are still alone
 * the rooms around their centre. Each build overwrites the table in place, so results of the
 * previous scene do not survive it.
 */
#include "scene/scene_room_adjacency.h"

#include <algorithm>
#include <array>
#include <vector>

#include "geometry/mesh.h"
#include "geometry/mesh_contact.h"
#include "geometry/mesh_flags.h"
#include "scene/scene_record.h"

namespace {

RoomAdjacency adjacency_table[SCENE_MAX_OBJECTS];

Vec3 box_centre(const Mesh *m)
{
    const float *b = m->box;
    return {(b[0] + b[1]) * 0.5f, (b[2] + b[3]) * 0.5f, (b[4] + b[5]) * 0.5f};
}

bool strictly_inside(const Mesh *m, const Vec3 &p)
{
    const float *b = m->box;
    return p.x > b[0] && p.x < b[1] && p.y > b[2] && p.y < b[3] && p.z > b[4] && p.z < b[5];
}

bool open_room(const Mesh *m) { return m->kind == MESH_KIND_ZONE; }

void add_entry(int32_t room, int32_t neighbour)
{
    // A full row drops further neighbours silently, so at the limit a link may be recorded on one
    // side only.
    RoomAdjacency &a = adjacency_table[room];
    if (a.count < ROOM_NEIGHBOURS)
        a.rooms[a.count++] = neighbour;
}

void add_link(int32_t i, int32_t j)
{
    add_entry(i, j);
    add_entry(j, i);
}

// A vertical segment of length u from the top point p down, against the mesh.
bool ground_below(Mesh *m, const Vec3 &p, float u)
{
    // Y grows downwards here: adding u moves the far end below p.
    const float p0[3] = {p.x, p.y, p.z}, p1[3] = {p.x, p.y + u, p.z};
    return mesh_segment_hit(m, p0, p1, p0);
}

// Whether ground joins two touching open rooms: under both box centres, and
// then under every sixteenth of the way between them, in one room or the
// other.
bool ground_links(Mesh *a, Mesh *b)
{
    // The taller room sets the length for both: heights 10 and 4 give 10. The starting points lie
    // one unit above each box's top.
    const float u = std::max(a->box[3] - a->box[2], b->box[3] - b->box[2]);
    const Vec3 ca = box_centre(a), cb = box_centre(b);
    const Vec3 sa = {ca.x, a->box[2] - 1.0f, ca.z}, sb = {cb.x, b->box[2] - 1.0f, cb.z};
    if (!ground_below(a, sa, u) || !ground_below(b, sb, u))
        return true;
    // Samples run from t = 0 to 15/16; the far end, b's own centre, was already tested above.
    for (int32_t k = 0; k < 16; k++) {
        const float t = static_cast<float>(k) / 16.0f;
        const Vec3 p = {sa.x + (sb.x - sa.x) * t, sa.y + (sb.y - sa.y) * t, sa.z + (sb.z - sa.z) * t};
        if (!ground_below(a, p, u) && !ground_below(b, p, u))
            return false;
    }
    return true;
}

bool neighbours(Mesh *a, const float bounds_a[6], Mesh *b, const float bounds_b[6])
{
    // Ground matters only between two open rooms; for other touching pairs contact is enough.
    // Rooms that do not touch can still link when both are open or both are not, and b's centre
    // lies in a's box.
    if (mesh_touches_within(a, bounds_a, b, bounds_b))
        return !(open_room(a) && open_room(b)) || ground_links(a, b);
    return open_room(a) == open_room(b) && strictly_inside(a, box_centre(b));
}

}  // namespace

RoomAdjacency *room_adjacency = nullptr;

void scene_build_room_adjacency(SceneRecord *scene)
{
    const int32_t n = scene->first_count < 0 ? 0
                      : (scene->first_count > SCENE_MAX_OBJECTS ? SCENE_MAX_OBJECTS : scene->first_count);
    for (int32_t i = 0; i < n; i++)
        adjacency_table[i].count = 0;
    std::vector<std::array<float, 6>> bounds(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; i++)
        if (scene->first_set[i])
            mesh_tpos_bounds(scene->first_set[i], bounds[static_cast<size_t>(i)].data());
    for (int32_t i = 0; i < n; i++)
        for (int32_t j = i + 1; j < n; j++)
            if (scene->first_set[i] && scene->first_set[j] &&
                neighbours(scene->first_set[i], bounds[static_cast<size_t>(i)].data(), scene->first_set[j],
                           bounds[static_cast<size_t>(j)].data()))
                add_link(i, j);
    // Reads the counts as they change: a room that gained a link from an earlier turn of this loop
    // is skipped. Collision meshes cannot serve as the surrounding room.
    for (int32_t i = 0; i < n; i++) {
        if (!scene->first_set[i] || adjacency_table[i].count != 0)
            continue;
        const Vec3 centre = box_centre(scene->first_set[i]);
        for (int32_t j = 0; j < n; j++) {
            const Mesh *m = scene->first_set[j];
            if (m && m->kind != MESH_KIND_COLLISION && strictly_inside(m, centre))
                add_link(i, j);
        }
    }
    room_adjacency = adjacency_table;
}
