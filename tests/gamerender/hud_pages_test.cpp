// The level card and the inventory page: their layout, their texts and a
// headless picture of each with the bag's models in their cells.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <vector>

#include "characters/character_instance.h"
#include "gamerender/hud_pages.h"
#include "render/bitmap_font.h"
#include "scene/texture_slots.h"
#include "tests/gamerender/render_recorder.h"
#include "world/level_state.h"

namespace {

const char *const k_font = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

TEST(HudLayoutTest, GridByScreenSize) {
    struct Case {
        int32_t w, h;
        float cell;
        int32_t columns;
        float left, top;
    } cases[] = {
        {1024, 768, 107.52f, 5, 243.2f, 341.6f},
        {800, 600, 84.0f, 5, 190.0f, 266.0f},
        {640, 480, 67.2f, 5, 152.0f, 212.0f},
    };
    for (const Case &c : cases) {
        HudLayout l = hud_layout(c.w, c.h, c.w);
        EXPECT_NEAR(l.cell, c.cell, 1e-3) << c.w;
        EXPECT_EQ(l.columns, c.columns) << c.w;
        EXPECT_NEAR(l.left, c.left, 1e-3) << c.w;
        EXPECT_NEAR(l.right, c.left + c.columns * c.cell, 1e-3) << c.w;
        EXPECT_NEAR(l.top, c.top, 1e-3) << c.w;
    }
    // A narrower target centres the same grid in itself.
    HudLayout l = hud_layout(1024, 768, 512);
    EXPECT_NEAR(l.left, (512 - 5 * 107.52f) / 2.0f, 1e-3);
}

TEST(HudTextTest, GenderAndLife) {
    EXPECT_STREQ(hud_gender_text(0), "Male");
    EXPECT_STREQ(hud_gender_text(1), "Female");
    EXPECT_STREQ(hud_gender_text(666), "?");
    EXPECT_STREQ(hud_gender_text(-1), "?");
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float life, max;
        int32_t percent;
    } cases[] = {{100, 100, 100}, {50, 100, 50}, {33.3f, 100, 33}, {10, 0, 0}, {10, -5, 0},
                 {inf, 100, 0},   {nan, 1, 0},   {1e30f, 1e-30f, 0}, {-20, 100, -20}};
    for (const Case &c : cases)
        EXPECT_EQ(hud_life_percent(c.life, c.max), c.percent) << c.life << " / " << c.max;
}

class HudPageTest : public GameRenderTest {
  protected:
    HudPageTest() { size = 256; }
    void SetUp() override {
        GameRenderTest::SetUp();
        if (HasFatalFailure())
            return;
        font_init_defaults();
        if (!font_build_game_font(s, k_font))
            GTEST_SKIP() << "no DejaVu font";
        texture(TEX_SLOT_PARCHMENT_LARGE, 0xFF400000u);  // dark blue
        texture(TEX_SLOT_WHITE, 0xFFFFFFFFu);
        s->device->SetRenderState(D3DRS_LIGHTING, FALSE);
    }
    void TearDown() override {
        level_settings = LevelSettings{};
        object_type_last = 0;
        for (RenderObject *&o : object_type_objects)
            o = nullptr;
        font_free_textures();
        GameRenderTest::TearDown();
    }
    // The glyph quads of one text colour (ARGB without alpha).
    std::vector<RecordedQuad> quads_in(uint32_t rgb) const {
        std::vector<RecordedQuad> out;
        for (const RecordedQuad &q : rec.quads)
            if ((q.colour & 0xFFFFFF) == rgb && q.slot >= FONT_FIRST_SLOT && q.slot < FONT_FIRST_SLOT + 16)
                out.push_back(q);
        return out;
    }
};

