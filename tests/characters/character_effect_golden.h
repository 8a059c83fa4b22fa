// The effect texts the ten shared character effects compile into on a device
// with pixel shader 1.4 (the first technique of every text), byte for byte.
#pragma once

// Holds the expected effect texts, indexed by slot from 0 to 9. They are raw strings, so trailing
// spaces, blank lines and the last newline are part of the comparison, and an editor that trims
// whitespace would break it. Constant registers are numbered in sequence, so adding or removing a
// parameter shifts later ones and the shader code using them: Interpolant is c22 in slot 1 but c19
// in slot 3, which has no second light. Slots 1, 2, 3 and 5 use a pixel shader, the others texture
// stages. Slots 1 and 2, like 8 and 9, differ only in blending.
static const char *const character_effect_golden[] = {
    // slot 0
    R"golden(TEXTURE Tex;
TEXTURE Phong;
MATRIX LIGHT;
MATRIX WORLD;
MATRIX VIEWPROJ;
VECTOR Camera;
VECTOR Color;

TECHNIQUE T0
{
  
  PASS P0
  {
    Texture[0] = <Tex>;
    AlphaOp[0] = Disable;
    AlphaOp[1] = Disable;
    ColorOp[0] = Modulate;
    ColorOp[1] = Disable;
    ColorArg1[0] = Texture;
    ColorArg2[0] = Diffuse;
    TexCoordIndex[0] = 0;
    AlphaBlendEnable = True;
    SrcBlend = DestColor;
    DestBlend = Zero;
    ZEnable = True;
    ZWriteEnable = True;
    ShadeMode = Gouraud;
    
    
    VertexShaderConstant1[0] = { 0.00000000f,0.00000000f,0.00000000f,0.00000000f };
    VertexShaderConstant1[1] = { 1.00000000f,1.00000000f,1.00000000f,1.00000000f };
    VertexShaderConstant1[2] = { 0.07500000f,0.07500000f,0.07500000f,0.00000000f };
    VertexShaderConstant1[3] = { 2.00000000f,2.00000000f,2.00000000f,2.00000000f };
    VertexShaderConstant1[4] = { 0.50000000f,0.50000000f,0.50000000f,0.00000000f };
    VertexShaderConstant1[5] = { 0.50000000f,-0.50000000f,0.00000000f,0.00000000f };
    VertexShaderConstant1[6] = { 0.00000000f,-1.00000000f,0.00000000f,0.00000000f };
    VertexShaderConstant4[7] = <LIGHT>;
    VertexShaderConstant4[11] = <WORLD>;
    VertexShaderConstant4[15] = <VIEWPROJ>;
    VertexShaderConstant1[19] = <Camera>;
    VertexShaderConstant1[20] = <Color>;
    VertexShaderConstant1[21] = { 3.14159274f,0.15915494f,6.28318548f,4.71238899f };
    VertexShaderConstant1[22] = { 0.00000000f,1.57079637f,1.00000000f,3.14159274f };
    VertexShaderConstant1[23] = { 0.16666667f,0.00833333f,0.00019841f,0.50000000f };
    VertexShaderConstant1[24] = { 0.33333334f,0.13333334f,0.05396825f,0.10000000f };
    VertexShaderConstant1[25] = { -0.33333334f,0.20000000f,-0.14285715f,0.25000000f };
    
    VertexShader =
    decl
    {
    }
    asm
    {
      vs.1.1
      dcl_position v0
      dcl_normal v3
      dcl_texcoord0 v7
      m4x4 r0,v0,c11
      m3x3 r1.xyz,v3,c11
      mov r1.w,c22.x
      m3x3 r2.xyz,r1,c15
      mov r2.w,c22.x
      m4x4 oPos,r0,c15
      mul r3.x,c4.x,r2.z
      max r3.x,c0.x,r3.x
      sub r3.x,c1.x,r3.x
      mul r3,c20,r3.xxxx
      sub r3,r3,c2
      max oD0,r3,c0
      mov oT0.xy,v7.xy
    };
    
    
  }
  
  PASS P1
  {
    Texture[0] = <Phong>;
    AlphaOp[0] = Disable;
    AlphaOp[1] = Disable;
    ColorOp[0] = SelectArg1;
    ColorOp[1] = Disable;
    ColorArg1[0] = Texture;
    ColorArg2[0] = Diffuse;
    TexCoordIndex[0] = 0;
    AlphaBlendEnable = True;
    SrcBlend = One;
    DestBlend = One;
    ZEnable = True;
    ZWriteEnable = False;
    ShadeMode = Gouraud;
    
    
    VertexShaderConstant1[0] = { 0.00000000f,0.00000000f,0.00000000f,0.00000000f };
    VertexShaderConstant1[1] = { 1.00000000f,1.00000000f,1.00000000f,1.00000000f };
    VertexShaderConstant1[2] = { 0.07500000f,0.07500000f,0.07500000f,0.00000000f };
    VertexShaderConstant1[3] = { 2.00000000f,2.00000000f,2.00000000f,2.00000000f };
    VertexShaderConstant1[4] = { 0.50000000f,0.50000000f,0.50000000f,0.00000000f };
    VertexShaderConstant1[5] = { 0.50000000f,-0.50000000f,0.00000000f,0.00000000f };
    VertexShaderConstant1[6] = { 0.00000000f,-1.00000000f,0.00000000f,0.00000000f };
    VertexShaderConstant4[7] = <LIGHT>;
    VertexShaderConstant4[11] = <WORLD>;
    VertexShaderConstant4[15] = <VIEWPROJ>;
    VertexShaderConstant1[19] = <Camera>;
    VertexShaderConstant1[20] = <Color>;
    VertexShaderConstant1[21] = { 3.14159274f,0.15915494f,6.28318548f,4.71238899f };
    VertexShaderConstant1[22] = { 0.00000000f,1.57079637f,1.00000000f,3.14159274f };
    VertexShaderConstant1[23] = { 0.16666667f,0.00833333f,0.00019841f,0.50000000f };
    VertexShaderConstant1[24] = { 0.33333334f,0.13333334f,0.05396825f,0.10000000f };
    VertexShaderConstant1[25] = { -0.33333334f,0.20000000f,-0.14285715f,0.25000000f };
    
    VertexShader =
    decl
    {
    }
    asm
    {
      vs.1.1
      dcl_position v0
      dcl_normal v3
      dcl_texcoord0 v7
      m4x4 r0,v0,c11
      m3x3 r1.xyz,v3,c11
      mov r1.w,c22.x
      m3x3 r2.xyz,r1,c15
      mov r2.w,c22.x
      m4x4 oPos,r0,c15
      mul r3.x,c4.x,r2.z
      max r3.x,c0.x,r3.x
      sub r3.x,c1.x,r3.x
      mul r3,c20,r3.xxxx
      sub r3,r3,c2
      max oD0,r3,c0
      sub r4,r0,c19
      dp3 r7,r4,r4
      rsq r7,r7.w
      mul r4,r4,r7
      dp3 r5.x,r1,r4
      add r6,r1,r1
      mul r5,r5.xxxx,r6
      sub r3,r5,r4
      dp3 r7,r3,r3
      rsq r7,r7.w
      mul r3,r3,r7
      m3x3 r7.xyz,r3,c7
      mov r7.w,c22.x
      mov r3,r7
      mul r3.xy,c4.xy,r3.xy
      sub oT0.xy,c4.xy,r3.xy
    };
    
    
  }
}

)golden",
    // slot 1
    R"golden(TEXTURE Tex;
