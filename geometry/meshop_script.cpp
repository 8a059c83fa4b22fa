/*
 * Interprets a small word-based script that creates, reshapes and combines meshes, then appends
 * the resulting current object to the caller's builder. A run clones the input mesh into slot OBJ1
 * and reads statements until END or the end of the text; a statement's first word names its target
 * and so selects the register, colour or object handler. The handlers pull their arguments from
 * one shared reader, so a statement ends where its handler stops reading, not at a line break. A
 * handler therefore has to consume all its words even when it then changes nothing, or the rest
 * would be read as a new statement. ScriptRun carries the shared state, and finish_run delivers
 * the result before freeing it.
 */
#include "geometry/meshop_script.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <utility>

#include "geometry/bsp_tree.h"
#include "geometry/mesh_boolean.h"
#include "geometry/mesh_copy.h"
#include "geometry/mesh_primitives.h"
#include "geometry/mesh_subdivide.h"
#include "geometry/mesh_weld.h"

// OBJ has no entry in the operand table, so ScriptRun::object resolves it to the current object,
// the one finish_run delivers. With four faces made of each, the three passes turn 10 faces into
// 640, unless the face limit stops one of them.
const char *const meshop_script_default = "OBJ1 TESSELATE\nOBJ1 TESSELATE\nOBJ1 TESSELATE\nOBJ DUPLICATE OBJ1\nEND\n";

namespace {

struct WordCode {
    const char *word;
    int32_t code;
};

const WordCode kOpcodes[] = {
    {"CUBE", MESHOP_CUBE},         {"SPHERE", MESHOP_SPHERE},
    {"PLANE", MESHOP_PLANE},       {"CYLINDER", MESHOP_CYLINDER},
    {"CENTER", MESHOP_CENTER},     {"INVERSE", MESHOP_INVERSE},
    {"TESSELATE", MESHOP_TESSELATE}, {"DUPLICATE", MESHOP_DUPLICATE},
    {"ADD", MESHOP_ADD},           {"BOOLEEN", MESHOP_BOOLEEN},
    {"DUPLICATE_SELECTED", MESHOP_DUPLICATE_SELECTED}, {"TAG_NT", MESHOP_TAG_NT},
    {"POS", MESHOP_POS},           {"ROT", MESHOP_ROT},
    {"RESET", MESHOP_RESET},       {"TEXTURE", MESHOP_TEXTURE},
    {"TESSELATE_SELECTED", MESHOP_TESSELATE_SELECTED}, {"NORMALIZE", MESHOP_NORMALIZE},
    {"RADIUS", MESHOP_RADIUS},     {"DIFFUSE", MESHOP_DIFFUSE},
    {"NEG", MESHOP_NEG},           {"MUL", MESHOP_MUL},
    {"DIV", MESHOP_DIV},           {"SUB", MESHOP_SUB},
    {"MOV", MESHOP_MOV},           {"END", MESHOP_END},
};

// Codes within a family are consecutive: is_slot, is_register and is_colour test a range of four,
// and the first code is subtracted to get an array index, so A2 gives 2021 - 2019 = 2.
const WordCode kOperands[] = {
    {"OBJ1", 0},    {"OBJ2", 1},    {"OBJ3", 2},    {"OBJ4", 3},    {"A0", 2019},   {"A1", 2020},
    {"A2", 2021},   {"A3", 2022},   {"X", 1111},    {"Y", 1112},    {"Z", 1113},    {"RGB0", 3001},
    {"RGB1", 3002}, {"RGB2", 3003}, {"RGB3", 3004}, {"ADD", 5012},  {"SUB", 5013},
};

template <size_t N>
int32_t lookup(const WordCode (&table)[N], const char *word, int32_t missing) {
    for (const WordCode &entry : table)
        if (strcmp(entry.word, word) == 0) return entry.code;
    return missing;
}

bool is_register(int32_t code) { return code >= MESHOP_OPERAND_A0 && code < MESHOP_OPERAND_A0 + 4; }
bool is_colour(int32_t code) { return code >= MESHOP_OPERAND_RGB0 && code < MESHOP_OPERAND_RGB0 + 4; }
bool is_slot(int32_t code) { return code >= MESHOP_OPERAND_OBJ1 && code < MESHOP_OPERAND_OBJ1 + 4; }

// A finite number filling the whole word.
bool parse_number(const char *word, float *value) {
    // strtod converts nothing in an empty word and leaves end on the terminator, which the test
    // below would accept as a valid 0.
    if (!word[0]) return false;
    char *end = nullptr;
    double v = strtod(word, &end);
    // Leftover characters reject a word such as 12abc. The bound lies below the largest float,
    // about 3.4e38, so the narrowing cast cannot overflow.
    if (*end != '\0' || !std::isfinite(v) || std::fabs(v) > 3.0e38) return false;
    *value = static_cast<float>(v);
    return true;
}

// Primitive sizes a script may ask for.
constexpr int32_t kMaxSphereSegments = 256;
constexpr int32_t kMaxCylinderSides = 4096;

// State of one script run. The current object and the four slots own their meshes, and null means
// empty. The workspace has to be initialised before the first statement, and finish_run releases
// everything held here.
struct ScriptRun {
    MeshopWordReader reader;
    Mesh *current = nullptr;
    Mesh *slots[4] = {};
    float a[4] = {};
    float rgb[4][3] = {};
    float argument[2] = {};  // last value of each argument position of the register statements
    float last_radius = 0.0f;
    MeshBuilder work;
    bool work_ready = false;
    BspWorkspace workspace;

