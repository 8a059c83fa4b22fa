// Scene-file writer: every section in the form its header selects, through
// the engine's byte stream and DEFLATE coder.
#include "tools/writers/scene_writer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "base/byte_stream.h"
#include "base/deflate.h"
#include "base/jpeg2000.h"
#include "base/packed_block.h"
#include "base/png.h"
#include "geometry/mesh.h"

// Turns a scene description into the bytes of a scene file, and builds the PNG, JPEG 2000 and bone
// blocks that can be put into one. scene_write_file copies the header out first; its fields then
// decide which sections follow and in what form, with layout_of reducing the pack fields to one
// Layout for the three object writers. Compressed groups of records are written to an inner Out
// and handed to packed_block. Point this variable at a vector before writing to collect the
// offset, packed length and raw size of blocks passed to note_span; while it is null, nothing is
// recorded.
std::vector<SceneWriterPackedSpan> *scene_writer_packed_spans = nullptr;

namespace {

// A byte stream that frees itself.
struct Out {
    ByteStream s;
    Out() { bstream_reset(&s); }
    ~Out() { bstream_free(&s); }
    // Two copies would both free the same stream in their destructors, so an Out is passed by
    // reference.
    Out(const Out &) = delete;
    Out &operator=(const Out &) = delete;
    void u8(uint32_t v) { bstream_write_byte(&s, v); }
    void u16(uint32_t v) { bstream_write_u16(&s, v); }
    void u24(uint32_t v) { bstream_write_u24(&s, v); }
    void i32(int32_t v) { bstream_write_u32(&s, uint32_t(v)); }
    void u32(uint32_t v) { bstream_write_u32(&s, v); }
    void f32(float v) { bstream_write_float(&s, v); }
    void vec3(Vec3 v) {
        f32(v.x);
        f32(v.y);
        f32(v.z);
    }
    void floats(const float *v, int n) {
        for (int i = 0; i < n; i++) f32(v[i]);
    }
    // The data pointer of an empty vector may be null, so a write of no bytes is not passed on to
    // the stream.
    void bytes(const void *data, size_t n) {
        if (n) bstream_write(&s, data, n);
    }
    void bytes(const std::vector<uint8_t> &v) { bytes(v.data(), v.size()); }
    // Copies at most n - 1 characters, so that the field always ends in a zero: a 64-byte field
    // holds 63 characters. n must be at least 1, because n - 1 is unsigned and would wrap.
    void fixed_text(const std::string &text, size_t n) {
        std::vector<uint8_t> field(n, 0);
        memcpy(field.data(), text.data(), std::min(text.size(), n - 1));
        bytes(field);
    }
    // The result is a copy, so it stays valid after this Out and its stream are gone.
    std::vector<uint8_t> take() {
        size_t n = bstream_length(&s);
        uint8_t *flat = bstream_flatten(&s);
        return std::vector<uint8_t>(flat, flat + n);
    }
};

// Call this after the length fields and right before the packed bytes, since the current stream
// length is taken as the offset of the data. The callers pass the file's own stream and not an
// inner one, so offsets count from the start of the file.
void note_span(const Out &out, size_t length, size_t raw_size) {
    if (scene_writer_packed_spans)
        scene_writer_packed_spans->push_back({bstream_length(&out.s), length, raw_size});
}

std::vector<uint8_t> deflate_bytes(const std::vector<uint8_t> &raw) {
    size_t length = 0;
    uint8_t *packed = pack_deflate(raw.data(), raw.size(), &length);
    std::vector<uint8_t> out(packed, packed + length);
    free(packed);
    return out;
}

// uint32 L, uint32 R, L bytes.
void packed_block(Out &out, const std::vector<uint8_t> &raw) {
    // Empty input becomes two zero lengths; it skips the coder and leaves no span.
    if (raw.empty()) {
        out.u32(0);
        out.u32(0);
        return;
    }
    std::vector<uint8_t> packed = deflate_bytes(raw);
    out.u32(uint32_t(packed.size()));
    out.u32(uint32_t(raw.size()));
    note_span(out, packed.size(), raw.size());
    out.bytes(packed);
}

// int32 L and L bytes, with a delta filter (0, 2, 3 or 4).
void filtered_block(Out &out, const std::vector<uint8_t> &raw, int32_t filter) {
    // Unlike packed_block this stores no raw size, so a reader must get it from elsewhere, such as
    // the width and height written before a height map.
    if (filter == 0) {
        std::vector<uint8_t> packed = deflate_bytes(raw);
        out.i32(int32_t(packed.size()));
        note_span(out, packed.size(), raw.size());
        out.bytes(packed);
        return;
    }
    // The filter number does not match the function's number: 2 is delta1, 3 is delta4 and 4 is
    // delta3.
    PackedBlock *block = filter == 2   ? pack_block_delta1(raw.data(), int32_t(raw.size()))
                         : filter == 3 ? pack_block_delta4(raw.data(), int32_t(raw.size()))
                                       : pack_block_delta3(raw.data(), int32_t(raw.size()));
    out.i32(block->compressed_length);
    note_span(out, size_t(block->compressed_length), size_t(block->raw_size));
    out.bytes(block->data, size_t(block->compressed_length));
    pack_block_free(block);
}

// Translates the header's filter_kind into the number filtered_block takes. Kind 1 gives 2
// whatever the data, kind 2 depends on whether texels have three bytes, and any other kind means
// DEFLATE without a filter.
int32_t filter_of(int32_t filter_kind, bool three_byte) {
    if (filter_kind == 1) return 2;
    if (filter_kind == 2) return three_byte ? 4 : 3;
    return 0;
}

enum class Form { Packed, Float, Plain };

struct Layout {
    Form form;
    // With columns, lit faces are stored one field at a time over all faces instead of face by
    // face. With old_pack, the second texture coordinates are 16-bit fractions instead of floats.
    bool wide_counts, wide_indices, columns, old_pack;
};

// Modes 1, 3 and 4 are the packed ones: 1 and 3 use 16-bit counts and indices, 4 uses 32-bit ones.
// In other modes filter_kind chooses between Float and Plain, both with 32-bit numbers; columns
// and old_pack then stay false from the initialisation.
Layout layout_of(const SceneFileHeader &h) {
    Layout l{};
    bool packed = h.pack_mode == 1 || h.pack_mode == 3 || h.pack_mode == 4;
    if (packed) {
        l.form = Form::Packed;
        l.wide_counts = h.pack_mode == 4;
        l.wide_indices = h.pack_mode > 3;
        l.columns = h.pack_mode != 1;
        l.old_pack = h.pack_mode == 1;
    } else {
        l.form = h.filter_kind != 0 ? Form::Float : Form::Plain;
        l.wide_counts = l.wide_indices = true;
    }
    return l;
}

// In the 16-bit form the caller must keep both counts within 65535; nothing here checks it.
void counts(Out &o, const Layout &l, size_t vc, size_t fc) {
    if (l.wide_counts) {
        o.i32(int32_t(vc));
        o.i32(int32_t(fc));
    } else {
        o.u16(uint32_t(vc));
        o.u16(uint32_t(fc));
    }
}

void index(Out &o, const Layout &l, int32_t v) {
    if (l.wide_indices)
        o.i32(v);
    else
        o.u16(uint32_t(v));
}

struct Box {
    float min[3], max[3];
};

// The first point sets both corners, so points far from the origin do not stretch the box to
// include zero. Without points the box is all zeros.
Box box_of(const std::vector<Vec3> &points) {
    Box b{{0, 0, 0}, {0, 0, 0}};
    for (size_t i = 0; i < points.size(); i++) {
        const float p[3] = {points[i].x, points[i].y, points[i].z};
        for (int k = 0; k < 3; k++) {
            if (i == 0 || p[k] < b.min[k]) b.min[k] = p[k];
            if (i == 0 || p[k] > b.max[k]) b.max[k] = p[k];
        }
    }
    return b;
}

void write_box(Out &o, const Box &b) {
    o.floats(b.min, 3);
    o.floats(b.max, 3);
}

// Maps min..max to 0..65535 and rounds to the nearest step: 1 in a range of 0 to 4 gives 16383.75,
// stored as 16384. A flat axis gives 0, which avoids a division by zero, and values outside the
// range are clamped to its ends.
uint16_t quantise(float v, float min, float max) {
    if (!(max > min)) return 0;
    double t = (double(v) - min) / (double(max) - min) * 65535.0;
    return uint16_t(std::lround(std::min(65535.0, std::max(0.0, t))));
}

void quantised(Out &o, Vec3 p, const Box &b) {
    o.u16(quantise(p.x, b.min[0], b.max[0]));
    o.u16(quantise(p.y, b.min[1], b.max[1]));
    o.u16(quantise(p.z, b.min[2], b.max[2]));
}

std::vector<Vec3> positions(const SceneWriterObject &object) {
    std::vector<Vec3> p;
    for (const SceneWriterVertex &v : object.vertices) p.push_back(v.pos);
    return p;
}

// Unlike the other two record kinds this one has no name, so a lit object can only be told by its
// place in the list.
void write_lit_record(Out &o, const SceneFileHeader &h, const Layout &l, const SceneWriterObject &m) {
    counts(o, l, m.vertices.size(), m.faces.size());
    o.vec3(m.position);
    o.vec3(m.angles);
    bool packed = l.form == Form::Packed;
    Box box = box_of(positions(m));
    // The box must come before the vertices, because the 16-bit positions mean nothing without its
    // corners.
    if (packed) write_box(o, box);
    for (const SceneWriterVertex &v : m.vertices) {
        if (packed)
            quantised(o, v.pos, box);
        else
            o.vec3(v.pos);
        o.floats(v.uv, 2);
        if (l.old_pack) {
            // The range is fixed at 0 to 1 here and no box is stored for it, so coordinates
            // outside it are clamped.
            o.u16(quantise(v.uv2[0], 0, 1));
            o.u16(quantise(v.uv2[1], 0, 1));
        } else {
            o.floats(v.uv2, 2);
        }
    }
    (void)h;  // block numbers are written as given, also for the old kind that the reader raises by 5
    auto stored = [](int32_t block) { return block; };
    if (packed && l.columns) {
        for (const SceneWriterFace &f : m.faces)
            for (int32_t c : f.v) index(o, l, c);
        // Packs four fields into 20 of the 24 bits: texture in bits 0 to 10, group in 11 to 13,
        // mode in 14 and 15, mode2 in 16 to 19. Texture 5, group 2, mode 1 and mode2 3 give
        // 0x35005. Higher bits of a field are masked off so that they cannot spill into its
        // neighbour, which limits textures to 2047 and groups to 7.
        for (const SceneWriterFace &f : m.faces)
            o.u24(uint32_t(f.texture & 0x7FF) | uint32_t(f.group & 7) << 11 | uint32_t(f.mode & 3) << 14 |
                  uint32_t(f.mode2 & 15) << 16);
        for (const SceneWriterFace &f : m.faces) o.u24(uint32_t(f.lightmap_block));
        for (const SceneWriterFace &f : m.faces) o.u24(uint32_t(f.direction_block));
        return;
    }
    for (const SceneWriterFace &f : m.faces) {
        if (packed) {
            for (int32_t c : f.v) o.u16(uint32_t(c));
            o.u16(uint32_t(f.texture));
        } else {
            for (int32_t c : f.v) o.i32(c);
            if (l.form == Form::Plain) {
                o.u16(uint32_t(f.texture));
                o.u16(uint32_t(f.texture2));
            } else {
                o.i32(f.texture);
            }
        }
        o.i32(stored(f.lightmap_block));
        o.i32(stored(f.direction_block));
        o.u8(f.mode);
        o.u8(f.mode2);
        if (packed) {
            o.u8(uint32_t(f.group));
        } else {
            // Two zero bytes fill the two mode bytes up to four ahead of the 32-bit group.
            o.u16(0);
            o.i32(f.group);
        }
    }
}

void write_main_record(Out &o, const SceneFileHeader &h, const Layout &l, const SceneWriterObject &m) {
    bool packed = l.form == Form::Packed;
    o.fixed_text(m.name, packed ? 64 : 128);
    counts(o, l, m.vertices.size(), m.faces.size());
    o.vec3(m.position);
    o.vec3(m.angles);
    if (packed)
        o.u8(uint32_t(m.has_reflection));
    else
        o.i32(m.has_reflection);
    // Reads 24 floats in a row from the first element, so planes must stay one contiguous array.
    o.floats(&m.planes[0][0], 24);
    if (l.form == Form::Plain)
        for (int i = 0; i < 8; i++) o.i32(0);
    if (packed) {
        o.u16(uint32_t(m.plane_count));
        o.u16(uint32_t(m.kind));
        // The depth field exists only from version 2 on; writing it for version 1 would shift
        // everything after it in the record.
        if (h.version > 1) o.u16(uint32_t(m.depth));
    } else {
        o.i32(m.plane_count);
        o.i32(m.kind);
        if (h.version > 1) o.i32(m.depth);
    }
    Box box = box_of(positions(m));
    if (packed) write_box(o, box);
    for (const SceneWriterVertex &v : m.vertices) {
        if (packed)
            quantised(o, v.pos, box);
        else
            o.vec3(v.pos);
        o.floats(v.uv, 2);
    }
    for (const SceneWriterFace &f : m.faces) {
        if (packed) {
            for (int32_t c : f.v) index(o, l, c);
            o.u16(uint32_t(f.texture));
            o.u8(f.mode);
            o.u8(f.mode2);
            o.u16(uint32_t(f.group));
            continue;
        }
        for (int32_t c : f.v) o.i32(c);
        if (l.form == Form::Plain) {
            o.u16(uint32_t(f.texture));
            o.u16(uint32_t(f.texture2));
        } else {
            o.i32(f.texture);
        }
        o.u8(f.mode);
        o.u8(f.mode2);
        o.u16(0);
        o.i32(f.group);
    }
}

void write_second_record(Out &o, const SceneFileHeader &h, const Layout &l, const SceneWriterObject &m) {
    bool packed = l.form == Form::Packed;
    o.fixed_text(m.name, packed ? 64 : 128);
    if (h.has_light_modes) o.i32(m.light_mode);
    counts(o, l, m.vertices.size(), m.faces.size());
    o.vec3(m.position);
    o.vec3(m.angles);
    if (packed) {
        o.u16(uint32_t(m.kind));
        o.u16(uint32_t(m.frames.size()));
    } else {
        o.i32(m.kind);
        o.i32(int32_t(m.frames.size()));
    }
    // Tells the reader whether the faces below carry a second texture, so this condition has to
    // stay in step with second_texture. The Plain form needs no flag, as its faces always have
    // both.
    if (h.second_face_kind != 0 && l.form != Form::Plain) o.u8(m.bump ? 1 : 0);
    if (h.has_tag_texts) {
        bstream_write_cstring(&o.s, m.tag_text.c_str());
        for (const SceneWriterSideVectors &sv : m.side_vectors) {
            o.i32(sv.set);
            for (const Vec3 &v : sv.v) o.vec3(v);
        }
        // Ends the side vectors, which have no count of their own; a set number of -1 would
        // therefore end the list early.
        o.i32(-1);
    }
    if (m.frames.empty()) {
        Box box = box_of(positions(m));
        if (packed) write_box(o, box);
        for (const SceneWriterVertex &v : m.vertices) {
            if (packed)
                quantised(o, v.pos, box);
            else
                o.vec3(v.pos);
            o.floats(v.uv, 2);
        }
    } else {
        // An animated object stores its texture coordinates once and then only positions per
        // frame; the vertices' own positions are not written. A frame's length is not stored, so
        // each frame needs as many points as the object has vertices.
        for (const SceneWriterVertex &v : m.vertices) o.floats(v.uv, 2);
        for (const std::vector<Vec3> &frame : m.frames) {
            // Each frame is quantised in its own box, so a small pose keeps its precision beside a
            // large one.
            Box box = box_of(frame);
            if (packed) write_box(o, box);
            for (const Vec3 &p : frame) {
                if (packed)
                    quantised(o, p, box);
                else
                    o.vec3(p);
            }
        }
    }
    bool second_texture = h.second_face_kind != 0 && m.bump;
    for (const SceneWriterFace &f : m.faces) {
        if (packed) {
            for (int32_t c : f.v) index(o, l, c);
            o.u16(uint32_t(f.texture));
            if (second_texture) o.u16(uint32_t(f.texture2));
            if (h.second_face_kind == 2) o.u8(f.mode);
        } else if (l.form == Form::Float) {
            for (int32_t c : f.v) o.i32(c);
            o.i32(f.texture);
            if (second_texture) o.i32(f.texture2);
            if (h.second_face_kind == 2) o.u8(f.mode);
        } else {
            for (int32_t c : f.v) o.i32(c);
            o.u16(uint32_t(f.texture));
            o.u16(uint32_t(f.texture2));
        }
    }
}

typedef void (*WriteRecord)(Out &o, const SceneFileHeader &h, const Layout &l, const SceneWriterObject &m);

void write_records(Out &o, const SceneFileHeader &h, bool per_record_blocks,
                   const std::vector<SceneWriterObject> &objects, WriteRecord write) {
    // The count and the compression depend on the form. Plain has an open count and uncompressed
    // records; per-record blocks have an open count and one block for each object; otherwise one
    // block holds the count and all records, with the count in 16 bits for Packed and 32 bits for
    // Float.
    Layout l = layout_of(h);
    if (l.form == Form::Plain) {
        o.i32(int32_t(objects.size()));
        for (const SceneWriterObject &m : objects) write(o, h, l, m);
        return;
    }
    if (per_record_blocks) {
        o.i32(int32_t(objects.size()));
        for (const SceneWriterObject &m : objects) {
            Out inner;
            write(inner, h, l, m);
            packed_block(o, inner.take());
        }
        return;
    }
    Out inner;
    if (l.form == Form::Packed)
        inner.u16(uint32_t(objects.size()));
    else
        inner.i32(int32_t(objects.size()));
    for (const SceneWriterObject &m : objects) write(inner, h, l, m);
    packed_block(o, inner.take());
}

// Later forms add fields to the same sequence: 2 adds the nine values and the keys, 3 the four q
// floats of the second tracks, 4 to 7 the w of the first tracks, and 5 to 7 the w of the second
// ones. Form 7 is the one written inside a packed block, and it leaves out three zero words.
void write_track_items(Out &o, int32_t form, const SceneWriterTrackBlock &t) {
    bool packed = form == 7;
    if (!packed) o.i32(0);
    o.i32(t.loaded);
    o.f32(t.value_0);
    o.f32(t.value_8);
    o.i32(t.last_key);
    o.i32(t.rate);
    std::vector<uint8_t> flags = t.flags;
    flags.resize(2048, 0);
    o.bytes(flags);
    if (!packed) o.i32(0);
    o.i32(int32_t(t.first.size()));
    o.i32(int32_t(t.second.size()));
    // last_key is an index, so 9 means ten keys. That number holds for the key list and for every
    // track: missing entries are written as defaults and surplus ones are dropped, which keeps the
    // layout in step with the number in the file.
    size_t keys = size_t(t.last_key) + 1;
    if (form >= 2) {
        o.floats(t.values, 9);
        o.f32(t.value_16);
        for (size_t k = 0; k < keys; k++) {
            SceneWriterTrackKey key = k < t.keys.size() ? t.keys[k] : SceneWriterTrackKey{};
            o.vec3(key.a);
            o.vec3(key.b);
            o.vec3(key.c);
            o.f32(key.value);
        }
    }
    for (const SceneWriterTrack &track : t.first) {
        o.vec3(track.base_a);
        o.vec3(track.base_b);
        for (size_t k = 0; k < keys; k++) {
            SceneWriterTrackStep s = k < track.steps.size() ? track.steps[k] : SceneWriterTrackStep{};
            o.vec3(s.a);
            o.vec3(s.b);
            // Forms 4 and 5 store w as a whole number and lose its fraction; forms 6 and 7 keep
            // the float.
            if (form == 4 || form == 5) o.i32(int32_t(s.w));
            if (form == 6 || form == 7) o.f32(s.w);
        }
    }
    for (const SceneWriterTrack &track : t.second) {
        o.vec3(track.base_a);
        o.vec3(track.base_b);
        for (size_t k = 0; k < keys; k++) {
            SceneWriterTrackStep s = k < track.steps.size() ? track.steps[k] : SceneWriterTrackStep{};
            o.vec3(s.a);
            o.vec3(s.b);
            if (form >= 3) o.floats(s.q, 4);
            if (form == 5) o.i32(int32_t(s.w));
            if (form == 6 || form == 7) o.f32(s.w);
        }
    }
    if (!packed) o.i32(0);
}

void write_plant(Out &o, int32_t form, const SceneWriterPlant &p) {
    // Words 10 to 17 exist only in form 3, so forms 1 and 2 write 20 words and form 3 all 28, in
    // index order.
    for (int i = 0; i < 10; i++) o.i32(p.words[i]);
    if (form == 3)
        for (int i = 10; i < 18; i++) o.i32(p.words[i]);
    for (int i = 18; i < 28; i++) o.i32(p.words[i]);
    o.vec3(p.position);
    if (form >= 2) o.i32(p.top_only);
}

void write_lightmaps(Out &o, const SceneFileDescription &d) {
    const SceneFileHeader &h = d.header;
    int32_t form = h.lightmap_kind;
    o.i32(d.lightmap_size);
    o.i32(int32_t(d.lightmaps.size()));
    for (const SceneWriterLightmapBlock &b : d.lightmaps) {
        if (form == 3 || form == 5) o.i32(b.size_code);
        // Forms 1 and 5 store raw texels with no length, so every block must have the size that
        // lightmap_size implies, or the following blocks are read from the wrong place. The other
        // forms compress; only form 3 looks at lightmap_24bit when choosing the filter.
        if (form == 1 || form == 5)
            o.bytes(b.texels);
        else if (form == 2)
            filtered_block(o, b.texels, filter_of(h.filter_kind, false));
        else
            filtered_block(o, b.texels, filter_of(h.filter_kind, h.lightmap_24bit != 0));
    }
}

void write_frames_entry(Out &o, const SceneWriterMorph &m) {
    o.i32(0);
    o.i32(int32_t(m.frames.size()));
    // The number of points per frame is not written, so it has to be known from the object that
    // the slot refers to.
    for (const std::vector<Vec3> &frame : m.frames)
        for (const Vec3 &p : frame) o.vec3(p);
}

void write_skin_entry(Out &o, const SceneWriterSkin &s) {
    o.i32(0);
    // No vertex count is written here; the entry's size shows only through the block around it.
    for (const SceneWriterSkinVertex &v : s.vertices) {
        for (int32_t b : v.bones) o.i32(b);
        o.floats(v.weights, 4);
    }
}

// Up to version 2, one packed block holds all entries with their slots and the closing -1. Later
// versions leave the slots and the -1 in the open and pack each entry by itself. In both, -1 ends
// the list and cannot serve as a slot.
template <typename Entry>
void write_object_list(Out &o, const std::vector<Entry> &entries, int32_t version,
                       void (*write_entry)(Out &, const Entry &)) {
    if (version <= 2) {
        Out inner;
        for (const Entry &e : entries) {
            inner.i32(e.slot);
            write_entry(inner, e);
        }
        inner.i32(-1);
        packed_block(o, inner.take());
        return;
    }
    for (const Entry &e : entries) {
        o.i32(e.slot);
        Out inner;
        write_entry(inner, e);
        packed_block(o, inner.take());
    }
    o.i32(-1);
}

void write_height_maps(Out &o, const SceneFileDescription &d) {
    const SceneFileHeader &h = d.header;
    for (const SceneWriterHeightMap &m : d.height_maps) {
        o.i32(m.slot);
        o.i32(m.width);
        o.i32(m.height);
        // With filtering on, a map is either a delta1 block or a JPEG 2000 stream with its length
        // in front; without it the bare texels follow, whose size must equal width times height.
        if (h.filter_kind == 0) {
            o.bytes(m.texels);
        } else if (!h.jpeg2000_textures) {
            filtered_block(o, m.texels, 2);
        } else {
            std::vector<uint8_t> stream = scene_writer_j2k(m.texels.data(), m.width, m.height, true, 100);
            o.u32(uint32_t(stream.size()));
            o.bytes(stream);
        }
    }
    o.i32(-1);
}

const char *banner_of(const SceneFileHeader &h) {
    if (h.pack_mode == 4) return "VEM scene file - Brimholt sample data\r\nversion 4.1\r\nVEM Direct3D Renderer v1.3c\r\nPACK32!\r\n";
    if (h.pack_mode == 3 || h.pack_mode == 1)
        return "VEM scene file - Brimholt sample data\r\nversion 4.1\r\nVEM Direct3D Renderer v1.3c\r\nPACK!\r\n";
    return "VEM scene file - Brimholt sample data\r\nversion 4.1\r\nVEM Direct3D Renderer v1.3c\r\n";
}

}  // namespace

