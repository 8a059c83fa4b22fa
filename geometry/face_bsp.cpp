// Face BSP trees: building the static and the group form, the queries, and
// the releases.
#include "geometry/face_bsp.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "geometry/bsp_tree.h"
#include "geometry/geometry_vec.h"
#include "geometry/mesh.h"
#include "geometry/mesh_adjacency.h"
#include "geometry/mesh_contour.h"

namespace {

// Sorts mesh faces into trees of axis-aligned planes and answers queries on them. Both builders
// split at the mean of the face corners, turning from x to y to z; the static form keeps face
// numbers in its leaves, the group form also keeps copies of face groups with their boundary
// loops. Faces and groups are not cut: one that crosses a plane is stored on both sides, so
// queries drop repeats through SeenMarks. Query results live in the tree (hits for faces, found
// for groups) and last until the next query of that kind or bsp_tree_destroy.
constexpr int32_t kStaticBudget = 10;
// Both budgets count recursion levels, including those that just move on to the next axis, so a
// group tree has at most 2^6 = 64 leaves and a static tree 2^10 = 1024.
constexpr int32_t kGroupBudget = 6;
// An axis is split when some corner lies at least this far from the mean along it.
constexpr float kFlatExtent = 0.1f;

int next_axis(int axis) { return (axis + 1) % 3; }

Vec3 axis_vector(int axis) {
    return {axis == 0 ? 1.0f : 0.0f, axis == 1 ? 1.0f : 0.0f, axis == 2 ? 1.0f : 0.0f};
}

// A vertex index outside the mesh reads as the origin, so a bad face still gets a place in the
// tree.
Vec3 corner_pos(const Mesh *mesh, const MeshFace &face, int k) {
    int32_t i = face.v[k];
    return (i >= 0 && i < mesh->vertex_count) ? mesh->vertices[i].pos : Vec3{0.0f, 0.0f, 0.0f};
}

IntList *new_int_list(const std::vector<int32_t> &values) {
    IntList *list = new IntList();
    for (int32_t v : values) intlist_append(list, v);
    return list;
}

// The normal points along the positive axis, so front is the side with the larger coordinate.
FaceBspNode *new_split(int axis, Vec3 point) {
    FaceBspNode *node = new FaceBspNode();
    node->kind = FACE_BSP_SPLIT;
    node->normal = axis_vector(axis);
    node->point = point;
    return node;
}

// Centroid and per-axis extents (largest |v - c| along the axis) of the
// vertices of the given faces, each face counting its three corners.
struct Spread {
    Vec3 centre;
    float extent[3];
};

// for_each_face runs twice, once for the mean and once for the extents, and must give the same
// faces both times. A vertex shared by several faces counts once per face, so the mean leans
// towards dense areas. Corners at x = 0, 0 and 9 give centre 3 and extent 6. Without faces the
// result is zero.
template <typename ForEachFace>
Spread spread_of(const Mesh *mesh, ForEachFace for_each_face) {
    double sum[3] = {0, 0, 0};
    size_t corners = 0;
    for_each_face([&](int32_t f) {
        for (int k = 0; k < 3; k++) {
            Vec3 p = corner_pos(mesh, mesh->faces[f], k);
            sum[0] += p.x;
            sum[1] += p.y;
            sum[2] += p.z;
            corners++;
        }
    });
    Spread s = {{0, 0, 0}, {0, 0, 0}};
    if (corners == 0) return s;
    s.centre = {static_cast<float>(sum[0] / corners), static_cast<float>(sum[1] / corners),
                static_cast<float>(sum[2] / corners)};
    for_each_face([&](int32_t f) {
        for (int k = 0; k < 3; k++) {
            Vec3 d = geo::sub(corner_pos(mesh, mesh->faces[f], k), s.centre);
            for (int a = 0; a < 3; a++) {
                float e = fabsf(geo::axis_value(d, a));
                if (e > s.extent[a]) s.extent[a] = e;
            }
        }
    });
    return s;
}

// When this holds, no axis is worth splitting and the builders stop with a leaf instead of
// spending the rest of the budget.
bool all_flat(const Spread &s) {
    return s.extent[0] < kFlatExtent && s.extent[1] < kFlatExtent && s.extent[2] < kFlatExtent;
}

// Corners of face f strictly beyond the split point along the axis.
int corners_beyond(const Mesh *mesh, int32_t f, int axis, float split) {
    int n = 0;
    for (int k = 0; k < 3; k++)
        if (geo::axis_value(corner_pos(mesh, mesh->faces[f], k), axis) > split) n++;
    return n;
}

// ---- Static tree ----

FaceBspNode *static_leaf(const std::vector<int32_t> &faces) {
    FaceBspNode *node = new FaceBspNode();
    node->faces = new_int_list(faces);
    return node;
}

// Returns null for no faces, so the root of a mesh without faces is null. A single face or a spent
// budget ends in a leaf.
FaceBspNode *bsp_build_static_rec(const Mesh *mesh, const std::vector<int32_t> &faces, int32_t budget, int axis) {
    if (faces.empty()) return nullptr;
    if (faces.size() < 2 || budget <= 0) return static_leaf(faces);
    Spread s = spread_of(mesh, [&](auto visit) {
        for (int32_t f : faces) visit(f);
    });
    if (s.extent[axis] >= kFlatExtent) {
        float split = geo::axis_value(s.centre, axis);
        std::vector<int32_t> front, back;
        for (int32_t f : faces) {
            int beyond = corners_beyond(mesh, f, axis, split);
            // With 0 corners beyond, a face goes to the back; with 3, to the front; with 1 or 2,
            // to both. A corner exactly on the plane counts as not beyond.
            if (beyond < 3) back.push_back(f);
            if (beyond > 0) front.push_back(f);
        }
        // If both sides would hold the full set, the plane separates nothing, so the next axis is
        // tried without making a node. The smaller budget keeps this from going on forever.
        if (front.size() == faces.size() && back.size() == faces.size())
            return bsp_build_static_rec(mesh, faces, budget - 1, next_axis(axis));
        FaceBspNode *node = new_split(axis, s.centre);
        // An empty side gets a leaf with an empty list, because the recursive call would return
        // null for it.
        node->front = front.empty() ? static_leaf(front) : bsp_build_static_rec(mesh, front, budget - 1, next_axis(axis));
        node->back = back.empty() ? static_leaf(back) : bsp_build_static_rec(mesh, back, budget - 1, next_axis(axis));
        return node;
    }
    // This axis is too thin but another may not be, so a leaf is made only when the three are thin
    // together.
    if (all_flat(s)) return static_leaf(faces);
    return bsp_build_static_rec(mesh, faces, budget - 1, next_axis(axis));
}

// ---- Group tree ----

FaceBspNode *group_leaf(const std::vector<const FaceBspGroup *> &groups) {
    FaceBspNode *node = new FaceBspNode();
    node->groups = new List<FaceBspGroup>();
    node->faces = new IntList();
    for (const FaceBspGroup *g : groups) {
        bsp_copy_group(list_bsp_leaf_append(node->groups), g);
        for (IntListNode *n = g->faces.first; n; n = n->next) intlist_append(node->faces, n->value);
    }
    return node;
}

FaceBspNode *bsp_build_rec(const Mesh *mesh, const std::vector<const FaceBspGroup *> &groups, int32_t budget,
                             int axis) {
    if (groups.empty()) return nullptr;
    if (groups.size() < 3 || budget <= 0) return group_leaf(groups);
    auto for_each_face = [&](auto visit) {
        for (const FaceBspGroup *g : groups)
            for (IntListNode *n = g->faces.first; n; n = n->next) visit(n->value);
    };
    Spread s = spread_of(mesh, for_each_face);
    if (s.extent[axis] >= kFlatExtent) {
        float split = geo::axis_value(s.centre, axis);
        std::vector<const FaceBspGroup *> front, back;
        for (const FaceBspGroup *g : groups) {
            bool any_beyond = false, any_not_beyond = false;
            for (IntListNode *n = g->faces.first; n; n = n->next) {
                int beyond = corners_beyond(mesh, n->value, axis, split);
                any_beyond |= beyond > 0;
                any_not_beyond |= beyond < 3;
            }
            if (any_beyond) front.push_back(g);
            if (any_not_beyond) back.push_back(g);
        }
        FaceBspNode *node = new_split(axis, s.centre);
        node->front = front.empty() ? new FaceBspNode() : bsp_build_rec(mesh, front, budget - 1, next_axis(axis));
        node->back = back.empty() ? new FaceBspNode() : bsp_build_rec(mesh, back, budget - 1, next_axis(axis));
        return node;
    }
    if (all_flat(s)) return group_leaf(groups);
    return bsp_build_rec(mesh, groups, budget - 1, next_axis(axis));
}

// Groups with more boundary edges than this index their loop walk by vertex.
constexpr size_t kSmallGroupEdges = 48;

// The first unused edge leaving vertex v, or -1.
int32_t first_unused_from(const std::vector<MeshEdgePair> &edges, const std::vector<bool> &used,
                          const std::unordered_map<int32_t, std::vector<int32_t>> *leaving, int32_t v) {
    if (!leaving) {
        for (size_t i = 0; i < edges.size(); i++)
            if (!used[i] && edges[i].from == v) return static_cast<int32_t>(i);
        return -1;
    }
    auto it = leaving->find(v);
    if (it == leaving->end()) return -1;
    for (int32_t i : it->second)
        if (!used[static_cast<size_t>(i)]) return i;
    return -1;
}

// Chains boundary edges into loops: each loop starts at the first unused edge
// and follows, from each edge's end, the first unused edge leaving that vertex,
// until it returns to its start or stops continuing.
List<IntList> *boundary_loops(const Mesh *mesh, const std::vector<MeshEdgePair> &edges) {
    List<IntList> *loops = new List<IntList>();
    std::unordered_map<int32_t, std::vector<int32_t>> leaving;
    const bool indexed = edges.size() > kSmallGroupEdges;
    if (indexed)
        for (size_t i = 0; i < edges.size(); i++) leaving[edges[i].from].push_back(static_cast<int32_t>(i));
    std::vector<bool> used(edges.size(), false);
    size_t next_start = 0;
    for (;;) {
        while (next_start < edges.size() && used[next_start]) next_start++;
        if (next_start >= edges.size()) break;
        IntList *loop = &list_append(loops, IntList())->value;
        const MeshEdgePair start = edges[next_start];
        used[next_start] = true;
        intlist_append(loop, start.from);
        MeshEdgePair previous = start;
        while (previous.to != start.from) {
            int32_t found = first_unused_from(edges, used, indexed ? &leaving : nullptr, previous.to);
            if (found < 0) break;
            used[static_cast<size_t>(found)] = true;
            intlist_append(loop, edges[static_cast<size_t>(found)].from);
            previous = edges[static_cast<size_t>(found)];
        }
        mesh_contour_remove_redundant(loop, mesh->vertices);
    }
    return loops;
}

// ---- Queries ----

// Signed distance of q from a node's plane placed by the matrix.
float placed_distance(const FaceBspNode *node, const Matrix4 *matrix, Vec3 q) {
    const float *m = matrix->m;
    Vec3 n = node->normal;
    Vec3 normal = {n.x * m[0] + n.y * m[4] + n.z * m[8], n.x * m[1] + n.y * m[5] + n.z * m[9],
                   n.x * m[2] + n.y * m[6] + n.z * m[10]};
    Vec3 point = mesh_transform_point(*matrix, node->point);
    return geo::dot(geo::sub(q, point), normal);
}

// Marks of the values already listed by the running query, so that a query
// over many faces or groups stays linear. Each thread has its own marks; a new
// query starts a new generation instead of clearing them.
struct SeenMarks {
    std::vector<uint32_t> stamp;
    uint32_t generation = 0;

