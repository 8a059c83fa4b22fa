// Joint creation, the bodies of a chain and the chain's constraint matrix.
#include "physics/physics_joints.h"

#include <cstdlib>
#include <vector>

#include "base/log.h"
#include "physics/physics_body.h"

namespace {

// Rows each joint type takes in the constraint matrix. An anchor uses the ball count.
constexpr int32_t kBallRows = 4;
constexpr int32_t kHingeRows = 5;
// Three columns for rotation followed by three for translation, in the order set_row writes them.
constexpr int32_t kColumnsPerBody = 6;

// Both bodies get kind 1 while a joint holds them, and phys_joints_drop_body sets it back to 0. An
// anchor's own body is left unmarked. The bodies are written through at once, so they must not be
// null.
PhysicsJoint *new_joint(int32_t type, PhysicsBody *a, PhysicsBody *b) {
    PhysicsJoint *joint = new PhysicsJoint();
    joint->type = type;
    joint->body_a = a;
    joint->body_b = b;
    a->kind = 1;
    if (type != PHYS_JOINT_ANCHOR) b->kind = 1;
    return joint;
}

// Each point is given in the frame of its own body; the matrix build rotates it into the world.
PhysicsJoint *make_two_point(PhysicsBody *a, PhysicsBody *b, Vec3 point_a, Vec3 point_b) {
    PhysicsJoint *joint = new_joint(PHYS_JOINT_BALL, a, b);
    joint->point_a = point_a;
    joint->point_b = point_b;
    return joint;
}

// The axes, like the points, are in the frames of their own bodies and are rotated at each build.
PhysicsJoint *make_three_point(PhysicsBody *a, PhysicsBody *b, Vec3 point_a, Vec3 axis_a, Vec3 point_b,
                               Vec3 axis_b) {
    PhysicsJoint *joint = new_joint(PHYS_JOINT_HINGE, a, b);
    joint->point_a = point_a;
    joint->point_b = point_b;
    joint->axis_a = axis_a;
    joint->axis_b = axis_b;
    return joint;
}

// An anchor joint gets a fresh body of its own as body_b. The owned_by_world mark is what later
// tells phys_joint_delete to free that body and drop_from_chain to keep it out of the partners.
PhysicsJoint *make_anchor(PhysicsBody *a, Vec3 anchor_point, Vec3 point_a) {
    PhysicsBody *anchor = phys_body_init(new PhysicsBody());
    anchor->owned_by_world = 1;
    PhysicsJoint *joint = new_joint(PHYS_JOINT_ANCHOR, a, anchor);
    joint->anchor_point = anchor_point;
    joint->point_a = point_a;
    return joint;
}

// ---- Limits ----

bool chain_slot_free(const PhysicsWorld *world) {
    // A negative count is refused too, since it would index in front of the array.
    if (world->joint_chain_count >= 0 && world->joint_chain_count < PHYS_MAX_JOINT_CHAINS) return true;
    log_message("physics", "joint refused: the world already holds %d joint chains", PHYS_MAX_JOINT_CHAINS);
    return false;
}

// Does not check for room itself: chain_slot_free must have passed before this call.
PhysicsJoint *start_chain(PhysicsWorld *world, PhysicsJoint *joint) {
    world->joint_chains[world->joint_chain_count++] = joint;
    return joint;
}

// The distinct bodies of a chain, counted as phys_joint_chain_bodies gathers
// them (every anchor body is new), without writing anything.
struct BodySet {
    // Two places beyond the limit let a full chain be counted together with both bodies of a new
    // joint, so a count of 33 or 34 can be seen and refused.
    const PhysicsBody *bodies[PHYS_MAX_CHAIN_BODIES + 2];
    int32_t count = 0;
    // Set when a body found no place; count is then too low to judge by, so chain_has_room looks
    // at this as well.
    bool overflow = false;

