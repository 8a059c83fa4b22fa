// The levels' assets: procedural textures of the bank and of the object
// types, the object and arrow models, the synthesised sound effects.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "tools/sample_data/sample_levels.h"
#include "tools/writers/model_writer.h"
#include "tools/writers/wav_writer.h"

namespace {

constexpr float kPi = 3.14159265f;

// A stable per-texel noise in [0, 1].
float hash_noise(int32_t x, int32_t y, int32_t seed) {
    uint32_t h = uint32_t(x) * 73856093u ^ uint32_t(y) * 19349663u ^ uint32_t(seed) * 83492791u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    return float(h & 0xFFFFu) / 65535.0f;
}

// Smooth noise: bilinear blend of the lattice noise over cells of `cell` texels,
// wrapping at `side` so the texture tiles.
float smooth_noise(int32_t x, int32_t y, int32_t cell, int32_t side, int32_t seed) {
    const int32_t cells = side / cell;
    const int32_t cx = x / cell, cy = y / cell;
    const float fx = float(x % cell) / float(cell), fy = float(y % cell) / float(cell);
    auto at = [&](int32_t i, int32_t j) { return hash_noise(i % cells, j % cells, seed); };
    const float sx = fx * fx * (3 - 2 * fx), sy = fy * fy * (3 - 2 * fy);
    const float top = at(cx, cy) + (at(cx + 1, cy) - at(cx, cy)) * sx;
    const float bottom = at(cx, cy + 1) + (at(cx + 1, cy + 1) - at(cx, cy + 1)) * sx;
    return top + (bottom - top) * sy;
}

uint8_t to_byte(float v) { return uint8_t(std::min(255.0f, std::max(0.0f, v * 255.0f + 0.5f))); }

void put(SampleTexture *t, int32_t x, int32_t y, float r, float g, float b, float a = 1.0f) {
    uint8_t *p = &t->rgba[size_t(y * t->side + x) * 4];
    p[0] = to_byte(r);
    p[1] = to_byte(g);
    p[2] = to_byte(b);
    p[3] = to_byte(a);
}

SampleTexture blank(int32_t side) {
    SampleTexture t;
    t.side = side;
    t.rgba.assign(size_t(side * side * 4), 255);
    return t;
}

// Irregular flagstones: a grid of 32-texel stones with shifted rows, dark mortar.
void flagstones(SampleTexture *t) {
    for (int32_t y = 0; y < t->side; y++)
        for (int32_t x = 0; x < t->side; x++) {
            const int32_t row = y / 32, sx = (x + (row % 2) * 16) % t->side;
            const bool joint = y % 32 < 2 || sx % 32 < 2;
            const float stone = hash_noise(sx / 32, row, 11);
            const float grain = smooth_noise(x, y, 8, t->side, 3) * 0.25f + hash_noise(x, y, 4) * 0.08f;
            const float v = joint ? 0.22f : 0.5f + 0.18f * stone + grain - 0.12f;
            put(t, x, y, v * 1.05f, v, v * 0.9f);
        }
}

void bricks(SampleTexture *t) {
    for (int32_t y = 0; y < t->side; y++)
        for (int32_t x = 0; x < t->side; x++) {
            const int32_t row = y / 16, sx = (x + (row % 2) * 16) % t->side;
            const bool joint = y % 16 < 2 || sx % 32 < 2;
            const float brick = hash_noise(sx / 32, row, 21);
            const float grain = hash_noise(x, y, 22) * 0.1f + smooth_noise(x, y, 16, t->side, 23) * 0.1f;
            if (joint)
                put(t, x, y, 0.62f, 0.6f, 0.55f);
            else
                put(t, x, y, 0.55f + 0.2f * brick + grain, 0.26f + 0.08f * brick + grain * 0.5f, 0.18f + grain * 0.4f);
        }
}

void planks(SampleTexture *t) {
    for (int32_t y = 0; y < t->side; y++)
        for (int32_t x = 0; x < t->side; x++) {
            const int32_t plank = x / 16;
            const float ring = 0.5f + 0.5f * std::sin(float(y) * 0.35f + 4.0f * smooth_noise(x, y, 16, t->side, 31) +
                                                       float(plank) * 1.7f);
            const bool seam = x % 16 == 0;
            const float shade = seam ? 0.45f : 1.0f;
            put(t, x, y, (0.5f + 0.18f * ring) * shade, (0.32f + 0.1f * ring) * shade, (0.16f + 0.04f * ring) * shade);
        }
}

void plaster(SampleTexture *t) {
    for (int32_t y = 0; y < t->side; y++)
        for (int32_t x = 0; x < t->side; x++) {
            const float v = 0.72f + 0.12f * smooth_noise(x, y, 32, t->side, 41) + 0.05f * hash_noise(x, y, 42);
            put(t, x, y, v, v * 0.97f, v * 0.9f);
        }
}

// Deep red cloth with a golden border and a diamond.
void banner(SampleTexture *t) {
    const int32_t n = t->side;
    for (int32_t y = 0; y < n; y++)
        for (int32_t x = 0; x < n; x++) {
            const float weave = 0.06f * float((x + y) % 2) + 0.05f * hash_noise(x, y, 51);
            const bool border = x < n / 16 || x >= n - n / 16 || y < n / 16 || y >= n - n / 16;
            const float dx = std::fabs(float(x) - n / 2.0f), dy = std::fabs(float(y) - n / 2.0f);
            const bool diamond = dx + dy < n * 0.28f && dx + dy > n * 0.2f;
            if (border || diamond)
                put(t, x, y, 0.85f + weave, 0.68f + weave, 0.2f);
            else
                put(t, x, y, 0.55f + weave, 0.08f + weave, 0.1f + weave);
        }
}

void brass(SampleTexture *t) {
    for (int32_t y = 0; y < t->side; y++)
        for (int32_t x = 0; x < t->side; x++) {
            const float v = 0.75f + 0.2f * std::sin(float(y) * kPi * 2.0f / float(t->side)) +
                            0.05f * hash_noise(x, y, 61);
            put(t, x, y, v, v * 0.78f, v * 0.35f);
        }
}

void marker(SampleTexture *t) {
    for (int32_t y = 0; y < t->side; y++)
        for (int32_t x = 0; x < t->side; x++) {
            const bool check = ((x / 8) + (y / 8)) % 2 == 0;
            put(t, x, y, check ? 0.9f : 0.2f, check ? 0.9f : 0.6f, check ? 0.2f : 0.9f);
        }
}

// A round icon picture: a disc of the colour with a lit rim, on transparent.
SampleTexture object_picture(float r, float g, float b, int32_t seed) {
    SampleTexture t = blank(64);
    for (int32_t y = 0; y < 64; y++)
        for (int32_t x = 0; x < 64; x++) {
            const float dx = (float(x) - 31.5f) / 31.5f, dy = (float(y) - 31.5f) / 31.5f;
            const float d = std::sqrt(dx * dx + dy * dy);
            const float light = 0.75f + 0.35f * (-dx - dy) * 0.5f + 0.1f * hash_noise(x, y, seed);
            const float shine = std::max(0.0f, 1.0f - 6.0f * std::hypot(dx + 0.35f, dy + 0.35f));
            put(&t, x, y, r * light + shine, g * light + shine, b * light + shine, d < 1.0f ? 1.0f : 0.0f);
        }
    return t;
}

// ---- Models ----

struct ModelBuilder {
    std::vector<PlainVertex> vertices;
    std::vector<std::vector<int32_t>> faces;

