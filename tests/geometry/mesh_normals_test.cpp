// Face and vertex normals: the orientation convention, the three smoothing
// variants, morph frames, flipping and degenerate faces.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "geometry/mesh.h"
#include "tests/geometry/geometry_fixtures.h"

namespace {

struct FaceSpec {
    int a, b, c, group;
};

Mesh *make_mesh(const std::vector<Vec3> &points, const std::vector<FaceSpec> &faces) {
    Mesh *mesh = mesh_new();
    mesh_alloc(mesh, static_cast<int32_t>(points.size()), static_cast<int32_t>(faces.size()));
    for (size_t i = 0; i < points.size(); i++) mesh->vertices[i].pos = points[i];
    for (size_t f = 0; f < faces.size(); f++) {
        mesh->faces[f].v[0] = faces[f].a;
        mesh->faces[f].v[1] = faces[f].b;
        mesh->faces[f].v[2] = faces[f].c;
        mesh->faces[f].group = faces[f].group;
    }
    mesh_link_faces(mesh);
    return mesh;
}

struct Variant {
    const char *name;
    void (*run)(Mesh *);
    bool sets_vertex_normals;
};

const Variant variants[] = {
    {"compute_normals", [](Mesh *m) { mesh_compute_normals(m, -1); }, true},
    {"compute_normals_all", mesh_compute_normals_all, true},
    {"compute_normals_by_group", mesh_compute_normals_by_group, true},
    {"group_vertex_normals", [](Mesh *m) { mesh_group_vertex_normals(m, -1); }, true},
    {"accumulate_vertex_normals", [](Mesh *m) { mesh_accumulate_vertex_normals(m); }, true},
    {"compute_face_normals", mesh_compute_face_normals, false},
};

TEST(MeshNormals, SingleTriangleFacesMinusZInEveryVariant) {
    for (const Variant &variant : variants) {
        SCOPED_TRACE(variant.name);
        Mesh *mesh = make_mesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2, 0}});
        variant.run(mesh);
        expect_vec(mesh->faces[0].normal, {0, 0, -1});
        if (variant.sets_vertex_normals)
            for (int i = 0; i < 3; i++) expect_vec(mesh->vertices[i].normal, {0, 0, -1});
        mesh_destroy(mesh);
    }
}

TEST(MeshNormals, ShortestEdgeIsAvoidedWithoutChangingTheDirection) {
    // Each corner order puts the very short edge in another place.
    const std::vector<std::vector<Vec3>> triangles = {
        {{0, 0, 0}, {1e-3f, 0, 0}, {0, 1, 0}},
        {{0, 0, 0}, {1, 0, 0}, {1e-3f, 1e-3f, 0}},
        {{0, 0, 0}, {1, 0, 0}, {1, 1e-3f, 0}},
    };
    for (const auto &points : triangles) {
        Mesh *mesh = make_mesh(points, {{0, 1, 2, 0}});
        mesh_compute_face_normals(mesh);
        expect_vec(mesh->faces[0].normal, {0, 0, -1});
        mesh_destroy(mesh);
    }
}

// Two triangles meeting at the positions (1, 0, 0) and (0, 1, 0), through
// separate vertex records, folded 90 degrees along that edge.
Mesh *make_folded_pair(int group_a, int group_b) {
    return make_mesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 1}},
                     {{0, 1, 2, group_a}, {3, 5, 4, group_b}});
}

TEST(MeshNormals, PerRecordVersusPositionSmoothing) {
    Mesh *mesh = make_folded_pair(0, 0);
    mesh_compute_normals(mesh, -1);
    Vec3 n0 = mesh->faces[0].normal, n1 = mesh->faces[1].normal;
    expect_vec(mesh->vertices[1].normal, n0);
    expect_vec(mesh->vertices[3].normal, n1);

    mesh_compute_normals_all(mesh);
    Vec3 sum = {n0.x + n1.x, n0.y + n1.y, n0.z + n1.z};
    float len = sqrtf(sum.x * sum.x + sum.y * sum.y + sum.z * sum.z);
    Vec3 smooth = {sum.x / len, sum.y / len, sum.z / len};
    expect_vec(mesh->vertices[1].normal, smooth);
    expect_vec(mesh->vertices[3].normal, smooth);
    expect_vec(mesh->vertices[4].normal, smooth);
    expect_vec(mesh->vertices[0].normal, n0);  // only on face 0
    expect_vec(mesh->vertices[5].normal, n1);
    EXPECT_EQ(mesh->vertices[1].mark, 2);
    EXPECT_EQ(mesh->vertices[0].mark, 1);
    mesh_destroy(mesh);
}

