/*
 * Merges resting items that lie close together into single render objects, so that they can be
 * drawn in one go. Each update collects the eligible items and stops if they match the last list;
 * otherwise it groups them by cell, keeps batches whose members are unchanged, builds the others
 * and releases what is left over. The built list owns the render objects, while batches is a copy
 * for callers that shares the same pointers. item_batch_of tells which batch, if any, holds an
 * item.
 */
#include "gamerender/item_batches.h"

#include <cmath>
#include <cstring>
#include <map>
#include <tuple>

#include "geometry/mesh.h"
#include "geometry/mesh_flags.h"
#include "render/mesh_convert.h"
#include "render/render_object.h"
#include "render/renderer_state.h"
#include "scene/scene_record.h"
#include "world/static_arrays.h"

bool item_batches_on = true;

namespace {

// What a batch was built from: the member, its mesh and its placement.
struct Placed {
    int32_t index;
    const Mesh *mesh;
    Matrix4 placement;
    int32_t zone;
    RenderObject *drawn;
};

// Placements are compared bit by bit, so the slightest movement counts as a change and only costs
// a rebuild.
bool same(const Placed &a, const Placed &b) {
    return a.index == b.index && a.mesh == b.mesh && a.zone == b.zone && a.drawn == b.drawn &&
           std::memcmp(a.placement.m, b.placement.m, sizeof a.placement.m) == 0;
}

// Compares position by position. That works because both lists are in index order, which the
// grouping into cells preserves.
bool same(const std::vector<Placed> &a, const std::vector<Placed> &b) {
    if (a.size() != b.size())
        return false;
    for (size_t k = 0; k < a.size(); k++)
        if (!same(a[k], b[k]))
            return false;
    return true;
}

// Owns batch.drawn through a plain pointer: a copy or move duplicates the pointer, so just one
// holder may release it.
struct Built {
    ItemBatch batch;
    std::vector<Placed> from;
};

std::vector<Built> built;
std::vector<ItemBatch> batches;
// The eligible items seen by the last update, in index order.
std::vector<Placed> last_seen;
int32_t batch_of[SCENE_MAX_OBJECTS];
bool batch_of_ready = false;

int32_t object_count() { return scene.second_count < WO_BODY_COUNT ? scene.second_count : WO_BODY_COUNT; }

// A dropped item lying at rest, drawn as the passes draw a plain world object.
bool batchable(int32_t i) {
    const Mesh *m = scene.second_set[i];
    if (!m || !(m->kind & WO_PICKABLE) || (m->kind & WO_BUBBLE) || !wo_bodies[i].at_rest)
        return false;
    // Meshes with animation frames are left out, because a merged mesh holds a single fixed pose.
    if (m->depth != 0 || m->mark < 0 || !m->active || m->frame_count > 0 || m->zone < 0 ||
        m->zone >= scene.first_count)
        return false;
    if (m->vertex_count <= 0 || m->face_count <= 0)
        return false;
    return scene.second_robj_plain[i] && scene.second_robj_alt[i];
}

std::vector<Placed> eligible_items() {
    std::vector<Placed> out;
    // With batching switched off the list is empty, so the next update releases the existing
    // batches through the usual rebuild.
    if (!item_batches_on)
        return out;
    for (int32_t i = 0; i < object_count(); i++)
        if (batchable(i))
            out.push_back({i, scene.second_set[i], wo_bodies[i].world_matrix, scene.second_set[i]->zone,
                           scene.second_robj_alt[i]});
    return out;
}

// Items are batched with the others of their zone and floor cell whose bump
// objects are of the same format.
using CellKey = std::tuple<int32_t, int32_t, int32_t, uint32_t>;

CellKey cell_of(const Placed &p) {
    // Uses floor because a plain cast cuts towards zero: positions half a cell either side of the
    // origin would both land in cell 0 instead of -1 and 0.
    const float *w = p.placement.m;
    return CellKey(p.zone, (int32_t)std::floor(w[12] / ITEM_BATCH_CELL), (int32_t)std::floor(w[14] / ITEM_BATCH_CELL),
                   p.drawn->flags);
}

Vec3 place(const Matrix4 &w, const Vec3 &p) {
    return {p.x * w.m[0] + p.y * w.m[4] + p.z * w.m[8] + w.m[12], p.x * w.m[1] + p.y * w.m[5] + p.z * w.m[9] + w.m[13],
            p.x * w.m[2] + p.y * w.m[6] + p.z * w.m[10] + w.m[14]};
}

Vec3 turn(const Matrix4 &w, const Vec3 &n) {
    // Normals take no translation and are not normalised again, so a placement that scales would
    // change their length.
    return {n.x * w.m[0] + n.y * w.m[4] + n.z * w.m[8], n.x * w.m[1] + n.y * w.m[5] + n.z * w.m[9],
            n.x * w.m[2] + n.y * w.m[6] + n.z * w.m[10]};
}

// The members' meshes, each placed by its body, one after another.
Mesh *merged_mesh(const std::vector<Placed> &from) {
    // Counts first, because the merged mesh is allocated once at its full size.
    int32_t vertices = 0, faces = 0;
    for (const Placed &p : from) {
        vertices += p.mesh->vertex_count;
        faces += p.mesh->face_count;
    }
    Mesh *out = mesh_new();
    mesh_alloc(out, vertices, faces);
    int32_t v = 0, f = 0;
    for (const Placed &p : from) {
        const Mesh *m = p.mesh;
        for (int32_t j = 0; j < m->vertex_count; j++) {
            MeshVertex mv = m->vertices[j];
            mv.pos = mv.tpos = place(p.placement, mv.pos);
            mv.normal = mv.tnormal = turn(p.placement, mv.normal);
            out->vertices[v + j] = mv;
        }
        for (int32_t k = 0; k < m->face_count; k++) {
            MeshFace mf = m->faces[k];
            // Face corners index the member's own vertices, so they are shifted by those already
            // written: after a first member of 24 vertices, corner 3 of the second becomes 27. mf
            // is a copy, so the source mesh is unchanged.
            for (int32_t &corner : mf.v)
                corner += v;
            mf.normal = mf.tnormal = turn(p.placement, mf.normal);
            out->faces[f + k] = mf;
        }
        v += m->vertex_count;
        f += m->face_count;
    }
    // Has to wait until all faces are in place with their shifted corners.
    mesh_link_faces(out);
    return out;
}

void release(RenderObject *&o) {
    if (!o)
        return;
    robj_release(o);
    delete o;
    // Clearing the caller's pointer turns a second release into a no-op.
    o = nullptr;
}

void release(Built &b) { release(b.batch.drawn); }

// The batch of the items, or false when the renderer could not build it (the
// items are then drawn on their own).
bool build(const std::vector<Placed> &from, Built *out) {
    RendererState *r = scene.renderer ? scene.renderer : &renderer_state;
    Mesh *m = merged_mesh(from);
    out->from = from;
    // The list must not be empty. The first item speaks for all in zone and flags, as both are
    // part of the cell key.
    out->batch.zone = from.front().zone;
    out->batch.members.clear();
    for (const Placed &p : from)
        out->batch.members.push_back(p.index);
    out->batch.drawn = r3d_mesh_to_object(r, m, from.front().drawn->flags, nullptr);
    mesh_destroy(m);
    return out->batch.drawn != nullptr;
}

void rebuild(const std::vector<Placed> &items) {
    std::map<CellKey, std::vector<Placed>> cells;
    for (const Placed &p : items)
        cells[cell_of(p)].push_back(p);
    std::vector<Built> next;
    for (auto &cell : cells) {
        // Cells with too few items get no batch, and item_batch_of returns -1 for them.
        if ((int32_t)cell.second.size() < ITEM_BATCH_MIN)
            continue;
        bool kept = false;
        for (Built &b : built)
            if (b.batch.drawn && same(b.from, cell.second)) {
                next.push_back(std::move(b));
                // The move copied the raw pointer, so it has to be cleared here; otherwise the
                // release loop below would free an object that next now holds.
                b.batch.drawn = nullptr;
                kept = true;
                break;
            }
        if (kept)
            continue;
        Built b;
        if (build(cell.second, &b))
            next.push_back(std::move(b));
    }
    // What still has an object here belongs to a cell that changed or vanished.
    for (Built &b : built)
        release(b);
    built = std::move(next);
    batches.clear();
    for (const Built &b : built)
        batches.push_back(b.batch);
}

void mark_members() {
    for (int32_t &k : batch_of)
        k = -1;
    for (size_t b = 0; b < batches.size(); b++)
        for (int32_t i : batches[b].members)
            batch_of[i] = (int32_t)b;
    batch_of_ready = true;
}

}  // namespace

void item_batches_update() {
    std::vector<Placed> items = eligible_items();
    // Also skips the retry after a failed build: it is attempted again only when the list changes
    // or after item_batches_release.
    if (batch_of_ready && same(items, last_seen))
        return;
    rebuild(items);
    last_seen = std::move(items);
    mark_members();
}

int32_t item_batch_of(int32_t i) {
    if (!batch_of_ready || i < 0 || i >= SCENE_MAX_OBJECTS)
        return -1;
    return batch_of[i];
}

// The reference stays valid, but an update that rebuilds replaces the contents, so batches should
// not be held across updates.
const std::vector<ItemBatch> &item_batches() { return batches; }

void item_batches_release() {
    for (Built &b : built)
        release(b);
    built.clear();
    batches.clear();
    last_seen.clear();
    // Makes the next update rebuild even if it finds an empty list, and item_batch_of answer -1
    // until then.
    batch_of_ready = false;
}
