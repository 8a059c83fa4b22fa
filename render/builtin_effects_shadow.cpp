// The ten stencil shadow-volume effects. A volume holds every edge of its mesh
// as a quad and every face as a cap (render/shadow_volume.h); the vertex
// shader pushes the vertices whose normal faces the light away from it by
// "Len", which opens the silhouette quads into the volume's sides and moves
// the caps of one side to its far end. The passes only count in the stencil
// buffer: colour is blended away and depth is not written.
//
// z-pass (S1..S6) counts the faces in front of the scene; S1, S2, S5 and S6
// flatten what lies before the near plane onto it along the light's rays, so
// the count stays right with the eye inside a volume. z-fail (S7..S10) counts
// the faces behind the scene. The object effects move a vertex only as far
// as its u coordinate says (0 pins the far side of an open edge); the
// companion effects move every vertex that faces the light. The tweened
// effects (S5, S6, S9, S10) first blend stream 0 with stream 1 by
// "Interpolant".
//
// The texts are built from the fragments below so that each piece is written
// once; an effect is its parameter block followed by its techniques.
#include "render/builtin_effects.h"

// Indentation of the pass states and of the shader lines in the texts.
#define ST "        "
#define AS "            "

// ---- Parameters --------------------------------------------------------------

#define SHADOW_PARAMS_TRANSFORMS \
    "float4x4 matWorld;\n"       \
    "float4x4 matViewProj;\n"
#define SHADOW_PARAMS_LIGHT \
    "float4 Light;\n"       \
    "float4 Len;\n"
#define SHADOW_PARAMS_ZPASS        \
    "float4x4 matView;\n"          \
    SHADOW_PARAMS_TRANSFORMS       \
    "float4x4 matProjNearPlane;\n" \
    SHADOW_PARAMS_LIGHT
#define SHADOW_PARAMS_ZFAIL SHADOW_PARAMS_TRANSFORMS SHADOW_PARAMS_LIGHT
#define SHADOW_PARAM_ZNEAR "float4 ZNear;\n"
#define SHADOW_PARAM_INTERPOLANT "float4 Interpolant;\n"

// ---- Vertex shader (vs.1.1) ----------------------------------------------------
//
// Constants: c0-c3 matWorld, c4-c7 matViewProj, c8-c11 matView,
// c12-c15 matProjNearPlane, c16 Light, c17 Len, c18 ZNear, c19 Interpolant,
// c20 (0, 1, 0, 0). Registers: r0 world position, r1 world normal, r2 unit
// vector from the light, r3.x the push weight.

#define SHADOW_CONSTANTS_WORLD_LIGHT                 \
    ST "VertexShaderConstant4[0] = <matWorld>;\n"    \
    ST "VertexShaderConstant4[4] = <matViewProj>;\n" \
    ST "VertexShaderConstant1[16] = <Light>;\n"      \
    ST "VertexShaderConstant1[17] = <Len>;\n"
#define SHADOW_CONSTANTS_NEAR_CAP                          \
    ST "VertexShaderConstant4[8] = <matView>;\n"           \
    ST "VertexShaderConstant4[12] = <matProjNearPlane>;\n" \
    ST "VertexShaderConstant1[18] = <ZNear>;\n"
#define SHADOW_CONSTANTS_TWEEN ST "VertexShaderConstant1[19] = <Interpolant>;\n"

#define VS_HEAD                        \
    AS "vs.1.1\n"                      \
    AS "def c20, 0.0, 1.0, 0.0, 0.0\n" \
    AS "dcl_position v0\n"             \
    AS "dcl_normal v3\n"               \
    AS "dcl_texcoord v7\n"
#define VS_HEAD_TWEENED     \
    VS_HEAD                 \
    AS "dcl_position1 v1\n" \
    AS "dcl_normal1 v4\n"

#define VS_TO_WORLD        \
    AS "m4x4 r0, v0, c0\n" \
    AS "m3x3 r1.xyz, v3, c0\n"