TEXTURE Bump;
MATRIX WORLD;
MATRIX VIEWPROJ;
VECTOR Ambient;
VECTOR Camera;
VECTOR Light;
VECTOR Color;
VECTOR Attenuation;
VECTOR Light2;
VECTOR Color2;
VECTOR Attenuation2;
VECTOR Interpolant;

TECHNIQUE T0
{
  
  PASS P0
  {
    Texture[0] = <Tex>;
    Texture[1] = <Bump>;
    TexCoordIndex[0] = 0;
    AlphaBlendEnable = False;
    ZEnable = True;
    ZWriteEnable = True;
    ShadeMode = Gouraud;
    
    
    VertexShaderConstant1[0] = { 0.00000000f,0.00000000f,0.00000000f,0.00000000f };
    VertexShaderConstant1[1] = { 1.00000000f,1.00000000f,1.00000000f,1.00000000f };
    VertexShaderConstant1[2] = { 0.50000000f,0.50000000f,0.50000000f,0.50000000f };
    VertexShaderConstant1[3] = { 0.00000000f,-1.00000000f,0.00000000f,0.00000000f };
    VertexShaderConstant1[4] = { 1.00000000f,0.00000000f,0.00000000f,0.00000000f };
    VertexShaderConstant1[5] = { 0.89999998f,0.89999998f,0.89999998f,0.89999998f };
    VertexShaderConstant4[6] = <WORLD>;
    VertexShaderConstant4[10] = <VIEWPROJ>;
    VertexShaderConstant1[14] = <Ambient>;
    VertexShaderConstant1[15] = <Camera>;
    VertexShaderConstant1[16] = <Light>;
    VertexShaderConstant1[17] = <Color>;
    VertexShaderConstant1[18] = <Attenuation>;
    VertexShaderConstant1[19] = <Light2>;
    VertexShaderConstant1[20] = <Color2>;
    VertexShaderConstant1[21] = <Attenuation2>;
    VertexShaderConstant1[22] = <Interpolant>;
    VertexShaderConstant1[23] = { 3.14159274f,0.15915494f,6.28318548f,4.71238899f };
    VertexShaderConstant1[24] = { 0.00000000f,1.57079637f,1.00000000f,3.14159274f };
    VertexShaderConstant1[25] = { 0.16666667f,0.00833333f,0.00019841f,0.50000000f };
    VertexShaderConstant1[26] = { 0.33333334f,0.13333334f,0.05396825f,0.10000000f };
    VertexShaderConstant1[27] = { -0.33333334f,0.20000000f,-0.14285715f,0.25000000f };
    
    VertexShader =
    decl
    {
    }
    asm
    {
      vs.1.1
      dcl_position0 v0
      dcl_position1 v1
      dcl_normal0 v3
      dcl_normal1 v4
      dcl_texcoord v7
      mov r0,c22
      sub r0,c1,r0
      mul r3,v0,r0.x
      mad r3,v1,c22.x,r3
      m4x4 r1,r3,c6
      mul r3.xyz,v3,r0.x
      mad r3.xyz,v4,c22.x,r3
      m3x3 r2.xyz,r3,c6
      mov r2.w,c24.x
      dp3 r3,r2,r2
      rsq r3,r3.w
      mul r2,r2,r3
      m4x4 oPos,r1,c10
      sub r3,c16,r1
      dp3 r6,r3,r3
      rsq r6,r6.w
      rcp r4,r6.w
      dp3 r6,r3,r3
      rsq r6,r6.w
      mul r3,r3,r6
      mov r7,c1
      mul r6,r4,c18
      sub r7,r7,r6
      mov r4,r7
      max r4,r4,c0
      dp3 r6,r3,r2
      max r6,r6,c0
      mov r3,r6
      mul r6,r4,r3
      mul r5,c17,r6
      sub r3,c19,r1
      dp3 r6,r3,r3
      rsq r6,r6.w
      rcp r4,r6.w
      dp3 r6,r3,r3
      rsq r6,r6.w
      mul r3,r3,r6
      mov r7,c1
      mul r6,r4,c21
      sub r7,r7,r6
      mov r4,r7
      max r4,r4,c0
      dp3 r6,r3,r2
      max r6,r6,c0
      mov r3,r6
      mov r7,r5
      mul r8,r4,r3
      mul r6,c20,r8
      add r7,r7,r6
      mov r5,r7
      add oD0,c14,r5
      sub r3,c19,r1
      dp3 r6,r3,r3
      rsq r6,r6.w
      mul r3,r3,r6
      dp3 r7,c3,r2
      mad r6,-r7,r2,c3
      dp3 r8,r6,r6
      rsq r8,r8.w
      mul r4,r6,r8
      mov r5,c0
      dp3 r5.x,r3,r4
      mul r7,r2.yzxw,r4.zxyw
      mad r6,-r2.zxyw,r4.yzxw,r7
      mov r4,r6
      dp3 r5.y,r3,r4
      dp3 r5.z,r3,r2
      mov r7,c2
      mul r6,c2,r5
      add r7,r7,r6
      mov oD1,r7
      mov oT0,v7
      sub r3,c16,r1
      dp3 r6,r3,r3
      rsq r6,r6.w
      mul r3,r3,r6
      dp3 r7,c3,r2
      mad r6,-r7,r2,c3
      dp3 r8,r6,r6
      rsq r8,r8.w
      mul r4,r6,r8
      mov r5,c0
      dp3 r5.x,r3,r4
      mul r7,r2.yzxw,r4.zxyw
      mad r6,-r2.zxyw,r4.yzxw,r7
      mov r4,r6
      dp3 r5.y,r3,r4
      dp3 r5.z,r3,r2
      mov r7,c2
      mul r6,c2,r5
      add r7,r7,r6
      mov oT1,r7
    };
    
    PixelShader =
    asm
    {
      ps.1.4
      
      def  c0, 0.50000000,0.50000000,0.50000000,0.50000000
      
      texld r0,t0
      texld r1,t0
      texcrd r2.rgb,t1
      dp3 r2,r1_bx2,r2_bx2
      dp3 r3,r1_bx2,v1_bx2
      add r2,r2,r3
      sub r3,r2,c0
      cmp r2,r3,r2,c0
      mul r0,r0,v0
      mul_x2 r0,r0,r2
    };
    
  }
}

)golden",
    // slot 2
    R"golden(TEXTURE Tex;
