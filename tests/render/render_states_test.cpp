// The render-state setter: every kind and value row read back from the device,
// options, stencil modes, presets, render-target selection and the flush rules.
#include "tests/render/renderer_fixture.h"

#include <string>

namespace {

// Drives r3d_set_state with kind and value pairs and checks the outcome in three places: states
// read back from the Direct3D device, named options in the renderer's list, and fields of the
// shared renderer state. Table-driven tests walk their rows through read_state or
// r3d_option_value; the others cover sequences where an earlier call changes what a later one
// does. The fixture makes a new device for each test, but the rows of one table share it, so
// whatever a row leaves behind is still there for the next unless the loop resets it. The
// render-target tests need their targets requested before the device is created.
enum Where { RS, TSS0, TSS1, SAMP0, SAMP1 };

// The state number only has meaning together with where, because render states and sampler states
// are numbered separately: 7 is D3DRS_ZENABLE under RS but D3DSAMP_MIPFILTER under SAMP0.
struct Expect {
    Where where;
    DWORD state;
    DWORD value;
};

// One r3d_set_state call and the device states to check after it. The list holds the states worth
// checking, not necessarily all that the call changes.
struct StateRow {
    int32_t kind, value;
    std::vector<Expect> expect;
};

// Direct3D 9 passes float render states as a DWORD with the same bits, so an expected float must
// be converted by its bits and not by its value: -1.5f becomes 0xBFC00000, where a cast would lose
// the fraction. The memcpy avoids reading a float through a DWORD pointer.
DWORD float_bits(float f) {
    DWORD d;
    memcpy(&d, &f, 4);
    return d;
}

DWORD read_state(IDirect3DDevice9 *d, const Expect &e) {
    // The results of the getters are not looked at, so the start value has to stand out: no row
    // expects 0xDEADBEEF, and a read that writes nothing shows up as a mismatch.
    DWORD v = 0xDEADBEEF;
    switch (e.where) {
    case RS: d->GetRenderState(e.state, &v); break;
    case TSS0: d->GetTextureStageState(0, e.state, &v); break;
    case TSS1: d->GetTextureStageState(1, e.state, &v); break;
    case SAMP0: d->GetSamplerState(0, e.state, &v); break;
    case SAMP1: d->GetSamplerState(1, e.state, &v); break;
    }
    return v;
}

// Typed as DWORD so that it compares with read-back values without the cast that the plain enum
// constants need in EXPECT_EQ.
const DWORD KEEP = D3DSTENCILOP_KEEP;

// Kinds and values are written as plain numbers rather than R3D_ names, so the rows pin the codes
// themselves. One value can mean different things by kind: 200 under kind 21 is an alpha
// reference, while 256 and up choose a comparison or switch the test. Under kind 12, 1000 and 2000
// give a reference of the value less 1000, so 0 and 1000, but 2001 is a mode of its own with
// reference 1. Kind 1 has no row for 263, which changes no depth state and has its own test.
const std::vector<StateRow> &state_rows() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const std::vector<StateRow> rows = {
        {1, 0, {{RS, D3DRS_ZENABLE, D3DZB_FALSE}, {RS, D3DRS_ZWRITEENABLE, FALSE}}},
        {1, 1, {{RS, D3DRS_ZENABLE, D3DZB_TRUE}, {RS, D3DRS_ZWRITEENABLE, TRUE}}},
        {1, 17, {{RS, D3DRS_ZWRITEENABLE, FALSE}}},
        {1, 256, {{RS, D3DRS_ZFUNC, D3DCMP_LESS}}},
        {1, 257, {{RS, D3DRS_ZFUNC, D3DCMP_GREATER}}},
        {1, 258, {{RS, D3DRS_ZFUNC, D3DCMP_ALWAYS}}},
        {1, 259, {{RS, D3DRS_ZFUNC, D3DCMP_LESSEQUAL}}},
        {1, 260, {{RS, D3DRS_ZFUNC, D3DCMP_GREATEREQUAL}}},
        {1, 261, {{RS, D3DRS_ZFUNC, D3DCMP_EQUAL}}},
        {1, 262, {{RS, D3DRS_ZFUNC, D3DCMP_NOTEQUAL}}},
        {1, 264, {{RS, D3DRS_ZENABLE, D3DZB_TRUE}, {RS, D3DRS_ZWRITEENABLE, TRUE}}},
        {1, 265, {{RS, D3DRS_ZENABLE, D3DZB_FALSE}, {RS, D3DRS_ZWRITEENABLE, FALSE}}},
        {1, 266, {{RS, D3DRS_ZFUNC, D3DCMP_LESSEQUAL}}},
        {4, 0, {{RS, D3DRS_CULLMODE, D3DCULL_NONE}}},
        {4, 4, {{RS, D3DRS_CULLMODE, D3DCULL_CW}}},
        {4, 5, {{RS, D3DRS_CULLMODE, D3DCULL_CCW}}},
        {5, 0, {{TSS0, D3DTSS_COLOROP, D3DTOP_MODULATE}, {TSS0, D3DTSS_ALPHAOP, D3DTOP_MODULATE}}},
        {5, 1,
         {{TSS0, D3DTSS_COLOROP, D3DTOP_MODULATE},
          {TSS0, D3DTSS_COLORARG1, D3DTA_TEXTURE},
          {TSS0, D3DTSS_COLORARG2, D3DTA_DIFFUSE},
          {TSS0, D3DTSS_ALPHAOP, D3DTOP_MODULATE},
          {TSS0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE},
          {TSS0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE}}},
        {5, 6, {{TSS0, D3DTSS_COLOROP, D3DTOP_MODULATE}, {TSS0, D3DTSS_COLORARG2, D3DTA_DIFFUSE}}},
        {5, 81, {{TSS0, D3DTSS_COLOROP, D3DTOP_ADD}, {TSS0, D3DTSS_COLORARG1, D3DTA_TEXTURE}}},
        {5, 82, {{RS, D3DRS_WRAP0, 3}, {RS, D3DRS_WRAP1, 3}}},
        {5, 83, {{RS, D3DRS_WRAP0, 0}, {RS, D3DRS_WRAP1, 0}}},
        {6, 0, {{RS, D3DRS_ALPHABLENDENABLE, FALSE}}},
        {6, 1,
         {{RS, D3DRS_ALPHABLENDENABLE, TRUE},
          {RS, D3DRS_SRCBLEND, D3DBLEND_SRCALPHA},
          {RS, D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA}}},
        {6, 18, {{RS, D3DRS_SRCBLEND, D3DBLEND_SRCALPHA}, {RS, D3DRS_DESTBLEND, D3DBLEND_ONE}}},
        {6, 49, {{RS, D3DRS_SRCBLEND, D3DBLEND_DESTCOLOR}, {RS, D3DRS_DESTBLEND, D3DBLEND_ZERO}}},
        {6, 58, {{RS, D3DRS_SRCBLEND, D3DBLEND_INVSRCALPHA}, {RS, D3DRS_DESTBLEND, D3DBLEND_SRCALPHA}}},
        {10, 1, {{RS, D3DRS_LIGHTING, TRUE}, {RS, D3DRS_SPECULARENABLE, TRUE}}},
        {10, 3, {{RS, D3DRS_LIGHTING, FALSE}, {RS, D3DRS_SPECULARENABLE, FALSE}}},
        {11, 0, {{RS, D3DRS_DEPTHBIAS, 0}, {RS, D3DRS_SLOPESCALEDEPTHBIAS, float_bits(0.0f)}}},
        {11, 3, {{RS, D3DRS_DEPTHBIAS, 0}, {RS, D3DRS_SLOPESCALEDEPTHBIAS, float_bits(-1.5f)}}},
        {13, 1, {{RS, D3DRS_DITHERENABLE, TRUE}}},
        {13, 2, {{RS, D3DRS_DITHERENABLE, FALSE}}},
        {14, 0, {{TSS1, D3DTSS_COLOROP, D3DTOP_DISABLE}, {TSS1, D3DTSS_ALPHAOP, D3DTOP_DISABLE}}},
        {14, 1, {{TSS1, D3DTSS_COLORARG1, D3DTA_TEXTURE}, {TSS1, D3DTSS_COLORARG2, D3DTA_CURRENT}}},
        {14, 6, {{TSS1, D3DTSS_COLOROP, D3DTOP_MODULATE}}},
        {14, 81, {{TSS1, D3DTSS_COLOROP, D3DTOP_ADD}}},
        {15, 0, {{RS, D3DRS_SPECULARENABLE, FALSE}}},
        {15, 1, {{RS, D3DRS_SPECULARENABLE, TRUE}}},
        {15, 54, {{RS, D3DRS_LIGHTING, TRUE}, {RS, D3DRS_SPECULARENABLE, TRUE}}},
        {15, 9, {{RS, D3DRS_SPECULARENABLE, FALSE}}},
        {21, 0, {{RS, D3DRS_ALPHAREF, 0}}},
        {21, 200, {{RS, D3DRS_ALPHAREF, 200}}},
        {21, 256, {{RS, D3DRS_ALPHAFUNC, D3DCMP_LESS}}},
        {21, 262, {{RS, D3DRS_ALPHAFUNC, D3DCMP_NOTEQUAL}}},
        {21, 263, {{RS, D3DRS_ALPHAFUNC, D3DCMP_NEVER}}},
        {21, 264, {{RS, D3DRS_ALPHATESTENABLE, TRUE}}},
        {21, 265, {{RS, D3DRS_ALPHATESTENABLE, FALSE}}},
        {31, 0, {{RS, D3DRS_CLIPPING, FALSE}}},
        {32, 1, {{RS, D3DRS_ANTIALIASEDLINEENABLE, TRUE}}},
        {34, 84,
         {{SAMP0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR},
          {SAMP0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR},
          {SAMP0, D3DSAMP_MIPFILTER, D3DTEXF_NONE}}},
        {34, 85, {{SAMP1, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR}, {SAMP1, D3DSAMP_MINFILTER, D3DTEXF_LINEAR}}},
        {34, 86,
         {{SAMP0, D3DSAMP_MAGFILTER, D3DTEXF_NONE},
          {SAMP0, D3DSAMP_MINFILTER, D3DTEXF_NONE},
          {SAMP0, D3DSAMP_MIPFILTER, D3DTEXF_NONE}}},
        {34, 87, {{SAMP1, D3DSAMP_MAGFILTER, D3DTEXF_NONE}, {SAMP1, D3DSAMP_MINFILTER, D3DTEXF_NONE}}},
        // Stencil modes (the device has a stencil buffer).
        {12, 22, {{RS, D3DRS_STENCILREF, 1}, {RS, D3DRS_STENCILPASS, D3DSTENCILOP_INCR}, {RS, D3DRS_STENCILFAIL, KEEP}}},
        {12, 23, {{RS, D3DRS_STENCILREF, 1}, {RS, D3DRS_STENCILPASS, D3DSTENCILOP_DECR}}},
        {12, 24, {{RS, D3DRS_STENCILREF, 1}, {RS, D3DRS_STENCILPASS, D3DSTENCILOP_REPLACE}}},
        {12, 25, {{RS, D3DRS_STENCILREF, 0}, {RS, D3DRS_STENCILFUNC, D3DCMP_EQUAL}, {RS, D3DRS_STENCILPASS, KEEP}}},
        {12, 26, {{RS, D3DRS_STENCILREF, 1}, {RS, D3DRS_STENCILFUNC, D3DCMP_EQUAL}}},
        {12, 28, {{RS, D3DRS_STENCILREF, 1}, {RS, D3DRS_STENCILFUNC, D3DCMP_NOTEQUAL}}},
        {12, 29, {{RS, D3DRS_STENCILREF, 0}, {RS, D3DRS_STENCILFUNC, D3DCMP_NOTEQUAL}}},
        {12, 30, {{RS, D3DRS_STENCILREF, 1}, {RS, D3DRS_STENCILFUNC, D3DCMP_LESSEQUAL}}},
        {12, 31, {{RS, D3DRS_STENCILREF, 1}, {RS, D3DRS_STENCILFUNC, D3DCMP_GREATEREQUAL}}},
        {12, 32, {{RS, D3DRS_STENCILREF, 1}, {RS, D3DRS_STENCILPASS, D3DSTENCILOP_INCRSAT}}},
        {12, 33, {{RS, D3DRS_STENCILREF, 1}, {RS, D3DRS_STENCILPASS, D3DSTENCILOP_DECRSAT}}},
        {12, 65, {{RS, D3DRS_STENCILREF, 0}, {RS, D3DRS_STENCILPASS, D3DSTENCILOP_REPLACE}}},
        {12, 74,
         {{RS, D3DRS_STENCILREF, 0},
          {RS, D3DRS_STENCILFUNC, D3DCMP_NOTEQUAL},
          {RS, D3DRS_STENCILPASS, D3DSTENCILOP_ZERO},
          {RS, D3DRS_STENCILFAIL, D3DSTENCILOP_INCR},
          {RS, D3DRS_STENCILZFAIL, D3DSTENCILOP_INCR}}},
        {12, 75, {{RS, D3DRS_STENCILFUNC, D3DCMP_NOTEQUAL}, {RS, D3DRS_STENCILPASS, D3DSTENCILOP_REPLACE}}},
        {12, 76, {{RS, D3DRS_STENCILFUNC, D3DCMP_EQUAL}, {RS, D3DRS_STENCILPASS, D3DSTENCILOP_REPLACE}}},
        {12, 258, {{RS, D3DRS_STENCILREF, 1}, {RS, D3DRS_STENCILFUNC, D3DCMP_ALWAYS}}},
        {12, 1000, {{RS, D3DRS_STENCILREF, 0}, {RS, D3DRS_STENCILPASS, D3DSTENCILOP_REPLACE}}},
        {12, 2000, {{RS, D3DRS_STENCILREF, 1000}, {RS, D3DRS_STENCILPASS, D3DSTENCILOP_REPLACE}}},
        {12, 2001,
         {{RS, D3DRS_STENCILREF, 1}, {RS, D3DRS_STENCILFUNC, D3DCMP_EQUAL}, {RS, D3DRS_STENCILPASS, D3DSTENCILOP_REPLACE}}},
        // Pass presets.
        {9, 19,
         {{RS, D3DRS_ALPHABLENDENABLE, TRUE},
          {RS, D3DRS_SRCBLEND, D3DBLEND_ZERO},
          {RS, D3DRS_DESTBLEND, D3DBLEND_ONE},
          {RS, D3DRS_STENCILFUNC, D3DCMP_ALWAYS},
          {RS, D3DRS_STENCILZFAIL, KEEP},
          {RS, D3DRS_ZWRITEENABLE, FALSE},
          {RS, D3DRS_STENCILENABLE, TRUE},
          {RS, D3DRS_SHADEMODE, D3DSHADE_FLAT}}},
        {9, 34, {{RS, D3DRS_STENCILZFAIL, D3DSTENCILOP_REPLACE}, {RS, D3DRS_SHADEMODE, D3DSHADE_FLAT}}},
        {9, 20,
         {{RS, D3DRS_SRCBLEND, D3DBLEND_ONE},
          {RS, D3DRS_DESTBLEND, D3DBLEND_ZERO},
          {RS, D3DRS_ZENABLE, D3DZB_TRUE},
          {RS, D3DRS_ZWRITEENABLE, TRUE},
          {RS, D3DRS_STENCILENABLE, FALSE},
          {RS, D3DRS_SHADEMODE, D3DSHADE_GOURAUD}}},
        {9, 21,
         {{RS, D3DRS_ZWRITEENABLE, FALSE}, {RS, D3DRS_STENCILENABLE, TRUE}, {RS, D3DRS_STENCILZFAIL, KEEP}}},
        {9, 35,
         {{RS, D3DRS_ALPHABLENDENABLE, TRUE}, {RS, D3DRS_SRCBLEND, D3DBLEND_ZERO}, {RS, D3DRS_ZWRITEENABLE, TRUE}}},
        {9, 57, {{RS, D3DRS_ZWRITEENABLE, TRUE}, {RS, D3DRS_STENCILENABLE, TRUE}}},
    };
    return rows;
}

} // namespace

