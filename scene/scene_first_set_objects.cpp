/*
 * Turns the meshes of the first object set into render objects, stored in the scene's arrays under
 * the same index. The entry point creates the shared effects, gathers the renderer's lightmap
 * blocks and then handles one index at a time, with a Pass carrying the load flags, the block
 * table and one reusable wave builder between objects. For an index, build_object first copies the
 * plane data to the split mesh, then makes the unlit copy and shadow volume, then the main object
 * or the wave surface, and last the flipped group; scene modes and flags decide which of these
 * steps run.
 */
#include "scene/scene_first_set_objects.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "effects/fx_effect.h"
#include "geometry/mesh.h"
#include "geometry/mesh_builder.h"
#include "geometry/mesh_copy.h"
#include "geometry/mesh_flags.h"
#include "geometry/mesh_subdivide.h"
#include "geometry/meshop_script.h"
#include "render/lightmap_atlas.h"
#include "render/mesh_convert.h"
#include "render/r3d_log.h"
#include "render/render_object.h"
#include "render/shadow_volume.h"
#include "scene/scene_builtin_effects.h"
#include "scene/scene_builtin_scripts.h"
#include "scene/scene_queries.h"
#include "scene/scene_record.h"
#include "scene/scene_skeleton_binding.h"

namespace {

constexpr uint32_t FORMAT_UNLIT = 0x20008D;
constexpr uint32_t FORMAT_WAVE = 0x200087;
constexpr uint32_t FORMAT_COPY_SINGLE_LAYER = 0xA0008D;
constexpr uint32_t FORMAT_COPY = 0xA00087;
constexpr uint32_t FORMAT_VOLUME = 0x20000D;

struct Pass {
    SceneRecord *scene;
    int32_t load_flags;
    std::vector<LightmapBlock *> blocks;  // the renderer's blocks in list order
    MeshBuilder wave_builder{};           // made on the first wave surface
    bool wave_builder_ready = false;

