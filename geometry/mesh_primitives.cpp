// Standard solids generated into an empty mesh, centred on its origin. The
// mesh's position and angles are left as they are; every generator names the
// mesh "OBJ".
#include "geometry/mesh_primitives.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "base/crt_rand.h"
#include "base/log.h"

namespace {

// Each generator names the mesh, sizes its arrays for fixed or computed counts, then writes
// vertices in a set index layout that the face loops address by arithmetic, so the two must change
// together. Most then end in finish, which links faces and computes normals; the plane does just
// these two steps itself, and the two tubes return without calling finish. Normals are summed per
// vertex record, so repeating a position in several records gives a hard edge, while sharing one
// record gives a smooth one. A refused count or allocation returns early, with the mesh already
// named.
void name_obj(Mesh *mesh) {
    // Clearing the whole buffer first leaves no bytes of a longer earlier name behind the new
    // terminator.
    memset(mesh->name, 0, sizeof mesh->name);
    strcpy(mesh->name, "OBJ");
}

// Links the faces, computes every normal and clears the face attributes.
void finish(Mesh *mesh) {
    mesh_link_faces(mesh);
    // The -1 selects every face whatever its group. The faces must be complete by now, since their
    // corner order decides which way the normals point.
    mesh_compute_normals(mesh, -1);
    mesh_clear_attributes(mesh);
}

constexpr float kTwoPi = 6.28318530718f;

// Allocates the arrays; false (mesh left empty) when the counts were refused or
// memory ran out.
bool alloc_checked(Mesh *mesh, const char *what, int32_t vertices, int32_t faces) {
    mesh_alloc(mesh, vertices, faces);
    // Failure is read back from the mesh's own counts, so both must match the request before a
    // caller indexes the arrays.
    if (mesh->vertex_count == vertices && mesh->face_count == faces) return true;
    log_message("geometry", "%s: could not allocate %d vertices and %d faces", what, vertices, faces);
    return false;
}

// Runs before the allocation because n goes into the array sizes and is the divisor of every
// angle; a count of 0 would divide by zero.
bool count_at_least(const char *what, int32_t count, int32_t least) {
    if (count >= least) return true;
    log_message("geometry", "%s: %d is below the smallest count %d; the mesh stays empty", what, count, least);
    return false;
}

// Writes position and texture coordinates only; a generator that wants vertex colours sets them
// separately.
void set_vertex(MeshVertex &v, Vec3 pos, float u, float w) {
    v.pos = pos;
    v.uv[0] = u;
    v.uv[1] = w;
}

// Corner order matters: the normal follows (c - a) x (b - a), so swapping two corners turns the
// face round.
void set_face(MeshFace &face, int32_t a, int32_t b, int32_t c) {
    face.v[0] = a;
    face.v[1] = b;
    face.v[2] = c;
    face.group = 0;
}

// The three-sided flared tube draws its flare from the game's shared
// run-time sequence.
int32_t flare_random() { return crt_rand(); }

}  // namespace

// Uses four vertices for each of the six sides, 24 in all, instead of eight shared corners. Each
// record then belongs to one side only, which keeps its normal flat and lets every side span the
// full 0 to 1 texture square.
void meshgen_cube(Mesh *mesh, float size_x, float size_y, float size_z) {
    static const int8_t signs[24][3] = {
        {+1, -1, -1}, {-1, -1, -1}, {-1, -1, +1}, {+1, -1, +1},  // y negative
        {-1, +1, -1}, {+1, +1, -1}, {+1, +1, +1}, {-1, +1, +1},  // y positive
        {+1, -1, -1}, {+1, -1, +1}, {+1, +1, +1}, {+1, +1, -1},  // x positive
        {+1, -1, +1}, {-1, -1, +1}, {-1, +1, +1}, {+1, +1, +1},  // z positive
        {-1, -1, +1}, {-1, -1, -1}, {-1, +1, -1}, {-1, +1, +1},  // x negative
        {-1, -1, -1}, {+1, -1, -1}, {+1, +1, -1}, {-1, +1, -1},  // z negative
    };
    static const float corner_uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    float hx = size_x * 0.5f, hy = size_y * 0.5f, hz = size_z * 0.5f;
    name_obj(mesh);
    if (!alloc_checked(mesh, "meshgen_cube", 24, 12)) return;
    for (int i = 0; i < 24; i++)
        set_vertex(mesh->vertices[i], {signs[i][0] * hx, signs[i][1] * hy, signs[i][2] * hz}, corner_uv[i % 4][0],
                   corner_uv[i % 4][1]);
    // Side s owns vertices 4s to 4s + 3 and faces 2s and 2s + 1; side 2, for example, takes
    // vertices 8 to 11 and faces 4 and 5.
    for (int s = 0; s < 6; s++) mesh_set_quad(mesh, 2 * s, 4 * s, 4 * s + 1, 4 * s + 2, 4 * s + 3);
    finish(mesh);
}

