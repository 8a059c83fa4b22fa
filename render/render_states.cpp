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
    case R3D_STATE_CULL:
    case R3D_STATE_STAGE0:
    case R3D_STATE_BLEND:
    case R3D_STATE_TARGET_PRESET:
    case R3D_STATE_LIGHTING:
    case R3D_STATE_ALPHA_TEST:
        return true;
    // Without a stencil buffer r3d_set_state drops stencil codes altogether, so there is no change
    // to flush for.
    case R3D_STATE_STENCIL:
        return s->stencil != 0;
    default:
        return false;
    }
}

// Guards compare_code, which indexes its table without a bounds check; R3D_CMP_NEVER lies outside
// this range and alpha_test handles it on its own.
bool is_compare_code(int32_t code) { return code >= R3D_CMP_LESS && code <= R3D_CMP_NOT_EQUAL; }

// Comparison of the depth and alpha codes R3D_CMP_LESS..R3D_CMP_NOT_EQUAL.
DWORD compare_code(int32_t code) {
    // The entries must stay in the same order as the codes from R3D_CMP_LESS to R3D_CMP_NOT_EQUAL:
    // R3D_CMP_LESS gives index 0, and inserting a code means inserting an entry at the same place.
    static const DWORD k_compare[] = {D3DCMP_LESS,         D3DCMP_GREATER, D3DCMP_ALWAYS,  D3DCMP_LESSEQUAL,
                                      D3DCMP_GREATEREQUAL, D3DCMP_EQUAL,   D3DCMP_NOTEQUAL};
    return k_compare[code - R3D_CMP_LESS];
}

// Applies one state change. r3d_set_state makes a fresh one for each call, so nothing here
// outlives the call; whatever must be remembered goes into the RendererState or its named options.
struct Setter {
    RendererState *s;
    // Keeps the result of the latest device call stored in it, so a later success replaces an
    // earlier failure. It stays D3D_OK for codes that just record an option or a field.
    HRESULT hr = D3D_OK;

    void rs(D3DRENDERSTATETYPE state, DWORD value) { hr = s->device->SetRenderState(state, value); }
    void tss(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) {
        hr = s->device->SetTextureStageState(stage, type, value);
    }
    void samp(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) {
        hr = s->device->SetSamplerState(sampler, type, value);
    }
    void option(const char *name, int32_t value) { r3d_set_option(s, name, value); }

