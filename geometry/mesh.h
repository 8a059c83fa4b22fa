// The Mesh: the engine's one polygon object. Every drawable, collidable or
// editable thing of a level is a Mesh: scene objects and zones, world objects,
// character bodies, loaded models and the temporary meshes of the loader, the
// renderer and the physics.
//
// Vectors are three floats; the up axis is -Y; angles are degrees. The records
// are natural C++ structs (scene and model files are read field by field); the
// renderer, the scene engine, the game, the characters and the physics read and
// write many fields directly, so each field says who uses it.
//
// Ownership: the vertex and face arrays, the morph frames, the edge table, the
// tag text and the child mesh belong to the mesh and are released by
// mesh_free_arrays; the embedded body is released by mesh_delete. Records are
// made with new (mesh_new) and freed with delete (mesh_delete); the arrays,
// frames, tag text and edge entries with malloc/free; the EdgeTable record with
// new/delete.
#pragma once
#include <cstdint>
#include <type_traits>

#include "base/matrix.h"
#include "geometry/mesh_flags.h"
#include "records/physics_body.h"

struct PhysicsJoint;

constexpr int MESH_MAX_FRAMES = 512;
constexpr int MESH_NAME_SIZE = 128;
constexpr int MESH_SLOT_COUNT = 16;
constexpr int MESH_OWN_LIGHT_COUNT = 6;
constexpr int MESH_MAX_PLANES = 6;
constexpr int MESH_FRAME_FLOATS = 6;       // per vertex: position x, y, z, normal x, y, z
constexpr int MESH_COINCIDENT_BLOCK = 32;  // ints per vertex in the coincident lists

// Float values that mean "not set".
constexpr float MESH_UNSET = -666.0f;

// One vertex.
struct MeshVertex {
    int16_t mark;            // work mark of vertex walks; the physics tree builder uses it too
    int16_t part;            // part number of the builder; work mark of the normal computations
    int16_t alloc_mark;      // cleared by mesh_alloc
    int16_t cell;            // cell of the physics cell grid (written by the grid builder)
    float lightmap_scale;    // lightmap size code 1, 2 or 4 (scene lighting)
    Vec3 pos;                // object space
    Vec3 tpos;               // transformed position (mesh_transform); world space for the physics
    Vec3 normal;             // object space
    Vec3 tnormal;            // transformed normal
    float uv[2];             // texture coordinates
    float uv2[2];            // lightmap coordinates, 0..1 inside the face's lightmap block
    float colour[4];         // r, g, b, a (the model readers set 1, 1, 1, 1)
    float weights[4];        // skinning weights of up to four bones
    uint8_t bones[4];        // bone numbers of the weights
};

// One triangle.
struct MeshFace {
    int32_t v[3];            // corner vertex indices
    MeshVertex *vp[3];       // the same corners as pointers; valid after mesh_link_faces
    Vec3 normal;             // object space; unit vector of (p2 - p0) x (p1 - p0)
    Vec3 tnormal;            // transformed normal
    float uv[6];             // per-corner u, v of corners 0, 1, 2
    float face_colour[4];    // carried along by copies; nothing reads it
    int16_t nb[3];           // per edge (0-1, 1-2, 2-0): neighbour face (-1 none, -2 not searched) or edge flag
    int32_t group;           // smoothing / selection / patch group, 0 none; physics work label
    float radius;            // largest distance from the centroid (or the centre) to a corner
    int16_t texture;
    int16_t texture2;
    int32_t lightmap_block;
    int32_t direction_block; // lightmap block of the light-direction map
    uint8_t mode;            // draw mode / layer: 0 opaque, 1 alpha-blended, 2 additive, 3
    uint8_t mode2;           // 4-bit value stored with the face in the scene file
    int16_t attr;            // attribute compared by the smoothing flood
    int16_t part;            // part number
    Vec3 centre;             // face centre: mean of the transformed corners (physics face-mesh test)
    uint8_t cell;            // cell of the physics cell grid (written by the grid builder)
};

// Vertex and face arrays are allocated with calloc and copied with memcpy.
static_assert(std::is_trivially_copyable<MeshVertex>::value, "vertices are copied bytewise");
static_assert(std::is_trivially_copyable<MeshFace>::value, "faces are copied bytewise");

// One edge between welded vertices.
struct EdgeEntry {
    int32_t a;
    int32_t b;
    float value;             // 0.0 when built
};

// The unique edges of a mesh; the physics reads them.
struct EdgeTable {
    EdgeEntry *entries;      // capacity entries (malloc), the first count in use
    int32_t count;
    int32_t capacity;        // 3 x face_count when built
};

