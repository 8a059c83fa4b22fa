// Scene file sections other than the object sets and lightmaps: the text,
// blob and table blocks, lightmap-skip bytes, the list section, the track
// block, settings, colours, plants, second-set flags, lights, skeletons,
// bones, morph frames, skin, textures, height maps and the auxiliary block.
#include <cstdarg>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

#include "base/jpeg2000.h"
#include "base/log.h"
#include "base/packed_block.h"
#include "scene/plant_entries.h"
#include "scene/plant_records.h"
#include "scene/scene_file_read_context.h"
#include "scene/scene_track_block.h"

// Decodes the smaller sections of the scene file into the scene record. Each section reader takes
// the shared SceneReadContext, moves its file position past the section and reports trouble
// through scene_read_fail. Reads are often made in a row and the reader's failed flag tested once
// after them. Packed sections are first unpacked into a SceneBlock and then parsed through a
// second reader. Skeletons, bones, morph frames and skin refer to first-set objects, so those must
// be loaded before. What a failed section leaves half filled is released by the caller. Track data
// lives in this single global record, which the scene only points to.
TrackBlock track_block_record;

namespace {

// At this limit a height map has 16384 x 16384 = 268435456 texels, which still fits the int32 raw
// size of a packed block.
constexpr int32_t kMaxSide = 16384;
constexpr int32_t kMaxMorphFrames = 512;

// Float to int32 truncated toward zero; values outside int32 saturate and NaN
// gives 0, so a damaged file cannot make the conversion undefined.
int32_t float_to_word(float f) {
    if (!(f == f)) return 0;
    // The constant rounds to 2147483648 as a float, so the test catches just the values that do
    // not fit; the next float below is 2147483520 and converts normally.
    if (f >= 2147483647.0f) return std::numeric_limits<int32_t>::max();
    if (f <= -2147483648.0f) return std::numeric_limits<int32_t>::min();
    return int32_t(f);
}

// The first-set slot of a list entry of sections 17-20.
bool first_slot(SceneReadContext *c, int32_t slot, const char *what) {
    // The slot must lie below first_count and also hold a mesh, since callers use first_set[slot]
    // without another test. With no main objects loaded every slot is refused.
    if (slot < 0 || slot >= c->scene->first_count || !c->scene->first_set[slot])
        return scene_read_fail("%s: object slot %d is not one of the %d objects", what, slot,
                               c->scene->first_count);
    return true;
}

// Reads the next slot word of a list and fails only when the data runs out. The end mark -1 is
// returned like any other value, and the caller has to test for it.
bool list_end(ByteReader *r, int32_t *slot, const char *what) {
    *slot = byte_reader_i32(r);
    if (r->failed) return scene_read_fail("%s: list cut short", what);
    return true;
}

// Works on a half-filled record too: arrays not yet allocated are null, which free accepts, and
// every pointer is nulled afterwards so a repeated call is harmless.
void free_track_arrays(TrackBlock *t) {
    free(t->key_values);
    free(t->key_a);
    free(t->key_b);
    free(t->key_c);
    t->key_values = nullptr;
    t->key_a = t->key_b = t->key_c = nullptr;
    for (int32_t i = 0; i < TRACK_BLOCK_TRACKS; i++) {
        free(t->first_track_a[i]);
        free(t->first_track_b[i]);
        free(t->first_track_w[i]);
        free(t->second_track_a[i]);
        free(t->second_track_b[i]);
        free(t->second_track_q[i]);
        free(t->second_track_w[i]);
        t->first_track_a[i] = t->first_track_b[i] = t->second_track_a[i] = t->second_track_b[i] = nullptr;
        t->first_track_w[i] = t->second_track_w[i] = t->second_track_q[i] = nullptr;
    }
}

template <typename T>
T *alloc_keys(size_t keys, size_t per_key = 1) {
    // calloc clears the keys, and the reader counts on that: a value that a form does not store,
    // such as the first tracks' w below form 4, stays 0. Null on failure is left to the caller.
    return static_cast<T *>(calloc(keys * per_key, sizeof(T)));
}

// The items of the track block in a given form, read from r (the file for
// forms 1-6, the unpacked block for form 7).
bool read_track_items(ByteReader *r, int32_t form, TrackBlock *t) {
    bool packed = form == 7;
    // Forms 1-6 carry 4 extra bytes here, after the flags and at the end. In form 7 the unpacked
    // data has none of them; the caller skips 4 bytes ahead of the packed block instead.
    if (!packed) byte_reader_skip(r, 4);
    uint32_t words[5];
    for (uint32_t &w : words) w = byte_reader_u32(r);
    // The first three words are copied bit for bit, so a float field gets its stored pattern and
    // not a converted integer.
    memcpy(&t->loaded, &words[0], 4);
    memcpy(&t->value_0, &words[1], 4);
    memcpy(&t->value_8, &words[2], 4);
    t->last_key = int32_t(words[3]);
    t->rate = int32_t(words[4]);
    byte_reader_read(r, t->flags, sizeof t->flags);
    if (!packed) byte_reader_skip(r, 4);
    int32_t a = byte_reader_i32(r);
    int32_t b = byte_reader_i32(r);
    if (r->failed) return scene_read_fail("track block cut short");
    if (a < 0 || a > TRACK_BLOCK_TRACKS || b < 0 || b > TRACK_BLOCK_TRACKS)
        return scene_read_fail("track block: %d and %d tracks (at most %d each)", a, b, TRACK_BLOCK_TRACKS);
    // The largest int32 is refused as well, so that the key count, last_key + 1, still fits an
    // int32.
    if (t->last_key < 0 || t->last_key == std::numeric_limits<int32_t>::max())
        return scene_read_fail("track block: last key %d", t->last_key);
    int64_t keys = int64_t(t->last_key) + 1;
    bool has_keys = form >= 2;
    // Bytes per key that depend on the form. First tracks have a w from form 4 on, second tracks
    // only from form 5, and the four q floats start at form 3. These sums must stay in step with
    // the read loops below.
    int64_t first_w = (form == 4 || form == 5 || form == 6 || form == 7) ? 4 : 0;
    int64_t second_q = form >= 3 ? 16 : 0;
    int64_t second_w = (form == 5 || form == 6 || form == 7) ? 4 : 0;
    // The size is worked out before anything is allocated. For form 7 with 2 keys and one track of
    // each sort: 40 + 2 * 40 = 120 for the keys, 24 + 2 * 28 = 80 for the first track and 24 + 2 *
    // 44 = 112 for the second, 312 bytes in all.
    int64_t need = (has_keys ? 40 + keys * 40 : 0) + a * (24 + keys * (24 + first_w)) +
                   b * (24 + keys * (24 + second_q + second_w));
    // Keys must fit what is left even when no track carries them.
    if (need > int64_t(byte_reader_left(r)) || keys > int64_t(byte_reader_left(r)) + 1)
        return scene_read_fail("track block: %lld keys and %d + %d tracks do not fit the %zu bytes left",
                               (long long)keys, a, b, byte_reader_left(r));
    // Form 1 without tracks needs 0 bytes by the sum above, so there only the second test limits
    // the allocations: with 100 bytes left, at most 101 keys pass.
    size_t k = size_t(keys);
    // These four arrays exist in form 1 too, filled with zeros. key_values also serves
    // scene_read_track_block as the sign that the record still owns arrays.
    t->key_values = alloc_keys<float>(k);
    t->key_a = alloc_keys<Vec3>(k);
    t->key_b = alloc_keys<Vec3>(k);
    t->key_c = alloc_keys<Vec3>(k);
    if (!t->key_values || !t->key_a || !t->key_b || !t->key_c) return scene_read_fail("track block: no memory");
    if (has_keys) {
        scene_read_floats(r, t->values, 9);
        t->value_16 = byte_reader_f32(r);
        for (size_t i = 0; i < k; i++) {
            t->key_a[i] = scene_read_vec3(r);
            t->key_b[i] = scene_read_vec3(r);
            t->key_c[i] = scene_read_vec3(r);
            t->key_values[i] = byte_reader_f32(r);
        }
    }
    for (int32_t i = 0; i < a; i++) {
        t->first_base_a[i] = scene_read_vec3(r);
        t->first_base_b[i] = scene_read_vec3(r);
        t->first_track_a[i] = alloc_keys<Vec3>(k);
        t->first_track_b[i] = alloc_keys<Vec3>(k);
        t->first_track_w[i] = alloc_keys<float>(k);
        if (!t->first_track_a[i] || !t->first_track_b[i] || !t->first_track_w[i])
            return scene_read_fail("track block: no memory");
        for (size_t j = 0; j < k; j++) {
            t->first_track_a[i][j] = scene_read_vec3(r);
            t->first_track_b[i][j] = scene_read_vec3(r);
            // Forms 4 and 5 store w as an int32 and forms 6 and 7 as a float. Both take 4 bytes,
            // so mixing them up would not shift the reading but would give wrong values.
            if (form == 4 || form == 5)
                t->first_track_w[i][j] = float(byte_reader_i32(r));
            else if (form == 6 || form == 7)
                t->first_track_w[i][j] = byte_reader_f32(r);
        }
    }
    for (int32_t i = 0; i < b; i++) {
        t->second_base_a[i] = scene_read_vec3(r);
        t->second_base_b[i] = scene_read_vec3(r);
        t->second_track_a[i] = alloc_keys<Vec3>(k);
        t->second_track_b[i] = alloc_keys<Vec3>(k);
        // Four floats per key in one flat array: key j starts at j * 4, so key 3 uses elements 12
        // to 15.
        t->second_track_q[i] = alloc_keys<float>(k, 4);
        t->second_track_w[i] = alloc_keys<float>(k);
        if (!t->second_track_a[i] || !t->second_track_b[i] || !t->second_track_q[i] || !t->second_track_w[i])
            return scene_read_fail("track block: no memory");
        for (size_t j = 0; j < k; j++) {
            t->second_track_a[i][j] = scene_read_vec3(r);
            t->second_track_b[i][j] = scene_read_vec3(r);
            float *q = t->second_track_q[i] + j * 4;
            if (form >= 3) {
                scene_read_floats(r, q, 4);
            } else {
                // Forms 1 and 2 store no q, and zeros from calloc would not do here: each key gets
                // 1, 0, 0, 0.
                q[0] = 1.0f;
                q[1] = q[2] = q[3] = 0.0f;
            }
            // Form 4 is missing on purpose of the layout: it stores w for the first tracks only,
            // so the second tracks keep 0.
            if (form == 5)
                t->second_track_w[i][j] = float(byte_reader_i32(r));
            else if (form == 6 || form == 7)
                t->second_track_w[i][j] = byte_reader_f32(r);
        }
    }
    // The track counts are set only when all their arrays exist and are filled, so a read that
    // stops in the loops does not announce tracks with null arrays.
    t->first_tracks = a;
    t->second_tracks = b;
    if (!packed) byte_reader_skip(r, 4);
    if (r->failed) return scene_read_fail("track block cut short");
    return true;
}

// One plant record: its 28 parameter words, position and top-only switch.
void read_plant(ByteReader *r, int32_t form, PlantParams *p, float position[3], int32_t *top_only) {
    // Builds the 28 words of the newest layout whichever form is stored. Form 3 holds all of them,
    // while forms 1 and 2 lack words 10 to 17, which are filled in here.
    int32_t words[28];
    words[0] = byte_reader_i32(r);
    // Moving floats as int32 keeps their bits unchanged until the memcpy below puts them into the
    // parameters.
    for (int i = 1; i < 10; i++) words[i] = byte_reader_i32(r);  // floats kept as stored
    if (form == 3) {
        // This word is a float in the file but an integer in the parameters, so it is converted by
        // value, unlike its neighbours.
        words[10] = float_to_word(byte_reader_f32(r));
        for (int i = 11; i < 18; i++) words[i] = byte_reader_i32(r);
    } else {
        // Without a word of its own, the older forms reuse word 0 here.
        words[10] = words[0];
        for (int i = 11; i < 18; i++) words[i] = 0;
    }
    for (int i = 18; i < 28; i++) words[i] = byte_reader_i32(r);
    // Copies 112 bytes, so the field order and size of PlantParams are tied to this word order.
    memcpy(p, words, sizeof words);
    Vec3 at = scene_read_vec3(r);
    position[0] = at.x, position[1] = at.y, position[2] = at.z;
    *top_only = form >= 2 ? byte_reader_i32(r) : 0;
}

// Goes through every possible bone and not just the counted ones, then nulls the pointers, so the
// slot can be refilled or released again.
void delete_object_bones(SceneRecord *s, int32_t slot) {
    for (int32_t j = 0; j < SCENE_MAX_BONES_PER_OBJECT; j++) {
        delete s->object_bones[slot][j];
        s->object_bones[slot][j] = nullptr;
    }
    s->object_bone_count[slot] = 0;
}

// Bone children form a forest: each bone has at most one parent and following
// parents never comes back to a bone.
bool bones_form_forest(const int32_t *parent, int32_t n) {
    // Follows the parents up from every bone. A root has parent -1, which ends the walk.
    for (int32_t j = 0; j < n; j++) {
        int32_t p = parent[j];
        for (int32_t steps = 0; p >= 0; steps++) {
            // Coming back to j shows a cycle through j. The step limit catches a cycle further up
            // that j only hangs from: with the parents of bones 0, 1, 2 being 1, 2, 1, the walk
            // from 0 circles between 1 and 2 and stops once steps reaches 4.
            if (steps > n || p == j) return false;
            p = parent[p];
        }
    }
    return true;
}

// The frames of one object from r: f frames of vertex_count positions.
bool read_object_frames(ByteReader *r, Mesh *mesh, int32_t slot) {
    int32_t f = byte_reader_i32(r);
    if (r->failed) return scene_read_fail("morph frames of object %d cut short", slot);
    if (f < 0 || f > kMaxMorphFrames) return scene_read_fail("object %d: %d morph frames (at most %d)", slot, f, kMaxMorphFrames);
    // The product is taken in 64 bits and checked before any frame is allocated. 10 frames of 1000
    // vertices need 120000 bytes.
    if (!byte_reader_has_items(r, int64_t(f) * mesh->vertex_count, 12))
        return scene_read_fail("object %d: %d morph frames of %d vertices do not fit", slot, f, mesh->vertex_count);
    // The earlier frames go first, so an object listed twice ends up with the later set, and a
    // count of 0 leaves it with none.
    mesh_free_frames(mesh);
    for (int32_t k = 0; k < f; k++) {
        if (!mesh_alloc_frame(mesh, k)) return scene_read_fail("object %d: no memory for morph frames", slot);
        float *frame = mesh->frames[k];
        // The file has 3 floats per vertex, but a frame in memory is MESH_FRAME_FLOATS apart. The
        // remaining floats are filled when the frame normals are computed.
        for (int32_t v = 0; v < mesh->vertex_count; v++) scene_read_floats(r, frame + size_t(v) * MESH_FRAME_FLOATS, 3);
    }
    mesh->frame_count = f;
    // Without frames there is no frame 0 to copy from, so the vertices keep the positions of the
    // object section.
    if (f == 0) return true;
    // Frame normals from each frame's positions; the vertices then stand at frame 0.
    mesh_compute_frame_normals(mesh);
    for (int32_t v = 0; v < mesh->vertex_count; v++) {
        const float *e = mesh->frames[0] + size_t(v) * MESH_FRAME_FLOATS;
        mesh->vertices[v].pos = {e[0], e[1], e[2]};
    }
    // The vertices have just moved, so their normals are rebuilt from the new positions. The
    // coincident table is made for this step and dropped right after it.
    mesh_build_coincident_table(mesh);
    mesh_accumulate_vertex_normals(mesh);
    free(mesh->coincident);
    mesh->coincident = nullptr;
    return true;
}

bool read_object_skin(ByteReader *r, Mesh *mesh, int32_t slot) {
    // A vertex takes 32 bytes: four int32 bone numbers and four float weights.
    if (!byte_reader_has_items(r, mesh->vertex_count, 32))
        return scene_read_fail("skin of object %d: %d vertices of 32 bytes do not fit", slot, mesh->vertex_count);
    for (int32_t v = 0; v < mesh->vertex_count; v++) {
        MeshVertex &vertex = mesh->vertices[v];
        // Each bone number is stored as an int32 but kept in a byte; only its low 8 bits count, so
        // 256 becomes 0.
        for (uint8_t &bone : vertex.bones) bone = uint8_t(byte_reader_i32(r) & 0xFF);
        scene_read_floats(r, vertex.weights, 4);
    }
    return true;
}

}  // namespace

