// Drawing one render object: the entry, the vertex set-up by kind, the batch
// walk by layers, the pass loop, the own-effect and fixed-function paths and
// the closing stage reset. A recording device stands between the renderer and
// the real device so that the state sequences can be checked call by call.
#include "tests/render/draw_fixture.h"

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/d3d9_hooks.h"
#include "render/draw_paths.h"
#include "render/effect_params.h"
#include "tests/render/mock_effect.h"
#include "tests/support/test_files.h"

namespace {

// What the device had at one DrawIndexedPrimitive.
struct DrawSnapshot {
    // The first four fields copy the arguments of the draw call. The others are read back from the
    // real device just before the call is forwarded, so they show what the draw really ran with.
    UINT min_vertex, vertex_count, start_index, primitives;
    DWORD alpha_blend, dest_blend, z_write, stencil_pass, vertex_blend, tween_factor;
    // The interface pointers here are borrowed: the reference each getter adds is given back at
    // once. Use them to compare identities, not to reach an object that may have been destroyed
    // since.
    IDirect3DBaseTexture9 *stage0, *stage1;
    IDirect3DVertexDeclaration9 *declaration;
    IDirect3DVertexBuffer9 *stream1;
};

// Forwards every call to the real device and logs the state changes and
// draws ("rs 55 3", "tss 1 1 1", "tex 0", "draw", ...).
class RecordingDevice : public IDirect3DDevice9 {
  public:
    // Must be set before the first call, because the overrides forward through it without a null
    // check. The fixture's SetUp fills it in.
    IDirect3DDevice9 *real = nullptr;
    // Holds one line per logged call in call order. Calls that are forwarded silently, such as
    // SetTransform or the shader setters, never show up here, so a comparison with the whole log
    // says nothing about them.
    std::vector<std::string> log;
    std::vector<DrawSnapshot> draws;
    // Stage and pointer of each SetTexture call. The log entry "tex 0" names only the stage, so
    // tests that care which texture was bound compare this list instead.
    std::vector<std::pair<DWORD, IDirect3DBaseTexture9 *>> textures_set;

    // All three numbers are passed to snprintf whatever the format uses; surplus arguments are
    // ignored, so note("draw") works too. Formats must use %u or %x to match the casts, and text
    // beyond 63 characters is cut.
    void note(const char *format, DWORD a = 0, DWORD b = 0, DWORD c = 0) {
        char text[64];
        snprintf(text, sizeof text, format, (unsigned)a, (unsigned)b, (unsigned)c);
        log.push_back(text);
    }
    // Reads through the real device, so taking a snapshot adds nothing to the log.
    DWORD state(D3DRENDERSTATETYPE which) {
        DWORD v = 0;
        real->GetRenderState(which, &v);
        return v;
    }
    // GetTexture adds a reference for the caller. It is released here so that looking at a stage
    // leaves the count unchanged, and an empty stage gives null.
    IDirect3DBaseTexture9 *stage(DWORD n) {
        IDirect3DBaseTexture9 *t = nullptr;
        real->GetTexture(n, &t);
        if (t)
            t->Release();
        return t;
    }

    // The device is a plain member of the fixture and is not owned by its references, so counting
    // is switched off: no Release can destroy it or reach the real device's count.
    DWORD AddRef() override { return 1; }
    DWORD Release() override { return 1; }
    HRESULT SetRenderState(D3DRENDERSTATETYPE which, DWORD value) override {
        // The entry is written before the call is forwarded, so a call that the real device
        // rejects is logged as well.
        note("rs %u %u", which, value);
        return real->SetRenderState(which, value);
    }
    HRESULT SetTextureStageState(DWORD n, D3DTEXTURESTAGESTATETYPE type, DWORD value) override {
        note("tss %u %u %u", n, type, value);
        return real->SetTextureStageState(n, type, value);
    }
    HRESULT SetTexture(DWORD n, IDirect3DBaseTexture9 *texture) override {
        note("tex %u", n);
        textures_set.push_back({n, texture});
        return real->SetTexture(n, texture);
    }
    HRESULT SetSamplerState(DWORD n, D3DSAMPLERSTATETYPE type, DWORD value) override {
        note("samp %u %u %u", n, type, value);
        return real->SetSamplerState(n, type, value);
    }
    HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT base, UINT min_vertex, UINT vertex_count, UINT start,
                                 UINT primitives) override {
        note("draw");
        // Zeroed first, so that a pointer whose getter fails reads as null and not as garbage.
        DrawSnapshot d{};
        d.min_vertex = min_vertex;
        d.vertex_count = vertex_count;
        d.start_index = start;
        d.primitives = primitives;
        d.alpha_blend = state(D3DRS_ALPHABLENDENABLE);
        d.dest_blend = state(D3DRS_DESTBLEND);
        d.z_write = state(D3DRS_ZWRITEENABLE);
        d.stencil_pass = state(D3DRS_STENCILPASS);
        d.vertex_blend = state(D3DRS_VERTEXBLEND);
        d.tween_factor = state(D3DRS_TWEENFACTOR);
        d.stage0 = stage(0);
        d.stage1 = stage(1);
        real->GetVertexDeclaration(&d.declaration);
        if (d.declaration)
            d.declaration->Release();
        // GetStreamSource needs places for both values, but only the buffer is kept. The stride
        // can be checked from the "stream" entry of the log.
        UINT offset, stride;
        real->GetStreamSource(1, &d.stream1, &offset, &stride);
        if (d.stream1)
            d.stream1->Release();
        // The snapshot is stored before the draw is forwarded, so draws counts the calls made,
        // whether or not the real device accepts them.
        draws.push_back(d);
        return real->DrawIndexedPrimitive(type, base, min_vertex, vertex_count, start, primitives);
    }
    HRESULT SetVertexDeclaration(IDirect3DVertexDeclaration9 *declaration) override {
        // Setting a declaration and clearing it give different entries, so a test can count "decl"
        // without also counting the resets to null.
        note(declaration ? "decl" : "decl none");
        return real->SetVertexDeclaration(declaration);
    }
    HRESULT SetFVF(DWORD fvf) override {
        // The FVF code is logged in hexadecimal: XYZ 0x002, DIFFUSE 0x040 and TEX1 0x100 together
        // give "fvf 142".
        note("fvf %x", fvf);
        return real->SetFVF(fvf);
    }
    HRESULT SetStreamSource(UINT n, IDirect3DVertexBuffer9 *buffer, UINT offset, UINT stride) override {
        // Logs the stream number and the stride but not the offset: stream 0 with 24-byte vertices
        // gives "stream 0 24".
        note("stream %u %u", n, stride);
        return real->SetStreamSource(n, buffer, offset, stride);
    }
    HRESULT SetIndices(IDirect3DIndexBuffer9 *buffer) override {
        note("indices");
        return real->SetIndices(buffer);
    }
    HRESULT SetMaterial(const D3DMATERIAL9 *material) override {
        note("material");
        return real->SetMaterial(material);
    }
    // From here on calls are passed through without a log entry. Adding a note() to one of them
    // would change the tests that compare the whole log or count entries back from its end.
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
    HRESULT SetRenderTarget(DWORD index, IDirect3DSurface9 *surface) override { return real->SetRenderTarget(index, surface); }
    HRESULT GetRenderTarget(DWORD index, IDirect3DSurface9 **surface) override { return real->GetRenderTarget(index, surface); }
    HRESULT SetDepthStencilSurface(IDirect3DSurface9 *surface) override { return real->SetDepthStencilSurface(surface); }
    HRESULT GetDepthStencilSurface(IDirect3DSurface9 **surface) override { return real->GetDepthStencilSurface(surface); }
    HRESULT BeginScene() override { return real->BeginScene(); }
    HRESULT EndScene() override { return real->EndScene(); }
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
    HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, UINT start_vertex, UINT primitive_count) override { return real->DrawPrimitive(type, start_vertex, primitive_count); }
    HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitive_count, const void *vertices, UINT stride) override { return real->DrawPrimitiveUP(type, primitive_count, vertices, stride); }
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
};

