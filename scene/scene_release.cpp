/*
 * Empties the scene record's slot arrays or, in the reset, forgets what they point to. The full
 * releases funnel through release_all, which clears the list sections, has
 * scene_release_all_objects walk the object slots, then empties plants, lights and textures as its
 * ReleaseParts say. The slot walk also obeys the record's own release switches, whatever the
 * caller chose. Freed pointers are nulled in place, so a slot released twice is skipped the second
 * time. The plant shadow release has to run before a full release, because it relies on
 * plant_count and pixel pointers that the full release clears.
 */
#include "scene/scene_release.h"

#include <algorithm>
#include <cstdlib>

#include "geometry/bsp_volume.h"
#include "geometry/mesh.h"
#include "geometry/skeleton.h"
#include "render/render_object.h"
#include "render/renderer_state.h"
#include "render/texture_manager.h"
#include "scene/plant_entries.h"
#include "scene/scene_lightmaps.h"
#include "scene/scene_record.h"
#include "scene/scene_textures.h"

namespace {

// Takes the slot itself by reference, so the array entry ends up null and not just a local copy.
// robj_release needs the object still alive, hence it comes before the delete.
void release_object(RenderObject *&object) {
    if (!object)
        return;
    robj_release(object);
    delete object;
    object = nullptr;
}

void delete_mesh(Mesh *&mesh) {
    if (!mesh)  // most slots are empty: no call for them
        return;
    mesh_destroy(mesh);
    mesh = nullptr;
}

void release_side_vectors(SceneRecord *s, int32_t i) {
    for (SideVectors *&v : s->second_buffers[i]) {
        delete v;
        v = nullptr;
    }
}

// Unlike scene_release_object_slot, this also clears second_flag, so the slot ends fully blank.
void release_second_slot(SceneRecord *s, int32_t i) {
    release_object(s->second_robj_alt[i]);
    release_object(s->second_robj_plain[i]);
    release_object(s->second_robj_volume[i]);
    release_object(s->second_robj_lit[i]);
    delete_mesh(s->second_set[i]);
    release_side_vectors(s, i);
    s->second_flag[i] = 0;
}

void release_first_slot(SceneRecord *s, int32_t i) {
    s->lightmap_skip[i] = 0;
    release_object(s->first_robj_flipped[i]);
    release_object(s->first_robj_d[i]);
    release_object(s->first_robj_c[i]);
    release_object(s->first_robj_inverted[i]);
    // The layer is the main object itself when nothing lay in front of the
    // object's plane: that one is released once, below.
    if (s->first_robj_layer[i] == s->first_robj[i])
        s->first_robj_layer[i] = nullptr;
    else
        release_object(s->first_robj_layer[i]);
    // Has to stay below the layer test: with this slot already null, a layer that was the same
    // object would no longer be recognised and would be released again.
    release_object(s->first_robj[i]);
    release_object(s->first_robj_b[i]);
    delete_mesh(s->first_set[i]);
    delete_mesh(s->first_split[i]);
    delete_mesh(s->first_parts[i]);
    // The reference binds to the array entry, so the null assigned below lands in the record.
    if (Skeleton *&skeleton = s->object_skeleton[i]) {
        skel_release(skeleton);
        delete skeleton;
        skeleton = nullptr;
    }
    // Loose bones, not a tree: each is deleted on its own. The bone reader
    // fills an object's first object_bone_count entries and no others.
    const int32_t bones = std::clamp(s->object_bone_count[i], 0, SCENE_MAX_BONES_PER_OBJECT);
    // The clamp above turns a negative count into no passes and stops an oversized one at the end
    // of the object's row.
    for (int32_t j = 0; j < bones; j++) {
        delete s->object_bones[i][j];
        s->object_bones[i][j] = nullptr;
    }
    // Cleared only after the loop, which takes its bound from it.
    s->object_bone_count[i] = 0;
    delete_mesh(s->zone_collision[i]);
}

// Without a renderer or its texture manager there is nothing to release, and the caller carries on
// with its own cleanup.
void release_renderer_texture(SceneRecord *s, int32_t n) {
    if (s->renderer && s->renderer->textures)
        tex_release_slot(s->renderer->textures, n);
}

// The second loop bound keeps a count larger than the table from running past its end; the count
// itself drops to 0 only once the entries are released.
void release_plants(SceneRecord *s) {
    for (int32_t i = 0; i < s->plant_count && i < SCENE_MAX_PLANTS; i++)
        scene_plant_entry_release(s, i);
    s->plant_count = 0;
}

// What one run of release_all empties. The first and second parts only zero the counts: whether
// the slots of those sets are freed depends on release_first and release_second in the record,
// read by scene_release_all_objects.
struct ReleaseParts {
    bool blank_lightmaps;
    bool plants;
    bool lights;
    bool first;
    bool second;
    bool textures;
};

void release_all(SceneRecord *s, const ReleaseParts &parts) {
    for (ListSection &section : s->list_sections) {
        section.count = 0;
        section.list_id = 0;
    }
    s->list_section_count = 0;
    // Set before the textures are re-created below, which are made at this size. It is set even
    // when that step is left out.
    s->lightmap_size = 16;
    if (parts.blank_lightmaps)
        lightmap_recreate_textures(s);
    // Entries 0 and 1 are not forgotten: scene_release_all_objects, called next, sets them to -1.
    s->lit_state[2] = s->lit_state[3] = s->lit_state[4] = 0;
    scene_release_all_objects(s);
    if (parts.plants)
        release_plants(s);
    // The scene and the renderer each keep a light count; both go to 0 together so that neither
    // refers to lights the other has dropped.
    if (parts.lights) {
        if (s->renderer)
            s->renderer->light_count = 0;
        s->light_count = 0;
    }
    if (parts.first)
        s->first_count = 0;
    if (parts.second)
        s->second_count = 0;
    if (parts.textures)
        for (int32_t k = 0; k < SCENE_IMAGE_SLOTS; k++)
            scene_release_texture_slot(s, k);
}

}  // namespace

