// Implementation records of the Direct3D 9 layer, shared by its source files:
// the objects behind the interfaces, the device's shadow of every state, the
// dirty flags that make state application lazy, and the program cache of the
// generated fixed-function GLSL. Not for use outside platform/d3d9_*.cpp.
//
// Left out: multiple devices drawing at once (each device owns a GL context and
// expects it to be current while it is used).
#pragma once
#include <epoxy/gl.h>

#include <chrono>
#include <cstring>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "platform/d3d9.h"
#include "platform/d3d9_hooks.h"

struct SDL_Window;
struct D3D9Device;
struct D3D9Presenter;
struct D3D9Direct3D;

// Shared reference counting; the last Release runs destroy().
template <class Interface> struct D3D9Counted : Interface {
    DWORD refs = 1;
    DWORD AddRef() override { return ++refs; }
    DWORD Release() override {
        DWORD left = --refs;
        if (left == 0)
            destroy();
        return left;
    }
    virtual void destroy() { delete this; }
    virtual ~D3D9Counted() = default;
};

// Adds the wall time of its scope to one of the device's time counters.
class D3D9CallTimer {
public:
    explicit D3D9CallTimer(uint64_t &into) : into_(into), start_(std::chrono::steady_clock::now()) {}
    ~D3D9CallTimer() {
        into_ += (uint64_t)std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() -
                                                                                 start_)
                     .count();
    }
    D3D9CallTimer(const D3D9CallTimer &) = delete;
    D3D9CallTimer &operator=(const D3D9CallTimer &) = delete;

private:
    uint64_t &into_;
    std::chrono::steady_clock::time_point start_;
};

// ---- Formats ------------------------------------------------------------------

struct D3D9FormatInfo {
    D3DFORMAT format;
    UINT bytes_per_pixel;
    GLenum internal_format;
    GLenum upload_format;
    GLenum upload_type;
    bool alpha_is_one; // X formats: sampled alpha reads 1
    bool depth;
    UINT depth_bits;
    UINT stencil_bits;
};
// Null for a format the layer does not store.
const D3D9FormatInfo *d3d9_format_info(D3DFORMAT format);
bool d3d9_format_refused(D3DFORMAT format);

// ---- Resources ----------------------------------------------------------------

// A resource known to its device: Reset asks it whether the application still
// holds it, and a device that goes away first frees its GL objects.
struct D3D9Tracked {
    D3D9Device *owner = nullptr;
    DWORD bind_refs = 0; // references held by device bindings (and by the device itself)
    virtual DWORD tracked_refs() const = 0;
    virtual bool default_pool() const = 0;
    virtual void orphan() = 0;
    virtual ~D3D9Tracked() = default;
};

struct D3D9Texture;

enum class D3D9SurfaceKind { TextureLevel, BackBuffer, DepthStencil, RenderTarget };

struct D3D9Surface : D3D9Counted<IDirect3DSurface9>, D3D9Tracked {
    D3D9SurfaceKind kind = D3D9SurfaceKind::RenderTarget;
    D3D9Texture *container = nullptr; // texture levels share the texture's count
    UINT level = 0;
    UINT width = 0, height = 0;
    D3DFORMAT format = D3DFMT_UNKNOWN;
    D3DPOOL pool = D3DPOOL_DEFAULT;
    DWORD usage = 0;
    GLuint renderbuffer = 0;
    std::vector<uint8_t> lock_copy; // read-back of a locked render surface
    bool locked = false;

    DWORD AddRef() override;
    DWORD Release() override;
    void destroy() override;
    DWORD tracked_refs() const override { return refs; }
    bool default_pool() const override { return true; }
    void orphan() override;
    HRESULT GetDevice(IDirect3DDevice9 **device) override;
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_SURFACE; }
    HRESULT GetDesc(D3DSURFACE_DESC *desc) override;
    HRESULT LockRect(D3DLOCKED_RECT *locked, const RECT *rect, DWORD flags) override;
    HRESULT UnlockRect() override;
};

