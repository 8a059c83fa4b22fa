// The DEFLATE writer's match finder done literally, for the tests that check
// the indexed finder against it: every earlier position inside the window,
// nearest first, until the twelfth strictly longer match; a position is
// searched only when its three bytes were recorded before (at a literal, or as
// one of the last two of a match).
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
    auto key = [&](size_t p) { return d[p] | (d[p + 1] << 8) | (d[p + 2] << 16); };
    size_t pos = 0;
    while (pos + 3 < n) {
        size_t best = 0, dist = 0;
        if (pos > 4 && seen[key(pos)]) {
            size_t stop = pos > window ? pos - window : 0;
            int improvements = 0;
            for (size_t j = pos - 1; j > stop && j > 0; j--) {
                if (key(j) != key(pos)) continue;
                size_t len = 3;
                while (len < 257 && pos + len < n && d[j + len] == d[pos + len]) len++;
                if (len > best) {
                    best = len;
                    dist = pos - j;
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