// Always returns false, so a caller can log and leave in one return statement, or write the call
// behind || after a success test.
bool scene_read_fail(const char *fmt, ...) {
    va_list args;
    va_start(args, fmt);
    std::string text = text_format_v(fmt, args);
    va_end(args);
    // The finished text goes in as an argument and not as the format, so a percent sign in it is
    // not interpreted a second time.
    log_message("scene", "%s", text.c_str());
    return false;
}

bool scene_read_packed_block(ByteReader *file, SceneBlock *out, const char *what) {
    uint32_t length = byte_reader_u32(file);
    uint32_t raw = byte_reader_u32(file);
    if (file->failed) return scene_read_fail("%s: packed block header cut short", what);
    // A block object may be used again: its old bytes are freed, and the size is 0 until the new
    // data has been unpacked.
    free(out->data);
    out->data = nullptr;
    out->size = 0;
    // An empty block is no error. It leaves null data with size 0, and the caller's own checks
    // decide whether that is acceptable.
    if (length == 0 || raw == 0) return true;
    // Both sizes are unsigned in the file but go into int32 fields below, so anything above
    // 2147483647 must be turned away before the casts.
    if (length > uint32_t(std::numeric_limits<int32_t>::max()) || raw > uint32_t(std::numeric_limits<int32_t>::max()))
        return scene_read_fail("%s: packed block of %u bytes (raw %u) is too large", what, length, raw);
    if (!byte_reader_has(file, length))
        return scene_read_fail("%s: packed block of %u bytes runs past the end of the file", what, length);
    PackedBlock block;
    block.filter = 0;
    block.compressed_length = int32_t(length);
    block.raw_size = int32_t(raw);
    // Points into the file's bytes without a copy. The cast is there because the field is not
    // const.
    block.data = const_cast<uint8_t *>(byte_reader_current(file));
    bool ok = false;
    out->data = pack_unpack_block(&block, &ok);
    // The position moves by the stored length and not by what the unpacker used, so the next
    // section starts at the right place.
    byte_reader_skip(file, length);
    // The unpacker may report failure and still hand back memory, so both are tested and the bytes
    // freed before leaving.
    if (!out->data || !ok) {
        free(out->data);
        out->data = nullptr;
        return scene_read_fail("%s: damaged packed block", what);
    }
    out->size = raw;
    return true;
}

