// The Direct3D 9 subset the renderer is written against, over OpenGL 3.3 core
// (libepoxy) in the SDL window of a Win32 handle. Names, structures and numeric
// values are Direct3D's so the renderer reads as it would there; conventions
// (row-vector matrices, clip z in [0, 1], clockwise front faces, top-left texture
// origin, integer pixel centres, BGRA colours) are reproduced by the layer.
//
// Left out: cube and volume textures, multisampling, fog, clip planes, scissor
// rectangles, N-patches, queries, state blocks, palettes, gamma ramps, StretchRect
// and UpdateSurface, QueryInterface. Engine-side switches (capability profiles,
// fake display modes, forced device loss, shader bodies) are in d3d9_hooks.h.
#pragma once
#include <cstdint>

#include "platform/win32.h"

// Declares the constants, records and abstract interfaces through which a renderer drives a
// Direct3D 9 style device. Direct3DCreate9 gives an IDirect3D9, its CreateDevice gives the
// IDirect3DDevice9, and the device makes the textures, buffers, surfaces, shaders and
// declarations. States, textures and streams set on the device stay in force for the draws that
// follow. Results travel as an HRESULT and new objects come back through pointer parameters.
// Objects are reference counted, so a reference handed out by a Create or Get call has to be given
// back with Release.
typedef int32_t HRESULT;
// Packed with alpha in the top byte, then red, green and blue; 0xFF0000FF is opaque blue.
typedef DWORD D3DCOLOR;
typedef int INT;

#define D3D_SDK_VERSION 32

#ifndef S_OK
#define S_OK ((HRESULT)0)
#endif
#ifndef SUCCEEDED
// Tests the sign rather than equality with S_OK, so positive codes count as success too. The error
// codes below have the top bit set and become negative as a 32-bit signed value.
#define SUCCEEDED(hr) (((HRESULT)(hr)) >= 0)
#endif
#ifndef FAILED
#define FAILED(hr) (((HRESULT)(hr)) < 0)
#endif
#define D3D_OK ((HRESULT)0)
// The literal does not fit a signed 32-bit integer, hence the unsigned suffix and the cast, which
// makes the value negative and so a failure for FAILED.
#define D3DERR_WRONGTEXTUREFORMAT ((HRESULT)0x88760818u)
#define D3DERR_UNSUPPORTEDCOLOROPERATION ((HRESULT)0x88760819u)
#define D3DERR_CONFLICTINGRENDERSTATE ((HRESULT)0x88760821u)
#define D3DERR_DRIVERINTERNALERROR ((HRESULT)0x88760827u)
#define D3DERR_TOOMANYOPERATIONS ((HRESULT)0x88760829u)
#define D3DERR_NOTFOUND ((HRESULT)0x88760866u)
#define D3DERR_MOREDATA ((HRESULT)0x88760867u)
// Lost and not reset are two stages: while this one is reported the device cannot be reset yet,
// and the next code says that Reset may now be called.
#define D3DERR_DEVICELOST ((HRESULT)0x88760868u)
#define D3DERR_DEVICENOTRESET ((HRESULT)0x88760869u)
#define D3DERR_NOTAVAILABLE ((HRESULT)0x8876086Au)
#define D3DERR_INVALIDCALL ((HRESULT)0x8876086Cu)
#define D3DERR_OUTOFVIDEOMEMORY ((HRESULT)0x8876017Cu)
// Goes with D3DLOCK_DONOTWAIT: the lock would have had to wait for the device, so trying again
// later is reasonable.
#define D3DERR_WASSTILLDRAWING ((HRESULT)0x8876021Cu)
// This is the general Win32 out-of-memory code, so it lies outside the 0x8876 range of its
// neighbours.
#define D3DERR_OUTOFMEMORY ((HRESULT)0x8007000Eu)

// Each channel is cut to its low 8 bits, not clamped: 256 turns into 0. For example (255, 255,
// 128, 0) gives 0xFFFF8000.
#define D3DCOLOR_ARGB(a, r, g, b) \
    ((D3DCOLOR)((((DWORD)(a) & 0xff) << 24) | (((DWORD)(r) & 0xff) << 16) | (((DWORD)(g) & 0xff) << 8) | ((DWORD)(b) & 0xff)))
#define D3DCOLOR_XRGB(r, g, b) D3DCOLOR_ARGB(0xff, r, g, b)
// The high word marks the shader kind and the low word holds the version, so 2.0 is 0xFFFF0200.
// Order comparisons make sense only between versions of the same kind.
#define D3DPS_VERSION(major, minor) (0xFFFF0000u | ((DWORD)(major) << 8) | (DWORD)(minor))
#define D3DVS_VERSION(major, minor) (0xFFFE0000u | ((DWORD)(major) << 8) | (DWORD)(minor))
// Drops the kind marker, so it works for both shader kinds: 0xFFFE0300 yields 3.
#define D3DSHADER_VERSION_MAJOR(v) (((v) >> 8) & 0xFF)
#define D3DSHADER_VERSION_MINOR(v) ((v) & 0xFF)

// ---- Enumerations -------------------------------------------------------------

typedef DWORD D3DFORMAT;
// Names list the channels from the highest bits down, so D3DFMT_A8R8G8B8 lies in little-endian
// memory as the bytes B, G, R, A. The enumerations are unnamed with a DWORD base, so their values
// pass as plain DWORD arguments without casts.
enum : DWORD {
    D3DFMT_UNKNOWN = 0,
    D3DFMT_R8G8B8 = 20,
    D3DFMT_A8R8G8B8 = 21,
    // An X in a name marks padding bits: they take up space, but carry no alpha.
    D3DFMT_X8R8G8B8 = 22,
    D3DFMT_R5G6B5 = 23,
    D3DFMT_X1R5G5B5 = 24,
    D3DFMT_A1R5G5B5 = 25,
    D3DFMT_A4R4G4B4 = 26,
    D3DFMT_A8 = 28,
    D3DFMT_X4R4G4B4 = 30,
    D3DFMT_A8B8G8R8 = 32,
    D3DFMT_X8B8G8R8 = 33,
    D3DFMT_L8 = 50,
    D3DFMT_A8L8 = 51,
    D3DFMT_V8U8 = 60,
    // Differs from D3DFMT_D16 in that its surfaces may be locked by the caller.
    D3DFMT_D16_LOCKABLE = 70,
    D3DFMT_D32 = 71,
    D3DFMT_D15S1 = 73,
    D3DFMT_D24S8 = 75,
    D3DFMT_D24X8 = 77,
    D3DFMT_D24X4S4 = 79,
    D3DFMT_D16 = 80,
    // Two bytes per index, so the largest index is 65535; larger meshes need D3DFMT_INDEX32 or a
    // base vertex.
    D3DFMT_INDEX16 = 101,
    D3DFMT_INDEX32 = 102,
};

typedef DWORD D3DDEVTYPE;
enum : DWORD { D3DDEVTYPE_HAL = 1, D3DDEVTYPE_REF = 2, D3DDEVTYPE_SW = 3 };

typedef DWORD D3DPOOL;
// Direct3D requires default pool resources to be released before Reset and made again afterwards;
// managed ones survive it.
enum : DWORD { D3DPOOL_DEFAULT = 0, D3DPOOL_MANAGED = 1, D3DPOOL_SYSTEMMEM = 2, D3DPOOL_SCRATCH = 3 };

