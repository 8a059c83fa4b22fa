// Bone trees: construction, queries, the bone block reader and the matrix
// composition.
#include "geometry/skeleton.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/log.h"
#include "geometry/mesh.h"

namespace {

// One link record of the bone block: child count, parent id (-1 for the root)
// and 16 child ids (-1 where there is none).
struct BoneLink {
    // One record is 1 + 1 + 16 words of 4 bytes, 72 bytes in all, which is why BoneArrays::read
    // asks for count * 18 words. Entries of children from child_count on are neither checked nor
    // followed.
    int32_t child_count;
    int32_t parent;
    int32_t children[SKEL_MAX_CHILDREN];
};
static_assert(sizeof(BoneLink) == 72, "a link record is 72 bytes in the file");
// The per-id arrays are read straight into these records, on a little-endian host.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "bone blocks are little-endian");
// read_words fills these types by word count, 3 per Vec3, 4 per Quaternion and 16 per Matrix4.
// Padding in one of them would shift every record after the first.
static_assert(sizeof(Vec3) == 12 && sizeof(Quaternion) == 16 && sizeof(Matrix4) == 64, "packed float records");

// Little-endian int32 and float arrays; the file is read in blocks.
bool read_words(FILE *file, void *out, size_t words) {
    if (words == 0) return true;
    // fread counts whole 4-byte units, so an end of file in the middle of a word is a failure just
    // like a missing word or a read error.
    if (fread(out, 4, words, file) != words) return false;
    static_assert(sizeof(float) == 4 && sizeof(int32_t) == 4, "32-bit words");
    return true;
}

// The per-id arrays of a bone block.
struct BoneArrays {
    std::vector<Vec3> position, angles, extra, scale;
    std::vector<Quaternion> rotation;
    std::vector<BoneLink> links;
    std::vector<Vec3> position_keys, angle_keys, scale_keys;  // 128 per bone
    std::vector<Quaternion> rotation_keys;

    bool read(FILE *file, int32_t n, bool short_layout) {
        // With the largest count of 64 bones, keys is 64 * 128 = 8192 entries per track. The
        // entries of bone i start at i * 128.
        size_t count = size_t(n), keys = count * SKEL_KEY_COUNT;
        position.resize(count);
        angles.resize(count);
        // The four arrays that the short layout lacks are filled with neutral values here, so
        // skel_load can copy all arrays the same way whichever layout was read.
        extra.assign(count, Vec3{0, 0, 0});
        scale.assign(count, Vec3{1, 1, 1});
        rotation.resize(count);
        links.resize(count);
        position_keys.resize(keys);
        angle_keys.assign(keys, Vec3{0, 0, 0});
        scale_keys.assign(keys, Vec3{1, 1, 1});
        rotation_keys.resize(keys);
        // The && chain runs left to right and so spells out the order of the arrays in the file.
        // It stops at the first short read, leaving the later arrays at their initial values.
        return read_words(file, position.data(), count * 3) && read_words(file, angles.data(), count * 3) &&
               (short_layout || (read_words(file, extra.data(), count * 3) && read_words(file, scale.data(), count * 3))) &&
               read_words(file, rotation.data(), count * 4) && read_words(file, links.data(), count * 18) &&
               read_words(file, position_keys.data(), keys * 3) &&
               (short_layout ||
                (read_words(file, angle_keys.data(), keys * 3) && read_words(file, scale_keys.data(), keys * 3))) &&
               read_words(file, rotation_keys.data(), keys * 4);
    }
};

bool id_valid(int32_t id, int32_t n) { return id >= 0 && id < n; }

// The link records must describe one tree over all bones: one root, every
// parent and child id in range, each child listed under the bone that its
// record names as parent, and every bone reachable from the root.
const char *check_links(const std::vector<BoneLink> &links, int32_t n) {
    int32_t roots = 0;
    for (int32_t i = 0; i < n; i++) {
        const BoneLink &link = links[size_t(i)];
        // This pass covers every record before the next one starts, because the later loops use
        // child_count as a bound on children and parent as an index into links.
        if (link.child_count < 0 || link.child_count > SKEL_MAX_CHILDREN) return "child count outside 0..16";
        if (link.parent == -1)
            roots++;
        else if (!id_valid(link.parent, n) || link.parent == i)
            return "parent id out of range";
    }
    for (int32_t i = 0; i < n; i++) {
        const BoneLink &link = links[size_t(i)];
        for (int32_t k = 0; k < link.child_count; k++) {
            int32_t child = link.children[k];
            if (!id_valid(child, n) || child == i) return "child id out of range";
            // A child listed twice under its own parent passes this test. The repeat does no harm,
            // since skel_add_child refuses a node that is already among the children.
            if (links[size_t(child)].parent != i) return "child listed under a bone that is not its parent";
        }
    }
    if (roots != 1) return "not exactly one root bone";
    for (int32_t i = 0; i < n; i++) {
        int32_t parent = links[size_t(i)].parent;
        if (parent == -1) continue;
        const BoneLink &p = links[size_t(parent)];
        bool listed = false;
        for (int32_t k = 0; k < p.child_count && !listed; k++) listed = p.children[k] == i;
        if (!listed) return "bone missing from its parent's children";
    }
    // The tests above look at single links, so a detached ring still gets here. Take three bones
    // where 0 is a childless root and 1 and 2 name each other as parent and child: every link
    // agrees, and only the count_tree call in skel_load, which finds 1 bone instead of 3, rejects
    // the block.
    return nullptr;
}

// limit is the budget of nodes still allowed, and each child gets what its parent and earlier
// siblings have left. For a chain of 3 bones and limit 3 the calls run with 3, 2 and 1 and return
// 3, 2 and 1. Once the budget is used up the recursion stops descending, so it ends even on a
// ring.
int32_t count_tree(const BoneNode *node, int32_t limit) {
    if (limit <= 0) return 1;  // more nodes than bones: a cycle; the caller sees the excess
    int32_t total = 1;
    for (int32_t k = 0; k < node->child_count; k++) total += count_tree(node->children[k], limit - total);
    return total;
}

void fail_report(bool *ok, const char *what) {
    log_message("geometry", "skel_load: %s", what);
    if (ok) *ok = false;
}

}  // namespace

