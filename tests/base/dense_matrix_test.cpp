/*
 * Checks row-major float matrices: resizing, in-place fills, transposing, block placement, a
 * linear solver, and the 5 by 6 matrix built for a joint. Matrices are built from literal rows and
 * flattened to vectors, so whole contents can be compared at once. Those created with new are
 * handed to densematrix_release, while those on the stack free only their data array. The joint
 * tests also connect the parts: one builds the joint matrix, multiplies it by its transpose and
 * solves the resulting system for a known answer.
 */
#include "base/dense_matrix.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// A new matrix holding the given rows.
DenseMatrix *make(const std::vector<std::vector<float>> &rows) {
    // The width is taken from the first row, so there must be at least one row and none may be
    // shorter than it. The caller releases the result.
    DenseMatrix *m = new DenseMatrix;
    densematrix_resize(m, static_cast<int32_t>(rows.size()), static_cast<int32_t>(rows[0].size()));
    for (int32_t r = 0; r < m->rows; r++)
        for (int32_t c = 0; c < m->cols; c++) m->data[r * m->cols + c] = rows[r][c];
    return m;
}

// Copies the elements row by row, so element (r, c) is found at r * cols + c.
std::vector<float> elements(const DenseMatrix *m) {
    return std::vector<float>(m->data, m->data + m->rows * m->cols);
}

float at(const DenseMatrix *m, int r, int c) { return m->data[r * m->cols + c]; }

TEST(DenseMatrix, ResizeKeepsStorageOfTheSameSizeAndZeroes) {
    DenseMatrix *m = make({{1, 2, 3}, {4, 5, 6}});
    float *storage = m->data;
    // 2 by 3 and 3 by 2 both hold 6 elements, so the same array is kept, but its old values are
    // cleared. The later 4 by 5 needs 20.
    densematrix_resize(m, 3, 2);
    EXPECT_EQ(m->data, storage);
    EXPECT_EQ(m->rows, 3);
    EXPECT_EQ(m->cols, 2);
    EXPECT_EQ(elements(m), std::vector<float>(6, 0.0f));

    densematrix_resize(m, 4, 5);
    EXPECT_EQ(m->rows, 4);
    EXPECT_EQ(m->cols, 5);
    EXPECT_EQ(elements(m), std::vector<float>(20, 0.0f));

    densematrix_resize(m, 0, 5);  // no elements: no data
    EXPECT_EQ(m->data, nullptr);
    EXPECT_EQ(m->rows, 0);
    // With no data left, both calls have no element to touch and must cope with the null pointer.
    densematrix_zero(m);
    densematrix_negate(m);
    densematrix_release(m);
}

TEST(DenseMatrix, ZeroNegateAndTranspose) {
    DenseMatrix *m = make({{1, -2, 3}, {0, 5, -6}});
    densematrix_negate(m);
    EXPECT_EQ(elements(m), (std::vector<float>{-1, 2, -3, 0, -5, 6}));

    // Element (0, 2), now -3, moves to (2, 0), which is index 2 * 2 + 0 = 4 in the two-column
    // result.
    DenseMatrix *t = densematrix_new_transposed(m);
    EXPECT_EQ(t->rows, 3);
    EXPECT_EQ(t->cols, 2);
    EXPECT_EQ(elements(t), (std::vector<float>{-1, 0, 2, -5, -3, 6}));

    // The call hands back the matrix it was given, not a copy.
    EXPECT_EQ(densematrix_zero(m), m);
    EXPECT_EQ(elements(m), std::vector<float>(6, 0.0f));
    densematrix_release(m);
    densematrix_release(t);
}

