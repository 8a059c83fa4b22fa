/*
 * Turns the bytes of an MD2 model into a Mesh with one vertex array per key frame, then picks and
 * blends those frames for an animated character. Loading goes from header to texture coordinates,
 * triangles, vertex records, faces and frames, and the later steps rely on the limits checked in
 * the header. At run time char_select_keyframes chooses two frames from the state and the frame
 * counter, and the blend or copy function writes a pose into the mesh's vertices. The level-end
 * test at the bottom is separate and only scans the live characters.
 */
#include "characters/character_model.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/byte_reader.h"
#include "base/file_reader.h"
#include "base/log.h"
#include "characters/character_exchange.h"
#include "characters/character_instance.h"
#include "geometry/mesh.h"

namespace {

// Only the header fields the loader uses. The size of a frame is computed from the vertex count,
// so the bounds check and the later seeks work with the same number.
struct Md2Header {
    int32_t skin_width, skin_height;
    int32_t vertex_count, st_count, triangle_count, frame_count;
    int32_t st_offset, triangle_offset, frame_offset;
};

bool fail(const char *name, const char *reason)
{
    log_message("characters", "%s: not a usable MD2 model (%s)", name, reason);
    return false;
}

// Frees nothing: a caller that already has a mesh must destroy it first.
Mesh *refuse(const char *name, const char *reason)
{
    fail(name, reason);
    return nullptr;
}

bool read_header(ByteReader *r, Md2Header *h, const char *name)
{
    if (!byte_reader_has(r, MD2_HEADER_SIZE))
        return fail(name, "shorter than its header");
    auto at = [r](size_t offset) {
        byte_reader_seek(r, offset);
        return byte_reader_i32(r);
    };
    h->skin_width = at(8);
    h->skin_height = at(12);
    h->vertex_count = at(24);
    h->st_count = at(28);
    h->triangle_count = at(32);
    h->frame_count = at(40);
    h->st_offset = at(48);
    h->triangle_offset = at(52);
    h->frame_offset = at(56);
    // Both are divisors for the texture coordinates, so 0 must not get through.
    if (h->skin_width <= 0 || h->skin_height <= 0)
        return fail(name, "skin size not above 0");
    if (h->vertex_count < 0 || h->vertex_count > MD2_MAX_VERTEX_RECORDS)
        return fail(name, "vertex count out of range");
    if (h->st_count < 0 || h->triangle_count < 0)
        return fail(name, "negative count");
    if (h->triangle_count == 0)
        return fail(name, "no triangles");
    if (h->frame_count < 1 || h->frame_count > MESH_MAX_FRAMES)
        return fail(name, "frame count not within 1 to 512");
    if (h->st_offset < 0 || h->triangle_offset < 0 || h->frame_offset < 0)
        return fail(name, "negative offset");
    // The sums are done in 64 bits because 32 could wrap and let a bad count pass: 200,000,000
    // triangles of 12 bytes make 2,400,000,000, above the int32_t limit of 2,147,483,647.
    const int64_t size = static_cast<int64_t>(r->size);
    const int64_t frame_size = MD2_FRAME_HEADER_SIZE + 4 * static_cast<int64_t>(h->vertex_count);
    if (h->st_offset + 4 * static_cast<int64_t>(h->st_count) > size)
        return fail(name, "texture coordinates past the end");
    if (h->triangle_offset + 12 * static_cast<int64_t>(h->triangle_count) > size)
        return fail(name, "triangles past the end");
    if (h->frame_offset + frame_size * h->frame_count > size)
        return fail(name, "frames past the end");
    return true;
}

// The list ends at -1, and a null list leaves nothing out. A list without its -1 would be read
// past its end.
bool triangle_left_out(const int32_t *left_out, int32_t t)
{
    for (const int32_t *p = left_out; p && *p != -1; ++p)
        if (*p == t)
            return true;
    return false;
}

}  // namespace

