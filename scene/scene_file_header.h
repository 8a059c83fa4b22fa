// The 360-byte header that opens every scene file: which sections follow and
// in which form. Kept in the scene record as read.
#pragma once
#include <cstddef>
#include <cstdint>

#include "base/byte_reader.h"

constexpr size_t SCENE_HEADER_SIZE = 360;

// Pack modes of the object sections.
constexpr uint8_t SCENE_PACK_NONE = 0;
constexpr uint8_t SCENE_PACK_OLD = 1;
constexpr uint8_t SCENE_PACK_16 = 3;  // "PACK!": 16-bit counts and indices
constexpr uint8_t SCENE_PACK_32 = 4;  // "PACK32!": 32-bit counts and indices

struct SceneFileHeader {
    char engine_tag[4];
    char banner[256];
    int32_t version;
    int32_t second_set_version;
    int32_t light_version;
    int32_t reserved_272;
    int32_t texture_version;
    int32_t has_aux_block;
    int32_t reserved_284;
    int32_t has_height_maps;
    int32_t has_settings_block;
    int32_t skeleton_kind;
    int32_t lit_geometry_kind;
    int32_t lightmap_kind;
    int32_t has_bones;
    int32_t has_skin;
    int32_t reserved_316;
    int32_t filter_kind;
    uint8_t jpeg2000_textures;
    uint8_t lightmap_24bit;
    uint8_t bump_mode;
    uint8_t has_tag_texts;
    uint8_t second_flags_kind;
    uint8_t plant_kind;
    uint8_t has_view_block;
    uint8_t reserved_331;
    uint8_t pack_mode;
    uint8_t reserved_333;
    uint8_t plant_shadow_mode;
    uint8_t high_precision;
    uint8_t has_text_block;
    uint8_t track_block_kind;
    uint8_t table_block_kind;
    uint8_t has_blob;
    uint8_t flag_340;
    uint8_t second_face_kind;
    uint8_t reserved_342;
    uint8_t reserved_343;
    uint8_t has_morph_frames;
    uint8_t reserved_345[3];
    uint8_t has_lightmap_skip;
    uint8_t has_light_modes;
    uint8_t reserved_350;
    uint8_t list_kind;
    int32_t reserved_352;
    int32_t reserved_356;
};
// The record mirrors the file byte for byte, so the writer can emit it whole.
static_assert(sizeof(SceneFileHeader) == SCENE_HEADER_SIZE, "scene file header is 360 bytes");
static_assert(offsetof(SceneFileHeader, version) == 260, "header layout");
static_assert(offsetof(SceneFileHeader, filter_kind) == 320, "header layout");
static_assert(offsetof(SceneFileHeader, jpeg2000_textures) == 324, "header layout");
static_assert(offsetof(SceneFileHeader, list_kind) == 351, "header layout");
static_assert(offsetof(SceneFileHeader, reserved_356) == 356, "header layout");

// Reads the header field by field. False (header zeroed) when the 360 bytes
// are not there.
bool scene_read_header(ByteReader *reader, SceneFileHeader *header);

// Whether the object sections use the packed forms (pack modes 1, 3 and 4).
bool scene_header_packed(const SceneFileHeader *header);
