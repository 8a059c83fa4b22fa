/*
 * Draws particle systems along one of two paths. particle_build_quad_mesh sorts a system's
 * particles in place, writes four vertices and six indices for each into a locked mesh and closes
 * one batch per run of equal texture and group; draw_mesh later passes the eye's axes to an effect
 * and draws that mesh in one call. A system without a mesh goes through draw_quads, which projects
 * its particles on the CPU and draws a screen quad for each one that projects. The two public
 * draws choose the path by whether system->mesh is set.
 */
#include "gamerender/particle_draw.h"

#include <cmath>

#include "base/matrix.h"
#include "gamerender/view_project.h"
#include "render/batch2d.h"
#include "render/draw_object.h"
#include "render/effect_params.h"
#include "render/mesh_convert.h"
#include "render/render_states.h"
#include "render/texture_manager.h"
#include "world/particles.h"

namespace {

// Sort key of the mesh: by texture, grass after everything else.
int32_t mesh_key(const Particle &p) { return p.texture_key + (p.kind == PARTICLE_GRASS ? 0 : 65536); }

// Batch groups: clouds, grass, everything else.
int32_t mesh_group(const Particle &p) {
    // mesh_key does not tell clouds from the other kinds, so equal keys may hold both; the group
    // lets the build start a new batch there although the texture stays the same.
    return p.kind == PARTICLE_CLOUD ? 0 : p.kind == PARTICLE_GRASS ? 1 : 2;
}

bool upright(const Particle &p) { return p.kind == PARTICLE_GRASS || p.kind == PARTICLE_CLOUD; }

// Descending keys by exchange: each later particle with a greater key is swapped
// in. The batch layout depends on the order this gives equal keys.
void sort_by_key(ParticleSystem *system) {
    // Keys 65541, 7 and 65543 become 65543, 65541, 7: the grass with texture 7 ends behind another
    // kind with texture 5. This holds while texture keys stay below 65536.
    Particle *items = system->items;
    for (int32_t i = 0; i < system->count; i++)
        for (int32_t j = i + 1; j < system->count; j++)
            if (mesh_key(items[j]) > mesh_key(items[i])) {
                system->spare = items[i];
                items[i] = items[j];
                items[j] = system->spare;
            }
}

// The four vertices share the particle's position; the corner signs go into the first uv and the
// extents into the second, so the baked mesh does not depend on where the eye stands.
void write_particle(RenderObject *o, int32_t i, const Particle &p) {
    static const float corner[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    const int32_t v0 = 4 * i;
    for (int32_t k = 0; k < 4; k++) {
        const int32_t v = v0 + k;
        robj_write_vertex_position(o, v, p.position[0], p.position[1], p.position[2]);
        robj_set_vertex_uv(o, v, corner[k][0], corner[k][1]);
        if (upright(p)) {
            // A quad standing on its point: width across, height upwards.
            const float across = p.kind == PARTICLE_CLOUD ? 2.0f * p.size / 3.0f : p.size / 2.0f;
            // A cloud of size 0.3 gets 0.2 across and a height of -0.6 at corners 0 and 1, with 0
            // at corners 2 and 3. Up is -Y, so the lower edge stays at the particle's position.
            robj_set_vertex_uv1(o, v, across, k < 2 ? -2.0f * p.size : 0.0f);
        } else {
            robj_set_vertex_uv1(o, v, p.size, p.size);
        }
        robj_set_vertex_colour(o, v, p.colour[0], p.colour[1], p.colour[2], upright(p) ? 1.0f : 0.3f);
    }
    static const uint32_t facing[6] = {0, 1, 2, 0, 2, 3};
    static const uint32_t reversed[6] = {0, 2, 1, 0, 3, 2};
    const uint32_t *tri = upright(p) ? reversed : facing;
    for (int32_t k = 0; k < 6; k++)
        o->locked_indices[6 * i + k] = (uint32_t)v0 + tri[k];
}

// The end is exclusive: particles 3 to 5 give indices 18 to 30 and vertices 12 to 20.
void close_batch(RenderObject *o, int32_t first, int32_t end, int32_t key) {
    DrawBatch b{};
    b.first_index = 6 * first;
    b.end_index = 6 * end;
    b.first_vertex = 4 * first;
    b.end_vertex = 4 * end;
    b.texture = (int16_t)key;
    list_draw_batch_append(&o->batches, b);
    o->has_batches = 1;
}

// ---- Mesh path ----

void draw_mesh(ParticleSystem *system, RenderObject *effect) {
    RendererState *r = system->renderer;
    r3d_set_state(r, R3D_STATE_LAYERS, R3D_LAYERS_ALL);
    const int32_t saved_pass = r->texture_slot_base;
    r->texture_slot_base = 0;
    r3d_set_state(r, R3D_STATE_DEPTH, R3D_DEPTH_ON);
    r3d_set_state(r, R3D_STATE_ALPHA_TEST, R3D_TEST_ON);
    if (system->has_kind4) {
        // Grass is cut out sharply and writes depth.
        r3d_set_state(r, R3D_STATE_ALPHA_TEST, 128);
        r3d_set_state(r, R3D_STATE_ALPHA_TEST, R3D_CMP_GREATER);
    } else {
        // Here the threshold is 8 instead of 128, which keeps soft edges, and depth writes are off
        // so that overlapping sprites do not cut holes into one another.
        r3d_set_state(r, R3D_STATE_ALPHA_TEST, 8);
        r3d_set_state(r, R3D_STATE_ALPHA_TEST, R3D_CMP_GREATER);
        r3d_set_state(r, R3D_STATE_DEPTH, R3D_DEPTH_WRITES_OFF);
    }
    // The eye's axes in the world: the billboard corners spread along them.
    Matrix4 inverse;
    // The inverse of the view holds the eye's axes in world space; elements 8 to 10 are its z
    // axis.
    mat4_inverse(&inverse, r->view);
    Vec3 direction = {-inverse.m[8], -inverse.m[9], -inverse.m[10]};
    vec3_normalize(&direction);
    Vec3 side, up;
    vec3_direction_basis(direction, 1, &side);
    vec3_direction_basis(direction, 0, &up);
    r->force_object_effects = effect;
    if (effect) {
        robj_effect_set_vector3(effect, "tangent", side.x, side.y, side.z);
        robj_effect_set_vector3(effect, "binormal", up.x, up.y, up.z);
        robj_effect_set_world(effect, "WORLD");
        robj_effect_set_viewproj(effect, "VIEWPROJ");
        robj_effect_set_vector_splat(effect, "scale", 0.625f);
    }
    r->current_object = system->mesh;
    r3d_draw_object(r);
    // A forced effect left set would also apply to the objects drawn next.
    r->force_object_effects = nullptr;
    r3d_set_state(r, R3D_STATE_ALPHA_TEST, R3D_TEST_OFF);
    r3d_set_state(r, R3D_STATE_DEPTH, R3D_DEPTH_WRITES_OFF);
    r->texture_slot_base = saved_pass;
}

// ---- Quad path ----

enum QuadStyle { QUADS_ADDITIVE, QUADS_PER_TEXTURE, QUADS_WHITE };

void grow_box(ParticleSystem *system, const Particle &p) {
    for (int k = 0; k < 3; k++) {
        if (p.position[k] < system->box[k])
            system->box[k] = p.position[k];
        if (p.position[k] > system->box[3 + k])
            system->box[3 + k] = p.position[k];
    }
}

void draw_quad(RendererState *r, const Particle &p, float s, QuadStyle style) {
    ProjectedPoint at;
    if (!draw_project_point(r, p.position, &at))
        return;
    const float depth_of = at.camera[2];
    // Half the side in pixels: size 0.5 with s 800 at depth 10 gives 40, a quad 80 pixels wide.
    const float h = p.size * s / depth_of;
    // The quad's depth is taken 0.25 nearer the eye, so that it is not cut by
    // the surface it floats against.
    float nearer[3];
    const float length = std::sqrt(at.camera[0] * at.camera[0] + at.camera[1] * at.camera[1] +
                                   at.camera[2] * at.camera[2]);
    // At distance 5, k is 0.05 and the point moves to 4.75 along the same ray, so the depth
    // changes but not the place on the screen.
    const float k = length > 0.0f ? 0.25f / length : 0.0f;
    for (int c = 0; c < 3; c++)
        nearer[c] = at.camera[c] * (1.0f - k);
    float nx, ny, z;
    draw_project_camera_point(r, nearer, &nx, &ny, &z);
    if (style == QUADS_PER_TEXTURE && p.kind == PARTICLE_GRASS) {
        // Grass stands on its projected point: h wide and 2h high, with its lower edge at at.y.
        r3d_draw_quad_depth(r, z, 1.0f, at.x - h / 2.0f, at.y - 2.0f * h, h, 2.0f * h, 0.0f, 0.0f, 1.0f, 1.0f,
                            p.colour[0], p.colour[1], p.colour[2], 1.0f);
        return;
    }
    const float shade = style == QUADS_WHITE ? 0.5f : 1.0f;
    const float u = (float)p.u_orientation, v = (float)p.v_orientation;
    r3d_draw_quad_depth(r, z, 1.0f, at.x - h, at.y - h, 2.0f * h, 2.0f * h, 1.0f - u, 1.0f - v, u, v,
                        p.colour[0] * shade, p.colour[1] * shade, p.colour[2] * shade, 0.3f);
}

void draw_quads(ParticleSystem *system, float scale, bool white) {
    RendererState *r = system->renderer;
    r3d_set_state(r, R3D_STATE_ALPHA_TEST, R3D_TEST_ON);
    r3d_set_state(r, R3D_STATE_ALPHA_TEST, 8);
    r3d_set_state(r, R3D_STATE_ALPHA_TEST, R3D_CMP_GREATER);
    for (int k = 0; k < 3; k++) {
        // The box starts inside out, so the first particle sets both bounds.
        system->box[k] = 10000.0f;
        system->box[3 + k] = -10000.0f;
    }
    const float s = scale * r->focal / 1024.0f;
    const int32_t first_kind = system->items[0].kind;
    QuadStyle style = QUADS_WHITE;
    if (!white) {
        // The first particle decides the style for the whole system; in the additive style its
        // texture is bound once and the other keys are not read.
        style = first_kind == PARTICLE_BURST || first_kind == PARTICLE_GRASS ? QUADS_PER_TEXTURE : QUADS_ADDITIVE;
        if (style == QUADS_ADDITIVE) {
            r3d_set_state(r, R3D_STATE_BLEND, R3D_BLEND_ADDITIVE);
            r3d_bind_texture(r, system->items[0].texture_key);
        } else {
            r3d_set_state(r, R3D_STATE_BLEND, R3D_BLEND_ALPHA);
        }
    }
    for (int32_t i = 0; i < system->count; i++) {
        const Particle &p = system->items[i];
        if (white)
            r3d_set_state(r, R3D_STATE_BLEND, p.kind == PARTICLE_BURST ? R3D_BLEND_ALPHA : R3D_BLEND_ADDITIVE);
        if (style != QUADS_ADDITIVE)
            r3d_bind_texture(r, p.texture_key);
        if (system->box_flag || white)
            grow_box(system, p);
        draw_quad(r, p, s, style);
    }
    r3d_quad_flush(r);
    r3d_set_state(r, R3D_STATE_ALPHA_TEST, R3D_TEST_OFF);
}

}  // namespace

void particle_build_quad_mesh(ParticleSystem *system) {
    if (!system || system->count < 1 || !system->items)
        return;
    particle_release_mesh(system);
    RenderObject *o = robj_init(new RenderObject());
    robj_set_renderer(o, system->renderer);
    o->flags = PARTICLE_MESH_FLAGS;
    const int32_t n = system->count;
    robj_create_buffers(o, 4 * n, 6 * n, 0);
    // The system holds the new mesh before the locks are tried, so an early return leaves it with
    // an owner.
    system->mesh = o;
    system->has_kind4 = 0;
    if (!robj_lock_vertices(o))
        return;
    if (!robj_lock_indices(o)) {
        robj_unlock_vertices(o);
        return;
    }
    // Sorting comes before writing, because vertices 4i to 4i+3 belong to the particle at index i
    // after the sort.
    sort_by_key(system);
    int32_t run_start = 0;
    for (int32_t i = 0; i < n; i++) {
        const Particle &p = system->items[i];
        if (i > 0) {
            const Particle &previous = system->items[i - 1];
            if (p.texture_key != previous.texture_key || mesh_group(p) != mesh_group(previous)) {
                close_batch(o, run_start, i, previous.texture_key);
                run_start = i;
            }
        }
        write_particle(o, i, p);
        if (p.kind == PARTICLE_GRASS)
            system->has_kind4 = 1;
    }
    // The loop closes a run when the next one starts, so the last run is closed here.
    close_batch(o, run_start, n, system->items[n - 1].texture_key);
    robj_unlock_indices(o);
    robj_unlock_vertices(o);
}

void particle_draw(ParticleSystem *system, float scale) {
    if (!system || system->count == 0 || !system->renderer)
        return;
    if (system->mesh)
        draw_mesh(system, system->effect_a);
    else
        draw_quads(system, scale, false);
}

void particle_draw_white(float scale) {
    ParticleSystem *system = particle_white_system;
    if (!system || system->count == 0 || !system->renderer)
        return;
    if (system->mesh)
        draw_mesh(system, system->effect_b);
    else
        draw_quads(system, scale, true);
}
