// The levels' part of the sample data: data/defines.txt, the texture bank, the
// two level scenes with their scripts and tutorial, the object models and
// textures, and the sound effects. Shared between the part's files and its
// tests.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "base/matrix.h"
#include "tools/sample_data/sample_output.h"
#include "tools/writers/scene_writer.h"

// Scene files under data/vem/ (the names VEM gives), scripts and tutorial.
constexpr const char *kSampleBankFile = "data/vem/textures.bank";
constexpr const char *kSampleLevelScenes[2] = {"yard.vem", "hall.vem"};
constexpr const char *kSampleLevelScripts[2] = {"data/levels/yard.txt", "data/levels/hall.txt"};
constexpr const char *kSampleTutorialFile = "data/levels/hall_tutorial.txt";
constexpr const char *kSampleArrowModel = "data/3d/arrow.3d";

// The OBJECTS types: name, model, texture.
struct SampleObjectType {
    const char *name;
    const char *mesh;
    const char *texture;
};
constexpr SampleObjectType kSampleObjectTypes[3] = {
    {"GOLD", "data/3d/gold.3d", "data/gfx/objects/gold.png"},
    {"POTION", "data/3d/potion.3d", "data/gfx/objects/potion.png"},
    {"GEM", "data/3d/gem.3d", "data/gfx/objects/gem.png"},
};
// Types 0 .. LAST-1 are carried items; type LAST (the gem) is the bubble model.
constexpr int32_t kSampleObjectLast = 2;

// The SOUND items in item order; the cue numbers name items of this list.
constexpr const char *kSampleSoundFiles[10] = {
    "data/sound/fx/move.wav",   "data/sound/fx/tok.wav",  "data/sound/fx/hit.wav",
    "data/sound/fx/destroy.wav", "data/sound/fx/action.wav", "data/sound/fx/walk.wav",
    "data/sound/fx/pickup.wav", "data/sound/fx/blood.wav", "data/sound/fx/bell.wav",
    "data/sound/fx/drip.wav",
};
constexpr int32_t kSampleSoundRate = 22050;
enum SampleSound : int32_t {
    SAMPLE_SOUND_MOVE, SAMPLE_SOUND_TOK, SAMPLE_SOUND_HIT, SAMPLE_SOUND_DESTROY, SAMPLE_SOUND_ACTION,
    SAMPLE_SOUND_WALK, SAMPLE_SOUND_PICKUP, SAMPLE_SOUND_BLOOD, SAMPLE_SOUND_BELL, SAMPLE_SOUND_DRIP,
};
// The one STUFFS event: its name (matched inside tag texts) plays the bell.
constexpr const char *kSampleStuffEvent = "BELL";

// Scene layout: the floor of every room lies at y = 2 (up is -Y), the
// ceiling at y = -2.
constexpr float kSampleFloorY = 2.0f;
constexpr float kSampleCeilingY = -2.0f;
// The levels' ambient light, in lightmap terms (the renderer draws a lit
// surface as texture x lightmap x 2, so 0.5 shows a texture as painted): the
// floor of the baked lightmaps, and the level items' AMBIENT, which lights
// the characters and which the shadowed parts of a surface take as their
// lightmap. One value, so that a shadow is never brighter than the light
// around it.
constexpr float kSampleAmbient[3] = {0.27f, 0.26f, 0.25f};
// Level 0: the heroine's marker (heading 0, along +X), the gem on her way
// east, the crate, the closed door's centre in the opening east of her room,
// and the teleport exit beyond the guard's room.
constexpr Vec3 kSampleYardStart = {-2.0f, kSampleFloorY, 0.0f};
constexpr Vec3 kSampleYardGem = {0.5f, kSampleFloorY, 0.0f};
constexpr Vec3 kSampleYardCrate = {-3.0f, kSampleFloorY, -2.5f};
constexpr Vec3 kSampleYardDoor = {5.0f, kSampleFloorY - 1.5f, 0.0f};
constexpr Vec3 kSampleYardExit = {19.0f, kSampleFloorY, 13.0f};
// The guard's marker, deep in its room, facing the door: it takes on the
// heroine only once she has come within its reach (8 units), so that the
// fight happens in the middle of the room.
constexpr Vec3 kSampleYardGuard = {21.0f, kSampleFloorY, -2.0f};
// The yard's three rooms, floor rectangles from (x0, z0) to (x1, z1): A (the
// start) opens east into B (the guard's) through the door, B opens north
// into C (the exit).
struct SampleRoomBox {
    float x0, z0, x1, z1;
};
constexpr SampleRoomBox kSampleYardRooms[3] = {{-7, -6, 5, 6}, {5, -6, 25, 6}, {13, 6, 25, 18}};
// The follow camera keeps a fixed place two units behind the viewed
// character's heading and tests no walls. Along every wall of the yard's
// rooms runs a bench the heroine cannot walk onto (her wall probes 1.4 above
// her feet meet its front; they stop her 0.7 short of it) and that the camera,
// three units above the floor, looks over: however she stands, the camera's
// place stays inside the room, between the bench's front and the wall. The
// openings pass between the benches.
constexpr float kSampleYardLedgeDepth = 2.0f;
constexpr float kSampleYardLedgeHeight = 1.5f;
// The yard's crate: a cube of this side, knee-high to the heroine, so that
// the two or three pieces a blow cuts it into stay small.
constexpr float kSampleCrateSide = 0.6f;
// What the crate hides, and the item type of the gem.
constexpr const char *kSampleCrateContent = "GOLD";
constexpr const char *kSampleYardGemType = "GEM";
// Level 1: the corridor runs along +X (the heading of its hero markers, angle
// 0); the tutorial's two steps and the end trigger lie on its axis.
constexpr float kSampleHallStepX[2] = {8.0f, 18.0f};
constexpr float kSampleHallTriggerX = 30.0f;
// How far the corridor's end wall lies beyond the trigger: more than the
// trigger's reach (4.0) plus the hero's half-width, so that the hero can stand
// out of its range on either side.
constexpr float kSampleHallBeyondTrigger = 8.0f;

// The files of the part.
std::string sample_defines_text();
std::string sample_level_script(int32_t level);
std::string sample_tutorial_text();
SceneFileDescription sample_bank_scene();
SceneFileDescription sample_yard_scene();
SceneFileDescription sample_hall_scene();
// Models ("3Dv1.0"), object textures and sounds.
void sample_write_level_models(SampleOutput *out);
void sample_write_object_textures(SampleOutput *out);
void sample_write_level_sounds(SampleOutput *out);

// ---- Helpers shared by the part's files ----

// RGBA pixels of a square texture.
struct SampleTexture {
    int32_t side = 0;
    std::vector<uint8_t> rgba;
};
// The bank's textures by slot: 0 flagstones, 1 bricks, 2 planks, 3 plaster,
// 4 banner cloth, 5 brass, 6 marker.
constexpr int32_t kSampleBankTextureCount = 7;
SampleTexture sample_bank_texture(int32_t slot);