TEST(MeshNormals, ByGroupKeepsEdgesHardBetweenGroups) {
    Mesh *mesh = make_folded_pair(1, 2);
    mesh_compute_normals_by_group(mesh);
    expect_vec(mesh->vertices[1].normal, mesh->faces[0].normal);
    expect_vec(mesh->vertices[3].normal, mesh->faces[1].normal);
    mesh_destroy(mesh);
}

TEST(MeshNormals, ByGroupVertexSharedByTwoGroupsEndsWithTheLastGroup) {
    // Vertex 1 is a corner of a face of group 5 and of a face of group 3;
    // group 5 appears first in the face array, so group 3 is processed last.
    Mesh *mesh = make_mesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 1}}, {{0, 1, 2, 5}, {1, 3, 2, 3}});
    mesh_compute_normals_by_group(mesh);
    expect_vec(mesh->vertices[1].normal, mesh->faces[1].normal);
    expect_vec(mesh->vertices[0].normal, mesh->faces[0].normal);
    mesh_destroy(mesh);
}

TEST(MeshNormals, ComputeNormalsOfOneGroupLeavesTheOthersAlone) {
    Mesh *mesh = make_mesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {5, 0, 0}, {6, 0, 0}, {5, 1, 0}},
                           {{0, 1, 2, 1}, {3, 4, 5, 2}});
    for (int i = 0; i < 6; i++) mesh->vertices[i].normal = {1, 0, 0};
    mesh->faces[1].normal = {0, 1, 0};
    mesh_compute_normals(mesh, 1);
    expect_vec(mesh->faces[0].normal, {0, 0, -1});
    expect_vec(mesh->vertices[0].normal, {0, 0, -1});
    expect_vec(mesh->faces[1].normal, {0, 1, 0}, 0.0f);
    expect_vec(mesh->vertices[4].normal, {1, 0, 0}, 0.0f);
    mesh_destroy(mesh);
}

TEST(MeshNormals, MorphFramesGetTheirOwnNormalsAndLeaveTheLastFramesPositions) {
    Mesh *mesh = make_mesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2, 0}});
    // Frame 0 lies in the z = 0 plane, frame 1 in the x = 0 plane.
    const Vec3 frame_points[2][3] = {{{0, 0, 0}, {2, 0, 0}, {0, 2, 0}}, {{0, 0, 0}, {0, 0, 1}, {0, 1, 0}}};
    for (int k = 0; k < 2; k++) {
        ASSERT_TRUE(mesh_alloc_frame(mesh, k));
        for (int i = 0; i < 3; i++) {
            float *e = mesh->frames[k] + i * MESH_FRAME_FLOATS;
            e[0] = frame_points[k][i].x;
            e[1] = frame_points[k][i].y;
            e[2] = frame_points[k][i].z;
        }
    }
    mesh_compute_normals(mesh, -1);
    for (int i = 0; i < 3; i++) {
        const float *e0 = mesh->frames[0] + i * MESH_FRAME_FLOATS;
        const float *e1 = mesh->frames[1] + i * MESH_FRAME_FLOATS;
        expect_vec({e0[3], e0[4], e0[5]}, {0, 0, -1});
        // (p2 - p0) x (p1 - p0) = (0, 1, 0) x (0, 0, 1) = (1, 0, 0)
        expect_vec({e1[3], e1[4], e1[5]}, {1, 0, 0});
        expect_vec(mesh->vertices[i].pos, frame_points[1][i], 0.0f);
    }
    EXPECT_EQ(mesh->coincident, nullptr);
    // The current positions (the last frame's) give the vertex normals.
    expect_vec(mesh->vertices[0].normal, {1, 0, 0});
    mesh_destroy(mesh);
}