// Only the packed length is stored here. The caller must know the raw size from elsewhere, as
// height maps do from their width and height.
bool scene_read_filtered_block(ByteReader *file, int32_t filter, size_t raw_size, SceneBlock *out,
                               const char *what) {
    int32_t length = byte_reader_i32(file);
    if (file->failed) return scene_read_fail("%s: block length cut short", what);
    // The sign is tested first, because a negative length cast to size_t would become a huge
    // number.
    if (length < 0 || !byte_reader_has(file, size_t(length)))
        return scene_read_fail("%s: block of %d bytes does not fit the file", what, length);
    if (raw_size > size_t(std::numeric_limits<int32_t>::max()))
        return scene_read_fail("%s: raw size %zu is too large", what, raw_size);
    free(out->data);
    out->data = nullptr;
    out->size = 0;
    PackedBlock block;
    block.filter = filter;
    block.compressed_length = length;
    block.raw_size = int32_t(raw_size);
    block.data = const_cast<uint8_t *>(byte_reader_current(file));
    bool ok = false;
    out->data = pack_unpack_block(&block, &ok);
    byte_reader_skip(file, size_t(length));
    if (!out->data || !ok) {
        free(out->data);
        out->data = nullptr;
        return scene_read_fail("%s: damaged packed block", what);
    }
    out->size = raw_size;
    return true;
}