    const char *word() { return meshop_script_next_word(&reader); }

    // A float argument of an object statement; 0 when the word is no number.
    float number() {
        // Registers are not looked up here, so A0 as a size or coordinate counts as no number and
        // gives 0.
        float v = 0.0f;
        return parse_number(word(), &v) ? v : 0.0f;
    }
    // An integer argument; false when the word is no integer in range.
    bool integer(int32_t *out) {
        float v = 0.0f;
        // The test is on the value, not the spelling: 2.0 and 1e3 pass, 2.5 does not. The bound
        // keeps the cast inside int32_t, and *out stays untouched on failure.
        if (!parse_number(word(), &v) || v != std::floor(v) || std::fabs(v) > 2.0e9f) return false;
        *out = static_cast<int32_t>(v);
        return true;
    }
    // A value of a register statement (or DIFFUSE): a number or a register;
    // anything else keeps the position's last value.
    float value(int position) {
        const char *w = word();
        int32_t code = meshop_script_operand(w);
        float v = 0.0f;
        // The remembered values outlive the statement: after A0 ADD 2 3, the statement A1 ADD ? 4
        // reuses 2 for the first position and gives 6. DIFFUSE reads and overwrites the same two
        // positions.
        if (code == -1 && parse_number(w, &v)) {
            argument[position] = v;
        } else if (is_register(code)) {
            argument[position] = a[code - MESHOP_OPERAND_A0];
        }
        return argument[position];
    }
    // Returns the address of the owning pointer, so a statement can fill an empty place or swap
    // its mesh. Any word that is not OBJ1 to OBJ4 means the current object.
    Mesh **object(const char *w) {
        int32_t code = meshop_script_operand(w);
        return is_slot(code) ? &slots[code] : &current;
    }
    Mesh **object_word() { return object(word()); }
};

void release(Mesh **place) {
    mesh_destroy(*place);
    *place = nullptr;
}

// Takes ownership of mesh, which must not be the one already in *place. Callers build the new mesh
// in the argument, before the old one is destroyed, so an object can be the source of its own
// replacement.
void replace(Mesh **place, Mesh *mesh) {
    mesh_destroy(*place);
    *place = mesh;
}

// Subdivision makes four faces of each; an object is not grown past the limit.
bool may_subdivide(const Mesh *mesh) { return 4ll * mesh->face_count <= MESHOP_SCRIPT_MAX_FACES; }

void run_register_statement(ScriptRun *run, float *r) {
    switch (meshop_script_opcode(run->word())) {
    case MESHOP_ADD: {
        // Separate declarators are evaluated left to right, so the words are taken in script
        // order; two calls inside one expression would have no fixed order. Both values are read
        // before *r is written, so A0 SUB A0 1 works.
        float x = run->value(0), y = run->value(1);
        *r = x + y;
        break;
    }
    case MESHOP_SUB: {
        float x = run->value(0), y = run->value(1);
        *r = x - y;
        break;
    }
    case MESHOP_MUL: {
        float x = run->value(0), y = run->value(1);
        *r = x * y;
        break;
    }
    case MESHOP_DIV: {
        float x = run->value(0), y = run->value(1);
        *r = x / y;
        break;
    }
    case MESHOP_MOV:
        *r = run->value(0);
        break;
    case MESHOP_NEG:
        *r = -*r;
        break;
    case MESHOP_RADIUS: {
        Mesh *o = *run->object_word();
        // An empty object leaves the radius measured by the previous RADIUS statement, or 0 if
        // there was none.
        if (o) run->last_radius = mesh_bounding_radius(o);
        *r = run->last_radius;
        break;
    }
    default:
        break;
    }
}

void run_colour_statement(ScriptRun *run, float *colour) {
    for (int k = 0; k < 3; k++) {
        float v = 0.0f;
        // A word that is no number, a register name included, is still consumed and leaves its
        // component unchanged.
        if (parse_number(run->word(), &v)) colour[k] = v;
    }
}

// Joins up to two objects into a new mesh for d. The result is converted from the builder before
// replace destroys the old mesh, so d may also be one of the sources.
void run_add(ScriptRun *run, Mesh **d, Mesh *s1, Mesh *s2) {
    if (!run->work_ready) {  // the large builder is made only for scripts that join objects
        meshop_builder_init_large(&run->work);
        run->work_ready = true;
    }
    run->work.vertex_count = 0;
    run->work.face_count = 0;
    for (Mesh *s : {s1, s2}) {
        if (!s) continue;
        // This changes the source object itself, which stays in its slot with the transform
        // applied.
        mesh_apply_own_transform(s);
        meshop_builder_append_transformed(&run->work, s);
    }
    replace(d, meshop_builder_to_mesh(&run->work));
}

// ADD as word 1 keeps each object's surface inside the other, anything else
// the surface outside it.
void run_booleen(ScriptRun *run, bool add_kind, Mesh **pa, Mesh **pb) {
    if (!*pa || !*pb || pa == pb) return;
    const float k = add_kind ? -1.0f : 1.0f;
    const bool a_larger = mesh_bounding_radius(*pa) > mesh_bounding_radius(*pb);
    // The two passes get opposite signs. With radii 5 and 2 the first object is cut with -1 and
    // the second with +1; with equal radii the first gets +1.
    const float bias = a_larger ? -1.0f : 1.0f;
    Mesh *o = mesh_boolean(*pa, &run->workspace, *pb, k, bias);
    Mesh *p = mesh_boolean(*pb, &run->workspace, *pa, k, -bias);
    // Each pass reads both inputs, so neither may be released until both results exist. A pass
    // without a result leaves its place empty.
    release(pa);
    release(pb);
    for (auto [place, result] : {std::pair<Mesh **, Mesh *>{pa, o}, {pb, p}}) {
        if (!result) continue;
        *place = mesh_weld_and_merge_coplanar(result);
        mesh_destroy(result);
    }
}

// Colours vertices by a gradient along one axis of their stored positions; the object's position
// and angles are not applied. All five words are read before any check, which keeps the reader
// aligned when the statement is rejected.
void run_diffuse(ScriptRun *run, Mesh *d) {
    int32_t axis = meshop_script_operand(run->word());
    float lo = run->value(0), hi = run->value(1);
    int32_t c1 = meshop_script_operand(run->word()), c2 = meshop_script_operand(run->word());
    if (!d || axis < MESHOP_OPERAND_X || axis > MESHOP_OPERAND_X + 2 || !is_colour(c1) || !is_colour(c2)) return;
    const float *from = run->rgb[c1 - MESHOP_OPERAND_RGB0], *to = run->rgb[c2 - MESHOP_OPERAND_RGB0];
    for (int32_t i = 0; i < d->vertex_count; i++) {
        MeshVertex &v = d->vertices[i];
        float t = axis == MESHOP_OPERAND_X ? v.pos.x : (axis == MESHOP_OPERAND_X + 1 ? v.pos.y : v.pos.z);
        for (int k = 0; k < 3; k++) {
            if (t < lo) {
                v.colour[k] = from[k];
            } else if (t > hi) {
                v.colour[k] = to[k];
            } else {
                // With lo 0 and hi 10, a vertex at 2.5 gets a quarter of the way from the first
                // colour to the second. The span is zero when lo equals hi and the vertex lies
                // exactly there; it then takes the first colour. With lo above hi this branch is
                // not reached, and the colour switches at lo.
                float span = hi - lo;
                v.colour[k] = span != 0.0f ? from[k] + (to[k] - from[k]) * (t - lo) / span : from[k];
            }
        }
        v.colour[3] = 1.0f;
    }
}

Mesh *made_primitive() { return mesh_new(); }

void run_object_statement(ScriptRun *run, const char *first_word) {
    // Looked up before the next read; only BOOLEEN uses it. ADD as first word is no slot, so the
    // target is then the current object.
    const bool add_kind = meshop_script_operand(first_word) == MESHOP_OPERAND_ADD;
    Mesh **d = run->object(first_word);
    const int32_t opcode = meshop_script_opcode(run->word());
    switch (opcode) {
    case MESHOP_CUBE: {
        float x = run->number(), y = run->number(), z = run->number();
        Mesh *m = made_primitive();
        meshgen_cube(m, x, y, z);
        replace(d, m);
        break;
    }
    case MESHOP_SPHERE: {
        float r = run->number();
        int32_t n = 0;
        // The count is checked before a mesh is made, so a rejected statement leaves the old
        // object in place.
        if (!run->integer(&n) || n < 2 || n > kMaxSphereSegments) break;
        Mesh *m = made_primitive();
        meshgen_sphere(m, r, n);
        replace(d, m);
        break;
    }
    case MESHOP_PLANE: {
        float s = run->number();
        Mesh *m = made_primitive();
        meshgen_plane(m, s);
        replace(d, m);
        break;
    }
    case MESHOP_CYLINDER: {
        float h = run->number(), r = run->number();
        int32_t n = 0;
        if (!run->integer(&n) || n < 1 || n > kMaxCylinderSides) break;
        Mesh *m = made_primitive();
        meshgen_cylinder(m, h, r, n);
        replace(d, m);
        break;
    }
    case MESHOP_CENTER:
        if (*d) (void)mesh_centre(*d);
        break;
    case MESHOP_INVERSE:
        if (*d) replace(d, mesh_inverted_copy(*d));
        break;
    case MESHOP_TESSELATE:
        if (*d && may_subdivide(*d)) replace(d, mesh_subdivide(*d));
        break;
    case MESHOP_DUPLICATE: {
        Mesh *s = *run->object_word();
        if (s) replace(d, mesh_clone(s));
        break;
    }
    case MESHOP_ADD: {
        Mesh *s1 = *run->object_word();
        Mesh *s2 = *run->object_word();
        run_add(run, d, s1, s2);
        break;
    }
    case MESHOP_BOOLEEN: {
        Mesh **pa = run->object_word();
        Mesh **pb = run->object_word();
        run_booleen(run, add_kind, pa, pb);
        break;
    }
    case MESHOP_DUPLICATE_SELECTED: {
        Mesh *s = *run->object_word();
        int32_t g = 0;
        // The integer is read first in the condition, so its word is consumed even when the source
        // is empty. The same order is used in the cases below.
        if (!run->integer(&g) || !s) break;
        Mesh *m = mesh_extract_by_group(s, g);
        if (m) replace(d, m);
        break;
    }
    case MESHOP_TAG_NT: {
        int32_t t = 0;
        if (!run->integer(&t) || !*d) break;
        for (int32_t f = 0; f < (*d)->face_count; f++)
            if ((*d)->faces[f].texture == t) (*d)->faces[f].group = 0;
        break;
    }
    case MESHOP_POS:
    case MESHOP_ROT: {
        const bool pos = opcode == MESHOP_POS;
        Vec3 v;
        v.x = run->number();
        v.y = run->number();
        v.z = run->number();
        if (*d) (pos ? (*d)->position : (*d)->angles) = v;
        break;
    }
    case MESHOP_RESET:
        if (*d)
            for (int32_t f = 0; f < (*d)->face_count; f++) (*d)->faces[f].group = 0;
        break;
    case MESHOP_TEXTURE: {
        int32_t t = 0;
        // A texture index outside the 16-bit signed range is ignored.
        if (run->integer(&t) && *d && t >= INT16_MIN && t <= INT16_MAX) mesh_set_texture(*d, t);
        break;
    }
    case MESHOP_TESSELATE_SELECTED: {
        int32_t g = 0;
        // The limit is tested against the whole mesh, whatever the size of the group.
        if (run->integer(&g) && *d && may_subdivide(*d)) replace(d, mesh_subdivide_group(*d, g));
        break;
    }
    case MESHOP_NORMALIZE:
        if (*d) replace(d, mesh_spherified_copy(*d));
        break;
    case MESHOP_DIFFUSE:
        run_diffuse(run, *d);
        break;
    default:
        break;
    }
}

// Only the current object reaches the caller's builder, with its own transform applied first; the
// slots are discarded. A script that never fills the current object therefore appends nothing.
void finish_run(ScriptRun *run, MeshBuilder *builder) {
    for (Mesh *&slot : run->slots) release(&slot);
    if (run->current) {
        mesh_apply_own_transform(run->current);
        meshop_builder_append_transformed(builder, run->current);
        release(&run->current);
    }
    if (run->work_ready) meshop_builder_free(&run->work);
    bsp_workspace_release(&run->workspace);
}

}  // namespace

