// The physics records: the rigid body that every mesh embeds, the world that
// steps bodies, and the element records they hold (shape trees, sphere trees,
// cell grids, static colliders, joints, contact records).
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

struct Mesh;
struct PhysicsBody;

// ---- Capacities of a world ----

constexpr int PHYS_MAX_BODIES = 192;          // entries of a world's body table
constexpr int PHYS_MAX_STEPPED_BODIES = 64;   // bodies of a world that is stepped
constexpr int PHYS_MAX_JOINT_CHAINS = 128;
constexpr int PHYS_MAX_COLLIDERS = 32;
constexpr int PHYS_MAX_PLANES = 16;
constexpr int PHYS_MAX_CONTACTS = 16384;      // contact arrays between two resets
constexpr int PHYS_MAX_CHAIN_BODIES = 32;     // distinct bodies of one joint chain
constexpr int PHYS_CELL_GRID_CELLS = 64;      // 4 x 4 x 4 cells
constexpr int32_t PHYS_WORK_BUFFER_BYTES = 15138816;  // work block of the variant steps

// ---- Shape types (PhysicsBody::shape_type) ----

enum PhysShapeType : int32_t {
    PHYS_SHAPE_NONE = 0,
    PHYS_SHAPE_BOX = 1,
    PHYS_SHAPE_SPHERE = 2,
    PHYS_SHAPE_BOX_TREE = 3,
    PHYS_SHAPE_SPHERE_TREE = 4,
    PHYS_SHAPE_CYLINDER = 5,
    PHYS_SHAPE_MESH_BOX_TREE = 6,
};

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

// ObbNode::kind values.
enum ObbNodeKind : uint8_t {
    OBB_NODE_INNER = 1,         // children in child1 and child2
    OBB_NODE_LEAF = 2,
    OBB_NODE_LEAF_CONTINUED = 3,  // leaf box with a continuation child in child1
    OBB_NODE_PASS = 4,          // a single child in child1
};

// ---- Shape data owned by a body ----

// A node of an oriented-box tree. Each node is allocated on its own (new) and
// the tree belongs to its body, which frees it bottom-up.
struct ObbNode {
    uint8_t kind = 0;
    Vec3 centre = {};       // body frame
    Vec3 axes[3] = {};      // unit axes, body frame
    Vec3 half_extents = {};
    Vec3 neg_half_extents = {};
    ObbNode *child0 = nullptr;  // freed with the tree; no walk follows it
    ObbNode *child1 = nullptr;
    ObbNode *child2 = nullptr;
    int32_t leaf_count = 0;     // on the root of a built tree: its number of leaves
};

// One sphere of a sphere tree; the nodes lie one after another in an array.
struct SphereNode {
    Vec3 centre;            // body frame
    float radius;
    int16_t children[3];    // node indices, -1 for none
    uint8_t level;          // 1 on the lowest level
};

// A sphere tree: the root is the last node (index node_count - 1). The node
// array is allocated with malloc.
struct SphereTree {
    int32_t node_count = 0;
    SphereNode *nodes = nullptr;
};

// One cell of a mesh cell grid.
struct ShapeCell {
    Vec3 centre;        // in the attached mesh's own coordinates (the body frame)
    float radius;
    uint8_t used;       // set by the builder inside the counts; rewritten per query
    Vec3 world_centre;  // written by the polygon tests
};

