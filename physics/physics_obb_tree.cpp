// The oriented-box tree builder and its Jacobi eigenvector routine.
#include "physics/physics_obb_tree.h"

#include <cmath>

#include "base/log.h"
#include "base/vec3.h"
#include "geometry/mesh.h"

namespace {

constexpr int kJacobiMaxRotations = 500;
constexpr float kJacobiPivotTolerance = 1e-8f;
constexpr float kJacobiAngleTolerance = 1e-5f;
constexpr float kJacobiStop = 1e-8f;
// Fewer faces than this wholly in front of a split plane end the descent.
constexpr int32_t kMinFrontFaces = 8;

inline float &at(Matrix4 &m, int r, int c) { return m.m[4 * r + c]; }
inline float at(const Matrix4 &m, int r, int c) { return m.m[4 * r + c]; }

Matrix4 transposed(const Matrix4 &m) {
    Matrix4 t;
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++) at(t, r, c) = at(m, c, r);
    return t;
}

void mirror_upper_triangle(Matrix4 *w) {
    for (int r = 0; r < 3; r++)
        for (int c = r + 1; c < 3; c++) at(*w, c, r) = at(*w, r, c);
}

// Sum of the squares of the first three rows without their diagonal.
float off_diagonal_square_sum(const Matrix4 &w) {
    float sum = 0.0f;
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 4; c++)
            if (c != r) sum += at(w, r, c) * at(w, r, c);
    return sum;
}

using vec3::dot;
using vec3::sub;

const Vec3 &corner(const Mesh *mesh, const MeshFace &face, int k) { return mesh->vertices[face.v[k]].pos; }

void relabel(Mesh *mesh, int32_t from, int32_t to) {
    for (int32_t f = 0; f < mesh->face_count; f++)
        if (mesh->faces[f].group == from) mesh->faces[f].group = to;
}

void set_half_extents(ObbNode *node, Vec3 h) {
    node->half_extents = h;
    node->neg_half_extents = {-h.x, -h.y, -h.z};
}

ObbNode *new_leaf() {
    ObbNode *node = new ObbNode();
    node->kind = OBB_NODE_LEAF;
    node->axes[0] = {1.0f, 0.0f, 0.0f};
    node->axes[1] = {0.0f, 1.0f, 0.0f};
    node->axes[2] = {0.0f, 0.0f, 1.0f};
    return node;
}

// Marks the corners of group g's faces and returns the number of those faces.
int32_t mark_group_vertices(Mesh *mesh, int32_t g) {
    for (int32_t i = 0; i < mesh->vertex_count; i++) mesh->vertices[i].mark = 0;
    int32_t count = 0;
    for (int32_t f = 0; f < mesh->face_count; f++) {
        const MeshFace &face = mesh->faces[f];
        if (face.group != g) continue;
        count++;
        for (int k = 0; k < 3; k++) mesh->vertices[face.v[k]].mark = 1;
    }
    return count;
}

// Centroid and covariance of the group's face corners (a vertex shared by
// several faces counts once per face).
void group_statistics(const Mesh *mesh, int32_t g, int32_t face_count, Vec3 *centroid, Matrix4 *covariance) {
    const float n = static_cast<float>(3 * face_count);
    Vec3 sum = {0.0f, 0.0f, 0.0f};
    for (int32_t f = 0; f < mesh->face_count; f++) {
        const MeshFace &face = mesh->faces[f];
        if (face.group != g) continue;
        for (int k = 0; k < 3; k++) {
            const Vec3 &p = corner(mesh, face, k);
            sum.x += p.x;
            sum.y += p.y;
            sum.z += p.z;
        }
    }
    const Vec3 c = {sum.x / n, sum.y / n, sum.z / n};
    float s[3][3] = {};
    for (int32_t f = 0; f < mesh->face_count; f++) {
        const MeshFace &face = mesh->faces[f];
        if (face.group != g) continue;
        for (int k = 0; k < 3; k++) {
            const Vec3 d = sub(corner(mesh, face, k), c);
            const float v[3] = {d.x, d.y, d.z};
            for (int r = 0; r < 3; r++)
                for (int q = 0; q < 3; q++) s[r][q] += v[r] * v[q];
        }
    }
    mat4_identity(covariance);
    for (int r = 0; r < 3; r++)
        for (int q = 0; q < 3; q++) at(*covariance, r, q) = s[r][q] / n;
    *centroid = c;
}

// Axes from the covariance, then the box of the marked vertices along them.
void fit_box(const Mesh *mesh, Vec3 c, const Matrix4 &covariance, ObbNode *node) {
    Matrix4 eigen;
    phys_jacobi_eigen3(&eigen, &covariance);
    for (int k = 0; k < 3; k++) {
        Vec3 axis = {at(eigen, k, 0), at(eigen, k, 1), at(eigen, k, 2)};
        float length = sqrtf(dot(axis, axis));
        if (length > 0.0f) axis = {axis.x / length, axis.y / length, axis.z / length};
        node->axes[k] = axis;
    }
    float lo[3] = {10.0f, 10.0f, 10.0f};
    float hi[3] = {-10.0f, -10.0f, -10.0f};
    for (int32_t i = 0; i < mesh->vertex_count; i++) {
        const MeshVertex &v = mesh->vertices[i];
        if (v.mark != 1) continue;
        const Vec3 d = sub(v.pos, c);
        for (int k = 0; k < 3; k++) {
            const float p = dot(d, node->axes[k]);
            if (p < lo[k]) lo[k] = p;
            if (p > hi[k]) hi[k] = p;
        }
    }
    set_half_extents(node, {(hi[0] - lo[0]) / 2.0f, (hi[1] - lo[1]) / 2.0f, (hi[2] - lo[2]) / 2.0f});
    Vec3 centre = c;
    for (int k = 0; k < 3; k++) {
        const float mid = (lo[k] + hi[k]) / 2.0f;
        centre.x += node->axes[k].x * mid;
        centre.y += node->axes[k].y * mid;
        centre.z += node->axes[k].z * mid;
    }
    node->centre = centre;
}