typedef DWORD D3DRESOURCETYPE;
enum : DWORD {
    D3DRTYPE_SURFACE = 1,
    D3DRTYPE_VOLUME = 2,
    D3DRTYPE_TEXTURE = 3,
    D3DRTYPE_VOLUMETEXTURE = 4,
    D3DRTYPE_CUBETEXTURE = 5,
    D3DRTYPE_VERTEXBUFFER = 6,
    D3DRTYPE_INDEXBUFFER = 7,
};

typedef DWORD D3DMULTISAMPLE_TYPE;
enum : DWORD { D3DMULTISAMPLE_NONE = 0 };

typedef DWORD D3DSWAPEFFECT;
// After a discard swap the back buffer's contents are undefined, so a frame has to be drawn
// completely; a copy swap leaves them intact.
enum : DWORD { D3DSWAPEFFECT_DISCARD = 1, D3DSWAPEFFECT_FLIP = 2, D3DSWAPEFFECT_COPY = 3 };

typedef DWORD D3DBACKBUFFER_TYPE;
enum : DWORD { D3DBACKBUFFER_TYPE_MONO = 0 };

typedef DWORD D3DPRIMITIVETYPE;
// Draw calls count primitives, not vertices. Ten triangles take 30 vertices as a list but 12 as a
// strip or fan; ten lines take 20 as a list and 11 as a strip.
enum : DWORD {
    D3DPT_POINTLIST = 1,
    D3DPT_LINELIST = 2,
    D3DPT_LINESTRIP = 3,
    D3DPT_TRIANGLELIST = 4,
    D3DPT_TRIANGLESTRIP = 5,
    D3DPT_TRIANGLEFAN = 6,
};

typedef DWORD D3DTRANSFORMSTATETYPE;
// Texture transforms for stages 0 to 7 take 16 to 23, so stage n is D3DTS_TEXTURE0 + n.
enum : DWORD { D3DTS_VIEW = 2, D3DTS_PROJECTION = 3, D3DTS_TEXTURE0 = 16, D3DTS_WORLD = 256 };
// Index 0 is D3DTS_WORLD itself; higher ones are the further matrices used by vertex blending.
#define D3DTS_WORLDMATRIX(i) ((D3DTRANSFORMSTATETYPE)(256 + (i)))

typedef DWORD D3DRENDERSTATETYPE;
enum : DWORD {
    D3DRS_ZENABLE = 7,
    D3DRS_FILLMODE = 8,
    D3DRS_SHADEMODE = 9,
    D3DRS_ZWRITEENABLE = 14,
    D3DRS_ALPHATESTENABLE = 15,
    D3DRS_LASTPIXEL = 16,
    D3DRS_SRCBLEND = 19,
    D3DRS_DESTBLEND = 20,
    D3DRS_CULLMODE = 22,
    D3DRS_ZFUNC = 23,
    // An integer from 0 to 255 compared with the pixel's alpha on that scale, so 128 is about one
    // half.
    D3DRS_ALPHAREF = 24,
    D3DRS_ALPHAFUNC = 25,
    D3DRS_DITHERENABLE = 26,
    D3DRS_ALPHABLENDENABLE = 27,
    D3DRS_FOGENABLE = 28,
    D3DRS_SPECULARENABLE = 29,
    D3DRS_FOGCOLOR = 34,
    D3DRS_FOGTABLEMODE = 35,
    // The value is a float passed by its bit pattern in the DWORD, not converted: 1.0f goes in as
    // 0x3F800000. Fog end, fog density, point sizes and depth biases work the same way.
    D3DRS_FOGSTART = 36,
    D3DRS_FOGEND = 37,
    D3DRS_FOGDENSITY = 38,
    D3DRS_RANGEFOGENABLE = 48,
    D3DRS_STENCILENABLE = 52,
    D3DRS_STENCILFAIL = 53,
    // Applies when the stencil test passes but the depth test fails; D3DRS_STENCILFAIL covers a
    // failed stencil test, whatever the depth.
    D3DRS_STENCILZFAIL = 54,
    D3DRS_STENCILPASS = 55,
    D3DRS_STENCILFUNC = 56,
    D3DRS_STENCILREF = 57,
    // Masks both the reference and the stored value before they are compared; writes are limited
    // separately by the next state.
    D3DRS_STENCILMASK = 58,
    D3DRS_STENCILWRITEMASK = 59,
    // The constant colour that texture stages read through D3DTA_TFACTOR.
    D3DRS_TEXTUREFACTOR = 60,
    // The eight wrap states are consecutive, so set n is D3DRS_WRAP0 + n for n from 0 to 7.
    D3DRS_WRAP0 = 128,
    D3DRS_WRAP1 = 129,
    D3DRS_WRAP2 = 130,
    D3DRS_WRAP3 = 131,
    D3DRS_WRAP4 = 132,
    D3DRS_WRAP5 = 133,
    D3DRS_WRAP6 = 134,
    D3DRS_WRAP7 = 135,
    D3DRS_CLIPPING = 136,
    D3DRS_LIGHTING = 137,
    D3DRS_AMBIENT = 139,
    D3DRS_FOGVERTEXMODE = 140,
    D3DRS_COLORVERTEX = 141,
    D3DRS_LOCALVIEWER = 142,
    D3DRS_NORMALIZENORMALS = 143,
    D3DRS_DIFFUSEMATERIALSOURCE = 145,
    D3DRS_SPECULARMATERIALSOURCE = 146,
    D3DRS_AMBIENTMATERIALSOURCE = 147,
    D3DRS_EMISSIVEMATERIALSOURCE = 148,
    D3DRS_VERTEXBLEND = 151,
    D3DRS_CLIPPLANEENABLE = 152,
    D3DRS_POINTSIZE = 154,
    D3DRS_POINTSIZE_MIN = 155,
    D3DRS_POINTSPRITEENABLE = 156,
    D3DRS_POINTSCALEENABLE = 157,
    D3DRS_MULTISAMPLEANTIALIAS = 161,
    D3DRS_MULTISAMPLEMASK = 162,
    D3DRS_POINTSIZE_MAX = 166,
    D3DRS_INDEXEDVERTEXBLENDENABLE = 167,
    D3DRS_COLORWRITEENABLE = 168,
    D3DRS_TWEENFACTOR = 170,
    D3DRS_BLENDOP = 171,
    D3DRS_SCISSORTESTENABLE = 174,
    D3DRS_SLOPESCALEDEPTHBIAS = 175,
    D3DRS_ANTIALIASEDLINEENABLE = 176,
    // When on, the CCW states that follow serve counter-clockwise triangles and the ordinary
    // stencil states serve clockwise ones, so both sides can be counted in one pass.
    D3DRS_TWOSIDEDSTENCILMODE = 185,
    D3DRS_CCW_STENCILFAIL = 186,
    D3DRS_CCW_STENCILZFAIL = 187,
    D3DRS_CCW_STENCILPASS = 188,
    D3DRS_CCW_STENCILFUNC = 189,
    D3DRS_COLORWRITEENABLE1 = 190,
    D3DRS_COLORWRITEENABLE2 = 191,
    D3DRS_COLORWRITEENABLE3 = 192,
    D3DRS_BLENDFACTOR = 193,
    D3DRS_SRGBWRITEENABLE = 194,
    D3DRS_DEPTHBIAS = 195,
    // While this is off, the colour blend factors and operation serve alpha as well, and the three
    // alpha states after it have no effect.
    D3DRS_SEPARATEALPHABLENDENABLE = 206,
    D3DRS_SRCBLENDALPHA = 207,
    D3DRS_DESTBLENDALPHA = 208,
    D3DRS_BLENDOPALPHA = 209,
};
// One past the highest render state number kept by the device.
enum : DWORD { D3D9_RENDER_STATE_COUNT = 210 };

