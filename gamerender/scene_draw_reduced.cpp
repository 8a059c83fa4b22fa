// The reduced whole-scene draw into the glow target, the sky glow disc and
// the particle billboard effects.
#include <cmath>
#include <cstdlib>

#include "characters/character_instance.h"
#include "effects/fx_effect.h"
#include "gamerender/billboards.h"
#include "gamerender/character_draw.h"
#include "gamerender/draw_globals.h"
#include "gamerender/particle_draw.h"
#include "gamerender/scene_draw.h"
#include "gamerender/scene_draw_internal.h"
#include "gamerender/timed_items_draw.h"
#include "render/render_states.h"
#include "render/shadow_volume.h"
#include "render/texture_manager.h"
#include "render/transforms_lights.h"
#include "scene/bolt_arcs.h"
#include "scene/scene_draw_passes.h"
#include "scene/scene_queries.h"
#include "scene/scene_record.h"
#include "scene/scene_shading.h"
#include "scene/texture_slots.h"
#include "world/camera.h"
#include "world/level_state.h"
#include "world/particles.h"
#include "world/wo_tags.h"

// Walks the level once in a fixed order of steps: zones farthest first, then bump zones, world
// objects, characters and an optional shadow walk, and after them the sky, the plants and the
// blended effect layers. The steps share one renderer whose states stay as last set, so a step
// that relies on blending, culling, depth or the world matrix sets it itself or runs right after
// the one that does. Separately, the two billboard scripts become effects held by global objects,
// which are made once and then kept.
const char particle_billboard_script[] = R"([VERTEXFORMAT]
	XYZ DIFFUSE TEX0 TEX1
[DEFINES]
	CONST half=0.5,0.5,0.0,0.0;
	CONST half2=0.48,0.48,0.0,0.0;
	CONST one=1.0,1.0,1.0,1.0;
	MATRIX WORLD;
	MATRIX VIEWPROJ;
	VECTOR tangent;
	VECTOR binormal;
	VECTOR scale;
	TEXTURE tex;
[TECHNIQUE]	All cards
[PASS0]
	[POSITION]
		tPos=iPos*4WORLD;
		t=iTexture1;
		cc.xy=iTexture0.xy*t.xy;
		u=cc.xxxx*tangent;
		v=cc.yyyy*binormal;
		u=u+v;
		u=scale*u;
		tPos=tPos+u;
		oPos=tPos*4VIEWPROJ;
	[DIFFUSE]
		oDiffuse=iDiffuse;
	[MAPPING0]
		oTexture0.xy=half.xy+half2.xy*iTexture0.xy;
	[RENDER_STATE]
		ShadeMode				Smooth
		Texture[0]				tex
		ColorOp[0]				Modulate
		ColorArg1[0]			Texture
		ColorArg2[0]			Diffuse
		AlphaOp[0]				Modulate
		AlphaArg1[0]			Texture
		AlphaArg2[0]			Diffuse
		ColorOp[1]				Disable
		AlphaOp[1]				Disable
		ColorOp[2]				Disable
		AlphaOp[2]				Disable
		ColorOp[3]				Disable
		AlphaOp[3]				Disable
		Cull					Ccw
		TextureCoordinate[0]	TexCoo0
		TextureCoordinate[1]	TexCoo1
)";

// Differs from particle_billboard_script only in the diffuse step: half.xxxx spreads 0.5 over all
// four channels, so alpha is halved along with the colour. In both scripts TEX0 times TEX1 gives
// the offset along tangent and binormal, and TEX0 alone gives the texture coordinate: -1 maps to
// 0.5 - 0.48 = 0.02 and 1 to 0.98, just inside the texture's edge.
const char particle_billboard_half_script[] = R"([VERTEXFORMAT]
	XYZ DIFFUSE TEX0 TEX1
[DEFINES]
	CONST half=0.5,0.5,0.0,0.0;
	CONST half2=0.48,0.48,0.0,0.0;
	CONST one=1.0,1.0,1.0,1.0;
	MATRIX WORLD;
	MATRIX VIEWPROJ;
	VECTOR tangent;
	VECTOR binormal;
	VECTOR scale;
	TEXTURE tex;
