// The render-state setter: every kind and value code of the renderer's state
// vocabulary.
#include "render/render_states.h"

#include <cstdlib>
#include <cstring>

#include "render/batch2d.h"
#include "render/device.h"
#include "render/transforms_lights.h"

namespace {

// Kinds whose changes alter how queued 2D triangles would look.
bool kind_flushes(RendererState *s, int32_t kind) {
    switch (kind) {
    case 4:
    case 5:
    case 6:
    case 9:
    case 10:
    case 21:
        return true;
    case 12:
        return s->stencil != 0;
    default:
        return false;
    }
}

// Comparison of the depth and alpha codes 256..262.
DWORD compare_code(int32_t code) {
    static const DWORD k_compare[] = {D3DCMP_LESS,         D3DCMP_GREATER, D3DCMP_ALWAYS,  D3DCMP_LESSEQUAL,
                                      D3DCMP_GREATEREQUAL, D3DCMP_EQUAL,   D3DCMP_NOTEQUAL};
    return k_compare[code - 256];
}

struct Setter {
    RendererState *s;
    HRESULT hr = D3D_OK;

    void rs(D3DRENDERSTATETYPE state, DWORD value) { hr = s->device->SetRenderState(state, value); }
    void tss(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) {
        hr = s->device->SetTextureStageState(stage, type, value);
    }
    void samp(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) {
        hr = s->device->SetSamplerState(sampler, type, value);
    }
    void option(const char *name, int32_t value) { r3d_set_option(s, name, value); }