enum : DWORD { D3DZB_FALSE = 0, D3DZB_TRUE = 1 };
enum : DWORD { D3DFILL_POINT = 1, D3DFILL_WIREFRAME = 2, D3DFILL_SOLID = 3 };
enum : DWORD { D3DSHADE_FLAT = 1, D3DSHADE_GOURAUD = 2, D3DSHADE_PHONG = 3 };
// The name tells which winding is dropped, not kept. Front faces are clockwise, so D3DCULL_CCW
// removes back faces.
enum : DWORD { D3DCULL_NONE = 1, D3DCULL_CW = 2, D3DCULL_CCW = 3 };
// The incoming value is on the left: D3DCMP_LESS passes a pixel nearer than the stored depth. In
// the stencil test the masked reference is on the left.
enum : DWORD {
    D3DCMP_NEVER = 1,
    D3DCMP_LESS = 2,
    D3DCMP_EQUAL = 3,
    D3DCMP_LESSEQUAL = 4,
    D3DCMP_GREATER = 5,
    D3DCMP_NOTEQUAL = 6,
    D3DCMP_GREATEREQUAL = 7,
    D3DCMP_ALWAYS = 8,
};
enum : DWORD {
    D3DBLEND_ZERO = 1,
    D3DBLEND_ONE = 2,
    D3DBLEND_SRCCOLOR = 3,
    D3DBLEND_INVSRCCOLOR = 4,
    D3DBLEND_SRCALPHA = 5,
    D3DBLEND_INVSRCALPHA = 6,
    D3DBLEND_DESTALPHA = 7,
    D3DBLEND_INVDESTALPHA = 8,
    D3DBLEND_DESTCOLOR = 9,
    D3DBLEND_INVDESTCOLOR = 10,
    // The colour factor is the smaller of source alpha and one minus destination alpha: source 0.6
    // over destination 0.7 gives 0.3.
    D3DBLEND_SRCALPHASAT = 11,
    // Given as the source factor, this sets both sides: source alpha for the source and its
    // inverse for the destination, overriding D3DRS_DESTBLEND.
    D3DBLEND_BOTHSRCALPHA = 12,
    D3DBLEND_BOTHINVSRCALPHA = 13,
    D3DBLEND_BLENDFACTOR = 14,
    D3DBLEND_INVBLENDFACTOR = 15,
};
// Plain subtraction is source minus destination and the reversed form destination minus source;
// swapping them changes which side darkens the other.
enum : DWORD {
    D3DBLENDOP_ADD = 1,
    D3DBLENDOP_SUBTRACT = 2,
    D3DBLENDOP_REVSUBTRACT = 3,
    D3DBLENDOP_MIN = 4,
    D3DBLENDOP_MAX = 5,
};
// The SAT forms stop at the ends of the range and the others wrap: in 8 bits, 255 plus one stays
// 255 with D3DSTENCILOP_INCRSAT and becomes 0 with D3DSTENCILOP_INCR.
enum : DWORD {
    D3DSTENCILOP_KEEP = 1,
    D3DSTENCILOP_ZERO = 2,
    D3DSTENCILOP_REPLACE = 3,
    D3DSTENCILOP_INCRSAT = 4,
    D3DSTENCILOP_DECRSAT = 5,
    D3DSTENCILOP_INVERT = 6,
    D3DSTENCILOP_INCR = 7,
    D3DSTENCILOP_DECR = 8,
};
enum : DWORD { D3DMCS_MATERIAL = 0, D3DMCS_COLOR1 = 1, D3DMCS_COLOR2 = 2 };
// A count of n weights blends n + 1 matrices, the last weight being what is left to 1: stored
// weights 0.5 and 0.3 give the third matrix 0.2. D3DVBF_0WEIGHTS uses a single matrix at full
// weight and is meant for indexed blending.
enum : DWORD {
    D3DVBF_DISABLE = 0,
    D3DVBF_1WEIGHTS = 1,
    D3DVBF_2WEIGHTS = 2,
    D3DVBF_3WEIGHTS = 3,
    D3DVBF_TWEENING = 255,
    D3DVBF_0WEIGHTS = 256,
};
enum : DWORD { D3DWRAPCOORD_0 = 1, D3DWRAPCOORD_1 = 2, D3DWRAPCOORD_2 = 4, D3DWRAPCOORD_3 = 8 };
// The bits are combined, 15 writing the whole pixel and 7 leaving the target's alpha untouched.
enum : DWORD {
    D3DCOLORWRITEENABLE_RED = 1,
    D3DCOLORWRITEENABLE_GREEN = 2,
    D3DCOLORWRITEENABLE_BLUE = 4,
    D3DCOLORWRITEENABLE_ALPHA = 8,
};

typedef DWORD D3DTEXTURESTAGESTATETYPE;
enum : DWORD {
    D3DTSS_COLOROP = 1,
    D3DTSS_COLORARG1 = 2,
    D3DTSS_COLORARG2 = 3,
    D3DTSS_ALPHAOP = 4,
    D3DTSS_ALPHAARG1 = 5,
    D3DTSS_ALPHAARG2 = 6,
    // The bump matrix, scale and offset states carry float bit patterns, like the float render
    // states.
    D3DTSS_BUMPENVMAT00 = 7,
    D3DTSS_BUMPENVMAT01 = 8,
    D3DTSS_BUMPENVMAT10 = 9,
    D3DTSS_BUMPENVMAT11 = 10,
    // The low word chooses the vertex's coordinate set and the high word how coordinates are
    // generated, so a stage need not use the set with its own number.
    D3DTSS_TEXCOORDINDEX = 11,
    D3DTSS_BUMPENVLSCALE = 22,
    D3DTSS_BUMPENVLOFFSET = 23,
    D3DTSS_TEXTURETRANSFORMFLAGS = 24,
    D3DTSS_COLORARG0 = 26,
    D3DTSS_ALPHAARG0 = 27,
    // Selects whether the stage writes to the current or the temporary register; a later stage
    // reads the latter as D3DTA_TEMP.
    D3DTSS_RESULTARG = 28,
    D3DTSS_CONSTANT = 32,
};
// One past D3DTSS_CONSTANT, so an array of this size can be indexed by the state number directly,
// with the unused numbers as gaps.
enum : DWORD { D3D9_TEXTURE_STAGE_STATE_COUNT = 33, D3D9_MAX_STAGES = 8 };