[TECHNIQUE]	All cards
[PASS0]
	[POSITION]
		tPos=iPos*4WORLD;
		t=iTexture1;
		cc.xy=iTexture0.xy*t.xy;
		u=cc.xxxx*tangent;
		v=cc.yyyy*binormal;
		u=u+v;
		u=scale*u;
		tPos=tPos+u;
		oPos=tPos*4VIEWPROJ;
	[DIFFUSE]
		oDiffuse=half.xxxx*iDiffuse;
	[MAPPING0]
		oTexture0.xy=half.xy+half2.xy*iTexture0.xy;
	[RENDER_STATE]
		ShadeMode				Smooth
		Texture[0]				tex
		ColorOp[0]				Modulate
		ColorArg1[0]			Texture
		ColorArg2[0]			Diffuse
		AlphaOp[0]				Modulate
		AlphaArg1[0]			Texture
		AlphaArg2[0]			Diffuse
		ColorOp[1]				Disable
		AlphaOp[1]				Disable
		ColorOp[2]				Disable
		AlphaOp[2]				Disable
		ColorOp[3]				Disable
		AlphaOp[3]				Disable
		Cull					Ccw
		TextureCoordinate[0]	TexCoo0
		TextureCoordinate[1]	TexCoo1
)";

using namespace scene_draw_internal;

namespace {

constexpr float GLOW_DISC_RADIUS = 150.0f;
// Measured from the view target against sun_direction, not from the camera. With a direction of
// (0, -1, 0) the disc's centre lies 120 above the target.
constexpr float GLOW_DISC_DISTANCE = 120.0f;

// Expects pairs as draw_sort_visible_zones leaves them, each value an index that zone() accepts,
// because the mesh is used without a null test.
void draw_zones(const SceneSortPair *pairs, int32_t count) {
    for (int32_t k = 0; k < count; k++) {
        const int32_t j = pairs[k].value;
        const Mesh *m = zone(j);
        // Bump meshes have their own step in draw_scene. A zone-kind mesh is passed over only when
        // it has planes; one with none is still drawn here.
        if ((m->kind == MESH_KIND_ZONE && m->plane_count > 0) || m->bump)
            continue;
        set_world(m->world_matrix);
        // Ordinary meshes and the other kinds show opposite faces, so culling is set for each mesh
        // instead of being carried over from the one before.
        state(R3D_STATE_CULL, m->kind == MESH_KIND_ORDINARY ? R3D_CULL_CCW : R3D_CULL_CW);
        draw(scene.first_robj[j]);
        draw_zone_overlay(j);
    }
}

// Every character with SHADOWS in a marked room, dark: sunlit ones by a
// temporary sun light.
void draw_characters_dark() {
    RendererState *r = renderer();
    for (int32_t n = 0; n < live_character_count(); n++) {
        CharacterInstance *c = character_instances[n];
        if (!c || c->kind == CHAR_KIND_NO_MODEL || !c->shadows || !c->visible || c->hidden_by >= 0)
            continue;
        const Mesh *room = zone(c->room);
        // A room counts as marked when its depth is nonzero, but a zone-kind room passes whatever
        // its depth is.
        if (!room || !(room->depth != 0 || room->kind == MESH_KIND_ZONE))
            continue;
        state(R3D_STATE_CULL, R3D_CULL_CCW);
        if (room->kind == MESH_KIND_ZONE && c->point_test) {
            // The temporary light goes into the slot just past the counted lights: with a count of
            // 12 it takes slot 12. Putting the count back afterwards lets the next sunlit
            // character reuse that same slot.
            const int32_t count = r->light_count;
            const float p[3] = {c->self.Coo.x, c->self.Coo.y, c->self.Coo.z};
            const int32_t sun = draw_define_sun_light(p, 10.0f, 0.01f, 10.0f, false);
            // Without a free slot the character is left out of this pass; it does not fall back to
            // its room lights.
            if (sun >= 0)
                draw_character_alpha(c, sun, c->room_light_1, -1);
            r->light_count = count;
        } else {
            draw_character_alpha(c, c->room_light_1, c->room_light_2, -1);
        }
    }
}

void sky_states() {
    state(R3D_STATE_DEPTH, R3D_DEPTH_ON);
    state(R3D_STATE_DEPTH, R3D_DEPTH_WRITES_OFF);
    state(R3D_STATE_CULL, R3D_CULL_CCW);
}

void draw_sky(float width, float height) {
    // With none of the three flags set this returns before touching a state, so the glow disc is
    // not drawn from here either.
    if (!level_clouds && !level_rain && !level_night)
        return;
    state(R3D_STATE_CULL, R3D_CULL_CCW);
    state(R3D_STATE_BLEND, R3D_BLEND_ADDITIVE);
    set_world(identity());
    backdrop_states();
    const float f = view_far_distance;
    // Five quads from far to near, the order alpha blending needs. With f = 100 the distances are
    // 200, 188, 176, 164 and 152: n = 5 gives 2 * 100, and n = 1 gives 2 * (0.8 * 70 + 20).
    for (int32_t n = 5; n >= 1; n--)
        draw_quad_at_projected_point(2.0f * ((1.0f - 0.2f * n) * 0.7f * f + 0.2f * n * f), width, height);
    state(R3D_STATE_BLEND, R3D_BLEND_ALPHA);
    sky_states();
    set_world(identity());
    if (particle_sky_system)
        particle_draw(particle_sky_system, width);
    sky_states();
    if (level_night) {
        particle_draw_white(width);
        draw_sky_glow();
        if (level_clouds && !level_dont_draw_plane_clouds) {
            Matrix4 w = identity();
            // Turned over before it is lifted, so that the half turn is about the plane's own
            // origin and does not affect the height level_y_clouds.
            mat4_rotate_euler_deg(&w, 180.0f, 0.0f, 0.0f);
            mat4_translate(&w, 0.0f, level_y_clouds, 0.0f);
            set_world(w);
            r3d_bind_texture(renderer(), TEX_SLOT_CLOUD_SHADOW);
            // draw_sky_glow ends with blending off and plain depth, so the cloud plane has to set
            // additive blending and switch depth writes off again.
            state(R3D_STATE_DEPTH, R3D_DEPTH_ON);
            state(R3D_STATE_DEPTH, R3D_DEPTH_WRITES_OFF);
            state(R3D_STATE_BLEND, R3D_BLEND_ADDITIVE);
            draw(level_cloud_plane);
            state(R3D_STATE_DEPTH, R3D_DEPTH_ON);
            state(R3D_STATE_DEPTH, R3D_DEPTH_WRITES_OFF);
        }
    } else {
        if (particle_white_system)
            particle_draw(particle_white_system, width);
        sky_states();
        draw_sky_glow();
    }
    state(R3D_STATE_CULL, R3D_CULL_CCW);
}

void draw_glow_effects(float width) {
    // The identity matrix is set even when the effects are switched off, so the world matrix is
    // the same on both paths.
    set_world(identity());
    if (!draw_switch_effects)
        return;
    game_draw_timed_items();
    bolt_draw_all(width);
    draw_room_particles(width);
    particle_draw(&particle_global, width);
    draw_fireballs();
    particle_draw(&particle_object_system, width);
    particle_draw(&particle_character_system, width);
}

void draw_hand_effects(float width) {
    state(R3D_STATE_CULL, R3D_CULL_CCW);
    state(R3D_STATE_DEPTH_BIAS, 0);
    state(R3D_STATE_TARGET_PRESET, R3D_PASS_NORMAL);
    state(R3D_STATE_DEPTH, R3D_DEPTH_ON);
    for (int32_t n = 0; n < live_character_count(); n++) {
        const CharacterInstance *c = character_instances[n];
        if (!c || !c->visible || c->hidden_by >= 0)
            continue;
        const CharacterThis &s = c->self;
        Matrix4 w = identity();
        // The bend is applied first, about the character's own axes, then the heading, then the
        // position. Another order would tilt the character about world axes or swing it around the
        // world origin.
        mat4_rotate_euler_deg(&w, s.Bend, 0.0f, s.BendNoise);
        mat4_rotate_euler_deg(&w, 0.0f, s.Angle, 0.0f);
        mat4_translate(&w, s.Coo.x, s.Coo.y, s.Coo.z);
        set_world(w);
        if (c->fired)
            draw_character_hand_effect(c, width, true);
    }
}

// Fills *slot once and leaves an existing object alone. A script that fails to compile still fills
// it, so later calls return at once and do not compile it again.
void create_effect(RenderObject **slot, const char *script) {
    if (*slot)
        return;
    RenderObject *o = robj_init(new RenderObject());
    robj_set_renderer(o, &renderer_state);
    // The device is copied at this moment, so renderer_state must already hold the one the effects
    // are to use.
    o->device = renderer_state.device;
    robj_create_placeholder(o);
    // A script that does not compile leaves the object without an effect;
    // the error text is the caller's to free.
    if (char *error = fx_create_object_effect(o, script))
        free(error);
    *slot = o;
}

}  // namespace

