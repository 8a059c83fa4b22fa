#include "scene/plant_generate.h"

#include <cmath>
#include <cstdlib>

#include "base/log.h"
#include "base/matrix.h"
#include "effects/fx_effect.h"
#include "geometry/mesh.h"
#include "geometry/mesh_builder.h"
#include "geometry/mesh_primitives.h"
#include "render/mesh_convert.h"
#include "render/render_object.h"
#include "render/shadow_volume.h"
#include "scene/plant_effect_scripts.h"

RenderObject *plant_effect_branch = nullptr;
RenderObject *plant_effect_leaf = nullptr;
RenderObject *plant_effect_branch_sway = nullptr;
RenderObject *plant_effect_leaf_sway = nullptr;

namespace {

RenderObject **const plant_effects[PLANT_EFFECT_COUNT] = {&plant_effect_branch, &plant_effect_leaf,
                                                          &plant_effect_branch_sway, &plant_effect_leaf_sway};

const char *const plant_effect_scripts[PLANT_EFFECT_COUNT] = {
    plant_effect_branch_script, plant_effect_leaf_script, plant_effect_branch_sway_script,
    plant_effect_leaf_sway_script};
const char *const plant_effect_names[PLANT_EFFECT_COUNT] = {"branch", "leaf", "swaying branch", "swaying leaf"};

// Random values a child takes (one of step 1, three of step 10) and the tip's
// three angles (step 10 each).
constexpr int64_t CHILD_STEPS = 1 + 3 * 10;
constexpr int64_t TIP_STEPS = 3 * 10;

// Vertices and faces of the pieces, checked against the builders before a
// piece is made.
struct PieceSize {
    int64_t vertices;
    int64_t faces;
};
constexpr PieceSize LEAF_PAIR = {8, 4};
constexpr PieceSize LEAF_CLUSTER = {24, 12};

// One growth in progress: the instance, the scratch mesh of the pieces and
// the form being grown.
struct Growth {
    PlantInstance *instance;
    PlantGrowth *growth;
    Mesh *piece;
    bool far_form;
};

Growth *current = nullptr;

Vec3 v3(const float p[3]) { return {p[0], p[1], p[2]}; }

bool fits(const MeshBuilder *b, PieceSize size) {
    return b && b->vertex_count + size.vertices <= b->vertex_capacity && b->face_count + size.faces <= b->face_capacity;
}

// Places the scratch mesh (positions by `place`, normals by `turn`), appends
// it to the builder of the level and releases its arrays.
void append_piece(MeshBuilder *builder, Mesh *piece, const Matrix4 &place, const Matrix4 &turn) {
    mesh_transform(&turn, &place, piece);
    meshop_builder_append_transformed(builder, piece);
    mesh_free_arrays(piece);
}

void append_leaf(MeshBuilder *builder, Mesh *piece, float leaf_size, Vec3 at, Vec3 w) {
    for (int side = 0; side < 2; side++) {
        float s = side == 0 ? 1.0f : -1.0f;
        meshgen_plane(piece, leaf_size);
        mesh_scale_uv(piece);
        Matrix4 place, turn;
        mat4_identity(&place);
        mat4_identity(&turn);
        mat4_align_dir_b(&place, at.x, at.y, at.z, s * w.x, s * w.y, s * w.z);
        mat4_align_dir_b(&turn, 0.0f, 0.0f, 0.0f, s * w.x, s * w.y, s * w.z);
        append_piece(builder, piece, place, turn);
    }
}

// Sides of a branch tube.
int64_t tube_sides(const Growth &g, int32_t level) {
    if (g.far_form) return 3;
    int64_t sides = (static_cast<int64_t>(g.growth->side_base) - level) / 2;
    return sides > 3 ? sides : 3;
}

// A branch segment at M along u; false when its builder is full.
bool append_branch(const Growth &g, MeshBuilder *builder, int32_t level, Vec3 m, Vec3 u, float f, float r0,
                   float r1) {
    const int64_t n = tube_sides(g, level);
    const bool flared = level == 0;
    const PieceSize size = flared ? PieceSize{4 * n + 4, 6 * n} : PieceSize{2 * n + 2, 2 * n};
    if (!fits(builder, size)) return false;
    const int32_t sides = static_cast<int32_t>(n);
    if (flared)
        meshgen_flared_tube(g.piece, f, r1, r0 * (g.far_form ? 2.4f : 2.0f), sides);
    else
        meshgen_tube(g.piece, f, r1, r0, sides);
    // The tubes come without normals; the branch lighting and bump passes
    // need them.
    mesh_link_faces(g.piece);
    mesh_compute_normals(g.piece, -1);
    Matrix4 place, turn;
    mat4_identity(&place);
    mat4_identity(&turn);
    mat4_align_dir_a(&place, m.x, m.y, m.z, u.x, u.y, u.z);
    mat4_align_dir_a(&turn, 0.0f, 0.0f, 0.0f, u.x, u.y, u.z);
    append_piece(builder, g.piece, place, turn);
    return true;
}

// (r mod 2S) - S for the next value of step 10; a zero modulus gives 0.
float random_angle(RandomTable *table, int64_t s) {
    int64_t r = random_table_read(table, 10);
    int64_t modulus = 2 * s;
    if (modulus == 0) return 0.0f;
    return static_cast<float>(r % modulus - s);
}

// u turned by three random angles of spread s.
Vec3 random_turn(RandomTable *table, Vec3 u, int64_t s) {
    float az = random_angle(table, s);
    float ay = random_angle(table, s);
    float ax = random_angle(table, s);
    Matrix4 r;
    mat4_identity(&r);
    mat4_rotate_euler_deg(&r, ax, ay, az);
    return {u.x * r.m[0] + u.y * r.m[4] + u.z * r.m[8], u.x * r.m[1] + u.y * r.m[5] + u.z * r.m[9],
            u.x * r.m[2] + u.y * r.m[6] + u.z * r.m[10]};
}

// Moves the cursor on by count x per places, as that many reads would.
void advance_table(RandomTable *table, int64_t count, int64_t per) {
    if (!table || table->count <= 0) return;
    const int64_t m = table->count;
    int64_t steps = ((count % m) * (per % m)) % m;
    table->next = static_cast<int32_t>((table->next + steps) % m);
}

// trunc(5 x branching) + 1, kept within int32 (the record is checked finite).
int64_t child_count(float branching) {
    double n = std::trunc(5.0 * static_cast<double>(branching));
    if (n > 2147483646.0) n = 2147483646.0;
    if (n < -2147483647.0) n = -2147483647.0;
    return static_cast<int64_t>(n) + 1;
}

// Whether a child at level c would grow (length ratio x f) under the rules of
// the form; children at the leaf level grow only as leaves.
bool child_grows(const Growth &g, int32_t d, int64_t k) {
    const int32_t top = g.growth->top_level;
    if (d < top - 1) return true;
    if (d != top - 1 || !(g.growth->leaf_size > 0.0f)) return false;
    return g.far_form ? k % 6 != 0 : k % 4 != 0;
}

// A child at level c whose whole subtree makes nothing: it only takes random
// values, n x 31 for its own children and 30 for its tip.
bool subtree_empty(const Growth &g, int32_t c) {
    const int32_t top = g.growth->top_level;
    return g.far_form && c == top - 1 && !(g.growth->leaf_size > 0.0f);
}

bool grow(const Growth &g, int32_t d, Vec3 b, Vec3 direction, float f) {
    PlantInstance *instance = g.instance;
    PlantGrowth *growth = g.growth;
    RandomTable *table = growth->random;
    const int32_t top = growth->top_level;
    float length = std::sqrt(direction.x * direction.x + direction.y * direction.y + direction.z * direction.z);
    Vec3 u = length > 0.0f ? Vec3{direction.x / length, direction.y / length, direction.z / length} : direction;
    Vec3 m = {b.x + u.x * f * 0.5f, b.y + u.y * f * 0.5f, b.z + u.z * f * 0.5f};
    float r0 = growth->radius_ratio * f;
    float r1 = growth->length_ratio * growth->radius_ratio * f;
    MeshBuilder *builder = instance->level_builders[d];

    // The piece of this level.
    if (d == top) {
        if (!fits(builder, LEAF_PAIR)) return false;
        append_leaf(builder, g.piece, growth->leaf_size, m, u);
        return true;
    }
    if (!g.far_form || d < top - 1) {
        if (d < growth->cluster_level) {
            if (!append_branch(g, builder, d, m, u, f, r0, r1)) return false;
        } else {
            if (!fits(builder, LEAF_CLUSTER)) return false;
            append_leaf(builder, g.piece, growth->leaf_size, m, u);
            append_leaf(builder, g.piece, growth->leaf_size, m, {u.y, u.z, u.x});
            append_leaf(builder, g.piece, growth->leaf_size, m, {u.z, u.x, u.y});
        }
    } else if (growth->leaf_size > 0.0f && !fits(instance->level_builders[top], LEAF_PAIR)) {
        // A far-form branch of the last generation only carries leaves: with
        // the leaf level full there is nothing left to grow from it.
        return false;
    }

    // Children.
    const int64_t n = child_count(growth->branching);
    const float child_length = growth->length_ratio * f;
    if (n > 0 && subtree_empty(g, d + 1)) {
        const int64_t m = table && table->count > 0 ? table->count : 1;
        advance_table(table, n, CHILD_STEPS + ((n % m) * CHILD_STEPS) % m + TIP_STEPS);
    } else if (n > 0 && d == top - 1 && !(growth->leaf_size > 0.0f)) {
        advance_table(table, n, CHILD_STEPS);
    } else {
        for (int64_t k = 0; k < n; k++) {
            int32_t r = random_table_read(table, 1);
            float a = static_cast<float>(r % 100) * 0.01f;
            float a2 = a + (1.0f - a) * growth->start_fraction;
            Vec3 child_base = {b.x + u.x * f * a2, b.y + u.y * f * a2, b.z + u.z * f * a2};
            Vec3 child_direction = random_turn(table, u, growth->spread);
            if (child_grows(g, d, k) && !grow(g, d + 1, child_base, child_direction, child_length)) break;
        }
    }

    // Tip: the three values are taken whether or not a leaf grows there.
    Vec3 tip = {b.x + u.x * f, b.y + u.y * f, b.z + u.z * f};
    Vec3 tip_direction = random_turn(table, u, growth->spread / 5);
    if (d == top - 1 && growth->leaf_size > 0.0f) grow(g, top, tip, tip_direction, child_length);
    return true;
}

bool grow_entry(PlantInstance *instance, int32_t level, const float base[3], const float direction[3], float length,
                bool far_form) {
    if (!current || current->instance != instance || level < 0 || level > current->growth->top_level) return false;
    Growth g = *current;
    g.far_form = far_form;
    return grow(g, level, v3(base), v3(direction), length);
}

// A level builder of the full capacity. Appends clear every record they
// write, so the arrays are left uninitialised: zeroing all ten builders (over
// 200 MB) would cost more than the growth of a whole plant, and the pages a
// small plant never touches cost nothing.
MeshBuilder *new_level_builder() {
    MeshBuilder *b = new MeshBuilder();
    b->vertices = static_cast<MeshVertex *>(malloc((PLANT_BUILDER_VERTICES + 1) * sizeof(MeshVertex)));
    b->faces = static_cast<MeshFace *>(malloc((PLANT_BUILDER_FACES + 1) * sizeof(MeshFace)));
    b->vertex_capacity = b->vertices ? PLANT_BUILDER_VERTICES : 0;
    b->face_capacity = b->faces ? PLANT_BUILDER_FACES : 0;
    return b;
}

void free_level_builder(MeshBuilder *&b) {
    if (!b) return;
    free(b->vertices);
    free(b->faces);
    b->vertices = nullptr;
    b->faces = nullptr;
    meshop_builder_free(b);  // the tables an append may have made
    delete b;
    b = nullptr;
}

void release_effect(RenderObject *&object) {
    if (!object) return;
    robj_release(object);
    delete object;
    object = nullptr;
}

// Makes the effects that do not exist yet (or that belong to another device).
void make_effects(RendererState *renderer) {
    IDirect3DDevice9 *device = renderer ? renderer->device : nullptr;
    for (int32_t e = 0; e < PLANT_EFFECT_COUNT; e++) {
        RenderObject *&effect = *plant_effects[e];
        if (effect && effect->device == device) continue;
        release_effect(effect);
        RenderObject *o = robj_init(new RenderObject());
        robj_set_renderer(o, renderer);
        robj_create_placeholder(o);
        char *failure = fx_create_object_effect(o, plant_effect_scripts[e]);
        if (failure) {
            log_message("scene", "plant %s effect: %s", plant_effect_names[e], failure);
            free(failure);
        }
        effect = o;
    }
}

// Weights (c, 1 - c), c = t^0.333 with t = 0 at the top (smallest y) and 1 at
// the base, so the top sways fully and the base not at all.
void set_sway_weights(PlantInstance *instance, int32_t top) {
    float y_min = INFINITY, y_max = -INFINITY;
    for (int32_t l = 0; l <= top; l++) {
        const Mesh *mesh = instance->level_meshes[l];
        for (int32_t i = 0; mesh && i < mesh->vertex_count; i++) {
            y_min = std::fmin(y_min, mesh->vertices[i].pos.y);
            y_max = std::fmax(y_max, mesh->vertices[i].pos.y);
        }
    }
    for (int32_t l = 0; l <= top; l++) {
        Mesh *mesh = instance->level_meshes[l];
        for (int32_t i = 0; mesh && i < mesh->vertex_count; i++) {
            MeshVertex &v = mesh->vertices[i];
            float c = 1.0f;
            if (y_max > y_min) c = std::exp(0.333f * std::log((v.pos.y - y_min) / (y_max - y_min)));
            v.weights[0] = c;
            v.weights[1] = 1.0f - c;
        }
    }
}

void make_level_objects(PlantInstance *instance, const PlantGrowth *growth) {
    const bool sway = instance->sway == 1;
    for (int32_t l = 0; l <= growth->top_level; l++) {
        Mesh *mesh = instance->level_meshes[l];
        if (!mesh || mesh->face_count <= 0) continue;
        RenderObject *o = robj_init(new RenderObject());
        robj_set_renderer(o, instance->renderer);
        robj_from_mesh(o, sway ? PLANT_FORMAT_SWAY : PLANT_FORMAT_STILL, mesh);
        bool branch = l < growth->cluster_level;
        PlantEffect e = branch ? (sway ? PLANT_EFFECT_BRANCH_SWAY : PLANT_EFFECT_BRANCH)
                               : (sway ? PLANT_EFFECT_LEAF_SWAY : PLANT_EFFECT_LEAF);
        robj_share_effect(o, *plant_effects[e]);
        instance->level_objects[l] = o;
    }
}

void release_level(PlantInstance *instance, int32_t l, bool objects) {
    if (!instance->shared) {
        mesh_destroy(instance->level_meshes[l]);
        if (objects && instance->level_objects[l]) {
            robj_release(instance->level_objects[l]);
            delete instance->level_objects[l];
        }
    }
    instance->level_meshes[l] = nullptr;
    if (objects) instance->level_objects[l] = nullptr;
}

}  // namespace

