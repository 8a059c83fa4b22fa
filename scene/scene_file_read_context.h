// Shared pieces of the scene file reader's sections (not for other callers).
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "base/byte_reader.h"
#include "base/text_format.h"
#include "scene/scene_file_reader.h"
#include "scene/scene_record.h"

struct SceneReadContext {
    SceneRecord *scene;
    ByteReader *file;
    int32_t load_flags;
    const SceneFileSink *sink;
    bool textures_touched[SCENE_IMAGE_SLOTS];
};

// Logs "scene: <message>" and returns false.
bool scene_read_fail(const char *fmt, ...) TEXT_FORMAT_CHECK(1, 2);

// An unpacked block: malloc'd bytes, freed with the record.
struct SceneBlock {
    uint8_t *data = nullptr;
    size_t size = 0;
    SceneBlock() = default;
    SceneBlock(const SceneBlock &) = delete;
    SceneBlock &operator=(const SceneBlock &) = delete;
    ~SceneBlock() { free(data); }
    ByteReader reader() const { return byte_reader_make(data, size); }
};

// A packed block in the file: uint32 length L, uint32 raw size R, L bytes of
// raw DEFLATE, unpacked with no filter.
bool scene_read_packed_block(ByteReader *file, SceneBlock *out, const char *what);
// A filtered block: int32 length L and L bytes, unpacked into raw_size bytes
// with the filter.
bool scene_read_filtered_block(ByteReader *file, int32_t filter, size_t raw_size, SceneBlock *out,
                               const char *what);
// A count read as int32 (or uint16) and checked against 0..limit.
bool scene_read_count(ByteReader *r, int32_t value, int32_t limit, const char *what);
// Reads n floats.
void scene_read_floats(ByteReader *r, float *out, int n);
inline Vec3 scene_read_vec3(ByteReader *r) {
    Vec3 v;
    v.x = byte_reader_f32(r);
    v.y = byte_reader_f32(r);
    v.z = byte_reader_f32(r);
    return v;
}
// Reports loading progress when the scene has a callback.
void scene_report_progress(SceneRecord *scene, const char *step, float fraction);

// Sections 2-10 and 15-23.
bool scene_read_text_block(SceneReadContext *c);
bool scene_read_blob(SceneReadContext *c);
bool scene_read_table_block(SceneReadContext *c);
bool scene_read_lightmap_skip(SceneReadContext *c);
bool scene_read_list_section(SceneReadContext *c);
bool scene_read_track_block(SceneReadContext *c);
bool scene_read_settings_block(SceneReadContext *c);
bool scene_read_colour_block(SceneReadContext *c);
bool scene_read_plants(SceneReadContext *c);
bool scene_read_second_flags(SceneReadContext *c);
bool scene_read_lights(SceneReadContext *c);
bool scene_read_skeletons(SceneReadContext *c);
bool scene_read_bones(SceneReadContext *c);
bool scene_read_morph_frames(SceneReadContext *c);
bool scene_read_skin(SceneReadContext *c);
bool scene_read_textures(SceneReadContext *c);
bool scene_read_height_maps(SceneReadContext *c);
bool scene_read_aux_block(SceneReadContext *c);

// Sections 11-14.
bool scene_read_lit_geometry(SceneReadContext *c);
bool scene_read_lightmaps(SceneReadContext *c);
bool scene_read_main_objects(SceneReadContext *c);
bool scene_read_second_objects(SceneReadContext *c);

// The track block's arrays are freed and the record marked unloaded.
void scene_track_block_release(SceneRecord *scene);
