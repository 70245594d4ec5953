#pragma once
// Small dense convex quadratic programs, solved by a primal-dual interior
// point method (Mehrotra predictor-corrector):
//
//     minimise 1/2 x'Hx + q'x   subject to  A x = b,  G x >= h.
//
// Sized for the valve fit: a few dozen unknowns, a few thousand inequality
// rows. H must be positive definite. Everything is deterministic: the same
// problem gives the same bits on the same build.
#include <cstddef>
#include <vector>

namespace valvefit {

// Row-major dense matrix.
struct Matrix {
    int rows = 0;
    int cols = 0;
    std::vector<double> v;

    Matrix() = default;
    Matrix(int r, int c) : rows(r), cols(c), v(static_cast<std::size_t>(r) * c, 0.0) {}
    double& operator()(int r, int c) { return v[static_cast<std::size_t>(r) * cols + c]; }
    double operator()(int r, int c) const { return v[static_cast<std::size_t>(r) * cols + c]; }
    double* row(int r) { return &v[static_cast<std::size_t>(r) * cols]; }
    const double* row(int r) const { return &v[static_cast<std::size_t>(r) * cols]; }
};

struct QuadraticProgram {
    Matrix H;              // n x n
    std::vector<double> q; // n
    Matrix A;              // equality rows, me x n (me may be 0)
    std::vector<double> b; // me
    Matrix G;              // inequality rows, mi x n
    std::vector<double> h; // mi
};

struct QpResult {
    std::vector<double> x;
    bool converged = false;
    int iterations = 0;
    double maxViolation = 0.0; // largest max(0, h - Gx) and |Ax - b| at the end; NaN if x is not finite
};

QpResult solveQp(const QuadraticProgram& problem);

// Solves the square system M y = r in place (long double, partial pivoting).
// Returns false if M is numerically singular.
bool solveLinear(std::vector<long double>& m, std::vector<long double>& r, int n);

} // namespace valvefit
