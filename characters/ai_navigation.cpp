/*
 * Steers the bots from room to room over the scene's room graph. At level load a depth-limited
 * search fills a table of next hops, which goto_target_place reads to head for a known target; the
 * other choices weigh WO's neighbours by how long ago they were entered. A successful choice
 * leaves a target point, a waypoint and a Dir aimed at it in the running character's exchange
 * variables. ai_update_moving_or_rest later swaps the waypoint for the target, re-aims after turns
 * and answers the steering markers. The search keeps its marks in one shared record, so two
 * searches cannot overlap.
 */
#include "characters/ai_navigation.h"

#include <cmath>
#include <cstdlib>
#include <vector>

#include "base/crt_rand.h"
#include "characters/ai_vectors.h"
#include "characters/character_exchange.h"
#include "characters/character_host.h"
#include "characters/character_instance.h"
#include "characters/character_update.h"
#include "geometry/mesh.h"
#include "geometry/mesh_flags.h"
#include "scene/scene_record.h"
#include "scene/scene_room_adjacency.h"

int32_t *room_next_hop_matrix = nullptr;
int32_t room_next_hop_count = 0;

namespace {

// A room at depth 4 can still be the target but is not expanded further, so the table holds ways
// of up to four steps.
constexpr int32_t SEARCH_LIMIT = 4;
constexpr float TALL_ROOM = 1.7f;

// The search's marks (the depth at which a room was reached) and the rooms
// whose mark a search changed, so a new search resets only those.
struct SearchState {
    std::vector<int32_t> marks;
    std::vector<int32_t> touched;
    int32_t first_room = -1;
    // Overwritten at each arrival at the target, so it ends as the room before the target on the
    // last way found.
    int32_t room_before_target = -1;
    // Lowered by calls at depth 0 alone; the table build enters the search at depth 1 and keeps
    // its own best.
    int32_t best_depth = AI_ROOM_UNVISITED;
};
SearchState search;

void search_reset()
{
    const int32_t n = scene.first_count < 0 ? 0 : scene.first_count;
    // When the number of rooms changes, all marks are refilled. The touched list has to be emptied
    // with them, because its old indexes may lie beyond the new size.
    if (static_cast<int32_t>(search.marks.size()) != n) {
        search.marks.assign(n, AI_ROOM_UNVISITED);
        search.touched.clear();
    }
    for (int32_t r : search.touched)
        search.marks[r] = AI_ROOM_UNVISITED;
    search.touched.clear();
    search.first_room = search.room_before_target = -1;
    search.best_depth = AI_ROOM_UNVISITED;
}

void search_mark(int32_t r, int32_t depth)
{
    // A room is listed at its first mark; a later, lower mark in the same search would add it
    // twice.
    if (search.marks[r] == AI_ROOM_UNVISITED)
        search.touched.push_back(r);
    search.marks[r] = depth;
}

const Mesh *room(int32_t r) { return scene.first_set[r]; }

int32_t room_kind(int32_t r) { return room(r)->kind; }

// Heights grow downwards: box[2] is the top of the room and box[3] its floor.
float box_height(int32_t r) { return room(r)->box[3] - room(r)->box[2]; }

CharacterThis &self() { return current_character->self; }

// Where a character goes to room r: the history, NEXT_WO, the target and the
// waypoint, and Dir aimed at the waypoint.
void go_to_room(int32_t r, const Vec3 &target)
{
    ai_push_recent_room(r);
    NEXT_WO = r;
    // The target must be stored before the waypoint is computed, because ai_steer_to_room mixes a
    // part of char_target_point into its result and would otherwise use the previous one.
    char_target_point = target;
    char_subtarget_point = ai_steer_to_room(r);
    ai_aim_at(char_subtarget_point);
}

void go_to_room(int32_t r) { go_to_room(r, ai_room_box_centre(r)); }

// The character stops where it stands: no room to go to.
void stand_still()
{
    // With NEXT_WO equal to WO and both points on the character, the last test of
    // ai_next_room_reached holds at once, provided WO and char_prev_room are valid rooms.
    self().actual = -1;
    char_target_point = char_subtarget_point = char_position;
    Dir = {0.0f, 0.0f, 0.0f};
    NEXT_WO = WO;
}

void shift_previous_rooms(int32_t newest)
{
    CharacterThis &s = self();
    s.prev3 = s.prev2;
    s.prev2 = s.prev1;
    s.prev1 = newest;
}

// The choice of the next room among WO's neighbours: not one of the three
// excluded rooms and not a collision room (kind 1); the oldest in the history
// wins, the later neighbour on ties. The tall and radius filters are optional.
struct RoomChoice {
    // An entry of -1 excludes nothing, since candidate refuses negative rooms before it compares.
    int32_t exclude[3];
    bool tall_and_reachable;
};

bool candidate(const RoomChoice &choice, int32_t r)
{
    if (!ai_room_valid(r) || room_kind(r) == MESH_KIND_COLLISION)
        return false;
    for (int32_t e : choice.exclude)
        if (r == e)
            return false;
    // Besides low rooms, this refuses rooms that lie too steeply below. With the floor 3 units
    // under the character, a room whose position is 2 units away horizontally is refused, while
    // one 3 or more away passes.
    if (choice.tall_and_reachable &&
        (box_height(r) <= TALL_ROOM || !ai_outside_wo_radius(r, char_position.x, char_position.y, char_position.z)))
        return false;
    return true;
}

int32_t choose_room(const RoomChoice &choice)
{
    int32_t best = -1, best_rank = -1;
    for (int32_t k = 0; k < ai_room_neighbour_count(WO); k++) {
        const int32_t r = ai_room_neighbour(WO, k);
        if (!candidate(choice, r))
            continue;
        // Ranks run from 0 for the newest entry, and a room not found in the history gets 64,
        // above any position in it. Neighbours ranked 3, 64 and 64 therefore give the third.
        const int32_t rank = ai_room_recent_rank(r);
        if (rank >= best_rank) {
            best = r;
            best_rank = rank;
        }
    }
    return best;
}

RoomChoice usual_choice()
{
    const CharacterThis &s = self();
    return {{s.prev1, s.prev2, s.prev3}, true};
}

// The wisp's goal: a random live non-player character other than itself, or
// the last player character.
Vec3 wisp_goal()
{
    int32_t found[CHAR_MAX_LIVE];
    int32_t n = 0, last_player = -1;
    for (int32_t k = 0; k < character_count && k < CHAR_MAX_LIVE; k++) {
        const CharacterInstance *q = character_instances[k];
        if (!q)
            continue;
        if (q->kind == CHAR_KIND_PLAYER)
            last_player = k;
        if (q != current_character && q->kind == CHAR_KIND_NON_PLAYER && q->self.Vie > 0.0f && q->self.altered == 0)
            found[n++] = k;
    }
    // Only found[0] is used, yet the whole double loop has to run: it draws n(n-1)/2 numbers, six
    // for four candidates, and a different count would shift the random draws that follow.
    for (int32_t k = 0; k < n; k++)
        for (int32_t l = k + 1; l < n; l++)
            if (crt_rand() % 100 > 50)
                std::swap(found[k], found[l]);
    if (n > 0)
        return character_instances[found[0]]->self.Coo;
    // The player is taken without a test of Vie, so a dead one still attracts the wisp when no
    // other goal exists.
    if (last_player >= 0)
        return character_instances[last_player]->self.Coo;
    return char_position;
}

int32_t wisp_nearest_to(const Vec3 &goal)
{
    const RoomChoice choice = {{self().prev1, self().prev2, self().prev3}, false};
    int32_t best = -1, best_rank = -1;
    float best_distance = 1.0e9f;
    for (int32_t k = 0; k < ai_room_neighbour_count(WO); k++) {
        const int32_t r = ai_room_neighbour(WO, k);
        if (!candidate(choice, r))
            continue;
        const float d = vec3::distance(room(r)->position, goal);
        const int32_t rank = ai_room_recent_rank(r);
        // A later room must be nearer and also no more recent than the best so far, so the order
        // of the neighbours matters. After a room at distance 10 with rank 64, one at distance 5
        // with rank 3 is refused.
        if (d < best_distance && rank >= best_rank) {
            best = r;
            best_distance = d;
            best_rank = rank;
        }
    }
    return best;
}

}  // namespace

