// The whole game played from its entry point on the generated tree (see
// end_to_end_play.h): level 1 played to its end, the credits, level 0 for a
// while, keys pressed before a level's arrival page is up, the loading
// screen's texts whichever way it is reached, and screenshots of what a
// player sees on the way.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/png.h"
#include "end_to_end_play.h"
#include "game/frame_loop.h"
#include "gamedata/game_settings.h"
#include "gamerender/tutorial.h"
#include "gamerender/view_project.h"
#include "geometry/mesh_flags.h"
#include "physics/physics_body.h"
#include "platform/d3d9_hooks.h"
#include "render/device.h"
#include "render/renderer_state.h"
#include "scene/scene_record.h"
#include "tools/sample_data/sample_levels.h"
#include "world/camera.h"
#include "world/fireballs.h"
#include "world/particles.h"
#include "world/static_arrays.h"
#include "world/wo_tags.h"

namespace {

// ---- Screenshots ----

struct Shot {
    int32_t width = 0, height = 0;
    std::vector<uint8_t> rgb;
    bool empty() const { return rgb.empty(); }
    const uint8_t *at(int32_t x, int32_t y) const { return &rgb[(static_cast<size_t>(y) * width + x) * 3]; }
};

// The last presented frame, as the game's own screenshot key saves it: the
// back buffer keeps it until the next frame clears it.
Shot capture(const char *name)
{
    const std::string prefix = std::string(captures_path) + name;
    Shot shot;
    if (!r3d_screenshot(&renderer_state, prefix.c_str()))
        return shot;
    char file[1200];
    r3d_screenshot_name(file, sizeof file, prefix.c_str(), 0);
    ImageBuffer image;
    const bool read = png_read_file(file, &image, 0);
    // The game numbers its screenshots past those already saved: without the
    // file, a later capture under the same name is read from number 0 again.
    std::remove(file);
    if (!read)
        return shot;
    shot.width = image.width;
    shot.height = image.height;
    shot.rgb.resize(static_cast<size_t>(image.width) * image.height * 3);
    for (size_t i = 0; i < static_cast<size_t>(image.width) * image.height; ++i)
        std::memcpy(&shot.rgb[i * 3], &image.pixels[i * 4], 3);
    std::free(image.pixels);
    return shot;
}

struct Rect {
    int32_t x0, y0, x1, y1;
};

struct ScreenPoint {
    float x, y;
};

// Pixels of the rectangle for which `test` holds.
int32_t count_pixels(const Shot &s, Rect r, const std::function<bool(const uint8_t *)> &test)
{
    int32_t n = 0;
    for (int32_t y = std::max(0, r.y0); y < std::min(s.height, r.y1); ++y)
        for (int32_t x = std::max(0, r.x0); x < std::min(s.width, r.x1); ++x)
            n += test(s.at(x, y)) ? 1 : 0;
    return n;
}

// Distinct colours, each quantised to 4 bits per channel.
int32_t colour_count(const Shot &s, Rect r)
{
    std::vector<bool> seen(4096);
    int32_t n = 0;
    count_pixels(s, r, [&](const uint8_t *p) {
        const int32_t key = (p[0] >> 4) << 8 | (p[1] >> 4) << 4 | (p[2] >> 4);
        if (!seen[key]) {
            seen[key] = true;
            ++n;
        }
        return false;
    });
    return n;
}

struct Mean {
    double r = 0, g = 0, b = 0;
    int32_t n = 0;
};

Mean mean_colour(const Shot &s, Rect r)
{
    Mean m;
    count_pixels(s, r, [&](const uint8_t *p) {
        m.r += p[0], m.g += p[1], m.b += p[2], ++m.n;
        return false;
    });
    if (m.n)
        m.r /= m.n, m.g /= m.n, m.b /= m.n;
    return m;
}

// The mean colour of a picture file as drawn over black: each pixel weighted
// by its alpha.
Mean picture_mean_over_black(const char *path)
{
    Mean m;
    ImageBuffer image;
    if (!png_read_file(path, &image, 6) || image.grey)
        return m;
    const size_t n = static_cast<size_t>(image.width) * image.height;
    for (size_t i = 0; i < n; ++i) {
        const uint8_t *p = &image.pixels[i * 4];
        const double a = p[3] / 255.0;
        m.r += p[0] * a, m.g += p[1] * a, m.b += p[2] * a;
    }
    m.n = static_cast<int32_t>(n);
    m.r /= n, m.g /= n, m.b /= n;
    std::free(image.pixels);
    return m;
}

::testing::AssertionResult colours_near(const Mean &a, const Mean &b, double tolerance)
{
    if (std::fabs(a.r - b.r) <= tolerance && std::fabs(a.g - b.g) <= tolerance && std::fabs(a.b - b.b) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << a.r << ", " << a.g << ", " << a.b << ") against (" << b.r << ", "
                                         << b.g << ", " << b.b << ")";
}

bool bright(const uint8_t *p)
{
    return p[0] + p[1] + p[2] > 360;
}

// The level's texts (messages, tutorial) are drawn in (1, 0.8, 0): bright
// gold with no blue.
bool gold_text(const uint8_t *p)
{
    return p[0] > 140 && p[1] > 100 && p[2] < 40 && p[0] >= p[1];
}

// Pixels that differ by more than a little between two pictures of one size.
int32_t changed_pixels(const Shot &a, const Shot &b, Rect r)
{
    int32_t n = 0;
    for (int32_t y = std::max(0, r.y0); y < std::min(a.height, r.y1); ++y)
        for (int32_t x = std::max(0, r.x0); x < std::min(a.width, r.x1); ++x) {
            const uint8_t *p = a.at(x, y), *q = b.at(x, y);
            n += std::abs(p[0] - q[0]) + std::abs(p[1] - q[1]) + std::abs(p[2] - q[2]) > 60 ? 1 : 0;
        }
    return n;
}

int32_t area(Rect r)
{
    return (r.x1 - r.x0) * (r.y1 - r.y0);
}

// What the yard shows of its guard, lamp and banner.
struct YardState {
    bool guard = false;
    bool lamp_lit = false;
    std::vector<Vec3> banner;   // the positions of the banner's bodies
};

YardState yard_state()
{
    YardState y;
    for (int32_t i = 0; i < character_count; ++i) {
        const CharacterInstance *c = character_instances[i];
        if (c && c->kind == CHAR_KIND_NON_PLAYER && c->name && std::strstr(c->name, "guard") && c->self.Vie > 0.0f)
            y.guard = true;
    }
    for (int32_t i = 0; i < scene.second_count; ++i) {
        const Mesh *m = scene.second_set[i];
        if (!m)
            continue;
        if (m->tag_text && std::strstr(m->tag_text, "LIGHT TOP"))
            y.lamp_lit = m->light_range > 0.0f;
        // The banner, and the bones its chain set-up added (without a tag).
        if (!m->tag_text || std::strstr(m->tag_text, "WIND"))
            y.banner.push_back(wo_bodies[i].position);
    }
    return y;
}


struct Shots {
    Shot menu, heroes, level, start_box, level_end;
    bool story_shown = false;  // on the way from the heroes to the level
};

// The menu, faded in, in a screenshot.
void capture_the_menu(InputScript &s, Shots &shots)
{
    s.then("the menu faded in", menu_idle)
        .then("the menu drawn whole", menu_idle, [&] { shots.menu = capture("menu"); });
}

// From the menu's first line: Play, and a screenshot of the hero selection
// once it has faded in.
void enter_the_hero_selection(InputScript &s, Shots &shots)
{
    s.then("Return on Play", [] { return menu_idle_at(0); }, [&s] { s.tap(SDL_SCANCODE_RETURN); })
        .then("the hero selection faded in", hero_selection_idle)
        .then("the hero selection drawn whole", hero_selection_idle, [&] { shots.heroes = capture("heroes"); });
}

// From the menu into level 1, as far as the hero walking along the hall:
// start level 1 on the start-level line, Play, the first heroine, the arrival
// view and the tutorial's START box dismissed, Up held. Screenshots of the
// menu, the hero selection and the level on the way.
void walk_into_level_one(InputScript &s, Shots &shots)
{
    capture_the_menu(s, shots);
    for (int32_t line = 0; line < 3; ++line)
        s.then("Down to menu line " + std::to_string(line + 1), [line] { return menu_idle_at(line); },
               [&s] { s.tap(SDL_SCANCODE_DOWN); });
    s.then("Right on the start-level line", [] { return menu_idle_at(3); }, [&s] { s.tap(SDL_SCANCODE_RIGHT); })
        .then("start level 1 chosen", [] { return menu_idle_at(3) && menu_state.start_level == 1; },
              [&s] { s.tap(SDL_SCANCODE_UP); });
    for (int32_t line = 2; line > 0; --line)
        s.then("Up to menu line " + std::to_string(line - 1), [line] { return menu_idle_at(line); },
               [&s] { s.tap(SDL_SCANCODE_UP); });
    enter_the_hero_selection(s, shots);
    s.then("Return on the hero selection's play line", hero_selection_idle, [&s] { s.tap(SDL_SCANCODE_RETURN); })
        .then("level 1's page shown", arrival_page_shown, [&s] { s.tap(SDL_SCANCODE_SPACE); },
              [&shots] { shots.story_shown = shots.story_shown || story_line_count > 0; })
        .then("the tutorial's START box", [] { return in_level() && !level_loop.arrival_view && message_shown; })
        .then("the START box drawn", [] { return message_shown; },
              [&] {
                  shots.start_box = capture("start_box");
                  s.tap(SDL_SCANCODE_SPACE);
              })
        .then("the START box dismissed", [] { return in_level() && !message_shown && tutorial_step == 0; },
              [] { send_key(SDL_SCANCODE_UP, true); })
        .then("the hero walking, the status panel shown",
              [] { return !message_shown && !level_message_shown && hero() && hero()->self.Coo.x > 3.0f; })
        .then("a screenshot of the level", [] { return !message_shown && !level_message_shown; },
              [&] { shots.level = capture("level"); });
}

// Two pictures of the scrolling credits and the scroll position of each.
struct CreditShots {
    Shot first, later;
    float first_scroll = 0.0f, later_scroll = 0.0f;
    int32_t first_frame = 0;
};

// From the menu's first line: Credits, two pictures ten frames apart, Enter
// ends the screen and the menu comes back.
void visit_credits(InputScript &s, CreditShots &c)
{
    s.then("Down to Options", [] { return menu_idle_at(0); }, [&s] { s.tap(SDL_SCANCODE_DOWN); })
        .then("Down to Credits", [] { return menu_idle_at(1); }, [&s] { s.tap(SDL_SCANCODE_DOWN); })
        .then("Return on Credits", [] { return menu_idle_at(2); }, [&s] { s.tap(SDL_SCANCODE_RETURN); })
        .then("the credits faded in",
              [] { return menu_state.screen == MENU_SCREEN_CREDITS && screen_fade >= 1.0f; })
        .then("a first picture of the credits", [] { return true; },
              [&] {
                  c.first = capture("credits");
                  c.first_scroll = screen_scroll;
                  c.first_frame = s.frame();
              })
        .then("a later picture of the credits", [&] { return s.frame() >= c.first_frame + 10; },
              [&] {
                  c.later = capture("credits_later");
                  c.later_scroll = screen_scroll;
                  s.tap(SDL_SCANCODE_RETURN);
              })
        .then("back at the menu from the credits", menu_idle);
}

// The first credit line as the last frame drew it (the scroll position
// before that frame's step), in the line's colour around a third of the
// width: there in both pictures, and gone from its earlier place.
void check_credits(const CreditShots &c)
{
    ASSERT_FALSE(c.first.empty());
    ASSERT_FALSE(c.later.empty());
    const int32_t W = c.first.width;
    const float step = kFrameUnits * 0.5f;
    const auto line_text = [](const uint8_t *p) { return p[0] > 160 && p[1] > 100 && p[2] < 120 && p[0] > p[1]; };
    // The upper half of the line's capitals, below the glyphs' top margin.
    const auto first_line = [&](float scroll) {
        const int32_t y = int32_t(scroll + step);
        return Rect{W / 3 - 120, y + 5, W / 3 + 120, y + 15};
    };
    EXPECT_LT(c.later_scroll, c.first_scroll - 20.0f) << "the lines scroll up";
    const int32_t before = count_pixels(c.first, first_line(c.first_scroll), line_text);
    EXPECT_GT(before, 40);
    EXPECT_GT(count_pixels(c.later, first_line(c.later_scroll), line_text), 40);
    EXPECT_LT(count_pixels(c.later, first_line(c.first_scroll), line_text), before / 2)
        << "the line has left its earlier place";
}

Rect title_rectangle(int32_t W)
{
    const float t = static_cast<float>(W) * 280.0f / 640.0f;
    return {int32_t(W - 1.2f * t) + 4, int32_t(0.1f * t) + 4, int32_t(W - 0.1f * t) - 4, int32_t(t) - 4};
}

}  // namespace

// From the menu to the end of level 1 and back: Up held to the end trigger,
// the level-end message, its fade and the menu again with its music; the
// credits scroll; Quit.
TEST_F(EndToEnd, PlaysLevelOneShowsTheCreditsAndQuits)
{
    InputScript s;
    Shots shots;
    CreditShots credits;
    bool menu_music_at_start = false, music_back = false, cache_written = false;
    const std::string cache = root_ + "/inst/Levels/hall.pvs";
    int32_t boxes = 0;
    float end_distance = -1.0f, dismiss_distance = -1.0f;

    s.then("the game started", [] { return front_end_loop == FRONT_END_MENU; },
           [&] { menu_music_at_start = menu_music_playing(); });
    walk_into_level_one(s, shots);
    // The first step's box is dismissed on the way; the last one's stays up
    // while the hero walks on to the end, under the level-end message.
    bool box_kept = false, view_kept = false;
    YardState hall;
    s.then("the level-end message", level_end_message_shown,
           [&] {
               cache_written = std::filesystem::exists(cache);
               const CharacterInstance *h = hero();
               end_distance = h ? std::fabs(h->self.Coo.x - kSampleHallTriggerX) : -1.0f;
               send_key(SDL_SCANCODE_UP, false);
           },
           [&] {
               if (message_shown && tutorial_step == 0) {
                   ++boxes;
                   s.tap(SDL_SCANCODE_SPACE);
               }
           })
        .then("the level-end message drawn", level_end_message_shown,
              [&] {
                  shots.level_end = capture("level_end");
                  box_kept = message_shown == 1;
                  hall = yard_state();
              })
        // The trigger has no memory: while the heroine stands in its range
        // it ends the level again on every frame. She stands there while
        // Enter takes the message down, and the fade runs all the same.
        .then("Enter on the level-end message, the heroine still in the trigger's range",
              [&s, first = 0]() mutable {
                  first = first ? first : s.frame();
                  return level_end_message_shown() && s.frame() >= first + 5;
              },
              [&] {
                  dismiss_distance = hero() ? std::fabs(hero()->self.Coo.x - kSampleHallTriggerX) : -1.0f;
                  s.tap(SDL_SCANCODE_RETURN);
              })
        // Enter takes the level's message down, and does nothing more: the
        // tutorial box under it stays, the view stays on the heroine.
        .then("the fade", [] { return in_level() && !level_message_shown && level_loop.end_timer > 0; },
              [&] {
                  box_kept = box_kept && message_shown == 1;
                  view_kept = level_loop.viewed == level_loop.hero;
              })
        .then("back at the menu", menu_idle, [&] { music_back = menu_music_playing(); });
    visit_credits(s, credits);
    quit_from_menu(s);

    EXPECT_EQ(run(s), 0);
    ASSERT_TRUE(s.finished()) << s.report() << "\n" << messages();
    EXPECT_TRUE(menu_music_at_start);
    EXPECT_FALSE(shots.story_shown) << "a game begun at The Hall has no story";
    EXPECT_TRUE(cache_written) << cache;
    EXPECT_GE(boxes, 1) << "the tutorial's steps along the hall";
    EXPECT_TRUE(box_kept) << "the last step's box up under the level-end message, and up after Enter";
    EXPECT_TRUE(view_kept) << "Enter on a message does not move the view";
    EXPECT_GT(hall.banner.size(), 1u) << "the banner and its bones";
    EXPECT_GE(end_distance, 0.0f);
    EXPECT_LE(end_distance, 4.5f) << "the level ended in the trigger's NEAR range";
    EXPECT_GE(dismiss_distance, 0.0f);
    EXPECT_LE(dismiss_distance, 4.0f) << "the message dismissed in the trigger's NEAR range";
    EXPECT_TRUE(music_back);
    EXPECT_EQ(messages(), "");
    check_credits(credits);

    const Shot &menu = shots.menu, &heroes = shots.heroes, &level = shots.level;
    ASSERT_FALSE(menu.empty());
    ASSERT_FALSE(heroes.empty());
    ASSERT_FALSE(level.empty());
    const int32_t W = menu.width, H = menu.height;
    const Rect all = {0, 0, W, H};
    const Mean title_picture = picture_mean_over_black("data/gfx/title_nl.png");

    // The menu: the title picture in its rectangle, each line's text around
    // a third of the width.
    EXPECT_GT(colour_count(menu, all), 32);
    const Rect title = title_rectangle(W);
    EXPECT_TRUE(colours_near(mean_colour(menu, title), title_picture, 24.0));
    EXPECT_GT(colour_count(menu, title), 32);
    const float v = static_cast<float>(W) / 1024.0f, base = static_cast<float>(H) / 3.0f + 25.0f;
    for (int32_t line = 0; line < MENU_MAIN_LINES; ++line) {
        const int32_t y = int32_t(std::floor(base + (line == 4 ? 25.0f : 0.0f) + 75.0f * v * line));
        const Rect row = {W / 3 - 150, y, W / 3 + 150, y + int32_t(45.0f * v)};
        EXPECT_GT(count_pixels(menu, row, bright), 100) << "menu line " << line;
    }

    // The hero selection: the same background and title, its own lines.
    EXPECT_GT(colour_count(heroes, all), 32);
    EXPECT_TRUE(colours_near(mean_colour(heroes, title), title_picture, 24.0));
    const float top = static_cast<float>(H) * 3.0f / 5.0f;
    EXPECT_GT(count_pixels(heroes, {W / 3 - 150, int32_t(top), W / 3 + 150, int32_t(top + 45.0f * v)}, bright), 100);

    // The level: the HUD's panel (the small parchment) in the top-left corner
    // with the hero's full life bar in it.
    EXPECT_GT(colour_count(level, all), 16);
    const float sx = static_cast<float>(W) / 640.0f, sy = static_cast<float>(H) / 480.0f;
    const Rect panel = {int32_t(100 * sx), int32_t(30 * sy), int32_t(280 * sx), int32_t(74 * sy)};
    EXPECT_TRUE(colours_near(mean_colour(level, panel), picture_mean_over_black("data/gfx/parchemin256.png"), 30.0));
    // The tutorial's START box: its text inside the box in the top-left
    // quarter, none of it past the box's right edge.
    const Shot &box = shots.start_box;
    ASSERT_FALSE(box.empty());
    EXPECT_GT(count_pixels(box, {0, 0, W / 2, H / 2}, gold_text), 300) << "the box's text";
    EXPECT_EQ(count_pixels(box, {W / 2, 0, W / 2 + W / 8, H / 2}, gold_text), 0) << "text past the box";
    // The level-end message over the tutorial box that is still up: its
    // parchment lies over the box's corner, and its text shows.
    const Shot &end = shots.level_end;
    ASSERT_FALSE(end.empty());
    const auto parchment = [](const uint8_t *p) { return p[0] > 150 && p[1] > 120 && p[2] > 90; };
    const Rect corner = {W / 4 + 4, int32_t(H / 2.0f - 36.0f * sy), W / 2 - 4, H / 2 - 2};
    EXPECT_GT(count_pixels(end, corner, parchment), area(corner) * 8 / 10) << "the message box over the tutorial box";
    const int32_t text_top = int32_t(H / 2.0f - 8.0f * sy);
    EXPECT_GT(count_pixels(end, {W / 4, text_top, 3 * W / 4, text_top + int32_t(24 * sy)}, gold_text), 150)
        << "\"Level completed!\"";
    const Rect bar = {int32_t(80 * sx), int32_t(16 * sy), int32_t(230 * sx), int32_t(24 * sy)};
    EXPECT_GT(count_pixels(level, bar, [](const uint8_t *p) { return p[0] > 180 && p[1] < 110 && p[2] < 90; }),
              (bar.x1 - bar.x0) * (bar.y1 - bar.y0) * 8 / 10);
    // The hall's floor in its flagstones' pattern: dark joints between
    // lighter stones, not one colour washed out by the lamps.
    const Rect floor = {0, H * 4 / 5, W, H};
    EXPECT_GT(colour_count(level, floor), 3);
    const auto dark = [](const uint8_t *p) { return p[0] + p[1] + p[2] < 150; };
    EXPECT_GT(count_pixels(level, floor, dark), 100) << "the joints between the flagstones";
}

// The heroes stand on the carousel, lit and in their skins' colours: Play,
// the hero selection, back to the menu, Quit.
TEST_F(EndToEnd, HeroSelectionShowsTheHeroes)
{
    InputScript s;
    Shots shots;
    capture_the_menu(s, shots);
    enter_the_hero_selection(s, shots);
    s.then("Up to the hero selection's back line",
           [] { return hero_selection_idle() && hero_selection.selection == 0; }, [&s] { s.tap(SDL_SCANCODE_UP); })
        // Return held like a long press, the keyboard repeating it: back at
        // the menu, its repeats do not play again.
        .then("Return on the back line", [] { return hero_selection_idle() && hero_selection.selection == 2; },
              [] { send_key(SDL_SCANCODE_RETURN, true); })
        .then("back at the menu from the hero selection, Return still held",
              [idle = 0]() mutable {
                  idle = menu_idle_at(0) ? idle + 1 : 0;
                  return idle >= 5;
              },
              [] { send_key(SDL_SCANCODE_RETURN, false); }, [] { send_key_repeat(SDL_SCANCODE_RETURN); })
        .then("the menu kept", [] { return menu_idle_at(0); });
    quit_from_menu(s);

    EXPECT_EQ(run(s), 0);
    ASSERT_TRUE(s.finished()) << s.report() << "\n" << messages();
    EXPECT_EQ(messages(), "");
    ASSERT_FALSE(shots.menu.empty());
    ASSERT_FALSE(shots.heroes.empty());
    const Shot &menu = shots.menu, &heroes = shots.heroes;
    const int32_t W = heroes.width, H = heroes.height;
    // The heroine in front wears a green tunic, a colour nothing else on
    // these screens has: lit, it shows on the carousel's side of the lines,
    // left of the title picture; a dark figure or an untextured one shows none.
    const Rect carousel = {0, H / 4, W / 2, H * 4 / 5};
    const auto tunic = [](const uint8_t *p) { return p[1] > 40 && p[1] > p[0] + 12 && p[1] > p[2] + 12; };
    EXPECT_EQ(count_pixels(menu, {0, 0, W, H}, tunic), 0);
    EXPECT_GT(count_pixels(heroes, carousel, tunic), W * H / 400);
}

namespace {

// ---- The yard ----

// What the yard run saw on the way.
struct YardRun {
    Shot splash, loading, door_closed, door_open, before_fireball, fireball_flying, fireball_burnt_out;
    // The story: where its first frame had the text, how bright it got, in
    // how many frames the held Return ended it, and whether that Return was
    // pressed while the heroes' screen still faded out.
    float story_scroll = -1.0f, story_brightest = -1.0f;
    int32_t story_frames = 0;
    bool pressed_while_heroes_faded = false;
    bool arrival_kept = false;       // the arrival page up after Return's repeats
    // The heroine's heading: at the level's first frame, once the arrival page
    // closed, and after Return was held on in the level; the turn a move of
    // the pointer then gives her.
    float heading_at_load = -1000.0f, heading_after_arrival = 1000.0f, heading_later = 1000.0f;
    float pointer_turn = 0.0f;
    int32_t view_switches = -1;      // while Return, which closed the page, is held on
    // The fireball's trail where the frame of each picture drew it on the
    // screen.
    std::vector<ScreenPoint> trail_flying, trail_burnt_out;
    bool glowing = false;            // the gem's power shown while the fireball flies
    float exit_distance = -1.0f;     // from the exit when Enter takes the message down
    bool yard_faded = false, hall_reached = false;
    float turned_at_15 = 0.0f, turned_at_60 = 0.0f;
    int32_t gem_carried = 0;
    bool gem_power = false, fireball = false, thunder = false, blow = false;

