// Loading generated scene files on a real renderer: the texture bank, the
// sample level in both forms after it, the progress reports, computed
// lightmap sizes, the texture decode choices, and refused files.
#include "scene/scene_load.h"

#include <string>
#include <vector>

#include "base/log.h"
#include "platform/quit_request.h"
#include "render/lightmap_atlas.h"
#include "render/render_states.h"
#include "render/render_object.h"
#include "render/texture_manager.h"
#include "scene/scene_file_reader.h"
#include "scene/scene_lightmaps.h"
#include "scene/scene_textures.h"
#include "scene_render_fixture.h"
#include "tests/support/test_files.h"
#include "tools/writers/sample_data.h"
#include "tools/writers/scene_writer.h"

namespace {

// Writes generated banks and levels to a temporary folder, loads them with scene_load and checks
// the scene record together with the renderer's textures and lightmaps. The return value and the
// ok flag answer different questions: a bank, or a level with an empty lightmap section, returns
// false with ok true, while a refused file leaves both false. Tests that load repeatedly release
// the scene and the lightmaps between rounds where leftovers would blur the result. Progress
// reports go to this global list because the callback receives no user pointer.
std::vector<std::pair<std::string, float>> g_progress;

class SceneLoadTest : public SceneRenderTest {
protected:
    void SetUp() override {
        SceneRenderTest::SetUp();
        // A fatal failure in the base set-up returns only from that function, so it has to be
        // checked here before sc is used.
        if (HasFatalFailure()) return;
        dir = test_temp_dir();
        g_progress.clear();
        // The sink receives the address of this test's log vector, so TearDown has to detach it
        // before the fixture object is destroyed.
        log_set_sink([](const char *, const char *text, void *user) { static_cast<std::vector<std::string> *>(user)->push_back(text); },
                     &log);
        sc->plant_mode = 1;
    }
    void TearDown() override {
        log_set_sink(nullptr, nullptr);
        // TearDown runs even when set-up failed, and then there may be no scene to release.
        if (sc) {
            scene_release_all(sc, 1);
            r3d_lightmaps_free_all(s);
        }
        SceneRenderTest::TearDown();
    }
    std::string write(const std::string &name, const SceneFileDescription &d) {
        const std::string path = dir + "/" + name;
        test_write_file(path, scene_write_file(d));
        return path;
    }
    bool renderer_texture(int32_t n) const { return s->textures->table && s->textures->table[n] != nullptr; }

