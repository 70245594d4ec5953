// valvefit: derives the polynomial data of the four valve current tables and
// writes it as C++ source (dsp/valve_data.cpp) on standard output.
//
//   valvefit > dsp/valve_data.cpp        regenerate the data file
//   valvefit --check dsp/valve_data.cpp  exit 1 unless the file is what the fit gives
//   valvefit --dump T                    model and table of table T (0..3, 4 = all)
//                                        at every 49th column, for plotting
//
// A report of the fit (sample errors, ripple, monotonicity, order of the
// curves) goes to standard error; the exit status is 1 if a curve misses a
// tolerance. The build never runs this tool; the committed data file is the
// reviewed result. The fit is deterministic (no randomness, fixed iteration
// rules); a different libm may move a coefficient by an ulp, which --check
// accepts.
//
// Method. Each table gets a small physical current model whose per-curve
// parameters vary smoothly with the curve index (the second controlling
// voltage); they are fitted to the reference samples by Levenberg-Marquardt,
// with a penalty on shapes that a degree-20 polynomial cannot follow. Every
// curve is then a degree-20 polynomial in a Chebyshev basis, found as a
// convex quadratic program: least squares to the model plus a penalty on the
// size of the monomial coefficients in amperes (large coefficients turn into
// rounding noise when the DSP sums the powers in single precision), subject
// to value 1 at x = +1, a non-negative slope at 1001 points, bands around the
// reference samples (and near-zero points), and no crossing of the curves
// already fitted on either side. The reference curves 0, 3, 6, 9 are fitted
// first, the ones between them after. Curve 0 of table A1 is reference data
// and is copied as given.
#include "tools/valvefit/levmar.h"
#include "tools/valvefit/qp.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using valvefit::Matrix;

constexpr int kCurves = 10;
constexpr int kTerms = 21; // powers 0 .. 20
constexpr int kColumns = 44100;
constexpr int kSampled[4] = {0, 3, 6, 9};
constexpr double kSampleX[5] = {-1.0, -0.5, 0.0, 0.5, 1.0};
constexpr double kNearZero = -1.0; // marks a reference value below 1e-7 A in magnitude
constexpr double kFallingCutoff = 0.01; // width w of the falling tables' rounded cut-off, in x

// Bounds the fit aims for (tighter than what the tables must meet, so that
// single-precision rounding keeps them inside).
constexpr double kZeroBandA = 9e-8;    // |current| at a near-zero reference point
constexpr double kSampleBand = 0.01;   // relative band around a reference value
constexpr double kMinSampleBandA = 5e-8;
constexpr double kOrderSlackA = 5e-8;  // adjacent curves may cross by this much
constexpr double kReferenceRippleA = 1e-6;
constexpr double kModelBand = 0.01;    // the same around the model, between reference curves
constexpr double kMinModelBandA = 5e-7;

// What the tables must meet.
constexpr double kZeroLimitA = 2e-7;
constexpr double kSampleLimit = 0.02;
constexpr double kTopLimit = 0.004;

struct TableTarget {
    const char* name;
    bool rising; // second table of a valve: current rises with the curve index
    float scale[kCurves];
    double sample[4][5]; // curves 0, 3, 6, 9 at kSampleX; amperes
};

const TableTarget kTables[4] = {
    {"A1", false,
     {0.000278055f, 0.000271189f, 0.000264858f, 0.000258759f, 0.000252732f, 0.000246702f, 0.000240636f,
      0.000234518f, 0.000228343f, 0.000222108f},
     {{kNearZero, 1.807e-05, 0.0001044, 0.0001911, 0.000278},
      {kNearZero, 4.972e-06, 8.852e-05, 0.0001736, 0.0002588},
      {kNearZero, kNearZero, 7.148e-05, 0.000156, 0.0002406},
      {kNearZero, kNearZero, 5.351e-05, 0.000138, 0.000222}}},
    {"A2", true,
     {0.0010479f, 0.00134038f, 0.00161003f, 0.00186981f, 0.00212654f, 0.00238337f, 0.00264176f, 0.00290234f,
      0.00316537f, 0.00343095f},
     {{kNearZero, 0.0005253, 0.0007107, 0.000884, 0.001051},
      {kNearZero, 0.001102, 0.001388, 0.001629, 0.001871},
      {kNearZero, 0.001486, 0.002112, 0.002379, 0.002636},
      {kNearZero, 0.001695, 0.002876, 0.003147, 0.003435}}},
    {"B1", false,
     {0.000126928f, 0.000115421f, 0.000104183f, 9.30782e-05f, 8.20233e-05f, 7.09741e-05f, 5.99101e-05f,
      4.88261e-05f, 3.77328e-05f, 2.66688e-05f},
     {{kNearZero, 1.444e-05, 5.132e-05, 8.891e-05, 0.0001269},
      {kNearZero, kNearZero, 1.94e-05, 5.606e-05, 9.308e-05},
      {kNearZero, kNearZero, kNearZero, 2.33e-05, 5.996e-05},
      {kNearZero, kNearZero, kNearZero, kNearZero, 2.667e-05}}},
    {"B2", true,
     {0.000540536f, 0.000656727f, 0.000770205f, 0.000882337f, 0.000993964f, 0.00110553f, 0.00121726f,
      0.00132919f, 0.00144124f, 0.00155304f},
     {{0.0002229, 0.0004621, 0.0004942, 0.0005195, 0.0005406},
      {0.0002501, 0.0006209, 0.0008167, 0.0008513, 0.0008825},
      {0.0002791, 0.0006484, 0.001024, 0.001182, 0.001217},
      {0.0003085, 0.0006752, 0.001049, 0.001426, 0.001553}}},
};

