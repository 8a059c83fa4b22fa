// The chunked model format "QOV3Dv1.1": after a 37-byte header, two packed
// blocks (raw DEFLATE, no filter) whose inflated bytes, joined, form a stream
// of chunks. A chunk is a 4-character tag and its payload; no chunk carries its
// length, so every payload is parsed completely, and any read that would leave
// the stream rejects the whole file.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "base/file_reader.h"
#include "base/log.h"
#include "geometry/mesh_group_mapping.h"
#include "geometry/model.h"
#include "geometry/model_internal.h"

namespace {

// Decodes a chunked model file into a model. model_parse_chunked checks the magic, inflates two
// packed blocks, joins them and lets a ChunkReader walk the result, choosing a handler for each
// tag. Handlers share one cursor and find or create objects by id, so several chunks can fill the
// same object. Order in the stream matters: INFO values are copied into objects by later MESH and
// ANIM chunks, and morph frames need the mesh to be there already. A failure marks the cursor,
// stops the walk and is logged once with the chunk's tag and offset; model_load_with keeps a
// half-read result away from the caller's model.
constexpr char kMagic[] = "QOV3Dv1.1";
// Leaves out the terminator of kMagic, which is not in the file.
constexpr size_t kMagicSize = 9;
constexpr size_t kHeaderSize = 37;  // magic, 4 and 24 bytes not used

constexpr uint32_t kMeshSkin = 4;      // MESH: skin records follow the faces
constexpr uint32_t kMeshNoData = 8;    // MESH: the node record only
// The same bit has a different effect per chunk type, so test it only together with the tag.
constexpr uint32_t kWithFrames = 0x40;  // ANI2 / ANI3 / ANIM: frame data follows; LIGH: 4 more bytes
// When both key bits are set, rotation wins; see anim_keys.
constexpr uint32_t kRotationKeys = 1;
constexpr uint32_t kPositionKeys = 2;

// k = 1/1023: a 10-bit value scaled to 0..1.
constexpr float kTenBitScale = 0.0009775171f;

// Tags in the stream carry no terminator, so exactly four bytes are compared and name must have at
// least four characters.
bool tag_is(const char tag[4], const char *name) { return memcmp(tag, name, 4) == 0; }

// (a, b, c, d) as stored (x, y, z, w) into w, x, y, z divided by the length.
// A zero quaternion, which cannot be normalised, becomes the identity.
void store_rotation(float out[4], float x, float y, float z, float w) {
    float length = sqrtf(w * w + x * x + y * y + z * z);
    // Written as a negated comparison so that a NaN length is caught as well. The second test
    // covers components so large that their squares overflow to infinity.
    if (!(length > 0.0f) || !std::isfinite(length)) {
        out[0] = 1.0f;
        out[1] = out[2] = out[3] = 0.0f;
        return;
    }
    // For a stored (0, 0, 0, 2) the length is 2 and the result is (1, 0, 0, 0).
    out[0] = w / length;
    out[1] = x / length;
    out[2] = y / length;
    out[3] = z / length;
}

void read_rotation(ByteReader *c, float out[4]) {
    // The components are read into named variables first because the order in which function
    // arguments are evaluated is not fixed, while the file order is x, y, z, w.
    float x = byte_reader_f32(c), y = byte_reader_f32(c), z = byte_reader_f32(c);
    float w = byte_reader_f32(c);
    store_rotation(out, x, y, z, w);
}

void read_floats(ByteReader *c, float *out, int n) {
    for (int i = 0; i < n; i++) out[i] = byte_reader_f32(c);
}

// Takes ten floats, 40 bytes. Nothing is checked here; the caller tests the cursor afterwards.
void read_placement(ByteReader *c, ModelPlacement *p) {
    read_floats(c, p->position, 3);
    read_rotation(c, p->rotation);
    read_floats(c, p->scale, 3);
}

// Walks one joined stream. The model and the cursor are borrowed and must outlive the reader.
// Handlers return true with the cursor just behind their payload, or false after a failure, and
// then reading stops.
struct ChunkReader {
    Model *model;
    ByteReader *c;
    const char *error = nullptr;  // what went wrong, for the one report line

