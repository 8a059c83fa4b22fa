// What the camera can see: point, sphere and box tests against the view
// volume, the lookups of the zone holding a point, and the per-frame walk that
// marks every zone, world object and character in view. Also the grouping of
// flat zones by plane, the fog layer quad, the room particles of visible zones
// and the keyed buckets the scene draws sort into.
#pragma once
#include <cstdint>

#include "base/list.h"
#include "gamerender/view_state.h"

struct CharacterInstance;

enum : int32_t {
    PLANE_GROUP_CAPACITY = 128,
};

// Zones lying in one plane (either facing), drawn together by the world pass.
struct PlaneGroup {
    IntList zones;
    float normal[3];
    float d;
};
// The level's plane groups, built at level load.
extern PlaneGroup plane_groups[PLANE_GROUP_CAPACITY];
extern int32_t plane_group_count;

// One byte per plant instance: 1 when it is near the view target.
extern uint8_t plant_near[];

// A bucket of the scene draws' sorted lists: its items and its key.
struct KeyedBucket {
    IntList items;
    int32_t key;
};

bool draw_point_in_view(float x, float y, float z);
bool draw_character_in_view(const CharacterInstance *character);
bool draw_scene_object_box_in_view(int32_t zone);
bool draw_object_box_in_view(int32_t object);

int32_t draw_find_zone_at_point(float x, float y, float z);
// The zone of the camera eye; refreshes every zone's drawn mark first.
int32_t draw_find_camera_room();

void draw_compute_visible_objects();

void draw_build_plane_groups();
void draw_clear_plane_groups();

void draw_quad_at_projected_point(float depth, float width, float height);
void draw_room_particles(float scale);
ListNode<KeyedBucket> *list_keyed_bucket_append(List<KeyedBucket> *list, int32_t key);
bool draw_box_centre_inside(int32_t a, int32_t b);
