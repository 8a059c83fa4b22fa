// Model records, the format dispatch and the two single-object formats
// ("3Dv1.0" and "B!"). The chunked format lives in model_chunked.cpp.
#include "geometry/model.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/file_reader.h"
#include "base/log.h"
#include "geometry/model_internal.h"

// Turns the bytes of a model file into the object, material and texture lists of a caller's model,
// and releases those lists again. Loading goes from model_load through model_load_memory to
// model_load_with, which calls model_parse; that picks a parser by the leading bytes. The two
// parsers here check the counts against the file size, fill one mesh, finish its links and normals
// and hand it to object 0. The record functions keep the linked lists and decide who owns names,
// meshes and keys. The hook below has to be installed before a model with render objects is freed.
void (*model_render_object_release)(RenderObject *object) = nullptr;

// ---- Records ----

void model_placement_identity(ModelPlacement *placement) {
    *placement = {{0.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 1.0f}};
}

// Overwrites the owning pointers without releasing them, so it is meant for a fresh object, not
// one that already holds a mesh or name. The id, the flags, the info and animation values and the
// list links are not touched; for a new object they come from the member initialisers.
ModelObject *model_object_init(ModelObject *object) {
    object->name = nullptr;
    object->parent = -1;
    object->mesh = nullptr;
    object->robj_a = nullptr;
    object->robj_b = nullptr;
    object->keys = ModelKeyList{};
    object->buffer = nullptr;
    object->buffer_size = 0;
    for (Matrix4 &m : object->matrices) mat4_identity(&m);
    model_placement_identity(&object->placement);
    model_placement_identity(&object->rest);
    object->done = 0;
    return object;
}

// Appends without looking for the id. With a duplicate id the lookup keeps returning the earlier
// object, so callers that want one object per id go through model_object_find_or_append.
ModelObject *model_object_append(ModelObjectList *objects, int32_t id) {
    ModelObject *object = model_object_init(new ModelObject());
    object->id = id;
    object->prev = objects->last;
    if (objects->last)
        objects->last->next = object;
    else
        objects->first = object;
    objects->last = object;
    objects->count++;
    return object;
}

ModelObject *model_object_find(const ModelObjectList *objects, int32_t id) {
    for (ModelObject *o = objects->first; o; o = o->next)
        if (o->id == id) return o;
    return nullptr;
}

ModelObject *model_object_find_or_append(ModelObjectList *objects, int32_t id) {
    ModelObject *object = model_object_find(objects, id);
    return object ? object : model_object_append(objects, id);
}

void model_object_set_mesh(ModelObject *object, Mesh *mesh) {
    // Handing over the mesh the object already has must not destroy it, hence the comparison.
    if (object->mesh && object->mesh != mesh) mesh_destroy(object->mesh);
    object->mesh = mesh;
}

// The old name is freed before the copy is made, so the argument must not point into object->name.
void model_object_set_name(ModelObject *object, const char *name) {
    free(object->name);
    object->name = strdup(name);
}

ModelKey *model_key_append(ModelKeyList *keys, int32_t id) {
    // Both value arrays start out null; whoever appends the key allocates them. The list owns the
    // node and model_free_keys releases it.
    ModelKey *key = new ModelKey{nullptr, nullptr, id, nullptr, keys->last};
    if (keys->last)
        keys->last->next = key;
    else
        keys->first = key;
    keys->last = key;
    keys->count++;
    return key;
}

void model_texture_append(List<ModelTexture> *textures, const ModelTexture &record) {
    ModelTexture copy = record;
    // The record in the list gets its own file name, which model_free_texture frees later. The
    // caller still owns the name in the record it passed.
    copy.file_name = record.file_name ? strdup(record.file_name) : nullptr;
    list_append(textures, copy);
}

static void model_free_keys(ModelKeyList *keys) {
    ModelKey *key = keys->first;
    while (key) {
        // The link is read before the node is deleted, since it is gone afterwards.
        ModelKey *next = key->next;
        free(key->rotation);
        free(key->position);
        delete key;
        key = next;
    }
    *keys = ModelKeyList{};
}

static void model_release_render_object(RenderObject **object) {
    if (!*object) return;
    if (model_render_object_release)
        model_render_object_release(*object);
    else
        log_message("geometry", "model_free_objects: no release installed for render objects");
    *object = nullptr;
}

