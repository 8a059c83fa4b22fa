// The lightmap-bump effects and the parallax effect.
//
// Kind 7 and kind 9 vertices carry the object texture's coordinates in set 0,
// the lightmap page's in set 1 and the light-vector map's in set 2; kind 9 adds
// a normal and, in set 3, the parallax scale (u, v). The parameter "lightmap"
// is the object texture and "tex" the lightmap page. Lightmap pages are
// stored at half brightness, so every technique doubles texture x lightmap:
// ps 1.4 with _x2, DOT3 with a DestColor / SrcColor pass, multitexture with
// Modulate2x, single texture with a DestColor / SrcColor lightmap pass.
//
// The texts are built from fragments so each shader and pass exists once: L2
// is L1's passes with a vertex shader, and the parallax effect's techniques
// "T3".."T7" are L2's "T0".."T4".
#include "render/builtin_effects.h"

// ---- Parameters --------------------------------------------------------------

#define LM_PARAMS_L1                                                                                         \
    "texture tex;\n"                                                                                         \
    "texture lightmap;\n"                                                                                    \
    "texture vectors;\n"                                                                                     \
    "texture bump;\n"                                                                                        \
    "bool transparent = false;\n"                                                                            \
    "float4x4 matWorld;\n"                                                                                   \
    "float4x4 matViewProj;\n"

#define LM_PARAMS_LIGHTS                                                                                     \
    "float4 vecLight1;\n"                                                                                    \
    "float4 vecLight2;\n"                                                                                    \
    "float4 vecLight3;\n"                                                                                    \
    "float4 vecVar1;\n"                                                                                      \
    "float4 vecVar2;\n"                                                                                      \
    "float4 vecVar3;\n"

#define LM_PARAMS_PARALLAX                                                                                   \
    "texture displace;\n"                                                                                    \
    "texture horizon;\n"                                                                                     \
    "float4 Eye;\n"

// ---- Stage fragments ------------------------------------------------------------

// Wrap addressing, linear min and mag filtering, the given mip filter.
#define LM_SAMPLER(n, mip)                                                                                   \
    "        AddressU[" #n "] = Wrap;\n"                                                                     \
    "        AddressV[" #n "] = Wrap;\n"                                                                     \
    "        MinFilter[" #n "] = Linear;\n"                                                                  \
    "        MagFilter[" #n "] = Linear;\n"                                                                  \
    "        MipFilter[" #n "] = " mip ";\n"

// A texture on a stage fed by the fixed-function vertex pipeline, which picks
// the coordinate set by TexCoordIndex.
#define LM_STAGE(n, param, set, mip)                                                                         \
    "        Texture[" #n "] = <" param ">;\n"                                                               \
    "        TexCoordIndex[" #n "] = " #set ";\n" LM_SAMPLER(n, mip)

// A texture on a stage fed by a vertex shader (stage n reads output oTn).
#define LM_SHADER_STAGE(n, param, mip)                                                                       \
    "        Texture[" #n "] = <" param ">;\n" LM_SAMPLER(n, mip)

#define LM_FIXED_FUNCTION                                                                                    \
    "        VertexShader = NULL;\n"                                                                         \
    "        PixelShader = NULL;\n"                                                                          \
    "        Lighting = False;\n"

#define LM_BLEND_TRANSPARENT                                                                                 \
    "        AlphaBlendEnable = <transparent>;\n"                                                            \
    "        SrcBlend = SrcAlpha;\n"                                                                         \
    "        DestBlend = InvSrcAlpha;\n"

// The ps 1.4 passes keep the colour where the texture is opaque and let the
// background through where the texture alpha is low.
#define LM_BLEND_TRANSPARENT_INVERSE                                                                         \
    "        AlphaBlendEnable = <transparent>;\n"                                                            \
    "        SrcBlend = InvSrcAlpha;\n"                                                                      \
    "        DestBlend = SrcAlpha;\n"

// Second passes multiply what the first left by twice their colour.
#define LM_BLEND_MULTIPLY_2X                                                                                 \
    "        ZFunc = Equal;\n"                                                                               \
    "        AlphaBlendEnable = True;\n"                                                                     \
    "        SrcBlend = DestColor;\n"                                                                        \
    "        DestBlend = SrcColor;\n"

