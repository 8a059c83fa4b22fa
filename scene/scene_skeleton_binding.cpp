/*
 * Attaches mesh vertices to skeleton bones, measures each bone from the vertices attached to it,
 * and separately cuts out the faces in front of a mesh's mirror plane as a render object. Binding
 * flattens the bone tree into the scene's segment records, picks a record for each vertex, lets
 * neighbours outvote strays and then derives the second bone. Shape fitting reads the bone indices
 * that binding wrote, so it has to come later. The records, their count and the projected point
 * are shared through the scene, so each new collection from a root replaces the last. Vertex bone
 * bytes hold the bone id times 4 and are read back with a shift by 2.
 */
#include "scene/scene_skeleton_binding.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <unordered_set>
#include <vector>

#include "base/log.h"
#include "base/vec3.h"
#include "geometry/mesh.h"
#include "geometry/mesh_copy.h"
#include "geometry/skeleton.h"
#include "render/mesh_convert.h"
#include "scene/scene_queries.h"
#include "scene/scene_record.h"

namespace {

// Row vector times matrix with the translation in elements 12 to 14; a null matrix leaves the
// point as it is.
Vec3 transform(Vec3 p, const Matrix4 *m) {
    if (!m)
        return p;
    const float *e = m->m;
    return {p.x * e[0] + p.y * e[4] + p.z * e[8] + e[12], p.x * e[1] + p.y * e[5] + p.z * e[9] + e[13],
            p.x * e[2] + p.y * e[6] + p.z * e[10] + e[14]};
}
using vec3::dot;
using vec3::length;
using vec3::sub;

// The bone's working matrix, or none when the skeleton has no table entry.
const Matrix4 *bone_matrix(const Skeleton *skeleton, int32_t id) {
    if (!skeleton->bone_matrices || id < 0 || id >= skeleton->bone_count)
        return nullptr;
    return &skeleton->bone_matrices[id];
}

// The bone's pivot after its own working matrix, or the stored position when it has no matrix.
Vec3 bone_point(const Skeleton *skeleton, const BoneNode *bone) {
    return transform(bone->position, bone_matrix(skeleton, bone->id));
}

BoneNode *find_bone(const Skeleton *skeleton, int32_t id) {
    if (!skeleton->root)
        return nullptr;
    if (skeleton->root->id == id)
        return skeleton->root;
    BoneNode *found = nullptr;
    skel_find_bone(skeleton, skeleton->root, &found, id);
    return found;
}

// The count doubles as a "message logged" flag. At 128 the message is written and the count
// becomes 129, so further calls drop their segment silently. Readers must therefore limit the
// count to SCENE_MAX_BONE_SEGMENTS before indexing.
void append_segment(SceneRecord *scene, const BoneSegment &segment) {
    if (scene->bone_segment_count >= SCENE_MAX_BONE_SEGMENTS) {
        if (scene->bone_segment_count == SCENE_MAX_BONE_SEGMENTS)
            log_message("scene", "skeleton has more than %d bone segments: the rest are not bound",
                        SCENE_MAX_BONE_SEGMENTS);
        scene->bone_segment_count = SCENE_MAX_BONE_SEGMENTS + 1;
        return;
    }
    scene->bone_segments[scene->bone_segment_count++] = segment;
}

// Adds the records of one node, then descends. Both ends of a segment go through the node's own
// matrix, not the child's, so the segment moves rigidly with its start bone. The weight is the
// node's number of children.
void collect(SceneRecord *scene, const Skeleton *skeleton, const BoneNode *node, const Matrix4 *matrix) {
    const Matrix4 *own = bone_matrix(skeleton, node->id);
    const Vec3 p = transform(transform(node->position, own), matrix);
    const int32_t children = std::min(node->child_count, SKEL_MAX_CHILDREN);
    for (int32_t c = 0; c < children; c++) {
        const BoneNode *child = node->children[c];
        if (!child)
            continue;
        append_segment(scene, {p, transform(transform(child->position, own), matrix), node->id, child->id,
                               static_cast<float>(node->child_count)});
    }
    // A leaf has no segment, so its pivot is stored as a point, marked by an end bone of -1.
    if (children == 0)
        append_segment(scene, {p, p, node->id, -1, 1.0f});
    // A second loop keeps the records of one node together ahead of its descendants'. The order
    // matters, because nearest_record compares each segment with the winner so far.
    for (int32_t c = 0; c < children; c++)
        if (node->children[c])
            collect(scene, skeleton, node->children[c], matrix);
}

// The record a vertex is nearest to, by the binding's rules, and whether a
// point record won.
int32_t nearest_record(SceneRecord *scene, Vec3 v, bool *point_won) {
    const int32_t count = std::min(scene->bone_segment_count, SCENE_MAX_BONE_SEGMENTS);
    // With a best weight of 0 both factors below come out as 1, so the first segment wins if it is
    // nearer than 100000. Segment weights are at least 1, which keeps the divisions valid.
    float best_distance = 100000.0f;
    int32_t best_weight = 0;
    Vec3 best_offset = {0, 0, 0};
    int32_t best = -1;
    const float at[3] = {v.x, v.y, v.z};
    for (int32_t r = 0; r < count; r++) {
        const BoneSegment &segment = scene->bone_segments[r];
        if (segment.end_bone == -1)
            continue;
        const float w = segment.weight;
        // A later segment must be clearly nearer to take over, and one from a node with more
        // children needs less of a lead. Equal weights give a = 0.57 and b = 0.67; weight 3
        // against 1 gives 0.80 and 0.86; weight 1 against 3 gives 0.30 and 0.40.
        const float a = 1.3f * w / (1.3f * w + best_weight);
        const float b = 2.0f * w / (2.0f * w + best_weight);
        const float start[3] = {segment.start.x, segment.start.y, segment.start.z};
        const float end[3] = {segment.end.x, segment.end.y, segment.end.z};
        Vec3 offset;
        if (scene_project_point_on_segment(scene, start, end, at))
            offset = sub(scene->projected_point, v);
        else
            offset = sub(segment.start, v);
        const float j = length(offset);
        // Positive when the new nearest point and the best one lie on the same side of the vertex.
        const float facing = dot(offset, best_offset);
        // With two weights of 2 and a best distance of 10, a segment at 5 wins outright, while one
        // at 6 wins only on the same side. Between two weights of 1 the opposite side also gets
        // the looser limit.
        if (j < a * best_distance || (j < b * best_distance && facing > 0.0f) ||
            (w == 1.0f && best_weight == 1 && j < b * best_distance && facing < 0.0f)) {
            best_distance = j;
            best_weight = static_cast<int32_t>(w);
            best_offset = offset;
            best = r;
        }
    }
    *point_won = false;
    // End points compete after the segments and on plain distance, without the weight factors. A
    // tie keeps the segment.
    for (int32_t r = 0; r < count; r++) {
        const BoneSegment &segment = scene->bone_segments[r];
        if (segment.end_bone != -1)
            continue;
        const float j = length(sub(segment.start, v));
        if (j < best_distance) {
            best_distance = j;
            best = r;
            *point_won = true;
        }
    }
    // Still -1 when there are no records or none is nearer than 100000; the caller then uses bone
    // 0.
    return best;
}

// The second bone is the child whose pivot is nearest to the vertex, provided that child has
// exactly one child itself. Otherwise the first bone is repeated, so both weights act on the same
// bone.
uint8_t second_bone(const Skeleton *skeleton, const MeshVertex &v) {
    const BoneNode *bone = find_bone(skeleton, v.bones[0] >> 2);
    if (!bone || bone->child_count <= 0)
        return v.bones[0];
    const BoneNode *chosen = nullptr;
    float nearest = 0.0f;
    for (int32_t c = 0; c < std::min(bone->child_count, SKEL_MAX_CHILDREN); c++) {
        const BoneNode *child = bone->children[c];
        if (!child)
            continue;
        const float d = length(sub(bone_point(skeleton, child), v.tpos));
        if (!chosen || d < nearest) {
            chosen = child;
            nearest = d;
        }
    }
    // Checked after the choice: when the nearest child is a leaf or a branching bone, no farther
    // child is tried.
    if (chosen && chosen->child_count == 1)
        return static_cast<uint8_t>(chosen->id * 4);
    return v.bones[0];
}

// The copy of the mesh's faces with a corner in front of its first plane, or
// null (has_reflection tells which).
Mesh *plane_part_copy(SceneRecord *scene, Mesh *mesh) {
    // The flag is cleared here as well, so a mesh prepared earlier does not keep an old value.
    if (scene->prep_mode == 0 || mesh->plane_count <= 0) {
        mesh->has_reflection = 0;
        return nullptr;
    }
    mesh->has_reflection = 1;
    // The plane test below reads the transformed positions, so they are brought up to date first.
    mesh_apply_own_transform(mesh);
    const float *plane = mesh->planes[0];
    std::vector<int32_t> kept;
    for (int32_t f = 0; f < mesh->face_count; f++) {
        const MeshFace &face = mesh->faces[f];
        for (int32_t c = 0; c < 3; c++) {
            const int32_t vi = face.v[c];
            if (vi < 0 || vi >= mesh->vertex_count)
                continue;
            const Vec3 p = mesh->vertices[vi].tpos;
            // Strictly in front: for the plane (0, 1, 0, -2) a corner at y = 3 gives 1 and keeps
            // the face, while y = 2 gives 0 and does not. One such corner is enough, and a face
            // crossing the plane is kept whole, not clipped.
            if (plane[0] * p.x + plane[1] * p.y + plane[2] * p.z + plane[3] > 0.0f) {
                kept.push_back(f);
                break;
            }
        }
    }
    if (kept.empty()) {
        mesh->has_reflection = 0;
        return nullptr;
    }
    Mesh *copy = mesh_new();
    mesh_alloc(copy, mesh->vertex_count, static_cast<int32_t>(kept.size()));
    mesh_copy_placement(copy, mesh);
    // All vertices are copied, including those no kept face uses, so the face indices stay valid
    // without renumbering.
    std::copy(mesh->vertices, mesh->vertices + mesh->vertex_count, copy->vertices);
    for (size_t k = 0; k < kept.size(); k++) copy->faces[k] = mesh->faces[kept[k]];
    // Linking comes after the faces are filled in. The caller owns the copy and destroys it.
    mesh_link_faces(copy);
    return copy;
}

}  // namespace