// Gives each vertex record a single texture coordinate by splitting vertices that are used with
// several. With 100 file vertices, if vertex 5 is first used with coordinate 7, record 5 takes 7.
// A corner using vertex 5 with coordinate 9 then appends record 100 and is pointed at it. Appended
// records are not searched, so another such corner gets record 101. On failure the triangles may
// be partly rewritten, while *vertex_count is unchanged.
bool md2_build_vertices(int32_t triangle_count, int32_t *vertex_count, Md2Triangle *triangles,
                        std::vector<Md2VertexRecord> *table)
{
    table->clear();
    if (*vertex_count < 0 || *vertex_count > MD2_MAX_VERTEX_RECORDS)
        return false;
    const int32_t file_vertices = *vertex_count;
    for (int32_t i = 0; i < file_vertices; i++)
        table->push_back({i, -1, -1});
    for (int32_t t = 0; t < triangle_count; t++)
        for (int k = 0; k < 3; k++) {
            const int32_t v = triangles[t].vertex[k];
            const int32_t st = triangles[t].st[k];
            if (v < 0 || v >= file_vertices)
                return false;
            Md2VertexRecord &record = (*table)[static_cast<size_t>(v)];
            if (record.st == -1 || record.st == st) {
                record.st = st;
                record.assigned_st = st;
                continue;
            }
            if (table->size() >= static_cast<size_t>(MD2_MAX_VERTEX_RECORDS))
                return false;
            // Copied out first because push_back may move the table's storage and leave record
            // dangling.
            const int32_t file_vertex = record.file_vertex;
            table->push_back({file_vertex, st, st});
            triangles[t].vertex[k] = static_cast<int32_t>(table->size()) - 1;
        }
    *vertex_count = static_cast<int32_t>(table->size());
    return true;
}

