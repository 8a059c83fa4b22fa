// Zone visibility: reach by links, proximity, probe fans, closure; the cache
// files.
#include "scene/zone_visibility.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/byte_reader.h"
#include "base/file_reader.h"
#include "base/log.h"
#include "geometry/mesh.h"
#include "geometry/mesh_contact.h"
#include "geometry/mesh_copy.h"
#include "platform/quit_request.h"
#include "scene/scene_record.h"
#include "scene/scene_shadow_grid.h"
#include "scene/scene_zone_links.h"

namespace {

// Works out which objects of a scene see which by casting straight segments from non-zone objects,
// and keeps the answer as an n by n byte matrix that can be saved and read back with the shadow
// grid. For one viewer at a time, the link walk and a distance test set mark on the candidates,
// the probe fans set walk_depth on those they reach first, and the closure steps add neighbours
// the fans missed. mark and walk_depth live in the shared Mesh records, so viewers must be handled
// one after another. The matrix must start zeroed, because a viewer's pass only ever writes ones.
constexpr float kPi = 3.14159265358979f;

// The count is clamped to SCENE_ZONE_LINKS, so a larger stored count cannot run past the array.
bool links_contain(const ZoneLinkList &list, int32_t k) {
    for (int32_t e = 0; e < list.count && e < SCENE_ZONE_LINKS; e++)
        if (list.zone[e] == k) return true;
    return false;
}

// The object the segment reaches first among the marked ones, or -1.
int32_t first_hit(SceneRecord *s, int32_t n, const float o[3], const float end[3]) {
    int32_t best_object = -1;
    float best = 100.0f;
    for (int32_t j = 0; j < n; j++) {
        Mesh *m = s->first_set[j];
        // Unmarked objects are skipped entirely: they are neither hit nor hide what stands behind
        // them.
        if (!m || !m->mark) continue;
        if (!mesh_segment_hit_margin(m, o, end, o)) continue;
        const float t = m->hit_fraction;
        // Both ends of the segment are excluded. The strict comparison keeps the lower index when
        // two objects are hit at the same fraction.
        if (t > 0.0f && t < 1.0f && t < best) best = t, best_object = j;
    }
    return best_object;
}

// Casts 12 headings 30 degrees apart, each at 13 elevations from -90 to +90 degrees in steps of
// 15, so 156 segments. For example l = 3, m = 6 gives theta 90 and phi 0, a level probe along +z.
// Only the nearest hit is flagged, so a marked object hides those behind it.
void probe_from(SceneRecord *s, int32_t n, const float o[3], float reach) {
    for (int32_t l = 0; l < 12; l++) {
        const float theta = float(l) * 2.0f * kPi / 12.0f;
        for (int32_t m = 0; m < 13; m++) {
            const float phi = float(m) * kPi / 12.0f - kPi / 2.0f;
            const float d[3] = {cosf(phi) * cosf(theta), sinf(phi), cosf(phi) * sinf(theta)};
            const float end[3] = {o[0] + reach * d[0], o[1] + reach * d[1], o[2] + reach * d[2]};
            const int32_t hit = first_hit(s, n, o, end);
            if (hit >= 0) s->first_set[hit]->walk_depth = 1;
        }
    }
}

bool flagged(const SceneRecord *s, int32_t j) { return s->first_set[j] && s->first_set[j]->walk_depth; }

void viewer_pass(SceneRecord *s, int32_t n, int32_t i, int32_t depth_limit, float reach) {
    Mesh *viewer = s->first_set[i];
    // Reach by links, then by proximity.
    for (int32_t j = 0; j < n; j++)
        if (s->first_set[j]) s->first_set[j]->mark = 0;
    viewer->mark = 1;
    viewer->depth = 0;
    zone_spread_depth(s, -1, i, 0, depth_limit);
    // Marks set here count at once: a newly marked k above j has its own links followed later in
    // this sweep, while one below j does not. The result therefore depends on the object order.
    for (int32_t j = 0; j < n; j++) {
        if (!s->first_set[j] || !s->first_set[j]->mark) continue;
        const ZoneLinkList &links = s->zone_links[j];
        for (int32_t e = 0; e < links.count && e < SCENE_ZONE_LINKS; e++) {
            const int32_t k = links.zone[e];
            if (k < 0 || k >= n || !s->first_set[k]) continue;
            const Vec3 a = viewer->position, b = s->first_set[k]->position;
            // Height counts three times: with a reach of 10, an object 4 units straight above
            // measures 12 and stays out, while one 9 units to the side is taken.
            const float dx = b.x - a.x, dy = (b.y - a.y) * 3.0f, dz = b.z - a.z;
            if (sqrtf(dx * dx + dy * dy + dz * dz) < reach) s->first_set[k]->mark = 1;
        }
    }
    // walk_depth serves as this viewer's "visible" flag from here on, and the previous viewer's
    // flags must go first.
    for (int32_t j = 0; j < n; j++)
        if (s->first_set[j]) s->first_set[j]->walk_depth = 0;

    // The box is ordered min x, max x, min y, max y, min z, max z.
    const float *b = viewer->box;
    const float c[3] = {(b[0] + b[1]) * 0.5f, (b[2] + b[3]) * 0.5f, (b[4] + b[5]) * 0.5f};
    const float e[3] = {b[1] - b[0], b[3] - b[2], b[5] - b[4]};
    static const float dirs[7][3] = {{-1, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}, {0, 0, 0}};
    // Six passes place probe origins along the box's axes; the seventh has a zero direction and
    // probes once from the centre.
    for (int32_t p = 0; p < 7; p++) {
        const float *d = dirs[p];
        int32_t f = 1;
        if (p < 6) {
            const float x = e[0] * d[0], y = e[1] * d[1], z = e[2] * d[2];
            // One origin per 4 units of extent, at least one. An extent of 20 gives f = 5 and h =
            // -0.3, -0.1, 0.1, 0.3, 0.5; the opposite direction supplies the mirrored positions.
            // At h = 0.5 the origin lies half a unit inside the face.
            f = int32_t(0.25f * sqrtf(x * x + y * y + z * z));
            if (f < 1) f = 1;
        }
        for (int32_t k = 1; k <= f; k++) {
            const float h = float(k) / float(f) - 0.5f;
            const float o[3] = {c[0] + (e[0] - 1.0f) * h * d[0], c[1] + (e[1] - 1.0f) * h * d[1],
                                c[2] + (e[2] - 1.0f) * h * d[2]};
            probe_from(s, n, o, reach);
        }
    }

    // Closure: the shared neighbour of two visible objects, then objects
    // standing inside a visible one.
    for (int32_t a = 0; a < n; a++) {
        if (!flagged(s, a)) continue;
        for (int32_t bb = 0; bb < n; bb++) {
            if (!flagged(s, bb)) continue;
            const int32_t k = zone_common_link(s, a, bb);
            if (k >= 0 && k < n && s->first_set[k] && s->first_set[k]->mark) s->first_set[k]->walk_depth = 1;
        }
    }
    for (int32_t p = 0; p < n; p++) {
        if (!flagged(s, p)) continue;
        const float *q = s->first_set[p]->box;
        for (int32_t j = 0; j < n; j++) {
            if (j == p || !s->first_set[j]) continue;
            const Vec3 v = s->first_set[j]->position;
            // The box is widened by 0.7 on each side, so 0 to 10 accepts positions between -0.7
            // and 10.7. No mark is needed here, unlike in the step above.
            if (v.x > q[0] - 0.7f && v.x < q[1] + 0.7f && v.y > q[2] - 0.7f && v.y < q[3] + 0.7f && v.z > q[4] - 0.7f &&
                v.z < q[5] + 0.7f)
                s->first_set[j]->walk_depth = 1;
        }
    }
    for (int32_t j = 0; j < n; j++) {
        if (!flagged(s, j)) continue;
        // Writing both cells keeps the matrix symmetric and also fills the rows of zones, which
        // have no pass of their own.
        s->visibility[size_t(j) * size_t(n) + size_t(i)] = 1;
        s->visibility[size_t(i) * size_t(n) + size_t(j)] = 1;
    }
}

bool cache_names(const char *path, std::string *pvs, std::string *shd) {
    std::string base;
    if (!zone_cache_base(path, &base)) {
        log_message("scene", "visibility cache path is too long: %s", path);
        return false;
    }
    *pvs = base + ".pvs";
    *shd = base + ".shd";
    return true;
}

void put_i32(std::vector<uint8_t> *out, int32_t v) {
    uint8_t b[4];
    memcpy(b, &v, 4);  // the engine runs little-endian only
    out->insert(out->end(), b, b + 4);
}

// Copies the bit pattern; a numeric cast would turn 1.5 into 1.
void put_f32(std::vector<uint8_t> *out, float v) {
    int32_t bits;
    memcpy(&bits, &v, 4);
    put_i32(out, bits);
}

}  // namespace

