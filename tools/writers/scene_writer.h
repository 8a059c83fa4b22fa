// Scene-file writer for sample data and tests: a whole scene file, described
// as plain records, written in the forms its header selects (plain, float and
// packed object records; PNG or JPEG 2000 textures; lightmap forms 1, 2, 3
// and 5). The game never writes scene files; the sample-data generator and
// the reader's tests do.
#pragma once
#include <array>
#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "base/matrix.h"
#include "scene/scene_file_header.h"

struct Mesh;

struct SceneWriterVertex {
    Vec3 pos{};
    float uv[2] = {0, 0};
    float uv2[2] = {0, 0};
};

struct SceneWriterFace {
    int32_t v[3] = {0, 0, 0};
    int32_t texture = 0;
    int32_t texture2 = 0;
    int32_t lightmap_block = 0;
    int32_t direction_block = 0;
    uint8_t mode = 0;
    uint8_t mode2 = 0;
    int32_t group = 0;
};

struct SceneWriterSideVectors {
    int32_t set = 0;
    std::array<Vec3, 3> v{};
};

// One object of any of the three object sections.
struct SceneWriterObject {
    std::string name;
    Vec3 position{};
    Vec3 angles{};
    int32_t has_reflection = 0;
    float planes[6][4] = {};
    int32_t plane_count = 0;
    int32_t kind = 0;
    int32_t depth = 0;
    std::vector<SceneWriterVertex> vertices;
    std::vector<SceneWriterFace> faces;
    // Second set only.
    int32_t light_mode = 2;
    bool bump = false;
    std::string tag_text;
    std::vector<SceneWriterSideVectors> side_vectors;
    std::vector<std::vector<Vec3>> frames;  // morph frames: one position per vertex each
};

// An object from a mesh's vertices and faces (positions, uv, uv2, face fields).
SceneWriterObject scene_writer_object_from_mesh(const Mesh *mesh, const std::string &name);

struct SceneWriterLightmapBlock {
    int32_t size_code = 4;       // forms 3 and 5: 1, 2 or 4
    std::vector<uint8_t> texels; // side x side texels of 4 bytes (3 in form 5 or 24-bit form 3)
};

struct SceneWriterTexture {
    int32_t slot = 0;
    bool marker_before = false;  // written after a -2 marker
    int32_t kind = 0;
    uint8_t quality = 100;
    uint8_t flags = 0;
    uint16_t tag = 0;
    std::vector<uint8_t> data;   // PNG file or JPEG 2000 code stream
};

struct SceneWriterHeightMap {
    int32_t slot = 0;
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> texels;  // width x height
};

struct SceneWriterLight {
    Vec3 position{};
    float colour[3] = {1, 1, 1};
    float range = 10.0f;
    float attenuation = 0.1f;
};

struct SceneWriterBone {
    Vec3 position{};
    std::vector<int32_t> children;
};

struct SceneWriterBoneList {
    int32_t slot = 0;
    std::vector<SceneWriterBone> bones;
};

struct SceneWriterSkeleton {
    int32_t slot = 0;
    std::string block;  // a bone block (scene_bone_block)
};

struct SceneWriterMorph {
    int32_t slot = 0;
    std::vector<std::vector<Vec3>> frames;
};

struct SceneWriterSkinVertex {
    int32_t bones[4] = {0, 0, 0, 0};
    float weights[4] = {1, 0, 0, 0};
};

struct SceneWriterSkin {
    int32_t slot = 0;
    std::vector<SceneWriterSkinVertex> vertices;
};

struct SceneWriterListRecord {
    int32_t id = 0;
    std::vector<int32_t> values;
    std::vector<Vec3> points;  // form 2: one per value
};

struct SceneWriterTrackKey {
    Vec3 a{}, b{}, c{};
    float value = 0;
};

struct SceneWriterTrackStep {
    Vec3 a{}, b{};
    float q[4] = {1, 0, 0, 0};
    float w = 0;
};

struct SceneWriterTrack {
    Vec3 base_a{}, base_b{};
    std::vector<SceneWriterTrackStep> steps;  // one per key
};