// Adds nothing to the fixture: these tests run on the 16 x 16 device with a stencil buffer wanted
// and no render targets requested.
class RenderStatesTest : public RendererTest {};

TEST_F(RenderStatesTest, EveryKindAndValueRowReachesTheDevice) {
    for (const StateRow &row : state_rows()) {
        // Start each row from states that differ from what it sets.
        s->device->SetRenderState(D3DRS_ZFUNC, D3DCMP_NEVER);
        // No row expects D3DCMP_NEVER as the stencil function, so a row that lists this state
        // passes only if the call really wrote it.
        s->device->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_NEVER);
        // The rows expect references of 0, 1 or 1000, so 77 can't be mistaken for a result.
        s->device->SetRenderState(D3DRS_STENCILREF, 77);
        s->device->SetRenderState(D3DRS_STENCILENABLE, FALSE);
        // Depth writing starts switched on because rows such as {1, 17}, {9, 19} and {9, 21} must
        // be seen to switch it off.
        s->device->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
        // The presets choose flat or Gouraud shading, so Phong differs from both.
        s->device->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_PHONG);
        r3d_set_state(s, row.kind, row.value);
        // A failure message prints where as a number, from 0 for RS to 4 for SAMP1.
        for (const Expect &e : row.expect)
            EXPECT_EQ(read_state(s->device, e), e.value)
                << "kind " << row.kind << " value " << row.value << " state " << e.state << " at " << e.where;
    }
}