// Item callback for list_clear: it releases what the texture record owns, not the record.
static void model_free_texture(ModelTexture *texture) {
    free(texture->file_name);
    texture->file_name = nullptr;
}

// The info values and group_normals stay as they are; only the lists are emptied.
void model_free_objects(Model *model) {
    ModelObject *object = model->objects.first;
    while (object) {
        ModelObject *next = object->next;
        free(object->buffer);
        object->buffer = nullptr;
        object->buffer_size = 0;
        mesh_destroy(object->mesh);
        object->mesh = nullptr;
        model_release_render_object(&object->robj_a);
        model_release_render_object(&object->robj_b);
        model_free_keys(&object->keys);
        free(object->name);
        delete object;
        object = next;
    }
    // Resetting the whole list also clears first, last and cursor, which would otherwise point at
    // deleted nodes.
    model->objects = ModelObjectList{};
    list_clear(&model->materials);
    list_clear(&model->textures, model_free_texture);
}

// ---- Loading ----

static bool model_is_empty(const Model *model) {
    return model->objects.count == 0 && model->materials.count == 0 && model->textures.count == 0;
}

// Moves everything the scratch model holds into an empty target.
static void model_move_into(Model *target, Model *scratch) {
    // The list heads are copied, so for a moment both models refer to the same nodes. Emptying the
    // scratch lists right after leaves the target as the one owner. group_normals needs no copy,
    // because the scratch model took it from the target.
    target->materials = scratch->materials;
    target->textures = scratch->textures;
    target->objects = scratch->objects;
    memcpy(target->info, scratch->info, sizeof target->info);
    list_init(&scratch->materials);
    list_init(&scratch->textures);
    scratch->objects = ModelObjectList{};
}

enum class ModelFormat { plain, compact, chunked };

// The size is tested before the comparison so that a very short file is not read past its end.
// Anything unrecognised counts as chunked, and that parser then rejects it by its own magic.
static ModelFormat model_format_of(const uint8_t *bytes, size_t size) {
    if (size >= 6 && memcmp(bytes, "3Dv1.0", 6) == 0) return ModelFormat::plain;
    if (size >= 2 && memcmp(bytes, "B!", 2) == 0) return ModelFormat::compact;
    return ModelFormat::chunked;
}

static bool model_parse(Model *model, const uint8_t *bytes, size_t size) {
    switch (model_format_of(bytes, size)) {
    case ModelFormat::plain:
        return model_parse_plain(model, bytes, size);
    case ModelFormat::compact:
        return model_parse_compact(model, bytes, size);
    case ModelFormat::chunked:
        return model_parse_chunked(model, bytes, size);
    }
    return false;
}

// The file is read into a scratch model first, so a file that turns out to be
// damaged halfway leaves the caller's model untouched. An empty model (the
// usual case) simply takes the result over; a model that already holds objects
// receives the file a second time, now known to be sound, so that its chunks
// update the existing objects as they would have.
bool model_load_with(Model *model, const uint8_t *bytes, size_t size,
                     bool (*parse)(Model *, const uint8_t *, size_t)) {
    Model scratch;
    // The chunked parser reads both settings while it works: group_normals selects how normals are
    // made, and info is copied into mesh objects. The scratch run needs the caller's values to
    // give the same result, and without an INFO chunk the old info values survive the move back.
    scratch.group_normals = model->group_normals;
    memcpy(scratch.info, model->info, sizeof scratch.info);
    bool ok = parse(&scratch, bytes, size);
    if (ok && model_is_empty(model)) {
        model_move_into(model, &scratch);
        return true;
    }
    // Reached on failure and also when the target already has content; in both cases the scratch
    // result is dropped. In the second case the next parse adds materials and textures to the
    // existing lists and updates objects that share an id.
    model_free_objects(&scratch);
    if (!ok) return false;
    return parse(model, bytes, size);
}

bool model_load_memory(Model *model, const uint8_t *bytes, size_t size) {
    return model_load_with(model, bytes, size, model_parse);
}

bool model_load(Model *model, const char *path) {
    std::vector<uint8_t> bytes;
    if (!file_read_all(path, &bytes)) return false;
    bool ok = model_load_memory(model, bytes.data(), bytes.size());
    if (!ok) log_message("geometry", "model_load: \"%s\" is not a valid model file", path);
    return ok;
}

// ---- Single-object formats ----

