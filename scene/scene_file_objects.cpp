// The object sections of a scene file: lighting geometry, lightmap blocks,
// the main object set and the second object set, in their packed, float and
// plain forms.
#include "scene/scene_file_objects.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "base/text_helpers.h"
#include "geometry/mesh_subdivide.h"
#include "scene/scene_file_read_context.h"

namespace {

// Reads the meshes and lightmap blocks of a scene file into the scene record, with the header
// deciding between packed, float and plain encodings. The mesh sections share one loop: a Layout
// is derived once, read_records opens the compressed block or blocks, a read function fills a held
// mesh, and a place function moves the result into its slot. Lighting geometry, where present, has
// to come first, because the main objects compare their count with the first_count it leaves and
// form 5 lightmaps search its faces for the blocks in use. A failure stops the section at once,
// and records placed before it stay in the scene.
enum class RecordForm { Packed, Float, Plain };

// Checked before the first frame is allocated, so a damaged frame count is refused early.
constexpr int32_t kMaxMorphFrames = 512;

// A mesh under construction: destroyed unless handed over.
struct MeshHold {
    // Null once release() has run; until then the hold owns the mesh, which covers every early
    // return in the readers.
    Mesh *mesh;
    MeshHold() : mesh(mesh_new()) {}
    ~MeshHold() { mesh_destroy(mesh); }
    // The caller becomes the owner. Clearing the pointer keeps the destructor from destroying a
    // mesh the scene now holds.
    Mesh *release() {
        Mesh *m = mesh;
        mesh = nullptr;
        return m;
    }
};

// How the records of one section are stored, worked out once from the header so that the readers
// test flags instead of pack modes. Pack mode 3, for example, gives Packed with 16-bit counts and
// indices, columns set and old_pack clear.
struct Layout {
    RecordForm form;
    bool wide_counts;   // int32 vertex and face counts
    bool wide_indices;  // int32 face indices
    bool columns;       // pack modes 3, 4: faces stored column by column
    bool old_pack;      // pack mode 1
};

// Expects a pack mode that pack_mode_known has accepted. An unknown value such as 2 is not packed,
// so it would fall into the second branch and be read as float or plain data.
Layout layout_of(const SceneFileHeader &h) {
    Layout l{};
    if (scene_header_packed(&h)) {
        l.form = RecordForm::Packed;
        l.wide_counts = h.pack_mode == SCENE_PACK_32;
        l.wide_indices = h.pack_mode > 3;
        l.columns = h.pack_mode != SCENE_PACK_OLD;
        l.old_pack = h.pack_mode == SCENE_PACK_OLD;
    } else {
        // Without packing, filter_kind separates the two remaining forms: nonzero means records
        // inside blocks, zero means records straight from the file.
        l.form = h.filter_kind != 0 ? RecordForm::Float : RecordForm::Plain;
        l.wide_counts = l.wide_indices = true;
    }
    return l;
}

bool pack_mode_known(const SceneFileHeader &h) { return h.pack_mode == 0 || scene_header_packed(&h); }

// Vertex and face counts, checked against what the data can hold.
bool read_counts(ByteReader *r, const Layout &l, Mesh *mesh, const char *what, int32_t index) {
    // The vertex count comes before the face count, each as 16 or 32 bits. The 16-bit forms cannot
    // be negative; the 32-bit ones can, which is why the sign is tested below.
    int32_t vc = l.wide_counts ? byte_reader_i32(r) : byte_reader_u16(r);
    int32_t fc = l.wide_counts ? byte_reader_i32(r) : byte_reader_u16(r);
    if (r->failed) return scene_read_fail("%s %d: counts cut short", what, index);
    // Every vertex and every face takes at least 6 bytes in every form.
    if (vc < 0 || fc < 0 || !byte_reader_has_items(r, int64_t(vc) + int64_t(fc), 6))
        return scene_read_fail("%s %d: %d vertices and %d faces do not fit the data", what, index, vc, fc);
    // Allocation waits until the counts have been held against the bytes left, so a huge count in
    // a short file fails without asking for memory. The sum is taken in 64 bits because two int32
    // counts can exceed the int32 range. A count of zero may leave its array null.
    mesh_alloc(mesh, vc, fc);
    if ((vc > 0 && !mesh->vertices) || (fc > 0 && !mesh->faces))
        return scene_read_fail("%s %d: no memory for %d vertices and %d faces", what, index, vc, fc);
    return true;
}

int32_t read_index(ByteReader *r, const Layout &l) { return l.wide_indices ? byte_reader_i32(r) : byte_reader_u16(r); }

void read_box(ByteReader *r, float min[3], float max[3]) {
    scene_read_floats(r, min, 3);
    scene_read_floats(r, max, 3);
}

// Each axis is a 16-bit fraction of the box read before it. With min -10 and max 10, q = 0 gives
// -10 and q = 65535 gives 10, since 65535 times the step rounds to 1 in single precision.
Vec3 read_quantised(ByteReader *r, const float min[3], const float max[3]) {
    uint16_t q[3];
    for (uint16_t &v : q) v = byte_reader_u16(r);
    return {scene_dequantise(min[0], max[0], q[0]), scene_dequantise(min[1], max[1], q[1]),
            scene_dequantise(min[2], max[2], q[2])};
}

// The unpacked forms start a face with three int32 corners, then two int16
// texture numbers (plain) or one int32 whose low half is the texture (float).
void read_unpacked_face_head(ByteReader *r, RecordForm form, MeshFace &face) {
    for (int32_t &corner : face.v) corner = byte_reader_i32(r);
    if (form == RecordForm::Plain) {
        face.texture = byte_reader_i16(r);
        face.texture2 = byte_reader_i16(r);
    } else {
        // Keeps the low 16 bits as a signed number, so 0x0001FFFF becomes texture -1. texture2 is
        // not set in this form.
        face.texture = int16_t(byte_reader_i32(r) & 0xFFFF);
    }
}

// Low byte first: the bytes 01 02 03 give 0x030201. The three reads are separate statements
// because the operands of | have no fixed order of evaluation.
uint32_t read_u24(ByteReader *r) {
    uint32_t a = byte_reader_u8(r);
    uint32_t b = byte_reader_u8(r);
    uint32_t c = byte_reader_u8(r);
    return a | b << 8 | c << 16;
}

// Has to pass before mesh_link_faces and mesh_compute_normals run, as the corners come unchecked
// from the file and are used there as vertex numbers.
bool check_faces(const Mesh *mesh, const char *what, int32_t index) {
    for (int32_t f = 0; f < mesh->face_count; f++)
        if (!mesh_face_corners_valid(mesh, mesh->faces[f]))
            return scene_read_fail("%s %d: face %d names a vertex outside 0-%d", what, index, f, mesh->vertex_count - 1);
    return true;
}

// The name field is 64 bytes wide in packed records and 128 in the others. Clearing the buffer
// first leaves zeros behind a short packed name, and the last byte is forced to zero in case the
// file's field has no terminator.
void read_name(ByteReader *r, const Layout &l, Mesh *mesh) {
    memset(mesh->name, 0, sizeof mesh->name);
    size_t n = l.form == RecordForm::Packed ? 64 : 128;
    byte_reader_read(r, mesh->name, n);
    mesh->name[MESH_NAME_SIZE - 1] = '\0';
}

// Reports about five times per section, moving from base towards base + 0.1. With n = 12 the
// interval is 2, so records 0, 2, 4, 6, 8 and 10 report; below five records the interval is held
// at 1, which also avoids a modulo by zero. Plain files report nothing here.
void progress(SceneReadContext *c, const Layout &l, const char *step, float base, int32_t i, int32_t n) {
    if (l.form == RecordForm::Plain) return;
    int32_t every = std::max(1, n / 5);
    if (i % every == 0) scene_report_progress(c->scene, step, base + 0.1f * float(i) / float(n));
}

// ---- Section 11 ----

bool read_lit_record(SceneReadContext *c, ByteReader *r, const Layout &l, Mesh *m, int32_t index) {
    const char *what = "lighting geometry";
    if (!read_counts(r, l, m, what, index)) return false;
    m->position = scene_read_vec3(r);
    m->angles = scene_read_vec3(r);
    bool packed = l.form == RecordForm::Packed;
    float min[3] = {}, max[3] = {};
    if (packed) read_box(r, min, max);
    // Position, uv and uv2 together: 6 + 8 + 4 = 18 bytes in pack mode 1, 6 + 8 + 8 = 22 in modes
    // 3 and 4, and 12 + 8 + 8 = 28 unpacked. This must change along with the loop below.
    size_t vertex_bytes = packed ? (l.old_pack ? 18 : 22) : 28;
    if (!byte_reader_has_items(r, m->vertex_count, vertex_bytes))
        return scene_read_fail("%s %d: %d vertices do not fit the data", what, index, m->vertex_count);
    for (int32_t v = 0; v < m->vertex_count; v++) {
        MeshVertex &vx = m->vertices[v];
        vx.pos = packed ? read_quantised(r, min, max) : scene_read_vec3(r);
        scene_read_floats(r, vx.uv, 2);
        if (l.old_pack) {
            // Pack mode 1 stores the second uv pair as 16-bit fractions, so its values lie between
            // 0 and 1; the other forms store full floats.
            vx.uv2[0] = float(byte_reader_u16(r)) * SCENE_QUANT_STEP;
            vx.uv2[1] = float(byte_reader_u16(r)) * SCENE_QUANT_STEP;
        } else {
            scene_read_floats(r, vx.uv2, 2);
        }
    }
    // Pack mode 1 takes 6 corner bytes, 2 for the texture, 4 + 4 for the blocks and 3 for mode,
    // mode2 and group, 19 in all. Modes 3 and 4 take the corners plus three 24-bit columns (9).
    // Unpacked faces take 12 + 4 + 4 + 4 + 1 + 1 + 2 + 4 = 32.
    size_t face_bytes = packed ? (l.old_pack ? 19 : (l.wide_indices ? 12 : 6) + 9) : 32;
    if (!byte_reader_has_items(r, m->face_count, face_bytes))
        return scene_read_fail("%s %d: %d faces do not fit the data", what, index, m->face_count);
    // With lit_geometry_kind 1, nonzero block numbers in the face-by-face forms are moved up by 5:
    // block 3 becomes 8, while 0 stays 0 and still means no block.
    bool plus5 = c->scene->header.lit_geometry_kind == 1 && !l.columns;
    if (packed && l.columns) {
        // In pack modes 3 and 4 the corners of all faces come first, then all face words, then all
        // lightmap blocks, then all direction blocks. Merging these loops would read the columns
        // in the wrong order.
        for (int32_t f = 0; f < m->face_count; f++)
            for (int32_t &corner : m->faces[f].v) corner = read_index(r, l);
        for (int32_t f = 0; f < m->face_count; f++) {
            SceneFaceWord w = scene_decode_face_word(read_u24(r));
            MeshFace &face = m->faces[f];
            face.texture = int16_t(w.texture);
            face.group = w.group;
            face.mode = uint8_t(w.mode);
            face.mode2 = uint8_t(w.mode2);
        }
        for (int32_t f = 0; f < m->face_count; f++) m->faces[f].lightmap_block = int32_t(read_u24(r));
        for (int32_t f = 0; f < m->face_count; f++) m->faces[f].direction_block = int32_t(read_u24(r));
    } else {
        // Applies to plain files when both scene settings are on: faces without a lightmap block
        // then get direction block 2.
        bool mark = l.form == RecordForm::Plain && c->scene->face_lightmap_mark && c->scene->single_light_pass;
        for (int32_t f = 0; f < m->face_count; f++) {
            MeshFace &face = m->faces[f];
            if (packed) {
                for (int32_t &corner : face.v) corner = byte_reader_u16(r);
                face.texture = int16_t(byte_reader_u16(r));
            } else {
                read_unpacked_face_head(r, l.form, face);
            }
            face.lightmap_block = byte_reader_i32(r);
            face.direction_block = byte_reader_i32(r);
            face.mode = byte_reader_u8(r);
            face.mode2 = byte_reader_u8(r);
            if (packed) {
                face.group = byte_reader_u8(r);
            } else {
                // Two filler bytes sit between mode2 and the int32 group; they are part of the 32
                // bytes counted above.
                byte_reader_skip(r, 2);
                face.group = byte_reader_i32(r);
            }
            if (plus5) {
                if (face.lightmap_block != 0) face.lightmap_block += 5;
                if (face.direction_block != 0) face.direction_block += 5;
            }
            // Comes after the shift by 5, so the 2 set here stays 2 instead of becoming 7.
            if (mark && face.lightmap_block == 0) face.direction_block = 2;
        }
    }
    // The part number is not stored in the file, so both branches start it at 0.
    for (int32_t f = 0; f < m->face_count; f++) m->faces[f].part = 0;
    // Tested before the corners, so that a short record is reported as cut short and not as a bad
    // vertex number.
    if (r->failed) return scene_read_fail("%s %d cut short", what, index);
    return check_faces(m, what, index);
}

// The split and tessellated lighting geometry of the bump mode.
bool build_bump_split(SceneReadContext *c, Mesh *read, int32_t slot) {
    SceneRecord *s = c->scene;
    MeshBuilder *builder = &s->work_builder;
    mesh_compute_normals(read, -1);
    // The working builder belongs to the scene and is used again for each record, so its counts
    // are cleared before each of the two splits.
    builder->vertex_count = builder->face_count = 0;
    // Success is 0 here, whereas meshop_split_parts_into_builder below returns true for success.
    if (meshop_split_parts(builder, read) != 0)
        return scene_read_fail("lighting geometry %d does not fit the working builder", slot);
    Mesh *parts = meshop_builder_to_mesh(builder);
    // Each pass works on the result of the one before, with the same limit of 4. The intermediate
    // meshes are freed, but parts is kept because the scene stores it next to the final split.
    Mesh *t1 = mesh_tessellate_edges_longer_than(parts, 4.0f);
    Mesh *t2 = mesh_tessellate_edges_longer_than(t1, 4.0f);
    Mesh *t3 = mesh_tessellate_edges_longer_than(t2, 4.0f);
    mesh_destroy(t1);
    mesh_destroy(t2);
    builder->vertex_count = builder->face_count = 0;
    bool fits = meshop_split_parts_into_builder(builder, t3);
    mesh_destroy(t3);
    // Nothing has been handed to the scene yet, so parts has to be freed on this path.
    if (!fits) {
        mesh_destroy(parts);
        return scene_read_fail("lighting geometry %d does not fit the working builder", slot);
    }
    Mesh *split = meshop_builder_to_mesh(builder);
    // The builder yields a new mesh, so the fields that describe the object as a whole are carried
    // over from the mesh that was read. That mesh is not kept: the caller's hold destroys it.
    split->angles = read->angles;
    split->position = read->position;
    memcpy(split->planes, read->planes, sizeof split->planes);
    split->plane_count = read->plane_count;
    memcpy(split->slots, read->slots, sizeof split->slots);
    split->kind = read->kind;
    split->has_reflection = read->has_reflection;
    split->zone = read->zone;
    for (int32_t v = 0; v < split->vertex_count; v++)
        for (float &channel : split->vertices[v].colour) channel = 1.0f;
    // The tessellated faces are new, so links and normals are made afresh for them.
    mesh_link_faces(split);
    mesh_compute_normals(split, -1);
    // Ownership passes to the scene. place_lit_record has emptied both slots beforehand, so
    // nothing is overwritten.
    s->first_parts[slot] = parts;
    s->first_split[slot] = split;
    return true;
}

bool place_lit_record(SceneReadContext *c, const Layout &l, MeshHold *hold, int32_t slot) {
    SceneRecord *s = c->scene;
    // Whatever an earlier load left in the slot is freed and both pointers are cleared first. If
    // the split then fails, the slot is empty and does not point at freed meshes.
    mesh_destroy(s->first_split[slot]);
    mesh_destroy(s->first_parts[slot]);
    s->first_split[slot] = s->first_parts[slot] = nullptr;
    Mesh *m = hold->mesh;
    mesh_link_faces(m);
    // Plain records get their normals here and are stored unsplit, whatever the bump mode.
    if (l.form == RecordForm::Plain) {
        mesh_compute_normals(m, -1);
        s->first_split[slot] = hold->release();
        return true;
    }
    // Packed and float records without bump mode are stored as read, with their faces linked but
    // no normals computed at this point.
    if (s->bump_mode == 0) {
        s->first_split[slot] = hold->release();
        return true;
    }
    // The hold is not released on this path: the scene receives the two meshes derived from m, and
    // m itself is destroyed with the hold.
    return build_bump_split(c, m, slot);
}

// ---- Section 13 ----

bool read_main_record(SceneReadContext *c, ByteReader *r, const Layout &l, Mesh *m, int32_t index) {
    const char *what = "object";
    const SceneFileHeader &h = c->scene->header;
    bool packed = l.form == RecordForm::Packed;
    read_name(r, l, m);
    if (!read_counts(r, l, m, what, index)) return false;
    m->position = scene_read_vec3(r);
    m->angles = scene_read_vec3(r);
    m->has_reflection = packed ? byte_reader_u8(r) : byte_reader_i32(r);
    // The whole plane table is in the file whatever the number of planes in use, and the count
    // follows it.
    scene_read_floats(r, &m->planes[0][0], MESH_MAX_PLANES * 4);
    // Plain records carry 32 further bytes ahead of the plane count; without the skip every later
    // field would be read from the wrong place.
    if (l.form == RecordForm::Plain) byte_reader_skip(r, 32);
    m->plane_count = packed ? byte_reader_u16(r) : byte_reader_i32(r);
    m->kind = packed ? byte_reader_u16(r) : byte_reader_i32(r);
    // Files up to version 1 have no depth field, so there the mesh keeps the value it was created
    // with.
    if (h.version > 1) m->depth = packed ? byte_reader_u16(r) : byte_reader_i32(r);
    if (m->plane_count > MESH_MAX_PLANES)
        return scene_read_fail("%s %d: %d planes (at most %d)", what, index, m->plane_count, MESH_MAX_PLANES);
    float min[3] = {}, max[3] = {};
    if (packed) read_box(r, min, max);
    // Packed vertices take 6 + 8 = 14 bytes and the others 12 + 8 = 20.
    if (!byte_reader_has_items(r, m->vertex_count, packed ? 14 : 20))
        return scene_read_fail("%s %d: %d vertices do not fit the data", what, index, m->vertex_count);
    for (int32_t v = 0; v < m->vertex_count; v++) {
        MeshVertex &vx = m->vertices[v];
        vx.pos = packed ? read_quantised(r, min, max) : scene_read_vec3(r);
        scene_read_floats(r, vx.uv, 2);
    }
    // Packed faces take the corners plus 2 + 1 + 1 + 2 = 6 bytes, unpacked ones 12 + 4 + 1 + 1 + 2
    // + 4 = 24.
    if (!byte_reader_has_items(r, m->face_count, packed ? (l.wide_indices ? 12 : 6) + 6 : 24))
        return scene_read_fail("%s %d: %d faces do not fit the data", what, index, m->face_count);
    for (int32_t f = 0; f < m->face_count; f++) {
        MeshFace &face = m->faces[f];
        // Main objects are stored face by face in every pack mode, so the columns flag plays no
        // part here.
        if (packed) {
            for (int32_t &corner : face.v) corner = read_index(r, l);
            face.texture = int16_t(byte_reader_u16(r));
            face.mode = byte_reader_u8(r);
            face.mode2 = byte_reader_u8(r);
            face.group = byte_reader_u16(r);
        } else {
            read_unpacked_face_head(r, l.form, face);
            face.mode = byte_reader_u8(r);
            face.mode2 = byte_reader_u8(r);
            byte_reader_skip(r, 2);
            face.group = byte_reader_i32(r);
        }
        face.part = 0;
        // The stored group and mode are still read to keep the position right, but plain files
        // have the group dropped and any mode above 1 turned into 0.
        if (l.form == RecordForm::Plain) {
            face.group = 0;
            if (face.mode > 1) face.mode = 0;
        }
    }
    if (r->failed) return scene_read_fail("%s %d cut short", what, index);
    if (!check_faces(m, what, index)) return false;
    // Every form is completed here, the plain one too, so that later steps
    // never meet an object without normals or bounds.
    mesh_link_faces(m);
    mesh_compute_normals(m, -1);
    m->bound_radius = mesh_bounding_radius(m);
    return true;
}

// ---- Section 14 ----

char *read_block_text(ByteReader *r) {
    // Looks for the terminator within the bytes left in the block before allocating, so the buffer
    // has exactly the size of the text. The caller frees the result with free().
    const uint8_t *start = byte_reader_current(r);
    size_t left = byte_reader_left(r);
    const void *zero = left > 0 ? memchr(start, 0, left) : nullptr;
    if (!zero) {
        // Asks for one byte more than is left, which no reader can supply, as the text has no end
        // inside the block.
        byte_reader_skip(r, left + 1);
        return nullptr;
    }
    size_t n = size_t(static_cast<const uint8_t *>(zero) - start);
    char *text = static_cast<char *>(malloc(n + 1));
    if (!text) return nullptr;
    byte_reader_read(r, text, n + 1);
    return text;
}

// Reads pairs of a set number and its vectors until the number is -1. A set that appears twice
// keeps its last vectors, the earlier ones being deleted. The sets go straight into the scene, so
// they remain there even if the rest of the record fails.
bool read_side_vectors(SceneReadContext *c, ByteReader *r, int32_t slot) {
    for (;;) {
        int32_t k = byte_reader_i32(r);
        // Tested before k is used; it also catches vectors cut short in the previous round.
        if (r->failed) return scene_read_fail("side vectors of object %d cut short", slot);
        if (k == -1) return true;
        if (k < 0 || k >= SCENE_SIDE_VECTOR_SETS)
            return scene_read_fail("object %d: side-vector set %d outside 0-3", slot, k);
        SideVectors *v = new SideVectors();
        for (Vec3 &vec : v->v) vec = scene_read_vec3(r);
        delete c->scene->second_buffers[slot][k];
        c->scene->second_buffers[slot][k] = v;
    }
}

bool read_second_record(SceneReadContext *c, ByteReader *r, const Layout &l, Mesh *m, int32_t slot) {
    const char *what = "added object";
    const SceneFileHeader &h = c->scene->header;
    bool packed = l.form == RecordForm::Packed;
    m->depth = 0;
    m->draw_param = -1.0f;
    read_name(r, l, m);
    // Records without a stored light mode get 2.
    m->light_mode = h.has_light_modes ? byte_reader_i32(r) : 2;
    if (!read_counts(r, l, m, what, slot)) return false;
    m->position = scene_read_vec3(r);
    m->angles = scene_read_vec3(r);
    int32_t frames;
    if (packed) {
        m->kind = byte_reader_u16(r);
        frames = byte_reader_u16(r);
    } else {
        m->kind = byte_reader_i32(r);
        frames = byte_reader_i32(r);
    }
    if (r->failed) return scene_read_fail("%s %d cut short", what, slot);
    if (frames < 0 || frames > kMaxMorphFrames)
        return scene_read_fail("%s %d: %d morph frames (at most %d)", what, slot, frames, kMaxMorphFrames);
    // The bump byte exists when the header has a second face kind and the file is not plain. It
    // decides below whether each face carries a second texture.
    if (h.second_face_kind != 0 && l.form != RecordForm::Plain) m->bump = byte_reader_u8(r) != 0;
    if (h.has_tag_texts) {
        // Plain records come straight from the file and use the capped string reader; the others
        // lie in a block whose end is known. Both return memory for free(), so the mesh can keep
        // either.
        char *text = l.form == RecordForm::Plain ? file_read_cstring(r) : read_block_text(r);
        if (!text) return scene_read_fail("%s %d: tag text without an end", what, slot);
        if (text[0] == '\0') {
            free(text);
        } else {
            free(m->tag_text);
            m->tag_text = text;
        }
        // The side-vector list follows the tag text even when the text is empty, so it has to be
        // read in both cases.
        if (!read_side_vectors(c, r, slot)) return false;
    }
    int32_t vc = m->vertex_count;
    // A still object stores position and uv together for each vertex. A morphing one stores all
    // uvs once, then the positions of each frame in turn.
    if (frames == 0) {
        float min[3] = {}, max[3] = {};
        if (packed) read_box(r, min, max);
        if (!byte_reader_has_items(r, vc, packed ? 14 : 20))
            return scene_read_fail("%s %d: %d vertices do not fit the data", what, slot, vc);
        for (int32_t v = 0; v < vc; v++) {
            m->vertices[v].pos = packed ? read_quantised(r, min, max) : scene_read_vec3(r);
            scene_read_floats(r, m->vertices[v].uv, 2);
        }
    } else {
        if (!byte_reader_has_items(r, vc, 8)) return scene_read_fail("%s %d: %d vertices do not fit the data", what, slot, vc);
        for (int32_t v = 0; v < vc; v++) scene_read_floats(r, m->vertices[v].uv, 2);
        size_t per_frame = packed ? 6 : 12;
        // The product is taken in 64 bits: 512 frames of a large vertex count would not fit in an
        // int32.
        if (!byte_reader_has_items(r, int64_t(frames) * vc, per_frame))
            return scene_read_fail("%s %d: %d frames of %d vertices do not fit the data", what, slot, frames, vc);
        for (int32_t k = 0; k < frames; k++) {
            if (!mesh_alloc_frame(m, k)) return scene_read_fail("%s %d: no memory for morph frames", what, slot);
            float min[3] = {}, max[3] = {};
            // Every packed frame has a box of its own, so its positions are scaled to that frame's
            // extent.
            if (packed) read_box(r, min, max);
            float *frame = m->frames[k];
            for (int32_t v = 0; v < vc; v++) {
                Vec3 p = packed ? read_quantised(r, min, max) : scene_read_vec3(r);
                // Frames are stored with a stride of MESH_FRAME_FLOATS per vertex, of which the
                // first three floats are the position set here.
                float *e = frame + size_t(v) * MESH_FRAME_FLOATS;
                e[0] = p.x;
                e[1] = p.y;
                e[2] = p.z;
            }
        }
        // Set after the last frame has been read, so the count never covers a frame that was not
        // allocated.
        m->frame_count = frames;
    }
    // Affects the packed and float forms; plain faces have a texture2 field regardless.
    bool second_texture = h.second_face_kind != 0 && m->bump;
    for (int32_t f = 0; f < m->face_count; f++) {
        MeshFace &face = m->faces[f];
        if (packed) {
            for (int32_t &corner : face.v) corner = read_index(r, l);
            face.texture = int16_t(byte_reader_u16(r));
            if (second_texture) face.texture2 = int16_t(byte_reader_u16(r));
            // The mode byte is in the file when second_face_kind is 2. Reading it for other kinds
            // would shift all following faces.
            face.mode = h.second_face_kind == 2 ? byte_reader_u8(r) : 0;
        } else if (l.form == RecordForm::Float) {
            for (int32_t &corner : face.v) corner = byte_reader_i32(r);
            face.texture = int16_t(byte_reader_i32(r) & 0xFFFF);
            if (second_texture) face.texture2 = int16_t(byte_reader_i32(r) & 0xFFFF);
            face.mode = h.second_face_kind == 2 ? byte_reader_u8(r) : 0;
        } else {
            for (int32_t &corner : face.v) corner = byte_reader_i32(r);
            face.texture = byte_reader_i16(r);
            face.texture2 = byte_reader_i16(r);
            face.mode = 0;
        }
        face.group = 0;
        face.part = 0;
        // The face size varies with the header and the bump byte, and no size check precedes this
        // loop, so the reader is tested after each face.
        if (r->failed) return scene_read_fail("%s %d: faces cut short", what, slot);
    }
    if (!check_faces(m, what, slot)) return false;
    mesh_link_faces(m);
    mesh_compute_normals(m, -1);
    if (frames > 0) {
        // The file gives a morphing object no separate base positions, so the vertices take those
        // of frame 0.
        for (int32_t v = 0; v < vc; v++) {
            const float *e = m->frames[0] + size_t(v) * MESH_FRAME_FLOATS;
            m->vertices[v].pos = {e[0], e[1], e[2]};
        }
    }
    return true;
}

// ---- Record lists ----

typedef bool (*ReadRecord)(SceneReadContext *c, ByteReader *r, const Layout &l, Mesh *m, int32_t index);
// Moves a finished mesh into its scene slot by releasing the hold. A mesh that is not released is
// destroyed at the end of the round, which the bump split relies on.
typedef bool (*PlaceRecord)(SceneReadContext *c, const Layout &l, MeshHold *hold, int32_t index);

// Reads a section's n records in its block form: one packed block for all of
// them, one per record, or straight from the file.
bool read_records(SceneReadContext *c, const Layout &l, bool per_record_blocks, const char *what, ReadRecord read,
                  PlaceRecord place, const char *step, float base, int32_t *count_out) {
    ByteReader *file = c->file;
    // Declared outside the branch because inner reads from this block's memory through the whole
    // loop.
    SceneBlock all;
    ByteReader inner;
    ByteReader *source = file;
    int32_t n;
    if (l.form != RecordForm::Plain && !per_record_blocks) {
        if (!scene_read_packed_block(file, &all, what)) return false;
        inner = all.reader();
        source = &inner;
        // In the single-block form the count lies inside the block, 16 bits when packed (even in
        // pack mode 4) and 32 in float files. Otherwise it stands in the file itself as an int32.
        n = l.form == RecordForm::Packed ? byte_reader_u16(&inner) : byte_reader_i32(&inner);
    } else {
        n = byte_reader_i32(file);
    }
    if (!scene_read_count(source, n, SCENE_MAX_OBJECTS, what)) return false;
    *count_out = n;
    // count_out is already set here, so a caller learns the stored count even if one of the
    // records fails.
    for (int32_t i = 0; i < n; i++) {
        progress(c, l, step, base, i, n);
        MeshHold hold;
        if (l.form != RecordForm::Plain && per_record_blocks) {
            // Lives for one round, so one unpacked record at a time is in memory.
            SceneBlock one;
            if (!scene_read_packed_block(file, &one, what)) return false;
            ByteReader r = one.reader();
            if (!read(c, &r, l, hold.mesh, i)) return false;
        } else if (!read(c, source, l, hold.mesh, i)) {
            return false;
        }
        if (!place(c, l, &hold, i)) return false;
    }
    return true;
}

bool place_main(SceneReadContext *c, const Layout &l, MeshHold *hold, int32_t slot) {
    SceneRecord *s = c->scene;
    Mesh *m = hold->mesh;
    if (l.form == RecordForm::Packed && s->header.lit_geometry_kind != 0 && text_has_substring("UNDERWATER", m->name) &&
        s->first_split[slot]) {
        // For packed files that pass the UNDERWATER name test, faces of the lighting geometry in
        // the same slot that have no lightmap block are given block 1. This needs the lighting
        // geometry to be in place already.
        Mesh *split = s->first_split[slot];
        for (int32_t f = 0; f < split->face_count; f++)
            if (split->faces[f].lightmap_block == 0) split->faces[f].lightmap_block = 1;
    }
    mesh_destroy(s->first_set[slot]);
    s->first_set[slot] = hold->release();
    // Raised with each placed record, so after a failure the count covers exactly the objects that
    // were stored.
    s->first_count = slot + 1;
    return true;
}

bool place_second(SceneReadContext *c, const Layout &, MeshHold *hold, int32_t slot) {
    SceneRecord *s = c->scene;
    mesh_destroy(s->second_set[slot]);
    s->second_set[slot] = hold->release();
    s->second_count = slot + 1;
    return true;
}

// ---- Lightmaps ----

int32_t filter_of(int32_t filter_kind, bool three_byte) {
    // The number handed to scene_read_filtered_block. The texel width matters for filter kind 2
    // alone: 4 for three-byte texels, 3 for four-byte ones.
    if (filter_kind == 1) return 2;
    if (filter_kind == 2) return three_byte ? 4 : 3;
    return 0;
}

// Numbers outside the map are ignored, so callers may pass results such as -1. The 64-bit type
// keeps a sum near the int32 limit from wrapping.
void mark(std::vector<uint8_t> *used, int64_t block) {
    if (block >= 0 && block < int64_t(used->size())) (*used)[size_t(block)] = 1;
}

// Form 5: the blocks that faces of the lighting geometry name.
std::vector<uint8_t> used_map(SceneRecord *s, int32_t n) {
    std::vector<uint8_t> used(size_t(n), 0);
    // The first eight blocks are kept whether or not a face names them; with fewer than eight
    // blocks, mark drops the excess.
    for (int32_t b = 0; b < 8; b++) mark(&used, b);
    for (int32_t i = 0; i < s->first_count; i++) {
        const Mesh *m = s->first_split[i];
        if (!m) continue;
        for (int32_t f = 0; f < m->face_count; f++) {
            int64_t d = m->faces[f].direction_block;
            int64_t l = m->faces[f].lightmap_block;
            if (d >= n) continue;
            mark(&used, d);
            // The distance from direction block to lightmap block selects which neighbours are
            // kept too. With d = 20 and l = 22 the distance is 2, row 3 applies, and blocks 19, 21
            // and 22 are marked besides 20.
            int64_t offset = l - d;
            static const int8_t kFurther[8][8] = {
                {-1}, {}, {1}, {-1, 1, 2}, {3}, {3, 4}, {1, 3, 5}, {-1, 1, 2, 3, 4, 5, 6}};
            // The number of entries in use per row. Short rows are filled up with zeros, which
            // must not be taken for offsets.
            static const int8_t kCount[8] = {1, 0, 1, 3, 1, 2, 3, 7};
            // Distance -1 uses row 0 and distances 1 to 6 use rows 2 to 7. For any other distance,
            // 0 included, the direction block alone is marked.
            int64_t row = offset == -1 ? 0 : (offset >= 1 && offset <= 6 ? offset + 1 : -1);
            if (row < 0) continue;
            for (int k = 0; k < kCount[row]; k++) mark(&used, d + kFurther[row][k]);
        }
    }
    return used;
}

}  // namespace

