// The rigid-body record that every mesh embeds, with the shape records a body
// owns and the body's construction and release. Geometry (the mesh) and
// physics (everything that moves bodies) both build on it, so it sits below
// both; the physics' other records are in physics/physics_records.h.
//
// Conventions: vectors are three floats; quaternions are (w, x, y, z); matrices
// are Matrix4 applied to row vectors with the translation in the fourth row.
// Every field has a neutral default (zero, null, the identity quaternion);
// `phys_body_init` then sets the values that construction gives.
#pragma once
#include <cstdint>

#include "base/matrix.h"

struct Mesh;

constexpr int PHYS_CELL_GRID_CELLS = 64;      // 4 x 4 x 4 cells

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
    // The world-object placement: the offset of the mesh origin's centre from
    // the body position, and the world matrix that moves the mesh by minus
    // that offset first (written by the game's transform pass).
    Vec3 centre_offset = {};
    Matrix4 centred_matrix = {};
};

// Constructor: identity matrices, no shapes, no owned data, the default
// collision switches and friction 0.3. Position, orientation, velocities, mass,
// shape parameters and the game's fields are left as they are. Returns body.
PhysicsBody *phys_body_init(PhysicsBody *body);
// Frees what the body owns (shape tree, sphere tree, cell grid) and leaves the
// pointers null; every other field stays. The attached mesh is not freed.
void phys_body_release(PhysicsBody *body);
// Deletes a shape-tree node and everything below it (null is ignored).
void phys_free_shape_tree(ObbNode *node);
