// The load's object work: removing the "TAG" markers, the object-type icons,
// the last-object model and the magic carpet.
#include <cmath>
#include <cstring>
#include <vector>

#include "base/log.h"
#include "base/matrix.h"
#include "game/level_load.h"
#include "gamedata/game_definitions.h"
#include "geometry/mesh.h"
#include "geometry/mesh_copy.h"
#include "geometry/model.h"
#include "records/physics_body.h"
#include "render/mesh_convert.h"
#include "render/render_object.h"
#include "render/renderer_state.h"
#include "render/shadow_volume.h"
#include "scene/scene_builtin_effects.h"
#include "scene/scene_record.h"
#include "scene/scene_release.h"
#include "world/level_state.h"
#include "world/static_arrays.h"
#include "world/wo_pickables.h"
#include "world/wo_setup.h"

namespace {

// The carpet's mesh outlives the load: both render objects are built from it and it stays
// allocated until level_free_magic_carpet, while the icon and marker copies are destroyed once
// converted.
Mesh *carpet_mesh = nullptr;

void release_object(RenderObject *&object)
{
    if (!object)
        return;
    robj_release(object);
    delete object;
    object = nullptr;
}

// Copies pointers, not what they point to, so for a moment both slots name the same mesh and
// render objects. The caller must clear `from` afterwards without releasing it.
void move_object(int32_t from, int32_t to)
{
    SceneRecord *s = &scene;
    s->second_set[to] = s->second_set[from];
    s->second_robj_lit[to] = s->second_robj_lit[from];
    s->second_robj_plain[to] = s->second_robj_plain[from];
    s->second_robj_alt[to] = s->second_robj_alt[from];
    s->second_robj_volume[to] = s->second_robj_volume[from];
    std::memcpy(s->second_buffers[to], s->second_buffers[from], sizeof s->second_buffers[to]);
    s->second_flag[to] = s->second_flag[from];
    wo_bodies[to] = wo_bodies[from];
}

// Only forgets the slot's pointers and frees nothing, so the contents must have been released or
// moved to another slot first.
void clear_object_slot(int32_t i)
{
    SceneRecord *s = &scene;
    s->second_set[i] = nullptr;
    s->second_robj_lit[i] = s->second_robj_plain[i] = s->second_robj_alt[i] = s->second_robj_volume[i] = nullptr;
    for (SideVectors *&v : s->second_buffers[i])
        v = nullptr;
    s->second_flag[i] = 0;
    // The slot's body as construction leaves it: the objects appended later
    // (a chain's bones) take it as it is.
    wo_bodies[i] = PhysicsBody();
    phys_body_init(&wo_bodies[i]);
}

// Null for a type out of range or without a model object. Callers clone the mesh before changing
// it, so the type's template stays intact.
const Mesh *type_mesh(int32_t type)
{
    if (type < 0 || type >= PICKABLE_TEMPLATE_COUNT)
        return nullptr;
    const ModelObject *first = pickable_items[type].objects.first;
    return first ? first->mesh : nullptr;
}

Matrix4 uniform_scale(float q)
{
    Matrix4 m;
    mat4_identity(&m);
    m.m[0] = m.m[5] = m.m[10] = q;
    return m;
}

}  // namespace

// Compacts the object arrays in place: i reads each old slot and n, never ahead of i, is where the
// next kept object goes. With A, TAG, B, slot 1 is released, B moves from 2 to 1 and the count
// becomes 2. Run it once per load: the bubble list holds load-time indices on entry and new ones
// on exit, so a second run would translate indices that are already new.
void level_remove_markers()
{
    SceneRecord *s = &scene;
    int32_t n = 0;
    for (int32_t i = 0; i < s->second_count; ++i) {
        const Mesh *m = s->second_set[i];
        if (m && std::strcmp(m->name, "TAG") == 0) {
            scene_release_object_slot(i, s);
            phys_body_release(&wo_bodies[i]);
            clear_object_slot(i);
            continue;
        }
        // An object already in place must be skipped, or it would be copied onto itself and then
        // cleared.
        if (n != i) {
            move_object(i, n);
            clear_object_slot(i);
        }
        ++n;
    }
    s->second_count = n;
    // Load-time index -> new index, for the bubbles and the scene-file map.
    std::vector<int32_t> remap(WO_INDEX_MAP_SIZE, -1);
    // Indices that no surviving object claims stay -1. If B was loaded as index 2 and now sits in
    // slot 1, remap[2] is 1.
    for (int32_t i = 0; i < n; ++i)
        if (s->second_set[i] && s->second_set[i]->scene_index >= 0 &&
            s->second_set[i]->scene_index < WO_INDEX_MAP_SIZE)
            remap[s->second_set[i]->scene_index] = i;
    // Entries outside the map's range are left as they are; one that pointed at a removed marker
    // becomes -1.
    for (int32_t k = 0; k < bubble_count && k < SCENE_MAX_OBJECTS; ++k)
        if (bubble_objects[k] >= 0 && bubble_objects[k] < WO_INDEX_MAP_SIZE)
            bubble_objects[k] = remap[bubble_objects[k]];
    for (int32_t k = 0; k < WO_INDEX_MAP_SIZE; ++k)
        wo_index_map[k] = remap[k];
    for (int32_t i = n; i < SCENE_MAX_OBJECTS; ++i)
        clear_object_slot(i);
}

