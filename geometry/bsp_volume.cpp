// Compact BSP trees and the volumes made of them.
#include "geometry/bsp_volume.h"

#include <algorithm>
#include <atomic>

#include "base/log.h"
#include "geometry/geometry_vec.h"

namespace {

using geo::plane_distance;

// Builds compact BSP trees from polygon lists, tests points against volumes made of them, and
// frees them. bsp_volume_build hands the list and one allowance of cuts to build_volume_tree,
// which takes the first polygon's plane for the node, sorts the triangles of the others to its two
// sides through split_compact, and recurses into a side that received polygons. The lists made on
// the way belong to the build and are freed during it. bsp_point_inside_volume later walks the
// trees from root to leaf and gives up at the first leaf that is not inside.
constexpr float kCentroidThreshold = -1e-5f;

BspCompactNode *new_leaf(uint8_t kind) {
    BspCompactNode *node = new BspCompactNode();
    node->kind = kind;
    return node;
}

float clamp01(float t) { return t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t); }

// The triangle goes into exactly one of the two lists, so a split neither drops nor doubles a
// piece.
void append_by_centroid(const BspTriangle &t, Vec3 normal, float dist, List<BspTriangle> *front,
                        List<BspTriangle> *back) {
    list_edge_append(bsp_triangle_centroid_in_front_f(&t, normal, dist) ? front : back, t);
}

// The exchange lets one caller through for the life of the process, even with builds on several
// threads, so thousands of refused cuts log a single line.
void report_full_volume_tree() {
    static std::atomic<bool> reported{false};
    if (!reported.exchange(true))
        log_message("geometry", "bsp_volume_build: the cuts of one tree reached their room; the rest kept whole");
}

// Sends a triangle to the front or back list, cut in three first when the
// plane crosses it and may_cut allows; returns whether it was cut.
bool split_compact(const BspTriangle *triangle, Vec3 normal, float dist, List<BspTriangle> *front,
                   List<BspTriangle> *back, bool may_cut) {
    const float e = mesh_weld_epsilon, g = mesh_coincident_distance;
    float d[3];
    int in_front = 0;
    for (int k = 0; k < 3; k++) {
        d[k] = plane_distance(normal, dist, triangle->p[k]);
        // A corner less than e behind the plane still counts as front, so a triangle that touches
        // the plane from the front goes there whole.
        if (d[k] > -e) in_front++;
    }
    if (in_front == 0 || in_front == 3) {
        list_edge_append(in_front == 3 ? front : back, *triangle);
        return false;
    }
    // The lone corner: the vertex alone on its side.
    float sign = in_front == 1 ? 1.0f : -1.0f;
    // With one corner in front, sign makes this the largest distance; with two, the smallest.
    // Distances 3, -1 and -3 give lone = 0.
    int lone = 0;
    for (int k = 1; k < 3; k++)
        if (d[k] * sign > d[lone] * sign) lone = k;
    // Taking the other two corners in cyclic order keeps the winding of the pieces.
    int ki = (lone + 1) % 3, ji = (lone + 2) % 3;
    // Fraction along the edge, from the lone corner, where the distance reaches zero: 3 and -1
    // give 3 / 4 = 0.75. Sides are divided at -e and not at zero, so both ends may lie behind the
    // plane: -0.5e and -3e give -0.2, which the clamp brings to 0.
    float tk = (d[lone] - d[ki]) != 0.0f ? clamp01(d[lone] / (d[lone] - d[ki])) : 0.0f;
    float tj = (d[lone] - d[ji]) != 0.0f ? clamp01(d[lone] / (d[lone] - d[ji])) : 0.0f;
    bool k_low = tk < g, k_high = tk > 1.0f - g, j_low = tj < g, j_high = tj > 1.0f - g;
    // Both crossings fall next to corners, so the plane just touches a corner or runs along an
    // edge, and a cut would leave slivers.
    if ((k_low && j_low) || (k_high && j_high) || (k_low && j_high) || (k_high && j_low)) {
        append_by_centroid(*triangle, normal, dist, front, back);
        return false;
    }
    // Tested after the corner cases, so the message is tied to a cut that was really needed.
    if (!may_cut) {
        report_full_volume_tree();
        append_by_centroid(*triangle, normal, dist, front, back);
        return false;
    }
    Vec3 p = triangle->p[lone], k = triangle->p[ki], j = triangle->p[ji];
    Vec3 vk = geo::add(geo::scale(p, 1.0f - tk), geo::scale(k, tk));
    Vec3 vj = geo::add(geo::scale(p, 1.0f - tj), geo::scale(j, tj));
    // The corner piece comes first, then the quad vk, k, j, vj as two triangles.
    append_by_centroid(BspTriangle{{p, vk, vj}}, normal, dist, front, back);
    append_by_centroid(BspTriangle{{vk, k, j}}, normal, dist, front, back);
    append_by_centroid(BspTriangle{{vk, j, vj}}, normal, dist, front, back);
    return true;
}