// All-zero fields switch every optional section off, the objects included, so writing this header
// unchanged gives a file of the header alone. Callers then turn on what they need.
SceneFileHeader scene_writer_empty_header() {
    SceneFileHeader h;
    memset(&h, 0, sizeof h);
    memcpy(h.engine_tag, "VEM", 4);
    return h;
}

// Copies everything it needs, so the mesh can be destroyed afterwards. Fields with no counterpart
// here, such as planes, frames and tag text, keep their defaults.
SceneWriterObject scene_writer_object_from_mesh(const Mesh *mesh, const std::string &name) {
    SceneWriterObject o;
    o.name = name;
    o.position = mesh->position;
    o.angles = mesh->angles;
    o.kind = mesh->kind;
    for (int32_t i = 0; i < mesh->vertex_count; i++) {
        SceneWriterVertex v;
        v.pos = mesh->vertices[i].pos;
        memcpy(v.uv, mesh->vertices[i].uv, sizeof v.uv);
        memcpy(v.uv2, mesh->vertices[i].uv2, sizeof v.uv2);
        o.vertices.push_back(v);
    }
    for (int32_t i = 0; i < mesh->face_count; i++) {
        const MeshFace &from = mesh->faces[i];
        SceneWriterFace f;
        memcpy(f.v, from.v, sizeof f.v);
        f.texture = from.texture;
        f.texture2 = from.texture2;
        f.lightmap_block = from.lightmap_block;
        f.direction_block = from.direction_block;
        f.mode = from.mode;
        f.mode2 = from.mode2;
        f.group = from.group;
        o.faces.push_back(f);
    }
    return o;
}