struct D3D9Texture : D3D9Counted<IDirect3DTexture9>, D3D9Tracked {
    UINT width = 0, height = 0, levels = 0;
    DWORD usage = 0;
    D3DFORMAT format = D3DFMT_UNKNOWN;
    D3DPOOL pool = D3DPOOL_MANAGED;
    const D3D9FormatInfo *info = nullptr;
    GLuint texture = 0;
    std::vector<std::vector<uint8_t>> level_data; // system copy of each level (not render targets)
    std::vector<D3D9Surface *> surfaces;          // level surfaces, made on demand
    std::vector<RECT> lock_rects;
    std::vector<bool> level_locked;
    // The 32-bit formats' blue-first bytes kept in RGBA8 storage, red and
    // blue exchanged by the texture's swizzle, which GL applies to the
    // sampler's border colour too.
    bool swaps_red_blue = false;

    void destroy() override;
    DWORD tracked_refs() const override { return refs; }
    bool default_pool() const override { return pool == D3DPOOL_DEFAULT; }
    void orphan() override;
    HRESULT GetDevice(IDirect3DDevice9 **device) override;
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_TEXTURE; }
    DWORD GetLevelCount() override { return levels; }
    HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC *desc) override;
    HRESULT GetSurfaceLevel(UINT level, IDirect3DSurface9 **surface) override;
    HRESULT LockRect(UINT level, D3DLOCKED_RECT *locked, const RECT *rect, DWORD flags) override;
    HRESULT UnlockRect(UINT level) override;
    HRESULT AddDirtyRect(const RECT *rect) override;

    UINT level_width(UINT level) const { return width >> level ? width >> level : 1; }
    UINT level_height(UINT level) const { return height >> level ? height >> level : 1; }
    void upload_rect(UINT level, const RECT &rect);
    bool one_colour(float out[4]);

    // Whether every texel of every level holds the same colour, worked out
    // from the system copy when first asked after a change.
    enum class Uniformity : uint8_t { Unknown, Varied, One };
    Uniformity uniformity = Uniformity::Unknown;
    float colour[4] = {};
};

struct D3D9Buffer {
    UINT length = 0;
    DWORD usage = 0;
    D3DPOOL pool = D3DPOOL_MANAGED;
    GLuint buffer = 0;
    std::vector<uint8_t> data;
    bool locked = false;
    UINT lock_offset = 0, lock_size = 0;
    DWORD lock_flags = 0;

    HRESULT lock(UINT offset, UINT size, void **out, DWORD flags);
    // Hands the written range to GL; device (may be null) counts the bytes.
    HRESULT unlock(D3D9Device *device);
};

// Vertex and index buffers share their life cycle (a GL buffer object behind a
// system copy, owned by one device); the two kinds differ only in their
// description.
template <class Interface, D3DRESOURCETYPE kType> struct D3D9BufferResource : D3D9Counted<Interface>, D3D9Tracked {
    D3D9Buffer store;
    void destroy() override;
    DWORD tracked_refs() const override { return this->refs; }
    bool default_pool() const override { return store.pool == D3DPOOL_DEFAULT; }
    void orphan() override;
    HRESULT GetDevice(IDirect3DDevice9 **device) override;
    D3DRESOURCETYPE GetType() override { return kType; }
    HRESULT Lock(UINT offset, UINT size, void **data, DWORD flags) override { return store.lock(offset, size, data, flags); }
    HRESULT Unlock() override;
    // Fills the store for a new buffer of length bytes (zeros) on the device.
    void create(D3D9Device *device, UINT length, DWORD usage, D3DPOOL pool);
};

struct D3D9VertexBuffer : D3D9BufferResource<IDirect3DVertexBuffer9, D3DRTYPE_VERTEXBUFFER> {
    DWORD fvf = 0;
    HRESULT GetDesc(D3DVERTEXBUFFER_DESC *desc) override;
};

