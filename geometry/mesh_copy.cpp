// Mesh copies, extractions and own placement.
#include "geometry/mesh_copy.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "geometry/geometry_vec.h"

namespace {

// Size of the tag text: one zero-terminated string, or one per morph frame.
size_t tag_text_size(const Mesh *mesh) {
    int32_t strings = mesh->frame_count > 0 ? mesh->frame_count : 1;
    size_t size = 0;
    // The strings lie back to back, so size serves both as the running total and as the offset of
    // the next string. With two frames holding "ab" and "c" it goes 0, 3, 5, both terminators
    // included.
    for (int32_t i = 0; i < strings; i++) size += strlen(mesh->tag_text + size) + 1;
    return size;
}

// Copies the whole fixed-size array, so the length of the name does not matter.
void copy_name(Mesh *target, const Mesh *source) { memcpy(target->name, source->name, sizeof target->name); }

// Frames of `vertex_count` x 6 floats: copies the listed source vertices (all
// when `keep` is null) into each new frame.
void copy_frames(Mesh *target, const Mesh *source, const std::vector<int32_t> *keep) {
    int32_t count = source->frame_count;
    // Slots past MESH_MAX_FRAMES do not exist in the frames array, so a larger count is cut before
    // it is used as an index.
    if (count > MESH_MAX_FRAMES) count = MESH_MAX_FRAMES;
    for (int32_t k = 0; k < count; k++) {
        // A frame that cannot be allocated ends the copy; the frames done before it stay in the
        // target.
        if (!mesh_alloc_frame(target, k)) break;
        // A gap in the source still gets its frame allocated in the target, but nothing is copied
        // into it.
        if (!source->frames[k]) continue;
        if (!keep) {
            memcpy(target->frames[k], source->frames[k],
                   static_cast<size_t>(target->vertex_count) * MESH_FRAME_FLOATS * sizeof(float));
            continue;
        }
        // Row i of the new frame comes from source row keep[i], the same numbering the extracted
        // vertices get, so frames and vertices stay in step.
        for (size_t i = 0; i < keep->size(); i++)
            memcpy(target->frames[k] + i * MESH_FRAME_FLOATS,
                   source->frames[k] + static_cast<size_t>((*keep)[i]) * MESH_FRAME_FLOATS,
                   MESH_FRAME_FLOATS * sizeof(float));
    }
}

// Exchanges corners 1 and 2 of a face: its vertices, their texture
// coordinates and the per-edge data (edge 0-1 becomes the old 2-0 reversed,
// 1-2 stays, 2-0 becomes the old 0-1).
void reverse_corners(MeshFace &face) {
    int32_t v = face.v[1];
    face.v[1] = face.v[2];
    face.v[2] = v;
    // uv holds one pair per corner, corner k at 2k and 2k + 1, so exchanging corners 1 and 2 means
    // swapping elements 2, 3 with 4, 5.
    float u = face.uv[2], w = face.uv[3];
    face.uv[2] = face.uv[4];
    face.uv[3] = face.uv[5];
    face.uv[4] = u;
    face.uv[5] = w;
    // With corners 5, 6, 7 turned into 5, 7, 6, edge 0 joins 5 and 7, which was edge 2. Edge 1
    // joins the same two vertices as before, so nb[1] stays.
    int16_t nb = face.nb[0];
    face.nb[0] = face.nb[2];
    face.nb[2] = nb;
}

Vec3 negated(Vec3 v) { return {-v.x, -v.y, -v.z}; }

// Marks the vertices of the selected faces and returns the selected face
// indices; keep receives the marked vertices in order, remap their new numbers.
template <typename Select>
std::vector<int32_t> select_faces(Mesh *mesh, Select select, std::vector<int32_t> *keep,
                                  std::vector<int32_t> *remap) {
    std::vector<int32_t> faces;
    // Marks may hold values from earlier work, and any left over would pull unrelated vertices
    // into the result.
    for (int32_t i = 0; i < mesh->vertex_count; i++) mesh->vertices[i].mark = 0;
    for (int32_t f = 0; f < mesh->face_count; f++) {
        const MeshFace &face = mesh->faces[f];
        if (!select(face)) continue;
        faces.push_back(f);
        for (int k = 0; k < 3; k++)
            if (face.v[k] >= 0 && face.v[k] < mesh->vertex_count) mesh->vertices[face.v[k]].mark = 1;
    }
    // Vertices that no selected face uses keep -1. If vertices 2, 5 and 9 are marked, keep becomes
    // 2, 5, 9 and remap[5] is 1. The new number is the size of keep, so keep must come in empty.
    remap->assign(static_cast<size_t>(mesh->vertex_count), -1);
    for (int32_t i = 0; i < mesh->vertex_count; i++) {
        if (!mesh->vertices[i].mark) continue;
        (*remap)[i] = static_cast<int32_t>(keep->size());
        keep->push_back(i);
    }
    return faces;
}

// Writes the corners in the new numbering; a corner outside the source's vertex range becomes -1
// instead of indexing remap. Neighbour data is not copied, since it would refer to the source's
// faces, so the caller links the new mesh afterwards.
void copy_selected_face(MeshFace &out, const MeshFace &in, const std::vector<int32_t> &remap, int32_t vertex_count) {
    for (int k = 0; k < 3; k++) out.v[k] = (in.v[k] >= 0 && in.v[k] < vertex_count) ? remap[in.v[k]] : -1;
    mesh_face_copy_surface(&out, &in);
}

// Builds a mesh from the faces that select accepts and the vertices they use. With whole set, the
// result also takes the name, frames, tag text, bone data, placement and bump; otherwise it gets
// surface data only. The mesh is not const because select_faces writes the vertex marks.
template <typename Select>
Mesh *extract(Mesh *mesh, Select select, bool whole) {
    std::vector<int32_t> keep, remap;
    std::vector<int32_t> faces = select_faces(mesh, select, &keep, &remap);
    Mesh *out = mesh_new();
    if (whole) copy_name(out, mesh);
    mesh_alloc(out, static_cast<int32_t>(keep.size()), static_cast<int32_t>(faces.size()));
    if (whole) {
        copy_frames(out, mesh, &keep);
        mesh_copy_tag_text(out, mesh);
    }
    for (int32_t i = 0; i < out->vertex_count; i++) {
        const MeshVertex &in = mesh->vertices[keep[i]];
        MeshVertex &v = out->vertices[i];
        mesh_vertex_copy_surface(&v, &in);
        if (whole) {
            // mesh_vertex_copy_surface leaves bones and weights out, so a whole extraction adds
            // them here.
            memcpy(v.bones, in.bones, sizeof v.bones);
            memcpy(v.weights, in.weights, sizeof v.weights);
        }
    }
    for (int32_t f = 0; f < out->face_count; f++)
        copy_selected_face(out->faces[f], mesh->faces[faces[f]], remap, mesh->vertex_count);
    mesh_link_faces(out);
    if (whole) {
        mesh_copy_placement(out, mesh);
        out->bump = mesh->bump;
    }
    return out;
}

// A new mesh with the source's name and arrays of the given counts.
Mesh *new_named(const Mesh *source, int32_t vertex_count, int32_t face_count) {
    Mesh *out = mesh_new();
    copy_name(out, source);
    mesh_alloc(out, vertex_count, face_count);
    return out;
}

// Last step of the full copies: it links the faces once their corners are final and adds bump,
// which mesh_copy_placement leaves to its caller.
void finish_copy(Mesh *out, const Mesh *source) {
    mesh_link_faces(out);
    mesh_copy_placement(out, source);
    out->bump = source->bump;
}

}  // namespace

