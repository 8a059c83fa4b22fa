// The scene: the one record that holds everything a loaded level consists of
// besides the renderer's own resources. Every array is fixed in size; levels
// only fill and empty it. The game's passes, world objects and characters read
// and write its fields directly, so the names and initial values are shared by
// the whole program.
#pragma once
#include <cstdint>

#include "base/list.h"
#include "base/matrix.h"
#include "geometry/bsp_volume.h"
#include "geometry/mesh.h"
#include "geometry/mesh_builder.h"
#include "geometry/skeleton.h"
#include "render/effect_params.h"
#include "scene/scene_file_header.h"
#include "scene/scene_textures.h"

struct RendererState;
struct RenderObject;
struct PlantInstance;
struct PlantParams;
struct WoLink;           // world-object link records (game)
struct OutlineEdge;      // outline edges of the face-patch builder

constexpr int32_t SCENE_MAX_OBJECTS = 2048;
constexpr int32_t SCENE_MAX_LIGHTS = 1024;
constexpr int32_t SCENE_MAX_BONES_PER_OBJECT = 32;
constexpr int32_t SCENE_LIST_RECORDS = 1024;
constexpr int32_t SCENE_LIST_ENTRIES = 64;
constexpr int32_t SCENE_ZONE_LINKS = 128;
constexpr int32_t SCENE_OBJECT_LIGHTS = 15;
constexpr int32_t SCENE_BUILTIN_EFFECTS = 24;
constexpr int32_t SCENE_SIDE_VECTOR_SETS = 4;
constexpr int32_t SCENE_MAX_PLANTS = 2048;
constexpr int32_t SCENE_SCRATCH_BYTES = 262144;
constexpr int32_t SCENE_SWAP_PATH_SIZE = 1024;
constexpr int32_t SCENE_TEXT_A_SIZE = 4096;
constexpr int32_t SCENE_TEXT_B_SIZE = 131072;
constexpr int32_t SCENE_SHADOW_TEXTURE_BASE = 1200;
// Value of the plant shadow modes that options 17 and 20 fix through loading.
constexpr int32_t SCENE_PLANT_SHADOW_SILHOUETTE = 666;
constexpr int32_t SCENE_PLANT_SHADOW_SILHOUETTE_B = 1332;

// A segment of a bone tree (or a point, end_bone -1) collected for binding.
struct BoneSegment {
    Vec3 start;
    Vec3 end;
    int32_t start_bone;
    int32_t end_bone;
    float weight;
};

// The zones a first-set object links to.
struct ZoneLinkList {
    int32_t zone[SCENE_ZONE_LINKS];
    int32_t count;
};

// One record of the scene file's list section.
struct ListSection {
    int32_t list_id;
    int32_t values[SCENE_LIST_ENTRIES];
    Vec3 points[SCENE_LIST_ENTRIES];
    int32_t count;
};

// One side-vector record of a second-set object: three vectors.
struct SideVectors {
    Vec3 v[3];
};

struct TrackBlock;

// Three values of the settings block: two words and a float.
struct SceneFileBlock {
    int32_t a;
    int32_t b;
    float c;
};

