// Procedural sample data: textures, height maps, rooms and their lightmaps.
#include "tools/writers/sample_data.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <utility>

#include "geometry/mesh.h"
#include "geometry/mesh_primitives.h"
#include "render/render_states.h"
#include "scene/scene_bump_maps.h"
#include "tools/writers/lighting_layout.h"

namespace {

constexpr int32_t kTextureSide = 64;
constexpr int32_t kLightmapSize = 16;

// A stone, wood, brick and moss texture: RGBA pixels and a height map.
void make_texture(int32_t which, std::vector<uint8_t> *rgba, std::vector<uint8_t> *heights) {
    const int32_t n = kTextureSide;
    rgba->assign(size_t(n * n * 4), 255);
    heights->assign(size_t(n * n), 0);
    for (int32_t y = 0; y < n; y++)
        for (int32_t x = 0; x < n; x++) {
            float h = 0;
            float r = 0, g = 0, b = 0;
            uint32_t hash = uint32_t(x) * 73856093u ^ uint32_t(y) * 19349663u ^ uint32_t(which) * 83492791u;
            float noise = float(hash & 255u) / 255.0f;
            switch (which) {
                case 0: {  // stone tiles
                    bool joint = x % 16 == 0 || y % 16 == 0;
                    h = joint ? 0.1f : 0.7f + 0.3f * noise;
                    r = g = b = 0.45f + 0.2f * noise - (joint ? 0.2f : 0.0f);
                    break;
                }
                case 1: {  // wood
                    float ring = 0.5f + 0.5f * std::sin(float(x) * 0.4f + 3.0f * std::sin(float(y) * 0.1f));
                    h = ring;
                    r = 0.45f + 0.2f * ring;
                    g = 0.28f + 0.12f * ring;
                    b = 0.12f;
                    break;
                }
                case 2: {  // bricks
                    int32_t row = y / 8;
                    bool joint = y % 8 == 0 || (x + (row % 2) * 8) % 16 == 0;
                    h = joint ? 0.0f : 0.8f;
                    r = joint ? 0.6f : 0.55f + 0.15f * noise;
                    g = joint ? 0.6f : 0.2f + 0.1f * noise;
                    b = joint ? 0.55f : 0.15f;
                    break;
                }
                default: {  // moss
                    h = noise;
                    r = 0.2f + 0.1f * noise;
                    g = 0.4f + 0.3f * noise;
                    b = 0.15f;
                    break;
                }
            }
            uint8_t *p = &(*rgba)[size_t(y * n + x) * 4];
            p[0] = uint8_t(std::fmin(r, 1.0f) * 255);
            p[1] = uint8_t(std::fmin(g, 1.0f) * 255);
            p[2] = uint8_t(std::fmin(b, 1.0f) * 255);
            (*heights)[size_t(y * n + x)] = uint8_t(std::fmin(h, 1.0f) * 255);
        }
}

// A box as a writer object; inward faces for rooms.
SceneWriterObject box(const char *name, Vec3 size, Vec3 position, int32_t kind, int32_t texture, bool inward) {
    Mesh *mesh = mesh_new();
    meshgen_box(mesh, size.x, size.y, size.z);
    if (inward) mesh_flip_faces(mesh);
    for (int32_t f = 0; f < mesh->face_count; f++) mesh->faces[f].texture = int16_t(texture);
    SceneWriterObject o = scene_writer_object_from_mesh(mesh, name);
    mesh_destroy(mesh);
    o.position = position;
    o.kind = kind;
    // Texture coordinates repeat once per two units along the box's faces.
    for (SceneWriterVertex &v : o.vertices) {
        v.uv[0] = (v.pos.x + v.pos.z) * 0.5f;
        v.uv[1] = v.pos.y * 0.5f;
    }
    return o;
}

// The lightmap block of an object holds one tile per face direction (+x, +y,
// +z, -x, -y, -z): three columns, two rows. A face takes the tile of its
// normal's main axis, so that every face gets its own area of the block; one
// texel of margin keeps the bilinear filter inside the tile's block, away from
// the atlas around it (black, which the light-direction map would turn into
// vectors that light nothing).
constexpr int32_t kTileColumns = 3, kTileRows = 2;
constexpr float kTileMargin = 1.0f / kLightmapSize;

struct Tile {
    float u0, v0, u1, v1;
};

Tile tile_of(int32_t direction) {
    const float w = 1.0f / kTileColumns, h = 1.0f / kTileRows;
    const float u = float(direction % kTileColumns) * w, v = float(direction / kTileColumns) * h;
    return {u + kTileMargin, v + kTileMargin, u + w - kTileMargin, v + h - kTileMargin};
}

// 0..2 for a normal along +x, +y, +z; 3..5 along -x, -y, -z.
int32_t face_direction(const SceneWriterObject &o, const SceneWriterFace &f) {
    const Vec3 a = o.vertices[size_t(f.v[0])].pos, b = o.vertices[size_t(f.v[1])].pos, c = o.vertices[size_t(f.v[2])].pos;
    const Vec3 e = {b.x - a.x, b.y - a.y, b.z - a.z}, g = {c.x - a.x, c.y - a.y, c.z - a.z};
    const float n[3] = {e.y * g.z - e.z * g.y, e.z * g.x - e.x * g.z, e.x * g.y - e.y * g.x};
    int32_t axis = 0;
    for (int32_t k = 1; k < 3; k++)
        if (std::fabs(n[k]) > std::fabs(n[axis])) axis = k;
    return axis + (n[axis] < 0 ? 3 : 0);
}

// The light mask of every lit face: its lightmap holds the light of the
// object's zone light slot 1 (slot 0 is the sun), so that a draw pass that
// draws that light itself takes the neutral lightmap for the shadowed parts.
constexpr int32_t kOwnLightMask = 2;

float component(Vec3 p, int32_t axis) { return axis == 0 ? p.x : axis == 1 ? p.y : p.z; }

// The lighting geometry of an object: its faces lit by block `block`, the
// light-direction map in the block after it. Each face direction gets its own
// vertices, with uv2 across the object's extent in the two other axes,
// inside the direction's tile.
SceneWriterObject lit_copy(const SceneWriterObject &object, int32_t block) {
    SceneWriterObject lit = object;
    lit.vertices.clear();
    Vec3 lo = object.vertices[0].pos, hi = lo;
    for (const SceneWriterVertex &v : object.vertices) {
        lo = {std::fmin(lo.x, v.pos.x), std::fmin(lo.y, v.pos.y), std::fmin(lo.z, v.pos.z)};
        hi = {std::fmax(hi.x, v.pos.x), std::fmax(hi.y, v.pos.y), std::fmax(hi.z, v.pos.z)};
    }
    auto across = [&](Vec3 p, int32_t axis) {
        const float l = component(lo, axis), h = component(hi, axis);
        return h > l ? (component(p, axis) - l) / (h - l) : 0.5f;
    };
    std::map<std::pair<int32_t, int32_t>, int32_t> made;  // (direction, vertex) -> lit vertex
    for (size_t i = 0; i < object.faces.size(); i++) {
        SceneWriterFace &f = lit.faces[i];
        const int32_t direction = face_direction(object, object.faces[i]);
        const int32_t axis = direction % 3, s_axis = (axis + 1) % 3, t_axis = (axis + 2) % 3;
        const Tile tile = tile_of(direction);
        for (int32_t &corner : f.v) {
            auto found = made.emplace(std::make_pair(direction, corner), int32_t(lit.vertices.size()));
            if (found.second) {
                SceneWriterVertex v = object.vertices[size_t(corner)];
                v.uv2[0] = tile.u0 + across(v.pos, s_axis) * (tile.u1 - tile.u0);
                v.uv2[1] = tile.v0 + across(v.pos, t_axis) * (tile.v1 - tile.v0);
                lit.vertices.push_back(v);
            }
            corner = found.first->second;
        }
        f.lightmap_block = block;
        f.direction_block = block + 1;
        f.group = kOwnLightMask;
    }
    return lit;
}

// A lightmap block whose every tile is lit from its centre.
SceneWriterLightmapBlock light_block(float strength) {
    SceneWriterLightmapBlock b;
    const int32_t n = kLightmapSize;
    for (int32_t y = 0; y < n; y++)
        for (int32_t x = 0; x < n; x++) {
            const float u = (float(x) + 0.5f) / n, v = (float(y) + 0.5f) / n;
            const float w = 1.0f / kTileColumns, h = 1.0f / kTileRows;
            const float dx = std::fmod(u, w) / w - 0.5f, dy = std::fmod(v, h) / h - 0.5f;
            float value = std::fmin(1.0f, 0.25f + strength / (1.0f + 4.0f * (dx * dx + dy * dy)));
            uint8_t c = uint8_t(value * 255);
            b.texels.insert(b.texels.end(), {c, c, uint8_t(c * 0.9f), 255});
        }
    return b;
}

SceneWriterLightmapBlock direction_block() {
    SceneWriterLightmapBlock b;
    for (int32_t i = 0; i < kLightmapSize * kLightmapSize; i++) b.texels.insert(b.texels.end(), {128, 128, 255, 128});
    return b;
}

SceneFileHeader level_header(bool pack32) {
    SceneFileHeader h = scene_writer_empty_header();
    h.version = pack32 ? 3 : 2;
    h.second_set_version = pack32 ? 2 : 1;
    h.light_version = 1;
    h.texture_version = 0;  // the level keeps the bank's textures
    h.lit_geometry_kind = 2;
    // Form 3: the loader keeps lightmap textures 0 to 7 for its base colours,
    // among them the neutral answers of the lightmap filters (the ambient
    // colour in textures 0 and 3), and places the stored blocks after them.
    h.lightmap_kind = 3;
    h.has_view_block = 1;
    h.has_tag_texts = 1;
    if (pack32) {
        h.pack_mode = SCENE_PACK_32;
        h.filter_kind = 2;
    }
    return h;
}

// Adds a room (or pillar) with its lighting geometry and two lightmap blocks.
void add_lit(SceneFileDescription *d, const SceneWriterObject &object, float strength) {
    int32_t block = int32_t(d->lightmaps.size());
    d->objects.push_back(object);
    d->lit_geometry.push_back(lit_copy(object, block));
    scene_writer_wind_lit_geometry(&d->lit_geometry.back());
    d->lightmaps.push_back(light_block(strength));
    d->lightmaps.push_back(direction_block());
}

void add_light(SceneFileDescription *d, Vec3 position) {
    SceneWriterLight light;
    light.position = position;
    light.colour[0] = 1.0f;
    light.colour[1] = 0.9f;
    light.colour[2] = 0.75f;
    light.range = 12.0f;
    light.attenuation = 0.05f;
    d->lights.push_back(light);
}

void start_level(SceneFileDescription *d, bool pack32) {
    d->header = level_header(pack32);
    d->lightmap_size = kLightmapSize;
    d->colours.ambient[0] = d->colours.ambient[1] = d->colours.ambient[2] = 0.15f;
    d->colours.sun_direction = {0.5f, 1.0f, -0.3f};
    // Block 0 fills the corner block that the loader keeps in its first
    // lightmap atlas; it is given the ambient colour.
    SceneWriterLightmapBlock ambient;
    ambient.texels.assign(size_t(kLightmapSize * kLightmapSize * 4), 38);
    d->lightmaps.push_back(ambient);
}

}  // namespace