// Builds the same text that SetRenderState logs, so the two formats must change together.
// STENCILPASS is state 55 and REPLACE is 3, which gives "rs 55 3".
std::string rs(DWORD which, DWORD value) { return "rs " + std::to_string(which) + " " + std::to_string(value); }

// A mock effect with a pass count and a Begin result, logging its calls into
// the device's log and the textures it is given by name.
class RecordingEffect : public MockEffect {
  public:
    // The base class gets a single technique name, T0. By default the effect has one pass and a
    // Begin that succeeds.
    RecordingEffect(RecordingDevice *device, UINT passes = 1, HRESULT begin_result = D3D_OK)
        : MockEffect({"T0"}), device_(device), passes_(passes), begin_result_(begin_result) {}

    // A failing Begin still leaves its "begin" entry but does not write *passes, so a caller that
    // ignores the result would loop on its own starting value.
    HRESULT Begin(UINT *passes, DWORD) override {
        device_->note("begin");
        if (FAILED(begin_result_))
            return begin_result_;
        *passes = passes_;
        return D3D_OK;
    }
    HRESULT BeginPass(UINT p) override {
        device_->note("pass %u", p);
        return D3D_OK;
    }
    HRESULT EndPass() override {
        device_->note("endpass");
        return D3D_OK;
    }
    HRESULT End() override {
        device_->note("end");
        return D3D_OK;
    }
    HRESULT SetTexture(D3DXHANDLE name, IDirect3DBaseTexture9 *texture) override {
        // A null handle is stored as an empty name, since building a std::string from a null
        // pointer is undefined.
        textures.push_back({name ? name : "", texture});
        return MockEffect::SetTexture(name, texture);
    }
    // Collects names and textures in call order over the whole life of the effect. recorded() does
    // not clear it, so tests that compare it make a new effect for each case.
    std::vector<std::pair<std::string, IDirect3DBaseTexture9 *>> textures;

  private:
    // Not owned; the device must outlive the effect. Entries go into its log directly, not through
    // s->device, which is what puts effect calls and device calls into one common sequence.
    RecordingDevice *device_;
    UINT passes_;
    HRESULT begin_result_;
};

// These are flag sets to hand to plain(), not values of o->kind. The kind number in the name is
// what the object ends up with, and some tests assert it before relying on it.
constexpr uint32_t KIND3 = ROBJ_COLOUR | ROBJ_UV0;        // XYZ, DIFFUSE, TEX1
constexpr uint32_t KIND5 = ROBJ_NORMAL | ROBJ_UV0;        // XYZ, NORMAL, TEX1
constexpr uint32_t KIND6 = ROBJ_COLOUR | ROBJ_LIGHTMAP_UV;  // XYZ, DIFFUSE, TEX2

// Makes a batch over the half-open index range from first_index to end_index: batch(6, 18, 0)
// covers 12 indices, so 4 triangles. Fields that are not set here, such as texture2, lightmap and
// tag, are zero.
DrawBatch batch(int32_t first_index, int32_t end_index, int32_t layer, int16_t texture = 0) {
    DrawBatch b{};
    b.first_index = first_index;
    b.end_index = end_index;
    b.first_vertex = 0;
    // An end of -1 asks for the vertex range of the whole object instead of a range of the batch's
    // own.
    b.end_vertex = -1;
    b.layer = (int16_t)layer;
    b.texture = texture;
    return b;
}

// Puts the recording device in place of s->device only while recorded() runs. Set-up and checks
// outside that call reach the real device directly and leave no trace in the log.
class DrawObjectTest : public DrawTest {
  protected:
    RecordingDevice device;

    void SetUp() override {
        DrawTest::SetUp();
        // The base set-up has to run first, because the device that is remembered here comes from
        // it.
        device.real = s->device;
    }
    // r3d_draw_object through the recording device.
    HRESULT recorded(RenderObject *o, RenderObject *effects_of = nullptr) {
        // Each recorded draw starts with empty lists, so a test may call recorded() several times
        // and check each result on its own.
        device.log.clear();
        device.draws.clear();
        device.textures_set.clear();
        // The renderer sees the recording device from here until the next but one line. Putting
        // the real device back before returning matters, because the state helpers below and the
        // next set-up use s->device.
        s->device = &device;
        HRESULT hr = draw(o, effects_of);
        s->device = device.real;
        return hr;
    }
    // Compares whole entries, so "decl" does not count "decl none" and "stream 0 24" does not
    // match another stride.
    size_t count(const std::string &entry) const {
        size_t n = 0;
        for (const std::string &e : device.log)
            n += e == entry ? 1 : 0;
        return n;
    }
    // Callers end a state number with a space: "rs 14 " finds any value set for state 14 but does
    // not match an entry for state 145.
    bool logged_prefix(const std::string &prefix) const {
        for (const std::string &e : device.log)
            if (e.compare(0, prefix.size(), prefix) == 0)
                return true;
        return false;
    }
    // The entries of the log that are in `wanted`, in order.
    std::vector<std::string> only(const std::set<std::string> &wanted) const {
        // The set only decides membership. The result keeps the order and the repeats of the log,
        // so comparing it with a list checks both the sequence and the number of calls.
        std::vector<std::string> out;
        for (const std::string &e : device.log)
            if (wanted.count(e))
                out.push_back(e);
        return out;
    }
    // Gives null for an empty slot and for a number outside the table, so an expected value built
    // from it can be null as well.
    IDirect3DBaseTexture9 *slot_texture(int32_t n) { return table_record_field_at(s->textures, n); }
    IDirect3DBaseTexture9 *page_texture(int32_t n) { return table_record_field_at(s->lightmaps, n); }
    // Asks s->device, which is the real device outside recorded(), so this shows the state that
    // was left behind after the draw.
    DWORD stage_state(DWORD n, D3DTEXTURESTAGESTATETYPE type) {
        DWORD v = 0;
        s->device->GetTextureStageState(n, type, &v);
        return v;
    }
    DWORD render_state(D3DRENDERSTATETYPE which) {
        DWORD v = 0;
        s->device->GetRenderState(which, &v);
        return v;
    }

    // A kind 3 cube (36 indices) with the given batches of six indices each.
    RenderObject *cube_with_layers(const std::vector<int32_t> &layers, uint32_t extra_flags = 0) {
        // Batch i covers indices 6i to 6i+6 and uses texture slot i. The cube has 36 indices, so a
        // list of more than six layers would run past the index buffer.
        RenderObject *o = plain(cube(), KIND3 | extra_flags);
        std::vector<DrawBatch> batches;
        for (size_t i = 0; i < layers.size(); i++)
            batches.push_back(batch(6 * (int32_t)i, 6 * (int32_t)i + 6, layers[i], (int16_t)i));
        set_batches(o, batches);
        return o;
    }
    // The layers of the batches drawn, from their start indices.
    std::vector<int32_t> drawn_layers(const std::vector<int32_t> &layers) const {
        // Turns a start index back into a place in the list: with layers {2, 0, 3, 1, 0} a draw
        // starting at index 18 is batch 3, layer 1. It needs the same list that the cube was built
        // with.
        std::vector<int32_t> out;
        for (const DrawSnapshot &d : device.draws)
            out.push_back(layers[d.start_index / 6]);
        return out;
    }
};

