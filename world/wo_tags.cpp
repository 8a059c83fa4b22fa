/*
 * Reads the "key:arguments" lines of an object's tag text, decides whether each applies and hands
 * the arguments to wo_apply_action. wo_scan_tags prepares an object: it sets the kind bits and the
 * zone list that wo_process_tags and wo_update_zone_switches read later, so it has to run before
 * them. wo_process_tags then sends the object down one of three paths: cycling, marker or
 * ordinary. The cycling and ordinary paths judge CASE keys with wo_evaluate_case, which changes
 * nothing itself but returns whether the case holds, which item it names and whether a collision
 * test is wanted.
 */
#include "world/wo_tags.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "base/vec3.h"
#include "characters/character_instance.h"
#include "gamedata/game_definitions.h"
#include "geometry/mesh_flags.h"
#include "physics/physics_body.h"
#include "physics/physics_pair.h"
#include "physics/physics_world.h"
#include "scene/scene_record.h"
#include "world/game_sounds.h"
#include "world/particles.h"
#include "world/static_arrays.h"
#include "world/wo_actions.h"
#include "world/wo_setup.h"

namespace wo_detail {

// n indexes the table directly and must be 0 to 3.
bool wo_line_has_header(const std::string &line, int n)
{
    static const char *const headers[4] = {"[CONFIG0]", "[CONFIG1]", "[CONFIG2]", "[CONFIG3]"};
    return line.find(headers[n]) != std::string::npos;
}

// With several headers on one line the lowest number wins; -1 means the line is no header.
int wo_section_header(const std::string &line)
{
    for (int n = 0; n < 4; ++n)
        if (wo_line_has_header(line, n)) return n;
    return -1;
}

}  // namespace wo_detail

namespace {

constexpr float COLLISION_BOT_RANGE = 8.0f;
constexpr float COLLISION_BOT_DAMAGE = 10.0f;
constexpr int32_t COLLISION_BOT_BURSTS = 8;
constexpr int32_t PROBE_SHAPE_TYPE = PHYS_SHAPE_BOX_TREE;

bool contains(const std::string &text, const char *word) { return text.find(word) != std::string::npos; }

Mesh *added_object(int32_t i)
{
    if (i < 0 || i >= SCENE_MAX_OBJECTS) return nullptr;
    return scene.second_set[i];
}

bool is_live(const CharacterInstance *c) { return c && c->self.Vie > 0.0f; }

// Words end at blanks, and empty pieces are dropped, so a double blank does no harm. A tab does
// not end a word; it is taken out of it.
std::vector<std::string> key_words(const std::string &key)
{
    std::vector<std::string> words;
    size_t start = 0;
    while (start <= key.size()) {
        size_t end = key.find(' ', start);
        if (end == std::string::npos) end = key.size();
        std::string word = wo_strip_blanks(key.substr(start, end - start));
        if (!word.empty()) words.push_back(word);
        start = end + 1;
    }
    return words;
}

// Number n (1-4) when word is exactly prefix followed by that digit.
int numbered_word(const std::string &word, const char *prefix)
{
    // The length must match too: "POS3" gives 3, while "POS5" and "POS1234" give 0.
    const size_t n = strlen(prefix);
    if (word.size() != n + 1 || word.compare(0, n, prefix) != 0) return 0;
    const char d = word[n];
    return d >= '1' && d <= '4' ? d - '0' : 0;
}

constexpr int32_t POS_BITS[4] = {WO_POS1, WO_POS2, WO_POS3, WO_POS4};

// The temporary probe of one call: a small box standing for a character's
// body, compared with the object's body in the static world.
struct CollisionProbe {
    PhysicsBody body;
    PhysicsBody *object_body = nullptr;

