// The texture bank and the two level scenes. Rooms are built from quads, each
// quad with a lightmap block of its own computed here from the level's lights
// (point lights with distance falloff over an ambient floor), so the levels
// are lit as stored and need no load-time lightmap computation.
//
// The renderer draws a lit surface as texture x lightmap x 2, so a lightmap
// texel of 0.5 shows the texture as painted: pools of lamplight reach a
// little above that under the lamps and a dim ambient (kSampleAmbient) lies
// away from them, so that the textures read and their dark joints stay dark.
#include <algorithm>
#include <cmath>

#include "base/vec3.h"
#include "tools/sample_data/sample_levels.h"

namespace {

constexpr int32_t kLightmapSize = 16;
// The light mask of every lit face: a room's lightmap holds its own light,
// which the loader's light assignment puts in the room's light slot 0 (the
// nearest), so that a draw pass that draws that light itself takes the
// neutral lightmap for the shadowed parts.
constexpr int32_t kOwnLightMask = 1;
// Openings between rooms: 3 units wide, 3 high from the floor.
constexpr float kOpeningWidth = 3.0f;
constexpr float kOpeningTop = kSampleFloorY - 3.0f;

enum BankSlot : int32_t { FLOOR_TEX, WALL_TEX, WOOD_TEX, CEILING_TEX, BANNER_TEX, BRASS_TEX, MARKER_TEX };

using vec3::add;
using vec3::cross;
using vec3::dot;
using vec3::length;
using vec3::scale;
using vec3::sub;

// Appends the quad a, a + u, a + u + v, a + v as two faces facing u x v (the
// side the engine's face normal points to); texture coordinates repeat every
// two units along u and v from the given offsets.
void add_quad(SceneWriterObject *o, Vec3 a, Vec3 u, Vec3 v, int32_t texture, float u0, float v0) {
    const int32_t base = int32_t(o->vertices.size());
    const Vec3 corners[4] = {a, add(a, v), add(add(a, u), v), add(a, u)};
    const float su[4] = {0, 0, 1, 1}, sv[4] = {0, 1, 1, 0};
    for (int k = 0; k < 4; k++) {
        SceneWriterVertex vx;
        vx.pos = corners[k];
        vx.uv[0] = (u0 + su[k] * length(u)) * 0.5f;
        vx.uv[1] = (v0 + sv[k] * length(v)) * 0.5f;
        // The lightmap covers the quad inside half a texel from its edges.
        const float inset = 0.5f / kLightmapSize;
        vx.uv2[0] = inset + su[k] * (1.0f - 2 * inset);
        vx.uv2[1] = inset + sv[k] * (1.0f - 2 * inset);
        o->vertices.push_back(vx);
    }
    static const int32_t kCorners[2][3] = {{0, 1, 2}, {0, 2, 3}};
    for (const int32_t *f : kCorners) {
        SceneWriterFace face;
        face.v[0] = base + f[0];
        face.v[1] = base + f[1];
        face.v[2] = base + f[2];
        face.texture = texture;
        o->faces.push_back(face);
    }
}

// Lamps: what one gives a surface facing it at unit falloff, and their
// falloff 1 / (1 + attenuation x distance^2), which leaves pools of light
// with dimmer floor between them. A surface next to a lamp gets at most
// kBrightestTexel, a little above the texture as painted.
constexpr float kLampStrength = 0.8f;
constexpr float kLampAttenuation = 0.2f;
constexpr float kBrightestTexel = 0.55f;

// One lightmap texel: the ambient plus every light in front of the surface,
// falling off with distance and reaching 0 at the light's range.
float texel_light(const SceneFileDescription &d, Vec3 p, Vec3 n, int c) {
    float value = kSampleAmbient[c];
    for (const SceneWriterLight &l : d.lights) {
        const Vec3 to = sub(l.position, p);
        const float dist = length(to);
        if (dist >= l.range || dist <= 0.0f) continue;
        const float facing = std::max(0.0f, dot(n, scale(to, 1.0f / dist)));
        const float fall = (1.0f - dist / l.range) / (1.0f + l.attenuation * dist * dist);
        value += l.colour[c] * (0.25f + 0.75f * facing) * fall * kLampStrength;
    }
    return std::min(kBrightestTexel, value);
}

// A room object of the first set: its main record, its lighting geometry
// (same vertices and faces, one lightmap block per quad and the flat
// light-direction block after it) and the blocks, computed once all quads and
// the lights are in.
struct Room {
    SceneWriterObject object;
    struct Quad {
        Vec3 a, u, v;
    };
    std::vector<Quad> quads;