    void start() {
        if (++generation == 0) {  // wrapped: old stamps could match again
            std::fill(stamp.begin(), stamp.end(), 0u);
            generation = 1;
        }
    }
    // True the first time a value is seen in this query.
    bool first_time(int32_t value) {
        if (value < 0) return false;
        size_t i = static_cast<size_t>(value);
        if (i >= stamp.size()) stamp.resize(i + 1 + i / 2, 0u);
        if (stamp[i] == generation) return false;
        stamp[i] = generation;
        return true;
    }
};

thread_local SeenMarks seen_faces;
thread_local SeenMarks seen_groups;

void collect_near(FaceBspTree *tree, const FaceBspNode *node, Vec3 centre, float radius, const Matrix4 *matrix) {
    while (node) {
        if (node->kind != FACE_BSP_SPLIT) {
            if (node->faces)
                for (IntListNode *n = node->faces->first; n; n = n->next)
                    if (seen_faces.first_time(n->value)) intlist_append(tree->hits, n->value);
            return;
        }
        float s = placed_distance(node, matrix, centre);
        if (fabsf(s) <= radius) {
            collect_near(tree, node->front, centre, radius, matrix);
            node = node->back;
        } else {
            node = s < -radius ? node->back : node->front;
        }
    }
}

void classify(FaceBspTree *tree, FaceBspNode *node, const Vec3 points[5], const Matrix4 *matrix) {
    if (!node) return;
    if (node->kind != FACE_BSP_SPLIT) {
        if (node->groups)
            for (ListNode<FaceBspGroup> *n = node->groups->first; n; n = n->next)
                if (seen_groups.first_time(n->value.group)) list_append(tree->found, &n->value);
        return;
    }
    float s0 = placed_distance(node, matrix, points[0]);
    bool straddles = false;
    for (int k = 1; k < 5 && !straddles; k++) straddles = placed_distance(node, matrix, points[k]) * s0 < 0.0f;
    if (straddles) {
        FaceBspNode *first = s0 >= 0.0f ? node->front : node->back;
        FaceBspNode *second = s0 >= 0.0f ? node->back : node->front;
        classify(tree, first, points, matrix);
        classify(tree, second, points, matrix);
    } else {
        classify(tree, s0 > 0.0f ? node->front : node->back, points, matrix);
    }
}

void release_hits(FaceBspTree *tree) {
    if (!tree->hits) return;
    intlist_clear(tree->hits);
    delete tree->hits;
    tree->hits = nullptr;
}

void release_found(FaceBspTree *tree) {
    if (!tree->found) return;
    list_clear(tree->found);
    delete tree->found;
    tree->found = nullptr;
}

void release_contours(FaceBspGroup *group) {
    if (!group->contours) return;
    list_clear<IntList>(group->contours, [](IntList *loop) { intlist_clear(loop); });
    delete group->contours;
    group->contours = nullptr;
}

}  // namespace