// Returns a mesh the caller owns, or null after logging the reason; a mesh already begun is
// destroyed on failure. The scale s is applied to the positions of every frame.
Mesh *char_read_binary_model(const uint8_t *bytes, size_t size, float s, const int32_t *left_out,
                             const char *name)
{
    ByteReader r = byte_reader_make(bytes, size);
    Md2Header h;
    if (!read_header(&r, &h, name))
        return nullptr;

    std::vector<float> st(2 * static_cast<size_t>(h.st_count));
    byte_reader_seek(&r, static_cast<size_t>(h.st_offset));
    for (int32_t i = 0; i < h.st_count; i++) {
        // The file stores texel positions, and the division turns them into fractions of the skin:
        // 64 on a skin 256 wide becomes 0.25.
        st[2 * i] = static_cast<float>(byte_reader_i16(&r)) / static_cast<float>(h.skin_width);
        st[2 * i + 1] = static_cast<float>(byte_reader_i16(&r)) / static_cast<float>(h.skin_height);
    }
    std::vector<Md2Triangle> triangles(static_cast<size_t>(h.triangle_count));
    byte_reader_seek(&r, static_cast<size_t>(h.triangle_offset));
    for (Md2Triangle &t : triangles) {
        // Indices are read unsigned, so only the upper bound needs a test below. With a st_count
        // of 0 the first triangle is already refused.
        for (int k = 0; k < 3; k++)
            t.vertex[k] = byte_reader_u16(&r);
        for (int k = 0; k < 3; k++)
            t.st[k] = byte_reader_u16(&r);
        for (int k = 0; k < 3; k++) {
            if (t.vertex[k] >= h.vertex_count)
                return refuse(name, "triangle names a missing vertex");
            if (t.st[k] >= h.st_count)
                return refuse(name, "triangle names a missing texture coordinate");
        }
    }

    int32_t record_count = h.vertex_count;
    std::vector<Md2VertexRecord> table;
    // record_count goes in as the number of file vertices and comes out as the number of records.
    // Triangles to be left out take part too, so the record numbering does not depend on left_out.
    if (!md2_build_vertices(h.triangle_count, &record_count, triangles.data(), &table))
        return refuse(name, "more than 10,000 vertex records");

    // The mesh is allocated with its final face count, so the kept triangles are counted first.
    // This test and the one in the fill loop must stay the same, or f would not match the faces
    // allocated.
    int32_t kept = 0;
    for (int32_t t = 0; t < h.triangle_count; t++)
        kept += triangle_left_out(left_out, t) ? 0 : 1;

    Mesh *mesh = mesh_new();
    mesh_alloc(mesh, record_count, kept);
    int32_t f = 0;
    for (int32_t t = 0; t < h.triangle_count; t++) {
        if (triangle_left_out(left_out, t))
            continue;
        MeshFace &face = mesh->faces[f++];
        for (int k = 0; k < 3; k++) {
            const int32_t v = triangles[static_cast<size_t>(t)].vertex[k];
            const int32_t c = triangles[static_cast<size_t>(t)].st[k];
            face.v[k] = v;
            face.uv[2 * k] = st[2 * c];
            face.uv[2 * k + 1] = st[2 * c + 1];
        }
        for (float &x : face.face_colour)
            x = 1.0f;
    }

    // Names: every frame's 16-byte field cut at its first NUL, one after another.
    mesh->tag_text = static_cast<char *>(std::calloc(MD2_NAME_BUFFER_SIZE, 1));
    size_t name_end = 0;
    std::vector<uint8_t> xyz(4 * static_cast<size_t>(h.vertex_count));
    const size_t frame_size = MD2_FRAME_HEADER_SIZE + 4 * static_cast<size_t>(h.vertex_count);
    for (int32_t n = 0; n < h.frame_count; n++) {
        byte_reader_seek(&r, static_cast<size_t>(h.frame_offset) + frame_size * static_cast<size_t>(n));
        float scale[3], translate[3];
        for (float &x : scale)
            x = byte_reader_f32(&r);
        for (float &x : translate)
            x = byte_reader_f32(&r);
        char frame_name[MD2_NAME_SIZE + 1];
        byte_reader_fixed_text(&r, MD2_NAME_SIZE, frame_name, sizeof frame_name);
        const size_t len = std::strlen(frame_name);
        // The + 1 counts the closing NUL, which char_name_matches needs to step from one name to
        // the next.
        if (name_end + len + 1 > static_cast<size_t>(MD2_NAME_BUFFER_SIZE)) {
            mesh_destroy(mesh);
            return refuse(name, "frame names longer than 4096 bytes");
        }
        std::memcpy(mesh->tag_text + name_end, frame_name, len + 1);
        name_end += len + 1;
        byte_reader_read(&r, xyz.data(), xyz.size());
        mesh_alloc_frame(mesh, n);
        float *frame = mesh->frames[n];
        bool finite = true;
        for (int32_t u = 0; u < record_count; u++) {
            // An appended record reads the position of its file vertex, so split copies of a
            // vertex stay together in every frame. The fourth byte of each group is not used;
            // normals are computed once all frames are read.
            const uint8_t *p = &xyz[4 * static_cast<size_t>(table[static_cast<size_t>(u)].file_vertex)];
            const float X = p[0] * scale[0] + translate[0];
            const float Y = p[1] * scale[1] + translate[1];
            const float Z = p[2] * scale[2] + translate[2];
            float *e = frame + MESH_FRAME_FLOATS * u;
            // Converts the file's axes, with Z up, to the game's, where up is -Y. With s = 1 the
            // point (1, 2, 3) becomes (1, -3, 2).
            e[0] = X * s;
            e[1] = -Z * s;
            e[2] = Y * s;
            // scale and translate come straight from the file and can be NaN or infinite. One such
            // value makes the whole model unusable.
            finite = finite && std::isfinite(e[0]) && std::isfinite(e[1]) && std::isfinite(e[2]);
            // Frame 0 also serves as the mesh's starting pose. It exists because read_header
            // demands at least one frame.
            if (n == 0) {
                MeshVertex &vertex = mesh->vertices[u];
                vertex.pos = {e[0], e[1], e[2]};
                // -1 marks a vertex that no triangle uses. It has no texture coordinate and must
                // not index st.
                const int32_t c = table[static_cast<size_t>(u)].st;
                if (c >= 0) {
                    vertex.uv[0] = st[2 * c];
                    vertex.uv[1] = st[2 * c + 1];
                }
                for (float &x : vertex.colour)
                    x = 1.0f;
            }
        }
        if (!finite) {
            mesh_destroy(mesh);
            log_message("characters", "%s: not a usable MD2 model (frame %d has positions that are not finite)",
                        name, n);
            return nullptr;
        }
    }
    // Failed reads are not tested one by one; this single check covers them before the mesh is
    // handed out.
    if (r.failed) {
        mesh_destroy(mesh);
        return refuse(name, "read past the end");
    }
    mesh_link_faces(mesh);
    mesh_compute_normals_all(mesh);
    return mesh;
}

Mesh *char_load_binary_model(const char *path, float scale, const int32_t *left_out)
{
    std::vector<uint8_t> bytes;
    if (!file_read_all(path, &bytes)) {
        log_message("characters", "%s: the model file cannot be read", path);
        return nullptr;
    }
    return char_read_binary_model(bytes.data(), bytes.size(), scale, left_out, path);
}

