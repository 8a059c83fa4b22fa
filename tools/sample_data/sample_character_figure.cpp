// The sample characters' figure: fifteen tapered boxes hung on a small
// skeleton and posed once per MD2 frame. Figure space is the MD2 file's: x
// forward (the engine turns the model so that x follows the heading), y to
// the figure's left, z up. The figure is built in the level's units and
// written 1000 / kSampleCharacterScale times larger, the size that the
// character files' SCALE brings back.
//
// Every box face has four vertices of its own, so every vertex carries one
// texture coordinate and the model loader never splits a vertex.
#include <algorithm>
#include <cmath>
#include <string>

#include "tools/sample_data/sample_character_parts.h"

namespace {

struct V3 {
    float x, y, z;
};

// p' = r p + t.
struct Placement {
    float r[3][3];
    V3 t;
};

Placement identity()
{
    return {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {0, 0, 0}};
}

V3 apply(const Placement &p, V3 v)
{
    return {p.r[0][0] * v.x + p.r[0][1] * v.y + p.r[0][2] * v.z + p.t.x,
            p.r[1][0] * v.x + p.r[1][1] * v.y + p.r[1][2] * v.z + p.t.y,
            p.r[2][0] * v.x + p.r[2][1] * v.y + p.r[2][2] * v.z + p.t.z};
}

// a then b in a's local frame: p -> a(b(p)).
Placement then(const Placement &a, const Placement &b)
{
    Placement out;
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            out.r[i][j] = a.r[i][0] * b.r[0][j] + a.r[i][1] * b.r[1][j] + a.r[i][2] * b.r[2][j];
    const V3 o = apply(a, b.t);
    out.t = o;
    return out;
}

Placement moved(float x, float y, float z)
{
    Placement p = identity();
    p.t = {x, y, z};
    return p;
}

// Turns about one axis by degrees (right-handed).
Placement turned(int axis, float degrees)
{
    const float a = degrees * 3.14159265f / 180.0f, c = std::cos(a), s = std::sin(a);
    Placement p = identity();
    const int i = (axis + 1) % 3, j = (axis + 2) % 3;
    p.r[i][i] = c;
    p.r[i][j] = -s;
    p.r[j][i] = s;
    p.r[j][j] = c;
    return p;
}

// Swings a part that hangs down (along -z) forwards by degrees.
Placement swung(float degrees) { return turned(1, -degrees); }
// Tilts a part that stands up (along +z) forwards by degrees.
Placement tilted(float degrees) { return turned(1, degrees); }
// Raises a hanging part sideways, away from the body on the given side (+1 left).
Placement spread(float degrees, float side) { return turned(0, side * degrees); }

// The joint angles of one frame, in degrees; limbs index 0 left, 1 right.
struct Pose {
    float fall = 0;        // the whole body falls backwards about the feet
    float crouch = 0;      // the pelvis lowered
    float air = 0;         // the frame's lowest point above the ground
    float lean = 0, twist = 0, nod = 0;
    float shoulder[2] = {0, 0}, arm_spread[2] = {8, 8}, elbow[2] = {12, 12};
    float hip[2] = {0, 0}, knee[2] = {2, 2};
    float sword = 45;      // the blade's angle from the forearm, forwards
};

// One tapered box in its bone's frame: from z0 (bottom) to z1 (top), with
// the x range and the half width at each end; cy shifts it sideways.
struct Box {
    float z0, z1;
    float bottom_x0, bottom_x1, bottom_y;
    float top_x0, top_x1, top_y;
    float cy;
};

Box even_box(float z0, float z1, float x, float y)
{
    return {z0, z1, -x, x, y, -x, x, y, 0.0f};
}

struct Skeleton {
    Placement at[FIGURE_PART_COUNT];
};

Skeleton pose_skeleton(const SampleFigureStyle &s, const Pose &p)
{
    Skeleton k;
    const Placement root = turned(1, -p.fall);
    const Placement pelvis = then(root, moved(0, 0, 0.94f - p.crouch));
    const Placement torso = then(then(then(pelvis, moved(0, 0, 0.06f)), turned(2, p.twist)), tilted(p.lean));
    const Placement head = then(then(torso, moved(0.01f, 0, 0.50f)), tilted(p.nod));
    k.at[FIGURE_PELVIS] = pelvis;
    k.at[FIGURE_TORSO] = torso;
    k.at[FIGURE_HEAD] = head;
    k.at[FIGURE_CREST] = s.ponytail ? then(then(head, moved(-0.10f, 0, 0.20f)), swung(-25.0f)) : head;
    for (int side = 0; side < 2; side++) {
        const float sign = side == 0 ? 1.0f : -1.0f;
        const Placement upper = then(then(then(torso, moved(0, sign * s.shoulder, 0.44f)),
                                          spread(p.arm_spread[side], sign)),
                                     swung(p.shoulder[side]));
        const Placement fore = then(then(upper, moved(0, 0, -0.30f)), swung(p.elbow[side]));
        const Placement thigh = then(then(pelvis, moved(0, sign * 0.095f, 0)), swung(p.hip[side]));
        const Placement shin = then(then(thigh, moved(0, 0, -0.44f)), swung(-p.knee[side]));
        // The foot keeps level with the pelvis whatever the leg does.
        const Placement foot = then(then(shin, moved(0, 0, -0.42f)), swung(p.knee[side] - p.hip[side]));
        k.at[side == 0 ? FIGURE_UPPER_ARM_L : FIGURE_UPPER_ARM_R] = upper;
        k.at[side == 0 ? FIGURE_FOREARM_L : FIGURE_FOREARM_R] = fore;
        k.at[side == 0 ? FIGURE_THIGH_L : FIGURE_THIGH_R] = thigh;
        k.at[side == 0 ? FIGURE_SHIN_L : FIGURE_SHIN_R] = shin;
        k.at[side == 0 ? FIGURE_FOOT_L : FIGURE_FOOT_R] = foot;
        if (side == 1)
            k.at[FIGURE_SWORD] = then(then(fore, moved(0.02f, 0, -0.26f)), swung(p.sword));
    }
    return k;
}

Box part_box(const SampleFigureStyle &s, int32_t part)
{
    switch (part) {
    case FIGURE_HEAD:
        return {0.0f, 0.28f, -0.11f, 0.11f, 0.075f, -0.12f, 0.10f, 0.095f, 0.0f};
    case FIGURE_CREST:
        if (s.ponytail)
            return {-0.30f, 0.0f, -0.025f, 0.025f, 0.03f, -0.045f, 0.045f, 0.05f, 0.0f};
        return {0.15f, 0.33f, -0.135f, 0.125f, 0.115f, -0.10f, 0.09f, 0.08f, 0.0f};
    case FIGURE_TORSO:
        return {0.0f, 0.50f, -0.10f, 0.10f, s.waist_width, -0.12f, 0.13f, s.chest_width, 0.0f};
    case FIGURE_PELVIS:
        if (s.skirt)
            return {-0.26f, 0.10f, -0.17f, 0.17f, 0.22f, -0.11f, 0.11f, s.waist_width, 0.0f};
        return {-0.12f, 0.10f, -0.11f, 0.11f, 0.17f, -0.10f, 0.10f, s.waist_width, 0.0f};
    case FIGURE_UPPER_ARM_L:
    case FIGURE_UPPER_ARM_R:
        return {-0.31f, 0.04f, -s.limb * 0.8f, s.limb * 0.8f, s.limb * 0.7f, -s.limb, s.limb, s.limb * 0.9f, 0.0f};
    case FIGURE_FOREARM_L:
    case FIGURE_FOREARM_R:
        return even_box(-0.30f, 0.0f, s.limb * 0.7f, s.limb * 0.65f);
    case FIGURE_THIGH_L:
    case FIGURE_THIGH_R:
        return {-0.45f, 0.05f, -s.limb * 0.95f, s.limb * 0.95f, s.limb * 0.9f, -s.limb * 1.3f, s.limb * 1.3f,
                s.limb * 1.2f, 0.0f};
    case FIGURE_SHIN_L:
    case FIGURE_SHIN_R:
        return {-0.43f, 0.0f, -s.limb * 0.75f, s.limb * 0.75f, s.limb * 0.75f, -s.limb * 0.95f, s.limb * 0.95f,
                s.limb * 0.9f, 0.0f};
    case FIGURE_FOOT_L:
    case FIGURE_FOOT_R:
        return {-0.08f, 0.0f, -0.06f, 0.17f, 0.055f, -0.05f, 0.08f, 0.05f, 0.0f};
    default:  // the sword: blade along -z, pommel up
        return {-s.sword_length, 0.10f, -0.012f, 0.012f, 0.012f, -0.02f, 0.02f, 0.022f, 0.0f};
    }
}

// The corner of a box: front or back, left or right, top or bottom.
V3 corner(const Box &b, bool front, bool left, bool top)
{
    const float x = top ? (front ? b.top_x1 : b.top_x0) : (front ? b.bottom_x1 : b.bottom_x0);
    const float half = top ? b.top_y : b.bottom_y;
    return {x, b.cy + (left ? half : -half), top ? b.z1 : b.z0};
}

// The four corners of a face as seen from outside: top left, top right,
// bottom right, bottom left. Triangles (0, 1, 2) and (0, 2, 3) then face
// outwards in the engine's sense.
struct FaceCorners {
    bool front[4], left[4], top[4];
};

const FaceCorners face_corners[BOX_FACE_COUNT] = {
    {{true, true, true, true}, {false, true, true, false}, {true, true, false, false}},     // front
    {{false, true, true, false}, {false, false, false, false}, {true, true, false, false}}, // right
    {{false, false, false, false}, {true, false, false, true}, {true, true, false, false}}, // back
    {{true, false, false, true}, {true, true, true, true}, {true, true, false, false}},     // left
    {{true, true, false, false}, {true, false, false, true}, {true, true, true, true}},     // top
    {{true, true, false, false}, {false, true, true, false}, {false, false, false, false}}, // bottom
};

constexpr int32_t kVerticesPerPart = 4 * BOX_FACE_COUNT;

std::vector<V3> posed_vertices(const SampleFigureStyle &s, const Pose &p)
{
    const Skeleton k = pose_skeleton(s, p);
    std::vector<V3> out;
    out.reserve(FIGURE_PART_COUNT * kVerticesPerPart);
    for (int32_t part = 0; part < FIGURE_PART_COUNT; part++) {
        const Box b = part_box(s, part);
        for (const FaceCorners &f : face_corners)
            for (int c = 0; c < 4; c++)
                out.push_back(apply(k.at[part], corner(b, f.front[c], f.left[c], f.top[c])));
    }
    float lowest = out[0].z;
    for (const V3 &v : out)
        lowest = std::min(lowest, v.z);
    for (V3 &v : out)
        v.z = v.z - lowest + p.air;
    return out;
}

// Stores the vertices in bytes over the frame's own box; the vertex at a
// frame's lowest point gets byte 0, so its decoded height is exactly the
// frame's translation.
Md2WriterFrame quantised(const std::string &name, const std::vector<V3> &vertices)
{
    Md2WriterFrame f;
    f.name = name;
    float lo[3] = {vertices[0].x, vertices[0].y, vertices[0].z}, hi[3] = {lo[0], lo[1], lo[2]};
    for (const V3 &v : vertices) {
        const float c[3] = {v.x, v.y, v.z};
        for (int a = 0; a < 3; a++) {
            lo[a] = std::min(lo[a], c[a]);
            hi[a] = std::max(hi[a], c[a]);
        }
    }
    for (int a = 0; a < 3; a++) {
        f.scale[a] = std::max((hi[a] - lo[a]) / 255.0f, 1e-6f);
        f.translate[a] = lo[a];
    }
    for (const V3 &v : vertices) {
        const float c[3] = {v.x, v.y, v.z};
        for (int a = 0; a < 3; a++) {
            const long q = std::lround((c[a] - lo[a]) / f.scale[a]);
            f.xyz.push_back(static_cast<uint8_t>(std::clamp(q, 0L, 255L)));
        }
    }
    return f;
}

struct NamedPose {
    std::string name;
    Pose pose;
};

std::vector<NamedPose> figure_poses()
{
    std::vector<NamedPose> poses;
    Pose p;
    poses.push_back({"stand01", p});

    p = Pose();  // breathing out: a little lower, the arms further out
    p.crouch = 0.012f, p.lean = -2, p.nod = 4;
    p.arm_spread[0] = p.arm_spread[1] = 13, p.elbow[0] = p.elbow[1] = 22, p.sword = 36;
    poses.push_back({"stand02", p});

    for (int stride = 0; stride < 2; stride++) {
        const int front = stride, back = 1 - stride;
        p = Pose();
        p.crouch = 0.04f, p.lean = 9, p.twist = stride == 0 ? -8.0f : 8.0f;
        p.hip[front] = 32, p.knee[front] = 12, p.hip[back] = -24, p.knee[back] = 58;
        p.shoulder[front] = -32, p.shoulder[back] = 34, p.elbow[0] = p.elbow[1] = 40;
        p.sword = 80;
        poses.push_back({stride == 0 ? "run1" : "run2", p});
    }

    struct Blow {
        float shoulder, spread, elbow, sword, lean, twist, step;
    };
    // Ready, raise, over the head, the blow, follow through, recover.
    const Blow blows[6] = {
        {40, 14, 35, 60, 3, -6, 6},      {150, 22, 30, 10, -6, -16, 10}, {172, 18, 62, 0, -10, -22, 16},
        {95, 6, 4, 0, 14, 14, 24},       {35, 4, 8, 30, 20, 24, 22},     {28, 10, 24, 55, 6, 6, 10},
    };
    for (int k = 0; k < 6; k++) {
        const Blow &b = blows[k];
        p = Pose();
        p.shoulder[1] = b.shoulder, p.arm_spread[1] = b.spread, p.elbow[1] = b.elbow, p.sword = b.sword;
        p.lean = b.lean, p.twist = b.twist;
        p.shoulder[0] = b.step, p.arm_spread[0] = 20, p.elbow[0] = 35;
        p.hip[0] = b.step, p.knee[0] = b.step * 0.8f, p.hip[1] = -b.step * 0.6f, p.knee[1] = 6;
        p.crouch = b.step * 0.002f;
        poses.push_back({"attack" + std::to_string(k + 1), p});
    }

    p = Pose();  // struck: thrown back, arms flung out
    p.lean = -16, p.nod = -22, p.crouch = 0.05f, p.knee[0] = p.knee[1] = 16, p.hip[0] = p.hip[1] = 8;
    p.arm_spread[0] = p.arm_spread[1] = 34, p.shoulder[0] = p.shoulder[1] = -18, p.elbow[0] = p.elbow[1] = 45;
    p.sword = 20;
    poses.push_back({"pain1", p});

    p = Pose();  // gathering for the jump
    p.crouch = 0.2f, p.hip[0] = p.hip[1] = 48, p.knee[0] = p.knee[1] = 84, p.lean = 26;
    p.shoulder[0] = p.shoulder[1] = -42, p.elbow[0] = p.elbow[1] = 20, p.sword = 40;
    poses.push_back({"jump1", p});
    p = Pose();  // tucked up in the air
    p.air = 0.25f, p.hip[0] = p.hip[1] = 72, p.knee[0] = p.knee[1] = 100, p.lean = 10;
    p.shoulder[0] = p.shoulder[1] = 115, p.arm_spread[0] = p.arm_spread[1] = 25, p.elbow[0] = p.elbow[1] = 30;
    p.sword = 10;
    poses.push_back({"jump2", p});

    p = Pose();  // the knees give way
    p.fall = 38, p.knee[0] = p.knee[1] = 62, p.hip[0] = p.hip[1] = 34, p.lean = -18, p.nod = -24;
    p.arm_spread[0] = p.arm_spread[1] = 45, p.elbow[0] = p.elbow[1] = 30, p.sword = 40;
    poses.push_back({"death1", p});
    p = Pose();  // lying on the back
    p.fall = 90, p.knee[0] = 14, p.knee[1] = 30, p.hip[0] = 6, p.hip[1] = 18, p.nod = -8;
    p.arm_spread[0] = p.arm_spread[1] = 70, p.shoulder[0] = p.shoulder[1] = 25, p.elbow[0] = p.elbow[1] = 10;
    p.sword = 80;
    poses.push_back({"death2", p});
    return poses;
}

}  // namespace