// Curve 0 of table A1 as delivered, coefficient of x^0 first.
const float kGivenA1Curve0[kTerms] = {
    0.3754218f, 0.6164077f, 0.08899686f, 0.3077647f, -3.332484f, -4.915469f, 47.35023f,
    30.80615f,  -327.193f,  -79.60251f,  1246.238f,  40.53513f,  -2789.541f, 184.6635f,
    3778.744f,  -375.39f,   -3054.149f,  278.9947f,  1357.701f,  -75.51567f, -255.7826f};

// Column coordinate exactly as the table builder forms it.
float columnX(int j) {
    return static_cast<float>(j) * (2.0f / 44099.0f) - 1.0f;
}

// Single-precision evaluation, powers summed from the lowest up, as the DSP
// builds its tables. c[p] multiplies x^p.
float evalFloat(const float* c, float scale, float x) {
    float sum = 0.0f;
    float pw = 1.0f;
    for (int p = 0; p < kTerms; ++p) {
        sum += c[p] * pw;
        pw *= x;
    }
    return scale * sum;
}

double sigmoid(double z) {
    return 1.0 / (1.0 + std::exp(-z));
}

// Softplus ramp: ~v for v >> w, ~w exp(v / w) -> 0 for v << -w.
double ramp(double v, double w) {
    const double t = v / w;
    if (t > 0.0) return v + w * std::log1p(std::exp(-t));
    return w * std::log1p(std::exp(t));
}

// ---------------------------------------------------------------------------
// Chebyshev basis.

void chebValues(double x, double* t) {
    t[0] = 1.0;
    t[1] = x;
    for (int k = 2; k < kTerms; ++k) t[k] = 2.0 * x * t[k - 1] - t[k - 2];
}

// T_k'(x) = k U_{k-1}(x).
void chebSlopes(double x, double* d) {
    double u[kTerms];
    u[0] = 1.0;
    u[1] = 2.0 * x;
    for (int k = 2; k < kTerms; ++k) u[k] = 2.0 * x * u[k - 1] - u[k - 2];
    d[0] = 0.0;
    for (int k = 1; k < kTerms; ++k) d[k] = k * u[k - 1];
}

// mono[k][p]: coefficient of x^p in T_k (exact integers).
std::vector<std::vector<long double>> chebToMonomial() {
    std::vector<std::vector<long double>> m(kTerms, std::vector<long double>(kTerms, 0.0L));
    m[0][0] = 1.0L;
    m[1][1] = 1.0L;
    for (int k = 2; k < kTerms; ++k)
        for (int p = 0; p < kTerms; ++p)
            m[k][p] = (p > 0 ? 2.0L * m[k - 1][p - 1] : 0.0L) - m[k - 2][p];
    return m;
}

// Weight of the monomial-size penalty, per A^2: the rounding noise of the
// single-precision sum grows with scale * sum |c_p|, so the penalty is on the
// coefficients in amperes.
constexpr double kRidgePerA2 = 8e-3;
constexpr int kSmoothGrid = 201;
constexpr double kSmoothWeight = 10.0; // representability, counted like a relative sample error

// Plain least-squares fit of degree 20 on a uniform grid: basis values B
// (grid x terms) and Q = (B'B)^-1 B', so that the fit's coefficients are Q y.
struct GridFit {
    std::vector<double> basis; // kSmoothGrid x kTerms
    std::vector<double> solve; // kTerms x kSmoothGrid

    GridFit() : basis(static_cast<size_t>(kSmoothGrid) * kTerms), solve(static_cast<size_t>(kSmoothGrid) * kTerms) {
        const int g = kSmoothGrid;
        for (int k = 0; k < g; ++k) chebValues(-1.0 + 2.0 * k / (g - 1), &basis[static_cast<size_t>(k) * kTerms]);
        std::vector<long double> h(kTerms * kTerms, 0.0L);
        for (int a = 0; a < kTerms; ++a)
            for (int b = 0; b < kTerms; ++b) {
                long double acc = 0.0L;
                for (int k = 0; k < g; ++k) acc += basis[k * kTerms + a] * basis[k * kTerms + b];
                h[a * kTerms + b] = acc;
            }
        for (int k = 0; k < g; ++k) {
            std::vector<long double> m = h, rhs(kTerms);
            for (int a = 0; a < kTerms; ++a) rhs[a] = basis[k * kTerms + a];
            valvefit::solveLinear(m, rhs, kTerms);
            for (int a = 0; a < kTerms; ++a) solve[static_cast<size_t>(a) * g + k] = static_cast<double>(rhs[a]);
        }
    }

