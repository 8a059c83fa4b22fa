// Character models: MD2 files read into morph-frame meshes, frames found by
// name, frames copied or blended into a mesh's vertices, the choice of the two
// frames a character shows, and the level-end test over the live characters.
//
// MD2 files come from outside: every count, offset and index is checked
// against the file and the mesh's limits, and a file that does not hold
// together (or has no triangles, or positions that are not finite numbers)
// gives null with a message naming the file and the reason. The identifier,
// the version and the frame-size field are not read: the frame size follows
// from the vertex count.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

struct Mesh;
struct CharacterInstance;

constexpr int32_t MD2_HEADER_SIZE = 68;
constexpr int32_t MD2_FRAME_HEADER_SIZE = 40;
constexpr int32_t MD2_NAME_SIZE = 16;
constexpr int32_t MD2_MAX_VERTEX_RECORDS = 10000;
// The frame names, each with its NUL, fill at most this many bytes.
constexpr int32_t MD2_NAME_BUFFER_SIZE = 4096;

// One triangle of the file: vertex and texture-coordinate indices.
struct Md2Triangle {
    int32_t vertex[3];
    int32_t st[3];
};

// One mesh vertex made from the file: the file vertex it takes its positions
// from, its texture coordinate, and the coordinate it was assigned.
struct Md2VertexRecord {
    int32_t file_vertex;
    int32_t st;
    int32_t assigned_st;
};

// Makes the mesh's vertex list: records 0 .. *vertex_count - 1 are the file's
// vertices; a corner whose vertex already carries another texture coordinate
// gets a new record of its own (copies are not shared) and the triangle's
// corner is renumbered to it. *vertex_count becomes the record count. False
// (table and triangles unusable) beyond MD2_MAX_VERTEX_RECORDS records.
bool md2_build_vertices(int32_t triangle_count, int32_t *vertex_count, Md2Triangle *triangles,
                        std::vector<Md2VertexRecord> *table);

// Reads an MD2 file at scale s into a new mesh (positions (X, -Z, Y) x s,
// frame names in the text slot, normals of every frame). left_out lists
// triangle indices to leave out, ended by -1 (null: none). Null on failure.
Mesh *char_load_binary_model(const char *path, float scale, const int32_t *left_out);
Mesh *char_load_binary_model_plain(const char *path, float scale);
// The same over a file image in memory; name is used in messages.
Mesh *char_read_binary_model(const uint8_t *bytes, size_t size, float scale, const int32_t *left_out,
                             const char *name);

// The first frame whose stored name, with blanks, tabs, CRs and LFs removed,
// equals name; -1 when none does.
int32_t char_name_matches(const Mesh *mesh, const char *name);
// Positions and normals of frame f into the vertices.
void char_copy_keyframe_vertices(Mesh *mesh, int32_t frame);
// Vertices = frame b x w + frame a x (1 - w), normals normalised; nothing for
// a negative frame or a mesh without vertices.
void char_blend_keyframes(Mesh *mesh, float w, int32_t frame_a, int32_t frame_b);
// Chooses frame_a, frame_b and blend_direction from State, style and
// anim_frame; returns anim_frame.
int32_t char_select_keyframes(CharacterInstance *c);
// The speed steps of the attack variant in HIT; 1 otherwise.
int32_t char_attack_speed(const CharacterInstance *c);
// level_enemies_dead = no counted, living, hostile non-friend character.
void char_check_level_end();
void mesh_normals_forward(Mesh *mesh);