int32_t zone_common_link(const SceneRecord *s, int32_t a, int32_t b) {
    if (a < 0 || a >= SCENE_MAX_OBJECTS || b < 0 || b >= SCENE_MAX_OBJECTS) return -1;
    const ZoneLinkList &la = s->zone_links[a];
    int32_t answer = -1;
    // The search runs on after a match, so lists {4, 7, 9} and {7, 9, 2} give 9, not 7.
    for (int32_t e = 0; e < la.count && e < SCENE_ZONE_LINKS; e++)
        if (links_contain(s->zone_links[b], la.zone[e])) answer = la.zone[e];
    return answer;
}

void zone_compute_visibility(SceneRecord *s, int32_t depth_limit, float reach) {
    scene_release_pvs_grid(s);
    if (depth_limit > ZONE_VISIBILITY_MAX_DEPTH) depth_limit = ZONE_VISIBILITY_MAX_DEPTH;
    const int32_t n = s->first_count < SCENE_MAX_OBJECTS ? s->first_count : SCENE_MAX_OBJECTS;
    if (n > 0) s->visibility = new uint8_t[size_t(n) * size_t(n)]();
    // All transforms are applied before the first viewer, because each pass also tests the other
    // objects' meshes.
    for (int32_t i = 0; i < n; i++)
        if (s->first_set[i]) mesh_apply_own_transform(s->first_set[i]);
    // Zones are never viewers: they are seen, never see.
    // Stopped when the program is asked to end: the level will not be played,
    // and the caller keeps the unfinished matrix out of the caches.
    for (int32_t i = 0; i < n && !quit_requested(); i++)
        if (s->first_set[i] && s->first_set[i]->kind != 2) viewer_pass(s, n, i, depth_limit, reach);
    scene_compute_shadow_grid(s);
}