    bool has(const PhysicsBody *body) const {
        for (int32_t i = 0; i < count; i++)
            if (bodies[i] == body) return true;
        return false;
    }
    // With search off the body is counted even if its pointer is already there, which is how
    // anchor bodies are treated.
    void add(const PhysicsBody *body, bool search) {
        if (search && has(body)) return;
        if (count < PHYS_MAX_CHAIN_BODIES + 2) bodies[count++] = body;
        else overflow = true;
    }
};

// Must keep to the same rules as phys_joint_chain_bodies, or a chain accepted here could overflow
// there.
void gather(const PhysicsJoint *chain, BodySet *set) {
    for (const PhysicsJoint *j = chain; j; j = j->next) {
        set->add(j->body_a, true);
        set->add(j->body_b, j->type != PHYS_JOINT_ANCHOR);
    }
}

// Links the joint after the chain's last one when the chain then still has at
// most 32 distinct bodies; otherwise refuses it (the joint is not made).
bool chain_has_room(const PhysicsJoint *chain, const PhysicsBody *a, const PhysicsBody *b, bool anchor) {
    if (!chain) {
        log_message("physics", "joint refused: no chain to append to");
        return false;
    }
    BodySet set;
    gather(chain, &set);
    set.add(a, true);
    // The anchor's body does not exist yet, so a null pointer is counted in its place. On a chain
    // of 31 bodies, anchoring one of them makes 32 and fits, while a ball joint between two new
    // bodies makes 33 and is refused.
    if (anchor) set.add(nullptr, false);
    else set.add(b, true);
    if (!set.overflow && set.count <= PHYS_MAX_CHAIN_BODIES) return true;
    log_message("physics", "joint refused: a joint chain holds at most %d distinct bodies", PHYS_MAX_CHAIN_BODIES);
    return false;
}

// Needs a non-null chain, which chain_has_room has checked. The new joint is returned and not the
// first one. Since gather counts from the joint it is handed, callers should keep passing the
// first.
PhysicsJoint *append(PhysicsJoint *chain, PhysicsJoint *joint) {
    PhysicsJoint *last = chain;
    while (last->next) last = last->next;
    last->next = joint;
    return joint;
}

// ---- Matrix blocks ----

Vec3 times(Vec3 v, const Matrix4 &m) {
    // Row vector times matrix, with the fourth row added as a translation. An axis or offset is
    // purely rotated only while that row is zero.
    return {v.x * m.m[0] + v.y * m.m[4] + v.z * m.m[8] + m.m[12], v.x * m.m[1] + v.y * m.m[5] + v.z * m.m[9] + m.m[13],
            v.x * m.m[2] + v.y * m.m[6] + v.z * m.m[10] + m.m[14]};
}

void set_row(DenseMatrix *block, int32_t row, float a0, float a1, float a2, float l0, float l1, float l2) {
    // The block is stored row by row, so a row starts at row times cols. It must already have been
    // sized to six columns.
    float *p = block->data + row * block->cols;
    p[0] = a0;
    p[1] = a1;
    p[2] = a2;
    p[3] = l0;
    p[4] = l1;
    p[5] = l2;
}

// The point constraint of one body of a ball joint or anchor: the cross
// product rows of r with the sign s, then r itself (unsigned).
void ball_block(DenseMatrix *block, Vec3 r, float s) {
    // The first three rows give the velocity of the joint's point, v + w x r, times s. With 1 for
    // body a and -1 for body b, they add up to the difference between the two points' velocities.
    // For r (1,2,3) and s 1 the first row is 0, 3, -2, 1, 0, 0.
    densematrix_resize(block, kBallRows, kColumnsPerBody);
    set_row(block, 0, 0.0f, s * r.z, -s * r.y, s, 0.0f, 0.0f);
    set_row(block, 1, -s * r.z, 0.0f, s * r.x, 0.0f, s, 0.0f);
    set_row(block, 2, s * r.y, -s * r.x, 0.0f, 0.0f, 0.0f, s);
    set_row(block, 3, r.x, r.y, r.z, 0.0f, 0.0f, 0.0f);
}

// A body's columns start at six times its solver_index, so index 2 starts at column 12. The index
// must come from phys_joint_chain_bodies run on this same chain.
void place(const DenseMatrix *block, DenseMatrix *j, int32_t row, const PhysicsBody *body) {
    densematrix_put_block(block, j, row, kColumnsPerBody * body->solver_index);
}

// Sizes the first joint's row arrays to the chain: a chain that grew since
// its last build gets arrays of its new size.
bool size_row_arrays(PhysicsJoint *first, int32_t joints) {
    // Arrays of the right size are reused; their contents are written anew at each build.
    if (first->row_offsets && first->row_counts && first->joint_count == joints) return true;
    free(first->row_offsets);
    free(first->row_counts);
    first->row_offsets = static_cast<int32_t *>(malloc(sizeof(int32_t) * static_cast<size_t>(joints)));
    first->row_counts = static_cast<int32_t *>(malloc(sizeof(int32_t) * static_cast<size_t>(joints)));
    first->joint_count = joints;
    if (first->row_offsets && first->row_counts) return true;
    log_message("physics", "phys_joints_build_matrices: no memory for the row arrays of %d joints", joints);
    // One of the two may have been allocated. Freeing both and clearing the pointers and the count
    // leaves the joint ready for another try, with nothing for phys_joint_delete to free twice.
    free(first->row_offsets);
    free(first->row_counts);
    first->row_offsets = nullptr;
    first->row_counts = nullptr;
    first->joint_count = 0;
    return false;
}

}  // namespace