bool scene_read_count(ByteReader *r, int32_t value, int32_t limit, const char *what) {
    // The caller has already read the value, so a failed read is reported before the number is
    // judged; otherwise the message would show a meaningless count.
    if (r->failed) return scene_read_fail("%s: count cut short", what);
    if (value < 0 || value > limit) return scene_read_fail("%s: count %d outside 0-%d", what, value, limit);
    return true;
}

void scene_read_floats(ByteReader *r, float *out, int n) {
    // Makes no check of its own. Callers test the size beforehand or the failed flag afterwards.
    for (int i = 0; i < n; i++) out[i] = byte_reader_f32(r);
}

void scene_report_progress(SceneRecord *s, const char *step, float fraction) {
    if (s->progress_callback) s->progress_callback(step, fraction);
}

bool scene_read_text_block(SceneReadContext *c) {
    byte_reader_read(c->file, c->scene->text_a, SCENE_TEXT_A_SIZE);
    // The last byte is overwritten whatever the file holds, so the text always ends inside its
    // array, at SCENE_TEXT_A_SIZE - 1 characters at most.
    c->scene->text_a[SCENE_TEXT_A_SIZE - 1] = '\0';
    return !c->file->failed || scene_read_fail("text block cut short");
}

bool scene_read_blob(SceneReadContext *c) {
    int32_t n = byte_reader_i32(c->file);
    if (c->file->failed) return scene_read_fail("blob size cut short");
    if (n < 0 || !byte_reader_has(c->file, size_t(n)))
        return scene_read_fail("blob of %d bytes does not fit the file", n);
    // At least one byte is requested, because malloc(0) may return null and an empty blob would
    // then look like a lack of memory.
    uint8_t *blob = static_cast<uint8_t *>(malloc(n > 0 ? size_t(n) : 1));
    if (!blob) return scene_read_fail("no memory for a blob of %d bytes", n);
    byte_reader_read(c->file, blob, size_t(n));
    // The earlier blob is freed only once the new one is complete, so the error returns above
    // leave the scene's blob as it was.
    free(c->scene->file_blob);
    c->scene->file_blob = blob;
    c->scene->file_blob_size = n;
    return true;
}

bool scene_read_table_block(SceneReadContext *c) {
    int32_t kind = c->scene->header.table_block_kind;
    // Kind 1 stores 8192 bytes and kinds 2 and 3 the full array. Kind 3 adds the integers read
    // below.
    size_t n = kind == 1 ? 8192 : size_t(SCENE_TEXT_B_SIZE);
    byte_reader_read(c->file, c->scene->text_b, n);
    c->scene->text_b[SCENE_TEXT_B_SIZE - 1] = '\0';
    if (kind == 3)
        for (int32_t &w : c->scene->file_ints) w = byte_reader_i32(c->file);
    return !c->file->failed || scene_read_fail("table block cut short");
}