struct D3D9IndexBuffer : D3D9BufferResource<IDirect3DIndexBuffer9, D3DRTYPE_INDEXBUFFER> {
    D3DFORMAT format = D3DFMT_INDEX16;
    HRESULT GetDesc(D3DINDEXBUFFER_DESC *desc) override;
};

// ---- Vertex input -----------------------------------------------------------------

// Fixed attribute locations shared by generated and supplied vertex programs.
enum : int {
    D3D9_ATTR_POSITION0 = 0,
    D3D9_ATTR_BLENDWEIGHT = 1,
    D3D9_ATTR_BLENDINDICES = 2,
    D3D9_ATTR_NORMAL0 = 3,
    D3D9_ATTR_COLOR0 = 4,
    D3D9_ATTR_COLOR1 = 5,
    D3D9_ATTR_TEXCOORD0 = 6, // .. 13
    D3D9_ATTR_POSITION1 = 14,
    D3D9_ATTR_NORMAL1 = 15,
    D3D9_ATTR_TANGENT0 = 16,
    D3D9_ATTR_BINORMAL0 = 17,
    D3D9_ATTR_COUNT = 18,
};
int d3d9_attribute_location(BYTE usage, BYTE usage_index);
const char *d3d9_attribute_name(int location);

struct D3D9VertexLayout {
    std::vector<D3DVERTEXELEMENT9> elements; // without the end marker
    bool pretransformed = false;
    uint32_t attribute_mask = 0;
    uint8_t texcoord_size[8] = {}; // components of each texture set, 0 when absent
    UINT fvf_stride = 0;           // vertex size implied by an FVF
};
bool d3d9_layout_from_fvf(DWORD fvf, D3D9VertexLayout *layout);
bool d3d9_layout_from_elements(const D3DVERTEXELEMENT9 *elements, D3D9VertexLayout *layout);

struct D3D9VertexDeclaration : D3D9Counted<IDirect3DVertexDeclaration9> {
    D3D9Device *owner = nullptr;
    D3D9VertexLayout layout;
    void destroy() override;
    HRESULT GetDeclaration(D3DVERTEXELEMENT9 *elements, UINT *count) override;
};

// ---- Shaders ----------------------------------------------------------------------

struct D3D9ShaderBody {
    D3D9Device *owner = nullptr;
    bool pixel = false;
    DWORD version = 0;
    std::string glsl;
    uint32_t reads_mask = 0; // pixel bodies: varyings read (bit 0..7 oT, 8 oD0, 9 oD1)
    uint8_t samplers_mask = 0; // pixel bodies: samplers read
    bool more_than_colour = false; // pixel bodies: discards or writes depth
    std::unordered_map<uint64_t, GLuint> variants;
    void release_variants();
    void detach(); // the shader object goes: forget it on the device
};

struct D3D9VertexShader : D3D9Counted<IDirect3DVertexShader9> {
    D3D9ShaderBody body;
    void destroy() override;
};
struct D3D9PixelShader : D3D9Counted<IDirect3DPixelShader9> {
    D3D9ShaderBody body;
    void destroy() override;
};
HRESULT d3d9_shader_body_from_tokens(const DWORD *tokens, bool pixel, D3D9ShaderBody *body);

// ---- Generated programs ------------------------------------------------------------

// State that shapes the generated vertex program.
struct D3D9VertexKey {
    uint32_t attribute_mask;
    uint8_t texcoord_size[8];
    uint8_t texcoord_index[8]; // source set of each stage's output
    uint8_t pretransformed;
    uint8_t lighting;
    uint8_t specular;
    uint8_t local_viewer;
    uint8_t normalize_normals;
    uint8_t tweening;
    uint8_t flat;
    uint8_t color_vertex;
    uint8_t material_source[4]; // diffuse, specular, ambient, emissive
    uint8_t light_count;
    uint8_t light_type[8];
    uint8_t pad0; // explicit padding: keys are hashed and compared by their bytes
    uint16_t outputs; // varyings the pixel part reads: bit 0..7 oT, 8 oD0, 9 oD1
    uint16_t pad[2];
};

