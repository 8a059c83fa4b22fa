// The modelling script: a small word-based language that builds and edits
// meshes (primitives, copies, subdivision, inversion, joins and solid
// operations, placement, face tags and vertex colour gradients) with four
// object slots OBJ1..OBJ4, a current object OBJ, number registers A0..A3 and
// colour registers RGB0..RGB3. A run appends its current object to a caller's
// builder.
//
// Scripts are outside input: every word is checked, sizes of primitives are
// bounded, and an object never grows beyond MESHOP_SCRIPT_MAX_FACES through
// subdivision (the statement is skipped instead). A text without END ends as
// if it had one.
#pragma once
#include <cstddef>
#include <cstdint>

#include "geometry/mesh.h"
#include "geometry/mesh_builder.h"

// The script the engine runs: the input subdivided three times.
extern const char *const meshop_script_default;

constexpr int32_t MESHOP_SCRIPT_WORD_SIZE = 1024;  // a word keeps at most 1,023 characters
constexpr int32_t MESHOP_SCRIPT_MAX_FACES = MESH_BUILDER_LARGE_FACES;

// Opcodes (meshop_script_opcode; 0 for any other word).
enum MeshopOpcode : int32_t {
    MESHOP_END = -1,
    MESHOP_CUBE = 1,
    MESHOP_SPHERE = 2,
    MESHOP_PLANE = 3,
    MESHOP_CYLINDER = 4,
    MESHOP_CENTER = 5,
    MESHOP_INVERSE = 6,
    MESHOP_TESSELATE = 7,
    MESHOP_DUPLICATE = 8,
    MESHOP_ADD = 9,
    MESHOP_BOOLEEN = 10,
    MESHOP_DUPLICATE_SELECTED = 11,
    MESHOP_TAG_NT = 12,
    MESHOP_POS = 13,
    MESHOP_ROT = 14,
    MESHOP_RESET = 15,
    MESHOP_TEXTURE = 16,
    MESHOP_TESSELATE_SELECTED = 17,
    MESHOP_NORMALIZE = 18,
    MESHOP_RADIUS = 19,
    MESHOP_DIFFUSE = 20,
    MESHOP_NEG = 21,
    MESHOP_MUL = 22,
    MESHOP_DIV = 23,
    MESHOP_SUB = 24,
    MESHOP_MOV = 25,
};

// Operand codes (meshop_script_operand; -1 for any other word, OBJ included).
constexpr int32_t MESHOP_OPERAND_OBJ1 = 0;     // .. 3 for OBJ4
constexpr int32_t MESHOP_OPERAND_A0 = 2019;    // .. 2022 for A3
constexpr int32_t MESHOP_OPERAND_X = 1111;     // Y 1112, Z 1113
constexpr int32_t MESHOP_OPERAND_RGB0 = 3001;  // .. 3004 for RGB3
constexpr int32_t MESHOP_OPERAND_ADD = 5012;
constexpr int32_t MESHOP_OPERAND_SUB = 5013;

// Position in a script text and the buffer of the last word read.
struct MeshopWordReader {
    const char *text = nullptr;
    size_t position = 0;
    char word[MESHOP_SCRIPT_WORD_SIZE] = {};
};

void meshop_script_reader_init(MeshopWordReader *reader, const char *text);
// True when the whole text has been read.
bool meshop_script_at_end(const MeshopWordReader *reader);
// The next word (up to the next blank or line feed, which is skipped; two
// separators in a row give an empty word), in the reader's buffer, which the
// next call overwrites. Longer words are cut to 1,023 characters. At the end
// of the text every word is empty.
const char *meshop_script_next_word(MeshopWordReader *reader);

int32_t meshop_script_opcode(const char *word);
int32_t meshop_script_operand(const char *word);

// The registers as a run left them.
struct MeshopRegisters {
    float a[4];
    float rgb[4][3];
};

// Runs meshop_script_default on a copy of the mesh (null: OBJ1 starts empty)
// and appends the result to the builder, whose counts are not reset. The mesh
// is not changed.
void meshop_run_script(const Mesh *mesh, MeshBuilder *builder);
// The same for any script text; registers (may be null) receives the final
// register values. Registers start at 0.
void meshop_run_script_text(const Mesh *mesh, MeshBuilder *builder, const char *text, MeshopRegisters *registers);