bool scene_read_lightmap_skip(SceneReadContext *c) {
    byte_reader_read(c->file, c->scene->lightmap_skip, SCENE_MAX_OBJECTS);
    return !c->file->failed || scene_read_fail("lightmap-skip bytes cut short");
}

bool scene_read_list_section(SceneReadContext *c) {
    ByteReader *r = c->file;
    SceneRecord *s = c->scene;
    int32_t n = byte_reader_i32(r);
    if (!scene_read_count(r, n, SCENE_LIST_RECORDS, "list section")) return false;
    bool points = s->header.list_kind == 2;
    // The count stays 0 while records are being filled and is set at the end, so a list that
    // breaks off is never seen as partly valid.
    s->list_section_count = 0;
    for (int32_t i = 0; i < n; i++) {
        ListSection &record = s->list_sections[i];
        record.list_id = byte_reader_i32(r);
        int32_t count = byte_reader_i32(r);
        if (!scene_read_count(r, count, SCENE_LIST_ENTRIES, "list section record")) return false;
        for (int32_t k = 0; k < count; k++) record.values[k] = byte_reader_i32(r);
        // The points of a record follow after all of its values, not in pairs with them. Kind 1
        // has none, and zeros replace whatever an earlier scene left there.
        for (int32_t k = 0; k < count; k++) record.points[k] = points ? scene_read_vec3(r) : Vec3{0, 0, 0};
        record.count = count;
        if (r->failed) return scene_read_fail("list section cut short in record %d", i);
    }
    s->list_section_count = n;
    return true;
}

// Resets the one global record and detaches the given scene from it. It also serves as cleanup
// after a track read that stopped midway.
void scene_track_block_release(SceneRecord *s) {
    TrackBlock *t = &track_block_record;
    free_track_arrays(t);
    t->loaded = 0;
    t->value_0 = t->value_8 = 0.0f;
    t->rate = 10;
    t->first_tracks = t->second_tracks = 0;
    s->track_block = nullptr;
    s->track_block_loaded = 0;
}

bool scene_read_track_block(SceneReadContext *c) {
    SceneRecord *s = c->scene;
    TrackBlock *t = &track_block_record;
    // Both tests are needed: loaded is a word from the file and may be 0 even though the arrays
    // were allocated, and overwriting those pointers would leak them.
    if (t->loaded || t->key_values) scene_track_block_release(s);
    // The scene is attached before the items are read. If that read fails, scene_read_file
    // detaches it again through release_objects.
    s->track_block = t;
    s->track_block_loaded = 1;
    memset(t->flags, 0, sizeof t->flags);
    int32_t form = s->header.track_block_kind;
    if (form != 7) return read_track_items(c->file, form, t);
    byte_reader_skip(c->file, 4);
    SceneBlock block;
    if (!scene_read_packed_block(c->file, &block, "track block")) return false;
    ByteReader r = block.reader();
    return read_track_items(&r, form, t);
}

bool scene_read_settings_block(SceneReadContext *c) {
    ByteReader *r = c->file;
    SceneRecord *s = c->scene;
    // One check covers the whole section, so the reads below need none. After lit_state come 44
    // bytes: four tagged entries of 5 bytes, one plain word and 20 bytes that are skipped.
    if (!byte_reader_has(r, 64)) return scene_read_fail("settings block cut short");
    for (int32_t &w : s->lit_state) w = byte_reader_i32(r);
    for (int k = 0; k < 3; k++) {
        uint8_t tag = byte_reader_u8(r);
        uint8_t bytes[4];
        byte_reader_read(r, bytes, 4);
        // A tag of 0xFF means no value, and the scene keeps its own. The 4 bytes behind the tag
        // are consumed before the test, so the position stays right either way.
        if (tag == 0xFF) continue;
        if (k == 0) memcpy(&s->file_block.a, bytes, 4);
        if (k == 1) memcpy(&s->file_block.b, bytes, 4);
        if (k == 2) memcpy(&s->file_block.c, bytes, 4);
    }
    uint8_t tag = byte_reader_u8(r);
    int32_t value = byte_reader_i32(r);
    // This entry uses the opposite rule: only a tag of exactly 1 makes the value count.
    if (tag == 1) s->loader_value_a = value;
    s->loader_value_b = byte_reader_i32(r);
    byte_reader_skip(r, 20);
    // Applied whether c came from the file or was there before: 0.5 turns into 5, while 1 stays.
    if (s->file_block.c < 1.0f) s->file_block.c = 5.0f;
    return true;
}

bool scene_read_colour_block(SceneReadContext *c) {
    ByteReader *r = c->file;
    SceneRecord *s = c->scene;
    // 60 bytes are two colours of 16, the view block of 16 and a direction of 12. The load flags
    // change what is stored but never how much is consumed.
    if (!byte_reader_has(r, 60)) return scene_read_fail("colour block cut short");
    if (c->load_flags & SCENE_LOAD_KEEP_COLOURS) {
        byte_reader_skip(r, 32);
    } else {
        scene_read_floats(r, s->ambient_colour_a, 4);
        scene_read_floats(r, s->sun_colour, 4);
        // The second ambient colour is not in the file and starts as a copy of the first. When
        // colours are kept, both stay as they are.
        memcpy(s->ambient_colour_b, s->ambient_colour_a, sizeof s->ambient_colour_b);
    }
    scene_read_floats(r, s->view_block, 4);
    if (c->load_flags & SCENE_LOAD_KEEP_SUN)
        byte_reader_skip(r, 12);
    else
        s->sun_direction = scene_read_vec3(r);
    return true;
}

