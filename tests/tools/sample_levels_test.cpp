// The levels' part of the sample data, generated into a temporary folder and
// read back by the game's own readers: the definition file, the scene files,
// the models, the sound effects, the level scripts and the tutorial.
#include "tools/sample_data/sample_levels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "audio/sound_device.h"
#include "audio/sound_files.h"
#include "base/file_reader.h"
#include "base/png.h"
#include "game/level_host.h"
#include "gamedata/game_definitions.h"
#include "gamerender/tutorial.h"
#include "geometry/model.h"
#include "physics/physics_obb_tree.h"
#include "scene/scene_file_reader.h"
#include "scene/scene_record.h"
#include "script/script.h"
#include "support/test_files.h"
#include "tools/sample_data/sample_names.h"
#include "tools/sample_data/sample_tree.h"

namespace {

std::string str(const char *text) { return text ? text : "(null)"; }

// One generated tree for the whole file; the part writes it in well under a second.
const SampleOutput &generated() {
    static SampleOutput out = [] {
        SampleOutput o;
        o.root = test_shared_temp_dir();
        sample_write_levels(&o);
        return o;
    }();
    return out;
}
std::string path_of(const std::string &relative) { return generated().root + "/" + relative; }

TEST(SampleLevels, EveryFileIsWrittenAndTwoRunsGiveTheSameBytes) {
    const SampleOutput &first = generated();
    ASSERT_TRUE(first.ok);
    SampleOutput second;
    second.root = test_temp_dir();
    sample_write_levels(&second);
    ASSERT_TRUE(second.ok);
    ASSERT_EQ(first.written, second.written);
    for (const std::string &file : first.written) {
        const std::string bytes = test_read_file(first.root + "/" + file);
        EXPECT_FALSE(bytes.empty()) << file;
        EXPECT_TRUE(bytes == test_read_file(second.root + "/" + file)) << file;
    }
}

TEST(SampleLevels, TextFilesHaveCrLfLineEnds) {
    for (const char *file : {"data/defines.txt", kSampleLevelScripts[0], kSampleLevelScripts[1], kSampleTutorialFile}) {
        const bool definitions = std::strcmp(file, "data/defines.txt") == 0 || std::strcmp(file, kSampleTutorialFile) == 0;
        const std::string text = test_read_file(path_of(file));
        ASSERT_FALSE(text.empty()) << file;
        for (size_t i = 0; i < text.size(); i++)
            if (text[i] == '\n') {
                ASSERT_TRUE(i > 0 && text[i - 1] == '\r') << file << " at " << i;
            }
        // An item's "{" stands on the line after its keyword.
        if (definitions) {
            EXPECT_EQ(text.find(" {\r\n"), std::string::npos) << file;
        }
    }
}

class SampleDefinitions : public ::testing::Test {
protected:
    void SetUp() override {
        game_set_definition_defaults();
        game_read_definitions(path_of("data/defines.txt").c_str());
    }
    void TearDown() override { game_set_definition_defaults(); }
};

TEST_F(SampleDefinitions, ObjectsHeroesSoundsAndStuffs) {
    ASSERT_EQ(object_type_count, 3);
    EXPECT_EQ(object_type_last, kSampleObjectLast);
    for (int32_t i = 0; i < 3; i++) {
        EXPECT_EQ(str(object_type_names[i]), kSampleObjectTypes[i].name);
        EXPECT_EQ(str(object_type_meshes[i]), kSampleObjectTypes[i].mesh);
        EXPECT_EQ(str(object_type_textures[i]), kSampleObjectTypes[i].texture);
        EXPECT_TRUE(file_exists(path_of(object_type_meshes[i]).c_str())) << i;
        EXPECT_TRUE(file_exists(path_of(object_type_textures[i]).c_str())) << i;
    }
    // LAST names a type that has a model: the bubble model is built from it.
    EXPECT_LT(object_type_last, object_type_count);
    ASSERT_EQ(hero_count, 2);
    EXPECT_EQ(str(hero_names[0]), kSampleHeroFiles[0]);
    EXPECT_EQ(str(hero_names[1]), kSampleHeroFiles[1]);
    EXPECT_EQ(str(music_name), kSampleMenuMusic);

    const int32_t sounds = int32_t(sizeof kSampleSoundFiles / sizeof kSampleSoundFiles[0]);
    ASSERT_EQ(sound_count, sounds);
    for (int32_t i = 0; i < sounds; i++) {
        EXPECT_EQ(str(sound_names[i]), kSampleSoundFiles[i]);
        EXPECT_EQ(sound_rates[i], kSampleSoundRate);
    }
    const int32_t cues[8] = {sound_type_move,   sound_type_tok,   sound_type_hit,      sound_type_destroy,
                             sound_type_action, sound_walk_index, sound_pickup_index, sound_blood_index};
    const int32_t expected[8] = {SAMPLE_SOUND_MOVE,   SAMPLE_SOUND_TOK,  SAMPLE_SOUND_HIT,    SAMPLE_SOUND_DESTROY,
                                 SAMPLE_SOUND_ACTION, SAMPLE_SOUND_WALK, SAMPLE_SOUND_PICKUP, SAMPLE_SOUND_BLOOD};
    for (int k = 0; k < 8; k++) EXPECT_EQ(cues[k], expected[k]) << k;
    // The cues name distinct sounds.
    for (int a = 0; a < 8; a++)
        for (int b = a + 1; b < 8; b++) EXPECT_NE(cues[a], cues[b]);

    ASSERT_EQ(stuff_count, 1);
    EXPECT_EQ(str(stuff_names[0]), kSampleStuffEvent);
    EXPECT_EQ(stuff_sounds[0], SAMPLE_SOUND_BELL);
}

TEST_F(SampleDefinitions, TwoLevelsWithEveryField) {
    EXPECT_EQ(game_start_level, 0);
    EXPECT_EQ(game_find_last_level(), 1);
    const LevelTable &L = level_table;
    for (int32_t n = 0; n < 2; n++) {
        SCOPED_TRACE(n);
        ASSERT_NE(L.name[n], nullptr);
        EXPECT_NE(L.comment[0][n], nullptr);
        EXPECT_NE(L.comment[2][n], nullptr);
        EXPECT_EQ(str(L.img1[n]), kSampleLoadingPictures[n][0]);
        EXPECT_EQ(str(L.img2[n]), kSampleLoadingPictures[n][1]);
        EXPECT_EQ(str(L.vem[n]), kSampleLevelScenes[n]);
        EXPECT_TRUE(file_exists(path_of(std::string("data/vem/") + L.vem[n]).c_str()));
        ASSERT_NE(L.savevem[n], nullptr);
        EXPECT_STRNE(L.savevem[n], L.vem[n]);
        EXPECT_EQ(str(L.script[n]), kSampleLevelScripts[n]);
        EXPECT_TRUE(file_exists(path_of(L.script[n]).c_str()));
        EXPECT_GT(L.ambient[n][0], 0.0f);
    }
    EXPECT_EQ(L.next[0], 1);
    EXPECT_EQ(L.next[1], -1);
    EXPECT_EQ(str(L.music[0]), kSampleLevelMusic);
    EXPECT_EQ(L.music[1], nullptr);
    EXPECT_EQ(L.glow[0], 2);
    EXPECT_EQ(L.glow[1], 1);
    EXPECT_EQ(L.tutor[0], nullptr);
    EXPECT_EQ(str(L.tutor[1]), kSampleTutorialFile);
    EXPECT_EQ(L.name[2], nullptr);
}

// Where a shadow volume covers a lit surface, the draw redraws it with the
// lightmap filters' neutral answer, a lightmap of the level's AMBIENT colour.
// No lit texel may be darker than that ambient, or the shadow comes out
// brighter than the lit floor around it; and none above 0.6, which the
// renderer's doubling of texture x lightmap would wash out to white.
TEST_F(SampleDefinitions, LevelAmbientIsTheFloorOfTheStoredLightmaps) {
    const SceneFileDescription scenes[2] = {sample_yard_scene(), sample_hall_scene()};
    for (int32_t n = 0; n < 2; n++) {
        SCOPED_TRACE(kSampleLevelScenes[n]);
        std::vector<bool> lit(scenes[n].lightmaps.size());
        for (const SceneWriterObject &o : scenes[n].lit_geometry)
            for (const SceneWriterFace &f : o.faces) lit.at(size_t(f.lightmap_block)) = true;
        int lowest[3] = {255, 255, 255}, highest = 0;
        for (size_t b = 0; b < lit.size(); b++) {
            if (!lit[b]) continue;
            const std::vector<uint8_t> &t = scenes[n].lightmaps[b].texels;
            for (size_t i = 0; i + 3 < t.size(); i += 4)
                for (int c = 0; c < 3; c++) {
                    lowest[c] = std::min(lowest[c], int(t[i + size_t(c)]));
                    highest = std::max(highest, int(t[i + size_t(c)]));
                }
        }
        for (int c = 0; c < 3; c++) EXPECT_GE(lowest[c] + 1, int(level_table.ambient[n][c] * 255.0f)) << c;
        EXPECT_LE(highest, int(0.6f * 255.0f));
    }
}

// ---- Scenes ----

class SampleScenes : public ::testing::Test {
protected:
    void TearDown() override { scene_file_release_contents(s); }
    bool read(const std::string &relative) {
        scene_file_release_contents(s);
        const std::string bytes = test_read_file(path_of(relative));
        EXPECT_FALSE(bytes.empty()) << relative;
        return scene_read_file(s, reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size(), 0, nullptr);
    }
    // The added object whose tag text is exactly `tag`, -1 when none.
    int32_t object_with_tag(const char *tag) const {
        for (int32_t i = 0; i < s->second_count; i++)
            if (s->second_set[i]->tag_text && std::strcmp(s->second_set[i]->tag_text, tag) == 0) return i;
        return -1;
    }
    Vec3 world(const Mesh *m, int32_t v) const {
        const Vec3 &p = m->vertices[v].pos;
        return {p.x + m->position.x, p.y + m->position.y, p.z + m->position.z};
    }
    // Whether a face of the room, in the plane x = x0 or z = z0, covers the
    // point (x0 or z0, y, along).
    bool wall_covers(const Mesh *room, bool x_plane, float plane, float along, float y) const {
        for (int32_t f = 0; f < room->face_count; f++) {
            float a[3], b[3];
            bool in_plane = true;
            for (int k = 0; k < 3; k++) {
                const Vec3 p = world(room, room->faces[f].v[k]);
                in_plane &= std::fabs((x_plane ? p.x : p.z) - plane) < 1e-3f;
                a[k] = x_plane ? p.z : p.x;
                b[k] = p.y;
            }
            if (!in_plane) continue;
            auto side = [&](int i, int j) { return (a[j] - a[i]) * (y - b[i]) - (b[j] - b[i]) * (along - a[i]); };
            const float s0 = side(0, 1), s1 = side(1, 2), s2 = side(2, 0);
            if ((s0 >= 0 && s1 >= 0 && s2 >= 0) || (s0 <= 0 && s1 <= 0 && s2 <= 0)) return true;
        }
        return false;
    }
    // Every floor face (all corners on the floor) faces up, and there is one.
    void expect_floor_faces_up(const Mesh *room) const {
        int32_t floors = 0;
        for (int32_t f = 0; f < room->face_count; f++) {
            bool on_floor = true;
            for (int k = 0; k < 3; k++) on_floor &= std::fabs(world(room, room->faces[f].v[k]).y - kSampleFloorY) < 1e-3f;
            if (!on_floor) continue;
            floors++;
            const Vec3 p[3] = {world(room, room->faces[f].v[0]), world(room, room->faces[f].v[1]),
                               world(room, room->faces[f].v[2])};
            // The engine's face normal: (p2 - p0) x (p1 - p0).
            const Vec3 e2 = {p[2].x - p[0].x, p[2].y - p[0].y, p[2].z - p[0].z};
            const Vec3 e1 = {p[1].x - p[0].x, p[1].y - p[0].y, p[1].z - p[0].z};
            EXPECT_LT(e2.z * e1.x - e2.x * e1.z, 0.0f) << room->name << " face " << f;
        }
        EXPECT_GT(floors, 0) << room->name;
    }
    // The game's own scene record: making another one costs seconds.
    SceneRecord *s = &scene;
};

TEST_F(SampleScenes, BankHoldsDecodableTexturesAndNoObjects) {
    read(kSampleBankFile);
    EXPECT_EQ(s->first_count, 0);
    EXPECT_EQ(s->second_count, 0);
    for (int32_t i = 0; i < kSampleBankTextureCount; i++) {
        const TextureImage &t = s->textures[i];
        ASSERT_EQ(t.used, 1) << i;
        ASSERT_NE(t.png_data, nullptr) << i;
        ImageBuffer image;
        ASSERT_TRUE(png_read_memory(t.png_data, size_t(t.png_size), &image)) << i;
        EXPECT_GE(image.width, 32) << i;
        free(image.pixels);
    }
}

TEST_F(SampleScenes, YardHasThreeJoinedRoomsAndItsObjects) {
    ASSERT_TRUE(read(std::string("data/vem/") + kSampleLevelScenes[0]));
    ASSERT_EQ(s->first_count, 3);
    for (int32_t r = 0; r < 3; r++) {
        EXPECT_EQ(s->first_set[r]->kind, 0);
        expect_floor_faces_up(s->first_set[r]);
        // Lit from stored lightmaps: every lit face has a block past the ambient one.
        for (int32_t f = 0; f < s->first_split[r]->face_count; f++) ASSERT_GT(s->first_split[r]->faces[f].lightmap_block, 0);
    }
    EXPECT_STREQ(s->first_set[0]->name, "ROOM A");
    // A -> B through x = 5 at z = 0, B -> C through z = 6 at x = 19: open
    // from the floor in both rooms, the wall beside each opening open too
    // above the benches, solid beyond that.
    const float low = kSampleFloorY - 1.0f, above_bench = kSampleFloorY - 2.5f, lintel = kSampleFloorY - 3.5f;
    const float door_z = kSampleYardDoor.z, exit_x = kSampleYardExit.x, bc = kSampleYardRooms[1].z1;
    EXPECT_FALSE(wall_covers(s->first_set[0], true, 5, door_z, low));
    EXPECT_FALSE(wall_covers(s->first_set[1], true, 5, door_z, low));
    EXPECT_FALSE(wall_covers(s->first_set[0], true, 5, door_z + 3.0f, above_bench));
    EXPECT_TRUE(wall_covers(s->first_set[0], true, 5, door_z + 4.5f, low));
    EXPECT_TRUE(wall_covers(s->first_set[0], true, 5, door_z, lintel));
    EXPECT_FALSE(wall_covers(s->first_set[1], false, bc, exit_x, low));
    EXPECT_FALSE(wall_covers(s->first_set[2], false, bc, exit_x, low));
    EXPECT_TRUE(wall_covers(s->first_set[2], false, bc, exit_x - 5.0f, low));
    EXPECT_TRUE(wall_covers(s->first_set[0], true, kSampleYardRooms[0].x0, 0, low));
    // The bench in front of A's east wall: knee-high beside the door's
    // passage, not in it, and nothing of it above its height.
    const float bench_front = 5 - kSampleYardLedgeDepth;
    EXPECT_TRUE(wall_covers(s->first_set[0], true, bench_front, door_z + 4.0f, low));
    EXPECT_FALSE(wall_covers(s->first_set[0], true, bench_front, door_z, low));
    EXPECT_FALSE(wall_covers(s->first_set[0], true, bench_front, door_z + 4.0f, above_bench));
    EXPECT_EQ(s->light_count, 3);

    EXPECT_GE(object_with_tag("BOT(heroine)"), 0);
    EXPECT_GE(object_with_tag("BOT(heroine_blue)"), 0);
    EXPECT_GE(object_with_tag("BOT(guard)\nBAG POTION\nDEAD INC FINAL"), 0);
    EXPECT_GE(object_with_tag("EFFECT:TELEPORT"), 0);
    EXPECT_GE(object_with_tag("BUBBLE:GEM"), 0);
    EXPECT_GE(object_with_tag("INIT:GOLD"), 0);
    EXPECT_GE(object_with_tag("INIT:LIGHT TOP 1.0 0.85 0.6"), 0);
    // Markers are named "TAG"; the objects that stay are not.
    for (int32_t i = 0; i < s->second_count; i++) {
        const char *tag = s->second_set[i]->tag_text;
        const bool is_marker = std::strstr(tag, "BOT") || std::strstr(tag, "EFFECT") || std::strstr(tag, "TRIGGER") ||
                                std::strstr(tag, "BUBBLE");
        EXPECT_EQ(std::strcmp(s->second_set[i]->name, "TAG") == 0, is_marker) << tag;
    }

    // The door: usable, its two stored positions (position, then angles) closed and raised.
    const int32_t door = object_with_tag("INIT:SET POS1 BLOCKING\nCASE ACTION POS1:ANIM_SIN POS2\nCASE ACTION POS2:ANIM_SIN POS1");
    ASSERT_GE(door, 0);
    EXPECT_EQ(s->second_set[door]->kind & 7, 3);
    const SideVectors *closed = s->second_buffers[door][0], *open = s->second_buffers[door][1];
    ASSERT_NE(closed, nullptr);
    ASSERT_NE(open, nullptr);
    EXPECT_FLOAT_EQ(closed->v[0].x, s->second_set[door]->position.x);
    EXPECT_FLOAT_EQ(closed->v[0].y, s->second_set[door]->position.y);
    EXPECT_LT(open->v[0].y, closed->v[0].y - 2.5f);  // raised into the ceiling
    EXPECT_EQ(s->second_buffers[door][2], nullptr);
}

// The yard's crate gets a collision box that is its own box, as the game
// builds it (one tree over the whole mesh), so that it rests on a face. The
// box comes from the spread of the triangles' corners: faces that each split
// along one diagonal would lean it 45 degrees, and the crate would stand on
// an edge.
TEST_F(SampleScenes, TheYardCratesCollisionBoxIsItsOwnBox) {
    ASSERT_TRUE(read(std::string("data/vem/") + kSampleLevelScenes[0]));
    const int32_t i = object_with_tag("INIT:GOLD");
    ASSERT_GE(i, 0);
    Mesh *crate = s->second_set[i];
    for (int32_t f = 0; f < crate->face_count; f++) crate->faces[f].group = 0;
    ObbBuildContext context;
    ObbNode *root = phys_obb_tree_build(&context, crate, 0, 0);
    ASSERT_NE(root, nullptr);
    for (const Vec3 &axis : root->axes) {
        const float largest = std::max({std::fabs(axis.x), std::fabs(axis.y), std::fabs(axis.z)});
        EXPECT_NEAR(largest, 1.0f, 1e-4f) << axis.x << " " << axis.y << " " << axis.z;
    }
    EXPECT_NEAR(root->half_extents.x, kSampleCrateSide / 2, 1e-4f);
    EXPECT_NEAR(root->half_extents.y, kSampleCrateSide / 2, 1e-4f);
    EXPECT_NEAR(root->half_extents.z, kSampleCrateSide / 2, 1e-4f);
    phys_free_shape_tree(root);
}

TEST_F(SampleScenes, HallRunsAlongTheHeroHeadingToTheTrigger) {
    ASSERT_TRUE(read(std::string("data/vem/") + kSampleLevelScenes[1]));
    ASSERT_EQ(s->first_count, 1);
    expect_floor_faces_up(s->first_set[0]);
    const int32_t hero = object_with_tag("BOT(heroine)"), blue = object_with_tag("BOT(heroine_blue)");
    const int32_t trigger = object_with_tag("TRIGGER\nCASE NEAR:SET ENDLEVEL");
    ASSERT_GE(hero, 0);
    ASSERT_GE(blue, 0);
    ASSERT_GE(trigger, 0);
    // Heading 0 walks along (cos 0, 0, sin 0) = +X, straight to the trigger.
    const Mesh *h = s->second_set[hero], *t = s->second_set[trigger];
    EXPECT_EQ(h->angles.y, 0.0f);
    EXPECT_EQ(h->position.z, t->position.z);
    EXPECT_GT(t->position.x - h->position.x, 20.0f);
    // Nothing stands in the way: the corridor's walls lie beside the path.
    EXPECT_FALSE(wall_covers(s->first_set[0], false, h->position.z, 10, 1.0f));
    for (float step : kSampleHallStepX) {
        EXPECT_GT(step, h->position.x);
        EXPECT_LT(step, t->position.x - 4.0f);
    }
    EXPECT_GE(object_with_tag("INIT:WIND"), 0) << "the banner on the wall";
}

// What the hall's loading screen and tutorial tell the player is there: the
// things they name stand in the hall, and Enter, which changes the viewed
// character, is spoken of only where there is another one to view.
TEST_F(SampleScenes, HallTextsSpeakOnlyOfWhatTheHallHolds) {
    ASSERT_TRUE(read(std::string("data/vem/") + kSampleLevelScenes[1]));
    game_set_definition_defaults();
    game_read_definitions(path_of("data/defines.txt").c_str());
    tutorial_read_file(path_of(kSampleTutorialFile).c_str());
    std::vector<std::string> texts = {tutorial_start ? tutorial_start : ""};
    for (int32_t i = 0; i < 2; i++) texts.push_back(tutorial_msg[i] ? tutorial_msg[i] : "");
    for (int32_t k = 0; k < LEVEL_COMMENT_COUNT; k++)
        if (level_table.comment[k][1]) texts.push_back(level_table.comment[k][1]);
    tutorial_clear();
    game_set_definition_defaults();

    // The characters a single-player game makes: every bot marker but the
    // other heroes'.
    int32_t characters = 0;
    bool named[2] = {false, false};  // a banner, marks
    for (int32_t i = 0; i < s->second_count; i++) {
        const Mesh *m = s->second_set[i];
        const std::string tag = m->tag_text ? m->tag_text : "";
        if (tag.rfind("BOT(", 0) == 0 && tag.find("heroine_blue") == std::string::npos) characters++;
        named[0] |= std::strcmp(m->name, "BANNER") == 0;
        named[1] |= std::strstr(m->name, "MARK") != nullptr || tag.find("MARK") != std::string::npos;
    }
    EXPECT_EQ(characters, 1);
    const struct {
        const char *word;
        bool there;
    } words[] = {{"Enter", characters > 1}, {"viewed character", characters > 1}, {"banner", named[0]},
                 {"mark", named[1]}};
    for (const std::string &text : texts)
        for (const auto &w : words)
            EXPECT_TRUE(w.there || text.find(w.word) == std::string::npos) << "\"" << text << "\" speaks of " << w.word;
}

// ---- Models and sounds ----

TEST(SampleLevels, ModelsLoadWithGeometry) {
    std::vector<std::string> files = {kSampleArrowModel};
    for (const SampleObjectType &type : kSampleObjectTypes) files.push_back(type.mesh);
    for (const std::string &file : files) {
        Model model;
        ASSERT_TRUE(model_load(&model, path_of(file).c_str())) << file;
        ASSERT_NE(model.objects.first, nullptr) << file;
        const Mesh *mesh = model.objects.first->mesh;
        ASSERT_NE(mesh, nullptr) << file;
        EXPECT_GT(mesh->face_count, 8) << file;
        for (int32_t f = 0; f < mesh->face_count; f++)
            for (int k = 0; k < 3; k++) ASSERT_LT(mesh->faces[f].v[k], mesh->vertex_count) << file;
        model_free_objects(&model);
    }
}

TEST(SampleLevels, ObjectTexturesDecodeWithAlpha) {
    for (const SampleObjectType &type : kSampleObjectTypes) {
        const std::string bytes = test_read_file(path_of(type.texture));
        ImageBuffer image;
        ASSERT_TRUE(png_read_memory(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size(), &image)) << type.texture;
        EXPECT_EQ(image.width, 64);
        EXPECT_EQ(image.has_alpha, 1);
        free(image.pixels);
    }
}

TEST(SampleLevels, SoundEffectsLoadAsWav) {
    dsound_set_backend(DS_BACKEND_MANUAL);
    ASSERT_TRUE(snd_init(nullptr));
    for (const char *file : kSampleSoundFiles) {
        SoundHandle *sound = snd_load_wav(path_of(file).c_str(), kSampleSoundRate);
        ASSERT_NE(sound, nullptr) << file;
        EXPECT_NE(sound->buffer8, nullptr) << file;
        snd_release(sound);
    }
    snd_shutdown();
    dsound_set_backend(DS_BACKEND_SDL);
}

// ---- Scripts and tutorial ----

TEST(SampleLevels, LevelScriptsCompileAndLinkAgainstTheLevelHost) {
    for (const char *file : kSampleLevelScripts) {
        SCOPED_TRACE(file);
        ScriptProgram program;
        script_program_init(&program);
        script_error_mode = 2;
        script_messages_clear();
        script_install_program_reader();
        script_compile_target = &program;
        defs_read_file(level_script_keywords, path_of(file).c_str());
        EXPECT_NE(program.open, nullptr);
        EXPECT_NE(program.loop, nullptr);
        EXPECT_NE(program.close, nullptr);
        EXPECT_TRUE(script_link_program(&program, level_host_symbols, level_host_members));
        script_free_program(&program);
        script_program_free_struct_names(&program);
        script_messages_clear();
        script_error_mode = 0;
        script_compile_target = nullptr;
        defs_set_program_reader(nullptr);
    }
}

TEST(SampleLevels, TutorialHasAStartAndTwoStepsOnTheCorridorFloor) {
    tutorial_read_file(path_of(kSampleTutorialFile).c_str());
    ASSERT_NE(tutorial_start, nullptr);
    for (int32_t i = 0; i < 2; i++) {
        ASSERT_NE(tutorial_msg[i], nullptr) << i;
        EXPECT_EQ(tutorial_posx[i], int32_t(kSampleHallStepX[i] * 100)) << i;
        EXPECT_EQ(tutorial_posy[i], int32_t(kSampleFloorY * 100)) << i;
        EXPECT_EQ(tutorial_posz[i], 0) << i;
    }
    EXPECT_EQ(tutorial_posy[2], -666666);
    EXPECT_EQ(tutorial_step, -1);  // the START message is up first
    tutorial_clear();
}

}  // namespace