void scene_collect_bone_segments(SceneRecord *scene, Skeleton *skeleton, const BoneNode *node,
                                 const Matrix4 *matrix) {
    if (!node)
        return;
    if (node == skeleton->root) {
        // Only a start at the root resets the records; a start at a lower node appends to those
        // already there.
        scene->bone_segment_count = 0;
        // While bones_dirty is set, the working matrices are first overwritten with the file's, so
        // the segments do not depend on the current pose.
        if (scene->bones_dirty && skeleton->bone_matrices && skeleton->file_matrices)
            std::copy(skeleton->file_matrices, skeleton->file_matrices + skeleton->bone_count,
                      skeleton->bone_matrices);
    }
    collect(scene, skeleton, node, matrix);
    // Takes off the overflow mark: a count of 129 becomes 128.
    if (node == skeleton->root)
        scene->bone_segment_count = std::min(scene->bone_segment_count, SCENE_MAX_BONE_SEGMENTS);
}

bool mesh_smooth_bone_indices(Mesh *mesh) {
    const int32_t n = mesh->vertex_count;
    // Distinct undirected edges in the order the faces give them.
    std::unordered_set<uint64_t> seen;
    std::vector<std::pair<int32_t, int32_t>> edges;
    for (int32_t f = 0; f < mesh->face_count; f++)
        for (int32_t c = 0; c < 3; c++) {
            int32_t a = mesh->faces[f].v[c], b = mesh->faces[f].v[(c + 1) % 3];
            if (a < 0 || b < 0 || a >= n || b >= n || a == b)
                continue;
            // The smaller index goes in the high half, so edge 7-3 of one face and 3-7 of its
            // neighbour share one key and count once.
            const uint64_t key = (uint64_t(std::min(a, b)) << 32) | uint32_t(std::max(a, b));
            if (seen.insert(key).second)
                edges.emplace_back(a, b);
        }
    std::vector<std::vector<int32_t>> neighbours(n);
    bool dropped = false;
    for (const auto &e : edges)
        for (int32_t side = 0; side < 2; side++) {
            const int32_t from = side ? e.second : e.first, to = side ? e.first : e.second;
            std::vector<int32_t> &list = neighbours[from];
            if (std::find(list.begin(), list.end(), to) != list.end())
                continue;
            if (list.size() >= SKEL_SMOOTH_MAX_NEIGHBOURS) {
                dropped = true;
                continue;
            }
            list.push_back(to);
        }
    if (dropped)
        log_message("scene", "a vertex has more than %d neighbours: the rest are not counted",
                    SKEL_SMOOTH_MAX_NEIGHBOURS);
    bool changed = false;
    // Vertices change in place, so later ones vote with the new bones of earlier ones and the
    // result depends on vertex order.
    for (int32_t v = 0; v < n; v++) {
        int32_t count[SKEL_SMOOTH_BINS] = {};
        for (int32_t u : neighbours[v]) {
            const int32_t bone = mesh->vertices[u].bones[0] >> 2;
            // Bones with ids of 32 and above get no votes, although a bone byte can hold ids up to
            // 63.
            if (bone < SKEL_SMOOTH_BINS)
                count[bone]++;
        }
        // The first bin with the largest count (a later bin wins only with
        // a strictly larger count).
        int32_t top = 0;
        for (int32_t b = 1; b < SKEL_SMOOTH_BINS; b++)
            if (count[b] > count[top])
                top = b;
        // At least three neighbours must agree. With neighbours on bones 4, 4, 4 and 7, a vertex
        // on bone 7 moves to 4 and stores 16; with 4, 4, 7 and 7 nothing changes.
        if (count[top] > 2 && top != (mesh->vertices[v].bones[0] >> 2)) {
            mesh->vertices[v].bones[0] = static_cast<uint8_t>(top * 4);
            changed = true;
        }
    }
    return changed;
}

