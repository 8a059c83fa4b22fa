/*
 * Checks the matrix functions of the D3DX math layer against results known in advance. The
 * inversion tests share one matrix that mixes rotation, uneven scale and translation: one
 * multiplies it by its inverse, the other flattens it first and expects a refusal. The projection
 * test feeds depths through the perspective matrix by hand.
 */
#include "platform/d3dx9.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

D3DXMATRIX placement()
{
    // A rotation about Y by 30 degrees, a scale of 2 on X and a translation.
    const float c = std::cos(0.5235988f), s = std::sin(0.5235988f);
    D3DXMATRIX m = {};
    m.m[0][0] = 2 * c;
    m.m[0][2] = -2 * s;
    m.m[1][1] = 1;
    m.m[2][0] = s;
    m.m[2][2] = c;
    m.m[3][0] = 4;
    m.m[3][1] = -3;
    m.m[3][2] = 7;
    m.m[3][3] = 1;
    return m;
}

TEST(D3DXMath, InverseTimesMatrixIsIdentity)
{
    const D3DXMATRIX m = placement();
    D3DXMATRIX inv, product;
    float det = 0;
    ASSERT_EQ(D3DXMatrixInverse(&inv, &det, &m), &inv);
    // The upper 3x3 block gives 2c * c + 2s * s = 2, whatever the angle.
    EXPECT_NEAR(det, 2.0f, 1e-5f);
    D3DXMatrixMultiply(&product, &m, &inv);
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++)
            EXPECT_NEAR(product.m[r][c], r == c ? 1.0f : 0.0f, 1e-5f) << r << "," << c;
    D3DXMATRIX in_place = m;
    // Output and input are the same matrix here, so writing results before all inputs are read
    // would spoil them.
    D3DXMatrixInverse(&in_place, nullptr, &in_place);
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++)
            EXPECT_FLOAT_EQ(in_place.m[r][c], inv.m[r][c]);
}

TEST(D3DXMath, SingularMatrixHasNoInverse)
{
    D3DXMATRIX m = placement();
    m.m[1][1] = 0;   // flattens Y
    D3DXMATRIX out = placement();
    float det = 1;
    EXPECT_EQ(D3DXMatrixInverse(&out, &det, &m), nullptr);
    EXPECT_EQ(det, 0.0f);
    EXPECT_EQ(out.m[3][0], 4.0f);   // untouched
}

TEST(D3DXMath, PerspectiveMapsNearAndFarToZeroAndOne)
{
    D3DXMATRIX p;
    D3DXMatrixPerspectiveFovLH(&p, 1.5707964f, 4.0f / 3.0f, 1.0f, 100.0f);
    for (float z : {1.0f, 100.0f}) {
        const float clip_z = z * p.m[2][2] + p.m[3][2];
        const float clip_w = z * p.m[2][3];
        EXPECT_NEAR(clip_z / clip_w, z == 1.0f ? 0.0f : 1.0f, 1e-6f);
    }
    EXPECT_NEAR(p.m[1][1], 1.0f, 1e-6f);
    // The vertical scale 1 divided by the aspect 4/3.
    EXPECT_NEAR(p.m[0][0], 0.75f, 1e-6f);
}

} // namespace