// (1 - t) x stream 0 + t x stream 1 for position and normal, then to world.
#define VS_TWEEN_TO_WORLD        \
    AS "mov r9, v1\n"            \
    AS "sub r9, r9, v0\n"        \
    AS "mad r9, r9, c19, v0\n"   \
    AS "mov r10, v4\n"           \
    AS "sub r10, r10, v3\n"      \
    AS "mad r10, r10, c19, v3\n" \
    AS "m4x4 r0, r9, c0\n"       \
    AS "m3x3 r1.xyz, r10, c0\n"

// l = normalise(p - Light); r3.x = dot(l, n).
#define VS_LIGHT_DOT            \
    AS "sub r2.xyz, r0, c16\n"  \
    AS "dp3 r2.w, r2, r2\n"     \
    AS "rsq r2.w, r2.w\n"       \
    AS "mul r2.xyz, r2, r2.w\n" \
    AS "dp3 r3.x, r2, r1\n"
// The facing test: pushed when dot(l, n) < 0, or (tweened z-pass) >= 0.
#define VS_PUSH_WHEN_FACING AS "slt r3.x, r3.x, c20.x\n"
#define VS_PUSH_WHEN_AWAY AS "sge r3.x, r3.x, c20.x\n"
// Object volumes move a vertex only in proportion to its u.
#define VS_PUSH_BY_U AS "mul r3.x, r3.x, v7.x\n"
#define VS_PUSH                \
    AS "mul r4.xyz, r2, c17\n" \
    AS "mad r0.xyz, r4, r3.x, r0\n"
// Before the plane z = ZNear of view space the vertex moves onto that plane
// along the light's ray (p x matProjNearPlane). The projected point is scaled
// by its own w, which leaves the point as it is but keeps w from going
// negative when the vertex lies beyond the light.
#define VS_NEAR_CAP              \
    AS "m4x4 r5, r0, c8\n"       \
    AS "slt r6.x, r5.z, c18.z\n" \
    AS "m4x4 r7, r0, c12\n"      \
    AS "mul r7, r7, r7.w\n"      \
    AS "sub r8, r7, r0\n"        \
    AS "mad r0, r8, r6.x, r0\n"
#define VS_OUT AS "m4x4 oPos, r0, c4\n"

#define VERTEX_SHADER(code) \
    ST "VertexShader =\n"   \
    ST "decl\n"             \
    ST "{\n"                \
    ST "}\n"                \
    ST "asm\n"              \
    ST "{\n"                \
    code                    \
    ST "};\n"

// z-pass with near-plane capping: object, companion, tweened object and companion.
#define VS_S1 VS_HEAD VS_TO_WORLD VS_LIGHT_DOT VS_PUSH_WHEN_FACING VS_PUSH_BY_U VS_PUSH VS_NEAR_CAP VS_OUT
#define VS_S2 VS_HEAD VS_TO_WORLD VS_LIGHT_DOT VS_PUSH_WHEN_FACING VS_PUSH VS_NEAR_CAP VS_OUT
#define VS_S5 VS_HEAD_TWEENED VS_TWEEN_TO_WORLD VS_LIGHT_DOT VS_PUSH_WHEN_AWAY VS_PUSH_BY_U VS_PUSH VS_NEAR_CAP VS_OUT
#define VS_S6 VS_HEAD_TWEENED VS_TWEEN_TO_WORLD VS_LIGHT_DOT VS_PUSH_WHEN_AWAY VS_PUSH VS_NEAR_CAP VS_OUT
// Without capping: z-pass S3, S4 and z-fail S7..S10.
#define VS_OBJECT VS_HEAD VS_TO_WORLD VS_LIGHT_DOT VS_PUSH_WHEN_FACING VS_PUSH_BY_U VS_PUSH VS_OUT
#define VS_COMPANION VS_HEAD VS_TO_WORLD VS_LIGHT_DOT VS_PUSH_WHEN_FACING VS_PUSH VS_OUT
#define VS_OBJECT_TWEENED \
    VS_HEAD_TWEENED VS_TWEEN_TO_WORLD VS_LIGHT_DOT VS_PUSH_WHEN_FACING VS_PUSH_BY_U VS_PUSH VS_OUT