// The calls build on each other: lighting on sets a full material with power 20, specular off must
// survive a second lighting on, and the specular-only preset then replaces the material and turns
// specular_on back to 1.
TEST_F(RenderStatesTest, MaterialOfLightingAndSpecularPresets) {
    r3d_set_state(s, R3D_STATE_LIGHTING, R3D_ON);
    D3DMATERIAL9 m;
    s->device->GetMaterial(&m);
    EXPECT_FLOAT_EQ(m.Diffuse.r, 1.0f);
    EXPECT_FLOAT_EQ(m.Ambient.g, 1.0f);
    EXPECT_FLOAT_EQ(m.Specular.b, 1.0f);
    EXPECT_FLOAT_EQ(m.Emissive.r, 0.0f);
    EXPECT_FLOAT_EQ(m.Power, 20.0f);
    // Row {10, 1} of the table shows lighting turning specular on while specular_on holds its
    // start value 1. Switching specular off first shows that lighting follows that field instead
    // of forcing the state to TRUE.
    r3d_set_state(s, R3D_STATE_SPECULAR, R3D_SPECULAR_OFF);
    r3d_set_state(s, R3D_STATE_LIGHTING, R3D_ON);
    // Starts at the opposite of the expected value, so a read that writes nothing fails the check.
    DWORD specular = 1;
    s->device->GetRenderState(D3DRS_SPECULARENABLE, &specular);
    EXPECT_EQ(specular, (DWORD)FALSE);  // specular_on was switched off
    // Diffuse and ambient drop to 0, which leaves the highlight alone, and the power rises from 20
    // to 60.
    r3d_set_state(s, R3D_STATE_SPECULAR, R3D_SPECULAR_ONLY);
    s->device->GetMaterial(&m);
    EXPECT_FLOAT_EQ(m.Diffuse.r, 0.0f);
    EXPECT_FLOAT_EQ(m.Ambient.r, 0.0f);
    EXPECT_FLOAT_EQ(m.Specular.r, 1.0f);
    EXPECT_FLOAT_EQ(m.Power, 60.0f);
    EXPECT_EQ(s->specular_on, 1);
}

