// Build-form BSP trees of meshes, polygon lists and coded triangles, and the
// wedge trees of face groups.
#include "geometry/bsp_tree.h"

#include <atomic>
#include <cstdio>
#include <algorithm>
#include <vector>

#include "base/log.h"
#include "geometry/face_bsp.h"
#include "geometry/geometry_vec.h"
#include "geometry/mesh_adjacency.h"
#include "geometry/mesh_copy.h"

namespace {

using geo::centroid;
using geo::plane_distance;

BspNode *new_leaf(int32_t kind) {
    BspNode *node = new BspNode();
    node->kind = kind;
    return node;
}

// dist makes dot(normal, x) + dist zero at the given point and positive on the side the normal
// points to: normal (0, 0, 1) through (5, 5, 2) gives -2, so a point with z = 3 is at distance 1.
BspNode *new_split(Vec3 normal, Vec3 point) {
    BspNode *node = new BspNode();
    node->kind = BSP_SPLIT;
    node->normal = normal;
    node->dist = -geo::dot(normal, point);
    return node;
}

// The lone corner of a triangle that the plane cuts: the vertex alone on its
// side, with K and J following it in the triangle's order and the fractions
// where the plane crosses P-K and P-J.
struct LoneCorner {
    int p;
    float tk, tj;
    bool lone_in_front;
};

// Expects one or two corners in front and picks the one farthest to the lone side: distances 1,
// -3, -1 with one in front give P = corner 0, tk = 1 / 4 and tj = 1 / 2. The caller chooses the
// fraction used when two distances are equal.
LoneCorner find_lone_corner(const float d[3], int front_count, float zero_denominator_fraction) {
    LoneCorner c;
    c.lone_in_front = (front_count == 1);
    float sign = c.lone_in_front ? 1.0f : -1.0f;
    c.p = 0;
    for (int k = 1; k < 3; k++)
        if (d[k] * sign > d[c.p] * sign) c.p = k;
    float dp = d[c.p], dk = d[(c.p + 1) % 3], dj = d[(c.p + 2) % 3];
    c.tk = (dp - dk) != 0.0f ? dp / (dp - dk) : zero_denominator_fraction;
    c.tj = (dp - dj) != 0.0f ? dp / (dp - dj) : zero_denominator_fraction;
    return c;
}

// True when both crossings fall within f of a corner, whichever end each is near. With one
// crossing near a corner and the other well inside its edge, the cut still goes ahead.
bool near_vertex(float tk, float tj, float f) {
    bool k_low = tk < f, k_high = tk > 1.0f - f, j_low = tj < f, j_high = tj > 1.0f - f;
    return (k_low && j_low) || (k_high && j_high) || (k_low && j_high) || (k_high && j_low);
}

// Sorts a whole triangle or a finished piece by its centroid, with a threshold of
// +mesh_weld_epsilon whatever the side bias of the build.
void append_by_centroid(const BspTriangle &t, Vec3 normal, float dist, List<BspTriangle> *front,
                        List<BspTriangle> *back) {
    list_edge_append(bsp_triangle_centroid_in_front(&t, normal, dist) ? front : back, t);
}

void report_full_polygon_tree() {
    static std::atomic<bool> reported{false};
    if (!reported.exchange(true))
        log_message("geometry", "bsp_build_polygon_tree: the cuts of one tree reached their room; the rest kept whole");
}

// The coplanar groups of a mesh as polygons (group numbers written into the
// faces). Positions and normals come from the transformed or the object data.
void mesh_polygons(Mesh *mesh, bool transformed, float sign, List<BspPolygon> *polygons) {
    // Numbering starts at 1 because 0 means not grouped. The loop relies on the marking to give
    // face next a non-zero group; otherwise it would find the same face again.
    int32_t groups = 0;
    int32_t next = 0;
    for (int32_t g = 1;; g++) {
        while (next < mesh->face_count && mesh->faces[next].group != 0) next++;
        if (next >= mesh->face_count) break;
        mesh_mark_coplanar_faces(mesh, next, g);
        groups = g;
    }
    std::vector<BspPolygon *> by_group(static_cast<size_t>(groups) + 1, nullptr);
    for (int32_t f = 0; f < mesh->face_count; f++) {
        const MeshFace &face = mesh->faces[f];
        if (face.group < 1 || face.group > groups) continue;  // grouped before the call
        BspTriangle t;
        bool valid = true;
        for (int k = 0; k < 3; k++) {
            int32_t v = face.v[k];
            if (v < 0 || v >= mesh->vertex_count) {
                valid = false;
                break;
            }
            t.p[k] = transformed ? mesh->vertices[v].tpos : mesh->vertices[v].pos;
        }
        if (!valid) continue;
        BspPolygon *&polygon = by_group[face.group];
        if (!polygon) {
            polygon = list_node64_append(polygons);
            // The first usable face supplies the normal for the whole group. sign turns only the
            // plane; the triangles keep their winding.
            polygon->normal = geo::scale(transformed ? face.tnormal : face.normal, sign);
        }
        list_edge_append(&polygon->triangles, t);
    }
}

void free_triangles(BspPolygon *polygon) { list_clear(&polygon->triangles); }

// Sends a triangle to the front or back list, cut in three first when the
// plane crosses it and may_cut allows; returns whether it was cut.
bool split_polygon_triangle(const BspTriangle *triangle, float side_bias, Vec3 normal, float dist,
                            List<BspTriangle> *front, List<BspTriangle> *back, bool may_cut) {
    // A bias of -1 puts the threshold at -mesh_weld_epsilon, so a triangle lying in the plane has
    // all three corners in front and goes to the front list whole.
    float threshold = side_bias * mesh_weld_epsilon;
    float d[3];
    int in_front = 0;
    for (int k = 0; k < 3; k++) {
        d[k] = plane_distance(normal, dist, triangle->p[k]);
        if (d[k] > threshold) in_front++;
    }
    if (in_front == 0 || in_front == 3) {
        list_edge_append(in_front == 3 ? front : back, *triangle);
        return false;
    }
    LoneCorner c = find_lone_corner(d, in_front, 0.0f);
    if (near_vertex(c.tk, c.tj, mesh_short_edge_length)) {
        append_by_centroid(*triangle, normal, dist, front, back);
        return false;
    }
    if (!may_cut) {
        report_full_polygon_tree();
        append_by_centroid(*triangle, normal, dist, front, back);
        return false;
    }
    Vec3 p = triangle->p[c.p], k = triangle->p[(c.p + 1) % 3], j = triangle->p[(c.p + 2) % 3];
    Vec3 vk = geo::lerp(p, k, c.tk), vj = geo::lerp(p, j, c.tj);
    // The three pieces keep the triangle's winding. Each goes by its own centroid, not by the side
    // of the lone corner.
    append_by_centroid(BspTriangle{{p, vk, vj}}, normal, dist, front, back);
    append_by_centroid(BspTriangle{{vk, k, j}}, normal, dist, front, back);
    append_by_centroid(BspTriangle{{vk, j, vj}}, normal, dist, front, back);
    return true;
}

// One polygon-tree build: its side bias and the cuts it may still make.
struct PolygonTreeBuild {
    float side_bias;
    int64_t cuts_left;
};

// The tree of the polygons. An owned list (one the build made) is freed as
// soon as it is split, so only the lists still waiting for their subtree are
// held; the caller's own list is left as it is.
BspNode *build_polygon_tree(PolygonTreeBuild *build, List<BspPolygon> *polygons, bool owned) {
    // The list must not be empty: its first polygon supplies the plane, through a corner of its
    // first triangle or, without triangles, through its point. The node is made before an owned
    // list is freed, as splitter refers into that list.
    const BspPolygon &splitter = polygons->first->value;
    Vec3 on_plane = splitter.triangles.first ? splitter.triangles.first->value.p[0] : splitter.point;
    BspNode *node = new_split(splitter.normal, on_plane);
    if (polygons->count == 1) {
        if (owned) bsp_polygon_list_free(polygons);
        node->front = new_leaf(BSP_FRONT_LEAF);
        node->back = new_leaf(BSP_BACK_LEAF);
        return node;
    }
    List<BspPolygon> front_polygons, back_polygons;
    auto split = [&](const BspTriangle &t, List<BspTriangle> *front, List<BspTriangle> *back) {
        // Only real cuts are charged to the build; at 0 the remaining straddling triangles go
        // whole to one side.
        if (split_polygon_triangle(&t, build->side_bias, node->normal, node->dist, front, back, build->cuts_left > 0))
            build->cuts_left--;
    };
    bsp_partition_polygons(polygons, split, &front_polygons, &back_polygons);
    if (owned) bsp_polygon_list_free(polygons);
    // Each child frees the list it is given. The back subtree draws on the shared cuts before the
    // front one does, so swapping the two calls can change the tree.
    node->back = back_polygons.count > 0 ? build_polygon_tree(build, &back_polygons, true) : new_leaf(BSP_BACK_LEAF);
    node->front =
        front_polygons.count > 0 ? build_polygon_tree(build, &front_polygons, true) : new_leaf(BSP_FRONT_LEAF);
    return node;
}

void release_workspace_element(BspWorkspace *ws) { bsp_workspace_release(ws); }

}  // namespace