SamplePixelRect sample_figure_face_rect(int32_t part, int32_t face)
{
    // Each part's region: four upright side faces in a row over three
    // quarters of its height, then the top and the bottom face.
    static const SamplePixelRect regions[FIGURE_PART_COUNT] = {
        {0, 0, 128, 64},     {128, 0, 192, 64},   {0, 64, 128, 160},   {128, 64, 192, 128},
        {0, 160, 64, 208},   {64, 160, 128, 208}, {0, 160, 64, 208},   {64, 160, 128, 208},
        {128, 128, 192, 192}, {128, 192, 192, 256}, {128, 128, 192, 192}, {128, 192, 192, 256},
        {0, 208, 64, 256},   {0, 208, 64, 256},   {192, 0, 256, 128},
    };
    const SamplePixelRect &r = regions[part];
    const int32_t w = (r.x1 - r.x0) / 4, side_h = (r.y1 - r.y0) * 3 / 4;
    if (face < BOX_TOP)
        return {r.x0 + face * w, r.y0, r.x0 + (face + 1) * w, r.y0 + side_h};
    const int32_t column = face == BOX_TOP ? 0 : 1;
    return {r.x0 + column * w, r.y0 + side_h, r.x0 + (column + 1) * w, r.y1};
}

SampleFigureStyle sample_heroine_style()
{
    return {0.19f, 0.15f, 0.11f, 0.055f, true, true, 0.62f};
}