// Stage 0 colour and alpha: the texture alone, or the texture times diffuse.
#define LM_OPS0_TEXTURE                                                                                      \
    "        ColorOp[0] = SelectArg1;\n"                                                                     \
    "        ColorArg1[0] = Texture;\n"                                                                      \
    "        AlphaOp[0] = SelectArg1;\n"                                                                     \
    "        AlphaArg1[0] = Texture;\n"
#define LM_OPS0_TEXTURE_DIFFUSE                                                                              \
    "        ColorOp[0] = Modulate;\n"                                                                       \
    "        ColorArg1[0] = Texture;\n"                                                                      \
    "        ColorArg2[0] = Diffuse;\n"                                                                      \
    "        AlphaOp[0] = Modulate;\n"                                                                       \
    "        AlphaArg1[0] = Texture;\n"                                                                      \
    "        AlphaArg2[0] = Diffuse;\n"

#define LM_DISABLE_STAGE(n)                                                                                  \
    "        ColorOp[" #n "] = Disable;\n"                                                                   \
    "        AlphaOp[" #n "] = Disable;\n"

// ---- Vertex shader fragments --------------------------------------------------
//
// Constant registers: c0..c3 matWorld, c4..c7 matViewProj, c8..c10
// vecLight1..3, c11..c13 vecVar1..3, c14 Eye, c15..c17 literals.

#define LM_VS_CONSTANTS                                                                                      \
    "        VertexShaderConstant4[0] = <matWorld>;\n"                                                       \
    "        VertexShaderConstant4[4] = <matViewProj>;\n"
#define LM_VS_CONSTANTS_LIGHTS                                                                               \
    LM_VS_CONSTANTS                                                                                          \
    "        VertexShaderConstant1[8] = <vecLight1>;\n"                                                      \
    "        VertexShaderConstant1[9] = <vecLight2>;\n"                                                      \
    "        VertexShaderConstant1[10] = <vecLight3>;\n"                                                     \
    "        VertexShaderConstant1[11] = <vecVar1>;\n"                                                       \
    "        VertexShaderConstant1[12] = <vecVar2>;\n"                                                       \
    "        VertexShaderConstant1[13] = <vecVar3>;\n"
#define LM_VS_CONSTANTS_EYE                                                                                  \
    LM_VS_CONSTANTS_LIGHTS                                                                                   \
    "        VertexShaderConstant1[14] = <Eye>;\n"

#define LM_VS_BEGIN "        VertexShader = decl {} asm {\n"
#define LM_VS_END "        };\n"

// Kind 7 inputs: position and coordinate sets 0..2.
#define LM_VS_INPUTS_KIND7                                                                                   \
    "            vs.1.1\n"                                                                                   \
    "            dcl_position v0\n"                                                                          \
    "            dcl_texcoord0 v7\n"                                                                         \
    "            dcl_texcoord1 v8\n"                                                                         \
    "            dcl_texcoord2 v9\n"

// Kind 9 inputs: position, normal and coordinate sets 0..3.
#define LM_VS_INPUTS_KIND9                                                                                   \
    "            vs.1.1\n"                                                                                   \
    "            dcl_position v0\n"                                                                          \
    "            dcl_normal v3\n"                                                                            \
    "            dcl_texcoord0 v7\n"                                                                         \
    "            dcl_texcoord1 v8\n"                                                                         \
    "            dcl_texcoord2 v9\n"                                                                         \
    "            dcl_texcoord3 v10\n"

// c15: the floor of squared lengths (no division by zero at a light or for
// a missing normal), 1, the cosine limit of the tangent choice, 0.
#define LM_VS_LITERALS                                                                                       \
    "            def c15, 0.000001, 1.0, 0.975, 0.0\n"                                                       \
    "            def c16, -1.0, 0.0, 1.0, 0.0\n"                                                             \
    "            def c17, 1.0, -1.0, 0.0, 0.0\n"

// r0 = world position.
#define LM_VS_POSITION                                                                                       \
    "            m4x4 r0, v0, c0\n"                                                                          \
    "            m4x4 oPos, r0, c4\n"

// oD0 = grey 1 - (vecVar1 / |vecLight1 - p| + vecVar2 / |vecLight2 - p| +
// vecVar3 / |vecLight3 - p|), alpha 1.
#define LM_VS_LIGHT_TERM(light, accumulate)                                                                  \
    "            add r10.xyz, " light ", -r0\n"                                                              \
    "            dp3 r10.w, r10, r10\n"                                                                      \
    "            max r10.w, r10.w, c15.x\n"                                                                  \
    "            rsq r10.w, r10.w\n" accumulate
