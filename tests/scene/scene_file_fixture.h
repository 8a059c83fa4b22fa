// A constructed scene, the reader run over bytes with a sink that records the
// lights and lightmap blocks, and the log lines of a refused file.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/log.h"
#include "geometry/mesh_primitives.h"
#include "scene/scene_file_reader.h"
#include "scene/scene_record.h"
#include "tools/writers/scene_writer.h"

// The eight values are p (0 to 2), c (3 to 5), range (6) and attenuation (7), in the order the
// light callback receives them.
struct RecordedLight {
    int32_t index;
    float values[8];
};

struct RecordedLightmap {
    int32_t index, size_code, side, bytes;
    std::vector<uint8_t> texels;
};

// Lists grow over all reads of a test and nothing here empties them, so a test that looks at one
// read clears them first. The form, size and count are those of the latest lightmaps_begin.
struct SceneFileRecorder {
    std::vector<RecordedLight> lights;
    int32_t form = 0, size = 0, count = 0;
    std::vector<RecordedLightmap> blocks;
    std::vector<int32_t> dropped;  // form-5 blocks left out by the used map
    std::vector<std::string> log;

    // The callbacks capture nothing and find the recorder again through user, so it must stay at
    // its address while the sink is in use.
    SceneFileSink sink() {
        SceneFileSink s;
        s.user = this;
        s.light = [](void *user, int32_t i, const float p[3], const float c[3], float range, float attenuation) {
            RecordedLight l{i, {p[0], p[1], p[2], c[0], c[1], c[2], range, attenuation}};
            static_cast<SceneFileRecorder *>(user)->lights.push_back(l);
        };
        s.lightmaps_begin = [](void *user, int32_t form, int32_t size, int32_t count) {
            auto *r = static_cast<SceneFileRecorder *>(user);
            r->form = form;
            r->size = size;
            r->count = count;
        };
        s.lightmap_block = [](void *user, int32_t i, int32_t code, int32_t side, const uint8_t *texels, int32_t bytes) {
            // A null texel pointer means a dropped block. It has to return here, before the copy
            // below reads from the pointer.
            if (!texels) {
                static_cast<SceneFileRecorder *>(user)->dropped.push_back(i);
                return;
            }
            // Copies side * side * bytes, for example 16 * 16 * 4 = 1024, so the record doesn't
            // depend on the reader's buffer afterwards.
            RecordedLightmap b{i, code, side, bytes,
                               std::vector<uint8_t>(texels, texels + size_t(side) * size_t(side) * size_t(bytes))};
            static_cast<SceneFileRecorder *>(user)->blocks.push_back(b);
        };
        return s;
    }
};

class SceneFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        s = scene_record_construct();
        log_set_sink(
            [](const char *, const char *text, void *user) {
                static_cast<SceneFileRecorder *>(user)->log.push_back(text);
            },
            &rec);
    }
    void TearDown() override {
        // The log sink holds a pointer to rec, which dies with the fixture, so it is unhooked
        // first.
        log_set_sink(nullptr, nullptr);
        // Also runs after tests that released the contents themselves, so releasing an empty scene
        // has to work.
        scene_file_release_contents(s);
    }
    bool read(const std::vector<uint8_t> &bytes, int32_t flags = 0) {
        SceneFileSink sink = rec.sink();
        return scene_read_file(s, bytes.data(), bytes.size(), flags, &sink);
    }
    bool read(const SceneFileDescription &d, int32_t flags = 0) { return read(scene_write_file(d), flags); }
    SceneRecord *s = nullptr;
    SceneFileRecorder rec;
};

// Bytes from hex text (blanks and line ends ignored).
inline std::vector<uint8_t> hex_bytes(const std::string &hex) {
    std::vector<uint8_t> out;
    // The pending high digit, or -1 if there is none: "4A" stores 4, then pushes 4 << 4 | 10 = 74.
    int high = -1;
    for (char ch : hex) {
        int v = ch >= '0' && ch <= '9' ? ch - '0' : ch >= 'a' && ch <= 'f' ? ch - 'a' + 10 : ch >= 'A' && ch <= 'F' ? ch - 'A' + 10 : -1;
        // Skips every character that is no hex digit, even between the two digits of a byte. A
        // last digit without a partner is lost.
        if (v < 0) continue;
        if (high < 0) {
            high = v;
        } else {
            out.push_back(uint8_t(high << 4 | v));
            high = -1;
        }
    }
    return out;
}

// A box mesh as a writer object, its faces on texture t.
inline SceneWriterObject writer_box(const std::string &name, float sx, float sy, float sz, int32_t texture = 0) {
    // The mesh is only a stepping stone and is destroyed before the return, so the writer object
    // must not point into it.
    Mesh *mesh = mesh_new();
    meshgen_box(mesh, sx, sy, sz);
    for (int32_t f = 0; f < mesh->face_count; f++) mesh->faces[f].texture = int16_t(texture);
    SceneWriterObject o = scene_writer_object_from_mesh(mesh, name);
    mesh_destroy(mesh);
    return o;
}

// The minimal level header of the sample data, in plain form.
inline SceneFileHeader level_header() {
    // full_level builds on this header and overrides some of it, so a change here reaches the
    // damage tests too.
    SceneFileHeader h = scene_writer_empty_header();
    h.version = 2;
    h.second_set_version = 1;
    h.light_version = 1;
    h.lit_geometry_kind = 2;
    h.lightmap_kind = 1;
    h.has_view_block = 1;
    h.has_tag_texts = 1;
    return h;
}