    int32_t vertex(float x, float y, float z, float u, float v) {
        vertices.push_back({x, y, z, u, v});
        return int32_t(vertices.size()) - 1;
    }
    void triangle(int32_t a, int32_t b, int32_t c) { faces.push_back({a, b, c}); }
    // A closed solid of revolution about the y axis: rings of (radius, y),
    // top to bottom, each ring with its own texture row; the ends are capped.
    void lathe(const std::vector<std::pair<float, float>> &rings, int32_t sides) {
        const int32_t base = int32_t(vertices.size());
        for (size_t r = 0; r < rings.size(); r++)
            for (int32_t s = 0; s <= sides; s++) {
                const float a = 2.0f * kPi * float(s) / float(sides);
                vertex(rings[r].first * std::cos(a), rings[r].second, rings[r].first * std::sin(a), float(s) / float(sides),
                       float(r) / float(rings.size() - 1));
            }
        const int32_t row = sides + 1;
        for (size_t r = 0; r + 1 < rings.size(); r++)
            for (int32_t s = 0; s < sides; s++) {
                const int32_t a = base + int32_t(r) * row + s, b = a + 1, c = a + row, d = c + 1;
                // A ring of radius 0 is a point: only one triangle of the quad has an area.
                if (rings[r].first > 0.0f) triangle(a, b, d);
                if (rings[r + 1].first > 0.0f) triangle(a, d, c);
            }
        for (int end = 0; end < 2; end++) {
            const size_t r = end == 0 ? 0 : rings.size() - 1;
            if (rings[r].first <= 0.0f) continue;
            const int32_t centre = vertex(0, rings[r].second, 0, 0.5f, 0.5f);
            for (int32_t s = 0; s < sides; s++) {
                const int32_t a = base + int32_t(r) * row + s;
                if (end == 0)
                    triangle(centre, a + 1, a);
                else
                    triangle(centre, a, a + 1);
            }
        }
    }
    std::string file() const { return plain_model(vertices, faces); }
};

// The item models: the game shrinks an item to 0.15 of its model where it
// lies in a level (a pickable or a bubble), to 0.25 for the marker over a
// bubble and to 0.45 for its inventory icon, so a model is drawn at
// kItemModelScale times the size the item should have when it lies on the
// floor. Models stand on y = 0 and grow towards -y (up).
constexpr float kItemModelScale = 5.0f;

std::string item_model(std::vector<std::pair<float, float>> rings, int32_t sides) {
    for (auto &ring : rings) ring = {ring.first * kItemModelScale, ring.second * kItemModelScale};
    ModelBuilder m;
    m.lathe(rings, sides);
    return m.file();
}

std::string gold_model() {
    return item_model({{0.0f, -0.08f}, {0.18f, -0.08f}, {0.2f, -0.06f}, {0.2f, 0.0f}, {0.0f, 0.0f}}, 16);
}

std::string potion_model() {
    return item_model({{0.0f, -0.42f}, {0.05f, -0.42f}, {0.05f, -0.3f}, {0.14f, -0.22f}, {0.15f, -0.1f},
                       {0.13f, 0.0f}, {0.0f, 0.0f}},
                      12);
}

std::string gem_model() {
    return item_model({{0.0f, -0.36f}, {0.14f, -0.26f}, {0.18f, -0.2f}, {0.0f, 0.0f}}, 8);
}

// An arrow pointing along +y (down; the level mirrors it to point up): a
// square shaft and a pyramid head.
std::string arrow_model() {
    ModelBuilder m;
    m.lathe({{0.0f, -0.6f}, {0.05f, -0.6f}, {0.05f, -0.1f}, {0.16f, -0.1f}, {0.0f, 0.1f}}, 4);
    return m.file();
}

// ---- Sounds ----

struct Synth {
    std::vector<float> samples;
    SampleRandom random;
    explicit Synth(float seconds, uint64_t seed) : samples(size_t(seconds * kSampleSoundRate), 0.0f), random(seed) {}