    // Keeps the first message, so an outer "MESH data" does not hide an inner "MESH face corner
    // out of range". Returning false lets callers write return fail(...).
    bool fail(const char *what) {
        if (!error) error = what;
        c->failed = true;
        return false;
    }

    // An unknown id creates an object, even from an animation chunk. Call it after testing the
    // cursor, or a truncated id would add a stray object. Ids above INT32_MAX turn negative in the
    // cast but still match themselves.
    ModelObject *object(uint32_t id) {
        return model_object_find_or_append(&model->objects, static_cast<int32_t>(id));
    }

    // ---- Simple chunks ----

    bool material() {
        ModelMaterial m;
        for (int32_t &v : m.values) v = byte_reader_i32(c);
        if (c->failed) return fail("MAT_ truncated");
        list_append(&model->materials, m);
        return true;
    }

    // Values go through a local array so that a truncated chunk leaves model->info alone. Objects
    // copy these values when their own chunk is read, so a later INFO does not change earlier
    // objects.
    bool info() {
        int32_t values[3];
        for (int32_t &v : values) v = byte_reader_i32(c);
        if (c->failed) return fail("INFO truncated");
        memcpy(model->info, values, sizeof values);
        return true;
    }

    bool texture(bool full) {
        ModelTexture t;
        t.id = byte_reader_i32(c);
        t.file_name = model_read_cstring(c);
        // These defaults are what a short TEX_ record ends up with. TE2_ replaces them with 88
        // more bytes: two int32, four floats and a 16-float matrix.
        t.tex_a = 8;
        t.tex_b = 8;
        t.tex_floats[0] = 0.0f;
        t.tex_floats[1] = 0.0f;
        t.tex_floats[2] = 1.0f;
        t.tex_floats[3] = 1.0f;
        mat4_identity(&t.tex_matrix);
        if (full) {
            t.tex_a = byte_reader_i32(c);
            t.tex_b = byte_reader_i32(c);
            read_floats(c, t.tex_floats, 4);
            read_floats(c, t.tex_matrix.m, 16);
        }
        if (c->failed) {
            // The name may be null here if reading it was what failed; free accepts that.
            free(t.file_name);
            return fail(full ? "TE2_ truncated" : "TEX_ truncated");
        }
        // The list keeps its own copy of the name.
        model_texture_append(&model->textures, t);
        free(t.file_name);
        return true;
    }

    bool camera() {
        uint32_t flags = byte_reader_u32(c);
        byte_reader_skip(c, 8);
        uint32_t id = byte_reader_u32(c);
        // Tested before the object lookup, so that a truncated record does not create an object.
        if (c->failed) return fail("CAM_ truncated");
        ModelObject *o = object(id);
        o->flags = static_cast<int32_t>(flags);
        model_read_node(c, o);
        byte_reader_skip(c, 12);
        return c->failed ? fail("CAM_ truncated") : true;
    }

    bool light() {
        uint32_t flags = byte_reader_u32(c);
        uint32_t id = byte_reader_u32(c);
        if (c->failed) return fail("LIGH truncated");
        ModelObject *o = object(id);
        o->flags = static_cast<int32_t>(flags);
        model_read_node(c, o);
        // The optional 4 bytes come before the fixed 20. Chunks carry no length, so skipping the
        // wrong amount would make the next tag unreadable.
        if (flags & kWithFrames) byte_reader_skip(c, 4);
        byte_reader_skip(c, 20);
        return c->failed ? fail("LIGH truncated") : true;
    }

    // ---- MESH ----

    bool read_vertices(Mesh *mesh) {
        for (int32_t i = 0; i < mesh->vertex_count; i++) {
            MeshVertex &v = mesh->vertices[i];
            v.pos.x = byte_reader_f32(c);
            v.pos.y = byte_reader_f32(c);
            v.pos.z = byte_reader_f32(c);
            v.uv[0] = byte_reader_f32(c);
            v.uv[1] = byte_reader_f32(c);
            for (float &k : v.colour) k = 1.0f;
        }
        // One test after the loop is enough, because the failed mark on the cursor stays set. It
        // sets no message, so read_mesh supplies one.
        return !c->failed;
    }