TEXTURE Bump;
MATRIX WORLD;
MATRIX VIEWPROJ;
VECTOR Ambient;
VECTOR Camera;
VECTOR Light;
VECTOR Color;
VECTOR Attenuation;
VECTOR Light2;
VECTOR Color2;
VECTOR Attenuation2;
VECTOR Interpolant;

TECHNIQUE T0
{
  
  PASS P0
  {
    Texture[0] = <Tex>;
    Texture[1] = <Bump>;
    TexCoordIndex[0] = 0;
    AlphaBlendEnable = True;
    SrcBlend = One;
    DestBlend = One;
    ZEnable = True;
    ZWriteEnable = True;
    ShadeMode = Gouraud;
    
    
    VertexShaderConstant1[0] = { 0.00000000f,0.00000000f,0.00000000f,0.00000000f };
    VertexShaderConstant1[1] = { 1.00000000f,1.00000000f,1.00000000f,1.00000000f };
    VertexShaderConstant1[2] = { 0.50000000f,0.50000000f,0.50000000f,0.50000000f };
    VertexShaderConstant1[3] = { 0.00000000f,-1.00000000f,0.00000000f,0.00000000f };
    VertexShaderConstant1[4] = { 1.00000000f,0.00000000f,0.00000000f,0.00000000f };
    VertexShaderConstant1[5] = { 0.89999998f,0.89999998f,0.89999998f,0.89999998f };
    VertexShaderConstant4[6] = <WORLD>;
    VertexShaderConstant4[10] = <VIEWPROJ>;
    VertexShaderConstant1[14] = <Ambient>;
    VertexShaderConstant1[15] = <Camera>;
    VertexShaderConstant1[16] = <Light>;
    VertexShaderConstant1[17] = <Color>;
    VertexShaderConstant1[18] = <Attenuation>;
    VertexShaderConstant1[19] = <Light2>;
    VertexShaderConstant1[20] = <Color2>;
    VertexShaderConstant1[21] = <Attenuation2>;
    VertexShaderConstant1[22] = <Interpolant>;
    VertexShaderConstant1[23] = { 3.14159274f,0.15915494f,6.28318548f,4.71238899f };
    VertexShaderConstant1[24] = { 0.00000000f,1.57079637f,1.00000000f,3.14159274f };
    VertexShaderConstant1[25] = { 0.16666667f,0.00833333f,0.00019841f,0.50000000f };
    VertexShaderConstant1[26] = { 0.33333334f,0.13333334f,0.05396825f,0.10000000f };
    VertexShaderConstant1[27] = { -0.33333334f,0.20000000f,-0.14285715f,0.25000000f };
    
    VertexShader =
    decl
    {
    }
    asm
    {
      vs.1.1
      dcl_position0 v0
      dcl_position1 v1
      dcl_normal0 v3
      dcl_normal1 v4
      dcl_texcoord v7
      mov r0,c22
      sub r0,c1,r0
      mul r3,v0,r0.x
      mad r3,v1,c22.x,r3
      m4x4 r1,r3,c6
      mul r3.xyz,v3,r0.x
      mad r3.xyz,v4,c22.x,r3
      m3x3 r2.xyz,r3,c6
      mov r2.w,c24.x
      dp3 r3,r2,r2
      rsq r3,r3.w
      mul r2,r2,r3
      m4x4 oPos,r1,c10
      sub r3,c16,r1
      dp3 r6,r3,r3
      rsq r6,r6.w
      rcp r4,r6.w
      dp3 r6,r3,r3
      rsq r6,r6.w
      mul r3,r3,r6
      mov r7,c1
      mul r6,r4,c18
      sub r7,r7,r6
      mov r4,r7
      max r4,r4,c0
      dp3 r6,r3,r2
      max r6,r6,c0
      mov r3,r6
      mul r6,r4,r3
      mul r5,c17,r6
      sub r3,c19,r1
      dp3 r6,r3,r3
      rsq r6,r6.w
      rcp r4,r6.w
      dp3 r6,r3,r3
      rsq r6,r6.w
      mul r3,r3,r6
      mov r7,c1
      mul r6,r4,c21
      sub r7,r7,r6
      mov r4,r7
      max r4,r4,c0
      dp3 r6,r3,r2
      max r6,r6,c0
      mov r3,r6
      mov r7,r5
      mul r8,r4,r3
      mul r6,c20,r8
      add r7,r7,r6
      mov r5,r7
      add oD0,c14,r5
      sub r3,c19,r1
      dp3 r6,r3,r3
      rsq r6,r6.w
      mul r3,r3,r6
      dp3 r7,c3,r2
      mad r6,-r7,r2,c3
      dp3 r8,r6,r6
      rsq r8,r8.w
      mul r4,r6,r8
      mov r5,c0
      dp3 r5.x,r3,r4
      mul r7,r2.yzxw,r4.zxyw
      mad r6,-r2.zxyw,r4.yzxw,r7
      mov r4,r6
      dp3 r5.y,r3,r4
      dp3 r5.z,r3,r2
      mov r7,c2
      mul r6,c2,r5
      add r7,r7,r6
      mov oD1,r7
      mov oT0,v7
      sub r3,c16,r1
      dp3 r6,r3,r3
      rsq r6,r6.w
      mul r3,r3,r6
      dp3 r7,c3,r2
      mad r6,-r7,r2,c3
      dp3 r8,r6,r6
      rsq r8,r8.w
      mul r4,r6,r8
      mov r5,c0
      dp3 r5.x,r3,r4
      mul r7,r2.yzxw,r4.zxyw
      mad r6,-r2.zxyw,r4.yzxw,r7
      mov r4,r6
      dp3 r5.y,r3,r4
      dp3 r5.z,r3,r2
      mov r7,c2
      mul r6,c2,r5
      add r7,r7,r6
      mov oT1,r7
    };
    
    PixelShader =
    asm
    {
      ps.1.4
      
      def  c0, 0.50000000,0.50000000,0.50000000,0.50000000
      
      texld r0,t0
      texld r1,t0
      texcrd r2.rgb,t1
      dp3 r2,r1_bx2,r2_bx2
      dp3 r3,r1_bx2,v1_bx2
      add r2,r2,r3
      sub r3,r2,c0
      cmp r2,r3,r2,c0
      mul r0,r0,v0
      mul_x2 r0,r0,r2
    };
    
  }
}

)golden",
    // slot 3
    R"golden(TEXTURE Tex;