    float t(size_t i) const { return float(i) / float(kSampleSoundRate); }
    // A sine sweeping from f0 to f1 under an exponential decay.
    void tone(float f0, float f1, float decay, float level, float start = 0.0f) {
        float phase = 0;
        const size_t first = size_t(start * kSampleSoundRate);
        for (size_t i = first; i < samples.size(); i++) {
            const float k = float(i - first) / float(samples.size() - first);
            phase += 2.0f * kPi * (f0 + (f1 - f0) * k) / float(kSampleSoundRate);
            samples[i] += level * std::sin(phase) * std::exp(-decay * t(i - first));
        }
    }
    // Low-passed noise (one-pole, `smooth` 0..1) under a decay.
    void noise(float smooth, float decay, float level, float start = 0.0f) {
        float y = 0;
        const size_t first = size_t(start * kSampleSoundRate);
        for (size_t i = first; i < samples.size(); i++) {
            const float x = random.range(-1.0f, 1.0f);
            y += (1.0f - smooth) * (x - y);
            samples[i] += level * y * std::exp(-decay * t(i - first));
        }
    }
    // A short attack and release so no sound starts or ends with a click.
    std::vector<uint8_t> wav() const {
        std::vector<int16_t> pcm(samples.size());
        const size_t ramp = kSampleSoundRate / 400;
        for (size_t i = 0; i < samples.size(); i++) {
            float v = samples[i];
            if (i < ramp) v *= float(i) / float(ramp);
            if (samples.size() - i < ramp) v *= float(samples.size() - i) / float(ramp);
            pcm[i] = int16_t(std::lround(std::max(-1.0f, std::min(1.0f, v)) * 30000.0f));
        }
        return wav_write_pcm16(pcm, 1, kSampleSoundRate);
    }
};

std::vector<uint8_t> sound_effect(int32_t which) {
    Synth s(0.3f, uint64_t(which) + 101);
    switch (which) {
        case SAMPLE_SOUND_MOVE:  // a whoosh
            s = Synth(0.35f, 101);
            s.noise(0.9f, 6.0f, 1.2f);
            break;
        case SAMPLE_SOUND_TOK:  // a wooden knock
            s = Synth(0.15f, 102);
            s.tone(420, 300, 40, 0.8f);
            s.noise(0.5f, 80, 0.3f);
            break;
        case SAMPLE_SOUND_HIT:  // a dull thump
            s = Synth(0.25f, 103);
            s.tone(160, 60, 18, 0.9f);
            s.noise(0.7f, 30, 0.4f);
            break;
        case SAMPLE_SOUND_DESTROY:  // splintering wood
            s = Synth(0.6f, 104);
            s.noise(0.3f, 7, 0.7f);
            s.tone(220, 90, 10, 0.4f);
            s.noise(0.2f, 20, 0.4f, 0.12f);
            break;
        case SAMPLE_SOUND_ACTION:  // a creaking latch
            s = Synth(0.45f, 105);
            s.tone(700, 380, 5, 0.25f);
            s.tone(1400, 900, 9, 0.15f);
            s.noise(0.8f, 12, 0.2f);
            break;
        case SAMPLE_SOUND_WALK:  // a footstep
            s = Synth(0.12f, 106);
            s.noise(0.85f, 45, 1.0f);
            break;
        case SAMPLE_SOUND_PICKUP:  // a rising chime
            s = Synth(0.4f, 107);
            s.tone(880, 880, 8, 0.35f);
            s.tone(1320, 1320, 8, 0.3f, 0.08f);
            break;
        case SAMPLE_SOUND_BLOOD:  // a wet splat
            s = Synth(0.25f, 108);
            s.noise(0.95f, 14, 1.6f);
            s.tone(90, 50, 20, 0.4f);
            break;
        case SAMPLE_SOUND_BELL:  // a bell with inharmonic partials
            s = Synth(1.2f, 109);
            s.tone(523, 523, 3, 0.35f);
            s.tone(1307, 1307, 4.5f, 0.2f);
            s.tone(2093, 2093, 7, 0.12f);
            break;
        default:  // a water drop
            s = Synth(0.2f, 110);
            s.tone(900, 2200, 25, 0.5f);
            break;
    }
    return s.wav();
}

}  // namespace