bool scene_read_plants(SceneReadContext *c) {
    SceneRecord *s = c->scene;
    SceneBlock block;
    if (!scene_read_packed_block(c->file, &block, "plants")) return false;
    ByteReader r = block.reader();
    int32_t n = byte_reader_i32(&r);
    if (!scene_read_count(&r, n, SCENE_MAX_PLANTS, "plants")) return false;
    int32_t form = s->header.plant_kind;
    // Record sizes must match what read_plant consumes. Form 1 has 20 words and a position, 80 +
    // 12 = 92 bytes; form 2 adds the top-only word for 96; form 3 adds eight more words for 128.
    size_t record = form == 1 ? 92 : form == 2 ? 96 : 128;
    if (!byte_reader_has_items(&r, n, record)) return scene_read_fail("plants: %d records do not fit their block", n);
    for (int32_t i = 0; i < n; i++) {
        PlantParams params;
        float position[3];
        int32_t top_only = 0;
        read_plant(&r, form, &params, position, &top_only);
        scene_plant_entry_set(s, i, params, position, top_only);
        s->plant_count = i + 1;
    }
    // Needed for an empty list: with n at 0 the loop never runs, and the count of an earlier scene
    // would remain.
    s->plant_count = n;
    return true;
}

bool scene_read_second_flags(SceneReadContext *c) {
    size_t n = c->scene->header.second_flags_kind == 1 ? 1024 : 2048;
    byte_reader_read(c->file, c->scene->second_flag, n);
    return !c->file->failed || scene_read_fail("second-set flags cut short");
}

bool scene_read_lights(SceneReadContext *c) {
    ByteReader *r = c->file;
    int32_t n = byte_reader_i32(r);
    if (!scene_read_count(r, n, SCENE_MAX_LIGHTS, "lights")) return false;
    if (!byte_reader_has_items(r, n, 32)) return scene_read_fail("lights: %d records do not fit the file", n);
    for (int32_t i = 0; i < n; i++) {
        float v[8];
        scene_read_floats(r, v, 8);
        // The eight floats are position in 0-2, colour in 3-5, range in 6 and attenuation in 7.
        // Lights reach the sink as they are read, so it may have received some even if a later
        // section makes the load fail.
        if (c->sink && c->sink->light) c->sink->light(c->sink->user, i, v, v + 3, v[6], v[7]);
    }
    // Counted even without a sink, so the scene knows the number of lights in the file.
    c->scene->light_count = n;
    return true;
}

bool scene_read_skeletons(SceneReadContext *c) {
    SceneRecord *s = c->scene;
    ByteReader *r = c->file;
    int32_t kind = s->header.skeleton_kind;
    // Kind 1 is read as version 0, kind 4 as 1002, and kinds 2 and 3 share the short version.
    int32_t version = kind == 1 ? 0 : kind == 4 ? 1002 : SKEL_VERSION_SHORT;
    for (;;) {
        int32_t slot;
        if (!list_end(r, &slot, "skeletons")) return false;
        if (slot == -1) return true;
        if (!first_slot(c, slot, "skeletons")) return false;
        size_t left = byte_reader_left(r);
        // Tested before the stream is opened, because opening a memory stream of zero bytes fails
        // on some platforms.
        if (left == 0) return scene_read_fail("skeleton of object %d cut short", slot);
        // The bone block reader takes a stream: give it the rest of the file
        // and move on by what it consumed.
        FILE *stream = fmemopen(const_cast<uint8_t *>(byte_reader_current(r)), left, "rb");
        if (!stream) return scene_read_fail("skeleton of object %d: cannot open a memory stream", slot);
        Skeleton *skeleton = new Skeleton();
        bool ok = false;
        skel_load(skeleton, stream, version, &ok);
        // Must be taken before fclose. ftell gives the position the loader reached, not how far
        // the stream has buffered ahead, so it is the true size of the skeleton.
        long used = ftell(stream);
        fclose(stream);
        if (!ok || used < 0 || size_t(used) > left) {
            skel_release(skeleton);
            delete skeleton;
            return scene_read_fail("skeleton of object %d is damaged", slot);
        }
        byte_reader_skip(r, size_t(used));
        // A slot listed twice keeps the later skeleton. The old one is released only after the new
        // one has loaded well.
        if (s->object_skeleton[slot]) {
            skel_release(s->object_skeleton[slot]);
            delete s->object_skeleton[slot];
        }
        s->object_skeleton[slot] = skeleton;
    }
}

bool scene_read_bones(SceneReadContext *c) {
    SceneRecord *s = c->scene;
    ByteReader *r = c->file;
    for (;;) {
        int32_t slot;
        if (!list_end(r, &slot, "bones")) return false;
        if (slot == -1) return true;
        if (!first_slot(c, slot, "bones")) return false;
        int32_t n = byte_reader_i32(r);
        if (!scene_read_count(r, n, SCENE_MAX_BONES_PER_OBJECT, "bones of an object")) return false;
        delete_object_bones(s, slot);
        // All bones are created before any link is made, because a bone may name a child with a
        // higher number than its own.
        for (int32_t j = 0; j < n; j++) s->object_bones[slot][j] = skel_bone_new(j);
        s->object_bone_count[slot] = n;
        int32_t parent[SCENE_MAX_BONES_PER_OBJECT];
        for (int32_t &p : parent) p = -1;
        for (int32_t j = 0; j < n; j++) {
            BoneNode *bone = s->object_bones[slot][j];
            bone->position = scene_read_vec3(r);
            int32_t children = byte_reader_i32(r);
            if (!scene_read_count(r, children, SKEL_MAX_CHILDREN, "children of a bone")) return false;
            for (int32_t k = 0; k < children; k++) {
                int32_t child = byte_reader_i32(r);
                if (r->failed) return scene_read_fail("bones of object %d cut short", slot);
                // The parent table starts at -1, so any other value means that the child has been
                // claimed already. This also refuses a child that the same bone lists twice.
                if (child < 0 || child >= n || child == j || parent[child] != -1)
                    return scene_read_fail("object %d: bone %d names child %d (of %d bones, one parent each)", slot,
                                           j, child, n);
                parent[child] = j;
                skel_add_child(bone, s->object_bones[slot][child]);
            }
        }
        if (r->failed) return scene_read_fail("bones of object %d cut short", slot);
        // One parent each does not rule out a ring: bone 0 with child 1 and bone 1 with child 0
        // pass the tests above. It can only be seen once all links are known.
        if (!bones_form_forest(parent, n)) return scene_read_fail("object %d: bone children form a cycle", slot);
    }
}

