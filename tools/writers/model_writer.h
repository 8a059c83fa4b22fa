// Writers of the model file formats ("3Dv1.0", "B!", the chunked
// "QOV3Dv1.1") and of scene-file bone blocks, for the sample-data generator and
// the tests' fixtures (never linked into the game). Everything is little-endian.
#pragma once
#include <zlib.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "tools/writers/scene_writer.h"

// Little-endian byte output.
struct TestBytes {
    std::string bytes;

    TestBytes &raw(const void *data, size_t n) {
        bytes.append(static_cast<const char *>(data), n);
        return *this;
    }
    TestBytes &text(const char *t) { return raw(t, strlen(t)); }
    TestBytes &cstring(const std::string &t) { return raw(t.c_str(), t.size() + 1); }
    TestBytes &u8(uint32_t v) {
        bytes.push_back(static_cast<char>(v & 0xFF));
        return *this;
    }
    TestBytes &u16(uint32_t v) { return u8(v).u8(v >> 8); }
    TestBytes &u32(uint32_t v) { return u16(v & 0xFFFF).u16(v >> 16); }
    TestBytes &i32(int32_t v) { return u32(static_cast<uint32_t>(v)); }
    TestBytes &f32(float v) {
        uint32_t bits;
        memcpy(&bits, &v, 4);
        return u32(bits);
    }
    TestBytes &floats(std::initializer_list<float> values) {
        for (float v : values) f32(v);
        return *this;
    }
    TestBytes &zeros(size_t n) {
        bytes.append(n, '\0');
        return *this;
    }
};

// ---- "3Dv1.0" ----

struct PlainVertex {
    float x, y, z, u, v;
};

// Counts written as given instead of the arrays' sizes, for damaged files.
constexpr int32_t kCountFromData = kSceneCountFromData;

inline std::string plain_model(const std::vector<PlainVertex> &vertices, const std::vector<std::vector<int32_t>> &faces,
                               int32_t vertex_count = kCountFromData, int32_t face_count = kCountFromData) {
    TestBytes b;
    b.text("3Dv1.0").i32(0);
    b.i32(vertex_count != kCountFromData ? vertex_count : int32_t(vertices.size()));
    b.i32(face_count != kCountFromData ? face_count : int32_t(faces.size()));
    for (const PlainVertex &v : vertices) b.floats({v.x, v.y, v.z, v.u, v.v});
    for (const auto &f : faces)
        for (int32_t i : f) b.i32(i);
    return b.bytes;
}

// ---- "B!" ----

struct CompactVertex {
    int16_t x, y, z;
    uint8_t u, v;
};

inline void compact_vertex(TestBytes &b, const CompactVertex &v) {
    b.u16(uint16_t(v.x)).u16(uint16_t(v.y)).u16(uint16_t(v.z)).zeros(6).u8(v.u).u8(v.v).zeros(2);
}

// The frames follow the faces; `tail` bytes of garbage are added after them.
inline std::string compact_model(const std::vector<CompactVertex> &vertices,
                                 const std::vector<std::vector<uint16_t>> &faces,
                                 const std::vector<std::vector<CompactVertex>> &frames = {}, size_t tail = 0) {
    TestBytes b;
    b.text("B!").zeros(2).u16(uint16_t(vertices.size())).u16(uint16_t(faces.size()));
    for (const CompactVertex &v : vertices) compact_vertex(b, v);
    for (const auto &f : faces) b.zeros(2).u16(f[0]).u16(f[1]).u16(f[2]).zeros(8);
    for (const auto &frame : frames)
        for (const CompactVertex &v : frame) compact_vertex(b, v);
    b.zeros(tail);
    return b.bytes;
}

// ---- "QOV3Dv1.1" ----