// ---- The graph ----

bool ai_room_valid(int32_t r)
{
    // The bounds are tested before the pointer is read. Code that has passed this test may use
    // room(r) without a null check.
    return r >= 0 && r < scene.first_count && r < SCENE_MAX_OBJECTS && scene.first_set[r];
}

int32_t ai_room_neighbour_count(int32_t r)
{
    if (!room_adjacency || !ai_room_valid(r))
        return 0;
    const int32_t n = room_adjacency[r].count;
    return n < 0 ? 0 : (n > ROOM_NEIGHBOURS ? ROOM_NEIGHBOURS : n);
}

// Nothing is checked here: k must be below ai_room_neighbour_count(r), which is 0 for an invalid
// room or without an adjacency table.
int32_t ai_room_neighbour(int32_t r, int32_t k) { return room_adjacency[r].rooms[k]; }

bool ai_rooms_adjacent(int32_t a, int32_t b)
{
    if (a == b)
        return true;
    if (!ai_room_valid(a) || !ai_room_valid(b))
        return false;
    for (int32_t k = 0; k < ai_room_neighbour_count(b); k++)
        if (ai_room_neighbour(b, k) == a)
            return true;
    return false;
}

int32_t ai_room_between(int32_t a, int32_t b)
{
    if (a == b || !ai_room_valid(b) || ai_room_neighbour_count(b) == 0 || ai_rooms_adjacent(a, b))
        return -1;
    int32_t between = -1;
    for (int32_t k = 0; k < ai_room_neighbour_count(b); k++) {
        const int32_t e = ai_room_neighbour(b, k);
        for (int32_t l = 0; l < ai_room_neighbour_count(a); l++)
            if (ai_room_neighbour(a, l) == e)
                between = e;
    }
    return between;
}