// Resets the tree pointer and the lists without freeing what they held, so it belongs on a fresh
// or released workspace. The face and vertex arrays and their counts are left alone; bsp_clip_mesh
// sets those itself.
BspWorkspace *bsp_workspace_init(BspWorkspace *ws) {
    ws->tree = nullptr;
    list_init(&ws->spare);
    list_init(&ws->vertices);
    list_init(&ws->inside);
    list_init(&ws->outside);
    list_init(&ws->split);
    list_init(&ws->planes);
    return ws;
}

// Does not free ws->faces or ws->vertex_array, which bsp_clip_mesh releases for itself. The tree
// pointer is nulled so that a second release does not free the nodes twice.
void bsp_workspace_release(BspWorkspace *ws) {
    bsp_free(ws->tree);
    ws->tree = nullptr;
    list_clear(&ws->spare);
    list_node130_clear(&ws->vertices);
    list_csg_face_clear(&ws->inside);
    list_csg_face_clear(&ws->outside);
    list_csg_face_clear(&ws->split);
    list_clear(&ws->planes);
}

// Reads tpos and tnormal, hence the transform first. Group numbers are not cleared, unlike in
// bsp_build_mesh_tree_local, so only a face with group 0 starts a new polygon. ws->tree is
// overwritten, so an earlier tree must already be freed.
void bsp_build_mesh_tree_world(Mesh *mesh, BspWorkspace *ws, float sign) {
    mesh_apply_own_transform(mesh);
    List<BspPolygon> polygons;
    mesh_polygons(mesh, true, sign, &polygons);
    ws->tree = bsp_build_polygon_tree(ws, &polygons, -1.0f);
    bsp_polygon_list_free(&polygons);
}