SampleFigureStyle sample_guard_style()
{
    return {0.225f, 0.19f, 0.15f, 0.068f, false, false, 0.80f};
}

Md2WriterModel sample_figure_model(const SampleFigureStyle &style)
{
    Md2WriterModel m;
    m.skin_width = m.skin_height = kSampleSkinSize;
    m.vertex_count = FIGURE_PART_COUNT * kVerticesPerPart;
    for (int32_t part = 0; part < FIGURE_PART_COUNT; part++)
        for (int32_t face = 0; face < BOX_FACE_COUNT; face++) {
            const SamplePixelRect r = sample_figure_face_rect(part, face);
            // Corners one pixel inside the rectangle, so that filtering
            // never reaches a neighbouring face.
            const int16_t s0 = int16_t(r.x0 + 1), s1 = int16_t(r.x1 - 1), t0 = int16_t(r.y0 + 1),
                          t1 = int16_t(r.y1 - 1);
            m.st.insert(m.st.end(), {s0, t0, s1, t0, s1, t1, s0, t1});
            const uint16_t v = uint16_t((part * BOX_FACE_COUNT + face) * 4);
            const uint16_t a = v, b = uint16_t(v + 1), c = uint16_t(v + 2), d = uint16_t(v + 3);
            m.triangles.insert(m.triangles.end(), {a, b, c, a, b, c, a, c, d, a, c, d});
        }
    const float units = 1000.0f / static_cast<float>(kSampleCharacterScale);
    for (const NamedPose &p : figure_poses()) {
        std::vector<V3> vertices = posed_vertices(style, p.pose);
        for (V3 &v : vertices)
            v = {v.x * units, v.y * units, v.z * units};
        m.frames.push_back(quantised(p.name, vertices));
    }
    return m;
}
