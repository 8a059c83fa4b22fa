// The box-node overlap test and the segment-through-face contact search.
#include "physics/physics_box_overlap.h"

#include "physics/physics_tuning.h"

using namespace geo;

static bool is_leaf_box(const ObbNode *node) {
    return node->kind == OBB_NODE_LEAF || node->kind == OBB_NODE_LEAF_CONTINUED;
}

int phys_box_faces_vs_segments(PhysicsWorld *world, const PhysWorldBox &f, const PhysWorldBox &s, float face_sign,
                               PhysCrossingMode mode, int32_t other) {
    // The points of s projected on f's three axes: two opposite faces share an
    // axis, and a face's signed distance is its axis sign times the projection
    // less the plane's (the same floats as n . X - n . K with n = +-axis).
    float proj[3][14];
    for (int k = 0; k < 3; k++)
        for (int p = 0; p < 14; p++) proj[k][p] = dot(f.axis[k], s.points[p]);
    int found = 0;
    for (int face = 0; face < 6; face++) {
        const int k = kBoxFaceAxis[face];
        const float sign = kBoxFaceSign[face];
        const float *pk = proj[k];
        const float plane = dot(f.axis[k], f.points[kBoxFaceQuad[face][0]]);
        const float opposite_plane = dot(f.axis[k], f.points[kBoxFaceQuad[kBoxFaceOpposite[face]][0]]);
        const Vec3 n = phys_box_face_normal(f, face);
        const Vec3 u = f.axis[kBoxFaceInPlane[face][0]], v = f.axis[kBoxFaceInPlane[face][1]];
        const float lu = f.extent[kBoxFaceInPlane[face][0]], lv = f.extent[kBoxFaceInPlane[face][1]];
        bool first_of_face = true;
        for (int seg = 0; seg < 15; seg++) {
            int ia = kBoxSegments[seg][0], ib = kBoxSegments[seg][1];
            float da = sign * pk[ia] - sign * plane, db = sign * pk[ib] - sign * plane;
            if (!(da * db < 0.0f)) continue;
            Vec3 pa = s.points[ia], pb = s.points[ib];
            Vec3 x = lerp(pa, pb, da / (da - db));
            Vec3 rel = sub(x, f.centre);
            if (!(fabsf(dot(rel, u)) < lu && fabsf(dot(rel, v)) < lv)) continue;
            Vec3 normal = scale(n, face_sign);
            if (mode == PHYS_CROSSING_FACE_DEPTHS) {
                phys_append_contact_depth(world, normal, x, PHYS_CONTACT_BODY, other, first_of_face ? 1.0f : -1.0f);
                first_of_face = false;
            } else {
                bool face_normal = seg >= 12;
                if (!face_normal) {
                    float doa = -sign * pk[ia] + sign * opposite_plane, dob = -sign * pk[ib] + sign * opposite_plane;
                    face_normal = (da <= 0.0f || dob <= 0.0f) && (db <= 0.0f || doa <= 0.0f);
                }
                if (!face_normal) {
                    Vec3 sum = add(phys_box_face_normal(s, kBoxEdgeFaces[seg][0]),
                                   phys_box_face_normal(s, kBoxEdgeFaces[seg][1]));
                    normal = scale(unit(sum), -face_sign);
                }
                phys_append_contact(world, normal, x, PHYS_CONTACT_BODY, other);
            }
            found = 1;
        }
    }
    return found;
}

int phys_box_overlap(PhysicsWorld *world, int32_t a, int32_t b, const ObbNode *p, const ObbNode *q, int record) {
    const float margin = phys_contact_margin;
    PhysWorldBox bp, bq;
    phys_box_from_node(&bp, world->bodies[a], p, margin);
    phys_box_from_node(&bq, world->bodies[b], q, margin);
    Vec3 d = sub(bq.centre, bp.centre);
    // The least overlap of the first five axes (the first on a tie); the
    // centre distance |D| is the bound it must beat, measured only when needed.
    float least = 0.0f;
    int best_index = -1;
    for (int i = 0; i < 6; i++) {
        // The face axes are unit vectors already (node axes are unit and the
        // rotation keeps them so): no normalisation on this hot path.
        Vec3 l = i < 3 ? bp.axis[i] : bq.axis[i - 3];
        if (phys_is_zero(l)) continue;  // a degenerate axis separates nothing
        float overlap = phys_box_reach(bp, l) + phys_box_reach(bq, l) - fabsf(dot(l, d));
        if (overlap < 0.0f) return 0;
        // The sixth axis is tested for separation only.
        if (i < 5 && (best_index < 0 || overlap < least)) {
            least = overlap;
            best_index = i;
        }
    }
    if (is_leaf_box(p) && is_leaf_box(q)) {
        float best = length(d);
        Vec3 r = {0.0f, 0.0f, 0.0f};
        if (best_index >= 0 && least < best) {
            best = least;
            Vec3 l = best_index < 3 ? bp.axis[best_index] : bq.axis[best_index - 3];
            r = best_index < 2 ? l : phys_neg(l);
        }
        world->separation_depth = best;
        world->separation_axes[0] = r;
        world->separation_axes[1] = r;
        world->separation_axes[2] = phys_neg(r);
    }
    if (record != 1) return 1;

    phys_box_build_points(&bp);
    phys_box_build_points(&bq);
    if (phys_box_faces_vs_segments(world, bq, bp, 1.0f, PHYS_CROSSING_EDGE_NORMALS, b)) return 1;
    return phys_box_faces_vs_segments(world, bp, bq, -1.0f, PHYS_CROSSING_EDGE_NORMALS, b);
}