void bsp_build_mesh_tree_local(Mesh *mesh, BspWorkspace *ws, float sign) {
    for (int32_t f = 0; f < mesh->face_count; f++) mesh->faces[f].group = 0;
    List<BspPolygon> polygons;
    mesh_polygons(mesh, false, sign, &polygons);
    ws->tree = bsp_build_polygon_tree(ws, &polygons, -1.0f);
    bsp_polygon_list_free(&polygons);
}

// Sorts one record by giving it the code of a child: at depth 0, 2 for back and 3 for front, which
// bsp_build_node then looks for at depth 1 as sides 0 and 1. Pieces are appended to the same
// array, which must not move because r refers into it.
void bsp_split_coded_triangle(BspCodedTriangle *records, int32_t index, int32_t *count, int32_t capacity,
                              Vec3 normal, float dist, float side_bias, int32_t depth, int32_t *back_count,
                              int32_t *front_count) {
    BspCodedTriangle &r = records[index];
    const int32_t back_code = 2 * depth + 2, front_code = 2 * depth + 3;
    float threshold = side_bias * mesh_weld_epsilon;
    float d[3];
    int in_front = 0;
    for (int k = 0; k < 3; k++) {
        d[k] = plane_distance(normal, dist, r.p[k]);
        if (d[k] > threshold) in_front++;
    }
    auto send = [&](BspCodedTriangle &rec, bool front) {
        rec.code = front ? front_code : back_code;
        (front ? *front_count : *back_count) += 1;
    };
    if (in_front == 0 || in_front == 3) {
        send(r, in_front == 3);
        return;
    }
    LoneCorner c = find_lone_corner(d, in_front, -1.0f);
    float f = mesh_short_edge_length;
    if (c.tk < f && c.tj < f) {  // the cut passes through P: whole to the side of K and J
        send(r, !c.lone_in_front);
        return;
    }
    if (c.tk > 1.0f - f && c.tj > 1.0f - f) {  // the cut passes through K and J: whole to P's side
        send(r, c.lone_in_front);
        return;
    }
    // A cut needs two more records, as the piece at P reuses this one. With 511 of 512 filled only
    // one is left, so the triangle goes whole to the side of its centroid.
    if (*count + 2 > capacity) {
        static std::atomic<bool> reported{false};
        if (!reported.exchange(true))
            log_message("geometry", "bsp_build_node: no room for the pieces of a cut (%d records); kept whole",
                        capacity);
        send(r, plane_distance(normal, dist, centroid(r.p)) > threshold);
        return;
    }
    Vec3 p = r.p[c.p], k = r.p[(c.p + 1) % 3], j = r.p[(c.p + 2) % 3];
    Vec3 vk = geo::lerp(p, k, c.tk), vj = geo::lerp(p, j, c.tj);
    BspCodedTriangle a = {{vk, k, j}, r.normal, 0};
    BspCodedTriangle b = {{vk, j, vj}, r.normal, 0};
    r.p[0] = p;
    r.p[1] = vk;
    r.p[2] = vj;
    send(r, c.lone_in_front);
    records[*count] = a;
    send(records[*count], !c.lone_in_front);
    records[*count + 1] = b;
    send(records[*count + 1], !c.lone_in_front);
    *count += 2;
}