// The argument is half the side length: the square runs from -a to a in x and z at y = 0. Texture
// coordinates run from -10 to 10, so they span 20 units whatever the size.
void meshgen_plane(Mesh *mesh, float a) {
    name_obj(mesh);
    if (!alloc_checked(mesh, "meshgen_plane", 4, 2)) return;
    set_vertex(mesh->vertices[0], {-a, 0, -a}, -10, -10);
    set_vertex(mesh->vertices[1], {a, 0, -a}, 10, -10);
    set_vertex(mesh->vertices[2], {a, 0, a}, 10, 10);
    set_vertex(mesh->vertices[3], {-a, 0, a}, -10, 10);
    mesh_set_quad(mesh, 0, 3, 2, 1, 0);
    mesh_link_faces(mesh);
    mesh_compute_normals(mesh, -1);
}

// Vertices 0 and 1 are the poles, followed by n - 1 rings of n vertices from south to north. With
// n = 4 that makes 3 * 4 + 2 = 14 vertices and 24 faces: 16 in the two bands between rings and 8
// at the poles.
void meshgen_sphere(Mesh *mesh, float radius, int32_t n) {
    name_obj(mesh);
    if (!count_at_least("meshgen_sphere", n, 2)) return;
    if (!alloc_checked(mesh, "meshgen_sphere", n * (n - 1) + 2, 2 * n * (n - 1))) return;
    const float pi = kTwoPi * 0.5f;
    for (int32_t k = 1; k <= n - 1; k++) {
        float theta = pi * static_cast<float>(k) / static_cast<float>(n);
        float st = sinf(theta), ct = cosf(theta);
        // Height as a fraction, near 0 at the south and near 1 at the north. Its cube darkens the
        // lower half strongly: the equator has t = 0.5 and shade 0.125. The poles are set by hand
        // to the end values 0 and 1.
        float t = 0.5f - ct * 0.5f;
        float shade = t * t * t;
        for (int32_t j = 0; j < n; j++) {
            float phi = kTwoPi * static_cast<float>(j) / static_cast<float>(n);
            MeshVertex &v = mesh->vertices[2 + (k - 1) * n + j];
            set_vertex(v, {radius * st * cosf(phi), radius * st * sinf(phi), -radius * ct}, t,
                       static_cast<float>(j) / static_cast<float>(n));
            v.colour[0] = v.colour[1] = v.colour[2] = shade;
            v.colour[3] = 1.0f;
        }
    }
    MeshVertex &south = mesh->vertices[0];
    set_vertex(south, {0, 0, -radius}, -1.5f, 0);
    south.colour[0] = south.colour[1] = south.colour[2] = 0.0f;
    south.colour[3] = 1.0f;
    MeshVertex &north = mesh->vertices[1];
    set_vertex(north, {0, 0, radius}, 2.5f, 0);
    north.colour[0] = north.colour[1] = north.colour[2] = north.colour[3] = 1.0f;
    // Band b joins the ring starting at c to the next one, n vertices further on. With n = 2 there
    // is one ring and no band, so the loop is skipped and both pole fans use that ring.
    for (int32_t b = 0; b <= n - 3; b++) {
        int32_t c = 2 + b * n;
        for (int32_t j = 0; j < n; j++) {
            int32_t jn = (j + 1) % n;
            set_face(mesh->faces[2 * (b * n + j)], c + jn, c + j, c + n + j);
            set_face(mesh->faces[2 * (b * n + j) + 1], c + jn, c + n + j, c + n + jn);
        }
    }
    // Serves two offsets: 2 * last is the number of band faces, and last + 2 is the first vertex
    // of the northernmost ring. For n = 4, last is 8, so the fans start at face 16 and the north
    // fan uses vertices 10 to 13.
    int32_t last = (n - 2) * n;
    for (int32_t j = 0; j < n; j++) {
        int32_t jn = (j + 1) % n;
        set_face(mesh->faces[2 * last + j], 0, 2 + j, 2 + jn);
        // The ring corners are taken in the opposite order to the south fan, so that this fan
        // faces +z and the other -z.
        set_face(mesh->faces[2 * last + n + j], 1, last + 2 + jn, last + 2 + j);
    }
    for (int32_t f = 0; f < mesh->face_count; f++)
        for (float &c : mesh->faces[f].face_colour) c = 1.0f;
    finish(mesh);
}