struct D3D9StageKey {
    uint8_t color_op, color_arg[3];
    uint8_t alpha_op, alpha_arg[3];
    uint8_t result_temp;
    uint8_t has_texture;
};

// State that shapes the generated pixel program.
struct D3D9PixelKey {
    D3D9StageKey stages[8];
    uint8_t stage_count;
    uint8_t specular;
    uint8_t alpha_test; // D3DCMP function, 0 = off
    uint8_t flat;
    // Samplers whose texture holds one colour in every texel and level: any
    // filtering gives that colour, so the program reads it from u_tconst.
    uint8_t one_colour;
    // The blend leaves the target's colour as it is whatever the program
    // gives (source Zero, destination One) and nothing but the colour comes
    // from the program: a program that looks nothing up stands in.
    uint8_t colour_unused;
};

struct D3D9Program {
    GLuint program = 0;
    GLint u_wvp = -1, u_wv = -1, u_normal = -1, u_tween = -1, u_ambient = -1;
    GLint u_material = -1, u_light_diffuse = -1, u_light_specular = -1, u_light_ambient = -1;
    GLint u_light_position = -1, u_light_direction = -1, u_light_attenuation = -1;
    GLint u_viewport = -1, u_fix = -1, u_tfactor = -1, u_alpha_ref = -1, u_bumpenv = -1;
    GLint u_vs_c = -1, u_ps_c = -1, u_tconst = -1;
    uint32_t seen[8] = {}; // versions of the uniform groups last uploaded
    // The one-colour sampler values last uploaded to u_tconst.
    bool tconst_known = false;
    float tconst[32] = {};
};

// Uniform groups tracked by version.
enum { D3D9_VER_TRANSFORM, D3D9_VER_LIGHTS, D3D9_VER_MATERIAL, D3D9_VER_MISC, D3D9_VER_VIEWPORT,
       D3D9_VER_VS_CONST, D3D9_VER_PS_CONST, D3D9_VER_COUNT };

std::string d3d9_generate_vertex_glsl(const D3D9VertexKey &key);
std::string d3d9_generate_pixel_glsl(const D3D9PixelKey &key);
std::string d3d9_wrap_vertex_body(const std::string &body, bool flat);
std::string d3d9_wrap_pixel_body(const std::string &body, bool flat, DWORD alpha_func, uint8_t one_colour = 0);

// ---- The device --------------------------------------------------------------------

enum : uint32_t {
    D3D9_DIRTY_FRAMEBUFFER = 1u << 0,
    D3D9_DIRTY_VIEWPORT = 1u << 1,
    D3D9_DIRTY_DEPTH = 1u << 2,
    D3D9_DIRTY_BLEND = 1u << 3,
    D3D9_DIRTY_STENCIL = 1u << 4,
    D3D9_DIRTY_RASTER = 1u << 5,
    D3D9_DIRTY_COLOR_MASK = 1u << 6,
    D3D9_DIRTY_VERTEX_INPUT = 1u << 7,
    D3D9_DIRTY_VERTEX_KEY = 1u << 8,
    D3D9_DIRTY_PIXEL_KEY = 1u << 9,
    D3D9_DIRTY_TEXTURES = 1u << 10,
    D3D9_DIRTY_ACTIVE_LIGHTS = 1u << 11,
    D3D9_DIRTY_MATRICES = 1u << 12,
    D3D9_DIRTY_ALL = 0xFFFFFFFFu,
};

struct D3D9Light {
    D3DLIGHT9 light;
    bool defined = false;
    bool enabled = false;
};

struct D3D9Stream {
    D3D9VertexBuffer *buffer = nullptr;
    UINT offset = 0;
    UINT stride = 0;
};

