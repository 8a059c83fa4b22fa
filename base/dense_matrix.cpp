// Dense matrices and the Gaussian-elimination solver of the joint systems.
#include "base/dense_matrix.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

namespace {

// Widens before multiplying, so that the product of two large int32 sizes is not computed in 32
// bits.
int64_t element_count(const DenseMatrix *m) {
    return static_cast<int64_t>(m->rows) * static_cast<int64_t>(m->cols);
}

bool has_shape(const DenseMatrix *m) { return m->rows > 0 && m->cols > 0 && m->data; }

float &at(DenseMatrix *m, int32_t r, int32_t c) { return m->data[static_cast<int64_t>(r) * m->cols + c]; }

float at(const DenseMatrix *m, int32_t r, int32_t c) {
    return m->data[static_cast<int64_t>(r) * m->cols + c];
}

// Writes columns 0 to 2 only; in the 5 x 6 joint matrix, columns 3 to 5 keep what they held.
void set_row(DenseMatrix *m, int32_t r, float c0, float c1, float c2) {
    at(m, r, 0) = c0;
    at(m, r, 1) = c1;
    at(m, r, 2) = c2;
}

}  // namespace

void densematrix_resize(DenseMatrix *m, int32_t rows, int32_t cols) {
    if (rows < 0) rows = 0;
    if (cols < 0) cols = 0;
    int64_t wanted = static_cast<int64_t>(rows) * cols;
    // Compares with the old shape, so this must run before rows and cols are overwritten. Going
    // from 2 x 6 to 3 x 4 keeps the same 12-float array, while 2 x 6 to 3 x 3 replaces it. The
    // second test allocates when the count matches but there is no data.
    if (wanted != element_count(m) || (wanted > 0 && !m->data)) {
        delete[] m->data;
        m->data = wanted > 0 ? new float[static_cast<size_t>(wanted)] : nullptr;
    }
    m->rows = rows;
    m->cols = cols;
    // Must follow the assignment of rows and cols, from which densematrix_zero takes its element
    // count.
    densematrix_zero(m);
}

DenseMatrix *densematrix_zero(DenseMatrix *m) {
    if (has_shape(m)) memset(m->data, 0, static_cast<size_t>(element_count(m)) * sizeof(float));
    return m;
}

void densematrix_negate(DenseMatrix *m) {
    if (!has_shape(m)) return;
    for (int64_t i = 0, n = element_count(m); i < n; i++) m->data[i] *= -1.0f;
}

void densematrix_put_block(const DenseMatrix *source, DenseMatrix *destination,
                           int32_t row_offset, int32_t column_offset) {
    if (!has_shape(destination) || !has_shape(source)) return;
    // Elements that would land outside the destination are dropped rather than
    // written past its data.
    for (int32_t r = 0; r < source->rows; r++) {
        // A negative offset cuts off the leading rows: with row_offset -1, source row 0 is dropped
        // and row 1 lands in destination row 0. Columns behave the same way.
        int32_t dr = row_offset + r;
        if (dr < 0 || dr >= destination->rows) continue;
        for (int32_t c = 0; c < source->cols; c++) {
            int32_t dc = column_offset + c;
            if (dc < 0 || dc >= destination->cols) continue;
            at(destination, dr, dc) = at(source, r, c);
        }
    }
}

// The result is zeroed before it is filled, so a source with a shape but no data gives a zero
// matrix of the swapped shape.
DenseMatrix *densematrix_new_transposed(const DenseMatrix *source) {
    DenseMatrix *t = new DenseMatrix;
    densematrix_resize(t, source->cols, source->rows);
    if (has_shape(t) && has_shape(source))
        for (int32_t r = 0; r < source->rows; r++)
            for (int32_t c = 0; c < source->cols; c++) at(t, c, r) = at(source, r, c);
    return t;
}