// Two cap centres are followed by four rings of n + 1 vertices. The rims are stored once for the
// caps and once for the side, so caps stay flat while the side is smoothed. For n = 6 the rings
// start at 2, 9, 16 and 23, and the 24 faces are 6 top, 6 bottom and 12 side.
void meshgen_cylinder(Mesh *mesh, float height, float radius, int32_t n) {
    name_obj(mesh);
    if (!count_at_least("meshgen_cylinder", n, 1)) return;
    if (!alloc_checked(mesh, "meshgen_cylinder", 4 * n + 6, 4 * n)) return;
    float h = height * 0.5f;
    set_vertex(mesh->vertices[0], {0, 0, h}, 0.5f, 0.5f);
    set_vertex(mesh->vertices[1], {0, 0, -h}, 0.5f, 0.5f);
    const int32_t ring = n + 1;
    const int32_t top = 2, side_top = 2 + ring, side_bottom = 2 + 2 * ring, bottom = 2 + 3 * ring;
    for (int32_t k = 0; k <= n; k++) {
        float phi = kTwoPi * static_cast<float>(k) / static_cast<float>(n);
        float c = cosf(phi), s = sinf(phi);
        float u = static_cast<float>(k) / static_cast<float>(n);
        set_vertex(mesh->vertices[top + k], {radius * c, radius * s, h}, (c + 1) * 0.5f, (s + 1) * 0.5f);
        set_vertex(mesh->vertices[side_top + k], {radius * c, radius * s, h}, u, 0);
        set_vertex(mesh->vertices[side_bottom + k], {radius * c, radius * s, -h}, u, 1);
        set_vertex(mesh->vertices[bottom + k], {radius * c, radius * s, -h}, (c + 1) * 0.5f, (s + 1) * 0.5f);
    }
    for (int32_t m = 0; m < n; m++) {
        // Caps wrap to vertex 0 of their ring, but the side goes on to m + 1: its last column
        // needs the extra vertex with u = 1, where wrapping would run the texture back to 0.
        int32_t mn = (m + 1) % n;
        set_face(mesh->faces[m], 0, top + mn, top + m);
        set_face(mesh->faces[n + m], 1, bottom + m, bottom + mn);
        mesh_set_quad(mesh, 2 * n + 2 * m, side_top + m, side_top + m + 1, side_bottom + m + 1, side_bottom + m);
    }
    finish(mesh);
}

