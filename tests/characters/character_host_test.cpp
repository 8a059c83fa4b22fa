// The character programs' host tables: the rows in their fixed order, the
// functions bound under two names, and programs that link against them and
// read and write the host variables, the natives and the THIS block.
#include "characters/character_host.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "characters/character_exchange.h"
#include "characters/character_instance.h"
#include "scene/scene_record.h"
#include "tests/script/script_unit_fixture.h"

namespace {

// The expected signatures in table order, compared as whole strings, so a renamed parameter fails
// the test just as a moved row does. SetCommand stands here twice because the table holds two rows
// of that name, and go_to_opposite is written without a return type, which the tests count as int.
const char *const golden_natives[] = {
    "int rand(int range)",
    "int sit_on_chair()",
    "int state_idle()",
    "int state_idle_or_rest()",
    "int state_wait()",
    "int state_walk()",
    "int state_surf()",
    "int surf()",
    "int state_hit()",
    "int state_rest()",
    "int state_jump()",
    "int idle()",
    "int idle_or_rest()",
    "int wait()",
    "int walk()",
    "int step(float dt)",
    "int sidestep(float dt)",
    "int go_up(float dt)",
    "int go_down(float dt)",
    "int hit()",
    "int jump()",
    "int rest()",
    "go_to_opposite()",
    "int wo_add_in_room()",
    "int rotation()",
    "int rotation_update()",
    "int best_move()",
    "int goto_nextroom(int prev1,int prev2,int prev3)",
    "int goto_next_room()",
    "int goto_next_room_wisp()",
    "int goto_next_room_search()",
    "int distance_to_wo(int wo)",
    "int inside_wo(int wo)",
    "int adjust_orientation()",
    "int distance_to_object()",
    "int goto_object(int wo)",
    "int resume()",
    "int update_moving_or_rest()",
    "int close_to_other_bot()",
    "int new_room()",
    "int search_objects()",
    "int move(float dt)",
    "int side_move(float dt)",
    "int target_object()",
    "int rest_prevent_fall()",
    "int hazard_move()",
    "int test_throw_objects()",
    "int ia_basic_stuffs(int flags)",
    "int ia_basic_fight1(int flags)",
    "int goto_target_place()",
    "int target_place_hero()",
    "int set_destination(int n)",
    "int get_destination()",
    "int destination_reached()",
    "int hit_move()",
    "int hit_move_backward()",
    "int ennemi_attack()",
    "int ennemi_direction()",
    "int ennemi_hit_move_backward()",
    "int ennemi_hit_move()",
    "int ennemi_close()",
    "int friend_close()",
    "int ennemi_close_wisp()",
    "int under_attack()",
    "int dead_near()",
    "int goto_deadperson()",
    "int distance_to_deadperson()",
    "int ennemi_in_environment()",
    "int hero_in_environment()",
    "float ennemi_x()",
    "float ennemi_y()",
    "float ennemi_z()",
    "int ennemi_in_environment_far()",
    "int ennemi_close_near_death(int vie)",
    "int target_ennemi()",
    "int goto_ennemi()",
    "int distance_to_ennemi()",
    "int goto_hero()",
    "int distance_to_hero()",
    "int check_life_points(int vie)",
    "int run_script_object_closer()",
    "int test_collision_hero_random()",
    "int test_collision_hero_random_context()",
    "int test_collision_hero_final()",
    "int test_collision_hero_final2()",
    "int test_collision_hero()",
    "int random_thunderbolt(int rnd)",
    "int random_thunderbolt_nopain(int rnd)",
    "int intuition()",
    "int ia_wisp(int state,float dt)",
    "int influenced_by_wisp()",
    "int influenced()",
    "int set_influence()",
    "int Asked()",
    "int Command()",
    "int Has(int num)",
    "int Commanding()",
    "int SetCommand(int value)",
    "int SetOwned(int n,int value)",
    "int SetCommand(int value)",
    "int HeroGot(int value)",
    "int CostForHero(char *s,int value)",
    "int HeroAddLife(int value)",
    "int Uncommand()",
    "int HeroCount(char *s)",
    "int ObjectCount(char *s)",
    "int ObjectSetCount(char *s,int nb)",
    "int Step()",
    "int BackStep()",
    "int LeftStep()",
    "int RightStep()",
    "int Left()",
    "int Right()",
    "int Action()",
    "int Action2()",
    "int Potions()",
    "int Weapon1()",
    "int Weapon2()",
    "int Weapon3()",
    "int Weapon4()",
    "int Weapon5()",
    "int Weapon6()",
    "int Weapon7()",
    "int Weapon8()",
    "int Weapon9()",
    "int damage_from_fog()",
    "int change_weapon(int n)",
    "int test_config()",
    "int talk(int speech,int time)",
    "int follow_hero()",
    "int nb_fireballs()",
    "int nb_thunders()",
    "int circle_fireballs()",
    "int set_number_fireballs(int nb)",
    "int set_number_thunders(int nb)",
    "int add_number_fireballs(int nb)",
    "int add_number_thunders(int nb)",
    "int mode_normal()",
    "int mode_fireballs()",
    "int mode_meteors()",
    "int mode_thunders()",
    "int sound_play(int snd)",
    "int sound_stop(int snd)",
    "int sound_loop(int snd)",
    "int is_sound_playing(int snd)",};

const char *const golden_variables[] = {
    "IDLE", "WALK", "HIT", "REST", "DEATH", "JUMP", "HURT", "TALK", "SURF", "MISC1", "MISC2", "MISC3", "MISC4",
    "MISC5", "MISC6", "FLY", "NB_WO", "NB_WOADD", "WO", "NEXT_WO", "Dir.x", "Dir.y", "Dir.z", "DT", "PI",
};

// The row test works out a field's type from its name here, so a new name must also fit that rule.
const char *const golden_members[] = {
    "THIS.Coo.x", "THIS.Coo.y", "THIS.Coo.z", "THIS.Angle", "THIS.Vie", "THIS.Mode", "THIS.State", "THIS.Rest",
    "THIS.Fatigue", "THIS.Added", "THIS.Speed", "THIS.Ennemi", "THIS.var1", "THIS.var2", "THIS.var3",
    "THIS.style", "THIS.prev1", "THIS.prev2", "THIS.prev3", "THIS.actual", "THIS.altered", "THIS.target",
    "THIS.Bend", "THIS.BendNoise", "THIS.snd_actual", "THIS.f1", "THIS.f2", "THIS.f3", "THIS.f4", "THIS.tmp.x",
    "THIS.tmp.y", "THIS.tmp.z", "THIS.start.x", "THIS.start.y", "THIS.start.z",
};

// Both counts leave out the closing rows of kind -1. The symbol table therefore holds variables in
// rows 0 to 24, a closing row at 25, natives in rows 26 to 170 and the last closing row at 171.
constexpr int VARIABLES = 25;
constexpr int NATIVES = 145;

// Cuts a signature down to its bare name: "int rand(int range)" becomes "int rand" and then
// "rand", while "go_to_opposite()" has no blank before the bracket and is kept whole. The
// signature must contain an opening bracket, since resize would throw on a failed find.
std::string native_name(const char *signature)
{
    std::string s = signature;
    s.resize(s.find('('));
    const size_t blank = s.rfind(' ');
    return blank == std::string::npos ? s : s.substr(blank + 1);
}

// Names, kinds and bound pointers are checked with EXPECT, so one shifted row reports the
// mismatches after it too instead of ending the test at the first.
TEST(CharacterHostTable, RowsStandInTheirFixedOrder)
{
    for (int i = 0; i < VARIABLES; i++) {
        const ScriptSymbol &row = character_script_symbols[i];
        EXPECT_STREQ(row.name, golden_variables[i]);
        const bool is_float = i >= 20;  // Dir.x .. PI
        EXPECT_EQ(row.kind, is_float ? 2 : 1) << row.name;
        // A variable row binds exactly one pointer, the one that goes with its kind: int_var for
        // kind 1, float_var for kind 2. The other has to be null.
        EXPECT_EQ(row.int_var != nullptr, !is_float) << row.name;
        EXPECT_EQ(row.float_var != nullptr, is_float) << row.name;
    }
    EXPECT_EQ(character_script_symbols[VARIABLES].kind, -1);
    for (int i = 0; i < NATIVES; i++) {
        // The extra 1 steps over the closing row of the variables, so native 0 is row 26.
        const ScriptSymbol &row = character_script_symbols[VARIABLES + 1 + i];
        EXPECT_EQ(row.kind, 5);
        EXPECT_STREQ(row.name, golden_natives[i]);
        // The six characters compared include the blank after the type. Only ennemi_x, ennemi_y
        // and ennemi_z match; the other rows must carry an int function.
        const bool is_float = std::string(golden_natives[i]).compare(0, 6, "float ") == 0;
        EXPECT_EQ(row.native_float != nullptr, is_float) << row.name;
        EXPECT_EQ(row.native_int != nullptr, !is_float) << row.name;
    }
    EXPECT_EQ(character_script_symbols[VARIABLES + 1 + NATIVES].kind, -1);

    for (int i = 0; i < 35; i++) {
        EXPECT_STREQ(character_this_fields[i].name, golden_members[i]);
        // Member k is word k of the record: its type follows the record's field.
        const std::string name = golden_members[i];
        // The searches are case-sensitive: "THIS.f" takes in f1 to f4 but not THIS.Fatigue, and
        // "Bend" covers both Bend and BendNoise. Names that match nothing are ints.
        const bool is_float = name.find("Coo") != std::string::npos || name == "THIS.Angle" ||
                              name == "THIS.Vie" || name == "THIS.Speed" || name.find("Bend") != std::string::npos ||
                              name.compare(0, 6, "THIS.f") == 0 || name.find("tmp") != std::string::npos ||
                              name.find("start") != std::string::npos;
        EXPECT_EQ(character_this_fields[i].type, is_float ? 2 : 1) << name;
    }
    // The field list is closed by a type of -1, where the symbol table uses kind.
    EXPECT_EQ(character_this_fields[35].type, -1);
}

// Checks sharing from both sides: the listed pairs must share a function, and the count of
// distinct functions then rules out further sharing.
TEST(CharacterHostTable, TenFunctionsAnswerToTwoNames)
{
    const std::vector<std::pair<std::string, std::string>> pairs = {
        {"state_idle", "idle"},   {"state_idle_or_rest", "idle_or_rest"}, {"state_wait", "wait"},
        {"state_walk", "walk"},   {"state_surf", "surf"},                 {"state_hit", "hit"},
        {"state_rest", "rest"},   {"state_jump", "jump"},                 {"influenced_by_wisp", "influenced"},
        {"SetCommand", "SetCommand"},
    };
    // Gathers the rows of one name in table order, so front is the earliest and back the latest.
    auto rows_named = [](const std::string &name) {
        std::vector<const ScriptSymbol *> rows;
        for (int i = 0; i < NATIVES; i++) {
            const ScriptSymbol &row = character_script_symbols[VARIABLES + 1 + i];
            if (native_name(row.name) == name)
                rows.push_back(&row);
        }
        return rows;
    };
    for (const auto &pair : pairs) {
        SCOPED_TRACE(pair.first);
        std::vector<const ScriptSymbol *> first = rows_named(pair.first), second = rows_named(pair.second);
        ASSERT_FALSE(first.empty());
        ASSERT_FALSE(second.empty());
        // Taking the front of one list and the back of the other also serves SetCommand, where
        // both lists are the same: its two rows are compared with each other, not one row with
        // itself.
        EXPECT_EQ(first.front()->native_int, second.back()->native_int);
        if (pair.first == pair.second) {
            EXPECT_EQ(first.size(), 2u);
        }
    }
    // Every other row has a function of its own.
    std::vector<ScriptNativeInt> seen;
    int distinct = 0;
    for (int i = 0; i < NATIVES; i++) {
        const ScriptSymbol &row = character_script_symbols[VARIABLES + 1 + i];
        // A row without an int function is one of the three float natives; it is counted as
        // distinct without being compared.
        if (!row.native_int) {
            distinct++;
            continue;
        }
        bool repeated = false;
        for (ScriptNativeInt f : seen)
            repeated |= f == row.native_int;
        if (!repeated) {
            seen.push_back(row.native_int);
            distinct++;
        }
    }
    // 145 rows less one repeat for each of the ten pairs leaves 135: 132 int functions and the 3
    // float ones.
    EXPECT_EQ(distinct, 135);
}

// Compiles and links a program against the real host tables and runs its LOOP for a hero in slot
// 0, with a possible enemy in slot 3. The host variables are globals that outlive a test, so what
// a program may have changed is put back in TearDown.
class CharacterProgram : public script_test::ScriptUnitTest {
protected:
    CharacterInstance *hero = nullptr;
    CharacterInstance *enemy = nullptr;