    Room(const std::string &name, Vec3 centre) {
        object.name = name;
        object.position = centre;
        object.kind = 0;
    }
    // a, u, v in world space; stored relative to the room's position.
    void quad(Vec3 a, Vec3 u, Vec3 v, int32_t texture) {
        const float u0 = std::fabs(u.x) > 0 ? a.x : std::fabs(u.z) > 0 ? a.z : a.y;
        const float v0 = std::fabs(v.y) > 0 ? a.y : std::fabs(v.z) > 0 ? a.z : a.x;
        add_quad(&object, sub(a, object.position), u, v, texture, u0, v0);
        quads.push_back({a, u, v});
    }
};

// A wall from p0 to p1 (horizontal, along x or z) facing `normal`, with holes
// over the given spans (distances from p0 along the wall) from the floor to
// kOpeningTop.
void wall(Room *room, Vec3 p0, Vec3 p1, Vec3 normal, const std::vector<std::pair<float, float>> &holes) {
    const Vec3 along = sub(p1, p0);
    const float len = length(along);
    const Vec3 dir = scale(along, 1.0f / len);
    const Vec3 up = {0, -1, 0};
    // u x v must face `normal`: v is vertical (up), u along the wall one way or the other.
    const bool forward = dot(cross(dir, up), normal) > 0;
    auto piece = [&](float s0, float s1, float y0, float y1) {  // y0 lower (larger y)
        if (s1 - s0 <= 0.0f || y0 - y1 <= 0.0f) return;
        const Vec3 base = {p0.x + dir.x * s0, y0, p0.z + dir.z * s0};
        const Vec3 u = scale(dir, s1 - s0), v = {0, y1 - y0, 0};
        if (forward)
            room->quad(base, u, v, WALL_TEX);
        else
            room->quad(add(base, u), scale(u, -1), v, WALL_TEX);
    };
    float s = 0;
    for (const auto &h : holes) {
        piece(s, h.first, kSampleFloorY, kSampleCeilingY);
        piece(h.first, h.second, kOpeningTop, kSampleCeilingY);
        s = h.second;
    }
    piece(s, len, kSampleFloorY, kSampleCeilingY);
}

// The quad a, a + u, a + u + v, a + v facing `facing` (or the other way round
// when u x v points away from it).
void facing_quad(Room *room, Vec3 a, Vec3 u, Vec3 v, Vec3 facing, int32_t texture) {
    if (dot(cross(u, v), facing) > 0)
        room->quad(a, u, v, texture);
    else
        room->quad(add(a, u), scale(u, -1), v, texture);
}

// A bench of kSampleYardLedgeHeight along the inside of the wall p0 -> p1,
// reaching `depth` into the room (`normal`), broken where the wall has holes
// and shortened by `trim` at both ends, where it meets the benches along the
// side walls: a top, a front and, beside each hole, an end.
void ledge(Room *room, Vec3 p0, Vec3 p1, Vec3 normal, const std::vector<std::pair<float, float>> &holes, float depth,
           float trim) {
    const Vec3 along = sub(p1, p0);
    const float len = length(along);
    const Vec3 dir = scale(along, 1.0f / len);
    const float top = kSampleFloorY - kSampleYardLedgeHeight;
    const Vec3 up = {0, -kSampleYardLedgeHeight, 0}, inward = scale(normal, depth);
    auto at = [&](float s, float y) { return Vec3{p0.x + dir.x * s, y, p0.z + dir.z * s}; };
    auto piece = [&](float s0, float s1, bool end0, bool end1) {
        if (s1 - s0 <= 0.0f) return;
        const Vec3 u = scale(dir, s1 - s0);
        facing_quad(room, at(s0, top), u, inward, {0, -1, 0}, FLOOR_TEX);
        facing_quad(room, add(at(s0, kSampleFloorY), inward), u, up, normal, WALL_TEX);
        if (end0) facing_quad(room, at(s0, kSampleFloorY), inward, up, scale(dir, -1), WALL_TEX);
        if (end1) facing_quad(room, at(s1, kSampleFloorY), inward, up, dir, WALL_TEX);
    };
    float s = trim;
    bool after_hole = false;
    for (const auto &h : holes) {
        piece(s, h.first, after_hole, true);
        s = h.second;
        after_hole = true;
    }
    piece(s, len - trim, after_hole, false);
}

struct Holes {
    std::vector<std::pair<float, float>> west, east, south, north;
};

// Spans widened by `by` on either side.
std::vector<std::pair<float, float>> widened(const std::vector<std::pair<float, float>> &spans, float by) {
    std::vector<std::pair<float, float>> out;
    for (const auto &h : spans) out.push_back({h.first - by, h.second + by});
    return out;
}

// A closed box room from (x0, z0) to (x1, z1): floor facing up (-Y), ceiling
// down, walls inward, with openings. With benches `ledge_depth` deep along
// the walls (when that is not 0) the openings are passages between the
// benches, and above the benches the wall is open as far again on either
// side: a camera behind someone in a passage, turned to one side, still
// looks through the opening.
Room box_room(const std::string &name, float x0, float z0, float x1, float z1, const Holes &holes,
              float ledge_depth = 0.0f) {
    Room r(name, {(x0 + x1) / 2, (kSampleFloorY + kSampleCeilingY) / 2, (z0 + z1) / 2});
    r.quad({x0, kSampleFloorY, z0}, {x1 - x0, 0, 0}, {0, 0, z1 - z0}, FLOOR_TEX);
    r.quad({x0, kSampleCeilingY, z0}, {0, 0, z1 - z0}, {x1 - x0, 0, 0}, CEILING_TEX);
    wall(&r, {x0, 0, z0}, {x0, 0, z1}, {1, 0, 0}, widened(holes.west, ledge_depth));
    wall(&r, {x1, 0, z0}, {x1, 0, z1}, {-1, 0, 0}, widened(holes.east, ledge_depth));
    wall(&r, {x0, 0, z0}, {x1, 0, z0}, {0, 0, 1}, widened(holes.south, ledge_depth));
    wall(&r, {x0, 0, z1}, {x1, 0, z1}, {0, 0, -1}, widened(holes.north, ledge_depth));
    if (ledge_depth > 0.0f) {
        // The west and east benches run the whole length; the south and
        // north ones between them.
        ledge(&r, {x0, 0, z0}, {x0, 0, z1}, {1, 0, 0}, holes.west, ledge_depth, 0.0f);
        ledge(&r, {x1, 0, z0}, {x1, 0, z1}, {-1, 0, 0}, holes.east, ledge_depth, 0.0f);
        ledge(&r, {x0, 0, z0}, {x1, 0, z0}, {0, 0, 1}, holes.south, ledge_depth, ledge_depth);
        ledge(&r, {x0, 0, z1}, {x1, 0, z1}, {0, 0, -1}, holes.north, ledge_depth, ledge_depth);
    }
    return r;
}

// Adds the room with its lighting geometry and lightmap blocks.
void add_room(SceneFileDescription *d, const Room &room) {
    SceneWriterObject lit = room.object;
    for (size_t q = 0; q < room.quads.size(); q++) {
        const Room::Quad &quad = room.quads[q];
        const int32_t block = int32_t(d->lightmaps.size());
        for (size_t f = 2 * q; f < 2 * q + 2; f++) {
            lit.faces[f].lightmap_block = block;
            lit.faces[f].direction_block = block + 1;
            lit.faces[f].group = kOwnLightMask;
        }
        Vec3 n = cross(quad.u, quad.v);
        n = scale(n, 1.0f / length(n));
        SceneWriterLightmapBlock light;
        for (int32_t t = 0; t < kLightmapSize; t++)
            for (int32_t s = 0; s < kLightmapSize; s++) {
                const Vec3 p = add(add(quad.a, scale(quad.u, (float(s) + 0.5f) / kLightmapSize)),
                                   scale(quad.v, (float(t) + 0.5f) / kLightmapSize));
                for (int c = 0; c < 3; c++) light.texels.push_back(uint8_t(texel_light(*d, p, n, c) * 255.0f));
                light.texels.push_back(255);
            }
        d->lightmaps.push_back(light);
        SceneWriterLightmapBlock direction;
        for (int32_t i = 0; i < kLightmapSize * kLightmapSize; i++)
            direction.texels.insert(direction.texels.end(), {128, 128, 255, 128});
        d->lightmaps.push_back(direction);
    }
    d->objects.push_back(room.object);
    d->lit_geometry.push_back(lit);
}

void add_light(SceneFileDescription *d, Vec3 position, float r, float g, float b, float range) {
    SceneWriterLight light;
    light.position = position;
    light.colour[0] = r;
    light.colour[1] = g;
    light.colour[2] = b;
    light.range = range;
    light.attenuation = kLampAttenuation;
    d->lights.push_back(light);
}

// A level with stored lightmaps that keeps the bank's textures.
SceneFileDescription start_level() {
    SceneFileDescription d;
    d.header = scene_writer_empty_header();
    d.header.version = 2;
    d.header.second_set_version = 1;
    d.header.light_version = 1;
    d.header.texture_version = 0;
    d.header.lit_geometry_kind = 2;
    // Form 3: the loader keeps lightmap textures 0 to 7 for its base colours,
    // among them the neutral answers of the lightmap filters (the ambient
    // colour in textures 0 and 3), and places the stored blocks after them.
    d.header.lightmap_kind = 3;
    d.header.has_view_block = 1;
    d.header.has_tag_texts = 1;
    d.lightmap_size = kLightmapSize;
    for (int c = 0; c < 3; c++) d.colours.ambient[c] = kSampleAmbient[c];
    d.colours.sun_direction = {0.4f, 1.0f, -0.3f};
    // Block 0 fills the corner block that the loader keeps in its first
    // lightmap atlas; it is given the ambient colour.
    SceneWriterLightmapBlock ambient;
    for (int32_t i = 0; i < kLightmapSize * kLightmapSize; i++)
        for (int c = 0; c < 4; c++) ambient.texels.push_back(c < 3 ? uint8_t(kSampleAmbient[c] * 255.0f) : 255);
    d.lightmaps.push_back(ambient);
    return d;
}

// The quad a, a + u, a + u + v, a + v as four faces around its centre, facing
// as add_quad's. A box of such faces is symmetric about its own planes: the
// game fits a moving object's collision box to the spread of its triangles'
// corners, and faces split along one diagonal each would lean that box 45
// degrees (a crate would rest on an edge).
void add_fan_quad(SceneWriterObject *o, Vec3 a, Vec3 u, Vec3 v, int32_t texture) {
    add_quad(o, a, u, v, texture, 0, 0);
    o->faces.resize(o->faces.size() - 2);
    const int32_t base = int32_t(o->vertices.size()) - 4;
    SceneWriterVertex centre;
    centre.pos = add(a, scale(add(u, v), 0.5f));
    for (int c = 0; c < 2; c++) {
        for (int k = 0; k < 4; k++) {
            centre.uv[c] += o->vertices[size_t(base + k)].uv[c] * 0.25f;
            centre.uv2[c] += o->vertices[size_t(base + k)].uv2[c] * 0.25f;
        }
    }
    o->vertices.push_back(centre);
    for (int k = 0; k < 4; k++) {
        SceneWriterFace face;
        face.v[0] = base + 4;
        face.v[1] = base + k;
        face.v[2] = base + (k + 1) % 4;
        face.texture = texture;
        o->faces.push_back(face);
    }
}

// A closed box object of the second set centred on its position, faces
// outward, one texture.
SceneWriterObject box_object(const std::string &name, Vec3 size, Vec3 position, int32_t kind, int32_t texture,
                             const std::string &tag) {
    SceneWriterObject o;
    o.name = name;
    o.position = position;
    o.kind = kind;
    o.tag_text = tag;
    const Vec3 h = scale(size, 0.5f);
    const Vec3 x = {size.x, 0, 0}, y = {0, size.y, 0}, z = {0, 0, size.z};
    const Vec3 lo = {-h.x, -h.y, -h.z};
    add_fan_quad(&o, lo, x, z, texture);          // top (-y)
    add_fan_quad(&o, add(lo, y), z, x, texture);  // bottom (+y)
    add_fan_quad(&o, lo, z, y, texture);          // -x
    add_fan_quad(&o, add(lo, x), y, z, texture);  // +x
    add_fan_quad(&o, lo, y, x, texture);          // -z
    add_fan_quad(&o, add(lo, z), x, y, texture);  // +z
    return o;
}

// A marker object named "TAG": its tag text places something at its position.
SceneWriterObject marker(Vec3 position, const std::string &tag, float heading = 0.0f) {
    SceneWriterObject o = box_object("TAG", {0.4f, 0.4f, 0.4f}, position, 0, MARKER_TEX, tag);
    o.angles = {0, heading, 0};
    return o;
}

// Just above the floor: markers and objects resting on it.
float on_floor(float height) { return kSampleFloorY - height / 2; }

}  // namespace