    // RMS of what the fit misses.
    double residualRms(const std::vector<double>& y) const {
        const int g = kSmoothGrid;
        double a[kTerms];
        for (int c = 0; c < kTerms; ++c) {
            double acc = 0.0;
            for (int k = 0; k < g; ++k) acc += solve[static_cast<size_t>(c) * g + k] * y[k];
            a[c] = acc;
        }
        double ss = 0.0;
        for (int k = 0; k < g; ++k) {
            double acc = y[k];
            for (int c = 0; c < kTerms; ++c) acc -= basis[static_cast<size_t>(k) * kTerms + c] * a[c];
            ss += acc * acc;
        }
        return std::sqrt(ss / g);
    }
};

// ---------------------------------------------------------------------------
// Current models. u = i / 9 is the curve index on [0, 1].
//
// Falling tables (A1, B1; a current that the first controlling voltage turns
// on and the second one pushes away): the 3/2-power law of an effective
// control voltage v above the cut-off x0, turning into a power g (about 1)
// once v exceeds vc,
//     v = ramp(x - x0, w),   I ~ v^1.5 / (v + vc)^(1.5 - g),
// with the cut-off x0 moving up with the curve index. The ramp (width w, a
// few hundredths) only rounds the cut-off; below it the current is nil.
//
// Rising tables (A2, B2; the main current): a space-charge law of the control
// voltage, limited by the second voltage,
//     S = k * I1 * ramp(x - xs(u), w)^g,   L = I1 * (1 + beta * (x - 1)),
//     I = S / (1 + (S / L)^n)^(1/n),
// a smooth minimum of the two: S below the knee, the slowly rising
// saturation line L above it. I1 is the curve's value at x = +1, k the ratio
// of the space-charge current to the saturation current.
//
// Every curve is normalised to its value at x = +1 afterwards, so only the
// shapes are fitted; the scale factors set the levels.
//
// The per-curve parameters (x0 and g, or k and beta) are fitted at the four
// reference curves, with a weak second-difference penalty that keeps them
// smooth along the curve index, and carried to the curves in between by
// monotone cubic (Fritsch-Carlson) interpolation.
// ---------------------------------------------------------------------------

struct CurveParams {
    double a = 0.0; // falling: x0; rising: ln(k)
    double b = 0.0; // falling: g;  rising: ln(beta)
};

struct Model {
    bool rising = false;
    double knee = 0.03; // falling: vc, where the 3/2 law turns into g; rising: cut-off width w
    // Rising tables only: xs = xs0 + xs1 * u, exponent, knee sharpness.
    double xs0 = 0.0, xs1 = 0.0, gamma = 1.5, sharpness = 0.0;
    CurveParams curve[kCurves];

    double raw(int i, double x, double scale) const {
        const CurveParams& c = curve[i];
        if (!rising) {
            const double v = ramp(x - c.a, kFallingCutoff);
            return std::pow(v, 1.5) / std::pow(v + knee, 1.5 - c.b);
        }
        const double u = i / 9.0;
        const double s = scale * std::exp(c.a) * std::pow(ramp(x - (xs0 + xs1 * u), knee), gamma);
        const double l = scale * (1.0 + std::exp(c.b) * (x - 1.0));
        if (s <= 0.0) return 0.0;
        const double n = smoothMinOrder();
        return s / std::pow(1.0 + std::pow(s / l, n), 1.0 / n);
    }

    double smoothMinOrder() const { return 2.0 + 10.0 * sigmoid(sharpness); }

    // Current in amperes, normalised so that x = +1 gives the scale factor.
    double current(int i, double x, double scale) const {
        return scale * raw(i, x, scale) / raw(i, 1.0, scale);
    }
};

// Monotone cubic through (0, y0), (3, y1), (6, y2), (9, y3), at every curve.
void pchip(const double* y, double* out) {
    const double h = 3.0;
    double d[3], m[4];
    for (int k = 0; k < 3; ++k) d[k] = (y[k + 1] - y[k]) / h;
    for (int k = 1; k < 3; ++k) m[k] = d[k - 1] * d[k] <= 0.0 ? 0.0 : 2.0 / (1.0 / d[k - 1] + 1.0 / d[k]);
    auto end = [](double d0, double d1) {
        double e = (3.0 * d0 - d1) / 2.0;
        if (e * d0 <= 0.0) return 0.0;
        if (d0 * d1 <= 0.0 && std::fabs(e) > 3.0 * std::fabs(d0)) return 3.0 * d0;
        return e;
    };
    m[0] = end(d[0], d[1]);
    m[3] = end(d[2], d[1]);
    for (int i = 0; i < kCurves; ++i) {
        const int k = std::min(i / 3, 2);
        const double t = (i - 3.0 * k) / h;
        const double t2 = t * t, t3 = t2 * t;
        out[i] = (2 * t3 - 3 * t2 + 1) * y[k] + (t3 - 2 * t2 + t) * h * m[k] + (-2 * t3 + 3 * t2) * y[k + 1] +
                 (t3 - t2) * h * m[k + 1];
    }
}

