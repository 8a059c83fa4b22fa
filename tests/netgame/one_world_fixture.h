// The fixture of the one-world tests: the level of one_world_level.h over
// characters without models (written by CharacterFiles), given back after
// each test.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "tests/netgame/netgame_fixture.h"
#include "tests/netgame/one_world_level.h"

class OneWorldLevel : public netgame_fixture::CharacterScene {
protected:
    one_world::Level level;

    void SetUp() override
    {
        CharacterScene::SetUp();
        const std::string type = write_definition("wisp", "NON_PLAYER=666\n");
        ASSERT_TRUE(char_load_type(type.c_str()));
        one_world::open_level(&level, type);
    }
    void TearDown() override
    {
        one_world::close_level();
        CharacterScene::TearDown();
    }
};