// The order of the sections is fixed and nothing in the file marks where one starts, so a section
// moved, or written under a different condition than the reader uses, makes all later ones
// unreadable. Data in the description whose header field is off is left out without notice.
std::vector<uint8_t> scene_write_file(const SceneFileDescription &d) {
    SceneFileHeader h = d.header;
    // Fills in a banner only when the caller gave none, and only in the local copy of the header.
    // The limit leaves the last byte of the field untouched.
    if (h.banner[0] == '\0') strncpy(h.banner, banner_of(h), sizeof h.banner - 1);
    Out o;
    o.bytes(&h, sizeof h);  // the record mirrors the file's 360 bytes
    if (h.has_text_block) o.fixed_text(d.text_block, 4096);
    if (h.has_blob) {
        o.i32(int32_t(d.blob.size()));
        o.bytes(d.blob);
    }
    if (h.table_block_kind >= 1 && h.table_block_kind <= 3) {
        std::vector<uint8_t> table = d.table_block;
        // The table's length is not stored, so it is cut or padded with zeros to the size its kind
        // requires: 8192 bytes for kind 1, 131072 for kinds 2 and 3.
        table.resize(h.table_block_kind == 1 ? 8192 : 131072, 0);
        o.bytes(table);
        if (h.table_block_kind == 3)
            for (int32_t w : d.file_ints) o.i32(w);
    }
    if (h.has_lightmap_skip) {
        std::vector<uint8_t> skip = d.lightmap_skip;
        skip.resize(2048, 0);
        o.bytes(skip);
    }
    if (h.list_kind == 1 || h.list_kind == 2) {
        o.i32(int32_t(d.lists.size()));
        for (const SceneWriterListRecord &r : d.lists) {
            o.i32(r.id);
            o.i32(int32_t(r.values.size()));
            for (int32_t v : r.values) o.i32(v);
            // One point per value, with zeros for missing ones, because the file gives just the
            // number of values for both.
            if (h.list_kind == 2)
                for (size_t k = 0; k < r.values.size(); k++) o.vec3(k < r.points.size() ? r.points[k] : Vec3{});
        }
    }
    if (h.track_block_kind >= 1 && h.track_block_kind <= 7) {
        if (h.track_block_kind == 7) {
            o.i32(0);
            Out inner;
            write_track_items(inner, 7, d.track);
            packed_block(o, inner.take());
        } else {
            write_track_items(o, h.track_block_kind, d.track);
        }
    }
    if (h.has_settings_block == 1) {
        const SceneWriterSettings &s = d.settings;
        for (int32_t w : s.lit_state) o.i32(w);
        for (int k = 0; k < 3; k++) {
            o.u8(s.tags[k]);
            o.u32(s.block_bits[k]);
        }
        o.u8(s.tag_a);
        o.i32(s.loader_value_a);
        o.i32(s.loader_value_b);
        for (int k = 0; k < 5; k++) o.i32(0);
    }
    if (h.has_view_block == 1) {
        o.floats(d.colours.ambient, 4);
        o.floats(d.colours.sun_colour, 4);
        o.floats(d.colours.view_block, 4);
        o.vec3(d.colours.sun_direction);
    }
    if (h.plant_kind >= 1 && h.plant_kind <= 3) {
        Out inner;
        inner.i32(int32_t(d.plants.size()));
        for (const SceneWriterPlant &p : d.plants) write_plant(inner, h.plant_kind, p);
        packed_block(o, inner.take());
    }
    // Versions above 2 pack each lit and main object separately. The second set follows its own
    // version field, where 2 is already enough.
    if (h.lit_geometry_kind != 0) write_records(o, h, h.version > 2, d.lit_geometry, write_lit_record);
    // Kinds 3 and 5 are written only along with lighting geometry; kinds 1 and 2 do not depend on
    // it.
    bool lightmaps = h.lightmap_kind == 1 || h.lightmap_kind == 2 ||
                     ((h.lightmap_kind == 3 || h.lightmap_kind == 5) && h.lit_geometry_kind >= 1);
    if (lightmaps) write_lightmaps(o, d);
    if (h.version != 0) write_records(o, h, h.version > 2, d.objects, write_main_record);
    if (h.second_set_version >= 1)
        write_records(o, h, h.second_set_version >= 2, d.second_objects, write_second_record);
    if (h.second_flags_kind == 1 || h.second_flags_kind == 2) {
        std::vector<uint8_t> flags = d.second_flags;
        flags.resize(h.second_flags_kind == 1 ? 1024 : 2048, 0);
        o.bytes(flags);
    }
    if (h.light_version == 1) {
        o.i32(int32_t(d.lights.size()));
        for (const SceneWriterLight &l : d.lights) {
            o.vec3(l.position);
            o.floats(l.colour, 3);
            o.f32(l.range);
            o.f32(l.attenuation);
        }
    }
    if (h.skeleton_kind >= 1 && h.skeleton_kind <= 4) {
        for (const SceneWriterSkeleton &s : d.skeletons) {
            o.i32(s.slot);
            // The block goes out as it is, without a length, so its size must follow from its own
            // contents.
            o.bytes(s.block.data(), s.block.size());
        }
        o.i32(-1);
    }
    if (h.has_bones) {
        for (const SceneWriterBoneList &list : d.bones) {
            o.i32(list.slot);
            o.i32(int32_t(list.bones.size()));
            for (const SceneWriterBone &b : list.bones) {
                o.vec3(b.position);
                o.i32(int32_t(b.children.size()));
                for (int32_t c : b.children) o.i32(c);
            }
        }
        o.i32(-1);
    }
    if (h.has_morph_frames) write_object_list<SceneWriterMorph>(o, d.morphs, h.version, write_frames_entry);
    if (h.has_skin) write_object_list<SceneWriterSkin>(o, d.skins, h.version, write_skin_entry);
    if (h.texture_version > 0) {
        for (const SceneWriterTexture &t : d.textures) {
            // Entries start with a slot number, so -2 as a marker and -1 as the end are both
            // unavailable as slots.
            if (t.marker_before) o.i32(-2);
            o.i32(t.slot);
            if (h.texture_version == 2) o.i32(t.kind);
            o.u8(t.quality);
            o.u8(t.flags);
            o.u16(t.tag);
            o.i32(int32_t(t.data.size()));
            o.bytes(t.data);
        }
        o.i32(-1);
    }
    if (h.has_height_maps == 1) write_height_maps(o, d);
    if (h.has_aux_block) {
        // Stores the raw size as well as the packed length, and does not go through note_span, so
        // this block is missing from the recorded spans.
        PackedBlock *block = pack_block_delta1(d.aux_block.data(), int32_t(d.aux_block.size()));
        o.i32(block->compressed_length);
        o.i32(int32_t(d.aux_block.size()));
        o.bytes(block->data, size_t(block->compressed_length));
        pack_block_free(block);
    }
    return o.take();
}

