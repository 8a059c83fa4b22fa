// The face BSP of one mesh: an axis-aligned partition of its faces, built once
// in the mesh's own coordinates and queried with a placement matrix, so that a
// moving object needs no rebuild. Every physics collider embeds one tree record
// and owns it.
//
// A static tree partitions face indices (the physics' static colliders ask it
// for the faces near a sphere); a group tree first gathers the faces into
// smoothing groups with their boundary loops and partitions the groups (the
// renderer's light projection asks it for the groups inside a pyramid).
#pragma once
#include <cstdint>

#include "base/list.h"
#include "base/matrix.h"

struct Mesh;
struct BspWorkspace;
struct FaceBspNode;

// A smoothing group: its faces and boundary loops.
struct FaceBspGroup {
    IntList faces;                     // face indices in face order
    List<IntList> *contours = nullptr; // boundary loops as vertex indices
    Vec3 normal = {};                  // normal of the first face
    int32_t group = 0;                 // 1, 2, 3 ... in order of creation
    int32_t texture = 0;               // first face's texture
    int32_t lightmap_block = 0;        // first face's direction_block minus 1
    int32_t source_group = 0;          // first face's group before the grouping (low 16 bits)
    List<BspWorkspace> chain;          // workspaces hung on the group; released with it
};

constexpr int32_t FACE_BSP_SPLIT = 1;
constexpr int32_t FACE_BSP_LEAF = 2;

struct FaceBspNode {
    int32_t kind = FACE_BSP_LEAF;
    Vec3 normal = {};                      // split axis as a unit vector
    Vec3 point = {};                       // split point
    FaceBspNode *front = nullptr;          // axis coordinate greater than the split point's
    FaceBspNode *back = nullptr;
    IntList *faces = nullptr;              // leaf: face indices
    List<FaceBspGroup> *groups = nullptr;  // leaf of a group tree: copies of its groups
};

struct FaceBspTree {
    FaceBspNode *root = nullptr;
    List<int32_t> *hits = nullptr;             // face indices of the last near-plane query
    List<FaceBspGroup> *groups = nullptr;      // every group of a group tree (null for static trees)
    List<FaceBspGroup *> *found = nullptr;     // groups of the last classification or gathering
};

// ---- Building ----

// Partitions all faces of the mesh (depth budget 10).
void bsp_build_static(FaceBspTree *tree, Mesh *mesh);
// Gathers the faces into smoothing groups and partitions the groups (depth
// budget 6). Each face's attr is left holding the low 16 bits of its group. A
// mesh without faces leaves the record empty.
void bsp_build_groups(FaceBspTree *tree, Mesh *mesh);

// ---- Queries ----

// Replaces hits by the face indices of every leaf whose cell the sphere (in the
// frame the matrix places the mesh at) may touch, each once.
IntList *bsp_collect_near_plane(FaceBspTree *tree, float x, float y, float z, float radius, const Matrix4 *matrix);
// Replaces found by the groups of every leaf below `node` that the five points
// (a pyramid's apex and four corners) may reach, each group number once.
List<FaceBspGroup *> *bsp_classify(FaceBspTree *tree, FaceBspNode *node, const Vec3 points[5], const Matrix4 *matrix);
// Replaces found by every group of the tree, in order.
List<FaceBspGroup *> *bsp_gather_list(FaceBspTree *tree);

// ---- Groups and releases ----

// Deep copy of faces, contours, normal and the four words after it; the
// destination's chain is left empty. The destination must be empty.
void bsp_copy_group(FaceBspGroup *destination, const FaceBspGroup *source);
FaceBspGroup *list_bsp_leaf_append(List<FaceBspGroup> *list);
void bsp_leaf_release(FaceBspGroup *group);
void list_bsp_leaf_clear(List<FaceBspGroup> *list);
// Frees the workspaces of a group's chain (their plane lists and trees).
void bsp_leaf_release_chain(FaceBspGroup *group);
// Frees the chains of every group held by the leaves below node.
void bsp_tree_release_leaves(FaceBspTree *tree, FaceBspNode *node);
void bsp_node_free(FaceBspNode *node);
// Frees the groups, the found list, the node tree and the hits; the record is
// left empty.
void bsp_tree_destroy(FaceBspTree *tree);

// ---- Edge work set of the boundary search ----

struct MeshEdgePair {
    int32_t from;
    int32_t to;
};

// Pending and done edges; both arrays are owned by whoever set them up.
struct MeshWorkset {
    MeshEdgePair *pending = nullptr;
    int32_t pending_count = 0;
    MeshEdgePair *done = nullptr;
    int32_t done_count = 0;
};

// Moves pending entry i to the end of the done array, closing the gap.
void mesh_workset_move_entry(MeshWorkset *set, int32_t i);