struct SceneWriterTrackBlock {
    int32_t loaded = 1;
    float value_0 = 0, value_8 = 0;
    int32_t last_key = 0;
    int32_t rate = 10;
    std::vector<uint8_t> flags = std::vector<uint8_t>(2048, 0);
    float values[9] = {};
    float value_16 = 0;
    std::vector<SceneWriterTrackKey> keys;  // last_key + 1
    std::vector<SceneWriterTrack> first, second;
};

struct SceneWriterSettings {
    int32_t lit_state[5] = {};
    uint8_t tags[3] = {0, 0, 0};
    uint32_t block_bits[3] = {};  // the raw 4 bytes of each file_block value
    uint8_t tag_a = 1;
    int32_t loader_value_a = 0;
    int32_t loader_value_b = 0;
};

struct SceneWriterColours {
    float ambient[4] = {0.1f, 0.1f, 0.1f, 1.0f};
    float sun_colour[4] = {1, 1, 0.9f, 0};
    float view_block[4] = {};
    Vec3 sun_direction{0, 1, 0};
};

struct SceneWriterPlant {
    int32_t words[28] = {};  // as the record gives them (word 10 of form 3 as a float's bits)
    Vec3 position{};
    int32_t top_only = 0;
};

// Everything a scene file can hold; the header selects which parts and
// forms are written. `header.banner` empty gets a banner naming the pack mode.
struct SceneFileDescription {
    SceneFileHeader header{};
    std::string text_block;
    std::vector<uint8_t> blob;
    std::vector<uint8_t> table_block;
    int32_t file_ints[16] = {};
    std::vector<uint8_t> lightmap_skip;
    std::vector<SceneWriterListRecord> lists;
    SceneWriterTrackBlock track;
    SceneWriterSettings settings;
    SceneWriterColours colours;
    std::vector<SceneWriterPlant> plants;
    std::vector<SceneWriterObject> lit_geometry;
    int32_t lightmap_size = 16;
    std::vector<SceneWriterLightmapBlock> lightmaps;
    std::vector<SceneWriterObject> objects;
    std::vector<SceneWriterObject> second_objects;
    std::vector<uint8_t> second_flags;
    std::vector<SceneWriterLight> lights;
    std::vector<SceneWriterSkeleton> skeletons;
    std::vector<SceneWriterBoneList> bones;
    std::vector<SceneWriterMorph> morphs;
    std::vector<SceneWriterSkin> skins;
    std::vector<SceneWriterTexture> textures;
    std::vector<SceneWriterHeightMap> height_maps;
    std::vector<uint8_t> aux_block;
};

// A header with every presence field 0.
SceneFileHeader scene_writer_empty_header();

// The whole file.
std::vector<uint8_t> scene_write_file(const SceneFileDescription &description);

// Where one DEFLATE stream of a written file lies, for benchmarks that inflate
// the streams with another coder.
struct SceneWriterPackedSpan {
    size_t offset = 0;        // first byte of the stream in the file
    size_t length = 0;        // compressed bytes
    size_t raw_size = 0;      // bytes after inflating (before the delta filter is undone)
};
// The streams of the file are appended here while it is set.
extern std::vector<SceneWriterPackedSpan> *scene_writer_packed_spans;

// Image files in memory: an 8-bit RGB (has_alpha 0) or RGBA PNG of 4-byte
// pixels, and a JPEG 2000 code stream.
std::vector<uint8_t> scene_writer_png(const uint8_t *pixels, int32_t width, int32_t height, bool alpha);
std::vector<uint8_t> scene_writer_j2k(const uint8_t *pixels, int32_t width, int32_t height, bool grey, int quality);

// ---- Bone blocks ----

// Counts written as given instead of the arrays' sizes, for damaged files.
constexpr int32_t kSceneCountFromData = INT32_MIN;

struct SceneBoneRecord {
    float position[3] = {0, 0, 0};
    float angles[3] = {0, 0, 0};
    float extra[3] = {0, 0, 0};
    float scale[3] = {1, 1, 1};
    float rotation[4] = {1, 0, 0, 0};  // w, x, y, z
    int32_t parent = -1;
    std::vector<int32_t> children;     // child_count = size unless overridden
    int32_t child_count = kSceneCountFromData;
    float key_value = 0.0f;            // every key-track float written as this
};

// One bone block in the layout of the version (1001 short, else full).
std::string scene_bone_block(const std::vector<SceneBoneRecord> &bones, int32_t version, int32_t bound = 0,
                             int32_t count = kSceneCountFromData);