void draw_scene(float width, float height, uint8_t shadows) {
    RendererState *r = renderer();
    bump_pass_state.texture_offset = draw_pass_code;
    state(R3D_STATE_TECHNIQUE_FLAGS, R3D_TECHNIQUE_LIGHTS_OFF);
    state(R3D_STATE_TECHNIQUE_FLAGS, R3D_TECHNIQUE_MULTITEXTURE_OFF);
    state(R3D_STATE_TARGET_PRESET, R3D_PASS_NORMAL);
    state(R3D_STATE_LIGHTING, R3D_OFF);
    state(R3D_STATE_LAYERS, R3D_LAYERS_ALL);
    state(R3D_STATE_DEPTH, R3D_DEPTH_ON);
    state(R3D_STATE_CULL, 1);
    state(R3D_STATE_DEPTH_BIAS, 0);

    // Static, so the array stays off the stack; its contents are rebuilt on each call and only the
    // first count entries are meaningful. The function must therefore not run twice at the same
    // time.
    static SceneSortPair pairs[SCENE_MAX_OBJECTS];
    const int32_t count = draw_sort_visible_zones(pairs);
    draw_zones(pairs, count);
    draw_scene_bump_zones(true);
    if (r3d_texture_stages_default(r, 1) && draw_switch_object_effect)
        scene_draw_object_effect(&scene);
    scene.view_block[0] = scene.view_block[1] = scene.view_block[2] = 0.0f;
    scene.view_block[3] = (float)TEX_SLOT_WHITE;
    // The bias covers the world objects and characters only; it returns to 0 before the shadow
    // walk and the sky.
    state(R3D_STATE_DEPTH_BIAS, 2);
    if (draw_switch_world_objects)
        draw_scene_world_objects(true);
    if (draw_switch_characters)
        draw_characters_dark();
    state(R3D_STATE_DEPTH_BIAS, 0);
    // The walk is left out while the sphere stencil is on, since both work with the stencil.
    if (shadows && !draw_sphere_stencil_on)
        draw_room_walk_shadows(false, true);
    draw_sky(width, height);
    state(R3D_STATE_DEPTH, R3D_DEPTH_ON);
    state(R3D_STATE_SAMPLERS, R3D_SAMPLER0_LINEAR);
    // The plants' far distance is cut for this draw: a distance of 100 becomes 65.
    if (draw_switch_grass_plants)
        draw_scene_plants(0.65f, true);
    // Must come after the plants and before the particle layers, which rely on the additive
    // blending and identity world set here.
    additive_effect_states();
    if (draw_switch_light_particles)
        draw_light_particle_systems(width, true);
    draw_glow_effects(width);
    draw_hand_effects(width);
    // The hand effects leave the last character's matrix in place, so the world is reset for
    // whatever is drawn next.
    set_world(identity());
}