TEST(MeshNormals, FlipTwiceRestoresCornersAndNormalsExactly) {
    Mesh *mesh = make_folded_pair(0, 0);
    mesh_compute_normals(mesh, -1);
    MeshFace faces[2] = {mesh->faces[0], mesh->faces[1]};
    Vec3 normals[6];
    for (int i = 0; i < 6; i++) normals[i] = mesh->vertices[i].normal;

    mesh_flip_faces(mesh);
    EXPECT_EQ(mesh->faces[0].v[1], faces[0].v[2]);
    EXPECT_EQ(mesh->faces[0].v[2], faces[0].v[1]);
    EXPECT_EQ(mesh->faces[0].vp[1], &mesh->vertices[faces[0].v[2]]);
    expect_vec(mesh->faces[1].normal, {-faces[1].normal.x, -faces[1].normal.y, -faces[1].normal.z}, 0.0f);
    // The flipped winding agrees with the negated normal.
    Mesh *check = make_mesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 2, 1, 0}});
    mesh_compute_face_normals(check);
    expect_vec(check->faces[0].normal, {0, 0, 1});
    mesh_destroy(check);

    mesh_flip_faces(mesh);
    for (int f = 0; f < 2; f++) {
        for (int k = 0; k < 3; k++) EXPECT_EQ(mesh->faces[f].v[k], faces[f].v[k]);
        expect_vec(mesh->faces[f].normal, faces[f].normal, 0.0f);
    }
    for (int i = 0; i < 6; i++) expect_vec(mesh->vertices[i].normal, normals[i], 0.0f);
    mesh_destroy(mesh);
}

TEST(MeshNormals, CollinearFaceFailsAndAddsNothing) {
    // Face 0 is a proper triangle, face 1 lies on a line through vertex 0.
    Mesh *mesh = make_mesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {2, 2, 0}, {3, 3, 0}}, {{0, 1, 2, 0}, {0, 3, 4, 0}});
    mesh_compute_normals(mesh, -1);
    expect_vec(mesh->faces[1].normal, {0, 0, 0}, 0.0f);
    expect_vec(mesh->vertices[0].normal, {0, 0, -1});
    // A vertex that received nothing keeps a zero normal, not a NaN.
    expect_vec(mesh->vertices[3].normal, {0, 0, 0}, 0.0f);
    // The other variants give the degenerate face a zero normal too.
    mesh_compute_face_normals(mesh);
    expect_vec(mesh->faces[1].normal, {0, 0, 0}, 0.0f);
    mesh_accumulate_vertex_normals(mesh);
    expect_vec(mesh->faces[1].normal, {0, 0, 0}, 0.0f);
    mesh_destroy(mesh);
}

TEST(MeshNormals, WithCoincidentListsAVertexNearTwoCornersCountsTheFaceTwice) {
    // Corners 1 and 2 lie 0.0005 apart: coincident for the lists (0.001), but
    // apart for the weld epsilon of the distance scan (1e-5).
    Mesh *mesh = make_mesh({{0, 0, 0}, {1, 0, 0}, {1, 0.0005f, 0}}, {{0, 1, 2, 0}});
    mesh_build_coincident_table(mesh);
    mesh_accumulate_vertex_normals(mesh);
    EXPECT_EQ(mesh->vertices[0].mark, 1);
    EXPECT_EQ(mesh->vertices[1].mark, 2);
    EXPECT_EQ(mesh->vertices[2].mark, 2);
    expect_vec(mesh->vertices[1].normal, {0, 0, -1});
    free(mesh->coincident);
    mesh->coincident = nullptr;
    mesh_accumulate_vertex_normals(mesh);
    EXPECT_EQ(mesh->vertices[1].mark, 1);
    EXPECT_EQ(mesh->vertices[2].mark, 1);
    mesh_destroy(mesh);
}