    bool read_faces(Mesh *mesh) {
        for (int32_t f = 0; f < mesh->face_count; f++) {
            MeshFace &face = mesh->faces[f];
            for (int k = 0; k < 3; k++) {
                face.v[k] = byte_reader_i32(c);
                // Later steps index the vertex array with these corners, so a bad one must be
                // refused before faces are linked.
                if (face.v[k] < 0 || face.v[k] >= mesh->vertex_count) return fail("MESH face corner out of range");
            }
            // The group is kept only until the normals are made; read_mesh then sets it to 0.
            face.group = byte_reader_i32(c);
            face.texture = static_cast<int16_t>(byte_reader_i32(c));
            face.mode = 0;
        }
        return c->failed ? fail("MESH truncated") : true;
    }

    // Skin records (per vertex: int32 n, n x 12 and n x 12 bytes; then int32 m
    // and m x 8 bytes): nothing uses them, they are read past.
    bool skip_skin(int32_t vertex_count) {
        int32_t n = byte_reader_i32(c);
        // A negative first value means no skin records, and the second count is then absent as
        // well.
        if (n < 0) return !c->failed;
        // Testing the cursor in the loop stops a truncated stream at once instead of running
        // through the remaining vertices.
        for (int32_t i = 0; i < vertex_count && !c->failed; i++) {
            int32_t count = byte_reader_i32(c);
            if (count < 0) return fail("MESH skin record with a negative count");
            // The two arrays of 12 bytes per entry are skipped together: a count of 3 skips 72
            // bytes.
            byte_reader_skip(c, size_t(count) * 24);
        }
        int32_t m = byte_reader_i32(c);
        if (m >= 0) byte_reader_skip(c, size_t(m) * 8);
        return c->failed ? fail("MESH skin records truncated") : true;
    }

    // V < 0 means the chunk carries no mesh.
    bool read_mesh(ModelObject *o, uint32_t flags) {
        int32_t vertex_count = byte_reader_i32(c);
        Mesh *mesh = nullptr;
        if (vertex_count >= 0) {
            int32_t face_count = byte_reader_i32(c);
            // A vertex is five floats and a face five int32, 20 bytes either way: 3 vertices and 1
            // face need 80 bytes. Checking first keeps a false count from causing a huge
            // allocation.
            if (c->failed || face_count < 0 ||
                !byte_reader_has(c, (size_t(vertex_count) + size_t(face_count)) * 20))
                return fail("MESH counts beyond the chunk stream");
            mesh = model_new_mesh(vertex_count, face_count);
            if (!mesh) return fail("MESH data");
            mesh->position = {o->placement.position[0], o->placement.position[1], o->placement.position[2]};
            if (!read_vertices(mesh) || !read_faces(mesh)) {
                mesh_destroy(mesh);
                return fail("MESH data");
            }
        }
        // Skin data follows the flag, not the mesh, so it has to be read past even when the vertex
        // count was negative; it then has no per-vertex records.
        if ((flags & kMeshSkin) && !skip_skin(vertex_count > 0 ? vertex_count : 0)) {
            mesh_destroy(mesh);
            return false;
        }
        if (!mesh) return true;
        mesh_link_faces(mesh);
        // Both variants work with the face groups from the file, so this must happen before the
        // groups are cleared below.
        if (model->group_normals == 0)
            mesh_compute_frame_and_group_normals(mesh);
        else
            mesh_compute_normals_by_group(mesh);
        for (int32_t f = 0; f < mesh->face_count; f++) {
            mesh->faces[f].group = 0;
            mesh->faces[f].mode = 0;
        }
        model_object_set_mesh(o, mesh);
        return true;
    }

    bool mesh_chunk() {
        uint32_t flags = byte_reader_u32(c);
        uint32_t id = byte_reader_u32(c);
        if (c->failed) return fail("MESH truncated");
        ModelObject *o = object(id);
        o->flags = static_cast<int32_t>(flags);
        o->info_a = model->info[0];
        o->info_b = model->info[1];
        model_read_node(c, o);
        if (c->failed) return fail("MESH node truncated");
        // The object keeps a mesh it got from an earlier chunk; only the flags, info values and
        // node data are updated.
        if (flags & kMeshNoData) return true;
        return read_mesh(o, flags);
    }

    // ---- Morph frames and keys ----

