/*
 * Redraws zones, world objects and, for a dynamic light, characters through bump-light effects,
 * for one point light per call. Each of the three passes sets up the view, settles which items go
 * through batches, draws with the light's values as effect parameters, and puts the render states
 * back in end_pass. The light and dynamic passes first write the zones they reach into pass_mark,
 * and the drawing helpers read those marks and pass_items, so both must be set before anything is
 * drawn. The dynamic pass can also fill the stencil with shadow volumes, which has to happen
 * before its light is laid down.
 */
#include "gamerender/bump_passes.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "base/vec3.h"
#include "characters/character_create.h"
#include "characters/character_instance.h"
#include "gamerender/character_draw.h"
#include "gamerender/draw_globals.h"
#include "gamerender/item_batches.h"
#include "gamerender/shadow_volumes.h"
#include "gamerender/view_project.h"
#include "render/device.h"
#include "render/draw_object.h"
#include "render/effect_params.h"
#include "render/render_codes.h"
#include "render/render_object.h"
#include "render/render_states.h"
#include "render/renderer_state.h"
#include "render/texture_manager.h"
#include "render/transforms_lights.h"
#include "scene/scene_record.h"
#include "scene/scene_room_adjacency.h"
#include "scene/texture_slots.h"
#include "world/camera.h"
#include "world/room_lookup.h"
#include "world/static_arrays.h"

