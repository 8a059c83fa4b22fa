// The level's particle systems made at load: sky system A (drops placed in the
// box of all rooms), sky system B (the cloud layer from the cloud height map)
// and one grass system per room. Every placement draws from the shared rand()
// sequence, so the order of the draws is part of what a level looks like.
#include <cmath>
#include <cstring>

#include "base/crt_rand.h"
#include "game/game_textures.h"
#include "game/level_load.h"
#include "gamerender/billboards.h"
#include "gamerender/particle_draw.h"
#include "geometry/mesh_copy.h"
#include "render/render_object.h"
#include "render/renderer_state.h"
#include "scene/scene_queries.h"
#include "scene/scene_record.h"
#include "scene/texture_slots.h"
#include "world/particles.h"

namespace {

constexpr int32_t SKY_A_COUNT = 666;
constexpr int32_t SKY_B_COUNT = 4096;
constexpr int32_t GRASS_RETRIES = 5;

// Steps of 0.0001 from 0 to 0.9999; 1 itself is not reached.
float unit_draw()
{
    return static_cast<float>(crt_rand() % 10000) * 0.0001f;
}

// Coarser than unit_draw: 100 steps from 0 to 0.99.
float percent_draw()
{
    return static_cast<float>(crt_rand() % 100) * 0.01f;
}

// Called after the last particle is emitted, because the quad mesh is built from what the system
// holds at that moment.
void finish_system(ParticleSystem *system)
{
    particle_build_quad_mesh(system);
    particle_attach_effect(particle_effect_object(0), system);
    particle_attach_effect_alt(particle_effect_object(1), system);
}

// Min x, y, z and max x, y, z over all room boxes; +-100000 without rooms.
void rooms_box(float lo[3], float hi[3])
{
    // The bounds start inverted, so the first room's box replaces them whatever its values.
    for (int32_t k = 0; k < 3; ++k) {
        lo[k] = 100000.0f;
        hi[k] = -100000.0f;
    }
    bool any = false;
    for (int32_t r = 0; r < scene.first_count; ++r) {
        const Mesh *m = scene.first_set[r];
        if (!m)
            continue;
        any = true;
        for (int32_t k = 0; k < 3; ++k) {
            // A mesh box alternates minimum and maximum per axis: x in 0 and 1, y in 2 and 3, z in
            // 4 and 5.
            lo[k] = std::min(lo[k], m->box[2 * k]);
            hi[k] = std::max(hi[k], m->box[2 * k + 1]);
        }
    }
    if (!any)
        for (int32_t k = 0; k < 3; ++k) {
            lo[k] = -100000.0f;
            hi[k] = 100000.0f;
        }
}

// t is the weight of a: 1 gives a, 0 gives b.
Vec3 blend(const Vec3 &a, const Vec3 &b, float t)
{
    return {a.x * t + b.x * (1.0f - t), a.y * t + b.y * (1.0f - t), a.z * t + b.z * (1.0f - t)};
}

// A point in the face from draws a, b, c.
Vec3 face_point(const Mesh *m, const MeshFace &f)
{
    // The three draws are separate declarators, so they run in the order a, b, c; folding them
    // into one call's arguments would leave their order open.
    const float a = percent_draw(), b = percent_draw(), c = percent_draw();
    const Vec3 &q0 = m->vertices[f.v[0]].tpos, &q1 = m->vertices[f.v[1]].tpos, &q2 = m->vertices[f.v[2]].tpos;
    // Takes a point on edge q0-q1 and one on edge q0-q2, then a point between those two, so the
    // result stays inside the triangle. With all draws at 0.5 it is half q0 and a quarter each of
    // q1 and q2.
    return blend(blend(q1, q0, a), blend(q2, q0, b), c);
}

void plant_room(int32_t r, int32_t grass)
{
    Mesh *m = scene.first_set[r];
    if (!m)
        return;
    mesh_apply_own_transform(m);
    const float area = (m->box[5] - m->box[4]) * (m->box[1] - m->box[0]);
    // The density is 5000 plants per 4096 square units of the box's x-z area: a room of 64 by 64
    // gets n = 5000, one of 32 by 32 gets 1250.
    const int32_t n = static_cast<int32_t>(area / 4096.0f * 5000.0f);
    // Drawn before the grass faces are counted, so a room without grass uses up one draw too.
    // Moving it below the early return would change the placement in every later room.
    const bool sparse = crt_rand() % 1000 < 10;
    int32_t k = 0;
    for (int32_t f = 0; f < m->face_count; ++f)
        if (m->faces[f].texture == grass)
            ++k;
    // A room without grass faces plants nothing.
    if (k == 0 || n <= 0)
        return;
    ParticleSystem *system = particle_system_new(n, &renderer_state);
    if (!system)
        return;
    level_grass_systems[r] = system;
    const float *day = scene.sun_colour;
    for (int32_t f = 0; f < m->face_count; ++f) {
        const MeshFace &face = m->faces[f];
        if (face.texture != grass)
            continue;
        // Each grass face gets an equal, rounded-down share whatever its size, so the total never
        // exceeds the n places the system was made with. With n = 100 and k = 3, each face gets 33
        // and 99 are planned.
        for (int32_t j = 0; j < n / k; ++j) {
            Vec3 p = face_point(m, face);
            int32_t tries = 0;
            bool blocked = particle_point_covered(r, p.x, p.y, p.z, grass);
            // Up to five new points follow the first, so six in all, and each costs three more
            // draws.
            while (blocked && tries < GRASS_RETRIES) {
                p = face_point(m, face);
                blocked = particle_point_covered(r, p.x, p.y, p.z, grass);
                ++tries;
            }
            // A spot still covered after the retries ends planting on this face, not just this
            // plant; the next face starts afresh.
            if (blocked)
                break;
            const int32_t draw = crt_rand() % 1000;
            // The second grass texture is taken for draws 941 to 999, 59 in 1000; in a sparse room
            // it is taken from 501 up, 499 in 1000.
            const int32_t key = TEX_SLOT_GRASS + (draw >= (sparse ? 501 : 941) ? 1 : 0);
            // Where scene_test_point fails, the plant gets 15 percent of the sun colour.
            const float shade = scene_test_point(p.x, p.y, p.z, &scene) ? 1.0f : 0.15f;
            particle_emit_kind4(system, p.x, p.y, p.z, day[0] * shade, day[1] * shade, day[2] * shade, key);
        }
    }
    finish_system(system);
}

}  // namespace