    // The static world is handed the addresses of both bodies, so the probe must stay where it was
    // built until its destructor has run; that is why copying is deleted.
    explicit CollisionProbe(int32_t i)
    {
        phys_body_init(&body);
        body.radius = 0.4f;
        body.axis = {0.0f, 1.0f, 0.0f};
        phys_body_set_euler(&body, 0.0f, 0.0f, 0.0f);
        body.shape_type = PHYS_SHAPE_BOX;
        body.box_axes[0] = {1, 0, 0}, body.box_axes[1] = {0, 1, 0}, body.box_axes[2] = {0, 0, 1};
        body.half_extents = {0.4f, 0.4f, 0.4f};
        object_body = &wo_bodies[i];
        phys_add_body(&physics_world_static, &body, 0);
        phys_add_body(&physics_world_static, object_body, 0);
    }
    // Undoes both additions of the constructor, which keeps the object's body out of the static
    // world between calls.
    ~CollisionProbe()
    {
        phys_remove_body(&physics_world_static, &body);
        phys_remove_body(&physics_world_static, object_body);
    }
    CollisionProbe(const CollisionProbe &) = delete;
    CollisionProbe &operator=(const CollisionProbe &) = delete;

    // Whether the character touches the object. The object's body is tested
    // as a box tree and gets its own shape back afterwards; a body without a
    // box tree has nothing to test.
    bool touches(const CharacterInstance *c)
    {
        if (!object_body->shape_tree) return false;
        // The box is centred 1.25 below the character's y value: at Coo.y = 10 the centre is 8.75,
        // and the half extent of 0.4 makes it reach from 8.35 to 9.15.
        body.position = {c->self.Coo.x, c->self.Coo.y - 1.25f, c->self.Coo.z};
        const int32_t shape = object_body->shape_type;
        // The type is changed for this one test only. Leaving it changed would alter how the live
        // body collides afterwards.
        object_body->shape_type = PROBE_SHAPE_TYPE;
        const bool hit = phys_bodies_touch(object_body, &body) != 0;
        object_body->shape_type = shape;
        return hit;
    }
};

// The cheap distance test spares far characters the shape test. The loop does not stop at a hit,
// so of several touching characters the last in the table is returned, and only that one is hurt.
CharacterInstance *collision_bot_hit(CollisionProbe *probe, int32_t i)
{
    const Vec3 p = wo_bodies[i].position;
    const float at[3] = {p.x, p.y, p.z};
    CharacterInstance *hit = nullptr;
    for (int32_t k = 0; k < character_count && k < CHAR_MAX_LIVE; ++k) {
        CharacterInstance *c = character_instances[k];
        if (!is_live(c) || vec3::distance(vec3::from(at), c->self.Coo) >= COLLISION_BOT_RANGE) continue;
        if (probe && probe->touches(c)) hit = c;
    }
    return hit;
}

// Runs once per COLLISION_BOT line that hits. Life is not held at zero: 25 becomes 15, 5 and then
// -5, after which is_live leaves the character out.
void hurt_by_object(CharacterInstance *c)
{
    c->self.Vie -= COLLISION_BOT_DAMAGE;
    for (int32_t n = 0; n < COLLISION_BOT_BURSTS; ++n)
        particle_spawn_burst(c->self.Coo.x, c->self.Coo.y - 1.5f, c->self.Coo.z);
    snd_play_at_point(c->self.Coo.x, c->self.Coo.y, c->self.Coo.z);
}

bool process_cycling(CharacterInstance *character, int32_t i, int32_t flags, const Mesh *m)
{
    // The position is taken once for the whole pass, so every line is judged from the place where
    // the object stood at its start.
    const Vec3 p = wo_bodies[i].position;
    const float at[3] = {p.x, p.y, p.z};
    // Copied for the same reason as in wo_process_tags: an action may change the scene's texts
    // during the loop.
    const std::string text = m->tag_text ? m->tag_text : "";
    wo_for_each_line(text.c_str(), false, [&](const std::string &line) {
        TagLine t;
        if (!wo_split_line(line, &t) || !contains(t.key, "CASE")) return true;
        const WoCondition cond = wo_evaluate_case(t.key, WoEvaluator::Cycling, character, i, at, flags);
        // Every CASE that holds acts, not just the first, so an earlier line's action can
        // influence how a later line is judged.
        if (cond.holds) wo_apply_action(cond.item, character, i, t.args.c_str());
        return true;
    });
    return true;
}

void run_init_line(CharacterInstance *character, int32_t i, const std::string &args)
{
    // The object's own properties are set before any action runs on it.
    wo_apply_init_words(i, args.c_str());
    if (contains(args, "POS1234")) wo_apply_action(-1, nullptr, i, args.c_str());
    if (contains(args, "SET")) wo_apply_action(-1, nullptr, i, args.c_str());
    // The arguments as a whole are looked up, with blanks removed. If they are exactly one type's
    // name, no action runs here; anything else goes to the action together with the character.
    if (game_find_object_type(args.c_str()) < 0) wo_apply_action(-1, character, i, args.c_str());
}

// At level start only INIT lines act, otherwise only CASE lines. The result tells whether a CASE
// action was applied; INIT lines and hits on characters do not count.
bool process_ordinary(CharacterInstance *character, int32_t i, int32_t flags, const std::string &text)
{
    const bool level_start = (flags & WO_TAGS_LEVEL_START) != 0;
    // The probe and the object's body join the static world only for a call
    // that meets a COLLISION_BOT line; nothing else reads them.
    CollisionProbe *probe = nullptr;
    bool applied = false;
    wo_for_each_line(text.c_str(), true, [&](const std::string &line) {
        TagLine t;
        if (!wo_split_line(line, &t)) return true;
        if (contains(t.key, "INIT")) {
            if (level_start) run_init_line(character, i, t.args);
            return true;
        }
        if (!contains(t.key, "CASE") || level_start) return true;
        // Read again for each line, because the action of an earlier line may have moved the
        // object.
        const Vec3 p = wo_bodies[i].position;
        const float at[3] = {p.x, p.y, p.z};
        const WoCondition cond = wo_evaluate_case(t.key, WoEvaluator::Ordinary, character, i, at, flags);
        // Created at the first COLLISION_BOT line and shared by the later ones of this call, so
        // the bodies are added just once.
        if (cond.collision_test && !probe) probe = new CollisionProbe(i);
        CharacterInstance *hit = cond.collision_test ? collision_bot_hit(probe, i) : nullptr;
        // A hit takes the place of the action: the character is hurt and the line's arguments are
        // not run, even if the other conditions hold. Without a hit the line acts like any other
        // CASE.
        if (hit) {
            hurt_by_object(hit);
        } else if (cond.holds) {
            applied = true;
            wo_apply_action(cond.item, character, i, t.args.c_str());
        }
        return true;
    });
    // Runs the destructor that takes both bodies out of the static world. Deleting null, when no
    // line needed a probe, does nothing.
    delete probe;
    return applied;
}

}  // namespace