TEST_F(RenderStatesTest, DepthValue263ChangesOnlyOptionQ) {
    const D3DRENDERSTATETYPE depth_states[] = {D3DRS_ZENABLE, D3DRS_ZWRITEENABLE, D3DRS_ZFUNC};
    // Comparing before with after keeps the test independent of the depth states that device
    // creation leaves behind.
    DWORD before[3], after[3];
    for (int i = 0; i < 3; i++)
        s->device->GetRenderState(depth_states[i], &before[i]);
    r3d_set_state(s, R3D_STATE_DEPTH, R3D_CMP_NEVER);
    // The code is stored as an option even though no depth state of the device moves, so the
    // option and the device can disagree after this call.
    EXPECT_EQ(r3d_option_value(s, R3D_OPT_DEPTH_CODE), 263);
    for (int i = 0; i < 3; i++) {
        s->device->GetRenderState(depth_states[i], &after[i]);
        EXPECT_EQ(after[i], before[i]) << depth_states[i];
    }
}

namespace {
// One call and the value that the named option must hold afterwards. A kind can set several
// options, so rows of the same kind may name different ones.
struct OptionRow {
    int32_t kind, value;
    const char *option;
    int32_t expected;
};
} // namespace

// All rows work on one option list, so their order matters. Option N is taken to 1, then 2, then
// 0, which means that the row expecting 0 has to change something to pass. Option B shows a value
// that is passed on or replaced: 7 is stored as 7, while 0 and 16 both end as 1. The long-named
// stencil option is not among the start-up options, so its rows also need the setter to add it.
TEST_F(RenderStatesTest, OptionKindsSetTheirOptions) {
    const OptionRow rows[] = {
        {4, 4, "P", 0},   {4, 5, "P", 1},   {6, 18, "N", 1},  {6, 58, "N", 2},  {6, 1, "N", 0},
        {7, 8, "Y", 1},   {7, 9, "Y", 0},   {7, 11, "Z", 1},  {7, 12, "Z", 0},  {7, 15, "X", 1},
        {7, 16, "X", 0},  {7, 67, "W", 1},  {7, 66, "W", 0},  {8, 37, "M", 0},  {8, 36, "M", 1},
        {9, 22, "J", 22}, {9, 19, "U", 0},  {9, 34, "U", 1},  {16, 50, "K", 0}, {16, 51, "K", 1},
        {17, 52, "E", 1}, {17, 53, "E", 0}, {18, 54, "d", 2}, {18, 53, "d", 0}, {18, 52, "d", 1},
        {19, 55, "e", 1}, {19, 3, "e", 0},  {22, 0, "R", 0},  {22, 2, "R", 0},  {22, 1, "R", 1},
        {23, 59, "b", 1}, {23, 62, "b", 0}, {23, 60, "a", 1}, {23, 70, "a", 2}, {23, 61, "a", 0},
        {23, 0xC00, "c", 2}, {23, 0x400, "c", 3}, {23, 0x3C00, "c", 0}, {23, 0x4000 | 0x1C00, "c", 3},
        {24, 63, "F", 1}, {24, 64, "F", 2}, {24, 73, "F", 0}, {24, 80, "H", 0}, {24, 79, "H", 1},
        {28, 69, "L", 0}, {28, 73, "L", 2}, {28, 74, "L", 3}, {28, 68, "L", 1}, {29, 72, "V", 0},
        {29, 71, "V", 1}, {30, 1, "Stencil : Replace at End", 1}, {30, 2, "Stencil : Replace at End", 1},
        {33, 77, "I", 1}, {33, 78, "I", 0}, {35, 0, "B", 1}, {35, 7, "B", 7}, {35, 16, "B", 1},
        {36, 265, "f", 0}, {36, 264, "f", 1},
    };
    for (const OptionRow &row : rows) {
        r3d_set_state(s, row.kind, row.value);
        EXPECT_EQ(r3d_option_value(s, row.option), row.expected)
            << "kind " << row.kind << " value " << row.value << " option " << row.option;
    }
}

