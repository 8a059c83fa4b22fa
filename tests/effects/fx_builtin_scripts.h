// The effect scripts built into the game whose texts are fixed: the plant
// effects, built-in slots 22, 16, 19, 10, 5, 21 and 23, and the wave surface.
#pragma once

struct FxBuiltinScript {
    const char *name;
    const char *text;
};

#include "scene/scene_builtin_scripts.h"

static const FxBuiltinScript fx_builtin_scripts[] = {
    {"plant_branch", R"([VERTEXFORMAT]
	XYZ NORMAL TEX0
[DEFINES]
	CONST zero;
	CONST one=1.0,1.0,1.0,1.0;
	CONST half=0.5,-0.5,0,0.25;
	CONST PI2=1.57;
	CONST up=0.0,-1.0,0.0;	
	CONST med=0.5,0.5,0.5,0.5;
	TEXTURE Tex;
	TEXTURE Bump;
	MATRIX WORLD;
	MATRIX VIEWPROJ;
	VECTOR Light;
	VECTOR Camera;
	VECTOR Ambient;
	VECTOR Color;
[TECHNIQUE]	All cards
[PASS0]
	[POSITION]
		tPos=iPos*4WORLD;
		N=iNorm*3WORLD;
		u=normalise(Light-tPos);
		oPos=tPos*4VIEWPROJ;
	[DIFFUSE]
		oDiffuse=Ambient+Color*max((u|N),zero);
	[MAPPING0]
		oTexture0=iTexture0;
	[RENDER_STATE]
		ShadeMode				Smooth
		Blend					False
		Texture[0]				Tex
		ColorOp[0]				Modulate
		ColorArg1[0]			Texture 
		ColorArg2[0]			Diffuse
		AlphaOp[0]				Disable
		ColorOp[1]				Disable
		AlphaOp[1]				Disable
		Cull					Ccw
		ZBuffer					True
		ZBufferWrite			True
		TextureCoordinate[0]	TexCoo0
[PASS1]
	[POSITION]
		tPos=iPos*4WORLD;
		N=iNorm*3WORLD;
		oPos=tPos*4VIEWPROJ;
		u=normalise(tPos-Light);
		T=normalise(tgt(up,N));
		B=N^T;
		w=zero;
		w.x=(u|T);
		w.y=(u|B);
		w.z=(u|N);
	[DIFFUSE]
		w=med+w;
		oDiffuse=w;
	[MAPPING0]
		oTexture0=iTexture0;
	[RENDER_STATE]
		ShadeMode				Smooth
		Blend					True
		SrcBlend				DstColor
		DstBlend				One
		Texture[0]				Bump
		ColorOp[0]				Dot3
		ColorArg1[0]			Texture 
		ColorArg2[0]			Diffuse
		AlphaOp[0]				Disable
		ColorOp[1]				Disable
		AlphaOp[1]				Disable
		Cull					Ccw
		ZBuffer					True
		ZBufferWrite			False
		TextureCoordinate[0]	TexCoo0
[END]
)"},
    {"plant_leaf", R"([VERTEXFORMAT]
	XYZ NORMAL TEX0
[DEFINES]
	CONST zero;
	CONST one=1.0,1.0,1.0,1.0;
	CONST half=0.5,-0.5,0,0.25;
	CONST PI2=1.57;
	CONST up=0.0,-1.0,0.0;	
	CONST med=0.5,0.5,0.5,0.5;
	CONST Specular=1.0,1.0,1.0,1.0;
	TEXTURE Tex;
	TEXTURE Bump;
	MATRIX WORLD;
	MATRIX VIEWPROJ;
	VECTOR Light;
	VECTOR Camera;
	VECTOR Ambient;
	VECTOR Color;
[TECHNIQUE]	All cards
[PASS0]
	[POSITION]
		tPos=iPos*4WORLD;
		N=iNorm*3WORLD;
		u=normalise(Light-tPos);
		oPos=tPos*4VIEWPROJ;
	[DIFFUSE]
		oDiffuse=Ambient+Color*max((u|N),zero);
	[MAPPING0]
		oTexture0=iTexture0;
	[RENDER_STATE]
		ShadeMode				Smooth
		Blend					True
		SrcBlend				SrcAlpha
		DstBlend				InvSrcAlpha
		Texture[0]				Tex
		ColorOp[0]				Modulate
		ColorArg1[0]			Texture 
		ColorArg2[0]			Diffuse
		AlphaOp[0]				SelectArg1
		AlphaArg1[0]			Texture
		ColorOp[1]				Disable
		AlphaOp[1]				Disable
		Cull					Ccw
		ZBuffer					True
		ZBufferWrite			True
		TextureCoordinate[0]	TexCoo0
[END]
)"},
    {"plant_branch_sway", R"([VERTEXFORMAT]
	XYZ NORMAL BLEND TEX0
[DEFINES]
	CONST zero;
	CONST one=1.0,1.0,1.0,1.0;
	CONST half=0.5,-0.5,0,0.25;
	CONST PI2=1.57;
	CONST up=0.0,-1.0,0.0;	
	CONST med=0.5,0.5,0.5,0.5;
	CONST Specular=1.0,1.0,1.0,1.0;
	TEXTURE Tex;
	TEXTURE Bump;
	MATRIX WORLD;
	MATRIX DISTORT;
	MATRIX VIEWPROJ;
	VECTOR Light;
	VECTOR Ambient;
	VECTOR Color;
	VECTOR Camera;
[TECHNIQUE]	Shaders
[PASS0]
	[POSITION]
		tPos=iWeights.x*(iPos*4WORLD) + iWeights.y*(iPos*4DISTORT);
		N=iWeights.x*(iNorm*3WORLD) + iWeights.y*(iNorm*3DISTORT);
		u=normalise(Light-tPos);
		T=normalise(tgt(up,N));
		B=N^T;
		w=zero;
		w.x=(u|T);
		w.y=(u|B);
		w.z=(u|N);
		oPos=tPos*4VIEWPROJ;
	[DIFFUSE]
		oDiffuse=Ambient+Color*max((u|N),zero);
	[SPECULAR]
		oSpecular=med + (med*w);
	[MAPPING0]
		oTexture0=iTexture0;
  [SHADER] 
		Out = sample(0,Tex0);
		bump = sample(1,Tex0);
		Out = Out * Diffuse;
		bump = dotbx2(bump,Specular);
		Out = bump * Out;
	[RENDER_STATE]
		Blend					False
		Texture[0]				Tex
		Texture[1]				Bump
		ZBuffer					True
		ZBufferWrite			True
		Mip[0]					Linear
		Mip[1]					Linear
		TextureCoordinate[0]	TexCoo0
[TECHNIQUE]	Dot3
[PASS0]
	[POSITION]
		tPos=iWeights.x*(iPos*4WORLD) + iWeights.y*(iPos*4DISTORT);
		N=iWeights.x*(iNorm*3WORLD) + iWeights.y*(iNorm*3DISTORT);
		u=normalise(Light-tPos);
		oPos=tPos*4VIEWPROJ;
	[DIFFUSE]
		oDiffuse=Ambient+Color*max((u|N),zero);
	[MAPPING0]
		oTexture0=iTexture0;
	[RENDER_STATE]
		ShadeMode				Smooth
		Blend					False
		Texture[0]				Tex
		ColorOp[0]				Modulate
		ColorArg1[0]			Texture 
		ColorArg2[0]			Diffuse
		AlphaOp[0]				Disable
		ColorOp[1]				Disable
		AlphaOp[1]				Disable
		Cull					Ccw
		ZBuffer					True
		ZBufferWrite			True
		TextureCoordinate[0]	TexCoo0
[PASS1]
	[POSITION]
		tPos=iWeights.x*(iPos*4WORLD) + iWeights.y*(iPos*4DISTORT);
		N=iWeights.x*(iNorm*3WORLD) + iWeights.y*(iNorm*3DISTORT);
		oPos=tPos*4VIEWPROJ;
		u=normalise(Light-tPos);
		T=normalise(tgt(up,N));
		B=N^T;
		w=zero;
		w.x=(u|T);
		w.y=(u|B);
		w.z=(u|N);
	[DIFFUSE]
		w=med+Color*w;
		oDiffuse=w;
	[MAPPING0]
		oTexture0=iTexture0;
	[RENDER_STATE]
		ShadeMode				Smooth
		Blend					True
		SrcBlend				DstColor
		DstBlend				One
		Texture[0]				Bump
		ColorOp[0]				Dot3
		ColorArg1[0]			Texture 
		ColorArg2[0]			Diffuse
		AlphaOp[0]				Disable
		ColorOp[1]				Disable
		AlphaOp[1]				Disable
		Cull					Ccw
		ZBuffer					True
		ZBufferWrite			False
		TextureCoordinate[0]	TexCoo0
[TECHNIQUE]	All cards
[PASS0]
	[POSITION]
		tPos=iWeights.x*(iPos*4WORLD) + iWeights.y*(iPos*4DISTORT);
		N=iWeights.x*(iNorm*3WORLD) + iWeights.y*(iNorm*3DISTORT);
		u=normalise(Light-tPos);
		oPos=tPos*4VIEWPROJ;
	[DIFFUSE]
		oDiffuse=Ambient+Color*max((u|N),zero);
	[MAPPING0]
		oTexture0=iTexture0;
	[RENDER_STATE]
		ShadeMode				Smooth
		Blend					False
		Texture[0]				Tex
		ColorOp[0]				Modulate
		ColorArg1[0]			Texture 
		ColorArg2[0]			Diffuse
		AlphaOp[0]				Disable
		ColorOp[1]				Disable
		AlphaOp[1]				Disable
		Cull					Ccw
		ZBuffer					True
		ZBufferWrite			True
		TextureCoordinate[0]	TexCoo0
[END]
)"},
    {"plant_leaf_sway", R"([VERTEXFORMAT]
	XYZ NORMAL BLEND TEX0
[DEFINES]
	CONST zero;
	CONST one=1.0,1.0,1.0,1.0;
	CONST half=0.5,-0.5,0,0.25;
	TEXTURE Tex;
	TEXTURE Bump;
	MATRIX WORLD;
	MATRIX DISTORT;
	MATRIX VIEWPROJ;
	VECTOR Light;
	VECTOR Camera;
	VECTOR Color;
	VECTOR Ambient;
[TECHNIQUE]	All cards
[PASS0]
	[POSITION]
		tPos=iWeights.x*(iPos*4WORLD) + iWeights.y*(iPos*4DISTORT);
		N=iWeights.x*(iNorm*3WORLD) + iWeights.y*(iNorm*3DISTORT);
		u=normalise(Light-tPos);
		oPos=tPos*4VIEWPROJ;
	[DIFFUSE]
		oDiffuse=Ambient+Color*max((u|N),zero);
	[MAPPING0]
		oTexture0=iTexture0;
	[RENDER_STATE]
		ShadeMode				Smooth
		Blend					True
		SrcBlend				SrcAlpha
		DstBlend				InvSrcAlpha
		Texture[0]				Tex
		ColorOp[0]				Modulate
		ColorArg1[0]			Texture 
		ColorArg2[0]			Diffuse
		AlphaOp[0]				SelectArg1
		AlphaArg1[0]			Texture
		ColorOp[1]				Disable
		AlphaOp[1]				Disable
		Cull					Ccw
		ZBuffer					True
		ZBufferWrite			True
		TextureCoordinate[0]	TexCoo0
[END]
)"},
    {"void", scene_script_void},
    {"texture_only", scene_script_textureonly},
    {"texonly_weighted", scene_script_texonly_weighted},
    {"lightdir", scene_script_lightdir},
    {"reflection", scene_script_ref},
    {"shadows_inside", scene_script_shadows_inside},
    {"bump_envmap", scene_script_bump_envmap},
    {"wave", scene_script_wave},
};
