// Polygon triangulation: hole bridging, ear clipping and the closing fan.
//
// Loops are worked on as index arrays (positions map one to one onto the
// contour lists), so walking, removing and testing stay cheap on long loops.
#include "geometry/mesh_triangulate.h"

#include <cmath>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "geometry/geometry_vec.h"

// Contours become triangles in three stages: holes are bridged to the outline to form one loop,
// ears are cut until that loop is convex, and the rest is fanned. Vertices and faces are appended
// to the caller's TriangulationOutput, and mesh_triangulate_contours empties the list it is given.
// The interior must lie where n x edge is negative: with n = (0, 0, 1), an edge along +x has it at
// smaller y. Holes therefore run the opposite way round from the outline. The flag is raised here
// but not lowered, so a caller clears it before a run it wants to judge.
uint8_t mesh_triangulation_flipped = 0;

namespace {

// The clipping's tolerances are those of the normal preset, whatever preset is
// in force: the fine preset would make the clipping accept slivers.
constexpr float kSamePoint = 0.001f;
constexpr float kSideMargin = 1e-5f;
constexpr float kNoBridge = 10000000.0f;

using Loop = std::vector<int32_t>;

Vec3 pos(const MeshVertex *vertices, int32_t i) { return vertices[i].pos; }

Loop loop_from_list(IntList *list) {
    Loop loop;
    loop.reserve(static_cast<size_t>(list->count));
    for (IntListNode *node = list->first; node; node = node->next) loop.push_back(node->value);
    return loop;
}

void release_contour(Contour *contour) { intlist_clear(&contour->indices); }

// Loop vertices closer than the coincident distance to vertex a, the first
// vertex counted twice: 2 or more means a repeated (or first) vertex.
int32_t closeness_count(int32_t a, const int32_t *loop, int32_t count, const MeshVertex *vertices) {
    // An unrepeated vertex of the loop counts itself and gives 1, the first one gives 2, and a
    // vertex of another loop that touches nothing gives 0.
    Vec3 p = pos(vertices, a);
    float limit = mesh_coincident_distance;
    int32_t n = 0;
    for (int32_t k = 0; k < count; k++)
        if (geo::distance(pos(vertices, loop[k]), p) < limit) n++;
    if (count > 0 && geo::distance(pos(vertices, loop[0]), p) < limit) n++;
    return n;
}

float longest_edge(const Loop &loop, const MeshVertex *vertices) {
    float best = 0.0f;
    size_t m = loop.size();
    for (size_t k = 0; k < m; k++) {
        float l = geo::distance(pos(vertices, loop[k]), pos(vertices, loop[(k + 1) % m]));
        if (l > best) best = l;
    }
    return best;
}

// Emits one triangle when there is room.
void emit(TriangulationOutput *out, int32_t a, int32_t b, int32_t c, int32_t texture, int32_t lightmap_block,
          uint8_t mode) {
    // A loop of n positions needs up to n - 2 faces; past the capacity a triangle is dropped
    // without a sign to the caller.
    if (out->face_count >= out->face_capacity) return;
    CsgFace &face = out->faces[out->face_count++];
    memset(&face, 0, sizeof face);
    face.v[0] = a;
    face.v[1] = b;
    face.v[2] = c;
    face.texture = texture;
    face.lightmap_block = lightmap_block;
    face.mode = mode;
    face.code = 0;
}

void ear_clip(const MeshVertex *vertices, Loop &loop, Vec3 n, TriangulationOutput *out, int32_t texture,
              int32_t lightmap_block, uint8_t mode) {
    if (loop.size() < 3) return;
    // Every vertex is copied once, however often the loop visits it.
    std::unordered_map<int32_t, int32_t> output_index;
    output_index.reserve(loop.size() * 2);
    // Counted before anything is copied, so a buffer too small for the whole loop stays untouched.
    // A square outline bridged to a square hole has 10 positions but 8 distinct vertices.
    int32_t distinct = 0;
    for (int32_t v : loop)
        if (output_index.emplace(v, -1).second) distinct++;
    if (out->vertex_count + distinct > out->vertex_capacity) return;
    for (int32_t v : loop) {
        int32_t &slot = output_index[v];
        if (slot >= 0) continue;
        MeshVertex &copy = out->vertices[out->vertex_count];
        memset(&copy, 0, sizeof copy);
        copy.pos = vertices[v].pos;
        memcpy(copy.uv, vertices[v].uv, sizeof copy.uv);
        memcpy(copy.uv2, vertices[v].uv2, sizeof copy.uv2);
        slot = out->vertex_count++;
    }

    // budget counts the edges still to be seen with nothing outside them; at 1 the loop is taken
    // as convex. A square passes three edges, drops from 4 to 1 and goes to the fan uncut. A state
    // of -1 forces an ear test on the next edge, and steps ends the walk after two rounds without
    // a cut.
    int32_t budget = static_cast<int32_t>(loop.size()), state = 0, i = 0, steps = 0;
    while (budget > 1 && steps < 2 * static_cast<int32_t>(loop.size())) {
        int32_t len = static_cast<int32_t>(loop.size());
        int32_t a = loop[i], c = loop[(i + 1) % len];
        // s points out of the polygon, and dot(s, x) + w is the signed distance of x from the line
        // a-c.
        Vec3 s = geo::unit(geo::cross(n, geo::unit(geo::sub(pos(vertices, c), pos(vertices, a)))));
        float w = -geo::dot(s, pos(vertices, a));
        if (!mesh_contour_beyond_edge(loop.data(), len, vertices, s, w, a, c) && state >= 0) {
            budget--;
            state = 0;
            i++;
        } else {
            int32_t p = loop[(len + i - 1) % len];
            // The corner at a may go when the cut p-c crosses no edge, the triangle holds no other
            // vertex and p is not on the outer side of a-c, as it would be at a reflex corner.
            bool rejected = mesh_segment_crosses_contour(loop.data(), len, vertices, n, p, c) ||
                            mesh_triangle_holds_vertex(loop.data(), len, vertices, n, p, a, c) ||
                            geo::dot(s, pos(vertices, p)) + w > 0.0f;
            if (rejected) {
                // The convex run is broken and has to be seen again in full. The -1 makes the next
                // corner be tried even if nothing lies outside its edge.
                budget = len;
                state = -1;
                i++;
            } else {
                emit(out, output_index[p], output_index[a], output_index[c], texture, lightmap_block, mode);
                loop.erase(loop.begin() + i);
                len--;
                budget = len;
                state = 0;
                steps = 0;
                // Back to p, whose edge now leads to c. With five vertices and i = 0, p sat at 4
                // and is at 3 once a is gone.
                i = i - 1 < 0 ? len - 1 : i - 1;
            }
        }
        if (i >= static_cast<int32_t>(loop.size())) i = 0;
        steps++;
    }

    // The convex remainder, or a clipping that stalled, is fanned.
    int32_t len = static_cast<int32_t>(loop.size());
    if (len <= 2) return;
    Vec3 p0 = pos(vertices, loop[0]);
    for (int32_t k = 1; k + 1 < len; k++) {
        Vec3 normal = geo::cross(geo::sub(pos(vertices, loop[k + 1]), p0), geo::sub(pos(vertices, loop[k]), p0));
        // The direction of a sliver is mostly rounding noise, so it does not raise the flag; the
        // triangle is still emitted.
        if (geo::length(normal) > kSamePoint && geo::dot(normal, n) < 0.0f) mesh_triangulation_flipped = 1;
        emit(out, output_index[loop[0]], output_index[loop[k]], output_index[loop[k + 1]], texture, lightmap_block,
             mode);
    }
}

// record points into the contour list, which must not be cleared while bridges are still being
// recorded through it.
struct Hole {
    Contour *record;
    Loop loop;
};

// The shortest valid bridge from the outline to hole h, or false.
bool find_bridge(const MeshVertex *vertices, Vec3 n, const Loop &outline, std::vector<Hole> &holes, size_t h,
                 int32_t *best_i, int32_t *best_j) {
    const Loop &hole = holes[h].loop;
    int32_t wl = static_cast<int32_t>(outline.size()), hl = static_cast<int32_t>(hole.size());
    // The end conditions do not depend on the pass: work them out once.
    std::vector<char> outline_end(static_cast<size_t>(wl)), hole_end(static_cast<size_t>(hl));
    for (int32_t i = 0; i < wl; i++) {
        int32_t v = outline[i];
        // Rules out a repeated vertex, the outline's first vertex and a spike. The remainder wraps
        // the neighbours: for i = 0 the previous one is at wl - 1.
        outline_end[i] = closeness_count(v, outline.data(), wl, vertices) < 2 &&
                         closeness_count(v, hole.data(), hl, vertices) < 2 &&
                         !mesh_bridge_end_rejected(v, outline.data(), wl, vertices, outline[(i + wl - 1) % wl],
                                                   outline[(i + 1) % wl]);
    }
    for (int32_t j = 0; j < hl; j++) {
        int32_t v = hole[j];
        hole_end[j] = closeness_count(v, outline.data(), wl, vertices) < 2 &&
                      closeness_count(v, hole.data(), hl, vertices) < 2 &&
                      !mesh_bridge_end_rejected(v, outline.data(), wl, vertices, hole[(j + hl - 1) % hl],
                                                hole[(j + 1) % hl]);
    }
    // The first pass counts a touch as a crossing. The second tolerates touching and runs when the
    // first found no bridge.
    for (int pass = 0; pass < 2; pass++) {
        bool inclusive = pass == 0;
        float best = kNoBridge;
        bool found = false;
        for (int32_t i = 0; i < wl; i++) {
            if (!outline_end[i]) continue;
            for (int32_t j = 0; j < hl; j++) {
                if (!hole_end[j]) continue;
                float length = geo::distance(pos(vertices, hole[j]), pos(vertices, outline[i]));
                // Cheaper than the crossing tests, so it goes first; on a tie the earlier pair
                // stays.
                if (!(length < best)) continue;
                bool crosses = false;
                // The hole's own loop is among these, so a bridge may not cut through the hole to
                // reach its far side.
                for (const Hole &other : holes)
                    if (mesh_segment_crosses_contour(other.loop.data(), static_cast<int32_t>(other.loop.size()),
                                                     vertices, n, outline[i], hole[j], inclusive)) {
                        crosses = true;
                        break;
                    }
                if (crosses ||
                    mesh_segment_crosses_contour(outline.data(), wl, vertices, n, outline[i], hole[j], inclusive))
                    continue;
                best = length;
                found = true;
                *best_i = i;
                *best_j = j;
            }
        }
        if (found) return true;
    }
    return false;
}

// Outline becomes W[0..k], H[j..], H[0..j], W[k], W[k+1..].
void splice(Loop &outline, const Loop &hole, int32_t k, int32_t j) {
    // The bridge is walked there and back, so both its ends appear twice. A 4-vertex outline with
    // k = 1 and a 4-vertex hole with j = 2 become W0 W1 H2 H3 H0 H1 H2 W1 W2 W3.
    Loop inserted;
    inserted.reserve(hole.size() + 2);
    for (size_t q = static_cast<size_t>(j); q < hole.size(); q++) inserted.push_back(hole[q]);
    for (int32_t q = 0; q <= j; q++) inserted.push_back(hole[q]);
    inserted.push_back(outline[k]);
    outline.insert(outline.begin() + k + 1, inserted.begin(), inserted.end());
}

}  // namespace