// The tree of the polygons, with the cuts it may still make in *cuts_left. An
// owned list (one the build made) is freed as soon as it is split; the
// caller's own list is left as it is.
BspCompactNode *build_volume_tree(List<BspPolygon> *polygons, bool owned, int64_t *cuts_left) {
    // This reference points into the list, so nothing may read it once an owned list is freed.
    // Each level uses up this polygon, and a side gets at most one polygon from each of the
    // others, so the lists shrink and the recursion ends.
    const BspPolygon &splitter = polygons->first->value;
    BspCompactNode *node = new BspCompactNode();
    node->kind = BSP_COMPACT_SPLIT;
    // A zero normal stays zero: every point is then on the plane (front side).
    node->normal = geo::unit(splitter.normal);
    node->dist = -geo::dot(node->normal, splitter.point);
    node->tag = static_cast<uint8_t>(splitter.tag & 0xFF);
    if (polygons->count == 1) {
        if (owned) bsp_polygon_list_free(polygons);
        node->front = new_leaf(BSP_COMPACT_OUTSIDE);
        node->back = new_leaf(BSP_COMPACT_INSIDE);
        return node;
    }
    List<BspPolygon> front_polygons, back_polygons;
    auto split = [&](const BspTriangle &t, List<BspTriangle> *front, List<BspTriangle> *back) {
        // The whole recursion shares this counter, so cuts spent in the front subtree are no
        // longer available to the back one.
        if (split_compact(&t, node->normal, node->dist, front, back, *cuts_left > 0)) --*cuts_left;
    };
    bsp_partition_polygons(polygons, split, &front_polygons, &back_polygons);
    if (owned) bsp_polygon_list_free(polygons);
    node->front = front_polygons.count > 0 ? build_volume_tree(&front_polygons, true, cuts_left)
                                           : new_leaf(BSP_COMPACT_OUTSIDE);
    node->back =
        back_polygons.count > 0 ? build_volume_tree(&back_polygons, true, cuts_left) : new_leaf(BSP_COMPACT_INSIDE);
    return node;
}

}  // namespace

void bsp_volume_init(BspVolume *volume) {
    list_init(&volume->trees);
    list_init(&volume->work_vertices);
    list_init(&volume->work_faces_a);
    list_init(&volume->work_faces_b);
    list_init(&volume->work_faces_c);
    list_init(&volume->work_pairs);
    volume->scale = 1.0f;
}

// The threshold lies just behind the plane, so a centroid exactly on it counts as front.
bool bsp_triangle_centroid_in_front_f(const BspTriangle *triangle, Vec3 normal, float dist) {
    return plane_distance(normal, dist, geo::centroid(triangle->p)) > kCentroidThreshold;
}

// Works without an allowance: a needed cut is made however many came before.
void bsp_split_compact_triangle(const BspTriangle *triangle, Vec3 normal, float dist, List<BspTriangle> *front,
                                List<BspTriangle> *back) {
    split_compact(triangle, normal, dist, front, back, true);
}

BspCompactNode *bsp_volume_build(List<BspPolygon> *polygons) {
    if (!polygons || polygons->count == 0 || !polygons->first) return nullptr;
    int64_t triangles = 0;
    for (ListNode<BspPolygon> *n = polygons->first; n; n = n->next) triangles += n->value.triangles.count;
    // 5000 triangles allow 40000 cuts; up to 2500 triangles the fixed 20000 applies.
    int64_t cuts_left = std::max<int64_t>(BSP_POLYGON_TREE_CUTS, 8 * triangles);
    return build_volume_tree(polygons, false, &cuts_left);
}

// A point less than the weld epsilon behind a plane takes the front branch, as corners do in
// split_compact. A null root, which bsp_volume_build returns for an empty list, is skipped and so
// does not restrict the volume.
bool bsp_point_inside_volume(const BspVolume *volume, float x, float y, float z) {
    const float threshold = -mesh_weld_epsilon;
    for (const ListNode<BspCompactNode *> *n = volume->trees.first; n; n = n->next) {
        const BspCompactNode *node = n->value;
        if (!node) continue;
        while (node->kind == BSP_COMPACT_SPLIT) {
            float s = node->normal.x * x + node->normal.y * y + node->normal.z * z + node->dist;
            node = s > threshold ? node->front : node->back;
            if (!node) return false;  // a damaged tree contains nothing
        }
        if (node->kind != BSP_COMPACT_INSIDE) return false;
    }
    return true;
}

void bsp_compact_tree_free(BspCompactNode *node) {
    if (!node) return;
    if (node->kind == BSP_COMPACT_SPLIT) {
        bsp_compact_tree_free(node->front);
        bsp_compact_tree_free(node->back);
    }
    delete node;
}

// The roots are freed before the list is cleared, since the list is the way to them. zone, zone2
// and scale keep their values.
void bsp_volume_free(BspVolume *volume) {
    for (ListNode<BspCompactNode *> *n = volume->trees.first; n; n = n->next) bsp_compact_tree_free(n->value);
    list_clear(&volume->trees);
    list_clear(&volume->work_vertices);
    list_clear(&volume->work_faces_a);
    list_clear(&volume->work_faces_b);
    list_clear(&volume->work_faces_c);
    list_clear(&volume->work_pairs);
}
