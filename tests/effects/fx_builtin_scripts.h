// The effect scripts built into the game whose texts are fixed: the plant
// effects, built-in slots 22, 16, 19, 10, 5, 21 and 23, and the wave surface.
#pragma once

#include "scene/plant_effect_scripts.h"

struct FxBuiltinScript {
    const char *name;
    const char *text;
};

static const FxBuiltinScript fx_builtin_scripts[] = {
    {"plant_branch", plant_effect_branch_script},
    {"plant_leaf", plant_effect_leaf_script},
    {"plant_branch_sway", plant_effect_branch_sway_script},
    {"plant_leaf_sway", plant_effect_leaf_sway_script},
    {"void", R"([VERTEXFORMAT]
	XYZ NORMAL TEX0
[DEFINES]
	CONST one=1.0,1.0,1.0,1.0;
	MATRIX WORLD;
	MATRIX VIEWPROJ;
[TECHNIQUE]	All Cards
[PASS0]
	[POSITION]
		tmp=iPos*4WORLD;
		oPos=tmp*4VIEWPROJ;
	[DIFFUSE]
		oDiffuse=one;
	[RENDER_STATE]
		Blend					True
		SrcBlend				Zero
		DstBlend				One
		ColorOp[0]				SelectArg1
		ColorArg1[0]			Diffuse
		AlphaOp[0]				Disable
		ColorOp[1]				Disable
		AlphaOp[1]				Disable
		TextureCoordinate[0]	TexCoo0
[END]
)"},
    {"texture_only", R"([VERTEXFORMAT]
	XYZ NORMAL TEX0
[DEFINES]
	CONST one=1.0,1.0,1.0,1.0;
	TEXTURE Tex;
	MATRIX WORLD;
	MATRIX VIEWPROJ;
[TECHNIQUE]	All Cards
[PASS0]
	[POSITION]
		tmp=iPos*4WORLD;
		oPos=tmp*4VIEWPROJ;
	[DIFFUSE]
		oDiffuse=one;
	[MAPPING0]
		oTexture0=iTexture0;
	[RENDER_STATE]
		ShadeMode				Smooth
		Texture[0]				Tex
		ColorOp[0]				Modulate
		ColorArg1[0]			Texture
		ColorArg2[0]			Diffuse
		AlphaOp[0]				Disable
		ColorOp[1]				Disable
		AlphaOp[1]				Disable
		ZBuffer					True
		ZBufferWrite			True
		TextureCoordinate[0]	TexCoo0
[END]
)"},
    {"texonly_weighted", R"([VERTEXFORMAT]
	XYZ NORMAL BLEND TEX0
[DEFINES]
	CONST zero;
	CONST one=1.0,1.0,1.0,1.0;
	TEXTURE Tex;
	MATRIX PALETTE[10];
	MATRIX WORLD;
	MATRIX VIEWPROJ;
[TECHNIQUE]	All cards
[PASS0]
	[POSITION]
		tmp=iPos*4PALETTE[iWIndices.x];
		u=iWeights.x*tmp;
		tmp=iPos*4PALETTE[iWIndices.y];
		tmp=iWeights.y*tmp;
		u=u+tmp;
		tmp=iPos*4PALETTE[iWIndices.z];
		tmp=iWeights.z*tmp;
		u=u+tmp;
		tmp=iPos*4PALETTE[iWIndices.w];
		tmp=iWeights.w*tmp;
		u=u+tmp;
		tmp=u;
		oPos=tmp*4VIEWPROJ;
	[DIFFUSE]
		oDiffuse=one;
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
		ZBuffer					True
		ZBufferWrite			True
		TextureCoordinate[0]	TexCoo0
		Mip[0]					Linear
[END]
)"},
    {"lightdir", R"([VERTEXFORMAT]
	XYZ NORMAL TEX0
[DEFINES]
	CONST half=0.5,0.5,0.5,0.0;
	CONST up=0.0,-1.0,0.0;	
	CONST up2=1.0,0.0,0.0;	
	CONST SMALLF=0.9;
	MATRIX WORLD;
	MATRIX VIEWPROJ;
	VECTOR Light;
	VECTOR Attenuation;
	VECTOR Color;
	VECTOR Scale;
	VECTOR MinW;
	TEXTURE Tex;
[MACROS]
Tangente(v)
 {
		s.x = (up | v);
		s.y = SCALAR_ZERO - s.x;
		if (s.x<SCALAR_ZERO)
		{
			s.x = s.y;
		}
		temp1 = tgt(up , v);
		temp2 = tgt(up2 , v);
		if (s.x>SMALLF.x)
		{
			temp = temp2;
		}
		else
		{
			temp = temp1;
		}
		temp;
 }
[TECHNIQUE]	All Cards
[PASS0]
	[POSITION]
		tmp = iPos *4 WORLD;
		N = iNorm *3 WORLD;
		oPos = tmp *4 VIEWPROJ;
      w = equation(N , tmp);
		s = plane(Light , w);
		w.z = inv(s) * Attenuation;
		w.z = max(w.z , SCALAR_ZERO);
		w.z = min(w.z , SCALAR_ONE);
		if (s.x<SCALAR_ZERO)
		{
			w.z = SCALAR_ZERO;
		}
		w.z = max(w.z , MinW.z);
		tmp = tmp - Light;
		s.z = SCALAR_ONE + abs(s.z);
		T = Tangente(N);
		T = normalise(T);
		w.x = half.x + Scale.x * (tmp | T) * s.z;
		T = N ^ T;
		T = normalise(T);
		w.y = half.y + Scale.y * (tmp | T) * s.z;
	[DIFFUSE]
		oDiffuse = w.z * Color;
	[MAPPING0]
		oTexture0.x = w.x;
		oTexture0.y = w.y;
	[RENDER_STATE]
		Blend					True
		SrcBlend				One
		DstBlend				One
		Texture[0]				Tex
		AddressU[0]				Clamp
		AddressV[0]				Clamp
		ColorOp[0]				Modulate
		ColorArg1[0]			Diffuse
		ColorArg2[0]			Texture
		AlphaOp[0]				Disable
		ColorOp[1]				Disable
		AlphaOp[1]				Disable
		ZBuffer					True
		ZBufferWrite			True
		TextureCoordinate[0]	TexCoo0
[END]
)"},
    {"reflection", R"([VERTEXFORMAT]
	XYZ NORMAL TEX0
[DEFINES]
	CONST zero;
	CONST one=1.0,1.0,1.0,1.0;
	CONST med=0.5,0.5,0.5,0.0;
	CONST cst=0.075,0.075,0.075,0.0;
	PSCONST psone=1.0,1.0,1.0,0.5;
	TEXTURE Tex;
	TEXTURE Phong;
	MATRIX LIGHT;
	MATRIX WORLD;
	MATRIX VIEWPROJ;
	VECTOR Camera;
[TECHNIQUE]	Model2x
[PASS0]
	[POSITION]
		tPos = iPos *4 WORLD;
		tN = iNorm *3 WORLD;
		N = tN *3 VIEWPROJ;
		oPos = tPos *4 VIEWPROJ;
	[DIFFUSE]
		u.x = med.x * N.z;
		u.x = max( zero.x , u.x );
		u.x = one.x - u.x;
		u.x = u.x - cst.x;
		oDiffuse.x = max( u.x , zero.x );
		oDiffuse.y = max( u.x , zero.x );
		oDiffuse.z = max( u.x , zero.x );
		oDiffuse.w = one.x;
	[MAPPING0]
		oTexture0.xy = iTexture0.xy;
	[MAPPING1]
		v = tPos - Camera;
		v = normalise( v );
		s.x = (tN | v);
		tmp = tN + tN;
		s = s.xxxx * tmp;
		u = s - v;
		u = normalise( u );
		u = u *3 LIGHT;
		u.xy = med.xy * u.xy;
		oTexture1.xy = med.xy - u.xy;
   [SHADER] 
		r0 = sample(0,Tex0); 
		r1 = sample(1,Tex1); 
		r1 = r0 + r1;
		r1 = r1 * Diffuse; 
		r1.a = psone.a;
		Out = r1;
	[RENDER_STATE]
		ShadeMode				Smooth
		Texture[0]				Tex
		Texture[1]				Phong
		Blend					True
		SrcBlend				SrcAlpha
		DstBlend				InvSrcAlpha
		TextureCoordinate[0]	TexCoo0
[END]
)"},
    {"shadows_inside", R"([VERTEXFORMAT]
	XYZ NORMAL TEX0
[DEFINES]
	CONST zero;
	CONST one=1.0,1.0,1.0,1.0;
	CONST SMALLF=0.1,0.1,0.1,0.1;
	MATRIX WORLD;
	MATRIX VIEWPROJ;
	MATRIX VIEW;
	MATRIX PROJNEARPLANE;
	VECTOR Light;
	VECTOR Len;
	VECTOR ZNear;
[TECHNIQUE]	All cards
[PASS0]
	[POSITION]
		tmp = iPos *4 WORLD;
		N = iNorm *3 WORLD;
		u = tmp - Light;
		u = normalise( u );
		s = slt( (u | N) , zero );
		s = s * Len * iTexture0.x;
		u = tmp + s * u;
		s = u *4 VIEW;
		if ( s.z > ZNear.z )
		{
			p = u;
		}
		else
		{
			p = u *4 PROJNEARPLANE;
		}
		oPos = p *4 VIEWPROJ;
	[RENDER_STATE]
		ZBuffer					True
		ZBufferWrite			False
		RenderTarget			Stencil
		Cull					Ccw
		Stencil					Increment
		TextureCoordinate[0]	TexCoo0
[PASS1]
	[POSITION]
		tmp = iPos *4 WORLD;
		N = iNorm *3 WORLD;
		u = tmp - Light;
		u = normalise( u );
		s = slt( (u | N) , zero );
		s = s * Len * iTexture0.x;
		u = tmp + s * u;
		s = u *4 VIEW;
		if ( s.z > ZNear.z )
		{
			p = u;
		}
		else
		{
			p = u *4 PROJNEARPLANE;
		}
		oPos = p *4 VIEWPROJ;
	[RENDER_STATE]
		ZBuffer					True
		ZBufferWrite			False
		RenderTarget			Stencil
		Cull					Cw
		Stencil					Decrement
		TextureCoordinate[0]	TexCoo0
[END]
)"},
    {"bump_envmap", R"([VERTEXFORMAT]
	XYZ NORMAL TEX0
[DEFINES]
	MATRIX WORLD;
	MATRIX VIEWPROJ;
	VECTOR VECLIGHT;
	VECTOR CAMERA;
	VECTOR AMBIENT;
	CONST zero;
	CONST one=1.0,1.0,1.0,1.0;
	CONST med=0.5,0.3;
	TEXTURE Tex;
	TEXTURE Env;
	TEXTURE Bump;
	PSCONST psone=0.2,0.2,0.8,1.0;
	
[TECHNIQUE]	Model2x
[PASS0]
	[POSITION]
		tPos = iPos *4 WORLD;
		tNorm = iNorm *3 WORLD;
       ldir = tPos - CAMERA;
       ldir = normalise( ldir );
       N = tNorm + tNorm + ldir;
       N = normalise( N );
       ripoux.x = ( tNorm | VECLIGHT );
		oPos = tPos *4 VIEWPROJ;
	[DIFFUSE]
		oDiffuse.x = AMBIENT.x - min( ripoux.x , zero.x );
		oDiffuse.y = AMBIENT.x - min( ripoux.x , zero.x );
		oDiffuse.z = AMBIENT.x - min( ripoux.x , zero.x );
		oDiffuse.w = one.x;
	[MAPPING0]
		oTexture0.x = iTexture0.x;
		oTexture0.y = iTexture0.y;
	[MAPPING1]
		oTexture1.x = med.x - med.x * N.x;
		oTexture1.y = med.x + med.x * N.y;
   [SHADER] 
		r1 = coord(Tex1); 
		r1.zw = psone.aa;	 
		r2 = sample(2,Tex0);	 
		r2 = psone * r2; 
		r2 = r1 + r2; 
		Out = sample(0,Tex0); 
		r1 = sample(1,r2); 
		Out = Out + r1; 
		Out = Out * Diffuse; 
	[RENDER_STATE]
		ShadeMode				Smooth
		Texture[0]				Tex
		Texture[1]				Env
		Texture[2]				Bump
		ZBuffer					True
		TextureCoordinate[0]	TexCoo0
		Mip[0]					Linear
		Mip[1]					Linear
		Mip[2]					Linear
		Mag[0]					Linear
		Mag[1]					Linear
		Mag[2]					Linear
		Min[0]					Linear
		Min[1]					Linear
		Min[2]					Linear
[END]
)"},
    {"wave", R"([VERTEXFORMAT]
	XYZ DIFFUSE TEX0
[DEFINES]
	MATRIX WORLD;
	MATRIX VIEWPROJ;
	CONST K=0.2,0.5,3.0,3.0;
	CONST PI=3.14159,3,4;
	CONST color=1.0,1.0,1.0,1.0;
	CONST zero=;
  VECTOR d;
	TEXTURE Tex;
[TECHNIQUE]	All cards
[PASS0]
	[POSITION]
		tPos=iPos*4WORLD;
		s1.x=iDiffuse.x*PI.y +d.x;
		dep=sin(s1);
		s2.x=iDiffuse.y*PI.z +d.y;
		dep2=cos(s2);
		s1.x=iDiffuse.x*PI.x;
		factor=sin(s1);
		s1.x=iDiffuse.y*PI.x;
		factor=factor*sin(s1);
		tPos.y=tPos.y-factor*max(dep2.x*K.y,zero.x);
		oPos=tPos*4VIEWPROJ;
	[DIFFUSE]
		oDiffuse.x=color.x-dep.x;
		oDiffuse.y=color.y-dep.y;
		oDiffuse.z=color.z-dep.z;
		oDiffuse.w=color.w-dep.w;
	[MAPPING0]
		oTexture0.x=iTexture0.x+dep2.x*K.x;
		oTexture0.y=iTexture0.y+dep.x*K.x;
	[RENDER_STATE]
		Texture[0]				Tex
		ShadeMode				Smooth
		Blend					False
		ColorOp[0]				SelectArg2
		ColorArg1[0]			Diffuse 
		ColorArg2[0]			Texture
		AlphaOp[0]				Disable
		ColorOp[1]				Disable
		AlphaOp[1]				Disable
		Cull					Ccw
		ZBuffer					True
		ZBufferWrite			True
		TextureCoordinate[0]	TexCoo0
[END]
)"},
};