bool zone_cache_base(const char *path, std::string *base) {
    std::string p = path ? path : "";
    const size_t slash = p.find_last_of('/');
    const size_t name = slash == std::string::npos ? 0 : slash + 1;
    const size_t dot = p.find_last_of('.');
    // "levels/town.lvl" becomes "levels/town"; in "levels.v2/town" the dot at 6 lies before the
    // name at 10, so nothing is cut.
    if (dot != std::string::npos && dot > 0 && dot >= name) p.resize(dot);
    if (p.size() > ZONE_CACHE_PATH_MAX) return false;
    *base = p;
    return true;
}

bool scene_load_pvs_shd(SceneRecord *s, const char *path) {
    std::string pvs_name, shd_name;
    if (!cache_names(path, &pvs_name, &shd_name)) return false;
    std::vector<uint8_t> pvs, shd;
    if (!file_read_all(pvs_name.c_str(), &pvs)) return false;
    // From here on the scene keeps no older matrix or grid.
    scene_release_pvs_grid(s);
    ByteReader r = byte_reader_make(pvs.data(), pvs.size());
    const int32_t n = byte_reader_i32(&r);
    // The failed read must be ruled out before the subtraction, since an unsigned size under 4
    // would wrap. For n = 3 the file needs at least 13 bytes; extra bytes are accepted.
    if (r.failed || n < 0 || n > ZONE_VISIBILITY_MAX_COUNT ||
        uint64_t(pvs.size()) - 4 < uint64_t(n) * uint64_t(n)) {
        log_message("scene", "%s: damaged visibility cache", pvs_name.c_str());
        return false;
    }
    if (n != s->first_count) return false;  // made for another level: the caller computes anew
    if (!file_read_all(shd_name.c_str(), &shd)) return false;
    ByteReader g = byte_reader_make(shd.data(), shd.size());
    int32_t counts[3];
    float lo[3], hi[3];
    for (int32_t &c : counts) c = byte_reader_i32(&g);
    for (float &v : lo) v = byte_reader_f32(&g);
    for (float &v : hi) v = byte_reader_f32(&g);
    bool ok = !g.failed;
    // hi > lo also refuses NaN and keeps the division below from dividing by zero. A count of 0
    // passes and yields no grid block.
    for (int c = 0; ok && c < 3; c++) ok = counts[c] >= 0 && hi[c] > lo[c];
    // Bounded at each step: three counts under the bound can still multiply
    // past 64 bits and wrap to a count the file holds.
    uint64_t cells = 1;
    for (int c = 0; ok && c < 3; c++) {
        cells *= uint64_t(counts[c]);
        ok = cells <= uint64_t(SCENE_SHADOW_GRID_MAX_CELLS);
    }
    // The header takes 36 bytes, three counts and six floats, so a 10 x 4 x 10 grid needs at least
    // 436.
    if (!ok || uint64_t(shd.size()) - 36 < cells) {
        log_message("scene", "%s: damaged shadow grid cache", shd_name.c_str());
        return false;
    }
    // Nothing is stored before both files have passed. The matrix comes from new[] and the grid
    // from malloc, so each must be freed in its own way.
    if (n > 0) {
        s->visibility = new uint8_t[size_t(n) * size_t(n)];
        memcpy(s->visibility, pvs.data() + 4, size_t(n) * size_t(n));
    }
    if (cells > 0) {
        s->shadow_grid = static_cast<uint8_t *>(malloc(size_t(cells)));
        if (!s->shadow_grid) {
            scene_release_pvs_grid(s);
            return false;
        }
        memcpy(s->shadow_grid, shd.data() + 36, size_t(cells));
    }
    s->grid_nx = counts[0], s->grid_ny = counts[1], s->grid_nz = counts[2];
    for (int c = 0; c < 3; c++) {
        s->grid_min[c] = lo[c];
        s->grid_max[c] = hi[c];
        // 20 cells between -5 and 5 give 2 cells per unit.
        s->grid_cells_per_unit[c] = float(counts[c]) / (hi[c] - lo[c]);
    }
    return true;
}