// Relabels g + 1 every face of group g that does not have all three corners
// on the kept side of the plane (side > 0: strictly in front, else strictly
// behind); returns how many faces keep group g.
int32_t label_faces_off_side(Mesh *mesh, int32_t g, Vec3 n, float d, int side) {
    int32_t kept = 0;
    for (int32_t f = 0; f < mesh->face_count; f++) {
        MeshFace &face = mesh->faces[f];
        if (face.group != g) continue;
        bool wholly = true;
        for (int k = 0; k < 3 && wholly; k++) {
            const float s = dot(n, corner(mesh, face, k)) + d;
            wholly = side > 0 ? s > 0.0f : s < 0.0f;
        }
        if (wholly) kept++;
        else face.group = g + 1;
    }
    return kept;
}

// The first of the longest axes: a tie never leaves the split undecided.
int longest_axis(Vec3 h) {
    int k = 0;
    float best = h.x;
    if (h.y > best) {
        k = 1;
        best = h.y;
    }
    if (h.z > best) k = 2;
    return k;
}

ObbNode *build_node(ObbBuildContext *context, Mesh *mesh, int32_t g, int32_t levels) {
    if (g == 0) context->leaf_count = 0;
    const int32_t face_count = mark_group_vertices(mesh, g);
    ObbNode *node = new_leaf();
    if (face_count == 0) {
        // Nothing to fit: a zero box at the origin rather than a division by zero.
        context->leaf_count++;
        if (g == 0) node->leaf_count = context->leaf_count;
        return node;
    }
    Vec3 c;
    Matrix4 covariance;
    group_statistics(mesh, g, face_count, &c, &covariance);
    fit_box(mesh, c, covariance, node);

    if (levels <= 0) {
        context->leaf_count++;
    } else {
        node->kind = OBB_NODE_INNER;
        const Vec3 n = node->axes[longest_axis(node->half_extents)];
        const float d = -dot(n, c);
        if (label_faces_off_side(mesh, g, n, d, +1) < kMinFrontFaces) {
            relabel(mesh, g + 1, g);
            node->kind = OBB_NODE_LEAF;
            context->last_leaf_levels = levels;
            context->leaf_count++;
        } else {
            node->child1 = build_node(context, mesh, g + 1, levels - 1);
            relabel(mesh, g + 1, g);
            label_faces_off_side(mesh, g, n, d, -1);
            node->child2 = build_node(context, mesh, g + 1, levels - 1);
            relabel(mesh, g + 1, g);
        }
    }
    if (g == 0) node->leaf_count = context->leaf_count;
    return node;
}

}  // namespace

Matrix4 *phys_jacobi_eigen3(Matrix4 *out, const Matrix4 *a) {
    mat4_identity(out);
    Matrix4 w = *a;
    for (int rotation = 0; rotation < kJacobiMaxRotations; rotation++) {
        const float m01 = fabsf(at(w, 0, 1)), m02 = fabsf(at(w, 0, 2)), m12 = fabsf(at(w, 1, 2));
        const float magnitudes[6] = {m01, m02, fabsf(at(w, 1, 0)), m12, fabsf(at(w, 2, 0)), fabsf(at(w, 2, 1))};
        float largest = 0.0f;
        for (float v : magnitudes)
            if (v > largest) largest = v;
        // The pivot is (0, 1), then (0, 2), then (1, 2), whichever matches the
        // largest magnitude last.
        int p = 0, q = 1;
        if (largest - m02 <= kJacobiPivotTolerance) q = 2;
        if (largest - m12 <= kJacobiPivotTolerance) {
            p = 1;
            q = 2;
        }

        const float wpq = at(w, p, q);
        const float diff = at(w, q, q) - at(w, p, p);
        float theta = 0.0f;
        if (fabsf(diff) > kJacobiAngleTolerance) {
            theta = 0.5f * atanf(2.0f * wpq / diff);
        } else if (wpq != 0.0f) {
            // Equal diagonal entries: the quarter turn zeroes the pair (an angle
            // of 0 would leave the matrix as it is for every rotation).
            theta = wpq > 0.0f ? 0.7853982f : -0.7853982f;
        }
        Matrix4 r;
        mat4_identity(&r);
        const float cs = cosf(theta), sn = sinf(theta);
        at(r, p, p) = cs;
        at(r, q, q) = cs;
        at(r, q, p) = -sn;
        at(r, p, q) = sn;
        const Matrix4 rt = transposed(r);
        mat4_multiply(&rt, &w, &w);
        mat4_multiply(&w, &r, &w);
        // Rounding leaves the product a few units in the last place away from
        // symmetric. Then the largest off-diagonal magnitude can sit below the
        // diagonal, matching none of the three pivots, and the default pivot,
        // already zero, would be rotated by 0 for every remaining rotation.
        mirror_upper_triangle(&w);
        mat4_multiply(&rt, out, out);
        if (off_diagonal_square_sum(w) < kJacobiStop) break;
    }
    return out;
}

ObbNode *phys_obb_tree_build(ObbBuildContext *context, Mesh *mesh, int32_t g, int32_t levels) {
    if (!mesh_corners_valid(mesh)) {
        log_message("physics", "phys_obb_tree_build: mesh \"%s\" has faces naming missing vertices; no tree built",
                    mesh->name);
        return nullptr;
    }
    return build_node(context, mesh, g, levels);
}