void bsp_build_static(FaceBspTree *tree, Mesh *mesh) {
    bsp_tree_destroy(tree);
    std::vector<int32_t> faces(static_cast<size_t>(mesh->face_count > 0 ? mesh->face_count : 0));
    for (size_t i = 0; i < faces.size(); i++) faces[i] = static_cast<int32_t>(i);
    tree->root = bsp_build_static_rec(mesh, faces, kStaticBudget, 0);
}

void bsp_build_groups(FaceBspTree *tree, Mesh *mesh) {
    bsp_tree_destroy(tree);
    // A mesh without faces leaves the record empty, so that a release keyed on
    // the root misses nothing.
    if (mesh->face_count <= 0) return;
    tree->groups = new List<FaceBspGroup>();
    for (int32_t f = 0; f < mesh->face_count; f++) {
        MeshFace &face = mesh->faces[f];
        face.attr = static_cast<int16_t>(face.group & 0xFFFF);
        face.group = 0;
    }
    MeshFaceNeighbours neighbours;
    mesh_face_neighbours_build(mesh, &neighbours);
    std::vector<FaceBspGroup *> groups;
    int32_t next = 0;
    for (int32_t g = 1;; g++) {
        while (next < mesh->face_count && mesh->faces[next].group != 0) next++;
        if (next >= mesh->face_count) break;
        MeshFace &first = mesh->faces[next];
        FaceBspGroup *group = list_bsp_leaf_append(tree->groups);
        group->group = g;
        group->texture = first.texture;
        group->lightmap_block = first.direction_block - 1;
        group->source_group = static_cast<uint16_t>(first.attr);
        group->normal = first.normal;
        groups.push_back(group);
        mesh_flood_smooth_group_with(mesh, neighbours, next, next, g);
        first.group = g;
    }
    // Every face now carries its group; collect each group's faces in face order.
    std::vector<std::vector<int32_t>> members(groups.size());
    for (int32_t f = 0; f < mesh->face_count; f++) {
        int32_t g = mesh->faces[f].group;
        if (g >= 1 && static_cast<size_t>(g) <= groups.size()) members[static_cast<size_t>(g - 1)].push_back(f);
    }
    for (size_t i = 0; i < groups.size(); i++) {
        for (int32_t f : members[i]) intlist_append(&groups[i]->faces, f);
        groups[i]->contours = boundary_loops(mesh, mesh_face_set_boundary(mesh, members[i]));
    }
    std::vector<const FaceBspGroup *> all(groups.begin(), groups.end());
    tree->root = bsp_build_rec(mesh, all, kGroupBudget, 0);
    for (int32_t f = 0; f < mesh->face_count; f++)
        mesh->faces[f].group = static_cast<uint16_t>(mesh->faces[f].attr);
}

