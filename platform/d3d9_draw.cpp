// Draw calls of the Direct3D 9 layer and the lazy application of state: at
// each draw only what changed since the last one reaches GL (framebuffer
// attachments, viewport, depth, blending, stencil with its two-sided form,
// culling with Direct3D's clockwise front faces, depth bias, colour mask,
// samplers, textures, vertex attributes and the program with its uniforms).
//
// Left out: user clip planes, fog, point sprites, scissor rectangles, draws of
// more than two streams.
#include <algorithm>

#include "platform/d3d9_gl_lock.h"
#include "platform/d3d9_internal.h"

namespace {

// Carries out each Direct3D draw as one GL draw call, after bringing GL in line with the state
// recorded on the device. A draw method checks its arguments, prepare_draw then works through
// framebuffer, fixed state, samplers, program, vertex inputs and uniforms in that order, and the
// GL draw comes last. Bits in dirty and dirty_samplers say what is stale, and a step clears its
// bit as it applies it, so a change that raises no bit goes unseen. Copies of what GL holds, such
// as unit_textures, sampler_params and attributes_enabled, filter out repeated calls and must stay
// true to GL.
GLenum gl_compare(DWORD f) {
    switch (f) {
    case D3DCMP_NEVER: return GL_NEVER;
    case D3DCMP_LESS: return GL_LESS;
    case D3DCMP_EQUAL: return GL_EQUAL;
    case D3DCMP_LESSEQUAL: return GL_LEQUAL;
    case D3DCMP_GREATER: return GL_GREATER;
    case D3DCMP_NOTEQUAL: return GL_NOTEQUAL;
    case D3DCMP_GREATEREQUAL: return GL_GEQUAL;
    default: return GL_ALWAYS;
    }
}

// The flag says which half of the blend function the factor is for: the saturating factor is
// min(As, 1 - Ad) for colour but 1 for alpha. The two BOTH factors have no case here and would
// come out as GL_ONE, so apply_fixed_state expands them first.
GLenum gl_blend(DWORD b, bool alpha) {
    switch (b) {
    case D3DBLEND_ZERO: return GL_ZERO;
    case D3DBLEND_ONE: return GL_ONE;
    case D3DBLEND_SRCCOLOR: return GL_SRC_COLOR;
    case D3DBLEND_INVSRCCOLOR: return GL_ONE_MINUS_SRC_COLOR;
    case D3DBLEND_SRCALPHA: return GL_SRC_ALPHA;
    case D3DBLEND_INVSRCALPHA: return GL_ONE_MINUS_SRC_ALPHA;
    case D3DBLEND_DESTALPHA: return GL_DST_ALPHA;
    case D3DBLEND_INVDESTALPHA: return GL_ONE_MINUS_DST_ALPHA;
    case D3DBLEND_DESTCOLOR: return GL_DST_COLOR;
    case D3DBLEND_INVDESTCOLOR: return GL_ONE_MINUS_DST_COLOR;
    case D3DBLEND_SRCALPHASAT: return alpha ? GL_ONE : GL_SRC_ALPHA_SATURATE;
    case D3DBLEND_BLENDFACTOR: return GL_CONSTANT_COLOR;
    case D3DBLEND_INVBLENDFACTOR: return GL_ONE_MINUS_CONSTANT_COLOR;
    default: return GL_ONE;
    }
}

GLenum gl_blend_op(DWORD op) {
    switch (op) {
    case D3DBLENDOP_SUBTRACT: return GL_FUNC_SUBTRACT;
    case D3DBLENDOP_REVSUBTRACT: return GL_FUNC_REVERSE_SUBTRACT;
    case D3DBLENDOP_MIN: return GL_MIN;
    case D3DBLENDOP_MAX: return GL_MAX;
    default: return GL_FUNC_ADD;
    }
}

// Direct3D's plain INCR and DECR wrap round while GL's plain ones saturate, so the names cross
// over: 255 plus one stays 255 under GL_INCR and becomes 0 under GL_INCR_WRAP.
GLenum gl_stencil_op(DWORD op) {
    switch (op) {
    case D3DSTENCILOP_ZERO: return GL_ZERO;
    case D3DSTENCILOP_REPLACE: return GL_REPLACE;
    case D3DSTENCILOP_INCRSAT: return GL_INCR;
    case D3DSTENCILOP_DECRSAT: return GL_DECR;
    case D3DSTENCILOP_INVERT: return GL_INVERT;
    case D3DSTENCILOP_INCR: return GL_INCR_WRAP;
    case D3DSTENCILOP_DECR: return GL_DECR_WRAP;
    default: return GL_KEEP;
    }
}

GLenum gl_address(DWORD a) {
    switch (a) {
    case D3DTADDRESS_MIRROR: return GL_MIRRORED_REPEAT;
    case D3DTADDRESS_CLAMP:
    case D3DTADDRESS_MIRRORONCE: return GL_CLAMP_TO_EDGE;
    case D3DTADDRESS_BORDER: return GL_CLAMP_TO_BORDER;
    default: return GL_REPEAT;
    }
}

// Float states arrive as the bits of a DWORD, so they are copied and not converted: 0x3F800000
// gives 1.0, where a cast would give 1065353216.
float dword_float(DWORD d) {
    float f;
    memcpy(&f, &d, 4);
    return f;
}

// Gives the number of vertices or indices the primitives take and the matching GL mode: four
// triangles need 12 as a list and 6 as a strip or fan. An unknown type returns 0 and leaves *mode
// unset, so callers test the count before they use the mode.
UINT vertex_count_for(D3DPRIMITIVETYPE type, UINT primitives, GLenum *mode) {
    switch (type) {
    case D3DPT_POINTLIST: *mode = GL_POINTS; return primitives;
    case D3DPT_LINELIST: *mode = GL_LINES; return primitives * 2;
    case D3DPT_LINESTRIP: *mode = GL_LINE_STRIP; return primitives + 1;
    case D3DPT_TRIANGLELIST: *mode = GL_TRIANGLES; return primitives * 3;
    case D3DPT_TRIANGLESTRIP: *mode = GL_TRIANGLE_STRIP; return primitives + 2;
    case D3DPT_TRIANGLEFAN: *mode = GL_TRIANGLE_FAN; return primitives + 2;
    default: return 0;
    }
}

void attribute_pointer(GLuint location, BYTE type, GLsizei stride, size_t offset) {
    const void *p = reinterpret_cast<const void *>(offset);
    switch (type) {
    case D3DDECLTYPE_FLOAT1: glVertexAttribPointer(location, 1, GL_FLOAT, GL_FALSE, stride, p); break;
    case D3DDECLTYPE_FLOAT2: glVertexAttribPointer(location, 2, GL_FLOAT, GL_FALSE, stride, p); break;
    case D3DDECLTYPE_FLOAT3: glVertexAttribPointer(location, 3, GL_FLOAT, GL_FALSE, stride, p); break;
    case D3DDECLTYPE_FLOAT4: glVertexAttribPointer(location, 4, GL_FLOAT, GL_FALSE, stride, p); break;
    // D3DCOLOR is an ARGB word: bytes B, G, R, A in memory.
    case D3DDECLTYPE_D3DCOLOR: glVertexAttribPointer(location, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, stride, p); break;
    case D3DDECLTYPE_UBYTE4: glVertexAttribPointer(location, 4, GL_UNSIGNED_BYTE, GL_FALSE, stride, p); break;
    case D3DDECLTYPE_UBYTE4N: glVertexAttribPointer(location, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride, p); break;
    case D3DDECLTYPE_SHORT2: glVertexAttribPointer(location, 2, GL_SHORT, GL_FALSE, stride, p); break;
    case D3DDECLTYPE_SHORT4: glVertexAttribPointer(location, 4, GL_SHORT, GL_FALSE, stride, p); break;
    case D3DDECLTYPE_SHORT2N: glVertexAttribPointer(location, 2, GL_SHORT, GL_TRUE, stride, p); break;
    case D3DDECLTYPE_SHORT4N: glVertexAttribPointer(location, 4, GL_SHORT, GL_TRUE, stride, p); break;
    case D3DDECLTYPE_USHORT2N: glVertexAttribPointer(location, 2, GL_UNSIGNED_SHORT, GL_TRUE, stride, p); break;
    case D3DDECLTYPE_USHORT4N: glVertexAttribPointer(location, 4, GL_UNSIGNED_SHORT, GL_TRUE, stride, p); break;
    default: break;
    }
}

} // namespace

