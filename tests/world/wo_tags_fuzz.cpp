// libFuzzer target for world-object tag texts, which come from scene files.
// The first byte picks the configuration and the call flags; the rest is the
// tag text of one ordinary object and of one TAG marker in a one-room scene.
// The scan, the level-start pass, the chain and link set-up, the per-frame
// pass, the action call (breaks included), the marker pass, the triggers, a
// few motion frames and room physics steps must stay inside their tables
// whatever the text.
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "base/app_state.h"
#include "base/log.h"
#include "characters/character_instance.h"
#include "gamedata/game_definitions.h"
#include "geometry/mesh_copy.h"
#include "physics/physics_body.h"
#include "physics/physics_world.h"
#include "scene/scene_record.h"
#include "scene/scene_release.h"
#include "support/fuzz_seeds.h"
#include "tests/scene/box_mesh.h"
#include "tests/world/added_objects.h"
#include "world/camera.h"
#include "world/fireballs.h"
#include "world/game_sounds.h"
#include "world/static_arrays.h"
#include "world/timed_items.h"
#include "world/wo_chains.h"
#include "world/wo_motions.h"
#include "world/wo_physics.h"
#include "world/wo_setup.h"
#include "world/wo_tags.h"
#include "world/wo_triggers.h"

namespace {

void quiet(const char *, const char *, void *) {}

FuzzSeeds make_seeds()
{
    return {
        fuzz_bytes(std::string("\0", 1) + "INIT:SET POS1\nCASE POS1:ANIM_SIN POS2\nCASE POS2:ANIM_SIN POS1"),
        fuzz_bytes("\1" "INIT:LIGHT TOP 1 1 1\nINIT:NO SHADOW CUBE\nCASE GOLD NEAR:SET ENDLEVEL2 ACTIVE 0 1"),
        fuzz_bytes("\2" "A:B\n[CONFIG1]\nCASE ACTION:HIT_ADDED 0\n[CONFIG2]\nCASE:ROTATE Y 90\n[CONFIG3]\nD"),
        fuzz_bytes("\3" "CONTEXT(1 2)\nEFFECT:TELEPORT SPIRITS\nFIREBALL(+X)[2]\nBUBBLE:GOLD\n"
                   "TRIGGER\nCASE NEAR FINAL1:INC FINAL\nCASE COLLISION_BOT:EVENT DOOR"),
        fuzz_bytes("\4" "INIT:POS1234\nCASE POS3 KEY:DESACTIVE SET NONBLOCKING\nX:LADDER"),
        fuzz_bytes(std::string("\0", 1) + "INIT:WIND\nINIT:SLINK(0 1 2)\nINIT:DLINK[1](3 4)\nINIT:DLINK[0](5)"),
        fuzz_bytes("\1" "INIT:DYNAMIC\nINIT:SLINK(7 99)\nINIT:DLINK[2048](1)\nINIT:GOLD\nCASE ACTION:HIT_ADDED 0"),
    };
}

void add_object(const std::string &text, const char *name)
{
    const int32_t i = scene.second_count++;
    Mesh *m = box_mesh(0, {-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f});
    snprintf(m->name, sizeof m->name, "%s", name);
    m->tag_text = strdup(text.c_str());
    scene.second_set[i] = m;
    for (int n = 0; n < 2; ++n) {
        SideVectors *v = new SideVectors();
        v->v[0] = {float(n) * 3.0f, 0, 0};
        scene.second_buffers[i][n] = v;
    }
    wo_bodies[i] = PhysicsBody();
    phys_body_init(&wo_bodies[i]);
    wo_bodies[i].position = {0, 0, 0};
}

void clear_scene()
{
    release_added_objects();
    fireball_count = 0;
}

char gold[] = "GOLD", key[] = "KEY", door[] = "DOOR";

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    fuzz_seed_corpus(argc, argv, make_seeds);
    log_set_sink(quiet, nullptr);
    scene_record_construct();
    phys_static_world_startup();
    scene.first_set[0] = box_mesh(0, {-20, -10, -20}, {20, 2, 20});
    scene.first_count = 1;
    scene.first_set[0]->mark = 1;  // seen: its room worlds step
    room_world_substeps = 12;
    object_type_names[0] = gold, object_type_names[1] = key;
    object_type_unlimited[0] = 0, object_type_unlimited[1] = 1;
    object_type_count = 2;
    stuff_names[0] = door;
    stuff_sounds[0] = -1, stuff_effects[0] = 1;
    stuff_count = 1;
    sound_on = 0;
    camera_position[0] = camera_position[1] = camera_position[2] = 0.0f;  // the blood sound's listener
    frame_time = 1.0f;
    // Bots named by the markers find no character files here.
    if (::chdir("/tmp") != 0) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0) return 0;
    const std::string text(reinterpret_cast<const char *>(data + 1), size - 1);
    level_config = data[0] % 4;
    const int32_t flags = (data[0] & 0x10) ? WO_TAGS_CLIENT : 0;
    targets_reached = data[0] >> 6;
    level_end_code = 0;
    add_object(text, "OBJ");
    add_object(text, "TAG");

    CharacterInstance *hero = new CharacterInstance();
    memset(static_cast<void *>(hero), 0, sizeof *hero);
    hero->self.Coo = {0.5f, 0, 0};
    hero->self.Vie = 100.0f;
    hero->carried[0] = 3;
    hero->carried[1] = 1;
    hero->object_underfoot = 0;
    character_instances[0] = hero;
    character_count = 1;

    wo_process_tags(nullptr, 1, WO_TAGS_LEVEL_START);
    wo_mark_ladder(0);
    scene.second_set[0]->frame_tags = wo_scan_tags(0) ? 1 : 0;
    wo_process_tags(nullptr, 0, WO_TAGS_LEVEL_START);
    wo_setup_chains_and_links(0);
    wo_physics_level_start();
    for (int frame = 0; frame < 4; ++frame) {
        wo_room_physics_step(1.0f);
        wo_process_tags(nullptr, 0, flags);
        wo_update_motions();
        wo_check_triggers(hero);
        wo_update_zone_switches();
        game_update_timed_items();
        game_check_timed_items(hero);
    }
    wo_process_tags(hero, 0, WO_TAGS_ACTION | flags);

    // Bots the marker might have made go with the live array.
    for (int32_t k = 1; k < character_count && k < CHAR_MAX_LIVE; ++k) {
        char_free_instance(character_instances[k]);
        character_instances[k] = nullptr;
    }
    delete hero;
    character_instances[0] = nullptr;
    character_count = 0;
    wo_free_motions_and_triggers();
    game_free_timed_items();
    clear_scene();
    return 0;
}