IntList *bsp_collect_near_plane(FaceBspTree *tree, float x, float y, float z, float radius, const Matrix4 *matrix) {
    release_hits(tree);
    tree->hits = new IntList();
    seen_faces.start();
    collect_near(tree, tree->root, {x, y, z}, radius, matrix);
    return tree->hits;
}

List<FaceBspGroup *> *bsp_classify(FaceBspTree *tree, FaceBspNode *node, const Vec3 points[5],
                                   const Matrix4 *matrix) {
    release_found(tree);
    tree->found = new List<FaceBspGroup *>();
    seen_groups.start();
    classify(tree, node, points, matrix);
    return tree->found;
}

List<FaceBspGroup *> *bsp_gather_list(FaceBspTree *tree) {
    release_found(tree);
    tree->found = new List<FaceBspGroup *>();
    if (tree->groups)
        for (ListNode<FaceBspGroup> *n = tree->groups->first; n; n = n->next) list_append(tree->found, &n->value);
    return tree->found;
}

void bsp_copy_group(FaceBspGroup *destination, const FaceBspGroup *source) {
    for (IntListNode *n = source->faces.first; n; n = n->next) intlist_append(&destination->faces, n->value);
    if (source->contours) {
        destination->contours = new List<IntList>();
        for (ListNode<IntList> *loop = source->contours->first; loop; loop = loop->next) {
            IntList *copy = &list_append(destination->contours, IntList())->value;
            for (IntListNode *n = loop->value.first; n; n = n->next) intlist_append(copy, n->value);
        }
    }
    destination->normal = source->normal;
    destination->group = source->group;
    destination->texture = source->texture;
    destination->lightmap_block = source->lightmap_block;
    destination->source_group = source->source_group;
}