// The mesh. "Initial" values are those of mesh_init; fields that construction
// leaves to the creator start at zero in a mesh from mesh_new.
struct Mesh {
    char name[MESH_NAME_SIZE] = {};  // "OBJ", "OBJECT %d", "MORPH" or the scene file's name
    int32_t list_slot = 0;           // draw passes: slot in the pass's zone list (the walk resets it to -1)
    int32_t vertex_count = 0;
    int32_t face_count = 0;
    Vec3 position = {};
    Vec3 angles = {};                // Euler angles in degrees about x, y, z
    MeshVertex *vertices = nullptr;  // owned
    MeshFace *faces = nullptr;       // owned
    Matrix4 world_matrix = {};       // placement of a moving object (identity)
    Matrix4 normal_matrix = {};      // rotation-only companion (identity)
    float bound_radius = 0.0f;       // largest vertex distance from the origin; -1 not computed
    float radius_sq = 0.0f;          // game: squared bounding radius
    float size = 0.0f;               // game: cached size of the object
    float volume = 0.0f;             // volume of the vertex bounding box (mass base of the game)
    // World objects: the intensity of the light the object carries, which the
    // draws read as its emitter strength (> 0 carries a light; the loader and
    // the world-object set-up store -1.0, none).
    float draw_param = 0.0f;
    uint8_t draw_flag = 0;           // cleared when a movable instance is built
    EdgeTable *edge_table = nullptr; // owned; physics reads it
    PhysicsBody body;                // the object's physics body
    int32_t *coincident = nullptr;   // lists of coincident vertices, only during a normal computation
    int32_t active = 0;              // casts a shadow while 1 ("NO SHADOW" clears it); shadow pass zone switch
    Mesh *shadow_source = nullptr;   // the mesh itself while a shadow-volume render object exists
    // Zones: light indices (entry 0 is -666 when the lights start at entry 1);
    // world objects: the zone list from the tag text, ended by a negative value.
    int32_t slots[MESH_SLOT_COUNT] = {};
    int32_t own_lights[MESH_OWN_LIGHT_COUNT] = {};  // nearest first, -1 none
    float box_b[6] = {};             // world objects' local box: min x, y, z, max x, y, z
    float *frames[MESH_MAX_FRAMES] = {};  // morph frames: vertex_count x 6 floats each, owned
    int32_t frame_count = 0;
    int32_t link = 0;                // owner link: negative = complement of the owner object's index
    int32_t kind = 0;                // class code and flags (geometry/mesh_flags.h)
    int32_t light_mode = 0;          // bits 0-1 lighting mode (2 zone lights), bit 3 no shadow volume
    int32_t has_reflection = 0;      // 1 while a reflection render object exists
    int32_t zone = 0;                // zone holding the object, -1 none; work mark of load passes; game's room key
    // Visited mark of the zone walks, which is the visible mark of the frame:
    // the visibility walk writes 0 hidden, 1 visible, -1 provisionally hidden.
    int32_t mark = 0;
    int32_t drawn = 0;               // copy of `mark` that the scene draws read
    int32_t pass_mark = 0;           // bump and reflection passes: zones near a light or plane group
    // Zones: walk depth and frame mark of the passes; movable objects: the
    // palette body index (0 none, negative never drawn, k > 0 first of six bodies).
    int32_t depth = 0;
    float box[6] = {};               // min x, max x, min y, max y, min z, max z
    float planes[MESH_MAX_PLANES][4] = {};  // nx, ny, nz, d; the first is the mirror / clip plane
    // Planes in use. The tag word "SPHERE" sets it to 1, and a zone with a plane
    // is a sphere zone, so this is also the game's and the draws' sphere flag.
    int32_t plane_count = 0;
    int32_t hit_face = 0;            // last hit of mesh_segment_hit
    Vec3 hit_point = {};
    float hit_fraction = 0.0f;
    Vec3 hit_normal = {};
    uint8_t changed = 0;             // vertex data changed in place; cleared by whoever rebuilds from it
    uint8_t prep_flag = 0;           // load-time preparation (face patches, lightmaps)
    uint8_t bump = 0;                // drawn with bump mapping
    uint8_t has_uv2 = 0;             // the vertices carry second texture coordinates
    int32_t walk_depth = 0;          // area-limited zone walk; set = visible from every zone
    // Scene objects: 1 when the name contains "UNDERWATER"; world objects: the
    // OBJECTS type, -1 none.
    int32_t class_id = 0;
    char *tag_text = nullptr;        // owned: tag text, or the frame names one after another
    float shadow_offset = 0.0f;      // -666 unset; 0 or -1 once a movable instance is built
    uint8_t large_shadows = 0;       // tag word "LARGESHADOWS"
    uint8_t camera_inside = 0;       // per-frame flag of the visibility pass
    uint8_t frame_flag = 0;          // per-frame flag of the visibility pass
    uint8_t frame_tags = 0;          // game: the object has per-frame tag logic
    uint8_t content_given = 0;       // game: its hidden item was spawned by a blow that left it whole
    uint8_t shadow_done = 0;         // draw passes: shadow drawn this frame
    uint8_t near_shadow = 0;         // draw passes: always draw the sun shadow
    uint8_t sun = 0;                 // draw passes: lit by the sun
    uint8_t point_test = 0;          // visibility walk: scene point test at the body position
    int32_t scene_index = 0;         // game: scene-file index during set-up, then the chain head
    int32_t has_moving_objects = 0;  // game, rooms: a moving object is inside
    PhysicsJoint *joint_ref = nullptr;  // game: first joint made for the object (chain), not owned
    Mesh *child_mesh = nullptr;      // owned: alternative collision mesh of a world object
    // Light carried by a world object (game set-up); its intensity is draw_param.
    Vec3 light_position = {};        // object space
    Vec3 light_colour = {};
    float light_factor = 0.0f;
    float light_range = 0.0f;
    uint8_t light_flags = 0;         // copied into dynamic light records
};

