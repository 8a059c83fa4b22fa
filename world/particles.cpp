#include "world/particles.h"

#include <algorithm>
#include <cstdlib>
#include <new>
#include <vector>

#include "base/crt_rand.h"
#include "render/render_object.h"
#include "scene/texture_slots.h"

ParticleSystem particle_global;
ParticleSystem particle_object_system;
ParticleSystem particle_character_system;
ParticleSystem *particle_menu_system = nullptr;
ParticleSystem *particle_white_system = nullptr;
ParticleSystem *particle_sky_system = nullptr;

namespace {

// Only particles below this much life may be replaced by a new one.
constexpr float REPLACEABLE_LIFE = 10000.0f;

// An open series (particle_series_begin) keeps the replaceable particles of its
// system in a heap ordered by life, then slot: its top is the particle the
// scan below would choose. It is built at the first replacement and dropped
// whenever the system changes other than by an emitter's replacement.
struct Candidate {
    float life;
    int32_t slot;
};
struct Series {
    ParticleSystem *system = nullptr;
    bool ordered = false;
    int32_t pending = -1;  // the slot handed out: still the heap's top until refilled
    std::vector<Candidate> heap;
};
Series series;

// The heap's order, reversed for std's heaps (which keep the greatest on top):
// less life first, and of equal lives the first in slot order.
struct ReplacedLater {
    bool operator()(const Candidate &a, const Candidate &b) const {
        return b.life < a.life || (b.life == a.life && b.slot < a.slot);
    }
};
constexpr ReplacedLater replaced_later{};

void forget_order(const ParticleSystem *system) {
    if (series.system == system) {
        series.ordered = false;
        series.pending = -1;
    }
}

// Moves the heap's top down to its place after its life changed.
void sift_down_top(std::vector<Candidate> &heap) {
    const size_t n = heap.size();
    size_t at = 0;
    const Candidate moving = heap[0];
    for (;;) {
        size_t child = 2 * at + 1;
        if (child >= n)
            break;
        if (child + 1 < n && replaced_later(heap[child], heap[child + 1]))
            child++;
        if (!replaced_later(moving, heap[child]))
            break;
        heap[at] = heap[child];
        at = child;
    }
    heap[at] = moving;
}

// The top of the heap is handed out and stays there until its slot is
// refilled, when it moves down with its new life: one pass down the heap per
// replacement instead of a removal and an insertion.
Particle *take_least_ordered(ParticleSystem *system) {
    if (!series.ordered) {
        series.heap.clear();
        for (int32_t i = 0; i < system->count; i++)
            if (system->items[i].life < REPLACEABLE_LIFE)
                series.heap.push_back({system->items[i].life, i});
        std::make_heap(series.heap.begin(), series.heap.end(), replaced_later);
        series.ordered = true;
        series.pending = -1;
    }
    if (series.pending >= 0) {
        // Handed out and never refilled: it is no longer a candidate.
        std::pop_heap(series.heap.begin(), series.heap.end(), replaced_later);
        series.heap.pop_back();
        series.pending = -1;
    }
    if (series.heap.empty())
        return nullptr;
    series.pending = series.heap.front().slot;
    return &system->items[series.pending];
}

// An emitter has filled slot p: the slot the series' heap handed out takes
// its new life there.
void slot_filled(const ParticleSystem *system, const Particle *p) {
    const int32_t slot = (int32_t)(p - system->items);
    if (series.system != system || !series.ordered || series.pending != slot)
        return;
    series.pending = -1;
    if (!(p->life < REPLACEABLE_LIFE)) {
        std::pop_heap(series.heap.begin(), series.heap.end(), replaced_later);
        series.heap.pop_back();
        return;
    }
    series.heap.front().life = p->life;
    sift_down_top(series.heap);
}

// The slot a new particle goes to: the next free one, or when the system is
// full and `replace` is set the one with the least life (the first such), or
// null (the particle is dropped).
Particle *take_slot(ParticleSystem *system, bool replace) {
    if (!system || !system->items)
        return nullptr;
    if (system->count < system->capacity) {
        forget_order(system);
        return &system->items[system->count++];
    }
    if (!replace)
        return nullptr;
    if (series.system == system)
        return take_least_ordered(system);
    Particle *least = nullptr;
    float least_life = REPLACEABLE_LIFE;
    for (int32_t i = 0; i < system->count; i++)
        if (system->items[i].life < least_life) {
            least_life = system->items[i].life;
            least = &system->items[i];
        }
    return least;
}

void set3(float *out, float a, float b, float c) {
    out[0] = a;
    out[1] = b;
    out[2] = c;
}

// The fields every emitter writes: position, no velocity, both sizes, the
// orientations and the key.
void place(Particle *p, int32_t kind, float x, float y, float z, float size, int32_t orientation, int32_t key) {
    p->kind = kind;
    set3(p->position, x, y, z);
    set3(p->velocity, 0.0f, 0.0f, 0.0f);
    p->size = p->start_size = size;
    p->u_orientation = p->v_orientation = orientation;
    p->texture_key = key;
}

// Kinds 1 and 2: from (r, g, b) to a dark red-brown at the end of life.
void emit_fading(ParticleSystem *system, int32_t kind, float x, float y, float z, float r, float g, float b,
                 float life, float size, int32_t key) {
    Particle *p = take_slot(system, true);
    if (!p)
        return;
    place(p, kind, x, y, z, size, 1, key);
    set3(p->start_colour, r, g, b);
    set3(p->end_colour, r * 0.4f, g * 0.1f, b * 0.05f);
    set3(p->colour, 0.0f, 0.0f, 0.0f);
    p->life = life;
    slot_filled(system, p);
}

// Kinds 4 and 5 keep the slot's life: their systems are never advanced.
void emit_static(ParticleSystem *system, int32_t kind, float x, float y, float z, float r, float g, float b,
                 float size, int32_t key) {
    Particle *p = take_slot(system, false);
    if (!p)
        return;
    place(p, kind, x, y, z, size, 0, key);
    set3(p->colour, r, g, b);
    set3(p->start_colour, 1.0f, 1.0f, 1.0f);
    set3(p->end_colour, 1.0f, 1.0f, 1.0f);
}

}  // namespace

