#pragma once
// Levenberg-Marquardt least squares with a forward-difference Jacobian, for
// the handful of model parameters per valve table.
#include <functional>
#include <vector>

namespace valvefit {

using Residuals = std::function<std::vector<double>(const std::vector<double>&)>;

struct LmResult {
    std::vector<double> params;
    double cost = 0.0; // sum of squared residuals at params
    int iterations = 0;
};

LmResult levenbergMarquardt(const Residuals& residuals, std::vector<double> start,
                            int maxIterations = 400);

} // namespace valvefit