    std::string dir;
    std::vector<std::string> log;
};

TEST_F(SceneLoadTest, BankFillsTheSlotsAndLeavesBothSetsEmpty) {
    // The second round loads over the first with no release between them, so flag 0 must also
    // leave no source data behind from the round with flag 4.
    for (int32_t flags : {4, 0}) {
        SCOPED_TRACE(flags);
        bool ok = false;
        EXPECT_FALSE(scene_load(sc, write("textures.bank", scene_sample_bank()).c_str(), flags, &ok));
        EXPECT_TRUE(ok);
        EXPECT_EQ(sc->first_count, 0);
        EXPECT_EQ(sc->second_count, 0);
        for (int32_t k = 0; k < 4; k++) {
            EXPECT_TRUE(renderer_texture(k)) << k;
            EXPECT_TRUE(renderer_texture(k + SCENE_HIGHLIGHT_OFFSET)) << k;
            EXPECT_EQ(sc->textures[k].width, 64);
            // The source data stays only with flag 4.
            EXPECT_EQ(sc->textures[k].png_data != nullptr, flags == 4) << k;
        }
    }
}

TEST_F(SceneLoadTest, LevelAfterTheBankIsCompleteInBothForms) {
    for (bool pack32 : {false, true}) {
        SCOPED_TRACE(pack32);
        sc->progress_callback = [](const char *text, float f) { g_progress.emplace_back(text, f); };
        ASSERT_FALSE(scene_load(sc, write("textures.bank", scene_sample_bank()).c_str(), 4));
        // The bank load has already reported through the same callback; its steps are dropped so
        // that the list starts with the level's own.
        g_progress.clear();
        bool ok = false;
        // The flags 0x2C are 0x20, 0x08 and 0x04 together.
        EXPECT_TRUE(scene_load(sc, write("level.vem", scene_sample_level(pack32)).c_str(), 0x2C, &ok));
        EXPECT_TRUE(ok);
        ASSERT_EQ(sc->first_count, 3);
        ASSERT_EQ(sc->second_count, 3);
        EXPECT_EQ(sc->light_count, 2);
        EXPECT_EQ(s->light_count, 2);
        // Texture version 0: the bank's slots stay.
        for (int32_t k = 0; k < 4; k++) EXPECT_TRUE(renderer_texture(k)) << k;
        EXPECT_GT(s->lightmap_blocks.count, 0);
        for (int32_t i = 0; i < 3; i++) {
            EXPECT_NE(sc->first_robj[i], nullptr) << i;
            EXPECT_EQ(sc->first_set[i]->mark, 1);
            EXPECT_EQ(sc->first_set[i]->depth, 0);
        }
        for (int32_t j = 0; j < 3; j++) {
            EXPECT_NE(sc->second_robj_lit[j], nullptr) << j;
            EXPECT_EQ(sc->second_set[j]->mark, 1);
        }
        // Boxes: room A spans 10 x 4 x 10 round the origin.
        const float *b = sc->first_set[0]->box;
        // The box holds a minimum and a maximum per axis in turn, so b[0] and b[1] are x, and b[3]
        // - b[2] is the height.
        EXPECT_NEAR(b[0], -5.0f, 1e-4f);
        EXPECT_NEAR(b[1], 5.0f, 1e-4f);
        EXPECT_NEAR(b[3] - b[2], 4.0f, 1e-4f);
        // The crate stands in room A; the exit tag at x 13 in room B.
        EXPECT_EQ(sc->second_set[0]->zone, 0);
        EXPECT_EQ(sc->second_set[1]->zone, 1);
        EXPECT_EQ(sc->lit_state[2], 1);
        EXPECT_GE(sc->lit_state[0], 0);

        // The reader adds its own reports inside the sections (per object,
        // per lightmap block): the steps are compared with repeats folded.
        ASSERT_FALSE(g_progress.empty());
        EXPECT_EQ(g_progress[0].first, "objects...");
        EXPECT_EQ(g_progress[0].second, 0.0f);
        std::vector<std::string> steps;
        for (size_t k = 0; k < g_progress.size(); k++) {
            if (k > 0) {
                EXPECT_GE(g_progress[k].second, g_progress[k - 1].second) << g_progress[k].first;
            }
            // Lightmap reports are skipped before the comparison with the last step, so their
            // number does not matter and a step they interrupt still folds into one entry.
            if (g_progress[k].first == "lightmaps...") continue;
            if (steps.empty() || steps.back() != g_progress[k].first) steps.push_back(g_progress[k].first);
        }
        // The steps are compared as exact text, so changing a caption in the loader means changing
        // it here as well.
        const std::vector<std::string> expected = {
            "objects...", "objects added...", "lights...", "textures...", "bump maps...", "post...",
            "bounds, links...", "ligthing and shadows...", "bump map void...", "vertex buffer creations..."};
        EXPECT_EQ(steps, expected);
        // The load's own reports stop at 0.9, not at 1.
        EXPECT_EQ(g_progress.back().second, 0.9f);
        sc->progress_callback = nullptr;
        scene_release_all(sc, 1);
        r3d_lightmaps_free_all(s);
    }
}

TEST_F(SceneLoadTest, EmptyLightmapSectionMeansNoLighting) {
    SceneFileDescription d = scene_sample_level(false);
    // A lightmap kind with no blocks behind it differs from the unlit sample level, whose
    // lightmaps are computed during the load. Here the objects arrive and the file counts as read,
    // but no render objects are built for either set.
    d.header.lightmap_kind = 3;
    d.lightmaps.clear();
    bool ok = false;
    EXPECT_FALSE(scene_load(sc, write("dark.vem", d).c_str(), 0x2C, &ok));
    EXPECT_TRUE(ok) << (log.empty() ? "" : log.back());
    EXPECT_EQ(sc->first_count, 3);
    for (int32_t i = 0; i < 3; i++) EXPECT_EQ(sc->first_robj[i], nullptr) << i;
    for (int32_t j = 0; j < 3; j++) EXPECT_EQ(sc->second_robj_lit[j], nullptr) << j;
}

TEST_F(SceneLoadTest, SecondSetZonesNeedStrictlyInsideElseNearest) {
    // Room A spans x -5..5 and room B 5..15 (y 0..4 round their centres).
    const struct {
        Vec3 at;
        int32_t zone;
    } cases[] = {
        {{-2, 1.5f, -2}, 0},   // inside A
        {{13, 1.5f, 0}, 1},    // inside B
        {{5, 0.5f, -4.9f}, 0}, // on the shared face: inside neither; nearest centres tie, the lower slot wins
        {{40, 0, 0}, 1},       // outside everything: nearest centre
        {{-2, 1.5f, 2}, 0},
    };
    SceneFileDescription d = scene_sample_level(false);
    // One second object is enough: each case moves it and loads again. At x 40 it is 30 from room
    // B's centre at x 10 and 40 from room A's at x 0, so zone 1 wins.
    d.second_objects.resize(1);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.at.x);
        d.second_objects[0].position = c.at;
        ASSERT_TRUE(scene_load(sc, write("zones.vem", d).c_str(), 0x2C));
        ASSERT_EQ(sc->second_count, 1);
        EXPECT_EQ(sc->second_set[0]->zone, c.zone);
        scene_release_all(sc, 1);
        r3d_lightmaps_free_all(s);
    }
}

