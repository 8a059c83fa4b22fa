// The module player with one song loaded at a time from bytes written by the
// test writers, reset around every test.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "audio/modplay.h"
#include "audio/modplay_xm.h"
#include "support/test_files.h"
#include "tools/writers/module_writer.h"

class ModplayTest : public ::testing::Test {
protected:
    void SetUp() override {
        music_reset();
        dir_ = test_temp_dir();
    }
    void TearDown() override {
        modplay_player_stop();
        music_free_modules();
        music_repeat = 0;
        music_fade_mode = -1;
        music_selected = -1;
        music_level = 1.0f;
        music_level_cap = 1.0f;
    }
    int load(const modwriter::Bytes &bytes) {
        std::string path = dir_ + "/song" + std::to_string(files_++);
        test_write_file(path, bytes);
        return music_load(path.c_str());
    }
    void start(const modwriter::Bytes &bytes) {
        ASSERT_EQ(load(bytes), 0);
        modplay_player_start();
    }
    // One tick rendered at the front of the channel buffers.
    void tick() {
        modplay_render_offset = 0;
        modplay_ticks_left = 1;
        if (music_current->type == MODULE_MOD)
            modplay_tick_mod(music_current);
        else
            modplay_tick_xm(music_current);
    }
    // The channel's frames of the last tick(): true when any is not zero.
    static bool channel_sounds(int c) {
        for (int k = 0; k < 2 * modplay_tick_length; k++)
            if (modplay_channel_buffers[c][k] != 0) return true;
        return false;
    }
    std::string dir_;
    int files_ = 0;
};