    // Null stands for an empty table. The entries point into the renderer's list nodes, so that
    // list must not change while a Pass is in use.
    LightmapBlock *const *table() const { return blocks.empty() ? nullptr : blocks.data(); }
    // The modes are packed into the format's bits: bump_mode 1 sets bits 3 and 18, and
    // vertex_buffer_mode starts at bit 10. With both at 1 the result is 0x200287 | 0x40008 | 0x400
    // = 0x24068F.
    uint32_t lit_format() const {
        return static_cast<uint32_t>(scene->bump_mode) * 0x40008u |
               (static_cast<uint32_t>(scene->vertex_buffer_mode) << 10) | 0x200287u;
    }
};

RenderObject *new_object(SceneRecord *scene) {
    RenderObject *object = new (std::nothrow) RenderObject;
    if (!object)
        return nullptr;
    robj_init(object);
    robj_set_renderer(object, scene->renderer);
    return object;
}

void set_colours(Mesh *m, float r, float g, float b, float a) {
    for (int32_t v = 0; v < m->vertex_count; v++) {
        float *c = m->vertices[v].colour;
        c[0] = r, c[1] = g, c[2] = b, c[3] = a;
    }
}

int32_t kind_code(const Mesh *m) { return mesh_kind_code(m->kind); }

RenderObject *shadow_volume_of(SceneRecord *scene, const Mesh *m) {
    RenderObject *object = new_object(scene);
    if (!object)
        return nullptr;
    robj_build_shadow_volume(object, m, FORMAT_VOLUME);
    scene_share_builtin_effect(object, scene, SCENE_EFFECT_SHADOWS_INSIDE);
    return object;
}

// Kinds 0 and 1 are made double-sided and tessellated four times first, so
// that the silhouette follows short edges.
RenderObject *build_shadow_volume(SceneRecord *scene, Mesh *o) {
    // The limit applies to this branch only and is exclusive: 16383 faces still give a volume,
    // 16384 give null.
    if (kind_code(o) >= 2)
        return o->face_count < SCENE_SHADOW_VOLUME_FACE_LIMIT ? shadow_volume_of(scene, o) : nullptr;
    Mesh *d = mesh_double_sided_copy(o);
    // Each round frees its input, so one mesh is alive between rounds; a failed step leaves d
    // null, ends the loop and yields no volume.
    for (int32_t pass = 0; pass < 4 && d; pass++) {
        Mesh *finer = mesh_tessellate_long_edges(d);
        mesh_destroy(d);
        d = finer;
    }
    RenderObject *volume = nullptr;
    if (d && d->face_count > 0 && d->vertex_count > 0)
        volume = shadow_volume_of(scene, d);
    mesh_destroy(d);
    return volume;
}

void build_unlit_copy(Pass &pass, int32_t i, Mesh *o) {
    SceneRecord *scene = pass.scene;
    if (scene->single_layer)
        r3d_log("create vb for single layer method");
    Mesh *c = kind_code(o) != 0 ? mesh_inverted_copy(o) : mesh_clone(o);
    if (!c)
        return;
    RenderObject *inverted = new_object(scene);
    // The light-direction object is built while the copy still has its own colours, face modes and
    // groups. The lines below overwrite those for the second object, so the two conversions can't
    // change places.
    if (inverted) {
        robj_from_mesh(inverted, FORMAT_UNLIT, c);
        scene_share_builtin_effect(inverted, scene, SCENE_EFFECT_LIGHTDIR);
    }
    scene->first_robj_inverted[i] = inverted;
    set_colours(c, 1, 1, 1, 1);
    for (int32_t f = 0; f < c->face_count; f++) {
        c->faces[f].mode = 0;
        c->faces[f].group = 0;
    }
    scene->first_robj_c[i] =
        r3d_mesh_to_object(scene->renderer, c, scene->single_layer ? FORMAT_COPY_SINGLE_LAYER : FORMAT_COPY, nullptr);
    mesh_destroy(c);
    if (pass.load_flags & SCENE_LOAD_SHADOW_VOLUMES)
        scene->first_robj_d[i] = build_shadow_volume(scene, o);
}

// The texture of the first opaque face whose image is a wave texture, or -1.
int32_t wave_texture(const SceneRecord *scene, const Mesh *o) {
    for (int32_t f = 0; f < o->face_count; f++) {
        const MeshFace &face = o->faces[f];
        // The range test has to come before the lookup, since the texture number indexes the fixed
        // image slots.
        if (face.mode != 0 || face.texture < 0 || face.texture >= SCENE_IMAGE_SLOTS)
            continue;
        const TextureImage &image = scene->textures[face.texture];
        if (image.used && image.kind == 1)
            return face.texture;
    }
    return -1;
}

// The main object of geometry g (the lighting geometry or its part without
// wave faces) and its plane-part layer.
void build_main_object(Pass &pass, int32_t i, Mesh *g) {
    SceneRecord *scene = pass.scene;
    // Objects that skip lightmaps get normals computed by group and the unlit format without a
    // block table. Their mesh is flipped only after both objects are built from it, so the flip
    // matters just to later readers of g, such as build_flipped_group when g is the split mesh.
    if (!scene->lightmap_skip[i]) {
        scene->first_robj[i] = r3d_mesh_to_object(scene->renderer, g, pass.lit_format(), pass.table());
        scene->first_robj_layer[i] = scene_build_plane_part_object_lit(scene, g, scene->first_robj[i]);
    } else {
        mesh_compute_normals_by_group(g);
        scene->first_robj[i] = r3d_mesh_to_object(scene->renderer, g, FORMAT_UNLIT, nullptr);
        scene->first_robj_layer[i] = scene_build_plane_part_object(scene, g, scene->first_robj[i]);
        mesh_flip_faces(g);
    }
}

void build_wave_surface(Pass &pass, int32_t i, Mesh *o, Mesh *s, int32_t t) {
    SceneRecord *scene = pass.scene;
    // The complement selects the faces that don't carry texture t. It stays negative for slot 0 as
    // well: t = 0 gives -1 and t = 5 gives -6, where a plain minus could not tell 0 from 0.
    Mesh *rest = mesh_extract_by_texture(s, ~t);
    if (rest && rest->face_count > 0) {
        set_colours(rest, 1, 1, 1, 1);
        build_main_object(pass, i, rest);
    }
    mesh_destroy(rest);

    Mesh *w = mesh_extract_by_texture(o, t);
    if (!w)
        return;
    if (kind_code(o) != 0)
        mesh_flip_faces(w);
    if (!pass.wave_builder_ready) {
        meshop_builder_init_large(&pass.wave_builder);
        pass.wave_builder_ready = true;
    }
    // The builder is shared by the wave surfaces of the pass, so the counts left by the previous
    // one are reset before the script fills it again.
    pass.wave_builder.vertex_count = pass.wave_builder.face_count = 0;
    meshop_run_script(w, &pass.wave_builder);
    mesh_destroy(w);
    if (pass.wave_builder.face_count <= 0)
        return;
    Mesh *m = meshop_builder_to_mesh(&pass.wave_builder);
    if (!m)
        return;
    // The box has to be measured first, because the colour loop below divides by its extents.
    mesh_box_from_positions(m);
    for (int32_t f = 0; f < m->face_count; f++) {
        m->faces[f].texture = static_cast<int16_t>(t);
        m->faces[f].group = 0;
        m->faces[f].mode = 0;
    }
    // Red and green carry the position across the surface's box in x and z.
    const float *b = m->box;
    const float sx = b[1] - b[0], sz = b[5] - b[4];
    for (int32_t v = 0; v < m->vertex_count; v++) {
        MeshVertex &vertex = m->vertices[v];
        // With a box from 10 to 30 in x, a vertex at 15 gets red (15 - 10) / 20 = 0.25. A box
        // without extent gives 0 instead of a division by zero.
        vertex.colour[0] = sx != 0.0f ? (vertex.pos.x - b[0]) / sx : 0.0f;
        vertex.colour[1] = sz != 0.0f ? (vertex.pos.z - b[4]) / sz : 0.0f;
        vertex.colour[2] = vertex.colour[3] = 1.0f;
    }
    RenderObject *surface = r3d_mesh_to_object(scene->renderer, m, FORMAT_WAVE, pass.table());
    if (surface) {
        // The returned text belongs to the caller and is null on success, which free accepts.
        char *failure = fx_create_object_effect(surface, scene_script_wave);
        if (failure)
            r3d_log(failure);
        free(failure);
        robj_free_names(surface);
        robj_set_name(surface, 1, "Tex");
    }
    scene->first_robj_b[i] = surface;
    mesh_destroy(m);
}

void build_flipped_group(Pass &pass, int32_t i, Mesh *o, Mesh *s) {
    SceneRecord *scene = pass.scene;
    // The slots are copied ahead of the early returns, so the split mesh gets them even when no
    // flipped object is made.
    for (int32_t k = 0; k < 3; k++) s->slots[k] = o->slots[k];
    if (kind_code(o) != MESH_KIND_ZONE || !(pass.load_flags & SCENE_LOAD_FLIPPED_GROUP))
        return;
    int32_t marked = 0;
    for (int32_t f = 0; f < s->face_count; f++) marked += (s->faces[f].group & 1) != 0;
    if (marked == 0)
        return;
    Mesh *temp = mesh_new();
    mesh_alloc(temp, s->vertex_count, marked);
    // All vertices are copied, used or not, so that the corner indices of the copied faces stay
    // valid without renumbering.
    std::copy(s->vertices, s->vertices + s->vertex_count, temp->vertices);
    int32_t n = 0;
    for (int32_t f = 0; f < s->face_count; f++)
        if (s->faces[f].group & 1)
            temp->faces[n++] = s->faces[f];
    mesh_link_faces(temp);
    mesh_flip_faces(temp);
    // Normals come after the flip so that they are computed from the flipped faces.
    mesh_compute_normals(temp, -1);
    scene->first_robj_flipped[i] = r3d_mesh_to_object(scene->renderer, temp, FORMAT_UNLIT, nullptr);
    mesh_destroy(temp);
}

void build_object(Pass &pass, int32_t i) {
    SceneRecord *scene = pass.scene;
    Mesh *o = scene->first_set[i];
    Mesh *s = scene->first_split[i];
    if (!o)
        return;
    if (s) {
        // Done before the skeleton test, so split meshes of skinned objects receive the planes
        // too, although they get no render objects here.
        s->plane_count = o->plane_count;
        std::memcpy(s->planes, o->planes, sizeof s->planes);
    }
    if (scene->object_skeleton[i])
        return;
    if (scene->plant_mode != 0 && scene->single_layer_ready != 0)
        build_unlit_copy(pass, i, o);
    if (!s)
        return;
    const int32_t t = scene->plant_mode > 0 ? wave_texture(scene, o) : -1;
    if (t < 0) {
        if (scene->plant_mode > 0 && scene->single_layer_ready == 0)
            o->plane_count = s->plane_count = 0;
        set_colours(s, 1, 1, 1, scene->view_scale);
        build_main_object(pass, i, s);
        scene->first_robj_b[i] = nullptr;
    } else {
        build_wave_surface(pass, i, o, s, t);
    }
    if (scene->plant_mode != 0 && !(pass.load_flags & SCENE_LOAD_NO_FLIPPED_GROUP) && scene->single_layer_ready != 0)
        build_flipped_group(pass, i, o, s);
}

}  // namespace

void scene_build_first_set_objects(SceneRecord *scene, int32_t load_flags) {
    Pass pass;
    pass.scene = scene;
    pass.load_flags = load_flags;
    // The effects must exist before the loop, because the unlit copies and shadow volumes share
    // them.
    scene_create_builtin_effects(scene);
    if (scene->renderer)
        for (ListNode<LightmapBlock> *node = scene->renderer->lightmap_blocks.first; node; node = node->next)
            pass.blocks.push_back(&node->value);
    for (int32_t i = 0; i < scene->first_count && i < SCENE_MAX_OBJECTS; i++) build_object(pass, i);
    if (pass.wave_builder_ready)
        meshop_builder_free(&pass.wave_builder);
}
