/*
 * Holds the state of the level being played and fills a LevelValues record from the level table.
 * The table keeps a separate array for each value, indexed by level number;
 * level_values_from_table gathers one level's entries into the single record that the load's
 * functions take. The step trace is independent of this: it collects lines only while its switch
 * is on.
 */
#include "game/level_play.h"

#include <cstdarg>
#include <cstdio>

LevelValues level_values = {};

float level_far_scale = 1.0f;
float level_far_outdoor = 50.0f;
float level_far_indoor = 50.0f;
int32_t level_fog[3] = {0, 0, 0};
int32_t level_interior_fog[3] = {0, 0, 0};
float level_interior_colour[4] = {0, 0, 0, 1};

int32_t magic_carpet_active = 0;

bool level_trace_on = false;
std::vector<std::string> level_step_trace;

// Returns before any formatting when the trace is off. A step longer than 159 characters is cut,
// since vsnprintf keeps the last of the 160 bytes for the terminator.
void level_trace(const char *fmt, ...)
{
    if (!level_trace_on)
        return;
    char line[160];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(line, sizeof line, fmt, args);
    va_end(args);
    level_step_trace.emplace_back(line);
}

// The level number indexes the arrays unchecked, so the caller must pass one the table has.
LevelValues level_values_from_table(int32_t level)
{
    const LevelTable &t = level_table;
    LevelValues v = {};
    v.name = t.name[level];
    v.vem = t.vem[level];
    v.savevem = t.savevem[level];
    v.bank = t.bank[level];
    v.config = t.config[level];
    v.clouds = t.clouds[level];
    v.rain = t.rain[level];
    v.night = t.night[level];
    v.grass = t.grass[level];
    v.y_clouds = static_cast<float>(t.y_clouds[level]);
    v.zfar = static_cast<float>(t.zfar[level]);
    v.zfar_interior = static_cast<float>(t.zfar_interior[level]);
    v.specular_exterior = t.specular_exterior[level];
    v.specular_interior = t.specular_interior[level];
    v.magic_carpet = t.magic_carpet[level];
    v.img1 = t.img1[level];
    v.img2 = t.img2[level];
    for (int32_t k = 0; k < LEVEL_COMMENT_COUNT; ++k)
        v.comment[k] = t.comment[k][level];
    v.fog_r = t.fog_r[level];
    v.fog_g = t.fog_g[level];
    v.fog_b = t.fog_b[level];
    v.interior_fog_r = t.interior_fog_r[level];
    v.interior_fog_g = t.interior_fog_g[level];
    v.interior_fog_b = t.interior_fog_b[level];
    v.music = t.music[level];
    v.volume = t.volume[level];
    v.tutor = t.tutor[level];
    for (int32_t k = 0; k < 3; ++k) {
        v.ambient[k] = t.ambient[level][k];
        v.interior[k] = t.interior[level][k];
        v.daylight[k] = t.daylight[level][k];
    }
    v.portal = t.portal[level];
    v.glow = t.glow[level];
    v.script = t.script[level];
    v.dont_draw_plane_clouds = t.dont_draw_plane_clouds[level];
    v.get_all_bubble = t.get_all_bubble[level];
    return v;
}
