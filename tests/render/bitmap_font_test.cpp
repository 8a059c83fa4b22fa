// The bitmap font: FreeType rasterising, outline passes, glyph cutting and
// bearings, page packing, text widths and text drawn on a real device.
#include "render/bitmap_font.h"

#include <sys/stat.h>

#include <string>

#include "render/texture_manager.h"
#include "renderer_fixture.h"
#include "support/test_files.h"

namespace {

// Tests that rasterise real glyphs need this font installed at this path; without it they fail at
// font_open_face.
const char *const k_font = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// The game's glyph sheet, rasterised once for the whole program.
struct GameSheet {
    // Four bytes per pixel with alpha last, so a pixel starts at (y x width + x) x 4.
    std::vector<uint8_t> rgba;
    int32_t width = 0, height = 0;
    // Indexed by character code as an unsigned byte; non-zero where the character left ink.
    uint8_t inked[256] = {};
    int32_t extra_spacing = 0;
};

// Each row holds a field number and its value, but font_set_style_field takes the value first,
// hence s[1] before s[0]. Colours carry red in the low byte, so 0x788282 unpacks to 130, 130, 120.
// Pairs carry the first number in the low half, so 0x30002 would be 2 and 3.
void set_game_style(GlyphRasteriser *r) {
    const int32_t style[][2] = {{2, 0x788282}, {3, 0xAAD2DC}, {8, 0x640032}, {9, 0x202020}, {1, 45},
                                {10, 1},       {4, 7},        {5, 0x60006},  {12, 85}};
    for (const auto &s : style)
        font_set_style_field(s[1], r, s[0]);
}

const GameSheet &game_sheet() {
    static GameSheet sheet;
    // A width of 0 means the sheet has not been built yet; later calls return the same one, since
    // rasterising the whole set is the costly part.
    if (sheet.width)
        return sheet;
    GlyphRasteriser r;
    font_init_library(&r);
    // The style goes in before the face is opened, because opening uses the character size to work
    // out values such as extra_spacing.
    set_game_style(&r);
    EXPECT_TRUE(font_open_face(k_font, &r));
    sheet.extra_spacing = r.extra_spacing;
    sheet.rgba = font_build_glyph_sheet(&r);
    // The rasteriser reports the size of its latest bitmap in these fields, so they are read only
    // after the sheet is built.
    sheet.width = r.bitmap_width;
    sheet.height = r.bitmap_height;
    memcpy(sheet.inked, r.inked, sizeof sheet.inked);
    // The face is closed before its library, since FT_Done_FreeType also destroys the faces that
    // still belong to it.
    font_close_face(&r);
    FT_Done_FreeType(r.library);
    return sheet;
}

class FontTest : public RendererTest {
  protected:
    // GoogleTest runs the constructor before SetUp, so the larger size is in place when the
    // fixture prepares the device. ink_columns scans the same number of pixels.
    FontTest() { size = 256; }
    void before_device() override { tex_managers_create(s); }
    void SetUp() override {
        RendererTest::SetUp();
        // bitmap_font is a global that the tests write to, so defaults are set again before each
        // one.
        font_init_defaults();
        font_set_renderer(s);
    }
    void TearDown() override {
        // The managers belong to the renderer, so they go before the base class tears it down.
        tex_managers_destroy(s);
        RendererTest::TearDown();
    }

    void build_game_font() {
        const GameSheet &g = game_sheet();
        // The group is set only around the build, so the font's pages are labelled with it and
        // textures made later are not.
        s->textures->group = "FONT";
        font_build_metrics(g.rgba, g.width, g.height, g.inked);
        s->textures->group = nullptr;
    }

    // Columns of the current target that hold anything but black, between rows.
    std::vector<int> ink_columns(int row0, int row1) {
        // The mask drops alpha, so only colour counts as ink. Each column is added once, in rising
        // order, which makes front() and back() the left and right edges of the text. The list is
        // empty if nothing was drawn, so callers check that before using the edges.
        std::vector<uint32_t> px = read_target();
        std::vector<int> cols;
        for (int x = 0; x < size; x++)
            for (int y = row0; y < row1; y++)
                if (px[(size_t)y * size + x] & 0xFFFFFF) {
                    cols.push_back(x);
                    break;
                }
        return cols;
    }

