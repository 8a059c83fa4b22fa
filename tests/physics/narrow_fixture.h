// A world with hand-made bodies for the narrow-phase tests: box trees built
// node by node, spheres, boxes, cylinders and sphere trees placed by position
// and Euler angles, meshes in world space and static colliders.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include <string>

#include "base/log.h"
#include "geometry/face_bsp.h"
#include "geometry/mesh.h"
#include "geometry/mesh_adjacency.h"
#include "geometry/mesh_primitives.h"
#include "physics/physics_body.h"
#include "physics/physics_tuning.h"
#include "physics/physics_world.h"

inline ObbNode *make_node(uint8_t kind, Vec3 centre, Vec3 half, ObbNode *child1 = nullptr,
                          ObbNode *child2 = nullptr) {
    ObbNode *node = new ObbNode();
    node->kind = kind;
    node->centre = centre;
    node->axes[0] = {1, 0, 0};
    node->axes[1] = {0, 1, 0};
    node->axes[2] = {0, 0, 1};
    node->half_extents = half;
    node->neg_half_extents = {-half.x, -half.y, -half.z};
    node->child1 = child1;
    node->child2 = child2;
    return node;
}
inline ObbNode *make_leaf(Vec3 centre, Vec3 half) { return make_node(OBB_NODE_LEAF, centre, half); }

inline float vec_length(Vec3 v) { return sqrtf(v.x * v.x + v.y * v.y + v.z * v.z); }

class NarrowTest : public testing::Test {
protected:
    void SetUp() override {
        world = phys_world_new();
        phys_contact_margin = 0.01f;
    }
    void TearDown() override {
        phys_contact_margin = 0.01f;
        for (auto &body : bodies) phys_body_release(body.get());
        phys_world_delete(world);
        for (Mesh *mesh : meshes) mesh_destroy(mesh);
    }

    // A body of the given shape at pos, turned by Euler angles (degrees), put
    // into the next slot of the world's table without the enclosing search.
    PhysicsBody *body(int32_t shape, Vec3 pos, Vec3 euler = {0, 0, 0}) {
        bodies.push_back(std::make_unique<PhysicsBody>());
        PhysicsBody *b = bodies.back().get();
        phys_body_init(b);
        b->shape_type = shape;
        b->position = pos;
        phys_body_set_euler(b, euler.x, euler.y, euler.z);
        pose(b);
        int32_t slot = world->body_count++;
        world->bodies[slot] = b;
        b->index = slot;
        return b;
    }
    static void pose(PhysicsBody *b) {
        phys_body_world_matrix(b, &b->world_matrix);
        phys_body_rotation_matrix(b, &b->rotation_matrix);
    }
    // Shape 3 with one leaf box centred on the body.
    PhysicsBody *box_tree(Vec3 pos, Vec3 half, Vec3 euler = {0, 0, 0}) {
        PhysicsBody *b = body(PHYS_SHAPE_BOX_TREE, pos, euler);
        b->shape_tree = make_leaf({0, 0, 0}, half);
        b->radius = vec_length(half);
        return b;
    }
    PhysicsBody *sphere(Vec3 pos, float radius) {
        PhysicsBody *b = body(PHYS_SHAPE_SPHERE, pos);
        b->radius = radius;
        return b;
    }
    PhysicsBody *box(Vec3 pos, Vec3 half, Vec3 euler = {0, 0, 0}) {
        PhysicsBody *b = body(PHYS_SHAPE_BOX, pos, euler);
        b->box_axes[0] = {1, 0, 0};
        b->box_axes[1] = {0, 1, 0};
        b->box_axes[2] = {0, 0, 1};
        b->half_extents = half;
        b->radius = vec_length(half);
        return b;
    }
    // Axis in the body frame, full length.
    PhysicsBody *cylinder(Vec3 pos, Vec3 axis, float radius, float length, Vec3 euler = {0, 0, 0}) {
        PhysicsBody *b = body(PHYS_SHAPE_CYLINDER, pos, euler);
        b->axis = axis;
        b->radius = radius;
        b->length = length;
        return b;
    }
    // A sphere tree from the given nodes (root last).
    PhysicsBody *sphere_tree(Vec3 pos, const std::vector<SphereNode> &nodes, float radius) {
        PhysicsBody *b = body(PHYS_SHAPE_SPHERE_TREE, pos);
        b->sphere_tree = new SphereTree();
        b->sphere_tree->node_count = static_cast<int32_t>(nodes.size());
        b->sphere_tree->nodes = static_cast<SphereNode *>(malloc(nodes.size() * sizeof(SphereNode)));
        for (size_t i = 0; i < nodes.size(); i++) b->sphere_tree->nodes[i] = nodes[i];
        b->radius = radius;
        return b;
    }

    // A mesh owned by the test: built by `make`, placed by the matrix (world
    // positions in tpos), with its edge table (face radii, owned edges).
    Mesh *mesh(void (*make)(Mesh *), const Matrix4 &placement) {
        Mesh *m = mesh_new();
        make(m);
        Matrix4 normals = placement;
        normals.m[12] = normals.m[13] = normals.m[14] = 0.0f;
        mesh_transform(&normals, &placement, m);
        mesh_build_edge_table(m);
        meshes.push_back(m);
        return m;
    }
    // Moves the attached mesh of b to b's pose.
    static void carry_mesh(PhysicsBody *b) {
        pose(b);
        mesh_transform(&b->rotation_matrix, &b->world_matrix, b->attached_mesh);
    }
    // Registers a mesh already in world space as the world's next collider;
    // its faces carry the collider's stamp.
    MeshCollider *add_collider(Mesh *m) {
        int32_t c = world->collider_count++;
        MeshCollider *collider = &world->colliders[c];
        collider->mesh = m;
        bsp_build_static(&collider->face_tree, m);
        mat4_identity(&collider->matrix);
        collider->enabled = 1;
        for (int32_t f = 0; f < m->face_count; f++) m->faces[f].group = c * 16384;
        return collider;
    }
    Vec3 normal(int i) const { return world->contact_normal[i]; }
    Vec3 point(int i) const { return world->contact_point[i]; }

    PhysicsWorld *world = nullptr;
    std::vector<std::unique_ptr<PhysicsBody>> bodies;
    std::vector<Mesh *> meshes;
};

inline Matrix4 translation(float x, float y, float z) {
    Matrix4 m;
    mat4_identity(&m);
    mat4_translate(&m, x, y, z);
    return m;
}

#define EXPECT_VEC3_NEAR(v, ex, ey, ez, tol) \
    do {                                     \
        Vec3 v_ = (v);                       \
        EXPECT_NEAR(v_.x, (ex), (tol));      \
        EXPECT_NEAR(v_.y, (ey), (tol));      \
        EXPECT_NEAR(v_.z, (ez), (tol));      \
    } while (0)