FaceBspGroup *list_bsp_leaf_append(List<FaceBspGroup> *list) { return &list_append(list, FaceBspGroup())->value; }

void bsp_leaf_release(FaceBspGroup *group) {
    intlist_clear(&group->faces);
    release_contours(group);
    bsp_leaf_release_chain(group);
}

void list_bsp_leaf_clear(List<FaceBspGroup> *list) { list_clear(list, bsp_leaf_release); }

void bsp_leaf_release_chain(FaceBspGroup *group) { bsp_workspace_list_clear(&group->chain); }

void bsp_tree_release_leaves(FaceBspTree *tree, FaceBspNode *node) {
    if (!node) return;
    if (node->kind == FACE_BSP_SPLIT) {
        bsp_tree_release_leaves(tree, node->front);
        bsp_tree_release_leaves(tree, node->back);
    }
    if (node->groups)
        for (ListNode<FaceBspGroup> *n = node->groups->first; n; n = n->next) bsp_leaf_release_chain(&n->value);
}

void bsp_node_free(FaceBspNode *node) {
    if (!node) return;
    if (node->kind == FACE_BSP_SPLIT) {
        bsp_node_free(node->front);
        bsp_node_free(node->back);
    }
    if (node->groups) {
        list_bsp_leaf_clear(node->groups);
        delete node->groups;
    }
    if (node->faces) {
        intlist_clear(node->faces);
        delete node->faces;
    }
    delete node;
}

void bsp_tree_destroy(FaceBspTree *tree) {
    if (tree->groups) {
        list_bsp_leaf_clear(tree->groups);
        delete tree->groups;
        tree->groups = nullptr;
    }
    release_found(tree);
    bsp_node_free(tree->root);
    tree->root = nullptr;
    release_hits(tree);
}

void mesh_workset_move_entry(MeshWorkset *set, int32_t i) {
    if (set->pending_count <= 0 || i < 0 || i >= set->pending_count) return;
    set->done[set->done_count++] = set->pending[i];
    memmove(set->pending + i, set->pending + i + 1,
            sizeof(MeshEdgePair) * static_cast<size_t>(set->pending_count - i - 1));
    set->pending_count--;
}