    YardState start, end;
};

int32_t loading_frames = 0;
Shot *loading_shot = nullptr;

// The pointer's position, moved on by the screens' frames as a player moves
// the mouse about.
int32_t pointer_x = 300;

void move_pointer()
{
    pointer_x = pointer_x >= 600 ? 40 : pointer_x + 37;
    send_mouse_move(pointer_x, 200 + pointer_x % 50);
}

// The loading screen's third frame, with the level's first picture; the
// pointer moves on every frame of it.
void capture_loading(float)
{
    move_pointer();
    if (++loading_frames == 3 && loading_shot)
        *loading_shot = capture("loading");
}

int32_t carried(const char *type)
{
    const int32_t t = game_find_object_type(type);
    return hero() && t >= 0 && t < CHAR_CARRIED_TYPES ? hero()->carried[t] : -1;
}

bool hero_free()
{
    return in_level() && hero() && hero()->self.State < CHAR_HIT && !level_message_shown;
}

// Holds `key` for one second of the game's clock at `units` per frame, with
// the keyboard's auto-repeat from half a second on at 30 a second, then lets
// it go; `turned` gets the change of the hero's heading once the key-up is in.
void turn_for_a_second(InputScript &s, SDL_Scancode key, float units, float *turned)
{
    static float heading = 0.0f;
    static int32_t first = 0;
    const int32_t frames = int32_t(60.0f / units + 0.5f);
    s.then("the frame rate at " + std::to_string(int32_t(60.0f / units)) + " a second", hero_free,
           [=, &s] {
               frame_units = units;
               first = s.frame();
           })
        .then("a frame at that rate", [&s] { return s.frame() >= first + 2; },
              [=, &s] {
                  heading = hero()->self.Angle;
                  first = s.frame();
                  send_key(key, true);
              })
        .then("the key held for a second", [=, &s] { return s.frame() >= first + frames; },
              [=] { send_key(key, false); },
              [=, &s] {
                  const float t = float(s.frame() - first) * units / 60.0f, before = t - units / 60.0f;
                  for (float r = 0.5f; r < 1.0f; r += 1.0f / 30.0f)
                      if (r > before && r <= t)
                          send_key_repeat(key);
              })
        .then("the key let go", [=, &s] { return s.frame() >= first + frames + 4; },
              [=] {
                  *turned = hero()->self.Angle - heading;
                  frame_units = kFrameUnits;
              });
}

// A key tapped, then Space, once the hero is free to act; `done` says when
// the attack has shown its effect.
void attack(InputScript &s, const char *what, SDL_Scancode choice, std::function<bool()> done, bool *seen)
{
    s.then(std::string("the hero free before ") + what, hero_free, [&s, choice] { s.tap(choice); })
        .then(std::string(what) + " chosen", [] { return true; }, [&s] { s.tap(SDL_SCANCODE_SPACE); })
        .then(what, done, [seen] { *seen = true; });
}

// Where the last frame drew a point of the level on the screen: through its
// camera, projection and viewport. False when the point lay behind the eye.
bool drawn_at(Vec3 p, float *x, float *y)
{
    const Matrix4 view = draw_camera_view_matrix();
    const float *m = view.m;
    const float camera[3] = {p.x * m[0] + p.y * m[4] + p.z * m[8] + m[12],
                             p.x * m[1] + p.y * m[5] + p.z * m[9] + m[13],
                             p.x * m[2] + p.y * m[6] + p.z * m[10] + m[14]};
    if (!(camera[2] > renderer_state.near_z))
        return false;
    float z;
    draw_project_camera_point(&renderer_state, camera, x, y, &z);
    return true;
}

float distance(Vec3 a, Vec3 b)
{
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

// The fireball's trail as the coming frame draws it: the glowing particles it
// left, at least `clear_of` from `from`. A particle is born black and takes
// its colour in the update after the frame's draw, so a picture shows the
// trail only as far as the fireball had come two frames before: short of the
// fireball itself, and of its light.
std::vector<Vec3> fireball_trail(Vec3 from, float clear_of)
{
    std::vector<Vec3> trail;
    for (int32_t i = 0; i < particle_object_system.count; ++i) {
        const Particle &p = particle_object_system.items[i];
        const Vec3 at = {p.position[0], p.position[1], p.position[2]};
        const bool trail_colour = std::fabs(p.start_colour[0] - 1.0f) < 1e-3f &&
                                  std::fabs(p.start_colour[1] - 0.85f) < 1e-3f &&
                                  std::fabs(p.start_colour[2] - 0.3f) < 1e-3f;
        if (trail_colour && p.colour[0] + p.colour[1] + p.colour[2] > 0.0f && distance(at, from) >= clear_of)
            trail.push_back(at);
    }
    return trail;
}

float farthest(const std::vector<Vec3> &points, Vec3 from)
{
    float d = 0.0f;
    for (const Vec3 &p : points)
        d = std::max(d, distance(p, from));
    return d;
}

// Where the last frame drew the points in front of the eye: through the view
// it was drawn with, which the camera keeps until the next frame moves it.
std::vector<ScreenPoint> drawn_points(const std::vector<Vec3> &points)
{
    std::vector<ScreenPoint> drawn;
    for (const Vec3 &p : points) {
        ScreenPoint q;
        if (drawn_at(p, &q.x, &q.y))
            drawn.push_back(q);
    }
    return drawn;
}

// Around each point where a frame drew the trail, the pixels of its picture
// for which `changed` holds against the picture before the cast: their share,
// and how many pixels the trail covers.
struct TrailPixels {
    int32_t covered = 0;
    float share = 0.0f;
};

TrailPixels trail_pixels(const Shot &before, const Shot &after, const std::vector<ScreenPoint> &trail,
                         const std::function<bool(const uint8_t *was, const uint8_t *is)> &changed)
{
    TrailPixels t;
    if (before.empty() || after.empty() || before.width != after.width || before.height != after.height)
        return t;
    const int32_t W = after.width, H = after.height, r = W / 50;
    std::vector<bool> near(static_cast<size_t>(W) * H);
    for (const ScreenPoint &p : trail) {
        const int32_t x = int32_t(p.x), y = int32_t(p.y);
        for (int32_t py = std::max(0, y - r); py < std::min(H, y + r); ++py)
            for (int32_t px = std::max(0, x - r); px < std::min(W, x + r); ++px)
                near[static_cast<size_t>(py) * W + px] = true;
    }
    int32_t hits = 0;
    for (int32_t py = 0; py < H; ++py)
        for (int32_t px = 0; px < W; ++px)
            if (near[static_cast<size_t>(py) * W + px]) {
                ++t.covered;
                hits += changed(before.at(px, py), after.at(px, py)) ? 1 : 0;
            }
    t.share = t.covered ? float(hits) / float(t.covered) : 0.0f;
    return t;
}

// The fireball cast across the view: its trail shows where the frames drew
// it. While it flies, its light warms the stones around it too; the trail's
// glow, added over them, turns them whiter, raising their blue, which that
// warm light hardly does. Burnt out, with no light left, the trail alone
// still makes the picture brighter where it floats.
void check_fireball_seen(const YardRun &y)
{
    ASSERT_FALSE(y.before_fireball.empty());
    ASSERT_FALSE(y.fireball_flying.empty());
    ASSERT_FALSE(y.fireball_burnt_out.empty());
    const int32_t W = y.before_fireball.width;
    const int32_t some = 4 * (W / 25) * (W / 25);  // a few of the squares around the trail's points
    const TrailPixels flying = trail_pixels(y.before_fireball, y.fireball_flying, y.trail_flying,
                                            [](const uint8_t *was, const uint8_t *is) { return is[2] > was[2] + 40; });
    EXPECT_GT(flying.covered, some) << "the trail in view while the fireball flies";
    EXPECT_GT(flying.share, 0.5f) << "the trail's glow over the stones the fireball lights";
    const TrailPixels burnt_out =
        trail_pixels(y.before_fireball, y.fireball_burnt_out, y.trail_burnt_out,
                     [](const uint8_t *was, const uint8_t *is) { return is[0] + is[1] + is[2] > was[0] + was[1] + was[2] + 90; });
    EXPECT_GT(burnt_out.covered, some) << "the trail in view once the fireball has burnt out";
    EXPECT_GT(burnt_out.share, 0.25f) << "the trail glowing on, its light gone";
}

// Moves the hero as the tests of the level code do, to stand where a player
// would walk her.
void place_hero(float x, float z, float angle)
{
    hero()->self.Coo = {x, kSampleFloorY, z};
    hero()->self.Angle = angle;
}

// The hall's arrival page once it is on the screen (`reached` set there),
// closed with Space; Escape leaves the hall, and the menu comes back, a
// message on the way taken down.
void leave_the_hall(InputScript &s, bool *reached = nullptr)
{
    s.then("the hall's arrival page",
           [] {
               return arrival_page_shown() && level_settings.name &&
                      std::strcmp(level_settings.name, "The Hall") == 0;
           },
           [&s, reached] {
               if (reached)
                   *reached = true;
               s.tap(SDL_SCANCODE_SPACE);
           })
        .then("Escape in the hall", [] { return in_level() && !level_loop.arrival_view; },
              [&s] { s.tap(SDL_SCANCODE_ESCAPE); })
        .then("back at the menu", menu_idle, nullptr,
              [&s] {
                  if (in_level() && level_message_shown)
                      s.tap(SDL_SCANCODE_RETURN);
              });
}

// From the menu's first line: the credits until they are half way up (the
// story must not take their scroll), then Play, the first heroine, the story
// and level 0 with its loading screen.
void enter_the_yard(InputScript &s, YardRun &y)
{
    int32_t splash_frames = 0;
    s.then("the splash with its title half faded in",
           [splash_frames]() mutable { return front_end_loop == FRONT_END_SPLASH && ++splash_frames == 21; },
           [&y] { y.splash = capture("splash"); })
        .then("Down to Options", [] { return menu_idle_at(0); }, [&s] { s.tap(SDL_SCANCODE_DOWN); })
        .then("Down to Credits", [] { return menu_idle_at(1); }, [&s] { s.tap(SDL_SCANCODE_DOWN); })
        // Return held like a long press: its repeats do not end the credits.
        .then("Return on Credits", [] { return menu_idle_at(2); }, [] { send_key(SDL_SCANCODE_RETURN, true); })
        .then("Return held into the credits", [&s, first = 0]() mutable {
                  first = first ? first : s.frame();
                  return s.frame() >= first + 15;
              },
              [] { send_key(SDL_SCANCODE_RETURN, false); }, [] { send_key_repeat(SDL_SCANCODE_RETURN); })
        .then("the credits half way up",
              [] { return menu_state.screen == MENU_SCREEN_CREDITS && screen_fade >= 1.0f &&
                          screen_scroll < renderer_state.height / 2; },
              [&s] { s.tap(SDL_SCANCODE_RETURN); })
        .then("Return on Play", [] { return menu_idle_at(0); }, [&s] { s.tap(SDL_SCANCODE_RETURN); })
        .then("the hero selection faded in", hero_selection_idle,
              [&s, &y] {
                  // The pointer over the window, as the mouse first reports it.
                  send_mouse_move(pointer_x, 200);
                  s.tap(SDL_SCANCODE_RETURN);
                  y.story_frames = s.frame();
              })
        // 0.3 s after choosing her, Return pressed again and held like a long
        // press, the keyboard repeating it: the story takes it once it has
        // faded in. The pointer moves all along, during the story, the
        // loading screen and the arrival page.
        .then("0.3 s after choosing the heroine", [&s, &y] { return s.frame() >= y.story_frames + 3; },
              [&y] {
                  y.pressed_while_heroes_faded = front_end_loop == FRONT_END_HERO_SELECTION && hero_selection.fading;
                  y.story_frames = 0;
                  send_key(SDL_SCANCODE_RETURN, true);
              },
              [] { move_pointer(); })
        .then("level 0 loaded", [] { return in_level() && level_loop.arrival_view == 1; },
              [&] {
                  y.heading_at_load = hero()->self.Angle;
                  send_key_repeat(SDL_SCANCODE_RETURN);
                  move_pointer();
              },
              [&] {
                  send_key_repeat(SDL_SCANCODE_RETURN);
                  move_pointer();
                  if (story_line_count > 0) {
                      if (y.story_frames++ == 0)
                          y.story_scroll = screen_scroll;
                      y.story_brightest = std::max(y.story_brightest, screen_fade);
                  }
              })
        // Held on, the Return that ended the story leaves the arrival page up.
        .then("Return held on the arrival page", [&s, first = 0]() mutable {
                  first = first ? first : s.frame();
                  return s.frame() >= first + 5;
              },
              [] {
                  send_key(SDL_SCANCODE_RETURN, false);
                  move_pointer();
              },
              [] {
                  send_key_repeat(SDL_SCANCODE_RETURN);
                  move_pointer();
              })
        // Pressed anew, Return closes the page; held on, its repeats do not
        // move the view from the heroine. The pointer rests from the press on.
        .then("Return let go", [] { return true; },
              [&] {
                  y.arrival_kept = in_level() && level_loop.arrival_view == 1;
                  send_key(SDL_SCANCODE_RETURN, true);
              })
        .then("the arrival page closed", [] { return in_level() && !level_loop.arrival_view; },
              [&] {
                  y.heading_after_arrival = hero()->self.Angle;
                  y.view_switches = 0;
                  send_key_repeat(SDL_SCANCODE_RETURN);
              },
              [] { send_key_repeat(SDL_SCANCODE_RETURN); })
        .then("Return held on in the level", [&s, first = 0]() mutable {
                  first = first ? first : s.frame();
                  return s.frame() >= first + 10;
              },
              [&] {
                  send_key(SDL_SCANCODE_RETURN, false);
                  y.heading_later = hero()->self.Angle;
                  y.start = yard_state();
              },
              [&] {
                  send_key_repeat(SDL_SCANCODE_RETURN);
                  if (level_loop.viewed != level_loop.hero)
                      ++y.view_switches;
              })
        // With control, a move of the pointer turns her.
        .then("the pointer moved to the right", [] { return true; },
              [&] {
                  y.pointer_turn = hero()->self.Angle;
                  send_mouse_move(pointer_x + 40, 200);
              })
        .then("a frame later", [&s, first = 0]() mutable {
                  first = first ? first : s.frame();
                  return s.frame() >= first + 2;
              },
              [&] { y.pointer_turn = hero()->self.Angle - y.pointer_turn; });
}

}  // namespace

// Level 0 as a player meets it, from the splash: the credits, then Play, the
// story from its start, the loading screen, the yard. The heroine turns for a
// second at 15 and at 60 frames a second, walks over the gem, tries every
// attack, opens the door and sees through it; Escape leaves the level.
TEST_F(EndToEnd, PlaysTheYard)
{
    InputScript s;
    YardRun y;
    loading_frames = 0;
    loading_shot = &y.loading;
    level_loading_screen_hook = capture_loading;
    int32_t first = 0;
    float last_x = 0.0f;
    enter_the_yard(s, y);
    s.then("the camera behind the heroine", [&] { return s.frame() >= first + 25; }, nullptr,
           [&] {
               if (!first)
                   first = s.frame();
           });
    turn_for_a_second(s, SDL_SCANCODE_LEFT, 4.0f, &y.turned_at_15);
    turn_for_a_second(s, SDL_SCANCODE_RIGHT, 1.0f, &y.turned_at_60);
    // From her start again, Up over the gem, to a spot out of the door's
    // reach.
    s.then("Up along the room", hero_free,
           [] {
               place_hero(kSampleYardStart.x, kSampleYardStart.z, 0.0f);
               send_key(SDL_SCANCODE_UP, true);
           })
        .then("past the gem", [] { return hero()->self.Coo.x > kSampleYardGem.x; },
              [&] {
                  send_key(SDL_SCANCODE_UP, false);
                  y.gem_carried = carried("GEM");
              });
    attack(s, "the gem's power", SDL_SCANCODE_4,
           [] { return hero()->fireball_charges == 5 && hero()->thunder_charges == 5 && carried("GEM") == 0; },
           &y.gem_power);
    // The fireball, cast while the heroine glows with the gem's power. She
    // turns on the spot to the room's north side: the camera, which follows
    // the way she walked, keeps looking east behind her, so the fireball
    // flies across the view, over the floor and the bench, not away from the
    // camera into the glow that the room's light gives off just in front of
    // it. Pictures once the camera has come to rest (its wobble moves it by
    // less than the step tested), before Space; while the fireball flies,
    // once the trail the frame drew reaches two units from her; and once it
    // has burnt out and its light has gone, the trail still glowing.
    int32_t still = 0, burnt_at = 0;
    float last_camera[3] = {0.0f, 0.0f, 0.0f};
    Vec3 cast_from = {0.0f, 0.0f, 0.0f};
    std::vector<Vec3> trail;  // as the coming frame draws it
    const float clear_of = 1.0f;  // the trail clear of the heroine and her glow
    s.then("the hero free before a fireball", hero_free,
           [] { place_hero(hero()->self.Coo.x, hero()->self.Coo.z, 90.0f); })
        .then("the camera at rest behind her",
              [&] {
                  bool same = true;
                  for (int k = 0; k < 3; ++k) {
                      same = same && std::fabs(camera_position[k] - last_camera[k]) < 0.003f;
                      last_camera[k] = camera_position[k];
                  }
                  still = same ? still + 1 : 0;
                  return still >= 3 && hero_free();
              },
              [&s] { s.tap(SDL_SCANCODE_2); })
        .then("a fireball chosen", [] { return true; },
              [&] {
                  y.before_fireball = capture("before_fireball");
                  s.tap(SDL_SCANCODE_SPACE);
              })
        .then("a fireball", [] { return hero()->fireball_charges == 4 && fireball_count > 0; },
              [&] {
                  y.fireball = true;
                  cast_from = {fireballs[0].position[0], fireballs[0].position[1], fireballs[0].position[2]};
              })
        .then("the fireball's trail two units long", [&] { return farthest(trail, cast_from) >= 2.0f; },
              [&] {
                  y.fireball_flying = capture("fireball");
                  y.trail_flying = drawn_points(trail);
                  y.glowing = hero()->effect_countdown > 0;
              },
              [&] { trail = fireball_trail(cast_from, clear_of); })
        .then("the fireball burnt out", [] { return fireball_count == 0; },
              [&] {
                  burnt_at = s.frame();
                  trail = fireball_trail(cast_from, clear_of);
              })
        .then("a frame without it", [&] { return s.frame() > burnt_at; },
              [&] {
                  y.fireball_burnt_out = capture("fireball_burnt_out");
                  y.trail_burnt_out = drawn_points(trail);
              });
    attack(s, "a thunder", SDL_SCANCODE_3, [] { return hero()->thunder_charges == 4; }, &y.thunder);
    attack(s, "blows", SDL_SCANCODE_1,
           [] { return hero()->self.State == CHAR_HIT && hero()->self.Mode == 0; }, &y.blow);
    // The door: walk up to it, a picture of it closed, Space, a picture
    // through the opening.
    s.then("on the way to the door", hero_free,
           [] {
               place_hero(0.6f, 0.0f, 0.0f);
               send_key(SDL_SCANCODE_UP, true);
           })
        .then("at the door",
              [&] {
                  const float x = hero()->self.Coo.x;
                  const bool stopped = x > 2.0f && std::fabs(x - last_x) < 1e-3f;
                  last_x = x;
                  return stopped;
              },
              [&] {
                  send_key(SDL_SCANCODE_UP, false);
                  first = s.frame();
              })
        .then("the camera still", [&] { return s.frame() >= first + 25; },
              [&] {
                  y.door_closed = capture("door_closed");
                  s.tap(SDL_SCANCODE_SPACE);
                  first = s.frame();
              })
        .then("the door risen", [&] { return s.frame() >= first + 15; },
              [&] {
                  y.door_open = capture("door_open");
                  y.end = yard_state();
                  place_hero(kSampleYardExit.x, kSampleYardExit.z, 0.0f);
              })
        // The exit ends the level again on every frame she stands on it; Enter
        // takes the message down all the same, and the fade leads to the hall.
        .then("the yard's level-end message", level_end_message_shown, [&] { first = s.frame(); })
        .then("Enter on it, the heroine still on the exit", [&] { return s.frame() >= first + 5; },
              [&] {
                  const Vec3 c = hero()->self.Coo;
                  y.exit_distance = std::hypot(c.x - kSampleYardExit.x, c.z - kSampleYardExit.z);
                  s.tap(SDL_SCANCODE_RETURN);
              })
        .then("the yard's fade", [] { return in_level() && !level_message_shown && level_loop.end_timer > 0; },
              [&y] { y.yard_faded = true; });
    leave_the_hall(s, &y.hall_reached);
    quit_from_menu(s);

    EXPECT_EQ(run(s), 0);
    ASSERT_TRUE(s.finished()) << s.report() << "\n" << messages();
    EXPECT_EQ(messages(), "");

    // The splash: the title's lettering over the splash picture, not in a
    // black square: just inside the title square's lower right corner, where
    // the title picture is clear, the splash picture shows as it does just
    // outside.
    const Shot &splash = y.splash;
    ASSERT_FALSE(splash.empty());
    const int32_t T = int32_t(float(splash.width) * 280.0f / 640.0f);
    const Mean in_title = mean_colour(splash, {T - 24, T * 85 / 100, T - 2, T - 2});
    const Mean beside = mean_colour(splash, {T + 2, T * 85 / 100, T + 24, T - 2});
    EXPECT_GT(beside.r + beside.g + beside.b, 30.0);
    EXPECT_TRUE(colours_near(in_title, beside, 20.0)) << "the title's clear part";

    // The story after the credits starts at the screen's bottom edge.
    EXPECT_GE(y.story_scroll, float(renderer_state.height) - 40.0f) << "the story's first line scrolls in whole";
    // Return, pressed while the heroes' screen faded out and held, ended the
    // story once it had faded in, long before its text had passed; held on,
    // its repeats left the yard's arrival page up.
    EXPECT_TRUE(y.pressed_while_heroes_faded);
    EXPECT_EQ(y.story_brightest, 1.0f) << "the story faded in whole before it took the key";
    EXPECT_GT(y.story_frames, 0);
    EXPECT_LT(y.story_frames, 30) << "the held Return ended the story";
    EXPECT_TRUE(y.arrival_kept) << "the arrival page after the held Return's repeats";
    // Return pressed anew closed the page; held on, it moved the view nowhere.
    EXPECT_EQ(y.view_switches, 0) << "the view moved by the repeats of the Return that closed the page";
    // The pointer's moves on the story, the loading screen and the arrival
    // page turned her by nothing: she stands as her marker turned her when the
    // player gets control, and after; a move then turns her.
    EXPECT_EQ(y.heading_after_arrival, y.heading_at_load) << "turned before the player had control";
    EXPECT_EQ(y.heading_later, y.heading_at_load) << "turned by moves made before the player had control";
    EXPECT_GT(y.pointer_turn, 0.0f) << "a move to the right with control";

    // The loading screen: no moon under the level's comments.
    const Shot &loading = y.loading;
    ASSERT_FALSE(loading.empty());
    const int32_t LW = loading.width, LH = loading.height;
    const auto moonlight = [](const uint8_t *p) { return p[0] > 200 && p[1] > 200 && p[2] > 190; };
    EXPECT_EQ(count_pixels(loading, {20, LH * 75 / 480, LW * 8 / 10, LH * 200 / 480}, moonlight), 0)
        << "the moon behind the comments";

    // Turning: the same second turns the heroine as far at 15 frames a second
    // as at 60 (one frame's turn at 15 a second is 12 degrees).
    EXPECT_NEAR(y.turned_at_15, -180.0f, 13.0f);
    EXPECT_NEAR(y.turned_at_60, 180.0f, 13.0f);
    EXPECT_NEAR(y.turned_at_15 + y.turned_at_60, 0.0f, 13.0f);

    EXPECT_EQ(y.gem_carried, 1) << "walked over the gem";
    EXPECT_TRUE(y.gem_power) << "4: five fireball and five thunder charges for the gem";
    EXPECT_TRUE(y.fireball) << "2: a fireball";
    EXPECT_TRUE(y.glowing) << "cast while the gem's power shows";
    check_fireball_seen(y);
    EXPECT_TRUE(y.thunder) << "3: a thunder";
    EXPECT_TRUE(y.blow) << "1: blows";

    // The door: the opening above the heroine's head shows the planks, then
    // the room behind. The gem's power still glows about her, its particles
    // wherever the random draws put them: the opening is looked at on either
    // side of her, where the glow does not reach.
    ASSERT_FALSE(y.door_closed.empty());
    ASSERT_FALSE(y.door_open.empty());
    const int32_t W = y.door_closed.width, H = y.door_closed.height;
    const auto planks = [](const uint8_t *p) {
        return p[0] > 90 && p[0] > p[1] && p[1] > p[2] && p[2] < 60 && p[0] - p[2] > 60 && p[1] * 20 > p[0] * 9;
    };
    for (const Rect opening : {Rect{W * 38 / 100, H * 25 / 100, W * 44 / 100, H * 42 / 100},
                               Rect{W * 56 / 100, H * 25 / 100, W * 62 / 100, H * 42 / 100}}) {
        EXPECT_GT(count_pixels(y.door_closed, opening, planks), area(opening) * 6 / 10) << "the closed door";
        EXPECT_LT(count_pixels(y.door_open, opening, planks), area(opening) * 3 / 10) << "the door drawn risen";
        EXPECT_GT(changed_pixels(y.door_closed, y.door_open, opening), area(opening) / 2) << "the room behind it";
    }

    EXPECT_TRUE(y.start.guard) << "the guard stands in the yard";
    EXPECT_TRUE(y.start.lamp_lit);

    EXPECT_GE(y.exit_distance, 0.0f);
    EXPECT_LE(y.exit_distance, 1.1f) << "Enter with the heroine on the exit";
    EXPECT_TRUE(y.yard_faded) << "the yard's fade after its message";
    EXPECT_TRUE(y.hall_reached);
}

namespace {

// ---- Keys pressed before the arrival page shows ----

// When a key goes in before a level's arrival page is on the screen.
enum class EarlyWhen {
    Loading,        // on the loading screen's second frame
    StoryFade,      // while the story fades out after Escape
    FirstFrame,     // as the level's first frame begins, the keys just cleared
    BeforePresent,  // while the first frame is made, just before its Present
    // Once the first frame's Present has returned, the frame not yet in the
    // window: the presenter's copy of it is held until the next frame's
    // Present, as a slow rasteriser keeps it from the window.
    AfterPresent,
};

// A key that goes in before a level's arrival page is up; tapped (let go a
// frame later) or held on with the keyboard's repeats.
struct EarlyKey {
    const char *what;
    SDL_Scancode key;
    bool held;
    EarlyWhen when;
    bool at_the_hall;         // the game begun at The Hall ("Start at level")
};

// What a visit saw.
struct EarlyKeySeen {
    bool pressed = false;        // the press went in where the case says
    bool let_go_loading = false; // a tapped key was let go on the loading screen
    bool before_shown = false;   // pressed in the level's frame loop, no frame of it yet on the screen
    bool not_in_window = false;  // pressed after the first frame's Present, the frame not in the window
    std::string level;           // the level whose page came up
    bool page_up = false;        // the page up 8 frames after the load
    bool page_up_let_go = false; // and once a held key was let go
    bool closed = false;         // a fresh Return closed it
    int32_t page_frame = 0;      // the script's frame when the page came up
};

// The press on the loading screen's frames, for the case being played.
const EarlyKey *loading_key = nullptr;
EarlyKeySeen *loading_seen = nullptr;
int32_t loading_key_frames = 0;

void press_while_loading(float)
{
    if (!loading_key)
        return;
    ++loading_key_frames;
    if (loading_key_frames == 2) {
        send_key(loading_key->key, true);
        loading_seen->pressed = true;
    } else if (loading_key_frames == 3 && !loading_key->held) {
        send_key(loading_key->key, false);
        loading_seen->let_go_loading = true;
    } else if (loading_key_frames > 2 && loading_key->held) {
        send_key_repeat(loading_key->key);
    }
}

// The press in the level's first frame, just before its Present, for the
// case being played.
const EarlyKey *presenting_key = nullptr;
EarlyKeySeen *presenting_seen = nullptr;
InputScript *presenting_script = nullptr;

// The level's first frame held from the window until the next frame's
// Present: the frames presented before it, or -1 while nothing is held.
int64_t held_after = -1;
bool hold_first_frame = false;  // armed for the case being played

// Held, the key goes down and stays; tapped, it is let go on the next frame.
void press_early_key(InputScript &s, const EarlyKey &k, EarlyKeySeen &seen)
{
    seen.pressed = true;
    seen.before_shown = in_level() && !level_loop.first_frame_shown;
    if (k.held)
        send_key(k.key, true);
    else
        s.tap(k.key);
}

void press_before_present()
{
    if (held_after >= 0) {
        d3d9_hold_presenter_copies(false);
        held_after = -1;
    }
    if (hold_first_frame) {
        hold_first_frame = false;
        // The hold stops the next frame the presenter takes up; on loaded
        // processors it may not yet have taken up the frame before the first,
        // and holding that one would keep the first frame's Present waiting
        // for a copy that only the next frame lets go.
        while (d3d9_frames_on_screen(renderer_state.device) < d3d9_frames_presented(renderer_state.device))
            SDL_Delay(1);
        held_after = static_cast<int64_t>(d3d9_frames_presented(renderer_state.device));
        d3d9_hold_presenter_copies(true);
    }
    if (!presenting_key)
        return;
    press_early_key(*presenting_script, *presenting_key, *presenting_seen);
    presenting_key = nullptr;
}

// The level's first frame presented and held from the window.
bool first_frame_held()
{
    return held_after >= 0 && d3d9_frames_presented(renderer_state.device) == static_cast<uint64_t>(held_after) + 1;
}

// From the menu's first line: Play, the first hero, the story skipped with
// Escape when the game begins at The Yard, the level's load, the case's key
// where it says; then the arrival page watched for 10 frames, closed with a
// fresh Return, and Escape back to the menu.
void visit_with_an_early_key(InputScript &s, const EarlyKey &k, EarlyKeySeen &seen)
{
    const auto arm = [&k, &seen] {
        loading_key = k.when == EarlyWhen::Loading ? &k : nullptr;
        loading_seen = &seen;
        loading_key_frames = 0;
    };
    s.then(std::string(k.what) + ": Return on Play", [] { return menu_idle_at(0); },
           [&s] { s.tap(SDL_SCANCODE_RETURN); })
        .then("the hero selection faded in", hero_selection_idle,
              [&s, arm] {
                  arm();
                  s.tap(SDL_SCANCODE_RETURN);
              });
    if (!k.at_the_hall) {
        s.then("the story faded in", [] { return story_line_count > 0 && screen_fade >= 1.0f; },
               [&s] { s.tap(SDL_SCANCODE_ESCAPE); });
        if (k.when == EarlyWhen::StoryFade)
            s.then("the story fading out", [] { return story_line_count > 0 && screen_fade < 1.0f; },
                   [&s, &k, &seen] {
                       seen.pressed = true;
                       s.tap(k.key);
                   });
    }
    // The level's first frame, as it begins.
    s.then("the level's page", [] { return in_level() && level_loop.arrival_view == 1; },
           [&s, &k, &seen] {
               loading_key = nullptr;
               seen.level = level_settings.name ? level_settings.name : "";
               seen.page_frame = s.frame();
               if (k.when == EarlyWhen::FirstFrame)
                   press_early_key(s, k, seen);
               if (k.when == EarlyWhen::BeforePresent) {
                   presenting_key = &k;
                   presenting_seen = &seen;
                   presenting_script = &s;
               }
               hold_first_frame = k.when == EarlyWhen::AfterPresent;
           });
    if (k.when == EarlyWhen::AfterPresent)
        s.then("the first frame presented, held from the window", first_frame_held, [&s, &k, &seen] {
            seen.not_in_window = d3d9_frames_on_screen(renderer_state.device) <= static_cast<uint64_t>(held_after);
            press_early_key(s, k, seen);
        });
    s.then("8 frames of the page", [&s, &seen] { return s.frame() >= seen.page_frame + 8; },
           [&k, &seen] {
               seen.page_up = in_level() && level_loop.arrival_view == 1;
               if (k.held)
                   send_key(k.key, false);
           },
           [&k] {
               if (k.held)
                   send_key_repeat(k.key);
           })
        // The fresh Return once the page is on the screen: the presenter
        // puts it there at its own pace.
        .then("the key let go", [&s, &seen] {
                  return s.frame() >= seen.page_frame + 10 &&
                         (level_loop.first_frame_shown || !level_loop.arrival_view);
              },
              [&s, &seen] {
                  seen.page_up_let_go = in_level() && level_loop.arrival_view == 1;
                  s.tap(SDL_SCANCODE_RETURN);
              })
        .then("the page closed", [] { return in_level() && !level_loop.arrival_view; },
              [&s, &seen] {
                  seen.closed = true;
                  s.tap(SDL_SCANCODE_ESCAPE);
              })
        .then("back at the menu", menu_idle, nullptr,
              [&s] {
                  if (in_level() && level_message_shown)
                      s.tap(SDL_SCANCODE_RETURN);
              });
}

// From the menu's first line to its start-level line, the next level (The
// Hall) chosen, and back to the first line.
void begin_at_the_hall(InputScript &s)
{
    for (int32_t line = 0; line < 3; ++line)
        s.then("Down to menu line " + std::to_string(line + 1), [line] { return menu_idle_at(line); },
               [&s] { s.tap(SDL_SCANCODE_DOWN); });
    s.then("Right on the start-level line", [] { return menu_idle_at(3); }, [&s] { s.tap(SDL_SCANCODE_RIGHT); })
        .then("The Hall chosen", [] { return menu_idle_at(3) && menu_state.start_level == 1; },
              [&s] { s.tap(SDL_SCANCODE_UP); });
    for (int32_t line = 2; line > 0; --line)
        s.then("Up to menu line " + std::to_string(line - 1), [line] { return menu_idle_at(line); },
               [&s] { s.tap(SDL_SCANCODE_UP); });
}

}  // namespace

// Return or Space, tapped or held, before a level's arrival page is on the
// screen: while the level loads (the loading screen takes no key), during
// the story's fade-out, as the level's first frame begins and while it is
// made, just before its Present, and once that Present has returned while
// the frame is not yet in the window (as on a slow rasteriser, which puts it
// there up to a few hundred milliseconds later); from the story and from
// "Start at level". The page comes up and stays up all the same; a Return
// pressed once it is on the screen closes it.
TEST_F(EndToEnd, KeysPressedBeforeTheArrivalPageLeaveItUp)
{
    const EarlyKey cases[] = {
        {"Return tapped while the yard loads", SDL_SCANCODE_RETURN, false, EarlyWhen::Loading, false},
        {"Space held while the yard loads", SDL_SCANCODE_SPACE, true, EarlyWhen::Loading, false},
        {"Return tapped while the story fades out", SDL_SCANCODE_RETURN, false, EarlyWhen::StoryFade, false},
        {"Return tapped as the yard's first frame begins", SDL_SCANCODE_RETURN, false, EarlyWhen::FirstFrame, false},
        {"Space held from just before the yard's first Present", SDL_SCANCODE_SPACE, true, EarlyWhen::BeforePresent,
         false},
        {"Return tapped after the yard's first Present, the frame not yet in the window", SDL_SCANCODE_RETURN, false,
         EarlyWhen::AfterPresent, false},
        {"Space tapped while the hall loads", SDL_SCANCODE_SPACE, false, EarlyWhen::Loading, true},
        {"Return held while the hall loads", SDL_SCANCODE_RETURN, true, EarlyWhen::Loading, true},
        {"Space tapped just before the hall's first Present", SDL_SCANCODE_SPACE, false, EarlyWhen::BeforePresent,
         true},
        {"Return held from the start of the hall's first frame", SDL_SCANCODE_RETURN, true, EarlyWhen::FirstFrame,
         true},
        {"Space held from after the hall's first Present, the frame not yet in the window", SDL_SCANCODE_SPACE, true,
         EarlyWhen::AfterPresent, true},
    };
    constexpr size_t kCases = sizeof cases / sizeof cases[0];
    EarlyKeySeen seen[kCases];
    level_loading_screen_hook = press_while_loading;
    level_frame_presenting_hook = press_before_present;
    loading_key = nullptr;
    presenting_key = nullptr;
    hold_first_frame = false;
    held_after = -1;
    InputScript s;
    bool hall_chosen = false;
    for (size_t i = 0; i < kCases; ++i) {
        if (cases[i].at_the_hall && !hall_chosen) {
            begin_at_the_hall(s);
            hall_chosen = true;
        }
        visit_with_an_early_key(s, cases[i], seen[i]);
    }
    quit_from_menu(s);

    EXPECT_EQ(run(s), 0);
    loading_key = nullptr;
    presenting_key = nullptr;
    hold_first_frame = false;
    held_after = -1;
    d3d9_hold_presenter_copies(false);
    ASSERT_TRUE(s.finished()) << s.report() << "\n" << messages();
    EXPECT_EQ(messages(), "");
    for (size_t i = 0; i < kCases; ++i) {
        const EarlyKey &k = cases[i];
        SCOPED_TRACE(k.what);
        EXPECT_TRUE(seen[i].pressed);
        if (!k.held && k.when == EarlyWhen::Loading) {
            EXPECT_TRUE(seen[i].let_go_loading) << "tapped on the loading screen";
        }
        if (k.when == EarlyWhen::FirstFrame || k.when == EarlyWhen::BeforePresent ||
            k.when == EarlyWhen::AfterPresent) {
            EXPECT_TRUE(seen[i].before_shown) << "pressed in the level before its first frame was on the screen";
        }
        if (k.when == EarlyWhen::AfterPresent) {
            EXPECT_TRUE(seen[i].not_in_window) << "pressed after the first Present, the frame not in the window";
        }
        EXPECT_EQ(seen[i].level, k.at_the_hall ? "The Hall" : "The Yard");
        EXPECT_TRUE(seen[i].page_up) << "the arrival page after the key";
        EXPECT_TRUE(seen[i].page_up_let_go) << "the arrival page once the key was let go";
        EXPECT_TRUE(seen[i].closed) << "a fresh Return closes the page";
    }
}

namespace {

// ---- The loading screen's text ----

// The loading screen's second frame (the level's first picture), read back
// before it is presented, for the load the script has armed.
Shot *loading_text_shot = nullptr;
const char *loading_text_name = "";  // each picture's own file
int32_t loading_text_frames = 0;

void capture_loading_text(float)
{
    if (loading_text_shot && ++loading_text_frames == 2) {
        *loading_text_shot = capture(loading_text_name);
        loading_text_shot = nullptr;
    }
}

void arm_loading_capture(Shot *shot, const char *name)
{
    loading_text_shot = shot;
    loading_text_name = name;
    loading_text_frames = 0;
}

// The boxes the loading screen draws its texts in: the level's name at the
// top left, its comment lines below it, the percentage over the bar.
struct LoadingTextBox {
    const char *what;
    Rect (*box)(const Shot &);
    int32_t least;  // lettering pixels at 640 x 480
};

const LoadingTextBox kLoadingTextBoxes[] = {
    {"the level's name", [](const Shot &s) { return Rect{20, 0, s.width / 2, s.height * 70 / 480}; }, 400},
    {"the comment lines",
     [](const Shot &s) { return Rect{25, s.height * 80 / 480, 25 + s.width * 3 / 4, s.height * 200 / 480}; }, 1500},
    {"the percentage",
     [](const Shot &s) { return Rect{s.width * 45 / 100, s.height * 440 / 480, s.width * 65 / 100, s.height}; }, 40},
};

// The glyphs' light fill, white in the name, gold in the comments and orange
// in the percentage: the pictures and the bar behind them are dark.
bool lettering(const uint8_t *p)
{
    return p[0] > 120;
}

}  // namespace

// The loading screen's texts (the level's name, its comment lines and the
// percentage), bright whatever screen came before it: the hero selection,
// whose fade-out leaves the font faded (a game begun at The Hall), the story
// (The Yard), and the level before (the yard's exit into the hall).
TEST_F(EndToEnd, TheLoadingScreenDrawsItsTextWhateverScreenCameBefore)
{
    Shot yard_after_story, hall_after_yard, hall_from_menu;
    level_loading_screen_hook = capture_loading_text;
    loading_text_shot = nullptr;
    InputScript s;
    s.then("Return on Play", [] { return menu_idle_at(0); }, [&s] { s.tap(SDL_SCANCODE_RETURN); })
        .then("the hero selection faded in", hero_selection_idle,
              [&] {
                  arm_loading_capture(&yard_after_story, "loading_yard_after_story");
                  s.tap(SDL_SCANCODE_RETURN);
              })
        .then("the story faded in", [] { return story_line_count > 0 && screen_fade >= 1.0f; },
              [&s] { s.tap(SDL_SCANCODE_ESCAPE); })
        .then("the yard's page shown", arrival_page_shown, [&s] { s.tap(SDL_SCANCODE_RETURN); })
        .then("the heroine at the yard's exit", hero_free,
              [] { place_hero(kSampleYardExit.x, kSampleYardExit.z, 0.0f); })
        .then("the yard's level-end message", level_end_message_shown,
              [&] {
                  arm_loading_capture(&hall_after_yard, "loading_hall_after_yard");
                  s.tap(SDL_SCANCODE_RETURN);
              });
    leave_the_hall(s);
    begin_at_the_hall(s);
    s.then("Return on Play again", [] { return menu_idle_at(0); }, [&s] { s.tap(SDL_SCANCODE_RETURN); })
        .then("the hero selection faded in again", hero_selection_idle,
              [&] {
                  arm_loading_capture(&hall_from_menu, "loading_hall_from_menu");
                  s.tap(SDL_SCANCODE_RETURN);
              });
    leave_the_hall(s);
    quit_from_menu(s);

    EXPECT_EQ(run(s), 0);
    loading_text_shot = nullptr;
    ASSERT_TRUE(s.finished()) << s.report() << "\n" << messages();
    const struct {
        const char *way;
        const Shot &shot;
    } ways[] = {{"the yard after the story", yard_after_story},
                {"the hall after the yard", hall_after_yard},
                {"the hall from the menu", hall_from_menu}};
    for (const auto &w : ways)
        ASSERT_FALSE(w.shot.empty()) << w.way;
    const double scale = double(yard_after_story.width) * yard_after_story.height / (640.0 * 480.0);
    for (const LoadingTextBox &t : kLoadingTextBoxes) {
        SCOPED_TRACE(t.what);
        for (const auto &w : ways)
            EXPECT_GE(count_pixels(w.shot, t.box(w.shot), lettering), int32_t(t.least * scale)) << w.way;
        // One picture and one text: the hall's screen the same whichever way.
        const int32_t after_yard = count_pixels(hall_after_yard, t.box(hall_after_yard), lettering);
        const int32_t from_menu = count_pixels(hall_from_menu, t.box(hall_from_menu), lettering);
        EXPECT_GT(after_yard, 0);
        EXPECT_NEAR(from_menu, after_yard, after_yard / 20) << "the hall's loading screen from the menu";
    }
}