void draw_sky_glow() {
    RendererState *r = renderer();
    float e[3] = {camera_position[0] - view_target[0], camera_position[1] - view_target[1],
                  camera_position[2] - view_target[2]};
    const float length = std::sqrt(e[0] * e[0] + e[1] * e[1] + e[2] * e[2]);
    // When the camera stands exactly on the view target the vector stays zero, which avoids a
    // division by zero.
    if (length > 0.0f)
        for (float &v : e)
            v /= length;
    r3d_bind_texture(r, TEX_SLOT_WHITE);
    state(R3D_STATE_LIGHTING, R3D_OFF);
    const Vec3 d = scene.sun_direction;
    const float s[3] = {view_target[0] - GLOW_DISC_DISTANCE * d.x, view_target[1] - GLOW_DISC_DISTANCE * d.y,
                        view_target[2] - GLOW_DISC_DISTANCE * d.z};
    state(R3D_STATE_CULL, R3D_CULL_CCW);
    state(R3D_STATE_BLEND, R3D_BLEND_ADDITIVE);
    state(R3D_STATE_STAGE0, R3D_STAGE_RESET);
    state(R3D_STATE_DEPTH, R3D_DEPTH_ON);
    state(R3D_STATE_DEPTH, R3D_DEPTH_WRITES_OFF);
    RenderObject *disc = glow_disc_object;
    if (disc && robj_lock_vertices(disc)) {
        // Only vertex 0 is recoloured; the others keep the colours they had. If the lock fails,
        // the disc is drawn with its present colours.
        robj_set_vertex_colour(disc, 0, 0.95f, 0.95f, 1.0f, 1.0f);
        robj_unlock_vertices(disc);
        disc->locked_frame = -1;
        disc->dynamic = 0;
    }
    Matrix4 w;
    mat4_set(&w, GLOW_DISC_RADIUS, 0, 0, 0, 0, GLOW_DISC_RADIUS, 0, 0, 0, 0, GLOW_DISC_RADIUS, 0, 0, 0, 0, 1);
    mat4_align_dir_a(&w, s[0], s[1], s[2], e[0], e[1], e[2]);
    set_world(w);
    draw(disc);
    // Undoes the stage reset and the additive blending for the next draw. Callers that want
    // blending or no depth writes after this have to set them again.
    state(R3D_STATE_STAGE0, R3D_STAGE_TEXTURE);
    state(R3D_STATE_CULL, R3D_CULL_CCW);
    state(R3D_STATE_DEPTH, R3D_DEPTH_ON);
    state(R3D_STATE_BLEND, R3D_BLEND_OFF);
}

void draw_create_particle_effects() {
    create_effect(&particle_billboard_effect, particle_billboard_script);
    create_effect(&particle_billboard_effect_half, particle_billboard_half_script);
}
