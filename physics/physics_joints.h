// Joints: ball joints between two bodies, anchors of one body to a fixed
// world point, and hinges, grouped in chains whose bodies are solved together;
// and the constraint matrix J of a chain.
//
// J has 6 columns per body of the chain (its solver_index k owns columns 6k to
// 6k + 5: angular x, y, z, then linear x, y, z) and a block of rows per joint:
// 4 for ball joints and anchors, 5 for hinges.
#pragma once
#include "base/dense_matrix.h"
#include "physics/physics_records.h"

// Creators that start a new chain in the world: the joint becomes the head of
// joint_chains[joint_chain_count]. A full table of 128 chains refuses the joint
// with a message (null).
PhysicsJoint *phys_joint_add_two_point(PhysicsWorld *world, PhysicsBody *a, PhysicsBody *b, Vec3 point_a,
                                       Vec3 point_b);
PhysicsJoint *phys_joint_add_three_point(PhysicsWorld *world, PhysicsBody *a, PhysicsBody *b, Vec3 point_a,
                                         Vec3 axis_a, Vec3 point_b, Vec3 axis_b);
// The anchor body is new, made by phys_body_init and owned by the world
// (deleted by phys_world_clear); it is not put into the body table.
PhysicsJoint *phys_joint_add_anchor(PhysicsWorld *world, PhysicsBody *a, Vec3 anchor_point, Vec3 point_a);

// Creators that append to the chain whose first joint is given. A joint that
// would bring a 33rd distinct body into the chain is refused with a message
// (null).
PhysicsJoint *phys_joint_chain_two_point(PhysicsJoint *chain, PhysicsBody *a, PhysicsBody *b, Vec3 point_a,
                                         Vec3 point_b);
PhysicsJoint *phys_joint_chain_three_point(PhysicsJoint *chain, PhysicsBody *a, PhysicsBody *b, Vec3 point_a,
                                           Vec3 axis_a, Vec3 point_b, Vec3 axis_b);
PhysicsJoint *phys_joint_chain_anchor(PhysicsJoint *chain, PhysicsBody *a, Vec3 anchor_point, Vec3 point_a);

// Every joint of the world that holds body `from` holds `to` instead: the
// owner of the bodies moved the record from one address to the other.
void phys_joints_replace_body(PhysicsWorld *world, const PhysicsBody *from, PhysicsBody *to);

// A body that leaves play takes its joints with it: every joint of the world
// that holds it is deleted (with its anchor body), the chains keep their other
// joints in order and a chain left empty leaves the table, the later chains
// moving up. A body that a deleted joint tied to it and that no joint of the
// world holds any longer becomes a free body (kind 0). The body itself is not
// touched.
void phys_joints_drop_body(PhysicsWorld *world, const PhysicsBody *body);
// Whether the joint ties the body (as either of its two bodies).
inline bool phys_joint_holds(const PhysicsJoint *joint, const PhysicsBody *body) {
    return joint->body_a == body || joint->body_b == body;
}
// Deletes one joint: its anchor body when the world owns one, and the chain's
// row arrays when it is a chain's first joint. The chain is not relinked.
void phys_joint_delete(PhysicsJoint *joint);

// Gathers the chain's distinct bodies, in order of first appearance, into the
// first joint's chain_bodies, writes each body's solver_index and returns
// their count (every anchor body counts as a body of its own).
int32_t phys_joint_chain_bodies(PhysicsJoint *chain);

// Numbers the joints, gathers the bodies, sizes the row arrays of the first
// joint to the chain and returns a new J (the caller releases it with
// densematrix_release). With a non-zero hold switch, a hinge one of whose two
// bodies (and only one) is in contact leaves that body's block out and marks
// the body's contact_hold. Null (with a message) when the row arrays cannot be
// allocated.
DenseMatrix *phys_joints_build_matrices(PhysicsJoint *chain, int hold);