// The input always has four bytes per pixel; without alpha the fourth is skipped. A 64 by 64 image
// then gives 64 * (1 + 192) = 12352 raw bytes.
std::vector<uint8_t> scene_writer_png(const uint8_t *pixels, int32_t width, int32_t height, bool alpha) {
    size_t channels = alpha ? 4 : 3;
    std::vector<uint8_t> raw;
    raw.reserve(size_t(height) * (1 + size_t(width) * channels));
    for (int32_t y = 0; y < height; y++) {
        // Every PNG row starts with its filter type; 0 means the bytes are stored unfiltered.
        raw.push_back(0);
        for (int32_t x = 0; x < width; x++)
            for (size_t c = 0; c < channels; c++) raw.push_back(pixels[(size_t(y) * size_t(width) + size_t(x)) * 4 + c]);
    }
    size_t length = 0;
    uint8_t *deflated = pack_deflate_png(raw.data(), raw.size(), &length);
    // PNG wants a zlib stream, so the DEFLATE data gets a two-byte header and an Adler-32 sum,
    // high byte first. The sum covers the raw rows and not the packed bytes, and a starts at 1: a
    // single byte 5 gives a = 6 and b = 6.
    uint32_t a = 1, b = 0;
    for (uint8_t byte : raw) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    std::vector<uint8_t> idat = {0x78, 0x01};
    idat.insert(idat.end(), deflated, deflated + length);
    free(deflated);
    uint32_t adler = b << 16 | a;
    for (int s = 24; s >= 0; s -= 8) idat.push_back(uint8_t(adler >> s));
    std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // The length counts the data alone, whereas the CRC covers the four type letters and the data,
    // which is why both are joined in body first.
    auto chunk = [&](const char *type, const std::vector<uint8_t> &data) {
        uint32_t n = uint32_t(data.size());
        for (int s = 24; s >= 0; s -= 8) out.push_back(uint8_t(n >> s));
        std::vector<uint8_t> body(type, type + 4);
        body.insert(body.end(), data.begin(), data.end());
        out.insert(out.end(), body.begin(), body.end());
        png_crc_table_init();
        uint32_t crc = png_crc32(body.data(), body.size());
        for (int s = 24; s >= 0; s -= 8) out.push_back(uint8_t(crc >> s));
    };
    std::vector<uint8_t> ihdr;
    for (uint32_t v : {uint32_t(width), uint32_t(height)})
        for (int s = 24; s >= 0; s -= 8) ihdr.push_back(uint8_t(v >> s));
    // Eight bits per channel, then colour type 6 for RGBA or 2 for RGB; the three zeros are the
    // compression, filter and interlace methods.
    ihdr.push_back(8);
    ihdr.push_back(alpha ? 6 : 2);
    ihdr.push_back(0);
    ihdr.push_back(0);
    ihdr.push_back(0);
    chunk("IHDR", ihdr);
    chunk("IDAT", idat);
    chunk("IEND", {});
    return out;
}