enum : DWORD {
    // As a stage's colour operation this ends the cascade: that stage and the ones after it are
    // not run.
    D3DTOP_DISABLE = 1,
    D3DTOP_SELECTARG1 = 2,
    D3DTOP_SELECTARG2 = 3,
    D3DTOP_MODULATE = 4,
    D3DTOP_MODULATE2X = 5,
    D3DTOP_MODULATE4X = 6,
    D3DTOP_ADD = 7,
    // Adds and takes away one half, so a texture around mid grey can brighten or darken: 0.75 and
    // 0.5 give 0.75.
    D3DTOP_ADDSIGNED = 8,
    D3DTOP_ADDSIGNED2X = 9,
    D3DTOP_SUBTRACT = 10,
    // The sum less the product, which does not exceed 1 for inputs from 0 to 1: 0.5 and 0.5 give
    // 0.75.
    D3DTOP_ADDSMOOTH = 11,
    D3DTOP_BLENDDIFFUSEALPHA = 12,
    D3DTOP_BLENDTEXTUREALPHA = 13,
    D3DTOP_BLENDFACTORALPHA = 14,
    // For colours already multiplied by their alpha: the first argument is added unscaled and only
    // the second is scaled by one minus the texture's alpha.
    D3DTOP_BLENDTEXTUREALPHAPM = 15,
    D3DTOP_BLENDCURRENTALPHA = 16,
    D3DTOP_PREMODULATE = 17,
    D3DTOP_MODULATEALPHA_ADDCOLOR = 18,
    D3DTOP_MODULATECOLOR_ADDALPHA = 19,
    D3DTOP_MODULATEINVALPHA_ADDCOLOR = 20,
    D3DTOP_MODULATEINVCOLOR_ADDALPHA = 21,
    D3DTOP_BUMPENVMAP = 22,
    D3DTOP_BUMPENVMAPLUMINANCE = 23,
    D3DTOP_DOTPRODUCT3 = 24,
    // The two operations with three inputs take the extra one from ARG0. This one gives arg0 +
    // arg1 * arg2; D3DTOP_LERP uses arg0 as the weight of arg1 against arg2.
    D3DTOP_MULTIPLYADD = 25,
    D3DTOP_LERP = 26,
};
// The low four bits select the source and the two high flags modify it, so comparing an argument
// with a source needs this mask first. 0x12 is one minus the texture colour.
enum : DWORD {
    D3DTA_SELECTMASK = 0x0000000f,
    D3DTA_DIFFUSE = 0x00000000,
    // The result of the previous stage; in stage 0, where there is none, it reads the diffuse
    // colour.
    D3DTA_CURRENT = 0x00000001,
    D3DTA_TEXTURE = 0x00000002,
    D3DTA_TFACTOR = 0x00000003,
    D3DTA_SPECULAR = 0x00000004,
    D3DTA_TEMP = 0x00000005,
    D3DTA_CONSTANT = 0x00000006,
    D3DTA_COMPLEMENT = 0x00000010,
    D3DTA_ALPHAREPLICATE = 0x00000020,
};
enum : DWORD { D3DTSS_TCI_PASSTHRU = 0x00000000 };

typedef DWORD D3DSAMPLERSTATETYPE;
enum : DWORD {
    D3DSAMP_ADDRESSU = 1,
    D3DSAMP_ADDRESSV = 2,
    D3DSAMP_ADDRESSW = 3,
    D3DSAMP_BORDERCOLOR = 4,
    D3DSAMP_MAGFILTER = 5,
    D3DSAMP_MINFILTER = 6,
    D3DSAMP_MIPFILTER = 7,
    // Another float handed over as its bit pattern.
    D3DSAMP_MIPMAPLODBIAS = 8,
    // Despite the name it limits detail: level 0 is the largest image, and a value of 2 keeps
    // levels 0 and 1 from being sampled.
    D3DSAMP_MAXMIPLEVEL = 9,
    D3DSAMP_MAXANISOTROPY = 10,
    D3DSAMP_SRGBTEXTURE = 11,
    D3DSAMP_ELEMENTINDEX = 12,
    D3DSAMP_DMAPOFFSET = 13,
};
enum : DWORD { D3D9_SAMPLER_STATE_COUNT = 14, D3D9_MAX_SAMPLERS = 16 };
enum : DWORD {
    // For a coordinate of 1.25, wrapping samples at 0.25, mirroring at 0.75 and clamping at the
    // edge, 1.0.
    D3DTADDRESS_WRAP = 1,
    D3DTADDRESS_MIRROR = 2,
    D3DTADDRESS_CLAMP = 3,
    D3DTADDRESS_BORDER = 4,
    D3DTADDRESS_MIRRORONCE = 5,
};
// D3DTEXF_NONE belongs to the mip filter, where it turns mipmapping off.
enum : DWORD { D3DTEXF_NONE = 0, D3DTEXF_POINT = 1, D3DTEXF_LINEAR = 2, D3DTEXF_ANISOTROPIC = 3 };

typedef DWORD D3DLIGHTTYPE;
enum : DWORD { D3DLIGHT_POINT = 1, D3DLIGHT_SPOT = 2, D3DLIGHT_DIRECTIONAL = 3 };

// Flexible vertex format bits.
enum : DWORD {
    D3DFVF_RESERVED0 = 0x001,
    // The position kinds are values of one field, not independent bits: D3DFVF_XYZB1 is 0x006,
    // which contains both 0x002 and 0x004. Mask first and compare for equality; testing a single
    // bit misreads the blended kinds.
    D3DFVF_POSITION_MASK = 0x400E,
    D3DFVF_XYZ = 0x002,
    // The position is already in screen space with a reciprocal w, so the transform and lighting
    // stages are skipped.
    D3DFVF_XYZRHW = 0x004,
    D3DFVF_XYZB1 = 0x006,
    D3DFVF_XYZB2 = 0x008,
    D3DFVF_XYZB3 = 0x00a,
    D3DFVF_XYZB4 = 0x00c,
    D3DFVF_XYZB5 = 0x00e,
    D3DFVF_XYZW = 0x4002,
    D3DFVF_NORMAL = 0x010,
    D3DFVF_PSIZE = 0x020,
    D3DFVF_DIFFUSE = 0x040,
    D3DFVF_SPECULAR = 0x080,
    D3DFVF_TEXCOUNT_MASK = 0xf00,
    // Turns the masked field into a count: 0x212 & 0xf00 is 0x200, shifted by 8 gives 2 coordinate
    // sets.
    D3DFVF_TEXCOUNT_SHIFT = 8,
    D3DFVF_TEX0 = 0x000,
    D3DFVF_TEX1 = 0x100,
    D3DFVF_TEX2 = 0x200,
    D3DFVF_TEX3 = 0x300,
    D3DFVF_TEX4 = 0x400,
    D3DFVF_TEX5 = 0x500,
    D3DFVF_TEX6 = 0x600,
    D3DFVF_TEX7 = 0x700,
    D3DFVF_TEX8 = 0x800,
    // Says that the last blend weight slot holds four packed matrix indices instead of a float.
    D3DFVF_LASTBETA_UBYTE4 = 0x1000,
    D3DFVF_LASTBETA_D3DCOLOR = 0x8000,
};
// The numbers do not follow the sizes: two components are coded as 0, so a format that says
// nothing about a set gets the usual pair.
enum : DWORD { D3DFVF_TEXTUREFORMAT1 = 3, D3DFVF_TEXTUREFORMAT2 = 0, D3DFVF_TEXTUREFORMAT3 = 1, D3DFVF_TEXTUREFORMAT4 = 2 };
// Each set has two bits starting at bit 16. One component for set 1 is 3 << 18, or 0xC0000.
#define D3DFVF_TEXCOORDSIZE1(i) (D3DFVF_TEXTUREFORMAT1 << ((i) * 2 + 16))
// The index is ignored because the code for two components is zero in every position.
#define D3DFVF_TEXCOORDSIZE2(i) (D3DFVF_TEXTUREFORMAT2)
#define D3DFVF_TEXCOORDSIZE3(i) (D3DFVF_TEXTUREFORMAT3 << ((i) * 2 + 16))
#define D3DFVF_TEXCOORDSIZE4(i) (D3DFVF_TEXTUREFORMAT4 << ((i) * 2 + 16))