// A vertex declaration wins over a vertex format code. With neither set the result is null, and
// prepare_draw refuses the draw.
const D3D9VertexLayout *D3D9Device::current_layout() const {
    if (declaration)
        return &declaration->layout;
    return fvf ? &fvf_layout : nullptr;
}

void D3D9Device::apply_framebuffer() {
    if (dirty & D3D9_DIRTY_FRAMEBUFFER) {
        dirty &= ~D3D9_DIRTY_FRAMEBUFFER;
        if (render_target == back_buffer)
            flip_chain.reads_shown = false; // about to be drawn on
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer);
        // A surface that belongs to a texture is attached as that texture's mip level, so what is
        // drawn lands in the texture itself; another surface is attached through its renderbuffer.
        if (render_target && render_target->container)
            glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D,
                                   render_target->container->texture, render_target->level);
        else
            glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER,
                                      render_target ? render_target->renderbuffer : 0);
        GLuint depth = depth_stencil ? depth_stencil->renderbuffer : 0;
        bool stencil = depth_stencil && d3d9_format_info(depth_stencil->format)->stencil_bits > 0;
        // Both points are emptied before the new surface goes on, because attaching to the depth
        // point alone leaves the stencil point as it was. Going from a depth-stencil surface to a
        // depth-only one would otherwise keep the old stencil buffer attached.
        glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, 0);
        glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, 0);
        glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, stencil ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT,
                                  GL_RENDERBUFFER, depth);
        glDrawBuffer(GL_COLOR_ATTACHMENT0);
        // A change of target forces the viewport out again, and since that test comes next it
        // happens within this same call.
        dirty |= D3D9_DIRTY_VIEWPORT;
    }
    if (dirty & D3D9_DIRTY_VIEWPORT) {
        dirty &= ~D3D9_DIRTY_VIEWPORT;
        // Targets are stored top row first, so Direct3D's Y is GL's row index.
        glViewport(viewport.X, viewport.Y, viewport.Width, viewport.Height);
        // The vertex programs map Direct3D's clip depth of 0 to w onto GL's -w to w, and this
        // range maps that onto MinZ to MaxZ. A vertex at clip depth 0 therefore lands on MinZ, as
        // in Direct3D.
        glDepthRange(viewport.MinZ, viewport.MaxZ);
    }
}

