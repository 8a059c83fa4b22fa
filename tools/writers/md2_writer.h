// Writes MD2 model files for tests, benchmarks and tools (never linked into
// the game): "IDP2", version 8, the 68-byte header, texture coordinates,
// triangles, frames of 40 + 4 bytes per vertex, and an empty GL command list
// (one terminating 0) after the frames, as the files of the format's tools
// end.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

struct Md2WriterFrame {
    float scale[3] = {1.0f, 1.0f, 1.0f};
    float translate[3] = {0.0f, 0.0f, 0.0f};
    std::string name;                 // up to 16 bytes are stored
    std::vector<uint8_t> xyz;         // 3 bytes per vertex
};

struct Md2WriterModel {
    int32_t skin_width = 64;
    int32_t skin_height = 64;
    int32_t vertex_count = 0;
    std::vector<int16_t> st;          // s, t pairs
    std::vector<uint16_t> triangles;  // 3 vertex indices, then 3 texture-coordinate indices
    std::vector<Md2WriterFrame> frames;
};

namespace md2_writer {

// Byte offsets of the header fields the reader uses.
enum : size_t {
    SKIN_WIDTH = 8, SKIN_HEIGHT = 12, VERTEX_COUNT = 24, ST_COUNT = 28, TRIANGLE_COUNT = 32,
    GL_COUNT = 36, FRAME_COUNT = 40, SKIN_OFFSET = 44, ST_OFFSET = 48, TRIANGLE_OFFSET = 52, FRAME_OFFSET = 56,
    GL_OFFSET = 60, END_OFFSET = 64, HEADER_SIZE = 68,
};

inline void put32(std::vector<uint8_t> &out, size_t at, int32_t v)
{
    std::memcpy(&out[at], &v, 4);
}

inline void append(std::vector<uint8_t> &out, const void *bytes, size_t n)
{
    const uint8_t *p = static_cast<const uint8_t *>(bytes);
    out.insert(out.end(), p, p + n);
}

inline std::vector<uint8_t> write(const Md2WriterModel &m)
{
    std::vector<uint8_t> out(HEADER_SIZE, 0);
    std::memcpy(out.data(), "IDP2", 4);
    put32(out, 4, 8);
    put32(out, SKIN_WIDTH, m.skin_width);
    put32(out, SKIN_HEIGHT, m.skin_height);
    put32(out, 16, 40 + 4 * m.vertex_count);
    put32(out, VERTEX_COUNT, m.vertex_count);
    put32(out, ST_COUNT, static_cast<int32_t>(m.st.size() / 2));
    put32(out, TRIANGLE_COUNT, static_cast<int32_t>(m.triangles.size() / 6));
    put32(out, FRAME_COUNT, static_cast<int32_t>(m.frames.size()));
    put32(out, SKIN_OFFSET, HEADER_SIZE);
    put32(out, ST_OFFSET, static_cast<int32_t>(out.size()));
    append(out, m.st.data(), 2 * m.st.size());
    put32(out, TRIANGLE_OFFSET, static_cast<int32_t>(out.size()));
    append(out, m.triangles.data(), 2 * m.triangles.size());
    put32(out, FRAME_OFFSET, static_cast<int32_t>(out.size()));
    for (const Md2WriterFrame &f : m.frames) {
        append(out, f.scale, 12);
        append(out, f.translate, 12);
        char name[16] = {};
        std::memcpy(name, f.name.data(), f.name.size() < 16 ? f.name.size() : 16);
        append(out, name, 16);
        for (int32_t v = 0; v < m.vertex_count; v++) {
            const uint8_t vertex[4] = {f.xyz[3 * v], f.xyz[3 * v + 1], f.xyz[3 * v + 2], 0};
            append(out, vertex, 4);
        }
    }
    put32(out, GL_COUNT, 1);
    put32(out, GL_OFFSET, static_cast<int32_t>(out.size()));
    const int32_t end_of_commands = 0;
    append(out, &end_of_commands, 4);
    put32(out, END_OFFSET, static_cast<int32_t>(out.size()));
    return out;
}

// A model of n frames over one quad (4 vertices, 2 triangles); frame k has
// the name base + k and its vertices lifted by k along the file's z.
inline Md2WriterModel quad(int frames, const std::string &base = "frame")
{
    Md2WriterModel m;
    m.vertex_count = 4;
    m.st = {0, 0, 64, 0, 64, 64, 0, 64};
    m.triangles = {0, 1, 2, 0, 1, 2, 0, 2, 3, 0, 2, 3};
    for (int k = 0; k < frames; k++) {
        Md2WriterFrame f;
        f.name = base + std::to_string(k);
        f.xyz = {0, 0, uint8_t(k), 10, 0, uint8_t(k), 10, 10, uint8_t(k), 0, 10, uint8_t(k)};
        m.frames.push_back(f);
    }
    return m;
}

}  // namespace md2_writer