    // The code is recorded before it is interpreted, so even a value that matches no branch below
    // ends up in the option. Comparison codes change the depth function alone and leave testing
    // and writing as they were.
    void depth(int32_t value) {
        option(R3D_OPT_DEPTH_CODE, value);
        if (value == R3D_DEPTH_OFF) {
            rs(D3DRS_ZENABLE, D3DZB_FALSE);
            rs(D3DRS_ZWRITEENABLE, FALSE);
        } else if (value == R3D_DEPTH_ON || value == R3D_TEST_ON) {
            rs(D3DRS_ZENABLE, D3DZB_TRUE);
            rs(D3DRS_ZWRITEENABLE, TRUE);
        } else if (value == R3D_DEPTH_WRITES_OFF) {
            // Depth testing keeps its current setting here; the codes for fully off switch both
            // the test and the writes.
            rs(D3DRS_ZWRITEENABLE, FALSE);
        } else if (is_compare_code(value)) {
            rs(D3DRS_ZFUNC, compare_code(value));
        } else if (value == R3D_TEST_OFF) {
            rs(D3DRS_ZENABLE, D3DZB_FALSE);
            rs(D3DRS_ZWRITEENABLE, FALSE);
        } else if (value == R3D_DEPTH_FUNC_LESS_EQUAL) {
            rs(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
        }
    }

    // The preset option remembers the last winding, 0 for clockwise and 1 for counter-clockwise.
    // R3D_CULL_NONE leaves it alone, so the option still names the earlier winding while culling
    // is off.
    void cull(int32_t value) {
        if (value == R3D_CULL_NONE) {
            rs(D3DRS_CULLMODE, D3DCULL_NONE);
        } else if (value == R3D_CULL_CW) {
            rs(D3DRS_CULLMODE, D3DCULL_CW);
            option(R3D_OPT_CULL_PRESET, 0);
        } else if (value == R3D_CULL_CCW) {
            rs(D3DRS_CULLMODE, D3DCULL_CCW);
            option(R3D_OPT_CULL_PRESET, 1);
        }
    }

    void stage0_texture_by_diffuse(DWORD colour_op) {
        tss(0, D3DTSS_COLOROP, colour_op);
        tss(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        tss(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    }

    // Clears stages 0 and 1 together, whichever stage's reset asked for it. The recorded slots
    // must be cleared along with the device's textures, otherwise the state would claim that a
    // texture is still bound.
    void unbind_stages() {
        s->bound_slot0 = s->bound_slot1 = R3D_NO_SLOT;
        hr = s->device->SetTexture(0, nullptr);
        hr = s->device->SetTexture(1, nullptr);
    }

    void stage0(int32_t value) {
        switch (value) {
        case R3D_STAGE_RESET:
            unbind_stages();
            tss(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
            tss(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
            break;
        // Sets colour and alpha alike to texture times diffuse, but does not touch stage0_op. The
        // modulate and add codes below record stage0_op and leave the alpha operation as it was.
        case R3D_STAGE_TEXTURE:
            stage0_texture_by_diffuse(D3DTOP_MODULATE);
            tss(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
            tss(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
            tss(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
            break;
        case R3D_STAGE_MODULATE:
            s->stage0_op = R3D_OP_MODULATE;
            stage0_texture_by_diffuse(D3DTOP_MODULATE);
            break;
        case R3D_STAGE_ADD:
            s->stage0_op = R3D_OP_ADD;
            stage0_texture_by_diffuse(D3DTOP_ADD);
            break;
        // Wrapping is switched in both directions, u and v, for texture coordinate sets 0 and 1.
        case R3D_STAGE_WRAP:
            rs(D3DRS_WRAP0, D3DWRAPCOORD_0 | D3DWRAPCOORD_1);
            rs(D3DRS_WRAP1, D3DWRAPCOORD_0 | D3DWRAPCOORD_1);
            break;
        case R3D_STAGE_NO_WRAP:
            rs(D3DRS_WRAP0, 0);
            rs(D3DRS_WRAP1, 0);
            break;
        }
    }

    // The blended pixel is source colour times the first factor plus destination colour times the
    // second. This sets the device alone; callers that want R3D_OPT_BLEND_PRESET to follow must
    // set it themselves.
    void blend_on(DWORD source, DWORD dest) {
        rs(D3DRS_ALPHABLENDENABLE, TRUE);
        rs(D3DRS_SRCBLEND, source);
        rs(D3DRS_DESTBLEND, dest);
    }

    // For a source alpha of 0.25, the alpha mode gives 0.25 source + 0.75 destination, the
    // additive mode 0.25 source + 1 destination, and the inverse mode 0.75 source + 0.25
    // destination.
    void blend(int32_t value) {
        switch (value) {
        case R3D_BLEND_OFF:
            rs(D3DRS_ALPHABLENDENABLE, FALSE);
            option(R3D_OPT_BLEND_PRESET, 0);
            break;
        case R3D_BLEND_ALPHA:
            blend_on(D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA);
            option(R3D_OPT_BLEND_PRESET, 0);
            break;
        case R3D_BLEND_ADDITIVE:
            blend_on(D3DBLEND_SRCALPHA, D3DBLEND_ONE);
            option(R3D_OPT_BLEND_PRESET, 1);
            break;
        // Source times destination, with nothing added. The preset option keeps its previous value
        // in this mode.
        case R3D_BLEND_MULTIPLY:
            blend_on(D3DBLEND_DESTCOLOR, D3DBLEND_ZERO);
            break;
        case R3D_BLEND_INVERSE:
            blend_on(D3DBLEND_INVSRCALPHA, D3DBLEND_SRCALPHA);
            option(R3D_OPT_BLEND_PRESET, 2);
            break;
        }
    }

    // These codes are recorded as options and make no device call through the setter, so
    // r3d_set_state returns D3D_OK for them.
    void options(int32_t value) {
        switch (value) {
        case R3D_OPTIONS_KEEP_PIXELS_ON: option(R3D_OPT_KEEP_PIXELS, 1); break;
        case R3D_OPTIONS_KEEP_PIXELS_OFF: option(R3D_OPT_KEEP_PIXELS, 0); break;
        case R3D_OPTIONS_Z_ON: option(R3D_OPT_UNUSED_Z, 1); break;
        case R3D_OPTIONS_Z_OFF: option(R3D_OPT_UNUSED_Z, 0); break;
        case R3D_OPTIONS_MIPMAPS_ON: option(R3D_OPT_MIPMAPS, 1); break;
        case R3D_OPTIONS_MIPMAPS_OFF: option(R3D_OPT_MIPMAPS, 0); break;
        case R3D_OPTIONS_W_OFF: option(R3D_OPT_UNUSED_W, 0); break;
        case R3D_OPTIONS_W_ON: option(R3D_OPT_UNUSED_W, 1); break;
        }
    }

    void targets(int32_t value) {
        if (value == R3D_TARGETS_OFF) {
            // target_count survives switching off, but select_target refuses to leave the current
            // surface while targets_on is 0.
            s->targets_on = 0;
        } else if (value == R3D_TARGETS_ONE) {
            s->targets_on = 1;
            s->target_count = 1;
        } else if (value == R3D_TARGETS_SCREEN_ASPECT) {
            option(R3D_OPT_TARGET_ASPECT, 1);
        } else if (value == R3D_TARGETS_SQUARE_ASPECT) {
            option(R3D_OPT_TARGET_ASPECT, 0);
        } else if (value >= R3D_TARGET_FIRST && value <= R3D_TARGET_LAST) {
            // The code carries the count: R3D_TARGET_FIRST means one target and R3D_TARGET_FIRST +
            // 2 means three.
            s->target_count = value - R3D_TARGET_FIRST + 1;
            s->targets_on = 1;
        }
    }

    // Redirects drawing to an off-screen target, saving the back buffer's surfaces and viewport on
    // the way out so that back_to_back_buffer can restore them.
    void select_target(int32_t value) {
        // R3D_TARGET_ZERO and R3D_TARGET_FIRST both lead to index 0. The caller has checked the
        // range, so the index is not checked again.
        int32_t i = value == R3D_TARGET_ZERO ? 0 : value - R3D_TARGET_FIRST;
        // A target that was never made has no surfaces: the selection is
        // skipped rather than handing null surfaces to the device.
        if (!s->targets_on || !s->target_surfaces[i] || !s->target_depths[i])
            return;
        // Saved just when leaving the back buffer. Going from one target straight to another must
        // not overwrite the saved surfaces with a target's own. Both surface getters add a
        // reference, which back_to_back_buffer releases.
        if (s->target == R3D_TARGET_BACK_BUFFER) {
            s->device->GetRenderTarget(0, &s->saved_colour);
            s->device->GetDepthStencilSurface(&s->saved_depth);
            s->device->GetViewport(&s->saved_viewport);
        }
        s->target = value;
        s->device->SetRenderTarget(0, s->target_surfaces[i]);
        s->device->SetDepthStencilSurface(s->target_depths[i]);
        // Must come after SetRenderTarget, because Direct3D 9 resets the viewport to the full size
        // of a newly set target.
        hr = s->device->SetViewport(&s->target_viewports[i]);
        r3d_screen_matrix(&s->screen, s->target_viewports[i]);
    }

    void back_to_back_buffer() {
        // Nothing was saved if the back buffer is already current, so this path just reapplies the
        // state's own viewport and rebuilds the screen matrix from it.
        if (s->target == R3D_TARGET_BACK_BUFFER) {
            hr = s->device->SetViewport(&s->viewport);
            r3d_screen_matrix(&s->screen, s->viewport);
            return;
        }
        s->target = R3D_TARGET_BACK_BUFFER;
        s->device->SetRenderTarget(0, s->saved_colour);
        s->device->SetDepthStencilSurface(s->saved_depth);
        hr = s->device->SetViewport(&s->saved_viewport);
        // Reads the restored viewport back, so s->viewport and the screen matrix agree with the
        // device. A value written to s->viewport while a target was selected is replaced here.
        s->device->GetViewport(&s->viewport);
        r3d_screen_matrix(&s->screen, s->viewport);
        // Drops the references taken by select_target. The device holds its own on the surfaces
        // set above, and the null pointers prevent a second release.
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

    // Prepares drawing that changes the stencil buffer alone: factors zero and one leave the
    // colours as they are, and depth is tested but not written. The option set at the end tells
    // stencil() whether depth failures count too, so this preset has to come before the increment
    // and decrement codes.
    void shadow_volume_preset(DWORD depth_fail, int32_t count_depth_fail) {
        blend_on(D3DBLEND_ZERO, D3DBLEND_ONE);
        rs(D3DRS_STENCILFUNC, D3DCMP_ALWAYS);
        stencil_ops(D3DSTENCILOP_KEEP, depth_fail);
        rs(D3DRS_ZENABLE, D3DZB_TRUE);
        rs(D3DRS_ZWRITEENABLE, FALSE);
        rs(D3DRS_STENCILENABLE, TRUE);
        rs(D3DRS_SHADEMODE, D3DSHADE_FLAT);
        option(R3D_OPT_COUNT_DEPTH_FAIL, count_depth_fail);
    }

    // Targets and pass presets share one kind. A target code switches surfaces first; then the
    // switch looks for a pass preset.
    void target_preset(int32_t value) {
        if (value == R3D_TARGET_BACK_BUFFER)
            back_to_back_buffer();
        else if (value == R3D_TARGET_ZERO || (value >= R3D_TARGET_FIRST && value <= R3D_TARGET_LAST))
            select_target(value);
        // Recorded for each value, even when the target selection was skipped or the missing
        // stencil buffer makes the pass below do nothing.
        option(R3D_OPT_PASS_PRESET, value);
        switch (value) {
        case R3D_PASS_SHADOW_VOLUME:
            if (s->stencil)
                shadow_volume_preset(D3DSTENCILOP_KEEP, 0);
            break;
        case R3D_PASS_SHADOW_DEPTH_FAIL:
            if (s->stencil)
                shadow_volume_preset(D3DSTENCILOP_REPLACE, 1);
            break;
        // Blending is not switched off. Factors one and zero make it write the source unchanged,
        // which undoes the zero and one factors of the shadow and depth-only passes.
        case R3D_PASS_NORMAL:
            rs(D3DRS_SRCBLEND, D3DBLEND_ONE);
            rs(D3DRS_DESTBLEND, D3DBLEND_ZERO);
            rs(D3DRS_ZENABLE, D3DZB_TRUE);
            rs(D3DRS_ZWRITEENABLE, TRUE);
            rs(D3DRS_STENCILENABLE, FALSE);
            rs(D3DRS_SHADEMODE, D3DSHADE_GOURAUD);
            break;
        case R3D_PASS_STENCIL_TEST:
            if (s->stencil) {
                rs(D3DRS_ZENABLE, D3DZB_TRUE);
                rs(D3DRS_ZWRITEENABLE, FALSE);
                rs(D3DRS_STENCILENABLE, TRUE);
                stencil_ops(D3DSTENCILOP_KEEP, D3DSTENCILOP_KEEP);
                rs(D3DRS_SHADEMODE, D3DSHADE_GOURAUD);
            }
            break;
        // Colours stay as they are while depth is written. The depth test itself is not enabled
        // here, so it must already be on for the pass to have an effect.
        case R3D_PASS_DEPTH_ONLY:
            blend_on(D3DBLEND_ZERO, D3DBLEND_ONE);
            rs(D3DRS_ZWRITEENABLE, TRUE);
            break;
        // Differs from R3D_PASS_STENCIL_TEST in that depth is written as well.
        case R3D_PASS_STENCIL_DEPTH:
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

    // One grey level fills red, green, blue and alpha of each colour. The memset leaves the
    // emissive colour at zero, so the surface gives off no light of its own.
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
        if (value == R3D_ON) {
            rs(D3DRS_LIGHTING, TRUE);
            material(1.0f, 1.0f, 20.0f);
            // Follows specular_on, which specular() maintains, so highlights come back after
            // lighting was off: the other branch disables them on the device without clearing the
            // field.
            rs(D3DRS_SPECULARENABLE, s->specular_on ? TRUE : FALSE);
        } else {
            rs(D3DRS_LIGHTING, FALSE);
            rs(D3DRS_SPECULARENABLE, FALSE);
        }
    }

    void depth_bias(int32_t value) {
        rs(D3DRS_DEPTHBIAS, r3d_float_bits(0.0f));
        // The device takes the float's bit pattern in a DWORD, not a converted integer. A value of
        // 2 gives a slope bias of -1.0, pulling sloped surfaces towards the viewer. Zero has its
        // own case because -0.5 times 0 would be negative zero, whose bits are not all clear.
        rs(D3DRS_SLOPESCALEDEPTHBIAS, r3d_float_bits(value == 0 ? 0.0f : -0.5f * (float)value));
    }

    // One stencil mode: reference, optional function, optional full masks,
    // pass and fail operations, optional depth-fail operation.
    void stencil_mode(DWORD reference, DWORD function, bool masks, DWORD pass, DWORD fail, DWORD depth_fail) {
        rs(D3DRS_STENCILREF, reference);
        // Zero can stand for "leave as it is" here and for depth_fail, because Direct3D's
        // comparison and stencil operation codes start at 1.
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
        // Set to 1 by the depth-fail shadow preset and to 0 by the other one. When it is 1,
        // increment and decrement also apply where the depth test fails; otherwise the depth-fail
        // operation keeps what the preset chose.
        bool counting = r3d_option_value(s, R3D_OPT_COUNT_DEPTH_FAIL) == 1;
        switch (value) {
        case R3D_STENCIL_INCREMENT:
            stencil_mode(1, 0, true, D3DSTENCILOP_INCR, keep, counting ? (DWORD)D3DSTENCILOP_INCR : 0u);
            return;
        case R3D_STENCIL_DECREMENT:
            stencil_mode(1, 0, true, D3DSTENCILOP_DECR, keep, counting ? (DWORD)D3DSTENCILOP_DECR : 0u);
            return;
        case R3D_STENCIL_REPLACE_ONE: stencil_mode(1, 0, true, D3DSTENCILOP_REPLACE, keep, 0); return;
        case R3D_STENCIL_EQUAL_ZERO: stencil_mode(0, D3DCMP_EQUAL, false, keep, keep, 0); return;
        case R3D_STENCIL_EQUAL_ONE: stencil_mode(1, D3DCMP_EQUAL, false, keep, keep, 0); return;
        case R3D_STENCIL_NOT_ONE: stencil_mode(1, D3DCMP_NOTEQUAL, false, keep, keep, 0); return;
        case R3D_STENCIL_NOT_ZERO: stencil_mode(0, D3DCMP_NOTEQUAL, false, keep, keep, 0); return;
        // Direct3D puts the reference on the left of the comparison. This mode therefore passes
        // where 1 <= stored, so a stored 3 passes and 0 fails; the next one passes where 1 >=
        // stored, so 0 and 1 pass.
        case R3D_STENCIL_AT_MOST_ONE: stencil_mode(1, D3DCMP_LESSEQUAL, false, keep, keep, 0); return;
        case R3D_STENCIL_AT_LEAST_ONE: stencil_mode(1, D3DCMP_GREATEREQUAL, false, keep, keep, 0); return;
        case R3D_STENCIL_INCREMENT_SAT: stencil_mode(1, 0, true, D3DSTENCILOP_INCRSAT, keep, 0); return;
        case R3D_STENCIL_DECREMENT_SAT: stencil_mode(1, 0, true, D3DSTENCILOP_DECRSAT, keep, 0); return;
        case R3D_STENCIL_REPLACE_ZERO: stencil_mode(0, 0, true, D3DSTENCILOP_REPLACE, keep, 0); return;
        // A pixel with a stored 3 that passes the depth test drops to 0. A stored 0 fails the
        // stencil test and becomes 1, and a non-zero pixel that fails the depth test goes up by
        // one.
        case R3D_STENCIL_CLEAR_COUNTING:
            stencil_mode(0, D3DCMP_NOTEQUAL, true, D3DSTENCILOP_ZERO, D3DSTENCILOP_INCR, D3DSTENCILOP_INCR);
            return;
        // Replace writes the reference, here 0, so the non-zero pixels drawn over are cleared.
        case R3D_STENCIL_REPLACE_NOT_ZERO:
            stencil_mode(0, D3DCMP_NOTEQUAL, false, D3DSTENCILOP_REPLACE, keep, 0);
            return;
        case R3D_STENCIL_REPLACE_ZERO_ONLY:
            stencil_mode(0, D3DCMP_EQUAL, false, D3DSTENCILOP_REPLACE, keep, 0);
            return;
        case R3D_STENCIL_ALWAYS: stencil_mode(1, D3DCMP_ALWAYS, false, keep, keep, 0); return;
        }
        // Codes not named in the switch carry their own reference. R3D_STENCIL_WRITE_BASE + 5
        // writes 5 under the current function; R3D_STENCIL_TEST_BASE + 5 draws where the stored
        // value equals 5. R3D_STENCIL_TEST_BASE itself still belongs to the write range.
        if (value >= R3D_STENCIL_WRITE_BASE && value <= R3D_STENCIL_TEST_BASE)
            stencil_mode((DWORD)(value - R3D_STENCIL_WRITE_BASE), 0, true, D3DSTENCILOP_REPLACE, keep, 0);
        else if (value > R3D_STENCIL_TEST_BASE)
            stencil_mode((DWORD)(value - R3D_STENCIL_TEST_BASE), D3DCMP_EQUAL, false, D3DSTENCILOP_REPLACE, keep, 0);
    }

    void stage1(int32_t value) {
        switch (value) {
        case R3D_STAGE_RESET:
            unbind_stages();
            // A disabled colour operation ends the texture cascade, so stage 0's result becomes
            // the final colour.
            tss(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
            tss(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
            break;
        case R3D_STAGE_TEXTURE:
            // Combines this stage's texture with the result of stage 0. Only the arguments are
            // set; after a reset the stage stays disabled until the modulate or add code supplies
            // the operation.
            tss(1, D3DTSS_COLORARG1, D3DTA_TEXTURE);
            tss(1, D3DTSS_COLORARG2, D3DTA_CURRENT);
            break;
        case R3D_STAGE_MODULATE:
            s->stage1_op = R3D_OP_MODULATE;
            tss(1, D3DTSS_COLOROP, D3DTOP_MODULATE);
            break;
        case R3D_STAGE_ADD:
            s->stage1_op = R3D_OP_ADD;
            tss(1, D3DTSS_COLOROP, D3DTOP_ADD);
            break;
        }
    }

    void specular(int32_t value) {
        if (value == R3D_SPECULAR_ON) {
            s->specular_on = 1;
            rs(D3DRS_SPECULARENABLE, TRUE);
        } else if (value == R3D_SPECULAR_ONLY) {
            // With diffuse and ambient at zero, the lights contribute just their highlights. The
            // power of 60 makes these tighter than the 20 used by lighting(), and this material
            // stays set until another replaces it.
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
        // Reference values and codes share one number space, and 0 to 255 is taken as a reference
        // first. A code in that range would never reach the branches below.
        if (value >= 0 && value <= 255)
            rs(D3DRS_ALPHAREF, (DWORD)value);
        else if (is_compare_code(value))
            rs(D3DRS_ALPHAFUNC, compare_code(value));
        else if (value == R3D_CMP_NEVER)
            rs(D3DRS_ALPHAFUNC, D3DCMP_NEVER);
        else if (value == R3D_TEST_ON)
            rs(D3DRS_ALPHATESTENABLE, TRUE);
        else if (value == R3D_TEST_OFF)
            rs(D3DRS_ALPHATESTENABLE, FALSE);
    }

    void technique_flags(int32_t value) {
        // The low part is matched first. The high part is examined only when the low part is none
        // of the named codes, so one value cannot carry both kinds of request.
        int32_t low = value & R3D_TECHNIQUE_LOW_MASK, high = value & ~R3D_TECHNIQUE_LOW_MASK;
        switch (low) {
        case R3D_TECHNIQUE_LIGHTS_ON: option(R3D_OPT_LIGHTMAP_LIGHTS, 1); break;
        case R3D_TECHNIQUE_LIGHTS_OFF: option(R3D_OPT_LIGHTMAP_LIGHTS, 0); break;
        case R3D_TECHNIQUE_MULTITEXTURE_ON: option(R3D_OPT_LIGHTMAP_MULTITEXTURE, 1); break;
        case R3D_TECHNIQUE_MULTITEXTURE_OFF: option(R3D_OPT_LIGHTMAP_MULTITEXTURE, 0); break;
        case R3D_TECHNIQUE_MULTITEXTURE_TWO: option(R3D_OPT_LIGHTMAP_MULTITEXTURE, 2); break;
        default:
            if (high == R3D_TECHNIQUE_PARALLAX_FIRST_VALID ||
                high == R3D_TECHNIQUE_PARALLAX_FIRST_VALID_2) {
                option(R3D_OPT_PARALLAX_TECHNIQUE, 0);
                option(R3D_OPT_LIGHTMAP_MULTITEXTURE, 0);
            } else if (high == R3D_TECHNIQUE_PARALLAX_T1) {
                option(R3D_OPT_PARALLAX_TECHNIQUE, 2);
                option(R3D_OPT_LIGHTMAP_MULTITEXTURE, 0);
            } else if (high == R3D_TECHNIQUE_PARALLAX_BY_MULTITEXTURE) {
                option(R3D_OPT_PARALLAX_TECHNIQUE, 3);
            }
            // Tested after the chain above, so a value containing this bit ends with technique 3
            // even if a branch has just chosen another; a multitexture option already set to 0
            // stays 0.
            if (high & R3D_TECHNIQUE_PARALLAX_BY_MULTITEXTURE_BIT)
                option(R3D_OPT_PARALLAX_TECHNIQUE, 3);
        }
        // Runs after the options are stored, since the selection is meant to follow them. It runs
        // for unrecognised values too, and its result becomes the return value.
        hr = r3d_select_effect_techniques(s);
    }

    void batching(int32_t value) {
        if (value == R3D_BATCHING_ON) {
            // An existing buffer is reused, so switching on twice does not allocate twice. The
            // room is three vertices per triangle. If malloc fails the pointer stays null, which
            // is also how batching looks when it is off.
            if (!s->quad_batch)
                s->quad_batch = (QuadVertex *)malloc(R3D_QUAD_BATCH_TRIANGLES * 3 * sizeof(QuadVertex));
            // Batching is not among the kinds that flush, so anything still queued is forgotten. A
            // caller that wants it drawn has to flush first.
            s->quad_count = 0;
        } else if (value == R3D_BATCHING_OFF) {
            free(s->quad_batch);
            s->quad_batch = nullptr;
            s->quad_count = 0;
        } else if (value == R3D_BATCHING_PARK) {
            // The code works as a toggle: one call sets the buffer aside, leaving batching off,
            // and the next brings the same memory back without a new allocation.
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
        // An unknown value also yields sampler 1, but it matches neither branch below and changes
        // nothing.
        DWORD sampler = (value == R3D_SAMPLER0_LINEAR || value == R3D_SAMPLER0_POINT) ? 0 : 1;
        if (value == R3D_SAMPLER0_LINEAR || value == R3D_SAMPLER1_LINEAR) {
            samp(sampler, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
            samp(sampler, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
            samp(sampler, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
        } else if (value == R3D_SAMPLER0_POINT || value == R3D_SAMPLER1_POINT) {
            samp(sampler, D3DSAMP_MAGFILTER, D3DTEXF_NONE);
            samp(sampler, D3DSAMP_MINFILTER, D3DTEXF_NONE);
            samp(sampler, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
        }
    }
};

} // namespace

// Null hooks mean no tracing. r3d_set_state calls the state hook with the raw kind and value,
// including those it goes on to ignore.
R3dTrace r3d_trace = {nullptr, nullptr};

// Runs in a fixed order: trace, flush, then apply. Unknown kinds are ignored and return D3D_OK, as
// do values that cause no device call.
HRESULT r3d_set_state(RendererState *s, int32_t kind, int32_t value) {
    if (r3d_trace.state)
        r3d_trace.state(kind, value);
    // Has to happen before the setter runs, so that triangles already queued go out under the
    // state they were queued with.
    if (kind_flushes(s, kind))
        r3d_quad_flush(s);
    Setter set{s};
    switch (kind) {
    case R3D_STATE_DEPTH: set.depth(value); break;
    case R3D_STATE_CULL: set.cull(value); break;
    case R3D_STATE_STAGE0: set.stage0(value); break;
    case R3D_STATE_BLEND: set.blend(value); break;
    case R3D_STATE_OPTIONS: set.options(value); break;
    case R3D_STATE_TARGETS: set.targets(value); break;
    case R3D_STATE_TARGET_PRESET: set.target_preset(value); break;
    case R3D_STATE_LIGHTING: set.lighting(value); break;
    case R3D_STATE_DEPTH_BIAS: set.depth_bias(value); break;
    case R3D_STATE_STENCIL:
        if (s->stencil)
            set.stencil(value);
        break;
    // Any value other than R3D_ON switches dithering off, whereas the clipping and line codes
    // further down ignore values they do not know.
    case R3D_STATE_DITHER: set.rs(D3DRS_DITHERENABLE, value == R3D_ON ? TRUE : FALSE); break;
    case R3D_STATE_STAGE1: set.stage1(value); break;
    case R3D_STATE_SPECULAR: set.specular(value); break;
    case R3D_STATE_EFFECT_AMBIENT:
        if (value == R3D_EFFECT_AMBIENT_OFF)
            set.option(R3D_OPT_EFFECT_AMBIENT, 0);
        else if (value == R3D_EFFECT_AMBIENT_ON)
            set.option(R3D_OPT_EFFECT_AMBIENT, 1);
        break;
    case R3D_STATE_OPTION_E:
        if (value == R3D_OPTION_E_ON)
            set.option(R3D_OPT_UNUSED_E, 1);
        else if (value == R3D_OPTION_E_OFF)
            set.option(R3D_OPT_UNUSED_E, 0);
        break;
    case R3D_STATE_LAYERS:
        // The option's numbers do not follow the order of the codes: all is stored as 1, opaque as
        // 0 and transparent as 2. Values outside the range leave the option unchanged.
        if (value >= R3D_LAYERS_ALL && value <= R3D_LAYERS_TRANSPARENT)
            set.option(R3D_OPT_LAYERS, value == R3D_LAYERS_ALL ? 1 : value == R3D_LAYERS_OPAQUE ? 0 : 2);
        break;
    case R3D_STATE_ENVIRONMENT_TEXTURES:
        set.option(R3D_OPT_ENVIRONMENT_ONLY, value == R3D_ENVIRONMENT_ONLY ? 1 : 0);
        break;
    case R3D_STATE_BUMP_SLOT_BASE: s->bump_slot_base = value; break;
    case R3D_STATE_ALPHA_TEST: set.alpha_test(value); break;
    case R3D_STATE_VERTEX_PROCESSING:
        if (value == R3D_OFF || value == R3D_ON)
            set.option(R3D_OPT_HARDWARE_VERTICES, value);
        break;
    case R3D_STATE_TECHNIQUE_FLAGS: set.technique_flags(value); break;
    case R3D_STATE_SHADOWS:
        switch (value) {
        case R3D_SHADOW_ZFAIL: set.option(R3D_OPT_SHADOW_METHOD, 1); break;
        case R3D_SHADOW_ZPASS_ALONE: set.option(R3D_OPT_SHADOW_METHOD, 2); break;
        case R3D_SHADOW_ZPASS: set.option(R3D_OPT_SHADOW_METHOD, 0); break;
        // Kept in an option of its own, so changing the shadow method does not alter it.
        case R3D_SHADOW_SKIP_TEST_ON: set.option(R3D_OPT_SHADOW_SKIP_TEST, 1); break;
        case R3D_SHADOW_SKIP_TEST_OFF: set.option(R3D_OPT_SHADOW_SKIP_TEST, 0); break;
        }
        break;
    case R3D_STATE_DISPLACE_SLOT_BASE: s->displace_slot_base = value; break;
    case R3D_STATE_HORIZON_SLOT_BASE: s->horizon_slot_base = value; break;
    case R3D_STATE_BATCHING: set.batching(value); break;
    case R3D_STATE_PRESENT_INTERVAL:
        switch (value) {
        case R3D_PRESENT_ONE: set.option(R3D_OPT_PRESENT_INTERVAL, 1); break;
        case R3D_PRESENT_IMMEDIATE: set.option(R3D_OPT_PRESENT_INTERVAL, 0); break;
        case R3D_PRESENT_TWO: set.option(R3D_OPT_PRESENT_INTERVAL, 2); break;
        case R3D_PRESENT_THREE: set.option(R3D_OPT_PRESENT_INTERVAL, 3); break;
        }
        break;
    case R3D_STATE_LIGHTMAP_COPY:
        if (value == R3D_LIGHTMAP_COPY_ON)
            set.option(R3D_OPT_LIGHTMAP_COPY, 1);
        else if (value == R3D_LIGHTMAP_COPY_OFF)
            set.option(R3D_OPT_LIGHTMAP_COPY, 0);
        break;
    case R3D_STATE_STENCIL_REPLACE:
        if (value == R3D_OFF || value == R3D_ON)
            set.option(R3D_OPT_STENCIL_REPLACE_AT_END, value);
        break;
    case R3D_STATE_CLIPPING:
        // The code itself is handed to the device as a boolean, which relies on R3D_OFF being 0
        // and R3D_ON being non-zero.
        if (value == R3D_OFF || value == R3D_ON)
            set.rs(D3DRS_CLIPPING, (DWORD)value);
        break;
    case R3D_STATE_ANTIALIASED_LINES:
        if (value == R3D_OFF || value == R3D_ON)
            set.rs(D3DRS_ANTIALIASEDLINEENABLE, (DWORD)value);
        break;
    case R3D_STATE_OPTION_I:
        if (value == R3D_OPTION_I_ON)
            set.option(R3D_OPT_UNUSED_I, 1);
        else if (value == R3D_OPTION_I_OFF)
            set.option(R3D_OPT_UNUSED_I, 0);
        break;
    case R3D_STATE_SAMPLERS: set.samplers(value); break;
    // Modes 1 to 15 are stored as given; anything else, such as 0 or 16, falls back to 1.
    case R3D_STATE_ATLAS_MODE: set.option(R3D_OPT_ATLAS_MODE, value >= 1 && value <= 15 ? value : 1); break;
    case R3D_STATE_MIP_FILTER:
        if (value == R3D_TEST_ON)
            set.option(R3D_OPT_MIP_LINEAR, 1);
        else if (value == R3D_TEST_OFF)
            set.option(R3D_OPT_MIP_LINEAR, 0);
        break;
    default:
        break;
    }
    return set.hr;
}