bool bsp_triangle_centroid_in_front(const BspTriangle *triangle, Vec3 normal, float dist) {
    return plane_distance(normal, dist, centroid(triangle->p)) > mesh_weld_epsilon;
}

void bsp_split_polygon_triangle(const BspTriangle *triangle, float side_bias, Vec3 normal, float dist,
                                List<BspTriangle> *front, List<BspTriangle> *back) {
    split_polygon_triangle(triangle, side_bias, normal, dist, front, back, true);
}

// Returns null for a null or empty list. The cut limit grows with the input but never falls below
// BSP_POLYGON_TREE_CUTS: 1000 triangles ask for 8 * 1000 = 8000 cuts, and the larger number holds.
BspNode *bsp_build_polygon_tree(BspWorkspace *, List<BspPolygon> *polygons, float side_bias) {
    if (!polygons || polygons->count == 0 || !polygons->first) return nullptr;
    int64_t triangles = 0;
    for (ListNode<BspPolygon> *n = polygons->first; n; n = n->next) triangles += n->value.triangles.count;
    PolygonTreeBuild build{side_bias, std::max<int64_t>(BSP_POLYGON_TREE_CUTS, 8 * triangles)};
    return build_polygon_tree(&build, polygons, false);
}

BspNode *bsp_build_node(BspWorkspace *ws, BspCodedTriangle *records, int32_t *count, int32_t capacity,
                        float side_bias, int32_t depth, int32_t side) {
    // Side -1 is for the root and takes every record not yet used; further down, only the exact
    // code given by the parent matches.
    auto takes_part = [&](const BspCodedTriangle &r) { return side == -1 ? r.code >= 0 : r.code == side + 2 * depth; };
    int32_t initial = *count;
    int32_t first = -1;
    for (int32_t i = 0; i < initial; i++)
        if (takes_part(records[i])) {
            first = i;
            break;
        }
    if (first < 0) return nullptr;
    BspCodedTriangle &splitter = records[first];
    // A used record is out for good. Each call that makes a split node consumes one, and the
    // capacity bounds how many can be added.
    splitter.code = -1;
    BspNode *node = new_split(splitter.normal, splitter.p[0]);
    int32_t back_count = 0, front_count = 0;
    // Stops at the count from before the cuts, as appended pieces already carry a child's code.
    for (int32_t i = first + 1; i < initial; i++)
        if (takes_part(records[i]))
            bsp_split_coded_triangle(records, i, count, capacity, node->normal, node->dist, side_bias, depth, &back_count,
                        &front_count);
    if (back_count == 0 && front_count == 0) {
        node->front = new_leaf(BSP_FRONT_LEAF);
        node->back = new_leaf(BSP_BACK_LEAF);
        return node;
    }
    // The back subtree uses up all its records before the front starts, which lets both use the
    // same codes further down. Front records wait meanwhile under a code no deeper level hands
    // out.
    node->back = back_count > 0 ? bsp_build_node(ws, records, count, capacity, side_bias, depth + 1, 0)
                                : new_leaf(BSP_BACK_LEAF);
    node->front = front_count > 0 ? bsp_build_node(ws, records, count, capacity, side_bias, depth + 1, 1)
                                  : new_leaf(BSP_FRONT_LEAF);
    return node;
}