RenderObject *plant_effect_object(PlantEffect which) {
    return which >= 0 && which < PLANT_EFFECT_COUNT ? *plant_effects[which] : nullptr;
}

void plant_effects_release() {
    for (RenderObject **o : plant_effects) release_effect(*o);
}

void plant_generate(PlantGrowth *growth, PlantInstance *instance, float size, int32_t variant) {
    instance->face_total = 0;
    instance->vertex_total = 0;
    instance->growth = growth;
    if (!plant_growth_valid(growth) || !std::isfinite(size)) {
        log_message("scene", "plant: a record with top level %d or parameters that are not finite is not grown",
                    growth ? growth->top_level : -1);
        return;
    }
    if (!growth->random) growth->random = &random_table;
    growth->random->next = 0;
    const int32_t top = growth->top_level;
    for (MeshBuilder *&b : instance->level_builders) b = new_level_builder();
    Growth g = {instance, growth, mesh_new(), variant == 1};
    current = &g;
    const float base[3] = {0.0f, 0.0f, 0.0f};
    const float direction[3] = {mesh_weld_epsilon, -1.0f, 0.0f};
    if (variant == 1)
        plant_grow_branches(instance, 0, base, direction, size);
    else
        plant_grow_branches_alt(instance, 0, base, direction, size);
    current = nullptr;
    mesh_destroy(g.piece);

    make_effects(instance->renderer);
    for (int32_t l = 0; l <= top; l++) {
        Mesh *mesh = meshop_builder_to_mesh(instance->level_builders[l]);
        for (int32_t i = 0; i < mesh->vertex_count; i++)
            for (float &c : mesh->vertices[i].colour) c = 1.0f;
        instance->level_meshes[l] = mesh;
        instance->vertex_total += mesh->vertex_count;
        instance->face_total += mesh->face_count;
    }
    if (instance->sway == 1) set_sway_weights(instance, top);
    make_level_objects(instance, growth);
    for (MeshBuilder *&b : instance->level_builders) free_level_builder(b);
    const Mesh *leaves = instance->level_meshes[top];
    for (int c = 0; c < 3; c++) {
        instance->top_min[c] = 10000.0f;
        instance->top_max[c] = -10000.0f;
    }
    for (int32_t i = 0; i < leaves->vertex_count; i++) {
        const float p[3] = {leaves->vertices[i].pos.x, leaves->vertices[i].pos.y, leaves->vertices[i].pos.z};
        for (int c = 0; c < 3; c++) {
            instance->top_min[c] = std::fmin(instance->top_min[c], p[c]);
            instance->top_max[c] = std::fmax(instance->top_max[c], p[c]);
        }
    }
}

