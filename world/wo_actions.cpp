/*
 * Carries out action texts by searching them for words. wo_apply_action marks the object as
 * touched and then takes one of two paths, depending on whether the object has its moving flag
 * set; an action without an object goes the moving way, so that path tests the mesh before each
 * use. wo_tag_may_break uses the same HIT_ADDED lookup to tell whether some text names a given
 * object. Words are matched as substrings, so the order of the tests matters wherever one word
 * contains another.
 */
#include "world/wo_actions.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "audio/sound_effects.h"
#include "characters/character_instance.h"
#include "gamedata/game_definitions.h"
#include "geometry/mesh_flags.h"
#include "physics/physics_body.h"
#include "scene/scene_record.h"
#include "world/game_sounds.h"
#include "world/static_arrays.h"
#include "world/wo_break.h"
#include "world/wo_motions.h"
#include "world/wo_setup.h"
#include "world/wo_tags.h"
#include "world/wo_triggers.h"
#include "world/world_network.h"

namespace {

constexpr int32_t POS_BITS[4] = {WO_POS1, WO_POS2, WO_POS3, WO_POS4};
constexpr const char *POS_WORDS[4] = {"POS1", "POS2", "POS3", "POS4"};
constexpr int32_t CHARGES_PER_GIFT = 5;
constexpr int32_t SHAKE_FRAMES = 200;

bool contains(const std::string &text, const char *word) { return text.find(word) != std::string::npos; }

Mesh *added_object(int32_t i)
{
    if (i < 0 || i >= SCENE_MAX_OBJECTS) return nullptr;
    return scene.second_set[i];
}

void start_motions(int32_t i, const std::string &text)
{
    // ANIM_SIN also contains ANIM, so the smooth form is settled first.
    const bool smooth = contains(text, "ANIM_SIN");
    if (!smooth && !contains(text, "ANIM")) return;
    // The motion kinds are used as consecutive numbers: ANIM_SIN with POS3 starts
    // WO_MOTION_SMOOTH_POS1 + 2.
    for (int n = 0; n < 4; ++n)
        if (contains(text, POS_WORDS[n]))
            wo_start_motion(i, (smooth ? WO_MOTION_SMOOTH_POS1 : WO_MOTION_LINEAR_POS1) + n);
}

void start_rotation(int32_t i, const std::string &text)
{
    if (!contains(text, "ROTATE")) return;
    int32_t kind = 0;
    // The letters are sought in the whole text and a later one wins: with both X and Z the kind is
    // 7.
    if (contains(text, "X")) kind = 5;
    if (contains(text, "Y")) kind = 6;
    if (contains(text, "Z")) kind = 7;
    if (kind) wo_start_rotation(i, kind, game_first_integer(text.c_str()));
}

void place_at_stored(int32_t i, Mesh *m, int n)
{
    // The bit is set even when no pose is stored and the body stays put.
    if (!(m->kind & POS_BITS[n])) m->kind |= POS_BITS[n];
    float pose[6];
    if (!wo_stored_pose(i, n + 1, pose)) return;
    wo_bodies[i].position = {pose[0], pose[1], pose[2]};
    phys_body_set_euler(&wo_bodies[i], pose[3], pose[4], pose[5]);
}

void apply_at_rest(int32_t item, CharacterInstance *c, int32_t i, Mesh *m, const std::string &text)
{
    // The item is used up on this path alone; a moving object leaves the carried count as it is.
    if (item >= 0 && item < CHAR_CARRIED_TYPES && c) c->carried[item] -= 1;
    start_motions(i, text);
    if (c) {
        if (contains(text, "FIREBALL")) c->fireball_charges += CHARGES_PER_GIFT;
        if (contains(text, "THUNDER")) c->thunder_charges += CHARGES_PER_GIFT;
    }
    start_rotation(i, text);
    if (!contains(text, "SET")) return;
    // NONBLOCKING contains BLOCKING, so it has to be tested first.
    if (contains(text, "NONBLOCKING"))
        m->kind &= ~WO_BLOCKING;
    else if (contains(text, "BLOCKING"))
        m->kind |= WO_BLOCKING;
    // Longer words first, as ENDLEVEL is found in each of the three.
    if (contains(text, "ENDLEVEL3"))
        level_end_code = 3;
    else if (contains(text, "ENDLEVEL2"))
        level_end_code = 2;
    else if (contains(text, "ENDLEVEL"))
        level_end_code = 1;
    // Object 6 gets WO_POS3, as 6 % 4 is 2. Only the bits change, and the return keeps the loop
    // below from reading POS1 out of POS1234.
    if (contains(text, "POS1234")) {
        m->kind &= ~(WO_POS1 | WO_POS2 | WO_POS3 | WO_POS4);
        m->kind |= POS_BITS[i % 4];
        return;
    }
    for (int n = 0; n < 4; ++n)
        if (contains(text, POS_WORDS[n])) {
            place_at_stored(i, m, n);
            return;
        }
}

void play_stuff_event(const std::string &text)
{
    int32_t event = -1;
    // Empty names are skipped because an empty string is found in every text; of several matching
    // names the last one wins.
    for (int32_t e = 0; e < stuff_count && e < STUFF_CAPACITY; ++e)
        if (stuff_names[e] && stuff_names[e][0] && contains(text, stuff_names[e])) event = e;
    if (event < 0) return;
    if (stuff_effects[event] == 1) camera_shake_frames = SHAKE_FRAMES;
    const int32_t s = stuff_sounds[event];
    if (s >= 0 && s < GAME_SOUND_COUNT && sound_on && sound_handles[s]) {
        snd_set_volume(sound_handles[s], 1.0f);
        snd_play(sound_handles[s], 0);
    }
}

// The object that a HIT_ADDED word at `at` of the text names, -1 none.
int32_t hit_added_target(const std::string &text, size_t at)
{
    // HIT_ADDED is 9 characters long. The number after it is not yet a scene index: wo_index_map
    // turns it into one.
    const std::string number = wo_strip_blanks(text.substr(at + 9));
    int n = -1;
    if (sscanf(number.c_str(), "%d", &n) != 1 || n < 0 || n >= SCENE_MAX_OBJECTS) return -1;
    return wo_index_map[n];
}

bool text_breaks(const char *tag, int32_t i)
{
    if (!tag) return false;
    const std::string text = tag;
    for (size_t at = text.find("HIT_ADDED"); at != std::string::npos; at = text.find("HIT_ADDED", at + 1))
        if (hit_added_target(text, at) == i) return true;
    return false;
}

void break_by_scene_index(const std::string &text)
{
    // The first HIT_ADDED word counts here; the caller has already made sure that there is one.
    const int32_t d = hit_added_target(text, text.find("HIT_ADDED"));
    Mesh *m = added_object(d);
    if (!m || m->kind == WO_REMOVED) return;
    const int32_t kind = mesh_kind_code(m->kind);
    if (kind != WO_KIND_PLAIN && kind != WO_KIND_CHAIN) return;
    // The kind code is cleared before the break, while the other bits of the word stay.
    if (kind == WO_KIND_CHAIN) m->kind &= ~MESH_KIND_CODE_MASK;
    // In network mode 0 the break happens here; otherwise an object update is sent, provided that
    // the request reaches the host.
    if (game_network_mode == 0)
        wo_break(d, nullptr);
    else if (world_request_reaches_host())
        world_send_hooks().send_object_update(-1, d);
}

void apply_moving_or_none(Mesh *m, const std::string &text)
{
    // DESACTIVE contains ACTIVE, hence the order. It swaps the active flag for the deactivating
    // one.
    if (contains(text, "DESACTIVE")) {
        if (m && (m->kind & WO_ACTIVE) && !(m->kind & WO_DEACTIVATING))
            m->kind = (m->kind & ~WO_ACTIVE) | WO_DEACTIVATING;
    } else if (contains(text, "ACTIVE")) {
        if (m && !(m->kind & WO_ACTIVE)) m->kind |= WO_ACTIVE;
    }
    if (contains(text, "INC") && contains(text, "FINAL")) ++targets_reached;
    if (contains(text, "SET")) {
        if (contains(text, "NONBLOCKING")) {
            if (m) m->kind &= ~WO_BLOCKING;
        } else if (contains(text, "BLOCKING")) {
            if (m) m->kind |= WO_BLOCKING;
        }
        // Separate tests in rising order: ENDLEVEL3 first sets 1, and the last test then makes it
        // 3.
        if (contains(text, "ENDLEVEL")) level_end_code = 1;
        if (contains(text, "ENDLEVEL2")) level_end_code = 2;
        if (contains(text, "ENDLEVEL3")) level_end_code = 3;
    }
    if (contains(text, "SOUND") || contains(text, "EVENT")) play_stuff_event(text);
    if (contains(text, "HIT_ADDED")) break_by_scene_index(text);
}

}  // namespace

void wo_apply_action(int32_t item, CharacterInstance *character, int32_t i, const char *action)
{
    // A copy: HIT_ADDED breaks objects, which may free or rewrite tag texts.
    const std::string text = action ? action : "";
    Mesh *m = added_object(i);
    if (m && !(m->kind & WO_TOUCHED)) m->kind |= WO_TOUCHED;
    if (m && !(m->kind & WO_MOVING))
        apply_at_rest(item, character, i, m, text);
    else
        apply_moving_or_none(m, text);
}

bool wo_tag_may_break(int32_t i)
{
    const Mesh *m = added_object(i);
    if (!m || i >= scene.second_count) return false;
    // The same two kinds that break_by_scene_index accepts.
    const int32_t kind = mesh_kind_code(m->kind);
    if (kind != WO_KIND_PLAIN && kind != WO_KIND_CHAIN) return false;
    for (int32_t k = 0; k < scene.second_count && k < SCENE_MAX_OBJECTS; ++k)
        if (scene.second_set[k] && text_breaks(scene.second_set[k]->tag_text, i)) return true;
    for (ListNode<WoTrigger> *n = wo_triggers.first; n; n = n->next)
        if (text_breaks(n->value.text, i)) return true;
    return false;
}
