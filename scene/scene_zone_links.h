// The zone graph of the scene's first object set: one link list per object,
// linking objects that touch or contain each other, and the walks over it
// that the lighting, the visibility, the characters, the draw passes and the
// room physics use.
//
// Walks keep their state in the first-set meshes (`mark`, `depth`,
// `walk_depth`, and `zone` as a gathered mark): one walk at a time, main
// thread only, no nested walks. Every walk starts with -1 as the object it
// came from and depth 0. Link entries are first-set indices; entries outside
// the current first set are skipped.
#pragma once
#include <cstdint>

struct SceneRecord;

// Fills `box` of every first-set object from its transformed vertices and
// rebuilds every link list. A list holds at most 128 links: a link is stored
// only when both lists have room, so links stay symmetric; dropped links are
// reported once per build.
void zone_build_links(SceneRecord *scene);
// Whether two touching first-set objects are to be linked: always unless both
// are zones, then only when the vertical probes between the two zones' floors
// hit one of the two meshes.
bool zone_pair_joined(SceneRecord *scene, int32_t i, int32_t j);
// Empties every link list (scene release and the start of every load).
void zone_links_clear(SceneRecord *scene);

// Marks the objects within `limit` links of zone a, plus the zones whose
// position and box lie within 1.0 of a reached zone.
void zone_walk_links(SceneRecord *scene, int32_t from, int32_t a, int32_t depth, int32_t limit);
// As zone_walk_links, entering a linked object only when a corner of its box
// lies strictly on the positive side of plane (a, b, c, d).
void zone_mark_reachable(SceneRecord *scene, int32_t from, int32_t b, int32_t depth, int32_t limit,
                         const float plane[4]);
// Marks the reached objects and gives each its link depth in `depth`; an
// object whose position lies within 0.1 of the box it was reached from keeps
// that depth. The caller marks the start zone and sets its depth to 0.
void zone_spread_depth(SceneRecord *scene, int32_t from, int32_t b, int32_t depth, int32_t limit);
// Sets `walk_depth` = depth + 1 on the reached objects (the caller clears
// every walk_depth first); steps between two small rooms, and to objects
// standing over the room's floor, do not count.
void zone_walk_links_by_area(SceneRecord *scene, int32_t from, int32_t b, int32_t depth, int32_t limit);
// The depth at which a path of links from b reaches target (the last one
// found in list order), or -1; paths end at depth 5.
int32_t zone_path_depth(SceneRecord *scene, int32_t from, int32_t b, int32_t target, int32_t depth);
// Appends the collision geometry of zone b and its neighbours (up to
// `collision_depth` links, and at depth 0 the zones within 10 units) to the
// scene's work builder, which depth 0 empties first.
void zone_collect_collision_mesh(SceneRecord *scene, int32_t from, int32_t b, int32_t depth);
// True when some first-set zone is a sphere zone.
bool scene_any_sphere_zone(const SceneRecord *scene);
