// A room world built as the game builds one (12 base sub-steps, adaptive with
// ceiling 4, rest bookkeeping, contact records, final pair separation,
// gravity 9.81, slices of 0.07 and the game's rest tuning), with a floor
// collider whose top face lies at y = 0 (up is -y) and box-tree bodies made
// from box meshes.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "geometry/mesh.h"
#include "physics/physics_body.h"
#include "physics/physics_collider.h"
#include "physics/physics_joints.h"
#include "physics/physics_obb_tree.h"
#include "physics/physics_shapes.h"
#include "physics/physics_step.h"
#include "physics/physics_tuning.h"
#include "physics/physics_world.h"

class RoomWorldTest : public testing::Test {
protected:
    void SetUp() override {
        saved_rest_speed = phys_rest_speed;
        saved_rest_torque = phys_rest_torque;
        phys_rest_speed = 0.9f;
        phys_rest_torque = 0.25f;
        phys_contact_margin = 0.01f;
        phys_set_chain_impulse(0.0f, 0.0f, 0.0f);
        world = phys_world_new();
        phys_world_clear(world);
        world->substeps = 12;
        world->adaptive_substeps = 1;
        world->substep_ceiling = 4;
        world->gravity = 9.81f;
        world->final_pair_separation = 1;
        world->step_variant = 0;
        world->step_mode = 1;
        world->record_contacts = 1;
        world->rest_frames = 1;
        world->tree_depth_limit = 0;
        world->time_step = 0.07f;
    }
    void TearDown() override {
        phys_world_delete(world);
        for (Mesh *m : meshes) mesh_destroy(m);
        phys_rest_speed = saved_rest_speed;
        phys_rest_torque = saved_rest_torque;
        phys_contact_margin = 0.01f;
    }

    // A box mesh of the given size at a position, owned by the test.
    Mesh *box_mesh(Vec3 size, Vec3 pos) {
        Mesh *m = mesh_new();
        meshgen_box(m, size.x, size.y, size.z);
        m->position = pos;
        meshes.push_back(m);
        return m;
    }
    // The floor: a 40 x 1 x 40 slab whose top face is the plane y = top.
    Mesh *add_floor(float top = 0.0f) {
        Mesh *m = box_mesh({40.0f, 1.0f, 40.0f}, {0.0f, top + 0.5f, 0.0f});
        EXPECT_TRUE(phys_add_static_mesh(world, m));
        return m;
    }
    // A box-tree body of mass 1 from a box mesh; added to the world when `add`.
    // The default sides differ, so that the tree's box follows the mesh's
    // axes (a cube's corners have no preferred axes).
    PhysicsBody *crate(Vec3 pos, Vec3 size = {1.2f, 1.0f, 0.8f}, bool add = true, float mass = 1.0f) {
        Mesh *m = box_mesh(size, {0.0f, 0.0f, 0.0f});
        PhysicsBody *b = &m->body;
        ObbBuildContext context;
        b->shape_tree = phys_obb_tree_build(&context, m, 0, 4);
        phys_body_set_shape3(b);
        b->mass = mass;
        b->restitution = 0.1f;
        b->position = pos;
        phys_body_set_euler(b, 0.0f, 0.0f, 0.0f);
        phys_body_clear_motion(b);
        phys_body_compute_inertia(b);
        if (add) {
            EXPECT_TRUE(phys_add_body(world, b, b->kind));
        }
        return b;
    }
    void step(int slices = 1) {
        for (int i = 0; i < slices; i++) phys_step_mode1(world);
    }
    // The lowest point (largest y) of a body's root box.
    static float lowest_y(PhysicsBody *b) {
        Matrix4 m;
        phys_body_world_matrix(b, &m);
        const ObbNode *root = b->shape_tree;
        float low = -1e30f;
        for (int k = 0; k < 8; k++) {
            Vec3 p = root->centre;
            const float s[3] = {(k & 1) ? 1.0f : -1.0f, (k & 2) ? 1.0f : -1.0f, (k & 4) ? 1.0f : -1.0f};
            const float e[3] = {root->half_extents.x, root->half_extents.y, root->half_extents.z};
            for (int a = 0; a < 3; a++) {
                p.x += root->axes[a].x * s[a] * e[a];
                p.y += root->axes[a].y * s[a] * e[a];
                p.z += root->axes[a].z * s[a] * e[a];
            }
            low = fmaxf(low, p.x * m.m[1] + p.y * m.m[5] + p.z * m.m[9] + m.m[13]);
        }
        return low;
    }
    static bool finite(const PhysicsBody *b) {
        return std::isfinite(b->position.x) && std::isfinite(b->position.y) && std::isfinite(b->position.z) &&
               std::isfinite(b->orientation.w) && std::isfinite(b->velocity.y);
    }
    std::vector<ContactRecord> records() const {
        std::vector<ContactRecord> out;
        for (const ListNode<ContactRecord> *n = world->contact_log.first; n; n = n->next) out.push_back(n->value);
        return out;
    }

    PhysicsWorld *world = nullptr;
    std::vector<Mesh *> meshes;
    float saved_rest_speed = 0.0f, saved_rest_torque = 0.0f;
};