TEXTURE Bump;
MATRIX WORLD;
MATRIX VIEWPROJ;
VECTOR Ambient;
VECTOR Camera;
VECTOR Light;
VECTOR Color;
VECTOR Attenuation;
VECTOR Interpolant;

TECHNIQUE T0
{
  
  PASS P0
  {
    Texture[0] = <Tex>;
    Texture[1] = <Bump>;
    TexCoordIndex[0] = 0;
    AlphaBlendEnable = True;
    SrcBlend = One;
    DestBlend = One;
    ZEnable = True;
    ZWriteEnable = True;
    ShadeMode = Gouraud;
    
    
    VertexShaderConstant1[0] = { 0.00000000f,0.00000000f,0.00000000f,0.00000000f };
    VertexShaderConstant1[1] = { 1.00000000f,1.00000000f,1.00000000f,1.00000000f };
    VertexShaderConstant1[2] = { 0.50000000f,0.50000000f,0.50000000f,0.50000000f };
    VertexShaderConstant1[3] = { 0.00000000f,-1.00000000f,0.00000000f,0.00000000f };
    VertexShaderConstant1[4] = { 1.00000000f,0.00000000f,0.00000000f,0.00000000f };
    VertexShaderConstant1[5] = { 0.89999998f,0.89999998f,0.89999998f,0.89999998f };
    VertexShaderConstant4[6] = <WORLD>;
    VertexShaderConstant4[10] = <VIEWPROJ>;
    VertexShaderConstant1[14] = <Ambient>;
    VertexShaderConstant1[15] = <Camera>;
    VertexShaderConstant1[16] = <Light>;
    VertexShaderConstant1[17] = <Color>;
    VertexShaderConstant1[18] = <Attenuation>;
    VertexShaderConstant1[19] = <Interpolant>;
    VertexShaderConstant1[20] = { 3.14159274f,0.15915494f,6.28318548f,4.71238899f };
    VertexShaderConstant1[21] = { 0.00000000f,1.57079637f,1.00000000f,3.14159274f };
    VertexShaderConstant1[22] = { 0.16666667f,0.00833333f,0.00019841f,0.50000000f };
    VertexShaderConstant1[23] = { 0.33333334f,0.13333334f,0.05396825f,0.10000000f };
    VertexShaderConstant1[24] = { -0.33333334f,0.20000000f,-0.14285715f,0.25000000f };
    
    VertexShader =
    decl
    {
    }
    asm
    {
      vs.1.1
      dcl_position0 v0
      dcl_position1 v1
      dcl_normal0 v3
      dcl_normal1 v4
      dcl_texcoord v7
      mov r0,c19
      sub r0,c1,r0
      mul r3,v0,r0.x
      mad r3,v1,c19.x,r3
      m4x4 r1,r3,c6
      mul r3.xyz,v3,r0.x
      mad r3.xyz,v4,c19.x,r3
      m3x3 r2.xyz,r3,c6
      mov r2.w,c21.x
      dp3 r3,r2,r2
      rsq r3,r3.w
      mul r2,r2,r3
      m4x4 oPos,r1,c10
      sub r3,c16,r1
      dp3 r6,r3,r3
      rsq r6,r6.w
      rcp r4,r6.w
      dp3 r6,r3,r3
      rsq r6,r6.w
      mul r3,r3,r6
      mov r7,c1
      mul r6,r4,c18
      sub r7,r7,r6
      mov r4,r7
      max r4,r4,c0
      dp3 r6,r3,r2
      max r6,r6,c0
      mov r3,r6
      mul r6,r4,r3
      mul r5,c17,r6
      add oD0,c14,r5
      mov oT0,v7
      sub r3,c16,r1
      dp3 r6,r3,r3
      rsq r6,r6.w
      mul r3,r3,r6
      dp3 r7,c3,r2
      mad r6,-r7,r2,c3
      dp3 r8,r6,r6
      rsq r8,r8.w
      mul r4,r6,r8
      mov r5,c0
      dp3 r5.x,r3,r4
      mul r7,r2.yzxw,r4.zxyw
      mad r6,-r2.zxyw,r4.yzxw,r7
      mov r4,r6
      dp3 r5.y,r3,r4
      dp3 r5.z,r3,r2
      mov r7,c2
      mul r6,c2,r5
      add r7,r7,r6
      mov oT1,r7
    };
    
    PixelShader =
    asm
    {
      ps.1.4
      
      
      texld r0,t0
      texld r1,t0
      texcrd r2.rgb,t1
      dp3 r2,r1_bx2,r2_bx2
      mul r0,r0,v0
      mul_x2 r0,r0,r2
    };
    
  }
}

)golden",
    // slot 4
    R"golden(TEXTURE Tex;
TEXTURE Alpha;
MATRIX WORLD;
MATRIX VIEWPROJ;
VECTOR Ambient;
VECTOR Light;
VECTOR Color;
VECTOR Attenuation;
VECTOR Light2;
VECTOR Color2;
VECTOR Attenuation2;
VECTOR Interpolant;

