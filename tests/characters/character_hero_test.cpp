// The first playable hero: a hero definition with its MD2 body and a LOOP
// that reads the player's keys through the control natives, created in a
// room and driven frame by frame through the character update.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "app/app_shell.h"
#include "base/app_state.h"
#include "characters/character_create.h"
#include "characters/character_natives_control.h"
#include "characters/character_type.h"
#include "characters/character_update.h"
#include "gamerender/view_state.h"
#include "tests/characters/character_fixtures.h"
#include "tests/characters/character_level_fixture.h"

namespace {

const char *const hero_program =
    "PROG\n{\n"
    "void OPEN()\n{\nTHIS.State=IDLE;\n}\n"
    "void LOOP()\n{\n"
    "if (Right()>0) THIS.Angle=THIS.Angle+3*DT;\n"
    "if (Left()>0) THIS.Angle=THIS.Angle-3*DT;\n"
    "if (THIS.State<2)\n{\n"
    "if (Step()>0)\n{\nstep(DT);\nstate_walk();\n}\n"
    "else\n{\n"
    "if (BackStep()>0)\n{\nstep(0-DT);\nstate_walk();\n}\n"
    "else state_idle();\n"
    "}\n"
    "if (Action()>0) state_hit();\n"
    "}\n"
    "}\n}\n";

class PlayableHero : public CharacterLevelTest, public character_test::CharacterFilesHelper {
protected:
    CharacterInstance *hero = nullptr;

