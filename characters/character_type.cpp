/*
 * Turns a character definition file into a CharacterType and releases it again. The keyword table
 * points the file reader at the kw_ variables below; char_load_type resets them, runs the reader,
 * copies them into the new record, then loads sounds, textures and models from the same variables.
 * Because that state is shared, one load must finish before the next begins. Texture slots come
 * from a rising counter backed by a list of returned slots. A type enters character_type_list
 * after its whole load has succeeded.
 */
#include "characters/character_type.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "audio/sound_device.h"
#include "audio/sound_files.h"
#include "base/file_reader.h"
#include "base/image_buffer.h"
#include "base/image_files.h"
#include "base/log.h"
#include "characters/character_host.h"
#include "characters/character_model.h"
#include "geometry/mesh.h"
#include "geometry/mesh_copy.h"
#include "geometry/mesh_subdivide.h"
#include "geometry/model.h"
#include "render/renderer_state.h"
#include "render/texture_manager.h"
#include "world/game_sounds.h"

// Next slot not yet handed out. It does not go down when a slot is released; returned slots wait
// in released_texture_slots instead.
int32_t char_next_texture_slot = CHAR_TEXTURE_FIRST;

namespace {

// ---- Keyword destinations ----

int32_t kw_scale, kw_vie, kw_fired, kw_gender, kw_attackpose;
// Heap texts, freed with std::free. Apart from kw_md2_w, these paths survive reset_keywords, so a
// file that omits one works with the previous file's path.
char *kw_md2, *kw_image, *kw_md2_w, *kw_image_w, *kw_bump, *kw_bump_w;
char *kw_w1_md2, *kw_w1_md2_w, *kw_w2_md2, *kw_w2_md2_w;
int32_t kw_insight, kw_weapon3, kw_sleep, kw_parasite, kw_non_player, kw_ghost, kw_friend, kw_draw,
    kw_no_tesselate, kw_shadows;
int32_t kw_evict[32];
float kw_decal[3][3];
char *kw_anim_names[ANIM_COUNT];   // TYPE_ANIM_* order
int32_t kw_counts[ANIM_COUNT];     // COUNT_* order
int32_t kw_speeds[ANIM_COUNT];     // COUNT_* order
int32_t kw_speed, kw_plain_names;
int32_t kw_speech_nb;
char *kw_speech[CHAR_SPEECH_TEXTS];
int32_t kw_sound_nb;
char *kw_sound_file[CHAR_SOUNDS];
int32_t kw_sound_rate[CHAR_SOUNDS];

// These helpers fill one table row each and set just the destination pointer that fits the row's
// kind. The last value is the capacity, so it must not exceed the length of the destination array.
constexpr KeywordDescriptor block(const char *k) { return {KW_BLOCK, k, nullptr, nullptr, nullptr, nullptr, 1}; }
constexpr KeywordDescriptor item(const char *k) { return {KW_ITEM, k, nullptr, nullptr, nullptr, nullptr, 0}; }
constexpr KeywordDescriptor text(const char *k, char **d, int32_t cap = 1)
{
    return {KW_TEXT, k, d, nullptr, nullptr, nullptr, cap};
}
constexpr KeywordDescriptor integer(const char *k, int32_t *d, int32_t cap = 1)
{
    return {KW_INT, k, nullptr, d, nullptr, nullptr, cap};
}
constexpr KeywordDescriptor float3(const char *k, float *d) { return {KW_FLOAT3, k, nullptr, nullptr, nullptr, d, 1}; }
constexpr KeywordDescriptor int_list(const char *k, int32_t *d, int32_t cap)
{
    return {KW_INT_LIST, k, nullptr, d, nullptr, nullptr, cap};
}
constexpr KeywordDescriptor end_item() { return {KW_END_ITEM, "", nullptr, nullptr, nullptr, nullptr, 0}; }
constexpr KeywordDescriptor end_block() { return {KW_END_BLOCK, "", nullptr, nullptr, nullptr, nullptr, 0}; }

}  // namespace