#define VS_COMPANION_TWEENED VS_HEAD_TWEENED VS_TWEEN_TO_WORLD VS_LIGHT_DOT VS_PUSH_WHEN_FACING VS_PUSH VS_OUT

// ---- Pass states -----------------------------------------------------------------

// Every shadow pass: no colour, no depth writes, flat, stencil counting.
#define PASS_COMMON                       \
    ST "AlphaBlendEnable = True;\n"       \
    ST "SrcBlend = Zero;\n"               \
    ST "DestBlend = One;\n"               \
    ST "ZWriteEnable = False;\n"          \
    ST "ShadeMode = Flat;\n"              \
    ST "ColorOp[0] = Disable;\n"          \
    ST "AlphaOp[0] = Disable;\n"          \
    ST "StencilEnable = True;\n"          \
    ST "StencilRef = 1;\n"                \
    ST "StencilMask = 0xffffffff;\n"      \
    ST "StencilWriteMask = 0xffffffff;\n" \
    ST "StencilFunc = Always;\n"          \
    ST "StencilFail = Keep;\n"
#define PASS_DEPTH_LESS    \
    ST "ZEnable = True;\n" \
    ST "ZFunc = Less;\n"
#define PASS_DEPTH_ON ST "ZEnable = True;\n"
#define PASS_NO_CLIP_PLANES ST "ClipPlaneEnable = 0;\n"

// One pass, both sides: `cw` on pass for clockwise faces, `ccw` for the others.
#define PASS_TWO_SIDED(cw, ccw)        \
    ST "CullMode = None;\n"            \
    ST "TwoSidedStencilMode = True;\n" \
    ST "StencilPass = " cw ";\n"       \
    ST "StencilZFail = Keep;\n"        \
    ST "Ccw_StencilFunc = Always;\n"   \
    ST "Ccw_StencilFail = Keep;\n"     \
    ST "Ccw_StencilPass = " ccw ";\n"  \
    ST "Ccw_StencilZFail = Keep;\n"
// One side per pass: `cull` is the side left out.
#define PASS_ONE_SIDE(cull, pass, zfail) \
    ST "CullMode = " cull ";\n"          \
    ST "TwoSidedStencilMode = False;\n"  \
    ST "StencilPass = " pass ";\n"       \
    ST "StencilZFail = " zfail ";\n"

#define PASS(name, states) "    pass " name "\n    {\n" states "    }\n"
#define TECHNIQUE(name, passes) "technique " name "\n{\n" passes "}\n"

// ---- z-pass with near-plane capping: S1, S2 (pushed facing), S5, S6 (tweened, pushed away) ----

#define ZPASS_CAPPED_STATES(extra, vs) \
    PASS_COMMON PASS_DEPTH_LESS extra SHADOW_CONSTANTS_WORLD_LIGHT SHADOW_CONSTANTS_NEAR_CAP VERTEX_SHADER(vs)

#define ZPASS_CAPPED_EFFECT(vs)                                                                                   \
    SHADOW_PARAMS_ZPASS SHADOW_PARAM_ZNEAR                                                                        \
    TECHNIQUE("T0", PASS("P0", ZPASS_CAPPED_STATES(PASS_NO_CLIP_PLANES PASS_TWO_SIDED("Incr", "Decr"), vs)))      \
    TECHNIQUE("T1", PASS("P0", ZPASS_CAPPED_STATES(PASS_NO_CLIP_PLANES PASS_ONE_SIDE("Ccw", "Decr", "Keep"), vs)) \
                    PASS("P1", ZPASS_CAPPED_STATES(PASS_NO_CLIP_PLANES PASS_ONE_SIDE("Cw", "Incr", "Keep"), vs)))