int32_t ai_search_room_path(int32_t depth, int32_t limit, int32_t from, int32_t room_index, int32_t target)
{
    // A caller that enters at a greater depth has to reset the marks itself, as the table build
    // does.
    if (depth == 0)
        search_reset();
    if (room_index == target) {
        if (depth == 0)
            search.first_room = room_index;
        search.room_before_target = depth == 0 ? room_index : from;
        return depth;
    }
    // The target test comes first, so a target lying exactly at the limit is still found.
    if (depth >= limit || !ai_room_valid(room_index))
        return -1;
    int32_t collected[ROOM_NEIGHBOURS];
    int32_t n = 0;
    for (int32_t k = 0; k < ai_room_neighbour_count(room_index) && n < ROOM_NEIGHBOURS; k++) {
        const int32_t e = ai_room_neighbour(room_index, k);
        // A room is entered again if the new way is no longer than the marked one, so marks never
        // rise during a search. A later arrival at the target is thus never deeper than an earlier
        // one, and the last result and room_before_target belong to a shortest way found.
        if (e == from || !ai_room_valid(e) || search.marks[e] < depth + 1)
            continue;
        // The neighbours are all marked before the first is followed, so a detour through one of
        // them cannot claim another at a greater depth.
        search_mark(e, depth + 1);
        collected[n++] = e;
    }
    int32_t result = -1;
    for (int32_t k = 0; k < n; k++) {
        const int32_t found = ai_search_room_path(depth + 1, limit, room_index, collected[k], target);
        if (found < 0)
            continue;
        result = found;
        if (depth == 0 && found < search.best_depth) {
            search.best_depth = found;
            search.first_room = collected[k];
        }
    }
    return result;
}

void ai_build_room_next_hops()
{
    ai_free_room_next_hops();
    const int32_t n = scene.first_count < 0 ? 0 : (scene.first_count > SCENE_MAX_OBJECTS ? SCENE_MAX_OBJECTS
                                                                                        : scene.first_count);
    room_next_hop_count = n;
    // At least one entry is requested, because malloc may return null for a size of zero and
    // goto_target_place takes null to mean that no table exists.
    room_next_hop_matrix = static_cast<int32_t *>(std::malloc(sizeof(int32_t) * (n > 0 ? n * n : 1)));
    for (int32_t i = 0; i < n; i++) {
        room_next_hop_matrix[i + i * n] = i;
        for (int32_t j = i + 1; j < n; j++) {
            // The searches below start at depth 1 and do not reset the marks, so each pair of
            // rooms needs this call.
            search_reset();
            int32_t first[ROOM_NEIGHBOURS];
            int32_t count = 0;
            for (int32_t k = 0; k < ai_room_neighbour_count(i) && count < ROOM_NEIGHBOURS; k++) {
                const int32_t b = ai_room_neighbour(i, k);
                if (!ai_room_valid(b) || search.marks[b] <= 0)
                    continue;
                search_mark(b, 1);
                first[count++] = b;
            }
            int32_t hop = -1, best = AI_ROOM_UNVISITED;
            for (int32_t k = 0; k < count; k++) {
                const int32_t depth = ai_search_room_path(1, SEARCH_LIMIT, i, first[k], j);
                // The strict comparison keeps the earliest neighbour among ways of equal length.
                if (depth >= 0 && depth < best) {
                    best = depth;
                    hop = first[k];
                }
            }
            room_next_hop_matrix[i + j * n] = hop;
            // One search serves both directions: the room before j on the way from i is also the
            // first hop from j back to i, given that neighbour lists are mutual. For a way
            // 2-5-7-9, the entry from 2 to 9 is 5 and the entry from 9 to 2 is 7.
            room_next_hop_matrix[j + i * n] = hop >= 0 ? search.room_before_target : -1;
        }
    }
}

