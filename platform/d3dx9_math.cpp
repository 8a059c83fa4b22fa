// The D3DX matrix helpers the renderer uses.
#include <cmath>
#include <cstring>

#include "platform/d3dx9.h"

D3DXMATRIX *D3DXMatrixMultiply(D3DXMATRIX *out, const D3DXMATRIX *m1, const D3DXMATRIX *m2) {
    D3DMATRIX r;
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++)
            r.m[i][j] = m1->m[i][0] * m2->m[0][j] + m1->m[i][1] * m2->m[1][j] + m1->m[i][2] * m2->m[2][j] +
                        m1->m[i][3] * m2->m[3][j];
    memcpy(out->m, r.m, sizeof r.m);
    return out;
}

D3DXMATRIX *D3DXMatrixPerspectiveFovLH(D3DXMATRIX *out, float fovy, float aspect, float zn, float zf) {
    float y_scale = 1.0f / std::tan(fovy * 0.5f);
    float x_scale = y_scale / aspect;
    memset(out->m, 0, sizeof out->m);
    out->m[0][0] = x_scale;
    out->m[1][1] = y_scale;
    out->m[2][2] = zf / (zf - zn);
    out->m[2][3] = 1.0f;
    out->m[3][2] = -zn * zf / (zf - zn);
    return out;
}