// The blocks are independent, with one dirty bit each. Depth, stencil and depth bias also look at
// depth_stencil, so a new depth surface makes those three stale as well as the framebuffer.
void D3D9Device::apply_fixed_state() {
    if (dirty & D3D9_DIRTY_DEPTH) {
        dirty &= ~D3D9_DIRTY_DEPTH;
        if (rs[D3DRS_ZENABLE] && depth_stencil) {
            glEnable(GL_DEPTH_TEST);
            glDepthFunc(gl_compare(rs[D3DRS_ZFUNC]));
            glDepthMask(rs[D3DRS_ZWRITEENABLE] ? GL_TRUE : GL_FALSE);
        } else {
            // Without a depth surface the test is off whatever ZENABLE says. GL writes no depth
            // while the test is off, but the mask stays behind as state, and glClear obeys it too.
            glDisable(GL_DEPTH_TEST);
            glDepthMask(GL_FALSE);
        }
    }
    if (dirty & D3D9_DIRTY_BLEND) {
        dirty &= ~D3D9_DIRTY_BLEND;
        if (rs[D3DRS_ALPHABLENDENABLE]) {
            glEnable(GL_BLEND);
            bool separate = rs[D3DRS_SEPARATEALPHABLENDENABLE] != 0;
            DWORD src = rs[D3DRS_SRCBLEND], dst = rs[D3DRS_DESTBLEND];
            // The BOTH factors set source and destination together and override DESTBLEND. They
            // are expanded before the alpha factors are chosen, so that without separate alpha
            // blending both halves get the expanded pair.
            if (src == D3DBLEND_BOTHSRCALPHA) {
                src = D3DBLEND_SRCALPHA;
                dst = D3DBLEND_INVSRCALPHA;
            } else if (src == D3DBLEND_BOTHINVSRCALPHA) {
                src = D3DBLEND_INVSRCALPHA;
                dst = D3DBLEND_SRCALPHA;
            }
            DWORD src_a = separate ? rs[D3DRS_SRCBLENDALPHA] : src;
            DWORD dst_a = separate ? rs[D3DRS_DESTBLENDALPHA] : dst;
            glBlendFuncSeparate(gl_blend(src, false), gl_blend(dst, false), gl_blend(src_a, true),
                                gl_blend(dst_a, true));
            glBlendEquationSeparate(gl_blend_op(rs[D3DRS_BLENDOP]),
                                    gl_blend_op(separate ? rs[D3DRS_BLENDOPALPHA] : rs[D3DRS_BLENDOP]));
            // The factor is an ARGB word and GL takes red first: 0x80FF0000 becomes 1, 0, 0 with
            // an alpha of 128 / 255.
            DWORD f = rs[D3DRS_BLENDFACTOR];
            glBlendColor(((f >> 16) & 0xFF) / 255.0f, ((f >> 8) & 0xFF) / 255.0f, (f & 0xFF) / 255.0f,
                         ((f >> 24) & 0xFF) / 255.0f);
        } else {
            glDisable(GL_BLEND);
        }
        if (rs[D3DRS_DITHERENABLE])
            glEnable(GL_DITHER);
        else
            glDisable(GL_DITHER);
    }
    if (dirty & D3D9_DIRTY_STENCIL) {
        dirty &= ~D3D9_DIRTY_STENCIL;
        bool has_stencil = depth_stencil && d3d9_format_info(depth_stencil->format)->stencil_bits > 0;
        if (rs[D3DRS_STENCILENABLE] && has_stencil) {
            glEnable(GL_STENCIL_TEST);
            // The stencil buffer has 8 bits: larger references keep their low byte.
            GLint ref = (GLint)(rs[D3DRS_STENCILREF] & 0xFF);
            GLuint mask = rs[D3DRS_STENCILMASK] & 0xFF;
            // Direct3D's clockwise faces are GL's front faces here (see apply_raster).
            glStencilFuncSeparate(GL_FRONT, gl_compare(rs[D3DRS_STENCILFUNC]), ref, mask);
            glStencilOpSeparate(GL_FRONT, gl_stencil_op(rs[D3DRS_STENCILFAIL]), gl_stencil_op(rs[D3DRS_STENCILZFAIL]),
                                gl_stencil_op(rs[D3DRS_STENCILPASS]));
            // Back faces are set in either mode, since GL would otherwise keep the values of an
            // earlier two-sided draw. The reference and both masks are shared by the two sides.
            bool two = rs[D3DRS_TWOSIDEDSTENCILMODE] != 0;
            glStencilFuncSeparate(GL_BACK, gl_compare(rs[two ? D3DRS_CCW_STENCILFUNC : D3DRS_STENCILFUNC]), ref, mask);
            glStencilOpSeparate(GL_BACK, gl_stencil_op(rs[two ? D3DRS_CCW_STENCILFAIL : D3DRS_STENCILFAIL]),
                                gl_stencil_op(rs[two ? D3DRS_CCW_STENCILZFAIL : D3DRS_STENCILZFAIL]),
                                gl_stencil_op(rs[two ? D3DRS_CCW_STENCILPASS : D3DRS_STENCILPASS]));
            glStencilMask(rs[D3DRS_STENCILWRITEMASK] & 0xFF);
        } else {
            glDisable(GL_STENCIL_TEST);
        }
    }
    if (dirty & D3D9_DIRTY_RASTER) {
        dirty &= ~D3D9_DIRTY_RASTER;
        // Targets are drawn top row first, so a triangle clockwise on Direct3D's
        // screen is counter-clockwise in GL's window space: GL's default front.
        glFrontFace(GL_CCW);
        DWORD cull = rs[D3DRS_CULLMODE];
        if (cull == D3DCULL_CW || cull == D3DCULL_CCW) {
            glEnable(GL_CULL_FACE);
            // CULL_CCW drops the triangles that look counter-clockwise on Direct3D's screen.
            // Clockwise ones are GL's front here, so the dropped ones are its back faces.
            glCullFace(cull == D3DCULL_CCW ? GL_BACK : GL_FRONT);
        } else {
            glDisable(GL_CULL_FACE);
        }
        DWORD fill = rs[D3DRS_FILLMODE];
        glPolygonMode(GL_FRONT_AND_BACK, fill == D3DFILL_POINT ? GL_POINT : fill == D3DFILL_WIREFRAME ? GL_LINE : GL_FILL);
        float slope = dword_float(rs[D3DRS_SLOPESCALEDEPTHBIAS]);
        float bias = dword_float(rs[D3DRS_DEPTHBIAS]);
        if (slope != 0.0f || bias != 0.0f) {
            // Direct3D's bias is in depth-buffer units of [0, 1]; GL's is in
            // steps of the buffer's resolution.
            UINT bits = depth_stencil ? d3d9_format_info(depth_stencil->format)->depth_bits : 24;
            // A bias of 0.001 on a 16-bit buffer becomes 0.001 * 65536, about 65.5 steps. The
            // exponent stops at 24, which is also the value taken when no depth surface is set.
            float units = bias * (float)(1ull << std::min<UINT>(bits, 24));
            // GL has one offset switch for each polygon mode, so the three are turned on and off
            // together and the bias holds for whichever mode FILLMODE chose above.
            glEnable(GL_POLYGON_OFFSET_FILL);
            glEnable(GL_POLYGON_OFFSET_LINE);
            glEnable(GL_POLYGON_OFFSET_POINT);
            glPolygonOffset(slope, units);
        } else {
            glDisable(GL_POLYGON_OFFSET_FILL);
            glDisable(GL_POLYGON_OFFSET_LINE);
            glDisable(GL_POLYGON_OFFSET_POINT);
        }
    }
    if (dirty & D3D9_DIRTY_COLOR_MASK) {
        dirty &= ~D3D9_DIRTY_COLOR_MASK;
        DWORD m = rs[D3DRS_COLORWRITEENABLE];
        // Bits 0 to 3 stand for red, green, blue and alpha: a mask of 7 writes the colour and
        // leaves the target's alpha alone.
        glColorMask((m & 1) != 0, (m & 2) != 0, (m & 4) != 0, (m & 8) != 0);
    }
}