// The same keyword may appear in two blocks with different destinations: NB sets kw_speech_nb
// under SPEECH and kw_sound_nb under SOUND. Rows therefore have to stay between their own block
// and end_block.
const KeywordDescriptor character_definition_keywords[] = {
    block("DATA"),
    integer("SCALE", &kw_scale),
    integer("VIE", &kw_vie),
    integer("FIRED", &kw_fired),
    integer("GENDER", &kw_gender),
    integer("ATTACKPOSE", &kw_attackpose),
    text("FICHIER_MD2", &kw_md2),
    text("FICHIER_IMAGE", &kw_image),
    text("FICHIER_MD2_W", &kw_md2_w),
    text("FICHIER_IMAGE_W", &kw_image_w),
    text("FICHIER_BUMP", &kw_bump),
    text("FICHIER_BUMP_W", &kw_bump_w),
    text("FICHIER_W1_MD2", &kw_w1_md2),
    text("FICHIER_W1_MD2_W", &kw_w1_md2_w),
    text("FICHIER_W2_MD2", &kw_w2_md2),
    text("FICHIER_W2_MD2_W", &kw_w2_md2_w),
    integer("INSIGHT", &kw_insight),
    integer("WEAPON3", &kw_weapon3),
    integer("SLEEP", &kw_sleep),
    integer("PARASITE", &kw_parasite),
    integer("NON_PLAYER", &kw_non_player),
    integer("GHOST", &kw_ghost),
    integer("FRIEND", &kw_friend),
    integer("DRAW", &kw_draw),
    integer("NO_TESSELATE", &kw_no_tesselate),
    integer("SHADOWS", &kw_shadows),
    int_list("EVICT", kw_evict, 32),
    float3("DECALWEAPON1", kw_decal[0]),
    float3("DECALWEAPON2", kw_decal[1]),
    float3("DECALWEAPON3", kw_decal[2]),
    item("ANIM"),
    text("STAND", &kw_anim_names[TYPE_ANIM_STAND]),
    text("HURT", &kw_anim_names[TYPE_ANIM_HURT]),
    text("DEATH", &kw_anim_names[TYPE_ANIM_DEATH]),
    text("RUN", &kw_anim_names[TYPE_ANIM_RUN]),
    text("JUMP", &kw_anim_names[TYPE_ANIM_JUMP]),
    text("TALK", &kw_anim_names[TYPE_ANIM_TALK]),
    text("ATTACK", &kw_anim_names[TYPE_ANIM_ATTACK]),
    text("SNDATTACK", &kw_anim_names[TYPE_ANIM_SNDATTACK]),
    text("THDATTACK", &kw_anim_names[TYPE_ANIM_THDATTACK]),
    text("SURF", &kw_anim_names[TYPE_ANIM_SURF]),
    integer("CSURF", &kw_counts[COUNT_SURF]),
    integer("CSTAND", &kw_counts[COUNT_STAND]),
    integer("CHURT", &kw_counts[COUNT_HURT]),
    integer("CDEATH", &kw_counts[COUNT_DEATH]),
    integer("CRUN", &kw_counts[COUNT_RUN]),
    integer("CJUMP", &kw_counts[COUNT_JUMP]),
    integer("CTALK", &kw_counts[COUNT_TALK]),
    integer("CATTACK", &kw_counts[COUNT_ATTACK]),
    integer("CSNDATTACK", &kw_counts[COUNT_SNDATTACK]),
    integer("CTHDATTACK", &kw_counts[COUNT_THDATTACK]),
    integer("VSURF", &kw_speeds[COUNT_SURF]),
    integer("VSTAND", &kw_speeds[COUNT_STAND]),
    integer("VHURT", &kw_speeds[COUNT_HURT]),
    integer("VDEATH", &kw_speeds[COUNT_DEATH]),
    integer("VRUN", &kw_speeds[COUNT_RUN]),
    integer("VJUMP", &kw_speeds[COUNT_JUMP]),
    integer("VTALK", &kw_speeds[COUNT_TALK]),
    integer("VATTACK", &kw_speeds[COUNT_ATTACK]),
    integer("VSNDATTACK", &kw_speeds[COUNT_SNDATTACK]),
    integer("VTHDATTACK", &kw_speeds[COUNT_THDATTACK]),
    integer("SPEED", &kw_speed),
    integer("DONOTCOMPLETEKEYNAMES", &kw_plain_names),
    end_item(),
    end_block(),
    block("SPEECH"),
    integer("NB", &kw_speech_nb),
    item("TALK"),
    text("TXT", kw_speech, CHAR_SPEECH_TEXTS),
    end_item(),
    end_block(),
    block("SOUND"),
    integer("NB", &kw_sound_nb),
    item("SND"),
    text("FILE", kw_sound_file, CHAR_SOUNDS),
    integer("RATE", kw_sound_rate, CHAR_SOUNDS),
    end_item(),
    end_block(),
    {KW_PROGRAM, "PROG", nullptr, nullptr, nullptr, nullptr, 0},
    {KW_END_OF_TABLE, nullptr, nullptr, nullptr, nullptr, nullptr, 0},
};

