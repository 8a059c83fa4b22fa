// The sample data of the game: a texture bank of procedural textures with
// height maps, a small level (two rooms, a pillar, a crate, markers and
// lights) in plain and packed forms, and a row of N rooms for benchmarks.
#pragma once
#include <cstdint>

#include "tools/writers/scene_writer.h"

struct RendererState;

SceneFileDescription scene_sample_bank();
// pack32: the "PACK32!" form, else the plain one.
SceneFileDescription scene_sample_level(bool pack32);
// The plain sample level without stored lightmaps: the loader computes them,
// and its lighting geometry carries the blocks that computation allocates.
SceneFileDescription scene_sample_level_unlit();
SceneFileDescription scene_sample_rooms(int32_t rooms);
// A playable level: one closed hall with a floor and a light, the hero's start
// marker BOT(heroine) at (-6, 1.5, -6), a crate, and a TRIGGER marker at
// (8, 1.5, 8) whose CASE NEAR ends the level.
SceneFileDescription scene_sample_play_level();

// The texture-slot bases that the game's start-up gives the renderer: a
// batch's bump, displacement and horizon maps at its texture + 128, + 256 and
// + 384, where the scene loader builds them. Tests and benchmarks that draw
// the sample levels set them as the game does; without them the bump passes
// read the next colour texture as a normal map and light nothing.
void scene_sample_renderer_setup(RendererState *r);
