// Points of one mesh hashed by grid cell, for "which earlier point lies within
// distance r" searches that would otherwise scan every earlier point.
#pragma once
#include <cmath>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "base/matrix.h"

class MeshPointGrid {
public:
    // cell should be at least the search distance, so that the 27 cells
    // around a point hold every point within it.
    explicit MeshPointGrid(float cell) : cell_(cell > 1e-6f ? cell : 1e-6f) {}

    void add(Vec3 p, int32_t index) { cells_[key(coord(p.x), coord(p.y), coord(p.z))].push_back(index); }

    // Calls visit(index) for every point in the 27 cells around p.
    template <typename Visit>
    void near(Vec3 p, Visit visit) const {
        near_cells(p, [&](const std::vector<int32_t> &cell) {
            for (int32_t index : cell) visit(index);
        });
    }

    // Calls visit(cell) with the indices of each of the 27 cells around p
    // that holds points, in the order they were added.
    template <typename Visit>
    void near_cells(Vec3 p, Visit visit) const {
        int64_t cx = coord(p.x), cy = coord(p.y), cz = coord(p.z);
        for (int64_t dx = -1; dx <= 1; dx++)
            for (int64_t dy = -1; dy <= 1; dy++)
                for (int64_t dz = -1; dz <= 1; dz++) {
                    auto it = cells_.find(key(cx + dx, cy + dy, cz + dz));
                    if (it != cells_.end()) visit(it->second);
                }
    }

private:
    int64_t coord(float v) const {
        double q = std::floor(static_cast<double>(v) / cell_);
        const double limit = 1e15;  // far-off or broken coordinates share an end cell
        if (!(q > -limit)) q = -limit;
        if (q > limit) q = limit;
        return static_cast<int64_t>(q);
    }
    static uint64_t key(int64_t x, int64_t y, int64_t z) {
        return static_cast<uint64_t>(x) * 0x9E3779B97F4A7C15ull ^ static_cast<uint64_t>(y) * 0xC2B2AE3D27D4EB4Full ^
               static_cast<uint64_t>(z) * 0x165667B19E3779F9ull;
    }
    double cell_;
    std::unordered_map<uint64_t, std::vector<int32_t>> cells_;
};