namespace {

// Used as a stack: the slot returned last is the first one char_take_texture_slot gives out again.
std::vector<int32_t> released_texture_slots;

// The keywords the next file starts from afresh. Texts handed to the last
// type (animation names, speech) belong to it; the weapon model path is
// freed here.
void reset_keywords()
{
    kw_fired = 0;
    kw_gender = 666;
    kw_attackpose = 1;
    // load_textures and load_models take a non-null kw_md2_w as the sign that the character has a
    // weapon. A path left from the previous file would arm a character whose file names none.
    std::free(kw_md2_w);
    kw_md2_w = nullptr;
    kw_insight = kw_weapon3 = kw_sleep = kw_parasite = kw_non_player = kw_ghost = kw_friend = 0;
    kw_draw = 1;
    kw_no_tesselate = 0;
    kw_shadows = 1;
    kw_evict[0] = -1;
    std::memset(kw_decal, 0, sizeof kw_decal);
    // The pointers are dropped without a free because copy_keywords gave the texts to the last
    // type, and release_type frees them there. Freeing them here too would be a double free.
    for (char *&name : kw_anim_names)
        name = nullptr;
    // The surf and death counts are carried across the reset, so a file without CSURF or CDEATH
    // takes the values of the file read before it.
    const int32_t surf = kw_counts[COUNT_SURF], death = kw_counts[COUNT_DEATH];
    for (int32_t &count : kw_counts)
        count = 0;
    kw_counts[COUNT_SURF] = surf;
    kw_counts[COUNT_DEATH] = death;
    kw_counts[COUNT_STAND] = 20;
    kw_counts[COUNT_HURT] = 4;
    kw_counts[COUNT_RUN] = 6;
    kw_counts[COUNT_JUMP] = 6;
    kw_counts[COUNT_ATTACK] = 8;
    for (int32_t &speed : kw_speeds)
        speed = 1;
    // copy_keywords turns this default into an animation speed of 1000 * 0.8 * 0.0001 = 0.08.
    kw_speed = 1000;
    kw_plain_names = 0;
    kw_speech_nb = 0;
    for (char *&speech : kw_speech)
        speech = nullptr;
    // The sound paths are kept, but a count of zero stops load_sounds from using them until a file
    // gives its own NB.
    kw_sound_nb = 0;
    for (int32_t &rate : kw_sound_rate)
        rate = 44100;
}

// The kept texts: a file that gives one again replaces the previous file's
// text, which nothing else holds.
char **const kept_texts[] = {&kw_md2,     &kw_image,     &kw_image_w,   &kw_bump,        &kw_bump_w,
                             &kw_w1_md2,  &kw_w1_md2_w,  &kw_w2_md2,    &kw_w2_md2_w,    &kw_sound_file[0],
                             &kw_sound_file[1], &kw_sound_file[2], &kw_sound_file[3]};
// char_load_type sizes its snapshot with this. A new kw_ path that outlives the reset needs an
// entry in the table above, or its replaced text leaks; kw_md2_w is left out because
// reset_keywords frees it.
constexpr size_t KEPT_TEXT_COUNT = sizeof kept_texts / sizeof kept_texts[0];

// Lets strcmp compare paths that may be null; two missing paths then count as the same path.
const char *or_empty(const char *text) { return text ? text : ""; }

// ---- Textures ----

void release_texture_slot(int32_t slot)
{
    // A negative slot marks a texture that was not made, so callers can pass every field without
    // testing it.
    if (slot < 0)
        return;
    if (renderer_state.textures)
        tex_release_slot(renderer_state.textures, slot);
    // The number is returned even without a texture manager. Each slot may be released once per
    // taking: a second push would later give two textures the same slot.
    released_texture_slots.push_back(slot);
}

// RGBA pixels of an image (grey images widened).
std::vector<uint8_t> rgba_of(const ImageBuffer &image)
{
    // The factors are widened before the product, so a large image does not overflow 32-bit
    // arithmetic.
    const size_t n = static_cast<size_t>(image.width) * static_cast<size_t>(image.height);
    std::vector<uint8_t> out(4 * n);
    for (size_t i = 0; i < n; i++) {
        // A grey image has one byte per pixel, which is repeated in all three colours with full
        // alpha; any other image is read as four bytes per pixel.
        if (image.grey) {
            out[4 * i] = out[4 * i + 1] = out[4 * i + 2] = image.pixels[i];
            out[4 * i + 3] = 255;
        } else {
            std::memcpy(&out[4 * i], &image.pixels[4 * i], 4);
        }
    }
    return out;
}

// On success the caller owns image->pixels and must free them with std::free. On failure the image
// is left empty and nothing needs freeing.
bool load_image(const char *path, ImageBuffer *image)
{
    // Without a texture manager there is nowhere to put a texture, so the load is refused before a
    // file is read and the texture fields end up as -1.
    if (!path || !renderer_state.textures)
        return false;
    *image = ImageBuffer{};
    if (!draw_load_image_file(path, image, 0) || !image->pixels || image->width <= 0 || image->height <= 0) {
        // The loader may have delivered pixels along with an unusable size, so they are freed here
        // too; freeing null does nothing.
        std::free(image->pixels);
        *image = ImageBuffer{};
        return false;
    }
    return true;
}

// Takes a slot and creates the texture in it. When the slots have run out it returns -1 and
// creates nothing.
int32_t upload(const std::vector<uint8_t> &rgba, int32_t width, int32_t height)
{
    const int32_t slot = char_take_texture_slot();
    if (slot >= 0)
        r3d_create_texture_sized(0, &renderer_state, slot, width, height, rgba.data(), width, height);
    return slot;
}

// A colour texture and its shade copy (each colour byte squared, plus lift,
// held to 255) from an image; both -1 when the image does not load.
void make_colour_textures(const char *path, int32_t lift, int32_t *texture, int32_t *shade)
{
    *texture = *shade = -1;
    ImageBuffer image;
    if (!load_image(path, &image))
        return;
    std::vector<uint8_t> rgba = rgba_of(image);
    // rgba is a separate copy, so the decoded pixels can go before the two uploads.
    std::free(image.pixels);
    *texture = upload(rgba, image.width, image.height);
    for (size_t i = 0; i < rgba.size(); i++) {
        // Every fourth byte is alpha and keeps its value in the shade copy.
        if (i % 4 == 3)
            continue;
        const float c = rgba[i] / 255.0f;
        // Squaring darkens the middle tones most. A byte of 128 gives 0.502 * 0.502 * 255, cut to
        // 64, or 84 with a lift of 20. A byte of 255 with that lift reaches 275 and is held to
        // 255, since the cast would otherwise wrap it to 19.
        const int32_t v = lift + static_cast<int32_t>(c * c * 255.0f);
        rgba[i] = static_cast<uint8_t>(v > 255 ? 255 : v);
    }
    *shade = upload(rgba, image.width, image.height);
}

// Builds a normal texture from a height image. In a colour image the first byte of each pixel
// serves as the height and the other three are ignored. Returns -1 when the image does not load or
// no slot is left.
int32_t make_normal_texture(const char *path)
{
    ImageBuffer image;
    if (!load_image(path, &image))
        return -1;
    const size_t n = static_cast<size_t>(image.width) * static_cast<size_t>(image.height);
    std::vector<uint8_t> heights(n);
    for (size_t i = 0; i < n; i++)
        heights[i] = image.grey ? image.pixels[i] : image.pixels[4 * i];
    std::free(image.pixels);
    const int32_t slot = char_take_texture_slot();
    if (slot >= 0)
        r3d_build_normal_texture(image.width, slot, heights.data(), image.height);
    return slot;
}

// ---- Models ----

float max_vertex_dist_sq(const Mesh *mesh)
{
    // The result stays squared: a model whose farthest vertex is 2 units from the origin gives 4.
    // char_center_frames relies on this when it derives its foot threshold from the size.
    float best = 0.0f;
    for (int32_t i = 0; i < mesh->vertex_count; i++) {
        const Vec3 &p = mesh->vertices[i].pos;
        best = std::fmax(best, p.x * p.x + p.y * p.y + p.z * p.z);
    }
    return best;
}

// The lowest point (largest y) of a frame; frame 0 when the index is not a frame.
float lowest_point(const Mesh *mesh, int32_t frame)
{
    if (frame < 0 || frame >= mesh->frame_count)
        frame = 0;
    // y grows downwards, so the lowest point is the maximum; the start value lies far above any
    // expected vertex.
    float ground = -10000000.0f;
    if (mesh->frame_count <= 0)
        return 0.0f;
    const float *e = mesh->frames[frame];
    for (int32_t v = 0; v < mesh->vertex_count; v++)
        ground = std::fmax(ground, e[MESH_FRAME_FLOATS * v + 1]);
    return ground;
}

// Subtracts the offset from every frame and leaves the vertices' own positions alone. With a
// ground of 1.5 passed as dy, a foot at y 1.5 moves to 0 and a head at -0.5 moves to -2.0.
void shift_frames(Mesh *mesh, float dx, float dy, float dz)
{
    for (int32_t f = 0; f < mesh->frame_count; f++)
        for (int32_t v = 0; v < mesh->vertex_count; v++) {
            float *e = mesh->frames[f] + MESH_FRAME_FLOATS * v;
            e[0] -= dx;
            e[1] -= dy;
            e[2] -= dz;
        }
}

// Returns the model itself when low detail or NO_TESSELATE turns smoothing off. Callers must
// compare the two pointers before they shift or destroy both, or the same mesh is handled twice.
Mesh *smoothed_copy(Mesh *model)
{
    if (char_low_detail || kw_no_tesselate != 0)
        return model;
    Mesh *smooth = mesh_subdivide_smooth(model);
    mesh_compute_normals_all(smooth);
    return smooth;
}

void destroy_model_set(Mesh *smooth, Mesh *model, Mesh *weapon)
{
    // Both pointers may name one mesh, which must be destroyed once.
    if (smooth && smooth != model)
        mesh_destroy(smooth);
    mesh_destroy(model);
    mesh_destroy(weapon);
}

// Frame names normally carry a two-digit number, so a STAND text of "idle" looks for "idle01";
// with DONOTCOMPLETEKEYNAMES set the text is used as it stands.
std::string stand_frame_name(const char *stand, int32_t plain)
{
    if (!stand)
        return std::string();
    return plain ? std::string(stand) : std::string(stand) + "01";
}

// An alternative model set of WEAPON3: grounded on its own STAND frame,
// its weapon grounded alike and moved by -decal, centred on the main model's
// STAND frame index.
void load_alternative_set(const char *model_path, const char *weapon_path, const float *decal,
                          int32_t stand_index, const std::string &stand_name, Mesh **smooth_out,
                          Mesh **model_out, Mesh **weapon_out)
{
    // A set without a model path, or whose model fails to load, leaves the outputs untouched, and
    // the type still loads without it.
    if (!model_path)
        return;
    // SCALE is given in thousandths: 1000 means a factor of 1.0.
    const float s = static_cast<float>(kw_scale) / 1000.0f;
    Mesh *model = char_load_model(model_path, s, nullptr);
    if (!model)
        return;
    Mesh *smooth = smoothed_copy(model);
    const float ground = lowest_point(model, char_name_matches(model, stand_name.c_str()));
    shift_frames(model, 0.0f, ground, 0.0f);
    if (smooth != model)
        shift_frames(smooth, 0.0f, ground, 0.0f);
    Mesh *weapon = weapon_path ? char_load_model(weapon_path, s, nullptr) : nullptr;
    if (weapon) {
        // The weapon is moved by the body's ground, not its own lowest point, so it keeps its
        // place relative to the body.
        shift_frames(weapon, 0.0f, ground, 0.0f);
        shift_frames(weapon, decal[0], decal[1], decal[2]);
    }
    // The size has to be set before centring, which computes its foot threshold from it.
    model->size = max_vertex_dist_sq(model);
    char_center_frames(stand_index, model, smooth, weapon);
    *smooth_out = smooth;
    *model_out = model;
    *weapon_out = weapon;
}

// Everything a type holds; the record is deleted.
void release_type(CharacterType *t)
{
    std::free(t->path);
    script_free_program(&t->program);
    script_program_free_struct_names(&t->program);
    // char_load_type skips textures and models for this kind, so there is nothing of them to
    // release.
    if (t->kind != CHAR_KIND_NO_MODEL) {
        destroy_model_set(t->smooth_model, t->model, t->has_weapon ? t->weapon_model : nullptr);
        destroy_model_set(t->w1_smooth_model, t->w1_model, t->w1_weapon_model);
        destroy_model_set(t->w2_smooth_model, t->w2_model, t->w2_weapon_model);
        release_texture_slot(t->texture);
        release_texture_slot(t->bump_texture);
        release_texture_slot(t->shade_texture);
        if (t->has_weapon) {
            // load_textures lets the weapon share the body's slots when the paths match. Those
            // slots were released just above and must not be returned twice.
            if (t->weapon_texture != t->texture)
                release_texture_slot(t->weapon_texture);
            if (t->weapon_bump_texture != t->bump_texture)
                release_texture_slot(t->weapon_bump_texture);
            if (t->weapon_shade_texture != t->shade_texture)
                release_texture_slot(t->weapon_shade_texture);
        }
    }
    for (SoundHandle *sound : t->sounds)
        if (sound)
            snd_free(sound);
    // These texts came from the keyword variables through copy_keywords and belong to the type.
    for (char *name : t->anim_names)
        std::free(name);
    for (char *speech : t->speech)
        std::free(speech);
    delete t;
}

// A failed load: the type goes, with what the read handed it.
bool refuse_type(CharacterType *t, const char *reason)
{
    // The message must come first, because release_type frees the path it prints. The type is not
    // in the list yet, so no node has to be removed.
    log_message("characters", "%s: character type not loaded (%s)", t->path, reason);
    release_type(t);
    return false;
}

// Moves the values read into the record. Animation names and speech texts change owner here: from
// now on release_type frees them, even if the load fails later.
void copy_keywords(CharacterType *t)
{
    t->gender = kw_gender;
    t->life = t->max_life = static_cast<float>(kw_vie);
    t->fired = kw_fired;
    t->attack_poses = kw_attackpose;
    t->sleeper = kw_sleep;
    t->parasite = kw_parasite;
    t->kind = kw_non_player;
    // A ghost starts at 0, every other character at -1.
    t->history_init = kw_ghost ? 0 : -1;
    t->friend_flag = kw_friend;
    t->draw = kw_draw;
    t->shadows = kw_shadows;
    t->weapon3 = kw_weapon3;
    t->scale = static_cast<float>(kw_scale);
    for (int k = 0; k < 3; k++)
        t->decal_weapon[k] = {kw_decal[k][0], kw_decal[k][1], kw_decal[k][2]};
    for (int i = 0; i < ANIM_COUNT; i++) {
        t->anim_names[i] = kw_anim_names[i];
        t->frame_counts[i] = kw_counts[i];
        t->anim_speeds[i] = kw_speeds[i];
    }
    t->anim_speed = static_cast<float>(kw_speed) * 0.8f * 0.0001f;
    t->plain_frame_names = kw_plain_names;
    // The count from the file is held between 0 and the array length, so readers can use it as a
    // loop bound. The loop below still takes over every text, whatever the count says, so that
    // each one is freed with the type.
    t->speech_count = kw_speech_nb < 0 ? 0 : (kw_speech_nb > CHAR_SPEECH_TEXTS ? CHAR_SPEECH_TEXTS : kw_speech_nb);
    for (int i = 0; i < CHAR_SPEECH_TEXTS; i++)
        t->speech[i] = kw_speech[i];
}

// Loads at most CHAR_SOUNDS sounds; a negative count loads none. With sound off, or where no file
// was named, the entry stays as it was, and release_type skips null entries.
void load_sounds(CharacterType *t)
{
    if (sound_on == 0)
        return;
    const int32_t count = kw_sound_nb > CHAR_SOUNDS ? CHAR_SOUNDS : kw_sound_nb;
    for (int32_t n = 0; n < count; n++)
        if (kw_sound_file[n])
            t->sounds[n] = snd_load(kw_sound_file[n], kw_sound_rate[n]);
}

void load_textures(CharacterType *t)
{
    t->bump_texture = make_normal_texture(kw_bump);
    make_colour_textures(kw_image, 0, &t->texture, &t->shade_texture);
    // Without a weapon model the weapon fields keep the -1 that char_load_type gave them.
    if (!kw_md2_w)
        return;
    // Equal paths share one slot instead of loading the image twice. release_type recognises the
    // sharing by comparing slot numbers.
    if (std::strcmp(or_empty(kw_bump_w), or_empty(kw_bump)) == 0)
        t->weapon_bump_texture = t->bump_texture;
    else
        t->weapon_bump_texture = make_normal_texture(kw_bump_w);
    if (std::strcmp(or_empty(kw_image_w), or_empty(kw_image)) == 0) {
        t->weapon_texture = t->texture;
        t->weapon_shade_texture = t->shade_texture;
    } else {
        // The weapon's shade copy is raised by 20, so its darkest parts do not go fully black; the
        // body uses a lift of 0.
        make_colour_textures(kw_image_w, 20, &t->weapon_texture, &t->weapon_shade_texture);
    }
}

// Grounding, column point, weapon, centring and the WEAPON3 sets.
bool load_models(CharacterType *t)
{
    // Returning false makes char_load_type refuse the type. Meshes already stored in the record by
    // then are destroyed by release_type.
    if (!kw_md2)
        return false;
    const float s = static_cast<float>(kw_scale) / 1000.0f;
    t->model = char_load_model(kw_md2, s, nullptr);
    if (!t->model)
        return false;
    t->smooth_model = smoothed_copy(t->model);

    const std::string stand = stand_frame_name(kw_anim_names[TYPE_ANIM_STAND], kw_plain_names);
    const int32_t stand_index = char_name_matches(t->model, stand.c_str());
    // After the shift by this value the lowest point of the STAND frame lies at y 0, which is
    // where char_center_frames looks for the feet.
    const float ground = lowest_point(t->model, stand_index);
    shift_frames(t->model, 0.0f, ground, 0.0f);
    // The smooth mesh takes the same shift to stay aligned with the model, but not when both are
    // one mesh, which would sink or rise twice.
    if (t->smooth_model != t->model && !char_low_detail)
        shift_frames(t->smooth_model, 0.0f, ground, 0.0f);

    // Column point: the top vertex of frame 0, and the lowest vertex in the
    // column within 0.2 of it (a model without frames: its vertices).
    const Mesh *m = t->model;
    auto position = [m](int32_t v) {
        if (m->frame_count > 0)
            return Vec3{m->frames[0][MESH_FRAME_FLOATS * v], m->frames[0][MESH_FRAME_FLOATS * v + 1],
                        m->frames[0][MESH_FRAME_FLOATS * v + 2]};
        return m->vertices[v].pos;
    };
    float top = 100000.0f;
    Vec3 top_point = {0.0f, 0.0f, 0.0f};
    for (int32_t v = 0; v < m->vertex_count; v++) {
        const Vec3 p = position(v);
        // y grows downwards, so the smallest y is the top. The strict comparison keeps the first
        // of several equally high vertices.
        if (p.y < top) {
            top = p.y;
            top_point = p;
        }
    }
    float lowest = -100000.0f;
    for (int32_t v = 0; v < m->vertex_count; v++) {
        const Vec3 p = position(v);
        // The top vertex is in its own column, so the result lies no higher than it. With the top
        // at x 0, y -2, a vertex at x 0.1, y 0 lowers the point to 0, while one at x 0.5 is
        // ignored.
        if (std::fabs(p.x - top_point.x) < 0.2f && std::fabs(p.z - top_point.z) < 0.2f)
            lowest = std::fmax(lowest, p.y);
    }
    t->column_point = {top_point.x, lowest, top_point.z};

    if (kw_md2_w) {
        t->weapon_model = char_load_model(kw_md2_w, s, nullptr);
        if (!t->weapon_model)
            return false;
        shift_frames(t->weapon_model, 0.0f, ground, 0.0f);
        shift_frames(t->weapon_model, kw_decal[0][0], kw_decal[0][1], kw_decal[0][2]);
        // Set after the weapon has loaded, since release_type and char_refresh_type_normals use
        // this flag to decide whether to touch weapon_model.
        t->has_weapon = 1;
    }
    t->model->size = max_vertex_dist_sq(t->model);
    char_center_frames(stand_index, t->model, t->smooth_model, t->weapon_model);

    // DECALWEAPON1 belongs to the main weapon, so the two alternative sets use the second and
    // third offsets.
    if (kw_weapon3) {
        load_alternative_set(kw_w1_md2, kw_w1_md2_w, kw_decal[1], stand_index, stand, &t->w1_smooth_model,
                             &t->w1_model, &t->w1_weapon_model);
        load_alternative_set(kw_w2_md2, kw_w2_md2_w, kw_decal[2], stand_index, stand, &t->w2_smooth_model,
                             &t->w2_model, &t->w2_weapon_model);
    }
    return true;
}

}  // namespace