TEST(DenseMatrix, PutBlockPlacesTheSourceAtItsOffsets) {
    DenseMatrix *block = make({{1, 2}, {3, 4}});
    DenseMatrix *dest = new DenseMatrix;
    densematrix_resize(dest, 3, 4);
    // The offsets are row, then column: the block's first element lands at 1 * 4 + 2 = 6.
    densematrix_put_block(block, dest, 1, 2);
    EXPECT_EQ(elements(dest), (std::vector<float>{0, 0, 0, 0, 0, 0, 1, 2, 0, 0, 3, 4}));

    // A block that sticks out keeps what fits and writes nothing past the data.
    densematrix_zero(dest);
    densematrix_put_block(block, dest, 2, 3);
    EXPECT_EQ(elements(dest), (std::vector<float>{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}));
    // Shifted up and left by one, only the block's last element, 4, falls inside, at (0, 0).
    densematrix_put_block(block, dest, -1, -1);
    EXPECT_EQ(at(dest, 0, 0), 4.0f);

    DenseMatrix empty;
    densematrix_put_block(block, &empty, 0, 0);
    EXPECT_EQ(empty.data, nullptr);
    densematrix_release(block);
    densematrix_release(dest);
}

TEST(DenseMatrixSolve, ExchangesRowsAndLeavesInputsAlone) {
    // The first pivot is 0, so elimination cannot start without swapping the rows. The equations
    // read x1 = 2 and x0 = 3.
    DenseMatrix *a = make({{0, 1}, {1, 0}});
    DenseMatrix *b = make({{2}, {3}});
    DenseMatrix *x = densematrix_solve(a, b);
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(x->rows, 2);
    EXPECT_EQ(x->cols, 1);
    EXPECT_EQ(elements(x), (std::vector<float>{3, 2}));
    // Elimination and row swaps overwrite their operands, so unchanged inputs mean the solver
    // worked on copies.
    EXPECT_EQ(elements(a), (std::vector<float>{0, 1, 1, 0}));
    EXPECT_EQ(elements(b), (std::vector<float>{2, 3}));
    densematrix_release(x);
    densematrix_release(a);
    densematrix_release(b);
}

// The left side must be square and the right side a single column with the same number of rows.
// Any other shape gives null, so there is no result to release.
TEST(DenseMatrixSolve, RejectsShapesThatDoNotFit) {
    DenseMatrix *square = make({{1, 0}, {0, 1}});
    DenseMatrix *wide = make({{1, 0, 0}, {0, 1, 0}});
    DenseMatrix *column2 = make({{1}, {2}});
    DenseMatrix *column3 = make({{1}, {2}, {3}});
    DenseMatrix *row2 = make({{1, 2}});
    EXPECT_EQ(densematrix_solve(wide, column2), nullptr);
    EXPECT_EQ(densematrix_solve(square, column3), nullptr);
    EXPECT_EQ(densematrix_solve(square, row2), nullptr);
    EXPECT_EQ(densematrix_solve(square, square), nullptr);
    for (DenseMatrix *m : {square, wide, column2, column3, row2}) densematrix_release(m);
}

TEST(DenseMatrixJoint, RowsFollowTheDominantSelectorComponent) {
    const Vec3 anchor = {1, 2, 3}, axis = {4, 5, 6};
    const float s = 2.0f;
    struct Case {
        Vec3 selector;
        std::vector<float> row3, row4;
    };
    // The scaled axis is (8, 10, 12), and its cross-product matrix has the rows (0, 12, -10),
    // (-12, 0, 8) and (10, -8, 0). The row of the selector's largest component by magnitude is
    // left out, so -0.9 in z drops (10, -8, 0), and the other two become rows 3 and 4.
    const Case cases[] = {
        {{0.1f, 0.2f, -0.9f}, {0, 12, -10}, {-12, 0, 8}},   // z dominant
        {{0.1f, -0.9f, 0.2f}, {0, 12, -10}, {10, -8, 0}},   // y dominant
        {{-0.9f, 0.1f, 0.2f}, {10, -8, 0}, {-12, 0, 8}},    // x dominant
        {{0.5f, 0.5f, 0.5f}, {10, -8, 0}, {-12, 0, 8}},     // ties fall to the last case
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.selector.x << " " << c.selector.y << " " << c.selector.z);
        DenseMatrix m;
        densematrix_joint_5x6(&m, anchor, axis, c.selector, s);
        ASSERT_EQ(m.rows, 5);
        ASSERT_EQ(m.cols, 6);
        // The first three rows hold the same cross-product pattern for the anchor, scaled by s: 2
        // * 3 = 6 and -2 * 2 = -4 in row 0. The right half is s times the identity.
        const std::vector<float> expected = {
            0,  6,  -4, 2, 0, 0,  //
            -6, 0,  2,  0, 2, 0,  //
            4,  -2, 0,  0, 0, 2,  //
            c.row3[0], c.row3[1], c.row3[2], 0, 0, 0,  //
            c.row4[0], c.row4[1], c.row4[2], 0, 0, 0};
        EXPECT_EQ(elements(&m), expected);
        // The matrix itself is on the stack, so only its array is deleted, once per case.
        delete[] m.data;
    }
}

