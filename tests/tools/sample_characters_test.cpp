// The generated characters read back by the game's own readers: the
// character files through the character-type reader (keywords, animations
// found by name, the programs compiled and linked), the MD2 models through
// the model loader, the pictures through the PNG reader and the sounds
// through the sound loader; then a heroine walks under the player's keys and
// the guard fights her.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "audio/sound_device.h"
#include "audio/sound_files.h"
#include "base/app_state.h"
#include "base/log.h"
#include "base/png.h"
#include "characters/character_create.h"
#include "characters/character_model.h"
#include "characters/character_type.h"
#include "characters/character_update.h"
#include "geometry/mesh.h"
#include "script/script.h"
#include "support/test_files.h"
#include "tests/characters/character_level_fixture.h"
#include "tools/sample_data/sample_character_parts.h"
#include "tools/sample_data/sample_names.h"
#include "tools/sample_data/sample_tree.h"

namespace {

const char *const kCharacterFiles[3] = {kSampleHeroFiles[0], kSampleHeroFiles[1], kSampleGuardFile};

// The frames every model holds, in file order.
const char *const kFrameNames[] = {"stand01", "stand02", "run1",    "run2",    "attack1", "attack2",
                                   "attack3", "attack4", "attack5", "attack6", "pain1",   "jump1",
                                   "jump2",   "death1",  "death2"};
constexpr int32_t kFrameCount = 15;

std::string generated_tree()
{
    static const std::string root = [] {
        SampleOutput out;
        out.root = test_shared_temp_dir();
        sample_write_characters(&out);
        EXPECT_TRUE(out.ok);
        return out.root;
    }();
    return root;
}

// A value given in a DATA, ANIM or SND body: the text after "KEY=" on its line.
std::string value_of(const std::string &text, const std::string &key)
{
    const size_t at = text.find("\r\n" + key + "=");
    if (at == std::string::npos)
        return std::string();
    const size_t start = at + key.size() + 3;
    return text.substr(start, text.find("\r\n", start) - start);
}

std::string unquoted(const std::string &value)
{
    return value.size() >= 2 && value.front() == '"' ? value.substr(1, value.size() - 2) : value;
}

// The file paths a character file names (the quoted values with a folder).
std::vector<std::string> quoted_paths(const std::string &text)
{
    std::vector<std::string> paths;
    for (size_t at = text.find("=\""); at != std::string::npos; at = text.find("=\"", at + 1)) {
        const std::string value = text.substr(at + 2, text.find('"', at + 2) - at - 2);
        if (value.find('/') != std::string::npos)
            paths.push_back(value);
    }
    return paths;
}

TEST(SampleCharacters, TwoRunsWriteTheSameBytes)
{
    SampleOutput first, second;
    first.root = test_temp_dir();
    second.root = test_temp_dir();
    sample_write_characters(&first);
    sample_write_characters(&second);
    ASSERT_TRUE(first.ok);
    ASSERT_TRUE(second.ok);
    EXPECT_EQ(first.written, second.written);
    for (const std::string &file : first.written) {
        const std::string bytes = test_read_file(first.root + "/" + file);
        EXPECT_FALSE(bytes.empty()) << file;
        EXPECT_EQ(bytes, test_read_file(second.root + "/" + file)) << file;
    }
}

// The text of the files: CR LF lines, every kept keyword given, the keywords
// whose block is not settled left out, every file they name written.
TEST(SampleCharacters, FilesGiveEveryKeptKeyword)
{
    const char *const kept[] = {"SCALE",          "VIE",         "FICHIER_MD2",      "FICHIER_IMAGE",
                                "FICHIER_IMAGE_W", "FICHIER_BUMP", "FICHIER_BUMP_W",   "FICHIER_W1_MD2",
                                "FICHIER_W1_MD2_W", "FICHIER_W2_MD2", "FICHIER_W2_MD2_W", "CSURF",
                                "CDEATH"};
    for (const char *name : kCharacterFiles) {
        SCOPED_TRACE(name);
        const std::string text = test_read_file(generated_tree() + "/" + name);
        ASSERT_FALSE(text.empty());
        for (size_t i = 0; i < text.size(); i++)
            ASSERT_TRUE(text[i] != '\n' || (i > 0 && text[i - 1] == '\r')) << "a bare LF at byte " << i;
        for (const char *key : kept)
            EXPECT_FALSE(value_of(text, key).empty()) << key;
        EXPECT_EQ(text.find("SPEED"), std::string::npos);
        EXPECT_EQ(text.find("DONOTCOMPLETEKEYNAMES"), std::string::npos);
        for (int n = 0; n < 4; n++)
            EXPECT_NE(text.find("\r\nSND:" + std::to_string(n) + "\r\n{\r\n"), std::string::npos) << n;
        for (const std::string &path : quoted_paths(text)) {
            // Pictures are named without their extension.
            const bool picture = path.find('.') == std::string::npos;
            EXPECT_FALSE(test_read_file(generated_tree() + "/" + path + (picture ? ".png" : "")).empty()) << path;
        }
    }
    // The two heroines share the figure and differ in their colours.
    const std::string red = test_read_file(generated_tree() + "/" + kSampleHeroFiles[0]);
    const std::string blue = test_read_file(generated_tree() + "/" + kSampleHeroFiles[1]);
    EXPECT_EQ(value_of(red, "FICHIER_MD2"), value_of(blue, "FICHIER_MD2"));
    EXPECT_NE(value_of(red, "FICHIER_IMAGE"), value_of(blue, "FICHIER_IMAGE"));
}

class GeneratedCharacterTypes : public ::testing::Test {
protected:
    std::vector<std::string> messages;
    void SetUp() override
    {
        script_install_program_reader();
        script_error_mode = 2;
        script_messages_clear();
        log_set_sink([](const char *, const char *text, void *user) {
            static_cast<std::vector<std::string> *>(user)->push_back(text);
        }, &messages);
    }
    void TearDown() override
    {
        char_free_types();
        log_set_sink(nullptr, nullptr);
        script_messages_clear();
        script_error_mode = 0;
        defs_set_program_reader(nullptr);
        script_compile_target = nullptr;
    }
};

// The frame_counts entry of each anim_names entry.
const int32_t kCountOfName[ANIM_COUNT] = {COUNT_SURF,   COUNT_STAND,     COUNT_RUN,       COUNT_HURT, COUNT_JUMP,
                                          COUNT_DEATH, COUNT_ATTACK, COUNT_SNDATTACK, COUNT_THDATTACK, COUNT_TALK};

// What the update expects of each animation: its base name, its count and
// the name of its last frame.
struct Animation {
    int32_t name_slot, count_slot;
    const char *base;
    int32_t count;
    const char *last;
};
const Animation kAnimations[] = {
    {TYPE_ANIM_STAND, COUNT_STAND, "stand", 2, "stand02"},   {TYPE_ANIM_RUN, COUNT_RUN, "run", 2, "run2"},
    {TYPE_ANIM_ATTACK, COUNT_ATTACK, "attack", 6, "attack6"}, {TYPE_ANIM_HURT, COUNT_HURT, "pain", 1, "pain1"},
    {TYPE_ANIM_JUMP, COUNT_JUMP, "jump", 2, "jump2"},         {TYPE_ANIM_DEATH, COUNT_DEATH, "death", 2, "death2"},
};

TEST_F(GeneratedCharacterTypes, LoadWithTheirAnimationsAndPrograms)
{
    TestWorkingDir in_tree(generated_tree());
    const int32_t kinds[3] = {CHAR_KIND_PLAYER, CHAR_KIND_PLAYER, CHAR_KIND_NON_PLAYER};
    for (int i = 0; i < 3; i++) {
        SCOPED_TRACE(kCharacterFiles[i]);
        ASSERT_TRUE(char_load_type(kCharacterFiles[i]));
        const CharacterType *t = char_find_type(kCharacterFiles[i]);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->kind, kinds[i]);
        EXPECT_EQ(t->scale, float(kSampleCharacterScale));
        EXPECT_GT(t->max_life, 0.0f);
        EXPECT_EQ(t->gender, i < 2 ? 1 : 0);
        EXPECT_FLOAT_EQ(t->anim_speed, 0.08f);  // SPEED left to its default
        EXPECT_EQ(t->plain_frame_names, 0);
        EXPECT_EQ(t->frame_counts[COUNT_SURF], 1);

        // Every named animation: a count of at least 1, its first frame found
        // by the name the game builds, its last frame where the count says.
        ASSERT_NE(t->model, nullptr);
        EXPECT_EQ(t->model->frame_count, kFrameCount);
        for (int a = 0; a < ANIM_COUNT; a++)
            EXPECT_TRUE(!t->anim_names[a] || t->frame_counts[kCountOfName[a]] >= 1) << t->anim_names[a];
        for (const Animation &anim : kAnimations) {
            SCOPED_TRACE(anim.base);
            ASSERT_NE(t->anim_names[anim.name_slot], nullptr);
            EXPECT_STREQ(t->anim_names[anim.name_slot], anim.base);
            EXPECT_EQ(t->frame_counts[anim.count_slot], anim.count);
            const std::string first = std::string(anim.base) + (anim.name_slot == TYPE_ANIM_STAND ? "01" : "1");
            const int32_t index = char_name_matches(t->model, first.c_str());
            ASSERT_GE(index, 0);
            EXPECT_EQ(char_name_matches(t->model, anim.last), index + anim.count - 1);
        }
        // A blow lands from the attack's fourth frame on: it needs a fifth.
        EXPECT_GE(t->frame_counts[COUNT_ATTACK], 5);
        // The game casts the character's fireball SCALE x 0.04 above its feet
        // (up is -y): at the standing figure's chest, inside the room, where
        // the player sees it leave.
        float top = 0.0f;
        for (int32_t v = 0; v < t->model->vertex_count; v++)
            top = std::min(top, t->model->frames[0][MESH_FRAME_FLOATS * v + 1]);
        EXPECT_GT(t->scale * 0.04f, -top * 0.5f) << "the fireball above the figure's waist";
        EXPECT_LT(t->scale * 0.04f, -top * 0.9f) << "the fireball below the figure's head";

        // The program compiled without a diagnostic and linked.
        EXPECT_NE(t->program.open, nullptr);
        EXPECT_NE(t->program.loop, nullptr);
        EXPECT_NE(t->program.close, nullptr);
        EXPECT_EQ(script_compile_log_length, 0) << script_compile_log;
        EXPECT_EQ(script_messages.count, 0);
    }
    for (const std::string &m : messages)
        ADD_FAILURE() << m;
}