// Vertex declarations.
enum : BYTE {
    D3DDECLTYPE_FLOAT1 = 0,
    D3DDECLTYPE_FLOAT2 = 1,
    D3DDECLTYPE_FLOAT3 = 2,
    D3DDECLTYPE_FLOAT4 = 3,
    // Four bytes stored as a packed colour and read as red, green, blue and alpha from 0 to 1, so
    // the byte order differs from D3DDECLTYPE_UBYTE4N.
    D3DDECLTYPE_D3DCOLOR = 4,
    D3DDECLTYPE_UBYTE4 = 5,
    D3DDECLTYPE_SHORT2 = 6,
    D3DDECLTYPE_SHORT4 = 7,
    D3DDECLTYPE_UBYTE4N = 8,
    D3DDECLTYPE_SHORT2N = 9,
    D3DDECLTYPE_SHORT4N = 10,
    D3DDECLTYPE_USHORT2N = 11,
    D3DDECLTYPE_USHORT4N = 12,
    D3DDECLTYPE_UNUSED = 17,
};
enum : BYTE { D3DDECLMETHOD_DEFAULT = 0 };
enum : BYTE {
    D3DDECLUSAGE_POSITION = 0,
    D3DDECLUSAGE_BLENDWEIGHT = 1,
    D3DDECLUSAGE_BLENDINDICES = 2,
    D3DDECLUSAGE_NORMAL = 3,
    D3DDECLUSAGE_PSIZE = 4,
    D3DDECLUSAGE_TEXCOORD = 5,
    D3DDECLUSAGE_TANGENT = 6,
    D3DDECLUSAGE_BINORMAL = 7,
    D3DDECLUSAGE_TESSFACTOR = 8,
    // Marks positions that are already transformed, the counterpart of D3DFVF_XYZRHW.
    D3DDECLUSAGE_POSITIONT = 9,
    D3DDECLUSAGE_COLOR = 10,
    D3DDECLUSAGE_FOG = 11,
    D3DDECLUSAGE_DEPTH = 12,
    D3DDECLUSAGE_SAMPLE = 13,
};
// Stream 0xFF ends an element array. CreateVertexDeclaration receives no count, so an array
// without this entry would be read past its end. The values follow the field order of
// D3DVERTEXELEMENT9.
#define D3DDECL_END() { 0xFF, 0, D3DDECLTYPE_UNUSED, 0, 0, 0 }

// Usages, locks, clears, creation flags, presentation.
enum : DWORD {
    D3DUSAGE_RENDERTARGET = 0x00000001,
    D3DUSAGE_DEPTHSTENCIL = 0x00000002,
    D3DUSAGE_WRITEONLY = 0x00000008,
    D3DUSAGE_SOFTWAREPROCESSING = 0x00000010,
    D3DUSAGE_DONOTCLIP = 0x00000020,
    D3DUSAGE_POINTS = 0x00000040,
    // Direct3D accepts the discard and no-overwrite locks only on resources created with this
    // usage.
    D3DUSAGE_DYNAMIC = 0x00000200,
    D3DUSAGE_AUTOGENMIPMAP = 0x00000400,
};
enum : DWORD {
    D3DLOCK_READONLY = 0x00000010,
    D3DLOCK_NOSYSLOCK = 0x00000800,
    // The caller promises not to change data that queued draws still use, so the lock need not
    // wait. The usual pattern appends with this flag and switches to D3DLOCK_DISCARD when the
    // buffer is full.
    D3DLOCK_NOOVERWRITE = 0x00001000,
    // The old contents are given up, so the caller must rewrite whatever it still needs.
    D3DLOCK_DISCARD = 0x00002000,
    D3DLOCK_DONOTWAIT = 0x00004000,
    D3DLOCK_NO_DIRTY_UPDATE = 0x00008000,
};
enum : DWORD { D3DCLEAR_TARGET = 1, D3DCLEAR_ZBUFFER = 2, D3DCLEAR_STENCIL = 4 };
enum : DWORD {
    // The software, hardware and mixed vertex processing flags exclude one another; a device is
    // created with exactly one of them, and the other flags are added to it.
    D3DCREATE_FPU_PRESERVE = 0x00000002,
    D3DCREATE_MULTITHREADED = 0x00000004,
    D3DCREATE_PUREDEVICE = 0x00000010,
    D3DCREATE_SOFTWARE_VERTEXPROCESSING = 0x00000020,
    D3DCREATE_HARDWARE_VERTEXPROCESSING = 0x00000040,
    D3DCREATE_MIXED_VERTEXPROCESSING = 0x00000080,
};
enum : DWORD { D3DPRESENTFLAG_LOCKABLE_BACKBUFFER = 0x00000001 };
enum : DWORD {
    // From one on the values are bits, not counts: three refreshes is 4 and four is 8. That lets a
    // capability field list several intervals at once.
    D3DPRESENT_INTERVAL_DEFAULT = 0x00000000,
    D3DPRESENT_INTERVAL_ONE = 0x00000001,
    D3DPRESENT_INTERVAL_TWO = 0x00000002,
    D3DPRESENT_INTERVAL_THREE = 0x00000004,
    D3DPRESENT_INTERVAL_FOUR = 0x00000008,
    D3DPRESENT_INTERVAL_IMMEDIATE = 0x80000000,
};
#define D3DADAPTER_DEFAULT 0