// Keeps the pointer, not a copy, so the text must outlive the reader.
void meshop_script_reader_init(MeshopWordReader *reader, const char *text) {
    reader->text = text ? text : "";
    reader->position = 0;
    reader->word[0] = '\0';
}

bool meshop_script_at_end(const MeshopWordReader *reader) { return reader->text[reader->position] == '\0'; }

const char *meshop_script_next_word(MeshopWordReader *reader) {
    const char *text = reader->text;
    size_t length = 0;
    while (text[reader->position] != '\0' && text[reader->position] != ' ' && text[reader->position] != '\n') {
        // Characters past the buffer are dropped while the position still advances, so the tail of
        // an overlong word does not turn into a word of its own.
        if (length < MESHOP_SCRIPT_WORD_SIZE - 1) reader->word[length++] = text[reader->position];
        reader->position++;
    }
    reader->word[length] = '\0';
    // Skipping exactly one separator means two in a row yield an empty word. The position never
    // passes the terminator, so reads at the end keep returning empty words.
    if (text[reader->position] != '\0') reader->position++;  // past the one separator
    return reader->word;
}

int32_t meshop_script_opcode(const char *word) { return lookup(kOpcodes, word, 0); }

// Unknown words give -1 because 0 is already the code of OBJ1.
int32_t meshop_script_operand(const char *word) { return lookup(kOperands, word, -1); }