// Walks the whole table instead of stopping at first_count or second_count, so slots filled beyond
// the counts are freed too. A switch counts as on only when it equals 1.
void scene_release_all_objects(SceneRecord *s) {
    // object_links holds records of the game's, a type this layer cannot
    // free; the game empties that list itself.
    for (int32_t i = 0; i < SCENE_MAX_OBJECTS; i++) {
        if (s->release_second == 1)
            release_second_slot(s, i);
        if (s->release_first == 1)
            release_first_slot(s, i);
        if (s->release_plants == 1) {
            release_object(s->first_robj_decal[i]);
            if (s->plant_shadow_pixels[i]) {
                free(s->plant_shadow_pixels[i]);
                s->plant_shadow_pixels[i] = nullptr;
            }
        }
    }
    // The sun and light volumes are freed whatever the switches say.
    bsp_volume_free(&s->sun_volume);
    scene_release_light_volumes(s);
    if (s->release_first == 1)
        s->first_count = 0;
    if (s->release_second == 1)
        s->second_count = 0;
    s->lit_state[0] = s->lit_state[1] = -1;
}

void scene_release_light_volumes(SceneRecord *s) {
    const int32_t end = std::clamp(s->light_volume_end, 0, SCENE_MAX_OBJECTS);
    // With light_volume_end at 12 this frees volumes 0 to 11; the end then returns to 0, so a
    // second call does nothing.
    for (int32_t l = 0; l < end; l++)
        bsp_volume_free(&s->light_volumes[l]);
    s->light_volume_end = 0;
}

void scene_release_all(SceneRecord *s, int32_t with_textures) {
    release_all(s, {true, true, true, true, true, with_textures != 0});
}

void scene_release_all_but_lightmaps(SceneRecord *s, int32_t with_textures) {
    release_all(s, {false, true, true, true, true, with_textures != 0});
}

// Turns the record's switches into ReleaseParts. The blank lightmaps have no switch and are
// re-created every time, while release_misc decides about the light counts.
void scene_release_all_default(SceneRecord *s) {
    release_all(s, {true, s->release_plants == 1, s->release_misc == 1, s->release_first == 1,
                    s->release_second == 1, s->release_textures == 1});
}