PhysicsJoint *phys_joint_add_two_point(PhysicsWorld *world, PhysicsBody *a, PhysicsBody *b, Vec3 point_a,
                                       Vec3 point_b) {
    // Room is checked before the joint is made, so a refused call allocates nothing and leaves the
    // kind of both bodies alone.
    if (!chain_slot_free(world)) return nullptr;
    return start_chain(world, make_two_point(a, b, point_a, point_b));
}

PhysicsJoint *phys_joint_add_three_point(PhysicsWorld *world, PhysicsBody *a, PhysicsBody *b, Vec3 point_a,
                                         Vec3 axis_a, Vec3 point_b, Vec3 axis_b) {
    if (!chain_slot_free(world)) return nullptr;
    return start_chain(world, make_three_point(a, b, point_a, axis_a, point_b, axis_b));
}

PhysicsJoint *phys_joint_add_anchor(PhysicsWorld *world, PhysicsBody *a, Vec3 anchor_point, Vec3 point_a) {
    // Checking first matters more here, because make_anchor also allocates a body.
    if (!chain_slot_free(world)) return nullptr;
    return start_chain(world, make_anchor(a, anchor_point, point_a));
}

PhysicsJoint *phys_joint_chain_two_point(PhysicsJoint *chain, PhysicsBody *a, PhysicsBody *b, Vec3 point_a,
                                         Vec3 point_b) {
    if (!chain_has_room(chain, a, b, false)) return nullptr;
    return append(chain, make_two_point(a, b, point_a, point_b));
}

PhysicsJoint *phys_joint_chain_three_point(PhysicsJoint *chain, PhysicsBody *a, PhysicsBody *b, Vec3 point_a,
                                           Vec3 axis_a, Vec3 point_b, Vec3 axis_b) {
    if (!chain_has_room(chain, a, b, false)) return nullptr;
    return append(chain, make_three_point(a, b, point_a, axis_a, point_b, axis_b));
}

PhysicsJoint *phys_joint_chain_anchor(PhysicsJoint *chain, PhysicsBody *a, Vec3 anchor_point, Vec3 point_a) {
    // There is no second body to pass yet; the true flag makes room for the one make_anchor will
    // create.
    if (!chain_has_room(chain, a, nullptr, true)) return nullptr;
    return append(chain, make_anchor(a, anchor_point, point_a));
}

// Swaps pointers only: the kind, solver_index and other fields of both bodies are left as they
// are.
void phys_joints_replace_body(PhysicsWorld *world, const PhysicsBody *from, PhysicsBody *to) {
    if (!world || from == to) return;
    for (int32_t c = 0; c < world->joint_chain_count && c < PHYS_MAX_JOINT_CHAINS; c++) {
        PhysicsJoint *first = world->joint_chains[c];
        for (PhysicsJoint *j = first; j; j = j->next) {
            if (j->body_a == from) j->body_a = to;
            if (j->body_b == from) j->body_b = to;
        }
        if (!first) continue;
        // The first joint also keeps the bodies gathered at the last build. They are changed as
        // well, so that the old pointer does not linger there until the next build.
        for (int32_t k = 0; k < first->chain_body_count && k < PHYS_MAX_CHAIN_BODIES; k++)
            if (first->chain_bodies[k] == from) first->chain_bodies[k] = to;
    }
}

