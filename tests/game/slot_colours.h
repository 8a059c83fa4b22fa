// The colours of a general texture slot as the device holds them, for tests
// that check what a picture became.
#pragma once
#include <cstdint>
#include <cstring>
#include <vector>

#include "render/renderer_state.h"
#include "render/texture_manager.h"

// The colour bytes (0xRRGGBB) of every texel of level 0 of a general texture
// slot of renderer_state, top row first; empty when the slot holds none or
// holds it in 16 bits.
inline std::vector<uint32_t> slot_colours(int32_t n)
{
    std::vector<uint32_t> out;
    const TextureSlot *t = renderer_state.textures ? tex_slot_at(renderer_state.textures, n) : nullptr;
    if (!t || !t->texture || t->format >= 0)
        return out;
    D3DLOCKED_RECT lr;
    if (FAILED(t->texture->LockRect(0, &lr, nullptr, D3DLOCK_READONLY)))
        return out;
    for (int32_t y = 0; y < t->height; ++y)
        for (int32_t x = 0; x < t->width; ++x) {
            uint32_t v;
            std::memcpy(&v, static_cast<const uint8_t *>(lr.pBits) + y * lr.Pitch + x * 4, 4);
            out.push_back(v & 0xFFFFFF);
        }
    t->texture->UnlockRect(0);
    return out;
}
