// Build-form BSP trees: plane-partition trees of meshes, polygon lists and
// coded triangles, with the working record and face record that the clipping
// and the solid boolean share.
//
// Convention of every tree: a point p is in front of a node's plane when
// n.p + d exceeds the side threshold; front leaves are outside the solid, back
// leaves inside (face normals point out of a closed mesh).
#pragma once
#include <cstdint>

#include "base/list.h"
#include "base/matrix.h"
#include "geometry/mesh.h"

struct FaceBspGroup;

constexpr int32_t BSP_SPLIT = 1;
constexpr int32_t BSP_FRONT_LEAF = 2;  // outside
constexpr int32_t BSP_BACK_LEAF = 3;   // inside

struct BspNode {
    BspNode *front = nullptr;  // split nodes only
    BspNode *back = nullptr;
    Vec3 normal = {};
    float dist = 0.0f;         // d = -(normal . point on the plane)
    int32_t kind = BSP_FRONT_LEAF;
};

struct BspTriangle {
    Vec3 p[3];
};
static_assert(sizeof(BspTriangle) == 36, "triangles go into the 36-byte edge list");

// One plane's worth of triangles.
struct BspPolygon {
    List<BspTriangle> triangles;
    Vec3 normal = {};
    Vec3 point = {};   // a point on the plane (read by the compact builder)
    int32_t tag = 0;   // carried into compact nodes
};

// Input record of bsp_build_node. code >= 0: 2 x depth + side (0 back, 1 front)
// of the node being built; -1: the record has become a splitting plane.
struct BspCodedTriangle {
    Vec3 p[3];
    Vec3 normal;
    int32_t code;
};

// A face of the clipping and the boolean.
struct CsgFace {
    int32_t v[3];
    int32_t texture;
    int32_t lightmap_block;
    int16_t code;        // side code of the clipping, or the face's group through the boolean
    uint8_t split;       // 1 on pieces the clipping made
    uint8_t mode;        // draw mode carried by the boolean
    Vec3 normal;
    MeshVertex *vp[3];
};

// A plane in double precision: unit normal a, b, c and constant d.
struct CsgPlane {
    double a, b, c, d;
};

// The working record of one clipping or boolean operation.
struct BspWorkspace {
    BspNode *tree = nullptr;
    IntList spare;
    List<MeshVertex> vertices;    // output vertices of the boolean
    List<CsgFace> inside;         // faces that reached back leaves
    List<CsgFace> outside;        // faces that reached front leaves
    List<CsgFace> split;          // faces after the plane-by-plane split
    CsgFace *faces = nullptr;     // face array of the clipping
    int32_t face_count = 0;
    int32_t vertex_count = 0;
    MeshVertex *vertex_array = nullptr;  // vertex array of the clipping
    List<CsgPlane> planes;        // distinct planes of tree
};

// Sets tree to null and empties the six lists; the arrays and counts are left
// for their users to set. Returns ws.
BspWorkspace *bsp_workspace_init(BspWorkspace *ws);

// The tree of a mesh, one plane per group of coplanar faces, stored in ws->tree
// (null without faces). sign (+1 or -1) multiplies every normal; -1 turns the
// solid inside out. The world form transforms the mesh by its own placement
// first; the local form uses object space and clears the face groups first.
// The group numbers stay in the faces.
void bsp_build_mesh_tree_world(Mesh *mesh, BspWorkspace *ws, float sign);
void bsp_build_mesh_tree_local(Mesh *mesh, BspWorkspace *ws, float sign);

// Tree of a polygon list (the first polygon splits first); null for an empty
// list. The list is the caller's. Callers pass side_bias -1. Splitting may cut
// triangles again and again when planes nearly meet (the pieces of one grow
// with every plane below it): one tree makes at most the larger of
// BSP_POLYGON_TREE_CUTS and 8 cuts per triangle given, and from then on a
// triangle the plane crosses goes whole to the side of its centroid, with a
// message.
constexpr int64_t BSP_POLYGON_TREE_CUTS = 20000;
BspNode *bsp_build_polygon_tree(BspWorkspace *ws, List<BspPolygon> *polygons, float side_bias);
// Sends one triangle to the front list, the back list, or cuts it and sends
// the pieces, each by its centroid.
void bsp_split_polygon_triangle(const BspTriangle *triangle, float side_bias, Vec3 normal, float dist,
                                List<BspTriangle> *front, List<BspTriangle> *back);
