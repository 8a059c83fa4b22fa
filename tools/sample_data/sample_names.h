// File names that one part of the sample data writes and another names.
#pragma once

// The two levels' music and loading pictures (IMG1, IMG2 of each level),
// written with the pictures and the music, named by data/defines.txt.
constexpr const char *kSampleLevelMusic = "data/sound/music/yard.xm";
constexpr const char *kSampleMenuMusic = "data/sound/etc/beauty.ogg";
constexpr const char *kSampleLoadingPictures[2][2] = {
    {"data/gfx/loading_yard1.png", "data/gfx/loading_yard2.png"},
    {"data/gfx/loading_hall1.png", "data/gfx/loading_hall2.png"},
};
// The hero files data/defines.txt lists under HEROS, and the guard the first
// level's marker names.
constexpr const char *kSampleHeroFiles[2] = {"data/heroine.txt", "data/heroine_blue.txt"};
constexpr const char *kSampleGuardFile = "data/guard.txt";
// The system's TrueType font: copied as the game's font and used for the
// lettering of the generated pictures.
constexpr const char *kSampleSystemFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
