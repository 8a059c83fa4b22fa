// The textures of character types on a real device: a colour texture and its
// shade copy per image, weapon images shared when they name the same file,
// and texture slots handed out again once their types are freed.
#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "base/png.h"
#include "characters/character_type.h"
#include "render/texture_manager.h"
#include "tests/characters/character_fixtures.h"
#include "tests/render/renderer_fixture.h"

namespace {

class CharacterTextures : public RendererTest {
protected:
    character_test::CharacterFilesHelper files;
    void SetUp() override
    {
        RendererTest::SetUp();
        take_released_slots();
        files.open();
        write_grey_png(files.path("skin.png"), 128);
        write_grey_png(files.path("sword.png"), 200);
        write_grey_png(files.path("bumps.png"), 60);
    }
    void TearDown() override
    {
        files.close();
        RendererTest::TearDown();
    }
    // Slots that earlier tests released are handed out before new ones: taken
    // here, so that a test's types take theirs from char_next_texture_slot.
    static void take_released_slots()
    {
        for (;;) {
            const int32_t next = char_next_texture_slot;
            if (char_take_texture_slot() == -1 || char_next_texture_slot != next) {
                char_next_texture_slot = next;
                return;
            }
        }
    }
    static void write_grey_png(const std::string &path, uint8_t value)
    {
        std::vector<uint8_t> pixels(8 * 8 * 4, value);
        ImageBuffer image;
        image.pixels = pixels.data();
        image.width = image.height = 8;
        ASSERT_TRUE(png_write_rgb(path.c_str(), &image));
    }
    // The red byte of texel (0, 0) of a general texture slot.
    uint8_t texel(int32_t slot)
    {
        TextureSlot *record = tex_slot_at(s->textures, slot);
        if (!record || !record->texture)
            return 0;
        D3DLOCKED_RECT locked;
        if (FAILED(record->texture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY)))
            return 0;
        uint32_t word;
        std::memcpy(&word, locked.pBits, 4);
        record->texture->UnlockRect(0);
        return static_cast<uint8_t>((word >> 16) & 0xFF);
    }
};

TEST_F(CharacterTextures, ColourAndShadeTexturesAndASharedWeaponImage)
{
    const int32_t first = char_next_texture_slot;
    files.write_model("sword.md2", character_test::body({"a", "b", "c", "d", "e"}));
    const std::string shared = files.write_definition(
        "shared", files.hero_data("FICHIER_MD2_W=\"" + files.path("sword.md2") + "\"\nFICHIER_IMAGE_W=\"" +
                                  files.path("skin") + "\"\n"));
    ASSERT_TRUE(char_load_type(shared.c_str()));
    const CharacterType *t = char_find_type(shared.c_str());
    EXPECT_EQ(t->texture, first);
    EXPECT_EQ(t->shade_texture, first + 1);
    EXPECT_EQ(char_next_texture_slot, first + 2) << "the weapon shares both textures";
    EXPECT_EQ(t->weapon_texture, t->texture);
    EXPECT_EQ(t->weapon_shade_texture, t->shade_texture);
    EXPECT_EQ(t->bump_texture, -1);
    EXPECT_EQ(t->weapon_bump_texture, -1);  // both bump names absent: equal
    EXPECT_EQ(texel(t->texture), 128);
    EXPECT_EQ(texel(t->shade_texture), 64);  // (128 / 255)^2 x 255

    const std::string own = files.write_definition(
        "own", files.hero_data("FICHIER_MD2_W=\"" + files.path("sword.md2") + "\"\nFICHIER_IMAGE_W=\"" +
                               files.path("sword") + "\"\nFICHIER_BUMP=\"" + files.path("bumps") + "\"\n"));
    ASSERT_TRUE(char_load_type(own.c_str()));
    const CharacterType *u = char_find_type(own.c_str());
    EXPECT_NE(u->weapon_texture, u->texture);
    EXPECT_EQ(texel(u->weapon_shade_texture), 20 + 156);  // (200 / 255)^2 x 255 = 156.8, lifted by 20
    EXPECT_GE(u->bump_texture, first);
    // A weapon without FICHIER_BUMP_W compares with the empty name: a new slot.
    EXPECT_EQ(u->weapon_bump_texture, -1);
    EXPECT_EQ(char_next_texture_slot, first + 7);
}

TEST_F(CharacterTextures, FreedSlotsAreHandedOutAgain)
{
    const std::string hero = files.write_definition("hero", files.hero_data());
    ASSERT_TRUE(char_load_type(hero.c_str()));
    std::set<int32_t> before = {char_find_type(hero.c_str())->texture, char_find_type(hero.c_str())->shade_texture};
    const int32_t next = char_next_texture_slot;
    char_free_types();
    EXPECT_EQ(tex_slot_at(s->textures, *before.begin()), nullptr);
    ASSERT_TRUE(char_load_type(hero.c_str()));
    std::set<int32_t> after = {char_find_type(hero.c_str())->texture, char_find_type(hero.c_str())->shade_texture};
    EXPECT_EQ(after, before);
    EXPECT_EQ(char_next_texture_slot, next);
}

TEST_F(CharacterTextures, NoSlotIsTakenPastTheCharacterRange)
{
    const int32_t saved = char_next_texture_slot;
    // Slots released by earlier tests come first: take them all.
    char_next_texture_slot = CHAR_TEXTURE_END - 1;
    for (int32_t slot = 0; slot != CHAR_TEXTURE_END - 1 && slot != -1;)
        slot = char_take_texture_slot();
    char_next_texture_slot = CHAR_TEXTURE_END - 1;
    const std::string hero = files.write_definition("hero", files.hero_data());
    ASSERT_TRUE(char_load_type(hero.c_str()));
    const CharacterType *t = char_find_type(hero.c_str());
    EXPECT_EQ(t->texture, CHAR_TEXTURE_END - 1);
    EXPECT_EQ(t->shade_texture, -1);
    EXPECT_EQ(tex_slot_at(s->textures, CHAR_TEXTURE_END), nullptr);
    ASSERT_FALSE(files.messages.empty());
    EXPECT_NE(files.messages.back().find("no character texture slot"), std::string::npos);
    char_free_types();
    char_next_texture_slot = saved;
}

}  // namespace
