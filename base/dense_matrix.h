// Dense float matrices of any size with a Gaussian-elimination solver, used by
// the physics to build and solve its joint constraint systems.
#pragma once
#include <cstdint>

#include "base/matrix.h"

// rows x cols floats in row order. A matrix with no rows or no columns owns no
// data; otherwise data is a new[] array owned by the record.
struct DenseMatrix {
    float *data = nullptr;
    int32_t rows = 0;
    int32_t cols = 0;
};

// Gives m the shape rows x cols, reallocating only when the element count
// changes, and sets every element to 0.
void densematrix_resize(DenseMatrix *m, int32_t rows, int32_t cols);
// Sets every element to 0. Returns m.
DenseMatrix *densematrix_zero(DenseMatrix *m);
void densematrix_negate(DenseMatrix *m);
// Copies source into destination with its element (r, c) at
// (row_offset + r, column_offset + c); parts that fall outside are dropped.
void densematrix_put_block(const DenseMatrix *source, DenseMatrix *destination,
                           int32_t row_offset, int32_t column_offset);
// A new matrix holding the transpose of source; the caller releases it.
DenseMatrix *densematrix_new_transposed(const DenseMatrix *source);
// Solves a x = b for a square a and a column b of the same height by Gaussian
// elimination with row exchanges; returns x as a new n x 1 matrix, or null when
// the shapes do not fit or the system is singular (a row that elimination
// reduces to rounding noise of its own size, or a non-finite element). a and b
// are unchanged.
DenseMatrix *densematrix_solve(const DenseMatrix *a, const DenseMatrix *b);
// Resizes m to 5 x 6 and fills the constraint rows of one hinge joint: rows 0
// to 2 from the anchor, rows 3 and 4 from the axis, chosen by the dominant
// component of the selector, everything scaled by s.
void densematrix_joint_5x6(DenseMatrix *m, Vec3 anchor, Vec3 axis, Vec3 selector, float s);
// Releases the data and the record of a matrix made by new (null is allowed).
void densematrix_release(DenseMatrix *m);
