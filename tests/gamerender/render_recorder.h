// What the game's draws ask of the renderer, recorded between the renderer and
// the real device: render states, the screen quads of the 2D batch with the
// texture slot each was drawn with, the object draws with their world matrix
// and stage-0 slot, and the parameters an effect receives by name. Draws
// still reach the real (offscreen) device, so a test can read pixels too.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "render/draw_object.h"
#include "render/texture_manager.h"
#include "tests/render/draw_fixture.h"
#include "tests/render/mock_effect.h"

// One screen quad as the 2D batch drew it.
struct RecordedQuad {
    float x, y, w, h;    // from its top-left corner
    // Depth and rhw come from the top-left vertex alone; the other three corners are not compared
    // with it.
    float z, rhw;
    // u0, v0 belong to the top-left corner and u1, v1 to the bottom-right, so a picture drawn
    // flipped shows as u0 > u1 or v0 > v1.
    float u0, v0, u1, v1;
    // Taken from the first vertex only: a quad shaded from corner to corner keeps just its
    // top-left colour here.
    uint32_t colour;     // ARGB
    int32_t slot;        // texture slot on stage 0, -1 none or unknown
    // The four channel readers scale a byte to 0..1: colour 0x80FF0000 gives alpha 128 / 255,
    // about 0.502, red 1, green 0 and blue 0.
    float alpha() const { return (float)(colour >> 24) / 255.0f; }
    float red() const { return (float)((colour >> 16) & 0xFF) / 255.0f; }
    float green() const { return (float)((colour >> 8) & 0xFF) / 255.0f; }
    float blue() const { return (float)(colour & 0xFF) / 255.0f; }
};

// One indexed draw (a render object).
struct RecordedDraw {
    // For comparing identity only: the reference obtained with it is given back at once, so this
    // pointer does not keep the buffer alive.
    IDirect3DVertexBuffer9 *vertices;
    UINT start_index, primitives;
    // The device's D3DTS_WORLD at the moment of the draw; a matrix handed to a shader or an effect
    // instead does not show here.
    D3DMATRIX world;
    // Slot last bound to stage 0 before the draw, -1 when there was none or it was not found in
    // the table.
    int32_t slot;
};

// Stands in for the device and passes calls on to `real`, returning its results. Render states,
// stage-0 textures, DrawPrimitiveUP quads and indexed draws leave a record on the way; the other
// overrides only forward. Reads such as GetTransform are answered by the real device, so they also
// see what was set before recording began.
class RecordingDevice : public IDirect3DDevice9 {
  public:
    // Borrowed, not counted. The forwarding methods use it unchecked, so it must be set before the
    // renderer is pointed at this object.
    IDirect3DDevice9 *real = nullptr;
    // Table searched to turn a texture pointer into its slot number; while it is null every slot
    // is recorded as -1.
    TextureManager *textures = nullptr;
    // Each call in order, repeats of the same value included, so a test can check a sequence as
    // well as a final value.
    std::vector<std::pair<D3DRENDERSTATETYPE, DWORD>> states;
    std::vector<RecordedQuad> quads;
    std::vector<RecordedDraw> draws;
    // Carried from one draw to the next, as the binding itself is: several draws after a single
    // SetTexture all get the same slot.
    int32_t stage0 = -1;

    // Empties the three lists but leaves stage0 alone; record() resets that separately.
    void clear() {
        states.clear();
        quads.clear();
        draws.clear();
    }
    // The values given to one render state, in order.
    std::vector<DWORD> values_of(D3DRENDERSTATETYPE which) const {
        // Stays empty if the state was never set while recording, which last() turns into its
        // `none` value.
        std::vector<DWORD> out;
        for (auto &s : states)
            if (s.first == which)
                out.push_back(s.second);
        return out;
    }
    // The last value given to a render state, or `none`.
    DWORD last(D3DRENDERSTATETYPE which, DWORD none = 0xFFFFFFFFu) const {
        // The default `none` is itself a possible DWORD: pass another one when a state may really
        // be set to 0xFFFFFFFF.
        std::vector<DWORD> v = values_of(which);
        return v.empty() ? none : v.back();
    }

    int32_t slot_of(IDirect3DBaseTexture9 *texture) const {
        if (!texture || !textures)
            return -1;
        // Linear search by pointer; when several slots hold the same texture, the lowest number is
        // returned.
        for (int32_t n = 0; n < R3D_TEXTURE_SLOTS; n++)
            if ((IDirect3DBaseTexture9 *)table_record_field_at(textures, n) == texture)
                return n;
        return -1;
    }

