// The lit regions of the sun and of every light as compact BSP volumes. The
// faces that turn away from a light source are grouped into coplanar patches,
// each patch is cut into parts of at most six faces, and every part becomes
// one tree: a prism whose sides run from the part's outline away from the
// light and whose cap is the part itself. A point is lit when it lies inside
// every tree of the volume (outside every shadow prism).
//
// The builders work in the scene's work builder and use the first-set
// objects' `zone` and `mark` fields as marks: main thread only.
#pragma once
#include <cstdint>

#include "base/list.h"
#include "base/matrix.h"
#include "geometry/bsp_tree.h"

struct SceneRecord;

// One edge of a part's outline. Keys are the builder vertex indices of the
// edge's ends; `used` marks it once a loop has taken it.
struct OutlineEdge {
    Vec3 start;
    Vec3 end;
    int32_t neighbour;  // face across the edge, -1 none
    int32_t start_key;
    int32_t end_key;
    int32_t used;
};

// Point lists of the outline loops.
ListNode<Vec3> *list_point_append(List<Vec3> *list, Vec3 point);
// Point n through the list's cached cursor; null outside the list.
Vec3 *list_point_at(List<Vec3> *list, int32_t n);
// Appends a copy of the edge with `used` cleared.
ListNode<OutlineEdge> *list_segment_append(List<OutlineEdge> *list, const OutlineEdge &edge);

// The first unused outline edge (list order) whose start key is `key`, or
// null; it becomes the list's cursor.
OutlineEdge *scene_find_next_outline_edge(SceneRecord *scene, int32_t key);
// Chains the scene's outline edges into loops and appends one side polygon
// (tag 1) per edge of every closed loop of more than two points: extruded
// along the sun direction, or away from the light at `light`. Returns the
// number of side polygons appended. Every edge ends up used.
int32_t scene_outline_sides_sun(SceneRecord *scene, List<BspPolygon> *polygons);
int32_t scene_outline_sides_light(SceneRecord *scene, List<BspPolygon> *polygons, Vec3 light);

// Rebuilds the sun volume from the zones and the objects they hold or link
// to. `plant_mode` is the scene's plant mode (1 leaves plants out).
void scene_build_face_patches(SceneRecord *scene, int32_t plant_mode);
// Rebuilds light_volumes[light] from the objects within reach of the light
// (2 x fade distance x factor). A light outside the renderer's light table is
// refused with a message and its volume is left alone.
void scene_build_face_patches_at(SceneRecord *scene, int32_t light, float factor);
// Fills the work builder with the geometry that can shadow a light at p in
// zone z: the objects the light reaches within `reach`, through the
// visibility matrix when there is one, else through seven zone links. Returns
// false (with a message, and an emptied builder) when the geometry does not
// fit the builder.
bool scene_gather_light_meshes(SceneRecord *scene, int32_t zone, Vec3 p, float reach);