// ---- Systems ----------------------------------------------------------------

bool particle_system_init(ParticleSystem *system, int32_t capacity, RendererState *renderer) {
    forget_order(system);
    *system = ParticleSystem();
    system->renderer = renderer;
    if (capacity <= 0)
        return capacity == 0;
    system->items = static_cast<Particle *>(calloc((size_t)capacity, sizeof(Particle)));
    if (!system->items)
        return false;
    system->capacity = capacity;
    return true;
}

void particle_release_mesh(ParticleSystem *system) {
    if (!system || !system->mesh)
        return;
    robj_release(system->mesh);
    delete system->mesh;
    system->mesh = nullptr;
}

void particle_system_release(ParticleSystem *system) {
    if (!system)
        return;
    forget_order(system);
    particle_release_mesh(system);
    free(system->items);
    *system = ParticleSystem();
}

ParticleSystem *particle_system_new(int32_t capacity, RendererState *renderer) {
    ParticleSystem *system = new (std::nothrow) ParticleSystem();
    if (system && !particle_system_init(system, capacity, renderer)) {
        delete system;
        system = nullptr;
    }
    return system;
}

void particle_system_delete(ParticleSystem *system) {
    if (!system)
        return;
    particle_system_release(system);
    delete system;
}

void particle_static_init() {
    RendererState *renderer = &renderer_state;
    particle_static_release();
    particle_system_init(&particle_global, PARTICLE_GLOBAL_CAPACITY, renderer);
    particle_global.texture_key = TEX_SLOT_BLOOD;
    particle_system_init(&particle_object_system, PARTICLE_OBJECT_CAPACITY, renderer);
    particle_system_init(&particle_character_system, PARTICLE_CHARACTER_CAPACITY, renderer);
}

void particle_static_release() {
    particle_system_release(&particle_global);
    particle_system_release(&particle_object_system);
    particle_system_release(&particle_character_system);
}

void particle_create_system() {
    particle_system_delete(particle_menu_system);
    particle_menu_system = particle_system_new(PARTICLE_MENU_CAPACITY, &renderer_state);
}

// ---- Emitters -----------------------------------------------------------------