TEST_F(SceneLoadTest, ComputedLightmapSizeFollowsTheFlags) {
    const struct {
        int32_t plant_mode, flags, size;
    } cases[] = {{1, 0x2C, 4}, {1, 0x10, 16}, {1, 0x0C, 8}, {-1, 0x2C, 16}};
    // The first and third cases differ only in flag 0x20, which takes the size from 8 down to 4.
    // The last case repeats the first one's flags with plant_mode -1 and gets 16, so the flags
    // alone do not decide the size.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.flags);
        sc->plant_mode = c.plant_mode;
        EXPECT_TRUE(scene_load(sc, write("unlit.vem", scene_sample_level_unlit()).c_str(), c.flags));
        EXPECT_EQ(sc->lightmap_size, c.size);
        EXPECT_GT(s->lightmap_blocks.count, 0);
        for (int32_t i = 0; i < sc->first_count; i++) EXPECT_NE(sc->first_robj[i], nullptr) << i;
        scene_release_all(sc, 1);
        r3d_lightmaps_free_all(s);
    }
}

TEST_F(SceneLoadTest, RefitMapsTheStoredRangesToTheBlockCentres) {
    // With L = 8 a size-4 block (code 4) maps 0.03125..0.96875 onto 1/16..15/16.
    sc->plant_mode = 1;
    ASSERT_TRUE(scene_load(sc, write("unlit.vem", scene_sample_level_unlit()).c_str(), 0x0C));
    // One flag gathers all vertices, so a bad mapping gives a single failure instead of thousands.
    // The limits are loose, half a unit beyond 0..1 on each side; a NaN fails both comparisons and
    // clears the flag too.
    bool inside = true;
    for (int32_t i = 0; i < sc->first_count; i++) {
        const Mesh *m = sc->first_split[i];
        ASSERT_NE(m, nullptr);
        for (int32_t v = 0; v < m->vertex_count; v++)
            for (float t : m->vertices[v].uv2) inside &= t > -0.5f && t < 1.5f;
    }
    EXPECT_TRUE(inside);
}