TECHNIQUE T0
{
  
  PASS P0
  {
    Texture[0] = <Tex>;
    Texture[1] = <Alpha>;
    AlphaOp[0] = SelectArg1;
    AlphaOp[1] = SelectArg1;
    AlphaOp[2] = Disable;
    AlphaArg1[0] = Diffuse;
    AlphaArg1[1] = Texture;
    ColorOp[0] = Modulate2x;
    ColorOp[1] = SelectArg1;
    ColorOp[2] = Disable;
    ColorArg1[0] = Texture;
    ColorArg1[1] = Current;
    ColorArg2[0] = Diffuse;
    ColorArg2[1] = Diffuse;
    TexCoordIndex[0] = 0;
    TexCoordIndex[1] = 1;
    AlphaBlendEnable = True;
    SrcBlend = SrcAlpha;
    DestBlend = InvSrcAlpha;
    ZEnable = True;
    ZWriteEnable = False;
    ShadeMode = Gouraud;
    
    
    VertexShaderConstant1[0] = { 0.00000000f,0.00000000f,0.00000000f,0.00000000f };
    VertexShaderConstant1[1] = { 1.00000000f,1.00000000f,1.00000000f,1.00000000f };
    VertexShaderConstant1[2] = { 0.50000000f,0.50000000f,0.50000000f,0.50000000f };
    VertexShaderConstant1[3] = { 0.00000000f,-1.00000000f,0.00000000f,0.00000000f };
    VertexShaderConstant1[4] = { 4.00000000f,4.00000000f,1.00000000f,1.00000000f };
    VertexShaderConstant4[5] = <WORLD>;
    VertexShaderConstant4[9] = <VIEWPROJ>;
    VertexShaderConstant1[13] = <Ambient>;
    VertexShaderConstant1[14] = <Light>;
    VertexShaderConstant1[15] = <Color>;
    VertexShaderConstant1[16] = <Attenuation>;
    VertexShaderConstant1[17] = <Light2>;
    VertexShaderConstant1[18] = <Color2>;
    VertexShaderConstant1[19] = <Attenuation2>;
    VertexShaderConstant1[20] = <Interpolant>;
    VertexShaderConstant1[21] = { 3.14159274f,0.15915494f,6.28318548f,4.71238899f };
    VertexShaderConstant1[22] = { 0.00000000f,1.57079637f,1.00000000f,3.14159274f };
    VertexShaderConstant1[23] = { 0.16666667f,0.00833333f,0.00019841f,0.50000000f };
    VertexShaderConstant1[24] = { 0.33333334f,0.13333334f,0.05396825f,0.10000000f };
    VertexShaderConstant1[25] = { -0.33333334f,0.20000000f,-0.14285715f,0.25000000f };
    
    VertexShader =
    decl
    {
    }
    asm
    {
      vs.1.1
      dcl_position0 v0
      dcl_position1 v1
      dcl_normal0 v3
      dcl_normal1 v4
      dcl_texcoord v7
      mov r0,c20
      sub r0,c1,r0
      mul r3,v0,r0.x
      mad r3,v1,c20.x,r3
      m4x4 r1,r3,c5
      mul r3.xyz,v3,r0.x
      mad r3.xyz,v4,c20.x,r3
      m3x3 r2.xyz,r3,c5
      mov r2.w,c22.x
      dp3 r3,r2,r2
      rsq r3,r3.w
      mul r2,r2,r3
      m4x4 oPos,r1,c9
      sub r3,c14,r1
      dp3 r6,r3,r3
      rsq r6,r6.w
      rcp r4,r6.w
      dp3 r6,r3,r3
      rsq r6,r6.w
      mul r3,r3,r6
      mov r7,c1
      mul r6,r4,c16
      sub r7,r7,r6
      mov r4,r7
      max r4,r4,c0
      dp3 r6,r3,r2
      max r6,r6,c0
      mov r3,r6
      mul r6,r4,r3
      mul r5,c15,r6
      sub r3,c17,r1
      dp3 r6,r3,r3
      rsq r6,r6.w
      rcp r4,r6.w
      dp3 r6,r3,r3
      rsq r6,r6.w
      mul r3,r3,r6
      mov r7,c1
      mul r6,r4,c19
      sub r7,r7,r6
      mov r4,r7
      max r4,r4,c0
      dp3 r6,r3,r2
      max r6,r6,c0
      mov r3,r6
      mov r7,r5
      mul r8,r4,r3
      mul r6,c18,r8
      add r7,r7,r6
      mov r5,r7
      add oD0,c13,r5
      mov oT0,v7
      mul oT1,v7,c4
    };
    
    
  }
}

)golden",
    // slot 5
    R"golden(TEXTURE Tex;
TEXTURE Bump;
MATRIX WORLD;
MATRIX VIEWPROJ;
VECTOR Ambient;
VECTOR Camera;
VECTOR Light;
VECTOR Color;
VECTOR Attenuation;
VECTOR Light2;
VECTOR Color2;
VECTOR Attenuation2;
VECTOR Interpolant;