void ai_free_room_next_hops()
{
    std::free(room_next_hop_matrix);
    room_next_hop_matrix = nullptr;
    room_next_hop_count = 0;
}

// ---- Rooms and points ----

Vec3 ai_room_box_centre(int32_t r)
{
    const float *b = room(r)->box;
    return {(b[0] + b[1]) * 0.5f, (b[2] + b[3]) * 0.5f, (b[4] + b[5]) * 0.5f};
}

bool ai_outside_wo_radius(int32_t r, float x, float y, float z)
{
    if (!ai_room_valid(r))
        return false;
    const Mesh *m = room(r);
    return vec3::horizontal_distance({x, y, z}, m->position) >= std::fabs(y - m->box[3]);
}

Vec3 ai_room_probe_point(int32_t r, float y)
{
    const float *b = room(r)->box;
    // A character in the top quarter of the room's height, or above it, is compared with the top,
    // otherwise with the middle. For a box from 0 to 4 the border is 1: y 0.5 gives 0 and y 3
    // gives 2.
    const float py = 0.75f * b[2] + 0.25f * b[3] > y ? b[2] : (b[2] + b[3]) * 0.5f;
    return {(b[0] + b[1]) * 0.5f, py, (b[4] + b[5]) * 0.5f};
}

Vec3 ai_steer_to_room(int32_t r)
{
    const Vec3 cb = ai_room_box_centre(r);
    Vec3 w = cb;
    if (ai_room_valid(WO)) {
        const Vec3 ca = ai_room_box_centre(WO);
        const float *a = room(WO)->box, *b = room(r)->box;
        const float awx = a[1] - a[0], awz = a[5] - a[4], bwx = b[1] - b[0], bwz = b[5] - b[4];
        // The next room counts as the larger if it is wider on either axis. Going from a 4 by 4
        // room centred on (0, 0) to a 20 by 6 room centred on (10, 5), the waypoint before mixing
        // is x 0, z 5: the corridor is entered level with the old room.
        if (bwx > awx || bwz > awz)
            w = bwx > bwz ? Vec3{ca.x, cb.y, cb.z} : Vec3{cb.x, cb.y, ca.z};
        else
            w = awx > awz ? Vec3{cb.x, ca.y, ca.z} : Vec3{ca.x, ca.y, cb.z};
    }
    const Vec3 &t = char_target_point, &p = char_position;
    return {0.95f * w.x + 0.04f * t.x + 0.01f * p.x, 0.95f * w.y + 0.04f * t.y + 0.01f * p.y,
            0.95f * w.z + 0.04f * t.z + 0.01f * p.z};
}

Vec3 ai_aim_at_nearest_object(const Vec3 &point)
{
    // A character that already has an object gets the point back unchanged.
    if (self().Added != -1)
        return point;
    int32_t nearest = -1;
    float best = 100000.0f;
    for (int32_t i = 0; i < ai_added_object_count(); i++) {
        const Mesh *m = scene.second_set[i];
        // The object must lie in NEXT_WO, so that has to be set before this function is called.
        if (!m || m->zone != NEXT_WO || mesh_kind_code(m->kind) > WO_KIND_LOOSE)
            continue;
        const float d = vec3::distance(m->position, char_position);
        if (d < best) {
            best = d;
            nearest = i;
        }
    }
    if (nearest < 0)
        return point;
    const Vec3 &q = scene.second_set[nearest]->position;
    return {(point.x + q.x) * 0.5f, (point.y + q.y) * 0.5f, (point.z + q.z) * 0.5f};
}

// ---- History and aiming ----

