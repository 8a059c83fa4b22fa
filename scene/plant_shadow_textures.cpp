// Plant shadow textures and the zones' shadow decals.
#include "scene/plant_shadow_textures.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "base/log.h"
#include "geometry/mesh.h"
#include "geometry/mesh_builder.h"
#include "geometry/mesh_copy.h"
#include "geometry/mesh_flags.h"
#include "geometry/mesh_merge.h"
#include "physics/physics_collider.h"
#include "physics/physics_world.h"
#include "render/draw_light_projection.h"
#include "render/render_codes.h"
#include "render/render_object.h"
#include "render/render_states.h"
#include "render/renderer_state.h"
#include "render/texture_manager.h"
#include "render/transforms_lights.h"
#include "scene/plant_records.h"
#include "scene/plant_shadow_raster.h"
#include "scene/scene_builtin_effects.h"
#include "scene/scene_bump_maps.h"
#include "scene/scene_record.h"
#include "scene/scene_textures.h"

namespace {

// Builds a level's plant shadows in stages that feed each other. Each leafy plant's silhouette is
// rasterised into a coverage map, which becomes the alpha of a texture in that plant's renderer
// slot. Each zone's floor is then flattened into a collider, and the textures of nearby plants are
// projected onto it from a distant light along the sun, filling the zone's decal object. The
// stages share the renderer's light count and projection target, the scene's precision flag and
// one mesh builder, so each borrowed value is put back after use.
constexpr int32_t kFloorBuilderRoom = 30000;
// Room reserved in each zone's decal object. All the plants projected into one zone share these
// vertices and indices.
constexpr int32_t kDecalVertices = 12000;
constexpr int32_t kDecalIndices = 27000;
// Position, colour and two texture-coordinate pairs from the vertices, in a
// static buffer.
constexpr uint32_t kDecalFormat = 0x2100C7;
// How far beyond a zone's box (in x and z) a plant still throws its shadow into it.
constexpr float kPlantReach = 60.0f;
// Distance from the aimed point to the light that stands in for the sun. It is large so that the
// rays run almost parallel: 3.5 units off the centre, a ray is tilted by only 3.5 / 1000, about
// 0.2 degrees.
constexpr float kSunDistance = 1000.0f;

// The leaf texture's alpha as the rasteriser's map; a leaf image without
// pixels counts as fully opaque leaves.
struct LeafMap {
    // Buffer to free, or null when the shared opaque map is used. A copy of this struct would free
    // the same buffer twice, so it is filled through a pointer and stays in its caller's frame.
    uint8_t *owned = nullptr;
    // The map to read: either owned or kOpaque. It is never freed through this pointer, and an
    // owned map is valid only while the LeafMap lives.
    const uint8_t *map = nullptr;
    // Size of map in texels, 1 x 1 for the opaque fallback.
    int32_t width = 0, height = 0;
    ~LeafMap() { free(owned); }
};

// A single fully covered texel, so that every texture coordinate on a leaf reads as solid.
const uint8_t kOpaque[1] = {255};

// Fills out with a map in every case, so the caller needs no check. The texture index may be -1 or
// beyond the image slots; both lead to the opaque texel, as does an image without pixels or size.
void leaf_map_of(const SceneRecord *s, int32_t texture, LeafMap *out) {
    // The range test comes before the indexing, because plant_texture passes -1 for a plant
    // without parameters.
    const TextureImage *image = texture >= 0 && texture < SCENE_IMAGE_SLOTS ? &s->textures[texture] : nullptr;
    if (image && image->pixels && image->width > 0 && image->height > 0)
        out->owned = texture_alpha_channel(&out->width, &out->height, image->width, image->pixels, image->height);
    // Null here means either that there was no usable image or that the alpha extraction returned
    // nothing. Both fall through to the opaque map.
    if (out->owned) {
        out->map = out->owned;
        return;
    }
    out->map = kOpaque;
    // Set again here because the extraction receives pointers to both sizes and may have been
    // called without giving a map.
    out->width = out->height = 1;
}

// Entry 0 of the plant's row is the form used throughout this code. It can be null, so callers
// test it or go through casts_shadow first.
PlantInstance *near_form(const SceneRecord *s, int32_t i) { return s->plants[i][0]; }

// Decides both which plants get a texture and which are projected, so the two loops agree on the
// same set. A plant without a near form, without growth data or with a leaf size of 0 gets no
// shadow. A true result also guarantees that the near form and its growth can be dereferenced,
// which plant_texture does without testing.
bool casts_shadow(const SceneRecord *s, int32_t i) {
    const PlantInstance *p = near_form(s, i);
    return p && p->growth && p->growth->leaf_size > 0.0f;
}

// Upper bound of every plant loop here. The count may exceed the fixed room for plants, and the
// surplus plants are then ignored.
int32_t plant_limit(const SceneRecord *s) { return s->plant_count < SCENE_MAX_PLANTS ? s->plant_count : SCENE_MAX_PLANTS; }

// Rebuilds the sun-lit copy of each scene texture in use. Image k is paired by fixed offsets with
// its height map, at k + SCENE_HEIGHT_MAP_BASE in the scene's images, and with its lit copy, at k
// + SCENE_SUNLIT_OFFSET in the renderer's slots.
void sunlit_textures(SceneRecord *s) {
    // Heights for images that have no map of their own. All 256 values are equal, so there is no
    // slope to shade.
    static const uint8_t flat[16 * 16] = {};
    for (int32_t k = 0; k < SCENE_IMAGE_SLOTS; k++) {
        if (!s->textures[k].used) continue;
        // The lit copy of an earlier run is released before the slot is filled again.
        if (s->renderer && s->renderer->textures) tex_release_slot(s->renderer->textures, k + SCENE_SUNLIT_OFFSET);
        // A texture without a height map (the bank's) is lit as a flat one.
        const TextureImage &heights = s->textures[k + SCENE_HEIGHT_MAP_BASE];
        if (heights.used && heights.pixels)
            scene_build_sunlit_texture(s, k, heights.pixels, heights.width, heights.height);
        else
            scene_build_sunlit_texture(s, k, flat, 16, 16);
    }
}

// Rasterises plant i and uploads the result with the given colour in every texel and the coverage
// in the alpha. The plant must have passed casts_shadow, because its near form and growth are used
// untested. On failure it returns before touching the scene's stored coverage map.
void plant_texture(SceneRecord *s, int32_t i, const uint8_t colour[3]) {
    const int32_t slot = s->shadow_texture_base + i;
    // Plants map to consecutive slots from the base, so a high plant number can run past the
    // renderer's table. That plant is logged and left without a shadow texture, while the others
    // go on.
    if (slot < 0 || slot >= R3D_TEXTURE_SLOTS) {
        log_message("scene", "plant %d: no texture slot is left for its shadow", i);
        return;
    }
    const PlantInstance *plant = near_form(s, i);
    const PlantParams *params = s->plant_params[i];
    // The top growth level is the one that carries the leaves, so its texture supplies the leaf
    // map.
    const int32_t top = plant->growth->top_level;
    // Missing parameters count as size 0, which selects the smaller side for the quality.
    const int32_t w = plant_shadow_texture_side(s->shadow_texture_quality, params ? params->size : 0.0f);
    LeafMap leaves;
    leaf_map_of(s, params ? plant_level_texture(params->textures, top) : -1, &leaves);
    // The map is square, with the same side for width and height. The leaf map is only needed
    // during this call and goes when leaves leaves scope.
    uint8_t *coverage = plant_rasterise_shadow(s, i, w, w, leaves.map, leaves.width, leaves.height);
    if (!coverage) return;
    // The scene owns the malloc'd map. The old one is freed only now that a new one exists, and
    // the size is stored with it because readers need both to index the map.
    free(s->plant_shadow_pixels[i]);
    s->plant_shadow_pixels[i] = coverage;
    s->plant_shadow_size[i] = w;
    // Four bytes per texel: a side of 64 gives 64 x 64 x 4 = 16384 bytes. The products are taken
    // in size_t rather than int32_t.
    std::vector<uint8_t> texels(size_t(w) * size_t(w) * 4);
    for (size_t t = 0; t < size_t(w) * size_t(w); t++) {
        // The colour is the same even where coverage is 0. Filtering between covered and uncovered
        // texels therefore changes only the alpha and leaves no fringe of another colour.
        std::memcpy(&texels[4 * t], colour, 3);
        texels[4 * t + 3] = coverage[t];
    }
    r3d_create_texture_sized(TEX_ALPHA, s->renderer, slot, w, w, texels.data(), w, w);
}

// Takes the slot by reference so that it is null afterwards, which makes a second call harmless.
// The object's own resources are released before the object itself is deleted. An empty slot is
// left alone.
void release_decal(RenderObject *&object) {
    if (!object) return;
    robj_release(object);
    delete object;
    object = nullptr;
}

// The zone's floor: its faces of draw mode 0, turned to face into the room,
// placed, and merged into flat polygons. Null when the builder cannot hold it.
Mesh *zone_floor(const Mesh *zone, MeshBuilder *builder) {
    // The work is done on a copy, since the face groups are overwritten below and the scene's zone
    // mesh must keep its own.
    Mesh *inverted = mesh_inverted_copy(zone);
    // The placement is set on the copy because mesh_apply_own_transform reads it further down.
    inverted->position = zone->position;
    inverted->angles = zone->angles;
    // Groups are used here only as a filter: mode 0 faces get group 0 and all other modes group 1,
    // so that the extraction by group 0 keeps just the former.
    for (int32_t f = 0; f < inverted->face_count; f++) inverted->faces[f].group = inverted->faces[f].mode != 0 ? 1 : 0;
    Mesh *opaque = mesh_extract_by_group(inverted, 0);
    mesh_destroy(inverted);
    // The builder is shared by all zones. Without this reset the floor of the previous zone would
    // be joined to this one and use up its room.
    builder->vertex_count = builder->face_count = 0;
    mesh_apply_own_transform(opaque);
    const bool fits = meshop_builder_append_transformed(builder, opaque);
    mesh_destroy(opaque);
    // Both temporary meshes are gone by this point, so the early return leaks nothing.
    if (!fits) return nullptr;
    Mesh *joined = meshop_builder_to_mesh(builder);
    // The normals are computed on the joined mesh before the merge, which has to tell which faces
    // lie in one plane.
    mesh_compute_normals_all(joined);
    Mesh *floor = mesh_merge_coplanar(joined);
    mesh_destroy(joined);
    // The vertices already hold the zone's placement. Leaving a position or angles on the mesh
    // would apply it a second time.
    floor->position = {0.0f, 0.0f, 0.0f};
    floor->angles = {0.0f, 0.0f, 0.0f};
    return floor;
}

// Tests x against b[0]..b[1] and z against b[4]..b[5], each widened by kPlantReach; the height is
// ignored. The limits themselves are outside: for a box starting at x = 0, a plant at x = -59 is
// within reach and one at x = -60 is not.
bool within_reach(const Mesh *zone, const float p[3]) {
    const float *b = zone->box;
    return p[0] > b[0] - kPlantReach && p[0] < b[1] + kPlantReach && p[2] > b[4] - kPlantReach &&
           p[2] < b[5] + kPlantReach;
}

// Projects every nearby plant's shadow texture onto the floor collider into
// the renderer's projection object; true when at least one projection ran.
bool project_plants(SceneRecord *s, const Mesh *zone, MeshCollider *collider) {
    RendererState *r = s->renderer;
    // Selects between two ways of projecting. With silhouettes the projection is aimed at the
    // plant's base, uses an extent of 3.5 and adds the query flag; without them it is aimed at the
    // middle of the plant's top box with an extent of 3.
    const bool silhouettes = s->plant_shadow_mode != 0;
    // Tracks the first projection that really runs, not plant 0, because plants may be skipped
    // before it.
    bool first = true;
    for (int32_t p = 0; p < plant_limit(s); p++) {
        if (!casts_shadow(s, p) || !within_reach(zone, near_form(s, p)->position)) continue;
        // The next free light slot is borrowed for the length of one projection, so the lights
        // already defined are not overwritten.
        const int32_t light = r->light_count;
        if (light < 0 || light >= R3D_LIGHT_SLOTS) {
            log_message("scene", "shadow decals: every light slot is in use, plant %d left out", p);
            // The light count does not change here, so the remaining plants in reach are skipped
            // and logged in the same way.
            continue;
        }
        const PlantInstance *plant = near_form(s, p);
        // These states and the texture are set before the projection call and again for each
        // plant, so nothing depends on what the previous projection left behind.
        r3d_set_state(r, R3D_STATE_CULL, R3D_CULL_CCW);
        r3d_set_state(r, R3D_STATE_BLEND, R3D_BLEND_ALPHA);
        // This must be the same slot formula as in plant_texture, or the plant would be drawn with
        // another one's shadow.
        r3d_bind_texture(r, s->shadow_texture_base + p);
        Vec3 t = {plant->position[0], plant->position[1], plant->position[2]};
        // Raises the aim from the base to the middle of the top box, whose heights are relative to
        // the plant. With a base at y = 10 and a box from 2 to 6, the aim is y = 14.
        if (!silhouettes) t.y += (plant->top_min[1] + plant->top_max[1]) * 0.5f;
        const Vec3 &sun = s->sun_direction;
        // The light stands against the sun's direction, so that its rays travel along it. For an
        // aim of (10, 0, 5) and a sun direction of (0, -1, 0) it is placed at (10, 1000, 5).
        r3d_light_define_point(r, light, t.x - kSunDistance * sun.x, t.y - kSunDistance * sun.y,
                               t.z - kSunDistance * sun.z, 1.0f, 1.0f, 1.0f, 0.0f, 50.0f);
        const float half = silhouettes ? 3.5f : 3.0f;
        int32_t mode = silhouettes ? R3D_PROJECT_GROUPS | R3D_PROJECT_QUERY : R3D_PROJECT_GROUPS;
        // Only the first projection of a zone carries this flag. The later ones go without it, as
        // their output has to join the same decal object.
        if (first) mode |= R3D_PROJECT_FRESH;
        r3d_draw_light_projection(light, r, t.x, t.y, t.z, half, half, collider, mode);
        // Gives the borrowed slot back: the next plant takes the same one, and after the loop the
        // count is what it was on entry.
        r->light_count = light;
        first = false;
    }
    // False when no plant passed the tests or found a light slot. The caller then drops the decal.
    return !first;
}

// Replaces the decal of zone z, which must be a non-null entry of first_set. The slot ends up
// either with a filled decal or null, so an empty object is never kept for drawing.
void zone_decal(SceneRecord *s, int32_t z, MeshBuilder *builder) {
    Mesh *zone = s->first_set[z];
    // The old decal goes first. If the allocation below fails, the zone is simply left without
    // one.
    release_decal(s->first_robj_decal[z]);
    RenderObject *decal = new (std::nothrow) RenderObject;
    if (!decal) return;
    robj_init(decal);
    robj_set_renderer(decal, s->renderer);
    decal->flags = kDecalFormat;
    robj_create_buffers(decal, kDecalVertices, kDecalIndices, 0);
    // Stored before it is filled, so that the scene owns it from here on and the failure path can
    // release it through the slot.
    s->first_robj_decal[z] = decal;

    Mesh *floor = zone_floor(zone, builder);
    bool filled = false;
    if (floor) {
        MeshCollider collider;
        phys_collider_init(&collider, floor);
        // The floor's vertices are already in world space, so the collider must not move them
        // again.
        mat4_identity(&collider.matrix);
        // Redirects the projections into this zone's decal. The pointer is not reset here, even
        // when the decal is deleted below; the next zone or the end of scene_build_shadow_textures
        // replaces it.
        s->renderer->projection_object = decal;
        // A projection may run and still hit no floor, so the index count is checked as well.
        filled = project_plants(s, zone, &collider) && decal->index_count > 0;
        // The tree is released before the floor mesh it was built over is destroyed.
        phys_collider_release_tree(&collider);
        mesh_destroy(floor);
    } else {
        log_message("scene", "zone %d: its floor is too large for a shadow decal", z);
    }
    if (!filled) release_decal(s->first_robj_decal[z]);
}

// Undoes the switch to normal tolerances at the start of the build. The flag is written only in
// the fine case, since the build has already set it to 0. Each way out of
// scene_build_shadow_textures has to pass through here.
void restore_precision(SceneRecord *s, int32_t high) {
    if (high == 1) {
        mesh_set_fine_tolerances();
        s->high_precision = 1;
    } else {
        mesh_set_normal_tolerances();
    }
}

}  // namespace