// A missing comment leaves its own line empty; the others keep their lines.
TEST_F(HudPageTest, LevelCardLines) {
    level_settings.name = "Caves";
    level_settings.comments[0] = "First line";
    level_settings.comments[1] = "Second line";
    level_settings.comments[3] = "Fourth line";
    begin();
    record();
    screen_draw_level_card();
    r3d_quad_flush(s);
    stop();
    end();
    std::set<int> rows;
    for (const RecordedQuad &q : quads_in(0xFFD84C))  // the comments' colour
        rows.insert((int)q.y);
    const int h = s->height;
    ASSERT_FALSE(quads_in(0xFFFFFF).empty());
    EXPECT_EQ((int)quads_in(0xFFFFFF)[0].y, h * 80 / 480) << "name";
    EXPECT_TRUE(rows.count(h * 160 / 480));
    EXPECT_TRUE(rows.count(h * 200 / 480));
    EXPECT_FALSE(rows.count(h * 240 / 480));
    EXPECT_TRUE(rows.count(h * 280 / 480));
    // The page: two shadows and the picture over the whole target.
    ASSERT_GE(rec.quads.size(), 3u);
    EXPECT_EQ(rec.quads[0].slot, TEX_SLOT_PARCHMENT_LARGE);
    EXPECT_EQ(rec.quads[0].x, 3.0f);
    EXPECT_EQ(rec.quads[0].colour, 0x3F000000u);
    EXPECT_EQ(rec.quads[2].colour, 0xFFFFFFFFu);
    EXPECT_EQ(rec.quads[2].w, (float)s->width);
    // The level's texts drawn after the card keep a visible gap between
    // their words: the level-end message at its scale.
    begin();
    record();
    font_draw_text(&bitmap_font, 0, 0, "Level completed!", (float)s->width / 640.0f * 0.3f, 0.0f, 1.0f, 0.0f);
    r3d_quad_flush(s);
    stop();
    end();
    const std::vector<RecordedQuad> glyphs = quads_in(0x00FF00);
    ASSERT_GE(glyphs.size(), 6u);
    const RecordedQuad &l = glyphs[4], &c = glyphs[5];
    EXPECT_GT(c.x - (l.x + l.w), c.w * 0.3f) << "the gap between \"Level\" and \"completed!\"";
}

// The inventory: labels and values in their colours, and each carried type's
// model drawn in its cell even where the depth buffer was full before.
TEST_F(HudPageTest, InventoryPage) {
    Mesh *m = mesh_new();
    meshgen_cube(m, 0.5f, 0.5f, 0.5f);
    for (int32_t i = 0; i < m->vertex_count; i++) {
        float *c = m->vertices[i].colour;
        c[0] = 1.0f, c[1] = 0.0f, c[2] = 0.0f, c[3] = 1.0f;
    }
    meshes.push_back(m);
    RenderObject *red_box = batched(m, ROBJ_COLOUR | ROBJ_UV0);
    ASSERT_NE(red_box, nullptr);
    object_type_last = 2;
    object_type_objects[0] = red_box;  // type 1 has no model
    CharacterInstance hero{};
    hero.gender = 1;
    hero.self.Vie = 50.0f;
    hero.max_life = 100.0f;
    hero.carried[0] = 3;

    begin();
    // Depth full at the near plane everywhere: only a cleared cell shows a model.
    s->device->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 0.0f, 0);
    record();
    hud_draw_inventory(&hero);
    r3d_quad_flush(s);
    stop();
    end();

    EXPECT_FALSE(quads_in(0xFFD84C).empty());   // labels (1.0, 0.85, 0.3)
    EXPECT_FALSE(quads_in(0x4CD8FF).empty());   // values (0.3, 0.85, 1.0)
    EXPECT_FALSE(quads_in(0xFF0000).empty());   // "Inventory"
    // Values end at the bag's right edge.
    const HudLayout l = hud_layout(s->width, s->height, s->width);
    float right = 0.0f;
    for (const RecordedQuad &q : quads_in(0x4CD8FF))
        right = std::max(right, q.x + q.w);
    EXPECT_LE(right, l.right + 1.0f);
    EXPECT_GT(right, l.right - 8.0f);
    // Fifteen cells of four frames each, and one model drawn.
    size_t frames = 0;
    for (const RecordedQuad &q : rec.quads)
        frames += q.slot == TEX_SLOT_WHITE && q.colour == 0x33000000u && q.h < l.cell ? 1 : 0;
    EXPECT_EQ(frames, 15u * 4u);
    EXPECT_EQ(rec.draws.size(), red_box->has_batches ? (size_t)red_box->batches.count : 1u);

    // The model shows in the first cell, not in the second.
    const int x0 = (int)(l.left + l.cell / 2.0f), y0 = (int)(l.top + l.cell / 4.0f);
    const uint32_t first = pixel(x0, y0), second = pixel(x0 + (int)l.cell, y0);
    EXPECT_GT((first >> 16) & 0xFF, 150u) << std::hex << first;
    EXPECT_LT(first & 0xFF, 60u) << std::hex << first;
    EXPECT_LT((second >> 16) & 0xFF, 100u) << std::hex << second;
    // The viewport is the whole screen again.
    EXPECT_EQ(s->viewport.Width, (DWORD)s->width);
}

}  // namespace