    // Checks that frame data of `frames` x `vertex_count` vertices of
    // `bytes_per_vertex` bytes can go to the object's mesh.
    bool check_frames(ModelObject *o, uint32_t frames, uint32_t vertex_count, size_t bytes_per_vertex,
                      const char *tag) {
        // The tag argument is the whole message used for a truncated chunk, not the four
        // characters.
        if (c->failed) return fail(tag);
        if (!o->mesh) return fail("morph frames for an object without a mesh");
        // Compared as 64-bit values so that a count above INT32_MAX does not turn negative.
        if (int64_t(vertex_count) != o->mesh->vertex_count) return fail("morph frame vertex count differs from the mesh");
        if (frames > uint32_t(MESH_MAX_FRAMES)) return fail("more morph frames than a mesh holds");
        // Comes last because the earlier tests have bounded both factors of the product. Once it
        // passes, the frame readers need no checks of their own.
        if (!byte_reader_has(c, size_t(frames) * vertex_count * bytes_per_vertex)) return fail(tag);
        return true;
    }

    // Replaces the mesh's frames by `frames` new ones; the caller fills them.
    bool new_frames(Mesh *mesh, uint32_t frames) {
        // The old frames go first, so the frame count the readers loop over covers just the new
        // ones.
        mesh_free_frames(mesh);
        for (uint32_t k = 0; k < frames; k++)
            if (!mesh_alloc_frame(mesh, static_cast<int32_t>(k))) return fail("no memory for morph frames");
        return true;
    }

    // Fills only the first three floats of an entry; entries lie MESH_FRAME_FLOATS apart. The loop
    // bounds come from the mesh, which new_frames has just prepared.
    void read_float_frames(Mesh *mesh) {
        for (int32_t k = 0; k < mesh->frame_count; k++)
            for (int32_t i = 0; i < mesh->vertex_count; i++) read_floats(c, mesh->frames[k] + size_t(i) * MESH_FRAME_FLOATS, 3);
    }

    void read_packed_frames(Mesh *mesh, const float box[6]) {
        for (int32_t k = 0; k < mesh->frame_count; k++)
            for (int32_t i = 0; i < mesh->vertex_count; i++) {
                uint32_t w = byte_reader_u32(c);
                float *e = mesh->frames[k] + size_t(i) * MESH_FRAME_FLOATS;
                // Bits 20 to 29 hold x, 10 to 19 y and 0 to 9 z; the top two bits are ignored.
                uint32_t packed[3] = {(w >> 20) & 1023u, (w >> 10) & 1023u, w & 1023u};
                // The box holds the lower corner in 0..2 and the opposite one in 3..5. With -1 and
                // 1 on an axis, 0 gives -1, 1023 gives about 1 and 512 gives -1 + 512 * 2 / 1023,
                // about 0.001.
                for (int a = 0; a < 3; a++) e[a] = box[a] + float(packed[a]) * (box[a + 3] - box[a]) * kTenBitScale;
            }
    }

    // ANI2 (packed = true) and ANI3.
    bool frames_chunk(bool packed) {
        const char *tag = packed ? "ANI2 truncated" : "ANI3 truncated";
        uint32_t id = byte_reader_u32(c);
        uint32_t frames = byte_reader_u32(c);
        byte_reader_skip(c, 4);
        uint32_t flags = byte_reader_u32(c);
        if (c->failed) return fail(tag);
        ModelObject *o = object(id);
        // Without the flag the payload ends here; the object exists afterwards, but its frames are
        // left as they were.
        if (!(flags & kWithFrames)) return true;
        uint32_t name_length = byte_reader_u32(c);
        uint32_t vertex_count = byte_reader_u32(c);
        if (!byte_reader_has(c, name_length)) return fail(tag);
        // Points into the joined stream, which stays allocated until read_all has returned, so the
        // text can be copied after the later checks.
        const uint8_t *names = c->data + c->pos;
        byte_reader_skip(c, name_length);
        float box[6] = {};
        if (packed) read_floats(c, box, 6);
        // Must pass before anything in the mesh is replaced; it also guarantees that o->mesh is
        // not null.
        if (!check_frames(o, frames, vertex_count, packed ? 4 : 12, tag)) return false;
        Mesh *mesh = o->mesh;
        // The length is widened before adding 1, so the largest uint32 does not wrap to 0 where
        // size_t is 64 bits.
        char *text = static_cast<char *>(malloc(size_t(name_length) + 1));
        if (!text) return fail("no memory for frame names");
        memcpy(text, names, name_length);
        text[name_length] = '\0';
        free(mesh->tag_text);
        mesh->tag_text = text;
        if (!new_frames(mesh, frames)) return false;
        if (packed)
            read_packed_frames(mesh, box);
        else
            read_float_frames(mesh);
        // The byte length is stored because a name block with zero bytes inside is copied whole,
        // and strlen would stop at the first one.
        o->anim_value = static_cast<int32_t>(name_length);
        o->anim_count = static_cast<int32_t>(frames);
        return true;
    }