Contour *list_of_lists_append(List<Contour> *list) { return &list_append(list, Contour{})->value; }

void list_of_lists_remove_at(int32_t index, List<Contour> *list) { list_remove_at(list, index, release_contour); }

void list_of_lists_clear(List<Contour> *list) { list_clear(list, release_contour); }

bool mesh_contour_beyond_edge(const int32_t *loop, int32_t count, const MeshVertex *vertices, Vec3 s, float w,
                              int32_t a, int32_t c) {
    for (int32_t k = 0; k < count; k++) {
        int32_t v = loop[k];
        if (v == a || v == c) continue;
        if (geo::dot(s, pos(vertices, v)) + w > kSideMargin) return true;
    }
    return false;
}

bool mesh_triangle_holds_vertex(const int32_t *loop, int32_t count, const MeshVertex *vertices, Vec3 n,
                                int32_t p, int32_t a, int32_t c) {
    // A triangle with a repeated corner has no inside, so this test does not stop it from being
    // cut.
    if (p == a || a == c || p == c) return false;
    Vec3 pp = pos(vertices, p), pa = pos(vertices, a), pc = pos(vertices, c);
    if (geo::distance(pa, pp) <= kSamePoint || geo::distance(pc, pa) <= kSamePoint ||
        geo::distance(pp, pc) <= kSamePoint)
        return false;
    Vec3 s1 = geo::unit(geo::cross(n, geo::sub(pp, pc)));
    Vec3 s2 = geo::unit(geo::cross(n, geo::sub(pa, pp)));
    Vec3 s3 = geo::unit(geo::cross(n, geo::sub(pc, pa)));
    for (int32_t k = 0; k < count; k++) {
        int32_t v = loop[k];
        if (v == p || v == a || v == c) continue;
        Vec3 x = pos(vertices, v);
        // A different index at a corner's place would otherwise count as inside and block the ear.
        if (geo::distance(x, pp) <= kSamePoint || geo::distance(x, pa) <= kSamePoint ||
            geo::distance(x, pc) <= kSamePoint)
            continue;
        // Points on a side count as inside. With n = (0, 0, 1), p = (0, 0), a = (0, 1) and c = (1,
        // 0), the point (0.2, 0.2) gives -0.2, -0.2 and about -0.42, so it is held.
        if (geo::dot(s1, geo::sub(x, pc)) <= 0.0f && geo::dot(s2, geo::sub(x, pp)) <= 0.0f &&
            geo::dot(s3, geo::sub(x, pa)) <= 0.0f)
            return true;
    }
    return false;
}