// ---- Text helpers ----

std::string wo_strip_blanks(const std::string &text)
{
    std::string out;
    out.reserve(text.size());
    // Blanks inside the text go as well, not just those at its ends: "A B" becomes "AB".
    for (char ch : text)
        if (ch != ' ' && ch != '\t') out += ch;
    return out;
}

// Signs are skipped like any other character: "x-12 7" gives 12. Null or a text without digits
// gives 0.
int32_t game_first_integer(const char *text)
{
    if (!text) return 0;
    while (*text && (*text < '0' || *text > '9')) ++text;
    int64_t value = 0;
    while (*text >= '0' && *text <= '9') {
        // Growth stops once the value has reached INT32_MAX. The last step starts below that
        // limit, so ten times it plus a digit still fits 64 bits, and the return cuts it to
        // INT32_MAX.
        if (value < INT32_MAX) value = value * 10 + (*text - '0');
        ++text;
    }
    return value > INT32_MAX ? INT32_MAX : int32_t(value);
}

// Returns the count of numbers read, which can be larger than capacity although no more than
// capacity are stored; callers must limit it before using it as a length. Reading ends at the
// first thing that is no number: "1 2 x 3" gives 2.
int32_t game_parse_int_list(const char *text, int32_t *out, int32_t capacity)
{
    if (!text) return 0;
    int32_t count = 0;
    const char *p = text;
    for (;;) {
        while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n') ++p;
        if (!*p) break;
        int value = 0, used = 0;
        // %n reports how many characters the number took, which is how far p moves on.
        if (sscanf(p, "%d%n", &value, &used) != 1) break;
        if (count < capacity) out[count] = value;
        ++count;
        p += used;
    }
    return count;
}