    // Fixed counts: the recorder is a plain member of its fixture, so a Release must never delete
    // it, and neither call touches the real device's count.
    DWORD AddRef() override { return 1; }
    DWORD Release() override { return 1; }
    HRESULT SetRenderState(D3DRENDERSTATETYPE which, DWORD value) override {
        // Recorded before forwarding, so the entry is there even if the real device refuses the
        // value.
        states.push_back({which, value});
        return real->SetRenderState(which, value);
    }
    HRESULT SetTexture(DWORD n, IDirect3DBaseTexture9 *texture) override {
        // Only stage 0 is followed; binding a texture to another stage leaves the remembered slot
        // as it is, and unbinding stage 0 makes it -1.
        if (n == 0)
            stage0 = slot_of(texture);
        return real->SetTexture(n, texture);
    }
    HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT count, const void *vertices, UINT stride) override {
        // The stride is the only sign of a 2D quad: any other vertex layout of the same size would
        // be read as QuadVertex too.
        if (stride == sizeof(QuadVertex)) {
            const QuadVertex *v = static_cast<const QuadVertex *>(vertices);
            if (type == D3DPT_TRIANGLELIST)
                for (UINT t = 0; t + 1 < count; t += 2)
                    add_quad(v + 3 * t);  // TL, TR, BR, TL, BR, BL
            else if (type == D3DPT_TRIANGLEFAN && count == 2)
                add_quad(v);  // TL, TR, BR, BL
        }
        return real->DrawPrimitiveUP(type, count, vertices, stride);
    }
    HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT base, UINT min_vertex, UINT vertex_count, UINT start,
                                 UINT primitives) override {
        RecordedDraw d{};
        UINT offset, stride;
        // GetStreamSource adds a reference to the buffer it returns; without the Release below,
        // every recorded draw would leak one.
        real->GetStreamSource(0, &d.vertices, &offset, &stride);
        if (d.vertices)
            d.vertices->Release();
        d.start_index = start;
        d.primitives = primitives;
        // Copied now because the next object's SetTransform replaces it.
        real->GetTransform(D3DTS_WORLD, &d.world);
        d.slot = stage0;
        // The base vertex and vertex range are not kept, so draws that differ only in those look
        // alike in the list.
        draws.push_back(d);
        return real->DrawIndexedPrimitive(type, base, min_vertex, vertex_count, start, primitives);
    }

    // From here to GetIndices the calls are forwarded without a record. A test that needs one of
    // them derives from this class, overrides it and still calls this version so that the real
    // device gets the call.
    HRESULT SetTextureStageState(DWORD n, D3DTEXTURESTAGESTATETYPE type, DWORD value) override { return real->SetTextureStageState(n, type, value); }
    HRESULT SetSamplerState(DWORD n, D3DSAMPLERSTATETYPE type, DWORD value) override { return real->SetSamplerState(n, type, value); }
    HRESULT SetVertexDeclaration(IDirect3DVertexDeclaration9 *declaration) override { return real->SetVertexDeclaration(declaration); }
    HRESULT SetFVF(DWORD fvf) override { return real->SetFVF(fvf); }
    HRESULT SetStreamSource(UINT n, IDirect3DVertexBuffer9 *buffer, UINT offset, UINT stride) override { return real->SetStreamSource(n, buffer, offset, stride); }
    HRESULT SetIndices(IDirect3DIndexBuffer9 *buffer) override { return real->SetIndices(buffer); }
    HRESULT SetMaterial(const D3DMATERIAL9 *material) override { return real->SetMaterial(material); }
    HRESULT TestCooperativeLevel() override { return real->TestCooperativeLevel(); }
    BOOL GetSoftwareVertexProcessing() override { return real->GetSoftwareVertexProcessing(); }
    HRESULT GetDirect3D(IDirect3D9 **d3d) override { return real->GetDirect3D(d3d); }
    HRESULT GetDeviceCaps(D3DCAPS9 *caps) override { return real->GetDeviceCaps(caps); }
    HRESULT Reset(D3DPRESENT_PARAMETERS *params) override { return real->Reset(params); }
    HRESULT Present(const RECT *source, const RECT *dest, HWND override_window, const void *dirty_region) override { return real->Present(source, dest, override_window, dirty_region); }
    HRESULT GetBackBuffer(UINT swap_chain, UINT index, D3DBACKBUFFER_TYPE type, IDirect3DSurface9 **surface) override { return real->GetBackBuffer(swap_chain, index, type, surface); }
    HRESULT CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool, IDirect3DTexture9 **texture, HANDLE *shared) override { return real->CreateTexture(width, height, levels, usage, format, pool, texture, shared); }
    HRESULT CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool, IDirect3DVertexBuffer9 **buffer, HANDLE *shared) override { return real->CreateVertexBuffer(length, usage, fvf, pool, buffer, shared); }
    HRESULT CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool, IDirect3DIndexBuffer9 **buffer, HANDLE *shared) override { return real->CreateIndexBuffer(length, usage, format, pool, buffer, shared); }
    HRESULT CreateRenderTarget(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multisample, DWORD quality, BOOL lockable, IDirect3DSurface9 **surface, HANDLE *shared) override { return real->CreateRenderTarget(width, height, format, multisample, quality, lockable, surface, shared); }
    HRESULT CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multisample, DWORD quality, BOOL discard, IDirect3DSurface9 **surface, HANDLE *shared) override { return real->CreateDepthStencilSurface(width, height, format, multisample, quality, discard, surface, shared); }
    // Target changes are not recorded: quads and draws made for different targets follow one
    // another in the same lists.
    HRESULT SetRenderTarget(DWORD index, IDirect3DSurface9 *surface) override { return real->SetRenderTarget(index, surface); }
    HRESULT GetRenderTarget(DWORD index, IDirect3DSurface9 **surface) override { return real->GetRenderTarget(index, surface); }
    HRESULT SetDepthStencilSurface(IDirect3DSurface9 *surface) override { return real->SetDepthStencilSurface(surface); }
    HRESULT GetDepthStencilSurface(IDirect3DSurface9 **surface) override { return real->GetDepthStencilSurface(surface); }
    HRESULT BeginScene() override { return real->BeginScene(); }
    HRESULT EndScene() override { return real->EndScene(); }
    // Also reached by overrides in derived recorders, such as one that counts clears before
    // passing them on.
    HRESULT Clear(DWORD count, const D3DRECT *rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil) override { return real->Clear(count, rects, flags, color, z, stencil); }
    HRESULT SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX *matrix) override { return real->SetTransform(state, matrix); }
    HRESULT GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX *matrix) override { return real->GetTransform(state, matrix); }
    HRESULT SetViewport(const D3DVIEWPORT9 *viewport) override { return real->SetViewport(viewport); }
    HRESULT GetViewport(D3DVIEWPORT9 *viewport) override { return real->GetViewport(viewport); }
    HRESULT GetMaterial(D3DMATERIAL9 *material) override { return real->GetMaterial(material); }
    HRESULT SetLight(DWORD index, const D3DLIGHT9 *light) override { return real->SetLight(index, light); }
    HRESULT GetLight(DWORD index, D3DLIGHT9 *light) override { return real->GetLight(index, light); }
    HRESULT LightEnable(DWORD index, BOOL enable) override { return real->LightEnable(index, enable); }
    HRESULT GetLightEnable(DWORD index, BOOL *enable) override { return real->GetLightEnable(index, enable); }
    HRESULT GetRenderState(D3DRENDERSTATETYPE state, DWORD *value) override { return real->GetRenderState(state, value); }
    HRESULT GetTexture(DWORD stage, IDirect3DBaseTexture9 **texture) override { return real->GetTexture(stage, texture); }
    HRESULT GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD *value) override { return real->GetTextureStageState(stage, type, value); }
    HRESULT GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD *value) override { return real->GetSamplerState(sampler, type, value); }
    // Neither this nor DrawIndexedPrimitiveUP adds to `quads` or `draws`; geometry sent through
    // them is seen only in the pixels.
    HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, UINT start_vertex, UINT primitive_count) override { return real->DrawPrimitive(type, start_vertex, primitive_count); }
    HRESULT DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT min_vertex, UINT vertex_count, UINT primitive_count, const void *indices, D3DFORMAT index_format, const void *vertices, UINT stride) override { return real->DrawIndexedPrimitiveUP(type, min_vertex, vertex_count, primitive_count, indices, index_format, vertices, stride); }
    HRESULT CreateVertexDeclaration(const D3DVERTEXELEMENT9 *elements, IDirect3DVertexDeclaration9 **declaration) override { return real->CreateVertexDeclaration(elements, declaration); }
    HRESULT GetVertexDeclaration(IDirect3DVertexDeclaration9 **declaration) override { return real->GetVertexDeclaration(declaration); }
    HRESULT GetFVF(DWORD *fvf) override { return real->GetFVF(fvf); }
    HRESULT CreateVertexShader(const DWORD *function, IDirect3DVertexShader9 **shader) override { return real->CreateVertexShader(function, shader); }
    HRESULT SetVertexShader(IDirect3DVertexShader9 *shader) override { return real->SetVertexShader(shader); }
    HRESULT GetVertexShader(IDirect3DVertexShader9 **shader) override { return real->GetVertexShader(shader); }
    HRESULT SetVertexShaderConstantF(UINT start, const float *data, UINT count) override { return real->SetVertexShaderConstantF(start, data, count); }
    HRESULT GetVertexShaderConstantF(UINT start, float *data, UINT count) override { return real->GetVertexShaderConstantF(start, data, count); }
    HRESULT CreatePixelShader(const DWORD *function, IDirect3DPixelShader9 **shader) override { return real->CreatePixelShader(function, shader); }
    HRESULT SetPixelShader(IDirect3DPixelShader9 *shader) override { return real->SetPixelShader(shader); }
    HRESULT GetPixelShader(IDirect3DPixelShader9 **shader) override { return real->GetPixelShader(shader); }
    HRESULT SetPixelShaderConstantF(UINT start, const float *data, UINT count) override { return real->SetPixelShaderConstantF(start, data, count); }
    HRESULT GetPixelShaderConstantF(UINT start, float *data, UINT count) override { return real->GetPixelShaderConstantF(start, data, count); }
    HRESULT GetStreamSource(UINT stream, IDirect3DVertexBuffer9 **buffer, UINT *offset, UINT *stride) override { return real->GetStreamSource(stream, buffer, offset, stride); }
    HRESULT GetIndices(IDirect3DIndexBuffer9 **buffer) override { return real->GetIndices(buffer); }

  private:
    // Works for the list and the fan alike, since both begin TL, TR, BR.
    void add_quad(const QuadVertex *v) {
        // Corner 0 is the top-left, the third vertex the bottom-right.
        RecordedQuad q;
        q.x = v[0].x;
        q.y = v[0].y;
        // Size is the difference of opposite corners: (10, 20) and (42, 36) give w 32 and h 16. A
        // rotated quad is not described by this.
        q.w = v[2].x - v[0].x;
        q.h = v[2].y - v[0].y;
        q.z = v[0].z;
        q.rhw = v[0].rhw;
        q.u0 = v[0].u;
        q.v0 = v[0].v;
        q.u1 = v[2].u;
        q.v1 = v[2].v;
        q.colour = v[0].colour;
        q.slot = stage0;
        quads.push_back(q);
    }
};