Mesh *char_load_binary_model_plain(const char *path, float scale)
{
    const int32_t none[] = {-1};
    return char_load_binary_model(path, scale, none);
}

void mesh_normals_forward(Mesh *mesh)
{
    mesh_compute_normals_all(mesh);
}

// Spaces, tabs and line ends are removed from the stored name but not from the argument, so a
// stored "run 01" is found as "run01" and an argument with a space in it matches nothing. Case
// counts, and the first match wins. The walk relies on tag_text holding one NUL-ended name per
// frame.
int32_t char_name_matches(const Mesh *mesh, const char *name)
{
    if (!mesh || !mesh->tag_text || !name)
        return -1;
    const char *stored = mesh->tag_text;
    for (int32_t f = 0; f < mesh->frame_count; f++) {
        std::string stripped;
        for (const char *p = stored; *p; ++p)
            if (*p != ' ' && *p != '\t' && *p != '\r' && *p != '\n')
                stripped += *p;
        if (stripped == name)
            return f;
        stored += std::strlen(stored) + 1;
    }
    return -1;
}

namespace {

bool frame_exists(const Mesh *mesh, int32_t f)
{
    return f >= 0 && f < mesh->frame_count && f < MESH_MAX_FRAMES && mesh->frames[f];
}

}  // namespace

// Sets the pose to one frame without blending. If the frame does not exist, the mesh keeps the
// pose it had.
void char_copy_keyframe_vertices(Mesh *mesh, int32_t frame)
{
    if (!mesh || !frame_exists(mesh, frame))
        return;
    const float *e = mesh->frames[frame];
    for (int32_t i = 0; i < mesh->vertex_count; i++, e += MESH_FRAME_FLOATS) {
        mesh->vertices[i].pos = {e[0], e[1], e[2]};
        mesh->vertices[i].normal = {e[3], e[4], e[5]};
    }
}

// w is the share of frame_b: 0 gives frame_a and 1 gives frame_b. With w = 0.25, a coordinate of 0
// in a and 8 in b becomes 2. w is not clamped, so a value outside 0 to 1 overshoots the two
// frames.
void char_blend_keyframes(Mesh *mesh, float w, int32_t frame_a, int32_t frame_b)
{
    if (!mesh || mesh->vertex_count <= 0 || !frame_exists(mesh, frame_a) || !frame_exists(mesh, frame_b))
        return;
    const float *a = mesh->frames[frame_a];
    const float *b = mesh->frames[frame_b];
    const float v = 1.0f - w;
    for (int32_t i = 0; i < mesh->vertex_count; i++, a += MESH_FRAME_FLOATS, b += MESH_FRAME_FLOATS) {
        MeshVertex &vertex = mesh->vertices[i];
        vertex.pos = {b[0] * w + a[0] * v, b[1] * w + a[1] * v, b[2] * w + a[2] * v};
        Vec3 n = {b[3] * w + a[3] * v, b[4] * w + a[4] * v, b[5] * w + a[5] * v};
        const float len = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
        // A mix of two unit normals is shorter than 1, so it is stretched back. Opposite normals
        // at w = 0.5 cancel to zero length and are left at zero instead of being divided by it.
        if (len > 0.0f)
            n = {n.x / len, n.y / len, n.z / len};
        vertex.normal = n;
    }
}