void D3D9Device::apply_samplers() {
    if (dirty & D3D9_DIRTY_TEXTURES) {
        dirty &= ~D3D9_DIRTY_TEXTURES;
        for (DWORD s = 0; s < D3D9_MAX_STAGES; s++) {
            GLuint name = textures[s] ? textures[s]->texture : 0;
            // A name that is already on the unit costs no GL call. Code that changes a unit's
            // binding elsewhere has to keep unit_textures in step, or a needed bind is skipped
            // here.
            if (unit_textures[s] == name)
                continue;
            glActiveTexture(GL_TEXTURE0 + s);
            glBindTexture(GL_TEXTURE_2D, name);
            unit_textures[s] = name;
        }
        glActiveTexture(GL_TEXTURE0);
    }
    // Bits at or above the stage count are masked out and stay set in dirty_samplers, so the loop
    // below cannot index past samp and samplers.
    uint32_t pending = dirty_samplers & ((1u << D3D9_MAX_STAGES) - 1);
    dirty_samplers &= ~pending;
    while (pending) {
        DWORD s = (DWORD)__builtin_ctz(pending);
        // Removes the lowest set bit, the one just found: 0b1010 visits stage 1, becomes 0b1000,
        // visits stage 3 and ends.
        pending &= pending - 1;
        const DWORD *st = samp[s];
        GLuint sampler = samplers[s];
        // The filter constants rise in order from none through point and linear to anisotropic, so
        // the comparison makes linear and everything above it GL_LINEAR.
        bool mag_linear = st[D3DSAMP_MAGFILTER] >= D3DTEXF_LINEAR;
        bool min_linear = st[D3DSAMP_MINFILTER] >= D3DTEXF_LINEAR;
        GLenum min;
        // GL folds the minifying and the mip filter into one value: point minifying with linear
        // mips is GL_NEAREST_MIPMAP_LINEAR. With no mip filter the plain GL_NEAREST or GL_LINEAR
        // is used, which reads the base level alone.
        switch (st[D3DSAMP_MIPFILTER]) {
        case D3DTEXF_POINT: min = min_linear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST; break;
        case D3DTEXF_LINEAR:
        case D3DTEXF_ANISOTROPIC: min = min_linear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR; break;
        default: min = min_linear ? GL_LINEAR : GL_NEAREST; break;
        }
        // A texture whose swizzle exchanges red and blue gets its border
        // colour exchanged too, so that the swizzle gives it back in place.
        DWORD b = st[D3DSAMP_BORDERCOLOR];
        const float red = ((b >> 16) & 0xFF) / 255.0f, blue = (b & 0xFF) / 255.0f;
        // This makes the sampler depend on the texture bound to the stage, so swapping in a
        // texture with the other red and blue order has to mark the sampler dirty too.
        const bool swapped = textures[s] && textures[s]->swaps_red_blue;
        D3D9SamplerParams want;
        want.known = true;
        want.mag = mag_linear ? GL_LINEAR : GL_NEAREST;
        want.min = (GLint)min;
        want.wrap_s = (GLint)gl_address(st[D3DSAMP_ADDRESSU]);
        want.wrap_t = (GLint)gl_address(st[D3DSAMP_ADDRESSV]);
        want.border[0] = swapped ? blue : red;
        want.border[1] = ((b >> 8) & 0xFF) / 255.0f;
        want.border[2] = swapped ? red : blue;
        want.border[3] = ((b >> 24) & 0xFF) / 255.0f;
        want.lod_bias = dword_float(st[D3DSAMP_MIPMAPLODBIAS]);
        // MAXMIPLEVEL names the largest level that may be read, which is a minimum in GL's terms:
        // a value of 2 keeps sampling off levels 0 and 1.
        want.min_lod = (float)st[D3DSAMP_MAXMIPLEVEL];
        D3D9SamplerParams &have = sampler_params[s];
        // Until a first pass has filled sampler_params, have says nothing about the GL object, so
        // all parameters are sent and counted.
        const bool all = !have.known;
        // Each parameter goes to GL when it differs from what the object has.
        auto send = [&](bool differs) {
            if (all || differs)
                stats.sampler_parameter_sets++;
            return all || differs;
        };
        if (send(have.mag != want.mag))
            glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, want.mag);
        if (send(have.min != want.min))
            glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, want.min);
        if (send(have.wrap_s != want.wrap_s))
            glSamplerParameteri(sampler, GL_TEXTURE_WRAP_S, want.wrap_s);
        if (send(have.wrap_t != want.wrap_t))
            glSamplerParameteri(sampler, GL_TEXTURE_WRAP_T, want.wrap_t);
        if (send(memcmp(have.border, want.border, sizeof want.border) != 0))
            glSamplerParameterfv(sampler, GL_TEXTURE_BORDER_COLOR, want.border);
        // The bias is compared as bytes because its bits come straight from the caller: a NaN
        // differs from itself and would be sent again on each pass.
        if (send(memcmp(&have.lod_bias, &want.lod_bias, sizeof want.lod_bias) != 0))
            glSamplerParameterf(sampler, GL_TEXTURE_LOD_BIAS, want.lod_bias);
        if (send(have.min_lod != want.min_lod))
            glSamplerParameterf(sampler, GL_TEXTURE_MIN_LOD, want.min_lod);
        have = want;
    }
}