#define ZPASS_TWEENED_EFFECT(vs)                                                                                    \
    SHADOW_PARAMS_ZPASS SHADOW_PARAM_ZNEAR SHADOW_PARAM_INTERPOLANT                                                 \
    TECHNIQUE("T0", PASS("P0", ZPASS_CAPPED_STATES(SHADOW_CONSTANTS_TWEEN PASS_TWO_SIDED("Decr", "Incr"), vs)))     \
    TECHNIQUE("T1", PASS("P0", ZPASS_CAPPED_STATES(SHADOW_CONSTANTS_TWEEN PASS_ONE_SIDE("Cw", "Decr", "Keep"), vs)) \
                    PASS("P1", ZPASS_CAPPED_STATES(SHADOW_CONSTANTS_TWEEN PASS_ONE_SIDE("Ccw", "Incr", "Keep"), vs)))

// ---- z-pass without capping: S3 (object; its second pass tests depth Less), S4 ----

#define ZPASS_PLAIN_STATES(extra, vs) PASS_COMMON extra SHADOW_CONSTANTS_WORLD_LIGHT VERTEX_SHADER(vs)

#define ZPASS_PLAIN_EFFECT(vs, second_pass_depth)                                            \
    SHADOW_PARAMS_ZPASS                                                                      \
    TECHNIQUE("T0", PASS("P0", ZPASS_PLAIN_STATES(PASS_TWO_SIDED("Incr", "Decr"), vs)))      \
    TECHNIQUE("T1", PASS("P0", ZPASS_PLAIN_STATES(PASS_ONE_SIDE("Ccw", "Decr", "Keep"), vs)) \
                    PASS("P1", ZPASS_PLAIN_STATES(second_pass_depth PASS_ONE_SIDE("Cw", "Incr", "Keep"), vs)))

// ---- z-fail: S7, S9 (object: clockwise faces first), S8, S10 (companion: reversed) ----

#define ZFAIL_STATES(extra, vs) PASS_COMMON PASS_DEPTH_ON extra SHADOW_CONSTANTS_WORLD_LIGHT VERTEX_SHADER(vs)

#define ZFAIL_EFFECT(params, tween, first_cull, second_cull, vs)                                  \
    SHADOW_PARAMS_ZFAIL params                                                                    \
    TECHNIQUE("T0", PASS("P0", ZFAIL_STATES(tween PASS_ONE_SIDE(first_cull, "Keep", "Incr"), vs)) \
                    PASS("P1", ZFAIL_STATES(tween PASS_ONE_SIDE(second_cull, "Keep", "Decr"), vs)))

namespace {

const char k_shadow_s1[] = ZPASS_CAPPED_EFFECT(VS_S1);
const char k_shadow_s2[] = ZPASS_CAPPED_EFFECT(VS_S2);
const char k_shadow_s3[] = ZPASS_PLAIN_EFFECT(VS_OBJECT, PASS_DEPTH_LESS);
const char k_shadow_s4[] = ZPASS_PLAIN_EFFECT(VS_COMPANION, "");
const char k_shadow_s5[] = ZPASS_TWEENED_EFFECT(VS_S5);
const char k_shadow_s6[] = ZPASS_TWEENED_EFFECT(VS_S6);
const char k_shadow_s7[] = ZFAIL_EFFECT("", "", "Ccw", "Cw", VS_OBJECT);
const char k_shadow_s8[] = ZFAIL_EFFECT("", "", "Cw", "Ccw", VS_COMPANION);
const char k_shadow_s9[] =
    ZFAIL_EFFECT(SHADOW_PARAM_INTERPOLANT, SHADOW_CONSTANTS_TWEEN, "Ccw", "Cw", VS_OBJECT_TWEENED);
const char k_shadow_s10[] =
    ZFAIL_EFFECT(SHADOW_PARAM_INTERPOLANT, SHADOW_CONSTANTS_TWEEN, "Cw", "Ccw", VS_COMPANION_TWEENED);

}  // namespace

const char *const r3d_effect_shadow[R3D_SHADOW_EFFECTS] = {
    k_shadow_s1, k_shadow_s2, k_shadow_s3, k_shadow_s4, k_shadow_s5,
    k_shadow_s6, k_shadow_s7, k_shadow_s8, k_shadow_s9, k_shadow_s10,
};