    void SetUp() override
    {
        ScriptUnitTest::SetUp();
        hero = char_instance_new();
        enemy = char_instance_new();
        character_instances[0] = hero;
        // The slot number is what a script sees: setting the hero's Ennemi to 3 selects this
        // instance.
        character_instances[3] = enemy;
        current_character = hero;
    }
    void TearDown() override
    {
        // The slots and current_character are cleared before the instances are freed, so no global
        // is left pointing at released memory.
        character_instances[0] = character_instances[3] = nullptr;
        current_character = nullptr;
        char_free_instance(hero);
        char_free_instance(enemy);
        // IDLE is writable from a script, and a changed code would carry over into later tests.
        char_code_idle = CHAR_IDLE;
        WO = NEXT_WO = -1;
        ScriptUnitTest::TearDown();
    }
    // Wraps the source in a PROG block, compiles it and binds its names to the host symbols and
    // THIS fields. It has to run before run_loop and the global readers, which use the program it
    // leaves behind.
    void link(const std::string &source)
    {
        ASSERT_TRUE(compile("PROG\n{\n" + source + "}\n")) << source;
        ASSERT_TRUE(script_link_program(program, character_script_symbols, character_this_fields));
    }
    // Reads a script global by name after a run. The declared type is not checked, so an int
    // global must be read here and a float one through global_float. An unknown name fails the
    // test but still returns 0, as ASSERT cannot be used in a function that returns a value.
    int32_t global_int(const char *name)
    {
        for (int i = 0; i < program->global_count; i++)
            if (std::string(program->globals[i].name) == name)
                return program->globals[i].int_value;
        ADD_FAILURE() << name;
        return 0;
    }
    float global_float(const char *name)
    {
        for (int i = 0; i < program->global_count; i++)
            if (std::string(program->globals[i].name) == name)
                return program->globals[i].float_value;
        ADD_FAILURE() << name;
        return 0;
    }
    // Passes the hero's self block as THIS, so field writes in the script land directly in
    // hero->self. The arguments are reset before the call, which lets a test run LOOP repeatedly.
    void run_loop()
    {
        script_reset_arguments(program->loop);
        script_run_function(program->loop, &hero->self);
    }
};

// The program's own functions take the first places of the function table, in source order, and
// the natives follow. LOOP takes no place there: with twice and three at 0 and 1, native 0 is at
// index 2.
TEST_F(CharacterProgram, LinksItsOwnFunctionsThenTheNatives)
{
    link("int twice(int a)\n{\nreturn a * 2;\n}\nint three()\n{\nreturn 3;\n}\nvoid LOOP()\n{\n}\n");
    ASSERT_NE(program->function_table[0], nullptr);
    EXPECT_STREQ(program->function_table[0]->name, "twice");
    EXPECT_STREQ(program->function_table[1]->name, "three");
    for (int i = 0; i < NATIVES; i++) {
        const ScriptFunction *f = program->function_table[2 + i];
        ASSERT_NE(f, nullptr) << i;
        EXPECT_EQ(std::string(f->name), native_name(golden_natives[i])) << i;
        // The kind is the return type, 2 for float and 1 for int; go_to_opposite, which names
        // none, counts as 1.
        EXPECT_EQ(f->kind, std::string(golden_natives[i]).compare(0, 6, "float ") == 0 ? 2 : 1) << f->name;
    }
    // A null entry ends the table, here at index 147.
    EXPECT_EQ(program->function_table[2 + NATIVES], nullptr);
}

TEST_F(CharacterProgram, ReadsTheEnemyAsAFloatAndWritesItsOwnFields)
{
    // These values are exact in binary, so the sums below carry no rounding: 2.75 * 2 is 5.5 and
    // -1.5 + 40.25 is 38.75.
    enemy->self.Coo = {2.75f, -1.5f, 40.25f};
    hero->self.Ennemi = 3;
    hero->self.Vie = 12.5f;
    link("float ex;\nfloat ey;\nint st;\nint idle_seen;\nint same;\n"
         "void LOOP()\n{\n"
         "ex = ennemi_x() * 2.0;\n"
         "ey = ennemi_y() + ennemi_z();\n"
         "IDLE = 5;\n"
         "THIS.State = IDLE;\n"
         "st = THIS.State;\n"
         "idle_seen = idle();\n"
         "same = state_idle();\n"
         "THIS.Vie = THIS.Vie - 0.25;\n"
         "THIS.start.z = PI;\n"
         "Dir.y = DT + 0.5;\n"
         "WO = NB_WO + 7;\n"
         "}\n");
    run_loop();
    EXPECT_FLOAT_EQ(global_float("ex"), 5.5f);
    EXPECT_FLOAT_EQ(global_float("ey"), 38.75f);
    // The assignment to IDLE reached the host's own variable, not a copy inside the program; State
    // then took the 5 from it.
    EXPECT_EQ(char_code_idle, 5);
    EXPECT_EQ(global_int("st"), 5);
    EXPECT_EQ(hero->self.State, 5);
    // Only agreement between the two names is tested, not which value they return.
    EXPECT_EQ(global_int("idle_seen"), global_int("same"));
    EXPECT_FLOAT_EQ(hero->self.Vie, 12.25f);
    EXPECT_FLOAT_EQ(hero->self.start.z, 3.1415927f);
    // Expects DT to be 1 when LOOP runs, as 1 + 0.5 gives 1.5.
    EXPECT_FLOAT_EQ(Dir.y, 1.5f);
    // NB_WO reads the scene's first_count, so the expected value follows whatever the scene holds.
    EXPECT_EQ(WO, scene.first_count + 7);

    // Without an enemy the position natives give 0.0.
    hero->self.Ennemi = -1;
    // The second run overwrites ex, so the 5.5 of the first run cannot be mistaken for its result.
    run_loop();
    EXPECT_EQ(global_float("ex"), 0.0f);
}

}  // namespace