TEST(DenseMatrixJoint, SolvesTheNormalSystemOfAHinge) {
    // The physics solves (J Jᵀ) λ = rhs for the joint's five constraint rows.
    DenseMatrix j;
    // The selector's z is largest, so the axis rows kept are (0, 0.8, -0.6) and (-0.8, 0, 0). They
    // are independent, and the first three rows are kept apart by the identity on their right, so
    // the 5 by 5 product can be inverted.
    densematrix_joint_5x6(&j, {0.5f, -1.0f, 0.25f}, {0.0f, 0.6f, 0.8f}, {0.1f, 0.2f, 0.9f}, 1.0f);
    DenseMatrix *jt = densematrix_new_transposed(&j);
    DenseMatrix a;
    densematrix_resize(&a, 5, 5);
    for (int r = 0; r < 5; r++)
        for (int c = 0; c < 5; c++) {
            float sum = 0;
            for (int k = 0; k < 6; k++) sum += at(&j, r, k) * at(jt, k, c);
            a.data[r * 5 + c] = sum;
        }
    const float lambda[5] = {1.0f, -2.0f, 0.5f, 3.0f, -1.5f};
    DenseMatrix b;
    densematrix_resize(&b, 5, 1);
    // Resizing zeroed b, so the sums can be added straight into it. Because b is a times lambda,
    // the solver has to return lambda.
    for (int r = 0; r < 5; r++)
        for (int c = 0; c < 5; c++) b.data[r] += at(&a, r, c) * lambda[c];

    DenseMatrix *x = densematrix_solve(&a, &b);
    ASSERT_NE(x, nullptr);
    // A tolerance is needed because the products and the elimination all round in single
    // precision.
    for (int i = 0; i < 5; i++) EXPECT_NEAR(x->data[i], lambda[i], 1e-4f) << i;
    densematrix_release(x);
    densematrix_release(jt);
    delete[] j.data;
    delete[] a.data;
    delete[] b.data;
}

TEST(DenseMatrixSolve, RefusesSingularSystems) {
    // A repeated row, a row that is the sum of two others, and a zero row: no
    // unique solution, and elimination would divide by (almost) nothing.
    const std::vector<std::vector<std::vector<float>>> singular = {
        {{1, 2}, {1, 2}},
        {{1, 2}, {2, 4}},
        {{1, 0, 2}, {0, 3, 1}, {1, 3, 3}},
        {{0.5f, 0.25f, 0}, {0, 0, 0}, {1, 1, 1}},
    };
    for (const auto &rows : singular) {
        DenseMatrix *a = make(rows);
        DenseMatrix b;
        densematrix_resize(&b, a->rows, 1);
        // The right side is all ones; the refusal has to come from the matrix, whatever b holds.
        for (int32_t i = 0; i < b.rows; i++) b.data[i] = 1.0f;
        EXPECT_EQ(densematrix_solve(a, &b), nullptr) << rows.size() << " rows";
        densematrix_release(a);
        delete[] b.data;
    }
    // Small but independent rows still solve: the test is against each row's
    // own size, not an absolute threshold.
    DenseMatrix *a = make({{1e-6f, 0}, {0, 2e-6f}});
    DenseMatrix *b = make({{1e-6f}, {4e-6f}});
    DenseMatrix *x = densematrix_solve(a, b);
    ASSERT_NE(x, nullptr);
    EXPECT_FLOAT_EQ(x->data[0], 1.0f);
    EXPECT_FLOAT_EQ(x->data[1], 2.0f);
    for (DenseMatrix *m : {a, b, x}) densematrix_release(m);
}
}  // namespace