namespace {

// Searches all chains of the world, since a body can be held by joints of more than one.
bool world_holds(const PhysicsWorld *world, const PhysicsBody *body) {
    for (int32_t c = 0; c < world->joint_chain_count && c < PHYS_MAX_JOINT_CHAINS; c++)
        for (const PhysicsJoint *j = world->joint_chains[c]; j; j = j->next)
            if (phys_joint_holds(j, body)) return true;
    return false;
}

// Deletes the joints of a chain that hold the body and links the others up in
// their order; returns the chain's first joint, null when none is left. The
// bodies that the deleted joints tied to it go to `partners`.
PhysicsJoint *drop_from_chain(PhysicsJoint *first, const PhysicsBody *body, std::vector<PhysicsBody *> *partners) {
    PhysicsJoint *head = nullptr;
    // link points at the pointer to be filled next: head at first, then the next field of the last
    // joint kept. Dropping the first joint therefore needs no special case.
    PhysicsJoint **link = &head;
    for (PhysicsJoint *j = first; j;) {
        // Read before the joint may be deleted below.
        PhysicsJoint *next = j->next;
        if (phys_joint_holds(j, body)) {
            PhysicsBody *other = j->body_a == body ? j->body_b : j->body_a;
            // This must come before the delete. Anchor bodies are left out because
            // phys_joint_delete frees them, and their pointers would then be dangling.
            if (other && other != body && !other->owned_by_world) partners->push_back(other);
            phys_joint_delete(j);
        } else {
            *link = j;
            link = &j->next;
        }
        j = next;
    }
    *link = nullptr;
    return head;
}

}  // namespace

// Frees the joint and, for an anchor, the body made with it; other bodies are left alone. The
// joint is not unlinked, so the caller must mend the chain around it.
void phys_joint_delete(PhysicsJoint *joint) {
    if (!joint) return;
    PhysicsBody *anchor = joint->body_b;
    if (anchor && anchor->owned_by_world) {
        phys_body_release(anchor);
        delete anchor;
    }
    // The matrix build gives row arrays only to the first joint of a chain; for a joint whose
    // pointers are null these calls do nothing.
    free(joint->row_offsets);
    free(joint->row_counts);
    delete joint;
}

void phys_joints_drop_body(PhysicsWorld *world, const PhysicsBody *body) {
    if (!world || !body) return;
    std::vector<PhysicsBody *> partners;
    const int32_t chains = world->joint_chain_count < PHYS_MAX_JOINT_CHAINS ? world->joint_chain_count
                                                                            : PHYS_MAX_JOINT_CHAINS;
    // Chains that still have joints move down over emptied ones, keeping their order. Of chains A,
    // B and C, when B empties, A and C remain in slots 0 and 1. kept cannot pass c, so no unread
    // slot is overwritten.
    int32_t kept = 0;
    for (int32_t c = 0; c < chains; c++) {
        PhysicsJoint *first = world->joint_chains[c];
        world->joint_chains[c] = nullptr;
        // A chain whose first joint went, or that is shorter, gets row arrays
        // of its new size at its next build.
        if (first) first = drop_from_chain(first, body, &partners);
        if (first) world->joint_chains[kept++] = first;
    }
    // Must be set before the loop below, because world_holds goes by this count.
    world->joint_chain_count = kept;
    // A partner still held by some other joint keeps its kind. One listed twice is simply checked
    // twice. The dropped body is not among them, so its own kind is left to the caller.
    for (PhysicsBody *other : partners)
        if (!world_holds(world, other)) other->kind = 0;
}

// Numbers the bodies in the order they are first met: joints A-B and B-C give A 0, B 1, C 2 and
// return 3. The numbers are written into the bodies, so a body shared with another chain holds
// those of the chain gathered last. The chain must not be null.
int32_t phys_joint_chain_bodies(PhysicsJoint *chain) {
    PhysicsJoint *first = chain;
    first->chain_body_count = 0;
    // Looks the body up among those gathered so far, or appends it; a chain
    // built past the creators' limit drops the bodies beyond 32 with a message
    // (their solver_index is then out of J, whose blocks are clipped).
    auto take = [first](PhysicsBody *body, bool search) {
        if (search)
            for (int32_t k = 0; k < first->chain_body_count; k++)
                if (first->chain_bodies[k] == body) {
                    body->solver_index = k;
                    return;
                }
        if (first->chain_body_count >= PHYS_MAX_CHAIN_BODIES) {
            log_message("physics", "joint chain: more than %d distinct bodies; the rest are left out",
                        PHYS_MAX_CHAIN_BODIES);
            body->solver_index = PHYS_MAX_CHAIN_BODIES;
            return;
        }
        body->solver_index = first->chain_body_count;
        first->chain_bodies[first->chain_body_count++] = body;
    };
    for (PhysicsJoint *j = first; j; j = j->next) {
        take(j->body_a, true);
        take(j->body_b, j->type != PHYS_JOINT_ANCHOR);
    }
    return first->chain_body_count;
}