SceneFileDescription sample_bank_scene() {
    SceneFileDescription d;
    d.header = scene_writer_empty_header();
    d.header.texture_version = 1;
    for (int32_t slot = 0; slot < kSampleBankTextureCount; slot++) {
        SampleTexture t = sample_bank_texture(slot);
        SceneWriterTexture texture;
        texture.slot = slot;
        texture.quality = 100;
        texture.data = scene_writer_png(t.rgba.data(), t.side, t.side, false);
        d.textures.push_back(texture);
    }
    return d;
}

// Level 0, the yard: room A (the start, with the gem, the crate and the lamp)
// opens east through a portcullis door into room B (the guard's), whose
// north wall opens into room C (the teleport exit). The heroine starts facing
// the door, the gem on her way to it; benches along the walls keep her where
// the follow camera behind her stays inside the rooms.
SceneFileDescription sample_yard_scene() {
    SceneFileDescription d = start_level();
    const SampleRoomBox &ra = kSampleYardRooms[0], &rb = kSampleYardRooms[1], &rc = kSampleYardRooms[2];
    // Room A's light hangs off the heroine's way to the door: on it, the
    // follow camera passed through the light's particles and a player looking
    // at the door saw only their glow.
    add_light(&d, {(ra.x0 + ra.x1) / 2, -1.2f, 3.0f}, 1.0f, 0.85f, 0.65f, 14.0f);
    add_light(&d, {(rb.x0 + rb.x1) / 2, -1.2f, 0}, 0.9f, 0.9f, 1.0f, 14.0f);
    add_light(&d, {kSampleYardExit.x, -1.2f, kSampleYardExit.z - 1.0f}, 0.7f, 0.8f, 1.0f, 14.0f);
    const float half = kOpeningWidth / 2;
    // Holes are spans along a wall from its first corner (smaller x or z).
    Holes a, b, c;
    a.east = {{kSampleYardDoor.z - ra.z0 - half, kSampleYardDoor.z - ra.z0 + half}};
    b.west = {{kSampleYardDoor.z - rb.z0 - half, kSampleYardDoor.z - rb.z0 + half}};
    b.north = {{kSampleYardExit.x - rb.x0 - half, kSampleYardExit.x - rb.x0 + half}};
    c.south = {{kSampleYardExit.x - rc.x0 - half, kSampleYardExit.x - rc.x0 + half}};
    const char *names[3] = {"ROOM A", "ROOM B", "ROOM C"};
    const Holes *holes[3] = {&a, &b, &c};
    for (int32_t r = 0; r < 3; r++) {
        const SampleRoomBox &box = kSampleYardRooms[r];
        add_room(&d, box_room(names[r], box.x0, box.z0, box.x1, box.z1, *holes[r], kSampleYardLedgeDepth));
    }

    // The door fills the opening between A and B (stored position 1) and
    // rises into the ceiling (stored position 2).
    const Vec3 closed = kSampleYardDoor, open = {closed.x, closed.y - 3.0f, closed.z};
    // The door closes the opening above the benches too: a heroine who
    // jumps onto a bench does not get past it.
    SceneWriterObject door = box_object("DOOR", {0.2f, 3.0f, kOpeningWidth + 2 * kSampleYardLedgeDepth}, closed, 3,
                                        WOOD_TEX,
                                        "INIT:SET POS1 BLOCKING\n"
                                        "CASE ACTION POS1:ANIM_SIN POS2\n"
                                        "CASE ACTION POS2:ANIM_SIN POS1");
    door.side_vectors = {{0, {closed, Vec3{0, 0, 0}, Vec3{0, 0, 0}}}, {1, {open, Vec3{0, 0, 0}, Vec3{0, 0, 0}}}};
    const Vec3 start = kSampleYardStart;
    d.second_objects = {
        marker({start.x, on_floor(0.4f), start.z}, "BOT(heroine)"),
        marker({start.x, on_floor(0.4f), start.z - 1.5f}, "BOT(heroine_blue)"),
        marker({kSampleYardGem.x, on_floor(0.4f), kSampleYardGem.z}, std::string("BUBBLE:") + kSampleYardGemType),
        marker({kSampleYardGuard.x, on_floor(0.4f), kSampleYardGuard.z}, "BOT(guard)\nBAG POTION\nDEAD INC FINAL",
               180.0f),
        marker({kSampleYardExit.x, on_floor(0.4f), kSampleYardExit.z}, "EFFECT:TELEPORT"),
        box_object("CRATE", {kSampleCrateSide, kSampleCrateSide, kSampleCrateSide},
                   {kSampleYardCrate.x, on_floor(kSampleCrateSide), kSampleYardCrate.z}, 0, WOOD_TEX,
                   std::string("INIT:") + kSampleCrateContent),
        door,
        box_object("LAMP", {0.25f, 1.6f, 0.25f}, {-3.5f, on_floor(1.6f), 3.5f}, 5, BRASS_TEX,
                   "INIT:LIGHT TOP 1.0 0.85 0.6"),
    };
    return d;
}

