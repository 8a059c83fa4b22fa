// Bone hierarchies. A scene object can carry a skeleton: a tree of BoneNode
// records, each with a pivot, a rest orientation, key tracks of 128 entries and
// a fitted bone shape, plus two per-bone matrix tables indexed by bone id. The
// scene file's skeleton section stores one bone block per skeleton, which
// skel_load reads; its bone section builds plain bone lists with
// skel_bone_init and skel_add_child.
//
// Bone blocks come from scene files, that is from outside: the bone count, the
// link records and every parent and child id are checked, and a block whose
// links do not form one tree over all its bones is rejected.
#pragma once
#include <cstdint>
#include <cstdio>

#include "base/matrix.h"

constexpr int SKEL_MAX_BONES = 64;     // bones of one skeleton
constexpr int SKEL_MAX_CHILDREN = 16;  // children of one bone
constexpr int SKEL_KEY_COUNT = 128;    // entries of each key track

// Bone block versions: 1001 is the short layout (no extra, scale, angle keys
// or scale keys); every other version (0, 1002) is the full one.
constexpr int32_t SKEL_VERSION_SHORT = 1001;

struct BoneNode {
    int32_t id = 0;                       // index into the per-id tables
    Vec3 position = {};                   // pivot
    Quaternion rotation = {1, 0, 0, 0};
    Vec3 angles = {};                     // Euler angles in degrees
    Vec3 scale = {1, 1, 1};
    Vec3 extra = {};                      // kept with the bone in the file
    Vec3 rest_position = {};
    Quaternion rest_rotation = {1, 0, 0, 0};
    Vec3 rest_angles = {};
    Vec3 rest_scale = {1, 1, 1};
    Vec3 rest_extra = {};
    uint8_t flag = 0;
    Quaternion rotation_keys[SKEL_KEY_COUNT];
    Vec3 position_keys[SKEL_KEY_COUNT];
    Vec3 angle_keys[SKEL_KEY_COUNT];
    Vec3 scale_keys[SKEL_KEY_COUNT];
    BoneNode *parent = nullptr;
    BoneNode *children[SKEL_MAX_CHILDREN] = {};
    // Bone shape, written by the shape fitting of the scene loader.
    float length = 0.0f;
    float radii[4] = {};
    Vec3 axis = {};
    int32_t child_count = 0;
};

struct Skeleton {
    BoneNode *root = nullptr;             // owned
    Matrix4 *bone_matrices = nullptr;     // bone_count entries (new[]), written by skel_compose_matrices
    Matrix4 *file_matrices = nullptr;     // bone_count entries (new[]), read from the file
    Vec3 position = {};                   // placement of the skeleton
    Vec3 angles = {};                     // orientation, Euler angles in degrees
    int32_t bound = 0;                    // 1 when a mesh has been bound to the skeleton
    int32_t bone_count = 0;               // highest bone id + 1: the size of both tables
};

// Initialises a node: the id, pivot 0, identity rotation, angles 0, scale 1,
// the same rest values, key tracks of identity rotations, zero positions and
// angles and unit scales, no parent and no children. Returns the node.
BoneNode *skel_bone_init(BoneNode *node, int32_t id);
// A new node (new) initialised with the id.
BoneNode *skel_bone_new(int32_t id);

// Sets *out to the node of the subtree that has the id (ids are unique within
// a skeleton); *out is left alone when none has. The search does not descend
// below a node that matches.
void skel_find_bone(const Skeleton *skeleton, BoneNode *node, BoneNode **out, int32_t id);
// Raises *n to id + 1 for every node of the subtree.
void skel_max_bone_id(const BoneNode *node, int32_t *n);
// Appends the child unless it is already among the node's children or the node
// has 16 children; true when appended. The child's parent is not touched.
bool skel_add_child(BoneNode *node, BoneNode *child);
// Deletes the subtree, children first; null is ignored.
void skel_free_tree(BoneNode *node);
// Deletes the tree and both matrix tables; the record is empty afterwards.
void skel_release(Skeleton *skeleton);

// Reads one bone block from the file in the layout of the version into the
// skeleton (whose tree and tables must be empty) and returns whether `bound` is
// 1. *ok (when given) is false when the block is truncated or malformed: the
// skeleton is then left empty and the file position is undefined.
bool skel_load(Skeleton *skeleton, FILE *file, int32_t version, bool *ok = nullptr);

// skel_compose_matrices from the root with the identity.
void skel_compose_matrices_root(Skeleton *skeleton);
// bone_matrices[id] = T(-pivot) x R(angles) x Q(rotation) x T(pivot) x parent
// for every node of the subtree.
void skel_compose_matrices(Skeleton *skeleton, const BoneNode *node, const Matrix4 *parent);
// Moves every pivot of the subtree by its composed matrix and resets its
// angles and rotation.
void skel_apply_bone_matrices(Skeleton *skeleton, BoneNode *node);
// Moves every pivot of the subtree by the matrix.
void skel_transform_tree(Skeleton *skeleton, const Matrix4 *matrix, BoneNode *node);