void mesh_apply_own_transform(Mesh *mesh) {
    Matrix4 rotation, translation, placement;
    mat4_identity(&rotation);
    mat4_rotate_euler_deg(&rotation, mesh->angles.x, mesh->angles.y, mesh->angles.z);
    mat4_identity(&translation);
    translation.m[12] = mesh->position.x;
    translation.m[13] = mesh->position.y;
    translation.m[14] = mesh->position.z;
    // Rotation comes first in the product; the other way round the position itself would be
    // turned. The product goes into a third matrix because mesh_transform also needs the bare
    // rotation, for the normals.
    mat4_multiply(&rotation, &translation, &placement);
    mesh_transform(&rotation, &placement, mesh);
}

void mesh_copy_tag_text(Mesh *target, const Mesh *source) {
    if (!source->tag_text) return;
    size_t size = tag_text_size(source);
    // Replaces the pointer without freeing an earlier text, hence the rule that target has none.
    // If the allocation fails, target is left with a null text.
    target->tag_text = static_cast<char *>(malloc(size));
    if (target->tag_text) memcpy(target->tag_text, source->tag_text, size);
}

void mesh_copy_placement(Mesh *target, const Mesh *source) {
    target->position = source->position;
    target->angles = source->angles;
    memcpy(target->slots, source->slots, sizeof target->slots);
    target->kind = source->kind;
    target->has_reflection = source->has_reflection;
    target->zone = source->zone;
    memcpy(target->planes, source->planes, sizeof target->planes);
    target->plane_count = source->plane_count;
}

// The uv pairs belong to corner positions, so both faces must list their corners in the same
// order.
void mesh_face_copy_surface(MeshFace *to, const MeshFace *from) {
    to->normal = from->normal;
    to->group = from->group;
    to->texture = from->texture;
    to->texture2 = from->texture2;
    to->mode = from->mode;
    to->lightmap_block = from->lightmap_block;
    to->direction_block = from->direction_block;
    memcpy(to->face_colour, from->face_colour, sizeof to->face_colour);
    memcpy(to->uv, from->uv, sizeof to->uv);
}

