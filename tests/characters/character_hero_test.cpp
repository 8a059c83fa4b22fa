// The first playable hero: a hero definition with its MD2 body, colour and
// bump pictures and a LOOP that reads the player's keys through the control
// natives, created in a room and driven frame by frame through the character
// update; then the same hero at the keyboard and on screen, its input arriving
// as SDL events through the window procedure and every frame drawn on the
// real (offscreen) device.
#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/app_shell.h"
#include "base/app_state.h"
#include "base/png.h"
#include "characters/character_animation.h"
#include "characters/character_create.h"
#include "characters/character_natives_control.h"
#include "characters/character_type.h"
#include "characters/character_update.h"
#include "gamerender/character_draw.h"
#include "gamerender/visibility.h"
#include "render/device.h"
#include "render/renderer_services.h"
#include "tests/characters/character_fixtures.h"
#include "tests/characters/character_level_fixture.h"
#include "tests/render/renderer_fixture.h"
#include "world/camera.h"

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

const char *const hero_file = "data/hero/hero.txt";
const float hero_turn_step = 3.0f;   // the LOOP's turn per frame-time unit
const float hero_walk_step = 0.04f;  // the distance step(DT) covers per unit
const int hero_attack_frames = 6;    // CATTACK

// The hero's figure in MD2 units (x ahead, y to the side, z up; 20 to an
// engine unit): a torso box and an arm box beside it. Its frames differ where
// a picture tells them apart: the run frames lean the figure forward, the
// attack frames hold the arm out ahead at shoulder height, further and further.
struct HeroPose {
    const char *name;
    int lean;   // how far the top of the figure leans ahead
    int reach;  // how far the held-out arm passes the torso; 0 lets it hang
    int lift;   // how far the whole figure rises
};
const HeroPose hero_poses[] = {
    {"stand01", 0, 0, 0}, {"stand02", 0, 0, 0},  {"run1", 8, 0, 0},     {"run2", 12, 0, 0},
    {"attack1", 0, 6, 0}, {"attack2", 0, 12, 0}, {"attack3", 0, 18, 0}, {"attack4", 0, 24, 0},
    {"attack5", 0, 24, 0}, {"attack6", 0, 24, 0}, {"pain1", -6, 0, 0},   {"jump1", 0, 0, 4},
    {"jump2", 0, 0, 8},   {"death1", 16, 0, 0},  {"death2", 24, 0, 0},
};

// The eight corners of a box, corner i at (x[i & 1], y[i >> 1 & 1], z[i >> 2]),
// sheared ahead by lean at the figure's full height.
void add_box(std::vector<uint8_t> *xyz, const int (&x)[2], const int (&y)[2], const int (&z)[2], int lean)
{
    for (int i = 0; i < 8; i++) {
        const int h = z[i >> 2];
        xyz->push_back(static_cast<uint8_t>(x[i & 1] + lean * h / 36));
        xyz->push_back(static_cast<uint8_t>(y[(i >> 1) & 1]));
        xyz->push_back(static_cast<uint8_t>(h));
    }
}

// The twelve outward triangles of the box whose corners start at vertex base,
// each with texture coordinate 0 at its three corners.
void add_box_triangles(std::vector<uint16_t> *triangles, uint16_t base)
{
    static const uint16_t faces[12][3] = {{0, 2, 3}, {0, 3, 1}, {4, 5, 7}, {4, 7, 6}, {0, 4, 6}, {0, 6, 2},
                                          {1, 3, 7}, {1, 7, 5}, {0, 1, 5}, {0, 5, 4}, {2, 6, 7}, {2, 7, 3}};
    for (const auto &f : faces) {
        for (uint16_t v : f)
            triangles->push_back(static_cast<uint16_t>(base + v));
        triangles->insert(triangles->end(), {0, 0, 0});
    }
}

Md2WriterModel hero_figure()
{
    Md2WriterModel m;
    m.skin_width = m.skin_height = 8;
    m.vertex_count = 16;
    m.st = {4, 4};
    add_box_triangles(&m.triangles, 0);
    add_box_triangles(&m.triangles, 8);
    for (const HeroPose &p : hero_poses) {
        Md2WriterFrame f;
        f.name = p.name;
        for (float &s : f.scale)
            s = 0.05f;
        f.translate[0] = f.translate[1] = -0.8f;  // the torso centred on the origin
        add_box(&f.xyz, {10, 22}, {10, 22}, {p.lift, 36 + p.lift}, p.lean);
        if (p.reach > 0)
            add_box(&f.xyz, {14, 22 + p.reach}, {22, 26}, {26 + p.lift, 30 + p.lift}, p.lean);
        else
            add_box(&f.xyz, {14, 18}, {22, 26}, {12 + p.lift, 30 + p.lift}, p.lean);
        m.frames.push_back(f);
    }
    return m;
}