std::vector<uint8_t> scene_writer_j2k(const uint8_t *pixels, int32_t width, int32_t height, bool grey, int quality) {
    ImageBuffer image;
    // The buffer's pixel pointer is not const, so the cast is needed to pass the caller's pixels
    // without copying them.
    image.pixels = const_cast<uint8_t *>(pixels);
    image.width = width;
    image.height = height;
    image.grey = grey ? 1 : 0;
    image.has_alpha = 0;
    size_t length = 0;
    uint8_t *stream = j2kimg_encode(&image, quality, &length);
    std::vector<uint8_t> out;
    // A failed encode returns an empty vector, so callers can test for that; free accepts the null
    // pointer.
    if (stream) out.assign(stream, stream + length);
    free(stream);
    return out;
}

std::string scene_bone_block(const std::vector<SceneBoneRecord> &bones, int32_t version, int32_t bound,
                             int32_t count) {
    // Version 1001 has no extra and scale vectors and no angle and scale keys. That makes 940
    // four-byte values per bone against 1714 in the full form, so the version given must match the
    // one the reader assumes.
    bool full = version != 1001;
    Out o;
    // An explicit count changes only this number; the arrays below still hold one entry per
    // element of bones.
    o.i32(count != kSceneCountFromData ? count : int32_t(bones.size()));
    o.i32(bound);
    const float placement[6] = {1, 2, 3, 10, 20, 30};
    o.floats(placement, 6);
    for (const SceneBoneRecord &s : bones) o.floats(s.position, 3);
    for (const SceneBoneRecord &s : bones) o.floats(s.angles, 3);
    if (full) {
        for (const SceneBoneRecord &s : bones) o.floats(s.extra, 3);
        for (const SceneBoneRecord &s : bones) o.floats(s.scale, 3);
    }
    for (const SceneBoneRecord &s : bones) o.floats(s.rotation, 4);
    for (const SceneBoneRecord &s : bones) {
        o.i32(s.child_count != kSceneCountFromData ? s.child_count : int32_t(s.children.size()));
        o.i32(s.parent);
        // There are always 16 child slots: unused ones hold -1 and children after the sixteenth
        // are dropped. The child count above can be set apart from the list.
        for (size_t k = 0; k < 16; k++) o.i32(k < s.children.size() ? s.children[k] : -1);
    }
    // Writes 128 keys for each bone, with the bone's key_value in every component, so a reader's
    // result shows which bone a key came from if the values differ.
    auto keys = [&](int floats_per_key) {
        for (const SceneBoneRecord &s : bones)
            for (int k = 0; k < 128 * floats_per_key; k++) o.f32(s.key_value);
    };
    keys(3);  // position keys
    if (full) {
        keys(3);  // angle keys
        keys(3);  // scale keys
    }
    keys(4);  // rotation keys
    // Each element gets a number that names its place: element 3 of bone 2 is 203, so a shifted or
    // swapped matrix shows up.
    for (size_t i = 0; i < bones.size(); i++)
        for (int k = 0; k < 16; k++) o.f32(float(i * 100 + k));  // file matrices
    std::vector<uint8_t> bytes = o.take();
    return std::string(bytes.begin(), bytes.end());
}
