// Compact BSP volumes: a region of space as a list of compact BSP trees. A
// point belongs to the volume when it lies inside every tree; a volume without
// trees contains every point. The scene keeps one per light slot and one for
// the sun; the point test runs per frame for world objects and characters.
#pragma once
#include <cstdint>

#include "base/list.h"
#include "base/matrix.h"
#include "geometry/bsp_tree.h"

constexpr uint8_t BSP_COMPACT_SPLIT = 255;
constexpr uint8_t BSP_COMPACT_OUTSIDE = 0;  // front leaf
constexpr uint8_t BSP_COMPACT_INSIDE = 1;   // back leaf

struct BspCompactNode {
    uint8_t kind = BSP_COMPACT_OUTSIDE;
    uint8_t tag = 0;                    // low byte of the source polygon's tag
    BspCompactNode *front = nullptr;    // split nodes only
    BspCompactNode *back = nullptr;
    Vec3 normal = {};                   // unit plane normal
    float dist = 0.0f;                  // d = -(normal . point on the plane)
};

struct BspVolume {
    List<BspCompactNode *> trees;       // roots
    int32_t zone = 0;                   // light volumes: the zone holding the light
    int32_t zone2 = 0;                  // written with zone by the light-zone assignment
    List<MeshVertex> work_vertices;     // emptied by the release, never filled here
    List<CsgFace> work_faces_a;
    List<CsgFace> work_faces_b;
    List<CsgFace> work_faces_c;
    IntList work_pairs;
    float scale = 1.0f;                 // the light and sun volume builders store 2.0
};

// Empties the six lists and sets scale to 1.0.
void bsp_volume_init(BspVolume *volume);
// Compact tree of a polygon list (normals need not be unit length; each
// polygon's point lies on its plane); null for an empty list. The list stays
// the caller's; the caller appends the root to a volume's trees. Its cuts are
// bounded as bsp_build_polygon_tree's are.
BspCompactNode *bsp_volume_build(List<BspPolygon> *polygons);
// Sends one triangle to the front or back list, or cuts it and sends the
// pieces, each by its centroid.
void bsp_split_compact_triangle(const BspTriangle *triangle, Vec3 normal, float dist, List<BspTriangle> *front,
                                List<BspTriangle> *back);
// Whether the triangle's centroid is in front of the plane by the fixed
// threshold -1e-5.
bool bsp_triangle_centroid_in_front_f(const BspTriangle *triangle, Vec3 normal, float dist);
// True when the point lies inside every tree (always for an empty volume).
bool bsp_point_inside_volume(const BspVolume *volume, float x, float y, float z);
// Frees every tree and empties the lists; the volume can be filled again.
void bsp_volume_free(BspVolume *volume);
// Frees a tree: front subtree, back subtree, then the node.
void bsp_compact_tree_free(BspCompactNode *node);
