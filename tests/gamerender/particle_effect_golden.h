// The effect texts of the two particle billboard scripts, byte for byte:
// the full-colour script, then the half-colour one.
#pragma once

// Expected output that the script compile test compares as whole strings, so indentation, blank
// lines and the trailing newline inside the raw literals count, and the index must match the
// test's script order. Both shaders take a corner sign (v7) times an extent (v8), spread it along
// tangent and binormal, multiply by scale and add it after the WORLD transform but before
// VIEWPROJ, so WORLD never turns the sprite. Texture coordinates are 0.5 + 0.48 * sign: corner -1
// gives 0.02 and +1 gives 0.98. The texts differ only in the oD0 line, where the second multiplies
// the vertex colour, alpha included, by c0.x = 0.5.
static const char *const particle_effect_golden[2] = {
    R"golden(TEXTURE tex;
MATRIX WORLD;
MATRIX VIEWPROJ;
VECTOR tangent;
VECTOR binormal;
VECTOR scale;

TECHNIQUE T0
{
  
  PASS P0
  {
    Texture[0] = <tex>;
    AlphaOp[0] = Modulate;
    AlphaOp[1] = Disable;
    AlphaOp[2] = Disable;
    AlphaOp[3] = Disable;
    AlphaArg1[0] = Texture;
    AlphaArg2[0] = Diffuse;
    ColorOp[0] = Modulate;
    ColorOp[1] = Disable;
    ColorOp[2] = Disable;
    ColorOp[3] = Disable;
    ColorArg1[0] = Texture;
    ColorArg2[0] = Diffuse;
    TexCoordIndex[0] = 0;
    TexCoordIndex[1] = 1;
    ShadeMode = Gouraud;
    CullMode = Ccw;
    
    
    VertexShaderConstant1[0] = { 0.50000000f,0.50000000f,0.00000000f,0.00000000f };
    VertexShaderConstant1[1] = { 0.47999999f,0.47999999f,0.00000000f,0.00000000f };
    VertexShaderConstant1[2] = { 1.00000000f,1.00000000f,1.00000000f,1.00000000f };
    VertexShaderConstant4[3] = <WORLD>;
    VertexShaderConstant4[7] = <VIEWPROJ>;
    VertexShaderConstant1[11] = <tangent>;
    VertexShaderConstant1[12] = <binormal>;
    VertexShaderConstant1[13] = <scale>;
    VertexShaderConstant1[14] = { 3.14159274f,0.15915494f,6.28318548f,4.71238899f };
    VertexShaderConstant1[15] = { 0.00000000f,1.57079637f,1.00000000f,3.14159274f };
    VertexShaderConstant1[16] = { 0.16666667f,0.00833333f,0.00019841f,0.50000000f };
    VertexShaderConstant1[17] = { 0.33333334f,0.13333334f,0.05396825f,0.10000000f };
    VertexShaderConstant1[18] = { -0.33333334f,0.20000000f,-0.14285715f,0.25000000f };
    
    VertexShader =
    decl
    {
    }
    asm
    {
      vs.1.1
      dcl_position v0
      dcl_color0 v5
      dcl_texcoord0 v7
      dcl_texcoord1 v8
      m4x4 r0,v0,c3
      mov r1,v8
      mul r2.xy,v7.xy,r1.xy
      mul r3,r2.xxxx,c11
      mul r4,r2.yyyy,c12
      add r3,r3,r4
      mul r3,c13,r3
      add r0,r0,r3
      m4x4 oPos,r0,c7
      mov oD0,v5
      mov r6.xy,c0.xy
      mul r5.xy,c1.xy,v7.xy
      add r6.xy,r6,r5
      mov oT0.xy,r6
    };
    
    
  }
}

)golden",
    R"golden(TEXTURE tex;
MATRIX WORLD;
MATRIX VIEWPROJ;
VECTOR tangent;
VECTOR binormal;
VECTOR scale;

TECHNIQUE T0
{
  
  PASS P0
  {
    Texture[0] = <tex>;
    AlphaOp[0] = Modulate;
    AlphaOp[1] = Disable;
    AlphaOp[2] = Disable;
    AlphaOp[3] = Disable;
    AlphaArg1[0] = Texture;
    AlphaArg2[0] = Diffuse;
    ColorOp[0] = Modulate;
    ColorOp[1] = Disable;
    ColorOp[2] = Disable;
    ColorOp[3] = Disable;
    ColorArg1[0] = Texture;
    ColorArg2[0] = Diffuse;
    TexCoordIndex[0] = 0;
    TexCoordIndex[1] = 1;
    ShadeMode = Gouraud;
    CullMode = Ccw;
    
    
    VertexShaderConstant1[0] = { 0.50000000f,0.50000000f,0.00000000f,0.00000000f };
    VertexShaderConstant1[1] = { 0.47999999f,0.47999999f,0.00000000f,0.00000000f };
    VertexShaderConstant1[2] = { 1.00000000f,1.00000000f,1.00000000f,1.00000000f };
    VertexShaderConstant4[3] = <WORLD>;
    VertexShaderConstant4[7] = <VIEWPROJ>;
    VertexShaderConstant1[11] = <tangent>;
    VertexShaderConstant1[12] = <binormal>;
    VertexShaderConstant1[13] = <scale>;
    VertexShaderConstant1[14] = { 3.14159274f,0.15915494f,6.28318548f,4.71238899f };
    VertexShaderConstant1[15] = { 0.00000000f,1.57079637f,1.00000000f,3.14159274f };
    VertexShaderConstant1[16] = { 0.16666667f,0.00833333f,0.00019841f,0.50000000f };
    VertexShaderConstant1[17] = { 0.33333334f,0.13333334f,0.05396825f,0.10000000f };
    VertexShaderConstant1[18] = { -0.33333334f,0.20000000f,-0.14285715f,0.25000000f };
    
    VertexShader =
    decl
    {
    }
    asm
    {
      vs.1.1
      dcl_position v0
      dcl_color0 v5
      dcl_texcoord0 v7
      dcl_texcoord1 v8
      m4x4 r0,v0,c3
      mov r1,v8
      mul r2.xy,v7.xy,r1.xy
      mul r3,r2.xxxx,c11
      mul r4,r2.yyyy,c12
      add r3,r3,r4
      mul r3,c13,r3
      add r0,r0,r3
      m4x4 oPos,r0,c7
      mul oD0,c0.xxxx,v5
      mov r6.xy,c0.xy
      mul r5.xy,c1.xy,v7.xy
      add r6.xy,r6,r5
      mov oT0.xy,r6
    };
    
    
  }
}

)golden",
};
