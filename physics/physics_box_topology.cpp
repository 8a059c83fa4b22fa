// The unit-box tables, world boxes and the bounded contact append.
#include "physics/physics_box_topology.h"

#include "base/log.h"
#include "physics/physics_world.h"

// Describes a box by index tables over 14 sign triples and turns boxes into world-space points and
// contacts. Segments and face quads hold indices into the points, so reordering one table breaks
// the others. A box first gets its centre and scaled axes, and only then can its points be built.
// Both append functions take their entry from one reservation step and share the memory of which
// full world was last reported.
const float kBoxPointSigns[14][3] = {
    {-1, 1, 1}, {1, 1, 1}, {1, -1, 1}, {-1, -1, 1}, {-1, 1, -1}, {1, 1, -1}, {1, -1, -1},
    {-1, -1, -1}, {0, 0, 1}, {0, 0, -1}, {1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0},
};
const uint8_t kBoxSegments[15][2] = {
    {0, 1}, {1, 2}, {2, 3}, {3, 0}, {5, 6}, {6, 7}, {7, 4}, {4, 5},
    {6, 2}, {5, 1}, {4, 0}, {7, 3}, {8, 9}, {10, 11}, {12, 13},
};
const uint8_t kBoxFaceAxis[6] = {2, 1, 0, 1, 0, 2};
const float kBoxFaceSign[6] = {1, -1, -1, 1, 1, -1};
const uint8_t kBoxFaceQuad[6][4] = {
    {0, 1, 2, 3}, {3, 2, 6, 7}, {0, 3, 7, 4}, {1, 0, 4, 5}, {2, 1, 5, 6}, {4, 7, 6, 5},
};
const uint8_t kBoxFaceOpposite[6] = {5, 3, 4, 1, 2, 0};
const uint8_t kBoxFaceInPlane[6][2] = {{0, 1}, {0, 2}, {1, 2}, {0, 2}, {2, 1}, {0, 1}};
const uint8_t kBoxEdgeFaces[12][2] = {
    {0, 3}, {0, 4}, {0, 1}, {0, 2}, {4, 5}, {1, 5}, {5, 2}, {5, 3}, {1, 4}, {3, 4}, {3, 2}, {1, 2},
};

static void finish_box(PhysWorldBox *box, const float extents[3], float margin) {
    for (int k = 0; k < 3; k++) {
        box->extent[k] = extents[k];
        // The margin enters only the scaled axes: half extent 2 with margin 0.1 gives a scaled
        // length of 2.1, while extent stays 2 for tests against the raw face.
        box->scaled[k] = geo::scale(box->axis[k], extents[k] + margin);
    }
}

void phys_box_from_body(PhysWorldBox *box, const PhysicsBody *body, const Matrix4 &world, const Matrix4 &rotation,
                        float margin) {
    box->centre = phys_xform_point(world, Vec3{0.0f, 0.0f, 0.0f});
    for (int k = 0; k < 3; k++) box->axis[k] = phys_xform_dir(rotation, body->box_axes[k]);
    const float extents[3] = {body->half_extents.x, body->half_extents.y, body->half_extents.z};
    finish_box(box, extents, margin);
}

void phys_box_build_points(PhysWorldBox *box) {
    for (int p = 0; p < 14; p++) {
        const float *s = kBoxPointSigns[p];
        Vec3 q = box->centre;
        // Corner 6, signs (1, -1, -1), becomes centre + scaled[0] - scaled[1] - scaled[2]; a face
        // centre has two zero signs and moves along one axis only.
        for (int k = 0; k < 3; k++) q = geo::add(q, geo::scale(box->scaled[k], s[k]));
        box->points[p] = q;
    }
}

// The world whose full arrays were last reported; an append that succeeds
// again re-arms the report.
static const PhysicsWorld *reported_full = nullptr;

int32_t phys_append_contact(PhysicsWorld *world, Vec3 normal, Vec3 point, int32_t kind, int32_t other) {
    int32_t i = phys_contact_reserve(world);
    if (i < 0) {
        if (reported_full != world) {
            log_message("physics", "contact arrays full (%d entries): further contacts are dropped",
                        PHYS_MAX_CONTACTS);
            reported_full = world;
        }
        return -1;
    }
    if (reported_full == world) reported_full = nullptr;
    world->contact_normal[i] = normal;
    world->contact_point[i] = point;
    world->contact_kind[i] = kind;
    world->contact_other[i] = other;
    return i;
}

int32_t phys_append_contact_depth(PhysicsWorld *world, Vec3 normal, Vec3 point, int32_t kind, int32_t other,
                                  float depth) {
    int32_t i = phys_append_contact(world, normal, point, kind, other);
    // A dropped contact returns -1, which must not be used as an index.
    if (i >= 0) world->contact_depth[i] = depth;
    return i;
}

void phys_turn_contacts(PhysicsWorld *world, int32_t first, int32_t other) {
    // A negative start means from the first entry, and the second bound keeps the loop inside the
    // arrays even if the count exceeds their size.
    for (int32_t i = first < 0 ? 0 : first; i < world->contact_count && i < PHYS_MAX_CONTACTS; i++) {
        world->contact_normal[i] = phys_neg(world->contact_normal[i]);
        world->contact_other[i] = other;
    }
}