void particle_spawn_burst(float x, float y, float z) {
    // One direction for the four particles, drawn once.
    const float vx = (float)(crt_rand() % 100 - 50) * 0.06666667f;
    const float vy = -(float)(crt_rand() % 50) * 0.125f;
    const float vz = (float)(crt_rand() % 100 - 50) * 0.06666667f;
    for (int32_t i = 0; i < 4; i++) {
        Particle *p = take_slot(&particle_global, false);
        if (!p)
            return;
        const float k = 0.01f * (float)i;
        place(p, PARTICLE_BURST, x + k * vx, y + k * vy, z + k * vz, 1.0f, 0, particle_global.texture_key);
        set3(p->velocity, vx, vy, vz);
        set3(p->colour, 0.3f, 0.0f, 0.0f);
        set3(p->start_colour, 0.9f, 0.9f, 0.9f);
        set3(p->end_colour, 0.9f, 0.9f, 0.9f);
        p->life = 50.0f;
        p->u_orientation = crt_rand() & 1;
        p->v_orientation = crt_rand() & 1;
    }
}

void particle_emit_kind1(ParticleSystem *system, float x, float y, float z, float r, float g, float b,
                         int32_t texture_key) {
    emit_fading(system, PARTICLE_EFFECT, x, y, z, r, g, b, 200.0f, 4.0f, texture_key);
}

void particle_emit_kind2(ParticleSystem *system, float x, float y, float z, float r, float g, float b) {
    emit_fading(system, PARTICLE_FOG, x, y, z, r, g, b, 230.0f, 20.0f, TEX_SLOT_GLOW);
}

void particle_emit_kind3(float x, float y, float z, float size) {
    Particle *p = take_slot(particle_white_system, true);
    if (!p)
        return;
    place(p, PARTICLE_MOTE, x, y, z, size, 1, TEX_SLOT_GLOW);
    set3(p->colour, 1.0f, 1.0f, 1.0f);
    set3(p->start_colour, 1.0f, 1.0f, 1.0f);
    set3(p->end_colour, 1.0f, 1.0f, 1.0f);
    p->life = 200.0f;
    slot_filled(particle_white_system, p);
}

void particle_emit_kind4(ParticleSystem *system, float x, float y, float z, float r, float g, float b,
                         int32_t texture_key) {
    emit_static(system, PARTICLE_GRASS, x, y, z, r, g, b, 1.3f, texture_key);
}

void particle_emit_kind5(float x, float z, float r, float g, float b) {
    emit_static(particle_sky_system, PARTICLE_CLOUD, x, -60.0f, z, r, g, b, 35.0f, TEX_SLOT_CLOUD_SPRITE);
}

void particle_series_begin(ParticleSystem *system) {
    series.system = system;
    series.ordered = false;
    series.pending = -1;
}

void particle_series_end() {
    series.system = nullptr;
    series.ordered = false;
    series.pending = -1;
}

// ---- Update -------------------------------------------------------------------

void particle_update(ParticleSystem *system, float t) {
    if (!system || !system->items)
        return;
    forget_order(system);
    const float s = t * 0.035f;
    int32_t i = 0;
    while (i < system->count) {
        Particle *p = &system->items[i];
        float c;
        switch (p->kind) {
        case PARTICLE_BURST:
            p->velocity[1] += s * 9.81f;
            c = 1.0f - p->life * 0.02f;
            break;
        case PARTICLE_EFFECT:
            p->velocity[1] -= s * 0.1f;
            c = 1.0f - p->life * 0.005f;
            break;
        case PARTICLE_FOG:
            p->velocity[1] -= s * 0.1f;
            c = 1.0f - p->life * 0.004347826f;
            break;
        default:
            // Motes, grass and clouds stay as their emitter left them.
            i++;
            continue;
        }
        for (int k = 0; k < 3; k++) {
            p->position[k] += p->velocity[k] * s;
            p->colour[k] = p->start_colour[k] + (p->end_colour[k] - p->start_colour[k]) * c;
        }
        p->size = p->start_size * 0.25f * (1.0f - c);
        p->life -= t;
        if (p->life <= 0.0f || p->position[1] < system->rise_limit) {
            // The last particle fills the gap and is advanced in this pass.
            *p = system->items[system->count - 1];
            system->count--;
        } else {
            i++;
        }
    }
}

// ---- Menu sparks ----------------------------------------------------------------

void screen_update_menu_particles(float t) {
    if (!particle_menu_system)
        return;
    for (int32_t i = 0; i < 10; i++) {
        const int32_t a = crt_rand(), b = crt_rand(), c = crt_rand();
        particle_emit_kind1(particle_menu_system, (float)(a % 1000 - 500) * 0.002f,
                            (float)(b % 1000 - 500) * 0.02f - 1.35f, (float)(c % 1000 - 500) * 0.002f, 1.0f, 0.85f,
                            0.3f, TEX_SLOT_GLOW_NOISY);
    }
    particle_update(particle_menu_system, t);
}