void ai_push_recent_room(int32_t r)
{
    if (!char_recent_rooms)
        return;
    // Copies from the far end, so each entry is read before it is overwritten.
    for (int32_t k = CHAR_RECENT_ROOMS - 1; k > 0; k--)
        char_recent_rooms[k] = char_recent_rooms[k - 1];
    char_recent_rooms[0] = r;
}

int32_t ai_room_recent_rank(int32_t r)
{
    if (!char_recent_rooms)
        return AI_RANK_NOT_RECENT;
    // The last slot is left out, so a room found only there already counts as not recent. If a
    // room occurs twice, its newer entry decides.
    for (int32_t k = 0; k < CHAR_RECENT_ROOMS - 1; k++)
        if (char_recent_rooms[k] == r)
            return k;
    return AI_RANK_NOT_RECENT;
}

void ai_aim_at(const Vec3 &point) { Dir = ai_head_for(char_position, point, walk_speed); }

bool ai_next_room_reached()
{
    if (!ai_room_valid(NEXT_WO) || !ai_room_valid(char_prev_room))
        return false;
    const Vec3 &next = room(NEXT_WO)->position;
    bool reached = false;
    // The goto natives that choose a new room store WO in actual, so this test waits until the
    // character has left the room it started from.
    if (self().actual != WO) {
        // Limits are in hundredths: 0.8 units when the two rooms are less than 4 apart, otherwise
        // 1.6, so that close rooms are not taken for reached too early.
        const int32_t limit = vec3::distance(next, room(char_prev_room)->position) < 4.0f ? 80 : 160;
        reached = static_cast<int32_t>(100.0f * vec3::horizontal_distance(char_position, next)) < limit ||
                  (vec3::horizontal_distance(char_subtarget_point, char_position) < 1.0f &&
                   vec3::horizontal_distance(char_target_point, char_position) < 1.0f);
    }
    // This applies once the waypoint has been replaced by the target itself, as
    // ai_update_moving_or_rest does near the waypoint.
    if (WO == NEXT_WO && vec3::horizontal_distance(char_subtarget_point, char_position) < 0.8f &&
        vec3::distance(char_target_point, char_subtarget_point) < 0.001f)
        reached = true;
    return reached;
}

int32_t ai_wisp_next_room()
{
    self().actual = WO;
    char_turn_total = 0.0f;
    const int32_t r = choose_room(usual_choice());
    if (r < 0) {
        stand_still();
        // Clearing the exclusions after a dead end lets the next call choose the way back.
        self().prev1 = self().prev2 = self().prev3 = -1;
        return 0;
    }
    go_to_room(r);
    return 1;
}

void ai_update_moving_or_rest()
{
    CharacterInstance *c = current_character;
    CharacterThis &s = c->self;
    if (c->steering_marker == 0) {
        // Within 1.8 of the waypoint the character turns to the real target. Before that, Dir is
        // corrected only after more than 25 degrees of accumulated turning, so small avoidance
        // bends are left alone.
        if (vec3::horizontal_distance(char_subtarget_point, char_position) < 1.8f) {
            char_subtarget_point = char_target_point;
            ai_aim_at(char_target_point);
        } else if (std::fabs(char_turn_total) > 25.0f) {
            ai_aim_at(char_subtarget_point);
        }
        char_turn_total = 0.0f;
    }
    // Dir is the movement vector while the script runs: the natives of this
    // update have aimed it already.
    if (vec3::length(Dir) < 0.02f) {
        shift_previous_rooms(NEXT_WO);
        s.State = CHAR_IDLE;
        // Clearing the marker here keeps a standing character out of the turn-back branches below.
        c->steering_marker = 0;
    }
    if (c->steering_marker == AI_MARKER_BLOCKED || c->steering_marker == AI_MARKER_OBSTACLE) {
        shift_previous_rooms(NEXT_WO);
        // Literally the SURF variable's value when a script has set it to 0.
        s.State = char_code_surf == 0 ? char_code_surf : CHAR_WALK;
        // An enemy takes precedence over the way back: Dir points at it, and the target points and
        // the history stay as they were.
        const CharacterInstance *enemy = ai_character(s.Ennemi);
        if (enemy) {
            ai_aim_at(enemy->self.Coo);
        } else if (ai_room_valid(char_prev_room)) {
            ai_push_recent_room(WO);
            char_target_point = room(char_prev_room)->position;
            char_subtarget_point = ai_steer_to_room(char_prev_room);
            ai_aim_at(char_subtarget_point);
        }
        NEXT_WO = char_prev_room;
    } else if (c->steering_marker == AI_MARKER_LEDGE) {
        s.prev3 = s.prev2;
        s.actual = NEXT_WO;
        s.prev2 = s.prev1;
        // Recording the room ahead as the newest previous one keeps the usual choice from picking
        // it again at once.
        s.prev1 = NEXT_WO;
        ai_push_recent_room(WO);
        s.State = CHAR_IDLE;
        s.Ennemi = -1;
        c->dead_target = -1;
    }
    c->steering_marker = 0;
}