// Called inside a D3D9GLScope.
bool D3D9Device::prepare_draw(const D3D9VertexLayout *layout, const D3D9Stream *from, GLuint up) {
    make_current();
    // Refused before anything is applied, so the dirty bits stay set for the next draw.
    if (!layout || !render_target)
        return false;
    apply_framebuffer();
    apply_fixed_state();
    apply_samplers();
    if (!apply_program(*layout))
        return false;
    // Layouts are compared by address, and current_layout hands out the same fvf_layout member for
    // one vertex format after another. A change to a layout's contents therefore needs
    // D3D9_DIRTY_VERTEX_INPUT raised as well.
    if (bound_layout != layout || (dirty & D3D9_DIRTY_VERTEX_INPUT) || up) {
        dirty &= ~D3D9_DIRTY_VERTEX_INPUT;
        bound_layout = up ? nullptr : layout; // a draw from memory always re-points
        uint32_t wanted = 0;
        GLuint bound_buffer = 0xFFFFFFFFu;
        for (const D3DVERTEXELEMENT9 &e : layout->elements) {
            int location = d3d9_attribute_location(e.Usage, e.UsageIndex);
            if (location < 0)
                continue;
            const D3D9Stream &s = from[e.Stream];
            // Stream 0 comes from the upload buffer in a draw from memory; other streams keep
            // their own buffers. An element without a buffer is skipped and its attribute ends up
            // disabled, so the shader reads GL's current value for it.
            GLuint buffer = up && e.Stream == 0 ? up : s.buffer ? s.buffer->store.buffer : 0;
            if (!buffer)
                continue;
            if (buffer != bound_buffer) {
                glBindBuffer(GL_ARRAY_BUFFER, buffer);
                bound_buffer = buffer;
            }
            // Uploaded vertices start at byte 0 of their buffer, so the stream offset counts only
            // for bound buffers, while the element's own offset is added in both cases.
            attribute_pointer((GLuint)location, e.Type, (GLsizei)s.stride, (up && e.Stream == 0 ? 0 : s.offset) + e.Offset);
            wanted |= 1u << location;
        }
        // The exclusive or leaves just the attributes whose state must flip: with 0b0111 enabled
        // and 0b0101 wanted it is 0b0010, a single disable call.
        uint32_t change = wanted ^ attributes_enabled;
        while (change) {
            int location = __builtin_ctz(change);
            change &= change - 1;
            if (wanted & (1u << location))
                glEnableVertexAttribArray(location);
            else
                glDisableVertexAttribArray(location);
        }
        attributes_enabled = wanted;
        // DrawIndexedPrimitive relies on this binding, and it is remade only inside this block, so
        // a new index buffer has to raise D3D9_DIRTY_VERTEX_INPUT too.
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indices ? indices->store.buffer : 0);
    }
    // Comes after apply_program because glUniform calls write to the program in use, and the light
    // count comes from the vertex key chosen there.
    upload_uniforms();
    return true;
}