SampleTexture sample_bank_texture(int32_t slot) {
    SampleTexture t = blank(slot == 6 ? 32 : 128);
    switch (slot) {
        case 0: flagstones(&t); break;
        case 1: bricks(&t); break;
        case 2: planks(&t); break;
        case 3: plaster(&t); break;
        case 4: banner(&t); break;
        case 5: brass(&t); break;
        default: marker(&t); break;
    }
    return t;
}

void sample_write_object_textures(SampleOutput *out) {
    const float colours[3][3] = {{1.0f, 0.78f, 0.2f}, {0.3f, 0.45f, 1.0f}, {0.2f, 0.95f, 0.55f}};
    for (int32_t i = 0; i < 3; i++) {
        SampleTexture t = object_picture(colours[i][0], colours[i][1], colours[i][2], 70 + i);
        ImageBuffer image;
        image.pixels = t.rgba.data();
        image.width = image.height = t.side;
        image.has_alpha = 1;
        sample_write_png(out, kSampleObjectTypes[i].texture, image, true);
    }
}

void sample_write_level_models(SampleOutput *out) {
    const std::string models[3] = {gold_model(), potion_model(), gem_model()};
    for (int32_t i = 0; i < 3; i++)
        sample_write_bytes(out, kSampleObjectTypes[i].mesh, models[i].data(), models[i].size());
    const std::string arrow = arrow_model();
    sample_write_bytes(out, kSampleArrowModel, arrow.data(), arrow.size());
}

void sample_write_level_sounds(SampleOutput *out) {
    for (int32_t i = 0; i < int32_t(sizeof kSampleSoundFiles / sizeof kSampleSoundFiles[0]); i++)
        sample_write_bytes(out, kSampleSoundFiles[i], sound_effect(i));
}