// Returns a new matrix that the caller owns, or null when the row arrays cannot be allocated. With
// hold set, a hinge may leave out the block of one body and mark that body with contact_hold.
DenseMatrix *phys_joints_build_matrices(PhysicsJoint *chain, int hold) {
    PhysicsJoint *first = chain;
    int32_t joints = 0;
    // The ordinals index the row arrays, so they are dealt out before anything else.
    for (PhysicsJoint *j = first; j; j = j->next) j->ordinal = joints++;
    // Run at each build, since it sets both the matrix width and the solver_index values that
    // place relies on.
    const int32_t bodies = phys_joint_chain_bodies(first);
    if (!size_row_arrays(first, joints)) return nullptr;

    int32_t rows = 0;
    // Stacks the joints' rows in chain order. A ball, a hinge and a ball get offsets 0, 4 and 9
    // and 13 rows in total; with four bodies the matrix is 13 by 24.
    for (PhysicsJoint *j = first; j; j = j->next) {
        first->row_offsets[j->ordinal] = rows;
        first->row_counts[j->ordinal] = j->type == PHYS_JOINT_HINGE ? kHingeRows : kBallRows;
        rows += first->row_counts[j->ordinal];
    }
    first->row_total = rows;
    first->solver_body_count = bodies;
    first->joint_count = joints;

    DenseMatrix *matrix = new DenseMatrix();
    densematrix_resize(matrix, rows, kColumnsPerBody * bodies);
    // One scratch block serves all joints; it is resized and refilled for each body and copied
    // into the matrix by place.
    DenseMatrix block;
    for (PhysicsJoint *j = first; j; j = j->next) {
        PhysicsBody *a = j->body_a;
        PhysicsBody *b = j->body_b;
        a->contact_hold = 0;
        b->contact_hold = 0;
        const int32_t row = first->row_offsets[j->ordinal];
        const Vec3 ra = times(j->point_a, a->rotation_matrix);
        const Vec3 rb = times(j->point_b, b->rotation_matrix);
        switch (j->type) {
        case PHYS_JOINT_BALL:
            ball_block(&block, ra, 1.0f);
            place(&block, matrix, row, a);
            ball_block(&block, rb, -1.0f);
            place(&block, matrix, row, b);
            break;
        case PHYS_JOINT_ANCHOR:
            // The anchor body's columns stay 0: it does not move.
            ball_block(&block, ra, 1.0f);
            place(&block, matrix, row, a);
            break;
        case PHYS_JOINT_HINGE: {
            const Vec3 aa = times(j->axis_a, a->rotation_matrix);
            const Vec3 ab = times(j->axis_b, b->rotation_matrix);
            // Both bodies' blocks are built with this same average axis. It is not normalised:
            // (0,1,0) and (0,0.8,0.6) give (0,0.9,0.3).
            const Vec3 mean = {(aa.x + ab.x) / 2.0f, (aa.y + ab.y) / 2.0f, (aa.z + ab.z) / 2.0f};
            // A hinge with exactly one body in contact holds that body: its
            // block is left out.
            const bool a_touches = a->contact_flags != 0, b_touches = b->contact_flags != 0;
            // When both bodies touch something, or neither does, nothing is held and both blocks
            // go in.
            const bool held = hold != 0 && a_touches != b_touches;
            if (held && a_touches) a->contact_hold = 1;
            else {
                densematrix_joint_5x6(&block, ra, aa, mean, 1.0f);
                place(&block, matrix, row, a);
            }
            if (held && b_touches) b->contact_hold = 1;
            else {
                densematrix_joint_5x6(&block, rb, ab, mean, -1.0f);
                place(&block, matrix, row, b);
            }
            break;
        }
        // The joint's four rows were already counted above, so they remain in the matrix without a
        // block.
        default:
            log_message("physics", "joint of unknown type %d left out of its chain's matrix", j->type);
            break;
        }
    }
    // Only the scratch block's storage is freed here; the matrix keeps its own data for the
    // caller.
    delete[] block.data;
    return matrix;
}
