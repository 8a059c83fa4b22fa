// The DEFLATE writer's match finder done plainly, for the tests that check the
// indexed finder against it: every earlier position inside the window whose
// three bytes equal those at the position, nearest first, until the twelfth
// strictly longer match; a position is searched only when its three bytes were
// recorded before (at a literal, or as one of the last two of a match).
// Positions whose three bytes differ can never match, so the walk visits only
// the equal ones, listed once by sorting the positions on their bytes: the
// same candidates as a byte-by-byte walk, without its cost.
#pragma once
#include "base/deflate.h"

#include <cstddef>
#include <cstdint>
#include <vector>

inline std::vector<PackSymbol> reference_symbols(const std::vector<uint8_t> &d, size_t window)
{
    std::vector<PackSymbol> out;
    std::vector<bool> seen(1 << 24);
    const size_t n = d.size();
    auto key = [&](size_t p) { return (uint32_t)(d[p] | (d[p + 1] << 8) | (d[p + 2] << 16)); };
    // earlier[p]: the nearest position before p with the same three bytes, or -1.
    std::vector<long> earlier(n, -1);
    if (n >= 3) {
        // Positions in ascending order, then sorted stably on their 24-bit
        // key, twelve bits at a time: equal keys end up side by side, nearest last.
        std::vector<size_t> order(n - 2), sorted(n - 2);
        for (size_t p = 0; p < order.size(); p++) order[p] = p;
        for (int shift : {0, 12}) {
            std::vector<size_t> start(4097, 0);
            for (size_t p : order) start[((key(p) >> shift) & 4095) + 1]++;
            for (size_t b = 1; b < start.size(); b++) start[b] += start[b - 1];
            for (size_t p : order) sorted[start[(key(p) >> shift) & 4095]++] = p;
            order.swap(sorted);
        }
        for (size_t i = 1; i < order.size(); i++)
            if (key(order[i]) == key(order[i - 1])) earlier[order[i]] = (long)order[i - 1];
    }
    size_t pos = 0;
    while (pos + 3 < n) {
        size_t best = 0, dist = 0;
        if (pos > 4 && seen[key(pos)]) {
            const long stop = pos > window ? (long)(pos - window) : 0;
            int improvements = 0;
            for (long j = earlier[pos]; j > stop; j = earlier[(size_t)j]) {
                size_t len = 3;
                while (len < 257 && pos + len < n && d[(size_t)j + len] == d[pos + len]) len++;
                if (len > best) {
                    best = len;
                    dist = pos - (size_t)j;
                    if (++improvements == 12) break;
                }
            }
        }
        if (best) {
            out.push_back({(uint16_t)best, (uint16_t)dist});
            for (size_t p = pos + best - 3; p <= pos + best - 2; p++)
                if (p + 2 < n) seen[key(p)] = true;
            pos += best;
        } else {
            seen[key(pos)] = true;
            out.push_back({0, d[pos]});
            pos++;
        }
    }
    for (; pos < n; pos++) out.push_back({0, d[pos]});
    return out;
}