struct SceneRecord {
    List<WoLink> object_links;
    float unit_epsilon[3];
    Vec3 view_eye;
    Vec3 view_target;
    int32_t main_target;
    // 1 while the eye is on the outer side of the visible sphere zone's plane
    // (the sphere pass sets it every frame). It is also the scene's ambience
    // byte: the game loops its ambience sound while it is set.
    uint8_t eye_beyond_sphere;
    int32_t loader_value_a;
    int32_t loader_value_b;
    uint8_t *unpacked_block;
    int32_t unpacked_block_size;
    BoneSegment bone_segments[128];
    Vec3 projected_point;
    int32_t bone_segment_count;
    float underwater_tint[4];
    float ambient_colour_a[4];
    float ambient_colour_b[4];
    float sun_colour[4];
    Vec3 sun_direction;
    float view_block[4];
    float light_fade_distance;
    uint8_t bones_dirty;
    RendererState *renderer;
    int32_t loader_ints[4];
    int32_t lightmap_size;
    int32_t lit_variant;
    uint8_t soft_shadows;
    MeshBuilder work_builder;
    SceneFileHeader header;
    TextureImage textures[SCENE_TEXTURE_SLOTS];
    int32_t light_count;
    int32_t first_count;
    int32_t second_count;
    ZoneLinkList zone_links[SCENE_MAX_OBJECTS];
    int32_t vertex_buffer_mode;
    int32_t collision_depth;
    TrackBlock *track_block;
    uint8_t track_block_loaded;
    uint8_t lightmap_skip[SCENE_MAX_OBJECTS];
    Skeleton *object_skeleton[SCENE_MAX_OBJECTS];
    BoneNode *object_bones[SCENE_MAX_OBJECTS][SCENE_MAX_BONES_PER_OBJECT];
    int32_t object_bone_count[SCENE_MAX_OBJECTS];
    Mesh *first_set[SCENE_MAX_OBJECTS];
    Mesh *first_split[SCENE_MAX_OBJECTS];
    Mesh *first_parts[SCENE_MAX_OBJECTS];
    Mesh *second_set[SCENE_MAX_OBJECTS];
    Mesh *zone_collision[SCENE_MAX_OBJECTS];
    RenderObject *second_robj_volume[SCENE_MAX_OBJECTS];
    RenderObject *first_robj[SCENE_MAX_OBJECTS];
    RenderObject *first_robj_b[SCENE_MAX_OBJECTS];
    RenderObject *first_robj_inverted[SCENE_MAX_OBJECTS];
    RenderObject *first_robj_c[SCENE_MAX_OBJECTS];
    RenderObject *first_robj_d[SCENE_MAX_OBJECTS];
    RenderObject *first_robj_layer[SCENE_MAX_OBJECTS];
    RenderObject *first_robj_flipped[SCENE_MAX_OBJECTS];
    RenderObject *second_robj_lit[SCENE_MAX_OBJECTS];
    RenderObject *second_robj_plain[SCENE_MAX_OBJECTS];
    RenderObject *second_robj_alt[SCENE_MAX_OBJECTS];
    RenderObject *first_robj_decal[SCENE_MAX_OBJECTS];
    uint8_t *plant_shadow_pixels[SCENE_MAX_PLANTS];
    int32_t plant_shadow_size[SCENE_MAX_PLANTS];
    ListSection list_sections[SCENE_LIST_RECORDS];
    int32_t list_section_count;
    int32_t release_first;
    int32_t release_second;
    int32_t release_misc;
    int32_t release_plants;
    int32_t release_textures;
    int32_t plant_shadow_mode;
    int32_t high_precision;
    uint8_t second_flag[SCENE_MAX_OBJECTS];
    float view_scale;
    Matrix4 view_matrix;
    BspVolume light_volumes[SCENE_MAX_OBJECTS];
    int32_t light_volume_end;  // one past the highest light volume built since the last release
    BspVolume sun_volume;
    List<OutlineEdge> outline_edges;
    uint8_t *scratch;
    SceneFileBlock file_block;
    void (*progress_callback)(const char *step, float fraction);
    int32_t lit_state[5];
    int32_t builtin_effect_index;
    int32_t plant_mode;
    int32_t reflection_target;
    int32_t bump_mode;
    SideVectors *second_buffers[SCENE_MAX_OBJECTS][SCENE_SIDE_VECTOR_SETS];
    // The plants: near form at [i][0], far form at [i][1]. They are the
    // scene's animated objects: the level loop sways both forms of entry i
    // by their sway angles from the entry's phase, which the decal hook reads
    // too.
    PlantInstance *plants[SCENE_MAX_PLANTS][2];
    PlantParams *plant_params[SCENE_MAX_PLANTS];
    int32_t plant_count;
    float plant_sway_phases[SCENE_MAX_PLANTS];
    int32_t single_layer_ready;
    float sphere_plane[4];
    int32_t file_ints[16];
    RenderObject *builtin_effects[SCENE_BUILTIN_EFFECTS];
    float light_attenuation;
    float shadow_volume_length;
    uint8_t *visibility;
    int32_t *random_table;
    int32_t lightmap_resolution_mode;
    int32_t prep_mode;
    int32_t single_light_pass;
    int32_t random_occlusion;
    int32_t face_lightmap_mark;
    int32_t sunlit_textures;
    int32_t shadow_texture_base;
    int32_t shadow_texture_quality;
    int32_t swap_mode;
    int32_t texture_alpha_override;
    char swap_path[SCENE_SWAP_PATH_SIZE];
    int32_t swap_state;
    int32_t texture_alpha[SCENE_IMAGE_SLOTS];
    int32_t single_layer;
    DrawHookTable draw_hook;
    DrawHookTable draw_hook_b;
    int32_t draw_hook_index_a[2];  // index_a of draw_hook and draw_hook_b (-1, not read by the renderer)
    int32_t draw_hook_index_b[2];
    int32_t draw_hook_on;
    int32_t sphere_stencil_on;
    int32_t sphere_zone;
    char text_a[SCENE_TEXT_A_SIZE];
    char text_b[SCENE_TEXT_B_SIZE];
    int32_t reflection_texture;
    int32_t plant_point_test;
    uint8_t *file_blob;
    int32_t file_blob_size;
    int32_t file_byte_340;
    uint8_t *shadow_grid;
    int32_t grid_nx;
    int32_t grid_ny;
    int32_t grid_nz;
    float grid_cells_per_unit[3];
    float grid_min[3];
    float grid_max[3];
    int32_t build_render_objects;
    int32_t object_lights[SCENE_MAX_OBJECTS][SCENE_OBJECT_LIGHTS];
    int32_t object_light_keys[SCENE_MAX_OBJECTS][SCENE_OBJECT_LIGHTS];
    int32_t object_light_count[SCENE_MAX_OBJECTS];
};