// ---- Entry -------------------------------------------------------------------

TEST_F(DrawObjectTest, WithoutObjectReturnsZeroAndTouchesNothing) {
    // A value other than zero shows that the counter is neither reset nor added to when there is
    // no object.
    s->stat_vertices = 5;
    EXPECT_EQ(recorded(nullptr), 0);
    EXPECT_TRUE(device.log.empty());
    EXPECT_EQ(s->stat_vertices, 5);
}

// The counters are raised before the target is checked, and the early return also skips the
// closing stage reset.
TEST_F(DrawObjectTest, UnreachableTargetCountsButDrawsNothing) {
    RenderObject *o = plain(cube(), KIND3);
    // Stage 1 gets a value that the closing reset would overwrite with DISABLE. Finding MODULATE
    // afterwards proves that the reset did not run.
    s->device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_MODULATE);
    s->targets_on = 0;
    s->target = 14;
    recorded(o);
    // This is the whole log, not a selection: two calls are made before the return, and neither a
    // stream nor a texture is set.
    EXPECT_EQ(device.log, (std::vector<std::string>{rs(D3DRS_VERTEXBLEND, D3DVBF_DISABLE), "decl none"}));
    EXPECT_EQ(s->stat_vertices, 24);
    EXPECT_EQ(s->stat_triangles, 12);
    EXPECT_EQ(stage_state(1, D3DTSS_COLOROP), (DWORD)D3DTOP_MODULATE);

    // The back buffer is always reachable, and so is any target once targets are on.
    for (int32_t target : {13, 14}) {
        // Target 13 is tried with targets off and 14 with targets on, so the second case differs
        // from the refused one above only in targets_on.
        s->target = target;
        s->targets_on = target == 14;
        recorded(o);
        EXPECT_EQ(device.draws.size(), 1u) << target;
    }
}

TEST_F(DrawObjectTest, WholeObjectDrawSetsKindStateAndResetsStagesAfter) {
    RenderObject *o = plain(cube(), KIND3);
    // ADD is chosen so that the check of stage 0 below proves that the operation is taken from
    // stage0_op.
    s->stage0_op = D3DTOP_ADD;
    // Stage 1 is given an operation and a coordinate index that both differ from the reset values,
    // so the checks after the draw cannot pass by accident.
    s->device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_MODULATE);
    s->device->SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, 0);
    EXPECT_EQ(recorded(o), D3D_OK);
    ASSERT_EQ(device.draws.size(), 1u);
    const DrawSnapshot &d = device.draws[0];
    EXPECT_EQ(d.min_vertex, 0u);
    // Each of the six sides has its own four vertices, hence 24, and 36 indices make 12 triangles.
    EXPECT_EQ(d.vertex_count, 24u);
    EXPECT_EQ(d.start_index, 0u);
    EXPECT_EQ(d.primitives, 12u);
    // The stride is 12 bytes of position, 4 of colour and 8 for one pair of texture coordinates:
    // 24.
    EXPECT_EQ(count("stream 0 24"), 1u);
    EXPECT_EQ(count("fvf 142"), 1u);  // XYZ, DIFFUSE, TEX1
    EXPECT_EQ(stage_state(0, D3DTSS_COLOROP), (DWORD)D3DTOP_ADD);
    EXPECT_EQ(stage_state(0, D3DTSS_ALPHAARG2), (DWORD)D3DTA_DIFFUSE);
    EXPECT_EQ(stage_state(0, D3DTSS_TEXCOORDINDEX), 0u);
    EXPECT_EQ(stage_state(1, D3DTSS_TEXCOORDINDEX), 1u);
    EXPECT_EQ(stage_state(1, D3DTSS_COLOROP), (DWORD)D3DTOP_DISABLE);
    EXPECT_EQ(stage_state(1, D3DTSS_ALPHAOP), (DWORD)D3DTOP_DISABLE);
    EXPECT_EQ(stage_state(1, D3DTSS_COLORARG2), (DWORD)D3DTA_CURRENT);
    EXPECT_EQ(device.log.back(), "tss 1 6 1");  // ALPHAARG2 CURRENT closes the call
}