// Reuses returned slots before advancing the counter. The range runs from CHAR_TEXTURE_FIRST up to
// but not including CHAR_TEXTURE_END; once it is used up the result is -1, which callers store as
// "no texture".
int32_t char_take_texture_slot()
{
    if (!released_texture_slots.empty()) {
        const int32_t slot = released_texture_slots.back();
        released_texture_slots.pop_back();
        return slot;
    }
    if (char_next_texture_slot >= CHAR_TEXTURE_END) {
        log_message("characters", "no character texture slot left (%d to %d are in use)", CHAR_TEXTURE_FIRST,
                    CHAR_TEXTURE_END - 1);
        return -1;
    }
    return char_next_texture_slot++;
}

// Writes at most three letters and a terminator: "hero.md2" gives "MD2" and "hero.jpeg" gives
// "JPE". A null path or one without a dot gives an empty text.
void file_extension_upper(const char *path, char out[4])
{
    out[0] = '\0';
    const char *dot = path ? std::strrchr(path, '.') : nullptr;
    if (!dot)
        return;
    int i = 0;
    // toupper is undefined for negative values, so the character is made unsigned first.
    for (const char *p = dot + 1; *p && i < 3; ++p)
        out[i++] = static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
    out[i] = '\0';
}

// Returns a mesh the caller owns, or null after a failure. MD2 files go to the binary loader;
// anything else is read as a model file, of which just the first object is used.
Mesh *char_load_model(const char *path, float scale, const int32_t *left_out)
{
    char extension[4];
    file_extension_upper(path, extension);
    if (std::strcmp(extension, "MD2") == 0) {
        const int32_t none[] = {-1};
        return char_load_binary_model(path, scale, left_out ? left_out : none);
    }
    Model model;
    if (!model_load(&model, path)) {
        log_message("characters", "%s: the model file cannot be loaded", path);
        return nullptr;
    }
    ModelObject *first = model.objects.first;
    model.objects.cursor = first;
    // The mesh is cloned because the next line frees the model's objects, including the original.
    Mesh *mesh = first && first->mesh ? mesh_clone(first->mesh) : nullptr;
    model_free_objects(&model);
    if (!mesh) {
        log_message("characters", "%s: the model file holds no object", path);
        return nullptr;
    }
    // Model files get an extra factor of 20: with a scale of 1.0 a coordinate of 0.5 becomes 10.
    const float s = scale * 20.0f;
    for (int32_t v = 0; v < mesh->vertex_count; v++) {
        Vec3 &p = mesh->vertices[v].pos;
        p = {p.x * s, p.y * s, p.z * s};
    }
    // Frames hold their own positions and need the same scaling. Only the first three floats of
    // each entry are coordinates; normals are computed afresh below.
    for (int32_t f = 0; f < mesh->frame_count; f++)
        for (int32_t v = 0; v < mesh->vertex_count; v++)
            for (int k = 0; k < 3; k++)
                mesh->frames[f][MESH_FRAME_FLOATS * v + k] *= s;
    mesh_compute_normals_all(mesh);
    return mesh;
}