// Bones, weights, the mark and the transformed data are not touched; a caller that needs them
// copies them itself.
void mesh_vertex_copy_surface(MeshVertex *to, const MeshVertex *from) {
    to->pos = from->pos;
    to->normal = from->normal;
    memcpy(to->uv, from->uv, sizeof to->uv);
    memcpy(to->uv2, from->uv2, sizeof to->uv2);
    memcpy(to->colour, from->colour, sizeof to->colour);
}

Mesh *mesh_clone(const Mesh *mesh) {
    Mesh *out = new_named(mesh, mesh->vertex_count, mesh->face_count);
    // Whole records are copied, so bones, weights and marks come along. The count tests keep
    // memcpy away from arrays that may be null in an empty mesh.
    if (out->vertex_count > 0)
        memcpy(out->vertices, mesh->vertices, sizeof(MeshVertex) * static_cast<size_t>(out->vertex_count));
    if (out->face_count > 0)
        memcpy(out->faces, mesh->faces, sizeof(MeshFace) * static_cast<size_t>(out->face_count));
    copy_frames(out, mesh, nullptr);
    mesh_copy_tag_text(out, mesh);
    finish_copy(out, mesh);
    return out;
}

// Turns the winding and negates the face and vertex normals directly instead of computing them
// anew. Morph frames and tag text are not carried over.
Mesh *mesh_inverted_copy(const Mesh *mesh) {
    Mesh *out = new_named(mesh, mesh->vertex_count, mesh->face_count);
    for (int32_t i = 0; i < out->vertex_count; i++) {
        out->vertices[i] = mesh->vertices[i];
        out->vertices[i].normal = negated(out->vertices[i].normal);
    }
    for (int32_t f = 0; f < out->face_count; f++) {
        MeshFace &face = out->faces[f];
        face = mesh->faces[f];
        reverse_corners(face);
        face.normal = negated(face.normal);
    }
    finish_copy(out, mesh);
    return out;
}

Mesh *mesh_double_sided_copy(const Mesh *mesh) {
    int32_t v = mesh->vertex_count, f = mesh->face_count;
    Mesh *out = new_named(mesh, 2 * v, 2 * f);
    // If the arrays did not get the full size, the loops below would write past them, so the copy
    // is returned without its geometry filled in.
    if (out->vertex_count != 2 * v || out->face_count != 2 * f) {
        finish_copy(out, mesh);
        return out;
    }
    for (int32_t i = 0; i < v; i++) out->vertices[i] = out->vertices[v + i] = mesh->vertices[i];
    for (int32_t k = 0; k < f; k++) {
        out->faces[2 * k] = mesh->faces[k];
        MeshFace &back = out->faces[2 * k + 1];
        back = mesh->faces[k];
        reverse_corners(back);
        // The back face moves to the second vertex set. With 4 vertices, face 0, 1, 2 is reversed
        // to 0, 2, 1 and then becomes 4, 6, 5.
        for (int c = 0; c < 3; c++) back.v[c] += v;
    }
    mesh_link_faces(out);
    // The back faces and their vertices still carry the front's normals at this point, so the
    // normals are computed from the new winding.
    mesh_compute_normals(out, -1);
    finish_copy(out, mesh);
    return out;
}

Mesh *mesh_spherified_copy(const Mesh *mesh) {
    float radius = mesh_bounding_radius(mesh);
    Mesh *out = new_named(mesh, mesh->vertex_count, mesh->face_count);
    for (int32_t i = 0; i < out->vertex_count; i++) {
        MeshVertex &v = out->vertices[i];
        v = mesh->vertices[i];
        float len = geo::length(v.pos);
        // With a radius of 10, the vertex (0, 3, 4) has length 5, is scaled by 2 and lands on (0,
        // 6, 8). The length test avoids a division by zero at the origin.
        if (len > 0.0f) v.pos = geo::scale(v.pos, radius / len);
    }
    if (out->face_count > 0)
        memcpy(out->faces, mesh->faces, sizeof(MeshFace) * static_cast<size_t>(out->face_count));
    finish_copy(out, mesh);
    return out;
}

Mesh *mesh_extract_by_group(Mesh *mesh, int32_t group) {
    return extract(mesh, [group](const MeshFace &face) { return face.group == group; }, true);
}

Mesh *mesh_extract_by_texture(Mesh *mesh, int32_t t) {
    if (t >= 0) return extract(mesh, [t](const MeshFace &face) { return face.texture == t; }, false);
    // Negative values encode the texture to leave out: -1 excludes texture 0 and -4 excludes
    // texture 3. The shift by one is needed because 0 has no negative.
    int32_t excluded = -1 - t;
    return extract(mesh, [excluded](const MeshFace &face) { return face.texture != excluded; }, false);
}

int32_t mesh_unpack(Mesh *) { return -1; }
