/*
 * Builds the render objects and the shadow volume of one second-set object, replacing those it
 * had. The mesh is prepared first (zone, boxes, face textures); then a reflective mesh gets a
 * single object, and another mesh gets three through build_lit_objects. The mesh is both source
 * and scratch space: groups, texture numbers and vertex colours are rewritten between conversions,
 * so the order of steps decides what each object contains. Results go into the scene's per-slot
 * arrays, where null means that the slot has no such object.
 */
#include "scene/scene_mesh_instance.h"

#include <cmath>
#include <cstring>
#include <new>

#include "geometry/mesh.h"
#include "geometry/mesh_flags.h"
#include "render/mesh_convert.h"
#include "render/render_object.h"
#include "render/shadow_volume.h"
#include "scene/scene_builtin_effects.h"
#include "scene/scene_queries.h"
#include "scene/scene_record.h"
#include "scene/texture_slots.h"

namespace {

constexpr int32_t BUMP_TEXTURE_OFFSET = 128;
constexpr uint32_t FORMAT_PLAIN = 0x20008D;
constexpr uint32_t FORMAT_LIT_SINGLE_LAYER = 0x81008D;
constexpr uint32_t FORMAT_LIT = 0x1008D;
constexpr uint32_t FORMAT_WHITE_SINGLE_LAYER = 0xA0008D;
constexpr uint32_t FORMAT_WHITE = 0x200087;
constexpr uint32_t FORMAT_VOLUME = 0x100D;
// One of these two bits is added to the lit and volume formats, which contain neither.
// FORMAT_PLAIN and both white formats already include the second bit and are used as they are.
constexpr uint32_t FORMAT_FRAMES = 0x2000;
constexpr uint32_t FORMAT_NO_FRAMES = 0x200000;

// Takes the pointer by reference so that the slot itself becomes null. A second call then does
// nothing, and a rebuild that makes no new object leaves no dangling pointer.
void release_object(RenderObject *&object) {
    if (!object)
        return;
    robj_release(object);
    delete object;
    object = nullptr;
}

// A constructed render object of the scene's renderer, or null.
RenderObject *new_object(SceneRecord *scene) {
    RenderObject *object = new (std::nothrow) RenderObject;
    if (!object)
        return nullptr;
    robj_init(object);
    robj_set_renderer(object, scene->renderer);
    return object;
}

// The first first-set object whose box strictly holds the point, else the
// one whose position is nearest; -1 for an empty first set.
int32_t instance_zone(const SceneRecord *scene, Vec3 p) {
    for (int32_t i = 0; i < scene->first_count; i++) {
        const Mesh *o = scene->first_set[i];
        if (!o)
            continue;
        const float *b = o->box;
        if (b[0] < p.x && p.x < b[1] && b[2] < p.y && p.y < b[3] && b[4] < p.z && p.z < b[5])
            return i;
    }
    int32_t best = -1;
    float best_distance = 1e7f;
    for (int32_t i = 0; i < scene->first_count; i++) {
        const Mesh *o = scene->first_set[i];
        if (!o)
            continue;
        const float dx = o->position.x - p.x, dy = o->position.y - p.y, dz = o->position.z - p.z;
        const float distance = std::sqrt(dx * dx + dy * dy + dz * dz);
        if (distance < best_distance) {
            best_distance = distance;
            best = i;
        }
    }
    return best;
}

void reset_boxes(Mesh *m) {
    m->draw_flag = 0;
    m->draw_param = -1.0f;
    m->bound_radius = mesh_bounding_radius(m);
    m->volume = mesh_box_volume(m);
    const float at[3] = {m->position.x, m->position.y, m->position.z};
    // Collapses the box to a point at the position; the pairs are minimum and maximum per axis.
    for (int32_t axis = 0; axis < 3; axis++)
        m->box[2 * axis] = m->box[2 * axis + 1] = at[axis];
    for (int32_t axis = 0; axis < 3; axis++) {
        // This box has another layout, three minima and then three maxima. It starts inverted, so
        // that growing it by a first point sets both ends, provided the coordinates lie within
        // 1000 of the origin.
        m->box_b[axis] = 1000.0f;
        m->box_b[3 + axis] = -1000.0f;
    }
}

void set_face_textures(const SceneRecord *scene, Mesh *m, bool reflective) {
    const bool tag = std::strcmp(m->name, "TAG") == 0;
    for (int32_t f = 0; f < m->face_count; f++) {
        MeshFace &face = m->faces[f];
        if (reflective)
            face.texture2 = static_cast<int16_t>(scene->builtin_effect_index & 0xFFFF);
        else if (!m->bump)
            face.texture2 = static_cast<int16_t>(face.texture + BUMP_TEXTURE_OFFSET);
        // Comes last because it overrides both choices above. The name must match exactly,
        // capitals included.
        if (tag)
            face.texture = face.texture2 = TEX_SLOT_WHITE;
        face.group = 0;
    }
}

// A render object filled directly from the mesh, one vertex per vertex.
RenderObject *object_from_mesh(SceneRecord *scene, const Mesh *m, uint32_t format) {
    RenderObject *object = new_object(scene);
    if (object)
        robj_from_mesh(object, format, m);
    return object;
}

void build_lit_objects(SceneRecord *scene, int32_t i, Mesh *m, uint32_t frames) {
    for (int32_t f = 0; f < m->face_count; f++) {
        m->faces[f].group = 0;
        m->faces[f].part = 0;
    }
    const bool single = scene->single_layer != 0;
    RenderObject *lit =
        r3d_mesh_to_object(scene->renderer, m, (single ? FORMAT_LIT_SINGLE_LAYER : FORMAT_LIT) | frames, nullptr);
    scene->second_robj_lit[i] = lit;
    if (lit) {
        scene_share_builtin_effect(lit, scene, m->bump ? SCENE_EFFECT_BUMP_ENVMAP : SCENE_EFFECT_BUMP);
        // The old names are dropped before new ones are set. Index 2 changes its role with the
        // effect: the environment map when the mesh has bump, the bump map when it doesn't.
        robj_free_names(lit);
        robj_set_name(lit, 1, "Tex");
        if (m->bump) {
            robj_set_name(lit, 5, "Bump");
            robj_set_name(lit, 2, "Env");
        } else {
            robj_set_name(lit, 2, "Bump");
        }
    }
    scene->second_robj_plain[i] = object_from_mesh(scene, m, FORMAT_PLAIN);
    // The lit and plain objects are already made from the mesh's own colours; whitening now
    // affects just the object built next. The mesh stays white afterwards.
    for (int32_t v = 0; v < m->vertex_count; v++)
        for (float &c : m->vertices[v].colour)
            c = 1.0f;
    scene->second_robj_alt[i] =
        r3d_mesh_to_object(scene->renderer, m, single ? FORMAT_WHITE_SINGLE_LAYER : FORMAT_WHITE, nullptr);
}

// 0, or -1 for a zone-kind object standing in a zone of kind 0.
float shadow_offset(SceneRecord *scene, const Mesh *m) {
    if (mesh_kind_code(m->kind) != MESH_KIND_ZONE || scene->first_count <= 0)
        return 0.0f;
    // Asks for the zone by position instead of reading the zone field set by the caller.
    const int32_t zone = scene_find_zone_at_point(scene, m->position.x, m->position.y, m->position.z);
    if (zone < 0 || !scene->first_set[zone])
        return 0.0f;
    return mesh_kind_code(scene->first_set[zone]->kind) == MESH_KIND_ORDINARY ? -1.0f : 0.0f;
}

}  // namespace