Mesh *model_new_mesh(int32_t vertex_count, int32_t face_count) {
    // An allocation that did not succeed is recognised by the counts in the mesh differing from
    // the requested ones. The caller owns the mesh returned and has to cope with null.
    Mesh *mesh = mesh_new();
    mesh_alloc(mesh, vertex_count, face_count);
    if (mesh->vertex_count == vertex_count && mesh->face_count == face_count) return mesh;
    mesh_destroy(mesh);
    return nullptr;
}

// The object with id 0 takes the mesh, named "OBJECT" or "MORPH", with the
// identity placement.
static void model_store_single_object(Model *model, Mesh *mesh) {
    // The choice depends on the frames already in the mesh, so morph frames must be allocated
    // before this call.
    const char *name = mesh->frame_count > 0 ? "MORPH" : "OBJECT";
    snprintf(mesh->name, sizeof mesh->name, "%s", name);
    ModelObject *object = model_object_find_or_append(&model->objects, 0);
    model_object_set_name(object, name);
    object->flags = 1;
    model_placement_identity(&object->placement);
    model_placement_identity(&object->rest);
    object->info_a = 0;
    object->info_b = 0;
    // From here the object owns the mesh, and a mesh it had from an earlier load is destroyed.
    model_object_set_mesh(object, mesh);
}

// Runs once vertices and faces are filled in, since links and normals are worked out from them.
static void model_finish_single_mesh(Mesh *mesh) {
    mesh_link_faces(mesh);
    mesh_compute_normals(mesh, -1);
}

static void model_set_face(MeshFace *face, int32_t a, int32_t b, int32_t c) {
    face->v[0] = a;
    face->v[1] = b;
    face->v[2] = c;
    face->group = 0;
    face->part = 0;
    face->texture = 0;
    face->mode = 0;
    face->texture2 = 0;
}

// Valid corners are 0 to vertex_count - 1; with no vertices every index is refused, so such a file
// can only load without faces.
static bool model_indices_valid(int32_t a, int32_t b, int32_t c, int32_t vertex_count) {
    return a >= 0 && a < vertex_count && b >= 0 && b < vertex_count && c >= 0 && c < vertex_count;
}

static void model_set_vertex(MeshVertex *v, Vec3 pos, float u, float vv) {
    v->pos = pos;
    v->uv[0] = u;
    v->uv[1] = vv;
    for (float &c : v->colour) c = 1.0f;
}

// "3Dv1.0": int32 (not used), V, F; V records of x, y, z, u, v; F records of
// three int32 corners.
bool model_parse_plain(Model *model, const uint8_t *bytes, size_t size) {
    ByteReader c{bytes, size, 6, false};
    byte_reader_skip(&c, 4);
    int32_t vertex_count = byte_reader_i32(&c);
    int32_t face_count = byte_reader_i32(&c);
    // Checking the total size here means the loops below need no test for a short file, and that
    // huge counts are refused before memory is requested. For 4 vertices and 2 faces, 4 * 20 + 2 *
    // 12 = 104 bytes must remain. The products are taken in size_t to avoid int32 overflow.
    if (c.failed || vertex_count < 0 || face_count < 0 ||
        !byte_reader_has(&c, size_t(vertex_count) * 20 + size_t(face_count) * 12)) {
        log_message("geometry", "model: \"3Dv1.0\" file with bad counts %d, %d", vertex_count, face_count);
        return false;
    }
    Mesh *mesh = model_new_mesh(vertex_count, face_count);
    if (!mesh) return false;
    for (int32_t i = 0; i < vertex_count; i++) {
        Vec3 p;
        p.x = byte_reader_f32(&c);
        p.y = byte_reader_f32(&c);
        p.z = byte_reader_f32(&c);
        float u = byte_reader_f32(&c);
        float v = byte_reader_f32(&c);
        model_set_vertex(&mesh->vertices[i], p, u, v);
    }
    for (int32_t f = 0; f < face_count; f++) {
        // Declarators in one statement are evaluated left to right, so the corners are read in
        // file order.
        int32_t a = byte_reader_i32(&c), b = byte_reader_i32(&c), d = byte_reader_i32(&c);
        if (!model_indices_valid(a, b, d, vertex_count)) {
            log_message("geometry", "model: \"3Dv1.0\" face %d has a corner outside 0..%d", f, vertex_count - 1);
            mesh_destroy(mesh);
            return false;
        }
        model_set_face(&mesh->faces[f], a, b, d);
    }
    model_finish_single_mesh(mesh);
    model_store_single_object(model, mesh);
    return true;
}