bool mesh_segment_crosses_contour(const int32_t *loop, int32_t count, const MeshVertex *vertices, Vec3 n,
                                  int32_t d, int32_t e, bool inclusive) {
    Vec3 pd = pos(vertices, d), pe = pos(vertices, e);
    Vec3 direction = geo::unit(geo::sub(pe, pd));
    Vec3 s = geo::unit(geo::cross(n, direction));
    float h = -geo::dot(s, pe);
    for (int32_t k = 0; k < count; k++) {
        int32_t i1 = loop[k], i2 = loop[(k + 1) % count];
        if (i1 == d || i1 == e || i2 == d || i2 == e) continue;
        Vec3 e1 = pos(vertices, i1), e2 = pos(vertices, i2);
        Vec3 edge = geo::sub(e2, e1);
        if (geo::length(edge) <= kSamePoint) continue;
        // Signed distances of the edge's ends from the segment's line; sd and se are those of the
        // segment's ends from the edge's line. Opposite signs mean the line passes between the two
        // ends.
        float d1 = geo::dot(s, e1) + h, d2 = geo::dot(s, e2) + h;
        Vec3 s2 = geo::unit(geo::cross(n, edge));
        float h2 = -geo::dot(s2, e2);
        float sd = geo::dot(s2, pd) + h2, se = geo::dot(s2, pe) + h2;
        // Fractions along the edge and along the segment where each meets the
        // other's plane; a parallel pair has none.
        bool has_t = d2 != d1, has_u = se != sd;
        float t = has_t ? -d1 / (d2 - d1) : 0.0f;
        float u = has_u ? -sd / (se - sd) : 0.0f;
        if (!inclusive) {
            // Both pairs must change sign and meet at least a thousandth of the length from either
            // end, so a touch at an end does not count.
            if (d1 * d2 < 0.0f && has_t && t >= kSamePoint && t <= 1.0f - kSamePoint && sd * se < 0.0f && has_u &&
                u >= kSamePoint && u <= 1.0f - kSamePoint)
                return true;
            continue;
        }
        Vec3 edge_dir = geo::unit(edge);
        // Within about 2.6 degrees of parallel the fractions become unstable, so a distance to the
        // line is used instead.
        if (fabsf(geo::dot(edge_dir, direction)) >= 1.0f - kSamePoint) {
            // Overlap of parallel lines: e lies on the edge's line.
            Vec3 on_line = geo::add(e1, geo::scale(edge_dir, geo::dot(geo::sub(pe, e1), edge_dir)));
            if (geo::distance(on_line, pe) < kSamePoint) return true;
            continue;
        }
        if (has_t && has_u && t >= -kSideMargin && t <= 1.0f + kSideMargin && u >= -kSideMargin &&
            u <= 1.0f + kSideMargin)
            return true;
    }
    return false;
}

