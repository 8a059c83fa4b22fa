// STAND-INS, to be deleted when their owners land.
#include "game/lvl_standins.h"

#include <cstdarg>
#include <cstdio>

#include "scene/scene_record.h"

std::vector<std::string> lvl_standin_calls;
int32_t room_world_linger_frames = 200;
int32_t bubble_objects[BUBBLE_CAPACITY];
int32_t bubble_count = 0;
int32_t room_physics_world_count = 0;
int32_t room_linked_world_count = 0;
int32_t *room_next_hop_matrix = nullptr;
std::atomic<uint8_t> netgame_level_started{0};

namespace {
void record(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void record(const char *fmt, ...)
{
    char line[160];
    va_list args;
    va_start(args, fmt);
    vsnprintf(line, sizeof line, fmt, args);
    va_end(args);
    lvl_standin_calls.emplace_back(line);
}
}  // namespace

void level_render_frame(int32_t glow_count, uint8_t tutorial) { record("level_render_frame %d %d", glow_count, tutorial); }
void wo_init_transforms() { record("wo_init_transforms"); }
void wo_sync_transforms() { record("wo_sync_transforms"); }
void wo_reset_link_states() { record("wo_reset_link_states"); }
bool wo_zone_visible(int32_t i, int32_t light)
{
    record("wo_zone_visible %d %d", i, light);
    return false;
}
void wo_physics_level_start() { record("wo_physics_level_start"); }
void wo_room_physics_step(int32_t units) { record("wo_room_physics_step %d", units); }
void wo_free_room_physics() { record("wo_free_room_physics"); }
int32_t game_fireballs_update()
{
    record("game_fireballs_update");
    return 0;
}
void scene_build_shadow_textures(SceneRecord *) { record("scene_build_shadow_textures"); }
void draw_create_fullscreen_quad_effect() { record("draw_create_fullscreen_quad_effect"); }
void hud_draw_panel() { record("hud_draw_panel"); }

void ai_build_room_next_hops()
{
    record("ai_build_room_next_hops");
    delete[] room_next_hop_matrix;
    const int32_t n = scene.first_count > 0 ? scene.first_count : 0;
    room_next_hop_matrix = new int32_t[size_t(n) * size_t(n) + 1];
    for (int32_t i = 0; i < n * n; ++i)
        room_next_hop_matrix[i] = -1;
}

void netgame_start(const char *server) { record("netgame_start %s", server ? server : "(host)"); }
void netgame_send_player_registration(int32_t character) { record("netgame_send_player_registration %d", character); }
void netgame_snapshot() { record("netgame_snapshot"); }
void netgame_frame_sync(int32_t local_player) { record("netgame_frame_sync %d", local_player); }
void netgame_shutdown() { record("netgame_shutdown"); }
void scene_release_object_render_data(SceneRecord *) { record("scene_release_object_render_data"); }