TECHNIQUE T0
{
  
  PASS P0
  {
    Texture[0] = <Tex>;
    Texture[1] = <Bump>;
    TexCoordIndex[0] = 0;
    AlphaBlendEnable = False;
    ZEnable = True;
    ZWriteEnable = True;
    ShadeMode = Gouraud;
    
    
    VertexShaderConstant1[0] = { 0.00000000f,0.00000000f,0.00000000f,0.00000000f };
    VertexShaderConstant1[1] = { 1.00000000f,1.00000000f,1.00000000f,1.00000000f };
    VertexShaderConstant1[2] = { 0.50000000f,0.50000000f,0.50000000f,0.50000000f };
    VertexShaderConstant1[3] = { 0.00000000f,-1.00000000f,0.00000000f,0.00000000f };
    VertexShaderConstant1[4] = { 1.00000000f,0.00000000f,0.00000000f,0.00000000f };
    VertexShaderConstant1[5] = { 0.89999998f,0.89999998f,0.89999998f,0.89999998f };
    VertexShaderConstant4[6] = <WORLD>;
    VertexShaderConstant4[10] = <VIEWPROJ>;
    VertexShaderConstant1[14] = <Ambient>;
    VertexShaderConstant1[15] = <Camera>;
    VertexShaderConstant1[16] = <Light>;
    VertexShaderConstant1[17] = <Color>;
    VertexShaderConstant1[18] = <Attenuation>;
    VertexShaderConstant1[19] = <Light2>;
    VertexShaderConstant1[20] = <Color2>;
    VertexShaderConstant1[21] = <Attenuation2>;
    VertexShaderConstant1[22] = <Interpolant>;
    VertexShaderConstant1[23] = { 3.14159274f,0.15915494f,6.28318548f,4.71238899f };
    VertexShaderConstant1[24] = { 0.00000000f,1.57079637f,1.00000000f,3.14159274f };
    VertexShaderConstant1[25] = { 0.16666667f,0.00833333f,0.00019841f,0.50000000f };
    VertexShaderConstant1[26] = { 0.33333334f,0.13333334f,0.05396825f,0.10000000f };
    VertexShaderConstant1[27] = { -0.33333334f,0.20000000f,-0.14285715f,0.25000000f };
    
    VertexShader =
    decl
    {
    }
    asm
    {
      vs.1.1
      dcl_position0 v0
      dcl_position1 v1
      dcl_normal0 v3
      dcl_normal1 v4
      dcl_texcoord v7
      mov r0,c22
      sub r0,c1,r0
      mul r3,v0,r0.x
      mad r3,v1,c22.x,r3
      m4x4 r1,r3,c6
      mul r3.xyz,v3,r0.x
      mad r3.xyz,v4,c22.x,r3
      m3x3 r2.xyz,r3,c6
      mov r2.w,c24.x
      dp3 r3,r2,r2
      rsq r3,r3.w
      mul r2,r2,r3
      m4x4 oPos,r1,c10
      sub r3,c16,r1
      dp3 r6,r3,r3
      rsq r6,r6.w
      rcp r4,r6.w
      dp3 r6,r3,r3
      rsq r6,r6.w
      mul r3,r3,r6
      mov r7,c1
      mul r6,r4,c18
      sub r7,r7,r6
      mov r4,r7
      max r4,r4,c0
      dp3 r6,r3,r2
      max r6,r6,c0
      mov r3,r6
      mul r6,r4,r3
      mul r5,c17,r6
      sub r3,c19,r1
      dp3 r6,r3,r3
      rsq r6,r6.w
      rcp r4,r6.w
      dp3 r6,r3,r3
      rsq r6,r6.w
      mul r3,r3,r6
      mov r7,c1
      mul r6,r4,c21
      sub r7,r7,r6
      mov r4,r7
      max r4,r4,c0
      dp3 r6,r3,r2
      max r6,r6,c0
      mov r3,r6
      mov r7,r5
      mul r8,r4,r3
      mul r6,c20,r8
      add r7,r7,r6
      mov r5,r7
      add oD0,c14,r5
      sub r3,c19,r1
      dp3 r7,r3,r3
      rsq r7,r7.w
      mul r3,r3,r7
      dp3 r6,c3,r2
      max r6,r6,-r6
      sge r6,r6,c5
      dp3 r7,c3,r2
      mad r4,-r7,r2,c3
      dp3 r7,c4,r2
      mad r5,-r7,r2,c4
      sub r5,r5,r4
      mov r8,r4
      mul r7,r6,r5
      add r8,r8,r7
      mov r4,r8
      dp3 r7,r4,r4
      rsq r7,r7.w
      mul r4,r4,r7
      mov r5,c0
      dp3 r5.x,r3,r4
      mul r8,r2.yzxw,r4.zxyw
      mad r7,-r2.zxyw,r4.yzxw,r8
      mov r4,r7
      dp3 r5.y,r3,r4
      dp3 r5.z,r3,r2
      mov r8,c2
      mul r7,c2,r5
      add r8,r8,r7
      mov oD1,r8
      mov oT0,v7
      sub r3,c16,r1
      dp3 r7,r3,r3
      rsq r7,r7.w
      mul r3,r3,r7
      dp3 r6,c3,r2
      max r6,r6,-r6
      sge r6,r6,c5
      dp3 r7,c3,r2
      mad r4,-r7,r2,c3
      dp3 r7,c4,r2
      mad r5,-r7,r2,c4
      sub r5,r5,r4
      mov r8,r4
      mul r7,r6,r5
      add r8,r8,r7
      mov r4,r8
      dp3 r7,r4,r4
      rsq r7,r7.w
      mul r4,r4,r7
      mov r5,c0
      dp3 r5.x,r3,r4
      mul r8,r2.yzxw,r4.zxyw
      mad r7,-r2.zxyw,r4.yzxw,r8
      mov r4,r7
      dp3 r5.y,r3,r4
      dp3 r5.z,r3,r2
      mov r8,c2
      mul r7,c2,r5
      add r8,r8,r7
      mov oT1,r8
    };
    
    PixelShader =
    asm
    {
      ps.1.4
      
      def  c0, 0.50000000,0.50000000,0.50000000,0.50000000
      
      texld r0,t0
      texld r1,t0
      texcrd r2.rgb,t1
      dp3 r2,r1_bx2,r2_bx2
      dp3 r3,r1_bx2,v1_bx2
      add r2,r2,r3
      sub r3,r2,c0
      cmp r2,r3,r2,c0
      mul r0,r0,v0
      mul r0,r0,r2
    };
    
  }
}

)golden",
    // slot 6
    R"golden(TEXTURE Tex;
MATRIX WORLD;
MATRIX VIEWPROJ;
VECTOR Ambient;
VECTOR Light;
VECTOR Color;
VECTOR Attenuation;
VECTOR Light2;
VECTOR Color2;
VECTOR Attenuation2;
VECTOR Interpolant;

