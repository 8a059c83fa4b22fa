// The tag language: line format, configuration sections, the condition
// evaluators, the actions and the per-frame scan, on objects of a box scene.
#include <gtest/gtest.h>

#include <vector>

#include "tests/world/wo_fixture.h"
#include "world/wo_actions.h"
#include "world/world_network.h"

namespace {

using TagsTest = WorldObjectTest;

// Gathers the lines that the current level_config lets through. The callback returns true for each
// one so that the walk goes on.
std::vector<std::string> lines_read(const char *text)
{
    std::vector<std::string> out;
    wo_for_each_line(text, true, [&](const std::string &line) {
        out.push_back(line);
        return true;
    });
    return out;
}

// Lines before the first header belong to every configuration, and a selected section ends at the
// next header. In these rows a selected header that is the first in the text is itself passed on
// as a line ([CONFIG1] in seven), while a later one is dropped, so code that takes the lines must
// put up with a header among them.
TEST_F(TagsTest, ConfigurationSectionsSelectTheLinesOfTheLevel)
{
    const char *seven = "A\n[CONFIG1]\nB\n[CONFIG2]\nC\n[CONFIG3]\nD";
    const char *empty_selected = "[CONFIG0]\nX\n[CONFIG1]\n[CONFIG2]\nY";
    struct Case {
        const char *text;
        int32_t config;
        std::vector<std::string> lines;
    } cases[] = {
        {seven, 0, {"A"}},
        {seven, 1, {"A", "[CONFIG1]", "B"}},
        {seven, 2, {"A", "C"}},
        {seven, 3, {"A", "D"}},
        {"A\n[CONFIG0]\nB\n[CONFIG1]\nC", 3, {"A"}},  // no [CONFIG3]: the rest is skipped
        // The selected section is empty: the header after it still stops reading.
        {empty_selected, 1, {}},
        {empty_selected, 0, {"[CONFIG0]", "X"}},
        {"K:V\r\nL", 0, {"K:V\r", "L"}},
    };
    for (const Case &c : cases) {
        level_config = c.config;
        EXPECT_EQ(lines_read(c.text), c.lines) << c.text << " in configuration " << c.config;
    }
}

TEST_F(TagsTest, TextHelpers)
{
    // The minus sign is lost here, whereas game_parse_int_list below keeps it. A number too large
    // for 32 bits stops at INT32_MAX.
    EXPECT_EQ(game_first_integer("ROTATE Y -90"), 90);
    EXPECT_EQ(game_first_integer("none"), 0);
    EXPECT_EQ(game_first_integer("x99999999999999"), INT32_MAX);
    int32_t values[3] = {};
    // Only three values are stored although 4 is returned, so a caller must limit the result to
    // its capacity before using it as an index bound.
    EXPECT_EQ(game_parse_int_list(" 4 -5\t6 7", values, 3), 4);  // counts past the capacity
    EXPECT_EQ(values[0], 4);
    EXPECT_EQ(values[1], -5);
    EXPECT_EQ(values[2], 6);
    EXPECT_EQ(game_parse_int_list("", values, 3), 0);
    // GOLD stands at 0 and again at 2, which lets the lookup show that the later entry wins.
    set_types({{"GOLD", 0}, {"KEY", 1}, {"GOLD", 1}});
    EXPECT_EQ(game_find_object_type(" G O\tLD "), 2);  // blanks removed, the last match
    EXPECT_EQ(game_find_object_type("KEY2"), -1);
    EXPECT_EQ(game_find_object_type(std::string(1000, 'K').c_str()), -1);
}

TEST_F(TagsTest, ConditionsOfTheOrdinaryAndCyclingEvaluators)
{
    struct Case {
        const char *text;
        int32_t object_kind;
        int32_t flags;
        int32_t targets;
        // SET ENDLEVEL writes 1 to level_end_code, so this column tells whether the line fired: 1
        // for yes, 0 for no.
        int32_t end_code;
        const char *why;
    } cases[] = {
        {"CASE:SET ENDLEVEL", 0, 0, 0, 1, "no conditions: fires every time"},
        {"CASE ACTION:SET ENDLEVEL", 0, 0, 0, 0, "ACTION needs the action call"},
        {"CASE ACTION:SET ENDLEVEL", 0, WO_TAGS_ACTION, 0, 1, "the action call"},
        {"CASE ACTION2:SET ENDLEVEL", 0, WO_TAGS_ACTION, 0, 0, "ACTION2 is not ACTION"},
        {"CASE ACTION:SET ENDLEVEL", WO_CYCLING, 0, 0, 1, "cycling objects ignore ACTION"},
        {"CASE POS1:SET ENDLEVEL", WO_POS1, 0, 0, 1, "at position 1"},
        {"CASE POS1:SET ENDLEVEL", WO_POS2, 0, 0, 0, "not at position 1"},
        {"CASE POS1:SET ENDLEVEL", WO_POS1, WO_TAGS_CLIENT, 0, 0, "a client never sees POS"},
        {"CASE FINAL2:SET ENDLEVEL", 0, 0, 2, 1, "two targets reached"},
        {"CASE FINAL2:SET ENDLEVEL", 0, 0, 1, 0, "one target reached"},
        {"CASE FINAL2:SET ENDLEVEL", 0, WO_TAGS_CLIENT, 2, 0, "a client never sees FINAL"},
        {"CASE NEAR:SET ENDLEVEL", 0, 0, 0, 0, "NEAR without a character fails"},
        {"CASE NEAR:SET ENDLEVEL", 0, WO_TAGS_CLIENT, 0, 1, "a client leaves NEAR true"},
        {"CASE   \tPOS1  :SET ENDLEVEL", WO_POS1, 0, 0, 1, "blanks and tabs around words"},
        {"CASE POS1X:SET ENDLEVEL", 0, 0, 0, 1, "a word without meaning is ignored"},
        {"CASE:SET ENDLEVEL", 0, WO_TAGS_LEVEL_START, 0, 0, "no CASE lines at level start"},
        {"[CONFIG1]\nCASE:SET ENDLEVEL", 0, 0, 0, 0, "another configuration's section"},
    };
    for (const Case &c : cases) {
        // level_end_code keeps its value once set, so without a reset a row that fired would make
        // the next one look as if it had fired too.
        reset_globals();
        const int32_t i = add_object(c.text);
        s->second_set[i]->kind = c.object_kind;
        targets_reached = c.targets;
        // No character is passed in any row. That is why NEAR fails in ordinary play but passes
        // with the client flag, which does not test it.
        wo_process_tags(nullptr, i, c.flags);
        EXPECT_EQ(level_end_code, c.end_code) << c.why;
    }
}

TEST_F(TagsTest, ProcessResultAndLightOfObjectsWithoutText)
{
    // The result tells whether a CASE line's conditions held, not whether its action did
    // something: the cycling object below returns true for the meaningless action X.
    const int32_t plain = add_object("CASE ACTION:SET BLOCKING");
    EXPECT_FALSE(wo_process_tags(nullptr, plain, 0));
    EXPECT_TRUE(wo_process_tags(nullptr, plain, WO_TAGS_ACTION));
    EXPECT_TRUE(kind(plain) & WO_BLOCKING);
    const int32_t cycling = add_object("CASE ACTION:X", {}, "OBJ", WO_CYCLING);
    EXPECT_TRUE(wo_process_tags(nullptr, cycling, 0));
    const int32_t bare = add_object(nullptr);
    // Even an object without text has its light intensity put back to -1 by the pass, so a value
    // set elsewhere does not outlast it.
    s->second_set[bare]->draw_param = 0.5f;
    EXPECT_FALSE(wo_process_tags(nullptr, bare, 0));
    EXPECT_EQ(s->second_set[bare]->draw_param, -1.0f);
    EXPECT_FALSE(wo_process_tags(nullptr, add_object("CASE:SET ENDLEVEL", {}, "TAG"), 0));
    EXPECT_EQ(level_end_code, 0);  // markers run only their marker lines
    // An index below zero and one whose slot holds no object both give false.
    EXPECT_FALSE(wo_process_tags(nullptr, -1, 0));
    EXPECT_FALSE(wo_process_tags(nullptr, 2047, 0));
}

TEST_F(TagsTest, CarriedItemsAreConditionsAndConsumed)
{
    // carried is indexed by type, so carried[0] counts KEY and carried[1] counts GOLD. The second
    // value of each pair is the UNLIMITED setting.
    set_types({{"KEY", 1}, {"GOLD", 0}});
    CharacterInstance *c = add_character({1, 0, 0});
    const int32_t i = add_object("CASE GOLD NEAR:SET BLOCKING");
    EXPECT_FALSE(wo_process_tags(c, i, 0));  // carries no GOLD
    c->carried[1] = 2;
    EXPECT_TRUE(wo_process_tags(c, i, 0));
    EXPECT_EQ(c->carried[1], 1);  // UNLIMITED 0: one consumed at rest
    // The character still has one GOLD but is 4.5 away. Since NEAR fails, the item must not be
    // taken: consumption waits until all the conditions hold.
    c->self.Coo = {4.5f, 0, 0};
    EXPECT_FALSE(wo_process_tags(c, i, 0));  // beyond 4.0
    EXPECT_EQ(c->carried[1], 1);

    // This line has no NEAR, so it fires although the character is still 4.5 away.
    const int32_t key = add_object("CASE KEY:SET BLOCKING");
    c->carried[0] = 1;
    EXPECT_TRUE(wo_process_tags(c, key, 0));
    EXPECT_EQ(c->carried[0], 1);  // UNLIMITED: carrying is enough
    // Replaces the whole kind, so the BLOCKING bit from the earlier run is gone too. The character
    // is moved back in range so that only the moving state differs from the run that consumed an
    // item.
    s->second_set[i]->kind = WO_MOVING;
    c->self.Coo = {1, 0, 0};
    EXPECT_TRUE(wo_process_tags(c, i, 0));
    EXPECT_EQ(c->carried[1], 1);  // nothing is consumed while moving
}

TEST_F(TagsTest, ActionsAtRestAndWhileMoving)
{
    // Every row gains WO_TOUCHED, even when the action has no other effect. ACTIVE and INC FINAL
    // work only while the object moves and SET POS3 only at rest, whereas ENDLEVEL works in both
    // states.
    struct Case {
        const char *text;
        int32_t start_kind;
        // POS1234 picks the position from the object's index: 5 % 4 = 1 gives POS2, and the old
        // POS1 and POS3 are cleared.
        int32_t index;
        int32_t expect_kind;
        int32_t end_code;
        int32_t targets;
    } cases[] = {
        {"SET ENDLEVEL2", 0, 0, WO_TOUCHED, 2, 0},
        {"SET ENDLEVEL2", WO_MOVING, 0, WO_MOVING | WO_TOUCHED, 2, 0},
        {"SET ENDLEVEL3 ENDLEVEL", WO_MOVING, 0, WO_MOVING | WO_TOUCHED, 3, 0},
        {"ACTIVE", 0, 0, WO_TOUCHED, 0, 0},
        {"ACTIVE", WO_MOVING, 0, WO_MOVING | WO_ACTIVE | WO_TOUCHED, 0, 0},
        {"DESACTIVE", WO_MOVING | WO_ACTIVE, 0, WO_MOVING | WO_DEACTIVATING | WO_TOUCHED, 0, 0},
        {"INC FINAL", 0, 0, WO_TOUCHED, 0, 0},
        {"INC FINAL", WO_MOVING, 0, WO_MOVING | WO_TOUCHED, 0, 1},
        {"SET NONBLOCKING", WO_BLOCKING, 0, WO_TOUCHED, 0, 0},
        {"SET BLOCKING", WO_MOVING, 0, WO_MOVING | WO_BLOCKING | WO_TOUCHED, 0, 0},
        {"SET POS1234", WO_POS1 | WO_POS3, 5, WO_POS2 | WO_TOUCHED, 0, 0},
        {"SET POS3", WO_POS1, 0, WO_POS1 | WO_POS3 | WO_TOUCHED, 0, 0},
        {"SET POS3", WO_MOVING, 0, WO_MOVING | WO_TOUCHED, 0, 0},
    };
    for (const Case &c : cases) {
        reset_globals();
        int32_t i = -1;
        // Adds objects up to the wanted index, and i ends as the last of them.
        for (int32_t n = 0; n <= c.index; ++n) i = add_object("");
        s->second_set[i]->kind = c.start_kind;
        wo_apply_action(-1, nullptr, i, c.text);
        EXPECT_EQ(kind(i), c.expect_kind) << c.text;
        EXPECT_EQ(level_end_code, c.end_code) << c.text;
        EXPECT_EQ(targets_reached, c.targets) << c.text;
        // The scene is emptied after each row so that the next row's objects start at index 0
        // again; otherwise the POS1234 row would get another index and another position.
        for (int32_t n = 0; n <= c.index; ++n) {
            mesh_destroy(s->second_set[n]);
            s->second_set[n] = nullptr;
        }
        s->second_count = 0;
    }
}

TEST_F(TagsTest, SetPosPlacesTheBodyAndChargesGoToTheCharacter)
{
    const int32_t i = add_object("");
    // Pose 2 must be stored first, because SET POS2 copies it into the body.
    store_pose(i, 2, {5, -1, 3}, {0, 90, 0});
    CharacterInstance *c = add_character({});
    // One SET can carry several words and all of them apply: the position to the object, five
    // charges of each sort to the character.
    wo_apply_action(-1, c, i, "SET POS2 FIREBALL THUNDER");
    EXPECT_TRUE(kind(i) & WO_POS2);
    EXPECT_EQ(wo_bodies[i].position.x, 5.0f);
    EXPECT_EQ(wo_bodies[i].position.y, -1.0f);
    EXPECT_EQ(c->fireball_charges, 5);
    EXPECT_EQ(c->thunder_charges, 5);
    wo_apply_action(-1, nullptr, -1, "SET ENDLEVEL FIREBALL");  // no object: branch B, no charges
    EXPECT_EQ(level_end_code, 1);
    EXPECT_EQ(c->fireball_charges, 5);
}

TEST_F(TagsTest, HitAddedBreaksThroughTheIndexMap)
{
    const int32_t plain = add_object("");
    const int32_t chain = add_object("", {}, "OBJ", WO_KIND_CHAIN);
    const int32_t usable = add_object("", {}, "OBJ", 3);
    // The number after HIT_ADDED is a key into this map, not an object index: 40 leads to object
    // 0, 41 to object 1 and 42 to object 2.
    wo_index_map[40] = plain, wo_index_map[41] = chain, wo_index_map[42] = usable;
    // The digits are joined across the blank, so "4 1" means 41, the chain. The next call shows
    // that no blank is needed before the number.
    wo_apply_action(-1, nullptr, -1, "HIT_ADDED 4 1");
    wo_apply_action(-1, nullptr, -1, "HIT_ADDED40");
    // An object of kind 3 does not break and keeps its kind.
    wo_apply_action(-1, nullptr, -1, "HIT_ADDED 42");
    // These three only have to return; no check below expects a break from them.
    wo_apply_action(-1, nullptr, -1, "HIT_ADDED 2048");
    wo_apply_action(-1, nullptr, -1, "HIT_ADDED -1");
    wo_apply_action(-1, nullptr, -1, "HIT_ADDED");
    // Objects 1 (a chain, made plain first) and 0 broke: each slot holds a
    // loose piece, the other pieces came after the three objects.
    EXPECT_GE(s->second_count, 5);
    EXPECT_EQ(mesh_kind_code(kind(plain)), WO_KIND_LOOSE);
    EXPECT_EQ(mesh_kind_code(kind(chain)), WO_KIND_LOOSE);
    EXPECT_EQ(mesh_kind_code(kind(usable)), 3);

    const int32_t fresh = add_object("");
    // Taken after the earlier breaks have added their pieces, so any later growth would mean that
    // something broke at once.
    const int32_t objects = s->second_count;
    wo_index_map[40] = fresh;
    game_network_mode = 1;
    netgame_state_reset();
    netgame_is_server = 1;   // the server keeps the break for its next frame
    // Alone in its game or not, the server keeps its own break: a player who
    // joins later gets it with the history.
    for (const int players : {1, 2}) {
        // Emptied for each player count so that the single arrival checked below comes from this
        // round. The same object serves both rounds because it is never broken here.
        netgame_arrivals.clear();
        netgame_arrival_shares = NetgameShares();
        netgame_test_set_players(players);
        wo_apply_action(-1, nullptr, -1, "HIT_ADDED 40");
        EXPECT_EQ(s->second_count, objects);  // nothing broke here
        EXPECT_EQ(kind(fresh), 0);
        ASSERT_EQ(netgame_arrivals.size(), 1u) << players;
        const ObjectEventRecord &e = std::get<ObjectEventRecord>(netgame_arrivals[0].record);
        // The record holds the object index found through the map, not the 40 from the text. The
        // character is -1 because none was passed.
        EXPECT_EQ(e.object, fresh);
        EXPECT_EQ(e.character, -1);
        EXPECT_EQ(e.kind, NETGAME_EVENT_BREAK);
    }
    netgame_state_reset();
}

TEST_F(TagsTest, StuffEventTakesTheLastMatchingName)
{
    char door[] = "DOOR", quake[] = "QUAKE", big[] = "DOORBIG";
    stuff_names[0] = door, stuff_names[1] = quake, stuff_names[2] = big;
    // With -1 for each sound, the camera shake is the only effect left to check: effect 1 sets 200
    // frames, effect 0 none.
    stuff_sounds[0] = stuff_sounds[1] = stuff_sounds[2] = -1;
    stuff_effects[0] = 1, stuff_effects[1] = 0, stuff_effects[2] = 0;
    stuff_count = 3;
    // This text contains both DOOR and DOORBIG. If the first match won, the shake would start.
    wo_apply_action(-1, nullptr, -1, "EVENT DOORBIG");
    EXPECT_EQ(camera_shake_frames, 0);  // DOORBIG (no effect) wins over DOOR
    wo_apply_action(-1, nullptr, -1, "SOUND DOOR");
    EXPECT_EQ(camera_shake_frames, 200);
    // The names are local arrays, so the table is emptied before they go out of scope.
    stuff_count = 0;
}

TEST_F(TagsTest, ScanFindsPerFrameObjectsCyclingAndZoneLists)
{
    // KEY must be a known type for its row: a CASE that needs a carried item is not scanned per
    // frame, even together with NEAR.
    set_types({{"KEY", 1}});
    struct Case {
        const char *text;
        bool per_frame;
        int32_t flags;
    } cases[] = {
        {"CASE NEAR:SET ENDLEVEL", true, 0},
        {"CASE:X", true, 0},
        {"CASE ACTION:SET ENDLEVEL", false, 0},
        {"CASE KEY NEAR:SET ENDLEVEL", false, 0},
        {"INIT:SET POS1234", true, WO_CYCLING | WO_POS1 | WO_TOUCHED},  // object 4: POS1
        {"INIT:POS1234", true, WO_CYCLING | WO_TOUCHED},
        {"CASE ACTION:ACTIVE 3 4", false, WO_ZONE_SWITCH},
        {"CASE ACTION:ACTIVE", false, 0},
        {"x", false, 0},
    };
    // Objects stay in the scene from row to row, so a row's place in the table is its object
    // index. SET POS1234 is row 4 and 4 % 4 = 0 gives POS1; adding a row before it would change
    // the flag to expect.
    for (const Case &c : cases) {
        const int32_t i = add_object(c.text);
        EXPECT_EQ(wo_scan_tags(i), c.per_frame) << c.text;
        EXPECT_EQ(kind(i), c.flags) << c.text;
    }
    // Of the 17 numbers only the first 15 are kept. Slot 15 stays -1 to end the list, and 16 and
    // 17 are dropped.
    const int32_t zones = add_object("CASE:DESACTIVE 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17");
    wo_scan_tags(zones);
    EXPECT_EQ(s->second_set[zones]->slots[14], 15);
    EXPECT_EQ(s->second_set[zones]->slots[15], -1);
}

TEST_F(TagsTest, ZoneSwitchesLaterSwitchedOnObjectWins)
{
    for (int r = 0; r < 4; ++r) add_box(0, {float(r) * 10, 0, 0}, {float(r) * 10 + 5, 5, 5});
    const int32_t off = add_object("CASE ACTION:ACTIVE 0 1");
    const int32_t on = add_object("CASE ACTION:ACTIVE 1 2");
    // No room 99 exists, so that entry must be passed over.
    const int32_t off_late = add_object("CASE ACTION:ACTIVE 2 99");
    for (int32_t i : {off, on, off_late}) wo_scan_tags(i);
    // An object that is deactivating still counts as switched on. Room 0 is listed only by a
    // switched-off object and goes to 0; rooms 1 and 2 are also listed by this one and stay at 1,
    // whichever object comes first. Room 3 is in no list and keeps 0xFF.
    s->second_set[on]->kind |= WO_DEACTIVATING;
    wo_update_zone_switches();
    EXPECT_EQ(s->first_set[0]->active, 0);
    EXPECT_EQ(s->first_set[1]->active, 1);
    EXPECT_EQ(s->first_set[2]->active, 1);  // a later switched-off object does not undo it
    EXPECT_EQ(s->first_set[3]->active, 0xFF);
}

TEST_F(TagsTest, InitLinesRunAtLevelStartOnly)
{
    set_types({{"GEM", 0}});
    // All words of the first line apply together. CUBE and BLOCKING become bits of kind, while
    // LARGESHADOWS goes into a field of its own.
    const int32_t i = add_object("INIT:CUBE LARGESHADOWS SET BLOCKING\nINIT:GEM\nCASE:SET ENDLEVEL");
    wo_process_tags(nullptr, i, WO_TAGS_LEVEL_START);
    EXPECT_EQ(kind(i), WO_CUBE | WO_BLOCKING | WO_TOUCHED);
    EXPECT_EQ(s->second_set[i]->large_shadows, 1);
    EXPECT_EQ(level_end_code, 0);
    // Cleared so that the second pass shows only what play adds: WO_TOUCHED from the CASE action,
    // without CUBE or BLOCKING.
    s->second_set[i]->kind = 0;
    wo_process_tags(nullptr, i, 0);
    EXPECT_EQ(kind(i), WO_TOUCHED);  // INIT lines are not run during play
    EXPECT_EQ(level_end_code, 1);
}

}  // namespace
