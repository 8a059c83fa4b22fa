// Loading a scene file (a level, or the texture bank) into the scene record:
// the file's sections, then everything the loaded scene needs that the file
// does not store (boxes, zones, links, lights, lightmaps, bump maps, textures
// on the renderer, render objects and movable instances).
#pragma once
#include <cstdint>

struct SceneRecord;

// Load flags (the reader's, the render objects' and these).
constexpr int32_t SCENE_LOAD_FORCE_BUMP = 0x01;
constexpr int32_t SCENE_LOAD_KEEP_TEXTURE_SOURCE = 0x04;
constexpr int32_t SCENE_LOAD_LIGHTMAP_16 = 0x10;
constexpr int32_t SCENE_LOAD_LIGHTMAP_4 = 0x20;
constexpr int32_t SCENE_LOAD_LIMIT_256 = 0x100;

// Loads the file at path. The result is whether the file carried lighting
// (a lighting geometry whose lightmap section, when present, had blocks).
// A missing, short or damaged file stops the load with a message, leaves the
// scene empty (full release) and sets *ok to false; *ok is true otherwise.
bool scene_load(SceneRecord *scene, const char *path, int32_t flags, bool *ok = nullptr);

// Reduces an image of `bytes` bytes a texel to at most 256 texels a side:
// each output texel is the mean of the 2 x 2 source texels at its scaled
// corner (clamped to the image). Returns a new malloc'd buffer and the new
// size, or null when the image needs no reduction (or out of memory).
uint8_t *scene_reduce_image(const uint8_t *pixels, int32_t width, int32_t height, int32_t bytes,
                            int32_t *out_width, int32_t *out_height);

// The three 256-entry colour tables that texture flags 0, 1 and 2 choose for
// the highlight copy of a texture.
void scene_colour_tables(uint8_t tables[3][256]);