#define LM_VS_GREY                                                                                           \
    LM_VS_LIGHT_TERM("c8", "            mul r11.x, r10.w, c11.x\n")                                          \
    LM_VS_LIGHT_TERM("c9", "            mad r11.x, r10.w, c12.x, r11.x\n")                                   \
    LM_VS_LIGHT_TERM("c10", "            mad r11.x, r10.w, c13.x, r11.x\n")                                  \
    "            add oD0.xyz, c15.y, -r11.x\n"                                                               \
    "            mov oD0.w, c15.y\n"

// Kind 7 shader: sets 0..2 through, the grey light term.
#define LM_VS_L2                                                                                             \
    LM_VS_BEGIN LM_VS_INPUTS_KIND7 LM_VS_LITERALS LM_VS_POSITION                                             \
    "            mov oT0, v7\n"                                                                              \
    "            mov oT1, v8\n"                                                                              \
    "            mov oT2, v9\n" LM_VS_GREY LM_VS_END

// Kind 7 shader of the DOT3 pass: stage 0 reads set 2 (light vectors), stage 1
// set 0 (bump map). Same position code as LM_VS_L2, so depth Equal holds.
#define LM_VS_L2_DOT3                                                                                        \
    LM_VS_BEGIN LM_VS_INPUTS_KIND7 LM_VS_POSITION                                                            \
    "            mov oT0, v9\n"                                                                              \
    "            mov oT1, v7\n" LM_VS_END

// Kind 9 tangent frame: r1 = unit world normal n; r2 = unit tangent t =
// (0, -1, 0) x n, or (0, 0, -1) x n when n is within 0.025 of the vertical;
// r3 = n x t; r5 = unit vector to "Eye"; r6 = the eye vector in the tangent
// frame, x along t, y along -b, z along n (the normal map's red, green and
// blue axes). r6.xy x set 3 is the parallax direction in texture space.
#define LM_VS_TANGENT_EYE                                                                                    \
    "            m3x3 r1.xyz, v3, c0\n"                                                                      \
    "            dp3 r1.w, r1, r1\n"                                                                         \
    "            max r1.w, r1.w, c15.x\n"                                                                    \
    "            rsq r1.w, r1.w\n"                                                                           \
    "            mul r1.xyz, r1, r1.w\n"                                                                     \
    "            mul r2.xyz, r1.zyx, c16.xyz\n"                                                              \
    "            mul r3.xyz, r1.yxz, c17.xyz\n"                                                              \
    "            max r4.x, r1.y, -r1.y\n"                                                                    \
    "            slt r4.x, c15.z, r4.x\n"                                                                    \
    "            add r3.xyz, r3, -r2\n"                                                                      \
    "            mad r2.xyz, r3, r4.x, r2\n"                                                                 \
    "            dp3 r2.w, r2, r2\n"                                                                         \
    "            max r2.w, r2.w, c15.x\n"                                                                    \
    "            rsq r2.w, r2.w\n"                                                                           \
    "            mul r2.xyz, r2, r2.w\n"                                                                     \
    "            mul r3.xyz, r1.yzx, r2.zxy\n"                                                               \
    "            mad r3.xyz, -r1.zxy, r2.yzx, r3\n"                                                          \
    "            add r5.xyz, c14, -r0\n"                                                                     \
    "            dp3 r5.w, r5, r5\n"                                                                         \
    "            max r5.w, r5.w, c15.x\n"                                                                    \
    "            rsq r5.w, r5.w\n"                                                                           \
    "            mul r5.xyz, r5, r5.w\n"                                                                     \
    "            dp3 r6.x, r5, r2\n"                                                                         \
    "            dp3 r6.y, -r5, r3\n"                                                                        \
    "            dp3 r6.z, r5, r1\n"

// Parallax colour pass: sets 0..2 through, the parallax direction in oT3, the
// tangent-space eye vector in oT5 (read by the highlight), the grey light term.
#define LM_VS_PARALLAX                                                                                       \
    LM_VS_BEGIN LM_VS_INPUTS_KIND9 LM_VS_LITERALS LM_VS_POSITION LM_VS_TANGENT_EYE                           \
    "            mov oT0, v7\n"                                                                              \
    "            mov oT1, v8\n"                                                                              \
    "            mov oT2, v9\n"                                                                              \
    "            mul oT3.xy, r6, v10\n"                                                                      \
    "            mov oT5.xyz, r6\n" LM_VS_GREY LM_VS_END

