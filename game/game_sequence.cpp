// The game sequence: hero, story, the level loop and the way back to the menu;
// and the story file reader.
#include "game/game_sequence.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "base/app_state.h"
#include "base/log.h"
#include "game/frame_loop.h"
#include "game/front_end_internal.h"
#include "game/hero_select.h"
#include "game/level_load.h"
#include "game/menu.h"
#include "gamedata/game_definitions.h"
#include "gamedata/game_settings.h"
#include "gamedata/interface_texts.h"
#include "gamerender/screens.h"
#include "render/device.h"
#include "render/renderer_state.h"
#include "render/texture_manager.h"
#include "world/level_state.h"
#include "world/particles.h"
#include "world/world_network.h"

int32_t carried_charges[2] = {0, 0};
float carried_life = CARRIED_LIFE_NONE;
int32_t carried_inventory[CHAR_CARRIED_TYPES] = {};
int32_t story_screen_height = 0;

namespace {

char *story_table[STORY_LINE_CAPACITY];

// Copies the line without its tabs, carriage returns and line feeds.
char *story_copy(const char *line)
{
    const size_t length = std::strlen(line);
    char *copy = new char[length + 1];
    size_t n = 0;
    for (size_t i = 0; i < length; ++i)
        if (line[i] != '\t' && line[i] != '\r' && line[i] != '\n')
            copy[n++] = line[i];
    copy[n] = '\0';
    return copy;
}

// The line as the story shows it, for a message.
std::string story_copy_view(const char *line)
{
    char *copy = story_copy(line);
    std::string view = copy;
    delete[] copy;
    return view;
}

bool is_end_marker(const char *line)
{
    return std::strcmp(line, "[END]") == 0 || std::strcmp(line, "[END]\n") == 0 ||
           std::strcmp(line, "[END]\r\n") == 0;
}

// A line longer than the buffer keeps its first 1023 characters only.
void skip_rest_of_line(std::FILE *file, const char *read)
{
    if (std::strchr(read, '\n'))
        return;
    int c;
    while ((c = std::fgetc(file)) != EOF && c != '\n') {
    }
}

void clear_both_buffers()
{
    for (int i = 0; i < 2; ++i) {
        if (!renderer_state.device || !r3d_begin_frame(&renderer_state))
            continue;
        r3d_clear(&renderer_state);
        r3d_end_frame(&renderer_state);
        renderer_state.device->Present(nullptr, nullptr, nullptr, nullptr);
    }
}

void leave_menu()
{
    screen_image_release(&menu_image);
    game_free_menu_tiles();
    clear_both_buffers();
    if (renderer_state.textures)
        renderer_state.textures->group = "GAME";
    particle_system_delete(particle_menu_system);
    particle_menu_system = nullptr;
    if (settings_music)
        menu_music_stop();
}

void back_to_menu()
{
    if (settings_music)
        menu_music_start();
    front_end_reset_menu_camera();
    particle_create_system();
    if (renderer_state.textures)
        renderer_state.textures->group = nullptr;
    screen_image_release(&menu_image);
    menu_image = ScreenImage();
    menu_image.step = 0.05f;
    menu_image.show_mode = 1;
    screen_image_renderer = &renderer_state;
    screen_tile_base = 900;
    draw_load_screen_image(&menu_image, "data/images/menu.jp2");
    app_clear_key_states();
}

// Plays one level of the sequence. A level whose frame loop stopped without
// its exit flag was left by the quit message (the window closed): the program
// is ending, so even a level end taken just before (during its fade) must not
// load the next level; the quit message stays posted for the menu.
int32_t play_level(int32_t level)
{
    const LevelValues values = level_values_from_table(level);
    if (game_play_level_hook)
        return game_play_level_hook(level, values);
    const int32_t result = game_play_level(values);
    return level_loop.exit ? result : 0;
}

} // namespace

int32_t game_next_level(int32_t level, int32_t result)
{
    if (level < 0 || level >= LEVEL_CAPACITY)
        return -1;
    int32_t next = -1;
    if (result == 1)
        next = level_table.next[level];
    else if (result == 2)
        next = level_table.next2[level];
    else if (result == 3)
        next = level_table.next3[level];
    if (next < 0 || next >= LEVEL_CAPACITY)
        return -1;
    // A link to a level without a scene would load nothing: the game ends.
    if (!level_table.vem[next]) {
        log_message("game", "level %d has no VEM: the game ends", next);
        return -1;
    }
    return next;
}

void game_play(int32_t start_level)
{
    if (game_network_mode == 0) {
        const char *hero = game_select_hero();
        if (!hero)
            return;
        std::snprintf(hero_type_name, sizeof hero_type_name, "%s", hero);
    } else {
        hero_type_name[0] = '\0';
    }
    if (start_level == 0) {
        game_read_story();
        screen_story();
        game_free_story();
    }
    leave_menu();
    // A new game carries nothing over from the last one.
    carried_life = CARRIED_LIFE_NONE;
    std::memset(carried_charges, 0, sizeof carried_charges);
    std::memset(carried_inventory, 0, sizeof carried_inventory);
    for (int32_t level = start_level; level >= 0;) {
        app_clear_key_states();
        level = game_next_level(level, play_level(level));
    }
    back_to_menu();
}

void game_read_story()
{
    for (char *&line : story_table)
        line = nullptr;
    story_lines = story_table;
    story_line_count = 0;
    std::FILE *file = std::fopen("data/story.txt", "r");
    if (!file) {
        log_message("game", "cannot read the story data/story.txt");
    } else {
        char buffer[STORY_LINE_LENGTH + 1];
        bool ended = false;
        int32_t unshown = 0;  // the first line that holds control bytes, from 1
        while (story_line_count < STORY_LINE_CAPACITY && std::fgets(buffer, sizeof buffer, file)) {
            if (is_end_marker(buffer)) {
                ended = true;
                break;
            }
            if (unshown == 0 && game_text_has_control_bytes(buffer, std::strlen(buffer))) {
                unshown = story_line_count + 1;
                log_message("game", "data/story.txt, line %d: \"%s\" holds bytes that are not text; is the file "
                            "damaged?", unshown, story_copy_view(buffer).c_str());
            }
            story_table[story_line_count++] = story_copy(buffer);
            skip_rest_of_line(file, buffer);
        }
        if (!ended && story_line_count < STORY_LINE_CAPACITY)
            log_message("game", "data/story.txt ends without its last line [END]; is the file cut short?");
        std::fclose(file);
    }
    // The story starts below the screen's bottom edge on every entry, so its
    // first line scrolls in whole, whatever an earlier story or the credits
    // left in the shared scroll position.
    story_screen_height = renderer_state.height;
    screen_scroll = static_cast<float>(story_screen_height);
}

void game_free_story()
{
    for (char *&line : story_table) {
        delete[] line;
        line = nullptr;
    }
    story_line_count = -1;
}
