// Rooms whose walls carry an emitting texture fill with glowing fog: one
// particle system per such zone, fed from points scattered over its emitter
// faces while the zone is in view. Also the grass scatter's cover test.
#include <algorithm>
#include <cstdlib>

#include "base/app_state.h"
#include "base/crt_rand.h"
#include "geometry/mesh_contact.h"
#include "render/renderer_state.h"
#include "scene/scene_record.h"
#include "world/particles.h"

// The three arrays run in parallel over particle_room_count entries, indexed by zone as in
// scene.first_set. A zone without emitter faces keeps null in both pointer arrays, but its
// countdown is still set.
ParticleSystem **particle_room_systems = nullptr;
IntList **particle_room_faces = nullptr;
int32_t *particle_room_countdown = nullptr;
int32_t particle_room_count = 0;

namespace {

// Frames between two emissions of a room.
constexpr int32_t ROOM_EMIT_PERIOD = 8;
// The texture setting that makes a texture glow in its 4-bit emitter colour.
constexpr uint8_t TEXTURE_EMITTER_FLAGS = 3;

bool texture_emits(const TextureImage *image) { return image && image->flags == TEXTURE_EMITTER_FLAGS; }

// One emitter value channel: 4 bits, half a unit each, at most 1.
float emitter_channel(uint16_t value, int shift) { return std::min(1.0f, (float)((value >> shift) & 15) * 0.5f); }

// Picks a point on edge v0-v1 by c and one on edge v0-v2 by d, then blends the two by b. The
// weights lie in 0 to 0.99, so the point stays within the triangle: with all three at 0.5 it is
// half v0 and a quarter each of v1 and v2.
void emit_from_face(ParticleSystem *system, const Mesh *zone, const MeshFace &face, uint16_t emitter) {
    const float c = (float)(crt_rand() % 100) * 0.01f;
    const float d = (float)(crt_rand() % 100) * 0.01f;
    const float b = (float)(crt_rand() % 100) * 0.01f;
    const Vec3 &v0 = zone->vertices[face.v[0]].tpos;
    const Vec3 &v1 = zone->vertices[face.v[1]].tpos;
    const Vec3 &v2 = zone->vertices[face.v[2]].tpos;
    const float p0[3] = {v0.x, v0.y, v0.z}, p1[3] = {v1.x, v1.y, v1.z}, p2[3] = {v2.x, v2.y, v2.z};
    float point[3];
    for (int k = 0; k < 3; k++)
        point[k] = (p1[k] * c + p0[k] * (1.0f - c)) * b + (p2[k] * d + p0[k] * (1.0f - d)) * (1.0f - b);
    // Red comes from the lowest four bits, then green, then blue: 0x012 gives red 1.0, green 0.5
    // and blue 0.
    particle_emit_kind2(system, point[0], point[1], point[2], emitter_channel(emitter, 0),
                        emitter_channel(emitter, 4), emitter_channel(emitter, 8));
}

// emit_from_face indexes the vertices unchecked, so a face that fails here must not enter a face
// list.
bool face_in_range(const Mesh *zone, const MeshFace &face) {
    for (int k = 0; k < 3; k++)
        if (face.v[k] < 0 || face.v[k] >= zone->vertex_count)
            return false;
    return true;
}

}  // namespace

void particle_release_room_emitters() {
    for (int32_t i = 0; i < particle_room_count; i++) {
        particle_system_delete(particle_room_systems[i]);
        if (particle_room_faces[i]) {
            intlist_clear(particle_room_faces[i]);
            delete particle_room_faces[i];
        }
    }
    delete[] particle_room_systems;
    delete[] particle_room_faces;
    delete[] particle_room_countdown;
    particle_room_systems = nullptr;
    particle_room_faces = nullptr;
    particle_room_countdown = nullptr;
    particle_room_count = 0;
}

void particle_build_room_emitters() {
    particle_release_room_emitters();
    const int32_t n = std::max(0, std::min(scene.first_count, SCENE_MAX_OBJECTS));
    if (n == 0)
        return;
    // The trailing () nulls the entries, which release and update rely on for zones without
    // emitters. The countdowns start unset and are filled at the top of the loop, before any
    // continue.
    particle_room_systems = new ParticleSystem *[(size_t)n]();
    particle_room_faces = new IntList *[(size_t)n]();
    particle_room_countdown = new int32_t[(size_t)n];
    particle_room_count = n;
    for (int32_t z = 0; z < n; z++) {
        particle_room_countdown[z] = ROOM_EMIT_PERIOD;
        const Mesh *zone = scene.first_set[z];
        if (!zone)
            continue;
        for (int32_t f = 0; f < zone->face_count; f++) {
            const MeshFace &face = zone->faces[f];
            if (!face_in_range(zone, face) || !texture_emits(scene_texture_lookup(&scene, face.texture)))
                continue;
            // List and system are made at the zone's first emitter face. If the system cannot be
            // made the list still fills, and the update skips the zone on its null system.
            if (!particle_room_faces[z]) {
                particle_room_faces[z] = new IntList();
                ParticleSystem *system =
                    particle_system_new(PARTICLE_ROOM_CAPACITY, scene.renderer ? scene.renderer : &renderer_state);
                if (system)
                    system->box_flag = 1;
                particle_room_systems[z] = system;
            }
            intlist_append(particle_room_faces[z], f);
        }
    }
}

void particle_update_room_emitters() {
    for (int32_t z = 0; z < particle_room_count; z++) {
        ParticleSystem *system = particle_room_systems[z];
        const Mesh *zone = z < scene.first_count ? scene.first_set[z] : nullptr;
        // A zone whose mark is 0 or less is frozen whole: neither its countdown nor its particles
        // advance, so the fog later resumes where it stopped.
        if (!system || !zone || zone->mark <= 0)
            continue;
        // Eight updates count from 8 down to 0 and the ninth emits and resets; that frame does not
        // count down.
        if (particle_room_countdown[z] < 1) {
            particle_room_countdown[z] = ROOM_EMIT_PERIOD;
            for (IntListNode *node = particle_room_faces[z]->first; node; node = node->next) {
                const MeshFace &face = zone->faces[node->value];
                const TextureImage *image = scene_texture_lookup(&scene, face.texture);
                const uint16_t emitter = image ? image->tag : 0;
                for (int k = 0; k < 4; k++)
                    emit_from_face(system, zone, face, emitter);
            }
        } else {
            particle_room_countdown[z]--;
        }
        // Runs after the emission because new fog is born with a black current colour; this pass
        // gives it its start colour and first size.
        particle_update(system, frame_time);
    }
}

bool particle_point_covered(int32_t zone, float x, float y, float z, int32_t texture) {
    const int32_t n = std::min(scene.first_count, SCENE_MAX_OBJECTS);
    const float top[3] = {x, y - 2.0f, z}, bottom[3] = {x, y + 2.0f, z};
    for (int32_t i = 0; i < n; i++) {
        Mesh *other = scene.first_set[i];
        if (i == zone || !other)
            continue;
        if (!(x > other->box[0] && x < other->box[1] && z > other->box[4] && z < other->box[5]))
            continue;
        // Any crossing of the segment counts: the target is its start.
        if (!mesh_segment_hit(other, top, bottom, top))
            continue;
        // The segment also reaches 2 units below the point, so the height test keeps only
        // crossings above it: for y = 10 it spans 8 to 12, and a hit at 9 can count while one at
        // 11 cannot.
        if (other->hit_point.y < y && other->hit_face >= 0 && other->hit_face < other->face_count &&
            other->faces[other->hit_face].texture != texture)
            return true;
    }
    return false;
}