// Hash and equality of a program key by its bytes.
template <class Key> struct D3D9KeyBytes {
    static_assert(std::has_unique_object_representations_v<Key>, "a key with padding cannot be compared by bytes");
    size_t operator()(const Key &key) const {
        const unsigned char *p = reinterpret_cast<const unsigned char *>(&key);
        uint64_t h = 1469598103934665603ull;
        for (size_t i = 0; i < sizeof key; i++)
            h = (h ^ p[i]) * 1099511628211ull;
        return (size_t)h;
    }
    bool operator()(const Key &a, const Key &b) const { return memcmp(&a, &b, sizeof a) == 0; }
};

struct D3D9ProgramPairHash {
    size_t operator()(uint64_t v) const { return (size_t)(v ^ (v >> 29)); }
};

enum : DWORD { D3D9_MAX_LIGHTS = 1024, D3D9_ACTIVE_LIGHTS = 8 };

// The parameters a GL sampler object was last given, so that a sampler whose
// Direct3D states were set again to the values it draws with costs no GL call.
struct D3D9SamplerParams {
    bool known = false; // false: the object's parameters are not ours yet
    GLint mag = 0, min = 0, wrap_s = 0, wrap_t = 0;
    float border[4] = {};
    float lod_bias = 0.0f, min_lod = 0.0f;
};

// Renderbuffers the back buffer takes in turn while the presenter shows frames.
struct D3D9FlipChain {
    GLuint shown = 0; // handed to the presenter last
    // Until the back buffer is drawn on after Present, reading it gives the
    // frame shown, as a back buffer kept across Present would.
    bool reads_shown = false;
    struct Ready {
        GLuint renderbuffer;
        GLsync copied; // after the presenter's copy of it, or 0
    } ready[2] = {};   // oldest first
    int ready_count = 0;
};

struct D3D9Device : D3D9Counted<IDirect3DDevice9> {
    D3D9Direct3D *d3d = nullptr;
    SDL_Window *window = nullptr;
    void *gl_context = nullptr;
    D3DPRESENT_PARAMETERS params = {};
    D3DCAPS9 caps = {};
    DWORD create_flags = 0;

    // Implicit surfaces: the back buffer (drawn off screen, shown by Present)
    // and the automatic depth-stencil surface.
    D3D9Surface *back_buffer = nullptr;
    // While the presenter runs, the back buffer's renderbuffer is one of a
    // chain of three: Present hands it over and the back buffer draws next
    // into the one handed over two frames ago, whose copy the driver has had
    // a whole frame to do.
    D3D9Presenter *presenter = nullptr;
    D3D9FlipChain flip_chain;
    // Frames Present took, and those of them the device itself put into the
    // window or dropped (without a presenter, or with the window gone); the
    // presenter counts the ones it was handed.
    uint64_t frames_presented = 0;
    uint64_t frames_done_here = 0;
    D3D9Surface *auto_depth = nullptr;
    GLuint framebuffer = 0;
    GLuint read_framebuffer = 0;
    GLuint vertex_array = 0;
    GLuint up_buffer = 0, up_index_buffer = 0;
    GLuint samplers[D3D9_MAX_STAGES] = {};
    D3D9SamplerParams sampler_params[D3D9_MAX_STAGES];
    GLuint unit_textures[D3D9_MAX_STAGES] = {}; // what each GL unit has bound (0xFFFFFFFF: unknown)
    std::vector<D3D9Tracked *> tracked; // every resource alive
    std::vector<D3D9ShaderBody *> shader_bodies;

    // Lost-device test state.
    UINT lost_polls = 0;
    bool lost = false;
    bool in_scene = false;

    // State shadows.
    DWORD rs[D3D9_RENDER_STATE_COUNT] = {};
    DWORD tss[D3D9_MAX_STAGES][D3D9_TEXTURE_STAGE_STATE_COUNT] = {};
    DWORD samp[D3D9_MAX_SAMPLERS][D3D9_SAMPLER_STATE_COUNT] = {};
    D3DMATRIX world = {}, view = {}, projection = {};
    D3DVIEWPORT9 viewport = {};
    D3DMATERIAL9 material = {};
    std::vector<D3D9Light> lights;
    D3D9Texture *textures[D3D9_MAX_SAMPLERS] = {};
    D3D9Surface *render_target = nullptr;
    D3D9Surface *depth_stencil = nullptr;
    D3D9Stream streams[2];
    D3D9IndexBuffer *indices = nullptr;
    D3D9VertexDeclaration *declaration = nullptr;
    DWORD fvf = 0;
    D3D9VertexLayout fvf_layout;
    D3D9VertexShader *vertex_shader = nullptr;
    D3D9PixelShader *pixel_shader = nullptr;
    float vs_const[256][4] = {};
    float ps_const[32][4] = {};

