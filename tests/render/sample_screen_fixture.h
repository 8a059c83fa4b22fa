// A headless screen of a size the game offers (the test's parameter), working
// in a folder of the sample data's start-up files and one more file that the
// test names, and drawing with the game's font built from them.
#pragma once
#include "tests/render/renderer_fixture.h"

#include <memory>
#include <string>

#include "render/bitmap_font.h"
#include "support/test_files.h"
#include "tools/sample_data/sample_levels.h"
#include "tools/sample_data/sample_output.h"
#include "tools/sample_data/sample_tree.h"

struct ScreenSize {
    int32_t width, height;
};

// "640x480": a parameterised test's name for its screen.
inline std::string screen_size_name(const ::testing::TestParamInfo<ScreenSize> &info) {
    return std::to_string(info.param.width) + "x" + std::to_string(info.param.height);
}

class SampleScreenTest : public RendererTest, public ::testing::WithParamInterface<ScreenSize> {
  protected:
    void before_device() override {
        s->screen_width = GetParam().width;
        s->screen_height = GetParam().height;
    }
    void TearDown() override {
        font_free_textures();
        font_init_defaults();
        in_.reset();
        RendererTest::TearDown();
    }

    // The start-up files and `path` with `text` in a new folder, made the
    // working one.
    void write_sample_files(const char *path, const std::string &text) {
        dir_ = test_temp_dir();
        SampleOutput out;
        out.root = dir_;
        sample_write_startup(&out);
        sample_write_text(&out, path, text);
        ASSERT_TRUE(out.ok);
        in_ = std::make_unique<TestWorkingDir>(dir_);
    }
    // The game's font, from the sample files.
    void build_game_font() {
        font_init_defaults();
        ASSERT_TRUE(font_build_game_font(s, "data/fonts/qov.fnt"));
    }

    std::string dir_;
    std::unique_ptr<TestWorkingDir> in_;
};