// Overwrites the parent and child pointers without deleting what they pointed to, so a node that
// still owns a subtree must not be passed. The fitted shape (length, radii, axis) is left as it
// was.
BoneNode *skel_bone_init(BoneNode *node, int32_t id) {
    node->id = id;
    node->position = {0, 0, 0};
    node->rotation = {1, 0, 0, 0};
    node->angles = {0, 0, 0};
    node->scale = {1, 1, 1};
    node->extra = {0, 0, 0};
    node->rest_position = {0, 0, 0};
    node->rest_rotation = {1, 0, 0, 0};
    node->rest_angles = {0, 0, 0};
    node->rest_scale = {1, 1, 1};
    node->rest_extra = {0, 0, 0};
    node->flag = 0;
    for (int k = 0; k < SKEL_KEY_COUNT; k++) {
        node->rotation_keys[k] = {1, 0, 0, 0};
        node->position_keys[k] = {0, 0, 0};
        node->angle_keys[k] = {0, 0, 0};
        node->scale_keys[k] = {1, 1, 1};
    }
    node->parent = nullptr;
    for (BoneNode *&child : node->children) child = nullptr;
    node->child_count = 0;
    return node;
}

// The caller owns the node until it becomes part of a tree that skel_free_tree or skel_release
// deletes.
BoneNode *skel_bone_new(int32_t id) { return skel_bone_init(new BoneNode(), id); }

void skel_find_bone(const Skeleton *skeleton, BoneNode *node, BoneNode **out, int32_t id) {
    if (!node) return;
    if (node->id == id) {
        *out = node;
        // This ends one branch only; the loops of the callers go on through the siblings. A caller
        // that needs to know whether the id exists has to set *out to null first.
        return;
    }
    for (int32_t k = 0; k < node->child_count; k++) skel_find_bone(skeleton, node->children[k], out, id);
}