TEST_F(SceneLoadTest, TextureAlphaAndReduction) {
    // Each image is one constant byte, so averaging during the reduction cannot change the colour
    // that is checked at the end.
    std::vector<uint8_t> wide(512 * 128 * 4, 200), square(128 * 128 * 4, 90);
    const struct {
        int32_t w, h;
        const std::vector<uint8_t> *pixels;
        uint8_t quality;
        int32_t flags;
        int32_t out_w, out_h, alpha;
    } cases[] = {
        {512, 128, &wide, 100, 0x104, 256, 128, 255},
        {128, 128, &square, 100, 0x104, 128, 128, 255},
        {512, 128, &wide, 50, 0x4, 512, 128, 127},
    };
    // With 0x100 set, a side above 256 comes down to 256 and a shorter one stays: 512 x 128
    // becomes 256 x 128. Without it the width of 512 is kept. Alpha comes from the quality, not
    // from the source's fourth byte of 200: 50 * 255 / 100 = 127.5, cut to 127.
    for (const auto &c : cases) {
        // The trace number joins width and quality, for example 512050, since neither alone tells
        // the cases apart.
        SCOPED_TRACE(c.w * 1000 + c.quality);
        SceneFileDescription d = scene_sample_bank();
        d.textures.resize(1);
        d.height_maps.clear();
        // The header flag must agree with the emptied height map list, or the file would announce
        // maps it does not hold.
        d.header.has_height_maps = 0;
        d.textures[0].quality = c.quality;
        d.textures[0].data = scene_writer_png(c.pixels->data(), c.w, c.h, false);
        ASSERT_FALSE(scene_load(sc, write("t.bank", d).c_str(), c.flags));
        const TextureImage &t = sc->textures[0];
        EXPECT_EQ(t.width, c.out_w);
        EXPECT_EQ(t.height, c.out_h);
        EXPECT_EQ(t.has_alpha, 0);
        ASSERT_NE(t.pixels, nullptr);
        EXPECT_EQ(t.pixels[3], c.alpha);
        EXPECT_EQ(t.pixels[0], (*c.pixels)[0]);
        EXPECT_TRUE(renderer_texture(0));
    }
}

TEST_F(SceneLoadTest, HeightMapIsReducedBeforeItsBumpMap) {
    SceneFileDescription d = scene_sample_bank();
    d.height_maps.resize(1);
    d.height_maps[0].width = d.height_maps[0].height = 512;
    // A constant height stays 77 whichever texels are averaged, so checking a single texel of the
    // result is enough.
    d.height_maps[0].texels.assign(512 * 512, 77);
    ASSERT_FALSE(scene_load(sc, write("t.bank", d).c_str(), 0x104));
    EXPECT_EQ(sc->textures[SCENE_HEIGHT_MAP_BASE].width, 256);
    EXPECT_EQ(sc->textures[SCENE_HEIGHT_MAP_BASE].height, 256);
    EXPECT_EQ(sc->textures[SCENE_HEIGHT_MAP_BASE].pixels[1000], 77);
}

TEST_F(SceneLoadTest, ReductionAveragesTwoByTwoAndClampsAtTheEdge) {
    // 258 x 1 grey: column x of the output starts at x * 258 / 256; the
    // single row is its own second row (no read past the image).
    std::vector<uint8_t> row(258);
    // The ramp stops at 255, the largest value a byte holds, so the last three texels are equal.
    for (int32_t x = 0; x < 258; x++) row[size_t(x)] = uint8_t(x < 255 ? x : 255);
    int32_t w = 0, h = 0;
    uint8_t *out = scene_reduce_image(row.data(), 258, 1, 1, &w, &h);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(w, 256);
    EXPECT_EQ(h, 1);
    EXPECT_EQ(out[0], (0 + 1 + 0 + 1) / 4);
    // Column 255 starts at 255 * 258 / 256 = 256 and averages texels 256 and 257, the last two of
    // the row.
    EXPECT_EQ(out[255], 255);
    // Column 128 starts at 129. The sum of 129 and 130, taken twice for the repeated row, is 518,
    // and the integer division by 4 gives 129.
    EXPECT_EQ(out[128], (129 + 130) * 2 / 4);
    EXPECT_EQ(out[3], (3 + 4) * 2 / 4);
    // The caller owns the reduced image and releases it with free.
    free(out);
    // An image with no side above 256 needs no reduction: null means that the caller goes on with
    // its own pixels.
    EXPECT_EQ(scene_reduce_image(row.data(), 256, 1, 1, &w, &h), nullptr);
}