// The one scene of the program.
extern SceneRecord scene;

// Builds `scene` with its start-up values (the mesh builder, the scratch
// buffer, empty lists and volumes, reset texture slots). Called once at
// start-up; returns &scene.
SceneRecord *scene_record_construct();

// The exit step: frees what construction allocated.
void scene_record_destroy(SceneRecord *scene);

// The codes of scene_set_option: each sets one field of the scene record
// (6, 7, 18 and 19 set nothing).
enum SceneOption : int32_t {
    SCENE_OPTION_SINGLE_LIGHT_PASS = 0,            // single_light_pass = 1
    SCENE_OPTION_LIGHT_PASSES = 1,                 // single_light_pass = 0, face_lightmap_mark = 0
    SCENE_OPTION_NO_RANDOM_OCCLUSION = 2,          // random_occlusion = 0
    SCENE_OPTION_RANDOM_OCCLUSION = 3,             // random_occlusion = 1
    SCENE_OPTION_FACE_LIGHTMAP_MARK = 4,           // face_lightmap_mark = 1
    SCENE_OPTION_SUNLIT_TEXTURES = 5,              // sunlit_textures = 1
    SCENE_OPTION_SHADOW_TEXTURES_FINE = 8,         // shadow_texture_quality = 1
    SCENE_OPTION_SHADOW_TEXTURES_NORMAL = 9,       // shadow_texture_quality = 0
    SCENE_OPTION_SWAP_ON = 10,                     // swap_mode = 1
    SCENE_OPTION_SWAP_OFF = 11,                    // swap_mode = 0
    SCENE_OPTION_SHADOW_TEXTURES_COARSE = 12,      // shadow_texture_quality = -1
    SCENE_OPTION_TEXTURE_ALPHA_OVERRIDE_ON = 13,   // texture_alpha_override = 1
    SCENE_OPTION_TEXTURE_ALPHA_OVERRIDE_OFF = 14,  // texture_alpha_override = 0
    SCENE_OPTION_SINGLE_LAYER = 15,                // single_layer = 1
    SCENE_OPTION_PLANT_SHADOWS_OFF = 16,           // plant_shadow_mode = 0
    SCENE_OPTION_PLANT_SHADOWS_SILHOUETTE = 17,    // plant_shadow_mode = SCENE_PLANT_SHADOW_SILHOUETTE
    SCENE_OPTION_PLANT_SHADOWS_SILHOUETTE_B = 20,  // plant_shadow_mode = SCENE_PLANT_SHADOW_SILHOUETTE_B
    SCENE_OPTION_PLANT_POINT_TEST_OFF = 21,        // plant_point_test = 0
    SCENE_OPTION_PLANT_POINT_TEST_ON = 22,         // plant_point_test = 1
    SCENE_OPTION_RENDER_OBJECTS_ON = 23,           // build_render_objects = 1
    SCENE_OPTION_RENDER_OBJECTS_OFF = 24,          // build_render_objects = 0
};

// Sets one of the scene options; any other code does nothing.
void scene_set_option(SceneRecord *scene, int32_t code);

// Start of every level: the decal draw hook is installed.
void scene_init_state(SceneRecord *scene);

// Frees the zone-visibility matrix and the shadow grid.
void scene_release_pvs_grid(SceneRecord *scene);

// The batch callback of the decal draw hook: "Tex" to the sun-lit copy of
// texture a (renderer slot 640 + a), "Shadow" to the plant shadow texture b
// and "Decal" to the small offset by which the shadow of that plant sways.
void draw_bind_shadow_decal(RenderObject *object, int32_t a, int32_t b, int32_t c);

// Nulls every texture and object slot that the release switches cover,
// without freeing what they point to, and frees the volumes (scene_release.cpp).
void scene_reset_slots(SceneRecord *scene);