// The word 0x35005, for example, splits into texture 5, group 2, mode 1 and mode2 3. Bits 20 and
// up are ignored.
SceneFaceWord scene_decode_face_word(uint32_t word) {
    return {int32_t(word & 0x7FF), int32_t((word >> 11) & 0x7), int32_t((word >> 14) & 0x3),
            int32_t((word >> 16) & 0xF)};
}

char *file_read_cstring(ByteReader *file) {
    const size_t kBuffer = 4096;
    const size_t kKept = 4094;
    // Zero-filled, which supplies the terminator: at most 4094 of the 4096 bytes are written.
    char *text = static_cast<char *>(calloc(kBuffer, 1));
    if (!text) return nullptr;
    size_t n = 0;
    for (;;) {
        uint8_t byte = byte_reader_u8(file);
        if (file->failed) {
            free(text);
            return nullptr;
        }
        if (byte == 0) break;
        // Reading goes on after the buffer is full, so the file still ends up just behind the
        // terminator.
        if (n < kKept) text[n++] = char(byte);
    }
    return text;
}

bool scene_read_lit_geometry(SceneReadContext *c) {
    const SceneFileHeader &h = c->scene->header;
    // Has to come before layout_of, which would treat an unknown mode as unpacked.
    if (!pack_mode_known(h)) return scene_read_fail("unknown pack mode %d", h.pack_mode);
    if (h.version == 0) return scene_read_fail("lighting geometry without a main object set");
    Layout l = layout_of(h);
    int32_t n = 0;
    bool ok = read_records(c, l, h.version > 2, "lighting geometry", read_lit_record, place_lit_record, "objects...",
                           0.0f, &n);
    // Stored on failure as well: 0 if the count itself could not be read, otherwise the stored
    // count, in which case later slots may hold no new mesh. used_map skips null slots for its
    // part.
    c->scene->first_count = n;
    return ok;
}