// The hero's skin colour (R, G, B).
const uint8_t hero_skin[3] = {220, 80, 40};

// An 8 x 8 picture of one colour.
void write_picture(const std::string &path, uint8_t r, uint8_t g, uint8_t b)
{
    std::vector<uint8_t> pixels;
    for (int i = 0; i < 8 * 8; i++)
        pixels.insert(pixels.end(), {r, g, b, 255});
    ImageBuffer image;
    image.pixels = pixels.data();
    image.width = image.height = 8;
    ASSERT_TRUE(png_write_rgb(path.c_str(), &image));
}

// The hero's files in the working folder, as a game's data folder holds them:
// the definition (CR LF, one keyword a line), the MD2 body, the colour and
// the (flat) bump pictures.
void write_hero_files(const std::string &dir)
{
    const std::string data =
        "SCALE=1000\nVIE=100\nNON_PLAYER=0\nNO_TESSELATE=1\nATTACKPOSE=1\n"
        "FICHIER_MD2=\"data/hero/hero.md2\"\nFICHIER_IMAGE=\"data/hero/hero\"\n"
        "FICHIER_BUMP=\"data/hero/hero_bump\"\n"
        "ANIM:0\n{\nSTAND=\"stand\"\nCSTAND=2\nRUN=\"run\"\nCRUN=2\nATTACK=\"attack\"\nCATTACK=6\n"
        "HURT=\"pain\"\nCHURT=1\nJUMP=\"jump\"\nCJUMP=2\nDEATH=\"death\"\nCDEATH=2\nCSURF=1\n}\n";
    std::filesystem::create_directories(dir + "/data/hero");
    test_write_file(dir + "/" + hero_file, character_test::crlf("DATA\n{\n" + data + "}\n" + hero_program));
    test_write_file(dir + "/data/hero/hero.md2", md2_writer::write(hero_figure()));
    write_picture(dir + "/data/hero/hero.png", hero_skin[0], hero_skin[1], hero_skin[2]);
    write_picture(dir + "/data/hero/hero_bump.png", 128, 128, 128);
}

class PlayableHero : public CharacterLevelTest, public character_test::CharacterFilesHelper {
protected:
    CharacterInstance *hero = nullptr;
    std::unique_ptr<TestWorkingDir> in_data_folder;