// Unpacks a parameter vector: rising tables start with xs0, xs1, g and the
// knee sharpness; then come the cut-off parameter (w or vc) and four values
// of a and four of b, one per reference curve.
Model unpack(const TableTarget& t, const std::vector<double>& theta) {
    Model m;
    m.rising = t.rising;
    int at = 0;
    if (t.rising) {
        m.xs0 = theta[0];
        m.xs1 = theta[1];
        m.gamma = theta[2];
        m.sharpness = theta[3];
        at = 4;
    }
    // Bounded forms keep the fit away from degenerate shapes (a vanishing or
    // unbounded knee, exponents far from the 1 .. 3/2 of valve laws).
    m.knee = t.rising ? 0.002 + 0.1 * sigmoid(theta[at]) : 0.02 + 0.5 * sigmoid(theta[at]);
    ++at;
    double a[kCurves], b[kCurves];
    pchip(&theta[at], a);
    pchip(&theta[at + 4], b);
    for (int i = 0; i < kCurves; ++i) m.curve[i] = {a[i], t.rising ? b[i] : 0.6 + 0.8 * sigmoid(b[i])};
    return m;
}

Model fitModel(const TableTarget& t) {
    std::vector<double> start;
    if (!t.rising) {
        start = t.name[0] == 'A' ? std::vector<double>{-0.16, -0.65, -0.57, -0.47, -0.37, -0.35, -0.35, -0.35, -0.35}
                                 : std::vector<double>{-0.16, -0.74, -0.31, 0.13, 0.58, -0.35, -0.35, -0.35, -0.35};
    } else if (t.name[0] == 'A') {
        start = {-0.9, 0.0, 1.5, 0.0, -0.944, 1.0, 0.7, 0.4, 0.2, -1.1, -1.3, -1.6, -1.8};
    } else {
        start = {-1.5, -0.1, 1.1, 0.0, -0.944, 0.3, 0.0, -0.2, -0.4, -2.5, -2.6, -2.8, -3.0};
    }
    const int at = t.rising ? 5 : 1;
    static const GridFit gridFit;
    const valvefit::Residuals res = [&](const std::vector<double>& theta) {
        const Model trial = unpack(t, theta);
        std::vector<double> r;
        for (int k = 0; k < 4; ++k) {
            const int curve = kSampled[k];
            for (int s = 0; s < 4; ++s) {
                const double v = trial.current(curve, kSampleX[s], t.scale[curve]);
                const double ref = t.sample[k][s];
                r.push_back(ref == kNearZero ? 0.01 * v / 2e-8 : (v - ref) / ref);
            }
        }
        // Representability: what a plain degree-20 fit of each curve would
        // miss (RMS, normalised), weighed like a relative sample error.
        for (int curve = 0; curve < kCurves; ++curve) {
            std::vector<double> y(kSmoothGrid);
            for (int k = 0; k < kSmoothGrid; ++k)
                y[k] = trial.current(curve, -1.0 + 2.0 * k / (kSmoothGrid - 1), t.scale[curve]) / t.scale[curve];
            r.push_back(kSmoothWeight * gridFit.residualRms(y));
        }
        // Smoothness along the curve index.
        for (int p = 0; p < 2; ++p)
            for (int k = 1; k < 3; ++k) {
                const double* v = &theta[at + 4 * p + k];
                r.push_back(0.1 * (v[-1] - 2.0 * v[0] + v[1]));
            }
        return r;
    };
    const valvefit::LmResult fit = valvefit::levenbergMarquardt(res, start);
    std::fprintf(stderr, "table %s: model fit cost %.4g after %d iterations\n", t.name, fit.cost, fit.iterations);
    return unpack(t, fit.params);
}

struct CurveTarget {
    int curve = 0;
    float scale = 0.0f;
    bool sampled = false;
    // Between reference curves: the model, corrected by what the fitted
    // reference curves on either side depart from it (interpolated along the
    // curve index), so that the family stays evenly spaced where a degree-20
    // polynomial cannot follow the model's knee.
    const Model* model = nullptr;
    int low = -1, high = -1;
    const float* coeffLow = nullptr;
    const float* coeffHigh = nullptr;
    float scaleLow = 0.0f, scaleHigh = 0.0f;
    double target(double x) const;
    double sample[5] = {}; // reference (or model) values at kSampleX, amperes or kNearZero
};

