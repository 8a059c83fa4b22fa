// The scene file reader: the header, then every section in its fixed order.
#include "scene/scene_file_reader.h"

#include <cstring>

#include "scene/plant_entries.h"
#include "scene/scene_file_read_context.h"
#include "scene/scene_track_block.h"
#include "scene/scene_zone_links.h"

namespace {

// Runs the load of a whole scene file. scene_read_file parses the header into the scene,
// apply_header copies the settings that later geometry work depends on, and read_sections calls
// one reader per section in file order. All of them share one SceneReadContext and its file
// position, so a section skipped or taken out of turn would misplace whatever follows. The first
// false return ends the load, and scene_read_file then releases the objects and the touched
// texture slots. lightmaps_present accepts kinds 1 and 2 alone, but 3 and 5 only beside lit
// geometry.
bool lightmaps_present(const SceneFileHeader &h) {
    if (h.lightmap_kind == 1 || h.lightmap_kind == 2) return true;
    return (h.lightmap_kind == 3 || h.lightmap_kind == 5) && h.lit_geometry_kind >= 1;
}

// The header values the scene takes over.
void apply_header(SceneRecord *s) {
    const SceneFileHeader &h = s->header;
    s->bump_mode = h.bump_mode;
    // The header's mode is taken only while the scene holds neither
    // SCENE_PLANT_SHADOW_SILHOUETTE_B nor a value of 2 or more; such a value survives the load.
    if (s->plant_shadow_mode != SCENE_PLANT_SHADOW_SILHOUETTE_B && s->plant_shadow_mode < 2)
        s->plant_shadow_mode = h.plant_shadow_mode;
    s->file_byte_340 = h.flag_340;
    // The split and tessellation of the lighting geometry use the preset the
    // file was made with.
    if (h.high_precision) {
        mesh_set_fine_tolerances();
        s->high_precision = 1;
    } else {
        mesh_set_normal_tolerances();
        s->high_precision = 0;
    }
}

bool read_sections(SceneReadContext *c) {
    const SceneFileHeader &h = c->scene->header;
    struct Step {
        bool present;
        bool (*read)(SceneReadContext *);
    };
    // Section 12 and beyond look at header fields that earlier sections may
    // change (an empty lightmap section clears the lighting kinds), so the
    // conditions are taken as each section comes.
    if (h.has_text_block && !scene_read_text_block(c)) return false;
    if (h.has_blob && !scene_read_blob(c)) return false;
    if (h.table_block_kind >= 1 && h.table_block_kind <= 3 && !scene_read_table_block(c)) return false;
    if (h.has_lightmap_skip && !scene_read_lightmap_skip(c)) return false;
    if ((h.list_kind == 1 || h.list_kind == 2) && !scene_read_list_section(c)) return false;
    if (h.track_block_kind >= 1 && h.track_block_kind <= 7 && !scene_read_track_block(c)) return false;
    if (h.has_settings_block == 1 && !scene_read_settings_block(c)) return false;
    if (h.has_view_block == 1 && !scene_read_colour_block(c)) return false;
    if (h.plant_kind >= 1 && h.plant_kind <= 3 && !scene_read_plants(c)) return false;
    if (h.lit_geometry_kind != 0 && !scene_read_lit_geometry(c)) return false;
    if (lightmaps_present(h) && !scene_read_lightmaps(c)) return false;
    if (h.version != 0 && !scene_read_main_objects(c)) return false;
    if (h.second_set_version >= 1 && !scene_read_second_objects(c)) return false;
    // Unlike the tests above, these conditions are all taken here at once, after the object sets.
    // A reader in this table that changed one of these header fields would not affect the steps
    // after it.
    const Step rest[] = {
        {h.second_flags_kind == 1 || h.second_flags_kind == 2, scene_read_second_flags},
        {h.light_version == 1, scene_read_lights},
        {h.skeleton_kind >= 1 && h.skeleton_kind <= 4, scene_read_skeletons},
        {h.has_bones != 0, scene_read_bones},
        {h.has_morph_frames != 0, scene_read_morph_frames},
        {h.has_skin != 0, scene_read_skin},
        {h.texture_version > 0, scene_read_textures},
        {h.has_height_maps == 1, scene_read_height_maps},
        {h.has_aux_block != 0, scene_read_aux_block},
    };
    for (const Step &step : rest)
        if (step.present && !step.read(c)) return false;
    return true;
}

// Walks every object slot instead of trusting the counts, because a failed read can stop with
// slots filled that no count covers yet. Pointers are nulled as they go, so a second call frees
// nothing twice.
void release_objects(SceneRecord *s) {
    for (int32_t i = 0; i < SCENE_MAX_OBJECTS; i++) {
        mesh_destroy(s->first_set[i]);
        mesh_destroy(s->first_split[i]);
        mesh_destroy(s->first_parts[i]);
        mesh_destroy(s->second_set[i]);
        s->first_set[i] = s->first_split[i] = s->first_parts[i] = s->second_set[i] = nullptr;
        if (s->object_skeleton[i]) {
            skel_release(s->object_skeleton[i]);
            delete s->object_skeleton[i];
            s->object_skeleton[i] = nullptr;
        }
        for (BoneNode *&bone : s->object_bones[i]) {
            delete bone;
            bone = nullptr;
        }
        s->object_bone_count[i] = 0;
        for (SideVectors *&v : s->second_buffers[i]) {
            delete v;
            v = nullptr;
        }
        scene_plant_entry_release(s, i);
    }
    s->first_count = s->second_count = 0;
    zone_links_clear(s);
    s->plant_count = 0;
    s->light_count = 0;
    s->list_section_count = 0;
    free(s->file_blob);
    s->file_blob = nullptr;
    s->file_blob_size = 0;
    free(s->unpacked_block);
    s->unpacked_block = nullptr;
    s->unpacked_block_size = 0;
    scene_track_block_release(s);
}

void release_texture_pair(SceneRecord *s, int32_t slot) {
    scene_texture_slot_clear(&s->textures[slot]);
    scene_texture_slot_clear(&s->textures[slot + SCENE_HEIGHT_MAP_BASE]);
}

}  // namespace

bool scene_read_file(SceneRecord *s, const uint8_t *data, size_t size, int32_t load_flags, const SceneFileSink *sink) {
    ByteReader file = byte_reader_make(data, size);
    // Value initialisation clears textures_touched, which the failure path below depends on.
    SceneReadContext c{};
    c.scene = s;
    c.file = &file;
    c.load_flags = load_flags;
    c.sink = sink;
    // A scene without lighting builds no links: none of an earlier scene may stay.
    zone_links_clear(s);
    bool ok = scene_read_header(&file, &s->header);
    if (ok) {
        apply_header(s);
        ok = read_sections(&c);
    }
    if (ok) return true;
    release_objects(s);
    // Only slots this read reached are cleared, so textures loaded earlier into other slots
    // outlive a failed file. A touched slot loses both its texture and its height map.
    for (int32_t i = 0; i < SCENE_IMAGE_SLOTS; i++)
        if (c.textures_touched[i]) release_texture_pair(s, i);
    return false;
}

// Here the image slots are cleared whether touched or not, since no read context exists to tell
// them apart.
void scene_file_release_contents(SceneRecord *s) {
    release_objects(s);
    for (int32_t i = 0; i < SCENE_IMAGE_SLOTS; i++) release_texture_pair(s, i);
}