namespace {

// The scene's built-in bump-light effect objects.
constexpr int32_t EFFECT_LIGHT = 2;      // "EFFECT_SCRIPT_TEXBUMPLIGHTDIR"
constexpr int32_t EFFECT_LIGHT_W = 3;    // "EFFECT_SCRIPT_TEXBUMPLIGHTDIR_W", skinned
constexpr int32_t EFFECT_HIGHLIGHT = 4;  // "EFFECT_SCRIPT_TEXBUMPLIGHTDIR_S"

constexpr float SUN_DISTANCE = 10.0f;
constexpr float SUN_RANGE = 0.1f;
constexpr float SUN_ATTENUATION = 150.0f;
constexpr float DYNAMIC_SHADOW_LENGTH = 10.0f;
// Start value of the nearest-caster search. It must stay above BUMP_CASTER_RANGE, or casters
// inside the range would be refused.
constexpr float NO_CASTER = 10000.0f;
constexpr int32_t PALETTE_SIZE = 6;

// Factors on the light's range that give the effects' "Scale": a range of 4 becomes 3.0 with
// K_LIGHT_ZONES and 0.4 with the other two.
constexpr float K_FLOOR = 0.1f;
constexpr float K_LIGHT_ZONES = 0.75f;
constexpr float K_DEFAULT = 0.1f;

// Slope-scaled depth bias steps (x -0.5).
constexpr int32_t BIAS_OBJECTS = 7;
// With the -0.5 step, 7, 6 and 4 give slopes of -3.5, -3.0 and -2.0.
constexpr int32_t BIAS_HIGHLIGHT = 6;
constexpr int32_t BIAS_LIGHT = 4;

const float IDENTITY[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// The placement of the merged items, which hold their vertices placed.
Matrix4 mat4_identity_value() {
    Matrix4 m;
    mat4_identity(&m);
    return m;
}

// The highlight form lifts each colour channel halfway to 1, so 0.2 is sent as 0.6 and 0 as 0.5;
// the plain form sends the channels unchanged.
enum ColourForm { COLOUR_HIGHLIGHT, COLOUR_PLAIN };

// One light as the effects see it.
struct BumpLight {
    // Points into the renderer's light array and is not owned. It is dereferenced without a null
    // test, and a slot redefined during the pass changes what later draws see.
    const LightSlot *slot;
    ColourForm form;
};

RendererState *renderer() { return &renderer_state; }

RenderObject *builtin(int32_t n) { return scene.builtin_effects[n]; }

// Clamped to the size of the scene's arrays, so a loop up to this count stays inside them even if
// the scene's own count is larger.
int32_t zone_count() { return scene.first_count < SCENE_MAX_OBJECTS ? scene.first_count : SCENE_MAX_OBJECTS; }

int32_t object_count() { return scene.second_count < WO_BODY_COUNT ? scene.second_count : WO_BODY_COUNT; }

// Null both for an index out of range, -1 included, and for an empty slot, so callers need one
// test.
Mesh *zone_at(int32_t z) { return z >= 0 && z < zone_count() ? scene.first_set[z] : nullptr; }

// Reads the marks of the last marking, so bump_mark_rings or mark_dynamic_zones must have run for
// the current light first.
bool zone_lit(int32_t z) {
    const Mesh *m = zone_at(z);
    return m && m->pass_mark != 0;
}

bool valid_light(int32_t light) { return light >= 0 && light < R3D_LIGHT_SLOTS; }

// Before an effect object is used its eight name slots are emptied and the
// four texture roles named again (each a fresh copy; the old ones are freed).
void name_textures(RenderObject *e) {
    if (!e)
        return;
    // Freeing has to come first: done after the naming, it would throw away the four names just
    // set.
    robj_free_names(e);
    robj_set_name(e, 1, "Tex");
    robj_set_name(e, 5, "Bump");
    robj_set_name(e, 6, "Diff");
    robj_set_name(e, 7, "Vects");
}

// Shared start of the three passes. The size is cut to whole pixels, so 1280.9 gives 1280. It
// selects the back buffer preset, so a pass's own target preset has to be set after this call.
void view_setup(float width, float height) {
    RendererState *r = renderer();
    const Matrix4 view = draw_camera_view_matrix();
    r3d_set_state(r, R3D_STATE_STAGE1, R3D_STAGE_RESET);
    r3d_set_state(r, R3D_STATE_TARGET_PRESET, R3D_TARGET_BACK_BUFFER);
    r3d_set_viewport(r, 0, 0, (int32_t)width, (int32_t)height);
    r3d_set_projection(r);
    r3d_set_view_matrix(r, view.m);
}

// Depth bias, the pass's spot and vector maps, culling and blending.
void begin_effect_states(int32_t bias, int32_t spot, int32_t vectors) {
    RendererState *r = renderer();
    r3d_set_state(r, R3D_STATE_DEPTH_BIAS, bias);
    r3d_bind_texture(r, spot);
    r3d_bind_texture_stage1(r, vectors);
    r3d_set_state(r, R3D_STATE_CULL, R3D_CULL_CCW);
    r3d_set_state(r, R3D_STATE_BLEND, R3D_BLEND_ALPHA);
}

// Puts the target preset, stencil and depth bias back to their plain values. Culling, blending and
// the bound textures stay as the pass left them.
void end_pass() {
    RendererState *r = renderer();
    r3d_set_state(r, R3D_STATE_TARGET_PRESET, R3D_PASS_NORMAL);
    r3d_set_state(r, R3D_STATE_STENCIL, 0);
    r3d_set_state(r, R3D_STATE_DEPTH_BIAS, 0);
}

// Sends one light's values to an effect. Without identity_world the world transform is taken as it
// stands, so draw_through sets it before calling this. The slot's range must not be zero, because
// its reciprocal is sent.
void set_parameters(RenderObject *e, const BumpLight &light, float k, bool identity_world) {
    if (!e || !e->effect)
        return;
    const LightSlot &l = *light.slot;
    robj_effect_set_viewproj(e, "VIEWPROJ");
    if (identity_world)
        robj_effect_set_matrix(e, "WORLD", IDENTITY);
    else
        robj_effect_set_world(e, "WORLD");
    robj_effect_set_vector3(e, "Light", l.position[0], l.position[1], l.position[2]);
    if (light.form == COLOUR_HIGHLIGHT)
        robj_effect_set_vector3(e, "Color", (l.colour[0] + 1.0f) * 0.5f, (l.colour[1] + 1.0f) * 0.5f,
                                (l.colour[2] + 1.0f) * 0.5f);
    else
        robj_effect_set_vector3(e, "Color", l.colour[0], l.colour[1], l.colour[2]);
    // A range of 5 is sent as 0.2, so a longer range gives a smaller attenuation value.
    robj_effect_set_vector_splat(e, "Attenuation", 1.0f / l.range);
    robj_effect_set_vector_splat(e, "Scale", l.range * k);
    robj_effect_set_vector_splat(e, "ScaleDir", 0.1f);
    robj_effect_set_vector3(e, "MinW", 0.0f, 0.0f, 0.0f);
    // The highlight effect is recognised by its pointer; it alone is given the camera position and
    // the view matrix.
    if (e == builtin(EFFECT_HIGHLIGHT)) {
        robj_effect_set_vector3(e, "Camera", camera_position[0], camera_position[1], camera_position[2]);
        robj_effect_set_matrix(e, "VIEW", renderer()->view.m);
    }
}

// One object's geometry drawn through effect object e; world null keeps the
// world transform as it is.
void draw_through(RenderObject *e, RenderObject *o, const Matrix4 *world, const BumpLight &light, float k) {
    RendererState *r = renderer();
    if (world)
        r3d_set_world_matrix(r, world->m);
    // The forced effect stands for this one draw and is cleared below; left set, it would also
    // take over later draws by other code.
    r->force_object_effects = e;
    set_parameters(e, light, k, false);
    r->current_object = o;
    r3d_draw_object(r);
    r->force_object_effects = nullptr;
}

// Draws a world object that has a palette. Its mesh's depth is not a distance here but the index
// of the palette's first body: with depth 12, entries 0 to 5 come from bodies 12 to 17. WORLD is
// sent as identity because each entry already contains the object's own world matrix, which would
// otherwise be applied twice.
void draw_palette_object(int32_t i, const BumpLight &light, float k) {
    RendererState *r = renderer();
    RenderObject *e = builtin(EFFECT_LIGHT_W);
    r->force_object_effects = e;
    set_parameters(e, light, k, true);
    const Mesh *m = scene.second_set[i];
    const PhysicsBody &body = wo_bodies[i];
    if (e && e->effect)
        for (int32_t j = 0; j < PALETTE_SIZE; j++) {
            // An entry whose body index falls past the end of wo_bodies keeps the object's plain
            // world matrix, so the effect gets a usable matrix instead of one read out of bounds.
            Matrix4 entry = body.world_matrix;
            const int32_t b = m->depth + j;
            if (b < WO_BODY_COUNT)
                mat4_multiply(&body.world_matrix, &wo_bodies[b].spare_matrix_b, &entry);
            robj_effect_set_indexed_matrix(e, "PALETTE", j, entry.m);
        }
    r->current_object = bump_object_drawn(i);
    r3d_draw_object(r);
    r->force_object_effects = nullptr;
}

// Which objects the pass being drawn leaves to others: the floor and light
// passes draw the resting items of a batch through the batch; the dynamic
// pass draws no batch, and of a crowd of items only the nearest to its light.
struct PassItems {
    bool batches = true;
    std::vector<uint8_t> left_out;  // per object: 1 when the pass draws it not at all
};
// Shared by the helpers below and kept between passes. Each pass resets it with pass_with_batches
// or pass_without_batches before drawing; otherwise the choices made for the previous light would
// still apply.
PassItems pass_items;

void pass_with_batches() {
    pass_items.batches = true;
    pass_items.left_out.clear();
}

// The size test makes an empty list mean that nothing is left out, which is what pass_with_batches
// relies on.
bool left_out(int32_t i) { return i < (int32_t)pass_items.left_out.size() && pass_items.left_out[i]; }

bool in_batch(int32_t i) { return pass_items.batches && item_batch_of(i) >= 0; }

// Drawn on its own by the pass.
bool drawn_alone(int32_t i) { return !in_batch(i) && !left_out(i); }

// The empty list is static so that the returned reference stays valid after the call.
const std::vector<ItemBatch> &pass_batches() {
    static const std::vector<ItemBatch> none;
    return pass_items.batches ? item_batches() : none;
}

// A world object takes part when it stands in a zone, the walk did not rule
// it out ("visible mark >= 0": the walk writes 0 or 1, so every object does)
// and it has its bump objects.
bool object_takes_part(int32_t i) {
    const Mesh *m = scene.second_set[i];
    return m && m->zone >= 0 && m->mark >= 0 && bump_object_probe(i);
}

// Draws each existing zone with the object that object_of picks for it. With marked_only, zones
// whose pass_mark is 0 are skipped, so the marks must be set beforehand; the floor pass passes
// false and needs none.
void draw_zones(RenderObject *e, const BumpLight &light, float k, RenderObject *(*object_of)(int32_t),
                bool marked_only) {
    for (int32_t z = 0; z < zone_count(); z++) {
        Mesh *m = scene.first_set[z];
        if (!m || (marked_only && m->pass_mark == 0))
            continue;
        draw_through(e, object_of(z), &m->world_matrix, light, k);
    }
}

bool highlighted_zone(int32_t zone, bool open_zones) {
    const Mesh *z = zone_at(zone);
    return z && (open_zones ? z->kind == MESH_KIND_ZONE : z->pass_mark != 0);
}

// The highlight of world objects without a palette: in an open zone (floor
// pass) or in a marked zone.
void draw_object_highlights(const BumpLight &light, bool open_zones) {
    // Objects in a batch are skipped in the loop and drawn by the batch loop below, so none is
    // highlighted twice. In the dynamic pass pass_batches is empty and items are drawn singly.
    RenderObject *e = builtin(EFFECT_HIGHLIGHT);
    for (int32_t i = 0; i < object_count(); i++) {
        if (!object_takes_part(i) || scene.second_set[i]->depth != 0 || !drawn_alone(i))
            continue;
        if (highlighted_zone(scene.second_set[i]->zone, open_zones))
            draw_through(e, bump_object_drawn(i), &wo_bodies[i].world_matrix, light, K_DEFAULT);
    }
    const Matrix4 identity = mat4_identity_value();
    for (const ItemBatch &b : pass_batches())
        if (highlighted_zone(b.zone, open_zones))
            draw_through(e, b.drawn, &identity, light, K_DEFAULT);
}

void highlight_states() {
    name_textures(builtin(EFFECT_HIGHLIGHT));
    begin_effect_states(BIAS_HIGHLIGHT, TEX_SLOT_GLOW_SHARP, TEX_SLOT_SPHERE_FADED);
}

bool highlights_on() { return draw_switch_light_bump != 0 && draw_sphere_stencil_on == 0; }

// ---- Dynamic pass ----

void mark_dynamic_zones(int32_t light) {
    // Lights the light's room and its direct neighbours, a ring less than the light pass uses.
    const float *p = renderer()->lights[light].position;
    if (bump_mark_rings(wo_find_room_at_point(p[0], p[1], p[2]), 1))
        return;
    // The light is in no zone, so each zone with a non-zero mark is taken instead. bump_mark_rings
    // has already cleared the old marks, and this loop writes every existing zone again.
    for (int32_t z = 0; z < zone_count(); z++)
        if (Mesh *m = scene.first_set[z])
            m->pass_mark = m->mark != 0 ? 1 : 0;
}

// The volume carries its light slot and length itself, so both are written before the draw. The
// length comes from the scene, where draw_shadows sets it first.
void draw_volume(RenderObject *volume, int32_t light, const Matrix4 &world) {
    volume->shadow_light = light;
    volume->shadow_length = scene.shadow_volume_length;
    RendererState *sr = scene.renderer ? scene.renderer : renderer();
    r3d_set_world_matrix(sr, world.m);
    sr->current_object = volume;
    r3d_draw_object(sr);
}

// The limit is exclusive: a body exactly 8.0 away casts no shadow.
bool within_caster_range(int32_t i, const float at[3]) {
    return vec3::distance(wo_bodies[i].position, vec3::from(at)) < BUMP_CASTER_RANGE;
}

// Expects i below object_count and the zone marks of this light. An object casts when it is
// active, stands in a lit zone, has a depth of at least 0 and is within caster range.
void draw_object_caster(int32_t i, int32_t light) {
    RendererState *r = renderer();
    const float *at = r->lights[light].position;
    const Mesh *m = scene.second_set[i];
    if (!m || m->mark < 0 || !m->active || m->zone < 0 || !zone_lit(m->zone))
        return;
    r3d_set_state(r, R3D_STATE_SHADOWS, R3D_SHADOW_ZPASS);
    if (m->depth < 0 || !within_caster_range(i, at))
        return;
    // A positive depth means a palette, so the shadow volume is drawn by the palette-aware call
    // with the length passed along; a depth of 0 uses the object's stored volume, and an object
    // without one casts nothing.
    if (m->depth > 0) {
        draw_object_shadow_volume(i, light, DYNAMIC_SHADOW_LENGTH);
        return;
    }
    if (RenderObject *volume = scene.second_robj_volume[i])
        draw_volume(volume, light, wo_bodies[i].world_matrix);
}

bool dropped_item(const Mesh *m) { return m && (m->kind & WO_PICKABLE) && !(m->kind & WO_BUBBLE); }

// The dynamic pass of `light` draws, of the items in the zones it lights, the
// BUMP_DYNAMIC_ITEMS nearest to it (the earlier of equals).
void pass_without_batches(int32_t light) {
    // Depends on the zone marks, so it must run after mark_dynamic_zones. The list is sized to the
    // object count and starts at 0, meaning nothing is left out.
    pass_items.batches = false;
    pass_items.left_out.assign((size_t)object_count(), 0);
    const float *at = renderer()->lights[light].position;
    std::vector<std::pair<float, int32_t>> items;
    for (int32_t i = 0; i < object_count(); i++) {
        const Mesh *m = scene.second_set[i];
        if (dropped_item(m) && m->zone >= 0 && zone_lit(m->zone))
            items.push_back({vec3::distance(wo_bodies[i].position, vec3::from(at)), i});
    }
    // Besides saving work, this return keeps the partition point below inside the list.
    if ((int32_t)items.size() <= BUMP_DYNAMIC_ITEMS)
        return;
    // A partial sort is enough, as the order within the nearest group does not matter. Pairs
    // compare by distance, then by index, so at equal distance the lower index stays. With 40
    // items, places 32 to 39 are marked left out, which removes those 8 from shadow, light and
    // highlight.
    std::nth_element(items.begin(), items.begin() + BUMP_DYNAMIC_ITEMS, items.end());
    for (size_t k = BUMP_DYNAMIC_ITEMS; k < items.size(); k++)
        pass_items.left_out[(size_t)items[k].second] = 1;
}

// Only the dynamic pass draws casters, and it draws no batch.
void draw_object_casters(int32_t light) {
    for (int32_t i = 0; i < object_count(); i++)
        if (drawn_alone(i))
            draw_object_caster(i, light);
}

// Used for both the caster search and the light pass, so a character that cannot be lit cannot
// cast either. A Vie of exactly 0 still passes.
bool character_lit(const CharacterInstance *c) {
    return c && c->visible && c->kind != CHAR_KIND_NO_MODEL && c->self.Vie >= 0.0f;
}

}  // namespace

CharacterInstance *bump_nearest_caster(int32_t light) {
    if (!valid_light(light))
        return nullptr;
    const float *at = renderer()->lights[light].position;
    CharacterInstance *best = nullptr;
    float best_distance = NO_CASTER;
    for (int32_t n = 0; n < character_count && n < CHAR_MAX_LIVE; n++) {
        CharacterInstance *c = character_instances[n];
        if (!character_lit(c))
            continue;
        const float d = vec3::distance(c->self.Coo, vec3::from(at));
        // Both comparisons are strict: a character at exactly 8.0 is refused, and at equal
        // distances the first one found is kept.
        if (d < BUMP_CASTER_RANGE && d < best_distance) {
            best_distance = d;
            best = c;
        }
    }
    return best;
}

namespace {

// Draws the shadow volumes into the stencil, then leaves the test set so that later draws land
// where the stencil is zero, outside the shadows. The caller must have cleared the stencil, or
// marks from an earlier light would count as shadow.
void draw_shadows(int32_t light) {
    RendererState *r = renderer();
    r3d_set_state(r, R3D_STATE_DEPTH_BIAS, 0);
    r3d_set_state(r, R3D_STATE_DEPTH, R3D_DEPTH_ON);
    r3d_set_state(r, R3D_STATE_CULL, R3D_CULL_CCW);
    scene.shadow_volume_length = DYNAMIC_SHADOW_LENGTH;
    r3d_set_state(r, R3D_STATE_SHADOWS, R3D_SHADOW_ZPASS);
    r3d_set_state(r, R3D_STATE_SHADOWS, R3D_SHADOW_SKIP_TEST_OFF);
    draw_object_casters(light);
    CharacterInstance *caster = bump_nearest_caster(light);
    r3d_set_state(r, R3D_STATE_SHADOWS, R3D_SHADOW_ZPASS);
    if (caster)
        draw_character_shadow_volume(caster, light);
    r3d_set_state(r, R3D_STATE_CULL, R3D_CULL_CCW);
    r3d_set_state(r, R3D_STATE_TARGET_PRESET, R3D_PASS_STENCIL_TEST);
    // This stays on after the return on purpose: the stenciled light depends on it, and end_pass
    // switches it off.
    r3d_set_state(r, R3D_STATE_STENCIL, R3D_STENCIL_EQUAL_ZERO);
    r3d_set_state(r, R3D_STATE_DEPTH, R3D_DEPTH_ON);
}

void draw_stenciled_light(int32_t light) {
    RendererState *r = renderer();
    const BumpLight plain = {&r->lights[light], COLOUR_PLAIN};
    name_textures(builtin(EFFECT_LIGHT));
    name_textures(builtin(EFFECT_LIGHT_W));
    begin_effect_states(BIAS_LIGHT, TEX_SLOT_DISC, TEX_SLOT_SPHERE);
    draw_zones(builtin(EFFECT_LIGHT), plain, K_DEFAULT, bump_zone_light_object, true);

    r3d_set_state(r, R3D_STATE_DEPTH_BIAS, BIAS_OBJECTS);
    for (int32_t i = 0; i < object_count(); i++) {
        if (!object_takes_part(i) || !zone_lit(scene.second_set[i]->zone) || !drawn_alone(i))
            continue;
        // The depth chooses the effect: 0 draws with the object's own world matrix, a positive
        // value through the palette, and a negative one is not drawn.
        const int32_t palette = scene.second_set[i]->depth;
        if (palette == 0)
            draw_through(builtin(EFFECT_LIGHT), bump_object_drawn(i), &wo_bodies[i].world_matrix, plain, K_DEFAULT);
        else if (palette > 0)
            draw_palette_object(i, plain, K_DEFAULT);
    }

    r3d_set_state(r, R3D_STATE_DEPTH_BIAS, BIAS_LIGHT);
    r3d_set_state(r, R3D_STATE_CULL, R3D_CULL_CCW);
    // A global override, set just around the character draws and cleared afterwards so that
    // ordinary character drawing does not pick up the light effect.
    character_effect_override = character_light_pass_effect;
    for (int32_t n = 0; n < character_count && n < CHAR_MAX_LIVE; n++)
        if (character_lit(character_instances[n]))
            draw_character_light_pass(character_instances[n], light);
    character_effect_override = nullptr;
}

}  // namespace

RenderObject *bump_zone_light_object(int32_t zone) { return zone_at(zone) ? scene.first_robj_c[zone] : nullptr; }

RenderObject *bump_zone_floor_object(int32_t zone) {
    return zone_at(zone) ? scene.first_robj_flipped[zone] : nullptr;
}

RenderObject *bump_object_probe(int32_t i) {
    return i >= 0 && i < object_count() ? scene.second_robj_plain[i] : nullptr;
}

RenderObject *bump_object_drawn(int32_t i) {
    return i >= 0 && i < object_count() ? scene.second_robj_alt[i] : nullptr;
}

// Spreads outwards ring by ring from r. In a row of rooms 0-1-2-3 where each lists its neighbours,
// starting at 0 with 2 links marks 0 and 1 in the first step and 2 in the second, and 3 stays
// unmarked. Old marks are cleared before r is checked, so a false result leaves no zone marked.
bool bump_mark_rings(int32_t r, int32_t links) {
    const int32_t n = zone_count();
    for (int32_t z = 0; z < n; z++)
        if (Mesh *m = scene.first_set[z])
            m->pass_mark = 0;
    if (r < 0 || r >= n)
        return false;
    // Each ring spreads from the rooms the previous one reached.
    std::vector<int32_t> ring = {r};
    if (Mesh *m = scene.first_set[r])
        m->pass_mark = 1;
    // Without an adjacency table the loop does not run, and r alone is marked.
    for (int32_t step = 0; step < links && room_adjacency; step++) {
        std::vector<int32_t> next;
        for (int32_t from : ring) {
            const RoomAdjacency &a = room_adjacency[from];
            const int32_t count = a.count < ROOM_NEIGHBOURS ? a.count : ROOM_NEIGHBOURS;
            for (int32_t k = 0; k < count; k++) {
                const int32_t to = a.rooms[k];
                // Dropping bad indices here also keeps the next ring valid, since its entries
                // index room_adjacency directly.
                if (to < 0 || to >= n)
                    continue;
                if (Mesh *m = scene.first_set[to])
                    m->pass_mark = 1;
                // Rooms already reached are queued again. That costs repeated work but sets the
                // same marks, and the number of links bounds it.
                next.push_back(to);
            }
        }
        ring.swap(next);
    }
    return true;
}

void draw_floor_bump_pass(float width, float height) {
    item_batches_update();
    pass_with_batches();
    RendererState *r = renderer();
    const int32_t c = r->light_count;
    // The sun borrows the first slot after the lights in use; when none is free the whole pass is
    // skipped.
    if (!valid_light(c))
        return;
    // A copy is normalised, so the scene's own direction stays as it was. With direction (0, -1,
    // 0) and the view target at (5, 0, 5), the light is placed at (5, 10, 5), ten units against
    // the sun's direction.
    Vec3 n = scene.sun_direction;
    vec3_normalize(&n);
    const float at[3] = {view_target[0] - SUN_DISTANCE * n.x, view_target[1] - SUN_DISTANCE * n.y,
                         view_target[2] - SUN_DISTANCE * n.z};
    r3d_light_define_point(r, c, at[0], at[1], at[2], scene.sun_colour[0], scene.sun_colour[1], scene.sun_colour[2],
                           SUN_ATTENUATION, SUN_RANGE);
    // Puts the count back so that the sun is not counted among the scene's lights. Its slot keeps
    // its values, which the draws below read through the pointer.
    r->light_count = c;

    view_setup(width, height);
    r3d_set_state(r, R3D_STATE_TARGET_PRESET, R3D_PASS_NORMAL);
    r3d_set_state(r, R3D_STATE_DEPTH, R3D_DEPTH_ON);
    r3d_set_state(r, R3D_STATE_STENCIL, 0);

    const BumpLight sun = {&r->lights[c], COLOUR_HIGHLIGHT};
    name_textures(builtin(EFFECT_HIGHLIGHT));
    r3d_set_state(r, R3D_STATE_DEPTH_BIAS, BIAS_OBJECTS);
    r3d_bind_texture(r, TEX_SLOT_GLOW_SHARP);
    r3d_bind_texture_stage1(r, TEX_SLOT_SPHERE_FADED);
    r3d_set_state(r, R3D_STATE_CULL, R3D_CULL_CCW);
    r3d_set_state(r, R3D_STATE_BLEND, R3D_BLEND_ALPHA);
    draw_zones(builtin(EFFECT_HIGHLIGHT), sun, K_FLOOR, bump_zone_floor_object, false);

    r3d_set_state(r, R3D_STATE_DEPTH_BIAS, BIAS_OBJECTS);
    draw_object_highlights(sun, true);
    end_pass();
}

void draw_light_bump_pass(int32_t light, float width, float height) {
    if (!valid_light(light))
        return;
    // The batches must be current before any object is tested, because drawn_alone decides from
    // them who is skipped.
    item_batches_update();
    pass_with_batches();
    RendererState *r = renderer();
    view_setup(width, height);
    r3d_set_state(r, R3D_STATE_TARGET_PRESET, R3D_PASS_NORMAL);
    r3d_set_state(r, R3D_STATE_DEPTH, R3D_DEPTH_ON);
    const float *p = r->lights[light].position;
    // The result is not needed: for a light outside all zones no mark is set, and the draws below
    // find nothing to do. The dynamic pass instead falls back to the zones' own marks.
    bump_mark_rings(wo_find_room_at_point(p[0], p[1], p[2]), 2);

    if (highlights_on()) {
        const BumpLight highlight = {&r->lights[light], COLOUR_HIGHLIGHT};
        highlight_states();
        draw_zones(builtin(EFFECT_HIGHLIGHT), highlight, K_LIGHT_ZONES, bump_zone_light_object, true);
        r3d_set_state(r, R3D_STATE_DEPTH_BIAS, BIAS_HIGHLIGHT);
        draw_object_highlights(highlight, false);
    }
    end_pass();
}

// The order matters: marks first, then the choice of items that reads them, then the shadows, then
// the light that the stencil masks. Without shadows the stencil is neither cleared nor set to be
// tested here.
void draw_dynamic_bump_pass(int32_t light, uint8_t shadows, float width, float height) {
    if (!valid_light(light))
        return;
    RendererState *r = renderer();
    view_setup(width, height);
    if (shadows)
        r3d_clear_stencil(r);
    r3d_set_state(r, R3D_STATE_TARGET_PRESET, R3D_PASS_NORMAL);
    r3d_set_state(r, R3D_STATE_DEPTH, R3D_DEPTH_ON);
    mark_dynamic_zones(light);
    pass_without_batches(light);
    if (shadows)
        draw_shadows(light);
    draw_stenciled_light(light);

    // Comes before end_pass, which turns the stencil off, so the highlight is drawn in the same
    // stretch as the stenciled light.
    if (highlights_on()) {
        const BumpLight highlight = {&r->lights[light], COLOUR_HIGHLIGHT};
        highlight_states();
        draw_zones(builtin(EFFECT_HIGHLIGHT), highlight, K_DEFAULT, bump_zone_light_object, true);
        r3d_set_state(r, R3D_STATE_DEPTH_BIAS, BIAS_LIGHT);
        draw_object_highlights(highlight, false);
    }
    end_pass();
}
