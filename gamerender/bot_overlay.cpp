/*
 * Formats and draws a debug overlay about one character, and works out which zone a world object
 * lies in. bot_debug_lines fills an array of positioned texts and draw_bot_debug puts them on the
 * screen; optional lines push the later ones down. The zone search is separate: it goes through
 * several tests of the zone boxes, from strict to loose, and takes the first answer. World y grows
 * downwards throughout, so "higher" means a smaller y.
 */
#include "gamerender/bot_overlay.h"

#include <cmath>
#include <cstdio>

#include "base/vec3.h"
#include "characters/character_instance.h"
#include "geometry/mesh_contact.h"
#include "render/bitmap_font.h"
#include "scene/scene_record.h"
#include "world/camera.h"
#include "world/room_lookup.h"
#include "world/static_arrays.h"

namespace {

constexpr float NEAR_OBJECT = 4.0f;
constexpr float OPEN_MARGIN = 4.0f;
constexpr float SURFACE_REACH = 15.0f;

// The counts are held to the array size, so loops that use them stay inside the scene's arrays.
int32_t zone_count() { return scene.first_count < SCENE_MAX_OBJECTS ? scene.first_count : SCENE_MAX_OBJECTS; }
int32_t object_count() { return scene.second_count < SCENE_MAX_OBJECTS ? scene.second_count : SCENE_MAX_OBJECTS; }
// Zone numbers can be -1 for none; those, numbers past the end and empty entries all give null, so
// callers need a single test.
Mesh *zone_at(int32_t i) { return i >= 0 && i < zone_count() ? scene.first_set[i] : nullptr; }
bool is_open(const Mesh *m) { return m && m->kind == MESH_KIND_ZONE; }

// The box is stored as min and max x, min and max y, min and max z. The comparisons are strict:
// with widen 0, a point exactly on a face is outside.
bool holds(const Mesh *m, const Vec3 &p, float widen) {
    return m->box[0] - widen < p.x && p.x < m->box[1] + widen && m->box[2] - widen < p.y &&
           p.y < m->box[3] + widen && m->box[4] - widen < p.z && p.z < m->box[5] + widen;
}

bool holds_xz(const Mesh *m, const Vec3 &p, float widen) {
    return m->box[0] - widen < p.x && p.x < m->box[1] + widen && m->box[4] - widen < p.z && p.z < m->box[5] + widen;
}

using vec3::distance;

// Rooms (not open zones) holding p, the one with the lowest floor (largest
// max y); -1 none.
int32_t lowest_room(const Vec3 &p, float widen, float floor_allowance) {
    int32_t best = -1;
    float best_floor = -1.0e6f;
    for (int32_t i = 0; i < zone_count(); i++) {
        const Mesh *m = scene.first_set[i];
        if (!m || is_open(m))
            continue;
        // A positive widen moves all six sides and ignores floor_allowance. With widen 0 only the
        // floor gives way: a floor at y = 10 with an allowance of 0.25 accepts points down to just
        // above 10.25 in value less than it.
        const bool inside = widen > 0.0f ? holds(m, p, widen)
                                         : holds_xz(m, p, 0.0f) && m->box[2] < p.y && p.y < m->box[3] + floor_allowance;
        if (inside && m->box[3] > best_floor) {
            best_floor = m->box[3];
            best = i;
        }
    }
    return best;
}

int32_t nearest_open(const Vec3 &p) {
    int32_t best = -1;
    float best_d = 0.0f;
    for (int32_t i = 0; i < zone_count(); i++) {
        const Mesh *m = scene.first_set[i];
        if (!is_open(m) || !holds(m, p, OPEN_MARGIN))
            continue;
        // Measured to the mesh position, not to the box, so a large zone that holds p can lose to
        // a smaller one whose position is closer.
        const float d = distance(p, m->position);
        if (best < 0 || d < best_d)
            best = i, best_d = d;
    }
    return best;
}

// The open zone whose surface within 15 units above or below p is highest.
int32_t highest_surface(const Vec3 &p) {
    // The segment runs downwards: for p.y = 20 it goes from y = 5 to y = 35.
    const float top[3] = {p.x, p.y - SURFACE_REACH, p.z}, bottom[3] = {p.x, p.y + SURFACE_REACH, p.z};
    int32_t best = -1, last = -1;
    float best_y = 1.0e6f;
    for (int32_t i = 0; i < zone_count(); i++) {
        Mesh *m = scene.first_set[i];
        if (!is_open(m) || !holds(m, p, OPEN_MARGIN))
            continue;
        // Remembers a zone whose box holds p even when the segment misses its surface; it is the
        // answer when no surface is hit.
        last = i;
        const float area = (m->box[1] - m->box[0]) * (m->box[5] - m->box[4]);
        // The order matters: hit_point is read only after mesh_segment_hit has reported a hit.
        // Zones with a horizontal box area of 2.0 or less are not tried, but can still be returned
        // through last.
        if (area > 2.0f && mesh_segment_hit(m, top, bottom, top) && m->hit_point.y < best_y) {
            best_y = m->hit_point.y;
            best = i;
        }
    }
    return best >= 0 ? best : last;
}

int32_t kind_of(int32_t zone) {
    const Mesh *m = zone_at(zone);
    return m ? m->kind : -1;
}

// Ignores height. Without a zone it returns 0, which the overlay shows like a true distance of
// zero.
float horizontal_distance(const float coo[3], int32_t zone) {
    const Mesh *m = zone_at(zone);
    if (!m)
        return 0.0f;
    const float dx = coo[0] - m->position.x, dz = coo[2] - m->position.z;
    return std::sqrt(dx * dx + dz * dz);
}

int32_t light_zone(int32_t light) {
    return light >= 0 && light < SCENE_MAX_OBJECTS ? scene.light_volumes[light].zone : -1;
}

// The world object whose position is nearest to the point within 4.0 (first
// of equals); -1 none.
int32_t nearest_object(const float coo[3]) {
    const Vec3 p = {coo[0], coo[1], coo[2]};
    int32_t best = -1;
    // Starting at the limit lets one comparison serve both as range test and as minimum search.
    float best_d = NEAR_OBJECT;
    for (int32_t i = 0; i < object_count(); i++) {
        const Mesh *o = scene.second_set[i];
        if (!o)
            continue;
        const float d = distance(p, o->position);
        if (d < best_d) {
            best_d = d;
            best = i;
        }
    }
    return best;
}

}  // namespace

