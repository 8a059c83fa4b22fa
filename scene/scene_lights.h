// The lights of every object, chosen once per load: six light slots per
// first-set object (zones and static objects) by zone-link distance from the
// light's zone, and six own lights per second-set object by distance, plus the
// first three slots of the zone it stands in.
//
// Lights are the renderer's light records; only their positions and the
// renderer's light count are read. A scene without a renderer has no lights.
// The reach functions use the objects' `zone` fields as marks and the zone
// walks' `mark`: main thread only.
#pragma once
#include <cstdint>

struct Mesh;
struct SceneRecord;

// The light index that stands for the sun in slot 0.
constexpr int32_t SCENE_SUN_LIGHT = -666;

// Whether a light at p reaches the box (min x, max x, min y, max y, min z,
// max z): a point of one of its twelve edges lies within r of p, and no more
// than 0.65 r above or below it.
bool light_box_reached(const float box[6], const float p[3], float r);
// The same test with its own vertical limit (the volume builders reach
// farther than the assignment but keep its vertical limit).
bool light_box_reached_within(const float box[6], const float p[3], float r, float vertical);
// Sets `zone` = 1 on the first-set objects within four links of zone a that
// the light at p reaches (every other `zone` is cleared). a = -1 reaches none.
void light_reach_zones(SceneRecord *scene, int32_t a, const float p[3], float r);
// Sets `zone` = 1 on the second-set objects the light at p reaches. The
// holder b = -1 (no object near the light) reaches none.
void light_reach_second_set(SceneRecord *scene, int32_t b, const float p[3], float r);
// The load step: boxes, `prep_flag`, the per-object light lists, the slots of
// the first set, and the own lights, zone and zone slots of the second set.
void scene_assign_lights(SceneRecord *scene);
// Re-sorts second-set object j's list into its own lights, finds its zone
// again and copies the zone's first three slots (the keys are not recomputed).
void scene_update_object_lights(SceneRecord *scene, int32_t j);
// The first face texture (in face order) whose image slot is used and of kind
// 2, else -1. Texture numbers outside 0-127 count as unused slots.
int32_t scene_find_face_texture_kind2(const SceneRecord *scene, const Mesh *mesh);
// The same for kind 1, counting only faces of mode 0.
int32_t scene_find_face_texture_kind1(const SceneRecord *scene, const Mesh *mesh);