TEST_F(SceneLoadTest, ColourTables) {
    uint8_t t[3][256];
    scene_colour_tables(t);
    const struct {
        // Input 255 gives 255, 253 and 254 from tables 0, 1 and 2, so two tables exchanged for
        // each other would be noticed.
        int table, i, value;
    } cases[] = {{0, 255, 255}, {0, 128, 16}, {1, 255, 253}, {1, 16, 0}, {2, 255, 254}, {2, 16, 1}, {2, 0, 0}};
    for (const auto &c : cases) EXPECT_EQ(t[c.table][c.i], c.value) << c.table << " " << c.i;
}

TEST_F(SceneLoadTest, RefusedFilesLeaveAnEmptyScene) {
    const std::vector<uint8_t> level = scene_write_file(scene_sample_level(true));
    const struct {
        const char *name;
        std::vector<uint8_t> bytes;
        bool create;
    } cases[] = {
        {"missing", {}, false},
        {"short", std::vector<uint8_t>(level.begin(), level.begin() + 100), true},
        {"truncated", std::vector<uint8_t>(level.begin(), level.end() - 40), true},
        {"empty", {}, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A good level is loaded first, so the checks below prove that a refused file also clears
        // what was there before.
        ASSERT_TRUE(scene_load(sc, write("level.vem", scene_sample_level(false)).c_str(), 0x2C));
        const std::string path = dir + "/" + c.name;
        if (c.create) test_write_file(path, c.bytes);
        log.clear();
        // The flag starts as true, so the load has to write false itself for the check to pass.
        bool ok = true;
        EXPECT_FALSE(scene_load(sc, path.c_str(), 0x2C, &ok));
        EXPECT_FALSE(ok);
        EXPECT_FALSE(log.empty());
        EXPECT_EQ(sc->first_count, 0);
        EXPECT_EQ(sc->second_count, 0);
        EXPECT_EQ(sc->first_set[0], nullptr);
        EXPECT_EQ(sc->first_robj[0], nullptr);
        r3d_lightmaps_free_all(s);
    }
}

// What the renderer's lightmaps hold: the blocks' places and every lightmap
// texture's slot, size, format and bytes.
std::vector<int32_t> lightmap_state(RendererState *s) {
    // Everything is flattened into one list of integers, so that two renderer states can be
    // compared with a single equality.
    std::vector<int32_t> state = {s->lightmap_cell_size, r3d_option_value(s, R3D_OPT_ATLAS_MODE)};
    for (ListNode<LightmapBlock> *n = s->lightmap_blocks.first; n; n = n->next) {
        const LightmapBlock &b = n->value;
        state.insert(state.end(), {b.slot, b.cell_x, b.cell_y, b.sub_x, b.sub_y, b.width, b.height});
    }
    for (ListNode<TextureSlot> *n = s->lightmaps->slots.first; n; n = n->next) {
        const TextureSlot &t = n->value;
        state.insert(state.end(), {t.number, t.width, t.height, t.format});
        D3DLOCKED_RECT lr;
        // A slot without a texture, or one that cannot be locked, is recorded as -1, which keeps
        // it in the comparison instead of hiding it.
        if (!t.texture || FAILED(t.texture->LockRect(0, &lr, nullptr, D3DLOCK_READONLY))) {
            state.push_back(-1);
            continue;
        }
        const uint8_t *bytes = static_cast<const uint8_t *>(lr.pBits);
        // The bytes are copied before UnlockRect, because pBits is valid only while the texture is
        // locked.
        state.insert(state.end(), bytes, bytes + size_t(lr.Pitch) * size_t(t.height));
        t.texture->UnlockRect(0);
    }
    return state;
}

// The load makes the blank lightmaps of the emptied scene only when the file
// brings none: its lightmaps are those of a full release (blank lightmaps of
// the colours before the read) followed by the read, with stored blocks and
// with an empty lightmap section whose settings change the colours.
TEST_F(SceneLoadTest, LightmapsAreThoseOfAFullReleaseAndTheRead) {
    SceneFileDescription stored = scene_sample_level(true);
    SceneFileDescription empty = scene_sample_level(false);
    empty.header.lightmap_kind = 3;
    empty.lightmaps.clear();
    const int32_t flags = 0x24;  // the file's colours taken
    for (const SceneFileDescription *d : {&stored, &empty}) {
        SCOPED_TRACE(d == &stored ? "stored blocks" : "empty section");
        const std::string path = write("level.vem", *d);
        // All nine components differ, so a colour or channel taken from the wrong place changes
        // the blank lightmaps.
        const float colours[3][3] = {{0.6f, 0.2f, 0.1f}, {0.5f, 0.9f, 0.25f}, {0.05f, 0.4f, 0.7f}};
        auto set_colours = [&] {
            for (int k = 0; k < 3; k++) {
                sc->ambient_colour_a[k] = colours[0][k];
                sc->underwater_tint[k] = colours[1][k];
                sc->ambient_colour_b[k] = colours[2][k];
            }
        };
        // The colours are set before the release, because the blank lightmaps are made from
        // whatever the scene holds at that moment.
        set_colours();
        scene_release_all(sc, 1);
        const std::vector<uint8_t> bytes = scene_write_file(*d);
        SceneRendererUpload upload;
        upload.scene = sc;
        const SceneFileSink sink = scene_renderer_sink(&upload);
        ASSERT_TRUE(scene_read_file(sc, bytes.data(), bytes.size(), flags, &sink));
        // If the file's colours equalled the ones set here, lightmaps made before and after the
        // read could not be told apart.
        ASSERT_NE(sc->ambient_colour_a[0], colours[0][0]);  // the file's own colours
        const std::vector<int32_t> expected = lightmap_state(s);
        scene_release_all(sc, 1);
        r3d_lightmaps_free_all(s);

        // The read above replaced the colours, so they are set again to give scene_load the same
        // starting point.
        set_colours();
        bool ok = false;
        // The return value is ignored since it is false for the empty section; ok tells whether
        // the read succeeded.
        scene_load(sc, path.c_str(), flags, &ok);
        ASSERT_TRUE(ok);
        EXPECT_EQ(lightmap_state(s), expected);
        scene_release_all(sc, 1);
        r3d_lightmaps_free_all(s);
    }
}

// Asked to end, the load stops at its long loops: before the next texture
// decode (the load fails without a word: the file is not at fault, and the
// program's last lines must not say it is) and between the objects whose
// lightmaps it computes (here, after the first).
TEST_F(SceneLoadTest, AQuitRequestStopsTheLongLoops) {
    bool ok = true;
    // The same bank first loads without a request, which shows that the later failure comes from
    // the request and not from the file.
    scene_load(sc, write("t.bank", scene_sample_bank()).c_str(), 0x2C, &ok);
    EXPECT_TRUE(ok);
    scene_release_all(sc, 1);
    quit_request_set();
    log.clear();
    scene_load(sc, write("t.bank", scene_sample_bank()).c_str(), 0x2C, &ok);
    // The request is withdrawn before the checks, so a failing one cannot leave it set for later
    // loads.
    quit_request_clear();
    EXPECT_FALSE(ok);
    EXPECT_TRUE(log.empty()) << log[0];
    EXPECT_EQ(sc->first_count, 0);
    scene_release_all(sc, 1);

    sc->plant_mode = 1;
    const std::string unlit = write("unlit.vem", scene_sample_level_unlit());
    ASSERT_TRUE(scene_load(sc, unlit.c_str(), 0x2C));
    // An undisturbed load gives the full block count. It serves as the upper bound for the stopped
    // load, which needs more than one object to fall short of it.
    const int32_t all_blocks = s->lightmap_blocks.count;
    ASSERT_GT(sc->first_count, 1);
    scene_release_all(sc, 1);
    r3d_lightmaps_free_all(s);
    sc->progress_callback = [](const char *step, float) {
        // The request is raised from inside the lightmap work, at its first report, so the blocks
        // of the first object are still made: the count ends above 0 and below the full one.
        if (std::string(step) == "lightmaps...") quit_request_set();
    };
    scene_load(sc, unlit.c_str(), 0x2C);
    sc->progress_callback = nullptr;
    quit_request_clear();
    EXPECT_GT(s->lightmap_blocks.count, 0);
    EXPECT_LT(s->lightmap_blocks.count, all_blocks);
}

}  // namespace