// Horizon pass: set 0, set 2 as oT1, the parallax direction as oT2.
#define LM_VS_HORIZON                                                                                        \
    LM_VS_BEGIN LM_VS_INPUTS_KIND9 LM_VS_LITERALS LM_VS_POSITION LM_VS_TANGENT_EYE                           \
    "            mov oT0, v7\n"                                                                              \
    "            mov oT1, v9\n"                                                                              \
    "            mul oT2.xy, r6, v10\n" LM_VS_END

// ---- Pixel shader fragments -------------------------------------------------------

#define LM_PS_BEGIN "        PixelShader = asm {\n"
#define LM_PS_END "        };\n"

// texture x lightmap page x 2 x dot3(bump, vectors) (the dot saturated, as
// DOT3 does), alpha (1 - texture alpha) x the dot. `diffuse` multiplies in the
// vertex shader's light term.
#define LM_PS_LIGHTMAP_BUMP(diffuse)                                                                         \
    LM_PS_BEGIN                                                                                              \
    "            ps.1.4\n"                                                                                   \
    "            texld r0, t0\n"                                                                             \
    "            texld r1, t1\n"                                                                             \
    "            texld r2, t2\n"                                                                             \
    "            texld r3, t0\n"                                                                             \
    "            dp3_sat r2, r3_bx2, r2_bx2\n"                                                               \
    "            mul r0.rgb, r0, r1\n" diffuse                                                               \
    "            mul_x2 r0.rgb, r0, r2\n"                                                                    \
    "            mul r0.a, 1-r0.a, r2.r\n" LM_PS_END

#define LM_PS_TIMES_DIFFUSE "            mul r0.rgb, r0, v0\n"

// First phase of the parallax shaders (after the constants c0 and `defs`):
// the coordinates of set 0 moved along the parallax direction t<dir> by the
// expanded height (the alpha of the height map on stage <height>) x 0.04,
// into r<out>.
#define LM_PS_PARALLAX_OFFSET(defs, height, dir, out, spare)                                                 \
    "            ps.1.4\n"                                                                                   \
    "            def c0, 0.04, 0.04, 0.04, 0.04\n" defs                                                      \
    "            texld r" height ", t0\n"                                                                    \
    "            texcrd r" out ".xyz, t" dir "\n"                                                            \
    "            texcrd r" spare ".xyz, t0\n"                                                                \
    "            mul r" out ".xyz, r" out ", r" height "_bx2.a\n"                                            \
    "            mad r" out ".xyz, r" out ", c0, r" spare "\n"                                               \
    "            phase\n"

// Parallax colour pass: texture and bump map at the moved coordinates, the
// lightmap page and light vectors at sets 1 and 2, colour = texture x
// lightmap page x diffuse x 2 x dot3(bump, vectors), alpha (1 - texture alpha)
// x the dot; then `highlight`.
#define LM_PS_PARALLAX(highlight)                                                                            \
    LM_PS_BEGIN LM_PS_PARALLAX_OFFSET("", "3", "3", "4", "5")                                                \
    "            texld r0, r4\n"                                                                             \
    "            texld r1, t1\n"                                                                             \
    "            texld r2, t2\n"                                                                             \
    "            texld r4, r4\n"                                                                             \
    "            texcrd r5.xyz, t5\n"                                                                        \
    "            dp3_sat r3, r4_bx2, r2_bx2\n"                                                               \
    "            mul r0.rgb, r0, r1\n"                                                                       \
    "            mul r0.rgb, r0, v0\n"                                                                       \
    "            mul_x2 r0.rgb, r0, r3\n"                                                                    \
    "            mul r0.a, 1-r0.a, r3.r\n" highlight LM_PS_END

// Highlight: saturate(dot(eye, r))^2 added, with eye the tangent-space eye
// vector of t5 and r = 2 (n.l) n - l the light vector mirrored about the
// expanded bump normal n (l the expanded light vector, n.l the saturated dot
// in r3).
#define LM_PS_HIGHLIGHT                                                                                      \
    "            mad r1.rgb, r4_bx2, r3_x2, -r2_bx2\n"                                                       \
    "            dp3_sat r1, r1, r5\n"                                                                       \
    "            mad r0.rgb, r1, r1, r0\n"

