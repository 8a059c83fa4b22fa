// STAND-INS, to be deleted when their owners land: the frame render driver and
// the world-object transforms, the room physics, the fireball flight, the
// shadow textures, the room next-hop matrix, the HUD panel, the particles'
// billboard effects and the network game's level calls. Each records its calls
// in lvl_standin_calls (in order) and does the least the level loop needs.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

struct SceneRecord;

extern std::vector<std::string> lvl_standin_calls;

// ---- Frame render driver and world-object transforms ----
void level_render_frame(int32_t glow_count, uint8_t tutorial);
void wo_init_transforms();
void wo_sync_transforms();
void wo_reset_link_states();
bool wo_zone_visible(int32_t i, int32_t light);

// ---- Room physics and fireballs ----
// The countdown each new room world gets; the frame loop writes it.
extern int32_t room_world_linger_frames;
// Added-object indices created by bubbles (-1 once collected).
constexpr int32_t BUBBLE_CAPACITY = 2048;
extern int32_t bubble_objects[BUBBLE_CAPACITY];
extern int32_t bubble_count;
// Rooms holding a room physics world and a linked-morph world right now.
extern int32_t room_physics_world_count;
extern int32_t room_linked_world_count;
void wo_physics_level_start();
void wo_room_physics_step(int32_t units);
void wo_free_room_physics();
// Moves the fireballs; the frames of camera shake their impacts ask for.
int32_t game_fireballs_update();

// ---- Scene and rendering ----
void scene_build_shadow_textures(SceneRecord *scene);
void draw_create_fullscreen_quad_effect();
void hud_draw_panel();

// ---- Navigation ----
// Per pair of rooms the next room on the way (count x count), null outside a level.
extern int32_t *room_next_hop_matrix;
void ai_build_room_next_hops();

// ---- Network game ----
// Set by the network layer when the host has started the level.
extern std::atomic<uint8_t> netgame_level_started;
void netgame_start(const char *server);
void netgame_send_player_registration(int32_t character);
void netgame_snapshot();
void netgame_frame_sync(int32_t local_player);
void netgame_shutdown();

// ---- Scene render data of the objects ----
void scene_release_object_render_data(SceneRecord *scene);
