// The fixed slots of the renderer's general texture manager that the game
// fills at start-up (game_load_textures) or for one screen, with the one name
// every drawing and release of that slot uses. The scene's own passes draw
// with some of them (the white texture, the glow, the lightning strip), so the
// names live here, below every game layer. Ranges the code computes (the
// screen tiles, the characters' textures from 1600, the plants' shadow
// textures from 1200) are named where they are laid out.
#pragma once
#include <cstdint>

enum GameTextureSlot : int32_t {
    TEX_SLOT_PARCHMENT_SMALL = 987,  // the status panel and the message frame
    TEX_SLOT_PARCHMENT_LARGE = 988,  // the inventory page
    TEX_SLOT_MOON = 989,
    TEX_SLOT_CLOUD_SPRITE = 990,     // the sky's cloud particles
    TEX_SLOT_GLOW_NOISY = 991,       // sparks, trails and effect particles
    TEX_SLOT_BUBBLE = 992,           // also the marker over flagged objects
    TEX_SLOT_PHANTOM = 993,          // the characters' projectiles
    TEX_SLOT_PANEL = 994,
    TEX_SLOT_RAIN = 995,
    TEX_SLOT_GLOW_SHARP = 996,       // the bump passes' highlight spot
    TEX_SLOT_SPHERE_FADED = 997,     // the highlight's direction vectors
    TEX_SLOT_DISC = 998,             // the stenciled light's spot
    TEX_SLOT_SPHERE = 999,           // the stenciled light's direction vectors
    TEX_SLOT_GHOST = 1001,           // the fireballs' trails
    TEX_SLOT_FOG = 1015,
    TEX_SLOT_STARS = 1016,
    TEX_SLOT_CLOUD_SHADOW = 1017,
    TEX_SLOT_THUNDER = 1018,         // the lightning arcs' strip
    TEX_SLOT_PROGRESS = 1020,        // the loading bar, while a level loads
    TEX_SLOT_BLOOD = 1021,           // blood sparks and pools, the tutorial's box and marker
    TEX_SLOT_GLOW = 1022,            // the default particle, arc and light glow
    TEX_SLOT_WHITE = 1023,           // 32 x 32 white: plain quads and tagged faces
    TEX_SLOT_GRASS = 1100,
    TEX_SLOT_POPPIES = 1101,
    TEX_SLOT_PHONG = 1102,           // the scene's reflection texture
    TEX_SLOT_SPIRIT = 2000,
    TEX_SLOT_CLOUDS = 2001,          // also the characters' dissolve mask
    TEX_SLOT_ARROW = 2002,
    TEX_SLOT_SCREEN_PICTURE = 2045,  // the menu's title, the story's and the credits' picture
    TEX_SLOT_GREY = 2046,
    TEX_SLOT_BLACK = 2047,
};