void scene_save_pvs_shd(SceneRecord *s, const char *path) {
    std::string pvs_name, shd_name;
    if (!cache_names(path, &pvs_name, &shd_name)) return;
    if (s->visibility) {
        const size_t n = size_t(s->first_count);
        std::vector<uint8_t> out;
        put_i32(&out, s->first_count);
        out.insert(out.end(), s->visibility, s->visibility + n * n);
        if (!file_write_all(pvs_name.c_str(), out.data(), out.size()))
            log_message("scene", "cannot write %s", pvs_name.c_str());
    }
    // The counts must be positive before they are converted to size_t, where a negative one would
    // become huge. The fields go out in the order scene_load_pvs_shd reads them.
    if (s->shadow_grid && s->grid_nx > 0 && s->grid_ny > 0 && s->grid_nz > 0) {
        std::vector<uint8_t> out;
        put_i32(&out, s->grid_nx);
        put_i32(&out, s->grid_ny);
        put_i32(&out, s->grid_nz);
        for (float v : s->grid_min) put_f32(&out, v);
        for (float v : s->grid_max) put_f32(&out, v);
        const size_t cells = size_t(s->grid_nx) * size_t(s->grid_ny) * size_t(s->grid_nz);
        out.insert(out.end(), s->shadow_grid, s->shadow_grid + cells);
        if (!file_write_all(shd_name.c_str(), out.data(), out.size()))
            log_message("scene", "cannot write %s", shd_name.c_str());
    }
}