void scene_release_object_slot(int32_t i, SceneRecord *s) {
    if (i < 0 || i >= SCENE_MAX_OBJECTS)
        return;
    delete_mesh(s->second_set[i]);
    release_object(s->second_robj_lit[i]);
    release_object(s->second_robj_plain[i]);
    release_object(s->second_robj_alt[i]);
    release_object(s->second_robj_volume[i]);
    release_side_vectors(s, i);
}

void scene_release_shadow_data(SceneRecord *s) {
    if (s->plant_count == 0)
        return;
    for (int32_t i = 0; i < s->plant_count && i < SCENE_MAX_PLANTS; i++) {
        // The pixel pointer marks a plant that has a shadow, so the texture slot is released only
        // for those. With shadow_texture_base at 500, plant 3 gives back slot 503.
        if (!s->plant_shadow_pixels[i])
            continue;
        free(s->plant_shadow_pixels[i]);
        s->plant_shadow_pixels[i] = nullptr;
        s->plant_shadow_size[i] = 0;
        release_renderer_texture(s, s->shadow_texture_base + i);
    }
    // Decals are indexed by object, not by plant, so the whole object range is searched.
    for (int32_t i = 0; i < SCENE_MAX_OBJECTS; i++)
        release_object(s->first_robj_decal[i]);
}

void scene_release_object_render_data(SceneRecord *s) { scene_release_shadow_data(s); }

// Drops the object and image pointers without freeing them, so anything the record still owns must
// be released beforehand or it leaks. The light volumes and the sun volume are the exception: they
// are really freed at the end.
void scene_reset_slots(SceneRecord *s) {
    if (s->release_textures == 1) {
        for (int32_t k = 0; k < SCENE_IMAGE_SLOTS; k++) {
            TextureImage &image = s->textures[k];
            image.png_data = image.j2k_data = image.source_file_data = image.derived_pixels = nullptr;
            image.used = 0;
            image.state = 0;
            // In swap mode the pixel pointer survives the reset, here and for the height map
            // below.
            if (!s->swap_mode)
                image.pixels = nullptr;
            // Height maps share the image table: image k has its height map SCENE_HEIGHT_MAP_BASE
            // entries further on.
            TextureImage &heights = s->textures[k + SCENE_HEIGHT_MAP_BASE];
            heights.png_data = heights.j2k_data = heights.source_file_data = nullptr;
            heights.used = 0;
            if (!s->swap_mode)
                heights.pixels = nullptr;
        }
    }
    for (int32_t i = 0; i < SCENE_MAX_OBJECTS; i++) {
        if (s->release_second == 1) {
            for (SideVectors *&v : s->second_buffers[i])
                v = nullptr;
            s->second_set[i] = nullptr;
            s->second_robj_lit[i] = s->second_robj_plain[i] = s->second_robj_alt[i] = nullptr;
            s->second_flag[i] = 0;
        }
        if (s->release_first == 1) {
            s->lightmap_skip[i] = 0;
            s->object_skeleton[i] = nullptr;
            // Clears the full row, not just the first object_bone_count entries, so no old pointer
            // remains above the count.
            for (BoneNode *&bone : s->object_bones[i])
                bone = nullptr;
            s->object_bone_count[i] = 0;
            s->first_set[i] = s->first_split[i] = s->first_parts[i] = s->zone_collision[i] = nullptr;
            s->second_robj_volume[i] = s->first_robj[i] = s->first_robj_b[i] = nullptr;
            s->first_robj_inverted[i] = s->first_robj_c[i] = s->first_robj_d[i] = nullptr;
            s->first_robj_layer[i] = s->first_robj_flipped[i] = nullptr;
        }
        if (s->release_plants == 1) {
            s->first_robj_decal[i] = nullptr;
            if (i < SCENE_MAX_PLANTS)
                s->plant_shadow_pixels[i] = nullptr;
        }
    }
    scene_release_light_volumes(s);
    bsp_volume_free(&s->sun_volume);
}