// The size limit is exclusive: at quality 1 a plant of size 3.5 gets 128 and one of exactly 3 gets
// 64. Any quality outside -1 to 1 gives 64 whatever the size. The memory of a texture grows with
// the square of this value, so each quality step costs four times as much.
int32_t plant_shadow_texture_side(int32_t quality, float plant_size) {
    const bool large = plant_size > 3.0f;
    switch (quality) {
        case 1: return large ? 128 : 64;
        case 0: return large ? 64 : 32;
        case -1: return large ? 32 : 16;
        default: return 64;
    }
}

// The order of the steps matters: plant bounds come before rasterising, and the plant textures
// before the zones, whose projections bind them. It can be run again, since old coverage maps, lit
// textures and decals are replaced rather than added to.
void scene_build_shadow_textures(SceneRecord *s) {
    // Remembered for restore_precision, because the flag is cleared two lines further on.
    const int32_t high = s->high_precision;
    mesh_set_normal_tolerances();
    s->high_precision = 0;
    uint8_t ambient[3];
    for (int c = 0; c < 3; c++) {
        // Truncates and then clamps to a byte: 0.5 gives 127, 1.5 gives 382 and so 255, and a
        // negative value gives 0.
        const int32_t v = int32_t(s->ambient_colour_a[c] * 255.0f);
        ambient[c] = uint8_t(v > 255 ? 255 : v < 0 ? 0 : v);
    }
    // Nothing is built in this case, the sun-lit textures included, but the tolerances still have
    // to be put back.
    if (s->plant_count == 0 || !s->renderer) {
        restore_precision(s, high);
        return;
    }
    RendererState *r = s->renderer;
    // Does nothing when the slot is already filled, so repeated builds keep the one effect.
    scene_create_builtin_effect(s, SCENE_EFFECT_DECAL, shadow_effect_script);
    for (int32_t i = 0; i < plant_limit(s); i++)
        if (PlantInstance *p = near_form(s, i); p && !p->bounds_done) scene_compute_plant_bounds(p);

    // The swap comes before the sun-lit and plant textures, because both are made from the scene's
    // images. An empty path skips it, and a state other than 0 means no swap is started here.
    if (s->swap_path[0] != '\0' && s->swap_state == 0) scene_texture_swap(1, s);
    sunlit_textures(s);
    static const uint8_t white[3] = {255, 255, 255};
    // The choice of colour affects only the RGB of the shadow texture; the silhouette in the alpha
    // is the same in both cases.
    for (int32_t i = 0; i < plant_limit(s); i++)
        if (casts_shadow(s, i)) plant_texture(s, i, s->vertex_buffer_mode ? white : ambient);
    // Runs only after the last reader of the scene's images. It tests the state afresh, so it also
    // applies when the state was already 1 on entry.
    if (s->swap_path[0] != '\0' && s->swap_state == 1) scene_texture_swap(0, s);

    // Uses the unclamped ambient values, unlike the byte version made for the textures.
    r3d_set_ambient(r, s->ambient_colour_a[0], s->ambient_colour_a[1], s->ambient_colour_a[2]);
    r3d_set_state(r, R3D_STATE_OPTION_E, R3D_OPTION_E_OFF);
    MeshBuilder builder;
    // One builder serves all zones to avoid allocating this room for each of them. A zone whose
    // floor does not fit is logged by zone_decal and gets no decal.
    meshop_builder_init(kFloorBuilderRoom, &builder, kFloorBuilderRoom);
    // zone_decal points the renderer at its own objects, some of which are deleted again, so the
    // renderer's target is saved here and restored after the loop.
    RenderObject *own_target = r->projection_object;
    for (int32_t z = 0; z < s->first_count && z < SCENE_MAX_OBJECTS; z++) {
        const Mesh *zone = s->first_set[z];
        // Null entries and meshes of other kinds are passed over. The name must match exactly,
        // case included, for a zone to be left out, and such a zone keeps whatever decal slot it
        // had.
        if (zone && zone->kind == MESH_KIND_ZONE && std::strcmp(zone->name, "UNDERWATER") != 0)
            zone_decal(s, z, &builder);
    }
    meshop_builder_free(&builder);
    r->projection_object = own_target;
    restore_precision(s, high);
}