TEST_F(DrawObjectTest, LightmapKindsWrapSampler1BeforeTheStream) {
    RenderObject *o = plain(quad(), ROBJ_COLOUR | ROBJ_UV2);  // kind 7
    ASSERT_EQ(o->kind, ROBJ_KIND_LIGHTMAP_BUMP);
    o->has_batches = 0;
    // Sampler 1 starts out clamped, so wrapping it is a real change of state.
    s->device->SetSamplerState(1, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    recorded(o);
    // In sampler entries 1 and 2 are ADDRESSU and ADDRESSV with 1 for WRAP, and 7 is MIPFILTER
    // with 0 for NONE. The stream entry comes last, which makes the comparison check the order as
    // well.
    std::vector<std::string> wanted = {"samp 1 1 1", "samp 1 2 1", "samp 1 7 0", "stream 0 40"};
    EXPECT_EQ(only({wanted.begin(), wanted.end()}), wanted);
}

TEST_F(DrawObjectTest, KindWithoutVertexLayoutIsNotDrawn) {
    RenderObject *o = plain(cube(), KIND3);
    // The kind is overwritten after the object has been built, so everything but the kind is valid
    // and only the missing layout can stop the draw.
    o->kind = 8;
    recorded(o);
    EXPECT_TRUE(device.draws.empty());
    EXPECT_FALSE(logged_prefix("stream"));
    // Unlike the unreachable target, this case still runs through to the closing stage reset.
    EXPECT_EQ(device.log.back(), "tss 1 6 1");
}

// ---- Shared helpers of the paths --------------------------------------------

TEST_F(DrawObjectTest, LookupsStayInsideTheTables) {
    // Fills the first and the last slot of a table of 2048, so the numbers -1 and 2048 below are
    // the nearest ones outside it.
    texture(0, 0xFFFFFFFFu);
    texture(2047, 0xFFFFFFFFu);
    for (int32_t n : {-1, 2048, 40000, -555})
        EXPECT_EQ(table_int_at(s->textures, n), nullptr) << n;
    EXPECT_NE(table_int_at(s->textures, 2047), nullptr);
    EXPECT_EQ(table_int_at_b(s->textures, 0), table_int_at(s->textures, 0));
    EXPECT_EQ(table_record_field_at(s->textures, 0), table_int_at(s->textures, 0)->texture);
    // Slot 1 is inside the table but empty. The lookup has to return null there instead of reading
    // the texture of a missing record.
    EXPECT_EQ(table_record_field_at(s->textures, 1), nullptr);
    EXPECT_EQ(table_int_at(nullptr, 0), nullptr);
    // An unknown option name gives R3D_ABSENT, which callers must tell apart from an option that
    // is set to zero.
    EXPECT_EQ(named_record_int("no such option", s), R3D_ABSENT);
    EXPECT_EQ(named_record_int(R3D_OPT_LAYERS, s), 1);
}

TEST_F(DrawObjectTest, BuiltinEffectsAreMadeOnceAndFailuresLeaveTheEntryEmpty) {
    const char text[] = "texture tex;\n"
                        "technique T0 { pass P0 { Texture[0] = <tex>; } }\n"
                        "technique T1 { pass P0 { Texture[0] = <tex>; } }\n";
    // sizeof counts the closing zero of the string, which is not part of the effect source.
    const uint32_t length = sizeof text - 1;
    EXPECT_EQ(r3d_builtin_effect(s, 3, text, length, true), D3D_OK);
    ID3DXEffect *made = s->builtin_effects[3];
    ASSERT_NE(made, nullptr);
    // Both techniques could run; the first one in the source becomes the current one.
    EXPECT_STREQ(made->GetCurrentTechnique(), "T0");
    // Text that cannot compile still returns D3D_OK, because the entry is already filled and the
    // source is not looked at again.
    EXPECT_EQ(r3d_builtin_effect(s, 3, "garbage", 7, true), D3D_OK);
    EXPECT_EQ(s->builtin_effects[3], made);

    EXPECT_TRUE(FAILED(r3d_builtin_effect(s, 4, "technique T0 { pass P0 { NoSuchState = 1; } }", 46, false)));
    EXPECT_EQ(s->builtin_effects[4], nullptr);
    // Valid entries are 0 to R3D_BUILTIN_EFFECTS - 1. The first number past the end and -1 are
    // both refused, even with a source that compiles.
    EXPECT_EQ(r3d_builtin_effect(s, R3D_BUILTIN_EFFECTS, text, length, false), D3DERR_INVALIDCALL);
    EXPECT_EQ(r3d_builtin_effect(s, -1, text, length, false), D3DERR_INVALIDCALL);
    // No technique can run: the effect is not kept.
    EXPECT_EQ(r3d_builtin_effect(s, 5, "texture tex;\n", 13, true), D3DERR_INVALIDCALL);
    EXPECT_EQ(s->builtin_effects[5], nullptr);
}

TEST_F(DrawObjectTest, ScratchReferencesFollowTheStage) {
    texture(1, 0xFF0000FFu);
    // The arguments after the state are stage, table, slot and scratch number. Scratch numbers
    // start at 1, so scratch 2 is saved_textures[1].
    r3d_bind_scratch(s, 1, s->textures, 1, 2);
    EXPECT_EQ(s->saved_textures[1], slot_texture(1));
    IDirect3DBaseTexture9 *stage1 = nullptr;
    s->device->GetTexture(1, &stage1);
    EXPECT_EQ(stage1, slot_texture(1));
    if (stage1)
        stage1->Release();
    r3d_bind_scratch(s, 0, s->textures, 4000, 3);  // beyond the table: a null texture
    EXPECT_EQ(s->saved_textures[2], nullptr);
    // Stores whatever stage 1 holds at this moment in scratch 6, the last one, which is
    // saved_textures[5].
    r3d_take_scratch(s, 1, 6);
    EXPECT_EQ(s->saved_textures[5], slot_texture(1));
    r3d_take_scratch(s, 1, 7);  // no such scratch: ignored
    // Releases the scratch references 1 to 6, both ends included, and empties their entries, so
    // none of them keeps a texture alive.
    r3d_release_scratch(s, 1, 6);
    for (IDirect3DBaseTexture9 *t : s->saved_textures)
        EXPECT_EQ(t, nullptr);
}

TEST_F(DrawObjectTest, TransformsAndCameraPositionComeFromTheDevice) {
    camera({1.0f, 2.0f, 3.0f}, {0.0f, 0.0f, 10.0f});
    place(4.0f, 5.0f, 6.0f);
    D3DXMATRIX world, view, view_projection, projection;
    r3d_read_transforms(s, &world, &view, &view_projection);
    // Direct3D matrices keep the translation in the fourth row, so _41 and _43 are the x and z
    // given to place().
    EXPECT_EQ(world._41, 4.0f);
    EXPECT_EQ(world._43, 6.0f);
    s->device->GetTransform(D3DTS_PROJECTION, &projection);
    D3DXMATRIX expected;
    // With row vectors a point meets the view matrix first, so the product is view times
    // projection; the other order would give a different matrix.
    D3DXMatrixMultiply(&expected, &view, &projection);
    for (int i = 0; i < 16; i++)
        EXPECT_FLOAT_EQ(view_projection.m[i / 4][i % 4], expected.m[i / 4][i % 4]) << i;
    // The view matrix moves the eye to the origin, so the eye position is recovered by undoing
    // that transform and has to match the first vector given to camera().
    Vec3 eye = r3d_camera_position(view);
    EXPECT_NEAR(eye.x, 1.0f, 1e-4f);
    EXPECT_NEAR(eye.y, 2.0f, 1e-4f);
    EXPECT_NEAR(eye.z, 3.0f, 1e-4f);
    // An all-zero matrix has no inverse. The function must then return a zero position instead of
    // using an undefined result.
    D3DXMATRIX singular{};
    Vec3 none = r3d_camera_position(singular);
    EXPECT_EQ(none.x, 0.0f);
}

// ---- The pass loop and "Stencil : Replace at End" ---------------------------

TEST_F(DrawObjectTest, StencilPassRuleOfTwoPassEffects) {
    struct Case {
        int32_t option;  // R3D_ABSENT: not set
        std::vector<std::string> expected;
    };
    // KEEP must be set before the first pass and REPLACE only before the last one, so that with
    // two passes just the final draw writes the stencil reference.
    const std::string keep = rs(D3DRS_STENCILPASS, D3DSTENCILOP_KEEP),
                      replace = rs(D3DRS_STENCILPASS, D3DSTENCILOP_REPLACE);
    // The case without the option has to come first: an option stays set once it has been set, and
    // nothing in the loop clears it. Leaving it out and setting it to 1 give the same sequence.
    const Case cases[] = {
        {R3D_ABSENT, {"begin", keep, "pass 0", "draw", "endpass", replace, "pass 1", "draw", "endpass", "end"}},
        {1, {"begin", keep, "pass 0", "draw", "endpass", replace, "pass 1", "draw", "endpass", "end"}},
        {0, {"begin", "pass 0", "draw", "endpass", "pass 1", "draw", "endpass", "end"}},
    };
    for (const Case &c : cases) {
        if (c.option != R3D_ABSENT)
            r3d_set_option(s, R3D_OPT_STENCIL_REPLACE_AT_END, c.option);
        RecordingEffect effect(&device, 2);
        RenderObject *o = plain(cube(), KIND3 | ROBJ_OWN_EFFECT);
        o->effect = &effect;
        EXPECT_EQ(recorded(o), D3D_OK);
        EXPECT_EQ(only({"begin", "pass 0", "pass 1", "endpass", "end", "draw", keep, replace}), c.expected)
            << "option " << c.option;
        // The effect is a local of the loop body, so the object must let go of it before the
        // iteration ends.
        o->effect = nullptr;
    }
}

TEST_F(DrawObjectTest, FixedFunctionBatchesSetReplaceUnlessTheOptionIsZero) {
    // The run without the option comes first, because the value set in the second run stays in
    // place.
    for (int32_t option : {R3D_ABSENT, 0}) {
        if (option != R3D_ABSENT)
            r3d_set_option(s, R3D_OPT_STENCIL_REPLACE_AT_END, option);
        RenderObject *o = cube_with_layers({0, 0});
        recorded(o);
        ASSERT_EQ(device.draws.size(), 2u);
        // REPLACE is set once for each batch, so two batches give two entries; with the option at
        // zero there are none.
        EXPECT_EQ(count(rs(D3DRS_STENCILPASS, D3DSTENCILOP_REPLACE)), option == 0 ? 0u : 2u);
        if (option == 0) {
            EXPECT_FALSE(logged_prefix("rs 55 ")) << "STENCILPASS untouched";
        }
    }
}

TEST_F(DrawObjectTest, BatchRangesAndTheWholeObjectVertexRange) {
    RenderObject *o = plain(cube(), KIND3);
    DrawBatch whole = batch(6, 18, 0);  // end_vertex -1
    // The end of a vertex range is exclusive, like that of an index range: vertices 12 to 16 are
    // 4, and indices 18 to 24 are 6, which makes 2 triangles.
    DrawBatch part = batch(18, 24, 0);
    part.first_vertex = 12;
    part.end_vertex = 16;
    set_batches(o, {whole, part});
    recorded(o);
    ASSERT_EQ(device.draws.size(), 2u);
    EXPECT_EQ(device.draws[0].min_vertex, 0u);
    EXPECT_EQ(device.draws[0].vertex_count, 24u);
    EXPECT_EQ(device.draws[0].start_index, 6u);
    EXPECT_EQ(device.draws[0].primitives, 4u);
    EXPECT_EQ(device.draws[1].min_vertex, 12u);
    EXPECT_EQ(device.draws[1].vertex_count, 4u);
    EXPECT_EQ(device.draws[1].start_index, 18u);
    EXPECT_EQ(device.draws[1].primitives, 2u);
}

TEST_F(DrawObjectTest, NullEffectIsNeverDrawnWith) {
    DrawCall call{s, plain(cube(), KIND3), 1};
    EXPECT_EQ(r3d_run_passes(call, nullptr, call.object, nullptr), D3DERR_INVALIDCALL);
    EXPECT_EQ(r3d_first_valid_technique(nullptr), D3DERR_INVALIDCALL);
    // Both techniques are also named in the second list, and neither is accepted as valid. The
    // search has to report failure without setting anything on the effect.
    MockEffect none({"T0", "T1"}, {"T0", "T1"});
    EXPECT_EQ(r3d_first_valid_technique(&none), D3DERR_INVALIDCALL);
    EXPECT_EQ(none.set_calls, 0);
}

// ---- Layers -------------------------------------------------------------------

TEST_F(DrawObjectTest, LayersDrawnPerOptionD) {
    struct Case {
        int32_t d;
        bool own_effect;
        std::vector<int32_t> drawn;  // layers, in drawing order
    };
    // Batches in list order have layers 2, 0, 3, 1, 0.
    const std::vector<int32_t> layers = {2, 0, 3, 1, 0};
    // The option selects layers 0 and 1 for 0, layers 0 to 2 for 1, and layers 1 and 2 for 2;
    // without the option it works like 1. An own effect leaves out the highest of the selected
    // layers in each case.
    const Case cases[] = {
        {0, false, {0, 0, 1}},    {1, false, {0, 0, 1, 2}}, {2, false, {1, 2}},
        {0, true, {0, 0}},        {1, true, {0, 0, 1}},     {2, true, {1}},
        {R3D_ABSENT, false, {0, 0, 1, 2}},
    };
    for (const Case &c : cases) {
        if (c.d == R3D_ABSENT)
            r3d_options_clear(s);
        else
            r3d_set_option(s, R3D_OPT_LAYERS, c.d);
        RecordingEffect effect(&device);
        RenderObject *o = cube_with_layers(layers, c.own_effect ? (uint32_t)ROBJ_OWN_EFFECT : 0u);
        o->effect = c.own_effect ? &effect : nullptr;
        recorded(o);
        EXPECT_EQ(drawn_layers(layers), c.drawn) << "d " << c.d << " own effect " << c.own_effect;
        // Opaque batches draw without blending, layer 1 blends over, layer 2 adds.
        for (const DrawSnapshot &d : device.draws) {
            int32_t layer = layers[d.start_index / 6];
            EXPECT_EQ(d.alpha_blend, layer == 0 ? 0u : 1u);
            if (layer != 0) {
                // Both blended layers have blending switched on; the destination factor is what
                // separates them. INVSRCALPHA lets the batch cover what is behind it, while ONE
                // adds to it.
                EXPECT_EQ(d.dest_blend, layer == 1 ? (DWORD)D3DBLEND_INVSRCALPHA : (DWORD)D3DBLEND_ONE);
            }
        }
        o->effect = nullptr;
    }
}

TEST_F(DrawObjectTest, OwnEffectBlendedBatchesDrawWithoutDepthWrites) {
    RecordingEffect effect(&device);
    // The opaque batch stands between two blended ones, so the drawing order differs from the list
    // order and each blended draw has a batch before it that could have changed the depth state.
    RenderObject *o = cube_with_layers({1, 0, 1}, ROBJ_OWN_EFFECT);
    o->effect = &effect;
    recorded(o);
    ASSERT_EQ(device.draws.size(), 3u);
    EXPECT_EQ(device.draws[0].z_write, 1u);  // the layer 0 batch first
    EXPECT_EQ(device.draws[1].z_write, 0u);
    EXPECT_EQ(device.draws[2].z_write, 0u);
    // Depth writes come back after every batch, as soon as its passes end.
    std::vector<std::string> sequence = only({"end", rs(D3DRS_ZWRITEENABLE, 1), rs(D3DRS_ZWRITEENABLE, 0)});
    // Read this as three groups of three, one for each batch: the value set for the batch, the end
    // of its effect, and the return to 1. The opaque batch sets 1 as well, although that is
    // already the value.
    EXPECT_EQ(sequence, (std::vector<std::string>{rs(D3DRS_ZWRITEENABLE, 1), "end", rs(D3DRS_ZWRITEENABLE, 1),
                                                  rs(D3DRS_ZWRITEENABLE, 0), "end", rs(D3DRS_ZWRITEENABLE, 1),
                                                  rs(D3DRS_ZWRITEENABLE, 0), "end", rs(D3DRS_ZWRITEENABLE, 1)}));
    EXPECT_EQ(render_state(D3DRS_ZWRITEENABLE), 1u);
    o->effect = nullptr;
}

TEST_F(DrawObjectTest, FixedFunctionBatchesLeaveDepthWritesAlone) {
    // Depth writes are switched off by the caller here, so code that turned them back on after a
    // batch would leave an entry for state 14.
    s->device->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    recorded(cube_with_layers({0, 1, 2}));
    EXPECT_EQ(device.draws.size(), 3u);
    EXPECT_FALSE(logged_prefix("rs 14 "));
}

// ---- Path A: own effect by batches ------------------------------------------

RenderObject *hook_table_seen_object = nullptr;
// The hook is a plain function without a context argument, so what it sees has to go into globals.
// Tests clear this list before a draw.
std::vector<int32_t> hook_table_calls;
void record_final_hook(RenderObject *object, int32_t texture, int32_t texture2, int32_t tag) {
    hook_table_seen_object = object;
    // Three values are appended per call, so a second call would give six values and fail the
    // comparison.
    hook_table_calls.insert(hook_table_calls.end(), {texture, texture2, tag});
}

TEST_F(DrawObjectTest, OwnEffectBatchesBindTheNamedTexturesOfEachBatch) {
    // The slots are chosen so that each source ends at a different texture: 5 and 6 for the
    // caller's stages, 11 and 21 for a base plus the batch texture, and 12 for texture2.
    for (int32_t n : {5, 6, 11, 12, 21})
        texture(n, 0xFF000000u | (uint32_t)n);
    for (int32_t n : {3, 4})
        lightmap(n, 0xFF000000u | (uint32_t)n << 8);
    r3d_bind_texture(s, 5);
    r3d_bind_texture_stage1(s, 6);
    // The base is added to the batch's texture: 10 + 1 gives slot 11 for "tex", and the bump base
    // below gives 20 + 1 = 21 for "bump". The texture2 value 12 is used as it stands.
    s->texture_slot_base = 10;
    s->bump_slot_base = 20;

    for (bool with_table : {false, true}) {
        RecordingEffect effect(&device);
        RenderObject *o = cube_with_layers({0});
        o->flags |= ROBJ_OWN_EFFECT;
        o->effect = &effect;
        // The position in this array is the name number for robj_set_name. Number 0 is not set, so
        // the loop starts at 1.
        const char *names[8] = {nullptr, "tex", "tex2", "lightmap", "vectors", "bump", "stage0", "stage1"};
        for (int32_t n = 1; n < 8; n++)
            robj_set_name(o, n, names[n]);
        DrawBatch b = batch(0, 6, 0, 1);
        b.texture2 = 12;
        b.lightmap = 3;
        b.vectors = 4;
        b.tag = 9;
        // Replaces the batch that cube_with_layers made, so exactly one batch with these values is
        // drawn.
        set_batches(o, {b});
        DrawHookTable table;
        draw_hook_table_init(&table, record_final_hook);
        s->draw_hooks[R3D_HOOK_TABLE] = with_table ? &table : nullptr;
        hook_table_calls.clear();
        recorded(o);
        // The table is a local of the loop body, so its pointer has to be taken out before the
        // iteration ends.
        s->draw_hooks[R3D_HOOK_TABLE] = nullptr;

        std::vector<std::pair<std::string, IDirect3DBaseTexture9 *>> expected;
        // With a hook table installed, "tex", "tex2" and "bump" are left to the hook. The
        // lightmap, the vectors and the two stage textures are bound in both rounds. The order
        // counts, since the lists are compared entry by entry.
        if (!with_table)
            expected = {{"tex", slot_texture(11)}, {"tex2", slot_texture(12)}, {"bump", slot_texture(21)}};
        expected.insert(expected.end(), {{"lightmap", page_texture(3)},
                                         {"vectors", page_texture(4)},
                                         {"stage0", slot_texture(5)},
                                         {"stage1", slot_texture(6)}});
        EXPECT_EQ(effect.textures, expected) << "with table " << with_table;
        if (with_table) {
            // The hook gets the batch's own numbers: texture is 1, not slot 11 with the base
            // added. It is called once for the one batch.
            EXPECT_EQ(hook_table_calls, (std::vector<int32_t>{1, 12, 9}));
            EXPECT_EQ(hook_table_seen_object, o);
        }
        EXPECT_EQ(device.draws.size(), 1u);
        // The object keeps no texture references after the draw; both the count and the array
        // entries are back to empty.
        EXPECT_EQ(o->bound_texture_count, 0);
        for (IDirect3DBaseTexture9 *t : o->bound_textures)
            EXPECT_EQ(t, nullptr);
        // The caller's stage 0 texture is bound again after the batches.
        EXPECT_EQ(device.textures_set.back(), std::make_pair((DWORD)0, slot_texture(5)));
        o->effect = nullptr;
    }
}

TEST_F(DrawObjectTest, FailedBeginSkipsTheBatchButEnds) {
    // Begin reports a failure and sets no pass count, so no pass may be started for the batch.
    RecordingEffect effect(&device, 1, D3DERR_INVALIDCALL);
    RenderObject *o = cube_with_layers({0, 0}, ROBJ_OWN_EFFECT);
    o->effect = &effect;
    recorded(o);
    // End is still called after the failed Begin, and the failure of the first batch does not keep
    // the second from being tried.
    EXPECT_EQ(only({"begin", "end", "draw", "pass 0"}), (std::vector<std::string>{"begin", "end", "begin", "end"}));
    o->effect = nullptr;
}

TEST_F(DrawObjectTest, ForcedEffectsDrawTheCurrentObjectsBuffers) {
    RecordingEffect effect(&device);
    // A quad has 2 triangles and the cube has 12, so the number of primitives drawn shows whose
    // buffers were used.
    RenderObject *source = plain(quad(), KIND3 | ROBJ_OWN_EFFECT);
    source->effect = &effect;
    RenderObject *o = plain(cube(), KIND3);
    recorded(o, source);
    ASSERT_EQ(device.draws.size(), 1u);
    EXPECT_EQ(device.draws[0].primitives, 12u);
    EXPECT_EQ(count("begin"), 1u);

    // An own-effect object without its effect draws nothing.
    RenderObject *empty = plain(cube(), KIND3 | ROBJ_OWN_EFFECT);
    recorded(empty);
    EXPECT_TRUE(device.draws.empty());
    source->effect = nullptr;
}

// ---- Path D: fixed function by batches --------------------------------------

std::vector<int32_t> hook_seen;
// The slot number that the hook answers with. It has to be set before the draw, and the same
// function then serves all the cases.
int32_t hook_result = 0;
int32_t texture_hook(int32_t texture, int32_t texture2, int32_t lightmap, int32_t vectors, int32_t tag) {
    hook_seen = {texture, texture2, lightmap, vectors, tag};
    return hook_result;
}

TEST_F(DrawObjectTest, FixedFunctionStageZeroFromDefaultsAndHooks) {
    // Only slots 3 and 7 are filled. Slots 5 and 9 are empty, and 3000 and 5000 lie beyond the
    // 2048 entries of the table.
    texture(3, 0xFF0000FFu);
    texture(7, 0xFF00FF00u);
    struct Case {
        const char *what;
        int16_t texture;
        bool hook;
        int32_t result;
        bool binds;
        int32_t slot;  // -1: a null texture
    };
    // The two sources treat a missing texture differently. A default that finds nothing leaves
    // stage 0 as it is, while the result of a hook is always bound, so an empty or impossible slot
    // there clears the stage with a null texture.
    const Case cases[] = {
        {"default slot", 3, false, 0, true, 3},
        {"empty default slot", 5, false, 0, false, 0},
        {"default beyond the table", 3000, false, 0, false, 0},
        {"negative default", -3, false, 0, false, 0},
        {"hook slot", 3, true, 7, true, 7},
        {"hook result beyond the table", 3, true, 5000, true, -1},
        {"hook result of an empty slot", 3, true, 9, true, -1},
    };
    for (const Case &c : cases) {
        RenderObject *o = cube_with_layers({0});
        DrawBatch b = batch(0, 6, 0, c.texture);
        // The five batch values all differ from each other, so hook arguments passed in a wrong
        // order would be noticed.
        b.texture2 = 2;
        b.lightmap = 4;
        b.vectors = -5;
        b.tag = 6;
        set_batches(o, {b});
        hook_result = c.result;
        s->draw_hooks[1] = c.hook ? (void *)texture_hook : nullptr;
        recorded(o);
        s->draw_hooks[1] = nullptr;
        std::vector<std::pair<DWORD, IDirect3DBaseTexture9 *>> expected;
        if (c.binds)
            expected.push_back({0, c.slot < 0 ? nullptr : slot_texture(c.slot)});
        // Compares the complete list, so the case without a binding also proves that no texture
        // was set on any stage.
        EXPECT_EQ(device.textures_set, expected) << c.what;
        if (c.hook) {
            EXPECT_EQ(hook_seen, (std::vector<int32_t>{c.texture, 2, 4, -5, 6})) << c.what;
        }
        // A missing texture changes what is bound but does not stop the batch from being drawn.
        EXPECT_EQ(device.draws.size(), 1u) << c.what;
    }
}

TEST_F(DrawObjectTest, Kind6BatchesTakeTheLightmapPageAndTheWhiteTexture) {
    lightmap(2, 0xFF808080u);
    texture(4, 0xFF0000FFu);
    struct Case {
        int32_t slot_base;
        int16_t lightmap;
        std::vector<std::pair<DWORD, IDirect3DBaseTexture9 *>> expected;
    };
    // Without this texture the expected entries for stage 1 would be null, and a bound white
    // texture could not be told from an empty stage.
    ASSERT_TRUE(s->blank_textures[1]);
    // A base of -1 selects the white texture for stage 1. Any other base is added to the batch's
    // texture 4: base 0 gives slot 4 and base 1 gives slot 5. The lightmap page goes to stage 0 in
    // each case.
    const Case cases[] = {
        {-1, 2, {{0, page_texture(2)}, {1, s->blank_textures[1]}}},
        {0, 2, {{0, page_texture(2)}, {1, slot_texture(4)}}},
        {1, 2, {{0, page_texture(2)}}},             // slot 5 is empty: stage 1 unchanged
        {-1, 3000, {{0, nullptr}, {1, s->blank_textures[1]}}},  // a page beyond the table: no texture
    };
    for (const Case &c : cases) {
        RenderObject *o = plain(quad(), KIND6);
        ASSERT_EQ(o->kind, ROBJ_KIND_LIGHTMAPPED);
        DrawBatch b = batch(0, 6, 0, 4);
        b.lightmap = c.lightmap;
        set_batches(o, {b});
        s->texture_slot_base = c.slot_base;
        recorded(o);
        // Stops the test if fewer textures were set than expected, since the range copied below
        // would otherwise run past the end of the list. Bindings that come later are not compared.
        ASSERT_GE(device.textures_set.size(), c.expected.size());
        std::vector<std::pair<DWORD, IDirect3DBaseTexture9 *>> first(
            device.textures_set.begin(), device.textures_set.begin() + (long)c.expected.size());
        EXPECT_EQ(first, c.expected) << "base " << c.slot_base << " page " << c.lightmap;
    }
}

TEST_F(DrawObjectTest, EnvironmentBatchesBindStageZeroOnlyWithOptionEZero) {
    for (int32_t n : {1, 2, 3})
        texture(n, 0xFF000000u | (uint32_t)(40 * n));
    for (int32_t e : {1, 0}) {
        r3d_set_option(s, R3D_OPT_ENVIRONMENT_ONLY, e);
        // Bound before recording starts, so this call is not in textures_set, but it does set the
        // remembered slot of stage 0 to 3.
        r3d_bind_texture(s, 3);  // the caller's stage 0
        RenderObject *o = cube_with_layers({0}, ROBJ_ENVIRONMENT);
        DrawBatch b = batch(0, 6, 0, 1);
        b.texture2 = 2;
        set_batches(o, {b});
        recorded(o);
        ASSERT_GE(device.textures_set.size(), 1u);
        // For environment objects the batch's first texture goes to stage 1, and it is bound
        // before the second texture goes to stage 0.
        EXPECT_EQ(device.textures_set[0], std::make_pair((DWORD)1, slot_texture(1))) << "e " << e;
        EXPECT_EQ(s->bound_slot1, 1);
        // With the option at 1 stage 0 keeps the caller's slot 3; at 0 it takes texture2 of the
        // batch, slot 2.
        EXPECT_EQ(s->bound_slot0, e == 0 ? 2 : 3) << "e " << e;
        if (e == 0) {
            ASSERT_GE(device.textures_set.size(), 2u);
            EXPECT_EQ(device.textures_set[1], std::make_pair((DWORD)0, slot_texture(2)));
        }
    }
}

TEST_F(DrawObjectTest, Kind4BatchesBindBothStages) {
    texture(1, 0xFF0000FFu);
    texture(2, 0xFF00FF00u);
    RenderObject *o = plain(quad(), ROBJ_COLOUR | ROBJ_UV1);
    ASSERT_EQ(o->kind, ROBJ_KIND_TWO_TEXTURES);
    DrawBatch b = batch(0, 6, 0, 1);
    b.texture2 = 2;
    set_batches(o, {b});
    recorded(o);
    ASSERT_GE(device.textures_set.size(), 2u);
    // Here the first texture goes to stage 0 and the second to stage 1, the reverse of environment
    // objects.
    EXPECT_EQ(device.textures_set[0], std::make_pair((DWORD)0, slot_texture(1)));
    EXPECT_EQ(device.textures_set[1], std::make_pair((DWORD)1, slot_texture(2)));
}

// ---- Kind 5: tweening and the default material -----------------------------

TEST_F(DrawObjectTest, Kinds5And37DrawWithAWhiteMaterialOfPower20) {
    for (uint32_t flags : {KIND5, KIND5 | ROBJ_BLENDED}) {
        // The device starts with an all-zero material, so the ones and the power of 20 that are
        // read back can only come from the draw.
        D3DMATERIAL9 dull{};
        s->device->SetMaterial(&dull);
        RenderObject *o = plain(cube(), flags);
        recorded(o);
        D3DMATERIAL9 m;
        s->device->GetMaterial(&m);
        EXPECT_EQ(m.Power, 20.0f) << "kind " << o->kind;
        EXPECT_EQ(m.Diffuse.r, 1.0f);
        EXPECT_EQ(m.Ambient.g, 1.0f);
        EXPECT_EQ(m.Specular.b, 1.0f);
        EXPECT_EQ(m.Emissive.a, 0.0f);
        EXPECT_EQ(device.draws.size(), 1u);
    }
}

// Adds a quad with two sets of positions, one in its vertex buffer and one in its first frame
// buffer, for draws that blend between them.
class TweenTest : public DrawObjectTest {
  protected:
    // A kind 5 quad of half side 1 at x = from in its vertex buffer and at
    // x = to in its first frame buffer.
    RenderObject *tweened_quad(float from, float to, float factor) {
        texture(0, 0xFF0000FFu);
        Mesh *m = quad(1.0f);
        RenderObject *o = plain(m, KIND5 | ROBJ_FRAMES);
        EXPECT_EQ(o->frame_count, 1);
        for (int32_t target : {0, 1}) {
            // The write helpers below work on whichever buffer is locked, so one loop fills both.
            // Each lock needs its own kind of unlock.
            bool locked = target == 0 ? robj_lock_vertices(o) : robj_lock_frame(o, 0);
            EXPECT_TRUE(locked);
            for (int32_t i = 0; i < 4; i++) {
                const Vec3 &p = m->vertices[i].pos;
                // Only x differs between the two buffers, so the tween moves the quad sideways
                // without changing its size or depth.
                robj_write_vertex_position(o, i, p.x + (target == 0 ? from : to), p.y, p.z);
                robj_set_vertex_normal(o, i, 0, 0, -1);
            }
            if (target == 0)
                robj_unlock_vertices(o);
            else
                robj_unlock_frame(o);
        }
        o->tween_factor = factor;
        return o;
    }
};

TEST_F(TweenTest, TweenedKind5BlendsWithItsFirstFrameAndResetsTheDeclaration) {
    RenderObject *o = tweened_quad(-2.0f, 2.0f, 0.25f);
    r3d_bind_texture(s, 0);
    ASSERT_TRUE(r3d_begin_frame(s));
    // recorded() only draws, so the frame has to be opened, cleared to black with depth 1, and
    // closed by the test itself.
    s->device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
    recorded(o);
    r3d_end_frame(s);
    ASSERT_EQ(device.draws.size(), 1u);
    const DrawSnapshot &d = device.draws[0];
    EXPECT_EQ(d.vertex_blend, (DWORD)D3DVBF_TWEENING);
    float factor;
    // The render state carries the bits of a float in a DWORD. They are copied back with memcpy,
    // since a cast would convert the number instead of reading its bits.
    memcpy(&factor, &d.tween_factor, 4);
    EXPECT_EQ(factor, 0.25f);
    // The fixed-function tween uses entry 0 of the declarations; an own effect uses entry 1.
    EXPECT_EQ(d.declaration, s->declarations[0]);
    EXPECT_NE(d.declaration, nullptr);
    EXPECT_EQ(d.stream1, o->frame_buffers[0]);
    // The stage reset makes the last eight entries of the log, so the one before them is the ninth
    // from the end. Adding a call to the reset changes this distance.
    EXPECT_EQ(device.log[device.log.size() - 9], "decl none");  // right before the stage reset
    IDirect3DVertexDeclaration9 *after = nullptr;
    s->device->GetVertexDeclaration(&after);
    EXPECT_EQ(after, nullptr);

    // A quarter of the way from x = -2 to x = 2: the quad covers -2..0.
    EXPECT_RGB(pixel(13, 16), 0xFF0000);
    EXPECT_RGB(pixel(3, 16), 0x000000);
    EXPECT_RGB(pixel(20, 16), 0x000000);
}

TEST_F(TweenTest, ShadowVolumeKind5GetsOnlyItsStream) {
    // The object has a frame and a factor of one half, so it would tween like the others if the
    // shadow volume flag did not prevent it.
    RenderObject *o = tweened_quad(0.0f, 0.0f, 0.5f);
    o->flags |= ROBJ_SHADOW_VOLUME;
    recorded(o);
    EXPECT_EQ(count("material"), 0u);
    // Counts only declarations that are not null; an entry "decl none" would not fail this check.
    EXPECT_EQ(count("decl"), 0u);
    EXPECT_EQ(count(rs(D3DRS_VERTEXBLEND, D3DVBF_TWEENING)), 0u);
}

TEST_F(TweenTest, OwnEffectTweensWithTheOneSetDeclaration) {
    RecordingEffect effect(&device);
    RenderObject *o = tweened_quad(0.0f, 1.0f, 0.5f);
    o->flags |= ROBJ_OWN_EFFECT;
    o->effect = &effect;
    recorded(o);
    ASSERT_EQ(device.draws.size(), 1u);
    EXPECT_EQ(device.draws[0].declaration, s->declarations[1]);
    EXPECT_NE(s->declarations[1], nullptr);
    EXPECT_EQ(device.draws[0].stream1, o->frame_buffers[0]);
    // The device's own tweening stays off. The effect gets the frame as stream 1 and has to do the
    // blending itself.
    EXPECT_EQ(device.draws[0].vertex_blend, (DWORD)D3DVBF_DISABLE);
    IDirect3DVertexDeclaration9 *after = nullptr;
    s->device->GetVertexDeclaration(&after);
    // The declaration must be cleared after an own effect as well, or later draws would inherit a
    // layout with two streams.
    EXPECT_EQ(after, nullptr);
    o->effect = nullptr;
}

// ---- Pixels -------------------------------------------------------------------

TEST_F(DrawObjectTest, TexturedCubeByFixedFunctionShowsItsThreeNearSides) {
    // Sides of meshgen_cube in face order: -y, +y, +x, +z, -x, -z.
    const uint32_t colours[6] = {0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u, 0xFF00FFFFu, 0xFFFF00FFu, 0xFFFFFF00u};
    // The same six colours in the same order: the textures are given with red in the lowest byte,
    // while the pixels read back are compared as 0xRRGGBB.
    const uint32_t rgb[6] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0xFF00FF, 0x00FFFF};
    for (int32_t i = 0; i < 6; i++)
        texture(i, colours[i]);
    Mesh *m = cube();
    // Two triangles in a row form one side, so k / 2 gives the faces 0 to 11 the textures 0 to 5,
    // and each side gets a colour of its own.
    for (int32_t k = 0; k < 12; k++)
        m->faces[k].texture = (int16_t)(k / 2);
    RenderObject *o = batched(m, KIND3);
    ASSERT_TRUE(o);
    // One batch for each texture, so six sides with different textures give six batches.
    EXPECT_EQ(o->batches.count, 6);
    // From the -x, -y (up), -z corner: the -x, -y and -z sides face the camera.
    camera({-4.0f, -4.0f, -4.0f}, {0.0f, 0.0f, 0.0f});
    // No triangle is dropped for its winding, so the three far sides must be hidden by the near
    // ones and not by culling.
    s->device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    // The grey background differs from each side's colour by more than the tolerance of 8 used
    // below, so it is not counted as a side.
    EXPECT_EQ(draw_frame(o, 0x202020), D3D_OK);
    EXPECT_TRUE(save_png(test_temp_dir() + "/textured_cube.png"));

    std::vector<uint32_t> image = read_target();
    ASSERT_EQ(image.size(), (size_t)(size * size));
    // For each side, the number of its pixels and the sum of their rows, from which the mean
    // height in the image follows.
    int32_t pixels[6] = {}, rows[6] = {};
    for (size_t p = 0; p < image.size(); p++)
        for (int32_t i = 0; i < 6; i++)
            if (near_rgb(image[p], rgb[i], 8)) {
                pixels[i]++;
                // The image is stored row by row, so the index divided by the width is the row,
                // counted from the top.
                rows[i] += (int32_t)(p / size);
            }
    // More than 20 pixels are required, so a few stray pixels along an edge cannot pass for a
    // visible side.
    for (int32_t i : {0, 4, 5})
        EXPECT_GT(pixels[i], 20) << "side " << i;
    for (int32_t i : {1, 2, 3})
        EXPECT_EQ(pixels[i], 0) << "side " << i;
    // -y is up: the top side lies above the two others.
    ASSERT_GT(pixels[0], 0);
    // A smaller mean row lies higher in the image. The check for the side pixels above does not
    // stop the test, so the divisor is held at 1 or more to avoid dividing by zero.
    EXPECT_LT(rows[0] / pixels[0], rows[4] / std::max(pixels[4], 1));
    EXPECT_LT(rows[0] / pixels[0], rows[5] / std::max(pixels[5], 1));
}

} // namespace
