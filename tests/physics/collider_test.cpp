// Static world colliders: registration stamps and poses, the two surface
// presets, placement by the mesh's pose or by the collider's matrix, and the
// refused 33rd collider.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "geometry/mesh.h"
#include "log_capture.h"
#include "physics/physics_collider.h"
#include "physics/physics_world.h"

namespace {

// Builds box meshes, registers them as static colliders and checks the pose, matrix, face stamps
// and transformed vertices that result. A mesh pose flows into the collider's matrix and from
// there into the mesh's transformed points and normals, unless use_matrix makes the matrix the
// source. The boxes have three different side lengths, so mixed-up axes show. They start with
// changed set to 1, which lets the tests tell a registered mesh from a refused one.
Mesh *make_box(Vec3 position, Vec3 angles) {
    Mesh *mesh = mesh_new();
    meshgen_box(mesh, 2.0f, 1.0f, 4.0f);
    mesh->position = position;
    mesh->angles = angles;
    mesh->changed = 1;
    return mesh;
}

// A tolerance of 0 demands equal values, which the registration test uses for poses that must be
// taken over unaltered.
void expect_vec_near(Vec3 a, Vec3 b, float tolerance) {
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

// Each vertex's transformed position is its base position placed by m, and
// each face's transformed normal its normal turned by m's rotation.
void expect_placed_by(const Mesh *mesh, const Matrix4 &m) {
    Matrix4 rotation = m;
    // Normals are directions: with the translation left in, each would be shifted by the
    // collider's position.
    rotation.m[12] = rotation.m[13] = rotation.m[14] = 0.0f;
    for (int32_t i = 0; i < mesh->vertex_count; i++)
        expect_vec_near(mesh->vertices[i].tpos, mesh_transform_point(m, mesh->vertices[i].pos), 1e-5f);
    for (int32_t f = 0; f < mesh->face_count; f++)
        expect_vec_near(mesh->faces[f].tnormal, mesh_transform_point(rotation, mesh->faces[f].normal), 1e-5f);
}

// The fixture owns the world and the meshes, while colliders merely point at their meshes.
class ColliderTest : public testing::Test {
protected:
    void SetUp() override { world = phys_world_new(); }
    // The world goes first, so no collider is left pointing at a destroyed mesh.
    void TearDown() override {
        phys_world_delete(world);
        for (Mesh *mesh : meshes) mesh_destroy(mesh);
    }
    // The vector stores pointers, so a mesh returned earlier stays valid when more are added.
    Mesh *add_mesh(Vec3 position = {}, Vec3 angles = {}) {
        meshes.push_back(make_box(position, angles));
        return meshes.back();
    }
    PhysicsWorld *world = nullptr;
    std::vector<Mesh *> meshes;
};

TEST_F(ColliderTest, RegistrationStampsFacesAndSetsEqualPoses) {
    Mesh *first = add_mesh({1, 2, 3}, {0, 90, 0});
    Mesh *second = add_mesh({-4, 0, 5}, {10, 20, 30});
    ASSERT_TRUE(phys_add_static_mesh(world, first));
    ASSERT_TRUE(phys_add_static_mesh(world, second));
    ASSERT_EQ(world->collider_count, 2);

    const Mesh *meshes_in_order[2] = {first, second};
    for (int32_t c = 0; c < 2; c++) {
        const Mesh *mesh = meshes_in_order[c];
        const MeshCollider &collider = world->colliders[c];
        EXPECT_EQ(collider.mesh, mesh);
        EXPECT_EQ(collider.enabled, 1);
        EXPECT_NE(collider.face_tree.root, nullptr);
        EXPECT_EQ(mesh->changed, 0);
        for (int32_t f = 0; f < mesh->face_count; f++) {
            // Collider 0 stamps its faces 0 and collider 1 stamps them 16384. The lookup has to
            // lead from the stamp back to the collider's index.
            EXPECT_EQ(mesh->faces[f].group, c * 16384);
            EXPECT_EQ(phys_collider_index_of_stamp(mesh->faces[f].group), c);
        }
        // The first step then finds nothing to interpolate.
        EXPECT_EQ(0, memcmp(&collider.position, &collider.position_prev, sizeof(Vec3)));
        EXPECT_EQ(0, memcmp(&collider.angles, &collider.angles_prev, sizeof(Vec3)));
        expect_vec_near(collider.position, mesh->position, 0.0f);
        expect_vec_near(collider.angles, mesh->angles, 0.0f);
        // Registration alone must already have placed the mesh, since no transform call comes
        // before this.
        expect_placed_by(mesh, collider.matrix);
    }
}

TEST_F(ColliderTest, MatrixIsRotationThenTranslation) {
    Mesh *mesh = add_mesh({1, 2, 3}, {0, 90, 0});
    ASSERT_TRUE(phys_add_static_mesh(world, mesh));
    Matrix4 expected;
    mat4_identity(&expected);
    mat4_rotate_euler_deg(&expected, 0, 90, 0);
    mat4_translate(&expected, 1, 2, 3);
    // Both sides take the same steps, so the elements must be equal without tolerance. Translating
    // before the turn about y would carry x = 1 to plus or minus 3 in element 12.
    for (int i = 0; i < 16; i++) EXPECT_EQ(world->colliders[0].matrix.m[i], expected.m[i]) << i;
}

TEST_F(ColliderTest, SurfacePresets) {
    struct Case {
        void (*init)(MeshCollider *, Mesh *);
        float restitution, friction;
    };
    const Case cases[] = {{phys_collider_init_static, 0.1f, 0.3f}, {phys_collider_init, 0.0f, 0.0f}};
    for (const Case &c : cases) {
        MeshCollider collider;
        // The height of 1 shows in element 13 of the matrix, which proves that setting up also
        // builds the matrix from the mesh's pose.
        c.init(&collider, add_mesh({0, 1, 0}));
        EXPECT_EQ(collider.restitution, c.restitution);
        EXPECT_EQ(collider.friction, c.friction);
        EXPECT_EQ(collider.enabled, 1);
        EXPECT_NE(collider.face_tree.root, nullptr);
        EXPECT_EQ(collider.matrix.m[13], 1.0f);
        // Setting up again must not leak the first tree.
        c.init(&collider, collider.mesh);
        // This collider belongs to no world, so deleting the world in TearDown does not reach its
        // tree. The mesh stays with the fixture.
        phys_collider_release_tree(&collider);
    }
}

TEST_F(ColliderTest, UseMatrixIgnoresTheMeshPose) {
    Mesh *mesh = add_mesh({1, 2, 3});
    ASSERT_TRUE(phys_add_static_mesh(world, mesh));
    MeshCollider &collider = world->colliders[0];
    collider.use_matrix = 1;
    mat4_identity(&collider.matrix);
    mat4_rotate_euler_deg(&collider.matrix, 0, 0, 90);
    mat4_translate(&collider.matrix, 5, 0, 0);
    // Kept as a copy, to show afterwards that applying the transform only reads the matrix in this
    // mode.
    const Matrix4 placed = collider.matrix;

    // Far from the matrix's x = 5, so vertices placed by the mesh's pose could not pass for the
    // expected ones.
    mesh->position = {100, 100, 100};
    mesh->angles = {45, 0, 0};
    phys_collider_apply_transform(&collider);
    expect_placed_by(mesh, placed);
    for (int i = 0; i < 16; i++) EXPECT_EQ(collider.matrix.m[i], placed.m[i]);

    // Without the switch the mesh's own pose places it and rebuilds the matrix.
    collider.use_matrix = 0;
    phys_collider_apply_transform(&collider);
    // The hand-made translation of 5 is gone, replaced by the mesh's x.
    EXPECT_EQ(collider.matrix.m[12], 100.0f);
    expect_placed_by(mesh, collider.matrix);
    Matrix4 expected;
    mat4_identity(&expected);
    mat4_rotate_euler_deg(&expected, 45, 0, 0);
    mat4_translate(&expected, 100, 100, 100);
    for (int i = 0; i < 16; i++) EXPECT_EQ(collider.matrix.m[i], expected.m[i]) << i;
}

TEST_F(ColliderTest, ThirtyThirdColliderIsRefused) {
    for (int32_t i = 0; i < PHYS_MAX_COLLIDERS; i++) ASSERT_TRUE(phys_add_static_mesh(world, add_mesh()));
    Mesh *extra = add_mesh();
    // No registration gives this stamp, as they are multiples of 16384. Finding 7 and changed
    // still at 1 afterwards shows that the refusal comes before the mesh is touched.
    extra->faces[0].group = 7;
    LogCapture log;
    EXPECT_FALSE(phys_add_static_mesh(world, extra));
    EXPECT_EQ(world->collider_count, PHYS_MAX_COLLIDERS);
    EXPECT_EQ(extra->faces[0].group, 7);
    EXPECT_EQ(extra->changed, 1);
    EXPECT_TRUE(log.has("physics", "colliders"));
    // Clearing releases every tree (checked for leaks under the sanitizers).
    phys_world_clear(world);
    EXPECT_EQ(world->collider_count, 0);
    EXPECT_EQ(world->colliders[0].face_tree.root, nullptr);
}

}  // namespace