// ---- Draws -------------------------------------------------------------------------------

HRESULT D3D9Device::DrawPrimitive(D3DPRIMITIVETYPE type, UINT start_vertex, UINT primitive_count) {
    D3D9CallTimer timer(stats.draw_ns);
    GLenum mode;
    UINT count = vertex_count_for(type, primitive_count, &mode);
    if (count == 0)
        return D3DERR_INVALIDCALL;
    // A lost device accepts the draw and draws nothing. A count of zero is still an error, since
    // it is tested first.
    if (lost)
        return D3D_OK;
    const D3D9VertexLayout *layout = current_layout();
    const D3D9Stream &s = streams[0];
    if (!s.buffer || s.stride == 0 || s.buffer->store.locked)
        return D3DERR_INVALIDCALL;
    // Reads past the end of the buffer are refused rather than left to GL.
    if ((uint64_t)s.offset + (uint64_t)(start_vertex + count) * s.stride > s.buffer->store.length)
        return D3DERR_INVALIDCALL;
    // The scope opens after the argument checks, so a call refused by them makes no GL call.
    const D3D9GLScope gl;
    if (!prepare_draw(layout, streams, 0))
        return D3DERR_INVALIDCALL;
    glDrawArrays(mode, (GLint)start_vertex, (GLsizei)count);
    stats.draw_calls++;
    return D3D_OK;
}