namespace {

// Three indices are needed because the three enums order the animations differently: standing is 0
// among the names, 2 among the counts and 1 among the first frames.
struct AnimationSlots {
    int name;   // ANIM_*
    int count;  // COUNT_*
    int first;  // FIRST_*
};

// The animation of a state; false for a state without one (kept frames).
bool animation_of(const CharacterInstance *c, AnimationSlots *out)
{
    // An if chain instead of a switch, because the codes are variables and not constants. If a
    // script gives two of them the same value, the earlier test wins.
    const int32_t s = c->self.State;
    if (s == char_code_idle || s == char_code_rest)
        *out = {ANIM_STAND, COUNT_STAND, FIRST_STAND};
    else if (s == char_code_walk)
        *out = {ANIM_RUN, COUNT_RUN, FIRST_RUN};
    else if (s == char_code_hit) {
        // The style is added to the base index below, which works only while the three attacks
        // stay next to each other in all three enums. Style 2 gives ANIM_THDATTACK; a style of 3
        // would run on into ANIM_TALK.
        if (c->self.style < 0 || c->self.style > 2)
            return false;
        *out = {ANIM_ATTACK + c->self.style, COUNT_ATTACK + c->self.style, FIRST_ATTACK + c->self.style};
    } else if (s == char_code_death)
        *out = {ANIM_DEATH, COUNT_DEATH, FIRST_DEATH};
    else if (s == char_code_jump)
        *out = {ANIM_JUMP, COUNT_JUMP, FIRST_JUMP};
    else if (s == char_code_hurt)
        *out = {ANIM_HURT, COUNT_HURT, FIRST_HURT};
    else if (s == char_code_talk)
        *out = {ANIM_TALK, COUNT_TALK, FIRST_TALK};
    else if (s == char_code_surf)
        *out = {ANIM_SURF, COUNT_SURF, FIRST_SURF};
    else
        return false;
    return true;
}

}  // namespace

// Sets frame_a and frame_b for the current state and frame counter. When the state has no usable
// animation, the pair from the last call is kept. The result is the counter, which this function
// changes only at the end of a death.
int32_t char_select_keyframes(CharacterInstance *c)
{
    AnimationSlots a;
    if (!animation_of(c, &a))
        return c->anim_frame;
    const int32_t first = c->anim_first_frames[a.first];
    const int32_t count = c->frame_counts[a.count];
    if (!c->anim_names[a.name] || first < 0 || count <= 0 || c->anim_frame < 0)
        return c->anim_frame;
    // Never a frame the model does not have.
    if (c->model && first + count > c->model->frame_count)
        return c->anim_frame;

    int32_t current, next;
    // Death stops on its last frame instead of looping. With first = 40 and count = 6, counter 5
    // gives 45 for both frames; counter 6 does too, and is set back to 5 with the phase at 1.
    if (c->self.State == char_code_death) {
        current = first + std::min(c->anim_frame, count - 1);
        next = first + std::min(c->anim_frame + 1, count - 1);
        if (c->anim_frame > count - 1) {
            c->anim_frame = count - 1;
            c->anim_phase = 1.0f;
        }
    } else {
        // Other animations loop: with first = 40 and count = 6, counter 5 gives 45 followed by 40.
        current = first + c->anim_frame % count;
        next = first + (c->anim_frame + 1) % count;
    }
    // The two slots take turns, so the frame that was next stays in its slot when it becomes
    // current. From first = 40, counter 0 puts 40 in a and 41 in b, counter 1 keeps 41 in b and
    // puts 42 in a, and counter 2 keeps 42 in a and puts 43 in b. blend_direction records which
    // slot is current, except at counter 0, where it goes back to 255.
    if (c->anim_frame == 0) {
        c->frame_a = current;
        c->frame_b = next;
        c->blend_direction = 255;
    } else if (c->anim_frame % 2 == 1) {
        c->frame_b = current;
        c->frame_a = next;
        c->blend_direction = 1;
    } else {
        c->frame_a = current;
        c->frame_b = next;
        c->blend_direction = 0;
    }
    return c->anim_frame;
}

// anim_speeds is indexed by the COUNT_ enum, not by ANIM_, whose attack entries have other
// numbers. Outside an attack, or with a style not within 0 to 2, the answer is 1.
int32_t char_attack_speed(const CharacterInstance *c)
{
    if (c->self.State != char_code_hit || c->self.style < 0 || c->self.style > 2)
        return 1;
    return c->anim_speeds[COUNT_ATTACK + c->self.style];
}

void char_check_level_end()
{
    // Starts at 1 and is cleared by any hostile still alive, so a level without such characters
    // counts as finished.
    level_enemies_dead = 1;
    for (int32_t i = 0; i < character_count && i < CHAR_MAX_LIVE; i++) {
        const CharacterInstance *c = character_instances[i];
        if (!c)
            continue;
        if (c->kind == CHAR_KIND_PLAYER || c->kind == CHAR_KIND_NO_MODEL || c->kind == CHAR_KIND_IGNORED)
            continue;
        if (c->friend_flag == 0 && c->self.Vie > 0.0f)
            level_enemies_dead = 0;
    }
}