// The axis is y here, not z as in the cylinder. Each side has four vertices of its own (0 to 23),
// and the caps have six each (24 to 29 and 30 to 35), so no normal is smoothed across an edge.
void meshgen_hex_prism(Mesh *mesh, float height, float radius) {
    name_obj(mesh);
    if (!alloc_checked(mesh, "meshgen_hex_prism", 36, 20)) return;
    float h = height * 0.5f;
    auto rim = [&](int32_t k, float y) {
        float phi = kTwoPi * static_cast<float>(k) / 6.0f;
        return Vec3{radius * cosf(phi), y, radius * sinf(phi)};
    };
    for (int32_t k = 0; k < 6; k++) {
        set_vertex(mesh->vertices[4 * k], rim(k, h), 0, 0);
        set_vertex(mesh->vertices[4 * k + 1], rim(k + 1, h), 1, 0);
        set_vertex(mesh->vertices[4 * k + 2], rim(k + 1, -h), 1, 1);
        set_vertex(mesh->vertices[4 * k + 3], rim(k, -h), 0, 1);
        set_face(mesh->faces[2 * k], 4 * k, 4 * k + 1, 4 * k + 2);
        set_face(mesh->faces[2 * k + 1], 4 * k, 4 * k + 2, 4 * k + 3);
    }
    for (int32_t k = 0; k < 6; k++) {
        float phi = kTwoPi * static_cast<float>(k) / 6.0f;
        float u = (cosf(phi) + 1) * 0.5f, w = (sinf(phi) + 1) * 0.5f;
        set_vertex(mesh->vertices[24 + k], rim(k, h), u, w);
        set_vertex(mesh->vertices[30 + k], rim(k, -h), u, w);
    }
    // Each hexagon is a fan of four triangles from its first corner: the first cap uses 24, 26, 25
    // up to 24, 29, 28. The second cap runs in the opposite order to face the other way.
    for (int32_t i = 0; i < 4; i++) {
        set_face(mesh->faces[12 + i], 24, 26 + i, 25 + i);
        set_face(mesh->faces[16 + i], 30, 31 + i, 32 + i);
    }
    for (int32_t f = 0; f < 20; f++) {
        mesh->faces[f].lightmap_block = 0;
        mesh->faces[f].texture = 0;
    }
    finish(mesh);
}

// Open at both ends: the top ring is vertices 0 to n, the bottom ring n + 1 to 2n + 1. Links and
// normals are not computed here.
void meshgen_tube(Mesh *mesh, float length, float top_radius, float bottom_radius, int32_t n) {
    name_obj(mesh);
    if (!count_at_least("meshgen_tube", n, 1)) return;
    if (!alloc_checked(mesh, "meshgen_tube", 2 * n + 2, 2 * n)) return;
    float h = length * 0.5f;
    for (int32_t k = 0; k < n; k++) {
        float phi = kTwoPi * static_cast<float>(k) / static_cast<float>(n);
        float c = cosf(phi), s = sinf(phi), u = static_cast<float>(k) / static_cast<float>(n);
        set_vertex(mesh->vertices[k], {top_radius * c, top_radius * s, h}, u, 0);
        set_vertex(mesh->vertices[n + 1 + k], {bottom_radius * c, bottom_radius * s, -h}, u, 1);
    }
    // The seam vertices repeat the first of each ring, u included.
    mesh->vertices[n] = mesh->vertices[0];
    mesh->vertices[2 * n + 1] = mesh->vertices[n + 1];
    for (int32_t k = 0; k < n; k++) mesh_set_quad(mesh, 2 * k, k, k + 1, n + k + 2, n + k + 1);
}

