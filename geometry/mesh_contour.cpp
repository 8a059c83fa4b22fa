// Contour splicing and clean-up passes.
#include "geometry/mesh_contour.h"

#include "geometry/geometry_vec.h"

namespace {

int32_t entry_at(IntList *list, int32_t i) {
    IntListNode *node = intlist_get_at(list, i);
    return node ? node->value : 0;
}

// Previous, current and next point around position i.
struct Corner {
    Vec3 p, c, n;
};

Corner corner_at(IntList *list, const MeshVertex *vertices, int32_t i) {
    int32_t n = list->count;
    int32_t prev = entry_at(list, (i - 1 + n) % n);
    int32_t cur = entry_at(list, i);
    int32_t next = entry_at(list, (i + 1) % n);
    return {vertices[prev].pos, vertices[cur].pos, vertices[next].pos};
}

// a / |a|, or a itself when it has no length (so no NaN enters the tests).
Vec3 unit_or_same(Vec3 a, float len) { return len > 0.0f ? geo::scale(a, 1.0f / len) : a; }

}  // namespace

void mesh_contour_splice(int32_t k, IntList *outline, IntList *hole, int32_t j) {
    int32_t m = hole->count;
    IntListNode *at = intlist_get_at(outline, k);
    if (!at || j < 0 || j >= m) return;
    int32_t v = at->value;
    outline->cursor = at;
    for (int32_t i = j; i < m; i++) intlist_insert_after_cursor(outline, entry_at(hole, i));
    for (int32_t i = 0; i <= j; i++) intlist_insert_after_cursor(outline, entry_at(hole, i));
    intlist_insert_after_cursor(outline, v);
}

void mesh_contour_remove_spikes(IntList *contour, const MeshVertex *vertices) {
    for (int32_t i = 0; i < contour->count;) {
        Corner k = corner_at(contour, vertices, i);
        if (geo::distance(k.n, k.c) < mesh_coincident_distance)
            intlist_remove_at(contour, i);
        else
            i++;
    }
    for (int32_t i = 0; i < contour->count;) {
        Corner k = corner_at(contour, vertices, i);
        Vec3 a = geo::sub(k.n, k.c), b = geo::sub(k.p, k.c);
        float la = geo::length(a), lb = geo::length(b);
        if (la < mesh_coincident_distance) {
            intlist_remove_at(contour, i);
            continue;
        }
        float cosine = geo::dot(unit_or_same(a, la), unit_or_same(b, lb));
        if (cosine > 1.0f - mesh_weld_epsilon / (la + lb))
            intlist_remove_at(contour, i);
        else
            i++;
    }
}

void mesh_contour_remove_redundant(IntList *contour, const MeshVertex *vertices) {
    for (int32_t i = 0; i < contour->count;) {
        Corner k = corner_at(contour, vertices, i);
        Vec3 a = geo::sub(k.n, k.c), b = geo::sub(k.p, k.c);
        float la = geo::length(a), lb = geo::length(b);
        if (la < mesh_coincident_distance) {
            intlist_remove_at(contour, i);
            continue;
        }
        // A previous point on top of C gives no direction; that point goes when
        // its own turn comes, so C stays for now.
        float t = geo::dot(geo::scale(a, 1.0f / la), unit_or_same(b, lb));
        if (fabsf(t) > 1.0f - mesh_weld_epsilon / (la + lb))
            intlist_remove_at(contour, i);
        else
            i++;
    }
}