// Capability bits read by the renderer and by effect validation.
enum : DWORD {
    // The bit for an operation is 1 shifted by its number less one: D3DTOP_MODULATE is 4 and its
    // bit 0x8, D3DTOP_LERP is 26 and its bit 1 << 25.
    D3DTEXOPCAPS_DISABLE = 0x00000001,
    D3DTEXOPCAPS_SELECTARG1 = 0x00000002,
    D3DTEXOPCAPS_SELECTARG2 = 0x00000004,
    D3DTEXOPCAPS_MODULATE = 0x00000008,
    D3DTEXOPCAPS_MODULATE2X = 0x00000010,
    D3DTEXOPCAPS_MODULATE4X = 0x00000020,
    D3DTEXOPCAPS_ADD = 0x00000040,
    D3DTEXOPCAPS_ADDSIGNED = 0x00000080,
    D3DTEXOPCAPS_ADDSIGNED2X = 0x00000100,
    D3DTEXOPCAPS_SUBTRACT = 0x00000200,
    D3DTEXOPCAPS_ADDSMOOTH = 0x00000400,
    D3DTEXOPCAPS_BLENDDIFFUSEALPHA = 0x00000800,
    D3DTEXOPCAPS_BLENDTEXTUREALPHA = 0x00001000,
    D3DTEXOPCAPS_BLENDFACTORALPHA = 0x00002000,
    D3DTEXOPCAPS_BLENDTEXTUREALPHAPM = 0x00004000,
    D3DTEXOPCAPS_BLENDCURRENTALPHA = 0x00008000,
    D3DTEXOPCAPS_PREMODULATE = 0x00010000,
    D3DTEXOPCAPS_MODULATEALPHA_ADDCOLOR = 0x00020000,
    D3DTEXOPCAPS_MODULATECOLOR_ADDALPHA = 0x00040000,
    D3DTEXOPCAPS_MODULATEINVALPHA_ADDCOLOR = 0x00080000,
    D3DTEXOPCAPS_MODULATEINVCOLOR_ADDALPHA = 0x00100000,
    D3DTEXOPCAPS_BUMPENVMAP = 0x00200000,
    D3DTEXOPCAPS_BUMPENVMAPLUMINANCE = 0x00400000,
    D3DTEXOPCAPS_DOTPRODUCT3 = 0x00800000,
    D3DTEXOPCAPS_MULTIPLYADD = 0x01000000,
    D3DTEXOPCAPS_LERP = 0x02000000,
};
enum : DWORD {
    // Follows the same rule as the texture operations, 1 << (operation - 1), up to
    // D3DSTENCILOP_DECR; the two-sided bit after it is a feature, not an operation.
    D3DSTENCILCAPS_KEEP = 0x00000001,
    D3DSTENCILCAPS_ZERO = 0x00000002,
    D3DSTENCILCAPS_REPLACE = 0x00000004,
    D3DSTENCILCAPS_INCRSAT = 0x00000008,
    D3DSTENCILCAPS_DECRSAT = 0x00000010,
    D3DSTENCILCAPS_INVERT = 0x00000020,
    D3DSTENCILCAPS_INCR = 0x00000040,
    D3DSTENCILCAPS_DECR = 0x00000080,
    D3DSTENCILCAPS_TWOSIDED = 0x00000100,
};
enum : DWORD {
    D3DPRASTERCAPS_DITHER = 0x00000001,
    D3DPRASTERCAPS_ZTEST = 0x00000010,
    D3DPRASTERCAPS_MIPMAPLODBIAS = 0x00002000,
    D3DPRASTERCAPS_SCISSORTEST = 0x01000000,
    D3DPRASTERCAPS_SLOPESCALEDEPTHBIAS = 0x02000000,
    D3DPRASTERCAPS_DEPTHBIAS = 0x04000000,
};
enum : DWORD { D3DDEVCAPS_HWTRANSFORMANDLIGHT = 0x00010000 };

// ---- Records ----------------------------------------------------------------

struct D3DVECTOR {
    float x, y, z;
};
struct D3DCOLORVALUE {
    float r, g, b, a;
};
// The named fields and the array share storage, _11 being m[0][0] and _43 being m[3][2]. With row
// vectors the translation sits in _41, _42 and _43.
struct D3DMATRIX {
    union {
        struct {
            float _11, _12, _13, _14;
            float _21, _22, _23, _24;
            float _31, _32, _33, _34;
            float _41, _42, _43, _44;
        };
        float m[4][4];
    };
};
// The right and bottom edges are exclusive, so the width is x2 - x1.
struct D3DRECT {
    LONG x1, y1, x2, y2;
};
struct D3DVIEWPORT9 {
    DWORD X, Y, Width, Height;
    float MinZ, MaxZ;
};
struct D3DLIGHT9 {
    D3DLIGHTTYPE Type;
    D3DCOLORVALUE Diffuse;
    D3DCOLORVALUE Specular;
    D3DCOLORVALUE Ambient;
    D3DVECTOR Position;
    D3DVECTOR Direction;
    float Range;
    float Falloff;
    // Brightness at distance d is 1 / (A0 + A1 * d + A2 * d * d). With 1, 0 and 0.25, a point 2
    // away gets one half. All three at zero would divide by zero.
    float Attenuation0;
    float Attenuation1;
    float Attenuation2;
    // Full cone angles in radians: inside Theta a spot light is at full strength, and it fades to
    // nothing at Phi, so Theta must not exceed Phi.
    float Theta;
    float Phi;
};
struct D3DMATERIAL9 {
    D3DCOLORVALUE Diffuse;
    D3DCOLORVALUE Ambient;
    D3DCOLORVALUE Specular;
    D3DCOLORVALUE Emissive;
    float Power;
};
struct D3DLOCKED_RECT {
    // Bytes from one row to the next, which may be more than the width times the pixel size. Row y
    // starts at pBits + y * Pitch; copying the image as one block can go wrong.
    INT Pitch;
    void *pBits;
};
// The field order matters, since declarations are written as brace lists like D3DDECL_END. Offset
// counts bytes from the start of the vertex within its stream.
struct D3DVERTEXELEMENT9 {
    WORD Stream;
    WORD Offset;
    BYTE Type;
    BYTE Method;
    BYTE Usage;
    BYTE UsageIndex;
};
struct D3DDISPLAYMODE {
    UINT Width;
    UINT Height;
    UINT RefreshRate;
    D3DFORMAT Format;
};
struct D3DPRESENT_PARAMETERS {
    UINT BackBufferWidth;
    UINT BackBufferHeight;
    D3DFORMAT BackBufferFormat;
    UINT BackBufferCount;
    D3DMULTISAMPLE_TYPE MultiSampleType;
    DWORD MultiSampleQuality;
    D3DSWAPEFFECT SwapEffect;
    HWND hDeviceWindow;
    BOOL Windowed;
    BOOL EnableAutoDepthStencil;
    // Has a meaning only while EnableAutoDepthStencil is set.
    D3DFORMAT AutoDepthStencilFormat;
    DWORD Flags;
    UINT FullScreen_RefreshRateInHz;
    UINT PresentationInterval;
};
struct D3DSURFACE_DESC {
    D3DFORMAT Format;
    D3DRESOURCETYPE Type;
    DWORD Usage;
    D3DPOOL Pool;
    D3DMULTISAMPLE_TYPE MultiSampleType;
    DWORD MultiSampleQuality;
    UINT Width;
    UINT Height;
};
struct D3DVERTEXBUFFER_DESC {
    D3DFORMAT Format;
    D3DRESOURCETYPE Type;
    DWORD Usage;
    D3DPOOL Pool;
    UINT Size;
    DWORD FVF;
};
struct D3DINDEXBUFFER_DESC {
    D3DFORMAT Format;
    D3DRESOURCETYPE Type;
    DWORD Usage;
    D3DPOOL Pool;
    UINT Size;
};
// The capability fields the renderer and effect validation read; the others of
// the original record are not kept.
struct D3DCAPS9 {
    D3DDEVTYPE DeviceType;
    UINT AdapterOrdinal;
    DWORD Caps;
    DWORD Caps2;
    DWORD Caps3;
    DWORD PresentationIntervals;
    DWORD DevCaps;
    DWORD PrimitiveMiscCaps;
    DWORD RasterCaps;
    DWORD ZCmpCaps;
    DWORD SrcBlendCaps;
    DWORD DestBlendCaps;
    DWORD AlphaCmpCaps;
    DWORD ShadeCaps;
    DWORD TextureCaps;
    DWORD TextureFilterCaps;
    DWORD TextureAddressCaps;
    DWORD MaxTextureWidth;
    DWORD MaxTextureHeight;
    DWORD MaxTextureRepeat;
    DWORD MaxTextureAspectRatio;
    DWORD MaxAnisotropy;
    DWORD StencilCaps;
    DWORD FVFCaps;
    DWORD TextureOpCaps;
    DWORD MaxTextureBlendStages;
    DWORD MaxSimultaneousTextures;
    DWORD VertexProcessingCaps;
    DWORD MaxActiveLights;
    DWORD MaxUserClipPlanes;
    DWORD MaxVertexBlendMatrices;
    DWORD MaxVertexBlendMatrixIndex;
    float MaxPointSize;
    DWORD MaxPrimitiveCount;
    // A value of 0xFFFF or less means that 32-bit indices are of no use on the device.
    DWORD MaxVertexIndex;
    DWORD MaxStreams;
    DWORD MaxStreamStride;
    // Carries the kind marker in its high word, so it is to be compared with a D3DVS_VERSION
    // value, and the pixel version with a D3DPS_VERSION value.
    DWORD VertexShaderVersion;
    DWORD MaxVertexShaderConst;
    DWORD PixelShaderVersion;
    float PixelShader1xMaxValue;
    DWORD NumSimultaneousRTs;
};

