// Model files: stand-alone 3D objects (the flying carpet, the characters'
// models) kept apart from the scene files. model_load reads one file into a
// Model that the caller owns: a list of ModelObject nodes, each with its Mesh,
// placement and animation data, plus the materials and textures of the file.
//
// Three formats, told apart by their first bytes:
//  - "3Dv1.0": plain, one object of floats and int32 indices;
//  - "B!": compact, one object with 16-bit fixed-point positions, byte texture
//    coordinates and morph frames appended until the end of the file;
//  - "QOV3Dv1.1": chunked, several objects, materials, textures, animation keys,
//    cameras and lights in a tagged chunk stream inside two packed blocks.
//
// Model files come from outside: every count, index, length and id is checked
// against the data, and a file that does not hold together is rejected as a
// whole. A rejected file leaves the model exactly as it was.
#pragma once
#include <cstddef>
#include <cstdint>

#include "base/byte_reader.h"
#include "base/list.h"
#include "base/matrix.h"
#include "base/packed_block.h"
#include "geometry/mesh.h"

struct RenderObject;

constexpr int MODEL_MATRIX_COUNT = 12;
constexpr int MODEL_MATERIAL_WORDS = 13;
// Longest text (terminator excluded) that a chunk keeps; longer texts are cut.
constexpr int MODEL_TEXT_MAX = 2047;

// A material of the chunked format: 13 words kept as stored.
struct ModelMaterial {
    int32_t values[MODEL_MATERIAL_WORDS];
};

// A texture of the chunked format.
struct ModelTexture {
    int32_t id;
    char *file_name;          // owned (malloc)
    int32_t tex_a;
    int32_t tex_b;
    float tex_floats[4];
    Matrix4 tex_matrix;
};

// One animation key of an object: a rotation (w, x, y, z) and a position.
struct ModelKey {
    float *rotation;          // 4 floats, owned (malloc), null until set
    float *position;          // 3 floats, owned (malloc), null until set
    int32_t id;
    ModelKey *next;
    ModelKey *prev;
};

struct ModelKeyList {
    ModelKey *first = nullptr;
    ModelKey *last = nullptr;
    int32_t count = 0;
};

// Position, rotation quaternion (w first) and scale.
struct ModelPlacement {
    float position[3];
    float rotation[4];
    float scale[3];
};

struct ModelObject {
    char *name = nullptr;         // owned (malloc): "OBJECT", "MORPH" or the node name
    int32_t flags = 0;            // 1 for the single-object formats; the chunk flags otherwise
    int32_t parent = -1;          // parent word of the node record
    Mesh *mesh = nullptr;         // owned
    RenderObject *robj_a = nullptr;  // owned; made by the users
    RenderObject *robj_b = nullptr;  // owned; made by the users
    ModelKeyList keys;            // keys of the ANIM chunk
    void *buffer = nullptr;       // owned (malloc); the users' buffer
    int32_t buffer_size = 0;
    Matrix4 matrices[MODEL_MATRIX_COUNT] = {};  // work matrices of the users
    ModelPlacement placement = {};
    ModelPlacement rest = {};
    int32_t info_a = 0;           // the model's first INFO value (chunked MESH objects)
    int32_t info_b = 0;           // the second INFO value
    int32_t anim_value = 0;       // name-block length of a frame chunk, or the third INFO value
    int32_t anim_count = 0;       // frames or keys of the last animation chunk
    uint8_t done = 0;
    int32_t id = 0;
    ModelObject *next = nullptr;
    ModelObject *prev = nullptr;
};

struct ModelObjectList {
    ModelObject *first = nullptr;
    ModelObject *last = nullptr;
    ModelObject *cursor = nullptr;
    int32_t count = 0;
};

struct Model {
    uint8_t group_normals = 0;    // chunked meshes: 0 normals per face group, else by group and position
    List<ModelMaterial> materials;
    List<ModelTexture> textures;
    ModelObjectList objects;
    int32_t info[3] = {};         // the INFO chunk's three values
};

// The render objects of a model belong to the renderer, which installs here how
// they are released (its release, then the record) when it starts. Until it
// has, model_free_objects cannot release a render object and reports it.
extern void (*model_render_object_release)(RenderObject *object);

// ---- Loading ----

// Reads the file at path into the model. False when the file cannot be opened
// or does not hold a valid model; the model is then unchanged.
bool model_load(Model *model, const char *path);
// The same over a file image in memory (size bytes).
bool model_load_memory(Model *model, const uint8_t *bytes, size_t size);

// The chunked reader. False for a missing file, another magic or damaged data
// (the model then unchanged).
bool model_read_chunked(const char *path, Model *model);
bool model_read_chunked_memory(Model *model, const uint8_t *bytes, size_t size);

// Reads a packed block (uint32 packed length, uint32 raw size, the raw DEFLATE
// bytes) at the cursor into the block record, whose old data is released, and
// inflates it: *raw (malloc, null when the block has no data) and *raw_size.
// False for a truncated or damaged block.
bool model_read_packed_block(PackedBlock *block, ByteReader *cursor, uint8_t **raw, int32_t *raw_size);
// A new buffer (malloc) holding block 1's bytes followed by block 2's, as a cursor
// at position 0. Null data for an empty result.
ByteReader model_join_blocks(const uint8_t *data1, size_t size1, const uint8_t *data2, size_t size2);
// Copies the zero-terminated text at the cursor into a new heap text (at most
// MODEL_TEXT_MAX characters are kept) and moves past its terminator. Null, and
// the cursor failed, when no terminator comes before the end.
char *model_read_cstring(ByteReader *cursor);
// Reads a node record (name, parent, placement, rest) into the object.
void model_read_node(ByteReader *cursor, ModelObject *object);
void model_texture_append(List<ModelTexture> *textures, const ModelTexture &record);
ModelKey *model_key_append(ModelKeyList *keys, int32_t id);

// ---- Records ----

// Releases every object (buffer, mesh, render objects, keys, name) and empties
// the object, material and texture lists. The model can be loaded again.
void model_free_objects(Model *model);
// Constructs an object: parent -1, no mesh, render objects, buffer or keys,
// twelve identity matrices, identity placement and rest, done 0.
ModelObject *model_object_init(ModelObject *object);
ModelObject *model_object_append(ModelObjectList *objects, int32_t id);
ModelObject *model_object_find_or_append(ModelObjectList *objects, int32_t id);
// The first object with the id, or null.
ModelObject *model_object_find(const ModelObjectList *objects, int32_t id);
// Gives the object a new mesh, releasing the one it had.
void model_object_set_mesh(ModelObject *object, Mesh *mesh);
// Gives the object a copy of the text as its name, releasing the old one.
void model_object_set_name(ModelObject *object, const char *name);
// Identity placement: position 0, rotation (1, 0, 0, 0), scale 1.
void model_placement_identity(ModelPlacement *placement);