#define LM_PS_HORIZON_CONSTANTS                                                                              \
    "            def c1, 0.0, 0.0, 0.08, 0.0\n"                                                              \
    "            def c2, 1.0, 1.0, 1.0, 1.0\n"                                                               \
    "            def c3, 0.15, 0.15, 0.15, 0.15\n"

// Horizon self-shadowing: the horizon map at the moved coordinates against
// (-l.x, -l.y, l.x, l.y); each channel at or above its horizon counts 1, the
// others (0, 0, 0.08, 0); alpha 0.15 x the sum, colour (0, 0, 0.08).
#define LM_PS_HORIZON                                                                                        \
    LM_PS_BEGIN LM_PS_PARALLAX_OFFSET(LM_PS_HORIZON_CONSTANTS, "2", "2", "3", "4")                           \
    "            texld r0, r3\n"                                                                             \
    "            texld r1, t1\n"                                                                             \
    "            mov r2.r, -r1_bx2.r\n"                                                                      \
    "            mov r2.g, -r1_bx2.g\n"                                                                      \
    "            mov r2.b, r1_bx2.r\n"                                                                       \
    "            mov r2.a, r1_bx2.g\n"                                                                       \
    "            sub r2, r2, r0\n"                                                                           \
    "            cmp r2, r2, c2, c1\n"                                                                       \
    "            dp4 r0.a, r2, c3\n"                                                                         \
    "            mov r0.rgb, c1\n" LM_PS_END

// ---- Passes ---------------------------------------------------------------------

// The textures of the ps 1.4 passes: object texture, lightmap page, light
// vectors, bump map; coordinate sets by TexCoordIndex or by the vertex shader.
#define LM_PS_STAGES                                                                                         \
    LM_STAGE(0, "lightmap", 0, "Linear")                                                                     \
    LM_STAGE(1, "tex", 1, "None")                                                                            \
    LM_STAGE(2, "vectors", 2, "None")                                                                        \
    LM_STAGE(3, "bump", 0, "Linear")
#define LM_PS_SHADER_STAGES                                                                                  \
    LM_SHADER_STAGE(0, "lightmap", "Linear")                                                                 \
    LM_SHADER_STAGE(1, "tex", "None")                                                                        \
    LM_SHADER_STAGE(2, "vectors", "None")                                                                    \
    LM_SHADER_STAGE(3, "bump", "Linear")

// Texture and lightmap page modulated (stage 0 given), blending by "transparent".
#define LM_PASS_TEXTURE_LIGHTMAP(stage0, lightmap_op)                                                        \
    stage0                                                                                                   \
    "        ColorOp[1] = " lightmap_op ";\n"                                                                \
    "        ColorArg1[1] = Texture;\n"                                                                      \
    "        ColorArg2[1] = Current;\n"                                                                      \
    "        AlphaOp[1] = Modulate;\n"                                                                       \
    "        AlphaArg1[1] = Texture;\n"                                                                      \
    "        AlphaArg2[1] = Current;\n" LM_DISABLE_STAGE(2) LM_BLEND_TRANSPARENT

// The DOT3 pass: light vectors on stage 0, the bump map dotted with them on
// stage 1.
#define LM_PASS_DOT3_OPS                                                                                     \
    "        ColorOp[0] = SelectArg1;\n"                                                                     \
    "        ColorArg1[0] = Texture;\n"                                                                      \
    "        AlphaOp[0] = SelectArg1;\n"                                                                     \
    "        AlphaArg1[0] = Texture;\n"                                                                      \
    "        ColorOp[1] = DotProduct3;\n"                                                                    \
    "        ColorArg1[1] = Texture;\n"                                                                      \
    "        ColorArg2[1] = Current;\n"                                                                      \
    "        AlphaOp[1] = SelectArg2;\n"                                                                     \
    "        AlphaArg2[1] = Current;\n" LM_DISABLE_STAGE(2) LM_BLEND_MULTIPLY_2X

// "T0": one ps 1.4 pass.
#define LM_T0_L1                                                                                             \
    "    pass P0 {\n"                                                                                        \
    "        VertexShader = NULL;\n" LM_PS_STAGES LM_PS_LIGHTMAP_BUMP("") LM_BLEND_TRANSPARENT_INVERSE       \
    "    }\n"
#define LM_T0_L2                                                                                             \
    "    pass P0 {\n" LM_VS_CONSTANTS_LIGHTS LM_PS_SHADER_STAGES LM_VS_L2                                    \
    LM_PS_LIGHTMAP_BUMP(LM_PS_TIMES_DIFFUSE) LM_BLEND_TRANSPARENT_INVERSE                                    \
    "    }\n"