void scene_build_mesh_instance(SceneRecord *scene, int32_t i) {
    if (i < 0 || i >= SCENE_MAX_OBJECTS || !scene->second_set[i])
        return;
    Mesh *m = scene->second_set[i];
    // All four slots are emptied before anything is built, so the paths below that skip an object
    // leave null there and not the previous one.
    release_object(scene->second_robj_lit[i]);
    release_object(scene->second_robj_plain[i]);
    release_object(scene->second_robj_alt[i]);
    release_object(scene->second_robj_volume[i]);

    m->zone = instance_zone(scene, m->position);
    reset_boxes(m);
    const bool reflective = mesh_kind_code(m->kind) == MESH_KIND_SHINY;
    set_face_textures(scene, m, reflective);
    scene_create_builtin_effects(scene);

    const uint32_t frames = m->frame_count > 0 ? FORMAT_FRAMES : FORMAT_NO_FRAMES;
    if (reflective) {
        // A reflective mesh fills the lit slot alone; its plain and alt slots stay null.
        RenderObject *lit = object_from_mesh(scene, m, FORMAT_PLAIN);
        if (lit)
            scene_share_builtin_effect(lit, scene, SCENE_EFFECT_REF);
        scene->second_robj_lit[i] = lit;
    } else {
        build_lit_objects(scene, i, m, frames);
    }

    m->shadow_offset = shadow_offset(scene, m);
    // This bit turns the shadow off: there is no source mesh, and the volume slot stays empty from
    // the release above.
    if (m->light_mode & 0x8) {
        m->shadow_source = nullptr;
        return;
    }
    m->shadow_source = m;
    RenderObject *volume = new_object(scene);
    if (volume)
        robj_build_shadow_volume(volume, m, FORMAT_VOLUME | frames);
    // Stored even when the allocation failed, so users of the slot must accept null.
    scene->second_robj_volume[i] = volume;
}