// ---- Geometry tolerances ----

// Read at each use; the scene engine switches between the normal and the fine
// preset while it lights and clips.
extern float mesh_weld_epsilon;
extern float mesh_short_edge_length;
extern float mesh_coincident_distance;
// Physics tolerances that live with the mesh code.
extern float distance_tolerance;
extern float touch_margin;

void mesh_set_normal_tolerances();
void mesh_set_fine_tolerances();

// ---- Record, construction, arrays ----

// Constructs a mesh in storage the caller obtained: the initial values, and the
// embedded body through phys_body_init. Leaves name, kind, zone, box and the
// other creator-written fields alone. Returns the mesh.
Mesh *mesh_init(Mesh *mesh);
// A new zeroed record, constructed with mesh_init.
Mesh *mesh_new();
// Allocates the vertex and face arrays and sets the counts; clears each vertex's
// alloc_mark. Earlier arrays are not released. Negative counts give empty arrays.
void mesh_alloc(Mesh *mesh, int32_t vertex_count, int32_t face_count);
// Releases everything the mesh owns; the record, its name, placement and body stay.
void mesh_free_arrays(Mesh *mesh);
// Releases the body and frees the record (arrays must be freed first). Returns
// the pointer, which is no longer valid.
Mesh *mesh_delete(Mesh *mesh);
// mesh_free_arrays, then mesh_delete; null is ignored.
void mesh_destroy(Mesh *mesh);
Mesh *mesh_link_faces(Mesh *mesh);
// Whether the face's corners (every face's corners) index vertices of the
// mesh; file data and hand-built meshes may break them.
inline bool mesh_face_corners_valid(const Mesh *mesh, const MeshFace &face) {
    for (int k = 0; k < 3; k++)
        if (face.v[k] < 0 || face.v[k] >= mesh->vertex_count) return false;
    return true;
}
bool mesh_corners_valid(const Mesh *mesh);
Mesh *mesh_clear_attributes(Mesh *mesh);
void mesh_set_texture(Mesh *mesh, int32_t texture);
void mesh_scale_uv(Mesh *mesh);
void mesh_set_quad(Mesh *mesh, int32_t n, int32_t a, int32_t b, int32_t c, int32_t d);
// Allocates morph frame `index` (vertex_count x 6 floats, zeroed): an existing
// frame is replaced, index frame_count appends one. False for any other index
// or beyond 512 frames.
bool mesh_alloc_frame(Mesh *mesh, int32_t index);
// Frees every morph frame; frame_count becomes 0.
void mesh_free_frames(Mesh *mesh);

// ---- Transforms and bounds ----

// tpos = pos x M and tnormal = normal x N for vertices, tnormal for faces.
void mesh_transform(const Matrix4 *normal_matrix, const Matrix4 *position_matrix, Mesh *mesh);
// Replaces the object-space data (vertices, morph frames, face normals) by its
// transform and sets changed.
void mesh_bake_transform(Mesh *mesh, Matrix4 position_matrix, Matrix4 normal_matrix);
// Mean of the vertex positions; (0, 0, 0) for a mesh without vertices.
Vec3 mesh_centre(const Mesh *mesh);
void mesh_recentre(Mesh *mesh);
float mesh_box_volume(const Mesh *mesh);
float mesh_bounding_radius(const Mesh *mesh);

// Transforms one point (or a normal, translation row included) by m.
inline Vec3 mesh_transform_point(const Matrix4 &m, Vec3 p) {
    return {p.x * m.m[0] + p.y * m.m[4] + p.z * m.m[8] + m.m[12],
            p.x * m.m[1] + p.y * m.m[5] + p.z * m.m[9] + m.m[13],
            p.x * m.m[2] + p.y * m.m[6] + p.z * m.m[10] + m.m[14]};
}

// ---- Normals ----

void mesh_compute_normals(Mesh *mesh, int32_t group);
void mesh_compute_normals_all(Mesh *mesh);
void mesh_compute_normals_by_group(Mesh *mesh);
void mesh_group_vertex_normals(Mesh *mesh, int32_t group);
Mesh *mesh_accumulate_vertex_normals(Mesh *mesh);
void mesh_compute_face_normals(Mesh *mesh);
void mesh_build_coincident_table(Mesh *mesh);
// Recomputes the normals of every morph frame from that frame's positions,
// smoothing by position. The vertices keep the last frame's positions.
void mesh_compute_frame_normals(Mesh *mesh);
void mesh_flip_faces(Mesh *mesh);

// ---- Primitives ----

// A box of 8 shared corners and 12 faces centred on the origin, named "OBJ".
void meshgen_box(Mesh *mesh, float size_x, float size_y, float size_z);
