// Point and segment queries of the loaded scene: the zone holding a point or a
// movable object, whether a point receives sunlight, segment crossings of a
// quadrilateral, projection onto a segment; and three small helpers of the
// loader and the draw passes (the untransformed box of a mesh, a descending
// pair sort, the look-along view matrix).
//
// The queries read the first set's boxes and transformed vertices as the
// loader left them. The segment probes write the meshes' hit fields, and the
// projection writes the scene's `projected_point`: main thread only.
#pragma once
#include <cstdint>

struct Mesh;
struct SceneRecord;

// A (key, value) pair of scene_sort_pairs_desc.
struct SceneSortPair {
    float key;
    int32_t value;
};

// The first-set object holding the point: a non-zone box strictly holding
// it, else a zone (y from 4 above its box to its floor), else a non-zone
// whose floor lies below the point, else the object whose position is
// nearest. -1 for an empty first set or when everything is 10,000,000 away.
int32_t scene_find_zone_at_point(SceneRecord *scene, float x, float y, float z);
// The zone a movable object at the point stands in: the highest room floor
// under it or the nearest zone around it, arbitrated by segment probes toward
// the nearer of the two; else a zone within 6 in x and z; else -1.
int32_t scene_find_object_zone(SceneRecord *scene, float x, float y, float z);
// Whether the point receives sunlight: the shadow grid when one exists, else
// the sun volume and then the plants within 20 of the point (by their leaf box
// or, with plant_point_test set, their shadow map). An empty first set is all
// sunlit.
bool scene_test_point(float x, float y, float z, SceneRecord *scene);
// Bit 0 of the shadow-grid cell holding the point (coordinates clamped into
// the grid). The grid must exist.
bool scene_shadow_grid_sun_bit(const SceneRecord *scene, float x, float y, float z);
// Whether the sun ray to the point (from 1000 back along the sun direction)
// crosses the leaf box of plant entry j; never for a plant without leaves.
bool plant_blocks_sun_box(const float point[3], const SceneRecord *scene, int32_t plant);
// As plant_blocks_sun_box, and then the plant's shadow map must be denser
// than 128 where the ray crosses the plane through the leaves' middle.
bool plant_blocks_sun_map(const SceneRecord *scene, int32_t plant, const float point[3]);
// Whether the segment p0-p1 crosses the quadrilateral q0..q3 of normal n: its
// ends strictly on opposite sides of the plane, the crossing inside all four
// edges (within mesh_weld_epsilon).
bool scene_segment_hits_quad(const float p0[3], const float p1[3], const float q0[3], const float q1[3],
                             const float q2[3], const float q3[3], const float n[3]);
// The foot of p on the line a-b goes to `projected_point`; true when it lies
// at 0 <= t < 1 along the segment. A segment of zero length gives false and
// leaves `projected_point` alone.
bool scene_project_point_on_segment(SceneRecord *scene, const float a[3], const float b[3], const float p[3]);
// Largest key first, by exchange: equal keys are never exchanged.
void scene_sort_pairs_desc(SceneSortPair *pairs, int32_t count);
// Stores eye and target and rebuilds `view_matrix` looking from eye to target.
void scene_set_view_axis(SceneRecord *scene, const float eye[3], const float target[3]);
// `box` from the untransformed vertex positions (+-10,000 without vertices).
void mesh_box_from_positions(Mesh *mesh);
