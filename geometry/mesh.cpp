// Mesh construction, array allocation and release, face linking and the small
// per-face setters.
#include "geometry/mesh.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/log.h"
#include "records/physics_body.h"

// Fills a mesh record with start values, gives it zeroed vertex and face arrays and morph frames,
// and releases them again. A creator runs mesh_init, then mesh_alloc, writes the corner indices,
// and then calls mesh_link_faces, which turns those indices into pointers into the vertex array.
// Frames take their size from the vertex count, so they come after mesh_alloc. The tolerances are
// globals, so a preset stays in force for all their readers until the other one is chosen.
float mesh_weld_epsilon = 1e-5f;
float mesh_short_edge_length = 0.01f;
float mesh_coincident_distance = 0.001f;
float distance_tolerance = 0.01f;
float touch_margin = 0.1f;

// Restores the three starting values; distance_tolerance and touch_margin belong to neither preset
// and keep what they hold.
void mesh_set_normal_tolerances() {
    mesh_weld_epsilon = 1e-5f;
    mesh_short_edge_length = 0.01f;
    mesh_coincident_distance = 0.001f;
}

// Divides the weld and short-edge limits of the normal preset by 100, and the coincident distance
// by 1000.
void mesh_set_fine_tolerances() {
    mesh_weld_epsilon = 1e-7f;
    mesh_short_edge_length = 1e-4f;
    mesh_coincident_distance = 1e-6f;
}

// Overwrites the owning pointers without freeing them, so a mesh that still holds arrays must go
// through mesh_free_arrays first. The entries of frames are not cleared either; frame_count 0 is
// what marks them as unused.
Mesh *mesh_init(Mesh *mesh) {
    mesh->vertex_count = 0;
    mesh->face_count = 0;
    mesh->position = {0.0f, 0.0f, 0.0f};
    mesh->angles = {0.0f, 0.0f, 0.0f};
    mesh->vertices = nullptr;
    mesh->faces = nullptr;
    mat4_identity(&mesh->world_matrix);
    mat4_identity(&mesh->normal_matrix);
    mesh->bound_radius = -1.0f;
    mesh->edge_table = nullptr;
    phys_body_init(&mesh->body);
    mesh->coincident = nullptr;
    mesh->active = 1;
    mesh->shadow_source = nullptr;
    mesh->frame_count = 0;
    mesh->link = 0;
    mesh->light_mode = 2;
    mesh->has_reflection = 0;
    mesh->depth = 0;
    mesh->plane_count = 0;
    mesh->changed = 1;
    mesh->prep_flag = 0;
    mesh->bump = 0;
    mesh->class_id = -1;
    mesh->tag_text = nullptr;
    mesh->shadow_offset = MESH_UNSET;
    mesh->large_shadows = 0;
    mesh->camera_inside = 0;
    mesh->frame_flag = 0;
    mesh->joint_ref = nullptr;
    // Owned or defaulted fields that the game reads before it writes them.
    mesh->child_mesh = nullptr;
    return mesh;
}

Mesh *mesh_new() { return mesh_init(new Mesh()); }

// Each count always matches its array: if an allocation fails, its count drops to 0 while the
// other array stays. A request for 8 vertices and 12 faces can thus end with 0 and 12, and the
// caller learns of it only from the counts.
void mesh_alloc(Mesh *mesh, int32_t vertex_count, int32_t face_count) {
    if (vertex_count < 0) vertex_count = 0;
    if (face_count < 0) face_count = 0;
    MeshVertex *vertices = nullptr;
    MeshFace *faces = nullptr;
    if (vertex_count > 0) {
        vertices = static_cast<MeshVertex *>(calloc(static_cast<size_t>(vertex_count), sizeof(MeshVertex)));
        if (!vertices) {
            log_message("geometry", "mesh_alloc: no memory for %d vertices", vertex_count);
            vertex_count = 0;
        }
    }
    if (face_count > 0) {
        faces = static_cast<MeshFace *>(calloc(static_cast<size_t>(face_count), sizeof(MeshFace)));
        if (!faces) {
            log_message("geometry", "mesh_alloc: no memory for %d faces", face_count);
            face_count = 0;
        }
    }
    mesh->vertices = vertices;
    mesh->faces = faces;
    mesh->vertex_count = vertex_count;
    mesh->face_count = face_count;
    for (int32_t i = 0; i < vertex_count; i++) vertices[i].alloc_mark = 0;
}

void mesh_free_frames(Mesh *mesh) {
    int32_t count = mesh->frame_count;
    // Keeps the walk inside the fixed frames array even if the public frame_count was set beyond
    // it.
    if (count > MESH_MAX_FRAMES) count = MESH_MAX_FRAMES;
    for (int32_t i = 0; i < count; i++) {
        free(mesh->frames[i]);
        mesh->frames[i] = nullptr;
    }
    mesh->frame_count = 0;
}

static void mesh_free_edge_table(Mesh *mesh) {
    if (!mesh->edge_table) return;
    free(mesh->edge_table->entries);
    delete mesh->edge_table;
    mesh->edge_table = nullptr;
}

// Every pointer and count is reset after its release, so a second call finds nothing to free and
// the arrays can be allocated anew.
void mesh_free_arrays(Mesh *mesh) {
    free(mesh->vertices);
    mesh->vertices = nullptr;
    mesh->vertex_count = 0;
    free(mesh->faces);
    mesh->faces = nullptr;
    mesh->face_count = 0;
    mesh_free_frames(mesh);
    mesh_free_edge_table(mesh);
    free(mesh->tag_text);
    mesh->tag_text = nullptr;
    if (mesh->child_mesh) {
        Mesh *child = mesh->child_mesh;
        // Detached before the recursive destroy, which also releases a child that the child itself
        // owns.
        mesh->child_mesh = nullptr;
        mesh_destroy(child);
    }
}

