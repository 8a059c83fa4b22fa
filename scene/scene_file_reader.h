// The scene file reader: a whole scene file (a level or the texture bank) read
// from memory into the scene record, every read bounded by the file or by the
// raw size of its packed block, every count and index checked against the
// array behind it. A bad file makes the reader return false with a message on
// the log channel; everything the read made is released again.
//
// The reader does no renderer work: lights and lightmap blocks go to a sink
// that the loader fills with its upload steps (tests pass their own, or none).
#pragma once
#include <cstddef>
#include <cstdint>

struct SceneRecord;

// Load flags.
constexpr int32_t SCENE_LOAD_KEEP_COLOURS = 0x8;  // the colour block's colours are skipped
constexpr int32_t SCENE_LOAD_KEEP_SUN = 0x40;     // the colour block's sun direction is skipped

struct SceneFileSink {
    void *user = nullptr;
    // Light i of the light section (position, colour, range, attenuation).
    void (*light)(void *user, int32_t index, const float position[3], const float colour[3], float range,
                  float attenuation) = nullptr;
    // Before the blocks of a lightmap section of `count` blocks (count > 0):
    // its form (1, 2, 3 or 5) and the lightmap size S.
    void (*lightmaps_begin)(void *user, int32_t form, int32_t size, int32_t count) = nullptr;
    // One block: its size code (4 in forms 1 and 2), its side in texels and
    // side x side texels of bytes_per_texel bytes (4; 3 in form 5). Form-5
    // blocks that the used map leaves out come with null texels.
    void (*lightmap_block)(void *user, int32_t index, int32_t size_code, int32_t side, const uint8_t *texels,
                           int32_t bytes_per_texel) = nullptr;
};

// Reads the file into the scene. False on a damaged or unsupported file: the
// message is logged, and every object, list, block and texture slot this read
// made is released (the scene's counts are 0 afterwards).
bool scene_read_file(SceneRecord *scene, const uint8_t *data, size_t size, int32_t load_flags,
                     const SceneFileSink *sink);

// Releases everything a scene file read can put into the scene: both object
// sets with their derived meshes, skeletons, bones, side vectors, plant
// records, the blob, the auxiliary and track blocks and every texture slot.
void scene_file_release_contents(SceneRecord *scene);