int32_t game_find_object_type(const char *name)
{
    if (!name) return -1;
    char buffer[256];
    // Names longer than 255 characters are cut before the comparison.
    snprintf(buffer, sizeof buffer, "%s", name);
    const std::string wanted = wo_strip_blanks(buffer);
    int32_t found = -1;
    // The search runs to the end, so of two types with the same name the later one is returned.
    for (int32_t t = 0; t < object_type_count && t < OBJECT_TYPE_CAPACITY; ++t)
        if (object_type_names[t] && wanted == object_type_names[t]) found = t;
    return found;
}

bool wo_split_line(const std::string &line, TagLine *out)
{
    // Only the first colon splits; later ones stay in the arguments. Without a colon, out is left
    // as it was.
    const size_t colon = line.find(':');
    if (colon == std::string::npos) return false;
    out->key = line.substr(0, colon);
    out->args = line.substr(colon + 1);
    return true;
}

// ---- Conditions ----

WoCondition wo_evaluate_case(const std::string &key, WoEvaluator evaluator, const CharacterInstance *character,
                             int32_t object, const float point[3], int32_t flags)
{
    // The words are joined by "and": the loop only ever clears holds. Words it does not know,
    // "CASE" among them, have no effect.
    WoCondition cond;
    // The client flag is ignored for triggers. Elsewhere it makes POS and FINAL fail but leaves
    // NEAR out of the judgement.
    const bool client = evaluator != WoEvaluator::Trigger && (flags & WO_TAGS_CLIENT);
    const Mesh *m = added_object(object);
    for (const std::string &word : key_words(key)) {
        // Type names are tried before the fixed words, so a type named like one of them would hide
        // it.
        const int32_t type = game_find_object_type(word.c_str());
        if (type >= 0) {
            // Only the 16 carried counts exist; other types are not items.
            if (!character || type >= CHAR_CARRIED_TYPES) continue;
            if (character->carried[type] < 1) cond.holds = false;
            // Only a type that is not unlimited becomes the item passed to the action. If a key
            // names several, the last one is kept, though all of them must be carried.
            if (object_type_unlimited[type] == 0) cond.item = type;
            continue;
        }
        if (int n = numbered_word(word, "POS")) {
            if (evaluator == WoEvaluator::Trigger) continue;
            if (client || !m || !(m->kind & POS_BITS[n - 1])) cond.holds = false;
        } else if (int f = numbered_word(word, "FINAL")) {
            // The number must be met exactly: FINAL2 fails again once targets_reached is 3.
            if (client || targets_reached != f) cond.holds = false;
        } else if (word == "NEAR") {
            if (client) continue;
            // A distance of exactly WO_NEAR_DISTANCE still counts as near; without a character the
            // condition fails.
            if (!character || vec3::distance(vec3::from(point), character->self.Coo) > WO_NEAR_DISTANCE) cond.holds = false;
        } else if (word == "ACTION") {
            // The cycling evaluator does not look at the action flag here, so ACTION does not hold
            // a cycling object back.
            if (evaluator == WoEvaluator::Trigger || (evaluator == WoEvaluator::Ordinary && !(flags & WO_TAGS_ACTION)))
                cond.holds = false;
        } else if (word == "ACTION2") {
            if (evaluator == WoEvaluator::Trigger ||
                (evaluator == WoEvaluator::Ordinary && !(flags & WO_TAGS_ACTION2)))
                cond.holds = false;
        } else if (word == "COLLISION_BOT") {
            // Only requests the test; process_ordinary carries it out, and the other evaluators
            // ignore the word.
            if (evaluator == WoEvaluator::Ordinary) cond.collision_test = true;
        }
    }
    return cond;
}

// ---- Passes ----

bool wo_process_tags(CharacterInstance *character, int32_t i, int32_t flags)
{
    Mesh *m = added_object(i);
    if (!m) return false;
    // Tested before the name, so a cycling object does not reach the marker pass even if it is
    // called "TAG".
    if (m->kind & WO_CYCLING) return process_cycling(character, i, flags, m);
    if (!m->tag_text) m->draw_param = -1.0f;
    if (strncmp(m->name, "TAG", MESH_NAME_SIZE) == 0) {
        wo_run_marker_pass(i, flags);
        return false;
    }
    if (!m->tag_text || strlen(m->tag_text) < 2) return false;
    // A copy: an action may break objects and so change the scene's texts.
    const std::string text = m->tag_text;
    return process_ordinary(character, i, flags, text);
}