TECHNIQUE T0
{
  
  PASS P0
  {
    Texture[0] = <Tex>;
    AlphaOp[0] = Disable;
    AlphaOp[1] = Disable;
    ColorOp[0] = Modulate;
    ColorOp[1] = Disable;
    ColorArg1[0] = Texture;
    ColorArg2[0] = Diffuse;
    TexCoordIndex[0] = 0;
    AlphaBlendEnable = False;
    ZEnable = True;
    ZWriteEnable = True;
    ShadeMode = Gouraud;
    
    
    VertexShaderConstant1[0] = { 0.00000000f,0.00000000f,0.00000000f,0.00000000f };
    VertexShaderConstant1[1] = { 1.00000000f,1.00000000f,1.00000000f,1.00000000f };
    VertexShaderConstant1[2] = { 0.50000000f,0.50000000f,0.50000000f,0.50000000f };
    VertexShaderConstant1[3] = { 0.00000000f,-1.00000000f,0.00000000f,0.00000000f };
    VertexShaderConstant4[4] = <WORLD>;
    VertexShaderConstant4[8] = <VIEWPROJ>;
    VertexShaderConstant1[12] = <Ambient>;
    VertexShaderConstant1[13] = <Light>;
    VertexShaderConstant1[14] = <Color>;
    VertexShaderConstant1[15] = <Attenuation>;
    VertexShaderConstant1[16] = <Light2>;
    VertexShaderConstant1[17] = <Color2>;
    VertexShaderConstant1[18] = <Attenuation2>;
    VertexShaderConstant1[19] = <Interpolant>;
    VertexShaderConstant1[20] = { 3.14159274f,0.15915494f,6.28318548f,4.71238899f };
    VertexShaderConstant1[21] = { 0.00000000f,1.57079637f,1.00000000f,3.14159274f };
    VertexShaderConstant1[22] = { 0.16666667f,0.00833333f,0.00019841f,0.50000000f };
    VertexShaderConstant1[23] = { 0.33333334f,0.13333334f,0.05396825f,0.10000000f };
    VertexShaderConstant1[24] = { -0.33333334f,0.20000000f,-0.14285715f,0.25000000f };
    
    VertexShader =
    decl
    {
    }
    asm
    {
      vs.1.1
      dcl_position0 v0
      dcl_position1 v1
      dcl_normal0 v3
      dcl_normal1 v4
      dcl_texcoord v7
      mov r0,c19
      sub r0,c1,r0
      mul r3,v0,r0.x
      mad r3,v1,c19.x,r3
      m4x4 r1,r3,c4
      mul r3.xyz,v3,r0.x
      mad r3.xyz,v4,c19.x,r3
      m3x3 r2.xyz,r3,c4
      mov r2.w,c21.x
      dp3 r3,r2,r2
      rsq r3,r3.w
      mul r2,r2,r3
      m4x4 oPos,r1,c8
      sub r3,c13,r1
      dp3 r6,r3,r3
      rsq r6,r6.w
      rcp r4,r6.w
      dp3 r6,r3,r3
      rsq r6,r6.w
      mul r3,r3,r6
      mov r7,c1
      mul r6,r4,c15
      sub r7,r7,r6
      mov r4,r7
      max r4,r4,c0
      dp3 r6,r3,r2
      max r6,r6,c0
      mov r3,r6
      mul r6,r4,r3
      mul r5,c14,r6
      sub r3,c16,r1
      dp3 r6,r3,r3
      rsq r6,r6.w
      rcp r4,r6.w
      dp3 r6,r3,r3
      rsq r6,r6.w
      mul r3,r3,r6
      mov r7,c1
      mul r6,r4,c18
      sub r7,r7,r6
      mov r4,r7
      max r4,r4,c0
      dp3 r6,r3,r2
      max r6,r6,c0
      mov r3,r6
      mov r7,r5
      mul r8,r4,r3
      mul r6,c17,r8
      add r7,r7,r6
      mov r5,r7
      add oD0,c12,r5
      mov oT0,v7
    };
    
    
  }
}

)golden",
    // slot 7
    R"golden(TEXTURE Tex;
MATRIX WORLD;
MATRIX VIEWPROJ;
VECTOR Interpolant;

TECHNIQUE T0
{
  
  PASS P0
  {
    Texture[0] = <Tex>;
    AlphaOp[0] = Disable;
    AlphaOp[1] = Disable;
    ColorOp[0] = SelectArg1;
    ColorOp[1] = Disable;
    ColorArg1[0] = Texture;
    ColorArg2[0] = Diffuse;
    TexCoordIndex[0] = 0;
    AlphaBlendEnable = False;
    ZEnable = True;
    ZWriteEnable = True;
    ShadeMode = Gouraud;
    
    
    VertexShaderConstant1[0] = { 0.00000000f,0.00000000f,0.00000000f,0.00000000f };
    VertexShaderConstant1[1] = { 1.00000000f,1.00000000f,1.00000000f,1.00000000f };
    VertexShaderConstant1[2] = { 0.50000000f,0.50000000f,0.50000000f,0.50000000f };
    VertexShaderConstant1[3] = { 0.00000000f,-1.00000000f,0.00000000f,0.00000000f };
    VertexShaderConstant4[4] = <WORLD>;
    VertexShaderConstant4[8] = <VIEWPROJ>;
    VertexShaderConstant1[12] = <Interpolant>;
    VertexShaderConstant1[13] = { 3.14159274f,0.15915494f,6.28318548f,4.71238899f };
    VertexShaderConstant1[14] = { 0.00000000f,1.57079637f,1.00000000f,3.14159274f };
    VertexShaderConstant1[15] = { 0.16666667f,0.00833333f,0.00019841f,0.50000000f };
    VertexShaderConstant1[16] = { 0.33333334f,0.13333334f,0.05396825f,0.10000000f };
    VertexShaderConstant1[17] = { -0.33333334f,0.20000000f,-0.14285715f,0.25000000f };
    
    VertexShader =
    decl
    {
    }
    asm
    {
      vs.1.1
      dcl_position0 v0
      dcl_position1 v1
      dcl_normal0 v3
      dcl_normal1 v4
      dcl_texcoord v7
      mov r0,c12
      sub r0,c1,r0
      mul r3,v0,r0.x
      mad r3,v1,c12.x,r3
      m4x4 r1,r3,c4
      mul r3.xyz,v3,r0.x
      mad r3.xyz,v4,c12.x,r3
      m3x3 r2.xyz,r3,c4
      mov r2.w,c14.x
      dp3 r3,r2,r2
      rsq r3,r3.w
      mul r2,r2,r3
      m4x4 oPos,r1,c8
      mov oT0,v7
    };
    
    
  }
}

)golden",
    // slot 8
    R"golden(MATRIX WORLD;
MATRIX VIEWPROJ;
VECTOR Light;
VECTOR Color;
VECTOR Attenuation;
VECTOR Interpolant;
VECTOR Scale;