    // Lazy application.
    uint32_t dirty = D3D9_DIRTY_ALL;
    uint32_t dirty_samplers = 0xFFFF;
    uint32_t versions[D3D9_VER_COUNT] = {};
    int active_lights[D3D9_ACTIVE_LIGHTS] = {};
    int active_light_count = 0;
    float wvp[16] = {}, wv[16] = {}, normal_matrix[9] = {};
    bool target_is_texture = true; // every target is drawn top-down (the back buffer too)
    uint32_t attributes_enabled = 0;
    const D3D9VertexLayout *bound_layout = nullptr;
    D3D9VertexKey vertex_key = {};
    D3D9PixelKey pixel_key = {};
    GLuint vertex_part = 0, pixel_part = 0;
    D3D9Program *program = nullptr;
    std::unordered_map<D3D9VertexKey, GLuint, D3D9KeyBytes<D3D9VertexKey>, D3D9KeyBytes<D3D9VertexKey>> vertex_parts;
    std::unordered_map<D3D9PixelKey, GLuint, D3D9KeyBytes<D3D9PixelKey>, D3D9KeyBytes<D3D9PixelKey>> pixel_parts;
    std::unordered_map<uint64_t, D3D9Program *, D3D9ProgramPairHash> programs;
    D3D9DeviceStats stats = {};

    ~D3D9Device() override;

    // Internal helpers (d3d9_device.cpp, d3d9_draw.cpp).
    // Makes this device's GL context current when another one is (one TLS read
    // when it already is).
    void make_current();
    HRESULT present_through_presenter(int window_width, int window_height);
    void make_flip_chain(const D3D9FormatInfo *colour);
    void release_flip_chain();
    int swap_interval() const;
    bool init_gl(std::string *error);
    bool make_implicit_surfaces();
    void release_implicit_surfaces();
    void set_default_state();
    void track(D3D9Tracked *resource) { tracked.push_back(resource); }
    void untrack(D3D9Tracked *resource);
    // A tracked surface of `kind` backed by a renderbuffer of the format's storage.
    D3D9Surface *new_renderbuffer_surface(D3D9SurfaceKind kind, UINT width, UINT height, D3DFORMAT format,
                                          const D3D9FormatInfo *info);
    void unbind_all();
    bool prepare_draw(const D3D9VertexLayout *layout, const D3D9Stream *streams, GLuint up_buffer);
    void apply_framebuffer();
    void apply_fixed_state();
    void apply_samplers();
    bool apply_program(const D3D9VertexLayout &layout);
    void upload_uniforms();
    void update_matrices();
    void update_active_lights();
    const D3D9VertexLayout *current_layout() const;
    GLuint compile_part(GLenum type, const std::string &source);
    D3D9Program *link_program(GLuint vs, GLuint fs);
    void release_programs();
    UINT target_width() const;
    UINT target_height() const;