bool scene_read_morph_frames(SceneReadContext *c) {
    SceneRecord *s = c->scene;
    // Up to version 2 a single packed block holds the whole list with its end mark. Later versions
    // keep the list in the file itself and pack the data of each object separately.
    if (s->header.version <= 2) {
        SceneBlock block;
        if (!scene_read_packed_block(c->file, &block, "morph frames")) return false;
        ByteReader r = block.reader();
        for (;;) {
            int32_t slot;
            if (!list_end(&r, &slot, "morph frames")) return false;
            if (slot == -1) return true;
            if (!first_slot(c, slot, "morph frames")) return false;
            byte_reader_skip(&r, 4);
            if (!read_object_frames(&r, s->first_set[slot], slot)) return false;
        }
    }
    for (;;) {
        int32_t slot;
        if (!list_end(c->file, &slot, "morph frames")) return false;
        if (slot == -1) return true;
        if (!first_slot(c, slot, "morph frames")) return false;
        // Declared inside the loop so that the unpacked bytes of one object are freed before the
        // next is read.
        SceneBlock block;
        if (!scene_read_packed_block(c->file, &block, "morph frames")) return false;
        ByteReader r = block.reader();
        byte_reader_skip(&r, 4);
        if (!read_object_frames(&r, s->first_set[slot], slot)) return false;
    }
}

bool scene_read_skin(SceneReadContext *c) {
    SceneRecord *s = c->scene;
    // The same split by version as for morph frames: one block for all objects up to version 2,
    // one block per object after that.
    if (s->header.version <= 2) {
        SceneBlock block;
        if (!scene_read_packed_block(c->file, &block, "skin")) return false;
        ByteReader r = block.reader();
        for (;;) {
            int32_t slot;
            if (!list_end(&r, &slot, "skin")) return false;
            if (slot == -1) return true;
            if (!first_slot(c, slot, "skin")) return false;
            byte_reader_skip(&r, 4);
            if (!read_object_skin(&r, s->first_set[slot], slot)) return false;
        }
    }
    for (;;) {
        int32_t slot;
        if (!list_end(c->file, &slot, "skin")) return false;
        if (slot == -1) return true;
        if (!first_slot(c, slot, "skin")) return false;
        SceneBlock block;
        if (!scene_read_packed_block(c->file, &block, "skin")) return false;
        Mesh *mesh = s->first_set[slot];
        // With a block per object the size must match exactly, 4 leading bytes and 32 per vertex:
        // 100 vertices need 3204. Spare bytes are refused as well as missing ones.
        if (block.size != 4 + size_t(mesh->vertex_count) * 32)
            return scene_read_fail("skin of object %d: %zu bytes for %d vertices", slot, block.size, mesh->vertex_count);
        ByteReader r = block.reader();
        byte_reader_skip(&r, 4);
        if (!read_object_skin(&r, mesh, slot)) return false;
    }
}

bool scene_read_textures(SceneReadContext *c) {
    SceneRecord *s = c->scene;
    ByteReader *r = c->file;
    bool j2k = s->header.jpeg2000_textures != 0;
    for (;;) {
        int32_t slot;
        if (!list_end(r, &slot, "textures")) return false;
        if (slot == -1) return true;
        // A -2 comes before the real slot and is followed by it. The word read here is not tested
        // for the end mark, so a -1 in this place is refused as out of range.
        if (slot == -2 && !list_end(r, &slot, "textures")) return false;
        if (slot < 0 || slot >= SCENE_IMAGE_SLOTS) return scene_read_fail("texture slot %d outside 0-127", slot);
        // Only texture version 2 stores this word. Reading it in other versions would shift every
        // later field of the entry.
        int32_t kind = s->header.texture_version == 2 ? byte_reader_i32(r) : 0;
        uint8_t quality = byte_reader_u8(r);
        uint8_t flags = byte_reader_u8(r);
        uint16_t tag = byte_reader_u16(r);
        int32_t n = byte_reader_i32(r);
        if (r->failed) return scene_read_fail("texture %d cut short", slot);
        if (quality > 100) return scene_read_fail("texture %d: quality %d above 100", slot, quality);
        if (n < 0 || !byte_reader_has(r, size_t(n)))
            return scene_read_fail("texture %d: %d bytes of image data do not fit the file", slot, n);
        // The image stays encoded; its bytes are copied out of the file so that the slot owns
        // them.
        uint8_t *bytes = static_cast<uint8_t *>(malloc(n > 0 ? size_t(n) : 1));
        if (!bytes) return scene_read_fail("texture %d: no memory for %d bytes", slot, n);
        byte_reader_read(r, bytes, size_t(n));
        // A slot given again replaces the earlier record.
        TextureImage *image = &s->textures[slot];
        scene_texture_slot_clear(image);
        // Marks the slot for scene_read_file, which clears it if this section or a later one
        // fails.
        c->textures_touched[slot] = true;
        image->used = 1;
        image->kind = kind;
        image->quality = quality;
        image->flags = flags;
        image->tag = tag;
        // The header decides the format for all textures of the file, and only the matching
        // pointer and size are set.
        if (j2k) {
            image->j2k_data = bytes;
            image->j2k_size = n;
        } else {
            image->png_data = bytes;
            image->png_size = n;
        }
    }
}