TEST(MeshNormals, CoincidentTableListsNearVerticesAndCapsCrowdedPoints) {
    std::vector<Vec3> points(40, Vec3{1, 1, 1});
    points[1] = {1.0005f, 1, 1};  // within 0.001
    points[2] = {5, 5, 5};
    Mesh *mesh = make_mesh(points, {});
    mesh_build_coincident_table(mesh);
    ASSERT_NE(mesh->coincident, nullptr);
    const int32_t *far_block = mesh->coincident + 2 * MESH_COINCIDENT_BLOCK;
    EXPECT_EQ(far_block[0], 2);
    EXPECT_EQ(far_block[1], -1);
    // 39 vertices share one point: a block keeps 31 of them, in index order.
    const int32_t *block = mesh->coincident;
    EXPECT_EQ(block[0], 0);
    EXPECT_EQ(block[1], 1);
    EXPECT_EQ(block[2], 3);
    EXPECT_EQ(block[30], 31);
    EXPECT_EQ(block[31], -1);
    free(mesh->coincident);
    mesh->coincident = nullptr;
    mesh_destroy(mesh);
}

// ---- Smoothing by position against the whole-array scans ----

// The smoothing as a scan of every vertex for every face would do it, kept
// here as the reference the hashed searches must match bit for bit.
struct ReferenceSmoothing {
    static bool near(Vec3 a, Vec3 b, float d) {
        const Vec3 e = {a.x - b.x, a.y - b.y, a.z - b.z};
        return e.x * e.x + e.y * e.y + e.z * e.z < d * d;
    }
    static bool zero(Vec3 a) { return a.x == 0.0f && a.y == 0.0f && a.z == 0.0f; }
    static Vec3 unit(Vec3 a) {
        const float len = std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z);
        return len > 0.0f ? Vec3{a.x * (1.0f / len), a.y * (1.0f / len), a.z * (1.0f / len)} : Vec3{0, 0, 0};
    }
    static Vec3 face_normal(const std::vector<Vec3> &p, const MeshFace &f) {
        const Vec3 a = p[f.v[0]], b = p[f.v[1]], c = p[f.v[2]];
        const Vec3 e1 = {c.x - a.x, c.y - a.y, c.z - a.z}, e2 = {b.x - a.x, b.y - a.y, b.z - a.z};
        return unit({e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z, e1.x * e2.y - e1.y * e2.x});
    }

    // lists: the coincident lists (31 lowest indices each) or empty for the
    // weld-distance scan. Returns the vertex normals and their marks.
    static void run(const Mesh *m, const std::vector<Vec3> &pos, const std::vector<std::vector<int32_t>> &lists,
                    std::vector<Vec3> *normals, std::vector<int32_t> *marks) {
        const size_t n = pos.size();
        normals->assign(n, Vec3{0, 0, 0});
        marks->assign(n, 0);
        std::vector<Vec3> own(n, Vec3{0, 0, 0});
        for (int32_t f = 0; f < m->face_count; f++) {
            const MeshFace &face = m->faces[f];
            const Vec3 nf = face_normal(pos, face);
            for (int k = 0; k < 3 && !zero(nf); k++)
                if (zero(own[face.v[k]])) own[face.v[k]] = nf;
            auto add = [&](size_t i) {
                (*normals)[i] = {(*normals)[i].x + nf.x, (*normals)[i].y + nf.y, (*normals)[i].z + nf.z};
                (*marks)[i]++;
            };
            if (!lists.empty()) {
                for (int k = 0; k < 3; k++)
                    for (int32_t j : lists[face.v[k]]) add(j);
                continue;
            }
            for (size_t i = 0; i < n; i++)
                if (near(pos[i], pos[face.v[0]], mesh_weld_epsilon) || near(pos[i], pos[face.v[1]], mesh_weld_epsilon) ||
                    near(pos[i], pos[face.v[2]], mesh_weld_epsilon))
                    add(i);
        }
        for (size_t i = 0; i < n; i++) {
            (*normals)[i] = unit((*normals)[i]);
            if (zero((*normals)[i])) (*normals)[i] = own[i];
        }
    }

    static std::vector<std::vector<int32_t>> lists(const std::vector<Vec3> &pos) {
        std::vector<std::vector<int32_t>> out(pos.size());
        for (size_t i = 0; i < pos.size(); i++)
            for (size_t j = 0; j < pos.size() && out[i].size() < MESH_COINCIDENT_BLOCK - 1; j++)
                if (near(pos[i], pos[j], mesh_coincident_distance)) out[i].push_back(static_cast<int32_t>(j));
        return out;
    }
};