    void SetUp() override
    {
        CharacterLevelTest::SetUp();
        open();
        open_hall();
        write_model("hero.md2", character_test::body({"stand01", "stand02", "run1", "run2", "attack1", "attack2",
                                                      "attack3", "attack4", "attack5", "attack6", "pain1",
                                                      "jump1", "jump2", "death1", "death2"}));
        const std::string data =
            "SCALE=1000\nVIE=100\nNON_PLAYER=0\nNO_TESSELATE=1\nATTACKPOSE=1\nFICHIER_MD2=\"" + path("hero.md2") +
            "\"\nFICHIER_IMAGE=\"" + path("skin") +
            "\"\nANIM\n{\nSTAND=\"stand\"\nCSTAND=2\nRUN=\"run\"\nCRUN=2\nATTACK=\"attack\"\nCATTACK=6\n"
            "HURT=\"pain\"\nCHURT=1\nJUMP=\"jump\"\nCJUMP=2\nDEATH=\"death\"\nCDEATH=2\nCSURF=1\n}\n";
        const std::string file = path("hero.txt");
        test_write_file(file, character_test::crlf("DATA\n{\n" + data + "}\n" + hero_program));
        ASSERT_TRUE(char_load_type(file.c_str()));
        hero = char_instance_new();
        hero->self.Coo = {0, 0, 0};
        ASSERT_EQ(char_create_counted(file.c_str(), hero), 0);
    }
    void TearDown() override
    {
        for (int32_t &k : key_states)
            k = 0;
        CharacterLevelTest::TearDown();
        char_release_shared_effects();
        close();
    }
    void frame()
    {
        char_update(hero);
        mouse_x_previous = mouse_x;  // the frame loop's end of frame
    }
};

TEST_F(PlayableHero, TurnsRunsAttacksAndStands)
{
    for (const std::string &m : messages)
        EXPECT_EQ(m.find("link"), std::string::npos) << m;
    ASSERT_EQ(hero->kind, CHAR_KIND_PLAYER);
    EXPECT_EQ(hero->self.State, CHAR_IDLE);
    const float y = hero->self.Coo.y;
    hero->self.Angle = 0.0f;

    // Holding Right turns it by the script's step each frame.
    key_states[39] = 1;
    frame();
    frame();
    EXPECT_FLOAT_EQ(hero->self.Angle, 6.0f);
    key_states[39] = 0;

    // Holding Up runs it along its heading.
    hero->self.Angle = 0.0f;
    key_states[38] = 1;
    for (int k = 0; k < 5; k++)
        frame();
    EXPECT_EQ(hero->self.State, CHAR_WALK);
    EXPECT_NEAR(hero->self.Coo.x, 5 * 0.04f, 1e-5f);
    EXPECT_NEAR(hero->self.Coo.z, 0.0f, 1e-5f);
    EXPECT_NEAR(hero->self.Coo.y, y, 1e-3f);  // held on the floor
    EXPECT_EQ(hero->frame_a >= hero->anim_first_frames[FIRST_RUN] ||
                  hero->frame_b >= hero->anim_first_frames[FIRST_RUN],
              true);
    key_states[38] = 0;

    // Space attacks; the attack ends in IDLE after its frames.
    key_states[32] = 1;
    frame();
    EXPECT_EQ(hero->self.State, CHAR_HIT);
    key_states[32] = 0;
    int frames = 0;
    while (hero->self.State == CHAR_HIT && frames < 100) {
        frame();
        frames++;
    }
    EXPECT_LT(frames, 100);
    EXPECT_EQ(hero->self.State, CHAR_IDLE);

    // A mouse move to the right turns it for one frame only.
    const float angle = hero->self.Angle;
    mouse_x = 50;
    frame();
    frame();
    EXPECT_FLOAT_EQ(hero->self.Angle, angle + 3.0f);

    // Every key released: it stands.
    frame();
    EXPECT_EQ(hero->self.State, CHAR_IDLE);
    EXPECT_EQ(hero->frame_a, hero->anim_first_frames[FIRST_STAND] + hero->anim_frame % 2);
}

// The same hero with the player's input arriving as SDL events through the
// window procedure, as the game receives it.
class HeroAtTheKeyboard : public PlayableHero {
protected:
    HWND hwnd = nullptr;
    void SetUp() override
    {
        PlayableHero::SetUp();
        win32_reset_windows();
        WNDCLASS wc = {};
        wc.lpfnWndProc = app_window_proc;
        wc.lpszClassName = APP_WINDOW_TITLE;
        RegisterClass(&wc);
        hwnd = CreateWindowEx(0, APP_WINDOW_TITLE, APP_WINDOW_TITLE, WS_OVERLAPPEDWINDOW, 50, 50, 320, 240, nullptr,
                              nullptr, nullptr, nullptr);
        ASSERT_NE(hwnd, nullptr);
        pump();
    }
    void TearDown() override
    {
        win32_reset_windows();
        PlayableHero::TearDown();
    }
    void pump()
    {
        MSG m;
        while (PeekMessage(&m, nullptr, 0, 0, PM_NOREMOVE))
            app_pump_messages();
    }
    void key(Uint32 type, SDL_Scancode scancode, SDL_Keycode symbol)
    {
        SDL_Event e = {};
        e.type = type;
        e.key.windowID = SDL_GetWindowID(win32_sdl_window(hwnd));
        e.key.keysym.scancode = scancode;
        e.key.keysym.sym = symbol;
        SDL_PushEvent(&e);
        pump();
    }
    void mouse_to(int x)
    {
        SDL_Event e = {};
        e.type = SDL_MOUSEMOTION;
        e.motion.windowID = SDL_GetWindowID(win32_sdl_window(hwnd));
        e.motion.x = x;
        e.motion.y = 10;
        SDL_PushEvent(&e);
        pump();
    }
};

TEST_F(HeroAtTheKeyboard, KeysAndTheMouseReachTheScript)
{
    hero->self.Angle = 0.0f;
    mouse_x_previous = mouse_x;
    key(SDL_KEYDOWN, SDL_SCANCODE_RIGHT, SDLK_RIGHT);
    frame();
    frame();
    EXPECT_FLOAT_EQ(hero->self.Angle, 6.0f);
    key(SDL_KEYUP, SDL_SCANCODE_RIGHT, SDLK_RIGHT);

    key(SDL_KEYDOWN, SDL_SCANCODE_UP, SDLK_UP);
    hero->self.Angle = 0.0f;
    frame();
    EXPECT_EQ(hero->self.State, CHAR_WALK);
    EXPECT_NEAR(hero->self.Coo.x, 0.04f, 1e-5f);
    key(SDL_KEYUP, SDL_SCANCODE_UP, SDLK_UP);

    key(SDL_KEYDOWN, SDL_SCANCODE_SPACE, SDLK_SPACE);
    frame();
    EXPECT_EQ(hero->self.State, CHAR_HIT);
    key(SDL_KEYUP, SDL_SCANCODE_SPACE, SDLK_SPACE);
    for (int k = 0; k < 100 && hero->self.State == CHAR_HIT; k++)
        frame();
    EXPECT_EQ(hero->self.State, CHAR_IDLE);

    // A move of the mouse to the right turns the hero in one frame only.
    const float angle = hero->self.Angle;
    mouse_to(mouse_x - 50 + 100);
    frame();
    frame();
    EXPECT_FLOAT_EQ(hero->self.Angle, angle + 3.0f);
    frame();
    EXPECT_EQ(hero->self.State, CHAR_IDLE);
}

}  // namespace
