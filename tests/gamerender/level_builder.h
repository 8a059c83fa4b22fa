// An in-memory level for the game-rendering tests: zones and static objects in
// the scene's first set made from boxes and single faces, with their
// transformed positions ready, and the scene's texture records. Everything it
// adds to `scene` is removed again by clear().
#pragma once
#include <gtest/gtest.h>

#include <vector>

#include "characters/character_instance.h"
#include "geometry/mesh.h"
#include "geometry/mesh_primitives.h"
#include "scene/scene_record.h"
#include "world/static_arrays.h"

class LevelBuilder {
  public:
    ~LevelBuilder() { clear(); }

    // A zone whose faces are one triangle (a, b, c) with the given texture,
    // its box spanning [min, max]. Returns its index in the first set.
    int32_t triangle_zone(Vec3 a, Vec3 b, Vec3 c, int16_t texture, Vec3 min, Vec3 max) {
        Mesh *m = mesh_new();
        mesh_alloc(m, 3, 1);
        const Vec3 corners[3] = {a, b, c};
        for (int i = 0; i < 3; i++)
            m->vertices[i].pos = m->vertices[i].tpos = corners[i];
        MeshFace &f = m->faces[0];
        for (int i = 0; i < 3; i++) {
            f.v[i] = i;
            f.vp[i] = &m->vertices[i];
        }
        f.texture = texture;
        set_normal(m, &f);
        return add_zone(m, min, max);
    }
    // A square face at height y over [x0, x1] x [z0, z1] (two triangles, both
    // with the texture), the zone's box from y - 1 to y + 1.
    int32_t floor_zone(float y, float x0, float x1, float z0, float z1, int16_t texture) {
        Mesh *m = mesh_new();
        mesh_alloc(m, 4, 2);
        const Vec3 corners[4] = {{x0, y, z0}, {x1, y, z0}, {x1, y, z1}, {x0, y, z1}};
        for (int i = 0; i < 4; i++)
            m->vertices[i].pos = m->vertices[i].tpos = corners[i];
        const int tri[2][3] = {{0, 1, 2}, {0, 2, 3}};
        for (int k = 0; k < 2; k++) {
            MeshFace &f = m->faces[k];
            for (int i = 0; i < 3; i++) {
                f.v[i] = tri[k][i];
                f.vp[i] = &m->vertices[tri[k][i]];
            }
            f.texture = texture;
            set_normal(m, &f);
        }
        return add_zone(m, {x0, y - 1.0f, z0}, {x1, y + 1.0f, z1});
    }
    // Takes over a mesh as the next zone with the given box.
    int32_t add_zone(Mesh *m, Vec3 min, Vec3 max) {
        const int32_t index = scene.first_count;
        m->box[0] = min.x, m->box[1] = max.x, m->box[2] = min.y, m->box[3] = max.y, m->box[4] = min.z,
        m->box[5] = max.z;
        m->zone = index;
        scene.first_set[index] = m;
        scene.first_count = index + 1;
        return index;
    }
    // A zone without faces: its box, its position at the box centre, its kind
    // word (0 room, 2 open zone).
    int32_t box_zone(Vec3 min, Vec3 max, int32_t kind) {
        Mesh *m = mesh_new();
        m->kind = kind;
        m->position = {(min.x + max.x) / 2, (min.y + max.y) / 2, (min.z + max.z) / 2};
        return add_zone(m, min, max);
    }
    // A world object of the given half size at a position (its body placed
    // there), in a zone (-1 none), with a kind word.
    int32_t world_object(Vec3 at, Vec3 half, int32_t zone, int32_t kind = 0) {
        const int32_t i = scene.second_count;
        Mesh *m = mesh_new();
        m->position = at;
        m->zone = zone;
        m->kind = kind;
        const float box[6] = {-half.x, -half.y, -half.z, half.x, half.y, half.z};
        for (int k = 0; k < 6; k++)
            m->box_b[k] = box[k];
        for (int k = 0; k < MESH_SLOT_COUNT; k++)
            m->slots[k] = -1;
        scene.second_set[i] = m;
        scene.second_count = i + 1;
        PhysicsBody &b = wo_bodies[i];
        mat4_identity(&b.world_matrix);
        mat4_translate(&b.world_matrix, at.x, at.y, at.z);
        b.position = at;
        return i;
    }
    // Zone row `from` of the visibility matrix sees the listed zones (the
    // matrix is made for the zones there are now).
    void sees(int32_t from, std::vector<int32_t> seen) {
        const int32_t n = scene.first_count;
        if (!scene.visibility) {
            scene.visibility = new uint8_t[(size_t)n * n]();
            matrix_size = n;
        }
        ASSERT_EQ(matrix_size, n) << "add every zone before the matrix";
        for (int32_t j : seen)
            scene.visibility[(size_t)from * n + j] = 1;
    }
    // A live character in a room.
    CharacterInstance *character(Vec3 at, int32_t room, float angle = 0.0f, float scale = 25.0f) {
        CharacterInstance *c = char_instance_new();
        c->self.Coo = at;
        c->room = room;
        c->self.Angle = angle;
        c->scale = scale;
        characters.push_back(c);
        character_instances[character_count++] = c;
        return c;
    }
    // Scene texture record `slot` as an emitter (or not) with a 16-bit colour.
    void texture(int32_t slot, uint8_t flags, uint16_t tag) {
        TextureImage &t = scene.textures[slot];
        t.used = 1;
        t.flags = flags;
        t.tag = tag;
        touched_textures.push_back(slot);
    }
    void clear() {
        for (int32_t i = 0; i < scene.first_count; i++) {
            mesh_destroy(scene.first_set[i]);
            scene.first_set[i] = nullptr;
        }
        scene.first_count = 0;
        for (int32_t slot : touched_textures)
            scene.textures[slot] = TextureImage();
        touched_textures.clear();
        for (int32_t i = 0; i < scene.second_count; i++) {
            mesh_destroy(scene.second_set[i]);
            scene.second_set[i] = nullptr;
            wo_bodies[i] = PhysicsBody();
        }
        scene.second_count = 0;
        delete[] scene.visibility;
        scene.visibility = nullptr;
        matrix_size = 0;
        for (CharacterInstance *c : characters)
            char_free_instance(c);
        characters.clear();
        for (CharacterInstance *&c : character_instances)
            c = nullptr;
        character_count = 0;
    }

    // The face's normal as the mesh code defines it: (p2 - p0) x (p1 - p0), unit.
    static void set_normal(Mesh *m, MeshFace *f) {
        const Vec3 p0 = m->vertices[f->v[0]].tpos, p1 = m->vertices[f->v[1]].tpos, p2 = m->vertices[f->v[2]].tpos;
        const Vec3 a = {p2.x - p0.x, p2.y - p0.y, p2.z - p0.z}, b = {p1.x - p0.x, p1.y - p0.y, p1.z - p0.z};
        Vec3 n = {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
        vec3_normalize(&n);
        f->normal = f->tnormal = n;
    }

  private:
    std::vector<int32_t> touched_textures;
    std::vector<CharacterInstance *> characters;
    int32_t matrix_size = 0;
};