// An already fitted curve that this one must not cross.
struct Neighbour {
    const float* coeff = nullptr; // x^0 first
    float scale = 0.0f;
    double sign = 1.0;      // +1: this curve lies above it, -1: below
    bool reference = false; // the given curve 0 of table A1
};

// Double-precision value of a float polynomial, c[p] multiplying x^p.
double evalExact(const float* c, float scale, double x) {
    double sum = 0.0;
    for (int p = kTerms - 1; p >= 0; --p) sum = sum * x + c[p];
    return scale * sum;
}

double CurveTarget::target(double x) const {
    const double own = model->current(curve, x, scale);
    if (!coeffLow) return own;
    const double w = static_cast<double>(curve - low) / (high - low);
    const double departLow = evalExact(coeffLow, scaleLow, x) - model->current(low, x, scaleLow);
    const double departHigh = evalExact(coeffHigh, scaleHigh, x) - model->current(high, x, scaleHigh);
    return own + (1.0 - w) * departLow + w * departHigh;
}

struct FitOptions {
    double ridgePerA2 = kRidgePerA2;
};

// Fits one curve; returns float coefficients, x^0 first.
std::vector<float> fitPolynomial(const CurveTarget& ct,
                                 const std::vector<Neighbour>& neighbours, const FitOptions& opt, bool& ok) {
    const int gridPoints = 1001;
    const auto mono = chebToMonomial();
    valvefit::QuadraticProgram qp;
    qp.H = Matrix(kTerms, kTerms);
    qp.q.assign(kTerms, 0.0);
    double t[kTerms];
    for (int g = 0; g < gridPoints; ++g) {
        const double x = -1.0 + 2.0 * g / (gridPoints - 1);
        const double target = ct.target(x) / ct.scale;
        chebValues(x, t);
        for (int a = 0; a < kTerms; ++a) {
            qp.q[a] -= target * t[a] / gridPoints;
            for (int b = 0; b < kTerms; ++b) qp.H(a, b) += t[a] * t[b] / gridPoints;
        }
    }
    // Monomial coefficient c_p = sum_k a_k mono[k][p]; penalty ridge * sum_p c_p^2.
    const double ridge = opt.ridgePerA2 * static_cast<double>(ct.scale) * ct.scale;
    for (int p = 0; p < kTerms; ++p)
        for (int a = 0; a < kTerms; ++a)
            for (int b = 0; b < kTerms; ++b)
                qp.H(a, b) += ridge * static_cast<double>(mono[a][p] * mono[b][p]);

    qp.A = Matrix(1, kTerms);
    chebValues(1.0, t);
    for (int a = 0; a < kTerms; ++a) qp.A(0, a) = t[a];
    qp.b = {1.0};

    std::vector<std::vector<double>> rows;
    std::vector<double> bounds;
    // The slope must not be negative anywhere.
    const int slopePoints = 1001;
    for (int g = 0; g < slopePoints; ++g) {
        std::vector<double> row(kTerms);
        chebSlopes(-1.0 + 2.0 * g / (slopePoints - 1), row.data());
        rows.push_back(row);
        bounds.push_back(0.0);
    }
    for (int s = 0; s < 4; ++s) {
        std::vector<double> row(kTerms);
        chebValues(kSampleX[s], row.data());
        const double ref = ct.sample[s];
        double lo, hi;
        if (ref == kNearZero) {
            lo = -kZeroBandA / ct.scale;
            hi = kZeroBandA / ct.scale;
        } else {
            // Curves between the reference ones follow the model more loosely.
            const double band = ct.sampled ? std::max(kSampleBand * ref, kMinSampleBandA)
                                           : std::max(kModelBand * ref, kMinModelBandA);
            lo = (ref - band) / ct.scale;
            hi = (ref + band) / ct.scale;
        }
        rows.push_back(row);
        bounds.push_back(lo);
        for (double& v : row) v = -v;
        rows.push_back(row);
        bounds.push_back(-hi);
    }
    // Keep the order of the curves: the first table of a valve falls with
    // the curve index, the second rises.
    for (const Neighbour& nb : neighbours) {
        const int orderPoints = 501;
        for (int g = 0; g < orderPoints; ++g) {
            const double x = -1.0 + 2.0 * g / (orderPoints - 1);
            const double other = evalExact(nb.coeff, nb.scale, x);
            // The reference curve 0 of A1 ripples by up to 8e-7 A where it is
            // nil; no monotone curve can follow those dips.
            if (nb.reference && other < kReferenceRippleA) continue;
            std::vector<double> row(kTerms);
            chebValues(x, row.data());
            for (double& v : row) v *= nb.sign;
            rows.push_back(row);
            bounds.push_back((nb.sign * other - kOrderSlackA) / ct.scale);
        }
    }
    qp.G = Matrix(static_cast<int>(rows.size()), kTerms);
    for (size_t r = 0; r < rows.size(); ++r)
        for (int a = 0; a < kTerms; ++a) qp.G(static_cast<int>(r), a) = rows[r][a];
    qp.h = bounds;

    const valvefit::QpResult res = valvefit::solveQp(qp);
    ok = res.maxViolation < 1e-9; // false for NaN as well
    if (!ok)
        std::fprintf(stderr, "  curve %d: QP %s after %d iterations, violation %.3g\n", ct.curve,
                     res.converged ? "converged" : "did not converge", res.iterations, res.maxViolation);
    std::vector<float> c(kTerms);
    for (int p = 0; p < kTerms; ++p) {
        long double acc = 0.0L;
        for (int a = 0; a < kTerms; ++a) acc += res.x[a] * mono[a][p];
        c[p] = static_cast<float>(acc);
    }
    return c;
}