// A "B!" vertex record: int16 x, y, z (1/256 units, y negated), three int16
// not used, u and v bytes (1/255), one int16 not used.
static Vec3 model_compact_position(ByteReader *c, float *u, float *v) {
    Vec3 p;
    p.x = byte_reader_i16(c) / 256.0f;
    // A stored y of 384 becomes -384 / 256 = -1.5. The negation happens in int, so -32768 does not
    // overflow.
    p.y = -byte_reader_i16(c) / 256.0f;
    p.z = byte_reader_i16(c) / 256.0f;
    byte_reader_skip(c, 6);
    // The low byte is u and the high byte v: 0xFF80 gives u = 128 / 255, about 0.502, and v = 1.
    uint16_t uv = byte_reader_u16(c);
    byte_reader_skip(c, 2);
    *u = (uv & 0xFF) / 255.0f;
    *v = (uv >> 8) / 255.0f;
    return p;
}

// "B!": uint16 V and F after 2 unused bytes; V vertex and F face records of 16
// bytes; then as many whole frames of V vertex records as the file holds.
bool model_parse_compact(Model *model, const uint8_t *bytes, size_t size) {
    ByteReader c{bytes, size, 2, false};
    byte_reader_skip(&c, 2);
    int32_t vertex_count = byte_reader_u16(&c);
    int32_t face_count = byte_reader_u16(&c);
    // Without vertices the frame count (file rest / 16 V) has no meaning.
    if (c.failed || vertex_count == 0 || !byte_reader_has(&c, size_t(vertex_count + face_count) * 16)) {
        log_message("geometry", "model: \"B!\" file with bad counts %d, %d", vertex_count, face_count);
        return false;
    }
    size_t frame_bytes = size_t(vertex_count) * 16;
    // The size check above keeps this subtraction from wrapping. With 10 vertices, 5 faces and 568
    // bytes, the cursor is at 8, the records end at 248, and 320 / 160 gives 2 frames. A partial
    // frame at the end is dropped by the division.
    size_t frame_count = (size - (c.pos + size_t(vertex_count + face_count) * 16)) / frame_bytes;
    if (frame_count > size_t(MESH_MAX_FRAMES)) {
        log_message("geometry", "model: \"B!\" file with %zu frames (at most %d)", frame_count, MESH_MAX_FRAMES);
        return false;
    }
    Mesh *mesh = model_new_mesh(vertex_count, face_count);
    if (!mesh) return false;
    for (int32_t i = 0; i < vertex_count; i++) {
        float u, v;
        Vec3 p = model_compact_position(&c, &u, &v);
        model_set_vertex(&mesh->vertices[i], p, u, v);
    }
    for (int32_t f = 0; f < face_count; f++) {
        // A face record is 2 skipped bytes, three 16-bit corners and 8 skipped bytes, 16 in total
        // as the size check assumes.
        byte_reader_skip(&c, 2);
        int32_t a = byte_reader_u16(&c), b = byte_reader_u16(&c), d = byte_reader_u16(&c);
        byte_reader_skip(&c, 8);
        if (!model_indices_valid(a, b, d, vertex_count)) {
            log_message("geometry", "model: \"B!\" face %d has a corner outside 0..%d", f, vertex_count - 1);
            mesh_destroy(mesh);
            return false;
        }
        model_set_face(&mesh->faces[f], a, b, d);
    }
    for (size_t k = 0; k < frame_count; k++) {
        if (!mesh_alloc_frame(mesh, static_cast<int32_t>(k))) {
            mesh_destroy(mesh);
            return false;
        }
        float *frame = mesh->frames[k];
        for (int32_t i = 0; i < vertex_count; i++) {
            float u, v;
            // Frames use the same vertex record as the base mesh, but only the position is kept;
            // the texture coordinates are read and discarded.
            Vec3 p = model_compact_position(&c, &u, &v);
            float *e = frame + size_t(i) * MESH_FRAME_FLOATS;
            e[0] = p.x;
            e[1] = p.y;
            e[2] = p.z;
        }
    }
    model_finish_single_mesh(mesh);
    model_store_single_object(model, mesh);
    return true;
}