void skel_max_bone_id(const BoneNode *node, int32_t *n) {
    if (!node) return;
    // *n only ever rises, so the caller sets the starting value. From 0, a tree with the ids 0, 2
    // and 5 gives 6, the table size that makes id 5 a valid index.
    if (node->id + 1 > *n) *n = node->id + 1;
    for (int32_t k = 0; k < node->child_count; k++) skel_max_bone_id(node->children[k], n);
}

bool skel_add_child(BoneNode *node, BoneNode *child) {
    if (!node || !child || child == node) return false;
    // A repeated child is refused without a log line. Linking it twice would make skel_free_tree
    // delete it twice.
    for (int32_t k = 0; k < node->child_count; k++)
        if (node->children[k] == child) return false;
    if (node->child_count >= SKEL_MAX_CHILDREN) {
        log_message("geometry", "skel_add_child: bone %d already has %d children", node->id, SKEL_MAX_CHILDREN);
        return false;
    }
    node->children[node->child_count++] = child;
    return true;
}

void skel_free_tree(BoneNode *node) {
    if (!node) return;
    // The children go first because their pointers are stored in the node itself. The entry in the
    // parent of the topmost node is not cleared, so a caller that frees part of a tree has to
    // unlink it there.
    for (int32_t k = 0; k < node->child_count; k++) skel_free_tree(node->children[k]);
    delete node;
}

void skel_release(Skeleton *skeleton) {
    skel_free_tree(skeleton->root);
    // Nulling the pointers makes a second release harmless, as deleting null does nothing.
    skeleton->root = nullptr;
    delete[] skeleton->bone_matrices;
    delete[] skeleton->file_matrices;
    skeleton->bone_matrices = nullptr;
    skeleton->file_matrices = nullptr;
    skeleton->bone_count = 0;
}

// The result is not a success flag: a sound block whose bound word is not 1 returns false with *ok
// true. Nothing is written to the skeleton until the whole block has been read and checked, which
// is what keeps it empty on failure.
bool skel_load(Skeleton *skeleton, FILE *file, int32_t version, bool *ok) {
    if (ok) *ok = true;
    // The eight words are the bone count, the bound flag, three floats of position and three
    // floats of angles.
    int32_t header[8];
    if (!read_words(file, header, 8)) {
        fail_report(ok, "bone block truncated");
        return false;
    }
    int32_t n = header[0];
    // This has to come before the arrays are sized: a negative count cast to size_t would ask for
    // an enormous allocation.
    if (n < 1 || n > SKEL_MAX_BONES) {
        log_message("geometry", "skel_load: %d bones (1 to %d)", n, SKEL_MAX_BONES);
        if (ok) *ok = false;
        return false;
    }
    BoneArrays arrays;
    std::vector<Matrix4> matrices(static_cast<size_t>(n));
    if (!arrays.read(file, n, version == SKEL_VERSION_SHORT) || !read_words(file, matrices.data(), size_t(n) * 16)) {
        fail_report(ok, "bone block truncated");
        return false;
    }
    if (const char *what = check_links(arrays.links, n)) {
        fail_report(ok, what);
        return false;
    }
    // All nodes exist before any is linked, because a record may name a parent or child with a
    // higher id than its own. The index in this list is the bone id.
    std::vector<BoneNode *> nodes(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; i++) nodes[size_t(i)] = skel_bone_new(i);
    BoneNode *root = nullptr;
    for (int32_t i = 0; i < n; i++) {
        BoneNode *node = nodes[size_t(i)];
        const BoneLink &link = arrays.links[size_t(i)];
        if (link.parent == -1)
            root = node;
        else
            node->parent = nodes[size_t(link.parent)];
        for (int32_t k = 0; k < link.child_count; k++) skel_add_child(node, nodes[size_t(link.children[k])]);
        node->position = arrays.position[size_t(i)];
        node->angles = arrays.angles[size_t(i)];
        node->extra = arrays.extra[size_t(i)];
        node->scale = arrays.scale[size_t(i)];
        node->rotation = arrays.rotation[size_t(i)];
        size_t first = size_t(i) * SKEL_KEY_COUNT;
        for (int k = 0; k < SKEL_KEY_COUNT; k++) {
            node->position_keys[k] = arrays.position_keys[first + size_t(k)];
            node->angle_keys[k] = arrays.angle_keys[first + size_t(k)];
            node->scale_keys[k] = arrays.scale_keys[first + size_t(k)];
            node->rotation_keys[k] = arrays.rotation_keys[first + size_t(k)];
        }
    }
    // Parent cycles away from the root leave bones that the root cannot reach.
    if (count_tree(root, n) != n) {
        // The nodes are deleted through the flat list, since skel_free_tree from the root would
        // miss the very bones that made the count fall short.
        for (BoneNode *node : nodes) delete node;
        fail_report(ok, "bones unreachable from the root");
        return false;
    }
    // From here on nothing fails, and the tree belongs to the skeleton.
    skeleton->root = root;
    skeleton->bone_count = n;
    skeleton->bound = header[1];
    // The words were read as integers but hold floats, so their bits are copied; an assignment
    // would convert the integer value instead.
    memcpy(&skeleton->position, &header[2], 12);
    memcpy(&skeleton->angles, &header[5], 12);
    skeleton->file_matrices = new Matrix4[size_t(n)];
    skeleton->bone_matrices = new Matrix4[size_t(n)];
    for (int32_t i = 0; i < n; i++) {
        skeleton->file_matrices[i] = matrices[size_t(i)];
        // Until skel_compose_matrices runs, each bone matrix is the identity and leaves points
        // where they are.
        mat4_identity(&skeleton->bone_matrices[i]);
    }
    return skeleton->bound == 1;
}