// Returns the number of lines written. c must not be null, and out needs room for
// BOT_DEBUG_MAX_LINES entries.
int32_t bot_debug_lines(const CharacterInstance *c, OverlayLine *out) {
    int32_t n = 0;
    // Lines beyond the capacity are dropped, and snprintf cuts a text that is too long for its
    // entry.
    auto line = [&](float y, const char *format, auto... args) {
        if (n >= BOT_DEBUG_MAX_LINES)
            return;
        snprintf(out[n].text, sizeof out[n].text, format, args...);
        out[n].y = y;
        n++;
    };
    const float coo[3] = {c->self.Coo.x, c->self.Coo.y, c->self.Coo.z};
    line(30, "bot: %s", c->name ? c->name : "");
    line(50, "bend: %3.3f %3.3f", (double)c->self.Bend, (double)c->self.BendNoise);
    line(70, "position: %3.3f,%3.3f,%3.3f", (double)c->self.Coo.x, (double)c->self.Coo.y, (double)c->self.Coo.z);
    line(90, "direction: %3.3f,%3.3f,%3.3f", (double)c->move_dir.x, (double)c->move_dir.y, (double)c->move_dir.z);
    line(110, "prevs: %d,%d,%d", c->self.prev1, c->self.prev2, c->self.prev3);
    line(130, "wos(prev,actual,next): %d,%d,%d", c->previous_room, c->room, c->next_room);
    line(150, "actual: %d", c->self.actual);
    // m is the next free row, at y = 20 x m + 50: 6 gives 170, just below the line at 150. Each
    // optional line that appears raises it by one.
    int32_t m = 6;
    if (c->room_light_1 >= 0 && c->room_light_2 >= 0) {
        line(170, "lights: 1:%d/%d 2:%d/%d", c->room_light_1, light_zone(c->room_light_1), c->room_light_2,
             light_zone(c->room_light_2));
        m = 7;
    }
    if (const Mesh *room = zone_at(c->room)) {
        line((float)(20 * m + 50), "bot-wo-lights: %d %d %d", room->slots[0], room->slots[1], room->slots[2]);
        m++;
    }
    const int32_t target = wo_find_room_at_point(view_target[0], view_target[1], view_target[2]);
    const int32_t eye = wo_find_room_at_point(camera_position[0], camera_position[1], camera_position[2]);
    line((float)(20 * m + 50), "WO_w(Target): %d WO_w(Camera): %d  => [%d,%d]", target, eye, kind_of(target),
         kind_of(eye));
    const float a = (float)(20 * m);
    line(a + 70, "altered: %d state:%d destination:%d", c->self.altered, c->self.State, c->self.target);
    line(a + 90, "distance to wos: %2.2f,%2.2f,%2.2f", (double)horizontal_distance(coo, c->previous_room),
         (double)horizontal_distance(coo, c->room), (double)horizontal_distance(coo, c->next_room));
    line(a + 110, "ennemi: %d added: %d interactions: %d", c->self.Ennemi, c->self.Added, c->interactions);
    const int32_t near = nearest_object(coo);
    // The fixed lines end at a + 110, so the next free row is m + 4, at a + 130. The three lines
    // about a near object move it on to m + 7, at a + 190.
    int32_t j = m + 4;
    if (near >= 0) {
        const Mesh *o = scene.second_set[near];
        line(a + 130, "added closer: [%d] %s", near, o->name);
        line(a + 150, "added closer: %s", (o->kind & WO_BLOCKING) ? "BLOCKING" : "NOT BLOCKING");
        line(a + 170, "status added closer: %d", o->kind);
        j = m + 7;
    }
    line((float)(20 * j + 50), "keyframes: Pos:%d MPos:%d key12: %d %d ank12: %d %d", c->anim_frame,
         c->uploaded_counter, c->frame_a, c->frame_b, c->uploaded_a, c->uploaded_b);
    if (near >= 0) {
        const Mesh *o = scene.second_set[near];
        line((float)(20 * j + 70), "anim_string_added: %s", o->tag_text ? o->tag_text : "");
        // Counts the keyframes row and the row just written; the other branch counts only the
        // keyframes row.
        j += 2;
    } else {
        j += 1;
    }
    line((float)(20 * j + 50), "GEM:%d    KEYS:%d    POTIONS:%d OBJ:%d OBJ:%d OBJ:%d", c->carried[0], c->carried[1],
         c->carried[2], c->carried[3], c->carried[4], c->carried[5]);
    return n;
}

