// Two oriented boxes: the separating-axis test on their six face axes and the
// points where the edges and centre lines of one box cross the faces of the
// other.
#pragma once
#include "physics/physics_box_topology.h"

// Node P of body a against node Q of body b, every half extent enlarged by
// phys_contact_margin. Without recording: 1 when no face axis separates them.
// A pair of leaves (kinds 2 and 3) leaves the axis of least overlap (first five
// axes) in separation_depth and separation_axes. With record 1: 1 when at
// least one contact was appended (kind 2, other b, normal from b toward a;
// contact_depth not written).
int phys_box_overlap(PhysicsWorld *world, int32_t a, int32_t b, const ObbNode *p, const ObbNode *q, int record);

// How the crossing contacts of phys_box_faces_vs_segments get their normals.
enum PhysCrossingMode {
    // The face normal where the segment ends inside the face box (or is a
    // centre line), else the edge normal from the segment box's two faces.
    PHYS_CROSSING_EDGE_NORMALS,
    // Always the face normal; contact_depth 1.0 for a face's first contact and
    // -1.0 for the later ones.
    PHYS_CROSSING_FACE_DEPTHS,
};

// The 15 segments of box s against the 6 faces of box f (both with points
// built); a crossing counts strictly inside the face rectangle of raw half
// extents. face_sign is +1 when f belongs to the second party (its outward
// normal already points toward the body under test) and -1 when it belongs to
// the body under test. Returns 1 when a crossing was found.
int phys_box_faces_vs_segments(PhysicsWorld *world, const PhysWorldBox &f, const PhysWorldBox &s, float face_sign,
                               PhysCrossingMode mode, int32_t other);
