// Trace tests of the scene's draw passes: every (kind, value) pair given to
// the renderer's state setter and every object draw, in order, with what the
// renderer held at the moment of each draw; and an effect that keeps the
// values of its parameters by name.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "render/render_states.h"
#include "render/renderer_state.h"
#include "scene/scene_shading.h"
#include "tests/render/mock_effect.h"

struct TraceEvent {
    bool draw;
    int32_t kind, value;               // a state set
    const RenderObject *object;        // a draw
    const RenderObject *override_object;  // the effect override at the draw
    void *hook_table;                  // draw_hooks[7] at the draw
    void *lightmap_hook;               // draw_hooks[1] at the draw
    int32_t texture_offset;
    int32_t pass_code;                 // the game's draw_pass_code at the draw
    float base[16];                    // the renderer's base world matrix at the draw
};

inline std::vector<TraceEvent> trace_events;
inline RendererState *trace_renderer = nullptr;

inline void trace_on_state(int32_t kind, int32_t value) {
    TraceEvent e{};
    e.kind = kind;
    e.value = value;
    trace_events.push_back(e);
}

inline void trace_on_draw(const RenderObject *object) {
    TraceEvent e{};
    e.draw = true;
    e.object = object;
    e.pass_code = draw_pass_code;
    if (RendererState *r = trace_renderer) {
        e.override_object = r->force_object_effects;
        e.hook_table = r->draw_hooks[7];
        e.lightmap_hook = r->draw_hooks[1];
        e.texture_offset = r->texture_slot_base;
        memcpy(e.base, r->world_base.m, sizeof e.base);
    }
    trace_events.push_back(e);
}

// Records until trace_stop (the fixture stops it at tear-down too).
inline void trace_start(RendererState *renderer) {
    trace_events.clear();
    trace_renderer = renderer;
    r3d_trace = {trace_on_state, trace_on_draw};
}

inline void trace_stop() { r3d_trace = {nullptr, nullptr}; }

using StatePair = std::pair<int32_t, int32_t>;

inline std::vector<StatePair> traced_states() {
    std::vector<StatePair> out;
    for (const TraceEvent &e : trace_events)
        if (!e.draw)
            out.push_back({e.kind, e.value});
    return out;
}

inline std::vector<const TraceEvent *> traced_draws() {
    std::vector<const TraceEvent *> out;
    for (const TraceEvent &e : trace_events)
        if (e.draw)
            out.push_back(&e);
    return out;
}

// The states set between the n-th draw (0-based) and the previous one.
inline std::vector<StatePair> states_before_draw(size_t n) {
    std::vector<StatePair> out;
    size_t seen = 0;
    for (const TraceEvent &e : trace_events) {
        if (e.draw) {
            if (seen++ == n)
                return out;
            out.clear();
        } else {
            out.push_back({e.kind, e.value});
        }
    }
    return {};
}

// Whether `part` appears in `whole` in order (not necessarily adjacent).
inline bool in_order(const std::vector<StatePair> &whole, const std::vector<StatePair> &part) {
    size_t k = 0;
    for (const StatePair &p : whole)
        if (k < part.size() && p == part[k])
            k++;
    return k == part.size();
}

// Keeps the last value of every vector and matrix parameter, the names of the
// textures it was given, and counts its Begin calls (one per drawn batch).
class SceneTraceEffect : public MockEffect {
  public:
    SceneTraceEffect() : MockEffect({"T0"}) {}
    HRESULT SetVector(D3DXHANDLE name, const D3DXVECTOR4 *v) override {
        vectors[name] = {v->x, v->y, v->z, v->w};
        return MockEffect::SetVector(name, v);
    }
    HRESULT SetMatrix(D3DXHANDLE name, const D3DXMATRIX *m) override {
        std::vector<float> values(16);
        memcpy(values.data(), m, sizeof(float) * 16);
        matrices[name] = values;
        return MockEffect::SetMatrix(name, m);
    }
    HRESULT SetTexture(D3DXHANDLE name, IDirect3DBaseTexture9 *t) override {
        textures.push_back(name);
        return MockEffect::SetTexture(name, t);
    }
    HRESULT Begin(UINT *passes, DWORD flags) override {
        begins++;
        return MockEffect::Begin(passes, flags);
    }
    void clear() {
        vectors.clear();
        matrices.clear();
        textures.clear();
        begins = 0;
    }
    std::map<std::string, std::vector<float>> vectors, matrices;
    std::vector<std::string> textures;
    int begins = 0;
};