// A crumpled sheet of 12 x 12 vertices whose texture seams are copies of
// vertices at the same place, one point where 40 copies meet (more than a
// coincident list holds), neighbours just inside and just outside the two
// distances, and three morph frames that fold it differently.
Mesh *make_seamed_sheet(float coincident, float weld) {
    const int side = 12;
    std::vector<Vec3> points;
    for (int r = 0; r < side; r++)
        for (int c = 0; c < side; c++)
            points.push_back({c * 0.5f, 0.3f * std::sin(0.7f * c + 1.3f * r), r * 0.5f});
    std::vector<FaceSpec> faces;
    for (int r = 0; r + 1 < side; r++)
        for (int c = 0; c + 1 < side; c++) {
            const int a = r * side + c, b = a + side;
            faces.push_back({a, b, b + 1, 0});
            faces.push_back({a, b + 1, a + 1, 0});
        }
    // Seams: every face of column 5 and of row 7 takes copies of its corners.
    for (size_t f = 0; f < faces.size(); f++) {
        const int column = static_cast<int>(f / 2) % (side - 1), row = static_cast<int>(f / 2) / (side - 1);
        if (column != 5 && row != 7) continue;
        for (int *corner : {&faces[f].a, &faces[f].b, &faces[f].c}) {
            points.push_back(points[static_cast<size_t>(*corner)]);
            *corner = static_cast<int>(points.size()) - 1;
        }
    }
    // A crowded point: 40 copies of vertex 30, each the corner of a fan face.
    for (int k = 0; k < 40; k++) {
        points.push_back(points[30]);
        points.push_back({points[30].x + 0.1f * std::cos(k * 0.3f), 1.0f, points[30].z + 0.1f * std::sin(k * 0.3f)});
        const int copy = static_cast<int>(points.size()) - 2;
        faces.push_back({copy, copy + 1, k % 2 ? 31 : 29, 0});
    }
    // Pairs at 0.9 and 1.1 times each distance, along a diagonal.
    for (float d : {coincident, weld})
        for (float ratio : {0.9f, 1.1f}) {
            const Vec3 base = points[50];
            const float step = d * ratio / std::sqrt(3.0f);
            points.push_back({base.x + step, base.y + step, base.z + step});
            faces.push_back({static_cast<int>(points.size()) - 1, 62, 51, 0});
        }
    Mesh *mesh = make_mesh(points, faces);
    for (int k = 0; k < 3; k++) {
        mesh_alloc_frame(mesh, k);
        for (size_t i = 0; i < points.size(); i++) {
            float *e = mesh->frames[k] + i * MESH_FRAME_FLOATS;
            const Vec3 p = points[i];
            e[0] = p.x;
            e[1] = p.y + (k == 0 ? 0.0f : 0.2f * k * std::cos(p.x * k));
            e[2] = p.z * (1.0f + 0.1f * k);
        }
    }
    mesh->frame_count = 3;
    return mesh;
}