// The models as the game reads them: no vertex split, the frames by name,
// stand01 on the ground, every frame a pose of its own, every face outwards.
TEST(SampleCharacterModels, ReadByTheModelLoader)
{
    TestWorkingDir in_tree(generated_tree());
    std::set<std::string> models;
    for (const char *name : kCharacterFiles)
        models.insert(unquoted(value_of(test_read_file(name), "FICHIER_MD2")));
    ASSERT_EQ(models.size(), 2u);
    for (const std::string &path : models) {
        SCOPED_TRACE(path);
        Mesh *m = char_load_binary_model(path.c_str(), float(kSampleCharacterScale) / 1000.0f, nullptr);
        ASSERT_NE(m, nullptr);
        const std::string file = test_read_file(path);
        int32_t file_vertices = 0;
        std::memcpy(&file_vertices, file.data() + 24, 4);
        EXPECT_EQ(m->vertex_count, file_vertices);
        ASSERT_EQ(m->frame_count, kFrameCount);
        for (int32_t f = 0; f < kFrameCount; f++)
            EXPECT_EQ(char_name_matches(m, kFrameNames[f]), f) << kFrameNames[f];

        auto at = [m](int32_t frame, int32_t v) {
            const float *p = m->frames[frame] + MESH_FRAME_FLOATS * v;
            return Vec3{p[0], p[1], p[2]};
        };
        // Up is -Y: the lowest point of stand01 has the largest y, 0.
        float lowest = -1e9f, top = 1e9f;
        for (int32_t v = 0; v < m->vertex_count; v++) {
            lowest = std::max(lowest, at(0, v).y);
            top = std::min(top, at(0, v).y);
        }
        EXPECT_FLOAT_EQ(lowest, 0.0f);
        EXPECT_GT(-top, 1.6f);
        EXPECT_LT(-top, 2.1f);

        for (int32_t f = 1; f < kFrameCount; f++) {
            float moved = 0.0f;
            for (int32_t v = 0; v < m->vertex_count; v++) {
                const Vec3 a = at(0, v), b = at(f, v);
                moved = std::max(moved, std::hypot(a.x - b.x, a.y - b.y, a.z - b.z));
            }
            EXPECT_GT(moved, 0.05f) << kFrameNames[f] << " looks like stand01";
        }

        // The faces come twelve to a box of 24 vertices: each face's normal
        // points away from its box's centre.
        ASSERT_EQ(m->face_count * 2, m->vertex_count);
        for (int32_t k = 0; k < m->face_count; k++) {
            const int32_t box = k / 12;
            Vec3 centre = {0, 0, 0}, face = {0, 0, 0};
            for (int32_t v = 24 * box; v < 24 * box + 24; v++) {
                const Vec3 p = m->vertices[v].pos;
                centre = {centre.x + p.x / 24, centre.y + p.y / 24, centre.z + p.z / 24};
            }
            for (int c = 0; c < 3; c++) {
                const Vec3 p = m->vertices[m->faces[k].v[c]].pos;
                face = {face.x + p.x / 3, face.y + p.y / 3, face.z + p.z / 3};
            }
            const Vec3 n = m->faces[k].normal;
            EXPECT_GT(n.x * (face.x - centre.x) + n.y * (face.y - centre.y) + n.z * (face.z - centre.z), 0.0f)
                << "face " << k;
        }
        mesh_destroy(m);
    }
}

