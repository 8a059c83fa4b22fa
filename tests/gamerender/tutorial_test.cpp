// Tutorial files and the steps' progression: the START message, arrivals with
// and without a message, Space, and the end of the steps.
#include "gamerender/tutorial.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/app_state.h"
#include "base/log.h"
#include "support/test_files.h"

namespace {

// Log sink for the tests: user must point to the std::vector<std::string> registered with it, and
// each message is stored as "area: text", the form the missing-file test searches for.
void collect_log(const char *area, const char *text, void *user)
{
    static_cast<std::vector<std::string> *>(user)->push_back(std::string(area) + ": " + text);
}

// Three cases in one file: step 0 has a message and a position, step 1 only a position, and step
// 600 lies past the last valid index, 511.
const char *const TUTORIAL_FILE =
    "# first level\n"
    "TUTORIAL\n{\n"
    "START=\"Welcome\"\n"
    "STEP:0\n{\nMSG=\"Go to the door\"\nPOSX=100\nPOSY=-50\nPOSZ=250\n}\n"
    "STEP:1\n{\nPOSX=0\nPOSY=0\nPOSZ=0\n}\n"
    "STEP:600\n{\nMSG=\"dropped\"\nPOSY=5\n}\n"
    "}\n";

// Shared with the locator callback, which has no parameter for passing in a position.
Vec3 hero_position;
bool locate_hero(Vec3 *position)
{
    *position = hero_position;
    return true;
}

// Moves the hero and runs both passes as a frame does (no device: nothing drawn).
void frame_at(Vec3 hero)
{
    hero_position = hero;
    // Pass 0 tests for arrival and may raise a message; pass 1 handles Space. In this order a
    // message can come up and be dismissed within one frame.
    tutorial_draw_message_box(0);
    tutorial_draw_message_box(1);
}

// Each call writes to the same path. The returned string lives until the end of the calling
// expression, so its c_str() stays valid during the read.
std::string read_fixture(const std::string &text)
{
    const std::string path = test_temp_dir() + "/tutorial.txt";
    test_write_file(path, text);
    return path;
}

class Tutorial : public ::testing::Test {
protected:
    void SetUp() override
    {
        key_states[32] = 0;
        tutorial_set_hero_locator(locate_hero);
    }
    void TearDown() override
    {
        // Tutorial state is global, so the locator, the loaded steps and the Space key are reset
        // for the next test.
        tutorial_set_hero_locator(nullptr);
        tutorial_clear();
        key_states[32] = 0;
    }
};

TEST_F(Tutorial, ReadsStepsTextsAndPositions)
{
    tutorial_read_file(read_fixture(TUTORIAL_FILE).c_str());
    ASSERT_NE(tutorial_msg[0], nullptr);
    EXPECT_STREQ(tutorial_msg[0], "Go to the door");
    EXPECT_EQ(tutorial_posx[0], 100);
    EXPECT_EQ(tutorial_posy[0], -50);
    EXPECT_EQ(tutorial_posz[0], 250);
    EXPECT_EQ(tutorial_msg[1], nullptr);
    // Zero is a real coordinate, distinct from the mark of an undefined step.
    EXPECT_EQ(tutorial_posy[1], 0);
    // Undefined steps keep the absent position, the dropped 600 included.
    EXPECT_EQ(tutorial_posy[2], TUTORIAL_NO_POSITION);
    for (int32_t s = 2; s < TUTORIAL_STEP_CAPACITY; ++s)
        ASSERT_EQ(tutorial_msg[s], nullptr) << s;
    ASSERT_NE(tutorial_start, nullptr);
    EXPECT_STREQ(tutorial_start, "Welcome");
    EXPECT_EQ(tutorial_step, -1);
    EXPECT_EQ(message_shown, 1);
    // Compares pointers, not characters: the shown text is the START string itself.
    EXPECT_EQ(message_text, tutorial_start);
}

TEST_F(Tutorial, WithoutStartTheFirstStepIsActive)
{
    tutorial_read_file(read_fixture("TUTORIAL\n{\nSTEP:0\n{\nPOSY=1\n}\n}\n").c_str());
    EXPECT_EQ(tutorial_step, 0);
    EXPECT_EQ(message_shown, 0);
    EXPECT_EQ(message_text, nullptr);
    EXPECT_TRUE(tutorial_step_active());
}

TEST_F(Tutorial, MissingFileGivesNoStepsAndAMessage)
{
    // Loading a good file first proves that the failed read below discards the old steps.
    tutorial_read_file(read_fixture(TUTORIAL_FILE).c_str());
    std::vector<std::string> log;
    log_set_sink(collect_log, &log);
    const std::string path = test_temp_dir() + "/absent.txt";
    tutorial_read_file(path.c_str());
    // Detached before the assertions, since a failing ASSERT returns and destroys the vector the
    // sink writes to.
    log_set_sink(nullptr, nullptr);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_NE(log[0].find("game: " + path), std::string::npos) << log[0];
    EXPECT_EQ(tutorial_start, nullptr);
    EXPECT_EQ(tutorial_msg[0], nullptr);
    EXPECT_EQ(tutorial_posy[0], TUTORIAL_NO_POSITION);
    EXPECT_EQ(message_shown, 0);
    EXPECT_FALSE(tutorial_step_active());
}

TEST_F(Tutorial, StepsProgressThroughArrivalsAndSpace)
{
    tutorial_read_file(read_fixture(TUTORIAL_FILE).c_str());
    const Vec3 far = {50.0f, 0.0f, 50.0f};
    // File positions are hundredths of a world unit: 100, -50, 250 becomes (1, -0.5, 2.5), and z
    // 3.2 is 0.7 beyond it.
    const Vec3 door = {1.0f, -0.5f, 3.2f};   // 0.7 from step 0's point
    const Vec3 origin = {0.0f, 0.0f, 0.9f};

    frame_at(door);  // the START box is up: no arrival
    EXPECT_EQ(tutorial_step, -1);
    EXPECT_EQ(message_text, tutorial_start);

    key_states[32] = 1;
    frame_at(far);
    EXPECT_EQ(key_states[32], 0);
    EXPECT_EQ(tutorial_step, 0);
    EXPECT_EQ(message_shown, 0);
    EXPECT_EQ(message_text, nullptr);

    frame_at(far);
    EXPECT_EQ(message_shown, 0);

    // Space held as the message comes up dismisses it at the box draw.
    key_states[32] = 1;
    hero_position = door;
    tutorial_draw_message_box(0);
    EXPECT_EQ(message_shown, 1);
    EXPECT_EQ(message_text, tutorial_msg[0]);
    // Arrival only raises the message; the step advances when Space dismisses it.
    EXPECT_EQ(tutorial_step, 0);
    tutorial_draw_message_box(1);
    EXPECT_EQ(message_shown, 0);
    EXPECT_EQ(tutorial_step, 1);

    // Step 1 has no message: it passes at once and the tutorial is over.
    frame_at(origin);
    EXPECT_EQ(message_shown, 0);
    EXPECT_EQ(tutorial_step, 2);
    EXPECT_FALSE(tutorial_step_active());
    frame_at({0.0f, 0.0f, 0.0f});
    EXPECT_EQ(tutorial_step, 2);
}

TEST_F(Tutorial, LastStepEndsTheTutorial)
{
    tutorial_read_file(read_fixture("TUTORIAL\n{\nSTEP:511\n{\nPOSX=0\nPOSY=0\nPOSZ=0\n}\n}\n").c_str());
    EXPECT_EQ(tutorial_posy[511], 0);
    // Set directly, because without START the tutorial would begin at the undefined step 0.
    tutorial_step = 511;
    frame_at({0.0f, 0.0f, 0.0f});
    // 511 + 1 is one past the last slot, so the next frame must leave the index unchanged.
    EXPECT_EQ(tutorial_step, TUTORIAL_STEP_CAPACITY);
    EXPECT_FALSE(tutorial_step_active());
    frame_at({0.0f, 0.0f, 0.0f});
    EXPECT_EQ(tutorial_step, TUTORIAL_STEP_CAPACITY);
}

} // namespace
