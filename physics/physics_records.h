// The physics records: the world that steps bodies and the element records it
// holds (static colliders, joints, contact records). The rigid body that every
// mesh embeds, with the shape trees, sphere trees and cell grids it owns, is in
// records/physics_body.h (included here), below geometry and physics both.
//
// Conventions: vectors are three floats; quaternions are (w, x, y, z); matrices
// are Matrix4 applied to row vectors with the translation in the fourth row.
// The body frame is the frame of a body's `world_matrix` and `rotation_matrix`.
// Gravity acts along +Y (the up axis is -Y). The bodies of a world are addressed
// by their slot in the world's body table.
//
// The records are natural C++ structs: no file or network message stores them
// whole (the network game copies single fields), so no byte layout is pinned.
// Every field has a neutral default (zero, null, the identity quaternion), so a
// new body and the global body arrays start from a known state;
// `phys_body_init` then sets the values that construction gives.
#pragma once
#include <cstdint>

#include "base/list.h"
#include "base/matrix.h"
#include "geometry/face_bsp.h"
#include "records/physics_body.h"

struct Mesh;

// ---- Capacities of a world ----

constexpr int PHYS_MAX_BODIES = 192;          // entries of a world's body table
constexpr int PHYS_MAX_STEPPED_BODIES = 64;   // bodies of a world that is stepped
constexpr int PHYS_MAX_JOINT_CHAINS = 128;
constexpr int PHYS_MAX_COLLIDERS = 32;
constexpr int PHYS_MAX_PLANES = 16;
constexpr int PHYS_MAX_CONTACTS = 16384;      // contact arrays between two resets
constexpr int PHYS_MAX_CHAIN_BODIES = 32;     // distinct bodies of one joint chain
constexpr int32_t PHYS_WORK_BUFFER_BYTES = 15138816;  // work block of the variant steps

// Kind of a contact in the world's contact arrays (PhysicsWorld::contact_kind).
enum PhysContactKind : int32_t {
    PHYS_CONTACT_PLANE = 1,
    PHYS_CONTACT_BODY = 2,
    PHYS_CONTACT_COLLIDER = 3,
};

// Kind of an impact in the contact log (ContactRecord::kind). The numbering
// differs from PhysContactKind: body and plane are swapped.
enum ContactRecordKind : uint8_t {
    CONTACT_RECORD_BODY = 1,
    CONTACT_RECORD_PLANE = 2,
    CONTACT_RECORD_COLLIDER = 3,
};

// ContactRecord::state values.
enum ContactRecordState : uint8_t {
    CONTACT_STATE_IMPACT = 1,
    CONTACT_STATE_SLOW = 5,  // closing speed below 0.1
};

// PhysicsJoint::type values.
enum PhysJointType : int32_t {
    PHYS_JOINT_BALL = 1,    // two bodies held together at one point
    PHYS_JOINT_ANCHOR = 2,  // one body held to a fixed world point
    PHYS_JOINT_HINGE = 3,   // two bodies turning about a common axis
};

// ---- World elements ----

// A static collider of a world: a mesh of the game (not owned) with the face
// BSP of its polygons and its placement.
struct MeshCollider {
    Mesh *mesh = nullptr;
    Vec3 position_prev = {};  // start pose of the current step
    Vec3 angles_prev = {};    // degrees
    Vec3 position = {};       // target pose, read from the mesh
    Vec3 angles = {};         // degrees
    FaceBspTree face_tree = {};
    Matrix4 matrix = {};      // rotation by the mesh's Euler angles, then translation
    float restitution = 0.0f;
    float friction = 0.0f;
    uint8_t enabled = 0;      // 1 once the collider has been set up
    uint8_t use_matrix = 0;   // how the collider's mesh is placed
    uint8_t hold_pose = 0;    // the step does not interpolate the collider
};