    void SetUp() override
    {
        CharacterLevelTest::SetUp();
        open();
        in_data_folder = std::make_unique<TestWorkingDir>(dir);
        open_hall();
        before_hero();
        if (HasFatalFailure())
            return;
        write_hero_files(dir);
        ASSERT_TRUE(char_load_type(hero_file));
        hero = char_instance_new();
        hero->self.Coo = {0, 0, 0};
        ASSERT_EQ(char_create_counted(hero_file, hero), 0);
    }
    // What a test sets up before the hero is loaded and created.
    virtual void before_hero() {}
    void TearDown() override
    {
        for (int32_t &k : key_states)
            k = 0;
        CharacterLevelTest::TearDown();
        char_release_shared_effects();
        close();
        in_data_folder.reset();
    }
    void frame()
    {
        char_update(hero);
        mouse_x_previous = mouse_x;  // the frame loop's end of frame
    }
    // Whether both keyframe slots show frames of the animation whose first
    // frame is first and whose frame count is count.
    bool showing(int32_t first, int32_t count) const
    {
        const int32_t a = hero->anim_first_frames[first];
        return a >= 0 && hero->frame_a >= a && hero->frame_a < a + count && hero->frame_b >= a &&
               hero->frame_b < a + count;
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
    EXPECT_TRUE(showing(FIRST_RUN, 2));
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

// A screenshot read back: RGBA rows from the top.
struct Picture {
    std::vector<uint8_t> rgba;
    int width = 0, height = 0;
    const uint8_t *at(int x, int y) const { return &rgba[(static_cast<size_t>(y) * width + x) * 4]; }
};

// A rectangle of the screen in pixels.
struct ScreenBox {
    float left = 1e9f, top = 1e9f, right = -1e9f, bottom = -1e9f;
    bool holds(int x, int y, float margin) const
    {
        return x + 0.5f >= left - margin && x + 0.5f <= right + margin && y + 0.5f >= top - margin &&
               y + 0.5f <= bottom + margin;
    }
};

// The same hero at the keyboard and on screen: the window procedure fills the
// input state from SDL events, and every frame runs as the game's frame loop
// runs it for a character (update, the visibility walk that places it, the
// animation pass that uploads its pose) and draws it in front of the camera
// with the character draw, lit by the two lights of its one room.
class HeroAtTheKeyboard : public PlayableHero {
protected:
    static constexpr int width = 320, height = 240;
    static constexpr uint32_t background = 0x203048;  // 0xRRGGBB
    RendererState *s = &renderer_state;
    HWND hwnd = nullptr;
    int pointer_x = width / 2;  // in the window
    uint8_t room_sees_itself = 1;
    float saved_ambient[4] = {};
    float saved_fade_distance = 0.0f;

    void before_hero() override
    {
        win32_reset_windows();
        WNDCLASS wc = {};
        wc.lpfnWndProc = app_window_proc;
        wc.lpszClassName = APP_WINDOW_TITLE;
        RegisterClass(&wc);
        hwnd = CreateWindowEx(0, APP_WINDOW_TITLE, APP_WINDOW_TITLE, WS_OVERLAPPEDWINDOW, 50, 50, width, height,
                              nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(hwnd, nullptr);
        pump();

        renderer_test_reset_globals();
        s->window = hwnd;
        s->screen_width = width;
        s->screen_height = height;
        s->stencil = 1;
        ASSERT_TRUE(r3d_create_device_windowed(s));
        r3d_install_services();

        // The room sees itself, holds two lights near the hero and a dim
        // ambient light.
        Mesh *room = scene.first_set[0];
        room->slots[1] = 0;
        room->slots[2] = 1;
        scene.visibility = &room_sees_itself;
        for (int k = 0; k < 4; k++)
            saved_ambient[k] = scene.ambient_colour_a[k];
        saved_fade_distance = scene.light_fade_distance;
        scene.light_fade_distance = 50.0f;
        for (int k = 0; k < 3; k++)
            scene.ambient_colour_a[k] = 0.35f;
        light(0, {0.5f, -1.5f, -4.0f}, 0.8f);
        light(1, {3.0f, -3.0f, -2.0f}, 0.4f);
        s->light_count = 2;

        // A camera 6 units before the hero, looking at its middle; the first
        // animation pass sets its matrices, as every later one does again.
        const float fov = 60.0f * 3.14159265f / 180.0f;
        s->focal = static_cast<float>(height) / (2.0f * std::tan(fov * 0.5f));
        const float eye[3] = {0.5f, -1.0f, -6.0f}, target[3] = {0.5f, -1.0f, 0.0f};
        for (int k = 0; k < 3; k++)
            camera_position[k] = eye[k], view_target[k] = target[k];
        char_animation_pass();
        const float *p = s->projection.m;
        view_window[0] = -1.0f / p[0], view_window[1] = 1.0f / p[0];
        view_window[2] = -1.0f / p[5], view_window[3] = 1.0f / p[5];
    }
    void TearDown() override
    {
        PlayableHero::TearDown();
        scene.visibility = nullptr;
        for (int k = 0; k < 4; k++)
            scene.ambient_colour_a[k] = saved_ambient[k];
        scene.light_fade_distance = saved_fade_distance;
        r3d_release_device(s);
        r3d_globals_destroy(s);
        d3d9_reset_hooks();
        win32_reset_windows();
    }
    void light(int32_t slot, Vec3 at, float brightness)
    {
        LightSlot &l = s->lights[slot];
        l.position[0] = at.x, l.position[1] = at.y, l.position[2] = at.z;
        l.colour[0] = l.colour[1] = l.colour[2] = brightness;
        l.range = 30.0f;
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
    // Moves the pointer by dx pixels across the window.
    void mouse_by(int dx)
    {
        pointer_x += dx;
        SDL_Event e = {};
        e.type = SDL_MOUSEMOTION;
        e.motion.windowID = SDL_GetWindowID(win32_sdl_window(hwnd));
        e.motion.x = pointer_x;
        e.motion.y = 10;
        SDL_PushEvent(&e);
        pump();
    }

    // One frame: the input, the update, the placement, the pose, the picture.
    void drawn_frame()
    {
        pump();
        char_update(hero);
        draw_compute_visible_objects();
        char_animation_pass();
        ASSERT_TRUE(r3d_begin_frame(s));
        s->device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, background, 1.0f, 0);
        draw_character(hero, hero->room_light_1, hero->room_light_2, -1);
        r3d_end_frame(s);
        mouse_x_previous = mouse_x;
    }

    // The back buffer through the game's screenshot, read back from its file.
    Picture screenshot(const char *name)
    {
        Picture p;
        EXPECT_TRUE(r3d_screenshot(s, name));
        ImageBuffer image;
        const std::string file = std::string(name) + "0000.png";
        if (!png_read_file(file.c_str(), &image, 0) || image.grey) {
            ADD_FAILURE() << "cannot read " << file;
            std::free(image.pixels);
            return p;
        }
        p.width = image.width;
        p.height = image.height;
        p.rgba.assign(image.pixels, image.pixels + static_cast<size_t>(image.width) * image.height * 4);
        std::free(image.pixels);
        return p;
    }

    // Where the hero's figure lands on screen when posed between keyframes a
    // and b with weight w of b: the bounds of its vertices carried through its
    // world matrix and the device's view and projection, as the draw's WORLD
    // and VIEWPROJ carry them.
    ScreenBox projected_box(int32_t a, int32_t b, float w) const
    {
        const Mesh *m = hero->model;
        const Matrix4 world = character_world_matrix(hero, true);
        D3DMATRIX view, projection;
        s->device->GetTransform(D3DTS_VIEW, &view);
        s->device->GetTransform(D3DTS_PROJECTION, &projection);
        const float *const steps[] = {world.m, &view.m[0][0], &projection.m[0][0]};
        ScreenBox box;
        for (int32_t v = 0; v < m->vertex_count; v++) {
            const float *fa = m->frames[a] + MESH_FRAME_FLOATS * v, *fb = m->frames[b] + MESH_FRAME_FLOATS * v;
            float p[4] = {fa[0] * (1 - w) + fb[0] * w, fa[1] * (1 - w) + fb[1] * w, fa[2] * (1 - w) + fb[2] * w, 1};
            for (const float *t : steps) {
                float q[4];
                for (int c = 0; c < 4; c++)
                    q[c] = p[0] * t[c] + p[1] * t[4 + c] + p[2] * t[8 + c] + p[3] * t[12 + c];
                std::copy(q, q + 4, p);
            }
            const float x = (p[0] / p[3] + 1.0f) * 0.5f * width, y = (1.0f - p[1] / p[3]) * 0.5f * height;
            box.left = std::min(box.left, x), box.right = std::max(box.right, x);
            box.top = std::min(box.top, y), box.bottom = std::max(box.bottom, y);
        }
        return box;
    }
    // The pose the last animation pass uploaded.
    ScreenBox shown_box() const
    {
        return projected_box(hero->uploaded_a, hero->uploaded_b, hero->render_objects[CHAR_ROBJ_MODEL].tween_factor);
    }
    // The first standing frame at the hero's place.
    ScreenBox standing_box() const
    {
        const int32_t stand = hero->anim_first_frames[FIRST_STAND];
        return projected_box(stand, stand, 0.0f);
    }

    static bool is_background(const uint8_t *p)
    {
        const int rgb[3] = {(int)(background >> 16) & 0xFF, (int)(background >> 8) & 0xFF, (int)background & 0xFF};
        for (int k = 0; k < 3; k++)
            if (std::abs(p[k] - rgb[k]) > 2)
                return false;
        return true;
    }
    // The skin's hue, lit: red well above green and blue.
    static bool is_hero(const uint8_t *p) { return p[0] > p[1] + 30 && p[0] > p[2] + 30; }

    // The picture shows the background everywhere outside the box, and the
    // hero's colour over a good part of it (the held-out arm leaves most of
    // its box empty); returns how many hero pixels lie
    // right of `beyond` (the far edge of another pose's box).
    int expect_hero_in(const Picture &p, const ScreenBox &box, float beyond)
    {
        int outside = 0, inside = 0, past = 0, area = 0;
        for (int y = 0; y < p.height; y++)
            for (int x = 0; x < p.width; x++) {
                const uint8_t *c = p.at(x, y);
                if (!box.holds(x, y, 2.0f)) {
                    outside += is_background(c) ? 0 : 1;
                    continue;
                }
                area += box.holds(x, y, 0.0f) ? 1 : 0;
                inside += is_hero(c) ? 1 : 0;
                past += is_hero(c) && x > beyond + 2.0f ? 1 : 0;
            }
        EXPECT_EQ(outside, 0) << "only the background outside the hero's box";
        EXPECT_GT(area, 400) << "the hero is large enough to judge";
        EXPECT_GT(inside, area / 4) << "the hero's colour fills a good part of its box";
        return past;
    }
};

TEST_F(HeroAtTheKeyboard, TurnsRunsAttacksAndStandsOnScreen)
{
    ASSERT_EQ(hero->kind, CHAR_KIND_PLAYER);
    ASSERT_GE(hero->texture, 0) << "the colour picture became a texture";
    ASSERT_GE(hero->bump_texture, 0) << "the bump picture became a texture";
    EXPECT_EQ(hero->render_objects[CHAR_ROBJ_SMOOTH].effect, character_shared_effects[1]->effect) << "the drawn body";
    EXPECT_EQ(hero->room_light_1, 0);
    EXPECT_EQ(hero->room_light_2, 1);
    hero->self.Angle = 0.0f;
    mouse_by(0);
    mouse_x_previous = mouse_x;
    drawn_frame();
    ASSERT_TRUE(hero->visible) << "the visibility walk sees the hero";
    EXPECT_EQ(hero->self.State, CHAR_IDLE);

    // Holding Right turns it by the script's step every frame.
    key(SDL_KEYDOWN, SDL_SCANCODE_RIGHT, SDLK_RIGHT);
    for (int k = 1; k <= 2; k++) {
        drawn_frame();
        EXPECT_FLOAT_EQ(hero->self.Angle, k * hero_turn_step);
    }
    key(SDL_KEYUP, SDL_SCANCODE_RIGHT, SDLK_RIGHT);

    // Holding Up runs it along its heading, in its run frames: mid-run the
    // picture shows the leaning figure where its pose projects, past where a
    // standing one would end.
    const float heading = hero->self.Angle * 3.14159265f / 180.0f;
    const Vec3 start = hero->self.Coo;
    key(SDL_KEYDOWN, SDL_SCANCODE_UP, SDLK_UP);
    for (int k = 1; k <= 6; k++) {
        drawn_frame();
        EXPECT_EQ(hero->self.State, CHAR_WALK);
        EXPECT_TRUE(showing(FIRST_RUN, 2)) << "frame " << k;
        const float d = k * hero_walk_step * DT;
        EXPECT_NEAR(hero->self.Coo.x, start.x + d * std::cos(heading), 1e-4f);
        EXPECT_NEAR(hero->self.Coo.z, start.z + d * std::sin(heading), 1e-4f);
        EXPECT_NEAR(hero->self.Coo.y, start.y, 1e-3f);
    }
    {
        SCOPED_TRACE("mid-run");
        const Picture running = screenshot("running");
        EXPECT_GT(expect_hero_in(running, shown_box(), standing_box().right), 50) << "the figure leans ahead";
    }
    key(SDL_KEYUP, SDL_SCANCODE_UP, SDLK_UP);

    // Space attacks: HIT through the attack frames, the arm held further out,
    // and IDLE again once the animation has run its frames.
    key(SDL_KEYDOWN, SDL_SCANCODE_SPACE, SDLK_SPACE);
    drawn_frame();
    key(SDL_KEYUP, SDL_SCANCODE_SPACE, SDLK_SPACE);
    int32_t last_frame = -1;
    int hit_frames = 0;
    bool pictured = false;
    while (hero->self.State == CHAR_HIT && hit_frames < 200) {
        EXPECT_TRUE(showing(FIRST_ATTACK, hero_attack_frames)) << "frame " << hit_frames;
        EXPECT_TRUE(hero->anim_frame == last_frame || hero->anim_frame == last_frame + 1)
            << "the attack runs through its frames in order";
        last_frame = hero->anim_frame;
        if (hero->anim_frame == 4 && !pictured) {
            SCOPED_TRACE("mid-attack");
            pictured = true;
            const Picture striking = screenshot("striking");
            EXPECT_GT(expect_hero_in(striking, shown_box(), standing_box().right), 50) << "the arm is held out";
        }
        drawn_frame();
        hit_frames++;
    }
    EXPECT_TRUE(pictured);
    EXPECT_EQ(last_frame, hero_attack_frames - 1) << "the attack ends after its last frame";
    EXPECT_EQ(hero->self.State, CHAR_IDLE);

    // A mouse move to the right turns it in the next frame only, one to the
    // left turns it back.
    const float angle = hero->self.Angle;
    mouse_by(40);
    drawn_frame();
    EXPECT_FLOAT_EQ(hero->self.Angle, angle + hero_turn_step);
    drawn_frame();
    EXPECT_FLOAT_EQ(hero->self.Angle, angle + hero_turn_step);
    mouse_by(-40);
    drawn_frame();
    EXPECT_FLOAT_EQ(hero->self.Angle, angle);

    // Every key released: it stands in its STAND frames, drawn upright.
    drawn_frame();
    EXPECT_EQ(hero->self.State, CHAR_IDLE);
    EXPECT_TRUE(showing(FIRST_STAND, 2));
    SCOPED_TRACE("standing");
    const Picture standing = screenshot("standing");
    EXPECT_EQ(expect_hero_in(standing, shown_box(), standing_box().right), 0);
}

}  // namespace