void meshop_run_script(const Mesh *mesh, MeshBuilder *builder) {
    meshop_run_script_text(mesh, builder, meshop_script_default, nullptr);
}

void meshop_run_script_text(const Mesh *mesh, MeshBuilder *builder, const char *text, MeshopRegisters *registers) {
    ScriptRun run;
    bsp_workspace_init(&run.workspace);
    meshop_script_reader_init(&run.reader, text);
    // The script works on a clone, so the caller's mesh is not modified. A null mesh starts the
    // run with OBJ1 empty.
    run.slots[0] = mesh ? mesh_clone(mesh) : nullptr;
    while (!meshop_script_at_end(&run.reader)) {
        const char *w = run.word();
        // END stops the run only as the first word of a statement; elsewhere it is read as an
        // ordinary argument or opcode.
        if (meshop_script_opcode(w) == MESHOP_END) break;
        int32_t code = meshop_script_operand(w);
        if (is_register(code)) {
            run_register_statement(&run, &run.a[code - MESHOP_OPERAND_A0]);
        } else if (is_colour(code)) {
            run_colour_statement(&run, run.rgb[code - MESHOP_OPERAND_RGB0]);
        } else {
            char first[MESHOP_SCRIPT_WORD_SIZE];
            // w points into the reader's buffer, which the next read overwrites, so the first word
            // is copied before the handler reads on. Both buffers have the same size and the
            // reader always terminates its word, so the copy fits.
            strcpy(first, w);
            run_object_statement(&run, first);
        }
    }
    if (registers) {
        memcpy(registers->a, run.a, sizeof run.a);
        memcpy(registers->rgb, run.rgb, sizeof run.rgb);
    }
    finish_run(&run, builder);
}