// Shifts each frame in x and z so that the average foot position lies over the origin, which
// removes sideways drift from the animation. The model must already be grounded and have its size
// set. Feet are chosen once, in the STAND frame, and the same vertices are followed through all
// frames.
void char_center_frames(int32_t stand_frame, Mesh *model, Mesh *smooth, Mesh *weapon)
{
    if (!model || model->frame_count <= 0)
        return;
    if (stand_frame < 0 || stand_frame >= model->frame_count)
        stand_frame = 0;
    if (!smooth)
        smooth = model;
    // A size of 4 (a reach of 2 units) gives 0.04: vertices within that height of y 0 count as
    // feet.
    const float threshold = 0.01f * model->size;
    const float *stand = model->frames[stand_frame];
    int32_t feet = 0;
    for (int32_t v = 0; v < model->vertex_count; v++) {
        const bool foot = std::fabs(stand[MESH_FRAME_FLOATS * v + 1]) < threshold;
        model->vertices[v].mark = foot ? 1 : 0;
        feet += foot ? 1 : 0;
    }
    // Without any foot vertex there is no average to take, and the division below would be by
    // zero, so no frame is shifted.
    for (int32_t f = 0; f < smooth->frame_count && feet > 0; f++) {
        if (f >= model->frame_count)
            break;
        float cx = 0.0f, cz = 0.0f;
        for (int32_t v = 0; v < model->vertex_count; v++)
            if (model->vertices[v].mark) {
                // The average is finished before any mesh moves, as shifting changes these same
                // frames. Two feet at x 1 and x 3 give cx 2 and end up at -1 and 1.
                cx += model->frames[f][MESH_FRAME_FLOATS * v];
                cz += model->frames[f][MESH_FRAME_FLOATS * v + 2];
            }
        cx /= static_cast<float>(feet);
        cz /= static_cast<float>(feet);
        auto shift = [&](Mesh *mesh) {
            // A weapon may be absent or have fewer frames than the body; it is then left alone for
            // this frame.
            if (!mesh || f >= mesh->frame_count)
                return;
            for (int32_t v = 0; v < mesh->vertex_count; v++) {
                mesh->frames[f][MESH_FRAME_FLOATS * v] -= cx;
                mesh->frames[f][MESH_FRAME_FLOATS * v + 2] -= cz;
            }
        };
        shift(smooth);
        // One mesh in both roles must be shifted once.
        if (model != smooth)
            shift(model);
        shift(weapon);
    }
    model->has_uv2 = 0;
    smooth->has_uv2 = 0;
    if (weapon)
        weapon->has_uv2 = 0;
}