void skel_bind_mesh(SceneRecord *scene, Mesh *mesh, Skeleton *skeleton, const Matrix4 *placement) {
    mesh_apply_own_transform(mesh);
    // The placement is worked into the bones themselves. The skeleton's own position and angles
    // are then zeroed so that it does not count twice, and the segments are collected with an
    // identity matrix.
    if (skeleton->root)
        skel_transform_tree(skeleton, placement, skeleton->root);
    skeleton->position = {0, 0, 0};
    skeleton->angles = {0, 0, 0};
    Matrix4 identity;
    mat4_identity(&identity);
    // Set just around this collection, to make it start from the file's matrices.
    scene->bones_dirty = 1;
    scene_collect_bone_segments(scene, skeleton, skeleton->root, &identity);
    scene->bones_dirty = 0;
    // Each vertex ends up marked with the last face that uses it; a vertex without faces keeps its
    // old mark.
    for (int32_t f = 0; f < mesh->face_count; f++)
        for (int32_t c = 0; c < 3; c++) {
            const int32_t v = mesh->faces[f].v[c];
            if (v >= 0 && v < mesh->vertex_count)
                mesh->vertices[v].mark = static_cast<int16_t>(f);
        }
    for (int32_t i = 0; i < mesh->vertex_count; i++) {
        MeshVertex &v = mesh->vertices[i];
        bool point_won = false;
        const int32_t best = nearest_record(scene, v.tpos, &point_won);
        v.part = point_won ? 1 : 0;
        // Stored as id times 4, so bone 9 becomes 36.
        v.bones[0] = best >= 0 ? static_cast<uint8_t>(scene->bone_segments[best].start_bone * 4) : 0;
    }
    // Must come before the second bones are chosen, since these follow from the first bone.
    mesh_smooth_bone_indices(mesh);
    for (int32_t i = 0; i < mesh->vertex_count; i++) {
        MeshVertex &v = mesh->vertices[i];
        v.bones[1] = second_bone(skeleton, v);
        // The same weights for every vertex, adding up to 1. Where the second bone repeats the
        // first, that bone gets 0.95.
        v.weights[0] = 0.85f;
        v.weights[1] = 0.1f;
        v.weights[2] = 0.05f;
        v.weights[3] = 0.0f;
    }
    skeleton->bound = 1;
}