// "T1": texture x lightmap page, then x 2 x DOT3.
#define LM_T1_L1                                                                                             \
    "    pass P0 {\n" LM_FIXED_FUNCTION LM_STAGE(0, "lightmap", 0, "Linear") LM_STAGE(1, "tex", 1, "None")   \
    LM_PASS_TEXTURE_LIGHTMAP(LM_OPS0_TEXTURE, "Modulate")                                                    \
    "    }\n"                                                                                                \
    "    pass P1 {\n" LM_FIXED_FUNCTION LM_STAGE(0, "vectors", 2, "None") LM_STAGE(1, "bump", 0, "Linear")   \
    LM_PASS_DOT3_OPS                                                                                         \
    "    }\n"
#define LM_T1_L2                                                                                             \
    "    pass P0 {\n"                                                                                        \
    "        PixelShader = NULL;\n" LM_VS_CONSTANTS_LIGHTS LM_SHADER_STAGE(0, "lightmap", "Linear")          \
    LM_SHADER_STAGE(1, "tex", "None") LM_VS_L2 LM_PASS_TEXTURE_LIGHTMAP(LM_OPS0_TEXTURE_DIFFUSE, "Modulate") \
    "    }\n"                                                                                                \
    "    pass P1 {\n"                                                                                        \
    "        PixelShader = NULL;\n" LM_VS_CONSTANTS LM_SHADER_STAGE(0, "vectors", "None")                    \
    LM_SHADER_STAGE(1, "bump", "Linear") LM_VS_L2_DOT3 LM_PASS_DOT3_OPS                                      \
    "    }\n"

// "T2": texture, then lightmap page Modulate2x.
#define LM_T2_L1                                                                                             \
    "    pass P0 {\n" LM_FIXED_FUNCTION LM_STAGE(0, "lightmap", 0, "Linear") LM_STAGE(1, "tex", 1, "None")   \
    LM_PASS_TEXTURE_LIGHTMAP(LM_OPS0_TEXTURE, "Modulate2x")                                                  \
    "    }\n"
#define LM_T2_L2                                                                                             \
    "    pass P0 {\n"                                                                                        \
    "        PixelShader = NULL;\n" LM_VS_CONSTANTS_LIGHTS LM_SHADER_STAGE(0, "lightmap", "Linear")          \
    LM_SHADER_STAGE(1, "tex", "None") LM_VS_L2 LM_PASS_TEXTURE_LIGHTMAP(LM_OPS0_TEXTURE_DIFFUSE, "Modulate2x") \
    "    }\n"

// "T3": the texture, then the lightmap page on one stage, multiplied in by
// blending.
#define LM_T3(stage0_ops)                                                                                    \
    "    pass P0 {\n" LM_FIXED_FUNCTION LM_STAGE(0, "lightmap", 0, "Linear") stage0_ops LM_DISABLE_STAGE(1)  \
    LM_BLEND_TRANSPARENT                                                                                     \
    "    }\n"                                                                                                \
    "    pass P1 {\n" LM_FIXED_FUNCTION LM_STAGE(0, "tex", 1, "None")                                        \
    "        ColorOp[0] = SelectArg1;\n"                                                                     \
    "        ColorArg1[0] = Texture;\n"                                                                      \
    "        AlphaOp[0] = SelectArg1;\n"                                                                     \
    "        AlphaArg1[0] = Diffuse;\n" LM_DISABLE_STAGE(1) LM_BLEND_MULTIPLY_2X                             \
    "    }\n"

// "T4": the texture alone.
#define LM_T4(stage0_ops)                                                                                    \
    "    pass P0 {\n" LM_FIXED_FUNCTION LM_STAGE(0, "lightmap", 0, "Linear") stage0_ops LM_DISABLE_STAGE(1)  \
    LM_BLEND_TRANSPARENT                                                                                     \
    "    }\n"

// "T5", black mode: depth only; blending keeps the colour buffer as it is.
#define LM_T5                                                                                                \
    "    pass P0 {\n" LM_FIXED_FUNCTION                                                                      \
    "        ShadeMode = Flat;\n"                                                                            \
    "        ColorOp[0] = SelectArg1;\n"                                                                     \
    "        ColorArg1[0] = Diffuse;\n"                                                                      \
    "        AlphaOp[0] = SelectArg1;\n"                                                                     \
    "        AlphaArg1[0] = Diffuse;\n" LM_DISABLE_STAGE(1)                                                  \
    "        AlphaBlendEnable = True;\n"                                                                     \
    "        SrcBlend = Zero;\n"                                                                             \
    "        DestBlend = One;\n"                                                                             \
    "    }\n"