bool mesh_bridge_end_rejected(int32_t a, const int32_t *loop, int32_t count, const MeshVertex *vertices,
                              int32_t previous, int32_t next) {
    if (closeness_count(a, loop, count, vertices) >= 2) return true;
    Vec3 pa = pos(vertices, a);
    Vec3 to_next = geo::unit(geo::sub(pos(vertices, next), pa));
    Vec3 to_previous = geo::unit(geo::sub(pos(vertices, previous), pa));
    // A cosine above 0.999 means both edges leave in nearly the same direction, and such a spike
    // has no room for a bridge.
    return geo::dot(to_next, to_previous) > 1.0f - kSamePoint;
}

void mesh_ear_clip_contour(const MeshVertex *vertices, IntList *loop, Vec3 n, TriangulationOutput *out,
                           int32_t texture, int32_t lightmap_block, uint8_t mode) {
    Loop work = loop_from_list(loop);
    ear_clip(vertices, work, n, out, texture, lightmap_block, mode);
}

void mesh_triangulate_contours(const MeshVertex *vertices, List<Contour> *contours, Vec3 n,
                               TriangulationOutput *out, int32_t texture, int32_t lightmap_block, uint8_t mode) {
    if (contours->count <= 0) return;
    if (contours->count == 1) {
        mesh_ear_clip_contour(vertices, &contours->first->value.indices, n, out, texture, lightmap_block, mode);
        list_of_lists_clear(contours);
        return;
    }
    // The outline is the loop that holds the longest edge; the earlier wins a tie.
    std::vector<Hole> holes;
    for (ListNode<Contour> *node = contours->first; node; node = node->next)
        holes.push_back({&node->value, loop_from_list(&node->value.indices)});
    size_t outline_at = 0;
    float longest = 0.0f;
    for (size_t k = 0; k < holes.size(); k++) {
        float l = longest_edge(holes[k].loop, vertices);
        if (l > longest) {
            longest = l;
            outline_at = k;
        }
    }
    // Loops collapsed to points give no outline, yet the list is still emptied.
    if (!(longest > 0.0f)) {
        list_of_lists_clear(contours);
        return;
    }
    Loop outline = holes[outline_at].loop;
    holes.erase(holes.begin() + static_cast<std::ptrdiff_t>(outline_at));

    // Goes up after each pass and back to 0 at a join. Three holes that cannot be joined get three
    // passes, then the loop ends.
    int32_t idle_passes = 0;
    while (!holes.empty() && idle_passes < static_cast<int32_t>(holes.size())) {
        for (size_t h = 0; h < holes.size();) {
            // A hole this small is dropped, and the surface closes over it.
            if (longest_edge(holes[h].loop, vertices) <= mesh_short_edge_length) {
                holes.erase(holes.begin() + static_cast<std::ptrdiff_t>(h));
                continue;
            }
            int32_t i = -1, j = -1;
            if (find_bridge(vertices, n, outline, holes, h, &i, &j)) {
                holes[h].record->bridge_outer = i;
                holes[h].record->bridge_hole = j;
                // Done before the erase, which destroys the hole's loop. The grown outline serves
                // the holes still waiting, so a later one may bridge to this one.
                splice(outline, holes[h].loop, i, j);
                holes.erase(holes.begin() + static_cast<std::ptrdiff_t>(h));
                idle_passes = 0;
                continue;
            }
            h++;
        }
        idle_passes++;
    }
    // Holes that could not be joined are filled over.
    ear_clip(vertices, outline, n, out, texture, lightmap_block, mode);
    // Comes after the joining loop, which writes through record into this list.
    list_of_lists_clear(contours);
}