    // The frame form of ANIM: an int32 value and a vertex count, then plain floats as in ANI3, but
    // without a name block. The mesh's tag text is therefore left alone.
    bool anim_frames(ModelObject *o, uint32_t count) {
        int32_t value = byte_reader_i32(c);
        uint32_t vertex_count = byte_reader_u32(c);
        if (!check_frames(o, count, vertex_count, 12, "ANIM truncated")) return false;
        if (!new_frames(o->mesh, count)) return false;
        read_float_frames(o->mesh);
        o->anim_value = value;
        o->anim_count = static_cast<int32_t>(count);
        return true;
    }

    static void ensure_position(ModelKey *key) {
        if (key->position) return;
        key->position = static_cast<float *>(calloc(3, sizeof(float)));
    }

    // A new rotation starts as the identity rather than four zeros, so a key that only receives a
    // position still holds a valid rotation.
    static void ensure_rotation(ModelKey *key) {
        if (key->rotation) return;
        key->rotation = static_cast<float *>(calloc(4, sizeof(float)));
        if (key->rotation) key->rotation[0] = 1.0f;
    }

    bool anim_keys(ModelObject *o, uint32_t count, uint32_t flags) {
        // Each record begins with a 4-byte id. Rotation only makes 4 + 16 = 20 bytes, position
        // only 4 + 12 = 16, and neither bit means both values, 4 + 12 + 16 = 32. With both bits
        // set the record is rotation only.
        size_t record = (flags & kRotationKeys) ? 20 : (flags & kPositionKeys) ? 16 : 32;
        if (!byte_reader_has(c, size_t(count) * record)) return fail("ANIM keys truncated");
        o->anim_value = model->info[2];
        std::unordered_map<int32_t, ModelKey *> by_id;
        // Going from last to first lets earlier keys overwrite later ones. The map saves a walk
        // through the list for each record.
        for (ModelKey *k = o->keys.last; k; k = k->prev) by_id[k->id] = k;  // the first key of an id wins
        for (uint32_t n = 0; n < count; n++) {
            int32_t key_id = static_cast<int32_t>(byte_reader_u32(c));
            // A reference into the map: an unseen id gets a null entry, which the next line fills,
            // so a repeated id within the chunk finds the same key.
            ModelKey *&key = by_id[key_id];
            if (!key) key = model_key_append(&o->keys, key_id);
            float position[3] = {0.0f, 0.0f, 0.0f};
            float rotation[4] = {1.0f, 0.0f, 0.0f, 0.0f};
            bool has_position = !(flags & kRotationKeys);
            bool has_rotation = (flags & kRotationKeys) || !(flags & kPositionKeys);
            if (has_position) read_floats(c, position, 3);
            if (has_rotation) read_rotation(c, rotation);
            // Both arrays are made whatever the chunk carries. A rotation-only chunk followed by a
            // position-only chunk with the same ids thus builds complete keys, since only the
            // value present is copied below.
            ensure_position(key);
            ensure_rotation(key);
            if (!key->position || !key->rotation) return fail("no memory for keys");
            if (has_position) memcpy(key->position, position, sizeof position);
            if (has_rotation) memcpy(key->rotation, rotation, sizeof rotation);
        }
        // Counts the records of this chunk, not distinct keys: three records with one id give 3
        // here but a single key in the list.
        o->anim_count = static_cast<int32_t>(count);
        return true;
    }