// ---- Interfaces ---------------------------------------------------------------

struct IDirect3DDevice9;

// Every object counts its references; the last Release destroys it.
struct IDirect3DUnknown9 {
    virtual DWORD AddRef() = 0;
    virtual DWORD Release() = 0;

  protected:
    // Protected, so deleting through an interface pointer does not compile and Release remains the
    // way to end an object.
    virtual ~IDirect3DUnknown9() = default;
};

struct IDirect3DResource9 : IDirect3DUnknown9 {
    // As with the other getters that return an object, the reference count goes up and the caller
    // has to release the result.
    virtual HRESULT GetDevice(IDirect3DDevice9 **device) = 0;
    virtual D3DRESOURCETYPE GetType() = 0;
};

struct IDirect3DSurface9 : IDirect3DResource9 {
    virtual HRESULT GetDesc(D3DSURFACE_DESC *desc) = 0;
    // A null rectangle locks the whole surface. The pointer is valid until UnlockRect, which has
    // to follow before the surface is used for drawing.
    virtual HRESULT LockRect(D3DLOCKED_RECT *locked, const RECT *rect, DWORD flags) = 0;
    virtual HRESULT UnlockRect() = 0;
};

struct IDirect3DBaseTexture9 : IDirect3DResource9 {
    virtual DWORD GetLevelCount() = 0;
};

struct IDirect3DTexture9 : IDirect3DBaseTexture9 {
    virtual HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC *desc) = 0;
    // The surface is a view of the texture's own level, not a copy, and needs its own Release.
    virtual HRESULT GetSurfaceLevel(UINT level, IDirect3DSurface9 **surface) = 0;
    // Level 0 is the largest and each further one halves both sides down to 1: level 3 of a 256 x
    // 64 texture is 32 x 8.
    virtual HRESULT LockRect(UINT level, D3DLOCKED_RECT *locked, const RECT *rect, DWORD flags) = 0;
    virtual HRESULT UnlockRect(UINT level) = 0;
    virtual HRESULT AddDirtyRect(const RECT *rect) = 0;
};

struct IDirect3DVertexBuffer9 : IDirect3DResource9 {
    // Offset and size are in bytes, not vertices; a size of 0 with offset 0 locks the whole
    // buffer.
    virtual HRESULT Lock(UINT offset, UINT size, void **data, DWORD flags) = 0;
    virtual HRESULT Unlock() = 0;
    virtual HRESULT GetDesc(D3DVERTEXBUFFER_DESC *desc) = 0;
};

struct IDirect3DIndexBuffer9 : IDirect3DResource9 {
    virtual HRESULT Lock(UINT offset, UINT size, void **data, DWORD flags) = 0;
    virtual HRESULT Unlock() = 0;
    virtual HRESULT GetDesc(D3DINDEXBUFFER_DESC *desc) = 0;
};

struct IDirect3DVertexDeclaration9 : IDirect3DUnknown9 {
    // Direct3D lets a caller pass null for the elements to learn the count first, and that count
    // includes the end marker.
    virtual HRESULT GetDeclaration(D3DVERTEXELEMENT9 *elements, UINT *count) = 0;
};

// Shaders have no calls beyond reference counting; they serve as handles for the device's Set
// calls.
struct IDirect3DVertexShader9 : IDirect3DUnknown9 {};
struct IDirect3DPixelShader9 : IDirect3DUnknown9 {};

struct IDirect3D9;

// Holds the whole drawing state, so a draw depends on whatever was set before it, by whichever
// caller. Code that changes a state for one draw should set it back, or each draw should set the
// states it relies on.
struct IDirect3DDevice9 : IDirect3DUnknown9 {
    // Tells a lost device that must wait (D3DERR_DEVICELOST) from one that is ready for Reset
    // (D3DERR_DEVICENOTRESET).
    virtual HRESULT TestCooperativeLevel() = 0;
    // TRUE when the device processes vertices in software (it was created so).
    virtual BOOL GetSoftwareVertexProcessing() = 0;
    virtual HRESULT GetDirect3D(IDirect3D9 **d3d) = 0;
    virtual HRESULT GetDeviceCaps(D3DCAPS9 *caps) = 0;
    // Direct3D refuses this while default pool resources are still held, and afterwards states are
    // back at their defaults, so the caller has to set them again.
    virtual HRESULT Reset(D3DPRESENT_PARAMETERS *params) = 0;
    virtual HRESULT Present(const RECT *source, const RECT *dest, HWND override_window, const void *dirty_region) = 0;
    virtual HRESULT GetBackBuffer(UINT swap_chain, UINT index, D3DBACKBUFFER_TYPE type, IDirect3DSurface9 **surface) = 0;