    void depth(int32_t value) {
        option("Q", value);
        if (value == 0) {
            rs(D3DRS_ZENABLE, D3DZB_FALSE);
            rs(D3DRS_ZWRITEENABLE, FALSE);
        } else if (value == 1 || value == 264) {
            rs(D3DRS_ZENABLE, D3DZB_TRUE);
            rs(D3DRS_ZWRITEENABLE, TRUE);
        } else if (value == 17) {
            rs(D3DRS_ZWRITEENABLE, FALSE);
        } else if (value >= 256 && value <= 262) {
            rs(D3DRS_ZFUNC, compare_code(value));
        } else if (value == 265) {
            rs(D3DRS_ZENABLE, D3DZB_FALSE);
            rs(D3DRS_ZWRITEENABLE, FALSE);
        } else if (value == 266) {
            rs(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
        }
    }

    void cull(int32_t value) {
        if (value == 0) {
            rs(D3DRS_CULLMODE, D3DCULL_NONE);
        } else if (value == 4) {
            rs(D3DRS_CULLMODE, D3DCULL_CW);
            option("P", 0);
        } else if (value == 5) {
            rs(D3DRS_CULLMODE, D3DCULL_CCW);
            option("P", 1);
        }
    }

    void stage0_texture_by_diffuse(DWORD colour_op) {
        tss(0, D3DTSS_COLOROP, colour_op);
        tss(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        tss(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    }

    void unbind_stages() {
        s->bound_slot0 = s->bound_slot1 = R3D_NO_SLOT;
        hr = s->device->SetTexture(0, nullptr);
        hr = s->device->SetTexture(1, nullptr);
    }

    void stage0(int32_t value) {
        switch (value) {
        case 0:
            unbind_stages();
            tss(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
            tss(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
            break;
        case 1:
            stage0_texture_by_diffuse(D3DTOP_MODULATE);
            tss(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
            tss(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
            tss(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
            break;
        case 6:
            s->stage0_op = 4;
            stage0_texture_by_diffuse(D3DTOP_MODULATE);
            break;
        case 81:
            s->stage0_op = 7;
            stage0_texture_by_diffuse(D3DTOP_ADD);
            break;
        case 82:
            rs(D3DRS_WRAP0, D3DWRAPCOORD_0 | D3DWRAPCOORD_1);
            rs(D3DRS_WRAP1, D3DWRAPCOORD_0 | D3DWRAPCOORD_1);
            break;
        case 83:
            rs(D3DRS_WRAP0, 0);
            rs(D3DRS_WRAP1, 0);
            break;
        }
    }

    void blend_on(DWORD source, DWORD dest) {
        rs(D3DRS_ALPHABLENDENABLE, TRUE);
        rs(D3DRS_SRCBLEND, source);
        rs(D3DRS_DESTBLEND, dest);
    }

    void blend(int32_t value) {
        switch (value) {
        case 0:
            rs(D3DRS_ALPHABLENDENABLE, FALSE);
            option("N", 0);
            break;
        case 1:
            blend_on(D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA);
            option("N", 0);
            break;
        case 18:
            blend_on(D3DBLEND_SRCALPHA, D3DBLEND_ONE);
            option("N", 1);
            break;
        case 49:
            blend_on(D3DBLEND_DESTCOLOR, D3DBLEND_ZERO);
            break;
        case 58:
            blend_on(D3DBLEND_INVSRCALPHA, D3DBLEND_SRCALPHA);
            option("N", 2);
            break;
        }
    }

    void options(int32_t value) {
        switch (value) {
        case 8: option("Y", 1); break;
        case 9: option("Y", 0); break;
        case 11: option("Z", 1); break;
        case 12: option("Z", 0); break;
        case 15: option("X", 1); break;
        case 16: option("X", 0); break;
        case 66: option("W", 0); break;
        case 67: option("W", 1); break;
        }
    }

    void targets(int32_t value) {
        if (value == 0) {
            s->targets_on = 0;
        } else if (value == 1) {
            s->targets_on = 1;
            s->target_count = 1;
        } else if (value == 36) {
            option("M", 1);
        } else if (value == 37) {
            option("M", 0);
        } else if (value >= 38 && value <= 47) {
            s->target_count = value - 37;
            s->targets_on = 1;
        }
    }

    void select_target(int32_t value) {
        int32_t i = value == 14 ? 0 : value - 38;
        // A target that was never made has no surfaces: the selection is
        // skipped rather than handing null surfaces to the device.
        if (!s->targets_on || !s->target_surfaces[i] || !s->target_depths[i])
            return;
        if (s->target == R3D_TARGET_BACK_BUFFER) {
            s->device->GetRenderTarget(0, &s->saved_colour);
            s->device->GetDepthStencilSurface(&s->saved_depth);
            s->device->GetViewport(&s->saved_viewport);
        }
        s->target = value;
        s->device->SetRenderTarget(0, s->target_surfaces[i]);
        s->device->SetDepthStencilSurface(s->target_depths[i]);
        hr = s->device->SetViewport(&s->target_viewports[i]);
        r3d_screen_matrix(&s->screen, s->target_viewports[i]);
    }

    void back_to_back_buffer() {
        if (s->target == R3D_TARGET_BACK_BUFFER) {
            hr = s->device->SetViewport(&s->viewport);
            r3d_screen_matrix(&s->screen, s->viewport);
            return;
        }
        s->target = R3D_TARGET_BACK_BUFFER;
        s->device->SetRenderTarget(0, s->saved_colour);
        s->device->SetDepthStencilSurface(s->saved_depth);
        hr = s->device->SetViewport(&s->saved_viewport);
        s->device->GetViewport(&s->viewport);
        r3d_screen_matrix(&s->screen, s->viewport);
        if (s->saved_colour) {
            s->saved_colour->Release();
            s->saved_colour = nullptr;
        }
        if (s->saved_depth) {
            s->saved_depth->Release();
            s->saved_depth = nullptr;
        }
    }

    void stencil_ops(DWORD fail, DWORD depth_fail) {
        rs(D3DRS_STENCILFAIL, fail);
        rs(D3DRS_STENCILZFAIL, depth_fail);
    }

    void shadow_volume_preset(DWORD depth_fail, int32_t count_depth_fail) {
        blend_on(D3DBLEND_ZERO, D3DBLEND_ONE);
        rs(D3DRS_STENCILFUNC, D3DCMP_ALWAYS);
        stencil_ops(D3DSTENCILOP_KEEP, depth_fail);
        rs(D3DRS_ZENABLE, D3DZB_TRUE);
        rs(D3DRS_ZWRITEENABLE, FALSE);
        rs(D3DRS_STENCILENABLE, TRUE);
        rs(D3DRS_SHADEMODE, D3DSHADE_FLAT);
        option("U", count_depth_fail);
    }

    void target_preset(int32_t value) {
        if (value == R3D_TARGET_BACK_BUFFER)
            back_to_back_buffer();
        else if (value == 14 || (value >= 38 && value <= 47))
            select_target(value);
        option("J", value);
        switch (value) {
        case 19:
            if (s->stencil)
                shadow_volume_preset(D3DSTENCILOP_KEEP, 0);
            break;
        case 34:
            if (s->stencil)
                shadow_volume_preset(D3DSTENCILOP_REPLACE, 1);
            break;
        case 20:
            rs(D3DRS_SRCBLEND, D3DBLEND_ONE);
            rs(D3DRS_DESTBLEND, D3DBLEND_ZERO);
            rs(D3DRS_ZENABLE, D3DZB_TRUE);
            rs(D3DRS_ZWRITEENABLE, TRUE);
            rs(D3DRS_STENCILENABLE, FALSE);
            rs(D3DRS_SHADEMODE, D3DSHADE_GOURAUD);
            break;
        case 21:
            if (s->stencil) {
                rs(D3DRS_ZENABLE, D3DZB_TRUE);
                rs(D3DRS_ZWRITEENABLE, FALSE);
                rs(D3DRS_STENCILENABLE, TRUE);
                stencil_ops(D3DSTENCILOP_KEEP, D3DSTENCILOP_KEEP);
                rs(D3DRS_SHADEMODE, D3DSHADE_GOURAUD);
            }
            break;
        case 35:
            blend_on(D3DBLEND_ZERO, D3DBLEND_ONE);
            rs(D3DRS_ZWRITEENABLE, TRUE);
            break;
        case 57:
            if (s->stencil) {
                rs(D3DRS_ZENABLE, D3DZB_TRUE);
                rs(D3DRS_ZWRITEENABLE, TRUE);
                rs(D3DRS_STENCILENABLE, TRUE);
                stencil_ops(D3DSTENCILOP_KEEP, D3DSTENCILOP_KEEP);
                rs(D3DRS_SHADEMODE, D3DSHADE_GOURAUD);
            }
            break;
        }
    }

    void material(float diffuse, float ambient, float power) {
        D3DMATERIAL9 m;
        memset(&m, 0, sizeof m);
        m.Diffuse = {diffuse, diffuse, diffuse, diffuse};
        m.Ambient = {ambient, ambient, ambient, ambient};
        m.Specular = {1.0f, 1.0f, 1.0f, 1.0f};
        m.Power = power;
        hr = s->device->SetMaterial(&m);
    }

    void lighting(int32_t value) {
        if (value == 1) {
            rs(D3DRS_LIGHTING, TRUE);
            material(1.0f, 1.0f, 20.0f);
            rs(D3DRS_SPECULARENABLE, s->specular_on ? TRUE : FALSE);
        } else {
            rs(D3DRS_LIGHTING, FALSE);
            rs(D3DRS_SPECULARENABLE, FALSE);
        }
    }

    void depth_bias(int32_t value) {
        rs(D3DRS_DEPTHBIAS, r3d_float_bits(0.0f));
        rs(D3DRS_SLOPESCALEDEPTHBIAS, r3d_float_bits(value == 0 ? 0.0f : -0.5f * (float)value));
    }

    // One stencil mode: reference, optional function, optional full masks,
    // pass and fail operations, optional depth-fail operation.
    void stencil_mode(DWORD reference, DWORD function, bool masks, DWORD pass, DWORD fail, DWORD depth_fail) {
        rs(D3DRS_STENCILREF, reference);
        if (function)
            rs(D3DRS_STENCILFUNC, function);
        if (masks) {
            rs(D3DRS_STENCILMASK, 0xFFFFFFFF);
            rs(D3DRS_STENCILWRITEMASK, 0xFFFFFFFF);
        }
        rs(D3DRS_STENCILPASS, pass);
        rs(D3DRS_STENCILFAIL, fail);
        if (depth_fail)
            rs(D3DRS_STENCILZFAIL, depth_fail);
    }

    void stencil(int32_t value) {
        const DWORD keep = D3DSTENCILOP_KEEP;
        bool counting = r3d_option_value(s, "U") == 1;
        switch (value) {
        case 22:
            stencil_mode(1, 0, true, D3DSTENCILOP_INCR, keep, counting ? (DWORD)D3DSTENCILOP_INCR : 0u);
            return;
        case 23:
            stencil_mode(1, 0, true, D3DSTENCILOP_DECR, keep, counting ? (DWORD)D3DSTENCILOP_DECR : 0u);
            return;
        case 24: stencil_mode(1, 0, true, D3DSTENCILOP_REPLACE, keep, 0); return;
        case 25: stencil_mode(0, D3DCMP_EQUAL, false, keep, keep, 0); return;
        case 26: stencil_mode(1, D3DCMP_EQUAL, false, keep, keep, 0); return;
        case 28: stencil_mode(1, D3DCMP_NOTEQUAL, false, keep, keep, 0); return;
        case 29: stencil_mode(0, D3DCMP_NOTEQUAL, false, keep, keep, 0); return;
        case 30: stencil_mode(1, D3DCMP_LESSEQUAL, false, keep, keep, 0); return;
        case 31: stencil_mode(1, D3DCMP_GREATEREQUAL, false, keep, keep, 0); return;
        case 32: stencil_mode(1, 0, true, D3DSTENCILOP_INCRSAT, keep, 0); return;
        case 33: stencil_mode(1, 0, true, D3DSTENCILOP_DECRSAT, keep, 0); return;
        case 65: stencil_mode(0, 0, true, D3DSTENCILOP_REPLACE, keep, 0); return;
        case 74:
            stencil_mode(0, D3DCMP_NOTEQUAL, true, D3DSTENCILOP_ZERO, D3DSTENCILOP_INCR, D3DSTENCILOP_INCR);
            return;
        case 75: stencil_mode(0, D3DCMP_NOTEQUAL, false, D3DSTENCILOP_REPLACE, keep, 0); return;
        case 76: stencil_mode(0, D3DCMP_EQUAL, false, D3DSTENCILOP_REPLACE, keep, 0); return;
        case 258: stencil_mode(1, D3DCMP_ALWAYS, false, keep, keep, 0); return;
        }
        if (value >= 1000 && value <= 2000)
            stencil_mode((DWORD)(value - 1000), 0, true, D3DSTENCILOP_REPLACE, keep, 0);
        else if (value > 2000)
            stencil_mode((DWORD)(value - 2000), D3DCMP_EQUAL, false, D3DSTENCILOP_REPLACE, keep, 0);
    }

    void stage1(int32_t value) {
        switch (value) {
        case 0:
            unbind_stages();
            tss(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
            tss(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
            break;
        case 1:
            tss(1, D3DTSS_COLORARG1, D3DTA_TEXTURE);
            tss(1, D3DTSS_COLORARG2, D3DTA_CURRENT);
            break;
        case 6:
            s->stage1_op = 4;
            tss(1, D3DTSS_COLOROP, D3DTOP_MODULATE);
            break;
        case 81:
            s->stage1_op = 7;
            tss(1, D3DTSS_COLOROP, D3DTOP_ADD);
            break;
        }
    }

    void specular(int32_t value) {
        if (value == 1) {
            s->specular_on = 1;
            rs(D3DRS_SPECULARENABLE, TRUE);
        } else if (value == 54) {
            rs(D3DRS_LIGHTING, TRUE);
            material(0.0f, 0.0f, 60.0f);
            s->specular_on = 1;
            rs(D3DRS_SPECULARENABLE, TRUE);
        } else {
            s->specular_on = 0;
            rs(D3DRS_SPECULARENABLE, FALSE);
        }
    }

    void alpha_test(int32_t value) {
        if (value >= 0 && value <= 255)
            rs(D3DRS_ALPHAREF, (DWORD)value);
        else if (value >= 256 && value <= 262)
            rs(D3DRS_ALPHAFUNC, compare_code(value));
        else if (value == 263)
            rs(D3DRS_ALPHAFUNC, D3DCMP_NEVER);
        else if (value == 264)
            rs(D3DRS_ALPHATESTENABLE, TRUE);
        else if (value == 265)
            rs(D3DRS_ALPHATESTENABLE, FALSE);
    }

    void technique_flags(int32_t value) {
        int32_t low = value & 0x3FF, high = value & ~0x3FF;
        switch (low) {
        case 59: option("b", 1); break;
        case 62: option("b", 0); break;
        case 60: option("a", 1); break;
        case 61: option("a", 0); break;
        case 70: option("a", 2); break;
        default:
            if (high == 0x3C00 || high == 0x1C00) {
                option("c", 0);
                option("a", 0);
            } else if (high == 0xC00) {
                option("c", 2);
                option("a", 0);
            } else if (high == 0x400) {
                option("c", 3);
            }
            if (high & 0x4000)
                option("c", 3);
        }
        hr = r3d_select_effect_techniques(s);
    }

    void batching(int32_t value) {
        if (value == 1) {
            if (!s->quad_batch)
                s->quad_batch = (QuadVertex *)malloc(R3D_QUAD_BATCH_TRIANGLES * 3 * sizeof(QuadVertex));
            s->quad_count = 0;
        } else if (value == 0) {
            free(s->quad_batch);
            s->quad_batch = nullptr;
            s->quad_count = 0;
        } else if (value == 88) {
            s->quad_count = 0;
            if (s->quad_batch) {
                s->quad_batch_parked = s->quad_batch;
                s->quad_batch = nullptr;
            } else {
                s->quad_batch = s->quad_batch_parked;
                s->quad_batch_parked = nullptr;
            }
        }
    }

    void samplers(int32_t value) {
        DWORD sampler = (value == 84 || value == 86) ? 0 : 1;
        if (value == 84 || value == 85) {
            samp(sampler, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
            samp(sampler, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
            samp(sampler, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
        } else if (value == 86 || value == 87) {
            samp(sampler, D3DSAMP_MAGFILTER, D3DTEXF_NONE);
            samp(sampler, D3DSAMP_MINFILTER, D3DTEXF_NONE);
            samp(sampler, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
        }
    }
};

} // namespace

HRESULT r3d_set_state(RendererState *s, int32_t kind, int32_t value) {
    if (kind_flushes(s, kind))
        r3d_quad_flush(s);
    Setter set{s};
    switch (kind) {
    case 1: set.depth(value); break;
    case 4: set.cull(value); break;
    case 5: set.stage0(value); break;
    case 6: set.blend(value); break;
    case 7: set.options(value); break;
    case 8: set.targets(value); break;
    case 9: set.target_preset(value); break;
    case 10: set.lighting(value); break;
    case 11: set.depth_bias(value); break;
    case 12:
        if (s->stencil)
            set.stencil(value);
        break;
    case 13: set.rs(D3DRS_DITHERENABLE, value == 1 ? TRUE : FALSE); break;
    case 14: set.stage1(value); break;
    case 15: set.specular(value); break;
    case 16:
        if (value == 50)
            set.option("K", 0);
        else if (value == 51)
            set.option("K", 1);
        break;
    case 17:
        if (value == 52)
            set.option("E", 1);
        else if (value == 53)
            set.option("E", 0);
        break;
    case 18:
        if (value >= 52 && value <= 54)
            set.option("d", value == 52 ? 1 : value == 53 ? 0 : 2);
        break;
    case 19: set.option("e", value == 55 ? 1 : 0); break;
    case 20: s->bump_slot_base = value; break;
    case 21: set.alpha_test(value); break;
    case 22:
        if (value == 0 || value == 1)
            set.option("R", value);
        break;
    case 23: set.technique_flags(value); break;
    case 24:
        switch (value) {
        case 63: set.option("F", 1); break;
        case 64: set.option("F", 2); break;
        case 73: set.option("F", 0); break;
        case 79: set.option("H", 1); break;
        case 80: set.option("H", 0); break;
        }
        break;
    case 25: s->displace_slot_base = value; break;
    case 26: s->horizon_slot_base = value; break;
    case 27: set.batching(value); break;
    case 28:
        switch (value) {
        case 68: set.option("L", 1); break;
        case 69: set.option("L", 0); break;
        case 73: set.option("L", 2); break;
        case 74: set.option("L", 3); break;
        }
        break;
    case 29:
        if (value == 71)
            set.option("V", 1);
        else if (value == 72)
            set.option("V", 0);
        break;
    case 30:
        if (value == 0 || value == 1)
            set.option("Stencil : Replace at End", value);
        break;
    case 31:
        if (value == 0 || value == 1)
            set.rs(D3DRS_CLIPPING, (DWORD)value);
        break;
    case 32:
        if (value == 0 || value == 1)
            set.rs(D3DRS_ANTIALIASEDLINEENABLE, (DWORD)value);
        break;
    case 33:
        if (value == 77)
            set.option("I", 1);
        else if (value == 78)
            set.option("I", 0);
        break;
    case 34: set.samplers(value); break;
    case 35: set.option("B", value >= 1 && value <= 15 ? value : 1); break;
    case 36:
        if (value == 264)
            set.option("f", 1);
        else if (value == 265)
            set.option("f", 0);
        break;
    default:
        break;
    }
    return set.hr;
}