// An effect that keeps the last value of each vector and matrix parameter
// and the order of the names it was given.
class RecordingEffect : public MockEffect {
  public:
    RecordingEffect() : MockEffect({"T0"}) {}
    HRESULT SetVector(D3DXHANDLE name, const D3DXVECTOR4 *v) override {
        // The handle is read as a C string to form the key, so parameters must be set by name; a
        // later value replaces the earlier one.
        vectors[name] = {v->x, v->y, v->z, v->w};
        return MockEffect::SetVector(name, v);
    }
    HRESULT SetMatrix(D3DXHANDLE name, const D3DXMATRIX *m) override {
        // The 16 floats are copied in memory order, _11 to _44, so the translation of a row-vector
        // matrix sits at indices 12 to 14.
        std::vector<float> values(16);
        memcpy(values.data(), m, sizeof(float) * 16);
        matrices[name] = values;
        return MockEffect::SetMatrix(name, m);
    }
    HRESULT Begin(UINT *passes, DWORD flags) override {
        // Counts attempts, whatever the base class then returns.
        begins++;
        return MockEffect::Begin(passes, flags);
    }
    // Looking up a name with [] adds an empty vector if it was never set; check with count() or
    // find() before indexing the floats.
    std::map<std::string, std::vector<float>> vectors, matrices;
    int begins = 0;
};