bool scene_read_main_objects(SceneReadContext *c) {
    SceneRecord *s = c->scene;
    const SceneFileHeader &h = s->header;
    if (!pack_mode_known(h)) return scene_read_fail("unknown pack mode %d", h.pack_mode);
    scene_report_progress(s, "objects...", 0.3f);
    // Saved before the reset, because place_main counts first_count up again from zero.
    int32_t lit_count = s->first_count;
    s->first_count = 0;
    Layout l = layout_of(h);
    int32_t n = 0;
    if (!read_records(c, l, h.version > 2, "objects", read_main_record, place_main, "objects...", 0.3f, &n))
        return false;
    // Object i and lighting geometry i share slot i, so with lighting geometry present the two
    // counts must agree.
    if (h.lit_geometry_kind != 0 && n != lit_count)
        return scene_read_fail("%d objects for %d lighting geometries", n, lit_count);
    return true;
}

bool scene_read_second_objects(SceneReadContext *c) {
    SceneRecord *s = c->scene;
    const SceneFileHeader &h = s->header;
    if (!pack_mode_known(h)) return scene_read_fail("unknown pack mode %d", h.pack_mode);
    scene_report_progress(s, "objects added...", 0.4f);
    s->second_count = 0;
    Layout l = layout_of(h);
    int32_t n = 0;
    // This section has its own version number to choose between one block per record and one for
    // all.
    return read_records(c, l, h.second_set_version >= 2, "added objects", read_second_record, place_second,
                        "lightmaps...", 0.4f, &n);
}