// Makes one plane per contour edge, through the edge and the apex, and builds a tree of them. The
// result is both returned and kept in ws->tree, so it must be freed only once; it is null when
// there are no edges or too many.
BspNode *bsp_build_wedge_tree(BspWorkspace *ws, const Mesh *mesh, const FaceBspGroup *group, float apex_x,
                              float apex_y, float apex_z) {
    // The room covers edges and cut pieces together: 12 edges leave 500 records, enough for 250
    // cuts.
    const int32_t kRecordRoom = 512;
    ws->tree = nullptr;
    if (!group || !group->contours) return nullptr;
    Vec3 apex = {apex_x, apex_y, apex_z};
    int32_t edges = 0;
    for (ListNode<IntList> *loop = group->contours->first; loop; loop = loop->next) edges += loop->value.count;
    if (edges == 0) return nullptr;
    if (edges > kRecordRoom) {
        log_message("geometry", "bsp_build_wedge_tree: group %d has %d contour edges, more than the %d records",
                    group->group, edges, kRecordRoom);
        return nullptr;
    }
    std::vector<BspCodedTriangle> records(static_cast<size_t>(kRecordRoom));
    int32_t count = 0;
    float e = mesh_weld_epsilon;
    auto position = [&](int32_t v) {
        return (v >= 0 && v < mesh->vertex_count) ? mesh->vertices[v].tpos : Vec3{0.0f, 0.0f, 0.0f};
    };
    std::vector<int32_t> loop_vertices;
    for (ListNode<IntList> *loop = group->contours->first; loop; loop = loop->next) {
        loop_vertices.clear();
        for (IntListNode *n = loop->value.first; n; n = n->next) loop_vertices.push_back(n->value);
        size_t n = loop_vertices.size();
        for (size_t i = 0; i < n; i++) {
            Vec3 a = position(loop_vertices[i]), b = position(loop_vertices[(i + 1) % n]);
            BspCodedTriangle &r = records[static_cast<size_t>(count++)];
            // This corner lies just off b towards the apex, so the record is a thin triangle along
            // the edge, yet in the plane of apex, a and b. The splitting plane therefore passes
            // through the apex.
            r.p[0] = geo::add(geo::scale(apex, e), geo::scale(b, 1.0f - e));
            r.p[1] = a;
            r.p[2] = b;
            r.normal = geo::unit(geo::cross(geo::sub(b, apex), geo::sub(a, apex)));
            r.code = 0;
        }
    }
    ws->tree = bsp_build_node(ws, records.data(), &count, kRecordRoom, -1.0f, 0, -1);
    return ws->tree;
}

// Deletes children before their parent, as the links are gone once the node is deleted. The
// caller's own pointer is left dangling and must be cleared or dropped.
void bsp_free(BspNode *node) {
    if (!node) return;
    if (node->kind == BSP_SPLIT) {
        bsp_free(node->back);
        bsp_free(node->front);
    }
    delete node;
}

ListNode<CsgFace> *list_csg_face_append(List<CsgFace> *list, const CsgFace &face) { return list_append(list, face); }
void list_csg_face_clear(List<CsgFace> *list) { list_clear(list); }
ListNode<MeshVertex> *list_node130_append(List<MeshVertex> *list, const MeshVertex &vertex) {
    return list_append(list, vertex);
}
void list_node130_clear(List<MeshVertex> *list) { list_clear(list); }
ListNode<CsgPlane> *list_plane_append(List<CsgPlane> *list, const CsgPlane &plane) { return list_append(list, plane); }

// Null when there is no such node; otherwise a pointer into the list, good only while that node
// exists.
CsgPlane *list_plane_at(List<CsgPlane> *list, int32_t n) {
    ListNode<CsgPlane> *node = list_get_at(list, n);
    return node ? &node->value : nullptr;
}

BspPolygon *list_node64_append(List<BspPolygon> *list) { return &list_append(list, BspPolygon())->value; }

// Hands the triangle nodes over instead of duplicating them. Resetting the source list afterwards
// keeps two lists from owning, and later freeing, the same nodes.
void bsp_polygon_append_taking(List<BspPolygon> *list, const BspPolygon &source, List<BspTriangle> *triangles) {
    BspPolygon *p = list_node64_append(list);
    p->normal = source.normal;
    p->point = source.point;
    p->tag = source.tag;
    p->triangles = *triangles;
    list_init(triangles);
}
void list_node64_clear(List<BspPolygon> *list) { list_clear(list); }

void bsp_polygon_list_free(List<BspPolygon> *list) { list_clear(list, free_triangles); }

void bsp_workspace_list_clear(List<BspWorkspace> *list) { list_clear(list, release_workspace_element); }