// ---------------------------------------------------------------------------
// Checks on the single-precision tables.

struct CurveReport {
    double maxSampleError = 0.0; // relative, over non-zero reference points
    double maxZeroValue = 0.0;   // |current| at near-zero reference points, A
    double topError = 0.0;       // |p(1) - 1|
    double minValue = 0.0;       // most negative current, A
    double zoneRipple = 0.0;     // max |current| where the model is below 1e-8 A
    double maxDrop = 0.0;        // largest fall below the running maximum along x, A
    double maxModelDev = 0.0;    // max |table - model|, A
};

CurveReport checkCurve(const float* c, float scale, const Model& model, int curve, const double* ref) {
    CurveReport r;
    double runMax = -1.0;
    for (int j = 0; j < kColumns - 1; ++j) {
        const float x = columnX(j);
        const double v = evalFloat(c, scale, x);
        r.minValue = std::min(r.minValue, v);
        runMax = std::max(runMax, v);
        r.maxDrop = std::max(r.maxDrop, runMax - v);
        const double mv = model.current(curve, x, scale);
        r.maxModelDev = std::max(r.maxModelDev, std::fabs(v - mv));
        if (mv < 1e-8) r.zoneRipple = std::max(r.zoneRipple, std::fabs(v));
    }
    double top = 0.0;
    for (int p = 0; p < kTerms; ++p) top += c[p];
    r.topError = std::fabs(top - 1.0);
    if (ref) {
        for (int s = 0; s < 5; ++s) {
            const double v = evalFloat(c, scale, static_cast<float>(kSampleX[s]));
            if (ref[s] == kNearZero)
                r.maxZeroValue = std::max(r.maxZeroValue, std::fabs(v));
            else
                r.maxSampleError = std::max(r.maxSampleError, std::fabs(v - ref[s]) / ref[s]);
        }
    }
    return r;
}

// Shortest decimal text that reads back as the same float, as a C++ literal.
std::string floatLiteral(float f) {
    char buf[64];
    for (int prec = 6; prec <= 9; ++prec) {
        std::snprintf(buf, sizeof buf, "%.*g", prec, static_cast<double>(f));
        if (std::strtof(buf, nullptr) == f) break;
    }
    std::string s = buf;
    if (s.find_first_of(".e") == std::string::npos) s += ".0";
    return s + "f";
}

// A different libm (or its FMA variant) may move a fitted coefficient by an
// ulp; the check accepts that much and nothing else.
constexpr int kCheckUlps = 2;

// Splits C++ source into its text with numbers blanked and its float literals.
void splitSource(const std::string& src, std::string& text, std::vector<float>& numbers) {
    text.clear();
    numbers.clear();
    for (size_t i = 0; i < src.size();) {
        const char c = src[i];
        const bool starts = (c == '-' || std::isdigit(static_cast<unsigned char>(c))) &&
                            (i == 0 || !std::isalnum(static_cast<unsigned char>(src[i - 1])));
        if (starts) {
            char* end = nullptr;
            const float v = std::strtof(src.c_str() + i, &end);
            const size_t len = static_cast<size_t>(end - (src.c_str() + i));
            if (len > 0 && i + len < src.size() && src[i + len] == 'f') {
                numbers.push_back(v);
                text += '#';
                i += len + 1;
                continue;
            }
        }
        text += c;
        ++i;
    }
}

// Largest distance in ulps between the float literals of two sources, or -1
// if they differ in anything else.
int compareSources(const std::string& a, const std::string& b) {
    std::string ta, tb;
    std::vector<float> na, nb;
    splitSource(a, ta, na);
    splitSource(b, tb, nb);
    if (ta != tb || na.size() != nb.size()) return -1;
    long long worst = 0;
    for (size_t i = 0; i < na.size(); ++i) {
        int32_t ia, ib;
        std::memcpy(&ia, &na[i], sizeof ia);
        std::memcpy(&ib, &nb[i], sizeof ib);
        if ((ia < 0) != (ib < 0)) {
            if (na[i] != nb[i]) return -1; // +0 and -0 compare equal
            continue;
        }
        worst = std::max(worst, std::llabs(static_cast<long long>(ia) - ib));
    }
    return static_cast<int>(std::min<long long>(worst, 1 << 30));
}

