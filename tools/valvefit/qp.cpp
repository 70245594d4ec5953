/*
 * Solves dense linear systems by elimination and, on top of that, convex quadratic programs by an
 * interior point iteration. Each pass of solveQp measures the residuals at the current x, y, s and
 * z, builds one reduced matrix, and solves it twice: first for a trial direction, then for the
 * corrected one it follows. The slacks s and multipliers z must stay strictly positive throughout,
 * which the step length ensures. The constraint violation is measured afresh at the end, whether
 * or not the iteration converged.
 */
#include "tools/valvefit/qp.h"

#include <algorithm>
#include <cmath>

namespace valvefit {

// Gaussian elimination with row swaps, then back substitution. On success r holds the solution and
// m is overwritten; on false both may be left partly reduced, so a caller that needs them again
// passes copies.
bool solveLinear(std::vector<long double>& m, std::vector<long double>& r, int n) {
    for (int c = 0; c < n; ++c) {
        int pivot = c;
        for (int k = c + 1; k < n; ++k)
            if (std::fabs(m[k * n + c]) > std::fabs(m[pivot * n + c])) pivot = k;
        if (m[pivot * n + c] == 0.0L) return false;
        if (pivot != c) {
            for (int k = 0; k < n; ++k) std::swap(m[c * n + k], m[pivot * n + k]);
            std::swap(r[c], r[pivot]);
        }
        const long double inv = 1.0L / m[c * n + c];
        for (int k = c + 1; k < n; ++k) {
            const long double f = m[k * n + c] * inv;
            if (f == 0.0L) continue;
            for (int l = c; l < n; ++l) m[k * n + l] -= f * m[c * n + l];
            r[k] -= f * r[c];
        }
    }
    // Runs from the last row up, because row c needs the entries r[k], k > c, to be solution
    // values already.
    for (int c = n - 1; c >= 0; --c) {
        long double s = r[c];
        for (int k = c + 1; k < n; ++k) s -= m[c * n + k] * r[k];
        r[c] = s / m[c * n + c];
    }
    return true;
}

namespace {

// Largest step in [0, 1] that keeps v + step * dv >= 0.
double maxStep(const std::vector<double>& v, const std::vector<double>& dv) {
    // Only falling entries limit the step: v = 0.5 with dv = -2 gives 0.25. An empty vector gives
    // 1.
    double step = 1.0;
    for (size_t i = 0; i < v.size(); ++i)
        if (dv[i] < 0.0) step = std::min(step, -v[i] / dv[i]);
    return step;
}

} // namespace

QpResult solveQp(const QuadraticProgram& p) {
    const int n = p.H.rows;
    const int me = p.A.rows;
    const int mi = p.G.rows;
    const int nk = n + me;

    // The start need not satisfy the constraints, as the residuals below pull it towards them, but
    // s and z must be positive because the iteration divides by s and scales by z / s.
    std::vector<double> x(n, 0.0), y(me, 0.0), s(mi, 1.0), z(mi, 1.0);
    std::vector<double> rd(n), rp(me), rg(mi), gx(mi);
    std::vector<double> dx(n), dy(me), ds(mi), dz(mi), dsAff(mi), dzAff(mi);

    double scaleQ = 1.0;
    for (double v : p.q) scaleQ = std::max(scaleQ, std::fabs(v));

    QpResult result;
    const int maxIterations = 200;
    for (int it = 0; it < maxIterations; ++it) {
        result.iterations = it;
        for (int r = 0; r < mi; ++r) {
            double acc = 0.0;
            const double* g = p.G.row(r);
            for (int c = 0; c < n; ++c) acc += g[c] * x[c];
            gx[r] = acc;
            // The slack turns G x >= h into G x - s = h with s > 0; this is what that equality
            // misses by.
            rg[r] = acc - s[r] - p.h[r];
        }
        for (int c = 0; c < n; ++c) {
            double acc = p.q[c];
            for (int k = 0; k < n; ++k) acc += p.H(c, k) * x[k];
            rd[c] = acc;
        }
        for (int r = 0; r < me; ++r) {
            double acc = -p.b[r];
            for (int c = 0; c < n; ++c) {
                acc += p.A(r, c) * x[c];
                rd[c] -= p.A(r, c) * y[r];
            }
            rp[r] = acc;
        }
        for (int r = 0; r < mi; ++r) {
            const double* g = p.G.row(r);
            for (int c = 0; c < n; ++c) rd[c] -= g[c] * z[r];
        }
        double mu = 0.0;
        for (int r = 0; r < mi; ++r) mu += s[r] * z[r];
        mu = mi > 0 ? mu / mi : 0.0;

        double resD = 0.0, resP = 0.0;
        for (double v : rd) resD = std::max(resD, std::fabs(v));
        for (double v : rp) resP = std::max(resP, std::fabs(v));
        for (double v : rg) resP = std::max(resP, std::fabs(v));
        if (resD < 1e-11 * scaleQ && resP < 1e-13 && mu < 1e-15) {
            result.converged = true;
            break;
        }

        // Reduced system [H + G'DG, A'; A, 0] with D = z / s (G'DG summed
        // in double over its upper triangle, then mirrored).
        std::vector<double> gdg(static_cast<size_t>(n) * n, 0.0);
        for (int r = 0; r < mi; ++r) {
            // A row near its bound gets a large weight: s = 0.01 with z = 1 gives 100, against 1
            // at the start.
            const double d = z[r] / s[r];
            const double* g = p.G.row(r);
            for (int a = 0; a < n; ++a) {
                if (g[a] == 0.0) continue;
                const double ga = d * g[a];
                double* out = &gdg[static_cast<size_t>(a) * n];
                for (int c = a; c < n; ++c) out[c] += ga * g[c];
            }
        }
        std::vector<long double> k(static_cast<size_t>(nk) * nk, 0.0L);
        for (int r = 0; r < n; ++r)
            for (int c = 0; c < n; ++c) {
                const double v = r <= c ? gdg[static_cast<size_t>(r) * n + c] : gdg[static_cast<size_t>(c) * n + r];
                k[r * nk + c] = static_cast<long double>(p.H(r, c)) + v;
            }
        for (int r = 0; r < me; ++r)
            for (int c = 0; c < n; ++c) {
                k[(n + r) * nk + c] = p.A(r, c);
                k[c * nk + n + r] = p.A(r, c);
            }

        // One Newton solve for a given complementarity target rc (per row).
        auto newton = [&](const std::vector<double>& rc) {
            std::vector<long double> m = k;
            std::vector<long double> rhs(nk, 0.0L);
            for (int c = 0; c < n; ++c) rhs[c] = -rd[c];
            for (int r = 0; r < mi; ++r) {
                // This comes from eliminating ds and dz: the row equations G dx - ds = -rg and z
                // ds + s dz = rc are put into the dual equation, leaving only dx and dy to solve
                // for.
                const long double w = (static_cast<long double>(rc[r]) - z[r] * rg[r]) / s[r];
                const double* g = p.G.row(r);
                for (int c = 0; c < n; ++c) rhs[c] += g[c] * w;
            }
            for (int r = 0; r < me; ++r) rhs[n + r] = -rp[r];
            if (!solveLinear(m, rhs, nk)) return false;
            for (int c = 0; c < n; ++c) dx[c] = static_cast<double>(rhs[c]);
            // The system was written with +A' dy; the residual uses -A'y.
            for (int r = 0; r < me; ++r) dy[r] = -static_cast<double>(rhs[n + r]);
            // Recovers the eliminated unknowns from dx; ds comes first because dz uses it.
            for (int r = 0; r < mi; ++r) {
                double acc = rg[r];
                const double* g = p.G.row(r);
                for (int c = 0; c < n; ++c) acc += g[c] * dx[c];
                ds[r] = acc;
                dz[r] = (rc[r] - z[r] * ds[r]) / s[r];
            }
            return true;
        };

        std::vector<double> rc(mi);
        // The predictor aims at s * z = 0 in each row, with no centring.
        for (int r = 0; r < mi; ++r) rc[r] = -s[r] * z[r];
        if (!newton(rc)) break;
        const double aff = std::min(maxStep(s, ds), maxStep(z, dz));
        double muAff = 0.0;
        for (int r = 0; r < mi; ++r) muAff += (s[r] + aff * ds[r]) * (z[r] + aff * dz[r]);
        muAff = mi > 0 ? muAff / mi : 0.0;
        // The more the predictor could shrink the mean product, the less centring is used: muAff /
        // mu = 0.1 gives 0.001, while 0.9 gives about 0.73.
        const double sigma = mu > 0.0 ? std::pow(muAff / mu, 3.0) : 0.0;
        // Copied because the second solve overwrites ds and dz.
        dsAff = ds;
        dzAff = dz;
        // The corrector aims at sigma * mu instead of zero and subtracts the second-order product
        // that the linearised equations leave out.
        for (int r = 0; r < mi; ++r) rc[r] = -s[r] * z[r] - dsAff[r] * dzAff[r] + sigma * mu;
        if (!newton(rc)) break;
        // Stopping at 99% of the way to the boundary keeps s and z above zero: a limit of 0.5
        // gives a step of 0.495.
        const double step = std::min(1.0, 0.99 * std::min(maxStep(s, ds), maxStep(z, dz)));
        for (int c = 0; c < n; ++c) x[c] += step * dx[c];
        for (int r = 0; r < me; ++r) y[r] += step * dy[r];
        for (int r = 0; r < mi; ++r) {
            s[r] += step * ds[r];
            z[r] += step * dz[r];
        }
    }

    // Recomputed from the final x, since rp and rg may predate the last step and rg measures
    // against the slack, not the bound.
    double viol = 0.0;
    for (int r = 0; r < mi; ++r) {
        double acc = 0.0;
        for (int c = 0; c < n; ++c) acc += p.G(r, c) * x[c];
        const double miss = p.h[r] - acc;
        // std::max(viol, NaN) would return viol and hide the NaN, hence the explicit test.
        viol = std::isnan(miss) ? miss : std::max(viol, miss);
        if (std::isnan(viol)) break;
    }
    for (int r = 0; r < me; ++r) {
        double acc = -p.b[r];
        for (int c = 0; c < n; ++c) acc += p.A(r, c) * x[c];
        viol = std::isnan(acc) || std::isnan(viol) ? NAN : std::max(viol, std::fabs(acc));
    }
    result.maxViolation = viol;
    result.x = x;
    return result;
}

} // namespace valvefit
