// Bone hierarchies: the bone block reader in its two layouts, the tree
// queries, the matrix composition around pivots, and the rejection of blocks
// whose counts or links do not form one tree.
#include "geometry/skeleton.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/writers/model_writer.h"

namespace {

// Loads a bone block through a FILE, as the scene reader does.
bool load_block(Skeleton *skeleton, const std::string &block, int32_t version, bool *ok) {
    // The result is the block's bound flag, not success: whether the block was accepted is told by
    // ok alone. If no temporary file can be made, ok stays as the caller set it.
    FILE *file = tmpfile();
    EXPECT_NE(file, nullptr);
    if (!file) return false;
    fwrite(block.data(), 1, block.size(), file);
    // After the write the position is at the end of the file, and C requires a repositioning
    // before a stream switches from writing to reading.
    rewind(file);
    bool bound = skel_load(skeleton, file, version, ok);
    fclose(file);
    return bound;
}

// The point is a row vector multiplied from the left, so the translation sits in elements 12 to
// 14. The fourth column is ignored, which is right for rotations, scalings and shifts.
Vec3 apply(const Matrix4 &m, Vec3 p) {
    return {p.x * m.m[0] + p.y * m.m[4] + p.z * m.m[8] + m.m[12], p.x * m.m[1] + p.y * m.m[5] + p.z * m.m[9] + m.m[13],
            p.x * m.m[2] + p.y * m.m[6] + p.z * m.m[10] + m.m[14]};
}

void expect_near(Vec3 a, Vec3 b) {
    EXPECT_NEAR(a.x, b.x, 1e-5);
    EXPECT_NEAR(a.y, b.y, 1e-5);
    EXPECT_NEAR(a.z, b.z, 1e-5);
}

// Bone 0 holds bone 1, which holds bone 2, with pivots at x = 0, 1 and 2. Every link is written
// from both ends, as child and as parent, because the reader rejects blocks in which the two
// disagree.
std::vector<TestBone> chain_of_three() {
    std::vector<TestBone> bones(3);
    bones[0].children = {1};
    bones[1].parent = 0;
    bones[1].children = {2};
    bones[2].parent = 1;
    bones[1].position[0] = 1;
    bones[2].position[0] = 2;
    return bones;
}

TEST(SkeletonLoad, SingleBoneIsARootWithoutChildren) {
    for (int32_t bound : {0, 1}) {
        Skeleton skeleton;
        bool ok = false;
        // With bound 0 the call returns false although the load succeeds, which is why ok is
        // checked separately.
        EXPECT_EQ(load_block(&skeleton, bone_block({TestBone{}}, 1002, bound), 1002, &ok), bound == 1);
        ASSERT_TRUE(ok);
        ASSERT_NE(skeleton.root, nullptr);
        EXPECT_EQ(skeleton.root->id, 0);
        EXPECT_EQ(skeleton.root->child_count, 0);
        EXPECT_EQ(skeleton.root->parent, nullptr);
        EXPECT_EQ(skeleton.bone_count, 1);
        EXPECT_EQ(skeleton.bound, bound);
        // The expected header values are the ones the writer puts into every block when it is
        // given none.
        EXPECT_EQ(skeleton.position.y, 2.0f);
        EXPECT_EQ(skeleton.angles.z, 30.0f);
        EXPECT_EQ(skeleton.file_matrices[0].m[15], 15.0f);
        skel_release(&skeleton);
        EXPECT_EQ(skeleton.root, nullptr);
    }
}

TEST(SkeletonLoad, ShortAndFullLayouts) {
    std::vector<TestBone> bones = chain_of_three();
    // None of these values is the default, so a field that is skipped or read from the wrong place
    // cannot pass by accident.
    for (TestBone &b : bones) {
        b.extra[1] = 4;
        b.scale[2] = 3;
        b.key_value = 7;
        // The file stores the scalar part of a quaternion first: element 3 comes back as
        // rotation.z below, so the order is w, x, y, z.
        b.rotation[0] = 0;
        b.rotation[3] = 1;
    }
    for (int32_t version : {0, 1001, 1002}) {
        SCOPED_TRACE(version);
        Skeleton skeleton;
        bool ok = false;
        load_block(&skeleton, bone_block(bones, version), version, &ok);
        ASSERT_TRUE(ok);
        // Only 1001 is the short layout; 0 is read like 1002. The short one lacks the extra
        // vector, the scale, the angle keys and the scale keys, which then take neutral values: 0
        // for the extra vector and the angles, 1 for the scales.
        bool full = version != 1001;
        for (int32_t id = 0; id < 3; id++) {
            BoneNode *node = nullptr;
            // The result goes through a pointer that is written only when the id is found, so it
            // has to start as null for the check below to mean anything.
            skel_find_bone(&skeleton, skeleton.root, &node, id);
            ASSERT_NE(node, nullptr);
            EXPECT_EQ(node->extra.y, full ? 4.0f : 0.0f);
            EXPECT_EQ(node->scale.z, full ? 3.0f : 1.0f);
            EXPECT_EQ(node->scale.x, 1.0f);
            EXPECT_EQ(node->rotation.z, 1.0f);
            // The keys are sampled at different indices in each track, so a track read at a
            // shifted position is likely to hit a foreign value.
            EXPECT_EQ(node->position_keys[127].y, 7.0f);
            EXPECT_EQ(node->rotation_keys[0].w, 7.0f);
            EXPECT_EQ(node->angle_keys[5].x, full ? 7.0f : 0.0f);
            EXPECT_EQ(node->scale_keys[64].z, full ? 7.0f : 1.0f);
            EXPECT_EQ(node->rest_scale.x, 1.0f);  // rest values are not stored in the file
        }
        // The file matrices come after everything else in both layouts.
        EXPECT_EQ(skeleton.file_matrices[2].m[3], 203.0f);
        // Released inside the loop, as each version loads a skeleton of its own.
        skel_release(&skeleton);
    }
}

TEST(SkeletonLoad, ChainOfThree) {
    Skeleton skeleton;
    bool ok = false;
    load_block(&skeleton, bone_block(chain_of_three(), 1002), 1002, &ok);
    ASSERT_TRUE(ok);
    BoneNode *b0 = skeleton.root;
    ASSERT_EQ(b0->id, 0);
    ASSERT_EQ(b0->child_count, 1);
    BoneNode *b1 = b0->children[0];
    ASSERT_EQ(b1->id, 1);
    EXPECT_EQ(b1->parent, b0);
    ASSERT_EQ(b1->child_count, 1);
    BoneNode *b2 = b1->children[0];
    EXPECT_EQ(b2->id, 2);
    EXPECT_EQ(b2->parent, b1);
    EXPECT_EQ(b2->child_count, 0);
    EXPECT_EQ(b2->position.x, 2.0f);
    int32_t n = 0;
    // Despite its name this gives one more than the highest id: ids 0 to 2 give 3, which is the
    // size an array indexed by id needs.
    skel_max_bone_id(b0, &n);
    EXPECT_EQ(n, 3);
    // Starts at a real bone instead of null, so that both clearing and overwriting it would be
    // noticed.
    BoneNode *missing = b2;
    skel_find_bone(&skeleton, b0, &missing, 9);
    EXPECT_EQ(missing, b2);  // left alone when no bone has the id
    skel_release(&skeleton);
}

TEST(SkeletonCompose, PivotStaysUnderRotationAboutIt) {
    // Bone at pivot (1, 0, 0) turned 90 degrees about y, once by its Euler
    // angles and once by its quaternion.
    for (bool by_quaternion : {false, true}) {
        SCOPED_TRACE(by_quaternion);
        Skeleton skeleton;
        skeleton.root = skel_bone_new(0);
        skeleton.bone_count = 1;
        // Composition writes each bone's matrix into this array at the bone's id. Loading a block
        // provides the array; a skeleton built by hand has to bring its own.
        skeleton.bone_matrices = new Matrix4[1];
        skeleton.root->position = {1, 0, 0};
        // A quaternion holds the half angle: for 90 degrees about y, w = cos 45 and y = sin 45,
        // both 0.7071. The two ways must give the same turn.
        if (by_quaternion)
            skeleton.root->rotation = {0.70710678f, 0, 0.70710678f, 0};
        else
            skeleton.root->angles = {0, 90, 0};
        skel_compose_matrices_root(&skeleton);
        const Matrix4 &m = skeleton.bone_matrices[0];
        // The bone's matrix shifts the pivot to the origin, turns, and shifts back, so the pivot
        // itself does not move. A turn about the origin would carry (1, 0, 0) away.
        expect_near(apply(m, {1, 0, 0}), {1, 0, 0});
        // A point one unit beyond the pivot swings a quarter turn around it.
        Vec3 swung = apply(m, {2, 0, 0});
        // (2, 0, 0) lies (1, 0, 0) from the pivot. The turn makes that (0, 0, 1) or (0, 0, -1),
        // and adding the pivot back gives x = 1 and |z| = 1. The direction of the turn is left
        // open.
        EXPECT_NEAR(swung.x, 1.0f, 1e-5);
        EXPECT_NEAR(std::fabs(swung.z), 1.0f, 1e-5);
        skel_release(&skeleton);
    }
}

TEST(SkeletonCompose, ChildrenInheritTheParentMatrix) {
    Skeleton skeleton;
    bool ok = false;
    load_block(&skeleton, bone_block(chain_of_three(), 1002), 1002, &ok);
    ASSERT_TRUE(ok);
    skeleton.root->angles = {0, 90, 0};  // root pivot at the origin
    skel_compose_matrices_root(&skeleton);
    // Bone 2's own matrix is the identity, so it carries the root's rotation.
    expect_near(apply(skeleton.bone_matrices[2], {2, 0, 0}), apply(skeleton.bone_matrices[0], {2, 0, 0}));
    // Moves the pivots to where the composed matrices put them and then resets the angles and
    // rotations. Without the reset, composing again would apply the same turn a second time.
    skel_apply_bone_matrices(&skeleton, skeleton.root);
    BoneNode *b2 = skeleton.root->children[0]->children[0];
    // The root's quarter turn about y takes the pivot (2, 0, 0) to (0, 0, 2) or (0, 0, -2).
    EXPECT_NEAR(b2->position.x, 0.0f, 1e-5);
    EXPECT_NEAR(std::fabs(b2->position.z), 2.0f, 1e-5);
    EXPECT_EQ(skeleton.root->angles.y, 0.0f);
    EXPECT_EQ(skeleton.root->rotation.w, 1.0f);

    Matrix4 shift;
    mat4_identity(&shift);
    mat4_translate(&shift, 0, 5, 0);
    // Each bone is transformed once by the same matrix. Bone 2 rises by 5 and not by 15, so the
    // shift does not add up along the chain.
    skel_transform_tree(&skeleton, &shift, skeleton.root);
    EXPECT_NEAR(b2->position.y, 5.0f, 1e-5);
    EXPECT_NEAR(skeleton.root->position.y, 5.0f, 1e-5);
    skel_release(&skeleton);
}

TEST(SkeletonTree, AddChildKeepsOneEntryAndSixteenAtMost) {
    BoneNode *parent = skel_bone_new(0);
    BoneNode *child = skel_bone_new(1);
    EXPECT_TRUE(skel_add_child(parent, child));
    EXPECT_FALSE(skel_add_child(parent, child));
    // A bone can never be its own child; such a loop would keep any walk down the tree from
    // ending.
    EXPECT_FALSE(skel_add_child(parent, parent));
    EXPECT_EQ(parent->child_count, 1);
    EXPECT_EQ(child->parent, nullptr);  // the parent link is the caller's
    // Ids 2 to 16 are 15 more children, which with the first make the 16 that a bone can hold.
    for (int i = 2; i <= 16; i++) EXPECT_TRUE(skel_add_child(parent, skel_bone_new(i)));
    BoneNode *extra = skel_bone_new(17);
    EXPECT_FALSE(skel_add_child(parent, extra));
    EXPECT_EQ(parent->child_count, 16);
    // A refused child is not taken over, so the caller still owns it. The 16 accepted ones go with
    // their parent in skel_free_tree.
    delete extra;
    skel_free_tree(parent);
}

TEST(SkeletonLoad, MalformedBlocksAreRejected) {
    // Takes the bones by value, so each case starts from the intact chain and carries only its own
    // damage.
    auto edit = [](std::vector<TestBone> bones, auto &&change) {
        change(bones);
        return bones;
    };
    std::vector<TestBone> chain = chain_of_three();
    std::string good = bone_block(chain, 1002);
    std::vector<TestBone> many(65);
    for (int i = 1; i < 65; i++) many[size_t(i)].parent = 0;
    struct Case {
        const char *what;
        std::string block;
    } cases[] = {
        {"no bones", bone_block({}, 1002)},
        {"negative bone count", bone_block({}, 1002, 0, -1)},
        {"65 bones", bone_block(many, 1002)},
        {"truncated keys", good.substr(0, good.size() - 3000)},
        {"truncated header", good.substr(0, 20)},
        {"empty", ""},
        {"parent id out of range", bone_block(edit(chain, [](auto &b) { b[2].parent = 3; }), 1002)},
        {"own parent", bone_block(edit(chain, [](auto &b) { b[2].parent = 2; }), 1002)},
        {"child id out of range", bone_block(edit(chain, [](auto &b) { b[1].children = {5}; }), 1002)},
        {"negative child id", bone_block(edit(chain, [](auto &b) { b[1].child_count = 2; }), 1002)},
        {"17 children", bone_block(edit(chain, [](auto &b) { b[0].child_count = 17; }), 1002)},
        {"negative child count", bone_block(edit(chain, [](auto &b) { b[0].child_count = -1; }), 1002)},
        {"two roots", bone_block(edit(chain, [](auto &b) { b[1].children = {}; b[2].parent = -1; }), 1002)},
        {"child under a bone that is not its parent", bone_block(edit(chain, [](auto &b) { b[0].children = {1, 2}; }), 1002)},
        {"bone missing from its parent", bone_block(edit(chain, [](auto &b) { b[1].children = {}; }), 1002)},
        {"parent cycle away from the root",
         bone_block(edit(chain, [](auto &b) {
                        // Bone 0 is left as a childless root while bones 1 and 2 name each other
                        // as parent and as child. Every link then agrees from both ends and there
                        // is exactly one root, so the damage shows only in that bones 1 and 2
                        // cannot be reached from it.
                        b[0].children = {};
                        b[1].parent = 2;
                        b[2].children = {1};
                    }),
                    1002)},
        {"half a block", good.substr(0, good.size() / 2)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Skeleton skeleton;
        // Starts as true, so the reader has to report the failure itself.
        bool ok = true;
        EXPECT_FALSE(load_block(&skeleton, c.block, 1002, &ok));
        EXPECT_FALSE(ok);
        // A rejected block must leave nothing allocated in the skeleton, and the loop accordingly
        // makes no release call.
        EXPECT_EQ(skeleton.root, nullptr);
        EXPECT_EQ(skeleton.bone_matrices, nullptr);
        EXPECT_EQ(skeleton.file_matrices, nullptr);
    }
    // A child listed twice under its parent is kept once.
    Skeleton skeleton;
    bool ok = false;
    load_block(&skeleton, bone_block(edit(chain, [](auto &b) { b[0].children = {1, 1}; }), 1002), 1002, &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(skeleton.root->child_count, 1);
    skel_release(&skeleton);
}

}  // namespace