// Raw DEFLATE (no zlib header) of the bytes.
inline std::string raw_deflate(const std::string &raw) {
    z_stream z{};
    deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&z, raw.size()) + 16, '\0');
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(raw.data()));
    z.avail_in = uInt(raw.size());
    z.next_out = reinterpret_cast<Bytef *>(&out[0]);
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// A packed block: packed length, raw size, the raw DEFLATE bytes.
inline void packed_block(TestBytes &b, const std::string &raw) {
    if (raw.empty()) {
        b.u32(0).u32(0);
        return;
    }
    std::string packed = raw_deflate(raw);
    b.u32(uint32_t(packed.size())).u32(uint32_t(raw.size())).raw(packed.data(), packed.size());
}

// The file around a chunk stream, which is split into the two blocks at `split`
// (the whole stream in block 1 by default).
inline std::string chunked_model(const std::string &stream, size_t split = std::string::npos) {
    if (split > stream.size()) split = stream.size();
    TestBytes b;
    b.text("QOV3Dv1.1").zeros(28);
    packed_block(b, stream.substr(0, split));
    packed_block(b, stream.substr(split));
    return b.bytes;
}

// Chunk payload pieces.
struct TestNode {
    std::string name = "node";
    int32_t parent = -1;
    float position[3] = {0, 0, 0};
    float rotation[4] = {0, 0, 0, 1};  // x, y, z, w as stored
    float scale[3] = {1, 1, 1};
};

inline void chunk_node(TestBytes &b, const TestNode &n) {
    b.cstring(n.name).i32(n.parent);
    for (int twice = 0; twice < 2; twice++) {
        b.floats({n.position[0], n.position[1], n.position[2]});
        b.floats({n.rotation[0], n.rotation[1], n.rotation[2], n.rotation[3]});
        b.floats({n.scale[0], n.scale[1], n.scale[2]});
    }
}

struct ChunkFace {
    int32_t a, b, c, group, texture;
};

inline void chunk_mesh(TestBytes &b, uint32_t id, const TestNode &node, const std::vector<PlainVertex> &vertices,
                       const std::vector<ChunkFace> &faces, uint32_t flags = 0) {
    b.text("MESH").u32(flags).u32(id);
    chunk_node(b, node);
    if (flags & 8) return;
    b.i32(int32_t(vertices.size())).i32(int32_t(faces.size()));
    for (const PlainVertex &v : vertices) b.floats({v.x, v.y, v.z, v.u, v.v});
    for (const ChunkFace &f : faces) b.i32(f.a).i32(f.b).i32(f.c).i32(f.group).i32(f.texture);
}

// A triangle in the z = 0 plane, for meshes whose shape does not matter.
inline std::vector<PlainVertex> chunk_triangle() { return {{0, 0, 0, 0, 0}, {1, 0, 0, 1, 0}, {0, 1, 0, 0, 1}}; }

// ANI2 frames: 10-bit words packed as X << 20 | Y << 10 | Z inside the box.
inline void chunk_ani2(TestBytes &b, uint32_t id, const std::string &names, const float box[6],
                       const std::vector<std::vector<uint32_t>> &frames, uint32_t vertex_count) {
    b.text("ANI2").u32(id).u32(uint32_t(frames.size())).u32(0).u32(0x40);
    b.u32(uint32_t(names.size())).u32(vertex_count).raw(names.data(), names.size());
    for (int i = 0; i < 6; i++) b.f32(box[i]);
    for (const auto &frame : frames)
        for (uint32_t w : frame) b.u32(w);
}

inline void chunk_ani3(TestBytes &b, uint32_t id, const std::string &names,
                       const std::vector<std::vector<float>> &frames, uint32_t vertex_count) {
    b.text("ANI3").u32(id).u32(uint32_t(frames.size())).u32(0).u32(0x40);
    b.u32(uint32_t(names.size())).u32(vertex_count).raw(names.data(), names.size());
    for (const auto &frame : frames)
        for (float f : frame) b.f32(f);
}

// ---- Bone blocks ----

// The scene-file writer's bone blocks, under the names the model tests use.
using TestBone = SceneBoneRecord;

inline std::string bone_block(const std::vector<TestBone> &bones, int32_t version, int32_t bound = 0,
                              int32_t count = kCountFromData) {
    return scene_bone_block(bones, version, bound, count);
}