// Measures in the space reached by the placement: bone pivots go through it, while the mesh uses
// its own transformed positions. Ids without a bone are skipped, and a skeleton without a root is
// left unchanged.
void skel_fit_bone_shapes(SceneRecord *scene, Skeleton *skeleton, Mesh *mesh, const Matrix4 *placement) {
    if (!skeleton->root)
        return;
    int32_t n = 0;
    skel_max_bone_id(skeleton->root, &n);
    mesh_apply_own_transform(mesh);
    for (int32_t k = 0; k < n; k++) {
        BoneNode *bone = find_bone(skeleton, k);
        if (!bone)
            continue;
        const Vec3 a = transform(bone_point(skeleton, bone), placement);
        // A vertex counts for a bone through either of its first two indices, so it can widen two
        // bones.
        auto bound_to = [k](const MeshVertex &v) { return (v.bones[0] >> 2) == k || (v.bones[1] >> 2) == k; };
        // A bone with a single child gets the distance between the two pivots as its length and
        // one radius for all four entries.
        if (bone->child_count == 1 && bone->children[0]) {
            const Vec3 b = transform(bone_point(skeleton, bone->children[0]), placement);
            const float pa[3] = {a.x, a.y, a.z}, pb[3] = {b.x, b.y, b.z};
            float radius = 0.0f;
            for (int32_t i = 0; i < mesh->vertex_count; i++) {
                const MeshVertex &v = mesh->vertices[i];
                // Only vertices nearer to the child's end than to the bone's own pivot widen the
                // radius.
                if (!bound_to(v) || !(length(sub(v.tpos, b)) < length(sub(v.tpos, a))))
                    continue;
                const float p[3] = {v.tpos.x, v.tpos.y, v.tpos.z};
                scene_project_point_on_segment(scene, pa, pb, p);
                radius = std::max(radius, length(sub(v.tpos, scene->projected_point)));
            }
            Vec3 axis = sub(b, a);
            bone->length = length(axis);
            for (float &r : bone->radii) r = radius;
            // When both pivots coincide the axis stays zero, avoiding a division by zero.
            if (bone->length > 0.0f)
                axis = {axis.x / bone->length, axis.y / bone->length, axis.z / bone->length};
            bone->axis = axis;
        } else {
            // A leaf or branching bone gets the largest distances from its pivot along x, z and y
            // instead. With the pivot at x = 0 and vertices at x = 2 and x = -3, radii[0] is 3.
            // With no vertices bound, all stay 0.
            bone->length = bone->radii[0] = bone->radii[1] = 0.0f;
            for (int32_t i = 0; i < mesh->vertex_count; i++) {
                const MeshVertex &v = mesh->vertices[i];
                if (!bound_to(v))
                    continue;
                bone->radii[0] = std::max(bone->radii[0], std::fabs(a.x - v.tpos.x));
                bone->radii[1] = std::max(bone->radii[1], std::fabs(a.z - v.tpos.z));
                bone->length = std::max(bone->length, std::fabs(a.y - v.tpos.y));
            }
            bone->radii[2] = bone->radii[0];
            bone->radii[3] = bone->radii[1];
            bone->axis = {0.0f, 1.0f, 0.0f};
        }
    }
}

// The result can be the very object passed in, so a caller that releases both must compare them
// first.
RenderObject *scene_build_plane_part_object(SceneRecord *scene, Mesh *mesh, RenderObject *object) {
    Mesh *copy = plane_part_copy(scene, mesh);
    if (!copy)
        return object;
    // Normals are computed on the reduced copy before conversion, so faces left out do not
    // contribute and the source mesh keeps its own.
    mesh_compute_normals_by_group(copy);
    RenderObject *part = r3d_mesh_to_object(scene->renderer, copy, 0x20008D, nullptr);
    mesh_destroy(copy);
    return part;
}

RenderObject *scene_build_plane_part_object_lit(SceneRecord *scene, Mesh *mesh, RenderObject *object) {
    Mesh *copy = plane_part_copy(scene, mesh);
    if (!copy)
        return object;
    // Unlike the unlit variant, this one converts the vertex normals as copied. Bump mode adds two
    // format bits, turning 0x200687 into 0x24068F.
    const uint32_t format = 0x200687 | (scene->bump_mode ? 0x40008u : 0u);
    RenderObject *part = r3d_mesh_to_object(scene->renderer, copy, format, nullptr);
    mesh_destroy(copy);
    return part;
}
