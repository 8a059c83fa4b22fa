// Load-time preparation of first-set objects: binding a mesh to its skeleton
// (nearest bone segment or end point, majority smoothing over neighbours, a
// second bone and fixed weights), fitting a simple shape to every bone, and
// the render object of the part of an object in front of its mirror plane.
#pragma once
#include <cstdint>

#include "base/matrix.h"

struct SceneRecord;
struct Mesh;
struct Skeleton;
struct BoneNode;
struct RenderObject;

constexpr int32_t SCENE_MAX_BONE_SEGMENTS = 128;
constexpr int32_t SKEL_SMOOTH_MAX_NEIGHBOURS = 128;
constexpr int32_t SKEL_SMOOTH_BINS = 32;

// Binds every vertex of the mesh to its nearest bone of the skeleton, placed
// by the matrix; the skeleton's pivots move into place and its own placement
// becomes zero.
void skel_bind_mesh(SceneRecord *scene, Mesh *mesh, Skeleton *skeleton, const Matrix4 *placement);
// Fills bone_segments from the node down (started at the root, which resets
// the count): a segment to every child, a point record for a leaf. Records
// beyond SCENE_MAX_BONE_SEGMENTS are dropped with a message.
void scene_collect_bone_segments(SceneRecord *scene, Skeleton *skeleton, const BoneNode *node,
                                 const Matrix4 *matrix);
// Gives a vertex the first bone that more than two of its neighbours carry;
// true when a vertex changed.
bool mesh_smooth_bone_indices(Mesh *mesh);
// Writes every bone's length, radii and axis from the vertices bound to it.
void skel_fit_bone_shapes(SceneRecord *scene, Skeleton *skeleton, Mesh *mesh, const Matrix4 *placement);
// The render object of the faces in front of the mesh's first plane (normals
// by group, unlit format), or `object` when there is no such face or plane.
RenderObject *scene_build_plane_part_object(SceneRecord *scene, Mesh *mesh, RenderObject *object);
// The same for lightmapped objects.
RenderObject *scene_build_plane_part_object_lit(SceneRecord *scene, Mesh *mesh, RenderObject *object);