// Returns whether the object has work that does not wait for a character: a POS1234 INIT line, or
// a CASE that names neither ACTION, ACTION2 nor an item. "CASE NEAR" gives true, "CASE NEAR
// ACTION" alone gives false.
bool wo_scan_tags(int32_t i)
{
    Mesh *m = added_object(i);
    if (!m || !m->tag_text || strlen(m->tag_text) < 2) return false;
    const std::string text = m->tag_text;
    bool per_frame = false, cycling = false, zone_switch = false;
    wo_for_each_line(text.c_str(), false, [&](const std::string &line) {
        TagLine t;
        if (!wo_split_line(line, &t)) return true;
        if (contains(t.key, "INIT") && contains(t.args, "POS1234")) {
            wo_apply_action(-1, nullptr, i, t.args.c_str());
            cycling = per_frame = true;
        }
        if (contains(t.key, "CASE") && !per_frame) {
            bool needs_character = false;
            for (const std::string &word : key_words(t.key))
                if (word == "ACTION" || word == "ACTION2" || game_find_object_type(word.c_str()) >= 0)
                    needs_character = true;
            if (!needs_character) per_frame = true;
        }
        if (contains(t.args, "ACTIVE")) {
            // Skips the leading capitals and blanks to reach the numbers: for "ACTIVE 3 7" the
            // list read is 3, 7.
            size_t k = 0;
            while (k < t.args.size() && ((t.args[k] >= 'A' && t.args[k] <= 'Z') || t.args[k] == ' ')) ++k;
            if (k < t.args.size()) {
                int32_t zones[WO_ZONE_LIST_NUMBERS];
                int32_t n = game_parse_int_list(t.args.c_str() + k, zones, WO_ZONE_LIST_NUMBERS);
                // The parser may count more numbers than it stored. The limit also leaves room for
                // the -1 that ends the list, so slots needs WO_ZONE_LIST_NUMBERS + 1 entries. A
                // second such line replaces the first.
                if (n > WO_ZONE_LIST_NUMBERS) n = WO_ZONE_LIST_NUMBERS;
                for (int32_t z = 0; z < n; ++z) m->slots[z] = zones[z];
                m->slots[n] = -1;
                zone_switch = true;
            }
        }
        return true;
    });
    if (zone_switch) m->kind |= WO_ZONE_SWITCH;
    if (cycling) m->kind |= WO_CYCLING;
    return per_frame;
}

void wo_update_zone_switches()
{
    // Remembers zones that some switch holds on, so the order of objects does not matter: if one
    // switch is on and another off for zone 4, it ends as 1 either way.
    std::vector<uint8_t> marked(size_t(SCENE_MAX_OBJECTS), 0);
    // Each call starts afresh, so a zone that no switch lists keeps 0xFF, distinct from the 0 and
    // 1 written below.
    for (int32_t r = 0; r < scene.first_count && r < SCENE_MAX_OBJECTS; ++r)
        if (scene.first_set[r]) scene.first_set[r]->active = 0xFF;
    for (int32_t i = 0; i < scene.second_count && i < SCENE_MAX_OBJECTS; ++i) {
        const Mesh *m = scene.second_set[i];
        if (!m || m->kind == WO_REMOVED || !(m->kind & WO_ZONE_SWITCH)) continue;
        // A switch that is still deactivating counts as on, so its zones are turned off only when
        // both bits are gone.
        const bool on = (m->kind & (WO_ACTIVE | WO_DEACTIVATING)) != 0;
        for (int32_t k = 0; k <= WO_ZONE_LIST_NUMBERS && m->slots[k] >= 0; ++k) {
            const int32_t z = m->slots[k];
            // Numbers beyond the first set, or of an empty slot in it, are passed over, and the
            // rest of the list still applies.
            if (z >= scene.first_count || z >= SCENE_MAX_OBJECTS || !scene.first_set[z]) continue;
            if (on) {
                scene.first_set[z]->active = 1;
                marked[size_t(z)] = 1;
            } else if (!marked[size_t(z)]) {
                scene.first_set[z]->active = 0;
            }
        }
    }
}