// A joint of a joint chain. Joints are allocated with new; the chain's first
// joint carries the chain's bookkeeping and its solver arrays (malloc).
struct PhysicsJoint {
    int32_t type = 0;                 // PhysJointType
    int32_t ordinal = 0;              // position in its chain, from 0
    int32_t solver_body_count = 0;    // first joint: distinct bodies of the chain
    int32_t joint_count = 0;          // first joint: joints of the chain
    PhysicsBody *chain_bodies[PHYS_MAX_CHAIN_BODIES] = {};
    int32_t chain_body_count = 0;
    Vec3 anchor_point = {};           // type 2: the fixed point, world space
    PhysicsBody *body_a = nullptr;
    PhysicsBody *body_b = nullptr;    // type 2: the anchor body, owned by the world
    Vec3 point_a = {};                // joint point in body a's frame
    Vec3 point_b = {};                // joint point in body b's frame
    Vec3 axis_a = {};                 // type 3: hinge direction in body a's frame
    Vec3 axis_b = {};
    PhysicsJoint *next = nullptr;     // next joint of the chain
    int32_t *row_offsets = nullptr;   // first joint: first row of each joint's block
    int32_t *row_counts = nullptr;    // first joint: row count of each joint's block
    int32_t row_total = 0;            // first joint: rows of the constraint matrix
};

// One impact of the last world step, a node of the world's contact log.
struct ContactRecord {
    uint8_t kind;         // ContactRecordKind
    uint8_t state;        // ContactRecordState
    Vec3 point;           // world space
    int32_t body;         // slot of the body concerned
    int32_t other;        // other body's slot, plane index or collider index
    float closing_speed;  // along the contact normal; negative while approaching
};

// ---- The world ----

struct ContactGroup {
    int32_t count;
    Vec3 normal_sum;
    Vec3 point_sum;
};

// A physics world: the global static world used for body-against-body queries
// and one world per room whose objects move. Every table is a fixed array of
// the record, so a step allocates nothing but contact records. The record is
// large (about 600 KB): allocate it with new, or use static storage.
struct PhysicsWorld {
    uint8_t pair_matrix[PHYS_MAX_STEPPED_BODIES][PHYS_MAX_STEPPED_BODIES];  // candidate pairs
    uint8_t record_contacts;    // the step appends a ContactRecord per approaching contact
    int32_t tree_depth_limit;   // sphere-tree tests stop descending below this level
    List<ContactRecord> contact_log;
    int32_t step_mode;          // 0 or 1
    PhysicsJoint *joint_chains[PHYS_MAX_JOINT_CHAINS];
    int32_t joint_chain_count;
    MeshCollider colliders[PHYS_MAX_COLLIDERS];
    int32_t collider_count;
    PhysicsBody *bodies[PHYS_MAX_BODIES];
    Vec3 velocity_snapshot[PHYS_MAX_STEPPED_BODIES];
    int32_t body_count;
    float planes[PHYS_MAX_PLANES][4];  // a, b, c, d: a x + b y + c z + d is the signed distance
    int32_t plane_count;
    float plane_restitution[PHYS_MAX_PLANES];
    float plane_friction[PHYS_MAX_PLANES];
    float gravity;
    float time_step;
    int32_t substeps;
    uint8_t final_pair_separation;
    uint8_t substep_pair_separation;
    float separation_depth;     // result of the last box-against-box overlap test
    Vec3 separation_axes[3];
    uint8_t adaptive_substeps;
    float contact_depth[PHYS_MAX_CONTACTS];
    Vec3 contact_normal[PHYS_MAX_CONTACTS];
    Vec3 contact_point[PHYS_MAX_CONTACTS];
    int32_t contact_kind[PHYS_MAX_CONTACTS];   // PhysContactKind
    int32_t contact_other[PHYS_MAX_CONTACTS];
    int32_t contact_count;
    ContactGroup body_contact_groups[PHYS_MAX_STEPPED_BODIES];
    uint8_t *work_buffer;       // PHYS_WORK_BUFFER_BYTES, malloc'd by phys_world_init
    int32_t contact_group_keys[PHYS_MAX_STEPPED_BODIES];
    int32_t contact_group_count;
    int32_t rest_frames;        // 0 turns the step's rest bookkeeping off
    uint8_t step_variant;       // with step_mode 1 selects the variant step
    int32_t substep_ceiling;    // adaptive sub-steps stop at substep_ceiling x substeps
};

// Appends one node to a world's contact log and returns it for the caller to
// fill (the record is not cleared).
ListNode<ContactRecord> *list_phys_contact_append(List<ContactRecord> *list);