HRESULT D3D9Device::DrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT base_vertex, UINT, UINT, UINT start_index,
                                         UINT primitive_count) {
    D3D9CallTimer timer(stats.draw_ns);
    GLenum mode;
    UINT count = vertex_count_for(type, primitive_count, &mode);
    if (count == 0)
        return D3DERR_INVALIDCALL;
    if (lost)
        return D3D_OK;
    if (!indices || !streams[0].buffer || indices->store.locked || streams[0].buffer->store.locked)
        return D3DERR_INVALIDCALL;
    UINT index_size = indices->format == D3DFMT_INDEX32 ? 4 : 2;
    // The range is checked in bytes: start index 6 with 30 indices of 16 bits needs 72 bytes in
    // the buffer.
    if ((uint64_t)(start_index + count) * index_size > indices->store.length)
        return D3DERR_INVALIDCALL;
    const D3D9GLScope gl;
    if (!prepare_draw(current_layout(), streams, 0))
        return D3DERR_INVALIDCALL;
    GLenum index_type = index_size == 4 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT;
    // With a buffer bound to GL_ELEMENT_ARRAY_BUFFER, GL takes this pointer as a byte offset:
    // start index 6 with 16-bit indices is 12.
    const void *offset = reinterpret_cast<const void *>((size_t)start_index * index_size);
    if (base_vertex != 0)
        glDrawElementsBaseVertex(mode, (GLsizei)count, index_type, offset, base_vertex);
    else
        glDrawElements(mode, (GLsizei)count, index_type, offset);
    stats.draw_calls++;
    return D3D_OK;
}