    // IDirect3DDevice9.
    HRESULT TestCooperativeLevel() override;
    BOOL GetSoftwareVertexProcessing() override {
        return (create_flags & D3DCREATE_SOFTWARE_VERTEXPROCESSING) != 0 ? TRUE : FALSE;
    }
    HRESULT GetDirect3D(IDirect3D9 **d3d) override;
    HRESULT GetDeviceCaps(D3DCAPS9 *caps) override;
    HRESULT Reset(D3DPRESENT_PARAMETERS *params) override;
    HRESULT Present(const RECT *source, const RECT *dest, HWND override_window, const void *dirty_region) override;
    HRESULT GetBackBuffer(UINT swap_chain, UINT index, D3DBACKBUFFER_TYPE type, IDirect3DSurface9 **surface) override;
    HRESULT CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                          IDirect3DTexture9 **texture, HANDLE *shared) override;
    HRESULT CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool, IDirect3DVertexBuffer9 **buffer,
                               HANDLE *shared) override;
    HRESULT CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                              IDirect3DIndexBuffer9 **buffer, HANDLE *shared) override;
    HRESULT CreateRenderTarget(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multisample,
                               DWORD quality, BOOL lockable, IDirect3DSurface9 **surface, HANDLE *shared) override;
    HRESULT CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multisample,
                                      DWORD quality, BOOL discard, IDirect3DSurface9 **surface,
                                      HANDLE *shared) override;
    HRESULT SetRenderTarget(DWORD index, IDirect3DSurface9 *surface) override;
    HRESULT GetRenderTarget(DWORD index, IDirect3DSurface9 **surface) override;
    HRESULT SetDepthStencilSurface(IDirect3DSurface9 *surface) override;
    HRESULT GetDepthStencilSurface(IDirect3DSurface9 **surface) override;
    HRESULT BeginScene() override;
    HRESULT EndScene() override;
    HRESULT Clear(DWORD count, const D3DRECT *rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil) override;
    HRESULT SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX *matrix) override;
    HRESULT GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX *matrix) override;
    HRESULT SetViewport(const D3DVIEWPORT9 *viewport) override;
    HRESULT GetViewport(D3DVIEWPORT9 *viewport) override;
    HRESULT SetMaterial(const D3DMATERIAL9 *material) override;
    HRESULT GetMaterial(D3DMATERIAL9 *material) override;
    HRESULT SetLight(DWORD index, const D3DLIGHT9 *light) override;
    HRESULT GetLight(DWORD index, D3DLIGHT9 *light) override;
    HRESULT LightEnable(DWORD index, BOOL enable) override;
    HRESULT GetLightEnable(DWORD index, BOOL *enable) override;
    HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value) override;
    HRESULT GetRenderState(D3DRENDERSTATETYPE state, DWORD *value) override;
    HRESULT SetTexture(DWORD stage, IDirect3DBaseTexture9 *texture) override;
    HRESULT GetTexture(DWORD stage, IDirect3DBaseTexture9 **texture) override;
    HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) override;
    HRESULT GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD *value) override;
    HRESULT SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) override;
    HRESULT GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD *value) override;
    HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, UINT start_vertex, UINT primitive_count) override;
    HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT base_vertex, UINT min_vertex, UINT vertex_count,
                                 UINT start_index, UINT primitive_count) override;
    HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitive_count, const void *vertices, UINT stride) override;
    HRESULT DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT min_vertex, UINT vertex_count, UINT primitive_count,
                                   const void *indices, D3DFORMAT index_format, const void *vertices,
                                   UINT stride) override;
    HRESULT CreateVertexDeclaration(const D3DVERTEXELEMENT9 *elements,
                                    IDirect3DVertexDeclaration9 **declaration) override;
    HRESULT SetVertexDeclaration(IDirect3DVertexDeclaration9 *declaration) override;
    HRESULT GetVertexDeclaration(IDirect3DVertexDeclaration9 **declaration) override;
    HRESULT SetFVF(DWORD fvf) override;
    HRESULT GetFVF(DWORD *fvf) override;
    HRESULT CreateVertexShader(const DWORD *function, IDirect3DVertexShader9 **shader) override;
    HRESULT SetVertexShader(IDirect3DVertexShader9 *shader) override;
    HRESULT GetVertexShader(IDirect3DVertexShader9 **shader) override;
    HRESULT SetVertexShaderConstantF(UINT start, const float *data, UINT count) override;
    HRESULT GetVertexShaderConstantF(UINT start, float *data, UINT count) override;
    HRESULT CreatePixelShader(const DWORD *function, IDirect3DPixelShader9 **shader) override;
    HRESULT SetPixelShader(IDirect3DPixelShader9 *shader) override;
    HRESULT GetPixelShader(IDirect3DPixelShader9 **shader) override;
    HRESULT SetPixelShaderConstantF(UINT start, const float *data, UINT count) override;
    HRESULT GetPixelShaderConstantF(UINT start, float *data, UINT count) override;
    HRESULT SetStreamSource(UINT stream, IDirect3DVertexBuffer9 *buffer, UINT offset, UINT stride) override;
    HRESULT GetStreamSource(UINT stream, IDirect3DVertexBuffer9 **buffer, UINT *offset, UINT *stride) override;
    HRESULT SetIndices(IDirect3DIndexBuffer9 *buffer) override;
    HRESULT GetIndices(IDirect3DIndexBuffer9 **buffer) override;
};

