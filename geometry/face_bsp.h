// The face BSP of one mesh: an axis-aligned partition of its faces, built once
// in the mesh's own coordinates and queried with a placement matrix. Every
// physics collider embeds one tree record and owns it.
#pragma once
#include <cstdint>

#include "base/list.h"

struct FaceBspNode;
struct FaceBspGroup;

struct FaceBspTree {
    FaceBspNode *root = nullptr;
    List<int32_t> *hits = nullptr;             // face indices of the last near-plane query
    List<FaceBspGroup> *groups = nullptr;      // every group of a group tree (null for static trees)
    List<FaceBspGroup *> *found = nullptr;     // groups of the last classification or gathering
};