// A drawing test with the recorder in place: `record()` routes the renderer's
// device through it until `stop()` (or the end of the test).
class GameRenderTest : public DrawTest {
  protected:
    RecordingDevice rec;

    // Set in the constructor so that it is in place before SetUp runs; a derived fixture can
    // replace it in its own constructor.
    GameRenderTest() { size = 64; }
    void SetUp() override {
        DrawTest::SetUp();
        if (HasFatalFailure())
            return;
        // Must be read while the renderer still holds its real device. If the base set-up failed
        // this is not reached, `real` stays null and stop() does nothing.
        rec.real = s->device;
        rec.textures = s->textures;
    }
    void TearDown() override {
        // The real device goes back first, so the base class never tears down through the
        // recorder.
        stop();
        DrawTest::TearDown();
    }
    void record() {
        // Each call starts from nothing: what an earlier record() gathered is lost, so check it
        // before recording again.
        rec.clear();
        // A texture bound before this point is therefore unknown, and draws report -1 until stage
        // 0 is set again.
        rec.stage0 = -1;
        s->device = &rec;
    }
    void stop() {
        // Leaves the lists intact for checking afterwards, and may be called more than once.
        if (rec.real)
            s->device = rec.real;
    }
    // A render object with a recording effect for the effect override; its
    // effect is owned by the test.
    RenderObject *effect_object(RecordingEffect *effect) {
        RenderObject *o = robj_init(new RenderObject());
        robj_set_renderer(o, s);
        // Copies whichever device the renderer has now: an object made before record() keeps the
        // real one in this field, one made after it gets the recorder.
        o->device = s->device;
        o->flags = ROBJ_OWN_EFFECT;
        o->effect = effect;
        made.push_back(o);
        return o;
    }
};