void skel_compose_matrices_root(Skeleton *skeleton) {
    Matrix4 identity;
    mat4_identity(&identity);
    // With the identity as parent, the matrix of the root is just its own turn about its pivot.
    skel_compose_matrices(skeleton, skeleton->root, &identity);
}

void skel_compose_matrices(Skeleton *skeleton, const BoneNode *node, const Matrix4 *parent) {
    if (!node) return;
    const Vec3 &p = node->position;
    Matrix4 local;
    mat4_identity(&local);
    // The two translations bracket the rotations so that the bone turns about its pivot. Pivots
    // are therefore not relative to the parent bone: with pivot (0, 2, 0) and no rotation the
    // translations cancel, the local matrix is the identity and the bone simply follows its
    // parent.
    mat4_translate(&local, -p.x, -p.y, -p.z);
    mat4_rotate_euler_deg(&local, node->angles.x, node->angles.y, node->angles.z);
    mat4_from_quat(&local, node->rotation.w, node->rotation.x, node->rotation.y, node->rotation.z);
    mat4_translate(&local, p.x, p.y, p.z);
    Matrix4 world;
    mat4_multiply(&local, parent, &world);
    // A node whose id lies outside the table is not stored, but its matrix still reaches its
    // children through world.
    if (skeleton->bone_matrices && id_valid(node->id, skeleton->bone_count)) skeleton->bone_matrices[node->id] = world;
    for (int32_t k = 0; k < node->child_count; k++) skel_compose_matrices(skeleton, node->children[k], &world);
}

// Expects bone_matrices to be composed from the current pose. A second call without composing
// again would move the pivots twice.
void skel_apply_bone_matrices(Skeleton *skeleton, BoneNode *node) {
    if (!node) return;
    if (skeleton->bone_matrices && id_valid(node->id, skeleton->bone_count))
        node->position = mesh_transform_point(skeleton->bone_matrices[node->id], node->position);
    // The matrices already contained these rotations. Left in place, they would be applied a
    // second time by the next composition.
    node->angles = {0, 0, 0};
    node->rotation = {1, 0, 0, 0};
    for (int32_t k = 0; k < node->child_count; k++) skel_apply_bone_matrices(skeleton, node->children[k]);
}

void skel_transform_tree(Skeleton *skeleton, const Matrix4 *matrix, BoneNode *node) {
    if (!node) return;
    // Only pivots change here; the composed matrices still describe the old pivots until
    // skel_compose_matrices runs again.
    node->position = mesh_transform_point(*matrix, node->position);
    for (int32_t k = 0; k < node->child_count; k++) skel_transform_tree(skeleton, matrix, node->children[k]);
}