    bool anim_chunk() {
        uint32_t id = byte_reader_u32(c);
        uint32_t count = byte_reader_u32(c);
        byte_reader_skip(c, 4);
        uint32_t flags = byte_reader_u32(c);
        if (c->failed) return fail("ANIM truncated");
        ModelObject *o = object(id);
        // The same count field means frames in one case and keys in the other.
        if (flags & kWithFrames) return anim_frames(o, count);
        return anim_keys(o, count, flags);
    }

    // The payload of one chunk; an unknown tag has none.
    bool chunk(const char tag[4]) {
        if (tag_is(tag, "HDR_")) {
            byte_reader_skip(c, 24);
            return !c->failed || fail("HDR_ truncated");
        }
        if (tag_is(tag, "MAT_")) return material();
        if (tag_is(tag, "INFO")) return info();
        if (tag_is(tag, "TEX_")) return texture(false);
        if (tag_is(tag, "TE2_")) return texture(true);
        if (tag_is(tag, "ANI2")) return frames_chunk(true);
        if (tag_is(tag, "ANI3")) return frames_chunk(false);
        if (tag_is(tag, "ANIM")) return anim_chunk();
        if (tag_is(tag, "CAM_")) return camera();
        if (tag_is(tag, "LIGH")) return light();
        if (tag_is(tag, "MESH")) return mesh_chunk();
        // Nothing is consumed, so the four bytes after an unknown tag are taken as the next tag.
        return true;
    }

    // The precision in %.4s is required because the tag has no terminator. The offset counts from
    // the start of the joined, inflated stream, not of the file.
    bool report(const char *tag, size_t start) {
        log_message("geometry", "model: chunk %.4s at stream offset %zu: %s", tag, start, error ? error : "bad data");
        return false;
    }

    // Reads chunks until ENDF or the end of the stream.
    bool read_all() {
        // At least the tag is consumed in each round, so the loop ends. An empty stream is
        // accepted and yields no objects.
        while (c->pos < c->size) {
            size_t start = c->pos;
            if (!byte_reader_has(c, 4)) {
                fail("a partial chunk tag at the end of the stream");
                return report("????", start);
            }
            char tag[4];
            byte_reader_read(c, tag, 4);
            // Bytes after ENDF are not looked at.
            if (tag_is(tag, "ENDF")) break;
            if (!chunk(tag)) return report(tag, start);
        }
        return true;
    }
};

}  // namespace

// ---- Stream pieces ----

char *model_read_cstring(ByteReader *cursor) {
    // Also keeps the pointer arithmetic below away from an empty stream, whose data is null.
    if (!byte_reader_has(cursor, 1)) {
        cursor->failed = true;
        return nullptr;
    }
    const uint8_t *start = cursor->data + cursor->pos;
    size_t available = cursor->size - cursor->pos;
    const void *terminator = memchr(start, 0, available);
    if (!terminator) {
        cursor->failed = true;
        return nullptr;
    }
    size_t length = static_cast<size_t>(static_cast<const uint8_t *>(terminator) - start);
    size_t kept = length < size_t(MODEL_TEXT_MAX) ? length : size_t(MODEL_TEXT_MAX);
    char *text = static_cast<char *>(malloc(kept + 1));
    if (!text) {
        cursor->failed = true;
        return nullptr;
    }
    memcpy(text, start, kept);
    text[kept] = '\0';
    // Advances by the full length, not the kept one, so the next field is read from the right
    // place: a text of 3000 characters keeps 2047 and moves the cursor by 3001.
    cursor->pos += length + 1;
    return text;
}

// Reports failure only through the cursor, which callers must test. By then the name and parent
// may already have changed.
void model_read_node(ByteReader *cursor, ModelObject *object) {
    char *name = model_read_cstring(cursor);
    if (!name) return;
    free(object->name);
    // The heap text is handed over without another copy; the object frees it later.
    object->name = name;
    object->parent = byte_reader_i32(cursor);
    // Read into locals so that a truncated record does not leave half a placement in the object.
    ModelPlacement placement, rest;
    read_placement(cursor, &placement);
    read_placement(cursor, &rest);
    if (cursor->failed) return;
    object->placement = placement;
    object->rest = rest;
}

