// Contour splicing and clean-up passes.
#include "geometry/mesh_contour.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/geometry/geometry_fixtures.h"

namespace {

// Only positions are filled in; the other fields are value-initialised. Contour entries are
// indices into this array.
std::vector<MeshVertex> vertices_at(const std::vector<Vec3> &positions) {
    std::vector<MeshVertex> v(positions.size());
    for (size_t i = 0; i < positions.size(); i++) v[i].pos = positions[i];
    return v;
}

// The list is heap allocated and belongs to the caller, who releases it with free_contour.
IntList *contour_of(std::initializer_list<int32_t> values) {
    IntList *list = new IntList();
    for (int32_t v : values) intlist_append(list, v);
    return list;
}

// Follows the links to the null end rather than trusting count, so a wrong count has to be checked
// separately.
std::vector<int32_t> values_of(const IntList *list) {
    std::vector<int32_t> out;
    for (IntListNode *n = list->first; n; n = n->next) out.push_back(n->value);
    return out;
}

void free_contour(IntList *list) {
    intlist_clear(list);
    delete list;
}

TEST(MeshContour, SpliceInsertsHoleAndReturns) {
    IntList *a = contour_of({0, 1, 2, 3});
    IntList *b = contour_of({10, 11, 12});
    mesh_contour_splice(1, a, b, 1);
    // The walk reaches entry 1, goes round the hole from its entry 1 back to 11, then returns to 1
    // before going on. Both bridge ends appear twice, so the count is 4 + 3 + 2 = 9.
    EXPECT_EQ(values_of(a), (std::vector<int32_t>{0, 1, 11, 12, 10, 11, 1, 2, 3}));
    EXPECT_EQ(values_of(b), (std::vector<int32_t>{10, 11, 12}));
    EXPECT_EQ(a->count, 9);

    // Splicing after the last entry, starting at the hole's first entry.
    IntList *c = contour_of({0, 1});
    mesh_contour_splice(1, c, b, 0);
    EXPECT_EQ(values_of(c), (std::vector<int32_t>{0, 1, 10, 11, 12, 10, 1}));
    free_contour(a);
    free_contour(b);
    free_contour(c);
}

enum Pass { kSpikes, kRedundant };

struct CleanCase {
    const char *name;
    Pass pass;
    bool fine;
    std::vector<Vec3> points;
    // An empty list means the pass removes the whole contour, as it does for one or two points,
    // which enclose no area.
    std::vector<int32_t> kept;  // surviving positions in the original order
};

TEST(MeshContour, CleanUpPasses) {
    const std::vector<Vec3> square = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {2, 0, 2}, {0, 0, 2}};
    // The path runs out to x = 2 and back to x = 1, so position 1 is the tip of a spike. In the
    // square above, position 1 merely lies on a straight edge, which only the redundant pass
    // removes.
    const std::vector<Vec3> turn_back = {{0, 0, 0}, {2, 0, 0}, {1, 0, 0}, {1, 0, 2}};
    // The gap of 0.0005 counts as coincident under the normal preset, and position 0 goes. Under
    // the fine preset the points are distinct, but position 1 lies on the line from 0 to 2, so the
    // redundant pass still drops it.
    const std::vector<Vec3> close_pair = {{0, 0, 0}, {0.0005f, 0, 0}, {1, 0, 0}, {1, 0, 1}};
    const CleanCase cases[] = {
        {"one point, spikes", kSpikes, false, {{1, 2, 3}}, {}},
        {"one point, redundant", kRedundant, false, {{1, 2, 3}}, {}},
        {"two points, spikes", kSpikes, false, {{0, 0, 0}, {1, 0, 0}}, {}},
        {"two points, redundant", kRedundant, false, {{0, 0, 0}, {1, 0, 0}}, {}},
        {"straight point, redundant", kRedundant, false, square, {0, 2, 3, 4}},
        {"straight point, spikes", kSpikes, false, square, {0, 1, 2, 3, 4}},
        {"turn back, spikes", kSpikes, false, turn_back, {0, 2, 3}},
        {"turn back, redundant", kRedundant, false, turn_back, {0, 2, 3}},
        {"close pair, normal preset", kSpikes, false, close_pair, {1, 2, 3}},
        {"close pair, fine preset", kSpikes, true, close_pair, {0, 1, 2, 3}},
        {"close pair redundant, normal preset", kRedundant, false, close_pair, {1, 2, 3}},
        {"close pair redundant, fine preset", kRedundant, true, close_pair, {0, 2, 3}},
    };
    for (const CleanCase &c : cases) {
        SCOPED_TRACE(c.name);
        // The presets are shared state. The guard ends with each iteration, so a fine case does
        // not leak into the normal case that follows it in the table.
        ToleranceGuard guard;
        if (c.fine) mesh_set_fine_tolerances();
        std::vector<MeshVertex> vertices = vertices_at(c.points);
        IntList *contour = new IntList();
        // Each entry is its own starting position, so the values that survive can be compared with
        // kept directly.
        for (size_t i = 0; i < c.points.size(); i++) intlist_append(contour, static_cast<int32_t>(i));
        if (c.pass == kSpikes)
            mesh_contour_remove_spikes(contour, vertices.data());
        else
            mesh_contour_remove_redundant(contour, vertices.data());
        EXPECT_EQ(values_of(contour), c.kept);
        free_contour(contour);
    }
}

TEST(MeshContour, CoincidentPreviousPointGivesNoNaN) {
    // Position 0's previous point (the last) lies on it: no direction, so the
    // redundant pass keeps position 0 and removes the duplicate at its turn.
    std::vector<MeshVertex> vertices = vertices_at({{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 0}});
    IntList *contour = contour_of({0, 1, 2, 3});
    mesh_contour_remove_redundant(contour, vertices.data());
    EXPECT_EQ(values_of(contour), (std::vector<int32_t>{0, 1, 2}));
    free_contour(contour);
}

}  // namespace