TEST(SampleCharacterPictures, ReadByThePngReader)
{
    TestWorkingDir in_tree(generated_tree());
    std::set<std::string> pictures;
    for (const char *name : kCharacterFiles) {
        const std::string text = test_read_file(name);
        pictures.insert(unquoted(value_of(text, "FICHIER_IMAGE")));
        pictures.insert(unquoted(value_of(text, "FICHIER_BUMP")));
    }
    ASSERT_EQ(pictures.size(), 5u);  // three skins, two height pictures
    for (const std::string &base : pictures) {
        SCOPED_TRACE(base);
        ImageBuffer image;
        ASSERT_TRUE(png_read_file((base + ".png").c_str(), &image, 0));
        EXPECT_EQ(image.width, 256);
        EXPECT_EQ(image.height, 256);
        std::set<uint32_t> colours;
        bool grey = true;
        for (int32_t i = 0; i < image.width * image.height; i++) {
            const uint8_t *p = image.pixels + 4 * i;
            colours.insert(uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]);
            grey = grey && p[0] == p[1] && p[1] == p[2];
        }
        std::free(image.pixels);
        EXPECT_GT(colours.size(), 40u);
        EXPECT_EQ(grey, base.find("bump") != std::string::npos);
    }
}

TEST(SampleCharacterSounds, ReadByTheSoundLoader)
{
    TestWorkingDir in_tree(generated_tree());
    dsound_set_backend(DS_BACKEND_MANUAL);
    ASSERT_TRUE(snd_init(nullptr));
    std::set<std::string> sounds;
    for (const char *name : kCharacterFiles) {
        const std::string text = test_read_file(name);
        for (const std::string &path : quoted_paths(text))
            if (path.size() > 4 && path.compare(path.size() - 4, 4, ".wav") == 0)
                sounds.insert(path);
        EXPECT_EQ(value_of(text, "RATE"), "22050");
    }
    EXPECT_EQ(sounds.size(), 8u);  // the heroines share their voice
    for (const std::string &path : sounds) {
        SCOPED_TRACE(path);
        const std::string file = test_read_file(path);
        ASSERT_GT(file.size(), 44u);
        uint32_t rate = 0;
        std::memcpy(&rate, file.data() + 24, 4);
        EXPECT_EQ(rate, 22050u);
        std::vector<int16_t> samples((file.size() - 44) / 2);
        std::memcpy(samples.data(), file.data() + 44, 2 * samples.size());
        int32_t peak = 0;
        for (int16_t s : samples)
            peak = std::max(peak, std::abs(int32_t(s)));
        EXPECT_GT(peak, 20000);
        EXPECT_GT(samples.size(), size_t(22050 / 10));
        SoundHandle *handle = snd_load(path.c_str(), 22050);
        ASSERT_NE(handle, nullptr);
        EXPECT_NE(handle->buffer8, nullptr);
        snd_free(handle);
    }
    snd_shutdown();
    dsound_set_backend(DS_BACKEND_SDL);
}