struct TableResult {
    float coeff[kCurves][kTerms]; // x^0 first
};

std::string renderSource(const TableResult* tables) {
    std::ostringstream o;
    o << "// Generated by tools/valvefit; regenerate with `valvefit > dsp/valve_data.cpp`.\n"
         "// Valve current polynomials: value = scale * sum(c[p] * x^p), x in [-1, 1],\n"
         "// coefficients listed from x^20 down to x^0. Curve 0 of table A1 is reference\n"
         "// data; the other curves are fitted to a valve current model.\n"
         "#include \"dsp/valve_data.h\"\n\n"
         "namespace dsp {\n\n"
         "const ValveTableData kValveTableData[kValveTableCount] = {\n";
    for (int t = 0; t < 4; ++t) {
        o << "    { // table " << kTables[t].name << "\n        {";
        for (int i = 0; i < kCurves; ++i) o << (i ? ", " : "") << floatLiteral(kTables[t].scale[i]);
        o << "},\n        {\n";
        for (int i = 0; i < kCurves; ++i) {
            o << "            {";
            for (int p = kTerms - 1; p >= 0; --p)
                o << floatLiteral(tables[t].coeff[i][p]) << (p ? ", " : "");
            o << "},\n";
        }
        o << "        },\n    },\n";
    }
    o << "};\n\n} // namespace dsp\n";
    return o.str();
}

// Prints the checks of one fitted table; false if a curve misses a tolerance.
bool reportTable(const TableTarget& table, const Model& model, const TableResult& result) {
    bool ok = true;
    std::fprintf(stderr, "table %s\n", table.name);
    if (model.rising)
        std::fprintf(stderr, "  model: xs = %.4f %+.4f u, g = %.4f, n = %.3f, w = %.4f\n", model.xs0, model.xs1,
                     model.gamma, model.smoothMinOrder(), model.knee);
    else
        std::fprintf(stderr, "  model: vc = %.4f, w = %.3f\n", model.knee, kFallingCutoff);
    double worstSample = 0.0, worstNil = 0.0, worstDrop = 0.0;
    for (int i = 0; i < kCurves; ++i) {
        const double* ref = nullptr;
        for (int k = 0; k < 4; ++k)
            if (kSampled[k] == i) ref = table.sample[k];
        const CurveReport r = checkCurve(result.coeff[i], table.scale[i], model, i, ref);
        std::fprintf(stderr, "  %d%s %s: ", i, ref ? "*" : " ",
                     model.rising ? "k, beta" : "x0, g");
        std::fprintf(stderr, "%.4f %.4f", model.rising ? std::exp(model.curve[i].a) : model.curve[i].a,
                     model.rising ? std::exp(model.curve[i].b) : model.curve[i].b);
        if (ref)
            std::fprintf(stderr, "  sample %.3f%%  nil %.1e", 100 * r.maxSampleError, r.maxZeroValue);
        else
            std::fprintf(stderr, "  %*s", 28, "");
        std::fprintf(stderr, "  top %.4f%%  min %.1e  ripple %.1e  drop %.1e  dev %.1e\n", 100 * r.topError,
                     r.minValue, r.zoneRipple, r.maxDrop, r.maxModelDev);
        worstSample = std::max(worstSample, r.maxSampleError);
        worstNil = std::max(worstNil, r.maxZeroValue);
        if (i > 0 || table.name[1] != '1' || table.name[0] != 'A') worstDrop = std::max(worstDrop, r.maxDrop);
        if (r.maxSampleError > kSampleLimit || r.maxZeroValue > kZeroLimitA || r.topError > kTopLimit ||
            !std::isfinite(r.maxModelDev))
            ok = false;
    }
    // Order along the curve index at every column.
    double worstOrder = 0.0;
    for (int i = 0; i + 1 < kCurves; ++i) {
        if (!model.rising && table.name[0] == 'A' && i == 0) continue; // the reference curve's ripple
        for (int j = 0; j < kColumns - 1; ++j) {
            const float x = columnX(j);
            const double step = evalFloat(result.coeff[i + 1], table.scale[i + 1], x) -
                                evalFloat(result.coeff[i], table.scale[i], x);
            worstOrder = std::max(worstOrder, model.rising ? -step : step);
        }
    }
    std::fprintf(stderr, "  worst: sample %.3f%%, nil %.1e A, drop %.1e A, order %.1e A%s\n", 100 * worstSample,
                 worstNil, worstDrop, worstOrder,
                 table.name[0] == 'A' && !model.rising ? " (curve 0 excluded: reference data)" : "");
    return ok;
}