bool plant_grow_branches_alt(PlantInstance *instance, int32_t level, const float base[3], const float direction[3],
                             float length) {
    return grow_entry(instance, level, base, direction, length, false);
}

bool plant_grow_branches(PlantInstance *instance, int32_t level, const float base[3], const float direction[3],
                         float length) {
    return grow_entry(instance, level, base, direction, length, true);
}

bool plant_params_equal(const PlantGrowth *a, const PlantGrowth *b, float size_a, float size_b) {
    return a->param1 == b->param1 && a->length_ratio == b->length_ratio && a->radius_ratio == b->radius_ratio &&
           a->branching == b->branching && a->leaf_size == b->leaf_size && a->start_fraction == b->start_fraction &&
           size_a == size_b && a->side_base == b->side_base && a->spread == b->spread &&
           a->cluster_level == b->cluster_level;
}

void plant_copy_instance(PlantInstance *target, const PlantInstance *source, PlantGrowth *growth) {
    target->shared = 1;
    target->growth = growth;
    for (int32_t l = 0; l < PLANT_LEVELS; l++) {
        target->level_meshes[l] = source->level_meshes[l];
        target->level_objects[l] = source->level_objects[l];
    }
    for (int c = 0; c < 3; c++) {
        target->top_min[c] = source->top_min[c];
        target->top_max[c] = source->top_max[c];
    }
}

void plant_free_instance(PlantInstance *instance) {
    int32_t top = instance->growth ? instance->growth->top_level : PLANT_LEVELS - 1;
    if (top < 0 || top >= PLANT_LEVELS) top = PLANT_LEVELS - 1;
    for (int32_t l = 0; l <= top; l++) release_level(instance, l, false);
    mesh_destroy(instance->extra_mesh);
    instance->extra_mesh = nullptr;
}

void plant_free_instance_all(PlantInstance *instance) {
    for (int32_t l = 0; l < PLANT_LEVELS; l++) release_level(instance, l, true);
    instance->shared = 0;
}