// The heroine and the guard in one closed room, driven by their own programs
// through the character update.
class GeneratedCharactersPlay : public CharacterLevelTest {
protected:
    std::vector<std::string> messages;
    void SetUp() override
    {
        CharacterLevelTest::SetUp();
        script_install_program_reader();
        log_set_sink([](const char *, const char *text, void *user) {
            static_cast<std::vector<std::string> *>(user)->push_back(text);
        }, &messages);
        open_hall();
    }
    void TearDown() override
    {
        for (int32_t &k : key_states)
            k = 0;
        CharacterLevelTest::TearDown();
        char_release_shared_effects();
        char_free_types();
        log_set_sink(nullptr, nullptr);
        defs_set_program_reader(nullptr);
        script_compile_target = nullptr;
    }
    CharacterInstance *create(const char *file, Vec3 at)
    {
        TestWorkingDir in_tree(generated_tree());
        EXPECT_TRUE(char_load_type(file));
        CharacterInstance *c = char_instance_new();
        c->self.Coo = at;
        EXPECT_GE(char_create_counted(file, c), 0);
        c->self.Coo = at;
        return c;
    }
    // Without a renderer the shared character effects cannot be compiled;
    // anything else said is a fault of the characters.
    void expect_no_message() const
    {
        for (const std::string &m : messages)
            if (m.rfind("shared character effect", 0) != 0)
                ADD_FAILURE() << m;
    }
    void frames(int n)
    {
        for (int k = 0; k < n; k++) {
            for (int32_t i = 0; i < character_count; i++)
                char_update(character_instances[i]);
            mouse_x_previous = mouse_x;
        }
    }
};

