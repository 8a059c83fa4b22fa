// An effect that logs, each time a part is drawn through it, the vector,
// matrix and texture parameters it was given since the last draw.
#pragma once
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tests/gamerender/render_recorder.h"

// What one effect held when a part was drawn through it.
struct PartDraw {
    std::string effect;
    std::map<std::string, std::vector<float>> vectors, matrices;
    std::map<std::string, int32_t> textures;
    std::vector<float> v(const std::string &name) const {
        auto it = vectors.find(name);
        return it == vectors.end() ? std::vector<float>() : it->second;
    }
    std::vector<float> m(const std::string &name) const {
        auto it = matrices.find(name);
        return it == matrices.end() ? std::vector<float>() : it->second;
    }
};

class TraceEffect : public RecordingEffect {
  public:
    TraceEffect(std::string name, std::vector<PartDraw> *log, RecordingDevice *rec)
        : name(std::move(name)), log(log), rec(rec) {}
    HRESULT SetTexture(D3DXHANDLE n, IDirect3DBaseTexture9 *t) override {
        textures[n] = rec->slot_of(t);
        return RecordingEffect::SetTexture(n, t);
    }
    HRESULT Begin(UINT *passes, DWORD flags) override {
        log->push_back({name, vectors, matrices, textures});
        vectors.clear();
        matrices.clear();
        textures.clear();
        return RecordingEffect::Begin(passes, flags);
    }
    std::string name;
    std::vector<PartDraw> *log;
    RecordingDevice *rec;
    std::map<std::string, int32_t> textures;
};