// ---- Natives ----

namespace char_natives {

int32_t goto_next_room(ScriptVariable *)
{
    self().actual = WO;
    char_turn_total = 0.0f;
    int32_t r = choose_room(usual_choice());
    // With no neighbour left, the character returns to the room it came from, even if that is an
    // excluded one.
    if (r < 0)
        r = char_prev_room;
    if (!ai_room_valid(r)) {
        Dir = {0.0f, 0.0f, 0.0f};
        return 0;
    }
    go_to_room(r);
    return 1;
}

int32_t goto_next_room_search(ScriptVariable *)
{
    self().actual = WO;
    char_turn_total = 0.0f;
    const int32_t r = choose_room(usual_choice());
    if (r < 0 || (r == WO && vec3::distance(room(r)->position, char_position) < 2.0f)) {
        stand_still();
        return 0;
    }
    ai_push_recent_room(r);
    NEXT_WO = r;
    // NEXT_WO is already set at this point, so the target and the waypoint are both drawn half-way
    // to a loose object in the new room.
    char_target_point = ai_aim_at_nearest_object(room(r)->position);
    char_subtarget_point = ai_aim_at_nearest_object(ai_steer_to_room(r));
    ai_aim_at(char_subtarget_point);
    return 1;
}

int32_t goto_next_room_wisp(ScriptVariable *)
{
    const Vec3 goal = wisp_goal();
    self().actual = WO;
    char_turn_total = 0.0f;
    // The choice relaxes in steps: the neighbour nearest to the goal, then the usual choice, then
    // the previous room.
    int32_t r = wisp_nearest_to(goal);
    if (r < 0)
        r = choose_room(usual_choice());
    if (r < 0)
        r = char_prev_room;
    if (!ai_room_valid(r)) {
        Dir = {0.0f, 0.0f, 0.0f};
        return 0;
    }
    go_to_room(r);
    return 1;
}

int32_t goto_target_place(ScriptVariable *)
{
    // WO is refreshed from the character's own room first, because it selects the row of the table
    // read below.
    WO = self().actual = current_character->room;
    char_turn_total = 0.0f;
    if (!room_next_hop_matrix)
        return 0;
    const int32_t n = room_next_hop_count;
    const int32_t target = self().target;
    int32_t next = 0;
    if (WO >= 0 && WO < n && target >= 0 && target < n)
        next = room_next_hop_matrix[WO + target * n];
    // An unreachable target is stored as -1 and ends here with Dir unchanged. A target equal to WO
    // gives WO itself, so the character heads for the centre of its own room.
    if (!ai_room_valid(next))
        return 0;
    go_to_room(next);
    return 1;
}

int32_t go_to_opposite(ScriptVariable *)
{
    CharacterThis &s = self();
    // The room ahead becomes the newest excluded room, and the character is sent back to the
    // centre of the room it is in.
    s.actual = NEXT_WO;
    shift_previous_rooms(NEXT_WO);
    s.State = CHAR_IDLE;
    s.Ennemi = -1;
    current_character->dead_target = -1;
    const int32_t r = current_character->room;
    if (!ai_room_valid(r))
        return 0;
    go_to_room(r);
    return 1;
}

int32_t goto_nextroom(ScriptVariable *args)
{
    char_turn_total = 0.0f;
    // The script names the three excluded rooms itself, and the height and steepness filters are
    // off.
    const RoomChoice choice = {{args[0].int_value, args[1].int_value, args[2].int_value}, false};
    const int32_t r = choose_room(choice);
    if (r < 0) {
        Dir = {0.0f, 0.0f, 0.0f};
        return 0;
    }
    go_to_room(r, room(r)->position);
    return 1;
}

int32_t update_moving_or_rest(ScriptVariable *)
{
    ai_update_moving_or_rest();
    return 0;
}

}  // namespace char_natives
