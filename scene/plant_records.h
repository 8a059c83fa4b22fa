// The records of the procedural plants: the 28-word parameter record a scene
// file gives per plant, the growth record made from it, and the plant instance
// (one near and one far form per plant) that holds the grown level meshes and
// their render objects.
//
// Up is -Y: a plant grows from its base along (0, -1, 0). Growth levels run
// from 0 (the trunk) to `top_level` (the leaves), at most PLANT_LEVELS - 1.
#pragma once
#include <cstddef>
#include <cstdint>

#include "base/random_table.h"

struct Mesh;
struct MeshBuilder;
struct RenderObject;
struct RendererState;

enum : int32_t {
    PLANT_LEVELS = 10,
    PLANT_TEXTURE_LEVELS = 5,  // levels with a texture of their own; higher levels take level 4's
    PLANT_EXTRA_WORDS = 7,
};

// One plant's parameters, as the scene file's plant section stores them.
struct PlantParams {
    int32_t top_level;        // highest level N; level N is the leaf level
    float param1;             // compared for sharing, not used by the growth
    float length_ratio;       // child branch length / parent length
    float radius_ratio;       // branch base radius / branch length
    float branching;          // a branch has trunc(5 x branching) + 1 children
    float leaf_size;          // half side of a leaf square; no leaves unless above 0
    float side_base;          // near form: sides of a branch tube (converted to int32)
    float spread;             // largest random turn of a child in degrees (converted to int32)
    float start_fraction;     // children start between this fraction of the parent and its end
    float size;               // length of the trunk
    int32_t cluster_level;    // first level grown as leaf clusters
    int32_t extra[PLANT_EXTRA_WORDS];  // kept, not used
    int32_t textures[PLANT_TEXTURE_LEVELS];
    int32_t bump_textures[PLANT_TEXTURE_LEVELS];
};
static_assert(sizeof(PlantParams) == 28 * 4, "the plant record is 28 words of the scene file");
static_assert(offsetof(PlantParams, cluster_level) == 10 * 4, "word 10");
static_assert(offsetof(PlantParams, textures) == 18 * 4, "words 18 to 22");
static_assert(offsetof(PlantParams, bump_textures) == 23 * 4, "words 23 to 27");

// What the growth reads, made from a PlantParams; both instances of a plant
// point to it.
struct PlantGrowth {
    int32_t top_level = 0;
    float param1 = 0.0f;
    float length_ratio = 0.0f;
    float radius_ratio = 0.0f;
    float branching = 0.0f;
    float leaf_size = 0.0f;
    int32_t side_base = 0;   // word 6 truncated toward zero
    int32_t spread = 0;      // word 7 truncated toward zero
    float start_fraction = 0.0f;
    RandomTable *random = nullptr;  // the shared start-up table
    int32_t cluster_level = 0;
    int32_t extra[PLANT_EXTRA_WORDS] = {};
};

// One grown form of a plant.
struct PlantInstance {
    int32_t shared = 0;                            // 1: meshes and objects borrowed from an equal plant
    RendererState *renderer = nullptr;
    Mesh *level_meshes[PLANT_LEVELS] = {};         // null when empty or released
    RenderObject *level_objects[PLANT_LEVELS] = {};
    MeshBuilder *level_builders[PLANT_LEVELS] = {};  // only during the growth
    PlantGrowth *growth = nullptr;
    int32_t textures[PLANT_TEXTURE_LEVELS] = {};
    int32_t bump_textures[PLANT_TEXTURE_LEVELS] = {};
    int32_t face_total = 0;
    int32_t vertex_total = 0;
    float position[3] = {};
    Mesh *extra_mesh = nullptr;                    // released with the level meshes
    int32_t sway = 0;                              // 1: the swaying form
    float sway_angles[3] = {};                     // degrees, written by the play loop
    float box_min[3] = {};
    float box_max[3] = {};
    float box_centre[3] = {};
    uint8_t bounds_done = 0;
    float top_min[3] = {};                         // box of the leaf level (plant coordinates)
    float top_max[3] = {};
    int32_t top_only = 0;                          // non-zero: only the leaf level is drawn
};

// Clears the slots and switches and opens the leaf box (+-100,000).
void plant_instance_init(PlantInstance *instance);
// The growth record of a parameter record, reading the shared random table.
void plant_growth_from_params(PlantGrowth *growth, const PlantParams &params);
// Float to int32 truncated toward zero; NaN and values out of range give 0
// (file data may hold anything).
int32_t plant_float_to_int(float value);
// Whether the growth record can be grown: top_level 0..9 and finite floats.
bool plant_growth_valid(const PlantGrowth *growth);
// The texture slot of a level: levels above 4 take level 4's.
int32_t plant_level_texture(const int32_t textures[PLANT_TEXTURE_LEVELS], int32_t level);