// Four rings of e = n + 1 vertices joined by three bands of 2n faces. For length 10 the rings lie
// at z = 5, -1, -3 and -5, and v is the fraction of the length covered: 0, 0.6, 0.8 and 1.
void meshgen_flared_tube(Mesh *mesh, float length, float top_radius, float bottom_radius, int32_t n) {
    name_obj(mesh);
    if (!count_at_least("meshgen_flared_tube", n, 1)) return;
    const int32_t e = n + 1;
    if (!alloc_checked(mesh, "meshgen_flared_tube", 4 * e, 6 * n)) return;
    const float a = top_radius, c = bottom_radius, h = length * 0.5f;
    const float ring_radius[3] = {a, 0.7f * a + 0.3f * c, (a + c) * 0.5f};
    const float ring_z[4] = {h, h - 0.6f * length, h - 0.8f * length, -h};
    const float ring_v[4] = {0.0f, 0.6f, 0.8f, 1.0f};
    for (int32_t i = 0; i < n; i++) {
        float phi = kTwoPi * static_cast<float>(i) / static_cast<float>(n);
        float cs = cosf(phi), sn = sinf(phi), u = static_cast<float>(i) / static_cast<float>(n);
        for (int32_t r = 0; r < 3; r++)
            set_vertex(mesh->vertices[r * e + i], {ring_radius[r] * cs, ring_radius[r] * sn, ring_z[r]}, u, ring_v[r]);
        float flare = 1.5f;
        // Each of the three corners draws its own factor, so the end is uneven. A remainder of 7
        // gives (0.467 + 2) * 0.5, about 1.23. The draws advance the shared sequence, so adding or
        // removing one changes what later users of it receive.
        if (n == 3) flare = (static_cast<float>(flare_random() % 15) * 0.06666667f + 2.0f) * 0.5f;
        set_vertex(mesh->vertices[3 * e + i], {flare * c * cs, flare * c * sn, ring_z[3]}, u, ring_v[3]);
    }
    // The seam is copied, not recalculated: a second draw for the last ring would give another
    // radius and leave the tube open there.
    for (int32_t r = 0; r < 4; r++) mesh->vertices[r * e + n] = mesh->vertices[r * e];
    for (int32_t i = 0; i < n; i++) {
        mesh_set_quad(mesh, 2 * i, i, i + 1, e + i + 1, e + i);
        mesh_set_quad(mesh, 2 * n + 2 * i, e + i, e + i + 1, 2 * e + i + 1, 2 * e + i);
        mesh_set_quad(mesh, 4 * n + 2 * i, 2 * e + i, 2 * e + i + 1, 3 * e + i + 1, 3 * e + i);
    }
}

// Unlike the cube, the eight corners are shared by the sides meeting there, so vertex normals
// blend across the edges. One vertex cannot hold a different texture position for each side, so
// the faces carry their own.
void meshgen_box(Mesh *mesh, float size_x, float size_y, float size_z) {
    float hx = size_x * 0.5f, hy = size_y * 0.5f, hz = size_z * 0.5f;
    static const float signs[8][3] = {
        {-1, +1, +1}, {+1, +1, +1}, {+1, -1, +1}, {-1, -1, +1},
        {-1, +1, -1}, {+1, +1, -1}, {+1, -1, -1}, {-1, -1, -1},
    };
    static const float corner_uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    static const int32_t corners[12][3] = {
        {0, 1, 2}, {0, 2, 3}, {3, 2, 6}, {3, 6, 7}, {0, 3, 7}, {0, 7, 4},
        {1, 0, 4}, {1, 4, 5}, {2, 1, 5}, {2, 5, 6}, {4, 7, 6}, {4, 6, 5},
    };
    static const float even_uv[6] = {0, 0, 1, 0, 1, 1};
    static const float odd_uv[6] = {0, 0, 1, 1, 0, 1};

    name_obj(mesh);
    mesh_alloc(mesh, 8, 12);
    if (mesh->vertex_count != 8 || mesh->face_count != 12) return;
    for (int i = 0; i < 8; i++) {
        MeshVertex &v = mesh->vertices[i];
        v.pos = {signs[i][0] * hx, signs[i][1] * hy, signs[i][2] * hz};
        v.uv[0] = corner_uv[i % 4][0];
        v.uv[1] = corner_uv[i % 4][1];
    }
    for (int f = 0; f < 12; f++) {
        MeshFace &face = mesh->faces[f];
        for (int k = 0; k < 3; k++) face.v[k] = corners[f][k];
        // Faces come in pairs that split one side along a diagonal: the even one takes texture
        // corners 0, 1, 2 and the odd one 0, 2, 3, so both agree on the shared edge. The order of
        // the corner table must keep this pairing.
        memcpy(face.uv, (f % 2 == 0) ? even_uv : odd_uv, sizeof face.uv);
        face.group = 0;
    }
    finish(mesh);
}