// Whether the triangle's centroid lies more than the weld epsilon in front.
bool bsp_triangle_centroid_in_front(const BspTriangle *triangle, Vec3 normal, float dist);

// Tree of the coded triangles records[0 .. *count - 1]; pieces that splitting
// makes are appended (up to capacity; beyond it a record is kept whole on the
// side of its centroid, with a message). Callers pass depth 0 and side -1.
BspNode *bsp_build_node(BspWorkspace *ws, BspCodedTriangle *records, int32_t *count, int32_t capacity,
                        float side_bias, int32_t depth, int32_t side);

// Splits record `index` by the plane: it goes whole to one side (code
// 2 x depth + 2 back, 2 x depth + 3 front, counted in back_count or
// front_count), or is cut with two pieces appended at *count.
void bsp_split_coded_triangle(BspCodedTriangle *records, int32_t index, int32_t *count, int32_t capacity,
                              Vec3 normal, float dist, float side_bias, int32_t depth, int32_t *back_count,
                              int32_t *front_count);

// The wedge tree of a face group: one plane through the apex and each edge of
// each contour loop (transformed positions). Stored in ws->tree and returned;
// null when the group has no edges or a loop is longer than the record room.
BspNode *bsp_build_wedge_tree(BspWorkspace *ws, const Mesh *mesh, const FaceBspGroup *group, float apex_x,
                              float apex_y, float apex_z);

// Frees a tree: back subtree, front subtree, then the node.
void bsp_free(BspNode *node);

// Releases a workspace's tree and lists (the arrays are their users').
void bsp_workspace_release(BspWorkspace *ws);

// ---- Lists of the BSP records ----

ListNode<CsgFace> *list_csg_face_append(List<CsgFace> *list, const CsgFace &face);
void list_csg_face_clear(List<CsgFace> *list);
// The workspace's vertex list (BspWorkspace::vertices): the boolean's output
// vertices (copies of the meshes' vertices and the points the cuts make), which
// its faces point into.
ListNode<MeshVertex> *list_node130_append(List<MeshVertex> *list, const MeshVertex &vertex);
void list_node130_clear(List<MeshVertex> *list);
ListNode<CsgPlane> *list_plane_append(List<CsgPlane> *list, const CsgPlane &plane);
// Element n through the list's cached position; null (cache dropped) when out of range.
CsgPlane *list_plane_at(List<CsgPlane> *list, int32_t n);
// Polygon lists of the polygon-tree builder (BspPolygon: a plane, a tag and
// its triangles). Appends an empty polygon and returns it.
BspPolygon *list_node64_append(List<BspPolygon> *list);
// Appends a polygon with the source's plane and tag that takes the nodes of
// `triangles` over; the triangle list is left empty.
void bsp_polygon_append_taking(List<BspPolygon> *list, const BspPolygon &source, List<BspTriangle> *triangles);
// Deletes the polygon nodes; their triangle lists must have been freed.
void list_node64_clear(List<BspPolygon> *list);
// Frees every polygon's triangles, then the nodes.
void bsp_polygon_list_free(List<BspPolygon> *list);
// The split step of the polygon-tree builders: the triangles of every polygon
// after the first go through split(triangle, front, back), which appends the
// triangle or its pieces to the front or back triangle list; each side's
// triangles become a polygon of the same plane and tag in that side's list.
template <class Split>
void bsp_partition_polygons(const List<BspPolygon> *polygons, Split split, List<BspPolygon> *front_polygons,
                            List<BspPolygon> *back_polygons) {
    List<BspTriangle> front, back;
    for (ListNode<BspPolygon> *n = polygons->first->next; n; n = n->next) {
        for (ListNode<BspTriangle> *t = n->value.triangles.first; t; t = t->next) split(t->value, &front, &back);
        if (back.count > 0) bsp_polygon_append_taking(back_polygons, n->value, &back);
        if (front.count > 0) bsp_polygon_append_taking(front_polygons, n->value, &front);
    }
}
// Releases every workspace of the list (bsp_workspace_release), then the nodes.
void bsp_workspace_list_clear(List<BspWorkspace> *list);