TECHNIQUE T0
{
  
  PASS P0
  {
    AlphaOp[0] = Disable;
    AlphaOp[1] = Disable;
    ColorOp[0] = SelectArg1;
    ColorOp[1] = Disable;
    ColorArg1[0] = Diffuse;
    AlphaBlendEnable = True;
    SrcBlend = One;
    DestBlend = One;
    ZEnable = True;
    ZWriteEnable = True;
    ShadeMode = Gouraud;
    
    
    VertexShaderConstant1[0] = { 0.00000000f,0.00000000f,0.00000000f,0.00000000f };
    VertexShaderConstant1[1] = { 1.00000000f,1.00000000f,1.00000000f,1.00000000f };
    VertexShaderConstant1[2] = { 0.50000000f,0.50000000f,0.50000000f,0.50000000f };
    VertexShaderConstant1[3] = { 0.00000000f,-1.00000000f,0.00000000f,0.00000000f };
    VertexShaderConstant4[4] = <WORLD>;
    VertexShaderConstant4[8] = <VIEWPROJ>;
    VertexShaderConstant1[12] = <Light>;
    VertexShaderConstant1[13] = <Color>;
    VertexShaderConstant1[14] = <Attenuation>;
    VertexShaderConstant1[15] = <Interpolant>;
    VertexShaderConstant1[16] = <Scale>;
    VertexShaderConstant1[17] = { 3.14159274f,0.15915494f,6.28318548f,4.71238899f };
    VertexShaderConstant1[18] = { 0.00000000f,1.57079637f,1.00000000f,3.14159274f };
    VertexShaderConstant1[19] = { 0.16666667f,0.00833333f,0.00019841f,0.50000000f };
    VertexShaderConstant1[20] = { 0.33333334f,0.13333334f,0.05396825f,0.10000000f };
    VertexShaderConstant1[21] = { -0.33333334f,0.20000000f,-0.14285715f,0.25000000f };
    
    VertexShader =
    decl
    {
    }
    asm
    {
      vs.1.1
      dcl_position0 v0
      dcl_position1 v1
      dcl_normal0 v3
      dcl_normal1 v4
      dcl_texcoord v7
      mov r0,c15
      sub r0,c1,r0
      mul r3,v0,r0.x
      mad r3,v1,c15.x,r3
      m4x4 r1,r3,c4
      mul r3.xyz,v3,r0.x
      mad r3.xyz,v4,c15.x,r3
      m3x3 r2.xyz,r3,c4
      mov r2.w,c18.x
      dp3 r3,r2,r2
      rsq r3,r3.w
      mul r2,r2,r3
      m4x4 oPos,r1,c8
      sub r3,c12,r1
      dp3 r6,r3,r3
      rsq r6,r6.w
      mul r3,r3,r6
      dp3 r7,c3,r2
      mad r6,-r7,r2,c3
      dp3 r8,r6,r6
      rsq r8,r8.w
      mul r4,r6,r8
      mov r5,c0
      dp3 r5.x,r3,r4
      mul r7,r2.yzxw,r4.zxyw
      mad r6,-r2.zxyw,r4.yzxw,r7
      mov r4,r6
      dp3 r5.y,r3,r4
      dp3 r5.z,r3,r2
      mov r7,c2
      mul r6,c2,r5
      add r7,r7,r6
      mov oD0,r7
    };
    
    
  }
}

)golden",
    // slot 9
    R"golden(MATRIX WORLD;
MATRIX VIEWPROJ;
VECTOR Light;
VECTOR Color;
VECTOR Attenuation;
VECTOR Interpolant;
VECTOR Scale;

TECHNIQUE T0
{
  
  PASS P0
  {
    AlphaOp[0] = Disable;
    AlphaOp[1] = Disable;
    ColorOp[0] = SelectArg1;
    ColorOp[1] = Disable;
    ColorArg1[0] = Diffuse;
    AlphaBlendEnable = False;
    ZEnable = True;
    ZWriteEnable = True;
    ShadeMode = Gouraud;
    
    
    VertexShaderConstant1[0] = { 0.00000000f,0.00000000f,0.00000000f,0.00000000f };
    VertexShaderConstant1[1] = { 1.00000000f,1.00000000f,1.00000000f,1.00000000f };
    VertexShaderConstant1[2] = { 0.50000000f,0.50000000f,0.50000000f,0.50000000f };
    VertexShaderConstant1[3] = { 0.00000000f,-1.00000000f,0.00000000f,0.00000000f };
    VertexShaderConstant4[4] = <WORLD>;
    VertexShaderConstant4[8] = <VIEWPROJ>;
    VertexShaderConstant1[12] = <Light>;
    VertexShaderConstant1[13] = <Color>;
    VertexShaderConstant1[14] = <Attenuation>;
    VertexShaderConstant1[15] = <Interpolant>;
    VertexShaderConstant1[16] = <Scale>;
    VertexShaderConstant1[17] = { 3.14159274f,0.15915494f,6.28318548f,4.71238899f };
    VertexShaderConstant1[18] = { 0.00000000f,1.57079637f,1.00000000f,3.14159274f };
    VertexShaderConstant1[19] = { 0.16666667f,0.00833333f,0.00019841f,0.50000000f };
    VertexShaderConstant1[20] = { 0.33333334f,0.13333334f,0.05396825f,0.10000000f };
    VertexShaderConstant1[21] = { -0.33333334f,0.20000000f,-0.14285715f,0.25000000f };
    
    VertexShader =
    decl
    {
    }
    asm
    {
      vs.1.1
      dcl_position0 v0
      dcl_position1 v1
      dcl_normal0 v3
      dcl_normal1 v4
      dcl_texcoord v7
      mov r0,c15
      sub r0,c1,r0
      mul r3,v0,r0.x
      mad r3,v1,c15.x,r3
      m4x4 r1,r3,c4
      mul r3.xyz,v3,r0.x
      mad r3.xyz,v4,c15.x,r3
      m3x3 r2.xyz,r3,c4
      mov r2.w,c18.x
      dp3 r3,r2,r2
      rsq r3,r3.w
      mul r2,r2,r3
      m4x4 oPos,r1,c8
      sub r3,c12,r1
      dp3 r6,r3,r3
      rsq r6,r6.w
      mul r3,r3,r6
      dp3 r7,c3,r2
      mad r6,-r7,r2,c3
      dp3 r8,r6,r6
      rsq r8,r8.w
      mul r4,r6,r8
      mov r5,c0
      dp3 r5.x,r3,r4
      mul r7,r2.yzxw,r4.zxyw
      mad r6,-r2.zxyw,r4.yzxw,r7
      mov r4,r6
      dp3 r5.y,r3,r4
      dp3 r5.z,r3,r2
      mov r7,c2
      mul r6,c2,r5
      add r7,r7,r6
      mov oD0,r7
    };
    
    
  }
}

)golden",
};