// Covers kinds whose result lands in plain fields of the renderer state, where neither the device
// nor the option list would show it.
TEST_F(RenderStatesTest, FieldKinds) {
    r3d_set_state(s, R3D_STATE_BUMP_SLOT_BASE, 17);
    r3d_set_state(s, R3D_STATE_DISPLACE_SLOT_BASE, 33);
    r3d_set_state(s, R3D_STATE_HORIZON_SLOT_BASE, 44);
    EXPECT_EQ(s->bump_slot_base, 17);
    EXPECT_EQ(s->displace_slot_base, 33);
    EXPECT_EQ(s->horizon_slot_base, 44);
    // The code names the highest target index, and the count is one more: index 2 needs targets 0,
    // 1 and 2, so target_count becomes 3.
    r3d_set_state(s, R3D_STATE_TARGETS, r3d_target_code(2));
    EXPECT_EQ(s->target_count, 3);
    EXPECT_EQ(s->targets_on, 1);
    r3d_set_state(s, R3D_STATE_TARGETS, R3D_TARGETS_OFF);
    EXPECT_EQ(s->targets_on, 0);
    r3d_set_state(s, R3D_STATE_TARGETS, R3D_TARGETS_ONE);
    EXPECT_EQ(s->target_count, 1);
    r3d_set_state(s, R3D_STATE_STAGE0, R3D_STAGE_ADD);
    r3d_set_state(s, R3D_STATE_STAGE1, R3D_STAGE_ADD);
    // The fields hold Direct3D texture operation numbers; 7 is D3DTOP_ADD.
    EXPECT_EQ(s->stage0_op, 7);
    EXPECT_EQ(s->stage1_op, 7);
    // Both slots get an ordinary number first, so that the reset has something to clear. A reset
    // through stage 1 must put slot 0 back to -555 as well, the value both have at start-up.
    s->bound_slot0 = s->bound_slot1 = 3;
    r3d_set_state(s, R3D_STATE_STAGE1, R3D_STAGE_RESET);
    EXPECT_EQ(s->bound_slot0, -555);
    EXPECT_EQ(s->bound_slot1, -555);
}