    // Zero levels ask for the full chain down to 1 x 1, which is 9 levels for a 256 x 256 texture.
    virtual HRESULT CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                  IDirect3DTexture9 **texture, HANDLE *shared) = 0;
    virtual HRESULT CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                                       IDirect3DVertexBuffer9 **buffer, HANDLE *shared) = 0;
    virtual HRESULT CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                      IDirect3DIndexBuffer9 **buffer, HANDLE *shared) = 0;
    virtual HRESULT CreateRenderTarget(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multisample,
                                       DWORD quality, BOOL lockable, IDirect3DSurface9 **surface, HANDLE *shared) = 0;
    virtual HRESULT CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format,
                                              D3DMULTISAMPLE_TYPE multisample, DWORD quality, BOOL discard,
                                              IDirect3DSurface9 **surface, HANDLE *shared) = 0;

    // In Direct3D, setting target 0 also resets the viewport to the full target, so a custom
    // viewport must be set after this call.
    virtual HRESULT SetRenderTarget(DWORD index, IDirect3DSurface9 *surface) = 0;
    virtual HRESULT GetRenderTarget(DWORD index, IDirect3DSurface9 **surface) = 0;
    virtual HRESULT SetDepthStencilSurface(IDirect3DSurface9 *surface) = 0;
    virtual HRESULT GetDepthStencilSurface(IDirect3DSurface9 **surface) = 0;

    virtual HRESULT BeginScene() = 0;
    virtual HRESULT EndScene() = 0;
    // A count of 0 with null rectangles clears the whole viewport, not the whole target. Only the
    // buffers named in flags are touched; the other values are ignored.
    virtual HRESULT Clear(DWORD count, const D3DRECT *rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil) = 0;

    virtual HRESULT SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX *matrix) = 0;
    virtual HRESULT GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX *matrix) = 0;
    virtual HRESULT SetViewport(const D3DVIEWPORT9 *viewport) = 0;
    virtual HRESULT GetViewport(D3DVIEWPORT9 *viewport) = 0;
    virtual HRESULT SetMaterial(const D3DMATERIAL9 *material) = 0;
    virtual HRESULT GetMaterial(D3DMATERIAL9 *material) = 0;
    virtual HRESULT SetLight(DWORD index, const D3DLIGHT9 *light) = 0;
    virtual HRESULT GetLight(DWORD index, D3DLIGHT9 *light) = 0;
    virtual HRESULT LightEnable(DWORD index, BOOL enable) = 0;
    virtual HRESULT GetLightEnable(DWORD index, BOOL *enable) = 0;

    // Float states need their bits copied into the DWORD; an ordinary cast of 0.5f would pass 0.
    virtual HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value) = 0;
    virtual HRESULT GetRenderState(D3DRENDERSTATETYPE state, DWORD *value) = 0;
    // Null unbinds the stage. A bound texture is held by the device, so it lives on after its
    // owner's Release until it is replaced.
    virtual HRESULT SetTexture(DWORD stage, IDirect3DBaseTexture9 *texture) = 0;
    virtual HRESULT GetTexture(DWORD stage, IDirect3DBaseTexture9 **texture) = 0;
    virtual HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) = 0;
    virtual HRESULT GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD *value) = 0;
    virtual HRESULT SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) = 0;
    virtual HRESULT GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD *value) = 0;

    virtual HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, UINT start_vertex, UINT primitive_count) = 0;
    // base_vertex is added to each index after it is read: with a base of 100, index 5 fetches
    // vertex 105. min_vertex and vertex_count describe the range of indices used, before the base
    // is added.
    virtual HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT base_vertex, UINT min_vertex, UINT vertex_count,
                                         UINT start_index, UINT primitive_count) = 0;
    // Draws from memory copy the vertices into a fresh store of one shared GL
    // buffer per call. The GL driver keeps every such store, and the queued
    // draw that reads it, until its queue is flushed, which Present (the buffer
    // swap) does; a caller that draws many batches without Present therefore
    // sees memory grow with every batch until the frame is presented.
    virtual HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitive_count, const void *vertices,
                                    UINT stride) = 0;
    // Here the vertex range starts at the vertices pointer, so index 0 names the first vertex in
    // memory even if min_vertex is larger.
    virtual HRESULT DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT min_vertex, UINT vertex_count,
                                           UINT primitive_count, const void *indices, D3DFORMAT index_format,
                                           const void *vertices, UINT stride) = 0;

    virtual HRESULT CreateVertexDeclaration(const D3DVERTEXELEMENT9 *elements,
                                            IDirect3DVertexDeclaration9 **declaration) = 0;
    virtual HRESULT SetVertexDeclaration(IDirect3DVertexDeclaration9 *declaration) = 0;
    virtual HRESULT GetVertexDeclaration(IDirect3DVertexDeclaration9 **declaration) = 0;
    // Replaces the current vertex declaration, just as SetVertexDeclaration replaces the format;
    // whichever was called last describes the vertices.
    virtual HRESULT SetFVF(DWORD fvf) = 0;
    virtual HRESULT GetFVF(DWORD *fvf) = 0;

    virtual HRESULT CreateVertexShader(const DWORD *function, IDirect3DVertexShader9 **shader) = 0;
    // Null returns vertex processing to the fixed pipeline, where the transforms and lights take
    // effect again.
    virtual HRESULT SetVertexShader(IDirect3DVertexShader9 *shader) = 0;
    virtual HRESULT GetVertexShader(IDirect3DVertexShader9 **shader) = 0;
    // Start and count are in registers of four floats: start 4 and count 4 read 16 floats and fill
    // c4 to c7.
    virtual HRESULT SetVertexShaderConstantF(UINT start, const float *data, UINT count) = 0;
    virtual HRESULT GetVertexShaderConstantF(UINT start, float *data, UINT count) = 0;
    virtual HRESULT CreatePixelShader(const DWORD *function, IDirect3DPixelShader9 **shader) = 0;
    virtual HRESULT SetPixelShader(IDirect3DPixelShader9 *shader) = 0;
    virtual HRESULT GetPixelShader(IDirect3DPixelShader9 **shader) = 0;
    virtual HRESULT SetPixelShaderConstantF(UINT start, const float *data, UINT count) = 0;
    virtual HRESULT GetPixelShaderConstantF(UINT start, float *data, UINT count) = 0;

    // The stride has to match the vertex layout in force; offset is in bytes, so vertex n starts
    // at offset + n * stride.
    virtual HRESULT SetStreamSource(UINT stream, IDirect3DVertexBuffer9 *buffer, UINT offset, UINT stride) = 0;
    virtual HRESULT GetStreamSource(UINT stream, IDirect3DVertexBuffer9 **buffer, UINT *offset, UINT *stride) = 0;
    virtual HRESULT SetIndices(IDirect3DIndexBuffer9 *buffer) = 0;
    virtual HRESULT GetIndices(IDirect3DIndexBuffer9 **buffer) = 0;
};

struct IDirect3D9 : IDirect3DUnknown9 {
    virtual UINT GetAdapterCount() = 0;
    virtual UINT GetAdapterModeCount(UINT adapter, D3DFORMAT format) = 0;
    // Modes are numbered from 0 to one less than GetAdapterModeCount returns for the same adapter
    // and format.
    virtual HRESULT EnumAdapterModes(UINT adapter, D3DFORMAT format, UINT mode, D3DDISPLAYMODE *out) = 0;
    virtual HRESULT GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE *mode) = 0;
    virtual HRESULT CheckDeviceType(UINT adapter, D3DDEVTYPE type, D3DFORMAT display_format,
                                    D3DFORMAT back_buffer_format, BOOL windowed) = 0;
    virtual HRESULT CheckDeviceFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapter_format, DWORD usage,
                                      D3DRESOURCETYPE resource_type, D3DFORMAT format) = 0;
    // Asked separately from CheckDeviceFormat because a depth format can be available and still
    // not work together with a given render target format.
    virtual HRESULT CheckDepthStencilMatch(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapter_format,
                                           D3DFORMAT render_target_format, D3DFORMAT depth_format) = 0;
    virtual HRESULT GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS9 *caps) = 0;
    // The parameters are not const: Direct3D may write corrected values back, such as the back
    // buffer size, so read them again after the call.
    virtual HRESULT CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focus_window, DWORD flags,
                                 D3DPRESENT_PARAMETERS *params, IDirect3DDevice9 **device) = 0;
};

// Makes the Direct3D object; null when the SDK version is not 32 or video is
// unavailable.
IDirect3D9 *Direct3DCreate9(UINT sdk_version);
