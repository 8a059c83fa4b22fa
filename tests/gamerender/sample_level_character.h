// One live character standing in the sample level for the whole-scene pixel
// tests: a keyframed square body, taken out of the character table again
// however the test ends.
#pragma once
#include "characters/character_animation.h"
#include "characters/character_create.h"
#include "characters/character_instance.h"
#include "characters/character_model.h"
#include "gamerender/visibility.h"
#include "geometry/mesh_primitives.h"

// A closed box body of size (x, y, z) standing on its local origin (up is
// -Y), one keyframe, every face with `texture`.
inline Mesh *keyframed_box(Vec3 size, int16_t texture) {
    Mesh *m = mesh_new();
    meshgen_box(m, size.x, size.y, size.z);
    mesh_alloc_frame(m, 0);
    for (int32_t v = 0; v < m->vertex_count; v++) {
        Vec3 p = m->vertices[v].pos;
        p.y -= 0.5f * size.y;
        float *e = m->frames[0] + MESH_FRAME_FLOATS * v;
        e[0] = p.x, e[1] = p.y, e[2] = p.z;
        Vec3 n = {p.x, p.y + 0.5f * size.y, p.z};
        vec3_normalize(&n);
        e[3] = n.x, e[4] = n.y, e[5] = n.z;
    }
    for (int32_t f = 0; f < m->face_count; f++)
        m->faces[f].texture = texture;
    char_copy_keyframe_vertices(m, 0);
    mesh_link_faces(m);
    return m;
}

class SampleLevelCharacter {
  public:
    CharacterInstance *c;

    // A character of `kind` at `coo` (its feet) with the keyframed `model`
    // (taken over; none for kind 666), textured with `skin`, in entry `slot`
    // of the live table, which then counts slot + 1 characters.
    SampleLevelCharacter(int32_t kind, Vec3 coo, Mesh *model, int16_t skin, int32_t slot = 0)
        : slot(slot), saved_count(character_count), saved_low_detail(char_low_detail) {
        char_low_detail = 1;
        char_create_shared_effects();
        c = char_instance_new();
        c->model = model;
        c->texture = c->shade_texture = c->bump_texture = skin;
        c->weapon_shown = 0;
        c->kind = kind;
        c->self.Vie = 10.0f;
        c->self.Coo = coo;
        c->room = draw_find_zone_at_point(coo.x, coo.y - 0.5f, coo.z);
        c->hidden_by = -1;
        c->shadows = 0;
        c->room_light_1 = 0;
        c->room_light_2 = -1;
        // What level loading does: the render objects, then their streams,
        // shadow volumes included.
        if (kind != CHAR_KIND_NO_MODEL) {
            char_build_render_objects(c);
            char_update_animation(c);
        }
        character_instances[slot] = c;
        character_count = slot + 1;
    }
    ~SampleLevelCharacter() {
        character_instances[slot] = nullptr;
        character_count = saved_count;
        Mesh *model = c->model;
        c->model = nullptr;
        char_free_instance(c);
        if (model)
            mesh_destroy(model);
        char_release_shared_effects();
        char_low_detail = saved_low_detail;
    }
    SampleLevelCharacter(const SampleLevelCharacter &) = delete;
    SampleLevelCharacter &operator=(const SampleLevelCharacter &) = delete;

  private:
    int32_t slot;
    int32_t saved_count;
    uint8_t saved_low_detail;
};