// Which kinds draw the queued 2D triangles before they change anything.
TEST_F(RenderStatesTest, FlushRules) {
    // The stencil member is copied into the renderer before the call, and flushes says whether the
    // call must empty the queue.
    struct FlushRow {
        int32_t kind, value;
        bool stencil, flushes;
    };
    // The flush goes with the kind: {4, 1}, {5, 99} and {12, 5} have no states listed in the table
    // above and still flush. Kind 12 is the one tried both ways: it flushes with a stencil buffer,
    // but without one it must leave the queue alone, as it does nothing at all then.
    const FlushRow rows[] = {
        {1, 1, true, false},  {4, 1, true, true},    {5, 99, true, true},  {6, 0, true, true},
        {7, 8, true, false},  {8, 0, true, false},   {9, 22, true, true},  {10, 0, true, true},
        {11, 1, true, false}, {12, 5, true, true},   {12, 24, false, false}, {13, 1, true, false},
        {14, 1, true, false}, {15, 1, true, false},  {21, 10, true, true}, {23, 59, true, false},
        {34, 84, true, false}, {2, 0, true, false},  {37, 0, true, false},
    };
    // Quads have to be queued for this test, so batching is on before the first one is added.
    r3d_set_state(s, R3D_STATE_BATCHING, R3D_BATCHING_ON);
    for (const FlushRow &row : rows) {
        s->stencil = row.stencil;
        r3d_quad_add(s, 0, 0, 1, 1, 0, 0, 1, 1, 1, 1, 1, 1);
        r3d_set_state(s, row.kind, row.value);
        // One quad counts as 2 in the queue, being two triangles, so a call that doesn't flush
        // leaves 2.
        EXPECT_EQ(s->quad_count, row.flushes ? 0 : 2) << "kind " << row.kind << " value " << row.value;
        // Emptied by hand, since rows without a flush would add up and the next such row would
        // find 4 instead of 2.
        s->quad_count = 0;
    }
    r3d_set_state(s, R3D_STATE_BATCHING, R3D_BATCHING_OFF);
}

