// The game's own pictures in fixed slots of the general texture manager:
// particles and glows, blood and fog, the moon, parchment panels, clouds,
// lightning, grass and flowers, bubbles, arrows, sphere normal maps and a few
// noise pictures, read from data/gfx/ and data/sky/ or computed, in the slots
// of scene/texture_slots.h.
#pragma once
#include <cstdint>

constexpr int CLOUD_MAP_SIZE = 256;

// Byte 0 of the first 256 x 256 pixels of data/sky/clouds.png, row by row;
// the level's cloud layer reads it.
extern uint8_t cloud_height_map[CLOUD_MAP_SIZE * CLOUD_MAP_SIZE];


// Makes every game texture slot and the cloud height map, in a fixed order
// that is also the order of the pictures' draws from the shared rand()
// sequence: run once by the front end, after the device exists and before
// the texture bank loads. A picture that cannot be read takes a 32 x 32
// mid-grey placeholder, with a message naming the file.
void game_load_textures();
// Releases the slots the game's effects fill (the front end's exit); the
// others go with the texture manager.
void game_release_textures();