// Compares paths exactly, so another spelling of the same path counts as a different type. On
// success the list's cursor is left on the node found.
CharacterType *char_find_type(const char *path)
{
    if (!path)
        return nullptr;
    for (ListNode<CharacterType *> *node = character_type_list.first; node; node = node->next) {
        character_type_list.cursor = node;
        if (std::strcmp(node->value->path, path) == 0)
            return node->value;
    }
    return nullptr;
}

// Returns true at once for a path already loaded. Otherwise the type is built completely before it
// joins the list, so a search cannot meet a half-loaded one.
bool char_load_type(const char *path)
{
    if (char_find_type(path))
        return true;
    if (!path || !file_exists(path)) {
        log_message("characters", "%s: the character file cannot be opened", path ? path : "(null)");
        return false;
    }
    CharacterType *t = new CharacterType();
    script_program_init(&t->program);
    t->path = strdup(path);
    // These must be -1 before anything can fail: release_type hands them to release_texture_slot,
    // which would take any other number as a slot to give back.
    t->texture = t->weapon_texture = t->bump_texture = t->weapon_bump_texture = t->shade_texture =
        t->weapon_shade_texture = -1;

    reset_keywords();
    // Remembers the kept pointers from before the read. A pointer that differs afterwards was
    // replaced by the new file, and its old text is then freed; unchanged ones stay in use.
    char *kept_before[KEPT_TEXT_COUNT];
    for (size_t i = 0; i < KEPT_TEXT_COUNT; i++)
        kept_before[i] = *kept_texts[i];
    script_compile_summary_reset();
    // The PROG row has no destination in the table, so the program's target has to be set before
    // the file is read.
    script_compile_target = &t->program;
    defs_read_file(character_definition_keywords, path);
    for (size_t i = 0; i < KEPT_TEXT_COUNT; i++)
        if (*kept_texts[i] != kept_before[i])
            std::free(kept_before[i]);
    // A program that does not link has no code to run: it is dropped, and
    // the character runs no script.
    if (!script_link_program(&t->program, character_script_symbols, character_this_fields)) {
        const char *reasons = script_compile_summary.text;
        log_message("characters", "%s: the character program does not link; the character runs no script%s%s", path,
                    reasons[0] ? ": " : "", reasons);
        script_free_program(&t->program);
    }

    // This must precede the loads: t->kind decides whether textures and models are wanted, and
    // refuse_type frees the texts through the record.
    copy_keywords(t);
    load_sounds(t);
    if (t->kind != CHAR_KIND_NO_MODEL) {
        load_textures(t);
        if (!load_models(t))
            return refuse_type(t, "its model does not load");
    }
    char_type_list_append(t);
    return true;
}