TEST_F(RenderStatesTest, StencilKindDoesNothingWithoutAStencilBuffer) {
    // Only the renderer's own field is cleared; the device was created with a stencil buffer
    // wanted. The setter must therefore go by this field.
    s->stencil = 0;
    s->device->SetRenderState(D3DRS_STENCILREF, 77);
    r3d_set_state(s, R3D_STATE_STENCIL, R3D_STENCIL_REPLACE_ONE);
    // Starts at a value other than 77, so that a failed read can't pass for an untouched state.
    DWORD ref = 0;
    s->device->GetRenderState(D3DRS_STENCILREF, &ref);
    EXPECT_EQ(ref, 77u);
    // Presets that need a stencil buffer skip their states too.
    s->device->SetRenderState(D3DRS_STENCILENABLE, FALSE);
    // With a stencil buffer this preset enables the stencil test, as row {9, 19} of the table
    // expects. Here the state must stay as set just above.
    r3d_set_state(s, R3D_STATE_TARGET_PRESET, R3D_PASS_SHADOW_VOLUME);
    DWORD enabled = 1;
    s->device->GetRenderState(D3DRS_STENCILENABLE, &enabled);
    EXPECT_EQ(enabled, (DWORD)FALSE);
    // The preset is still recorded, so code that reads the option sees 19 even though the stencil
    // states were skipped.
    EXPECT_EQ(r3d_option_value(s, R3D_OPT_PASS_PRESET), 19);
}

// The same kind of stencil call acts on a different operation depending on option U: with U at 0
// the depth-fail operation is left alone, and with U at 1 it does the counting.
TEST_F(RenderStatesTest, DepthFailCountingFollowsOptionU) {
    s->device->SetRenderState(D3DRS_STENCILZFAIL, KEEP);
    r3d_set_state(s, R3D_STATE_STENCIL, R3D_STENCIL_INCREMENT);
    DWORD zfail = 0;
    s->device->GetRenderState(D3DRS_STENCILZFAIL, &zfail);
    EXPECT_EQ(zfail, KEEP);
    // This preset itself sets the depth-fail operation to REPLACE, as row {9, 34} shows, so the
    // DECR read below can only come from the decrement call that follows.
    r3d_set_state(s, R3D_STATE_TARGET_PRESET, R3D_PASS_SHADOW_DEPTH_FAIL);  // U = 1
    r3d_set_state(s, R3D_STATE_STENCIL, R3D_STENCIL_DECREMENT);
    s->device->GetRenderState(D3DRS_STENCILZFAIL, &zfail);
    EXPECT_EQ(zfail, (DWORD)D3DSTENCILOP_DECR);
    r3d_set_state(s, R3D_STATE_TARGET_PRESET, R3D_PASS_NORMAL);
}

// The one test here that uses the return value of r3d_set_state; the others go by its effects.
TEST_F(RenderStatesTest, TechniqueKindReturnsTheChoiceResult) {
    // Without built-in effects there is nothing to choose and nothing fails.
    EXPECT_EQ(r3d_set_state(s, R3D_STATE_TECHNIQUE_FLAGS, R3D_TECHNIQUE_MULTITEXTURE_ON), D3D_OK);
}

