// The screens outside a level: full-screen pictures that fade in, wait and
// fade out (splash, loading and menu backgrounds), the story and the credits
// that scroll up in their own message and frame loop, and the menu lines of
// the front end and the hero selection.
#pragma once
#include <cstdint>

#include "base/matrix.h"

struct RendererState;

// One picture of the screens.
struct ScreenImage {
    uint8_t *pixels = nullptr;  // screen-sized RGB copy (3 bytes per pixel), new[]
    float time = 0.0f;          // position in the show, 0 to 3
    float step = 0.0f;          // added to time at each drawing
    uint8_t load_mode = 0;      // 0: load and resample the picture; else leave the copy black
    uint8_t show_mode = 0;      // 1 ends at 1.1, 2 at 3, 4 waits for the player, others may be skipped
    uint8_t confirmed = 0;      // the player confirmed a waiting picture
    int32_t tiles_made = 0;     // 1 while the picture's tile textures exist
};

enum : int32_t {
    SCREEN_TILE_EDGE = 256,
    SCREEN_TILE_ROW = 5,           // slot stride of a tile row
    SCREEN_MAX_WIDTH = 1280,       // widest screen that gets tiles
    SCREEN_SHOW_WAIT = 4,
};

extern RendererState *screen_image_renderer;  // the renderer the tiled pictures use
extern int32_t screen_tile_base;              // first tile slot: 900 in the game, 1900 in the front end
extern float screen_tile_alpha;               // 1.0
extern uint8_t screen_tiles_shown;            // 1 while a picture's tiles exist
extern uint8_t screen_image_waiting;          // 1 while a picture of show mode 4 waits
extern float screen_fade;                     // fade of the scrolling screens and the menu lines, 0..1
extern Matrix4 screen_view_matrix;            // the scrolling screens' view
// The story's scroll position (set when its text is read) and the story's
// lines. The credit lines are the game's (gamedata/interface_texts.h).
extern float screen_scroll;
extern char **story_lines;
extern int32_t story_line_count;
// The picture behind the scrolling screens (the game's menu background); null
// draws none.
extern ScreenImage *screen_menu_image;
// The clock of the scrolling screens: frame time in 1/60-second units since its
// last reading (the application's frame timer).
extern float (*screen_frame_clock)();
// Called at the start of each frame of the scrolling screens (story and
// credits), before the frame's message: a headless run schedules its keys and
// looks at the screen there. Null outside tests.
extern void (*screen_frame_hook)();

// Makes the picture's screen-sized RGB copy from the picture `name` resampled to
// the renderer's size; black when no picture loads or the load mode is not 0.
void draw_load_screen_image(ScreenImage *image, const char *name);
// The RGB copy resampled from a decoded RGBA picture of any size into width x
// height; the used width is 0.78125 x the aspect factor of the source width,
// centred.
void screen_resample_picture(const uint8_t *rgba, int32_t source_width, int32_t source_height, uint8_t *rgb,
                             int32_t width, int32_t height, float aspect);
// Tile (column, row) of a W x H RGB copy as a 256 x 256 texture at
// screen_tile_base + 5 row + column.
void draw_make_image_tile(int32_t width, int32_t column, int32_t row, const uint8_t *pixels, int32_t height);
// Tiles of a screen: ceil(W / 256) x ceil(H / 256) up to 1280 pixels wide, else
// none.
void screen_tile_grid(int32_t width, int32_t height, int32_t *columns, int32_t *rows);
// Draws the picture for one frame and advances its show: 1 when it ended now.
int32_t game_draw_tiled_image(ScreenImage *image);
// Frees the picture's copy and its tiles.
void screen_image_release(ScreenImage *image);

void screen_story();
void screen_credits();
void screen_draw_menu_item(int32_t index, float top, const char *text, int32_t selected);
void screen_draw_menu_option(int32_t index, float top, const char *label, const char *value, int32_t selected);