void char_free_types()
{
    // release_type deletes the record but not the list node, so node->next is still valid; the
    // nodes go with list_clear.
    for (ListNode<CharacterType *> *node = character_type_list.first; node; node = node->next)
        release_type(node->value);
    list_clear(&character_type_list);
    // The pointers are cleared after freeing, so a later load does not use or free the old texts
    // again.
    for (char **text : kept_texts) {
        std::free(*text);
        *text = nullptr;
    }
    // Not among the kept texts, so it needs its own free.
    std::free(kw_md2_w);
    kw_md2_w = nullptr;
}

// Releases everything but the player types, whose records stay in the list.
void char_free_nonplayer_types()
{
    ListNode<CharacterType *> *node = character_type_list.first;
    while (node) {
        // The removal works on the cursor, so it must stand on this node first. The call returns
        // the node to go on with, since the current one is gone.
        character_type_list.cursor = node;
        if (node->value->kind != CHAR_KIND_PLAYER) {
            release_type(node->value);
            node = char_type_list_remove_current();
        } else {
            node = node->next;
        }
    }
}

// Recomputes the normals of a type's main meshes, unpacking each mesh first. Null types, player
// types and types without a model are passed over.
void char_refresh_type_normals(CharacterType *t)
{
    if (!t || t->kind == CHAR_KIND_PLAYER || t->kind == CHAR_KIND_NO_MODEL)
        return;
    auto refresh = [](Mesh *mesh) {
        if (!mesh)
            return;
        mesh_unpack(mesh);
        mesh_compute_normals_all(mesh);
    };
    refresh(t->model);
    // Skipped when both names mean the same mesh, which was refreshed just above.
    if (t->smooth_model != t->model && !char_low_detail)
        refresh(t->smooth_model);
    if (t->has_weapon)
        refresh(t->weapon_model);
}