void draw_bot_debug(const CharacterInstance *character) {
    if (!character)
        return;
    OverlayLine lines[BOT_DEBUG_MAX_LINES];
    const int32_t n = bot_debug_lines(character, lines);
    for (int32_t i = 0; i < n; i++)
        font_draw_text(&bitmap_font, 10, (int32_t)lines[i].y, lines[i].text, 0.6f, 1.0f, 1.0f, 1.0f);
}

// Returns the zone without storing it in the object; that is left to the caller. The result is -1
// for a bad index, an empty entry or when each search fails.
int32_t wo_find_object_room_rescan(int32_t object, int32_t rescan) {
    if (object < 0 || object >= object_count() || object >= WO_BODY_COUNT || !scene.second_set[object])
        return -1;
    const Mesh *o = scene.second_set[object];
    const PhysicsBody &body = wo_bodies[object];
    // A resting body keeps its stored zone, which saves the search; a nonzero rescan forces it.
    if (body.at_rest && rescan == 0)
        return o->zone;
    if (o->link < 0) {
        // The link holds the complement of the owner's index.
        const int32_t owner = -1 - o->link;
        // Link -1 means owner 0 and link -4 owner 3. A negative link cannot give a negative owner,
        // so only the upper bound is tested. The owner's stored zone is used as it is.
        return owner < object_count() && scene.second_set[owner] ? scene.second_set[owner]->zone : -1;
    }
    const Vec3 p = body.position;
    // Rooms come first, with strict walls and 0.25 of slack below the floor for objects that have
    // sunk in slightly.
    int32_t found = lowest_room(p, 0.0f, 0.25f);
    if (found >= 0)
        return found;
    // Either search returns a zone whenever p is within 4.0 of an open zone's box, so the steps
    // below run only when none is that near.
    found = body.kind != 0 ? nearest_open(p) : highest_surface(p);
    if (found >= 0)
        return found;
    // Tries the rooms again with each side moved out by 1.0; the floor allowance has no effect in
    // this mode.
    found = lowest_room(p, 1.0f, 0.0f);
    if (found >= 0)
        return found;
    // From here on the first match in index order wins, not the nearest. is_open also rejects
    // empty entries, so it has to stand before holds.
    for (int32_t i = 0; i < zone_count(); i++)
        if (is_open(scene.first_set[i]) && holds(scene.first_set[i], p, 6.0f))
            return i;
    // The last attempt drops the height test, so an object far above or below an open zone still
    // finds it.
    for (int32_t i = 0; i < zone_count(); i++)
        if (is_open(scene.first_set[i]) && holds_xz(scene.first_set[i], p, 6.0f))
            return i;
    return -1;
}