bool scene_read_lightmaps(SceneReadContext *c) {
    SceneRecord *s = c->scene;
    SceneFileHeader &h = s->header;
    ByteReader *r = c->file;
    // Taken before the header can be changed below.
    int32_t form = h.lightmap_kind;
    scene_report_progress(s, "lightmaps...", 0.1f);
    int32_t size = byte_reader_i32(r);
    int32_t n = byte_reader_i32(r);
    if (r->failed) return scene_read_fail("lightmap section cut short");
    // An empty section clears both kinds in the scene's header, so a later main object section no
    // longer asks for matching lighting geometry. The size is not checked in this case.
    if (n == 0) {
        h.lightmap_kind = 0;
        h.lit_geometry_kind = 0;
        return true;
    }
    if (size < 4 || size > 128) return scene_read_fail("lightmap size %d outside 4-128", size);
    if (n < 0) return scene_read_fail("%d lightmap blocks", n);
    if (form == 3 || form == 5) s->lightmap_size = size;
    const SceneFileSink *sink = c->sink;
    if (sink && sink->lightmaps_begin) sink->lightmaps_begin(sink->user, form, size, n);
    std::vector<uint8_t> used;
    bool filter_used = form == 5 && h.lit_geometry_kind > 1;
    // Needs first_count and first_split from the lighting geometry section.
    if (filter_used) used = used_map(s, n);
    // At least 1, as the modulo below would otherwise divide by zero for fewer than five blocks.
    int32_t every = std::max(1, n / 5);
    int32_t since_report = 0;
    std::vector<uint8_t> texels;
    for (int32_t i = 0; i < n; i++) {
        if (form != 5 && i % every == 0) scene_report_progress(s, "lightmaps...", 0.1f + 0.2f * float(i) / float(n));
        // Forms without a stored size code use the full size.
        int32_t code = 4;
        if (form == 3 || form == 5) {
            code = byte_reader_i32(r);
            if (r->failed) return scene_read_fail("lightmap block %d cut short", i);
            if (code != 1 && code != 2 && code != 4) return scene_read_fail("lightmap block %d: size code %d", i, code);
        }
        // The code gives the side in quarters of the section's size: with size 128, codes 1, 2 and
        // 4 give 32, 64 and 128. The lower limit of 4 on size keeps the side at 1 or more.
        int32_t side = code * size / 4;
        size_t count = size_t(side) * size_t(side);
        int32_t bytes = 4;
        if (form == 1) {
            texels.resize(count * 4);
            byte_reader_read(r, texels.data(), texels.size());
            if (r->failed) return scene_read_fail("lightmap block %d cut short", i);
        } else if (form == 2 || (form == 3 && !h.lightmap_24bit)) {
            SceneBlock block;
            if (!scene_read_filtered_block(r, filter_of(h.filter_kind, false), count * 4, &block, "lightmap block"))
                return false;
            texels.assign(block.data, block.data + count * 4);
        } else if (form == 3) {
            SceneBlock block;
            if (!scene_read_filtered_block(r, filter_of(h.filter_kind, true), count * 3, &block, "lightmap block"))
                return false;
            texels.resize(count * 4);
            // Three-byte texels are widened to four with the last byte at 255, so form 3 reaches
            // the sink in one layout.
            for (size_t t = 0; t < count; t++) {
                memcpy(&texels[t * 4], block.data + t * 3, 3);
                texels[t * 4 + 3] = 255;
            }
        } else {
            // The remaining forms, 5 among them, stay at three bytes per texel, and the sink is
            // told so through bytes.
            bytes = 3;
            texels.resize(count * 3);
            byte_reader_read(r, texels.data(), texels.size());
            if (r->failed) return scene_read_fail("lightmap block %d cut short", i);
        }
        // A dropped block still takes its place in the atlases: block numbers
        // are positions in the renderer's block list.
        bool keep = !filter_used || used[size_t(i)];
        // An unused block has still been read, to move the file on, and reaches the sink with null
        // texels. The texel buffer is used again for the next block, so a sink that wants the data
        // later must copy it.
        if (sink && sink->lightmap_block)
            sink->lightmap_block(sink->user, i, code, side, keep ? texels.data() : nullptr, bytes);
        // Form 5 reports after the block and at a wider interval: with n = 20, every is 4 and the
        // reports come after blocks 4, 9, 14 and 19.
        if (form == 5 && ++since_report == every + 1) {
            since_report = 0;
            scene_report_progress(s, "lightmaps...", 0.1f + 0.2f * float(i) / float(n));
        }
    }
    return true;
}