// Works on a copy of a with b appended as column n, reduces it to upper triangular form, then
// solves from the last row up. For 2x + y = 5 and x + 3y = 10, the factor 0.5 turns the second row
// into 2.5y = 7.5, so y = 3 and x = (5 - 3) / 2 = 1.
DenseMatrix *densematrix_solve(const DenseMatrix *a, const DenseMatrix *b) {
    const int32_t n = a->rows;
    if (a->cols != n || b->rows != n || b->cols != 1) return nullptr;
    if (n > 0 && (!a->data || !b->data)) return nullptr;

    // The record has no destructor, so each return after this point must delete w.data itself.
    DenseMatrix w;
    densematrix_resize(&w, n, n + 1);
    for (int32_t r = 0; r < n; r++) {
        memcpy(&at(&w, r, 0), &a->data[static_cast<int64_t>(r) * n], static_cast<size_t>(n) * sizeof(float));
        at(&w, r, n) = b->data[r];
    }

    // The size of each row as given: a pivot that elimination has worn down to
    // rounding noise against its row's own size marks a row that repeats
    // others (a singular system), whose solution would be noise or NaN.
    std::vector<float> row_size(static_cast<size_t>(n), 0.0f);
    for (int32_t r = 0; r < n; r++)
        for (int32_t c = 0; c < n; c++) row_size[r] = fmaxf(row_size[r], float_abs(at(&w, r, c)));
    // About 7.6e-6, used relative to each row's largest original element, so uniformly scaling a
    // row does not change the verdict on it.
    const float noise = 64.0f * FLT_EPSILON;

    for (int32_t k = 0; k < n; k++) {
        // Picks the largest remaining element of column k as pivot, which keeps the elimination
        // factors at 1 or below in magnitude, apart from rounding, and limits error growth.
        int32_t p = k;
        for (int32_t i = k + 1; i < n; i++)
            if (float_abs(at(&w, i, k)) > float_abs(at(&w, p, k))) p = i;
        if (p != k) {
            for (int32_t j = 0; j <= n; j++) {
                float t = at(&w, k, j);
                at(&w, k, j) = at(&w, p, j);
                at(&w, p, j) = t;
            }
            // The recorded size has to travel with its row, or the pivot would be measured against
            // another row's scale.
            std::swap(row_size[k], row_size[p]);
        }
        const float pivot = at(&w, k, k);
        // The negated comparison also catches a NaN pivot, since any comparison with NaN is false.
        // An all-zero row fails too, because 0 is not greater than 0.
        if (!(float_abs(pivot) > noise * row_size[k]) || !std::isfinite(pivot)) {
            delete[] w.data;
            return nullptr;
        }
        float inv_pivot = 1.0f / pivot;
        for (int32_t i = k + 1; i < n; i++) {
            float f = at(&w, i, k) * inv_pivot;
            // Runs through j = n so that the right-hand side undergoes the same row operations as
            // the coefficients.
            for (int32_t j = k + 1; j <= n; j++) at(&w, i, j) -= f * at(&w, k, j);
            at(&w, i, k) = 0.0f;
        }
    }

    DenseMatrix *x = new DenseMatrix;
    densematrix_resize(x, n, 1);
    // Row i needs the unknowns i + 1 to n - 1, so the order must be from the bottom up. The
    // divisors are the pivots accepted above, hence not zero.
    for (int32_t i = n - 1; i >= 0; i--) {
        float sum = at(&w, i, n);
        for (int32_t j = i + 1; j < n; j++) sum -= at(&w, i, j) * x->data[j];
        x->data[i] = sum / at(&w, i, i);
    }
    delete[] w.data;
    return x;
}

void densematrix_joint_5x6(DenseMatrix *m, Vec3 anchor, Vec3 axis, Vec3 selector, float s) {
    densematrix_resize(m, 5, 6);
    const float x = anchor.x, y = anchor.y, z = anchor.z;
    const float ux = axis.x, uy = axis.y, uz = axis.z;
    // Multiplied by a column that stacks vectors a and b, rows 0 to 2 give s * (a x anchor + b):
    // the cross-product part sits in columns 0 to 2 and s times the identity in columns 3 to 5.
    set_row(m, 0, 0.0f, z * s, -y * s);
    set_row(m, 1, -z * s, 0.0f, x * s);
    set_row(m, 2, y * s, -x * s, 0.0f);
    at(m, 0, 3) = s;
    at(m, 1, 4) = s;
    at(m, 2, 5) = s;

    const float wx = float_abs(selector.x), wy = float_abs(selector.y), wz = float_abs(selector.z);
    // The three rows of a cross product with the axis are linearly dependent, so only two are
    // kept. Here the z row is left out; the x and y rows are independent as long as uz is not 0.
    // Columns 3 to 5 of rows 3 and 4 stay 0 from the resize.
    if (wz > wx && wz > wy) {
        set_row(m, 3, 0.0f, uz * s, -uy * s);
        set_row(m, 4, -uz * s, 0.0f, ux * s);
    } else if (wx < wy && wz < wy) {
        set_row(m, 3, 0.0f, uz * s, -uy * s);
        set_row(m, 4, uy * s, -ux * s, 0.0f);
    } else {
        set_row(m, 3, uy * s, -ux * s, 0.0f);
        set_row(m, 4, -uz * s, 0.0f, ux * s);
    }
}

void densematrix_release(DenseMatrix *m) {
    if (!m) return;
    delete[] m->data;
    delete m;
}