TEST(MeshNormals, PositionSmoothingMatchesTheWholeArrayScans) {
    ToleranceGuard guard;
    for (bool fine : {false, true}) {
        SCOPED_TRACE(fine ? "fine tolerances" : "normal tolerances");
        if (fine)
            mesh_set_fine_tolerances();
        else
            mesh_set_normal_tolerances();
        Mesh *mesh = make_seamed_sheet(mesh_coincident_distance, mesh_weld_epsilon);
        const size_t n = static_cast<size_t>(mesh->vertex_count);
        std::vector<Vec3> start(n);
        for (size_t i = 0; i < n; i++) start[i] = mesh->vertices[i].pos;
        const std::vector<std::vector<int32_t>> lists = ReferenceSmoothing::lists(start);
        ASSERT_EQ(lists[30].size(), static_cast<size_t>(MESH_COINCIDENT_BLOCK - 1));

        mesh_compute_normals_all(mesh);
        std::vector<Vec3> normals;
        std::vector<int32_t> marks;
        for (int k = 0; k < 3; k++) {
            std::vector<Vec3> pos(n);
            for (size_t i = 0; i < n; i++) {
                const float *e = mesh->frames[k] + i * MESH_FRAME_FLOATS;
                pos[i] = {e[0], e[1], e[2]};
            }
            ReferenceSmoothing::run(mesh, pos, lists, &normals, &marks);
            for (size_t i = 0; i < n; i++) {
                const float *e = mesh->frames[k] + i * MESH_FRAME_FLOATS;
                ASSERT_EQ(e[3], normals[i].x) << "frame " << k << " vertex " << i;
                ASSERT_EQ(e[4], normals[i].y) << "frame " << k << " vertex " << i;
                ASSERT_EQ(e[5], normals[i].z) << "frame " << k << " vertex " << i;
            }
        }
        // The vertices hold the last frame; their normals come from the scan.
        std::vector<Vec3> last(n);
        for (size_t i = 0; i < n; i++) last[i] = mesh->vertices[i].pos;
        ReferenceSmoothing::run(mesh, last, {}, &normals, &marks);
        for (size_t i = 0; i < n; i++) {
            ASSERT_EQ(mesh->vertices[i].normal.x, normals[i].x) << i;
            ASSERT_EQ(mesh->vertices[i].normal.y, normals[i].y) << i;
            ASSERT_EQ(mesh->vertices[i].normal.z, normals[i].z) << i;
            ASSERT_EQ(mesh->vertices[i].mark, marks[i]) << i;
        }
        mesh_destroy(mesh);
    }
}

TEST(MeshNormals, AVertexWithAProperFaceNeverGetsAZeroNormal) {
    // 0-3: a square seen from both sides (the back faces cancel the front
    // ones); 4-6: a triangle squashed onto a line; 7-39: 33 vertices at one
    // point, more than its coincident lists hold, 39 the corner of a face of
    // its own; 40, 41 the other corners of that face.
    std::vector<Vec3> points = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {5, 0, 0}, {6, 0, 0}, {7, 0, 0}};
    for (int k = 0; k < 33; k++) points.push_back({9, 9, 9});
    points.push_back({10, 9, 9});
    points.push_back({9, 10, 9});
    const std::vector<FaceSpec> faces = {{0, 1, 2, 0}, {0, 2, 3, 0}, {0, 2, 1, 0}, {0, 3, 2, 0},
                                         {4, 5, 6, 0}, {39, 40, 41, 0}};
    struct Case {
        const char *name;
        bool frames;
    };
    for (Case c : {Case{"the scan", false}, Case{"the coincident lists", true}}) {
        SCOPED_TRACE(c.name);
        Mesh *mesh = make_mesh(points, faces);
        if (c.frames) {
            mesh_alloc_frame(mesh, 0);
            for (size_t i = 0; i < points.size(); i++) {
                float *e = mesh->frames[0] + i * MESH_FRAME_FLOATS;
                e[0] = points[i].x, e[1] = points[i].y, e[2] = points[i].z;
            }
            mesh->frame_count = 1;
        }
        mesh_compute_normals_all(mesh);
        auto normal = [&](int i) {
            if (!c.frames) return mesh->vertices[i].normal;
            const float *e = mesh->frames[0] + i * MESH_FRAME_FLOATS;
            return Vec3{e[3], e[4], e[5]};
        };
        // The first proper face of the vertex gives its normal.
        for (int i : {0, 1, 2, 3}) expect_vec(normal(i), {0, 0, -1});
        expect_vec(normal(39), mesh->faces[5].normal);
        expect_vec(normal(40), mesh->faces[5].normal);
        // Only degenerate faces: the zero vector.
        for (int i : {4, 5, 6}) expect_vec(normal(i), {0, 0, 0}, 0.0f);
        mesh_destroy(mesh);
    }
}

}  // namespace