SceneFileDescription scene_sample_bank() {
    SceneFileDescription d;
    d.header = scene_writer_empty_header();
    d.header.texture_version = 1;
    d.header.has_height_maps = 1;
    for (int32_t i = 0; i < 4; i++) {
        std::vector<uint8_t> rgba, heights;
        make_texture(i, &rgba, &heights);
        SceneWriterTexture t;
        t.slot = i;
        t.quality = 100;
        t.data = scene_writer_png(rgba.data(), kTextureSide, kTextureSide, false);
        d.textures.push_back(t);
        d.height_maps.push_back({i, kTextureSide, kTextureSide, heights});
    }
    return d;
}

SceneFileDescription scene_sample_level(bool pack32) {
    SceneFileDescription d;
    start_level(&d, pack32);
    add_lit(&d, box("ROOM A", {10, 4, 10}, {0, 0, 0}, 2, 0, true), 0.6f);
    add_lit(&d, box("ROOM B", {10, 4, 10}, {10, 0, 0}, 2, 2, true), 0.5f);
    add_lit(&d, box("PILLAR", {1, 4, 1}, {2, 0, 2}, 0, 0, false), 0.4f);
    SceneWriterObject crate = box("CRATE", {1, 1, 1}, {-2, 1.5f, -2}, 0, 1, false);
    crate.tag_text = "BLOCKING";
    crate.side_vectors = {{0, {Vec3{1, 0, 0}, Vec3{0, 1, 0}, Vec3{0, 0, 1}}}};
    SceneWriterObject exit = box("TAG", {0.5f, 0.5f, 0.5f}, {13, 1.5f, 0}, 0, 3, false);
    exit.tag_text = "CASE ACTION NEAR SET ENDLEVEL";
    SceneWriterObject start = box("TAG", {0.5f, 0.5f, 0.5f}, {-3, 1.5f, 3}, 0, 3, false);
    start.tag_text = "INIT POS1";
    d.second_objects = {crate, exit, start};
    add_light(&d, {0, -1.5f, 0});
    add_light(&d, {10, -1.5f, 0});
    return d;
}

