// The game's own pictures in fixed slots of the general texture manager:
// particles and glows, blood and fog, the moon, parchment panels, clouds,
// lightning, grass and flowers, bubbles, arrows, sphere normal maps and a few
// noise pictures, read from data/gfx/ and data/sky/ or computed.
#pragma once
#include <cstdint>

constexpr int CLOUD_MAP_SIZE = 256;

// Byte 0 of the first 256 x 256 pixels of data/sky/clouds.png, row by row;
// the level's cloud layer reads it.
extern uint8_t cloud_height_map[CLOUD_MAP_SIZE * CLOUD_MAP_SIZE];

// Texture slots the drawing code uses directly.
enum GameTextureSlot : int32_t {
    TEX_SLOT_PARCHMENT_SMALL = 987,
    TEX_SLOT_PARCHMENT_LARGE = 988,
    TEX_SLOT_MOON = 989,
    TEX_SLOT_CLOUD_SPRITE = 990,
    TEX_SLOT_GLOW_NOISY = 991,
    TEX_SLOT_BUBBLE = 992,
    TEX_SLOT_PHANTOM = 993,
    TEX_SLOT_PANEL = 994,
    TEX_SLOT_RAIN = 995,
    TEX_SLOT_GLOW_SHARP = 996,
    TEX_SLOT_SPHERE_FADED = 997,
    TEX_SLOT_DISC = 998,
    TEX_SLOT_SPHERE = 999,
    TEX_SLOT_GHOST = 1001,
    TEX_SLOT_FOG = 1015,
    TEX_SLOT_STARS = 1016,
    TEX_SLOT_CLOUD_SHADOW = 1017,
    TEX_SLOT_THUNDER = 1018,
    TEX_SLOT_BLOOD = 1021,
    TEX_SLOT_GLOW = 1022,
    TEX_SLOT_WHITE = 1023,
    TEX_SLOT_GRASS = 1100,
    TEX_SLOT_POPPIES = 1101,
    TEX_SLOT_PHONG = 1102,
    TEX_SLOT_SPIRIT = 2000,
    TEX_SLOT_CLOUDS = 2001,
    TEX_SLOT_ARROW = 2002,
    TEX_SLOT_GREY = 2046,
    TEX_SLOT_BLACK = 2047,
};

// Makes every game texture slot and the cloud height map, in a fixed order
// that is also the order of the pictures' draws from the shared rand()
// sequence: run once by the front end, after the device exists and before
// the texture bank loads. A picture that cannot be read takes a 32 x 32
// mid-grey placeholder, with a message naming the file.
void game_load_textures();
