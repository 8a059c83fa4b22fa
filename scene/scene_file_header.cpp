// Scene file header: read field by field, so the record's in-memory layout
// never decides how the bytes are taken.
#include "scene/scene_file_header.h"

#include <cstring>

#include "base/log.h"

// Fields are taken strictly in file order through lists of addresses, so the order within the
// lists is the file layout.
bool scene_read_header(ByteReader *reader, SceneFileHeader *header) {
    // A file that is too short thus leaves an all-zero header instead of old values.
    memset(header, 0, sizeof *header);
    if (!byte_reader_has(reader, SCENE_HEADER_SIZE)) {
        log_message("scene", "file of %zu bytes is shorter than the %zu-byte header", byte_reader_left(reader),
                    SCENE_HEADER_SIZE);
        return false;
    }
    // Both texts are copied as raw bytes and no terminator is added.
    byte_reader_read(reader, header->engine_tag, sizeof header->engine_tag);
    byte_reader_read(reader, header->banner, sizeof header->banner);
    // Reserved words stay listed because each uses up four bytes; dropping one would shift all
    // later fields. reserved_272 and reserved_284 are three words, 12 bytes, apart.
    int32_t *words[16] = {&header->version,           &header->second_set_version, &header->light_version,
                          &header->reserved_272,      &header->texture_version,    &header->has_aux_block,
                          &header->reserved_284,      &header->has_height_maps,    &header->has_settings_block,
                          &header->skeleton_kind,     &header->lit_geometry_kind,  &header->lightmap_kind,
                          &header->has_bones,         &header->has_skin,           &header->reserved_316,
                          &header->filter_kind};
    for (int32_t *word : words) *word = byte_reader_i32(reader);
    // Single bytes follow the same rule: reserved_331 and reserved_342 stand 11 places apart.
    uint8_t *bytes[28] = {&header->jpeg2000_textures,  &header->lightmap_24bit,    &header->bump_mode,
                          &header->has_tag_texts,      &header->second_flags_kind, &header->plant_kind,
                          &header->has_view_block,     &header->reserved_331,      &header->pack_mode,
                          &header->reserved_333,       &header->plant_shadow_mode, &header->high_precision,
                          &header->has_text_block,     &header->track_block_kind,  &header->table_block_kind,
                          &header->has_blob,           &header->flag_340,          &header->second_face_kind,
                          &header->reserved_342,       &header->reserved_343,      &header->has_morph_frames,
                          &header->reserved_345[0],    &header->reserved_345[1],   &header->reserved_345[2],
                          &header->has_lightmap_skip,  &header->has_light_modes,   &header->reserved_350,
                          &header->list_kind};
    for (uint8_t *byte : bytes) *byte = byte_reader_u8(reader);
    header->reserved_352 = byte_reader_i32(reader);
    header->reserved_356 = byte_reader_i32(reader);
    // One test covers all the reads above; on false the fields may be partly filled.
    return !reader->failed;
}

// A pack_mode other than these three counts as not packed, so a new packed mode must be added
// here.
bool scene_header_packed(const SceneFileHeader *header) {
    return header->pack_mode == SCENE_PACK_OLD || header->pack_mode == SCENE_PACK_16 ||
           header->pack_mode == SCENE_PACK_32;
}