// Copies the caller's vertices into up_buffer and draws them from there. glBufferData has read the
// memory by the time it returns, so the caller may reuse it after the call.
HRESULT D3D9Device::DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitive_count, const void *vertices, UINT stride) {
    D3D9CallTimer timer(stats.draw_ns);
    GLenum mode;
    UINT count = vertex_count_for(type, primitive_count, &mode);
    if (count == 0 || !vertices || stride == 0)
        return D3DERR_INVALIDCALL;
    // Direct3D leaves stream 0 unset after a draw from memory.
    D3D9VertexBuffer *none = nullptr;
    d3d9_bind(streams[0].buffer, none);
    streams[0].offset = 0;
    // prepare_draw reads the stride from stream 0 even though the stream has no buffer, so the
    // caller's stride must stay here until the draw is issued.
    streams[0].stride = stride;
    dirty |= D3D9_DIRTY_VERTEX_INPUT;
    if (lost)
        return D3D_OK;
    const D3D9GLScope gl;
    // The upload runs before prepare_draw makes the context current, so that has to be done here
    // first.
    make_current();
    stats.upload_bytes += (uint64_t)count * stride;
    glBindBuffer(GL_ARRAY_BUFFER, up_buffer);
    // Asks for a new store at each draw, so GL can leave the data of draws still in progress alone
    // instead of waiting for them.
    glBufferData(GL_ARRAY_BUFFER, (GLsizeiptr)count * stride, vertices, GL_STREAM_DRAW);
    if (!prepare_draw(current_layout(), streams, up_buffer))
        return D3DERR_INVALIDCALL;
    glDrawArrays(mode, 0, (GLsizei)count);
    streams[0].stride = 0;
    stats.draw_calls++;
    return D3D_OK;
}

HRESULT D3D9Device::DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT min_vertex, UINT vertex_count,
                                           UINT primitive_count, const void *index_data, D3DFORMAT index_format,
                                           const void *vertices, UINT stride) {
    D3D9CallTimer timer(stats.draw_ns);
    GLenum mode;
    UINT count = vertex_count_for(type, primitive_count, &mode);
    if (count == 0 || !vertices || !index_data || stride == 0 ||
        (index_format != D3DFMT_INDEX16 && index_format != D3DFMT_INDEX32))
        return D3DERR_INVALIDCALL;
    D3D9VertexBuffer *none = nullptr;
    d3d9_bind(streams[0].buffer, none);
    D3D9IndexBuffer *no_indices = nullptr;
    // With indices null, prepare_draw binds no index buffer, and a later DrawIndexedPrimitive is
    // refused until one is set again.
    d3d9_bind(indices, no_indices);
    streams[0].offset = 0;
    streams[0].stride = stride;
    dirty |= D3D9_DIRTY_VERTEX_INPUT;
    if (lost)
        return D3D_OK;
    UINT index_size = index_format == D3DFMT_INDEX32 ? 4 : 2;
    const D3D9GLScope gl;
    make_current();
    // Only the vertices the indices may reach are sent.
    stats.upload_bytes += (uint64_t)(min_vertex + vertex_count) * stride + (uint64_t)count * index_size;
    glBindBuffer(GL_ARRAY_BUFFER, up_buffer);
    // Indices count from the start of the caller's array, so the vertices before min_vertex are
    // sent too and no index needs changing: min_vertex 4 with 8 vertices uploads 12.
    glBufferData(GL_ARRAY_BUFFER, (GLsizeiptr)(min_vertex + vertex_count) * stride, vertices, GL_STREAM_DRAW);
    if (!prepare_draw(current_layout(), streams, up_buffer))
        return D3DERR_INVALIDCALL;
    // Has to follow prepare_draw, which rebinds GL_ELEMENT_ARRAY_BUFFER to match the now empty
    // indices member and would undo this binding.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, up_index_buffer);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, (GLsizeiptr)count * index_size, index_data, GL_STREAM_DRAW);
    glDrawElements(mode, (GLsizei)count, index_size == 4 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT, nullptr);
    // Puts the binding back to what the empty indices member says, as prepare_draw left it.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    streams[0].stride = 0;
    stats.draw_calls++;
    return D3D_OK;
}