// Model and table at every 49th column, for plotting: table curve x model table.
void dumpCurves(int t, const TableTarget& table, const Model& model, const TableResult& result) {
    for (int i = 0; i < kCurves; ++i)
        for (int j = 0; j < kColumns - 1; j += 49) {
            const float x = columnX(j);
            std::printf("%d %d %.5f %.6e %.6e\n", t, i, x, model.current(i, x, table.scale[i]),
                        evalFloat(result.coeff[i], table.scale[i], x));
        }
}

} // namespace

int main(int argc, char** argv) {
    const char* checkPath = nullptr;
    int dumpTable = -1;
    for (int a = 1; a < argc; ++a) {
        if (std::strcmp(argv[a], "--check") == 0 && a + 1 < argc) {
            checkPath = argv[++a];
        } else if (std::strcmp(argv[a], "--dump") == 0 && a + 1 < argc) {
            dumpTable = std::atoi(argv[++a]);
        } else {
            std::fprintf(stderr, "usage: valvefit [--check FILE | --dump TABLE] > valve_data.cpp\n");
            return 2;
        }
    }

    std::fprintf(stderr,
                 "Per curve (* = reference curve), measured on the single-precision table:\n"
                 "  sample: worst relative error at the reference points; nil: worst |I| at the near-zero\n"
                 "  ones; top: |p(1) - 1|; min: most negative I; ripple: worst |I| where the model is nil;\n"
                 "  drop: worst fall below the running maximum along x; dev: worst |table - model|.\n"
                 "  order: worst crossing of adjacent curves at any column.\n");
    bool allOk = true;
    static TableResult results[4];
    for (int t = 0; t < 4; ++t) {
        const TableTarget& table = kTables[t];
        const Model model = fitModel(table);
        // Reference curves first, then the ones between them, each held
        // between its already fitted neighbours.
        const int order[kCurves] = {0, 3, 6, 9, 1, 2, 4, 5, 7, 8};
        bool fitted[kCurves] = {};
        for (int i : order) {
            CurveTarget ct;
            ct.curve = i;
            ct.scale = table.scale[i];
            const double* ref = nullptr;
            for (int k = 0; k < 4; ++k)
                if (kSampled[k] == i) ref = table.sample[k];
            ct.sampled = ref != nullptr;
            ct.model = &model;
            if (!ref) {
                ct.low = i / 3 * 3;
                ct.high = ct.low + 3;
                ct.coeffLow = results[t].coeff[ct.low];
                ct.coeffHigh = results[t].coeff[ct.high];
                ct.scaleLow = table.scale[ct.low];
                ct.scaleHigh = table.scale[ct.high];
            }
            for (int s = 0; s < 5; ++s) {
                if (ref) {
                    ct.sample[s] = ref[s];
                } else {
                    const double v = model.current(i, kSampleX[s], ct.scale);
                    ct.sample[s] = std::fabs(v) < 2e-8 ? kNearZero : ct.target(kSampleX[s]);
                }
            }
            if (t == 0 && i == 0) {
                std::copy(kGivenA1Curve0, kGivenA1Curve0 + kTerms, results[t].coeff[i]);
            } else {
                std::vector<Neighbour> neighbours;
                int below = i - 1, above = i + 1;
                while (below >= 0 && !fitted[below]) --below;
                while (above < kCurves && !fitted[above]) ++above;
                for (int j : {below, above}) {
                    if (j < 0 || j >= kCurves) continue;
                    Neighbour nb;
                    nb.coeff = results[t].coeff[j];
                    nb.scale = table.scale[j];
                    nb.sign = (j < i) == table.rising ? 1.0 : -1.0;
                    nb.reference = t == 0 && j == 0;
                    neighbours.push_back(nb);
                }
                bool ok = false;
                const std::vector<float> c = fitPolynomial(ct, neighbours, FitOptions{}, ok);
                std::copy(c.begin(), c.end(), results[t].coeff[i]);
                allOk = allOk && ok;
            }
            fitted[i] = true;
        }
        allOk = reportTable(table, model, results[t]) && allOk;
        if (dumpTable == t || dumpTable == 4) dumpCurves(t, table, model, results[t]);
    }

    const std::string text = renderSource(results);
    if (checkPath) {
        std::ifstream in(checkPath, std::ios::binary);
        std::ostringstream have;
        have << in.rdbuf();
        if (!in) {
            std::fprintf(stderr, "cannot read %s\n", checkPath);
            return 1;
        }
        const int ulps = compareSources(have.str(), text);
        if (ulps < 0 || ulps > kCheckUlps) {
            std::fprintf(stderr, "%s differs from the fit's output\n", checkPath);
            return 1;
        }
        if (ulps == 0)
            std::fprintf(stderr, "%s matches the fit\n", checkPath);
        else
            std::fprintf(stderr, "%s matches the fit within %d ulp\n", checkPath, ulps);
        return allOk ? 0 : 1;
    }
    if (dumpTable < 0) std::fwrite(text.data(), 1, text.size(), stdout);
    if (!allOk) std::fprintf(stderr, "valvefit: some curve misses its tolerances\n");
    return allOk ? 0 : 1;
}