void level_build_object_icons()
{
    const int32_t n = std::min(object_type_count, OBJECT_TYPE_CAPACITY);
    if (n <= 0)
        return;
    // Icons shrink in steps as the number of types grows: 10 types give a root of 3.16, cut to 3,
    // and a scale of 0.15. With n at least 1 the divisor cannot be zero.
    const float q = 0.45f / std::trunc(std::sqrt(static_cast<float>(n)));
    Matrix4 rotation, position;
    mat4_identity(&rotation);
    mat4_rotate_euler_deg(&rotation, 150.0f, 90.0f, 0.0f);
    const Matrix4 scale = uniform_scale(q);
    mat4_multiply(&scale, &rotation, &position);
    for (int32_t i = 0; i < n; ++i) {
        const Mesh *source = type_mesh(i);
        if (!source)
            continue;
        Mesh *copy = mesh_clone(source);
        if (!copy)
            continue;
        mesh_bake_transform(copy, position, rotation);
        mesh_clear_attributes(copy);
        for (int32_t f = 0; f < copy->face_count; ++f)
            copy->faces[f].texture = static_cast<int16_t>(pickable_texture_slots[i]);
        for (int32_t k = 0; k < copy->vertex_count; ++k)
            for (float &c : copy->vertices[k].colour)
                c = 1.0f;
        object_type_objects[i] = r3d_mesh_to_object(&renderer_state, copy, 135, nullptr);
        mesh_destroy(copy);
    }
}

void level_free_object_icons()
{
    for (RenderObject *&icon : object_type_objects)
        release_object(icon);
}

void level_build_last_object_model()
{
    // Reset ahead of the checks, so the bubble list is emptied even when there is no model to
    // build. After this, level_remove_markers would remap no bubbles until the list is filled
    // again.
    bubble_count = 0;
    const Mesh *source = type_mesh(object_type_last);
    if (object_type_last < 0 || object_type_last >= object_type_count || !source)
        return;
    Mesh *copy = mesh_clone(source);
    if (!copy)
        return;
    Matrix4 identity;
    mat4_identity(&identity);
    mesh_bake_transform(copy, uniform_scale(0.25f), identity);
    marker_object = robj_init(new RenderObject());
    robj_set_renderer(marker_object, &renderer_state);
    robj_from_mesh(marker_object, (1u << 21) | (1u << 7) | (1u << 2) | (1u << 1) | 1u, copy);
    mesh_destroy(copy);
}

void level_load_magic_carpet()
{
    Model model;
    if (!model_load(&model, "data/3d/magiccarpet.3d") || !model.objects.first || !model.objects.first->mesh) {
        log_message("game", "cannot load the magic carpet data/3d/magiccarpet.3d");
        model_free_objects(&model);
        return;
    }
    carpet_mesh = mesh_clone(model.objects.first->mesh);
    model_free_objects(&model);
    if (!carpet_mesh)
        return;
    const int32_t slot = level_upload_scene_image("data/gfx/magiccarpet.png");
    float lo = 1e30f, hi = -1e30f;
    for (int32_t k = 0; k < carpet_mesh->vertex_count; ++k) {
        lo = std::min(lo, carpet_mesh->vertices[k].pos.x);
        hi = std::max(hi, carpet_mesh->vertices[k].pos.x);
    }
    // A mesh with no extent in x would divide by zero; a span of 1 gives its vertices t = 0
    // instead.
    const float span = hi > lo ? hi - lo : 1.0f;
    for (int32_t k = 0; k < carpet_mesh->vertex_count; ++k) {
        MeshVertex &v = carpet_mesh->vertices[k];
        // Blends the carpet along x between two bones: with lo -2 and hi 2, a vertex at x 1 gets
        // 0.75 on bone 0 and 0.25 on bone 4. The two weights add up to 1.
        const float t = (v.pos.x - lo) / span;
        v.weights[0] = t;
        v.weights[1] = 1.0f - t;
        v.weights[2] = v.weights[3] = 0.0f;
        v.bones[0] = 0;
        v.bones[1] = 4;
        v.bones[2] = v.bones[3] = 0;
    }
    for (int32_t f = 0; f < carpet_mesh->face_count; ++f) {
        carpet_mesh->faces[f].texture = static_cast<int16_t>(slot);
        carpet_mesh->faces[f].texture2 = static_cast<int16_t>(slot + 128);
    }
    const uint32_t format = (1u << 21) | (1u << 16) | (1u << 15) | (1u << 7) | (1u << 3) | (1u << 2) | 1u;
    // Must come before the two scene_share_builtin_effect calls below, which take their effects
    // from the scene.
    scene_create_builtin_effects(&scene);
    magic_carpet_object = r3d_mesh_to_object(&renderer_state, carpet_mesh, format, nullptr);
    if (magic_carpet_object && scene_share_builtin_effect(magic_carpet_object, &scene, SCENE_EFFECT_SKINNED_BUMP)) {
        robj_set_name(magic_carpet_object, 1, "Tex");
        robj_set_name(magic_carpet_object, 2, "Bump");
    }
    const uint32_t shadow_format = (1u << 21) | (1u << 15) | (1u << 3) | (1u << 2) | 1u;
    magic_carpet_shadow_object = robj_init(new RenderObject());
    robj_set_renderer(magic_carpet_shadow_object, &renderer_state);
    // Built only after the weights are written to the mesh, so the shadow volume starts from the
    // same skinning data as the carpet itself.
    robj_build_shadow_volume(magic_carpet_shadow_object, carpet_mesh, shadow_format);
    scene_share_builtin_effect(magic_carpet_shadow_object, &scene, SCENE_EFFECT_SKINNED_VOLUME);
}

void level_free_magic_carpet()
{
    mesh_destroy(carpet_mesh);
    carpet_mesh = nullptr;
    release_object(magic_carpet_object);
    release_object(magic_carpet_shadow_object);
}