    // The clear leaves only this text on the target. A failed ASSERT returns from this helper
    // alone, and the calling test goes on.
    void draw(const char *text, int x, int y, float scale) {
        r3d_clear(s);
        ASSERT_TRUE(r3d_begin_frame(s));
        font_draw_text(&bitmap_font, x, y, text, scale, 1.0f, 1.0f, 1.0f);
        r3d_end_frame(s);
    }
};

TEST(FontRasteriser, MissingFontFailsCleanly) {
    GlyphRasteriser r;
    font_init_library(&r);
    ASSERT_EQ(r.init_failed, 0);
    r.char_size = 10;
    EXPECT_FALSE(font_open_face("/nonexistent/qov.fnt", &r));
    EXPECT_EQ(r.face, nullptr);
    // The second case is a file that exists but that FreeType cannot recognise, which fails at a
    // different point from a missing one.
    std::string not_a_font = test_temp_dir() + "/not_a_font.fnt";
    test_write_file(not_a_font, "this is not a font file");
    EXPECT_FALSE(font_open_face(not_a_font.c_str(), &r));
    EXPECT_EQ(r.face, nullptr);
    // Closing must cope with a null face, because both attempts to open one failed.
    font_close_face(&r);
    FT_Done_FreeType(r.library);
}

TEST(FontRasteriser, StyleFieldsUnpackColoursAndPairs) {
    GlyphRasteriser r;
    set_game_style(&r);
    EXPECT_EQ(r.fill_top[0], 130);
    EXPECT_EQ(r.fill_top[1], 130);
    EXPECT_EQ(r.fill_top[2], 120);
    EXPECT_EQ(r.fill_bottom[0], 220);
    EXPECT_EQ(r.fill_bottom[2], 170);
    EXPECT_EQ(r.outline_top[0], 50);
    EXPECT_EQ(r.outline_top[2], 100);
    EXPECT_EQ(r.outline_bottom[1], 32);
    EXPECT_EQ(r.char_size, 45);
    EXPECT_EQ(r.outline_passes, 7);
    EXPECT_EQ(r.shadow_dx, 6);
    EXPECT_EQ(r.shadow_dy, 6);
    EXPECT_EQ(r.shadow_on, 1);
    EXPECT_EQ(r.shadow_alpha, 85);
    // The low half is the width and the high half the height: 0x30002 gives 2 and 3.
    font_set_style_field(0x30002, &r, 11);
    EXPECT_EQ(r.pattern_width, 2);
    EXPECT_EQ(r.pattern_height, 3);
    // Field 0 sets both ends of the fill gradient to one colour, where fields 2 and 3 set them
    // separately.
    font_set_style_field(0x0000FF, &r, 0);
    EXPECT_EQ(r.fill_top[0], 255);
    EXPECT_EQ(r.fill_bottom[0], 255);
    EXPECT_EQ(r.fill_bottom[1], 0);
}

TEST(FontRasteriser, NinetyPixelFaceMetrics) {
    GlyphRasteriser r;
    font_init_library(&r);
    set_game_style(&r);
    ASSERT_TRUE(font_open_face(k_font, &r));
    // The product is 57.6 and is truncated. The 90 is twice the character size of 45, because
    // glyphs are rasterised at double size and halved later.
    EXPECT_EQ(r.extra_spacing, 57);  // (int)(90 x 6.4 x 1 x 0.1)
    EXPECT_GT(r.ascent, 60);
    EXPECT_LT(r.descent, 0);
    // "ll" renders two separate strokes; no smear pass runs at 57 / 64 = 0.
    r.shadow_on = 0;
    std::vector<uint8_t> b = font_render_text("ll", &r);
    int32_t w = r.bitmap_width, h = r.bitmap_height;
    // This stage holds one coverage byte per pixel, not the four channels of the finished sheet.
    ASSERT_EQ(b.size(), (size_t)w * h);
    // Even sizes can be halved without losing a row or a column.
    EXPECT_EQ(w % 2, 0);
    EXPECT_EQ(h % 2, 0);
    int runs = 0;
    bool in = false;
    // Rows count down from the top, so this one lies above the baseline, where each letter is a
    // single vertical stroke.
    int row = r.ascent - 20;
    for (int x = 0; x < w; x++) {
        bool ink = b[(size_t)row * w + x] > 120;
        // Counts steps from no ink to ink, so a stroke several pixels wide adds one. The threshold
        // of 120 ignores the faint pixels at smoothed edges.
        runs += ink && !in;
        in = ink;
    }
    EXPECT_EQ(runs, 2);
    EXPECT_TRUE(r.inked[(unsigned char)'l']);
    font_close_face(&r);
    FT_Done_FreeType(r.library);
}

TEST(FontRasteriser, OutlinePassGrowsARingAndKeepsTheBorderClear) {
    const int w = 7, h = 7;
    std::vector<uint8_t> b(w * h, 0);
    // One full pixel in the centre of a 7 x 7 field, three steps away from each border.
    b[3 * w + 3] = 255;
    std::vector<uint8_t> one = font_outline_pass(b, w, h);
    EXPECT_EQ(one[3 * w + 3], 255);
    // Grown pixels get 128 and the original keeps 255, so the ring can still be told from the
    // fill.
    EXPECT_EQ(one[3 * w + 4], 128);
    EXPECT_EQ(one[2 * w + 3], 128);
    EXPECT_EQ(one[2 * w + 2], 0);  // diagonals wait for the next pass
    std::vector<uint8_t> two = font_outline_pass(one, w, h);
    // Row 2, column 2 now touches two pixels that the first pass set, so the ring reaches it one
    // pass later.
    EXPECT_EQ(two[2 * w + 2], 128);
    EXPECT_EQ(two[3 * w + 1], 128);
    // A third step from the centre would land on row 0 and column 0, which must stay empty.
    std::vector<uint8_t> three = font_outline_pass(two, w, h);
    for (int i = 0; i < w; i++) {
        EXPECT_EQ(three[i], 0);                // top border row
        EXPECT_EQ(three[(size_t)i * w], 0);    // left border column
    }
}

TEST(FontRasteriser, GameSheetHasOutlineRingShadowAndGradient) {
    const GameSheet &g = game_sheet();
    ASSERT_GT(g.width, 1000);
    ASSERT_GT(g.height, 40);
    // The middle row of "!" (the first glyph): after the fill, outline pixels
    // (7 at full size, 3 or 4 after halving), then the shadow.
    int32_t x = 0, row = g.height / 2;
    auto px = [&](int32_t xx, int32_t yy) { return &g.rgba[((size_t)yy * g.width + xx) * 4]; };
    // The fill's red runs from 130 to 220 and the outline's from 50 to 32, so a limit of 100
    // separates the two among opaque pixels.
    auto fill = [&](int32_t xx) { return px(xx, row)[3] == 255 && px(xx, row)[0] >= 100; };
    // The first loop stops at the glyph's fill and the second just past it, leaving x on the first
    // outline pixel.
    while (x < g.width && !fill(x))
        x++;
    while (x < g.width && fill(x))
        x++;
    // Fails if the row held no fill, and leaves room for the reads to the right of x below.
    ASSERT_LT(x, g.width - 10);
    int outline = 0;
    while (px(x + outline, row)[3] == 255 && px(x + outline, row)[0] < 100)
        outline++;
    EXPECT_GE(outline, 3);
    EXPECT_LE(outline, 4);
    // Seven passes halve to 3.5 pixels, so the pixel right after the outline can be part outline
    // and part shadow. The check looks one further.
    EXPECT_EQ(px(x + outline + 1, row)[3], 85);
    // Shadow: black pixels with the shadow's alpha below and right of the glyphs.
    int shadow = 0;
    for (size_t i = 0; i < g.rgba.size(); i += 4)
        shadow += g.rgba[i] == 0 && g.rgba[i + 1] == 0 && g.rgba[i + 2] == 0 && g.rgba[i + 3] == 85;
    EXPECT_GT(shadow, 100);
    EXPECT_TRUE(g.inked[(unsigned char)'\xE9']);  // é
    EXPECT_FALSE(g.inked[0xA0]);                   // no-break space
}

TEST_F(FontTest, BearingsFromTheMiddleBand) {
    // A synthetic sheet 12 rows high: each glyph 4 columns of ink with one
    // empty column after it; the middle band (rows 4..5) starts later in some.
    const int h = 12, glyph_w = 4, w = FONT_GLYPHS * (glyph_w + 1);
    std::vector<uint8_t> sheet((size_t)w * h * 4, 0);
    const int band_start[5] = {0, 1, 3, 2, -1};  // -1: no ink in the band
    for (int g = 0; g < FONT_GLYPHS; g++) {
        // Glyphs start every 5 columns: 4 of ink and 1 empty, the gap that separates one glyph
        // from the next.
        int x0 = g * (glyph_w + 1);
        int start = g < 5 ? band_start[g] : 0;
        for (int y = 0; y < h; y++)
            for (int x = 0; x < glyph_w; x++) {
                // 12 / 3 = 4 and 12 / 2 = 6, so the band is rows 4 and 5. Rows outside it are
                // always filled, which keeps each glyph 4 columns wide whatever its band holds.
                bool band = y >= h / 3 && y < h / 2;
                if (band && (start < 0 || x < start))
                    continue;
                // Only alpha is written, so ink is recognised by alpha and not by colour.
                sheet[((size_t)y * w + x0 + x) * 4 + 3] = 255;
            }
    }
    font_build_metrics(sheet, w, h);
    // For starts of 1, 3 and 2 the bearings are 1, 2 and 1, which is half the start rounded up. A
    // band without ink gives 0, the same as a start of 0.
    const float expected[5] = {0.0f, 1.0f, 2.0f, 1.0f, 0.0f};
    for (int g = 0; g < 5; g++) {
        EXPECT_EQ(bitmap_font.glyphs[g].x, g * 5) << g;
        EXPECT_EQ(bitmap_font.glyphs[g].width, 4) << g;
        EXPECT_EQ(bitmap_font.bearings[g], expected[g]) << g;
    }
    // 51 glyphs of 5 columns fit a 255-column run; 20 rows of 13 go on a page.
    EXPECT_EQ(bitmap_font.glyphs[50].page_y, 0);
    // 51 x 5 = 255 columns are used up, so the 52nd glyph opens the second row at y = 12 + 1 = 13.
    // The 223 glyphs need five such rows, so one page is enough.
    EXPECT_EQ(bitmap_font.glyphs[51].page_x, 0);
    EXPECT_EQ(bitmap_font.glyphs[51].page_y, 13);
    EXPECT_EQ(bitmap_font.glyphs[0].slot, 246);
    EXPECT_EQ(bitmap_font.page_count, 1);
    EXPECT_NE(tex_slot_at(s->textures, 246), nullptr);
    // The glyph index is the character code minus 33, so 255 gives 222. Code 10 has no glyph and
    // also maps to 0, the index of "!".
    EXPECT_EQ(bitmap_font.glyph_of[33], 0);
    EXPECT_EQ(bitmap_font.glyph_of[255], 222);
    EXPECT_EQ(bitmap_font.glyph_of[10], 0);
    EXPECT_EQ(bitmap_font.characters[0], '!');
    // One glyph: trunc((width - bearing) / divisor + extra spacing).
    bitmap_font.extra_spacing = 2;
    bitmap_font.metric_divisor = 2.0f;
    // The quotation mark is glyph 1, with width 4 and bearing 1: 3 / 2 + 2 = 3.5, truncated to 3.
    EXPECT_EQ(font_text_width(&bitmap_font, "\""), (int32_t)((4 - 1.0f) / 2.0f + 2));
    EXPECT_EQ(font_text_width(&bitmap_font, ""), 0);
    EXPECT_EQ(font_text_width(&bitmap_font, "   "), 12);
}

TEST_F(FontTest, GameFontCutsIntoPagesUnderFontGroup) {
    build_game_font();
    int32_t glyphs_with_ink = 0;
    for (int g = 0; g < FONT_GLYPHS; g++)
        glyphs_with_ink += bitmap_font.glyphs[g].width > 0;
    const GameSheet &sheet = game_sheet();
    int32_t inked = 0;
    for (int c = 33; c < 256; c++)
        inked += sheet.inked[c];
    // The rasteriser's list of inked characters and the cut glyphs must agree. If a character
    // without ink took the next one's columns, the glyphs after it would all be shifted.
    EXPECT_EQ(glyphs_with_ink, inked);
    EXPECT_GT(inked, 200);
    EXPECT_GT(bitmap_font.page_count, 1);
    EXPECT_EQ(s->textures->slots.count, bitmap_font.page_count);
    for (int p = 0; p < bitmap_font.page_count; p++) {
        // Pages take consecutive slots from 246 upwards, one texture each.
        TextureSlot *slot = tex_slot_at(s->textures, 246 + p);
        ASSERT_NE(slot, nullptr);
        EXPECT_STREQ(slot->group, "FONT");
        EXPECT_EQ(slot->format, TEX_FORMAT_A8R8G8B8);
    }
    // Letters in order of the sheet are laid out left to right.
    EXPECT_LT(bitmap_font.glyphs[bitmap_font.glyph_of[(unsigned char)'A']].x,
              bitmap_font.glyphs[bitmap_font.glyph_of[(unsigned char)'B']].x);
    for (int g = 0; g < FONT_GLYPHS; g++)
        EXPECT_GE(bitmap_font.bearings[g], 0.0f);
    font_free_textures();
    EXPECT_EQ(s->textures->slots.count, 0);
}

TEST_F(FontTest, TextIsDrawnWhereItsWidthSays) {
    build_game_font();
    const int x = 20, y = 40;
    const float scale = 0.5f;
    draw("Chargement...", x, y, scale);
    // The scaled height is truncated, so one row is added to keep the last partial row inside the
    // band.
    int top = y, bottom = y + (int)(bitmap_font.glyph_height * scale) + 1;
    std::vector<int> cols = ink_columns(top, bottom);
    ASSERT_FALSE(cols.empty());
    // Widths are measured at scale 1 and have to be scaled by the caller.
    int width = (int)(font_text_width(&bitmap_font, "Chargement...") * scale);
    EXPECT_GE(cols.front(), x - 4);
    EXPECT_LE(cols.front(), x + 8);
    EXPECT_NEAR(cols.back(), x + width, 12);
    EXPECT_TRUE(ink_columns(0, top).empty());
    EXPECT_TRUE(ink_columns(bottom + 1, size).empty());
    std::string prefix = test_temp_dir() + "/font_shot";
    // The screenshot adds a four-digit number and the extension to the prefix, starting at 0000.
    ASSERT_TRUE(r3d_screenshot(s, prefix.c_str()));
    struct stat st;
    EXPECT_EQ(stat((prefix + "0000.png").c_str(), &st), 0);

    // Spaces only draw nothing.
    draw("    ", x, y, 1.0f);
    EXPECT_TRUE(ink_columns(0, size).empty());
}

TEST_F(FontTest, AccentedLettersCarryTheirAccents) {
    build_game_font();
    const float scale = 0.5f;
    const int x = 30, y = 40;
    int h = (int)(bitmap_font.glyph_height * scale);
    // Latin-1 bytes: the glyph tables index by unsigned byte.
    const struct {
        const char *plain, *accented;
    } pairs[] = {{"E", "\xC9"}, {"e", "\xE9"}, {"a", "\xE0"}, {"o", "\xF4"}};
    // The accented letter's ink starts higher than the plain letter's.
    auto ink_top = [&]() {
        std::vector<uint32_t> px = read_target();
        for (int row = 0; row < size; row++)
            for (int col = 0; col < size; col++)
                if (px[(size_t)row * size + col] & 0xFFFFFF)
                    return row;
        // With no ink the result is below every row, so a blank accented picture fails the
        // comparison instead of passing it.
        return size;
    };
    for (const auto &p : pairs) {
        draw(p.plain, x, y, scale);
        int plain_top = ink_top();
        draw(p.accented, x, y, scale);
        EXPECT_LT(ink_top(), plain_top - 2) << p.accented;
        // The accent must still lie within the line, not above the y the text was drawn at.
        EXPECT_GE(ink_top(), y);
    }
    // A hex escape runs on over any hex digits that follow it, so the letter after each one here
    // must not be a digit or a to f.
    draw("\xC9l\xE8ve \xE0 c\xF4t\xE9", x, y, scale);
    EXPECT_GT(ink_columns(y, y + h).size(), 60u);
}

TEST_F(FontTest, JustifiedSpacesAreClamped) {
    build_game_font();
    // A width far too small: spaces shrink to 0, so the text is its ink plus gaps.
    r3d_clear(s);
    ASSERT_TRUE(r3d_begin_frame(s));
    font_draw_text_justified(10, 40, "a a a", 0.25f, 1.0f);
    r3d_end_frame(s);
    std::vector<int> narrow = ink_columns(0, size);
    // A huge width: spaces stop at 0.8 x the width of "W".
    r3d_clear(s);
    ASSERT_TRUE(r3d_begin_frame(s));
    font_draw_text_justified(10, 40, "a a a", 0.25f, 10000.0f);
    r3d_end_frame(s);
    std::vector<int> wide = ink_columns(0, size);
    ASSERT_FALSE(narrow.empty());
    ASSERT_FALSE(wide.empty());
    float s_ = 0.25f;
    // The expected extents are built from widths at scale 1, multiplied by the drawing scale.
    float ink = font_text_width_no_blanks("aaa") * s_;
    float gap = font_text_width_no_blanks("!") * s_ * 0.125f;
    float max_space = font_text_width_no_blanks("W") * s_ * 0.8f;
    // "a a a" has two spaces. Squeezed, each leaves only its gap; stretched, each adds at most
    // max_space, however large the requested width is.
    EXPECT_NEAR(narrow.back() - narrow.front(), ink + 2 * gap, 6);
    EXPECT_NEAR(wide.back() - wide.front(), ink + 2 * gap + 2 * max_space, 6);
}

} // namespace