// Binding helpers: a device binding holds a counted reference marked as the
// device's own, so Reset can tell application references from bindings. Level
// surfaces count on their texture, as their references do.
inline DWORD &d3d9_bind_counter(D3D9Tracked *object) { return object->bind_refs; }
inline DWORD &d3d9_bind_counter(D3D9Surface *surface) {
    return surface->container ? static_cast<D3D9Tracked *>(surface->container)->bind_refs : surface->bind_refs;
}
template <class T> void d3d9_bind(T *&slot, T *object) {
    if (slot == object)
        return;
    if (object) {
        object->AddRef();
        d3d9_bind_counter(object)++;
    }
    T *old = slot;
    slot = object;
    if (old) {
        d3d9_bind_counter(old)--;
        old->Release();
    }
}

// Puts object in slot, holding a reference to it and dropping the one held on
// the old object; false when slot held object already.
template <class T> bool d3d9_hold(T *&slot, T *object) {
    if (slot == object)
        return false;
    if (object)
        object->AddRef();
    if (slot)
        slot->Release();
    slot = object;
    return true;
}

// Hands the caller object with a reference of its own (null stays null).
template <class T, class Out> void d3d9_give(T *object, Out **out) {
    if (object)
        object->AddRef();
    *out = object;
}

struct D3D9Direct3D : D3D9Counted<IDirect3D9> {
    D3D9CapsProfile profile = D3D9CapsProfile::Full;
    D3DCAPS9 caps_for(UINT adapter, D3DDEVTYPE type) const;
    std::vector<D3DDISPLAYMODE> modes() const;

    UINT GetAdapterCount() override;
    UINT GetAdapterModeCount(UINT adapter, D3DFORMAT format) override;
    HRESULT EnumAdapterModes(UINT adapter, D3DFORMAT format, UINT mode, D3DDISPLAYMODE *out) override;
    HRESULT GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE *mode) override;
    HRESULT CheckDeviceType(UINT adapter, D3DDEVTYPE type, D3DFORMAT display_format, D3DFORMAT back_buffer_format,
                            BOOL windowed) override;
    HRESULT CheckDeviceFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapter_format, DWORD usage,
                              D3DRESOURCETYPE resource_type, D3DFORMAT format) override;
    HRESULT CheckDepthStencilMatch(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapter_format,
                                   D3DFORMAT render_target_format, D3DFORMAT depth_format) override;
    HRESULT GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS9 *caps) override;
    HRESULT CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focus_window, DWORD flags,
                         D3DPRESENT_PARAMETERS *params, IDirect3DDevice9 **device) override;
};

// Test switches read by the implementation (d3d9_object.cpp).
bool d3d9_create_device_refused(D3DDEVTYPE type);
bool d3d9_present_waits_for_window();
D3D9ShaderTranslator d3d9_shader_translator();
// Creates a device on an SDL window directly (CreateDevice resolves the HWND).
HRESULT d3d9_create_device_on_window(D3D9Direct3D *d3d, SDL_Window *window, D3DDEVTYPE type, DWORD flags,
                                     D3DPRESENT_PARAMETERS *params, IDirect3DDevice9 **device);