SceneFileDescription scene_sample_level_unlit() {
    SceneFileDescription d = scene_sample_level(false);
    scene_writer_computed_lighting(&d, 0);
    return d;
}

SceneFileDescription scene_sample_rooms(int32_t rooms) {
    SceneFileDescription d;
    start_level(&d, true);
    for (int32_t i = 0; i < rooms; i++) {
        char name[32];
        snprintf(name, sizeof name, "ROOM %d", i);
        add_lit(&d, box(name, {10, 4, 10}, {10.0f * float(i), 0, 0}, 2, i % 4, true), 0.5f);
        if (i % 2 == 0) add_light(&d, {10.0f * float(i), -1.5f, 0});
    }
    return d;
}

SceneFileDescription scene_sample_play_level() {
    SceneFileDescription d;
    start_level(&d, false);
    add_lit(&d, box("HALL", {20, 4, 20}, {0, 0, 0}, 0, 0, true), 0.6f);
    SceneWriterObject hero = box("TAG", {0.5f, 0.5f, 0.5f}, {-6, 1.5f, -6}, 0, 3, false);
    hero.tag_text = "BOT(heroine)";
    SceneWriterObject end = box("TAG", {0.5f, 0.5f, 0.5f}, {8, 1.5f, 8}, 0, 3, false);
    end.tag_text = "TRIGGER\nCASE NEAR:SET ENDLEVEL";
    SceneWriterObject crate = box("CRATE", {1, 1, 1}, {2, 1.5f, -2}, 0, 1, false);
    crate.tag_text = "INIT:CUBE";
    crate.side_vectors = {{0, {Vec3{1, 0, 0}, Vec3{0, 1, 0}, Vec3{0, 0, 1}}}};
    d.second_objects = {hero, crate, end};
    add_light(&d, {0, -1.5f, 0});
    return d;
}

void scene_sample_renderer_setup(RendererState *r) {
    r3d_set_state(r, R3D_STATE_BUMP_SLOT_BASE, SCENE_NORMAL_MAP_OFFSET);
    r3d_set_state(r, R3D_STATE_DISPLACE_SLOT_BASE, SCENE_BLURRED_HEIGHT_OFFSET);
    r3d_set_state(r, R3D_STATE_HORIZON_SLOT_BASE, SCENE_HORIZON_MAP_OFFSET);
}