Mesh *mesh_delete(Mesh *mesh) {
    phys_body_release(&mesh->body);
    delete mesh;
    return mesh;
}

void mesh_destroy(Mesh *mesh) {
    if (!mesh) return;
    mesh_free_arrays(mesh);
    mesh_delete(mesh);
}

// With 3 frames present, index 0 to 2 replaces a frame, 3 appends one and 4 is refused.
bool mesh_alloc_frame(Mesh *mesh, int32_t index) {
    // Frames are added in order, so every frame below frame_count exists.
    if (index < 0 || index >= MESH_MAX_FRAMES || index > mesh->frame_count) {
        log_message("geometry", "mesh_alloc_frame: frame %d outside 0..%d", index,
                    mesh->frame_count < MESH_MAX_FRAMES ? mesh->frame_count : MESH_MAX_FRAMES - 1);
        return false;
    }
    size_t floats = static_cast<size_t>(mesh->vertex_count) * MESH_FRAME_FLOATS;
    // Asks for at least one float, because calloc may return null for a size of zero and that
    // would pass for a failure.
    float *frame = static_cast<float *>(calloc(floats > 0 ? floats : 1, sizeof(float)));
    if (!frame) {
        log_message("geometry", "mesh_alloc_frame: no memory for frame %d", index);
        return false;
    }
    // The old frame goes only after the new one is obtained, so a failed allocation leaves it
    // usable.
    if (index < mesh->frame_count) free(mesh->frames[index]);
    mesh->frames[index] = frame;
    if (index == mesh->frame_count) mesh->frame_count = index + 1;
    return true;
}

// The pointers aim into the current vertex array, so linking must be repeated after that array is
// replaced or corner indices change.
Mesh *mesh_link_faces(Mesh *mesh) {
    MeshVertex *vertices = mesh->vertices;
    int32_t n = mesh->vertex_count;
    for (int32_t f = 0; f < mesh->face_count; f++) {
        MeshFace &face = mesh->faces[f];
        // An index outside the vertex array (bad file data) gets no pointer
        // rather than one into foreign memory.
        for (int k = 0; k < 3; k++)
            face.vp[k] = (face.v[k] >= 0 && face.v[k] < n) ? &vertices[face.v[k]] : nullptr;
    }
    return mesh;
}

bool mesh_corners_valid(const Mesh *mesh) {
    for (int32_t f = 0; f < mesh->face_count; f++)
        if (!mesh_face_corners_valid(mesh, mesh->faces[f])) return false;
    return true;
}

// Corners, normals, texture coordinates, neighbours, mode2 and attr keep their values.
Mesh *mesh_clear_attributes(Mesh *mesh) {
    for (int32_t i = 0; i < mesh->vertex_count; i++) mesh->vertices[i].mark = 0;
    for (int32_t f = 0; f < mesh->face_count; f++) {
        MeshFace &face = mesh->faces[f];
        face.mode = 0;
        face.group = 0;
        face.part = 0;
        face.texture = 0;
        face.texture2 = 0;
        face.lightmap_block = 0;
        face.direction_block = 0;
    }
    return mesh;
}

// Faces store 16 bits, so the number must lie within -32768..32767 to survive the cast.
void mesh_set_texture(Mesh *mesh, int32_t texture) {
    for (int32_t f = 0; f < mesh->face_count; f++) mesh->faces[f].texture = static_cast<int16_t>(texture);
}

// Works in place, so calls compound: 1.0 becomes 0.1, then 0.01. The per-corner coordinates in the
// faces are not scaled.
void mesh_scale_uv(Mesh *mesh) {
    for (int32_t i = 0; i < mesh->vertex_count; i++) {
        mesh->vertices[i].uv[0] *= 0.1f;
        mesh->vertices[i].uv[1] *= 0.1f;
    }
}

// Leaves vp as it was, so mesh_link_faces has to follow before the corner pointers are used.
static void mesh_set_face(MeshFace &face, int32_t a, int32_t b, int32_t c, const float uv[6]) {
    face.v[0] = a;
    face.v[1] = b;
    face.v[2] = c;
    memcpy(face.uv, uv, sizeof face.uv);
    face.group = 0;
}

// Splits the quad along the diagonal a-c into faces n and n + 1. With 4 faces the last valid n is
// 2.
void mesh_set_quad(Mesh *mesh, int32_t n, int32_t a, int32_t b, int32_t c, int32_t d) {
    if (n < 0 || n + 1 >= mesh->face_count) {
        log_message("geometry", "mesh_set_quad: faces %d and %d outside the %d faces of \"%.*s\"", n, n + 1,
                    mesh->face_count, MESH_NAME_SIZE, mesh->name);
        return;
    }
    // Corners a, b, c, d get (0,0), (1,0), (1,1), (0,1). Both tables agree on a and c, so the
    // texture runs unbroken across the diagonal.
    static const float first_uv[6] = {0, 0, 1, 0, 1, 1};
    static const float second_uv[6] = {0, 0, 1, 1, 0, 1};
    mesh_set_face(mesh->faces[n], a, b, c, first_uv);
    mesh_set_face(mesh->faces[n + 1], a, c, d, second_uv);
}