TEST_F(GeneratedCharactersPlay, TheHeroineWalksTurnsAndStrikes)
{
    CharacterInstance *hero = create(kSampleHeroFiles[0], {0, 0, 0});
    ASSERT_NE(hero, nullptr);
    hero->self.Angle = 0.0f;
    frames(1);
    EXPECT_EQ(hero->self.State, CHAR_IDLE);

    key_states[38] = 1;  // Up: along the heading
    frames(20);
    EXPECT_EQ(hero->self.State, CHAR_WALK);
    EXPECT_NEAR(hero->self.Coo.x, 20 * 0.04f, 0.05f);
    EXPECT_NEAR(hero->self.Coo.z, 0.0f, 1e-3f);
    key_states[38] = 0;

    key_states[39] = 1;  // Right turns
    frames(10);
    EXPECT_GT(hero->self.Angle, 20.0f);
    key_states[39] = 0;
    frames(1);
    EXPECT_EQ(hero->self.State, CHAR_IDLE);

    // Space with nothing to use strikes once per press.
    key_states[32] = 1;
    frames(1);
    EXPECT_EQ(hero->self.State, CHAR_HIT);
    int32_t held = 0;
    while (hero->self.State == CHAR_HIT && held < 200) {
        frames(1);
        held++;
    }
    EXPECT_LT(held, 200);
    frames(5);
    EXPECT_EQ(hero->self.State, CHAR_IDLE) << "a held Space strikes again";
    key_states[32] = 0;
    expect_no_message();
}

TEST_F(GeneratedCharactersPlay, TheGuardComesAndFights)
{
    CharacterInstance *hero = create(kSampleHeroFiles[0], {0, 0, 0});
    CharacterInstance *guard = create(kSampleGuardFile, {6, 0, 2});
    ASSERT_NE(hero, nullptr);
    ASSERT_NE(guard, nullptr);
    const float start = std::hypot(guard->self.Coo.x, guard->self.Coo.z);
    bool walked = false, struck = false;
    for (int k = 0; k < 600 && hero->self.Vie >= 100.0f; k++) {
        frames(1);
        walked = walked || guard->self.State == CHAR_WALK;
        struck = struck || guard->self.State == CHAR_HIT;
    }
    EXPECT_TRUE(walked);
    EXPECT_TRUE(struck);
    EXPECT_LT(std::hypot(guard->self.Coo.x, guard->self.Coo.z), start - 2.0f);
    EXPECT_LT(hero->self.Vie, 100.0f);
    expect_no_message();
}

}  // namespace