bool scene_read_height_maps(SceneReadContext *c) {
    SceneRecord *s = c->scene;
    ByteReader *r = c->file;
    for (;;) {
        int32_t slot;
        if (!list_end(r, &slot, "height maps")) return false;
        if (slot == -1) return true;
        if (slot < 0 || slot >= SCENE_IMAGE_SLOTS) return scene_read_fail("height map slot %d outside 0-127", slot);
        int32_t w = byte_reader_i32(r);
        int32_t h = byte_reader_i32(r);
        if (r->failed) return scene_read_fail("height map %d cut short", slot);
        if (w < 0 || h < 0 || w > kMaxSide || h > kMaxSide)
            return scene_read_fail("height map %d: %d x %d (at most %d a side)", slot, w, h, kMaxSide);
        size_t n = size_t(w) * size_t(h);
        TextureImage *heights = &s->textures[slot + SCENE_HEIGHT_MAP_BASE];
        // Set before any pixels are read. The mark uses the texture's slot number, since the
        // release clears the height map at slot + SCENE_HEIGHT_MAP_BASE along with it.
        c->textures_touched[slot] = true;
        uint8_t *pixels = nullptr;
        // Four ways of storage: plain bytes when filter_kind is 0, a filtered block when the
        // textures are not JPEG 2000, otherwise a JPEG 2000 image from 32 x 32 up, and a skipped
        // chunk if either side is smaller.
        if (s->header.filter_kind == 0) {
            if (!byte_reader_has(r, n)) return scene_read_fail("height map %d: %zu bytes do not fit the file", slot, n);
            pixels = static_cast<uint8_t *>(malloc(n > 0 ? n : 1));
            if (!pixels) return scene_read_fail("height map %d: no memory", slot);
            byte_reader_read(r, pixels, n);
        } else if (!s->header.jpeg2000_textures) {
            SceneBlock block;
            if (!scene_read_filtered_block(r, 2, n, &block, "height map")) return false;
            pixels = block.data;
            // Hands the bytes over to the texture slot. Left in place, the pointer would be freed
            // when the block goes out of scope.
            block.data = nullptr;
        } else if (w >= 32 && h >= 32) {
            uint32_t length = byte_reader_u32(r);
            if (r->failed || !byte_reader_has(r, length))
                return scene_read_fail("height map %d: JPEG 2000 chunk does not fit the file", slot);
            ImageBuffer image;
            bool ok = j2kimg_decode_memory(length, byte_reader_current(r), &image);
            byte_reader_skip(r, length);
            // The decoded size must equal the stored one, because the copy below takes w * h
            // texels from the decoded pixels.
            if (!ok || image.width != w || image.height != h) {
                free(image.pixels);
                return scene_read_fail("height map %d: JPEG 2000 image is damaged or not %d x %d", slot, w, h);
            }
            pixels = static_cast<uint8_t *>(malloc(n));
            if (!pixels) {
                free(image.pixels);
                return scene_read_fail("height map %d: no memory", slot);
            }
            // Only one byte per texel is kept. A grey image has just that, while in the other case
            // the first of four bytes is taken, so texel 10 comes from byte 40.
            size_t step = image.grey ? 1 : 4;
            for (size_t p = 0; p < n; p++) pixels[p] = image.pixels[p * step];
            free(image.pixels);
        } else {
            // Small JPEG 2000 height maps are stored but never used.
            int32_t skip = byte_reader_i32(r);
            if (r->failed || skip < 0 || !byte_reader_has(r, size_t(skip)))
                return scene_read_fail("height map %d: %d skipped bytes do not fit the file", slot, skip);
            byte_reader_skip(r, size_t(skip));
            // Goes on to the next entry without touching the slot's pixels or size.
            continue;
        }
        // Frees the map of an earlier entry or file for the same slot; the new pixels are complete
        // by now.
        free(heights->pixels);
        heights->pixels = pixels;
        heights->used = 1;
        heights->width = w;
        heights->height = h;
    }
}

// Does its own unpacking because its header differs from the shared helpers: a signed length, then
// a signed raw size, with filter 2.
bool scene_read_aux_block(SceneReadContext *c) {
    SceneRecord *s = c->scene;
    ByteReader *r = c->file;
    int32_t length = byte_reader_i32(r);
    int32_t raw = byte_reader_i32(r);
    if (r->failed) return scene_read_fail("auxiliary block cut short");
    if (raw < 0) return scene_read_fail("auxiliary block: raw size %d", raw);
    if (length < 0 || !byte_reader_has(r, size_t(length)))
        return scene_read_fail("auxiliary block of %d bytes does not fit the file", length);
    PackedBlock packed;
    packed.filter = 2;
    packed.compressed_length = length;
    packed.raw_size = raw;
    packed.data = const_cast<uint8_t *>(byte_reader_current(r));
    bool ok = false;
    // If either size is 0 the unpacker is not called and a single zero byte takes the place of the
    // data, so unpacked_block is not null even for an empty block.
    uint8_t *data = length > 0 && raw > 0 ? pack_unpack_block(&packed, &ok) : static_cast<uint8_t *>(calloc(1, 1));
    // In the empty case ok depends only on whether that one byte could be allocated.
    if (length == 0 || raw == 0) ok = data != nullptr;
    byte_reader_skip(r, size_t(length));
    if (!data || !ok) {
        free(data);
        return scene_read_fail("auxiliary block is damaged");
    }
    // The earlier block is freed only after the new one is ready, so a damaged section does not
    // leave the pointer dangling.
    free(s->unpacked_block);
    s->unpacked_block = data;
    // The placeholder byte is not counted: an empty block reports size 0.
    s->unpacked_block_size = raw > 0 && length > 0 ? raw : 0;
    return true;
}