// Render targets: selection saves the back buffer and restores it.
class RenderTargetStatesTest : public RendererTest {
  protected:
    // SetUp calls this after the globals are reset and before the device exists, so the request
    // isn't wiped and creation can act on it. Index 1 asks for two targets, 0 and 1.
    void before_device() override { r3d_set_state(s, R3D_STATE_TARGETS, r3d_target_code(1)); }
};

TEST_F(RenderTargetStatesTest, SelectingATargetAndReturning) {
    ASSERT_EQ(s->targets_on, 1);
    // Checked with ASSERT because a null surface here would make the later comparison with the
    // current target meaningless.
    ASSERT_NE(s->target_surfaces[1], nullptr);
    EXPECT_EQ(s->target_sizes[0], 128);
    r3d_set_state(s, R3D_STATE_TARGET_PRESET, r3d_target_code(1));
    // The field holds the preset code and not the index: index 1 is 39, and index 7 in the next
    // test is 45.
    EXPECT_EQ(s->target, 39);
    IDirect3DSurface9 *current = nullptr;
    // GetRenderTarget adds a reference to the surface it returns, so each read in these tests is
    // paired with a Release before the pointer is used again.
    s->device->GetRenderTarget(0, &current);
    EXPECT_EQ(current, s->target_surfaces[1]);
    current->Release();
    D3DVIEWPORT9 vp;
    s->device->GetViewport(&vp);
    EXPECT_EQ(vp.Width, 256u);
    // The screen matrix maps -1..1 to pixels using half the width as scale and offset. For the 256
    // wide target, -1 gives -128 + 128 = 0 and 1 gives 128 + 128 = 256. It must change along with
    // the viewport.
    EXPECT_FLOAT_EQ(s->screen.m[0], 128.0f);
    EXPECT_FLOAT_EQ(s->screen.m[12], 128.0f);
    // Another target keeps the saved back buffer.
    r3d_set_state(s, R3D_STATE_TARGET_PRESET, R3D_TARGET_ZERO);
    // Going straight from one target to another must not save the first target's surface as if it
    // were the back buffer, or the return below would end on the wrong surface.
    EXPECT_EQ(s->target, 14);
    s->device->GetRenderTarget(0, &current);
    EXPECT_EQ(current, s->target_surfaces[0]);
    current->Release();
    r3d_set_state(s, R3D_STATE_TARGET_PRESET, R3D_TARGET_BACK_BUFFER);
    EXPECT_EQ(s->target, 13);
    s->device->GetRenderTarget(0, &current);
    EXPECT_EQ(current, s->back_buffer);
    current->Release();
    // Null saved surfaces mean that nothing is waiting to be restored, so a later selection can
    // save the back buffer afresh.
    EXPECT_EQ(s->saved_colour, nullptr);
    EXPECT_EQ(s->saved_depth, nullptr);
    s->device->GetViewport(&vp);
    // Viewport and matrix return to the 16 pixel back buffer, where half the width is 8.
    EXPECT_EQ(vp.Width, 16u);
    EXPECT_FLOAT_EQ(s->screen.m[0], 8.0f);
}

// Two targets exist, so index 7 has no surface. The renderer stays on the back buffer, code 13,
// and saves nothing.
TEST_F(RenderTargetStatesTest, ATargetThatWasNeverMadeIsNotSelected) {
    r3d_set_state(s, R3D_STATE_TARGET_PRESET, r3d_target_code(7));
    EXPECT_EQ(s->target, 13);
    EXPECT_EQ(s->saved_colour, nullptr);
    // The option still takes the requested code, so it doesn't tell which target is in use;
    // s->target does.
    EXPECT_EQ(r3d_option_value(s, R3D_OPT_PASS_PRESET), 45);
    IDirect3DSurface9 *current = nullptr;
    s->device->GetRenderTarget(0, &current);
    EXPECT_EQ(current, s->back_buffer);
    current->Release();
}

TEST_F(RenderTargetStatesTest, EndFrameReturnsToTheBackBuffer) {
    ASSERT_TRUE(r3d_begin_frame(s));
    // The target is left selected on purpose: r3d_end_frame has to undo the selection itself.
    r3d_set_state(s, R3D_STATE_TARGET_PRESET, r3d_target_code(0));
    r3d_end_frame(s);
    EXPECT_EQ(s->target, 13);
    EXPECT_EQ(s->saved_colour, nullptr);
    IDirect3DSurface9 *current = nullptr;
    s->device->GetRenderTarget(0, &current);
    EXPECT_EQ(current, s->back_buffer);
    current->Release();
}