void level_build_sky_a()
{
    float lo[3], hi[3];
    rooms_box(lo, hi);
    particle_free_system(particle_white_system);
    particle_white_system = particle_system_new(SKY_A_COUNT, &renderer_state);
    if (!particle_white_system)
        return;
    for (int32_t i = 0; i < SKY_A_COUNT; ++i) {
        const float u = unit_draw(), v = unit_draw(), w = unit_draw();
        // The size runs from 17 x 1.8 = 30.6 to 26 x 1.8 = 46.8.
        const float size = static_cast<float>(crt_rand() % 10 + 17) * 1.8f;
        // A draw of 0 lands on the box's maximum and draws near 1 approach its minimum.
        particle_emit_kind3((1.0f - u) * hi[0] + u * lo[0], (1.0f - v) * hi[1] + v * lo[1],
                            (1.0f - w) * hi[2] + w * lo[2], size);
    }
    finish_system(particle_white_system);
}

void level_build_sky_b()
{
    particle_free_system(particle_sky_system);
    particle_sky_system = particle_system_new(SKY_B_COUNT, &renderer_state);
    if (!particle_sky_system)
        return;
    // A cloud map with no value above 120 would never fill the system.
    for (int32_t draws = 0; particle_sky_system->count < SKY_B_COUNT && draws < SKY_B_DRAW_LIMIT; ++draws) {
        const float u = unit_draw(), w = unit_draw();
        // The largest draw, 0.9999, gives 255.97 and so column 255; the map is read row by row.
        const int32_t col = std::min(255, std::max(0, static_cast<int32_t>(u * 256.0f)));
        const int32_t row = std::min(255, std::max(0, static_cast<int32_t>(w * 256.0f)));
        const int32_t d = cloud_height_map[row * CLOUD_MAP_SIZE + col];
        // A rejected cell adds no particle but still counts towards the draw limit, so the clouds
        // gather where the map is high.
        if (d <= 120)
            continue;
        const float grey = static_cast<float>(d) / 256.0f;
        // Maps the draws onto a square centred on the origin: 0 gives 640, 0.5 gives 0 and 0.9999
        // about -639.9.
        particle_emit_kind5((1.0f - u) * 640.0f - u * 640.0f, (1.0f - w) * 640.0f - w * 640.0f, grey, grey, grey);
    }
    finish_system(particle_sky_system);
}

void level_build_grass(int32_t grass)
{
    level_grass_present = 1;
    // 2048 is the length of level_grass_systems, which plant_room indexes by room number.
    for (int32_t r = 0; r < scene.first_count && r < 2048; ++r)
        plant_room(r, grass);
}

namespace {
// The slot is written even for a null effect, which clears it. The same effect object is attached
// to many systems, so its names are freed before "tex" is set again.
void attach(RenderObject *effect, RenderObject **slot)
{
    *slot = effect;
    if (!effect)
        return;
    robj_free_names(effect);
    robj_set_name(effect, 1, "tex");
}
}  // namespace

void particle_attach_effect(RenderObject *effect, ParticleSystem *system)
{
    if (system)
        attach(effect, &system->effect_a);
}

void particle_attach_effect_alt(RenderObject *effect, ParticleSystem *system)
{
    if (system)
        attach(effect, &system->effect_b);
}

RenderObject *particle_effect_object(int32_t n)
{
    return n == 1 ? particle_billboard_effect_half : particle_billboard_effect;
}

// The caller's pointer keeps its old value, so both sky builders assign theirs right after this
// call.
void particle_free_system(ParticleSystem *system)
{
    particle_system_delete(system);
}