bool model_read_packed_block(PackedBlock *block, ByteReader *cursor, uint8_t **raw, int32_t *raw_size) {
    // The block's data must be null or from malloc when this is called.
    free(block->data);
    block->data = nullptr;
    *raw = nullptr;
    *raw_size = 0;
    uint32_t packed_length = byte_reader_u32(cursor);
    uint32_t size = byte_reader_u32(cursor);
    // Both sizes are stored as int32, so larger values are refused before the casts.
    if (cursor->failed || packed_length > INT32_MAX || size > INT32_MAX || !byte_reader_has(cursor, packed_length)) {
        cursor->failed = true;
        return false;
    }
    block->filter = 0;
    block->compressed_length = static_cast<int32_t>(packed_length);
    block->raw_size = static_cast<int32_t>(size);
    const uint8_t *bytes = cursor->data + cursor->pos;
    // The cursor moves on before inflating, which puts it at the start of the next block.
    cursor->pos += packed_length;
    if (packed_length == 0 || size == 0) {
        // No data: fine when nothing is expected of it, damage when bytes are.
        return size == 0;
    }
    block->data = static_cast<uint8_t *>(malloc(packed_length));
    if (!block->data) return false;
    memcpy(block->data, bytes, packed_length);
    bool ok = false;
    uint8_t *out = pack_unpack_block(block, &ok);
    // A buffer can come back even though the ok flag is false, so it is freed in that case too.
    if (!out || !ok) {
        free(out);
        return false;
    }
    *raw = out;
    *raw_size = static_cast<int32_t>(size);
    return true;
}

// Joining lets a chunk begin in the first block and end in the second. The inputs are copied and
// stay with the caller, who also has to free the new data.
ByteReader model_join_blocks(const uint8_t *data1, size_t size1, const uint8_t *data2, size_t size2) {
    ByteReader joined;
    size_t total = size1 + size2;
    if (total == 0) return joined;
    uint8_t *data = static_cast<uint8_t *>(malloc(total));
    if (!data) {
        joined.failed = true;
        return joined;
    }
    if (size1) memcpy(data, data1, size1);
    if (size2) memcpy(data + size1, data2, size2);
    joined.data = data;
    joined.size = total;
    return joined;
}

// ---- The reader ----

bool model_parse_chunked(Model *model, const uint8_t *bytes, size_t size) {
    // Returns without a log line, unlike the damaged-block case below.
    if (size < kMagicSize || memcmp(bytes, kMagic, kMagicSize) != 0) return false;
    ByteReader file{bytes, size, kMagicSize, false};
    byte_reader_skip(&file, kHeaderSize - kMagicSize);
    PackedBlock blocks[2];
    uint8_t *raw[2] = {nullptr, nullptr};
    int32_t raw_size[2] = {0, 0};
    // The second block starts where the first ends, so it is read only after the first succeeded.
    bool ok = !file.failed && model_read_packed_block(&blocks[0], &file, &raw[0], &raw_size[0]) &&
              model_read_packed_block(&blocks[1], &file, &raw[1], &raw_size[1]);
    // The compressed copies are finished with once inflated, and on failure whatever was allocated
    // is released here as well.
    for (PackedBlock &b : blocks) free(b.data);
    ByteReader stream;
    if (ok) stream = model_join_blocks(raw[0], size_t(raw_size[0]), raw[1], size_t(raw_size[1]));
    free(raw[0]);
    free(raw[1]);
    if (!ok || stream.failed) {
        log_message("geometry", "model: \"QOV3Dv1.1\" file with damaged packed blocks");
        return false;
    }
    ChunkReader reader{model, &stream};
    ok = reader.read_all();
    // ByteReader holds a const pointer and does not own its data; this buffer came from malloc in
    // model_join_blocks. It is freed after reading, since the handlers copy what they keep.
    free(const_cast<uint8_t *>(stream.data));
    return ok;
}

bool model_read_chunked_memory(Model *model, const uint8_t *bytes, size_t size) {
    // Passes the chunked parser directly, so the two single-object formats are refused here, while
    // model_load_memory accepts them.
    return model_load_with(model, bytes, size, model_parse_chunked);
}

bool model_read_chunked(const char *path, Model *model) {
    std::vector<uint8_t> bytes;
    if (!file_read_all(path, &bytes)) return false;
    return model_read_chunked_memory(model, bytes.data(), bytes.size());
}