// The cells of a shape-6 body's mesh, indexed x + 4 y + 16 z. Allocated as one
// block (new) and owned by the body.
struct ShapeCellGrid {
    int32_t cells_x = 0;
    int32_t cells_y = 0;
    int32_t cells_z = 0;
    ShapeCell cells[PHYS_CELL_GRID_CELLS] = {};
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

// ---- The body ----

// A rigid body. One is embedded in every Mesh; the game keeps two arrays of
// them for the world objects, and joints create anchor bodies of their own.
// A world's body table points to bodies and never owns them.
//
// Fields that the game flow and the characters read under their own names
// (the game's word on the left, the field on the right):
//   index in its world -> index; kind byte of the table -> kind;
//   resting byte -> at_rest; previous position -> position_start;
//   current transform matrix -> world_matrix; external force -> force;
//   pending impulse and its point -> impulse, impulse_point;
//   the network bookkeeping floats ("value") -> local_motion, net_aux, net_blend;
//   joint factor -> axial_damping; activation counter -> rest_countdown;
//   joint byte, wind byte, joint byte 2 -> world_collision, accumulate_impulse,
//   support_push (construction gives 1, 0, 1);
//   collision mesh -> attached_mesh.
// The game-only fields (group number, anchor count, joint word, push-pending
// word, just-activated and start-awake bytes) follow at the end; the physics
// never reads them.
struct PhysicsBody {
    int32_t index = 0;         // slot in the body table of the world it was last added to
    int32_t solver_index = 0;  // block of six columns in its joint chain's constraint matrix
    int32_t chain_index = 0;   // joint chain in which the variant steps last solved it
    uint8_t kind = 0;          // 0 free, 1 jointed
    uint8_t owned_by_world = 0;  // anchor body of a type-2 joint, deleted by phys_world_clear
    uint8_t always_pair = 0;   // the step pairs it with every later body

    Vec3 position = {};        // centre, world space
    Vec3 predicted_position = {};
    Vec3 position_start = {};
    Vec3 velocity = {};
    Vec3 velocity_start = {};
    uint8_t at_rest = 0;       // 1 while resting (not integrated); the game reads it too

    // Fields of the game: the physics never reads or writes them, and
    // construction leaves them as they are.
    float net_blend = 0.0f;     // network snapshot bodies only
    float local_motion = 0.0f;  // >= 0 while this machine moves the body, < 0 following the network
    float net_aux = 0.0f;       // carried between the live body and its snapshot

    Vec3 force = {};
    Quaternion orientation = {1.0f, 0.0f, 0.0f, 0.0f};
    Quaternion orientation_copy = {1.0f, 0.0f, 0.0f, 0.0f};   // network target orientation
    Quaternion orientation_start = {1.0f, 0.0f, 0.0f, 0.0f};
    float axial_damping = 0.0f;
    Vec3 torque = {};
    Vec3 impulse = {};          // push given by the game, applied at impulse_point
    Vec3 impulse_point = {};    // world space
    Vec3 angular_velocity = {};        // world frame
    Vec3 angular_velocity_start = {};
    Vec3 damping_axis = {};
    Matrix4 inertia = {};              // body frame (diagonal)
    Matrix4 inverse_inertia = {};
    Matrix4 world_inverse_inertia = {};
    Matrix4 world_inertia = {};
    Matrix4 world_matrix = {};         // rotation by orientation, then translation to position
    Matrix4 rotation_matrix = {};      // rotation by orientation alone
    Matrix4 spare_matrix_b = {};       // identity; the renderer's palette matrices of world objects
    Vec3 displacement = {};
    float motion_margin = 0.0f;
    float restitution = 0.0f;
    float friction = 0.0f;             // 0.3 after construction
    int32_t contact_flags = 0;         // +2 touched a body, +1 touched a plane or collider
    PhysicsBody *overlap_body = nullptr;
    float mass = 0.0f;

    int32_t shape_type = 0;            // PhysShapeType
    Vec3 box_axes[3] = {};
    Vec3 half_extents = {};
    float radius = 0.0f;               // bounding radius of every shape
    Vec3 axis = {};
    float length = 0.0f;
    ObbNode *shape_tree = nullptr;     // owned
    SphereTree *sphere_tree = nullptr; // owned
    ShapeCellGrid *cell_grid = nullptr;  // owned
    Mesh *attached_mesh = nullptr;     // polygons of a shape-6 body, not owned

    int32_t rest_countdown = 0;
    uint8_t wake_request = 0;
    uint8_t contact_hold = 0;
    uint8_t mesh_collision = 0;        // shape-6 polygons take part in pair tests
    uint8_t world_collision = 0;       // tested against planes and static colliders
    uint8_t accumulate_impulse = 0;
    uint8_t support_push = 0;
    uint8_t tree_as_sphere = 0;        // shape 6 with the inertia of a solid sphere

    // Game-only fields.
    int32_t group_number = 0;   // shared by the bodies of one jointed object group, 0 none
    int32_t anchor_count = 0;
    int32_t joint_word = 0;
    int32_t push_pending = 0;   // a push (impulse, impulse_point) waits for the next step
    uint8_t just_activated = 0;
    uint8_t start_awake = 0;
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