#define LM_TECHNIQUE(name, body) "technique " name " {\n" body "}\n"

// L2's five techniques under the names they have in an effect.
#define LM_L2_TECHNIQUES(t0, t1, t2, t3, t4)                                                                 \
    LM_TECHNIQUE(t0, LM_T0_L2)                                                                               \
    LM_TECHNIQUE(t1, LM_T1_L2)                                                                               \
    LM_TECHNIQUE(t2, LM_T2_L2)                                                                               \
    LM_TECHNIQUE(t3, LM_T3(LM_OPS0_TEXTURE_DIFFUSE))                                                         \
    LM_TECHNIQUE(t4, LM_T4(LM_OPS0_TEXTURE_DIFFUSE))

// ---- Parallax passes --------------------------------------------------------------

#define LM_PARALLAX_PASS(highlight)                                                                          \
    "    pass P0 {\n" LM_VS_CONSTANTS_EYE                                                                    \
    LM_SHADER_STAGE(0, "lightmap", "Linear")                                                                 \
    LM_SHADER_STAGE(1, "tex", "None")                                                                        \
    LM_SHADER_STAGE(2, "vectors", "None")                                                                    \
    LM_SHADER_STAGE(3, "displace", "Linear")                                                                 \
    LM_SHADER_STAGE(4, "bump", "None") LM_VS_PARALLAX                                                        \
    LM_PS_PARALLAX(highlight) LM_BLEND_TRANSPARENT_INVERSE                                                   \
    "    }\n"

// The overlay lands on the colour pass's own depth.
#define LM_HORIZON_PASS                                                                                      \
    "    pass P1 {\n" LM_VS_CONSTANTS_EYE                                                                    \
    LM_SHADER_STAGE(0, "horizon", "Linear")                                                                  \
    LM_SHADER_STAGE(1, "vectors", "None")                                                                    \
    LM_SHADER_STAGE(2, "displace", "Linear") LM_VS_HORIZON                                                   \
    LM_PS_HORIZON                                                                                            \
    "        ZFunc = LessEqual;\n"                                                                           \
    "        AlphaBlendEnable = True;\n"                                                                     \
    "        SrcBlend = SrcAlpha;\n"                                                                         \
    "        DestBlend = InvSrcAlpha;\n"                                                                     \
    "    }\n"

// ---- The texts --------------------------------------------------------------------

const char r3d_effect_lightmap_bump_1[] =
    LM_PARAMS_L1
    LM_TECHNIQUE("T0", LM_T0_L1)
    LM_TECHNIQUE("T1", LM_T1_L1)
    LM_TECHNIQUE("T2", LM_T2_L1)
    LM_TECHNIQUE("T3", LM_T3(LM_OPS0_TEXTURE))
    LM_TECHNIQUE("T4", LM_T4(LM_OPS0_TEXTURE))
    LM_TECHNIQUE("T5", LM_T5);

const char r3d_effect_lightmap_bump_2[] =
    LM_PARAMS_L1 LM_PARAMS_LIGHTS
    LM_L2_TECHNIQUES("T0", "T1", "T2", "T3", "T4");

// The parallax effect's four parts: the parameters with "T0", "T1", "T2",
// then "T3".."T7".
static const char parallax_t0[] =
    LM_PARAMS_L1 LM_PARAMS_LIGHTS LM_PARAMS_PARALLAX
    LM_TECHNIQUE("T0", LM_PARALLAX_PASS(LM_PS_HIGHLIGHT) LM_HORIZON_PASS);
static const char parallax_t1[] = LM_TECHNIQUE("T1", LM_PARALLAX_PASS("") LM_HORIZON_PASS);
static const char parallax_t2[] = LM_TECHNIQUE("T2", LM_PARALLAX_PASS(""));
static const char parallax_t3_t7[] = LM_L2_TECHNIQUES("T3", "T4", "T5", "T6", "T7");

const char *const r3d_effect_parallax_parts[R3D_PARALLAX_PARTS] = {parallax_t0, parallax_t1, parallax_t2,
                                                                   parallax_t3_t7};
