/*
 * Minimises a sum of squared residuals with damped Gauss-Newton steps. Each pass differentiates
 * the caller's function numerically, forms the normal equations and lets solveLinear find a step,
 * raising the damping until a trial lowers the cost. The point, its residuals, the cost and the
 * damping carry over between passes.
 */
#include "tools/valvefit/levmar.h"

#include "tools/valvefit/qp.h"

#include <cmath>

namespace valvefit {

namespace {

double sumSquares(const std::vector<double>& r) {
    double s = 0.0;
    for (double v : r) s += v * v;
    return s;
}

} // namespace

LmResult levenbergMarquardt(const Residuals& residuals, std::vector<double> p, int maxIterations) {
    const int n = static_cast<int>(p.size());
    std::vector<double> r = residuals(p);
    double cost = sumSquares(r);
    double lambda = 1e-3;
    int it = 0;
    bool done = false;
    for (; it < maxIterations && !done; ++it) {
        const int m = static_cast<int>(r.size());
        Matrix jac(m, n);
        for (int c = 0; c < n; ++c) {
            std::vector<double> q = p;
            // Scaled to the parameter: 1e-7 at p[c] = 0, 1e-6 at p[c] = 9. The residual count must
            // not depend on the parameters, since rq is read up to m.
            const double step = 1e-7 * (1.0 + std::fabs(p[c]));
            q[c] += step;
            const std::vector<double> rq = residuals(q);
            for (int k = 0; k < m; ++k) jac(k, c) = (rq[k] - r[k]) / step;
        }
        std::vector<long double> jtj(static_cast<size_t>(n) * n, 0.0L), jtr(n, 0.0L);
        for (int k = 0; k < m; ++k)
            for (int a = 0; a < n; ++a) {
                jtr[a] -= static_cast<long double>(jac(k, a)) * r[k];
                for (int b = 0; b < n; ++b) jtj[a * n + b] += static_cast<long double>(jac(k, a)) * jac(k, b);
            }
        bool improved = false;
        for (int attempt = 0; attempt < 30 && !improved; ++attempt) {
            std::vector<long double> m2 = jtj, rhs = jtr;
            // The 1e-12 still gives a positive diagonal to a parameter that has no effect on the
            // residuals.
            for (int a = 0; a < n; ++a) m2[a * n + a] += lambda * (jtj[a * n + a] + 1e-12L);
            if (!solveLinear(m2, rhs, n)) {
                lambda *= 10.0;
                continue;
            }
            std::vector<double> trial = p;
            for (int a = 0; a < n; ++a) trial[a] += static_cast<double>(rhs[a]);
            const std::vector<double> rt = residuals(trial);
            const double ct = sumSquares(rt);
            if (std::isfinite(ct) && ct < cost) {
                // Here 0 <= ct < cost, so the divisor is positive.
                const double gain = (cost - ct) / cost;
                p = trial;
                r = rt;
                cost = ct;
                lambda = std::max(lambda * 0.3, 1e-12);
                improved = true;
                done = gain < 1e-7;
            } else {
                lambda *= 10.0;
            }
        }
        // No attempt lowered the cost, so p is still the best point; this pass is not counted.
        if (!improved) break;
    }
    return {p, cost, it};
}

} // namespace valvefit