// Level 1, the hall: one corridor along +X from the hero markers (heading 0)
// past the end trigger, with a banner on its wall. The trigger ends the level again on every frame the
// hero stands within its reach, so the corridor goes on beyond that reach: a
// hero walking on through it ends up out of range, and the level-end message,
// once dismissed, stays dismissed.
SceneFileDescription sample_hall_scene() {
    SceneFileDescription d = start_level();
    const float end_x = kSampleHallTriggerX + kSampleHallBeyondTrigger;
    for (float x = 0; x <= end_x - 2; x += 6.0f) add_light(&d, {x, -1.2f, 0}, 1.0f, 0.9f, 0.75f, 9.0f);
    add_room(&d, box_room("HALL", -3, -2, end_x, 2, Holes{}));
    d.second_objects = {
        marker({0, on_floor(0.4f), 0}, "BOT(heroine)"),
        marker({0, on_floor(0.4f), 1.0f}, "BOT(heroine_blue)"),
        marker({kSampleHallTriggerX, on_floor(0.4f), 0}, "TRIGGER\nCASE NEAR:SET ENDLEVEL"),
        // A banner on the north wall, swaying in the wind.
        box_object("BANNER", {1.2f, 2.0f, 0.1f}, {kSampleHallStepX[1] + 4.0f, -0.6f, 1.85f}, 2, BANNER_TEX,
                   "INIT:WIND"),
    };
    return d;
}
